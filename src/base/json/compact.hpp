#pragma once
// Compacting JSON text: the value without insignificant white space.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/check.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace qel::json {

// The value without insignificant white space. With Html::Escape, <, >, & and U+2028/9
// inside strings are written as escapes; everything else in strings is copied as is.
Result<std::string> compact(std::string_view text, Html html);
// The same appended to out; on an error out is left as it was.
Result<void> compactInto(std::string& out, std::string_view text, Html html);
// A value of checked text compacted onto out with Html::Keep, without checking it again.
void compactInto(std::string& out, const Value& value);

// An array of values of checked text, each compacted as it is added, so that the text they
// come from can go before the array is printed. The halves of a long list, built on two
// threads, join into one.
class CompactArray {
 public:
  // Room for about n bytes, which costs address space only until written.
  void reserve(std::size_t n);
  void add(const Value& v);
  // The elements of later after those here; they are copied in only by take(), so that the
  // text they were read from can go first.
  void join(CompactArray&& later);
  // The array; this holds nothing afterwards.
  Checked take();

 private:
  std::string text_;                // "[" and the elements, comma-separated; not closed
  std::vector<std::string> later_;  // arrays joined after these elements, taken as text_ is
};

}  // namespace qel::json

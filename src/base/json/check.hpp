#pragma once
// Checking JSON text, and the type that carries the proof: a Checked is made only by the
// code here, from text scanned whole (or written whole by the writer), so that a layer
// handed one reads, re-indents or prints it without scanning it again.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/value.hpp"

namespace qel::json {

// Checks that the text is exactly one JSON value (white space around it allowed).
Result<void> validate(std::string_view text);

// Text holding exactly one valid JSON value, or nothing at all (default-constructed: an
// envelope without data). Reading a Checked that holds nothing fails the way reading empty
// text does.
class Checked {
 public:
  Checked() = default;

  bool empty() const { return text().empty(); }
  std::string_view text() const { return std::string_view(text_).substr(from_); }
  operator std::string_view() const { return text(); }
  // The text moved out; this holds nothing afterwards.
  std::string release() && {
    text_.erase(0, from_);
    from_ = 0;
    return std::move(text_);
  }

  friend bool operator==(const Checked& a, std::string_view b) { return a.text() == b; }

 private:
  friend Result<Checked> check(std::string text);
  friend Checked cut(std::string&& doc, const Value& part);
  friend class Writer;
  friend class CopiedArray;
  explicit Checked(std::string text) : text_(std::move(text)) {}
  Checked(std::string text, std::size_t from) : text_(std::move(text)), from_(from) {}
  std::string text_;
  // Where the text starts in text_: a value cut out of a large document keeps the bytes
  // before it rather than moving megabytes to the front.
  std::size_t from_ = 0;
};

// The text, once validated.
Result<Checked> check(std::string text);

// One value of a parsed document as a Checked of its own. part must be a value read from doc:
// when it is most of doc, doc itself is kept, cut after it and held from its start, instead
// of being copied (a view's data is nearly all of a body of many megabytes).
Checked cut(std::string&& doc, const Value& part);

// The root value without scanning the text again (white space around it trimmed off).
Result<Value> parse(const Checked& text);

// An array of values of checked text, each copied as it stands when it is added, so that the
// text they come from can go before the array is used. The halves of a long list, built on
// two threads, join into one.
class CopiedArray {
 public:
  // Room for about n bytes, which costs address space only until written.
  void reserve(std::size_t n);
  void add(const Value& v);
  bool empty() const { return text_.empty() && later_.empty(); }
  // The elements of later after those here; they are copied in only by take(), so that the
  // text they were read from can go first.
  void join(CopiedArray&& later);
  // The array; this holds nothing afterwards.
  Checked take();

 private:
  std::string text_;                // "[" and the elements, comma-separated; not closed
  std::vector<std::string> later_;  // arrays joined after these elements, taken as text_ is
};

}  // namespace qel::json

template <>
struct fmt::formatter<qel::json::Checked> : fmt::formatter<std::string_view> {
  auto format(const qel::json::Checked& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(std::string_view(c), ctx);
  }
};

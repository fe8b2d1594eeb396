#pragma once
// Compacting JSON text: the value without insignificant white space.

#include <string>
#include <string_view>

#include "base/error.hpp"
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

}  // namespace qel::json

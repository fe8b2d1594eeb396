#pragma once
// Re-indenting JSON text token by token: string tokens and number digits are copied byte for
// byte, member order is kept, invalid text is refused with the tokenizer's error.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "base/json/check.hpp"
#include "base/json/writer.hpp"

namespace qel::json {

// Every element of an object or array on its own line, indented by two spaces per level,
// one space after each colon, {} and [] kept empty. No final line feed.
Result<std::string> reindent(std::string_view text);
// The same for checked text, which is not scanned for errors again.
std::string reindent(const Checked& text);

// The same, written to a stream in pieces as it is produced, so that a large document never
// exists twice in memory. The whole text is checked first, so that invalid JSON writes
// nothing; checked text is not scanned twice. A failed write is returned and ends the output.
Result<void> reindent(std::string_view text, io::Writer& out);
Result<void> reindent(const Checked& text, io::Writer& out);

}  // namespace qel::json

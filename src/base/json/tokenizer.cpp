/*
 * Renders a byte for syntax errors, swapping the double quotes of text::quote for single ones.
 */
#include "base/json/tokenizer.hpp"

#include "base/text.hpp"

namespace qel::json {

std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string u;
  text::appendUtf8(u, c);
  std::string q = text::quote(u);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

}  // namespace qel::json

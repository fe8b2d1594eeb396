#include "base/json/reindent.hpp"

#include "base/json/layout.hpp"

namespace qel::json {

namespace {

// Re-indents text already known to be valid to a stream.
Result<void> streamIndented(std::string_view text, io::Writer& out) {
  std::string buf;
  Out o(buf, 256 * 1024, &out);
  relay<Layout::Indent>(text, o);
  o.drain();
  if (o.error()) return fail(o.error());
  return {};
}

// Re-indents text already known to be valid into a string.
std::string indented(std::string_view text) {
  std::string out;
  {
    // Generous: pages that stay unwritten cost nothing.
    Out o(out, 2 * text.size() + 64);
    relay<Layout::Indent>(text, o);
  }
  return out;
}

}  // namespace

Result<std::string> reindent(std::string_view text) {
  QEL_CHECK(validate(text));
  return indented(text);
}

std::string reindent(const Checked& text) {
  return indented(text);
}

Result<void> reindent(std::string_view text, io::Writer& out) {
  QEL_CHECK(validate(text));
  return streamIndented(text, out);
}

Result<void> reindent(const Checked& text, io::Writer& out) {
  return streamIndented(text, out);
}

}  // namespace qel::json

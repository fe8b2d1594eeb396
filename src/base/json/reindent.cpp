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
  if (text.indented()) return std::string(text.text());
  return indented(text);
}

Result<void> reindent(std::string_view text, io::Writer& out) {
  QEL_CHECK(validate(text));
  return streamIndented(text, out);
}

Result<void> reindent(const Checked& text, io::Writer& out) {
  if (text.indented()) return out.write(text.text());
  return streamIndented(text, out);
}

void IndentedArray::reserve(std::size_t n) {
  text_.reserve(n);
  io::preferHugePages(text_);
}

void IndentedArray::add(const Value& v) {
  const std::string_view raw = v.raw();
  const bool first = text_.empty();
  Out o(text_, raw.size() + raw.size() / 2 + 16);
  o.put(first ? '[' : ',');
  o.newline(1);
  relay<Layout::Indent>(raw, o, 1);
}

void IndentedArray::join(IndentedArray&& later) {
  if (!later.text_.empty()) later_.push_back(std::move(later.text_));
  for (auto& part : later.later_) later_.push_back(std::move(part));
  later.text_.clear();
  later.later_.clear();
}

Checked IndentedArray::take() {
  std::string text = std::move(text_);
  text_.clear();
  for (auto& part : later_) {
    if (part.empty()) continue;
    if (text.empty()) {
      text = std::move(part);
    } else {
      text += ',';
      text.append(part, 1);
    }
    std::string().swap(part);  // each part's memory goes as soon as it is copied
  }
  later_.clear();
  text += text.empty() ? "[]" : "\n]";
  return Checked(std::move(text), true);
}

}  // namespace qel::json

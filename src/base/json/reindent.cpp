#include "base/json/reindent.hpp"

#include <future>
#include <system_error>

#include "base/json/layout.hpp"

namespace qel::json {

namespace {

// Whether byte at of checked array text starts an element after a comma (and white space).
bool elementAfterComma(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size() || text.front() != '[' || scan::isSpace(text[at]) ||
      text[at] == ']' || text[at] == ',') {
    return false;
  }
  std::size_t i = at;
  while (i > 0 && scan::isSpace(text[i - 1])) --i;
  return i > 0 && text[i - 1] == ',';
}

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

Result<void> reindent(const Checked& text, io::Writer& out, std::size_t half) {
  const std::string_view t = text.text();
  if (text.indented() || !elementAfterComma(t, half)) return reindent(text, out);
  const std::string_view before = t.substr(0, half), after = t.substr(half);
  std::string later;
  std::future<void> second;
  try {
    second = std::async(std::launch::async, [&] {
      Out o(later, 2 * after.size() + 64);
      relay<Layout::Indent>(after, o, 1);
    });
  } catch (const std::system_error&) {
    return streamIndented(t, out);  // no thread to be had
  }
  // The part before ends with the comma, its line break and an element's indentation: the
  // part after goes on from there, one level in, as one walk would.
  std::string buf;
  Out o(buf, 256 * 1024, &out);
  relay<Layout::Indent>(before, o);
  o.drain();
  second.get();
  if (o.error()) return fail(o.error());
  return out.write(later);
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

/*
 * Runs the tokenizer over text to prove it is one JSON value, then wraps the text as a Checked or
 * gives its root as a Value. A Value views the caller's bytes, so the text must outlive it.
 * CopiedArray gathers raw values in unclosed pieces, which take() stitches together and closes.
 */
#include "base/json/check.hpp"

#include <cassert>
#include <vector>

#include "base/io.hpp"
#include "base/json/members.hpp"
#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

struct NullSink {
  void open(char) {}
  void close(char, bool) {}
  void key(std::string_view) {}
  void string(std::string_view) {}
  void scalar(std::string_view) {}
  void comma() {}
  void colon() {}
};

}  // namespace

Result<void> validate(std::string_view text) {
  NullSink sink;
  return Tokenizer(text).run(sink);
}

Result<Checked> check(std::string text) {
  QEL_CHECK(validate(text));
  return Checked(std::move(text));
}

Checked cut(std::string&& doc, const Value& part) {
  std::string_view raw = part.raw();
  const bool inside =
      raw.data() >= doc.data() && raw.data() + raw.size() <= doc.data() + doc.size();
  assert(inside && "json::cut: the value is not part of the document");
  // From half of doc upward the buffer is kept: a 60-byte value in a 100-byte doc stays in place,
  // one of 49 bytes is copied.
  if (!inside || raw.size() < doc.size() / 2) return Checked(std::string(raw));
  auto start = static_cast<std::size_t>(raw.data() - doc.data());
  // Only the tail is cut, so nothing moves; the bytes before start stay and are skipped by offset.
  doc.erase(start + raw.size());
  return Checked(std::move(doc), start);
}

Result<Value> parse(std::string_view text) {
  QEL_CHECK(validate(text));
  return Value(trimSpace(text));
}

Result<Value> parse(std::string_view text, std::vector<Value::Member>& members) {
  Tokenizer t(text);
  MemberSink sink(t, text.data());
  // A failure is not returned here, because root() also empties members before passing it on.
  auto checked = t.run(sink);
  return RootMembers::root(text, checked, sink, members);
}

Result<Value> parse(const Checked& text) {
  // Only an empty Checked can hold no value; the tokenizer words that error.
  if (text.empty()) return parse(std::string_view());
  return Value(trimSpace(text.text()));
}

void CopiedArray::reserve(std::size_t n) {
  text_.reserve(n);
  io::preferHugePages(text_);
}

void CopiedArray::add(const Value& v) {
  text_ += text_.empty() ? '[' : ',';
  text_ += v.raw();
}

void CopiedArray::join(CopiedArray&& later) {
  if (!later.text_.empty()) later_.push_back(std::move(later.text_));
  for (auto& part : later.later_) later_.push_back(std::move(part));
  later.text_.clear();
  later.later_.clear();
}

Checked CopiedArray::take() {
  std::string text = std::move(text_);
  text_.clear();
  for (auto& part : later_) {
    if (part.empty()) continue;
    if (text.empty()) {
      text = std::move(part);
    } else {
      text += ',';
      // Skips the part's own opening bracket: "[1,2" and "[3" become "[1,2,3", closed below.
      text.append(part, 1);
    }
    std::string().swap(part);  // each part's memory goes as soon as it is copied
  }
  later_.clear();
  text += text.empty() ? "[]" : "]";
  return Checked(std::move(text));
}

}  // namespace qel::json

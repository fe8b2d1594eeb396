#include "base/json/check.hpp"

#include <cassert>
#include <vector>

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

// Notes the members of a root object: each key token and where its value starts and ends.
class MemberSink {
 public:
  MemberSink(const Tokenizer& t, const char* text) : tok_(t), text_(text) {}

  struct Span {
    std::string_view key;
    const char* begin;
    const char* end;
  };
  std::vector<Span> spans;
  bool rootObject = false;

  void open(char c) {
    if (depth_ == 0) rootObject = c == '{';
    if (depth_ == 1) begin_ = text_ + tok_.offset();
    ++depth_;
  }
  void close(char, bool) {
    if (--depth_ == 1) spans.push_back({key_, begin_, text_ + tok_.offset()});
  }
  void key(std::string_view t) {
    if (depth_ == 1) key_ = t;
  }
  void string(std::string_view t) { scalar(t); }
  void scalar(std::string_view t) {
    if (depth_ == 1) spans.push_back({key_, t.data(), t.data() + t.size()});
  }
  void comma() {}
  void colon() {}

 private:
  const Tokenizer& tok_;
  const char* text_;
  std::size_t depth_ = 0;
  std::string_view key_;
  const char* begin_ = nullptr;
};

std::string_view trimSpace(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && scan::isSpace(text[b])) ++b;
  while (e > b && scan::isSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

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
  if (!inside || raw.size() < doc.size() / 2) return Checked(std::string(raw));
  auto start = static_cast<std::size_t>(raw.data() - doc.data());
  auto size = raw.size();
  doc.erase(start + size);
  doc.erase(0, start);
  return Checked(std::move(doc));
}

Result<Value> parse(std::string_view text) {
  QEL_CHECK(validate(text));
  return Value(trimSpace(text));
}

Result<Value> parse(std::string_view text, std::vector<Value::Member>& members) {
  Tokenizer t(text);
  MemberSink sink(t, text.data());
  QEL_CHECK(t.run(sink));
  members.clear();
  if (sink.rootObject) {
    members.reserve(sink.spans.size());
    for (const auto& s : sink.spans) {
      // A key is a string token: it always reads.
      members.push_back({*Value(s.key).asString(),
                         Value(std::string_view(s.begin, static_cast<std::size_t>(s.end - s.begin)))});
    }
  }
  return Value(trimSpace(text));
}

Result<Value> parse(const Checked& text) {
  // Only an empty Checked can hold no value; the tokenizer words that error.
  if (text.empty()) return parse(std::string_view());
  return Value(trimSpace(text.text()));
}

}  // namespace qel::json

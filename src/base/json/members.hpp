#pragma once
// The members of a root object as the tokenizer meets them, for parse(text, members) and the
// follower. Only the files of this folder include it.

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"
#include "base/json/value.hpp"

namespace qel::json {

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

inline std::string_view trimSpace(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && scan::isSpace(text[b])) ++b;
  while (e > b && scan::isSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// What parse(text, members) gives once the tokenizer has run over text with the sink.
struct RootMembers {
  // A value of text the tokenizer has passed, from b to e.
  static Value value(const char* b, const char* e) {
    return Value(std::string_view(b, static_cast<std::size_t>(e - b)));
  }

  static Result<Value> root(std::string_view text, const Result<void>& checked,
                            const MemberSink& sink, std::vector<Value::Member>& members) {
    members.clear();
    QEL_CHECK(checked);
    if (sink.rootObject) {
      members.reserve(sink.spans.size());
      for (const auto& s : sink.spans) {
        // A key is a string token: it always reads.
        members.push_back(
            {*Value(s.key).asString(),
             Value(std::string_view(s.begin, static_cast<std::size_t>(s.end - s.begin)))});
      }
    }
    return Value(trimSpace(text));
  }
};

}  // namespace qel::json

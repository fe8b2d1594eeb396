#pragma once
// The one tokenizer, shared by check, re-indent, compact and the writer's raw values. Only
// the files of this folder include it.

#include <fmt/format.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/scan.hpp"
#include "base/json/value.hpp"

namespace qel::json {

using scan::byteAt;
using scan::kSpace;

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as the syntax errors show it: the byte read as a code point, %q-quoted in single
// quotes.
std::string quoteChar(unsigned char c);

// A text that is still being written while it is scanned.
class Feed {
 public:
  // How much of the text there is, once there is more than n bytes of it or it has ended:
  // at most n means it ended there.
  virtual std::size_t wait(std::size_t n) = 0;

 protected:
  ~Feed() = default;
};

// The one tokenizer. It walks the text once, without recursion, and reports each token to
// the sink: open/close of containers, keys, string and scalar values, commas and colons.
// The sink sees only well-formed token sequences; on a syntax error the scan stops with
// the error that names the offending byte and what was expected there.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : p_(s.data()), n_(s.size()) {}
  // A text still being written at p: the scan waits at the end of what is there for more.
  Tokenizer(const char* p, Feed& feed) : p_(p), n_(0), feed_(&feed) {}

  template <class Sink>
  Result<void> run(Sink& sink);
  // Where the scan stands: at an opening bracket while the sink hears of it, just past a
  // closing one.
  std::size_t offset() const { return i_; }
  // Whether the last string token holds an escape: one without is its own text.
  bool escaped() const { return escaped_; }

 private:
  enum class State { Value, ObjectFirst, Key, ArrayFirst, After };

  // Whether the text has ended at i_ (waiting for more of a text being written).
  bool end() { return i_ >= n_ && !more(); }
  bool has() { return i_ < n_ || more(); }
  [[gnu::cold, gnu::noinline]] bool more() {
    if (feed_ == nullptr) return false;
    std::size_t n = feed_->wait(n_);
    if (n <= n_) return false;
    n_ = n;
    return true;
  }
  // Leaves i_ at a byte that is no white space, or at the end of the text.
  [[gnu::always_inline]] void skipSpace() {
    // Most text between tokens has none: asked several times a token, answered at once (white
    // space is never above a blank).
    if (i_ < n_ && byteAt(p_, i_) > ' ') [[likely]]
      return;
    do {
      while (i_ < n_ && kSpace[byteAt(p_, i_)]) ++i_;
    } while (i_ >= n_ && more());
  }
  bool invalid(const char* context) {
    msg_ = "invalid character " + quoteChar(byteAt(p_, i_)) + " " + context;
    return false;
  }
  bool endOfInput() {
    msg_ = "unexpected end of JSON input";
    return false;
  }
  bool string();
  bool number();
  bool literal(std::string_view word, const char* context);

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  Feed* feed_ = nullptr;
  std::string_view token_;
  bool escaped_ = false;
  std::string msg_;
};

// Reads the string token starting at the quote under i_ into token_.
inline bool Tokenizer::string() {
  std::size_t start = i_++;
  escaped_ = false;
  for (;;) {
    i_ = scan::findStringStop(p_, i_, n_);
    if (i_ >= n_) {
      if (!more()) return endOfInput();
      continue;
    }
    char c = p_[i_];
    if (c == '"') break;
    if (c != '\\') return invalid("in string literal");
    escaped_ = true;
    ++i_;
    if (end()) return endOfInput();
    switch (p_[i_]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++i_;
        break;
      case 'u':
        for (int k = 0; k < 4; ++k) {
          ++i_;
          if (end()) return endOfInput();
          if (hexValue(p_[i_]) < 0) return invalid("in \\u hexadecimal character escape");
        }
        ++i_;
        break;
      default:
        return invalid("in string escape code");
    }
  }
  ++i_;
  token_ = std::string_view(p_ + start, i_ - start);
  return true;
}

inline bool Tokenizer::number() {
  std::size_t start = i_;
  if (p_[i_] == '-') {
    ++i_;
    if (end()) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("in numeric literal");
  }
  if (p_[i_] == '0') {
    ++i_;
  } else {
    while (has() && isDigit(p_[i_])) ++i_;
  }
  if (has() && p_[i_] == '.') {
    ++i_;
    if (end()) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("after decimal point in numeric literal");
    while (has() && isDigit(p_[i_])) ++i_;
  }
  if (has() && (p_[i_] == 'e' || p_[i_] == 'E')) {
    ++i_;
    if (has() && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (end()) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("in exponent of numeric literal");
    while (has() && isDigit(p_[i_])) ++i_;
  }
  token_ = std::string_view(p_ + start, i_ - start);
  return true;
}

inline bool Tokenizer::literal(std::string_view word, const char* context) {
  std::size_t start = i_;
  // Every literal is four or five bytes long: compared in one or two moves, not by a call.
  if (n_ - i_ >= word.size() && std::memcmp(p_ + i_, word.data(), 4) == 0 &&
      (word.size() == 4 || p_[i_ + 4] == word[4])) {
    i_ += word.size();
    token_ = std::string_view(p_ + start, word.size());
    return true;
  }
  // Byte by byte, to name the first one that differs.
  for (std::size_t k = 1; k < word.size(); ++k) {
    ++i_;
    if (end()) return endOfInput();
    if (p_[i_] != word[k]) {
      std::string ctx =
          fmt::format("{} (expecting {})", context, quoteChar(static_cast<unsigned char>(word[k])));
      return invalid(ctx.c_str());
    }
  }
  ++i_;
  token_ = std::string_view(p_ + start, i_ - start);
  return true;
}

template <class Sink>
Result<void> Tokenizer::run(Sink& sink) {
  // The open containers, '{' or '[': a fixed array, as deep as text may nest.
  char stack[kMaxDepth];
  std::size_t depth = 0;
  State st = State::Value;
  auto ok = [&]() -> bool {
    for (;;) {
      switch (st) {
        case State::Value: {
          skipSpace();
          if (i_ >= n_) return endOfInput();
          char c = p_[i_];
          if (c == '{' || c == '[') {
            if (depth >= kMaxDepth) {
              msg_ = fmt::format("exceeded max depth of {} nested arrays and objects", kMaxDepth);
              return false;
            }
            stack[depth++] = c;
            sink.open(c);
            ++i_;
            st = c == '{' ? State::ObjectFirst : State::ArrayFirst;
            continue;
          }
          if (c == '"') {
            if (!string()) return false;
            sink.string(token_);
          } else if (c == '-' || isDigit(c)) {
            if (!number()) return false;
            sink.scalar(token_);
          } else if (c == 't') {
            if (!literal("true", "in literal true")) return false;
            sink.scalar(token_);
          } else if (c == 'f') {
            if (!literal("false", "in literal false")) return false;
            sink.scalar(token_);
          } else if (c == 'n') {
            if (!literal("null", "in literal null")) return false;
            sink.scalar(token_);
          } else {
            return invalid("looking for beginning of value");
          }
          st = State::After;
          continue;
        }
        case State::ObjectFirst:
          skipSpace();
          if (i_ >= n_) return endOfInput();
          if (p_[i_] == '}') {
            ++i_;
            --depth;
            sink.close('}', true);
            st = State::After;
            continue;
          }
          [[fallthrough]];
        case State::Key:
          skipSpace();
          if (i_ >= n_) return endOfInput();
          if (p_[i_] != '"') return invalid("looking for beginning of object key string");
          if (!string()) return false;
          sink.key(token_);
          skipSpace();
          if (i_ >= n_) return endOfInput();
          if (p_[i_] != ':') return invalid("after object key");
          ++i_;
          sink.colon();
          st = State::Value;
          continue;
        case State::ArrayFirst:
          skipSpace();
          if (i_ >= n_) return endOfInput();
          if (p_[i_] == ']') {
            ++i_;
            --depth;
            sink.close(']', true);
            st = State::After;
          } else {
            st = State::Value;
          }
          continue;
        case State::After: {
          skipSpace();
          if (depth == 0) {
            if (i_ < n_) return invalid("after top-level value");
            return true;
          }
          if (i_ >= n_) return endOfInput();
          char c = p_[i_];
          bool inObject = stack[depth - 1] == '{';
          if (c == ',') {
            ++i_;
            sink.comma();
            st = inObject ? State::Key : State::Value;
          } else if (c == (inObject ? '}' : ']')) {
            ++i_;
            --depth;
            sink.close(c, false);
          } else {
            return invalid(inObject ? "after object key:value pair" : "after array element");
          }
          continue;
        }
      }
    }
  }();
  if (!ok) return fail(newError(msg_));
  return {};
}

}  // namespace qel::json

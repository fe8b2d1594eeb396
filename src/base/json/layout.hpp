#pragma once
// Laying out checked text without scanning it again, into a string or a stream: shared by
// re-indenting and compacting. Only the files of this folder include it.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/json/scan.hpp"

namespace qel::json {

inline constexpr std::size_t kIndentRun = 256;
inline constexpr auto kNewlineSpaces = [] {
  std::array<char, 1 + kIndentRun> a{};
  a[0] = '\n';
  for (std::size_t i = 1; i < a.size(); ++i) a[i] = ' ';
  return a;
}();

// Appends to a string through a raw pointer: the sinks write one small piece per token,
// and std::string's own appends cost more than the scanning around them. With a stream
// attached, the string is a fixed-size buffer that is written out whenever it fills up.
class Out {
 public:
  Out(std::string& s, std::size_t expect, io::Writer* stream = nullptr) : s_(s), stream_(stream) {
    std::size_t used = s_.size();
    extend(used + expect);
    base_ = s_.data();
    cur_ = base_ + used;
    end_ = base_ + s_.size();
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { s_.resize(static_cast<std::size_t>(cur_ - base_)); }

  void put(char c) {
    room(1);
    *cur_++ = c;
  }
  void put(std::string_view t) {
    room(t.size());
    std::memcpy(cur_, t.data(), t.size());
    cur_ += t.size();
  }
  // A line feed and the indentation of a level.
  void newline(std::size_t depth) {
    std::size_t n = 1 + 2 * depth;
    if (n <= 16) {
      // Sixteen bytes stored whatever the length: one move instead of a call to memcpy.
      room(16);
      std::memcpy(cur_, kNewlineSpaces.data(), 16);
      cur_ += n;
      return;
    }
    if (n <= kNewlineSpaces.size()) {
      put(std::string_view(kNewlineSpaces.data(), n));
      return;
    }
    room(n);
    *cur_++ = '\n';
    std::memset(cur_, ' ', n - 1);
    cur_ += n - 1;
  }

  // Copies the string token of checked text whose opening quote is at p; returns its end.
  const char* putString(const char* p, const char* end) {
    room(1);
    *cur_++ = *p++;
#if defined(QEL_SCAN_BLOCKS)
    // Sixteen bytes stored at a time while looking for the closing quote in them: most
    // strings are copied in one or two moves.
    while (end - p >= 16) {
      room(18);
      const scan::block::Bytes v = scan::block::load(p);
      scan::block::store(cur_, v);
      const unsigned k = scan::block::quoteOrBackslash(v);
      if (k == 16) {
        p += 16;
        cur_ += 16;
        continue;
      }
      p += k;
      cur_ += k;
      if (*p == '"') {
        *cur_++ = *p;
        return p + 1;
      }
      // An escape: its two bytes go as they are (the rest of a \u escape is plain).
      cur_[0] = p[0];
      cur_[1] = p[1];
      cur_ += 2;
      p += 2;
    }
#endif
    // The text is valid: the closing quote comes before its end.
    for (;;) {
      const char* q = p + (scan::findStringStop(p, 0, static_cast<std::size_t>(end - p)));
      put(std::string_view(p, static_cast<std::size_t>(q - p)));
      room(2);
      *cur_++ = *q;
      if (*q == '"') return q + 1;
      *cur_++ = q[1];
      p = q + 2;
    }
  }

  // Writes what the buffer holds to the stream; the first failure is kept and later
  // output dropped.
  void drain() {
    if (!err_ && cur_ != base_) {
      auto r = stream_->write(std::string_view(base_, static_cast<std::size_t>(cur_ - base_)));
      if (!r) err_ = r.error();
    }
    cur_ = base_;
  }
  const ErrorPtr& error() const { return err_; }

 private:
  // Grows the string without filling the new bytes: pages that are never written stay
  // untouched.
  void extend(std::size_t size) {
    const std::size_t had = s_.capacity();
    s_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    if (s_.capacity() != had) io::preferHugePages(s_);
  }
  // Called for every token: kept inline, its rare growing out of line.
  [[gnu::always_inline]] void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) [[unlikely]] grow(n);
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    if (stream_) {
      drain();
      if (static_cast<std::size_t>(end_ - cur_) >= n) return;
    }
    auto used = static_cast<std::size_t>(cur_ - base_);
    s_.resize(used);
    // By what is written, not by the capacity: a string that is appended to by many Outs in
    // turn has room beyond its size that doubling the capacity would double again each time.
    extend(std::max(used * 2, used + n + 64));
    base_ = s_.data();
    cur_ = base_ + used;
    end_ = base_ + s_.size();
  }

  std::string& s_;
  io::Writer* stream_;
  ErrorPtr err_;
  char* base_;
  char* cur_;
  char* end_;
};

// Bytes that end a number or literal.
inline constexpr auto kScalarEnd = scan::makeTable([](int c) {
  return c == ',' || c == ']' || c == '}' || c == ':' || c == ' ' || c == '\t' || c == '\n' ||
         c == '\r';
});

// Lays out checked text without scanning it for errors again: white space between tokens is
// dropped, and string, number and literal tokens are copied as they are. With Indent, one
// member or element a line, two spaces a level, no prefix: the line break after an opening bracket
// is held back until the next token, so that an empty container stays on one line.
enum class Layout { Compact, Indent };

// depth: how deep inside containers the text starts.
template <Layout L>
void relay(std::string_view text, Out& out, std::size_t depth = 0) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool held = false;
  auto before = [&] {
    if (L == Layout::Indent && held) {
      held = false;
      out.newline(++depth);
    }
  };
  while (p < end) {
    switch (*p) {
      case '"':
        before();
        p = out.putString(p, end);
        break;
      case '{':
      case '[':
        before();
        out.put(*p++);
        held = true;
        break;
      case '}':
      case ']':
        if (L == Layout::Indent) {
          if (held) {
            held = false;
          } else {
            out.newline(--depth);
          }
        }
        out.put(*p++);
        break;
      case ',':
        out.put(*p++);
        if (L == Layout::Indent) out.newline(depth);
        break;
      case ':':
        ++p;
        out.put(L == Layout::Indent ? std::string_view(": ") : std::string_view(":"));
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        // Indented input has runs of them: passed over in one go.
        do {
          ++p;
        } while (p < end && scan::isSpace(*p));
        break;
      default: {
        before();
        const char* q = p + 1;
        while (q < end && !kScalarEnd[static_cast<unsigned char>(*q)]) ++q;
        out.put(std::string_view(p, static_cast<std::size_t>(q - p)));
        p = q;
        break;
      }
    }
  }
}

}  // namespace qel::json

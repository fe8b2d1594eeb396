#include "base/json/reindent.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

constexpr std::size_t kIndentRun = 256;
constexpr auto kNewlineSpaces = [] {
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
    if (n <= kNewlineSpaces.size()) {
      put(std::string_view(kNewlineSpaces.data(), n));
      return;
    }
    room(n);
    *cur_++ = '\n';
    std::memset(cur_, ' ', n - 1);
    cur_ += n - 1;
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
    s_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    io::preferHugePages(s_);
  }
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  void grow(std::size_t n) {
    if (stream_) {
      drain();
      if (static_cast<std::size_t>(end_ - cur_) >= n) return;
    }
    auto used = static_cast<std::size_t>(cur_ - base_);
    s_.resize(used);
    extend(std::max(s_.capacity() * 2, used + n + 64));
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

// Copies a string token, writing <, >, & and U+2028/U+2029 as escapes.
void putHtmlEscaped(Out& out, std::string_view tok) {
  std::size_t run = 0;
  for (std::size_t i = scan::findHtmlByte(tok, 0); i < tok.size();
       i = scan::findHtmlByte(tok, i + 1)) {
    auto c = static_cast<unsigned char>(tok[i]);
    if (c == 0xE2) {
      if (i + 2 >= tok.size() || static_cast<unsigned char>(tok[i + 1]) != 0x80 ||
          (static_cast<unsigned char>(tok[i + 2]) & 0xFE) != 0xA8) {
        continue;
      }
      out.put(tok.substr(run, i - run));
      out.put((tok[i + 2] & 1) ? "\\u2029" : "\\u2028");
      i += 2;
      run = i + 1;
      continue;
    }
    out.put(tok.substr(run, i - run));
    out.put(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
    run = i + 1;
  }
  out.put(tok.substr(run));
}

struct CompactSink {
  Out& out;
  Html html;
  void open(char c) { out.put(c); }
  void close(char c, bool) { out.put(c); }
  void key(std::string_view t) { string(t); }
  void string(std::string_view t) {
    if (html == Html::Escape) {
      putHtmlEscaped(out, t);
    } else {
      out.put(t);
    }
  }
  void scalar(std::string_view t) { out.put(t); }
  void comma() { out.put(','); }
  void colon() { out.put(':'); }
};

// Go's json.Indent with no prefix and two spaces: the line break after an opening bracket
// is held back until the next token, so that an empty container stays on one line.
struct IndentSink {
  Out& out;
  std::size_t depth = 0;
  bool needIndent = false;

  void before() {
    if (needIndent) {
      needIndent = false;
      out.newline(++depth);
    }
  }
  void open(char c) {
    before();
    out.put(c);
    needIndent = true;
  }
  void close(char c, bool) {
    if (needIndent) {
      needIndent = false;
    } else {
      out.newline(--depth);
    }
    out.put(c);
  }
  void key(std::string_view t) { scalar(t); }
  void string(std::string_view t) { scalar(t); }
  void scalar(std::string_view t) {
    before();
    out.put(t);
  }
  void comma() {
    out.put(',');
    out.newline(depth);
  }
  void colon() { out.put(std::string_view(": ")); }
};
// Re-indents text already known to be valid to a stream.
Result<void> streamIndented(std::string_view text, io::Writer& out) {
  std::string buf;
  Out o(buf, 256 * 1024, &out);
  IndentSink sink{o};
  QEL_CHECK(Tokenizer(text).run(sink));
  o.drain();
  if (o.error()) return fail(o.error());
  return {};
}

// Appends the compacted text to out, with room for about expect bytes; out is left as it was
// on an error.
Result<void> compactTo(std::string& out, std::string_view text, Html html, std::size_t expect) {
  const std::size_t mark = out.size();
  Result<void> r;
  {
    Out o(out, expect);
    CompactSink sink{o, html};
    r = Tokenizer(text).run(sink);
  }
  if (!r) {
    out.resize(mark);
    return fail(r.error());
  }
  return {};
}

}  // namespace

Result<std::string> reindent(std::string_view text) {
  std::string out;
  Result<void> r;
  {
    // Generous: pages that stay unwritten cost nothing.
    Out o(out, 2 * text.size() + 64);
    IndentSink sink{o};
    r = Tokenizer(text).run(sink);
  }
  if (!r) return fail(r.error());
  return out;
}

Result<void> reindent(std::string_view text, io::Writer& out) {
  QEL_CHECK(validate(text));
  return streamIndented(text, out);
}

Result<void> reindent(const Checked& text, io::Writer& out) {
  return streamIndented(text, out);
}

Result<std::string> compact(std::string_view text, Html html) {
  std::string out;
  QEL_CHECK(
      compactTo(out, text, html, text.size() + (html == Html::Escape ? text.size() / 4 : 0) + 64));
  return out;
}

Result<void> compactInto(std::string& out, std::string_view text, Html html) {
  return compactTo(out, text, html, text.size() + 16);
}

}  // namespace qel::json

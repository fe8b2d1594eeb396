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

// Bytes that end a number or literal.
constexpr auto kScalarEnd = scan::makeTable([](int c) {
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
  if (later.text_.empty()) return;
  if (text_.empty()) {
    text_ = std::move(later.text_);
    return;
  }
  text_ += ',';
  text_.append(later.text_, 1);
  later.text_.clear();
}

Checked IndentedArray::take() {
  std::string text = std::move(text_);
  text_.clear();
  text += text.empty() ? "[]" : "\n]";
  return Checked(std::move(text), true);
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

void compactInto(std::string& out, const Value& value) {
  std::string_view text = value.raw();
  Out o(out, text.size() + 16);
  relay<Layout::Compact>(text, o);
}

}  // namespace qel::json

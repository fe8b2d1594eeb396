/*
 * Checks, reformats, writes and reads JSON text without building a tree. Scanner holds the syntax
 * rules and pushes tokens into a sink, which drops them, compacts them or indents them through the
 * output buffer Out. Writer builds a document piece by piece and keeps its first error for take().
 * Reading relies on an earlier validation: Cursor and the skip functions find the end of a value
 * by quotes, brackets and separators, without checking syntax again, and strings are unescaped
 * when they are asked for.
 */
#include "base/json.hpp"

#include <array>
#include <cassert>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.hpp"

namespace qel::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The predicate runs once per byte value at compile time, so that a test in a scanning loop is a
// single array load.
constexpr std::array<bool, 256> makeTable(auto pred) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = pred(c);
  return t;
}

// Bytes that end a run of plain string content: the closing quote, an escape, a control byte.
constexpr auto kStringStop = makeTable([](int c) { return c == '"' || c == '\\' || c < 0x20; });
// JSON allows just these four bytes as white space; a form feed between tokens is a syntax error.
constexpr auto kSpace =
    makeTable([](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
// Bytes that end a number or literal in validated text.
constexpr auto kScalarEnd = makeTable([](int c) {
  return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
});
// Bytes of interest when skipping over a container in validated text.
[[maybe_unused]] constexpr auto kStructural =
    makeTable([](int c) { return c == '"' || c == '{' || c == '[' || c == '}' || c == ']'; });

// The cast maps bytes from 0x80 up to 128 to 255. A plain char may be signed and would then index
// the tables out of bounds.
inline unsigned char byteAt(const char* p, std::size_t i) {
  return static_cast<unsigned char>(p[i]);
}

// Index of the first '"', '\\' or control byte at or after i; n when there is none.
inline std::size_t findStringStop(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // The unsigned maximum with 0x1F equals 0x1F exactly for the bytes 0x00 to 0x1F, so an equality
  // test finds the control bytes; SSE2 has no unsigned less-than for bytes.
  const __m128i control = _mm_set1_epi8(0x1F);
  // Full blocks only, so that no load reads past n; the table loop below takes the last 0 to 15
  // bytes.
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit: 0b1000
    // gives i + 3. The count is undefined for 0, hence the test.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < n && !kStringStop[byteAt(p, i)]) ++i;
  return i;
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The result -1 marks a byte that is no hex digit. Scanner::string() turns it into a syntax error,
// so readHex4() does not meet it in validated text.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as the syntax errors show it: the byte read as a code point, %q-quoted in single
// quotes.
std::string quoteChar(unsigned char c) {
  // Both quote characters are handled by hand: text::quote() encloses in double quotes, so its
  // escaping does not fit text shown in single quotes.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string u;
  text::appendUtf8(u, c);
  std::string q = text::quote(u);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The one tokenizer. It walks the text once, without recursion, and reports each token to
// the sink: open/close of containers, keys, string and scalar values, commas and colons.
// The sink sees only well-formed token sequences; on a syntax error the scan stops with
// the error in Go's wording.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s), p_(s.data()), n_(s.size()) {}

  template <class Sink>
  Result<void> run(Sink& sink);

 private:
  // ObjectFirst and ArrayFirst also accept the closing bracket at once; Key and Value do not. That
  // split rejects a trailing comma: in [1,] the comma leads to Value, where ] cannot begin a
  // value. After waits for a comma, a closing bracket or the end of the text.
  enum class State { Value, ObjectFirst, Key, ArrayFirst, After };

  void skipSpace() {
    while (i_ < n_ && kSpace[byteAt(p_, i_)]) ++i_;
  }
  // Needs i_ < n_, because the message shows the byte under i_; callers test for the end first and
  // report it through endOfInput(). Both return false so that a caller can return their result
  // directly.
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

  std::string_view s_;
  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  // The string, number or literal read last, as a slice of the input with quotes and escapes still
  // in place.
  std::string_view token_;
  std::string msg_;
};

// Reads the string token starting at the quote under i_ into token_.
bool Scanner::string() {
  std::size_t start = i_++;
  for (;;) {
    i_ = findStringStop(p_, i_, n_);
    if (i_ >= n_) return endOfInput();
    char c = p_[i_];
    if (c == '"') break;
    // findStringStop() stops at a quote, a backslash or a control byte, so what remains here is a
    // raw control byte, which JSON forbids inside a string.
    if (c != '\\') return invalid("in string literal");
    if (i_ + 1 >= n_) return endOfInput();
    ++i_;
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
        // i_ enters on the u and leaves on the fourth hex digit; the increment after the loop
        // passes it. Surrogate pairs are not checked here, as unescapeInto() deals with them.
        for (int k = 0; k < 4; ++k) {
          ++i_;
          if (i_ >= n_) return endOfInput();
          if (hexValue(p_[i_]) < 0) return invalid("in \\u hexadecimal character escape");
        }
        ++i_;
        break;
      default:
        return invalid("in string escape code");
    }
  }
  ++i_;
  token_ = s_.substr(start, i_ - start);
  return true;
}

// Entered with i_ on a minus sign or a digit. A digit is required after the sign, the point and
// the exponent, and each place has its own message.
bool Scanner::number() {
  std::size_t start = i_;
  if (p_[i_] == '-') {
    ++i_;
    if (i_ >= n_) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("in numeric literal");
  }
  // A leading zero stands alone: for 01 the token ends after the 0, and run() then rejects the 1
  // as a byte that cannot follow a value.
  if (p_[i_] == '0') {
    ++i_;
  } else {
    while (i_ < n_ && isDigit(p_[i_])) ++i_;
  }
  if (i_ < n_ && p_[i_] == '.') {
    ++i_;
    if (i_ >= n_) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("after decimal point in numeric literal");
    while (i_ < n_ && isDigit(p_[i_])) ++i_;
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_) return endOfInput();
    if (!isDigit(p_[i_])) return invalid("in exponent of numeric literal");
    while (i_ < n_ && isDigit(p_[i_])) ++i_;
  }
  token_ = s_.substr(start, i_ - start);
  return true;
}

// run() has matched word[0] already, so comparing starts at 1 and i_ moves before each look. For
// nul! the message shows '!' and the expected 'l'.
bool Scanner::literal(std::string_view word, const char* context) {
  std::size_t start = i_;
  for (std::size_t k = 1; k < word.size(); ++k) {
    ++i_;
    if (i_ >= n_) return endOfInput();
    if (p_[i_] != word[k]) {
      std::string ctx =
          fmt::format("{} (expecting {})", context, quoteChar(static_cast<unsigned char>(word[k])));
      return invalid(ctx.c_str());
    }
  }
  ++i_;
  token_ = s_.substr(start, i_ - start);
  return true;
}

template <class Sink>
Result<void> Scanner::run(Sink& sink) {
  // One byte per container takes the place of a call frame, so deep nesting uses heap rather than
  // call stack.
  std::string stack;  // the open containers, '{' or '['
  State st = State::Value;
  // Runs once, on the spot. Each false return has set msg_ before, and that text becomes the error
  // below.
  auto ok = [&]() -> bool {
    for (;;) {
      switch (st) {
        case State::Value: {
          skipSpace();
          if (i_ >= n_) return endOfInput();
          char c = p_[i_];
          if (c == '{' || c == '[') {
            // Tested before the push: kMaxDepth open containers are accepted, one more is refused.
            if (stack.size() >= kMaxDepth) {
              msg_ = fmt::format("exceeded max depth of {} nested arrays and objects", kMaxDepth);
              return false;
            }
            stack.push_back(c);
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
            stack.pop_back();
            sink.close('}', true);
            st = State::After;
            continue;
          }
          // Anything but } has to be a key, which the next state reads from the same position.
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
            stack.pop_back();
            sink.close(']', true);
            st = State::After;
          } else {
            // Nothing is consumed; the Value state reads the first element from here.
            st = State::Value;
          }
          continue;
        case State::After: {
          skipSpace();
          // With no container open the document is complete. White space may still follow, but a
          // second value as in 1 2 is an error.
          if (stack.empty()) {
            if (i_ < n_) return invalid("after top-level value");
            return true;
          }
          if (i_ >= n_) return endOfInput();
          char c = p_[i_];
          // The innermost container decides what may follow: a comma leads to a key in an object
          // and to a value in an array, and the bracket has to match, so [1} fails.
          bool inObject = stack.back() == '{';
          if (c == ',') {
            ++i_;
            sink.comma();
            st = inObject ? State::Key : State::Value;
          } else if (c == (inObject ? '}' : ']')) {
            ++i_;
            stack.pop_back();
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

// The calls Scanner::run() makes on a sink; ignoring them leaves the bare syntax check. The bool
// of close() is true for an empty container.
struct NullSink {
  void open(char) {}
  void close(char, bool) {}
  void key(std::string_view) {}
  void string(std::string_view) {}
  void scalar(std::string_view) {}
  void comma() {}
  void colon() {}
};

constexpr std::size_t kIndentRun = 256;
// A line feed and 256 spaces: for up to 128 levels, newline() copies the first 1 + 2 * depth bytes
// in one piece.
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
  // Text already in s stays in front, and expect is the room wanted beyond it. While an Out is
  // attached, s is longer than what has been written, so its size and tail mean nothing to others.
  Out(std::string& s, std::size_t expect, io::Writer* stream = nullptr) : s_(s), stream_(stream) {
    std::size_t used = s_.size();
    extend(used + expect);
    base_ = s_.data();
    cur_ = base_ + used;
    end_ = base_ + s_.size();
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  // Cuts the string back to the bytes written. Functions that hand the string on keep the Out in
  // an inner block, so that this has happened before they do.
  ~Out() { s_.resize(static_cast<std::size_t>(cur_ - base_)); }

  void put(char c) {
    room(1);
    *cur_++ = c;
  }
  void put(std::string_view t) {
    // This may move or empty the buffer and change cur_, so t must not point into s_.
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
    // Reset after a failed write too, so that the buffer is reused rather than growing while the
    // scan runs on to its end.
    cur_ = base_;
  }
  const ErrorPtr& error() const { return err_; }

 private:
  // Grows the string without filling the new bytes: pages that are never written stay
  // untouched.
  void extend(std::size_t size) {
    // The callback reports all n bytes as written without touching them. The size counts from the
    // start of the string, and the bytes already there are kept.
    s_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    io::preferHugePages(s_);
  }
  void room(std::size_t n) {
    // Compares the free space instead of forming cur_ + n, which could lie beyond the buffer.
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  void grow(std::size_t n) {
    // With a stream, emptying the buffer is usually enough. It grows just for a single piece
    // larger than the whole buffer, such as a very long string token.
    if (stream_) {
      drain();
      if (static_cast<std::size_t>(end_ - cur_) >= n) return;
    }
    auto used = static_cast<std::size_t>(cur_ - base_);
    // Trimmed first, so that a reallocation does not copy the unwritten tail.
    s_.resize(used);
    // Doubling keeps the total copying proportional to the output; the second term covers a piece
    // that even the doubled size would not hold.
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

// Index of the first byte of tok at or after i that may need an HTML escape: <, >, & or the
// lead byte of U+2028/U+2029; tok.size() when none.
inline std::size_t findHtmlByte(std::string_view tok, std::size_t i) {
  // 0xE2 also leads other characters, such as the euro sign (E2 82 AC), so a hit on it is a
  // candidate that putHtmlEscaped() has to confirm.
  static constexpr auto kHtml =
      makeTable([](int c) { return c == '<' || c == '>' || c == '&' || c == 0xE2; });
  const char* p = tok.data();
  const std::size_t n = tok.size();
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, e2)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < n && !kHtml[byteAt(p, i)]) ++i;
  return i;
}

// Copies a string token, writing <, >, & and U+2028/U+2029 as escapes.
void putHtmlEscaped(Out& out, std::string_view tok) {
  std::size_t run = 0;
  for (std::size_t i = findHtmlByte(tok, 0); i < tok.size(); i = findHtmlByte(tok, i + 1)) {
    auto c = static_cast<unsigned char>(tok[i]);
    if (c == 0xE2) {
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9. Masking the lowest bit matches both, and that
      // bit picks the escape below. Other characters stay in the run.
      if (i + 2 >= tok.size() || static_cast<unsigned char>(tok[i + 1]) != 0x80 ||
          (static_cast<unsigned char>(tok[i + 2]) & 0xFE) != 0xA8) {
        continue;
      }
      out.put(tok.substr(run, i - run));
      out.put((tok[i + 2] & 1) ? "\\u2029" : "\\u2028");
      // Moves to the last byte of the character; the search resumes one further.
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

// The scanner drops white space between tokens, so writing them back to back gives the compact
// form. Numbers keep their spelling: 1.0 stays 1.0.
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

  // Settles a line break held back by open(). For [1], open() writes [ and sets needIndent; the 1
  // raises depth to 1 and breaks the line; close() lowers it to 0, breaks again and writes ]. For
  // [] close() finds needIndent still set and writes ] at once, with depth unchanged.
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

// ---- reading validated text ----

inline std::size_t skipString(const char* p, std::size_t i, std::size_t n) {
  // Steps over the opening quote, at which the search would otherwise stop at once.
  ++i;
  for (;;) {
    i = findStringStop(p, i, n);
    if (i >= n) return n;
    if (p[i] == '"') return i + 1;
    i += 2;  // an escape; the text is valid, so the escaped byte is no quote that ends it
  }
}

#if defined(__SSE2__)
// Bit k set where block[k] == c, for 64 bytes.
inline std::uint64_t eqMask(const __m128i (&v)[4], __m128i c) {
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], c))))
         << (16 * k);
  }
  return m;
}

// Bit k is the xor of bits 0..k: set inside a string given the mask of its quotes.
inline std::uint64_t prefixXor(std::uint64_t x) {
  // Each step doubles the distance covered, so six reach all 64 bits. Quotes at bits 1 and 4
  // (0b10010) give 0b01110: the opening quote and the contents are set, the closing quote is not.
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The end of the container that opens at i in validated text. Works on 64-byte blocks:
// masks of quotes, backslashes and brackets; escaped quotes removed by finding the odd
// runs of backslashes; string contents found by a prefix xor over the quotes; then only
// the brackets outside strings are visited, one bit each.
std::size_t skipContainer(const char* p, std::size_t i, std::size_t n) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                lower = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  std::uint64_t prevEscaped = 0;  // the first byte of the block is escaped
  std::uint64_t inString = 0;     // all ones when the block starts inside a string
  std::size_t depth = 0;
  char tail[64];
  for (; i < n; i += 64) {
    const char* b = p + i;
    if (n - i < 64) {
      // The last block is padded in a local buffer, since loading 64 bytes from the text would
      // read past its end. Spaces add no quote, backslash or bracket.
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, b, n - i);
      b = tail;
    }
    __m128i v[4], folded[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
      // Setting bit 0x20 turns [ (0x5B) into { (0x7B) and ] (0x5D) into } (0x7D), so one
      // comparison finds both kinds. They need not be told apart, because validated text nests
      // them correctly.
      folded[k] = _mm_or_si128(v[k], lower);
    }
    std::uint64_t bs = eqMask(v, backslash);
    std::uint64_t escaped;
    if (bs == 0) {
      // Without a backslash in this block, just its first byte can be escaped, by a backslash that
      // ended the block before.
      escaped = prevEscaped;
      prevEscaped = 0;
    } else {
      // A backslash in bit 0 that the previous block escaped is plain content and must not start a
      // run.
      bs &= ~prevEscaped;
      std::uint64_t followsEscape = bs << 1 | prevEscaped;
      std::uint64_t oddStarts = bs & ~kEven & ~followsEscape;
      std::uint64_t evenStarts;
      // Adding its start bit makes a run that begins at an odd bit carry into the bit after its
      // end. A carry out of bit 63 means a run of odd length reached the end of the block, so the
      // next block's first byte is escaped.
      prevEscaped = __builtin_add_overflow(oddStarts, bs, &evenStarts) ? 1 : 0;
      // One backslash at bit 1 before a quote at bit 2: followsEscape is 0b100, the sum is 0b10 +
      // 0b10 = 0b100, and bit 2 comes out, so the quote is escaped. With backslashes at bits 0 and
      // 1 nothing is added and bit 1 alone comes out, so the quote at bit 2 counts.
      escaped = (kEven ^ (evenStarts << 1)) & followsEscape;
    }
    std::uint64_t quotes = eqMask(v, quote) & ~escaped;
    std::uint64_t strings = prefixXor(quotes) ^ inString;
    // Spreads bit 63 over the word: all ones when the block ends inside a string, which inverts
    // the mask of the next block.
    inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
    std::uint64_t opens = eqMask(folded, open) & ~strings;
    std::uint64_t brackets = (opens | eqMask(folded, close)) & ~strings;
    while (brackets != 0) {
      auto k = static_cast<unsigned>(__builtin_ctzll(brackets));
      // The container's own bracket brings depth to 1, so 0 is reached at its matching close.
      // {"a":[1]} counts 1, 2, 1, 0 and ends nine bytes after its start.
      if (opens >> k & 1) {
        ++depth;
      } else if (--depth == 0) {
        return i + k + 1;
      }
      // Clears the lowest set bit, the bracket just counted.
      brackets &= brackets - 1;
    }
  }
  return n;
}
#else
// The same result byte by byte where SSE2 is not available. Strings are skipped whole, so that
// brackets inside them do not count.
std::size_t skipContainer(const char* p, std::size_t i, std::size_t n) {
  std::size_t depth = 0;
  while (i < n) {
    while (i < n && !kStructural[byteAt(p, i)]) ++i;
    if (i >= n) break;
    char c = p[i];
    if (c == '"') {
      i = skipString(p, i, n);
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else {
      ++i;
      if (--depth == 0) return i;
    }
  }
  return n;
}
#endif

// The end of the value that starts at i in validated text.
std::size_t skipValue(std::string_view s, std::size_t i) {
  const char* p = s.data();
  std::size_t n = s.size();
  // The first byte decides how the end is found, so i must be on the value itself and not on white
  // space before it.
  char c = p[i];
  if (c == '"') return skipString(p, i, n);
  if (c == '{' || c == '[') return skipContainer(p, i, n);
  while (i < n && !kScalarEnd[byteAt(p, i)]) ++i;
  return i;
}

// Appends text, with each byte of invalid UTF-8 replaced by U+FFFD.
void appendSanitized(std::string& out, std::string_view s) {
  std::size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t at = i;
    // decode() moves i past what it read, so at keeps the start of the bad bytes and the valid run
    // before them can be copied.
    if (text::decode(s, i) == text::kInvalid) {
      out.append(s.substr(run, at - run));
      out += "\xEF\xBF\xBD";
      run = i;
    }
  }
  out.append(s.substr(run));
}

// Needs four hex digits at i, as the scanner has checked; 00e9 builds up as 0, 0, 0xE, 0xE9.
char32_t readHex4(std::string_view s, std::size_t i) {
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 4) | static_cast<char32_t>(hexValue(s[i + k]));
  return v;
}

// The contents of a validated string token (with its quotes), escapes resolved; lone
// surrogates and invalid UTF-8 become U+FFFD.
void unescapeInto(std::string& out, std::string_view tok) {
  out.clear();
  std::string_view body = tok.substr(1, tok.size() - 2);
  // An estimate: escapes shrink, but an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t esc = body.find('\\', i);
    if (esc == std::string_view::npos) esc = body.size();
    // A backslash byte does not occur within a multi-byte UTF-8 character, so cutting here splits
    // none.
    appendSanitized(out, body.substr(i, esc - i));
    if (esc == body.size()) break;
    char e = body[esc + 1];
    i = esc + 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = readHex4(body, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= body.size() && body[i] == '\\' &&
            body[i + 1] == 'u') {
          char32_t lo = readHex4(body, i + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        text::appendUtf8(out, cp);  // a lone surrogate comes out as U+FFFD
        break;
      }
      default:
        out += e;
        break;  // " \ /
    }
  }
}

// The member name as a key: unescaped only when it needs it.
void keyInto(std::string& out, std::string_view tok) {
  std::string_view body = tok.substr(1, tok.size() - 2);
  for (char c : body) {
    // Bytes from 0x80 up take the slow path as well, because they may be invalid UTF-8 that has to
    // be replaced.
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      unescapeInto(out, tok);
      return;
    }
  }
  out.assign(body);
}

// The wanted type goes by other words than the kind found: asking for an array where a string
// stands gives "cannot read string into list".
std::string_view wantName(Value::Kind k) {
  switch (k) {
    case Value::Kind::String:
      return "text";
    case Value::Kind::Number:
      return "integer";
    case Value::Kind::Array:
      return "list";
    default:
      return Value::kindName(k);
  }
}

// A reading error together with where in the document it happened ("tags[2].name").
class MemberError final : public Error {
 public:
  MemberError(std::string path, std::string text, std::vector<ErrorPtr> causes)
      : path_(std::move(path)), text_(std::move(text)), causes_(std::move(causes)) {}
  std::string message() const override {
    return fmt::format("member {}: {}", text::quote(path_), text_);
  }
  std::span<const ErrorPtr> causes() const override { return causes_; }

  // The same error one level further out.
  static ErrorPtr nest(std::string step, const ErrorPtr& err) {
    // An error that already has a path is rebuilt with the step in front, so that nesting does not
    // pile up one MemberError per level. inMember("name"), inItem(2) and inMember("tags") in turn
    // give name, [2].name and tags[2].name; no dot goes before an index.
    if (auto m = std::dynamic_pointer_cast<const MemberError>(err)) {
      std::string path = std::move(step);
      if (m->path_.front() != '[') path += '.';
      path += m->path_;
      return std::make_shared<MemberError>(std::move(path), m->text_, m->causes_);
    }
    // The first wrap keeps err as the cause, so find<E> still reaches a typed error beneath the
    // path.
    return std::make_shared<MemberError>(std::move(step), err->message(),
                                         std::vector<ErrorPtr>{err});
  }

 private:
  std::string path_, text_;
  std::vector<ErrorPtr> causes_;
};

}  // namespace

// ---- text tools ----

Result<void> validate(std::string_view text) {
  NullSink sink;
  return Scanner(text).run(sink);
}

Result<std::string> reindent(std::string_view text) {
  std::string out;
  // Declared outside the block because the Out has to end, and trim the string, before the result
  // is looked at. After a syntax error the partial output is dropped.
  Result<void> r;
  {
    // Generous: pages that stay unwritten cost nothing.
    Out o(out, 2 * text.size() + 64);
    IndentSink sink{o};
    r = Scanner(text).run(sink);
  }
  if (!r) return fail(r.error());
  return out;
}

Result<void> reindent(std::string_view text, io::Writer& out, Checked checked) {
  // A pass of its own, because the next one sends output while it scans: bad text has to fail
  // before the first byte goes out. Otherwise the caller vouches for the text.
  if (checked == Checked::no) QEL_CHECK(validate(text));
  std::string buf;
  Out o(buf, 256 * 1024, &out);
  IndentSink sink{o};
  QEL_CHECK(Scanner(text).run(sink));
  // Sends the rest that did not fill the buffer. The sink's calls return nothing, so a failed
  // write shows up in error() alone.
  o.drain();
  if (o.error()) return fail(o.error());
  return {};
}

Result<std::string> compact(std::string_view text, Html html) {
  std::string out;
  Result<void> r;
  {
    // A guess with a quarter more for HTML escapes, which turn one < into six bytes; Out grows if
    // it falls short.
    Out o(out, text.size() + (html == Html::Escape ? text.size() / 4 : 0) + 64);
    CompactSink sink{o, html};
    r = Scanner(text).run(sink);
  }
  if (!r) return fail(r.error());
  return out;
}

void appendString(std::string& out, std::string_view s, Html html) {
  static constexpr auto kPlain =
      makeTable([](int c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; });
  static constexpr auto kPlainHtml = makeTable([](int c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  });
  const auto& plain = html == Html::Escape ? kPlainHtml : kPlain;
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  // Start of the bytes not yet copied. For a, line feed, b the run [0, 1) is copied, \n is written
  // as two characters, the run restarts at 2, and b follows at the end.
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (plain[b]) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.append(s.substr(run, i - run));
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      run = ++i;
      continue;
    }
    std::size_t at = i;
    // A valid character beyond ASCII merely moves i and stays in the run, so it is copied
    // unchanged, apart from the two separators below.
    char32_t cp = text::decode(s, i);
    if (cp == text::kInvalid) {
      out.append(s.substr(run, at - run));
      out += "\\ufffd";
      run = i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Line and paragraph separators end lines in JavaScript: always escaped.
      out.append(s.substr(run, at - run));
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      run = i;
    }
  }
  out.append(s.substr(run));
  out += '"';
}

// ---- Writer ----

void Writer::separate() {
  // Called ahead of each key and value. A value right after its key takes no comma; otherwise one
  // goes before each element but the container's first. In {"a":1,"b":2} key a clears the first
  // flag, 1 clears afterKey_, and key b writes the comma.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

// A misuse of the writer is a bug of the caller; it is kept as the writer's error rather than
// producing a broken document.
bool Writer::closable() {
  if (first_.empty() || afterKey_) {
    assert(false && "JSON writer: end without a matching begin, or right after a key");
    // Where NDEBUG removes the assert, the error waits here for take(); an earlier error is not
    // overwritten.
    if (!err_) err_ = newError("unbalanced JSON document");
    return false;
  }
  return true;
}

Writer& Writer::beginObject() {
  // Comes before the push: the comma belongs to the enclosing container, whose flag is still on
  // top of first_.
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Writer& Writer::endObject() {
  if (!closable()) return *this;
  first_.pop_back();
  out_ += '}';
  return *this;
}

Writer& Writer::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Writer& Writer::endArray() {
  if (!closable()) return *this;
  first_.pop_back();
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view k) {
  separate();
  appendString(out_, k, html_);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  appendString(out_, s, html_);
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  separate();
  out_ += fmt::format_int(v).c_str();
  return *this;
}

Writer& Writer::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::string(const std::optional<std::string>& s) {
  return s ? string(std::string_view(*s)) : null();
}

Writer& Writer::raw(std::string_view json) {
  separate();
  // The piece runs through the scanner, which checks it, drops its white space between tokens and
  // applies html_ as elsewhere. If it is not valid JSON, the output is cut back to this mark, null
  // takes its place, and take() reports the error.
  std::size_t mark = out_.size();
  Result<void> r;
  {
    Out o(out_, json.size() + 16);
    CompactSink sink{o, html_};
    r = Scanner(json).run(sink);
  }
  if (!r) {
    out_.resize(mark);
    out_ += "null";
    if (!err_) err_ = errorf("invalid raw JSON: {}", r.error());
  }
  return *this;
}

Result<std::string> Writer::take() {
  // An open container or a key without its value makes the document unfinished; an error recorded
  // earlier takes precedence.
  if (!err_ && (!first_.empty() || afterKey_)) err_ = newError("unfinished JSON document");
  if (err_) return fail(err_);
  // The text is moved out, so the writer's content must not be relied on after this.
  return std::move(out_);
}

// ---- Value ----

Value::Kind Value::kind() const {
  // The first byte of validated JSON settles the kind; a value without text counts as null.
  if (raw_.empty()) return Kind::Null;
  switch (raw_.front()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      return Kind::Number;
  }
}

std::string_view Value::kindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

Result<void> wrongKind(const Value& v, Value::Kind want) {
  return fail(errorf("cannot read {} into {}", Value::kindName(v.kind()), wantName(want)));
}

Result<std::string> Value::asString() const {
  if (kind() != Kind::String) return fail(wrongKind(*this, Kind::String).error());
  std::string out;
  unescapeInto(out, raw_);
  return out;
}

Result<std::int64_t> Value::asInt() const {
  if (kind() != Kind::Number) return fail(wrongKind(*this, Kind::Number).error());
  std::string_view digits = raw_;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  auto shown = [&] {
    // A valid number may have any length, so the message shows at most its first 40 bytes.
    return raw_.size() <= 40 ? std::string(raw_) : std::string(raw_.substr(0, 40)) + "...";
  };
  // Plain digits alone pass: 1.0 and 1e3 are refused although they are whole numbers.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return fail(errorf("cannot read number {} into integer", shown()));
  }
  // Accumulate as a negative number: its range holds the smallest int64 as well.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    int d = c - '0';
    // Tested before the multiplication, since signed overflow is undefined. The division rounds
    // toward zero and so gives the smallest v that still fits: with v = -922337203685477580 the
    // digit 8 meets its limit exactly and passes, while 9 has the limit -922337203685477579 and
    // fails.
    if (v < (kMin + d) / 10) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = v * 10 - d;
  }
  if (!negative) {
    // The smallest int64 has no positive counterpart: 9223372036854775808 fails here, while the
    // same digits with a minus sign are accepted.
    if (v == kMin) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = -v;
  }
  return v;
}

Result<bool> Value::asBool() const {
  if (kind() != Kind::Bool) return fail(wrongKind(*this, Kind::Bool).error());
  return raw_.front() == 't';
}

Result<std::vector<Value>> Value::items() const {
  std::vector<Value> out;
  // The callback itself always succeeds, so an error here comes from forEachItem().
  QEL_CHECK(forEachItem([&](std::size_t, const Value& v) -> Result<void> {
    out.push_back(v);
    return {};
  }));
  return out;
}

Result<std::vector<Value::Member>> Value::members() const {
  std::vector<Member> out;
  QEL_CHECK(forEachMember([&](std::string_view k, const Value& v) -> Result<void> {
    out.push_back({std::string(k), v});
    return {};
  }));
  return out;
}

Result<Value> parse(std::string_view text) {
  QEL_CHECK(validate(text));
  return parseChecked(text);
}

Value parseChecked(std::string_view text) {
  // Trims white space so that the value begins with the byte kind() looks at. The syntax is not
  // checked here, so the text must have passed validate() before.
  std::size_t b = 0, e = text.size();
  while (b < e && kSpace[static_cast<unsigned char>(text[b])]) ++b;
  while (e > b && kSpace[static_cast<unsigned char>(text[e - 1])]) --e;
  return Value(text.substr(b, e - b));
}

// ---- Cursor ----

void Cursor::skipSpace() {
  while (i_ < s_.size() && kSpace[static_cast<unsigned char>(s_[i_])]) ++i_;
}

bool Cursor::nextItem(Value& v) {
  skipSpace();
  // i_ has to be past the opening bracket. On the closing one it stays put, so further calls
  // return false as well.
  if (i_ >= s_.size() || s_[i_] == ']') return false;
  // The comma behind the previous item is consumed by the call for the next one.
  if (s_[i_] == ',') {
    ++i_;
    skipSpace();
  }
  std::size_t end = skipValue(s_, i_);
  v = Value(s_.substr(i_, end - i_));
  i_ = end;
  return true;
}

bool Cursor::nextMember(std::string& key, Value& v) {
  skipSpace();
  if (i_ >= s_.size() || s_[i_] == '}') return false;
  if (s_[i_] == ',') {
    ++i_;
    skipSpace();
  }
  // The range includes both quotes, which keyInto() expects and strips.
  std::size_t end = skipString(s_.data(), i_, s_.size());
  keyInto(key, s_.substr(i_, end - i_));
  i_ = end;
  skipSpace();
  ++i_;  // the colon
  skipSpace();
  end = skipValue(s_, i_);
  v = Value(s_.substr(i_, end - i_));
  i_ = end;
  return true;
}

// ---- lenient reading ----

ErrorPtr inMember(std::string_view key, const ErrorPtr& err) {
  return MemberError::nest(std::string(key), err);
}

ErrorPtr inItem(std::size_t index, const ErrorPtr& err) {
  return MemberError::nest(fmt::format("[{}]", index), err);
}

Result<void> read(const Value& v, std::string& out) {
  // A null leaves out as it was, so a default set by the caller survives. A value of the wrong
  // kind does not touch it either, because QEL_TRY returns before the assignment.
  if (v.isNull()) return {};
  out = QEL_TRY(v.asString());
  return {};
}

Result<void> read(const Value& v, std::int64_t& out) {
  if (v.isNull()) return {};
  out = QEL_TRY(v.asInt());
  return {};
}

Result<void> read(const Value& v, bool& out) {
  if (v.isNull()) return {};
  out = QEL_TRY(v.asBool());
  return {};
}

Result<void> read(const Value& v, std::optional<std::string>& out) {
  // An optional can express null, so null clears it here, where the plain overloads keep the old
  // value.
  if (v.isNull()) {
    out.reset();
    return {};
  }
  out = QEL_TRY(v.asString());
  return {};
}

Result<void> read(const Value& v, std::optional<std::int64_t>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  out = QEL_TRY(v.asInt());
  return {};
}

}  // namespace qel::json

/*
 * Decodes, measures, cuts, quotes and compares UTF-8 text that may be malformed. Most of it rests
 * on decode(), which advances an index by one code point, or by a single byte when the sequence is
 * malformed, so loops always progress and can still treat a bad byte individually. The column
 * functions use nextColumns(), which also takes a terminal escape sequence as one piece of no
 * width. Nothing is kept between calls; results go into returned values or are appended to the
 * caller's string.
 */
#include "base/text.hpp"

#include "base/unicode.hpp"

namespace qel::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Continuation-byte bounds of the second byte, by lead byte (the Unicode table of
// well-formed sequences): this is what rules out overlong forms and surrogates.
struct Accept {
  unsigned char lo, hi;
};

// E0 80 would start an overlong form, ED A0 a surrogate, F0 80 another overlong form and F4 90 a
// value above U+10FFFF; each falls outside its range here.
constexpr Accept secondByteRange(unsigned char lead) {
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {0x80, 0xBF};
}

bool isPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  return unicode::isPrintable(cp);
}

void appendHexByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// The escape of one code point that is not shown as it is: the named escapes of C, \xXX for
// the other ASCII controls, \uXXXX or \UXXXXXXXX beyond.
void appendEscape(std::string& out, char32_t cp) {
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    appendHexByte(out, static_cast<unsigned char>(cp));
  } else if (cp < 0x10000) {
    out += "\\u";
    for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(cp >> sh) & 0xF];
  } else {
    out += "\\U";
    for (int sh = 28; sh >= 0; sh -= 4) out += kHex[(cp >> sh) & 0xF];
  }
}

char32_t fold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return unicode::simpleFold(cp);
}

}  // namespace

// The bidi embeddings, overrides and isolates reorder the text around them.
bool isTerminalControl(char32_t cp) {
  // The first two ranges are the C0 controls, then DEL with the C1 controls. Newline and tab are
  // among them, so a caller that keeps those must test for them first.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Needs i < s.size(). On failure i moves by one byte, whatever the lead byte promised, so a valid
// character right after a broken sequence is not swallowed.
char32_t decode(std::string_view s, std::size_t& i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = at(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    // A stray continuation byte, C0 or C1 (which could only start overlong forms), or F5 and up
    // (beyond U+10FFFF).
    ++i;
    return kInvalid;
  }
  // Checks the whole sequence, lead byte included, before at() reads on. The subtraction cannot
  // wrap since i is within s.
  if (s.size() - i < need + 1) {
    ++i;
    return kInvalid;
  }
  Accept acc = secondByteRange(b0);
  unsigned char b1 = at(i + 1);
  if (b1 < acc.lo || b1 > acc.hi) {
    ++i;
    return kInvalid;
  }
  // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. For a two-byte sequence
  // the loop below does not run.
  cp = (cp << 6) | (b1 & 0x3F);
  for (std::size_t k = 2; k <= need; ++k) {
    unsigned char b = at(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += need + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  // Replacing surrogates and values above the Unicode range first keeps the appended bytes
  // well-formed UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives C3 A9: the top bits go into the lead byte, the low six into the continuation
    // byte. The longer forms split the same way.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (decode(s, i) == kInvalid) return false;
  }
  return true;
}

namespace {

// The length of the escape sequence at s[i] (ESC '[' ... final byte), 0 when none starts there.
std::size_t escapeAt(std::string_view s, std::size_t i) {
  if (i >= s.size() || s[i] != '\x1b' || i + 1 >= s.size() || s[i + 1] != '[') return 0;
  for (std::size_t j = i + 2; j < s.size(); ++j) {
    auto b = static_cast<unsigned char>(s[j]);
    // The final byte counts as part of the sequence: ESC [ 3 1 m gives 5.
    if (b >= 0x40 && b <= 0x7e) return j + 1 - i;
  }
  // An unterminated sequence takes the rest of s, so its parameters are not measured as visible
  // text.
  return s.size() - i;
}

// The next piece of s from i: an escape sequence (no columns) or one code point; advances i.
std::size_t nextColumns(std::string_view s, std::size_t& i) {
  if (std::size_t esc = escapeAt(s, i)) {
    i += esc;
    return 0;
  }
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    ++i;
    return 1;
  }
  char32_t cp = decode(s, i);
  // An invalid byte counts as one column, so malformed text still takes up room.
  return cp == kInvalid ? 1 : static_cast<std::size_t>(unicode::columns(cp));
}

}  // namespace

std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += nextColumns(s, i);
  return n;
}

void appendCut(std::string& out, std::string_view s, std::size_t width) {
  if (columns(s) <= width) {
    out.append(s);
    return;
  }
  // One column is kept for the ellipsis: "abcdef" cut to 4 gives three letters and the ellipsis.
  const std::size_t room = width == 0 ? 0 : width - 1;
  std::size_t used = 0;
  bool cut = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    std::size_t w = nextColumns(s, i);
    // Width 0 alone does not prove an escape, since a code point may also have no columns; the ESC
    // byte tells them apart.
    bool escape = w == 0 && s[at] == '\x1b';
    if (!escape && !cut && used + w > room) {
      out.append("\u2026");
      cut = true;
    }
    // Sequences are copied even after the cut, so a colour switched on in the kept part is still
    // switched off by a later reset.
    if (escape || !cut) {
      out.append(s.substr(at, i - at));
      used += w;
    }
  }
}

std::vector<std::string> wrap(std::string_view line, std::size_t width) {
  // Starts with one line, so even empty input gives one empty string.
  std::vector<std::string> out(1);
  std::size_t used = 0;
  auto advance = [](std::size_t at, std::string_view piece) {
    for (std::size_t i = 0; i < piece.size();) {
      if (piece[i] == '\t') {
        ++i;
        // Moves to the next multiple of 8, by a full stop when already on one: 3 goes to 8, 8 to
        // 16. This is why the column reached so far has to be passed in.
        at = (at / 8 + 1) * 8;
      } else {
        at += nextColumns(piece, i);
      }
    }
    return at;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    // One word with the blanks before it.
    std::size_t start = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t wordStart = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    std::string_view blanks = line.substr(start, wordStart - start);
    std::string_view word = line.substr(wordStart, i - wordStart);
    std::size_t after = advance(used, line.substr(start, i - start));
    if (word.empty()) {  // blanks at the end: kept only when they fit
      if (after <= width) out.back().append(blanks);
      break;
    }
    if (after <= width) {
      out.back().append(line.substr(start, i - start));
      used = after;
      continue;
    }
    // A break drops the blanks before the word: "aaa bbb" at width 5 gives "aaa" and "bbb". On a
    // line with nothing on it yet the blanks are indentation and stay.
    if (used > 0) {
      out.emplace_back();
      used = 0;
    } else if (!blanks.empty()) {
      out.back().append(blanks);
      used = advance(used, blanks);
    }
    // The word alone, broken where it reaches the edge.
    for (std::size_t k = 0; k < word.size();) {
      std::size_t at = k;
      std::size_t w = nextColumns(word, k);
      // The used > 0 test puts a character wider than the whole width on the current empty line
      // instead of leaving an empty line before it.
      if (used + w > width && used > 0) {
        out.emplace_back();
        used = 0;
      }
      out.back().append(word.substr(at, k - at));
      used += w;
    }
  }
  return out;
}

namespace {

// Advances i over one code point (or one byte of invalid UTF-8).
void skipRune(std::string_view s, std::size_t& i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    ++i;
  } else {
    decode(s, i);
  }
}

}  // namespace

std::size_t runeCountShown(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    while (std::size_t esc = escapeAt(s, i)) i += esc;
    // Sequences at the very end lead here before ++n runs, so they do not count as a character.
    if (i == s.size()) break;
    skipRune(s, i);
  }
  return n;
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) skipRune(s, i);
  return n;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t cp = decode(s, i);
    if (cp == kInvalid) {
      // decode has already moved i, so the byte is read from start. Showing its value keeps
      // different invalid bytes distinct in the output.
      appendHexByte(out, static_cast<unsigned char>(s[start]));
      continue;
    }
    // Must precede the isPrint test, which would let both characters through unescaped.
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
      continue;
    }
    if (isPrint(cp)) {
      out.append(s.substr(start, i - start));
      continue;
    }
    appendEscape(out, cp);
  }
  out += '"';
  return out;
}

std::string visible(std::string_view s, Layout layout) {
  std::string out;
  out.reserve(s.size());
  appendVisible(out, s, layout);
  return out;
}

void appendVisible(std::string& out, std::string_view s, Layout layout) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Printable ASCII, nearly all of what the service sends, is copied a run at a time.
    std::size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) >= 0x20 &&
           static_cast<unsigned char>(s[run]) < 0x7F) {
      ++run;
    }
    if (run != i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t start = i;
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = decode(s, i);
    // Each control or invalid byte becomes one space, so a field stays on one line; CR LF gives
    // two spaces.
    if (layout == Layout::Field &&
        (cp == kInvalid || isTerminalControl(cp) || cp == 0x2028 || cp == 0x2029)) {
      out += ' ';
      continue;
    }
    if (cp == kInvalid) {
      // A stray byte may be a C1 control to a terminal that reads eight-bit codes.
      appendHexByte(out, b);
      continue;
    }
    // s[i] is already the byte after cp. A carriage return is kept only before a newline; alone it
    // would send the terminal back to overwrite the line, so it falls through to be escaped.
    if (layout == Layout::Block &&
        (cp == '\n' || cp == '\t' || (cp == '\r' && i < s.size() && s[i] == '\n'))) {
      out += static_cast<char>(cp);
      continue;
    }
    if (isTerminalControl(cp)) {
      appendEscape(out, cp);
      continue;
    }
    out.append(s.substr(start, i - start));
  }
}

// The White_Space property.
bool isSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return unicode::isWhiteSpace(cp);
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!isSpace(decode(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most four bytes).
    std::size_t start = end - 1;
    // For U+3000, the bytes E3 80 80, this steps back over two continuation bytes to E3.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    // next != end catches a space followed by a stray continuation byte: decoding from the space
    // stops short of end, and trimming there would drop the stray byte too.
    std::size_t next = start;
    // A last byte that is no complete code point is invalid, and so no space.
    if (!isSpace(decode(s, next)) || next != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    // True only when both bytes are ASCII. A mixed pair is decoded, because an ASCII letter and a
    // code point beyond ASCII can fold to the same value.
    if ((ca | cb) < 0x80) {
      if (ca != cb && fold(ca) != fold(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    std::size_t si = i, sj = j;
    char32_t ra = decode(a, i);
    char32_t rb = decode(b, j);
    if (ra == kInvalid || rb == kInvalid) {
      // Invalid bytes only match the same byte.
      if (ra != rb || a[si] != b[sj]) return false;
      continue;
    }
    if (ra != rb && fold(ra) != fold(rb)) return false;
  }
  // Both must be used up, or a prefix would match. Sizes are not compared first because folded
  // equals can differ in byte length.
  return i == a.size() && j == b.size();
}

bool equalAsciiFold(std::string_view a, std::string_view b) {
  // Sizes can be compared at once, as ASCII folding changes no lengths. Bytes beyond ASCII must
  // match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      // The last piece is added even when empty, so n separators give n + 1 pieces: "a,,b" gives
      // "a", "" and "b", and empty input gives one empty string.
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace qel::text

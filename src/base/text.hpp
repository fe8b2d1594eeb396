#pragma once
// Text helpers: quoting with backslash escapes, UTF-8 decoding, Unicode white space and simple case
// folding. "Characters" are code points throughout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::text {

// A double-quoted text with backslash escapes: \a \b \f \n \r \t
// \v \\ \"; printable code points (letters, marks, numbers, punctuation, symbols, ASCII
// space) as they are; control bytes below 0x20 and 0x7f as \xXX; other non-printable code
// points as \uXXXX or \UXXXXXXXX; bytes of invalid UTF-8 as \xXX. Hex is lower case.
std::string quote(std::string_view s);

// Text from elsewhere (the service) as it may reach a terminal: every C0 control, DEL, C1
// control and bidi control (U+202A-U+202E, U+2066-U+2069), and each byte of invalid UTF-8,
// is written as the visible escape quote() uses (\x1b, \t, \n, \u202e); everything else,
// the backslash included, stays as it is, so text without such characters is unchanged.
// A Block keeps its line feeds and tabs (and a CR before a line feed). A Field is one field
// of a listing another program reads a line and a tab at a time (the shells' completion):
// each of those characters, and the line and paragraph separators U+2028 and U+2029 that
// some readers break lines at, becomes one space instead of an escape.
enum class Layout { Line, Block, Field };
std::string visible(std::string_view s, Layout layout = Layout::Line);
// The same, appended to out: a table of thousands of rows makes no string per cell.
void appendVisible(std::string& out, std::string_view s, Layout layout = Layout::Line);

// What a terminal acts on rather than shows: C0 controls, DEL, C1 controls and the bidi
// controls U+202A-U+202E and U+2066-U+2069.
bool isTerminalControl(char32_t cp);

// Decodes the code point at s[i]; returns it and advances i. Invalid UTF-8 (including
// surrogates, overlong forms, values above U+10FFFF) yields kInvalid and advances by one byte.
inline constexpr char32_t kInvalid = 0xFFFFFFFF;
char32_t decode(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of a code point (U+FFFD for a value that is no scalar value).
void appendUtf8(std::string& out, char32_t cp);

bool validUtf8(std::string_view s);

// Number of code points; each byte of invalid UTF-8 counts as one.
std::size_t runeCount(std::string_view s);
// The same without the colour escape sequences (see columns): text coloured for a pipe lines
// up as it would uncoloured.
std::size_t runeCountShown(std::string_view s);

// Columns on a terminal: each code point as unicode::columns says, a byte of invalid UTF-8
// one, and the escape sequences the program writes itself for colour (ESC, '[', parameters,
// a final letter) none. Tab is not measured: it is never in a cell.
std::size_t columns(std::string_view s);

// Appends s, cut to at most width columns when it is wider: what fits of it in width - 1
// columns, then "…". Marks that sit on the last character kept stay with it, and every
// escape sequence is kept wherever it stands, so a colour that was opened is also closed.
void appendCut(std::string& out, std::string_view s, std::size_t width);

// One line (no line feed in it) broken at spaces into lines of at most width columns, as a
// terminal of that width should show it: the space at a break goes, a word wider than the
// line is broken where it reaches the edge, and a tab advances to the next multiple of 8.
std::vector<std::string> wrap(std::string_view line, std::size_t width);

// Unicode white space: the White_Space property.
bool isSpace(char32_t cp);

// Trims Unicode white space from both ends.
std::string_view trimSpace(std::string_view s);

// Equal under Unicode simple case folding, code point by code point.
bool equalFold(std::string_view a, std::string_view b);

// ASCII-only case-insensitive equality (JSON member names).
bool equalAsciiFold(std::string_view a, std::string_view b);

// The parts (texts or views of them; a braced list is of texts) with sep between each two.
template <class Parts = std::vector<std::string>>
std::string join(const Parts& parts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out.append(sep);
    first = false;
    out.append(std::string_view(p));
  }
  return out;
}

// Splits at every occurrence of sep (a text without sep gives one piece).
std::vector<std::string> split(std::string_view s, char sep);

}  // namespace qel::text

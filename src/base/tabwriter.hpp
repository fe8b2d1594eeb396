#pragma once
// An elastic-tabstop column aligner:
// text is cut into cells at tabs; the text after a line's last tab is not part of any column;
// a column spans a block of consecutive lines that have a cell in that column; its width is
// its widest cell in code points plus the padding (at least minWidth); cells are
// left-aligned and filled with the pad character. One difference: a cell wider than
// kMaxColumnWidth does not widen its column but overflows it (followed by the padding), so
// that one long cell cannot pad every other line of a long table.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"

namespace qel {

inline constexpr std::size_t kMaxColumnWidth = 64;  // code points

class TabWriter {
 public:
  TabWriter(int minWidth, int tabWidth, int padding, char padChar)
      : minWidth_(minWidth), tabWidth_(tabWidth), padding_(padding), padChar_(padChar) {}

  // How cell widths are measured: text::runeCount unless told otherwise (text::columns on a
  // terminal). With fit not 0, the text after a line's last tab is cut (text::appendCut) so
  // that the line is at most fit columns wide; fit goes with text::columns only.
  using Measure = std::size_t (*)(std::string_view);
  void measure(Measure m, std::size_t fit = 0) {
    measure_ = m;
    fit_ = fit;
  }

  // Room for about this many bytes of text, before a long table is written.
  void reserve(std::size_t bytes);
  // Buffers text; lines end at '\n'.
  void write(std::string_view text);
  // Formats everything written so far (an unterminated last line is formatted too) and
  // clears the buffer.
  std::string flush();
  // The same, written to w in pieces as it is formatted, so that a table of thousands of
  // lines never exists whole a second time. The first failed write ends it; the buffer is
  // cleared either way.
  Result<void> flush(io::Writer& w);

 private:
  // Formats the buffer, handing the output to put(text) in order; put returns false to stop.
  template <class Put>
  void format(Put&& put);

  int minWidth_, tabWidth_, padding_;
  char padChar_;
  Measure measure_ = nullptr;  // none: code points
  std::size_t fit_ = 0;
  std::string buf_;
};

}  // namespace qel

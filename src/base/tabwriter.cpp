#include "base/tabwriter.hpp"

#include <algorithm>
#include <vector>

#include "base/text.hpp"

namespace qel {

void TabWriter::reserve(std::size_t bytes) {
  io::reserveLarge(buf_, bytes);
}

void TabWriter::write(std::string_view text) {
  buf_.append(text);
}

namespace {

struct Cell {
  std::string_view text;
  std::size_t width;  // in code points
  std::size_t block;
};
struct Line {
  std::size_t firstCell, cells;  // the tab-terminated cells
  std::string_view rest;         // the text after the last tab
  bool newline;
};
// The text cut into lines and cells, with the width of every column block.
struct Layout {
  std::vector<Cell> cells;
  std::vector<Line> lines;
  std::vector<std::size_t> blockWidth;
};

// Columns are found in one pass: a column block is a run of consecutive lines that all have
// a cell in that column, so the blocks still open after a line are exactly its columns.
// This keeps the work linear in the number of cells however many tabs a line holds.
Layout lay(std::string_view all, TabWriter::Measure measure, std::size_t minWidth,
           std::size_t padding) {
  Layout out;
  // Room for every cell and line at once: grown by doubling, a table of many thousand rows
  // would touch twice their memory, page by page.
  io::reserveLarge(out.cells, static_cast<std::size_t>(std::count(all.begin(), all.end(), '\t')));
  io::reserveLarge(out.lines,
                   static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  std::vector<std::size_t> open;  // block index per column of the previous line
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t eol = all.find('\n', pos);
    bool newline = eol != std::string_view::npos;
    if (!newline) eol = all.size();
    std::string_view line = all.substr(pos, eol - pos);
    pos = newline ? eol + 1 : eol;

    Line l{out.cells.size(), 0, {}, newline};
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos;
         start = tab + 1) {
      std::string_view t = line.substr(start, tab - start);
      out.cells.push_back({t, measure ? measure(t) : text::runeCount(t), 0});
      ++l.cells;
    }
    l.rest = line.substr(start);

    open.resize(std::min(open.size(), l.cells));
    while (open.size() < l.cells) {
      open.push_back(out.blockWidth.size());
      out.blockWidth.push_back(minWidth);
    }
    for (std::size_t j = 0; j < l.cells; ++j) {
      Cell& c = out.cells[l.firstCell + j];
      c.block = open[j];
      if (c.width <= kMaxColumnWidth) {
        out.blockWidth[c.block] = std::max(out.blockWidth[c.block], c.width + padding);
      }
    }
    out.lines.push_back(l);
  }
  return out;
}

}  // namespace

template <class Put>
void TabWriter::format(Put&& put) {
  const std::size_t padding = static_cast<std::size_t>(std::max(padding_, 0));
  const Layout layout =
      lay(buf_, measure_, static_cast<std::size_t>(std::max(minWidth_, 0)), padding);

  std::string out;
  constexpr std::size_t kPiece = 64 * 1024;
  out.reserve(std::min(buf_.size() * 2, kPiece + 4096));
  for (const Line& l : layout.lines) {
    std::size_t at = 0;  // where the line's next cell starts
    for (std::size_t j = 0; j < l.cells; ++j) {
      const Cell& c = layout.cells[l.firstCell + j];
      out.append(c.text);
      // An overflowing cell is written as wide as it is, plus the padding.
      std::size_t cellw = std::max(layout.blockWidth[c.block], c.width + padding);
      if (padChar_ != '\t') {
        out.append(cellw - c.width, padChar_);
      } else if (tabWidth_ > 0) {
        // Tab padding: round the cell up to a tab stop and fill with tabs.
        auto tw = static_cast<std::size_t>(tabWidth_);
        cellw = (cellw + tw - 1) / tw * tw;
        out.append((cellw - c.width + tw - 1) / tw, '\t');
      }
      at += cellw;
    }
    if (fit_ == 0) {
      out.append(l.rest);
    } else {
      text::appendCut(out, l.rest, fit_ > at ? fit_ - at : 0);
    }
    if (l.newline) out += '\n';
    if (out.size() >= kPiece) {
      if (!put(std::string_view(out))) return;
      out.clear();
    }
  }
  if (!out.empty()) put(std::string_view(out));
}

std::string TabWriter::flush() {
  std::string all;
  format([&](std::string_view piece) {
    all.append(piece);
    return true;
  });
  buf_.clear();
  return all;
}

Result<void> TabWriter::flush(io::Writer& w) {
  Result<void> written;
  format([&](std::string_view piece) {
    written = w.write(piece);
    return written.has_value();
  });
  buf_.clear();
  return written;
}

}  // namespace qel

#include "base/tabwriter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/text.hpp"

namespace qel {
namespace {

std::string align(std::string_view in, int padding = 2, char pad = ' ', int minWidth = 0) {
  TabWriter w(minWidth, 0, padding, pad);
  w.write(in);
  return w.flush();
}

TEST(TabWriter, TaskTableExample) {
  std::string got = align(
      "#12\t2026-10-16 09:00 !\thome\topen\tCall the plumber\n"
      "  #13\t-\thome\tin_progress\tFind the invoice\n"
      "(#7)\t\t\t\tRenovate kitchen\n"
      "  #31\t2026-10-20\thome\topen\tBuy paint\n"
      "  #32\t-\thome\topen\tSand the doors\n"
      "#20\t2026-10-16\twork\twaiting\tReview the offer\n");
  EXPECT_EQ(got,
            "#12    2026-10-16 09:00 !  home  open         Call the plumber\n"
            "  #13  -                   home  in_progress  Find the invoice\n"
            "(#7)                                          Renovate kitchen\n"
            "  #31  2026-10-20          home  open         Buy paint\n"
            "  #32  -                   home  open         Sand the doors\n"
            "#20    2026-10-16          work  waiting      Review the offer\n");
  for (const auto& line : text::split(got, '\n')) {
    if (!line.empty()) {
      EXPECT_EQ(line.find_first_not_of(' ', 46), 46u) << line;
    }
  }
}

TEST(TabWriter, WidthsCountCodePoints) {
  EXPECT_EQ(align("\xc3\xa9t\xc3\xa9\tx\nab\ty\n"),
            "\xc3\xa9t\xc3\xa9  x\n"
            "ab   y\n");
  EXPECT_EQ(align("\xf0\x9f\x98\x80\t1\nxyz\t2\n"),
            "\xf0\x9f\x98\x80    1\n"
            "xyz  2\n");
}

TEST(TabWriter, TextAfterTheLastTabIsNoColumn) {
  EXPECT_EQ(align("a\ta very long title\nbb\tx\n"), "a   a very long title\nbb  x\n");
  EXPECT_EQ(align("no tabs at all\n"), "no tabs at all\n");
}

TEST(TabWriter, ALineWithFewerCellsEndsTheBlock) {
  // The first column spans all lines; the second only the first two, then a new block
  // starts after the line that lacks it.
  EXPECT_EQ(align("a\tbbbbbb\tx\n"
                  "a\tb\tx\n"
                  "aaa\tx\n"
                  "a\tb\tx\n"),
            "a    bbbbbb  x\n"
            "a    b       x\n"
            "aaa  x\n"
            "a    b  x\n");
  // A line without tabs ends every block.
  EXPECT_EQ(align("a\tx\n"
                  "--\n"
                  "aaaa\tx\n"),
            "a  x\n"
            "--\n"
            "aaaa  x\n");
}

TEST(TabWriter, EmptyCellsTakeTheColumnWidth) {
  EXPECT_EQ(align("\t\tx\n\t\ty\n"), "    x\n    y\n");
  EXPECT_EQ(align("a\t\tx\n\tb\ty\n"), "a     x\n   b  y\n");
}

TEST(TabWriter, MinWidthPadCharAndUnterminatedLastLine) {
  EXPECT_EQ(align("a\tb\nccc\td", 1, '.', 3), "a...b\nccc.d");
  EXPECT_EQ(align(""), "");
}

TEST(TabWriter, FlushClearsTheBuffer) {
  TabWriter w(0, 0, 2, ' ');
  w.write("long cell\tx\n");
  EXPECT_EQ(w.flush(), "long cell  x\n");
  w.write("a\t");
  w.write("y\n");
  EXPECT_EQ(w.flush(), "a  y\n");
  EXPECT_EQ(w.flush(), "");
}

TEST(TabWriter, OneCellPastTheWidthLimitOverflowsInsteadOfWideningItsColumn) {
  const std::string widest(kMaxColumnWidth, 'w');
  const std::string over(kMaxColumnWidth + 1, 'o');
  // Up to the limit the column grows as always.
  EXPECT_EQ(align("a\tx\n" + widest + "\ty\n"),
            "a" + std::string(kMaxColumnWidth + 1, ' ') + "x\n" + widest + "  y\n");
  // Past it the column keeps the width of the other cells; the long one is followed by the
  // padding and pushes the rest of its own line right.
  EXPECT_EQ(align("a\tb\tx\n" + over + "\tb\ty\nccc\tb\tz\n"),
            "a    b  x\n" + over + "  b  y\nccc  b  z\n");
}

// A megabyte-wide cell in a table of thousands of rows: the output stays about the size of
// the input instead of padding every row to the widest cell.
TEST(TabWriter, OutputStaysWithinASmallMultipleOfTheInput) {
  std::string in = std::string(1 << 20, 's') + "\t-\topen\tTitle\n";
  for (int i = 0; i < 4000; ++i) in += "#" + std::to_string(i) + "\t2026-10-16\tin_progress\tT\n";
  std::string got = align(in);
  EXPECT_LT(got.size(), 2 * in.size());
  EXPECT_TRUE(got.ends_with("\n#3999  2026-10-16  in_progress  T\n"));
}

TEST(TabWriter, ManyTabsInOneLineStayLinear) {
  std::string line(200000, '\t');
  line += "end\n";
  std::string got = align(line + line);
  EXPECT_EQ(got.size(), 2 * (200000 * 2 + 4));
}

// A large table written to a stream arrives in several pieces that make up exactly the text
// flush() gives; a failed write stops it there and is returned, and the buffer is cleared.
TEST(TabWriter, FlushToAStreamInPieces) {
  struct Pieces final : io::Writer {
    std::vector<std::string> got;
    std::size_t failAt = static_cast<std::size_t>(-1);
    Result<void> write(std::string_view text) override {
      if (got.size() == failAt) return fail(errorf("disk full"));
      got.emplace_back(text);
      return {};
    }
  };
  std::string in;
  for (int i = 0; i < 20000; ++i) {
    in += "#" + std::to_string(i) + "	" + std::string(static_cast<std::size_t>(i % 7), 'x') +
          "	open	Title\n";
  }
  const std::string whole = align(in);

  Pieces all;
  TabWriter w(0, 0, 2, ' ');
  w.write(in);
  ASSERT_TRUE(w.flush(all));
  EXPECT_GT(all.got.size(), 2u);
  std::string joined;
  for (const auto& p : all.got) joined += p;
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(w.flush(), "");

  Pieces broken;
  broken.failAt = 1;
  w.write(in);
  auto r = w.flush(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->message(), "disk full");
  EXPECT_EQ(broken.got.size(), 1u);
  EXPECT_EQ(w.flush(), "");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// On a terminal: wide characters take two columns, colour none, and the free text after the
// last tab is cut so that the line fits.
TEST(TabWriter, TerminalColumnsAndFit) {
  TabWriter tw(0, 0, 2, ' ');
  tw.measure(text::columns, 16);
  tw.write("\xe6\x97\xa5\xe6\x9c\xac\tx\tshort\n");
  tw.write("\x1b[36mab\x1b[0m\tyy\ta title that is too long\n");
  EXPECT_EQ(tw.flush(),
            "\xe6\x97\xa5\xe6\x9c\xac  x   short\n"
            "\x1b[36mab\x1b[0m    yy  a tit\xe2\x80\xa6\n");
}

TEST(TabWriter, ColourInAPipeLinesUpAsWithout) {
  TabWriter plain(0, 0, 2, ' '), coloured(0, 0, 2, ' ');
  coloured.measure(text::runeCountShown);
  plain.write("#1\topen\tA\n#12\tdone\tB\n");
  coloured.write("\x1b[36m#1\x1b[0m\topen\tA\n\x1b[36m#12\x1b[0m\tdone\tB\n");
  std::string want = plain.flush();
  std::string got = coloured.flush();
  for (auto esc : {"\x1b[36m", "\x1b[0m"}) {
    for (std::size_t at; (at = got.find(esc)) != std::string::npos;)
      got.erase(at, std::strlen(esc));
  }
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qel

/*
 * Checks how the terminal flags, window width and environment decide on colour, columns and
 * progress, how colours become escape sequences, and how the progress line is drawn and erased.
 * The environment is a plain map and the clock is moved by hand, so results depend neither on the
 * machine nor on real time. Progress tests compare the complete text written so far, carriage
 * returns and padding included.
 */
#include "term/term.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/io.hpp"

namespace qel::term {
namespace {

using Vars = std::map<std::string, std::string>;

// Takes whether stdout and stderr are terminals, the measured width and the environment.
Screen decideWith(bool out, bool err, std::size_t columns, const Vars& vars) {
  return decide(
      {out, err, columns},
      [&](std::string_view name) {
        auto it = vars.find(std::string(name));
        // An unset variable reads as empty, so decide cannot tell the two apart; an empty NO_COLOR
        // therefore counts as not set.
        return it == vars.end() ? std::string() : it->second;
      },
      "2026-10-16");
}

TEST(Decide, ConventionsForColour) {
  const auto none = Colours::none, basic = Colours::basic, palette = Colours::palette,
             truecolor = Colours::truecolor;
  // The cases fix the precedence: NO_COLOR wins over CLICOLOR_FORCE, which wins over a dumb
  // terminal and over pipes. Each stream is judged by itself, so stderr can be coloured while
  // stdout is not. A force value of "0" forces nothing.
  struct Case {
    const char* name;
    bool out, err;
    Vars vars;
    Colours wantOut, wantErr;
  } cases[] = {
      {"pipes", false, false, {{"TERM", "xterm-256color"}}, none, none},
      {"terminals", true, true, {{"TERM", "xterm-256color"}}, palette, palette},
      {"only stderr a terminal", false, true, {{"TERM", "xterm-256color"}}, none, palette},
      {"truecolor",
       true,
       true,
       {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}},
       truecolor,
       truecolor},
      {"24bit", true, false, {{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, truecolor, none},
      {"few colours", true, true, {{"TERM", "xterm"}}, basic, basic},
      {"no TERM: a Windows console", true, true, {}, palette, palette},
      {"NO_COLOR", true, true, {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, none, none},
      {"NO_COLOR empty",
       true,
       true,
       {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}},
       palette,
       palette},
      {"dumb", true, true, {{"TERM", "dumb"}}, none, none},
      {"forced into pipes",
       false,
       false,
       {{"TERM", "xterm-256color"}, {"CLICOLOR_FORCE", "1"}},
       palette,
       palette},
      {"forced 0",
       false,
       true,
       {{"TERM", "xterm-256color"}, {"CLICOLOR_FORCE", "0"}},
       none,
       palette},
      {"forced beats dumb",
       false,
       false,
       {{"TERM", "dumb"}, {"CLICOLOR_FORCE", "yes"}},
       basic,
       basic},
      {"NO_COLOR beats forced",
       true,
       true,
       {{"NO_COLOR", "x"}, {"CLICOLOR_FORCE", "1"}},
       none,
       none},
  };
  for (const auto& c : cases) {
    Screen s = decideWith(c.out, c.err, 80, c.vars);
    EXPECT_EQ(s.out, c.wantOut) << c.name;
    EXPECT_EQ(s.err, c.wantErr) << c.name;
    // Progress and columns follow the terminal flags alone: forcing colour into a pipe brings
    // neither, and NO_COLOR removes neither.
    EXPECT_EQ(s.progress, c.err) << c.name;
    EXPECT_EQ(s.columns, c.out) << c.name;
  }
}

// A positive COLUMNS replaces the measured width, here 40 instead of 120. Width 0 means that no
// limit applies.
TEST(Decide, WindowWidthOnlyOnATerminal) {
  EXPECT_EQ(decideWith(true, false, 120, {}).width, 120u);
  EXPECT_EQ(decideWith(true, false, 120, {{"COLUMNS", "40"}}).width, 40u);
  EXPECT_EQ(decideWith(true, false, 0, {{"COLUMNS", "40"}}).width, 40u);
  // A COLUMNS that is no positive number is not taken.
  EXPECT_EQ(decideWith(true, false, 120, {{"COLUMNS", "wide"}}).width, 120u);
  EXPECT_EQ(decideWith(true, false, 120, {{"COLUMNS", "0"}}).width, 120u);
  EXPECT_EQ(decideWith(true, false, 0, {{"COLUMNS", "-3"}}).width, 0u);
  // Nothing is cut in a pipe, even coloured.
  EXPECT_EQ(decideWith(false, true, 120, {{"COLUMNS", "40"}, {"CLICOLOR_FORCE", "1"}}).width, 0u);
  EXPECT_FALSE(decideWith(false, true, 120, {{"CLICOLOR_FORCE", "1"}}).columns);
}

TEST(ServiceColour, ExactlyHashAndSixHexDigits) {
  EXPECT_EQ(serviceColour(Colours::truecolor, "#ff8000"), "38;2;255;128;0");
  EXPECT_EQ(serviceColour(Colours::truecolor, "#0A0b0C"), "38;2;10;11;12");
  // The nearest of the palette: the cube for colours, the grey ramp for greys.
  EXPECT_EQ(serviceColour(Colours::palette, "#ff0000"), "38;5;196");
  EXPECT_EQ(serviceColour(Colours::palette, "#000000"), "38;5;16");
  EXPECT_EQ(serviceColour(Colours::palette, "#ffffff"), "38;5;231");
  EXPECT_EQ(serviceColour(Colours::palette, "#808080"), "38;5;244");
  EXPECT_EQ(serviceColour(Colours::palette, "#5f87af"), "38;5;67");
  // Too few colours, or no colour at all.
  EXPECT_EQ(serviceColour(Colours::basic, "#ff0000"), "");
  EXPECT_EQ(serviceColour(Colours::none, "#ff0000"), "");
  // The result goes into an escape sequence, so malformed text must yield nothing. The signed
  // cases have the right length and would pass a number parser that accepts a sign.
  for (std::string_view bad :
       {"", "#", "ff0000", "#fff", "#ff00000", "#ff00zz", " #ff0000", "#ff0000 ", "red",
        "#ff0000\x1b[5m", "\x1b[31m", "#-10000", "#+f0000",
        "#ff\x00"
        "000"}) {
    EXPECT_EQ(serviceColour(Colours::truecolor, bad), "") << bad;
  }
}

TEST(Paint, OnlyWithColoursAndAStyle) {
  EXPECT_EQ(painted(Colours::basic, sgr::red, "qel ls:"), "\x1b[31mqel ls:\x1b[0m");
  EXPECT_EQ(painted(Colours::none, sgr::red, "qel ls:"), "qel ls:");
  // An empty style, which is what serviceColour returns for a colour it cannot use, leaves the
  // text without any escapes.
  EXPECT_EQ(painted(Colours::truecolor, "", "plain"), "plain");
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Progress::Clock fn() {
    // The function keeps a pointer to this clock, so the clock must outlive the Progress that uses
    // it.
    return [this] { return now; };
  }
};

TEST(Progress, ShowsAfterHalfASecondAndIsErased) {
  FakeClock clock;
  auto err = std::make_shared<io::StringWriter>();
  Progress p(err, clock.fn(), "done");
  p.step(1, 300);
  EXPECT_EQ(err->str(), "") << "a quick run shows nothing";
  clock.now += std::chrono::milliseconds(600);
  p.step(120, 300);
  EXPECT_EQ(err->str(), "\rdone 120/300");
  // Redrawn at most every tenth of a second.
  clock.now += std::chrono::milliseconds(50);
  p.step(121, 300);
  EXPECT_EQ(err->str(), "\rdone 120/300");
  clock.now += std::chrono::milliseconds(100);
  // Now 150 ms have passed since the last drawing, so this step is shown.
  p.step(300, 300);
  p.clear();
  p.clear();  // once only
  // "done 300/300" has 12 characters; as many spaces overwrite it, and the last \r returns to the
  // line start. The second clear adds nothing.
  EXPECT_EQ(err->str(), "\rdone 120/300\rdone 300/300\r" + spaces(12) + "\r");
}

TEST(Progress, AShorterLineCoversTheLongerAndABatchHidesTheBytes) {
  FakeClock clock;
  auto err = std::make_shared<io::StringWriter>();
  Progress p(err, clock.fn(), "rm");
  clock.now += std::chrono::seconds(1);
  p.received(1000);  // too little to tell
  EXPECT_EQ(err->str(), "");
  p.received(12'400'000);
  clock.now += std::chrono::seconds(1);
  // The argument is the amount so far, not an increment: the line says 800 KB, not a sum. That
  // text is 16 characters long, so one space covers the end of the 17 before it.
  p.received(800'000);
  EXPECT_EQ(err->str(), "\rreceiving 12.4 MB\rreceiving 800 KB ");
  clock.now += std::chrono::seconds(1);
  p.step(1, 2);
  clock.now += std::chrono::seconds(1);
  p.received(20'000'000);
  // "rm 1/2" takes 6 characters and 11 spaces fill up to 17. Once a step has been counted,
  // received no longer draws, even a second later.
  EXPECT_EQ(err->str(), "\rreceiving 12.4 MB\rreceiving 800 KB \rrm 1/2" + spaces(11));
}

TEST(Progress, ClearingWriterErasesBeforeEveryWrite) {
  FakeClock clock;
  auto err = std::make_shared<io::StringWriter>();
  auto out = std::make_shared<io::StringWriter>();
  Progress p(err, clock.fn(), "done");
  // Both writers share one Progress, so output to stdout also erases the line on stderr; otherwise
  // the two would mix on one screen.
  ClearingWriter toOut(out, p), toErr(err, p);
  clock.now += std::chrono::seconds(1);
  p.step(1, 2);
  ASSERT_TRUE(toOut.write("done: #1 a\n"));
  EXPECT_EQ(err->str(), "\rdone 1/2\r" + spaces(8) + "\r");
  clock.now += std::chrono::seconds(1);
  p.step(2, 2);
  ASSERT_TRUE(toErr.write("qel done: failed\n"));
  EXPECT_EQ(err->str(),
            "\rdone 1/2\r" + spaces(8) + "\r\rdone 2/2\r" + spaces(8) + "\rqel done: failed\n");
  EXPECT_EQ(out->str(), "done: #1 a\n");
}

TEST(Progress, OffWithoutATerminal) {
  // Built without writer or clock, so each call has to return without using either; the test
  // passes if none of them crashes.
  Progress p;
  p.step(1, 2);
  p.received(1 << 30);
  p.clear();  // nothing to write to, nothing written
}

}  // namespace
}  // namespace qel::term

/*
 * Turns what the environment and the platform say of the standard streams into a Screen, then
 * supplies what printers need to act on it: styled text, colour parameters and a progress line.
 * decide runs the rules once per stream, and its Colours value is what paint and serviceColour
 * later take. serviceColour yields parameters for paint; where it yields none, paint leaves the
 * text plain. Progress is separate and stateful: step and received both draw through show, and
 * clear must run before other output.
 */
#include "term/term.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "base/text.hpp"

namespace qel::term {

namespace {

Colours depth(const std::function<std::string(std::string_view)>& getenv) {
  std::string colorterm = getenv("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return Colours::truecolor;
  std::string t = getenv("TERM");
  if (t.empty() || t.find("256col") != std::string::npos) return Colours::palette;
  return Colours::basic;
}

// 0 stands for unusable: the whole text must be digits that fit, so "80x", "-5", an empty text and
// an overflow all give 0.
std::size_t positive(std::string_view s) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() ? n : 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The nearest of the 256-colour palette's cube (16-231) and grey ramp (232-255), by the
// squared distance of the channels.
int nearest256(int r, int g, int b) {
  static constexpr std::array<int, 6> levels = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      // Strictly nearer, so a tie keeps the lower level: 115 is 20 away from both 95 and 135 and
      // stays at 95.
      if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
    }
    return best;
  };
  auto dist = [&](int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
  };
  int ri = level(r), gi = level(g), bi = level(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cubeDist = dist(levels[ri], levels[gi], levels[bi]);
  // The ramp runs 8, 18, ... 238; adding 5 before dividing rounds to the nearest step. For 128
  // each, (128 - 8 + 5) / 10 = 12, which is exactly grey 128, index 244. The clamp holds white,
  // which would give 25, at 23.
  int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  int v = 8 + 10 * grey;
  return dist(v, v, v) < cubeDist ? 232 + grey : cube;
}

std::string megabytes(std::size_t bytes) {
  if (bytes < 1000 * 1000) return fmt::format("{} KB", bytes / 1000);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

}  // namespace

Screen decide(const Streams& streams, const std::function<std::string(std::string_view)>& getenv,
              std::string today) {
  Screen s;
  const bool off = !getenv("NO_COLOR").empty();
  std::string force = getenv("CLICOLOR_FORCE");
  const bool forced = !force.empty() && force != "0";
  const bool dumb = getenv("TERM") == "dumb";
  auto colours = [&](bool terminal) {
    if (off) return Colours::none;
    if (forced) return depth(getenv);
    if (dumb || !terminal) return Colours::none;
    return depth(getenv);
  };
  s.out = colours(streams.stdoutTerminal);
  s.err = colours(streams.stderrTerminal);
  s.columns = streams.stdoutTerminal;
  // COLUMNS counts only here, so a pipe keeps width 0 even when it is set.
  if (streams.stdoutTerminal) {
    std::size_t columns = positive(getenv("COLUMNS"));
    s.width = columns != 0 ? columns : streams.columns;
  }
  s.progress = streams.stderrTerminal;
  s.today = std::move(today);
  return s;
}

std::string localToday(const std::tm& local) {
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

void paint(std::string& out, Colours c, std::string_view params, std::string_view text) {
  if (c == Colours::none || params.empty()) {
    out.append(text);
    return;
  }
  out.append("\x1b[");
  out.append(params);
  out += 'm';
  out.append(text);
  // The reset ends every style, so text that already holds painted parts loses the outer style
  // after the first of them.
  out.append("\x1b[0m");
}

std::string painted(Colours c, std::string_view params, std::string_view text) {
  std::string out;
  paint(out, c, params, text);
  return out;
}

std::string serviceColour(Colours c, std::string_view hex) {
  if (c != Colours::palette && c != Colours::truecolor) return {};
  if (hex.size() != 7 || hex[0] != '#') return {};
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    // The length check above keeps these indexes in range. "#ff8700" gives 255, 135, 0:
    // "38;2;255;135;0", or cube index 16 + 180 + 12 = 208.
    int hi = hexDigit(hex[1 + 2 * i]), lo = hexDigit(hex[2 + 2 * i]);
    if (hi < 0 || lo < 0) return {};
    rgb[i] = hi * 16 + lo;
  }
  if (c == Colours::truecolor) return fmt::format("38;2;{};{};{}", rgb[0], rgb[1], rgb[2]);
  return fmt::format("38;5;{}", nearest256(rgb[0], rgb[1], rgb[2]));
}

Progress::Progress(std::shared_ptr<io::Writer> err, Clock clock, std::string word)
    : err_(std::move(err)), clock_(std::move(clock)), word_(std::move(word)) {
  if (err_) start_ = clock_();
}

void Progress::step(std::size_t done, std::size_t total) {
  // Never set back, so byte counts stay silent from the first step on.
  batch_ = true;
  show(fmt::format("{} {}/{}", word_, done, total));
}

void Progress::received(std::size_t bytes) {
  if (batch_ || bytes < 64 * 1024) return;
  show("receiving " + megabytes(bytes));
}

void Progress::show(std::string text) {
  if (!err_) return;
  auto now = clock_();
  if (now - start_ < kAfter) return;
  // A redraw at most every tenth of a second: a body arrives in thousands of pieces.
  if (shown_ > 0 && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  // Spaces, not an erase sequence, cover the rest of a longer line: every terminal and
  // console understands a carriage return and spaces.
  std::size_t width = text::columns(text);
  std::string line = "\r" + text;
  if (shown_ > width) line.append(shown_ - width, ' ');
  // Keeps the widest line drawn, so that clear blanks all of it.
  shown_ = std::max(shown_, width);
  (void)err_->write(line);
}

void Progress::clear() {
  // Only show raises shown_, and only with a writer, so err_ is set past this check.
  if (shown_ == 0) return;
  std::string blank = "\r" + std::string(shown_, ' ') + "\r";
  shown_ = 0;
  (void)err_->write(blank);
}

}  // namespace qel::term

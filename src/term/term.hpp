#pragma once
// What a person at a terminal gets beyond the plain text that pipes and files get: colour,
// tables fitted to the window, a progress line. Decided once per run from the environment;
// with nothing decided (a pipe, a file, a test's stream) every printer writes exactly the
// plain text.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/io.hpp"

namespace qel::term {

// The colours a stream takes: none; the program's own few (bold, dim, red, an accent) only;
// those and the service's colours as the nearest of the 256-colour palette; or as 24-bit.
enum class Colours { none, basic, palette, truecolor };

// A run's screen.
struct Screen {
  Colours out = Colours::none;  // standard output
  Colours err = Colours::none;  // standard error
  // Standard output is a terminal: table widths count display columns.
  bool columns = false;
  // Standard output's window: table titles cut and descriptions wrapped to it; 0: nothing is.
  std::size_t width = 0;
  // Standard error is a terminal: long work shows a progress line there.
  bool progress = false;
  // The local date, YYYY-MM-DD, for the tasks due today.
  std::string today;
};

// What the platform says of the standard streams.
struct Streams {
  bool stdoutTerminal = false;
  bool stderrTerminal = false;
  std::size_t columns = 0;  // standard output's window; 0 unknown
};

// The rules, first match wins for each stream: NO_COLOR not empty, no colour; CLICOLOR_FORCE
// not empty and not "0", colour even into a pipe or file; TERM=dumb, no colour; else colour
// on a terminal. How many: 24-bit when COLORTERM is truecolor or 24bit; the 256-colour
// palette when TERM names a 256-colour terminal or is not set at all (a Windows console in
// virtual-terminal mode); else the basic ones. COLUMNS, a positive number, overrides the
// window's width. Widths, cutting and wrapping only on a terminal, whatever the colours.
Screen decide(const Streams& streams, const std::function<std::string(std::string_view)>& getenv,
              std::string today);

// The date of a local calendar time, YYYY-MM-DD.
std::string localToday(const std::tm& local);

// Styles as the parameters of an SGR sequence (ESC '[' params 'm').
namespace sgr {
inline constexpr std::string_view bold = "1";
inline constexpr std::string_view dim = "2";
inline constexpr std::string_view red = "31";
inline constexpr std::string_view accent = "36";     // #numbers
inline constexpr std::string_view highlight = "35";  // tasks in progress
}  // namespace sgr

// Appends text in the style, closed by a reset, when the stream has colours (and params are
// not empty); the text alone otherwise.
void paint(std::string& out, Colours c, std::string_view params, std::string_view text);
std::string painted(Colours c, std::string_view params, std::string_view text);

// The foreground parameters for a colour of the service: 24-bit, or the nearest of the 256
// (its colour cube and grey ramp), as the stream takes; empty with fewer colours, and for
// anything but exactly '#' and six hex digits.
std::string serviceColour(Colours c, std::string_view hex);

// One self-overwriting line on standard error while a command has been working for more than
// half a second; erased (clear) before anything else is written to either stream. Off when
// standard error is no terminal.
class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kAfter{500};

  Progress() = default;
  Progress(std::shared_ptr<io::Writer> err, Clock clock, std::string word);

  // "<word> done/total", a batch's items.
  void step(std::size_t done, std::size_t total);
  // "receiving 12.4 MB", a body arriving (from 64 KB on, and not during a batch).
  void received(std::size_t bytes);
  // Erases the line if it is shown.
  void clear();

 private:
  void show(std::string text);

  std::shared_ptr<io::Writer> err_;
  Clock clock_;
  std::string word_;
  std::chrono::steady_clock::time_point start_{}, drawn_{};
  std::size_t shown_ = 0;  // columns of the line on screen
  bool batch_ = false;
};

// A writer that erases the progress line before each write.
class ClearingWriter final : public io::Writer {
 public:
  ClearingWriter(std::shared_ptr<io::Writer> to, Progress& progress)
      : to_(std::move(to)), progress_(progress) {}
  Result<void> write(std::string_view text) override {
    progress_.clear();
    return to_->write(text);
  }

 private:
  std::shared_ptr<io::Writer> to_;
  Progress& progress_;
};

}  // namespace qel::term

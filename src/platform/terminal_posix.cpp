#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "platform/terminal.hpp"

namespace qel::platform {

namespace {

// The terminal state to put back, also from a signal handler: a signal that ends the
// process while echo is off must not leave the user's shell without echo.
struct termios gSavedTermios;
volatile std::sig_atomic_t gEchoHidden = 0;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPrevious[std::size(kEndSignals)];
bool gReplaced[std::size(kEndSignals)];

extern "C" void restoreEchoAndReraise(int sig) {
  if (gEchoHidden) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered with the default action once this handler returns
}

}  // namespace

std::function<void()> hideTerminalInput() {
  if (!::isatty(STDIN_FILENO)) return nullptr;
  struct termios t {};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return nullptr;
  gSavedTermios = t;

  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    gReplaced[i] = false;
    struct sigaction prev {};
    if (::sigaction(kEndSignals[i], nullptr, &prev) != 0) continue;
    // A signal the process was told to ignore (nohup) stays ignored.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = restoreEchoAndReraise;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(kEndSignals[i], &sa, &gPrevious[i]) == 0) gReplaced[i] = true;
  }

  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  gEchoHidden = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
    gEchoHidden = 0;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
      if (gReplaced[i]) ::sigaction(kEndSignals[i], &gPrevious[i], nullptr);
    }
    return nullptr;
  }
  return [] {
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    gEchoHidden = 0;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
      if (gReplaced[i]) ::sigaction(kEndSignals[i], &gPrevious[i], nullptr);
      gReplaced[i] = false;
    }
  };
}

TerminalOutput::TerminalOutput()
    : out_(::isatty(STDOUT_FILENO) != 0), err_(::isatty(STDERR_FILENO) != 0) {}

TerminalOutput::~TerminalOutput() = default;

std::size_t TerminalOutput::columns() const {
  struct winsize ws {};
  if (!out_ || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace qel::platform

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/terminal.hpp"

namespace qel::platform {

namespace {

// The terminal state to put back, also from a signal handler: a signal that ends the
// process while echo is off must not leave the user's shell without echo. A job stopped at
// the prompt gives the terminal back with echo on too, and takes echo away again when it is
// continued in the foreground, so that what is typed after `fg` stays hidden.
struct termios gSavedTermios;
struct termios gHiddenTermios;
volatile std::sig_atomic_t gEchoHidden = 0;  // the prompt wants echo off
volatile std::sig_atomic_t gEchoOff = 0;     // this process switched it off and it still is

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
struct sigaction gPrevious[std::size(kHandled)];
bool gReplaced[std::size(kHandled)];
struct sigaction gStopAction;

void showEcho() {
  if (gEchoOff) {
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    gEchoOff = 0;
  }
}

// Whether or not echo is still off as far as this process knows: the shell may have changed
// the terminal during a stop. Only in the foreground: a job continued in the background would
// otherwise change the terminal under the shell that now owns it; it hides again once it is
// brought forward.
void hideEchoIfForeground() {
  if (gEchoHidden && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &gHiddenTermios) == 0) gEchoOff = 1;
  }
}

extern "C" void restoreEchoAndReraise(int sig) {
  if (gEchoOff) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered with the default action once this handler returns
}

// The stop takes effect inside this handler (the signal unblocked, its default action
// back), so whatever follows runs once the job is continued. A stop the system discards,
// as it does for a process group no shell controls, returns at once.
extern "C" void showEchoAndStop(int sig) {
  const int savedErrno = errno;
  showEcho();
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(sig, &gStopAction, nullptr);
  hideEchoIfForeground();
  errno = savedErrno;
}

// Also after a stop this process did not see (SIGSTOP), during which the shell may have
// reset the terminal.
extern "C" void hideEchoOnContinue(int) {
  const int savedErrno = errno;
  hideEchoIfForeground();
  errno = savedErrno;
}

bool isEndSignal(int sig) {
  return std::find(std::begin(kEndSignals), std::end(kEndSignals), sig) != std::end(kEndSignals);
}

void putBackHandlers() {
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    if (gReplaced[i]) ::sigaction(kHandled[i], &gPrevious[i], nullptr);
    gReplaced[i] = false;
  }
}

}  // namespace

std::function<void()> hideTerminalInput() {
  if (!::isatty(STDIN_FILENO)) return nullptr;
  struct termios t {};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return nullptr;
  gSavedTermios = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  gHiddenTermios = t;

  // While one handler changes the terminal, no other stop or continue interrupts it.
  sigset_t jobSignals;
  sigemptyset(&jobSignals);
  for (int s : kStopSignals) sigaddset(&jobSignals, s);
  sigaddset(&jobSignals, SIGCONT);
  gStopAction = {};
  gStopAction.sa_handler = showEchoAndStop;
  gStopAction.sa_mask = jobSignals;
  gStopAction.sa_flags = SA_RESTART;

  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    const int sig = kHandled[i];
    gReplaced[i] = false;
    struct sigaction prev {};
    if (::sigaction(sig, nullptr, &prev) != 0) continue;
    // A signal the process was told to ignore (nohup) stays ignored: it neither ends nor
    // stops the process.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    if (isEndSignal(sig)) {
      sa.sa_handler = restoreEchoAndReraise;
      sigemptyset(&sa.sa_mask);
    } else if (sig == SIGCONT) {
      sa.sa_handler = hideEchoOnContinue;
      sa.sa_mask = jobSignals;
      sa.sa_flags = SA_RESTART;
    } else {
      sa = gStopAction;
    }
    if (::sigaction(sig, &sa, &gPrevious[i]) == 0) gReplaced[i] = true;
  }

  gEchoHidden = 1;
  gEchoOff = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &gHiddenTermios) != 0) {
    gEchoHidden = 0;
    gEchoOff = 0;
    putBackHandlers();
    return nullptr;
  }
  return [] {
    // In this order a signal meanwhile cannot leave echo off: no continue hides it again,
    // and an end still puts it back.
    gEchoHidden = 0;
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    gEchoOff = 0;
    putBackHandlers();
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

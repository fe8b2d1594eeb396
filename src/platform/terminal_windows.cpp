#include "platform/terminal.hpp"

#include <windows.h>

#include "platform/console_windows.hpp"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace qel::platform {

namespace {

// The console mode to put back, also from the console's control handler: Ctrl+C, Ctrl+Break
// or closing the window while echo is off must not leave the console without echo (it
// outlives this process: cmd.exe or PowerShell reads from it next).
HANDLE gInput = nullptr;
DWORD gSavedMode = 0;
volatile LONG gEchoHidden = 0;

BOOL WINAPI restoreEcho(DWORD) {
  if (::InterlockedExchange(&gEchoHidden, 0) != 0) ::SetConsoleMode(gInput, gSavedMode);
  return FALSE;  // the default handler then ends the process as it would have
}

}  // namespace

std::function<void()> hideTerminalInput() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return nullptr;
  gInput = in;
  gSavedMode = mode;
  const bool handled = ::SetConsoleCtrlHandler(restoreEcho, TRUE) != FALSE;
  ::InterlockedExchange(&gEchoHidden, 1);
  if (!::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    ::InterlockedExchange(&gEchoHidden, 0);
    if (handled) ::SetConsoleCtrlHandler(restoreEcho, FALSE);
    return nullptr;
  }
  return [handled] {
    if (::InterlockedExchange(&gEchoHidden, 0) != 0) ::SetConsoleMode(gInput, gSavedMode);
    if (handled) ::SetConsoleCtrlHandler(restoreEcho, FALSE);
  };
}

bool EscapeMode::enable(HANDLE h) {
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !calls_.getMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!calls_.setMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  saved_.emplace_back(h, mode);
  return true;
}

void EscapeMode::restore() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) calls_.setMode(it->first, it->second);
  saved_.clear();
}

namespace {

// The one mode change of the process, put back by the last TerminalOutput to go.
EscapeMode gEscapes;

}  // namespace

TerminalOutput::TerminalOutput()
    : out_(gEscapes.enable(::GetStdHandle(STD_OUTPUT_HANDLE))),
      err_(gEscapes.enable(::GetStdHandle(STD_ERROR_HANDLE))) {}

TerminalOutput::~TerminalOutput() {
  gEscapes.restore();
}

std::size_t TerminalOutput::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!out_ || !::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace qel::platform

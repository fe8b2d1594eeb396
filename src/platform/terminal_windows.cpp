#include "platform/terminal.hpp"

#include <windows.h>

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

}  // namespace qel::platform

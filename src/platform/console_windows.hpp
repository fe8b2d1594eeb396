#pragma once
// Virtual-terminal mode of the console's output buffers: turned on for a run, put back after.

#include <windows.h>

#include <utility>
#include <vector>

namespace qel::platform {

// The two console calls the mode needs; tests give their own.
struct ConsoleCalls {
  BOOL(WINAPI* getMode)(HANDLE, LPDWORD) = ::GetConsoleMode;
  BOOL(WINAPI* setMode)(HANDLE, DWORD) = ::SetConsoleMode;
};

class EscapeMode {
 public:
  explicit EscapeMode(ConsoleCalls calls = {}) : calls_(calls) {}
  // Whether h is a console output that takes escape sequences now: one already in
  // virtual-terminal mode, or one that accepted it (its old mode is kept to put back). A pipe,
  // a file or a console too old for the mode: false, and nothing changed.
  bool enable(HANDLE h);
  // Puts back every mode changed, the last change first, so that two handles on one console
  // end with the mode it had before the first.
  void restore();

 private:
  ConsoleCalls calls_;
  std::vector<std::pair<HANDLE, DWORD>> saved_;
};

}  // namespace qel::platform

#include <windows.h>

#include <string>

#include "platform/process.hpp"

namespace qel::platform {

namespace {

void blank(wchar_t* line, const std::wstring& secret) {
  if (line == nullptr) return;
  std::wstring_view all(line);
  for (auto at = all.find(secret); at != std::wstring_view::npos;
       at = all.find(secret, at + secret.size())) {
    for (std::size_t i = 0; i < secret.size(); ++i) line[at + i] = L' ';
  }
}

void blank(char* line, std::string_view secret) {
  if (line == nullptr) return;
  std::string_view all(line);
  for (auto at = all.find(secret); at != std::string_view::npos;
       at = all.find(secret, at + secret.size())) {
    for (std::size_t i = 0; i < secret.size(); ++i) line[at + i] = ' ';
  }
}

}  // namespace

// Windows raises no signal on a closed pipe: the write fails, as wanted.
void ignoreBrokenPipe() {}

// Other processes read the command line from the process's own block, not from main's
// arguments (which the C runtime copied out of it).
void keepArguments(int, char**) {}

// The command line as the system keeps it (GetCommandLineW points into the block other
// processes read), and the narrow copy made of it at start-up.
void hideArgument(std::string_view secret) {
  if (secret.empty()) return;
  int n =
      ::MultiByteToWideChar(CP_UTF8, 0, secret.data(), static_cast<int>(secret.size()), nullptr, 0);
  if (n > 0) {
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, secret.data(), static_cast<int>(secret.size()), wide.data(),
                          n);
    blank(::GetCommandLineW(), wide);
  }
  blank(::GetCommandLineA(), secret);
}

}  // namespace qel::platform

#include "platform/env.hpp"

#include <windows.h>

#include "platform/wide.hpp"

namespace qel::platform {

// Read as UTF-16, so that a token or a path outside the ANSI code page survives.
std::string getenv(std::string_view name) {
  std::wstring wname = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(),
                                        static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n counts the terminating null here
  }
}

}  // namespace qel::platform

#include <csignal>
#include <cstring>

#include "platform/process.hpp"

namespace qel::platform {

namespace {

int gArgc = 0;
char** gArgv = nullptr;

}  // namespace

void ignoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

void keepArguments(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
}

// /proc/PID/cmdline reads these bytes where they lie, so overwriting them in place is what
// takes the secret out of sight; the lengths stay, so the arguments stay apart.
void hideArgument(std::string_view secret) {
  if (secret.empty()) return;
  for (int i = 1; i < gArgc; ++i) {
    char* arg = gArgv[i];
    std::size_t len = std::strlen(arg);
    std::string_view s(arg, len);
    if (s == secret) {
      std::memset(arg, ' ', len);
    } else if (s.starts_with('-') && s.size() > secret.size() && s.ends_with(secret) &&
               s[s.size() - secret.size() - 1] == '=') {
      std::memset(arg + len - secret.size(), ' ', secret.size());
    }
  }
}

}  // namespace qel::platform

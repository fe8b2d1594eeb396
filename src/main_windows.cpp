// The entry on Windows: the arguments arrive as UTF-16 and go on as UTF-8.

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "platform/wide.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qel::platform::narrow(argv[i]));
  return qel::cli::Main(std::move(args));
}

// The entry on Windows: the arguments arrive as UTF-16 and go on as UTF-8.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "platform/wide.hpp"

int wmain(int argc, wchar_t** argv) {
  // Nothing that escapes ends the process with an abort: one line, exit 1.
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qel::platform::narrow(argv[i]));
    return qel::cli::Run(args, qel::cli::System());
  } catch (const std::bad_alloc&) {
    std::fputs("qel: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
  }
  return 1;
}

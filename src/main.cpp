#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/complete.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  qel::platform::ignoreBrokenPipe();
  qel::platform::keepArguments(argc, argv);
  // Nothing that escapes ends the process with an abort and a core: one line, exit 1.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The shells' completion scripts, not a command: see cli/complete.hpp.
    if (!args.empty() && args[0] == "__complete") {
      args.erase(args.begin());
      return qel::cli::Complete(args, qel::cli::System());
    }
    return qel::cli::Run(args, qel::cli::System());
  } catch (const std::bad_alloc&) {
    std::fputs("qel: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
  }
  return 1;
}

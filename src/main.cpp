#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/complete.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The shells' completion scripts, not a command: see cli/complete.hpp.
  if (!args.empty() && args[0] == "__complete") {
    args.erase(args.begin());
    return qel::cli::Complete(args, qel::cli::System());
  }
  return qel::cli::Run(args, qel::cli::System());
}

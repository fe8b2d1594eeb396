/*
 * Prepares the process, then passes the arguments after the program name to the command layer.
 */
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  qel::platform::ignoreBrokenPipe();
  qel::platform::keepArguments(argc, argv);
  return qel::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}

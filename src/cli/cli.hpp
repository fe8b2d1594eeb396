#pragma once
// The public face of the command front end: the environment of a run and Run itself.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"

namespace qel::api {
class Transport;
}
namespace qel::tasks {
class Store;
}
namespace qel::platform {
class Vault;
}

namespace qel::cli {

// Everything a run needs from the outside world, so that Run can be driven with substitutes.
struct Env {
  std::shared_ptr<io::Reader> Stdin;
  std::shared_ptr<io::Writer> Stdout;
  std::shared_ptr<io::Writer> Stderr;
  // An unset variable reads as the empty text.
  std::function<std::string(std::string_view)> Getenv;
  // "linux", "windows", ...: decides the configuration path; shown by version.
  std::string GOOS;
  // When set, every API client uses it instead of its own.
  std::shared_ptr<api::Transport> HTTPClient;
  // Switches terminal echo off; returns the function that switches it back on, or none.
  std::function<std::function<void()>()> HideInput;
  // When set, the task engine works on it instead of the HTTP store.
  std::shared_ptr<tasks::Store> TaskStore;
  // Blanks a secret given as an argument where other local users could read the process's
  // command line; none in tests.
  std::function<void(std::string_view)> HideArgument;
  // Whether standard output and standard error are terminals that take colour escape
  // sequences, and standard output's width in columns (0 unknown): colour, fitting and the
  // progress line are decided from these and the variables NO_COLOR, CLICOLOR_FORCE, TERM,
  // COLORTERM and COLUMNS. A test's streams are no terminals unless it says so.
  bool StdoutTerminal = false;
  bool StderrTerminal = false;
  std::size_t TerminalColumns = 0;
  // When the progress line may show; the steady clock when none.
  std::function<std::chrono::steady_clock::time_point()> Clock;
  // Opens the system's vault for the token; a null vault is none to reach. None in tests that
  // do not set it, so that a run never touches the user's own.
  std::function<Result<std::unique_ptr<platform::Vault>>()> OpenVault;
};

// The environment of the real process.
Env System();

// Runs one command; args exclude the program name. Returns the exit code.
int Run(const std::vector<std::string>& args, Env env);

// The program as main runs it, in the real process's environment: a command, or the shells'
// completion (cli/describe/complete.hpp) after the word __complete. Nothing that escapes ends the
// process with an abort: "qel: out of memory" or one line of what went wrong, exit code 1.
int Main(std::vector<std::string> args);

}  // namespace qel::cli

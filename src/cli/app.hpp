#pragma once
// Private header of the command front end: the per-run state, the command table row, exit
// codes and usage errors.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "cli/buildinfo.hpp"
#include "cli/cli.hpp"
#include "term/term.hpp"

namespace qel::api {
class Client;
}

namespace qel::cli {

class FlagSet;

using Args = std::vector<std::string>;

// The per-run state handed to every handler.
class app {
 public:
  explicit app(Env e) : env(std::move(e)) {}

  Env env;  // with Run's defaults filled in
  // Colour, widths and the window of this run's streams; plain unless Run decides otherwise.
  term::Screen screen;
  // The progress line on standard error; shows nothing unless Run made it for a terminal.
  std::shared_ptr<term::Progress> progress = std::make_shared<term::Progress>();

  // Results, help and usage asked for by the user; write errors are ignored here.
  void out(std::string_view text) const;
  // Errors, prompts and notices; write errors are ignored.
  void err(std::string_view text) const;

 private:
  // The run's one API client, made by client() on first use: every request of a run goes
  // over one connection.
  mutable std::shared_ptr<api::Client> client_;
  friend Result<std::shared_ptr<api::Client>> client(const app& a);
};

// One row of the command table.
struct command {
  std::string name;
  std::string summary;
  std::string usage;  // ends with a line feed
  Result<void> (*run)(app&, const Args&);
  // What the command accepts, from the declaration its handler parses with: its flags, or,
  // for a command with subcommands, those of the subcommand named.
  FlagSet (*accepts)(std::string_view subcommand);
  std::span<const std::string_view> subcommands = {};  // in the order the picker offers them
};

// An error that asks for an exit code; its text and cause are the carried error's.
class exitError final : public Error {
 public:
  exitError(int exitCode, ErrorPtr carried) : code(exitCode), err(std::move(carried)) {}
  std::string message() const override { return err->message(); }
  std::span<const ErrorPtr> causes() const override { return {&err, 1}; }
  int code;
  ErrorPtr err;
};

// A usage error (exit code 2); ErrorPtr arguments stay reachable as causes.
template <class... Args>
ErrorPtr usageErr(fmt::format_string<Args...> f, Args&&... args) {
  return std::make_shared<exitError>(2, errorf(f, std::forward<Args>(args)...));
}

// "help requested": never printed; Run shows the command's usage.
extern const ErrorPtr errHelp;
// Exit code 3: "not logged in: run `qel login` or set QEL_TOKEN".
extern const ErrorPtr errNotLoggedIn;

// An environment lookup that finds nothing, and the system built for, where a caller left them
// out.
void fillDefaults(Env& env);

// The first exitError's code; else 3 for a 401/403 problem; else 1.
int exitCode(const ErrorPtr& err);

// The command table, in the order of the overall usage, as the system goos names shows it:
// login's usage names that system's vault and configuration file.
const std::vector<command>& commands(std::string_view goos = kGOOS);
const command* lookup(std::string_view name, std::string_view goos = kGOOS);
std::string usage();

}  // namespace qel::cli

#pragma once
// Private header of the command front end: the per-run state, the command table row, exit
// codes and usage errors, settings and client wiring, JSON output and prompted input.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/cli.hpp"

namespace qel::api {
class Client;
}
namespace qel::tasks {
class Ops;
}

namespace qel::cli {

using Args = std::vector<std::string>;

// The per-run state handed to every handler.
struct app {
  Env env;  // with Run's defaults filled in

  // Results, help and usage asked for by the user; write errors are ignored here.
  void out(std::string_view text) const;
  // Errors, prompts and notices; write errors are ignored.
  void err(std::string_view text) const;
};

// One row of the command table.
struct command {
  std::string name;
  std::string summary;
  std::string usage;  // ends with a line feed
  Result<void> (*run)(app&, const Args&);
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

// The first exitError's code; else 3 for a 401/403 problem; else 1.
int exitCode(const ErrorPtr& err);

// The command table, in the order of the overall usage.
const std::vector<command>& commands();
const command* lookup(std::string_view name);
std::string usage();

// Settings: built-in default, then the configuration file, then the environment.
struct resolvedSettings {
  std::string url;
  std::string token;
  std::string configPath;
};
Result<resolvedSettings> settings(const app& a);

// The API client of a run: not-logged-in (3) before an unusable URL (2).
Result<std::shared_ptr<api::Client>> client(const app& a);
std::shared_ptr<api::Client> newClient(const app& a, const std::string& url,
                                       const std::string& token);
// https anywhere; http only to localhost, 127.0.0.1 or ::1.
Result<void> checkURL(std::string_view url);
// "qel/0.3.0 (GOOS/ARCH)".
std::string userAgent(const app& a);

// Re-indents any JSON text by two spaces and adds a line feed: in one write, or in pieces for
// a document over 1 MiB. Checked text is not scanned twice.
Result<void> printJSON(const app& a, std::string_view json);
Result<void> printJSON(const app& a, const json::Checked& json);
// Prints a value of the program's own, built with a json::Writer (HTML escaping on).
Result<void> marshalJSON(const app& a, json::Writer& w);

// Writes the prompt to stderr, hides input while reading one line, returns it trimmed.
Result<std::string> readLine(const app& a, std::string_view prompt);

// The task engine over the environment's store, else over the HTTP store of the client.
Result<std::shared_ptr<tasks::Ops>> ops(const app& a);
std::shared_ptr<tasks::Ops> opsOn(const app& a, const std::shared_ptr<api::Client>& c);

}  // namespace qel::cli

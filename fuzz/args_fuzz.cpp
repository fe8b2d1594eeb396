// Command lines as outside input. The input's first byte picks a command with its low seven
// bits (or, past the end of the table, takes the first argument as the command word); the
// rest, split at NUL bytes, are the arguments, and with the byte's high bit set the last
// piece is standard input instead (a token for login, task lines for add).
//
// 1. parseArgs over a flag set with every kind of flag: positional arguments come back in
//    order and only from the input, a flag-like positional only after "--", every failure
//    is the help request or a usage error in one of the parser's three wordings.
// 2. Run with those arguments, no token, QEL_URL pointing at a port nothing listens on and a
//    transport that refuses to send: the exit code is 0 to 3, output and errors go to their
//    streams, a usage error ends with the command's usage, and nothing but login (proving a
//    token given on its command line) ever tries to send a request.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/io.hpp"
#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"
#include "cli/cli.hpp"
#include "fuzz_support.hpp"

using namespace qel;
using fuzz::require;

namespace {

class refusingTransport final : public api::Transport {
 public:
  int sent = 0;
  Result<api::HttpResponse> send(const api::HttpRequest& req) override {
    ++sent;
    return fail(errorf("{} {}: no network while fuzzing", req.method, req.url));
  }
};

void checkParser(const std::vector<std::string>& args) {
  auto fs = cli::newFlags("fuzz");
  auto& title = fs.text({"title"});
  bool& asJSON = fs.boolean({"json"});
  auto& page = fs.var<cli::intValue>({"page", "p"});
  auto& status = fs.var<cli::listFlag>({"status", "s"});
  (void)title;
  (void)asJSON;

  auto rest = cli::parseArgs(fs, args);
  if (!rest) {
    const ErrorPtr& err = rest.error();
    if (is(err, cli::errHelp)) return;
    auto usage = find<cli::exitError>(err);
    require(usage && usage->code == 2, "parser errors are usage errors", err->message());
    std::string msg = err->message();
    require(fuzz::startsWith(msg, "unknown flag ") || fuzz::startsWith(msg, "flag --") ||
                fuzz::startsWith(msg, "invalid value "),
            "parser error wording", msg);
    return;
  }

  bool dashDash = std::find(args.begin(), args.end(), "--") != args.end();
  std::size_t from = 0;
  for (const auto& p : *rest) {
    // Positional arguments are input arguments, in their order.
    auto it = std::find(args.begin() + static_cast<std::ptrdiff_t>(from), args.end(), p);
    require(it != args.end(), "positional argument comes from the input, in order", p);
    from = static_cast<std::size_t>(it - args.begin()) + 1;
    if (p.size() >= 2 && p[0] == '-') require(dashDash, "a flag-like positional follows --", p);
  }
  for (const auto& name : cli::set(fs)) {
    require(fs.lookup(name) != nullptr, "given flags are registered", name);
  }
  // An integer's text form reads back as the same value.
  cli::intValue again;
  require(again.Set(page.String()).has_value() && again.value == page.value,
          "integer flag text reads back", page.String());
  for (const auto& item : status.value) {
    require(!item.empty() && text::trimSpace(item) == item, "list items trimmed and non-empty",
            item);
  }
}

void checkRun(std::uint8_t pick, std::vector<std::string> args, std::string input) {
  const auto& table = cli::commands();
  std::string word;
  if (pick < table.size()) {
    word = table[pick].name;
    args.insert(args.begin(), word);
  } else if (!args.empty()) {
    word = args.front();
  }

  auto out = std::make_shared<io::StringWriter>();
  auto err = std::make_shared<io::StringWriter>();
  auto transport = std::make_shared<refusingTransport>();
  cli::Env env;
  env.Stdin = std::make_shared<io::StringReader>(std::move(input));
  env.Stdout = out;
  env.Stderr = err;
  env.GOOS = "linux";
  env.Getenv = [](std::string_view name) -> std::string {
    if (name == "QEL_URL") return "http://127.0.0.1:1";
    // No configuration file is ever found.
    if (name == "XDG_CONFIG_HOME" || name == "HOME") return "/nonexistent/qel-fuzz";
    return "";
  };
  env.HTTPClient = transport;
  env.HideInput = [] { return std::function<void()>(); };

  int code = cli::Run(args, env);
  require(code >= 0 && code <= 3, "exit code 0 to 3", std::to_string(code));
  require(transport->sent == 0 || word == "login", "only login sends, and only its token", word);
  if (code == 0) {
    require(err->str().empty(), "success writes nothing to stderr", err->str());
    return;
  }
  require(out->str().empty(), "failure writes nothing to stdout", out->str());
  // A prompt may come first, without a line feed when input is not a terminal.
  const std::string& e = err->str();
  require(e.find("qel") != std::string::npos, "the error is reported after qel", e);
  const cli::command* cmd = cli::lookup(word);
  if (code == 2 && cmd != nullptr) {
    require(e.size() >= cmd->usage.size() &&
                e.compare(e.size() - cmd->usage.size(), cmd->usage.size(), cmd->usage) == 0,
            "a usage error ends with the command's usage", e);
  }
  if (transport->sent == 0 && code != 2) {
    // Without a request, the only other failure is the missing login.
    require(code == 3 && err->str().find("not logged in") != std::string::npos,
            "no request: usage or not-logged-in errors only", err->str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> args;
  if (!in.empty()) args = fuzz::splitNul(in);
  std::string input;
  if ((data[0] & 0x80) != 0 && !args.empty()) {
    input = std::move(args.back());
    args.pop_back();
  }
  checkParser(args);
  checkRun(data[0] & 0x7f, std::move(args), std::move(input));
  return 0;
}

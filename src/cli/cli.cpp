// Entry, command table, exit codes, settings and client wiring, JSON output and prompted
// input.

#include "cli/cli.hpp"

#include <cstdlib>

#include "api/client.hpp"
#include "base/url.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "cli/commands.hpp"
#include "config/config.hpp"
#include "platform/terminal.hpp"

namespace qel::cli {

const ErrorPtr errHelp = newError("help requested");
const ErrorPtr errNotLoggedIn =
    std::make_shared<exitError>(3, newError("not logged in: run `qel login` or set QEL_TOKEN"));

void app::out(std::string_view text) const {
  (void)env.Stdout->write(text);
}
void app::err(std::string_view text) const {
  (void)env.Stderr->write(text);
}

int exitCode(const ErrorPtr& err) {
  if (auto e = find<exitError>(err)) return e->code;
  if (auto p = find<api::Problem>(err); p && p->IsAuth()) return 3;
  return 1;
}

const std::vector<command>& commands() {
  static const std::vector<command> table = {
      loginCommand(), addCommand(),      lsCommand(),       showCommand(),    editCommand(),
      doneCommand(),  reopenCommand(),   rmCommand(),       restoreCommand(), mvCommand(),
      tagCommand(),   categoryCommand(), priorityCommand(), versionCommand(),
  };
  return table;
}

const command* lookup(std::string_view name) {
  for (const auto& c : commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string usage() {
  std::string out = fmt::format(
      "qel - command-line client for {}\n\nUsage:\n  qel <command> [flags] [arguments]\n\n"
      "Commands:\n",
      kServiceDomain);
  for (const auto& c : commands()) out += fmt::format("  {:<8} {}\n", c.name, c.summary);
  out += fmt::format(
      "\nEvery command accepts --json (machine-readable output on stdout).\n"
      "Run \"qel <command> --help\" for a command's flags.\n\n"
      "Environment:\n"
      "  QEL_TOKEN  personal access token, overrides the configuration file\n"
      "  QEL_URL    API base URL, overrides the configuration file (default {})\n"
      "\nExit codes: 0 ok, 1 API error, 2 usage error, 3 authentication error.\n",
      kDefaultURL);
  return out;
}

namespace {

// Stands in for a stream the caller left unset.
class discard final : public io::Writer {
 public:
  Result<void> write(std::string_view) override { return {}; }
};

}  // namespace

int Run(const std::vector<std::string>& args, Env env) {
  if (!env.Getenv) env.Getenv = [](std::string_view) { return std::string(); };
  if (env.GOOS.empty()) env.GOOS = kGOOS;
  if (!env.Stdin) env.Stdin = std::make_shared<io::StringReader>("");
  if (!env.Stdout) env.Stdout = std::make_shared<discard>();
  if (!env.Stderr) env.Stderr = std::make_shared<discard>();
  app a{std::move(env)};

  if (args.empty()) {
    a.err(usage());
    return 2;
  }
  std::string_view word = args[0];
  if (word == "-h" || word == "help" || word == "--help") {
    const command* c = args.size() == 2 ? lookup(args[1]) : nullptr;
    a.out(c != nullptr ? c->usage : usage());
    return 0;
  }
  if (word == "-v" || word == "--version") word = "version";

  const command* cmd = lookup(word);
  if (cmd == nullptr) {
    a.err(fmt::format("qel: unknown command {}\n\n{}", text::quote(word), usage()));
    return 2;
  }

  Args rest(args.begin() + 1, args.end());
  auto r = cmd->run(a, rest);
  if (r) return 0;
  const ErrorPtr& err = r.error();
  if (is(err, errHelp)) {
    a.out(cmd->usage);
    return 0;
  }
  int code = exitCode(err);
  a.err(fmt::format("qel {}: {}\n", cmd->name, err->message()));
  if (code == 2) a.err(fmt::format("\n{}", cmd->usage));
  return code;
}

Env System() {
  Env e;
  e.Stdin = std::make_shared<io::FdReader>(0);
  e.Stdout = std::make_shared<io::FdWriter>(1);
  e.Stderr = std::make_shared<io::FdWriter>(2);
  e.Getenv = [](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v != nullptr ? std::string(v) : std::string();
  };
  e.GOOS = kGOOS;
  e.HideInput = platform::hideTerminalInput;
  return e;
}

Result<resolvedSettings> settings(const app& a) {
  resolvedSettings s;
  s.configPath = QEL_TRY(config::Path(a.env.Getenv, a.env.GOOS));
  auto stored = QEL_TRY(config::Load(s.configPath));
  s.url = kDefaultURL;
  if (!stored.url.empty()) s.url = stored.url;
  if (auto v = a.env.Getenv("QEL_URL"); !v.empty()) s.url = v;
  s.token = stored.token;
  if (auto v = a.env.Getenv("QEL_TOKEN"); !v.empty()) s.token = v;
  return s;
}

Result<std::shared_ptr<api::Client>> client(const app& a) {
  auto s = QEL_TRY(settings(a));
  if (s.token.empty()) return fail(errNotLoggedIn);
  if (auto ok = checkURL(s.url); !ok) return fail(usageErr("{}", ok.error()->message()));
  return newClient(a, s.url, s.token);
}

std::shared_ptr<api::Client> newClient(const app& a, const std::string& url,
                                       const std::string& token) {
  auto c = api::New(url, token, userAgent(a));
  if (a.env.HTTPClient) c->HTTPClient = a.env.HTTPClient;
  return c;
}

Result<void> checkURL(std::string_view raw) {
  auto u = url::parse(raw);
  if (!u || (u->scheme != "https" && u->scheme != "http") || u->host.empty()) {
    return fail(errorf("invalid URL {}: expected https://host", text::quote(raw)));
  }
  if (u->scheme == "http") {
    std::string host = u->hostname();
    if (host != "localhost" && host != "127.0.0.1" && host != "::1") {
      return fail(
          errorf("refusing {}: the token would travel unencrypted; use https:// (http:// only for "
                 "localhost, 127.0.0.1 or ::1)",
                 text::quote(raw)));
    }
  }
  return {};
}

std::string userAgent(const app& a) {
  return fmt::format("qel/{} ({}/{})", kVersion, a.env.GOOS, kArch);
}

namespace {

// A view can be tens of megabytes: stream it out in pieces rather than building the whole
// indented copy first. The text is checked in full before the first byte goes out, so
// invalid JSON still prints nothing.
constexpr std::size_t kStreamAbove = 1u << 20;

template <class Text>
Result<void> printIndented(const app& a, const Text& json) {
  if (std::string_view(json).size() > kStreamAbove) {
    QEL_CHECK(json::reindent(json, *a.env.Stdout));
    return a.env.Stdout->write("\n");
  }
  auto out = QEL_TRY(json::reindent(std::string_view(json)));
  out += '\n';
  return a.env.Stdout->write(out);
}

}  // namespace

Result<void> printJSON(const app& a, std::string_view json) {
  return printIndented(a, json);
}

Result<void> printJSON(const app& a, const json::Checked& json) {
  return printIndented(a, json);
}

Result<void> marshalJSON(const app& a, json::Writer& w) {
  auto doc = QEL_TRY(w.take());
  return printJSON(a, doc);
}

Result<std::string> readLine(const app& a, std::string_view prompt) {
  a.err(prompt);
  std::function<void()> restore;
  if (a.env.HideInput) restore = a.env.HideInput();

  // One byte at a time, so that nothing after the line is taken from a shared input.
  std::string line;
  ErrorPtr readErr;
  for (;;) {
    char c;
    auto n = a.env.Stdin->read({&c, 1});
    if (!n) {
      readErr = n.error();
      break;
    }
    if (*n == 0) break;
    line += c;
    if (c == '\n') break;
  }

  if (restore) {
    restore();
    a.err("\n");  // the Enter the user typed was not echoed
  }
  if (readErr) return fail(readErr);
  return std::string(text::trimSpace(line));
}

}  // namespace qel::cli

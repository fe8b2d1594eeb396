// Entry: Run, the command table and the exit codes.

#include "cli/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "api/problem.hpp"
#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "cli/commands/commands.hpp"
#include "cli/describe/complete.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"
#include "platform/vault.hpp"

namespace qel::cli {

// Not a failure in the end: Run recognizes it with is(), prints the command's usage on standard
// output and drops it.
const ErrorPtr errHelp = newError("help requested");
const ErrorPtr errNotLoggedIn =
    std::make_shared<exitError>(3, newError("not logged in: run `qel login` or set QEL_TOKEN"));

// Needs a stream in env, which Run guarantees. The result can be dropped because Run's
// watchedOutput remembers the first failure and reports it at the end.
void app::out(std::string_view text) const {
  (void)env.Stdout->write(text);
}
void app::err(std::string_view text) const {
  (void)env.Stderr->write(text);
}

int exitCode(const ErrorPtr& err) {
  // An explicit code wins over the problem it carries, so an exitError with code 1 around a 401
  // yields 1. Code that wraps failures has to choose 3 itself, as joinFailures does.
  if (auto e = find<exitError>(err)) return e->code;
  if (auto p = find<api::Problem>(err); p && p->IsAuth()) return 3;
  return 1;
}

const std::vector<command>& commands() {
  // Built once, on the first call, and constant from then on, so the pointers lookup returns stay
  // valid for the rest of the run.
  static const std::vector<command> table = {
      {"login", "store and verify a personal access token", std::string(kLoginUsage), login,
       loginFlags},
      {"add", "quick-add tasks and subtasks from text", std::string(kAddUsage), add, addFlags},
      {"ls", "list tasks (default: today)", std::string(kLsUsage), ls, lsFlags},
      {"show", "show one task with its subtasks and links", std::string(kShowUsage), show,
       showFlags},
      {"edit", "change a task's fields", std::string(kEditUsage), edit, editFlags},
      {"done", "mark tasks as done", std::string(kDoneUsage), done, doneFlags},
      {"reopen", "move tasks back to open", std::string(kReopenUsage), reopen, reopenFlags},
      {"rm", "move tasks to the trash", std::string(kRmUsage), rm, rmFlags},
      {"restore", "take tasks out of the trash", std::string(kRestoreUsage), restore, restoreFlags},
      {"mv", "move tasks under a parent or to another workspace", std::string(kMvUsage), mv,
       mvFlags},
      {"tag", "list and change a workspace's tags", std::string(kTagUsage), tag, tagFlags,
       kTagSubcommands},
      {"category", "list and change a workspace's category tree", std::string(kCategoryUsage),
       category, categoryFlags, kCategorySubcommands},
      {"priority", "list a workspace's priority labels", std::string(kPriorityUsage), priority,
       priorityFlags, kPrioritySubcommands},
      {"version", "print the version and the API URL", std::string(kVersionUsage), version,
       versionFlags},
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
  // Names are padded to eight columns, which "category" and "priority" fill exactly; a longer name
  // would push its summary out of line.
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

// Standard output as the handlers see it. A write never fails for them, so that a batch is
// done whole whatever became of the output; the first failure is kept for Run, and nothing
// more is written after it. A reader that went away (EPIPE) chose to stop reading: that is
// no failure, so that `qel ... | head` breaks no `set -o pipefail` script.
class watchedOutput final : public io::Writer {
 public:
  explicit watchedOutput(std::shared_ptr<io::Writer> to) : to_(std::move(to)) {}
  Result<void> write(std::string_view text) override {
    if (stopped_) return {};
    if (auto r = to_->write(text); !r) {
      // Set before the cause is examined, so a reader that went away and a real failure both
      // silence later writes, but only the latter leaves a failure for Run.
      stopped_ = true;
      auto w = find<io::WriteError>(r.error());
      if (w && w->readerGone()) return {};
      failure_ = errorf("writing output: {}", w ? w->cause() : r.error()->message());
    }
    return {};
  }
  const ErrorPtr& failure() const { return failure_; }

 private:
  std::shared_ptr<io::Writer> to_;
  bool stopped_ = false;
  ErrorPtr failure_;
};

}  // namespace

void fillDefaults(Env& env) {
  if (!env.Getenv) env.Getenv = [](std::string_view) { return std::string(); };
  if (env.GOOS.empty()) env.GOOS = kGOOS;
}

int Run(const std::vector<std::string>& args, Env env) {
  fillDefaults(env);
  if (!env.Stdin) env.Stdin = std::make_shared<io::StringReader>("");
  if (!env.Stdout) env.Stdout = std::make_shared<discard>();
  if (!env.Stderr) env.Stderr = std::make_shared<discard>();
  if (!env.Clock) env.Clock = [] { return std::chrono::steady_clock::now(); };
  term::Screen screen = term::decide({env.StdoutTerminal, env.StderrTerminal, env.TerminalColumns},
                                     env.Getenv, term::localToday());
  auto progress = std::make_shared<term::Progress>();
  if (screen.progress && !args.empty()) {
    // The progress line gets the bare stream, before the next line replaces env.Stderr. In the
    // other order its own output would pass through the writer that clears it.
    progress = std::make_shared<term::Progress>(env.Stderr, env.Clock, args[0]);
    env.Stderr = std::make_shared<term::ClearingWriter>(env.Stderr, *progress);
  }
  // Kept under its own type, because failure() is asked for after the command has run. The
  // clearing writer goes around it, so failures of the real stream still arrive here.
  auto out = std::make_shared<watchedOutput>(std::move(env.Stdout));
  env.Stdout = out;
  if (screen.progress) env.Stdout = std::make_shared<term::ClearingWriter>(out, *progress);
  app a{std::move(env)};
  a.screen = std::move(screen);
  a.progress = progress;
  // The line goes when the run ends, whatever it wrote last.
  struct clearAtEnd {
    term::Progress& p;
    // Runs on every return below and also when a handler throws. It is declared after progress and
    // a, hence destroyed before them, while the line and its stream still exist.
    ~clearAtEnd() { p.clear(); }
  } cleared{*progress};

  if (args.empty()) {
    // No command at all is a usage error: the text goes to standard error with code 2, whereas
    // help that was asked for goes to standard output with code 0.
    a.err(usage());
    return 2;
  }
  std::string_view word = args[0];
  if (word == "-h" || word == "help" || word == "--help") {
    // "qel help ls" shows the usage of ls; an unknown name or more than one word falls back to the
    // overall usage, still with code 0.
    const command* c = args.size() == 2 ? lookup(args[1]) : nullptr;
    a.out(c != nullptr ? c->usage : usage());
    if (!out->failure()) return 0;
    a.err(fmt::format("qel: {}\n", out->failure()));
    return 1;
  }
  // Rewritten rather than answered here, so "qel --version --json" runs the version command with
  // its flags.
  if (word == "-v" || word == "--version") word = "version";

  const command* cmd = lookup(word);
  if (cmd == nullptr) {
    a.err(fmt::format("{} unknown command {}\n\n{}",
                      term::painted(a.screen.err, term::sgr::red, "qel:"), text::quote(word),
                      usage()));
    return 2;
  }

  Args rest(args.begin() + 1, args.end());
  auto r = cmd->run(a, rest);
  ErrorPtr err = r ? nullptr : r.error();
  // Cleared after printing, so help ends with code 0 unless the usage text itself could not be
  // written.
  if (err && is(err, errHelp)) {
    a.out(cmd->usage);
    err = nullptr;
  }
  if (!err && !out->failure()) return 0;
  // Output that could not be written is reported with the run's other failures, whose exit
  // code holds.
  int code = err ? exitCode(err) : 1;
  err = join({err, out->failure()});
  // Error texts may carry the service's: no terminal control of theirs reaches stderr.
  a.err(fmt::format("{} {}\n",
                    term::painted(a.screen.err, term::sgr::red, "qel " + cmd->name + ":"),
                    text::visible(err->message(), text::Layout::Block)));
  if (code == 2) a.err(fmt::format("\n{}", cmd->usage));
  return code;
}

// Clock is left unset for Run to fill in with the steady clock.
Env System() {
  Env e;
  e.Stdin = std::make_shared<io::FdReader>(0);
  e.Stdout = std::make_shared<io::FdWriter>(1);
  e.Stderr = std::make_shared<io::FdWriter>(2);
  e.Getenv = platform::getenv;
  e.GOOS = kGOOS;
  e.HideInput = platform::hideTerminalInput;
  e.HideArgument = platform::hideArgument;
  // Virtual-terminal mode (Windows) stays on until the process ends.
  static const platform::TerminalOutput terminal;
  e.StdoutTerminal = terminal.stdoutTerminal();
  e.StderrTerminal = terminal.stderrTerminal();
  e.TerminalColumns = terminal.columns();
  e.OpenVault = platform::openVault;
  return e;
}

int Main(std::vector<std::string> args) {
  try {
    // Expects the arguments without the program's name. Completion is split off before Run, so it
    // has no row in the command table and does not show in the usage; its marker word is removed
    // so that Complete receives just the words after it.
    if (!args.empty() && args[0] == "__complete") {
      args.erase(args.begin());
      return Complete(args, System());
    }
    return Run(args, System());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, and reported with a fixed text that needs no
    // formatting when memory has run out.
    std::fputs("qel: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
  }
  return 1;
}

}  // namespace qel::cli

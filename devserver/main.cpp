// qel-devserver: the stand-in service as a program, for the demo and for trying qel by hand.
//
// On start it prints two lines on standard output and flushes them:
//   url http://127.0.0.1:PORT
//   token TOKEN
// and serves until SIGINT or SIGTERM. Without --demo the data is one user with an empty inbox.

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/server.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: qel-devserver [--port N] [--host ADDR] [--cert FILE --key FILE] [--demo]\n"
    "                     [--tasks N]\n"
    "\n"
    "Serves an in-memory stand-in of the task service. Prints \"url URL\" and \"token TOKEN\"\n"
    "on standard output, then serves until interrupted.\n"
    "\n"
    "  --port N      port to listen on (default 0: a free one)\n"
    "  --host ADDR   address to listen on (default 127.0.0.1)\n"
    "  --cert FILE   PEM certificate; with --key, serve HTTPS\n"
    "  --key FILE    PEM private key\n"
    "  --demo        seed demo data (an inbox, a team workspace, tasks, tags, categories)\n"
    "  --tasks N     add N tasks due today to the inbox (a large view for benchmarks)\n";

int usageError(std::string_view msg) {
  fmt::print(stderr, "qel-devserver: {}\n\n{}", msg, kUsage);
  return 2;
}

bool loopback(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.starts_with("127.");
}

// Tasks shaped like real ones (a tag, a priority, a description), so that a view of them
// weighs what a real one would: about 850 bytes each.
void seedBulk(qel::devserver::State& st, long n) {
  auto today = qel::devserver::formatDate(st.today());
  for (long i = 1; i <= n; ++i) {
    qel::devserver::NewTask t;
    t.workspace = "inbox";
    t.title = fmt::format("Bulk task {} <with> & text", i);
    t.dueOn = today;
    if (i % 3 == 0) t.dueTime = "09:30";
    t.priority = i % 4;
    t.tags = {i % 2 == 0 ? "home" : "errand"};
    t.description = "Bring the forms.";
    t.checklistTotal = i % 5;
    st.addTask(t);
  }
}

// What the command line asks for.
struct Args {
  qel::devserver::Options opts;
  bool demo = false;
  long bulk = 0;
};

// --port, --host, --cert or --key with its value; an exit code when the value is refused.
std::optional<int> setValue(std::string_view flag, const char* v, qel::devserver::Options& opts) {
  if (flag == "--port") {
    char* end = nullptr;
    long port = std::strtol(v, &end, 10);
    if (*v == '\0' || *end != '\0' || port < 0 || port > 65535) {
      return usageError(fmt::format("--port takes 0 to 65535, got \"{}\"", v));
    }
    opts.port = static_cast<int>(port);
  } else if (flag == "--host") {
    opts.host = v;
  } else if (flag == "--cert") {
    opts.certFile = v;
  } else {
    opts.keyFile = v;
  }
  return std::nullopt;
}

// The arguments read into args; an exit code when the run ends here (help, a usage error).
std::optional<int> parseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 >= argc ? nullptr : argv[++i]; };
    if (a == "-h" || a == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    } else if (a == "--demo") {
      args.demo = true;
    } else if (a == "--tasks") {
      const char* v = value();
      char* end = nullptr;
      args.bulk = v == nullptr ? -1 : std::strtol(v, &end, 10);
      if (v == nullptr || *v == '\0' || *end != '\0' || args.bulk < 0 || args.bulk > 1000000) {
        return usageError("--tasks takes 0 to 1000000");
      }
    } else if (a == "--port" || a == "--host" || a == "--cert" || a == "--key") {
      const char* v = value();
      if (v == nullptr) return usageError(fmt::format("{} needs a value", a));
      if (auto refused = setValue(a, v, args.opts)) return refused;
    } else {
      return usageError(fmt::format("unknown argument \"{}\"", a));
    }
  }
  if (args.opts.certFile.empty() != args.opts.keyFile.empty()) {
    return usageError("--cert and --key go together");
  }
  return std::nullopt;
}

// The data the server starts with; returns the token of its user.
std::string seed(qel::devserver::Server& server, const Args& args) {
  std::string token;
  server.with([&](qel::devserver::State& st) {
    if (args.demo) {
      token = qel::devserver::seedDemo(st);
    } else {
      auto you = st.addUser("you@example.com", "You");
      st.addWorkspace("inbox", "Inbox", "personal", you);
      token = st.addToken(you);
    }
    seedBulk(st, args.bulk);
  });
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  args.opts.recordRequests = false;  // nobody reads the log here; benchmarks send many requests
  if (auto exitCode = parseArgs(argc, argv, args)) return *exitCode;

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qel::devserver::Server server(args.opts);
  const std::string token = seed(server, args);
  if (auto started = server.start(); !started) {
    fmt::print(stderr, "qel-devserver: {}\n", started.error());
    return 1;
  }
  if (!loopback(args.opts.host)) {
    fmt::print(stderr, "qel-devserver: warning: listening on {}, reachable from other machines\n",
               args.opts.host);
  }
  fmt::print("url {}\ntoken {}\n", server.url(), token);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}

#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/problem.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"
#include "unit/cli/cli_support.hpp"
#include "unit/tempdir.hpp"

namespace qel::cli {
namespace {

using testing::Harness;

const std::string kHeader =
    "qel - command-line client for qel.example\n\nUsage:\n  qel <command> [flags] "
    "[arguments]\n\nCommands:\n";
const std::string kTrailer =
    "\nEvery command accepts --json (machine-readable output on stdout).\n"
    "Run \"qel <command> --help\" for a command's flags.\n\n"
    "Environment:\n"
    "  QEL_TOKEN  personal access token, overrides the configuration file\n"
    "  QEL_URL    API base URL, overrides the configuration file (default "
    "https://api.qel.example)\n"
    "\nExit codes: 0 ok, 1 API error, 2 usage error, 3 authentication error.\n";

std::shared_ptr<api::Problem> problem(int status, std::string title) {
  auto p = std::make_shared<api::Problem>();
  p->Status = status;
  p->Title = std::move(title);
  return p;
}

// --- the command table and usage -----------------------------------------------------------

TEST(CliUsage, HeaderRowsAndTrailer) {
  std::string u = usage();
  ASSERT_TRUE(u.starts_with(kHeader));
  ASSERT_TRUE(u.ends_with(kTrailer));
  std::string rows = u.substr(kHeader.size(), u.size() - kHeader.size() - kTrailer.size());
  std::string want;
  for (const auto& c : commands())
    want += "  " + c.name + std::string(9 - std::min<std::size_t>(c.name.size(), 8), ' ') +
            c.summary + "\n";
  EXPECT_EQ(rows, want);
  EXPECT_NE(rows.find("  login    store and verify a personal access token\n"), std::string::npos);
  EXPECT_NE(rows.find("  version  print the version and the API URL\n"), std::string::npos);
  EXPECT_EQ(commands().front().name, "login");
  EXPECT_EQ(commands().back().name, "version");
}

TEST(CliUsage, LookupIsExact) {
  ASSERT_NE(lookup("login"), nullptr);
  EXPECT_EQ(lookup("login")->name, "login");
  EXPECT_EQ(lookup("LOGIN"), nullptr);
  EXPECT_EQ(lookup(""), nullptr);
  for (const auto& c : commands()) {
    EXPECT_TRUE(c.usage.starts_with("Usage: qel " + c.name)) << c.name;
    EXPECT_TRUE(c.usage.ends_with("\n")) << c.name;
  }
}

// --- Run ---------------------------------------------------------------------------------

TEST(CliRun, NoArgumentsIsAUsageError) {
  Harness h;
  EXPECT_EQ(h.run({}), 2);
  EXPECT_EQ(h.err->str(), usage());
  EXPECT_EQ(h.out->str(), "");
}

TEST(CliRun, HelpWords) {
  const std::string versionUsage = lookup("version")->usage;
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"help"}, usage()},
      {{"-h"}, usage()},
      {{"--help"}, usage()},
      {{"help", "version"}, versionUsage},
      {{"-h", "version"}, versionUsage},
      {{"--help", "login"}, lookup("login")->usage},
      {{"help", "nope"}, usage()},
      {{"help", "version", "login"}, usage()},
      {{"version", "--help"}, versionUsage},
      {{"version", "-h", "--bogus"}, versionUsage},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.run(c.args), 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(h.out->str(), c.want) << ::testing::PrintToString(c.args);
    EXPECT_EQ(h.err->str(), "");
  }
}

TEST(CliRun, UnknownCommand) {
  Harness h;
  EXPECT_EQ(h.run({"LS"}), 2);
  EXPECT_EQ(h.err->str(), "qel: unknown command \"LS\"\n\n" + usage());
  EXPECT_EQ(h.out->str(), "");
  EXPECT_EQ(h.run({"", "x"}), 2);
  EXPECT_EQ(h.err->str(), "qel: unknown command \"\"\n\n" + usage());
  EXPECT_EQ(h.run({"-x"}), 2);
  EXPECT_EQ(h.err->str(), "qel: unknown command \"-x\"\n\n" + usage());
}

TEST(CliRun, VersionWordsAndUsageErrors) {
  Harness h;
  ASSERT_EQ(h.run({"-v", "--json"}), 0) << h.err->str();
  EXPECT_TRUE(h.out->str().starts_with("{\n  \"arch\": ")) << h.out->str();
  ASSERT_EQ(h.run({"--version"}), 0);
  EXPECT_TRUE(h.out->str().starts_with("qel 0.3.0 (commit ")) << h.out->str();

  const std::string versionUsage = lookup("version")->usage;
  EXPECT_EQ(h.run({"version", "-v"}), 2);
  EXPECT_EQ(h.err->str(), "qel version: unknown flag -v\n\n" + versionUsage);
  EXPECT_EQ(h.out->str(), "");
  EXPECT_EQ(h.run({"-v", "extra"}), 2);
  EXPECT_EQ(h.err->str(), "qel version: unexpected argument \"extra\"\n\n" + versionUsage);
  EXPECT_EQ(h.run({"version", "--json=maybe"}), 2);
  EXPECT_EQ(h.err->str(),
            "qel version: invalid value \"maybe\" for --json: parse error\n\n" + versionUsage);
}

TEST(CliRun, FillsInEnvironmentDefaults) {
  Env e;  // no streams, no lookup, no system name
  EXPECT_EQ(cli::Run({"version"}, e), 0);
  auto out = std::make_shared<io::StringWriter>();
  e.Stdout = out;
  ASSERT_EQ(cli::Run({"version", "--json"}, e), 0);
  EXPECT_NE(out->str().find(fmt::format("\"os\": \"{}\"", kGOOS)), std::string::npos) << out->str();
}

// --- exit codes --------------------------------------------------------------------------

TEST(CliExitCode, FirstExitErrorThenAuthProblemThenOne) {
  struct Case {
    std::string name;
    ErrorPtr err;
    int want;
  };
  const Case cases[] = {
      {"usage error around a 403", usageErr("bad: {}", ErrorPtr(problem(403, "Forbidden"))), 2},
      {"exit 1 around a 401",
       errorf("x: {}", ErrorPtr(std::make_shared<exitError>(1, problem(401, "Unauthorized")))), 1},
      {"401", problem(401, "Unauthorized"), 3},
      {"403 wrapped twice", errorf("a: {}", errorf("b: {}", ErrorPtr(problem(403, "F")))), 3},
      {"404", problem(404, "Not Found"), 1},
      {"409", problem(409, "Conflict"), 1},
      {"422", problem(422, "Unprocessable"), 1},
      {"500", problem(500, "Oops"), 1},
      {"plain", newError("boom"), 1},
      {"not logged in", errNotLoggedIn, 3},
      {"joined with a 401", join({newError("a"), ErrorPtr(problem(401, "U"))}), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(exitCode(c.err), c.want) << c.name;
  EXPECT_EQ(errNotLoggedIn->message(), "not logged in: run `qel login` or set QEL_TOKEN");
  EXPECT_EQ(errHelp->message(), "help requested");
  auto u = usageErr("bad: {}", ErrorPtr(problem(403, "Forbidden")));
  EXPECT_EQ(u->message(), "bad: Forbidden");
  EXPECT_NE(find<api::Problem>(u), nullptr);
}

// --- settings and the client -----------------------------------------------------------------

TEST(CliSettings, EnvironmentOverFileOverDefault) {
  qel::testing::TempDir home;
  const std::string path = home / ".config/qel/config.toml";
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> file;  // url, token
    std::map<std::string, std::string> vars;
    std::string url, token;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, {}, "https://api.qel.example", ""},
      {"file", std::pair{"https://f.example", "ftok"}, {}, "https://f.example", "ftok"},
      {"empty file values", std::pair{"", ""}, {}, "https://api.qel.example", ""},
      {"environment",
       std::pair{"https://f.example", "ftok"},
       {{"QEL_URL", "https://e.example/"}, {"QEL_TOKEN", "etok"}},
       "https://e.example/",
       "etok"},
      {"empty environment",
       std::pair{"https://f.example", "ftok"},
       {{"QEL_URL", ""}, {"QEL_TOKEN", ""}},
       "https://f.example",
       "ftok"},
      {"environment only",
       std::nullopt,
       {{"QEL_TOKEN", "etok"}},
       "https://api.qel.example",
       "etok"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.file) {
      ASSERT_TRUE(config::Save(path, c.file->first, c.file->second));
    }
    Harness h;
    h.vars = c.vars;
    h.vars["HOME"] = home.path();
    auto s = settings(h.makeApp());
    ASSERT_TRUE(s) << c.name << ": " << s.error()->message();
    EXPECT_EQ(s->url, c.url) << c.name;
    EXPECT_EQ(s->token, c.token) << c.name;
    EXPECT_EQ(s->configPath, path) << c.name;
  }
}

TEST(CliSettings, FailuresAndTheClient) {
  qel::testing::TempDir home;
  const std::string path = home / ".config/qel/config.toml";
  Harness h;
  h.vars["HOME"] = home.path();

  auto c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), errNotLoggedIn);

  // Not logged in wins over an unusable URL.
  h.vars["QEL_URL"] = "http://example.com";
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 3);

  h.vars["QEL_TOKEN"] = "tok";
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 2);
  EXPECT_TRUE(c.error()->message().starts_with("refusing \"http://example.com\""))
      << c.error()->message();

  h.vars["QEL_URL"] = "https://api.example.test///";
  c = client(h.makeApp());
  ASSERT_TRUE(c) << c.error()->message();
  EXPECT_EQ((*c)->BaseURL, "https://api.example.test");
  EXPECT_EQ((*c)->Token, "tok");
  EXPECT_EQ((*c)->UserAgent, fmt::format("qel/0.3.0 (linux/{})", kArch));

  qel::testing::writeFile(path, "url = \"x\"\nurl = \"y\"\n");
  auto s = settings(h.makeApp());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error()->message(), path + ": line 2: duplicate key \"url\"");
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 1);

  Harness nohome;
  s = settings(nohome.makeApp());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error()->message(), "neither XDG_CONFIG_HOME nor HOME is set");
}

TEST(CliSettings, UserAgentNamesTheSystem) {
  Harness h;
  h.goos = "windows";
  EXPECT_EQ(userAgent(h.makeApp()), fmt::format("qel/0.3.0 (windows/{})", kArch));
}

TEST(CliCheckURL, HttpsAnywhereHttpOnlyToLoopback) {
  const std::string refused =
      ": the token would travel unencrypted; use https:// (http:// only for localhost, "
      "127.0.0.1 or ::1)";
  struct Case {
    std::string url;
    std::string err;  // empty: accepted
  };
  const Case cases[] = {
      {"https://api.example.com", ""},
      {"HTTPS://api.example.com", ""},
      {"https://api.example.com:8443/base/path", ""},
      {"http://localhost:8080", ""},
      {"http://localhost", ""},
      {"http://127.0.0.1", ""},
      {"http://127.0.0.1:9/x", ""},
      {"http://[::1]:8080", ""},
      {"HTTP://localhost", ""},
      {"ftp://example.com", "invalid URL \"ftp://example.com\": expected https://host"},
      {"https://", "invalid URL \"https://\": expected https://host"},
      {"", "invalid URL \"\": expected https://host"},
      {"example.com", "invalid URL \"example.com\": expected https://host"},
      {"localhost:8080", "invalid URL \"localhost:8080\": expected https://host"},
      {"http://LOCALHOST", "refusing \"http://LOCALHOST\"" + refused},
      {"http://example.com", "refusing \"http://example.com\"" + refused},
      {"http://127.0.0.2", "refusing \"http://127.0.0.2\"" + refused},
      {"http://localhost.example.com", "refusing \"http://localhost.example.com\"" + refused},
  };
  for (const auto& c : cases) {
    auto r = checkURL(c.url);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.url << ": " << r.error()->message();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error()->message(), c.err);
    }
  }
}

// --- JSON output and prompted input --------------------------------------------------------

// Counts the writes, to show that a document goes out in one.
class countingWriter final : public io::Writer {
 public:
  Result<void> write(std::string_view text) override {
    ++writes;
    out.append(text);
    return {};
  }
  int writes = 0;
  std::string out;
};

TEST(CliJSONOutput, ReindentsInOneWrite) {
  Harness h;
  auto w = std::make_shared<countingWriter>();
  app a = h.makeApp();
  a.env.Stdout = w;
  ASSERT_TRUE(printJSON(a, R"({"b":[1,2.50],"a":{},"c":[],"s":"x&y"})"));
  EXPECT_EQ(w->out,
            "{\n  \"b\": [\n    1,\n    2.50\n  ],\n  \"a\": {},\n  \"c\": [],\n  \"s\": "
            "\"x&y\"\n}\n");
  EXPECT_EQ(w->writes, 1);

  EXPECT_FALSE(printJSON(a, "{\"a\":"));
  EXPECT_EQ(w->writes, 1);

  w->out.clear();
  json::Writer jw;
  jw.beginObject().key("a").string("<&>").key("b").raw(R"({"t": "x&y"})").endObject();
  ASSERT_TRUE(marshalJSON(a, jw));
  EXPECT_EQ(
      w->out,
      "{\n  \"a\": \"\\u003c\\u0026\\u003e\",\n  \"b\": {\n    \"t\": \"x\\u0026y\"\n  }\n}\n");
}

TEST(CliJSONOutput, LargeDocumentsStreamTheSameText) {
  Harness h;
  auto w = std::make_shared<countingWriter>();
  app a = h.makeApp();
  a.env.Stdout = w;
  std::string doc = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i) doc += ',';
    doc += R"({"id":"t)" + std::to_string(i) + R"(","title":"x&y \u00e9","n":1.50})";
  }
  doc += ']';
  ASSERT_GT(doc.size(), 1u << 20);
  ASSERT_TRUE(printJSON(a, doc));
  EXPECT_EQ(w->out, *json::reindent(doc) + "\n");

  // Broken at the very end: nothing at all is written.
  w->out.clear();
  EXPECT_FALSE(printJSON(a, doc.substr(0, doc.size() - 1)));
  EXPECT_EQ(w->out, "");
}

TEST(CliReadLine, ReadsOneTrimmedLine) {
  Harness h;
  h.input = "  tok en \r\nrest";
  app a = h.makeApp();
  auto line = readLine(a, "Token: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "tok en");
  EXPECT_EQ(h.err->str(), "Token: ");
  auto rest = io::readAll(*a.env.Stdin);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "rest") << "nothing after the line is consumed";

  for (auto [input, want] : {std::pair{"abc", "abc"}, std::pair{"", ""}, std::pair{"\n", ""}}) {
    Harness g;
    g.input = input;
    auto l = readLine(g.makeApp(), "> ");
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, want);
  }
}

TEST(CliReadLine, HidesInputAndRestoresOnEveryOutcome) {
  std::vector<std::string> events;
  Harness h;
  h.input = "secret\n";
  h.hideInput = [&] {
    events.push_back("hide");
    return std::function<void()>([&] { events.push_back("restore"); });
  };
  auto line = readLine(h.makeApp(), "P: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "secret");
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "restore"}));
  EXPECT_EQ(h.err->str(), "P: \n");

  // A failed read still switches echo back on.
  class failing final : public io::Reader {
   public:
    Result<std::size_t> read(std::span<char>) override { return fail(newError("read: broken")); }
  };
  events.clear();
  h.err->clear();
  app a = h.makeApp();
  a.env.Stdin = std::make_shared<failing>();
  line = readLine(a, "P: ");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error()->message(), "read: broken");
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "restore"}));
  EXPECT_EQ(h.err->str(), "P: \n");

  // No restore function: no extra line feed.
  Harness g;
  g.input = "x";
  g.hideInput = [] { return std::function<void()>(); };
  ASSERT_TRUE(readLine(g.makeApp(), "P: "));
  EXPECT_EQ(g.err->str(), "P: ");
}

}  // namespace
}  // namespace qel::cli

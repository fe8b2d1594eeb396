#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/problem.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"
#include "tempdir.hpp"
#include "unit/cli/cli_support.hpp"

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

// Login's usage names where the token and the configuration file are kept on the system the
// run's GOOS names, as the configuration path itself is chosen, whatever system runs the test.
TEST(CliRun, LoginUsageFollowsGOOS) {
  const std::string windows =
      "stores it in\nCredential Manager, and the URL in the configuration file\n"
      "(%AppData%\\qel\\config.toml, readable by you only);\nwhere Credential Manager cannot "
      "be reached";
  const std::string unix =
      "stores it in\nthe system keyring, and the URL in the configuration file\n"
      "($XDG_CONFIG_HOME/qel/config.toml or ~/.config/qel/config.toml, mode 0600);\nwhere the "
      "system keyring cannot be reached";
  for (const std::string goos : {"windows", "linux", "darwin"}) {
    Harness h;
    h.goos = goos;
    ASSERT_EQ(h.run({"login", "--help"}), 0) << goos;
    const std::string& shown = h.out->str();
    EXPECT_EQ(shown, lookup("login", goos)->usage) << goos;
    EXPECT_NE(shown.find(goos == "windows" ? windows : unix), std::string::npos) << shown;
    EXPECT_NE(shown.find(goos == "windows" ? "not in Credential Manager\n"
                                           : "not in the system keyring\n"),
              std::string::npos)
        << shown;
    // The usage error of a run shows the same text.
    EXPECT_EQ(h.run({"login", "--bogus"}), 2) << goos;
    EXPECT_TRUE(h.err->str().ends_with("\n\n" + lookup("login", goos)->usage)) << h.err->str();
  }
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

// Standard output that fails every write as a pipe without reader or a full disk does.
class failingOutput final : public io::Writer {
 public:
  explicit failingOutput(int errnum) : errnum_(errnum) {}
  Result<void> write(std::string_view) override {
    ++writes;
    return fail(std::make_shared<io::WriteError>(errnum_));
  }
  int writes = 0;

 private:
  int errnum_;
};

TEST(CliRun, AReaderThatWentAwayIsNoFailureAndAFullDiskIs) {
  struct Case {
    int errnum;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {EPIPE, {"version"}, 0, ""},
      {EPIPE, {"help"}, 0, ""},
      {ENOSPC, {"version"}, 1, "qel version: writing output: no space left on device\n"},
      {EIO, {"version", "--json"}, 1, "qel version: writing output: input/output error\n"},
      {ENOSPC, {"help"}, 1, "qel: writing output: no space left on device\n"},
      {ENOSPC, {"version", "--help"}, 1, "qel version: writing output: no space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Harness h;
    Env e = h.env();
    auto out = std::make_shared<failingOutput>(c.errnum);
    e.Stdout = out;
    EXPECT_EQ(cli::Run(c.args, e), c.code);
    EXPECT_EQ(h.err->str(), c.err);
    EXPECT_EQ(out->writes, 1);  // nothing more is tried after the first failure
  }
}

TEST(CliRun, VersionMasksAPasswordInTheURL) {
  Harness h;
  h.vars["HOME"] = "/nonexistent";
  h.vars["QEL_URL"] = "https://me:s3cret@api.example";
  ASSERT_EQ(h.run({"version"}), 0) << h.err->str();
  EXPECT_TRUE(h.out->str().ends_with("\nAPI: https://me:***@api.example\n")) << h.out->str();
  ASSERT_EQ(h.run({"version", "--json"}), 0);
  EXPECT_NE(h.out->str().find("\"url\": \"https://me:***@api.example\""), std::string::npos);
  EXPECT_EQ(h.out->str().find("s3cret"), std::string::npos);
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

}  // namespace
}  // namespace qel::cli

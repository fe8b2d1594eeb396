// qel.exe, the Windows build, under wine against the stand-in service on loopback, next to the
// Linux binary of the same commit: every command prints the same bytes on standard output and
// standard error, exits with the same code and sends the same requests, each build on a fresh
// service. What may differ is named: the system in `version` and the user agent, the
// configuration path, and the transport's own words for a connection that failed.
//
// The Windows build is found in $QEL_WINDOWS_BUILD, else in build-windows of the source tree
// (`make windows`); without one these tests are skipped.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

namespace fs = std::filesystem;

std::string windowsBuild() {
  if (const char* dir = std::getenv("QEL_WINDOWS_BUILD"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return QEL_SOURCE_DIR "/build-windows";
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  RunResult r;
  std::vector<devserver::LoggedRequest> requests;
};

class Windows : public E2ETest {
 protected:
  void SetUp() override {
    exe_ = windowsBuild() + "/qel.exe";
    wine_ = windowsBuild() + "/wine-run";
    if (!fs::exists(exe_) || !fs::exists(wine_)) {
      GTEST_SKIP() << "no Windows build in " << windowsBuild() << " (make windows)";
    }
    E2ETest::SetUp();
  }

  RunResult runExe(const std::vector<std::string>& args, const std::string& stdinText = "") {
    std::vector<std::string> argv{wine_, exe_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env, stdinText);
  }

  // The standard fixture afresh on the same server, and an empty request log.
  void resetService() {
    server->with([&](devserver::State& st) {
      st = devserver::State();
      static_cast<devserver::Standard&>(*this) = devserver::seedStandard(st);
    });
    server->clearRequests();
  }

  Outcome onLinux(const std::vector<std::string>& args, const std::string& stdinText = "") {
    resetService();
    auto r = runBin(args, stdinText);
    return {r, server->requests()};
  }
  Outcome onWindows(const std::vector<std::string>& args, const std::string& stdinText = "") {
    resetService();
    auto r = runExe(args, stdinText);
    return {r, server->requests()};
  }

  // Both builds, each on a fresh service: the same outcome, request for request.
  void expectSame(const std::vector<std::string>& args, const std::string& stdinText, int code) {
    auto lin = onLinux(args, stdinText);
    auto win = onWindows(args, stdinText);
    EXPECT_EQ(lin.r.code, code) << lin.r.err;
    EXPECT_EQ(win.r.code, lin.r.code) << win.r.err;
    EXPECT_EQ(win.r.out, lin.r.out);
    EXPECT_EQ(win.r.err, lin.r.err);
    ASSERT_EQ(win.requests.size(), lin.requests.size());
    for (std::size_t i = 0; i < lin.requests.size(); ++i) {
      const auto& l = lin.requests[i];
      const auto& w = win.requests[i];
      SCOPED_TRACE(l.method + " " + l.path);
      EXPECT_EQ(w.method, l.method);
      EXPECT_EQ(w.path, l.path);
      EXPECT_EQ(w.rawQuery, l.rawQuery);
      EXPECT_EQ(w.body, l.body);
      for (const char* h : {"Accept", "Authorization", "Content-Type"}) {
        EXPECT_EQ(w.header(h), l.header(h)) << h;
      }
      EXPECT_EQ(l.header("User-Agent"), "qel/0.3.0 (linux/amd64)");
      EXPECT_EQ(w.header("User-Agent"), "qel/0.3.0 (windows/amd64)");
    }
  }

  std::string exe_, wine_;
};

TEST_F(Windows, EveryCommandAsOnLinux) {
  const std::string milkN = std::to_string(milk.number);
  const std::string releaseN = std::to_string(release.number);
  const std::string oldN = std::to_string(old.number);
  const std::string offsiteN = std::to_string(offsite.number);
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    int code;
  };
  const std::vector<Case> cases = {
      {{}, "", 2},
      {{"help"}, "", 0},
      {{"help", "ls"}, "", 0},
      {{"LS"}, "", 2},
      {{"ls"}, "", 0},
      {{"ls", "--upcoming"}, "", 0},
      {{"ls", "--trash", "--json"}, "", 0},
      {{"ls", "--list", "-s", "waiting", "--json"}, "", 0},
      {{"ls", "--today", "--list"}, "", 2},
      {{"show", "#" + releaseN}, "", 0},
      {{"show", milkN, "--json"}, "", 0},
      {{"show", "999"}, "", 1},
      {{"add", "Café für Zoë #home tomorrow"}, "", 0},
      {{"add", "-w", "team", "--json", "-"}, "naïve ünïcode line\r\n\r\nand ✓ another\r\n", 0},
      {{"add", "-p", releaseN, "--item", "Étape 1", "--item", "Étape 2"}, "", 0},
      {{"edit", milkN, "--title", "Zoë's «quoted» title", "--due", "2026-03-12"}, "", 0},
      {{"edit", milkN, "--json", "--priority", "2"}, "", 0},
      {{"done", milkN, "#" + offsiteN}, "", 0},
      {{"done", "#" + releaseN}, "", 1},
      {{"done", milkN, "999", "--json"}, "", 1},
      {{"reopen", milkN}, "", 0},
      {{"rm", offsiteN, "--json"}, "", 0},
      {{"restore", oldN}, "", 0},
      {{"mv", offsiteN, "--parent", releaseN}, "", 0},
      {{"mv", milkN, "--workspace", "team", "--json"}, "", 0},
      {{"tag", "ls", "-w", "team"}, "", 0},
      {{"tag", "add", "Ärger", "-w", "team", "--json"}, "", 0},
      {{"tag", "rename", "urgent", "dringend", "-w", "team"}, "", 0},
      {{"category", "ls", "-w", "team", "--json"}, "", 0},
      {{"category", "add", "Projects/Ça va", "-w", "team"}, "", 0},
      {{"priority", "ls", "-w", "team"}, "", 0},
      {{"done", "--bogus"}, "", 2},
      {{"edit", milkN, "--due", "2026-02-30"}, "", 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("qel" + line);
    expectSame(c.args, c.stdinText, c.code);
  }
}

TEST_F(Windows, RefusedAndNonAsciiTokensAsOnLinux) {
  for (const std::string token : {"wrong", "tökén-ünïcödé"}) {
    SCOPED_TRACE(token);
    env["QEL_TOKEN"] = token;
    expectSame({"ls"}, "", 3);
    env.erase("QEL_TOKEN");
    expectSame({"login", "--json"}, token + "\n", 3);
  }
}

TEST_F(Windows, VersionNamesWindows) {
  auto lin = runBin({"version", "--json"});
  auto win = runExe({"version", "--json"});
  ASSERT_EQ(win.code, 0) << win.err;
  EXPECT_EQ(win.err, "");
  // Commit and build date are each build's own: a Windows build left from an earlier commit
  // is still compared.
  std::regex stamp(R"re("(commit|date)": "[^"]*")re");
  auto sameDate = [&](const std::string& s) { return std::regex_replace(s, stamp, "\"$1\": \"\""); };
  std::string expected = lin.out;
  expected.replace(expected.find("\"os\": \"linux\""), 13, "\"os\": \"windows\"");
  EXPECT_EQ(sameDate(win.out), sameDate(expected));

  win = runExe({"version"});
  std::smatch m;
  ASSERT_TRUE(std::regex_match(win.out, m,
                               std::regex(R"(qel 0\.3\.0 \(commit ([0-9a-f]{8}), built )"
                                          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00, windows/amd64\)\n)"
                                          R"(API: (.*)\n)")))
      << win.out;
  EXPECT_EQ(m[2].str(), server->url());
}

TEST_F(Windows, AConnectionFailureHasTheSameShape) {
  env["QEL_URL"] = "http://127.0.0.1:1";
  auto lin = runBin({"show", "1"});
  auto win = runExe({"show", "1"});
  const std::string prefix = "qel show: Get \"http://127.0.0.1:1/api/v1/tasks/1\": ";
  EXPECT_EQ(lin.code, 1);
  EXPECT_EQ(win.code, 1);
  EXPECT_TRUE(lin.err.starts_with(prefix)) << lin.err;
  EXPECT_TRUE(win.err.starts_with(prefix)) << win.err;
  EXPECT_TRUE(win.err.ends_with("\n") && win.err.find('\n') == win.err.size() - 1) << win.err;
  EXPECT_EQ(win.out, "");
}

// The configuration file in the wine user's %AppData%: written by login, read by the next
// command, nothing else left in its folder.
TEST_F(Windows, LoginStoresTheTokenUnderAppData) {
  fs::path users = fs::path(windowsBuild()) / "wine" / "drive_c" / "users";
  auto clean = [&] {
    std::error_code ec;
    for (const auto& u : fs::directory_iterator(users, ec)) {
      fs::remove_all(u.path() / "AppData" / "Roaming" / "qel", ec);
    }
  };
  clean();
  struct Cleanup {
    std::function<void()> f;
    ~Cleanup() { f(); }
  } cleanup{clean};

  auto help = runExe({"help", "login"});
  EXPECT_NE(help.out.find("(%AppData%\\qel\\config.toml, readable by you only)"), std::string::npos)
      << help.out;

  env.erase("QEL_TOKEN");
  auto none = runExe({"ls"});
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.err, "qel ls: not logged in: run `qel login` or set QEL_TOKEN\n");

  const std::string token = "alice-token";
  // The file, not Credential Manager, takes the token here.
  auto r = runExe({"login", "--insecure-storage"}, token + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Personal access token for " + server->url() + ": ");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.out, m,
      std::regex("Logged in to " + server->url() +
                 R"( \(3 workspaces: inbox, team, side\)\.\nToken stored in C:\\users\\([^\\]+)\\AppData\\Roaming\\qel\\config\.toml\.\n)")))
      << r.out;

  fs::path dir = users / m[1].str() / "AppData" / "Roaming" / "qel";
  EXPECT_EQ(slurp(dir / "config.toml"),
            "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
            "url = \"" + server->url() + "\"\ntoken = \"" + token + "\"\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});

  // Read back: no QEL_URL or QEL_TOKEN now.
  env.erase("QEL_URL");
  auto win = runExe({"ls", "--json"});
  writeConfig(server->url(), token);
  auto lin = runBin({"ls", "--json"});
  EXPECT_EQ(win.code, 0) << win.err;
  EXPECT_EQ(win.out, lin.out);
  auto version = runExe({"version"});
  EXPECT_TRUE(version.out.ends_with("\nAPI: " + server->url() + "\n")) << version.out;

  // A file or folder others may change is not trusted: wine shows the modes as access lists.
  const std::string winDir = "C:\\users\\" + m[1].str() + "\\AppData\\Roaming\\qel";
  for (const auto& [loose, shown] : {std::pair{dir / "config.toml", winDir + "\\config.toml"},
                                     std::pair{dir, winDir}}) {
    SCOPED_TRACE(shown);
    const auto mode = fs::status(loose).permissions();
    fs::permissions(loose, fs::perms::others_write, fs::perm_options::add);
    auto refused = runExe({"ls"});
    fs::permissions(loose, mode);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "qel ls: bad owner or permissions on " + shown +
                               ": writable by other users (Everyone); remove it and run qel login\n");
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_EQ(runExe({"ls"}).code, 0);
}

// Credential Manager as wine keeps it (in the prefix's registry): login stores the token there
// and the file keeps the URL alone, the next command reads it, login again replaces it.
TEST_F(Windows, LoginKeepsTheTokenInCredentialManager) {
  fs::path users = fs::path(windowsBuild()) / "wine" / "drive_c" / "users";
  auto clean = [&] {
    (void)runProcess({wine_, "reg", "delete", "HKCU\\Software\\Wine\\Credential Manager", "/f"}, env);
    std::error_code ec;
    for (const auto& u : fs::directory_iterator(users, ec)) {
      fs::remove_all(u.path() / "AppData" / "Roaming" / "qel", ec);
    }
  };
  clean();
  struct Cleanup {
    std::function<void()> f;
    ~Cleanup() { f(); }
  } cleanup{clean};
  auto lastToken = [&] {
    auto reqs = server->requests();
    return reqs.empty() ? std::string() : reqs.back().header("Authorization");
  };

  env.erase("QEL_TOKEN");
  const std::string url = server->url();
  auto r = runExe({"login"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in to " + url + " (3 workspaces: inbox, team, side).\n"
                   "Token stored in Credential Manager.\n");
  std::string config;
  for (const auto& u : fs::directory_iterator(users)) {
    if (fs::exists(u.path() / "AppData/Roaming/qel/config.toml")) {
      config = slurp(u.path() / "AppData/Roaming/qel/config.toml");
    }
  }
  EXPECT_EQ(config, "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
                    "url = \"" + url + "\"\n");

  env.erase("QEL_URL");
  r = runExe({"ls"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastToken(), "Bearer " + aliceToken);

  env["QEL_URL"] = url;
  r = runExe({"login", "--json"}, bobToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"token_store\": \"credential-manager\",\n  \"url\""), std::string::npos)
      << r.out;
  env.erase("QEL_URL");
  r = runExe({"ls"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastToken(), "Bearer " + bobToken);
}

}  // namespace
}  // namespace qel::e2e

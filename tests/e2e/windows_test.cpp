// qel.exe, the Windows build, under wine against the stand-in service on loopback, next to the
// Linux binary of the same commit (e2e/crossbuild.hpp). What may differ is named: the system in
// `version` and the user agent, the configuration path, and the transport's own words for a
// connection that failed.
//
// The Windows build is found in $QEL_WINDOWS_BUILD, else in build-windows of the source tree
// (`make windows`); without one these tests are skipped.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/crossbuild.hpp"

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

class Windows : public CrossBuildTest {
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
  RunResult runOther(const std::vector<std::string>& args, const std::string& stdinText) override {
    return runExe(args, stdinText);
  }
  std::string otherSystem() const override { return "windows/amd64"; }

  std::string exe_, wine_;
};

TEST_F(Windows, EveryCommandAsOnLinux) {
  expectSame(everyCommand());
}

TEST_F(Windows, RefusedAndNonAsciiTokensAsOnLinux) {
  expectTokensRefusedAlike();
}

TEST_F(Windows, VersionNamesWindows) {
  auto lin = runBin({"version", "--json"});
  auto win = runExe({"version", "--json"});
  ASSERT_EQ(win.code, 0) << win.err;
  EXPECT_EQ(win.err, "");
  // Commit and build date are each build's own: a Windows build left from an earlier commit
  // is still compared.
  std::regex stamp(R"re("(commit|date)": "[^"]*")re");
  auto sameDate = [&](const std::string& s) {
    return std::regex_replace(s, stamp, "\"$1\": \"\"");
  };
  std::string expected = lin.out;
  expected.replace(expected.find("\"os\": \"linux\""), 13, "\"os\": \"windows\"");
  EXPECT_EQ(sameDate(win.out), sameDate(expected));

  win = runExe({"version"});
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(win.out, m,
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
      std::regex(
          "Logged in to " + server->url() +
          R"( \(3 workspaces: inbox, team, side\)\.\nToken stored in C:\\users\\([^\\]+)\\AppData\\Roaming\\qel\\config\.toml\.\n)")))
      << r.out;

  fs::path dir = users / m[1].str() / "AppData" / "Roaming" / "qel";
  EXPECT_EQ(slurp(dir / "config.toml"),
            "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
            "url = \"" +
                server->url() + "\"\ntoken = \"" + token + "\"\n");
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
  for (const auto& [loose, shown] :
       {std::pair{dir / "config.toml", winDir + "\\config.toml"}, std::pair{dir, winDir}}) {
    SCOPED_TRACE(shown);
    const auto mode = fs::status(loose).permissions();
    fs::permissions(loose, fs::perms::others_write, fs::perm_options::add);
    auto refused = runExe({"ls"});
    fs::permissions(loose, mode);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "qel ls: bad owner or permissions on " + shown +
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

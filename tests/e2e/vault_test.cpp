// The token in the system keyring: the built binary against a real Secret Service (gnome-keyring
// on a private session bus, in the test's own HOME), never the user's own. Without a session
// bus in its environment qel sees no keyring, which is how every other test runs it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "e2e/harness.hpp"
#include "exec.hpp"

namespace qel::e2e {
namespace {

namespace fs = std::filesystem;

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A session bus of the test's own, run by dbus-run-session until the test lets go of its input.
// The script given runs inside it and prints the bus address as its first line.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { stop(); }

  // The bus address; empty when the session could not start, with the reason in why.
  std::string start(const Vars& env, const std::vector<std::string>& extraArgs,
                    const std::string& script) {
    const std::string runner = findProgram("dbus-run-session");
    if (runner.empty()) {
      why = "dbus-run-session is not installed";
      return "";
    }
    std::vector<std::string> args{runner};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const std::string a : {"--", "/bin/sh", "-c", script.c_str()}) args.push_back(a);
    const testing::ExecImage image(std::move(args), env);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      why = "no pipes";
      return "";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);  // the bus daemon's complaints about limits
      image.exec();
    }
    ::close(in[0]);
    ::close(out[1]);
    keep_ = in[1];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    ::close(out[0]);
    if (line.empty()) why = "the session printed no bus address";
    return line;
  }

  void stop() {
    if (keep_ >= 0) ::close(keep_);
    keep_ = -1;
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  std::string why;

 private:
  pid_t pid_ = -1;
  int keep_ = -1;
};

// The keyring: gnome-keyring's Secret Service, whose login collection a non-empty password
// on its input creates and unlocks in the fresh HOME.
class Keyring : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (HasFatalFailure()) return;
    if (findProgram("gnome-keyring-daemon").empty()) GTEST_SKIP() << "gnome-keyring is not installed";
    if (findProgram("secret-tool").empty()) GTEST_SKIP() << "secret-tool is not installed";
    const Vars sessionEnv{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    bus_ = session_.start(sessionEnv, {},
                          "printf 'test-password' | gnome-keyring-daemon --unlock "
                          "--components=secrets >/dev/null 2>&1 || exit 1\n"
                          "echo \"$DBUS_SESSION_BUS_ADDRESS\"\n"
                          "exec cat >/dev/null\n");
    if (bus_.empty()) GTEST_SKIP() << "no Secret Service could start: " << session_.why;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    url_ = server->url();
  }

  void TearDown() override {
    session_.stop();
    E2ETest::TearDown();
  }

  // A tool of the session's, on its bus and in its HOME.
  RunResult tool(const std::string& name, std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), findProgram(name));
    return runProcess(args, {{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"HOME", home.string()}}, in);
  }
  // What the keyring holds for a URL, as a user would look it up; none when nothing.
  std::optional<std::string> stored(const std::string& url) {
    auto r = tool("secret-tool", {"lookup", "application", "qel", "url", url});
    if (r.code != 0) return std::nullopt;
    return r.out;
  }
  int entries() {
    auto r = tool("secret-tool", {"search", "--all", "application", "qel"});
    int n = 0;
    for (std::size_t at = r.out.find("\nlabel = "); at != std::string::npos;
         at = r.out.find("\nlabel = ", at + 1)) {
      ++n;
    }
    return n + (r.out.starts_with("label = ") ? 1 : 0);
  }
  RunResult lockKeyring() {
    return tool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                              "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                              "array:objpath:/org/freedesktop/secrets/collection/login"});
  }
  // The bearer token of the last request the service saw.
  std::string lastToken() {
    auto reqs = server->requests();
    if (reqs.empty()) return "";
    auto h = reqs.back().header("Authorization");
    return h.starts_with("Bearer ") ? h.substr(7) : h;
  }
  std::string fileWithoutToken(const std::string& url) {
    return "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
           "url = \"" + url + "\"\n";
  }
  // The environment of a user who logged in: no QEL_URL, no QEL_TOKEN.
  void asUser() {
    env.erase("QEL_URL");
    env.erase("QEL_TOKEN");
  }

  Session session_;
  std::string bus_;
  std::string url_;
};

TEST_F(Keyring, LoginStoresTheTokenThereAndCommandsReadIt) {
  env.erase("QEL_TOKEN");
  auto r = runBin({"login"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in to " + url_ + " (3 workspaces: inbox, team, side).\n"
                   "Token stored in the system keyring.\n");
  EXPECT_EQ(r.err, "Personal access token for " + url_ + ": ");
  EXPECT_EQ(slurp(configPath()), fileWithoutToken(url_));
  EXPECT_EQ(stored(url_), aliceToken);

  asUser();
  r = runBin({"ls"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastToken(), aliceToken);

  // Logging in again replaces the entry; JSON names where the token went.
  env["QEL_URL"] = url_;
  r = runBin({"login", "--json"}, bobToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::regex members(R"(^\{\n  "config_path": "[^"]+",\n  "token_store": "secret-service",\n  "url": ")" +
                     url_ + R"(",\n  "workspaces": \[)");
  EXPECT_TRUE(std::regex_search(r.out, members)) << r.out;
  EXPECT_EQ(stored(url_), bobToken);
  EXPECT_EQ(entries(), 1);

  // The entry of another URL stays when the user switches to this one and back.
  const std::string other = "http://localhost:" + url_.substr(url_.rfind(':') + 1);
  r = runBin({"login", "--url", other + "/"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(configPath()), fileWithoutToken(other));
  EXPECT_EQ(stored(other), aliceToken);
  EXPECT_EQ(stored(url_), bobToken);
  asUser();
  EXPECT_EQ(runBin({"ls"}).code, 0);
  EXPECT_EQ(lastToken(), aliceToken);
  env["QEL_URL"] = url_ + "/";
  EXPECT_EQ(runBin({"ls"}).code, 0);
  EXPECT_EQ(lastToken(), bobToken);
  // QEL_TOKEN still comes first.
  env["QEL_TOKEN"] = aliceToken;
  EXPECT_EQ(runBin({"ls"}).code, 0);
  EXPECT_EQ(lastToken(), aliceToken);
}

// A file from before keeps working and its token wins until the next login, whose one write
// drops that line.
TEST_F(Keyring, ATokenLineInTheFileWinsUntilTheNextLogin) {
  env.erase("QEL_TOKEN");
  ASSERT_EQ(runBin({"login"}, bobToken + "\n").code, 0);
  writeConfig(url_, aliceToken);
  auto r = runBin({"ls"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastToken(), aliceToken);

  r = runBin({"login", "--url", url_}, bobToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(configPath()), fileWithoutToken(url_));
  EXPECT_EQ(runBin({"ls"}).code, 0);
  EXPECT_EQ(lastToken(), bobToken);
}

TEST_F(Keyring, InsecureStorageWritesTheFileAsWithoutAKeyring) {
  env.erase("QEL_TOKEN");
  auto r = runBin({"login", "--insecure-storage"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in to " + url_ + " (3 workspaces: inbox, team, side).\n"
                   "Token stored in " + configPath().string() + ".\n");
  EXPECT_EQ(slurp(configPath()), fileWithoutToken(url_) + "token = \"" + aliceToken + "\"\n");
  EXPECT_EQ(stored(url_), std::nullopt);
  r = runBin({"login", "--insecure-storage", "--json"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("token_store"), std::string::npos) << r.out;
}

// A keyring that is there but refuses is said so, never taken for "not logged in".
TEST_F(Keyring, ALockedOrVanishedKeyringIsAnError) {
  env.erase("QEL_TOKEN");
  ASSERT_EQ(runBin({"login"}, aliceToken + "\n").code, 0);
  const std::string before = slurp(configPath());
  asUser();
  ASSERT_EQ(lockKeyring().code, 0);

  auto r = runBin({"ls"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel ls: cannot read the token from the system keyring: it is locked\n");
  EXPECT_EQ(r.out, "");

  server->clearRequests();
  env["QEL_URL"] = url_;
  r = runBin({"login"}, bobToken + "\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Personal access token for " + url_ +
                       ": qel login: cannot store the token in the system keyring: it is locked "
                       "(--insecure-storage keeps it in the configuration file)\n");
  EXPECT_EQ(slurp(configPath()), before);
  EXPECT_EQ(r.out, "");

  // The service ends; the bus starts it again, and it comes back with the keyring locked.
  auto pid = tool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                "string:org.freedesktop.secrets"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pid.out, m, std::regex(R"(uint32 (\d+))"))) << pid.out << pid.err;
  ASSERT_EQ(::kill(std::stoi(m[1].str()), SIGTERM), 0);
  asUser();
  r = runBin({"ls"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("qel ls: cannot read the token from the system keyring: ")) << r.err;
}

// No keyring at all: no session bus, or one without a Secret Service. Login writes the file
// and prints what it always printed; a command without a token is not logged in.
using NoKeyring = E2ETest;

TEST_F(NoKeyring, LoginAndCommandsAsTheyWere) {
  Session bare;
  const fs::path conf = home / "bus.conf";
  std::ofstream(conf) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                         "<allow own=\"*\"/></policy></busconfig>\n";
  std::string bareBus = bare.start({{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}},
                                   {"--config-file=" + conf.string()},
                                   "echo \"$DBUS_SESSION_BUS_ADDRESS\"\nexec cat >/dev/null\n");
  struct Case {
    std::string name;
    std::string bus;
  };
  std::vector<Case> cases{{"no session bus", ""}};
  if (!findProgram("dbus-run-session").empty()) {
    EXPECT_NE(bareBus, "") << "the bus without a Secret Service did not start: " << bare.why;
    cases.push_back({"a bus without the service", bareBus});
  }
  const std::string url = server->url();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / ".config");
    env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
           {"QEL_URL", url}};
    if (!c.bus.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = c.bus;
    auto r = runBin({"ls"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "qel ls: not logged in: run `qel login` or set QEL_TOKEN\n");
    r = runBin({"login"}, aliceToken + "\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to " + url + " (3 workspaces: inbox, team, side).\n"
                     "Token stored in " + configPath().string() + ".\n");
    EXPECT_EQ(r.err, "Personal access token for " + url + ": ");
    EXPECT_EQ(slurp(configPath()),
              "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
              "url = \"" + url + "\"\ntoken = \"" + aliceToken + "\"\n");
  }
}

}  // namespace
}  // namespace qel::e2e

// login and version from end to end: Run over a real HTTP server on loopback, and the built
// program on a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"
#include "exec.hpp"
#include "tempdir.hpp"
#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

using qel::testing::ExecImage;
using qel::testing::modeOf;
using qel::testing::readFile;
using qel::testing::TempDir;
using qel::testing::writeFile;

const std::string kWorkspaces =
    R"({"data":[{"id":"w1","slug":"home","name":"Home & garden","role":"owner","kind":"personal","personal":true},)"
    R"({"id":"w2","slug":"team","name":"Team","role":"member","kind":"team","personal":false}],"meta":{}})";

// A stand-in for the workspace list: answers with the status and body it is given and
// records what it was sent.
class WorkspaceServer {
 public:
  WorkspaceServer() {
    server_.Get("/api/v1/workspaces", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests are handled on the server's threads while the test changes the answer and reads
      // the records from its own, so both sides take this lock.
      std::lock_guard lock(mu_);
      auths_.push_back(req.get_header_value("Authorization"));
      agents_.push_back(req.get_header_value("User-Agent"));
      res.status = status_;
      res.set_content(body_, status_ >= 400 ? "application/problem+json" : "application/json");
    });
    // Binding comes before the thread starts: the system picks a free port, and url() can name it
    // as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is running.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return, and only then can join() finish. Destroying a thread
  // that is still joinable would end the whole test program.
  ~WorkspaceServer() {
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The answer holds for all later requests until it is changed again. Status and body change
  // under one lock, so no request gets the new status with the old body.
  void respond(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  // Returns a copy taken under the lock. The list grows for the life of the server and is never
  // cleared, so a test with several runs must count cumulatively.
  std::vector<std::string> auths() {
    std::lock_guard lock(mu_);
    return auths_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(mu_);
    return agents_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  // Written before the thread starts and not changed afterwards, so url() reads it without the
  // lock.
  int port_ = 0;
  std::mutex mu_;
  int status_ = 200;
  std::string body_ = kWorkspaces;
  std::vector<std::string> auths_;
  std::vector<std::string> agents_;
};

// GoogleTest builds a new fixture for each test, so each starts with an empty home directory, a
// server that answers 200 with two workspaces, and no recorded requests.
class LoginCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    h.vars["HOME"] = home.path();
    path = home / ".config/qel/config.toml";
  }
  // Nothing the user can see holds the token.
  void expectTokenHidden(const std::string& token) {
    EXPECT_EQ(h.out->str().find(token), std::string::npos) << h.out->str();
    EXPECT_EQ(h.err->str().find(token), std::string::npos) << h.err->str();
  }

  WorkspaceServer server;
  TempDir home;
  std::string path;
  testing::Harness h;
};

TEST_F(LoginCommand, TokenFromTheFlag) {
  // The two slashes at the end of the address must be gone from the message, the stored file and
  // the request alike.
  ASSERT_EQ(h.run({"login", "--url", server.url() + "//", "--token", "tok-flag-1"}), 0)
      << h.err->str();
  EXPECT_EQ(h.out->str(), "Logged in to " + server.url() +
                              " (2 workspaces: home, team).\nToken stored in " + path + ".\n");
  EXPECT_EQ(h.err->str(), "");
  // The whole file is compared with the encoder's own output, so an extra or missing line would
  // show.
  EXPECT_EQ(readFile(path), config::Encode(server.url(), "tok-flag-1"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(home / ".config/qel"), 0700u);
  // Comparing the whole list also proves that exactly one request was sent.
  EXPECT_EQ(server.auths(), std::vector<std::string>{"Bearer tok-flag-1"});
  EXPECT_EQ(server.agents(), std::vector<std::string>{fmt::format("qel/0.3.0 (linux/{})", kArch)});
  expectTokenHidden("tok-flag-1");
}

TEST_F(LoginCommand, TokenFromStandardInput) {
  // The blanks around the token are trimmed, and the end of the input completes the line as Enter
  // would.
  h.input = "  tok-stdin-2 ";  // no final line feed
  ASSERT_EQ(h.run({"login", "--url", server.url()}), 0) << h.err->str();
  // The prompt goes to standard error, which keeps standard output for the result.
  EXPECT_EQ(h.err->str(), "Personal access token for " + server.url() + ": ");
  EXPECT_EQ(server.auths(), std::vector<std::string>{"Bearer tok-stdin-2"});
  auto v = config::Load(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->token, "tok-stdin-2");
  EXPECT_EQ(v->url, server.url());
  expectTokenHidden("tok-stdin-2");
}

TEST_F(LoginCommand, UrlFromTheEnvironmentAndTheNote) {
  h.vars["QEL_URL"] = server.url() + "/";
  // A different token in the environment neither replaces the one from the flag nor stops it from
  // being stored; it just leads to the note, as later commands would use the variable.
  h.vars["QEL_TOKEN"] = "tok-env-other";
  ASSERT_EQ(h.run({"login", "--token", "tok-new-3"}), 0) << h.err->str();
  EXPECT_EQ(h.err->str(), "qel: note: QEL_TOKEN is set and overrides the stored token\n");
  EXPECT_TRUE(h.out->str().starts_with("Logged in to " + server.url() + " (")) << h.out->str();
  EXPECT_EQ(config::Load(path)->url, server.url());
  EXPECT_EQ(config::Load(path)->token, "tok-new-3");

  // With the same token in both places there is nothing to warn about. The empty error text below
  // also shows that the harness keeps the output of the latest run and not of earlier ones.
  h.vars["QEL_TOKEN"] = "tok-new-3";
  ASSERT_EQ(h.run({"login", "--token", "tok-new-3"}), 0);
  EXPECT_EQ(h.err->str(), "");
}

TEST_F(LoginCommand, JsonOutput) {
  ASSERT_EQ(h.run({"login", "--json", "--url", server.url(), "--token", "tok-json-4"}), 0)
      << h.err->str();
  // The text form's messages are absent here, and the object names the file and the address but
  // not the token. The ampersand sent by the server is escaped.
  EXPECT_EQ(h.out->str(),
            "{\n"
            "  \"config_path\": \"" +
                path +
                "\",\n"
                "  \"url\": \"" +
                server.url() +
                "\",\n"
                "  \"workspaces\": [\n"
                "    {\n"
                "      \"id\": \"w1\",\n"
                "      \"slug\": \"home\",\n"
                "      \"name\": \"Home \\u0026 garden\",\n"
                "      \"role\": \"owner\",\n"
                "      \"kind\": \"personal\",\n"
                "      \"personal\": true\n"
                "    },\n"
                "    {\n"
                "      \"id\": \"w2\",\n"
                "      \"slug\": \"team\",\n"
                "      \"name\": \"Team\",\n"
                "      \"role\": \"member\",\n"
                "      \"kind\": \"team\",\n"
                "      \"personal\": false\n"
                "    }\n"
                "  ]\n"
                "}\n");
  expectTokenHidden("tok-json-4");
}

TEST_F(LoginCommand, NoWorkspaces) {
  // An empty list is a valid answer, unlike the missing or malformed lists among the failures
  // below: the token was accepted, so it is stored. The missing "meta" does no harm.
  server.respond(200, R"({"data":[]})");
  ASSERT_EQ(h.run({"login", "--url", server.url(), "--token", "t"}), 0) << h.err->str();
  EXPECT_EQ(h.out->str(),
            "Logged in to " + server.url() + " (0 workspaces: ).\nToken stored in " + path + ".\n");
}

TEST_F(LoginCommand, FailuresStoreNothing) {
  // The comments and the single quotes are there to be lost: writing the file anew from its values
  // would not reproduce them, so equal text means an untouched file.
  const std::string before = "# mine\nurl = 'https://old.example'\ntoken = \"old\"   # keep\n";
  const std::string loginUsage = lookup("login")->usage;
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string err;
    // Whether the case gets as far as the server. The cases with a bad address, no token or a
    // stray argument must stop before that.
    bool sent;
  };
  const std::string u = server.url();
  // Exit codes follow the cause: 3 for a token the server rejects, 2 for a mistake on the command
  // line or a missing token, which also prints the usage, and 1 for the rest. Where the answer has
  // no body, the text comes from the status, as with "Forbidden". The stray argument is compared
  // in full, which shows that the pasted word is not repeated.
  const Case cases[] = {
      {"401",
       401,
       R"({"title":"Unauthorized","detail":"token revoked"})",
       {"--url", u, "--token", "tok-bad-5"},
       "",
       3,
       "qel login: the token was rejected, nothing was stored: Unauthorized: token revoked\n",
       true},
      {"403 without a body",
       403,
       "",
       {"--url", u, "--token", "tok-bad-5"},
       "",
       3,
       "qel login: the token was rejected, nothing was stored: Forbidden\n",
       true},
      {"500",
       500,
       R"({"title":"Internal trouble"})",
       {"--url", u, "--token", "tok-bad-5"},
       "",
       1,
       "qel login: Internal trouble\n",
       true},
      {"data not a list",
       200,
       R"({"data":{"id":"w1"}})",
       {"--url", u, "--token", "tok-bad-5"},
       "",
       1,
       "qel login: unexpected workspaces response: ",
       true},
      {"no data",
       200,
       R"({"meta":{}})",
       {"--url", u, "--token", "tok-bad-5"},
       "",
       1,
       "qel login: unexpected workspaces response: ",
       true},
      {"no token on stdin",
       200,
       kWorkspaces,
       {"--url", u},
       "",
       2,
       "Personal access token for " + u + ": qel login: no token given\n\n" + loginUsage,
       false},
      {"blank token on stdin",
       200,
       kWorkspaces,
       {"--url", u},
       " \t\n",
       2,
       "Personal access token for " + u + ": qel login: no token given\n\n" + loginUsage,
       false},
      {"insecure url",
       200,
       kWorkspaces,
       {"--url", "http://example.com/"},
       "tok-bad-5",
       2,
       "qel login: refusing \"http://example.com\": the token would travel unencrypted; use "
       "https:// (http:// only for localhost, 127.0.0.1 or ::1)\n\n" +
           loginUsage,
       false},
      {"invalid url",
       200,
       kWorkspaces,
       {"--url", "ftp://x"},
       "",
       2,
       "qel login: invalid URL \"ftp://x\": expected https://host\n\n" + loginUsage,
       false},
      {"argument",
       200,
       kWorkspaces,
       {"qel_pasted_token", "--url", u},
       "",
       2,
       "qel login: unexpected argument (not shown, as it may be a token; give a token with "
       "--token or on standard input)\n\n" +
           loginUsage,
       false},
  };
  // The server's record grows across the cases, so the expected count does too: it reaches 5 with
  // the case "no data" and stays 5 for the remaining cases, which send nothing.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    // Restored before each case, so that one failure does not spoil the next. The mode set below
    // differs from the 0600 of a successful login, so a rewritten file would show by its mode as
    // well.
    writeFile(path, before);
    ::chmod(path.c_str(), 0640);
    server.respond(c.status, c.body);
    h.input = c.input;
    std::vector<std::string> args = {"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(h.run(args), c.code) << c.name;
    // An expected text that ends in ": " fixes just the beginning; what follows is the detail of
    // the parse error, which is left open.
    if (c.err.ends_with(": ")) {
      EXPECT_TRUE(h.err->str().starts_with(c.err)) << c.name << ": " << h.err->str();
    } else {
      EXPECT_EQ(h.err->str(), c.err) << c.name;
    }
    EXPECT_EQ(h.out->str(), "") << c.name;
    EXPECT_EQ(readFile(path), before) << c.name;
    EXPECT_EQ(modeOf(path), 0640u) << c.name;
    if (c.sent) ++sent;
    EXPECT_EQ(server.auths().size(), sent) << c.name << ": requests sent";
    expectTokenHidden("tok-bad-5");
  }
}

TEST_F(LoginCommand, UnreadableConfigurationFails) {
  writeFile(path, "token = bare\n");
  EXPECT_EQ(h.run({"login", "--url", server.url(), "--token", "t"}), 1);
  EXPECT_EQ(h.err->str(), "qel login: " + path + ": line 1: value must be a quoted string\n");
  // The existing file is read before the token is sent anywhere, so a file that cannot be parsed
  // costs no request.
  EXPECT_TRUE(server.auths().empty());
}

// --- version -------------------------------------------------------------------------------

TEST(VersionCommand, TextAndJson) {
  TempDir home;
  testing::Harness h;
  h.vars["HOME"] = home.path();
  // The system name comes from the harness and the architecture from the build, so the output can
  // say windows on another system. AppData points to the same empty directory, so no stored
  // address is found and the default is shown.
  h.goos = "windows";
  h.vars["AppData"] = home.path();
  ASSERT_EQ(h.run({"version"}), 0);
  EXPECT_EQ(h.out->str(), fmt::format("qel 0.3.0 (commit {}, built {}, windows/{})\nAPI: "
                                      "https://api.qel.example\n",
                                      kCommit, kBuildDate, kArch));
  EXPECT_EQ(h.err->str(), "");

  ASSERT_EQ(h.run({"version", "--json"}), 0);
  // The keys stand in alphabetical order. Doubled braces are how fmt writes a literal brace.
  EXPECT_EQ(h.out->str(),
            fmt::format("{{\n  \"arch\": \"{}\",\n  \"commit\": \"{}\",\n  \"date\": "
                        "\"{}\",\n  \"os\": \"windows\",\n  \"url\": "
                        "\"https://api.qel.example\",\n  \"version\": \"0.3.0\"\n}}\n",
                        kArch, kCommit, kBuildDate));
}

TEST(VersionCommand, ShowsTheUrlAsConfigured) {
  TempDir home;
  testing::Harness h;
  h.vars["HOME"] = home.path();
  // The address is stored with its slash and must be shown with it, whereas login trims what it is
  // given.
  ASSERT_TRUE(config::Save(home / ".config/qel/config.toml", "https://stored.example/", "t"));
  ASSERT_EQ(h.run({"version"}), 0);
  EXPECT_TRUE(h.out->str().ends_with("\nAPI: https://stored.example/\n")) << h.out->str();
  // The environment wins over the file. login would refuse this address as unencrypted; version
  // prints it as it stands, both slashes included.
  h.vars["QEL_URL"] = "http://not-checked.example//";
  ASSERT_EQ(h.run({"version"}), 0);
  EXPECT_TRUE(h.out->str().ends_with("\nAPI: http://not-checked.example//\n")) << h.out->str();
}

TEST(VersionCommand, UnreadableConfigurationShowsTheDefault) {
  TempDir home;
  testing::Harness h;
  h.vars["HOME"] = home.path();
  h.vars["QEL_TOKEN"] = "t";
  writeFile(home / ".config/qel/config.toml", "url = \"https://stored\"\n[broken]\n");
  ASSERT_EQ(h.run({"version"}), 0) << h.err->str();
  EXPECT_TRUE(h.out->str().ends_with("\nAPI: https://api.qel.example\n")) << h.out->str();
  EXPECT_EQ(h.err->str(), "");

  // This harness has no HOME either, so there is not even a path to look for a configuration at.
  testing::Harness nohome;
  ASSERT_EQ(nohome.run({"version", "--json"}), 0);
  EXPECT_NE(nohome.out->str().find("\"url\": \"https://api.qel.example\""), std::string::npos);
}

// --- the built program on a terminal --------------------------------------------------------

// The program under test, started on a pseudo-terminal with a private HOME.
class PtyLogin : public ::testing::Test {
 protected:
  // An empty QEL_BIN counts as unset. Skipping here leaves out the test body but not TearDown,
  // which therefore has to cope with a program that was never started.
  void SetUp() override {
    const char* bin = std::getenv("QEL_BIN");
    if (bin == nullptr || *bin == '\0') GTEST_SKIP() << "QEL_BIN is not set";
    bin_ = bin;
    ASSERT_EQ(::access(bin, X_OK), 0) << bin_ << " is not built";
  }
  void TearDown() override {
    // A negative number addresses the whole process group. The job has a group of its own, so
    // killing the shell in between would not reach it.
    if (job_ > 0) ::kill(-job_, SIGKILL);
    // The test for a positive number matters: kill with -1 would signal every process the user may
    // signal. waitpid then collects the child so that no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // Without a job-control shell the program leads its own session, where the system ignores
  // the stop signals. asJob puts a small shell in between: it leads the session, starts the
  // program in a process group of its own in the terminal's foreground, and waits for it,
  // changing nothing on the terminal; the program's group is job_.
  void start(const std::vector<std::string>& args, bool asJob = false) {
    // Everything the children need is built before the fork: they only call what is safe
    // in a forked copy of a process with threads.
    std::vector<std::string> argStore = {bin_};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // These three variables are the whole environment, so neither the tester's own configuration
    // nor a QEL_ variable reaches the program.
    const ExecImage image(std::move(argStore),
                          {"HOME=" + home.path(), "PATH=/usr/bin:/bin", "TERM=dumb"});

    // The shell in between forks the program, so the test cannot know its process number by
    // itself; it is sent through this pipe. Close-on-exec keeps both ends out of the program.
    int jobPipe[2];
    ASSERT_EQ(::pipe2(jobPipe, O_CLOEXEC), 0);
    // The child gets a new session with the terminal as its controlling terminal and as its
    // standard streams; the test keeps the master side, where it types and reads.
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (!asJob) image.exec();
      pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        // Taking the foreground from the background needs SIGTTOU held back.
        sigset_t ttou, old;
        // The old mask is put back before the program starts, because a blocked signal stays
        // blocked across exec and a SIGTTOU sent by the test would then not stop the job.
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &old);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        image.exec();
      }
      // _exit skips the exit handlers and buffered output that the child copied from the test
      // process.
      if (job < 0 || ::write(jobPipe[1], &job, sizeof job) != sizeof job) ::_exit(126);
      int status = 0;
      // Without WUNTRACED a stopped job does not end the wait, so the shell stays through every
      // stop and continue. An interrupted call is repeated.
      while (::waitpid(job, &status, 0) < 0) {
        if (errno != EINTR) ::_exit(126);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(jobPipe[1]);
    if (asJob) {
      pid_t job = 0;
      // The test's own write end is already closed, so a shell that dies before writing gives an
      // end of file and a failed check instead of an endless wait.
      ASSERT_EQ(::read(jobPipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
      job_ = job;
    }
    ::close(jobPipe[0]);
    // Kept open so that the terminal's settings can be read after the child is gone.
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }

  // Reads from the terminal until the text appears or the child's side closes.
  bool readUntil(const std::string& want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The text collected so far is searched first, and it is kept between calls, so something that
    // arrived earlier is found without reading.
    while (output.find(want) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      // Waiting in steps of 100 ms lets the loop look at the deadline even when the program prints
      // nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return output.find(want) != std::string::npos;
      output.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // The settings belong to the terminal and not to a process, so a change made by the program is
  // visible through the test's own descriptor.
  bool echoOn() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return (t.c_lflag & ECHO) != 0;
  }

  // Waits until echo is switched off, which the program does right after the prompt.
  bool waitEchoOff() {
    // 1000 rounds of 10 ms give the program about ten seconds. A test must wait here before
    // typing, since the terminal would show anything typed while echo is still on.
    for (int i = 0; i < 1000; ++i) {
      if (!echoOn()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool echoOnSoon() {
    for (int i = 0; i < 1000; ++i) {
      if (echoOn()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until the job is stopped or, with stopped false, running.
  bool waitJobStopped(bool stopped) {
    for (int i = 0; i < 1000; ++i) {
      std::string stat = readFile("/proc/" + std::to_string(job_) + "/stat");
      // The line reads like "123 (qel) T 122". The name in parentheses may itself hold spaces or
      // parentheses, so the last ")" is the fixed point: here it is at index 8 and the state two
      // further, at 10. Any letter but T counts as running.
      auto end = stat.rfind(')');
      if (end != std::string::npos && end + 2 < stat.size() &&
          (stat[end + 2] == 'T') == stopped) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The number is no longer the test's once the child has been collected, and -1 keeps TearDown
    // from signalling it.
    pid_ = -1;
    // Whatever the child wrote last is still in the terminal.
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // The test holds the slave side open, so the child's exit brings no end of file; 200 ms
      // without output count as the end.
      if (::poll(&p, 1, 200) <= 0) break;
      char buf[512];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
    }
    return status;
  }

  // Types the token and Enter at the prompt and waits for the end: the login succeeds with
  // that token, which never shows on the terminal, and echo is back on.
  void typeTokenAndWait(const std::string& token) {
    // The line feed stands for Enter and counts in the length: "pty-typed-token-6" has 17
    // characters, so 18 must be written.
    ASSERT_EQ(::write(master_, (token + "\n").data(), token.size() + 1),
              static_cast<ssize_t>(token.size() + 1));
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // Checked after wait(), which has collected the remaining output, so an echo that came late
    // would be seen too.
    EXPECT_EQ(output.find(token), std::string::npos) << output;
    EXPECT_TRUE(echoOn()) << "echo is switched back on";
    EXPECT_EQ(server.auths(), std::vector<std::string>{"Bearer " + token});
  }

  WorkspaceServer server;
  TempDir home;
  std::string bin_;
  pid_t pid_ = -1;
  // Stays -1 unless start() is called with asJob; the tests that signal the job depend on that.
  pid_t job_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string output;
};

TEST_F(PtyLogin, TypedTokenIsNotEchoed) {
  start({"login", "--url", server.url()});
  ASSERT_TRUE(readUntil("Personal access token for " + server.url() + ": ")) << output;
  // The prompt alone is not enough to start typing, as echo goes off after it.
  ASSERT_TRUE(waitEchoOff());
  const std::string token = "pty-typed-token-6";
  typeTokenAndWait(token);
  EXPECT_NE(output.find("Logged in to " + server.url() + " (2 workspaces: home, team)."),
            std::string::npos)
      << output;
  auto v = config::Load(home / ".config/qel/config.toml");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->token, token);
  EXPECT_EQ(modeOf(home / ".config/qel/config.toml"), 0600u);
}

TEST_F(PtyLogin, SignalWhileHiddenRestoresEcho) {
  start({"login", "--url", server.url()});
  ASSERT_TRUE(readUntil("Personal access token for ")) << output;
  ASSERT_TRUE(waitEchoOff());
  // Started without the shell in between, so pid_ is the program itself and receives the signal
  // directly.
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = wait();
  // The program must put echo back and then still die of the signal; leaving with an exit code
  // would hide from its caller what ended it.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(echoOn());
  EXPECT_TRUE(server.auths().empty());
}

// A job stopped at the prompt gives its shell a terminal with echo, as the shell had it;
// continued, it hides again what is typed, even though the shell left echo on meanwhile.
// Every way a job is stopped, one after the other: the user's Ctrl+Z, the stops for reading
// and writing the terminal from the background, and SIGSTOP, which the program never sees.
TEST_F(PtyLogin, StoppedAndContinuedJobKeepsTheTokenHidden) {
  start({"login", "--url", server.url()}, true);
  ASSERT_TRUE(readUntil("Personal access token for ")) << output;
  ASSERT_TRUE(waitEchoOff());
  // SIGSTOP cannot be caught, so the program has no chance to restore echo first; seen is false
  // there and that check is left out.
  struct stop {
    const char* how;
    std::function<void()> send;
    bool seen;  // the program can act on it
  };
  // Ctrl+Z is typed as the byte 0x1a, which the terminal turns into SIGTSTP for the foreground
  // group; the others are sent to the group directly. The last entry repeats Ctrl+Z to show that
  // stopping still works after the SIGSTOP round.
  const std::vector<stop> stops = {
      {"Ctrl+Z", [&] { ASSERT_EQ(::write(master_, "\x1a", 1), 1); }, true},
      {"SIGTTIN", [&] { ASSERT_EQ(::kill(-job_, SIGTTIN), 0); }, true},
      {"SIGTTOU", [&] { ASSERT_EQ(::kill(-job_, SIGTTOU), 0); }, true},
      {"SIGSTOP", [&] { ASSERT_EQ(::kill(-job_, SIGSTOP), 0); }, false},
      {"Ctrl+Z again", [&] { ASSERT_EQ(::write(master_, "\x1a", 1), 1); }, true},
  };
  for (const auto& s : stops) {
    SCOPED_TRACE(s.how);
    s.send();
    // The stop must have taken effect before the terminal is changed and SIGCONT is sent, or the
    // steps could overtake each other.
    ASSERT_TRUE(waitJobStopped(true));
    if (s.seen) {
      EXPECT_TRUE(echoOnSoon()) << "echo is back while the job is stopped";
    }
    // The shell's own settings while it reads the next command line.
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    // After SIGSTOP echo is still off, so it is switched on here in every round. The wait for echo
    // to go off then proves that the continued program did it, and not that it was left that way.
    t.c_lflag |= ECHO;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(::kill(-job_, SIGCONT), 0);
    ASSERT_TRUE(waitJobStopped(false));
    ASSERT_TRUE(waitEchoOff()) << "echo is off again once the job runs";
  }

  // Typed after five stops and continuations; the exit code checked in there is the program's own,
  // passed on by the shell.
  typeTokenAndWait("pty-typed-after-fg-7");
}

}  // namespace
}  // namespace qel::cli

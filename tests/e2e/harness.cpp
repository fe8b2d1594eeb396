/*
 * Runs qel for the end-to-end tests and hands back its exit code and both output streams. The
 * fixture seeds and starts a server first, because the environment it then builds needs the
 * server's URL. From there a run goes one of two ways with that same environment: run passes
 * through runEntry to runInProcess with in-memory streams, while runBin passes through runProcess
 * to a forked child behind three pipes. Restarting the server replaces the fixture's ids, and
 * useHttps also points the environment at the new address.
 */
#include "e2e/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/io.hpp"
#include "cli/cli.hpp"
#include "exec.hpp"

namespace qel::e2e {

namespace {

// Escapes for a double-quoted configuration value.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Resetting to -1 makes a second call harmless and tells the poll loop that this stream is
// finished.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& args, const Vars& env,
                     const std::string& stdinText) {
  // The early returns below leave code at its default of -1, the same value as for a child killed
  // by a signal.
  RunResult result;
  if (args.empty()) return result;
  // Writing to a child that stopped reading must fail, not kill the test.
  static const bool sigpipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipeIgnored;

  // Built before the fork, so the child has only to move its descriptors and exec.
  const testing::ExecImage image(args, env);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends; holding the write end of
  // its own stdin, it would never see end of input. The copies dup2 makes on 0, 1 and 2 stay open.
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    image.exec();
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int toChild = in[1], fromOut = out[0], fromErr = err[0];
  if (pid < 0) {
    closeFd(toChild);
    closeFd(fromOut);
    closeFd(fromErr);
    return result;
  }

  ::fcntl(toChild, F_SETFL, O_NONBLOCK);
  // The pipe is non-blocking because a blocked write here and a child blocked on its full output
  // pipe would wait for each other forever.
  std::size_t written = 0;
  if (stdinText.empty()) closeFd(toChild);
  char buf[8192];
  // Ends when both outputs are closed, not when the input is used up, so a child may exit without
  // reading all of it.
  while (fromOut >= 0 || fromErr >= 0) {
    pollfd fds[3];
    int n = 0;
    for (int fd : {fromOut, fromErr}) {
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    }
    if (toChild >= 0) fds[n++] = pollfd{toChild, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a hang-up alone must reach read, which returns 0 and
      // closes the stream.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == toChild) {
        auto w = ::write(toChild, stdinText.data() + written, stdinText.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A partial write goes on in a later round: after 65536 of 100000 bytes, 34464 remain.
        // Closing after the last byte gives the child its end of input.
        if ((w < 0 && errno != EAGAIN) || written == stdinText.size()) closeFd(toChild);
        continue;
      }
      auto r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == fromOut ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        closeFd(fds[i].fd == fromOut ? fromOut : fromErr);
      }
    }
  }
  closeFd(toChild);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string qelBinary() {
  const char* bin = std::getenv("QEL_BIN");
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
  EXPECT_NE(bin, nullptr) << "QEL_BIN must name the built qel binary";
  return bin != nullptr ? bin : "";
}

void E2ETest::SetUp() {
  // mkdtemp fills in the X characters in place, so pattern then holds the real directory name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qel-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  home = pattern;
  startServer({});
  env = {{"QEL_URL", server->url()},
         {"QEL_TOKEN", aliceToken},
         {"HOME", home.string()},
         {"XDG_CONFIG_HOME", (home / ".config").string()}};
}

void E2ETest::TearDown() {
  if (server) server->stop();
  // With an error code, a failed removal does not throw out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

void E2ETest::startServer(devserver::Options opts) {
  if (server) server->stop();
  server = std::make_unique<devserver::Server>(std::move(opts));
  // Seeding comes before start, so the first request already finds the fixture. Assigning to the
  // base part replaces all its ids and tokens at once.
  server->with([&](devserver::State& st) {
    static_cast<devserver::Standard&>(*this) = devserver::seedStandard(st);
  });
  auto started = server->start();
  ASSERT_TRUE(started) << started.error();
}

void E2ETest::useHttps() {
  auto dir = home / "pki";
  std::filesystem::create_directories(dir);
  auto pki = devserver::makeTestPki(dir.string());
  ASSERT_TRUE(pki) << pki.error();
  // Port 0 lets the system choose a free port, so the URL has to be read again after the start.
  startServer(devserver::Options{
      .host = "127.0.0.1", .port = 0, .certFile = pki->certFile, .keyFile = pki->keyFile});
  env["QEL_URL"] = server->url();
  env["SSL_CERT_FILE"] = pki->caFile;
}

// Matches the XDG_CONFIG_HOME that SetUp puts in env; a test that changes the variable does not
// move this path.
std::filesystem::path E2ETest::configPath() const {
  return home / ".config" / "qel" / "config.toml";
}

void E2ETest::writeConfig(const std::string& url, const std::string& token) {
  auto path = configPath();
  std::filesystem::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0700);
  {
    std::ofstream f(path, std::ios::trunc);
    f << "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
      << "url = " << quoted(url) << "\n"
      << "token = " << quoted(token) << "\n";
    ASSERT_TRUE(f.good()) << "cannot write " << path;
  }
  ::chmod(path.c_str(), 0600);
  env.erase("QEL_URL");
  env.erase("QEL_TOKEN");
}

RunResult E2ETest::run(const std::vector<std::string>& args, const std::string& stdinText) {
  return runEntry([&](cli::Env e) { return cli::Run(args, std::move(e)); }, stdinText);
}

RunResult runInProcess(const Vars& env, const std::string& stdinText,
                       const std::function<int(cli::Env)>& entry,
                       std::function<std::function<void()>()> hideInput) {
  // Shared with the Env, so the text can still be read after entry has taken the Env over.
  auto out = std::make_shared<io::StringWriter>();
  auto err = std::make_shared<io::StringWriter>();
  cli::Env e;
  e.Stdin = std::make_shared<io::StringReader>(stdinText);
  e.Stdout = out;
  e.Stderr = err;
  e.Getenv = [vars = env](std::string_view key) {
    auto it = vars.find(std::string(key));
    // An unset variable reads as an empty string.
    return it != vars.end() ? it->second : std::string();
  };
  e.GOOS = "linux";
  if (!hideInput) hideInput = [] { return std::function<void()>(); };
  e.HideInput = std::move(hideInput);
  RunResult r;
  r.code = entry(std::move(e));
  r.out = out->str();
  r.err = err->str();
  return r;
}

RunResult E2ETest::runEntry(const std::function<int(cli::Env)>& entry,
                            const std::string& stdinText) {
  // libcurl takes its trust store from the process environment, so these follow env while
  // the run lasts, as they would for a child process.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* key : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    // Copied at once, as setenv may invalidate the pointer; nullopt keeps unset apart from set but
    // empty.
    const char* before = std::getenv(key);
    saved.emplace_back(key, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
    auto it = env.find(key);
    if (it != env.end()) {
      ::setenv(key, it->second.c_str(), 1);
    } else {
      ::unsetenv(key);
    }
  }
  RunResult r = runInProcess(env, stdinText, entry, [this]() -> std::function<void()> {
    ++hideInputCalls;
    return {};
  });
  for (const auto& [key, value] : saved) {
    if (value) {
      ::setenv(key.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(key.c_str());
    }
  }
  return r;
}

RunResult E2ETest::runBin(const std::vector<std::string>& args, const std::string& stdinText) {
  std::vector<std::string> argv{qelBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, env, stdinText);
}

}  // namespace qel::e2e

// The built binary and its standard output: a reader that went away, a full disk, a memory
// limit, and a token on the command line.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/calls.hpp"
#include "e2e/faults.hpp"
#include "e2e/harness.hpp"
#include "exec.hpp"

namespace qel::e2e {
namespace {

using namespace std::chrono_literals;

// A child qel with standard output on a descriptor of the test's choosing (a pipe nobody
// reads, /dev/full), standard input empty, standard error collected, and SIGPIPE as a
// fresh process has it (the test runner ignores it, and children would inherit that).
class Child {
 public:
  Child(const std::vector<std::string>& args, const Vars& env, int stdoutFd) {
    std::vector<std::string> all{qelBinary()};
    all.insert(all.end(), args.begin(), args.end());
    const testing::ExecImage image(std::move(all), env);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(stdoutFd, 1);
      ::dup2(err[1], 2);
      image.exec();
    }
    ::close(err[1]);
    errFd_ = err[0];
  }
  ~Child() { (void)wait(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Collects standard error until the child ends; the exit code, or 128 + the signal.
  RunResult wait() {
    if (pid_ <= 0) return result_;
    char buf[4096];
    for (ssize_t n; (n = ::read(errFd_, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      result_.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(errFd_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = 0;
    return result_;
  }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  RunResult result_;
};

// A pipe whose reading end is closed before the child writes its first byte.
RunResult intoClosedPipe(const std::vector<std::string>& args, const Vars& env) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return {};
  ::close(p[0]);
  Child child(args, env, p[1]);
  ::close(p[1]);
  return child.wait();
}

RunResult intoFullDisk(const std::vector<std::string>& args, const Vars& env) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) return {};
  Child child(args, env, full);
  ::close(full);
  return child.wait();
}

devserver::NewTask newTask(std::string workspace, std::string title,
                           std::optional<std::string> dueOn = std::nullopt) {
  devserver::NewTask t;
  t.workspace = std::move(workspace);
  t.title = std::move(title);
  t.dueOn = std::move(dueOn);
  return t;
}

using Streams = E2ETest;

// `qel add - < list | head -n 1`: the reader is gone after one line, the work is not.
TEST_F(Streams, AReaderThatWentAwayStopsNoBatch) {
  auto third = server->addTask(newTask("team", "Third"));
  auto before = server->requests().size();
  auto added = intoClosedPipe({"add", "--item", "A", "--item", "B", "--item", "C"}, env);
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(calls(*server).size() - before, 3u);
  for (auto title : {"A", "B", "C"}) {
    bool made = false;
    server->with([&](devserver::State& st) {
      for (const auto& t : st.tasks) made = made || t.title == title;
    });
    EXPECT_TRUE(made) << title;
  }

  auto moved = intoClosedPipe({"mv", "5", "8", std::to_string(third.number), "-p", "#2"}, env);
  EXPECT_EQ(moved.code, 0) << moved.err;
  EXPECT_EQ(moved.err, "");
  for (const std::string& ref :
       {std::string("5"), std::string("8"), std::to_string(third.number)}) {
    auto t = server->task(ref);
    ASSERT_TRUE(t) << ref;
    EXPECT_EQ(t->parentId, std::optional<std::string>(release.id)) << ref;
  }
}

TEST_F(Streams, AResultThatCouldNotBeWrittenIsAFailure) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"ls"}, {"show", "2"}, {"tag", "ls"}, {"ls", "--json"}}) {
    auto r = intoFullDisk(args, env);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.err, "qel " + args[0] + ": writing output: no space left on device\n");
  }
}

// The write error joins the run's other failures, and their exit code holds.
TEST_F(Streams, AFailedWriteKeepsTheOtherFailuresAndTheirCode) {
  devserver::Injection refused;
  refused.method = "GET";
  refused.pathPrefix = "/api/v1/tasks/5";
  refused.status = 401;
  refused.body = R"({"title":"Token expired","status":401})";
  server->inject(refused);
  auto r = intoFullDisk({"done", "--json", "8", "5"}, env);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "qel done: 5: Token expired\nwriting output: no space left on device\n");
  EXPECT_EQ(server->task("8")->status, "done");
}

// One 1 MiB slug in a view of thousands of rows: the output stays near the answer's size,
// and no abort even under a memory limit.
TEST_F(Streams, OneWideCellDoesNotPadEveryRow) {
  std::string wide(1 << 20, 'w');
  auto wideId = server->addWorkspace(wide, "Wide");
  server->addMember(wideId, alice, devserver::Role::admin);
  server->addTask(newTask(wideId, "Wide one", "2026-03-10"));
  for (int i = 0; i < 4000; ++i) {
    server->addTask(newTask("team", "Row", "2026-03-10"));
  }
  auto asJSON = runBin({"ls", "--json"});
  ASSERT_EQ(asJSON.code, 0) << asJSON.err;
  auto text = runBin({"ls"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_LT(text.out.size(), 2 * asJSON.out.size());
  EXPECT_NE(text.out.find("Wide one"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__)
  auto limited = runProcess({"/usr/bin/prlimit", "--as=1073741824", qelBinary(), "ls"}, env);
  EXPECT_EQ(limited.code, 0) << limited.err;
  EXPECT_EQ(limited.out, text.out);
#endif
}

// `login --token T`: T is out of /proc/PID/cmdline while the token is being checked.
TEST_F(Streams, ATokenOnTheCommandLineIsBlankedAtOnce) {
  const std::string token = aliceToken;
  server->delay("GET", "/api/v1/workspaces", 1500ms);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  Child child({"login", "--url", server->url(), "--token", token}, env, null);
  ::close(null);
  // Once the request is in, the arguments have been read.
  for (int i = 0; i < 1000 && server->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(server->requests().empty());
  std::ifstream f("/proc/" + std::to_string(child.pid()) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("--token"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(token), std::string::npos) << cmdline;
  auto r = child.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  // The blanked copy is not the one the program uses: the token was stored as given.
  EXPECT_NE(readFile(configPath()).find(token), std::string::npos);

  // The --flag=value form too.
  server->delay("GET", "/api/v1/workspaces", 1500ms);
  server->clearRequests();
  null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Child joined({"login", "--token=" + token, "--url", server->url()}, env, null);
  ::close(null);
  for (int i = 0; i < 1000 && server->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream g("/proc/" + std::to_string(joined.pid()) + "/cmdline", std::ios::binary);
  cmdline.assign(std::istreambuf_iterator<char>(g), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("--token="), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(token), std::string::npos) << cmdline;
  EXPECT_EQ(joined.wait().code, 0);
}

}  // namespace
}  // namespace qel::e2e

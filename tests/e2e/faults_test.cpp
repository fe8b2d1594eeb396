// Every command that talks to the service, against every way the service or the network can
// fail: exit code, one error line, no output, the configuration file as it was, and no request
// repeated.

#include "e2e/faults.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/client.hpp"
#include "base/io.hpp"
#include "cli/cli.hpp"
#include "e2e/answer.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {

// --- helpers shared with the token-safety tests ---------------------------------------------

FaultyTransport::FaultyTransport(std::string method, std::string pathPrefix, std::string goodBase,
                                 std::string faultyBase, std::chrono::milliseconds faultyTimeout)
    : method_(std::move(method)),
      pathPrefix_(std::move(pathPrefix)),
      goodBase_(std::move(goodBase)),
      faultyBase_(std::move(faultyBase)),
      normal_(api::newTransport(std::chrono::seconds(30))),
      faulty_(api::newTransport(faultyTimeout)) {}

Result<api::HttpResponse> FaultyTransport::send(const api::HttpRequest& req) {
  std::string path = req.url.starts_with(goodBase_) ? req.url.substr(goodBase_.size()) : req.url;
  path = path.substr(0, path.find('?'));
  if (req.method != method_ || !path.starts_with(pathPrefix_)) return normal_->send(req);
  ++hits;
  if (faultyBase_.empty()) return faulty_->send(req);
  api::HttpRequest moved = req;
  moved.url = faultyBase_ + req.url.substr(goodBase_.size());
  return faulty_->send(moved);
}

RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot bind a loopback socket";
    return;
  }
  port_ = ntohs(addr.sin_port);
  // A socket that is bound but does not listen refuses every connection, and keeps the port
  // from being taken by anyone else meanwhile.
  if (answer_.empty()) return;
  if (::listen(fd_, 8) != 0) {
    ADD_FAILURE() << "cannot listen on a loopback socket";
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ++connections;
    // The whole request first: closing with unread bytes would reset the connection rather
    // than end the answer early.
    std::string in;
    char buf[4096];
    std::size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      auto n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      auto end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        std::istringstream lines(in.substr(0, end));
        for (std::string line; std::getline(lines, line);) {
          if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
            length = std::stoul(line.substr(15));
          }
        }
        want = end + 4 + length;
      }
    }
    // In pieces, as the client reads; a client that hangs up early ends the answer.
    for (std::size_t off = 0; off < answer_.size();) {
      auto w = ::send(c, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    ::close(c);
  }
}

RunResult runWith(const Vars& env, const std::shared_ptr<api::Transport>& transport,
                  const std::vector<std::string>& args, const std::string& stdinText) {
  return runInProcess(env, stdinText, [&](cli::Env e) {
    e.HTTPClient = transport;
    return cli::Run(args, std::move(e));
  });
}

namespace {

// A command and the one request of it that meets the fault: the write of a changing command,
// the read that carries the result of the others.
struct Target {
  std::string label;
  std::vector<std::string> args;
  std::string method;
  std::string pathPrefix;
  bool write = false;

  // A failed case is reported by its label.
  friend void PrintTo(const Target& t, std::ostream* os) { *os << t.label; }
};

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"ls", {"ls"}, "GET", "/api/v1/views/today"},
      {"lsUpcoming", {"ls", "--upcoming"}, "GET", "/api/v1/views/upcoming"},
      {"show", {"show", "1"}, "GET", "/api/v1/tasks/1"},
      {"done", {"done", "1"}, "POST", "/api/v1/tasks/", true},
      {"rm", {"rm", "1"}, "DELETE", "/api/v1/tasks/", true},
      // #3 is a subtask: taking it out from under its parent is a real change.
      {"mv", {"mv", "3", "-p", "none"}, "POST", "/api/v1/tasks/", true},
      {"edit", {"edit", "1", "--title", "x"}, "PATCH", "/api/v1/tasks/", true},
      {"add", {"add", "text"}, "POST", "/api/v1/quick_add", true},
      {"tagLs", {"tag", "ls", "-w", "team"}, "GET", "/api/v1/workspaces/team/tags"},
      {"categoryLs", {"category", "ls", "-w", "team"}, "GET", "/api/v1/workspaces/team/categories"},
      {"priorityLs", {"priority", "ls", "-w", "team"}, "GET", "/api/v1/workspaces/team/priority"},
      {"login", {"login", "--token", "@TOKEN@"}, "GET", "/api/v1/workspaces"},
  };
  return all;
}

enum class Fault {
  problem500,
  html500,
  garbage200,
  truncated200,
  refused,
  cutOff,
  oversized,
  slow,
  redirectLoop,
  unauthorized,
  forbidden,
};

struct FaultCase {
  std::string label;
  Fault fault;
  int code;
  std::string says;  // a part of the error line that shows the cause was reported

  friend void PrintTo(const FaultCase& f, std::ostream* os) { *os << f.label; }
};

const std::vector<FaultCase>& faults() {
  static const std::vector<FaultCase> all = {
      {"Problem500", Fault::problem500, 1, "Backend exploded"},
      {"Html500", Fault::html500, 1, "Internal Server Error"},
      {"Garbage200", Fault::garbage200, 1, "unexpected"},
      {"Truncated200", Fault::truncated200, 1, "unexpected"},
      {"Refused", Fault::refused, 1, "connect"},
      {"CutOff", Fault::cutOff, 1, "transfer closed"},
      {"Oversized", Fault::oversized, 1, "unexpected"},
      {"Slow", Fault::slow, 1, "timed out"},
      {"RedirectLoop", Fault::redirectLoop, 1, "stopped after 10 redirects"},
      {"Unauthorized", Fault::unauthorized, 3, "Token expired"},
      {"Forbidden", Fault::forbidden, 3, "missing scope"},
  };
  return all;
}

// The stand-in holds a slow answer this long; the client gives up well before, yet late
// enough that the request has reached the stand-in even on a busy machine.
constexpr std::chrono::milliseconds kSlowAnswer{1500};
constexpr std::chrono::milliseconds kShortTimeout{400};

class FaultMatrix : public E2ETest,
                    public ::testing::WithParamInterface<std::tuple<Target, FaultCase>> {};

TEST_P(FaultMatrix, FailsCleanly) {
  const auto& [target, fc] = GetParam();
  writeConfig(server->url(), aliceToken);
  const auto config = configPath();
  const std::string configBefore = readFile(config);
  const unsigned modeBefore = modeOf(config);

  auto inject = [&](int status, std::string body, std::string type, devserver::Pairs headers = {}) {
    auto a = answer(target.method, target.pathPrefix, status, std::move(body), std::move(type));
    a.headers = std::move(headers);
    a.times = -1;  // a repeated request meets the same fault
    server->inject(std::move(a));
  };
  std::unique_ptr<RawServer> elsewhere;
  std::string faultyBase;
  auto timeout = std::chrono::milliseconds(std::chrono::seconds(30));
  switch (fc.fault) {
    case Fault::problem500:
      inject(500, R"({"title":"Backend exploded","detail":"try again later","status":500})",
             "application/problem+json");
      break;
    case Fault::html500:
      inject(500, "<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
      break;
    case Fault::garbage200:
      inject(200, "<html>not json at all", "application/json");
      break;
    case Fault::truncated200:
      inject(200, R"({"data":{"id":"x","title":"cut)", "application/json");
      break;
    case Fault::refused:
      elsewhere = std::make_unique<RawServer>("");
      faultyBase = elsewhere->url();
      break;
    case Fault::cutOff:
      elsewhere = std::make_unique<RawServer>(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
          R"({"data":{"id":")");
      faultyBase = elsewhere->url();
      break;
    case Fault::oversized: {
      // A body past the 32 MiB cap: read up to it, then refused as the cut-off text it is.
      const std::string body =
          R"({"data":{"id":"x","title":")" + std::string(33u << 20, 'y') + R"("}})";
      elsewhere = std::make_unique<RawServer>(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
      faultyBase = elsewhere->url();
      break;
    }
    case Fault::slow:
      server->delay(target.method, target.pathPrefix, kSlowAnswer, -1);
      timeout = kShortTimeout;
      break;
    case Fault::redirectLoop:
      // 307 keeps the method, so a write keeps meeting the loop too.
      inject(307, "", "", {{"Location", "?again"}});
      break;
    case Fault::unauthorized:
      inject(401, R"({"title":"Token expired","status":401})", "application/problem+json");
      break;
    case Fault::forbidden:
      inject(403, R"({"title":"Forbidden","detail":"missing scope tasks:write","status":403})",
             "application/problem+json");
      break;
  }
  auto transport = std::make_shared<FaultyTransport>(target.method, target.pathPrefix,
                                                     server->url(), faultyBase, timeout);
  std::vector<std::string> args = target.args;
  for (auto& a : args) {
    if (a == "@TOKEN@") a = aliceToken;
  }
  auto r = runWith(env, transport, args);

  EXPECT_EQ(r.code, fc.code) << r.err;
  const std::string prefix = "qel " + args[0] + ": ";
  EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
  EXPECT_NE(r.err.find(fc.says), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.out.find(aliceToken), std::string::npos);
  EXPECT_EQ(r.err.find(aliceToken), std::string::npos) << r.err;

  EXPECT_EQ(readFile(config), configBefore);
  EXPECT_EQ(modeOf(config), modeBefore);

  // Only conflicts are tried again, and none of these is one.
  EXPECT_EQ(transport->hits, 1);
  int atStandIn = 0, writesAtStandIn = 0;
  for (const auto& req : server->requests()) {
    if (req.method == target.method && req.path.starts_with(target.pathPrefix)) ++atStandIn;
    if (req.method != "GET") ++writesAtStandIn;
  }
  int expectAtStandIn = 1;
  if (fc.fault == Fault::refused || fc.fault == Fault::cutOff || fc.fault == Fault::oversized) {
    expectAtStandIn = 0;
  }
  if (fc.fault == Fault::redirectLoop) expectAtStandIn = 11;  // the request and 10 redirects
  EXPECT_EQ(atStandIn, expectAtStandIn);
  EXPECT_EQ(writesAtStandIn, target.write ? expectAtStandIn : 0);
  if (fc.fault == Fault::cutOff || fc.fault == Fault::oversized) {
    EXPECT_EQ(elsewhere->connections.load(), 1);
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Target, FaultCase>>& info) {
  return std::get<0>(info.param).label + "_" + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(targets()),
                                            ::testing::ValuesIn(faults())),
                         caseName);

}  // namespace
}  // namespace qel::e2e

#pragma once
// The stand-in service as a library: a real HTTP(S) server on loopback, running in background
// threads, with an in-memory State and controls for tests (fixtures, injected answers, forced
// conflicts, changes between a read and the next write, delays, view filters, a request log).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/model.hpp"

namespace qel::devserver {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port
  // Both set: HTTPS with this PEM certificate (chain) and key.
  std::string certFile;
  std::string keyFile;
  // Keep every request in the log (tests read it); a long-running server can do without.
  bool recordRequests = true;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct LoggedRequest {
  std::string method;
  std::string path;      // as sent, percent-encoding kept, without the query
  std::string rawQuery;  // as sent, without the "?"
  Pairs query;           // decoded, in the order sent
  Pairs headers;
  std::string body;
  int status = 0;    // of the answer; 0 while it is being answered
  uint64_t seq = 0;  // order of arrival, from 1

  // The first header of that name (any case); empty when none.
  std::string header(std::string_view name) const;
  // Every decoded value of a query key, in order.
  std::vector<std::string> queryValues(std::string_view key) const;
};

// An answer given instead of the service's own.
struct Injection {
  std::string method;      // empty: any
  std::string pathPrefix;  // matched against the raw path and the decoded path
  int status = 500;
  std::string body;
  std::string contentType = "application/problem+json";
  Pairs headers;
  int times = 1;  // how many matching requests get it; negative: all of them
  // Sent in pieces of unknown total length (chunked) instead of with a Content-Length.
  bool chunked = false;
};

class Server {
 public:
  explicit Server(Options opts = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving in background threads; the error text on failure.
  std::expected<void, std::string> start();
  // Stops serving and waits for the threads; safe to call twice.
  void stop();
  // "http://127.0.0.1:PORT" (https with a certificate); empty before start.
  std::string url() const;
  int port() const;

  // Runs f on the state under the lock: fixtures and any inspection or change a test needs.
  // f must not call back into the Server.
  void with(const std::function<void(State&)>& f);

  // --- fixture shortcuts (each takes the lock).
  std::string addUser(std::string email, std::string name = "");
  std::string addWorkspace(std::string slug, std::string name, std::string kind = "team",
                           std::string personalFor = "");
  void addMember(std::string_view workspace, std::string_view userId, Role role);
  std::string addToken(std::string_view userId,
                       std::vector<std::string> scopes = {std::string(kRead), std::string(kWrite)},
                       std::string value = "");
  std::string addTag(std::string_view workspace, std::string name,
                     std::optional<std::string> color = std::nullopt);
  std::string addCategory(std::string_view workspace, std::string name,
                          std::optional<std::string> parentId = std::nullopt);
  Created addTask(const NewTask& wanted);
  void setToday(std::string_view date);
  // A copy of a task as it stands now (by "#n", "n" or id); empty optional when missing.
  std::optional<Task> task(std::string_view ref);

  // --- controls.
  void inject(Injection answer);
  // Holds every request whose method and path match for this long before answering it.
  void delay(std::string method, std::string pathPrefix, std::chrono::milliseconds d,
             int times = 1);
  enum class Report { currentVersion, noVersion };
  // The next n writes of the task are refused as conflicts, with or without
  // "current_lock_version". The task itself is left alone.
  void forceConflicts(std::string_view ref, int n, Report report = Report::currentVersion);
  // After the next read (GET) of the task has been answered, change it as another client
  // would: run change on it and give it a new lock version. One-shot.
  void afterNextRead(std::string_view ref, std::function<void(Task&)> change);
  // Right after the next request matching method (empty: any) and path prefix has been
  // answered, run change on the state, as another client would. One-shot.
  void afterNext(std::string method, std::string pathPrefix, std::function<void(State&)> change);
  // Which filters a view applies and names in meta.filters (see ViewFilters).
  void setViewFilters(std::string_view view, ViewFilters filters);

  // --- the request log.
  std::vector<LoggedRequest> requests() const;
  // Also forgets the connections counted so far.
  void clearRequests();
  // How many connections requests arrived on since start or clearRequests (a connection
  // that sent nothing is not counted).
  std::size_t connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Seeds the data of the demo (an inbox and a team workspace, tasks due today, tomorrow and next
// week, one with subtasks, tags, a small category tree) and returns a token of its user.
std::string seedDemo(State& st);

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// written as PEM files into dir.
struct TestPki {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  // Keep every request in the log (tests read it); a long-running server can do without.
  bool recordRequests = true;
};
std::expected<TestPki, std::string> makeTestPki(const std::string& dir);

}  // namespace qel::devserver

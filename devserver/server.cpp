// The HTTP side of the stand-in service: cpp-httplib in background threads, the request log,
// injected answers and delays, and the dispatch into the routes under one mutex.

#include "devserver/server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// Returns -1 for a character that is no hex digit, which percentDecode takes as a malformed
// escape.
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Malformed escapes are kept as they stand, so "100%" and "%zz" come through unchanged. "a%20b+c"
// gives "a b c" when plusIsSpace is set and "a b+c" when it is not.
std::string percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside s: in "%4" the test is 2 < 2, so the percent sign is copied
    // literally.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own increment passes the percent sign.
        i += 2;
        continue;
      }
    }
    out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
  }
  return out;
}

// Calls f with each part of s between the separators, empty parts left out.
template <typename F>
void forEachPart(std::string_view s, char separator, F f) {
  while (!s.empty()) {
    auto at = s.find(separator);
    // Without a separator, at is npos and substr takes the whole rest.
    auto part = s.substr(0, at);
    // A separator in last place leaves substr(size), which is valid and empty, so the loop ends.
    s = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
    if (!part.empty()) f(part);
  }
}

// Splits first and decodes afterwards, so an encoded & or = stays inside its value: "q=a%26b&x"
// gives q with "a&b" and x with an empty value. Repeated keys are kept in order.
Pairs parseQuery(std::string_view raw) {
  Pairs out;
  forEachPart(raw, '&', [&out](std::string_view part) {
    auto eq = part.find('=');
    auto key = part.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    out.emplace_back(percentDecode(key, true), percentDecode(value, true));
  });
  return out;
}

// A plain text prefix, not a segment match: "/api/v1/tasks/1" also matches "/api/v1/tasks/12". An
// empty prefix matches every path.
bool prefixMatches(std::string_view prefix, const LoggedRequest& r, std::string_view decoded) {
  return r.path.starts_with(prefix) || decoded.starts_with(prefix);
}

// Whether a test's rule (an injection, a delay, a hook) is meant for this request.
template <typename Rule>
bool applies(const Rule& rule, const LoggedRequest& r, std::string_view decodedPath) {
  return (rule.method.empty() || rule.method == r.method) &&
         prefixMatches(rule.pathPrefix, r, decodedPath);
}

// A request as the log keeps it, not yet numbered.
LoggedRequest logEntry(const httplib::Request& req) {
  LoggedRequest entry;
  entry.method = req.method;
  // When there is no query, q is npos and the substr below keeps the whole target as path.
  auto q = req.target.find('?');
  entry.path = req.target.substr(0, q);
  if (q != std::string::npos) entry.rawQuery = req.target.substr(q + 1);
  entry.query = parseQuery(entry.rawQuery);
  for (const auto& [k, v] : req.headers) {
    // httplib adds these itself; they were not sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
      continue;
    entry.headers.emplace_back(k, v);
  }
  entry.body = req.body;
  return entry;
}

// A path's segments, each percent-decoded, and the decoded path they make.
struct Segments {
  std::vector<std::string> segs;
  std::string decoded;
};

// Splitting comes before decoding, so "%2F" stays within one segment. "/api/v1/tasks/%231" gives
// api, v1, tasks and #1, with "/api/v1/tasks/#1" as decoded path. Doubled and trailing slashes
// disappear from both results.
Segments segmentsOf(std::string_view path) {
  Segments out;
  forEachPart(path, '/', [&out](std::string_view part) {
    // In a path a plus sign is a literal character, unlike in a query.
    out.segs.push_back(percentDecode(part, false));
    out.decoded += "/" + out.segs.back();
  });
  return out;
}

// The reply into httplib's response: an injected chunked answer in pieces of unknown total
// length, anything else with its length.
void write(httplib::Response& res, Reply reply, bool chunked) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  if (chunked) {
    // httplib calls the provider after the handler has returned, so the lambda has to own the
    // body; a reference to reply would dangle.
    res.set_chunked_content_provider(
        reply.contentType, [body = std::move(reply.body)](size_t at, httplib::DataSink& sink) {
          if (at >= body.size()) {
            sink.done();
            return true;
          }
          // Sends at most 65536 bytes a call. A body of 100000 bytes goes out as 65536 and 34464,
          // and the next call, with at equal to 100000, ends the stream.
          return sink.write(body.data() + at, std::min<size_t>(body.size() - at, 64 << 10));
        });
  } else if (!reply.body.empty() || !reply.contentType.empty()) {
    // Reached when there is a body or a content type; a reply with neither, such as a bare 204,
    // gets no content set at all.
    res.set_content(reply.body, reply.contentType.empty() ? "application/json" : reply.contentType);
  }
}

// A change waiting for its request; settle removes it before running it, so it runs once.
struct Hook {
  std::string method;
  std::string pathPrefix;
  std::function<void(State&)> change;
};

struct Delay {
  std::string method;
  std::string pathPrefix;
  std::chrono::milliseconds wait{0};
  // Counts down with each match and the entry goes when it reaches 0; an entry that starts at 0 or
  // below is never removed.
  int times = 1;
};

}  // namespace

// A missing header and one sent with an empty value give the same result.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (sameFolded(k, name)) return v;
  }
  return "";
}

std::vector<std::string> LoggedRequest::queryValues(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// The mutex mu guards state, log, seq, peers, injections, delays and hooks, which the request
// threads and the test's own thread share. The listener, thread, port and url belong to start and
// stop, which handle them without the lock.
struct Server::Impl {
  Options opts;
  // Mutable because the const readers of the log and of the connections lock it too.
  mutable std::mutex mu;
  State state;
  std::vector<LoggedRequest> log;
  uint64_t seq = 0;
  // The client ends of the connections requests arrived on: one per connection.
  std::set<std::pair<std::string, int>> peers;
  // Rules are tried in the order they were added, and the first match alone takes effect.
  std::vector<Injection> injections;
  std::vector<Delay> delays;
  std::vector<Hook> hooks;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  // Atomic because the listening thread sets it while start polls it without the lock.
  std::atomic<bool> listenEnded{false};
  int port = 0;
  std::string url;

  // What a test asked for this request: an answer of its own, a wait before answering.
  struct Planned {
    std::optional<Injection> injected;
    std::chrono::milliseconds wait{0};
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  // Numbers the request, logs it and takes the delay and the injected answer meant for it.
  Planned admit(LoggedRequest& entry, const Segments& path, const httplib::Request& req);
  // The service's answer to an /api/v1 request, or "no such endpoint".
  Reply answer(const LoggedRequest& entry, const Segments& path, const std::string& auth);
  // Once answered: runs the first hook meant for the request and logs its status.
  void settle(const LoggedRequest& entry, const Segments& path, int status);
};

// Takes the lock up to three times, in admit, answer and settle, and never holds it between them.
// Other requests can therefore run in the gaps, and a delayed one may be answered after requests
// that arrived later.
void Server::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest entry = logEntry(req);
  const Segments path = segmentsOf(entry.path);
  Planned planned = admit(entry, path, req);
  // Sleeps without the lock; holding it would stall every other request and the test's own calls.
  if (planned.wait.count() > 0) std::this_thread::sleep_for(planned.wait);

  Reply reply;
  // An injected answer bypasses the routes, so the request itself reads and changes nothing in the
  // state.
  if (planned.injected) {
    reply.status = planned.injected->status;
    reply.body = planned.injected->body;
    reply.contentType = planned.injected->contentType;
    reply.headers = planned.injected->headers;
  } else {
    reply = answer(entry, path, req.get_header_value("Authorization"));
  }
  // Copied now because reply is moved away on the next line and settle still needs the status.
  const int status = reply.status;
  write(res, std::move(reply), planned.injected && planned.injected->chunked);
  // httplib sends the response once this handler returns, so a hook's change is in place before
  // the client sees the answer and can send its next request.
  settle(entry, path, status);
}

Server::Impl::Planned Server::Impl::admit(LoggedRequest& entry, const Segments& path,
                                          const httplib::Request& req) {
  Planned planned;
  std::lock_guard lock(mu);
  // Written through the reference so that settle can find the log entry again by this number. It
  // counts up even when nothing is recorded.
  entry.seq = ++seq;
  if (opts.recordRequests) {
    // The copy goes in with status 0, which settle fills in later.
    log.push_back(entry);
    // Requests on a kept-alive connection share the client's address and port, so the set counts
    // them once.
    peers.emplace(req.remote_addr, req.remote_port);
  }
  for (auto it = delays.begin(); it != delays.end(); ++it) {
    if (applies(*it, entry, path.decoded)) {
      planned.wait = it->wait;
      // Erasing invalidates the iterator; the break that follows keeps the loop from using it.
      if (it->times > 0 && --it->times == 0) delays.erase(it);
      break;
    }
  }
  for (auto it = injections.begin(); it != injections.end(); ++it) {
    if (applies(*it, entry, path.decoded)) {
      // Copied before the entry may be erased, as the answer is used after the lock is gone.
      planned.injected = *it;
      if (it->times > 0 && --it->times == 0) injections.erase(it);
      break;
    }
  }
  return planned;
}

Reply Server::Impl::answer(const LoggedRequest& entry, const Segments& path,
                           const std::string& auth) {
  const auto& segs = path.segs;
  if (segs.size() < 2 || segs[0] != "api" || segs[1] != "v1") return notFound("no such endpoint");
  std::lock_guard lock(mu);
  Call c;
  c.method = entry.method;
  // Drops "api" and "v1": /api/v1/tasks/7/move reaches the route as tasks, 7, move.
  c.segs.assign(segs.begin() + 2, segs.end());
  c.query = entry.query;
  c.body = entry.body;
  // The whole route runs under the lock, so no other request can come between a lock version check
  // and the write that relies on it.
  return route(state, c, auth);
}

void Server::Impl::settle(const LoggedRequest& entry, const Segments& path, int status) {
  std::lock_guard lock(mu);
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (applies(*it, entry, path.decoded)) {
      // Moved out first, since erasing the entry destroys it. The change then runs under the lock
      // and must not call the Server, whose mutex is not recursive.
      auto change = std::move(it->change);
      hooks.erase(it);
      change(state);
      break;
    }
  }
  // Searches from the newest entry, where a request just answered is likely to be. Nothing matches
  // when recording is off or the log was cleared meanwhile, and the status is then dropped.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->seq == entry.seq) {
      it->status = status;
      break;
    }
  }
}

Server::Server(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
}

// Stopping joins the listening thread; destroying a thread that is still joinable would end the
// program.
Server::~Server() {
  stop();
}

// On each failure im.http is left null, so start can be tried again. A start after stop keeps the
// state, the log and the pending rules.
std::expected<void, std::string> Server::start() {
  auto& im = *impl_;
  if (im.http) return std::unexpected("the server is running already");
  // One file alone already selects https, so that half a configuration is reported as an error
  // instead of quietly serving plain http.
  bool tls = !im.opts.certFile.empty() || !im.opts.keyFile.empty();
  if (tls) {
    if (im.opts.certFile.empty() || im.opts.keyFile.empty()) {
      return std::unexpected("https needs both a certificate and a key");
    }
    auto ssl =
        std::make_unique<httplib::SSLServer>(im.opts.certFile.c_str(), im.opts.keyFile.c_str());
    if (!ssl->is_valid()) {
      return std::unexpected(
          fmt::format("cannot use certificate {} with key {}", im.opts.certFile, im.opts.keyFile));
    }
    im.http = std::move(ssl);
  } else {
    im.http = std::make_unique<httplib::Server>();
  }
  // Captures the Impl, which lives on the heap at a fixed address and outlasts the listener
  // because stop joins the thread first.
  auto handler = [&im](const httplib::Request& req, httplib::Response& res) {
    im.handle(req, res);
  };
  for (auto add : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Patch,
                   &httplib::Server::Put, &httplib::Server::Delete, &httplib::Server::Options}) {
    (im.http.get()->*add)(".*", handler);
  }
  // qel reuses its connection for a read and the write after it; without this the second
  // answer waits for the peer's delayed acknowledgement.
  im.http->set_tcp_nodelay(true);
  // Closes a connection that has been idle for one second.
  im.http->set_keep_alive_timeout(1);
  // httplib closes a connection after 5 requests by default; a run of qel may send more, and
  // the tests count the connections a run opens.
  im.http->set_keep_alive_max_count(100);
  // The limit on a request body is 8 MiB.
  im.http->set_payload_max_length(8 << 20);
  // httplib's default also sets SO_REUSEPORT, which would let a second server share a port
  // that is in use instead of failing.
  im.http->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });

  // Port 0 lets the system pick a free port and yields its number; a fixed port yields itself, or
  // -1 when binding fails.
  int port = im.opts.port == 0
                 ? im.http->bind_to_any_port(im.opts.host)
                 : (im.http->bind_to_port(im.opts.host, im.opts.port) ? im.opts.port : -1);
  if (port <= 0) {
    im.http.reset();
    return std::unexpected(fmt::format("cannot listen on {} port {}", im.opts.host, im.opts.port));
  }
  im.port = port;
  auto host = im.opts.host.find(':') != std::string::npos ? "[" + im.opts.host + "]" : im.opts.host;
  im.url = fmt::format("{}://{}:{}", tls ? "https" : "http", host, port);
  {
    // The task renderer reads baseURL for its links, so it has to be set before the first request
    // is served.
    std::lock_guard lock(im.mu);
    im.state.baseURL = im.url;
  }
  // Cleared for a restart, as the previous run left it true and the wait below would end at once.
  im.listenEnded = false;
  im.thread = std::thread([&im] {
    im.http->listen_after_bind();
    im.listenEnded = true;
  });
  // httplib's stop() does nothing until its loop runs; wait for it, so that a stop right after
  // start cannot leave the thread in accept() for good. Connections queue meanwhile anyway.
  while (!im.http->is_running() && !im.listenEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

// The listener may be freed only after the join, because the thread is still inside it until then.
// The url and port keep their last values.
void Server::stop() {
  auto& im = *impl_;
  if (!im.http) return;
  im.http->stop();
  if (im.thread.joinable()) im.thread.join();
  im.http.reset();
}

std::string Server::url() const {
  return impl_->url;
}
int Server::port() const {
  return impl_->port;
}

void Server::with(const std::function<void(State&)>& f) {
  std::lock_guard lock(impl_->mu);
  f(impl_->state);
}

std::string Server::addUser(std::string email, std::string name) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addUser(std::move(email), std::move(name));
}

std::string Server::addWorkspace(std::string slug, std::string name, std::string kind,
                                 std::string personalFor) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addWorkspace(std::move(slug), std::move(name), std::move(kind),
                                   std::move(personalFor));
}

void Server::addMember(std::string_view workspace, std::string_view userId, Role role) {
  std::lock_guard lock(impl_->mu);
  impl_->state.addMember(workspace, userId, role);
}

std::string Server::addToken(std::string_view userId, std::vector<std::string> scopes,
                             std::string value) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addToken(userId, std::move(scopes), std::move(value));
}

std::string Server::addTag(std::string_view workspace, std::string name,
                           std::optional<std::string> color) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addTag(workspace, std::move(name), std::move(color));
}

std::string Server::addCategory(std::string_view workspace, std::string name,
                                std::optional<std::string> parentId) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addCategory(workspace, std::move(name), std::move(parentId));
}

Created Server::addTask(const NewTask& wanted) {
  std::lock_guard lock(impl_->mu);
  return impl_->state.addTask(wanted);
}

void Server::setToday(std::string_view date) {
  std::lock_guard lock(impl_->mu);
  impl_->state.setToday(date);
}

// Hands out a copy, since a pointer into the state would be used after the lock is released.
std::optional<Task> Server::task(std::string_view ref) {
  std::lock_guard lock(impl_->mu);
  auto* t = impl_->state.taskByRef(ref);
  return t != nullptr ? std::optional<Task>(*t) : std::nullopt;
}

void Server::inject(Injection answer) {
  std::lock_guard lock(impl_->mu);
  impl_->injections.push_back(std::move(answer));
}

// Delays that match the same request do not add up: two entries of one use each slow the first and
// the second matching request in turn.
void Server::delay(std::string method, std::string pathPrefix, std::chrono::milliseconds d,
                   int times) {
  std::lock_guard lock(impl_->mu);
  impl_->delays.push_back(Delay{std::move(method), std::move(pathPrefix), d, times});
}

// Calling it again for the same task replaces the remaining count rather than adding to it. An
// unknown ref is a mistake in the test and aborts the process.
void Server::forceConflicts(std::string_view ref, int n, Report report) {
  std::lock_guard lock(impl_->mu);
  auto* t = impl_->state.taskByRef(ref);
  if (t == nullptr) {
    // A string_view need not end in a null byte, hence the explicit length.
    std::fprintf(stderr, "devserver fixture: no task %.*s\n", static_cast<int>(ref.size()),
                 ref.data());
    std::abort();
  }
  impl_->state.forcedConflicts[t->id] = State::ForcedConflict{n, report == Report::currentVersion};
}

void Server::afterNextRead(std::string_view ref, std::function<void(Task&)> change) {
  std::lock_guard lock(impl_->mu);
  auto* t = impl_->state.taskByRef(ref);
  if (t == nullptr) {
    std::fprintf(stderr, "devserver fixture: no task %.*s\n", static_cast<int>(ref.size()),
                 ref.data());
    std::abort();
  }
  // Stored by id, not by pointer; getTask takes the hook out when it serves that task.
  impl_->state.readHooks.push_back(State::ReadHook{t->id, std::move(change)});
}

void Server::afterNext(std::string method, std::string pathPrefix,
                       std::function<void(State&)> change) {
  std::lock_guard lock(impl_->mu);
  impl_->hooks.push_back(Hook{std::move(method), std::move(pathPrefix), std::move(change)});
}

void Server::setViewFilters(std::string_view view, ViewFilters filters) {
  std::lock_guard lock(impl_->mu);
  impl_->state.viewFilters[std::string(view)] = std::move(filters);
}

// Returns a copy, so the caller can walk it while further requests are being logged.
std::vector<LoggedRequest> Server::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

// The sequence number is not reset, so a request still in progress cannot be confused with a later
// one.
void Server::clearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
  impl_->peers.clear();
}

std::size_t Server::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peers.size();
}

}  // namespace qel::devserver

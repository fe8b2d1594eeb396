/*
 * Runs a scripted HTTP server for tests. One thread accepts connections and gives each its own
 * thread, which reads a request, records it, asks the script for a reply and sends that, looping
 * while the connection can be kept. Blocking waits are cut into short slices that recheck `stop_`,
 * so the destructor can join all threads. The mutex guards the recorded requests and the list of
 * open sockets, which stay open until the destructor closes them.
 */
#include "unit/api/wire.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qel::testing {

namespace {

using namespace std::chrono_literals;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The request head up to the blank line, read into s; false when it is malformed.
bool parseHead(std::string_view head, Seen& s) {
  std::size_t lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  std::size_t sp1 = first.find(' ');
  std::size_t sp2 = first.rfind(' ');
  // One space or none fails here. "GET /a?b=1 HTTP/1.1" splits at the first and last space, so the
  // target is "/a?b=1".
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  s.method = first.substr(0, sp1);
  s.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t next = std::min(head.find("\r\n", pos), head.size());
    std::string_view line = head.substr(pos, next - pos);
    pos = next + 2;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto value = line.substr(colon + 1);
    // A value of spaces alone finds npos, which min turns into its full length, leaving it empty.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    // A repeated header overwrites the earlier one, so `count` gives 0 or 1.
    s.headers[lower(line.substr(0, colon))] = std::string(value);
  }
  return true;
}

}  // namespace

std::string Seen::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::size_t Seen::count(std::string_view name) const {
  return headers.count(lower(name));
}

// The head ends after its last header line, since `send` adds the blank line. Each line in
// extraHeaders must therefore bring its own "\r\n".
Reply answer(int status, std::string body, std::string extraHeaders) {
  return {"HTTP/1.1 " + std::to_string(status) +
              " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders,
          std::move(body)};
}

Reply ok(std::string body, std::string extraHeaders) {
  return answer(200, std::move(body), "Content-Type: application/json\r\n" + extraHeaders);
}

Reply redirect(int status, const std::string& location) {
  return answer(status, "moved", "Location: " + location + "\r\n");
}

// Sizes are written in hex and a zero chunk ends the body: 5 bytes with size 2 go out as chunks of
// 2, 2, 1 and 0. The size must be above zero or the loop would not advance.
Reply chunked(std::string_view body, std::size_t size) {
  Reply r{.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"};
  char hex[32];
  for (std::size_t at = 0; at < body.size(); at += size) {
    auto piece = body.substr(at, size);
    std::snprintf(hex, sizeof hex, "%zx\r\n", piece.size());
    r.body += hex;
    r.body += piece;
    r.body += "\r\n";
  }
  r.body += "0\r\n\r\n";
  return r;
}

WireServer::WireServer(Script script, const std::string& host)
    : script_(std::move(script)), host_(host) {
  // The port is filled in before the constructor returns, so `url` is usable at once.
  listener_ = wire::listenOn(host_, port_);
  thread_ = std::thread([this] { acceptLoop(); });
}

WireServer::~WireServer() {
  stop_ = true;
  // Joined first, so that no connection is added while the list is walked below. Sockets are
  // closed only after their threads end, or a thread could use a number the system has given out
  // again.
  thread_.join();
  wire::closeSocket(listener_);
  for (auto& t : connections_) t.join();
  for (auto c : open_) wire::closeSocket(c);
}

std::vector<Seen> WireServer::seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

// Polled: under wine, closing a socket does not wake a thread blocked on it.
bool WireServer::readable(std::intptr_t s) {
  while (!stop_) {
    if (wire::readable(s, 20ms)) return true;
  }
  return false;
}

bool WireServer::waitFor(std::chrono::milliseconds wait) {
  for (auto until = std::chrono::steady_clock::now() + wait;
       !stop_ && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  return !stop_;
}

bool WireServer::sendAll(std::intptr_t c, std::string_view s) {
  while (!s.empty()) {
    if (stop_) return false;
    long n = wire::sendSome(c, s.data(), s.size());
    if (n < 0) return false;
    // No room yet: wait briefly, then go round again to check `stop_`.
    if (n == 0) {
      wire::writable(c, 20ms);
      continue;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WireServer::acceptLoop() {
  while (readable(listener_)) {
    std::intptr_t c = wire::acceptOn(listener_);
    if (c == -1) return;
    int id = ++accepted_;
    {
      std::lock_guard lock(mu_);
      open_.push_back(c);
    }
    connections_.emplace_back([this, c, id] { serve(c, id); });
  }
}

void WireServer::serve(std::intptr_t c, int id) {
  std::string in;
  char buf[65536];
  auto more = [&] {
    if (!readable(c)) return false;
    long n = wire::receive(c, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  for (;;) {
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return wire::hangUp(c);
    }
    Seen s;
    s.connection = id;
    if (!parseHead(std::string_view(in).substr(0, end), s)) return wire::hangUp(c);
    // Bytes past the head stay in the buffer: they are the body, or the start of the next request.
    in.erase(0, end + 4);
    std::size_t length = s.count("content-length") ? std::stoul(s.header("content-length")) : 0;
    while (in.size() < length) {
      if (!more()) return wire::hangUp(c);
    }
    s.body = in.substr(0, length);
    in.erase(0, length);
    {
      std::lock_guard lock(mu_);
      // Recorded before the script runs, so a client that has its answer will find its request in
      // `seen`.
      seen_.push_back(s);
    }
    // The script runs on the connection's thread, so calls for different connections may overlap.
    if (!send(c, script_(s))) return wire::hangUp(c);
  }
}

bool WireServer::send(std::intptr_t c, const Reply& r) {
  if (!r.head.empty() && !sendAll(c, r.head + "\r\n" + r.body)) return false;
  for (const std::string& piece : r.pieces) {
    if (!waitFor(r.every) || !sendAll(c, piece)) return false;
  }
  static const std::string chunk(64 << 10, 'x');
  if (r.streamed > 0) {
    for (std::size_t sent = 0; sent < r.streamed && !stop_; sent += chunk.size()) {
      // The last piece is clipped: 100000 bytes go as 65536 and then 34464.
      if (!sendAll(c, std::string_view(chunk).substr(0, r.streamed - sent))) return false;
    }
    return false;
  }
  if (r.endless) {
    // Hex 10000 is 65536, the size of `chunk`; the two must change together.
    static const std::string framed = "10000\r\n" + chunk + "\r\n";
    while (!stop_ && sendAll(c, framed)) {
    }
    return false;
  }
  if (r.hold) {
    waitFor(std::chrono::hours(1));
    return false;
  }
  return true;
}

}  // namespace qel::testing

#pragma once
// A small HTTP/1.1 server on loopback that answers with replies written out byte for byte:
// the transport tests of every system run against it, whatever HTTP library that system has.
// The sockets are the system's (wire_posix.cpp here, tests/windows/wire_windows.cpp there).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qel::testing {

// One request as the server read it.
struct Seen {
  std::string method;
  std::string target;                          // path and query exactly as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int connection = 0;  // which accepted connection carried it

  // The value of a header, named in any case; empty when it was not sent.
  std::string header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// What is sent back, in this order: the head, the body, each of `pieces` after a wait of
// `every`, `streamed` bytes of 'x', or with `endless` chunks of 'x' for as long as the client
// reads. With `hold` the connection then stays open and silent until the server goes;
// after `streamed`, `endless` or `hold` it is closed, else it waits for the next request.
struct Reply {
  std::string head{};  // status line and headers, without the blank line; empty: no answer
  std::string body{};
  std::vector<std::string> pieces{};
  std::chrono::milliseconds every{0};
  std::size_t streamed = 0;
  bool endless = false;
  bool hold = false;
};

// 200 with a JSON body and its length.
Reply ok(std::string body, std::string extraHeaders = "");
// A redirect to location, with a short body of its own.
Reply redirect(int status, const std::string& location);
// A head of one line per header: the status line, then `Content-Length` of body.
Reply answer(int status, std::string body, std::string extraHeaders = "");
// A body in chunks of unknown total length, of at most `size` bytes each.
Reply chunked(std::string_view body, std::size_t size);

class WireServer {
 public:
  using Script = std::function<Reply(const Seen&)>;

  // Listens on host (another address of the loopback network stands for a host elsewhere).
  explicit WireServer(Script script, const std::string& host = "127.0.0.1");
  ~WireServer();
  WireServer(const WireServer&) = delete;
  WireServer& operator=(const WireServer&) = delete;

  // "http://HOST:PORT".
  std::string url() const { return "http://" + host_ + ":" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<Seen> seen();

 private:
  bool readable(std::intptr_t s);
  void acceptLoop();
  void serve(std::intptr_t c, int id);
  // Sends r; false when the connection is done with.
  bool send(std::intptr_t c, const Reply& r);
  bool waitFor(std::chrono::milliseconds wait);
  // Sends all of s; false when the connection is gone or the server is stopping. Never waits
  // long in the system: a client that stops reading must not keep the server from going.
  bool sendAll(std::intptr_t c, std::string_view s);

  Script script_;
  std::string host_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::vector<std::intptr_t> open_;
};

// What each system provides: its sockets, as numbers (-1 for none).
namespace wire {
std::intptr_t listenOn(const std::string& host, int& port);
// Whether s has something to read (or was closed) within wait.
bool readable(std::intptr_t s, std::chrono::milliseconds wait);
std::intptr_t acceptOn(std::intptr_t listener);
// Bytes received; 0 or less when the connection is gone.
long receive(std::intptr_t s, char* buf, std::size_t n);
// Bytes sent without waiting: 0 when there is no room now, less when the connection is gone.
long sendSome(std::intptr_t s, const char* data, std::size_t n);
// Whether s has room to send within wait.
bool writable(std::intptr_t s, std::chrono::milliseconds wait);
// Both directions shut: the client sees the end at once.
void hangUp(std::intptr_t s);
void closeSocket(std::intptr_t s);
}  // namespace wire

}  // namespace qel::testing

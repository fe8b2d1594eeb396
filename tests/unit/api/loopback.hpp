#pragma once
// A cpp-httplib server on 127.0.0.1 for the API tests: register handlers, start(), and the
// server runs on its own thread until the object goes.

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::testing {

// One request as the server saw it.
struct Seen {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;  // tells connections apart

  std::size_t count(const std::string& header) const { return headers.count(header); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Loopback {
 public:
  explicit Loopback(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    // Without it, a second answer on a kept-alive connection waits for a delayed ACK.
    server_->set_tcp_nodelay(true);
  }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  ~Loopback() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return *server_; }

  // Every method on every path goes to h, after the request is recorded.
  void handleAll(httplib::Server::Handler h) {
    auto wrapped = [this, h](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.target, req.headers, req.body, req.remote_port});
      }
      h(req, res);
    };
    server_->Get(".*", wrapped);
    server_->Post(".*", wrapped);
    server_->Put(".*", wrapped);
    server_->Patch(".*", wrapped);
    server_->Delete(".*", wrapped);
  }

  // host: another address of the loopback network stands for a host elsewhere.
  void start(std::string host = "127.0.0.1") {
    host_ = std::move(host);
    port_ = server_->bind_to_any_port(host_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread listening forever.
    while (!server_->is_running()) std::this_thread::yield();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https for an SSL server, or the host given to start).
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://" + host_ + ":" + std::to_string(port_);
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

}  // namespace qel::testing

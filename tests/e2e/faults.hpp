#pragma once
// Pieces for the fault and token-safety tests: a transport that sends one kind of request
// elsewhere, a raw socket server, and a run of qel with a transport of the test's choosing.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "api/client.hpp"
#include "e2e/harness.hpp"
#include "tempdir.hpp"

namespace qel::e2e {

// The real libcurl transport, except that requests with this method whose path starts with
// pathPrefix go through a second libcurl transport with faultyTimeout, to faultyBase instead
// of goodBase when faultyBase is set. hits counts those requests: what the engine attempted,
// whatever redirects the transport followed.
class FaultyTransport final : public api::Transport {
 public:
  FaultyTransport(std::string method, std::string pathPrefix, std::string goodBase,
                  std::string faultyBase, std::chrono::milliseconds faultyTimeout);
  Result<api::HttpResponse> send(const api::HttpRequest& req) override;
  int hits = 0;

 private:
  std::string method_, pathPrefix_, goodBase_, faultyBase_;
  std::shared_ptr<api::Transport> normal_, faulty_;
};

// A loopback server that reads each request whole, writes answer as it stands and closes the
// connection. With an empty answer it does not even listen: every connection is refused.
class RawServer {
 public:
  explicit RawServer(std::string answer);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  std::string url() const;
  std::atomic<int> connections{0};

 private:
  void serve();
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using testing::modeOf;
using testing::readFile;

// cli::Run in-process with env and this transport as Env::HTTPClient.
RunResult runWith(const Vars& env, const std::shared_ptr<api::Transport>& transport,
                  const std::vector<std::string>& args, const std::string& stdinText = "");

}  // namespace qel::e2e

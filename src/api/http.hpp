#pragma once
// One HTTP exchange as the transport sees it, and the Transport seam: the platform's
// transport, or a test's.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json/follower.hpp"
#include "base/url.hpp"

namespace qel::api {

// One HTTP exchange as the transport sees it.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The body is read up to this many bytes; the rest is not read.
  std::size_t maxBody = 32u << 20;
  // When set, a successful body of a megabyte or more is checked by it while it arrives.
  json::Follower* follow = nullptr;
  // When set, told the bytes of the body received so far as they arrive.
  std::function<void(std::size_t)> received;
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

// The seam for tests: the real transport is the platform's (libcurl, or WinHTTP on Windows);
// a test may substitute its own.
// A transport follows at most 10 redirects and never carries the Authorization header to
// another origin (scheme, host, port) than the request's.
class Transport {
 public:
  virtual ~Transport() = default;
  // A transport failure (no connection, time-out, too many redirects) is an error whose
  // text names the request and the cause.
  virtual Result<HttpResponse> send(const HttpRequest& req) = 0;
};

// The rule every transport applies to a redirect's target before following it: plain http
// only to a loopback host, as for the configured URL, since the body of a write goes along.
// The error names the target, its password masked.
Result<void> checkRedirect(const url::URL& target);

// The platform's transport: TLS verified, a total time-out per request including redirects
// and the body, http and https only. libcurl honours SSL_CERT_FILE / SSL_CERT_DIR; WinHTTP
// trusts the system's certificate store.
std::shared_ptr<Transport> newTransport(std::chrono::milliseconds timeout);

}  // namespace qel::api

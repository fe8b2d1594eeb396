#pragma once
// What every Transport shares, so that libcurl on Linux and WinHTTP on Windows fail with the
// same texts and follow redirects by the same rules: qel's own redirect loop, not the
// library's, so that the token can be held back from every target outside the request's
// origin.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "base/error.hpp"
#include "base/url.hpp"

namespace qel::api::transport {

inline constexpr int kMaxRedirects = 10;
// What is read of a redirect's own body before the connection is given up.
inline constexpr std::size_t kRedirectBodySlurp = 64 << 10;

// "Get", "Post", "Delete": how a failed request is named in its error.
std::string opName(std::string_view method);

// `Op "url": cause`, with a password in the URL masked.
ErrorPtr requestError(std::string_view op, const std::string& target, std::string_view cause);

// "timed out after 30s".
std::string describeTimeout(std::chrono::milliseconds t);

// The ASCII letters of s lower-cased, the rest as it is: schemes and host names compare
// without regard to case.
std::string lowerAscii(std::string s);

struct Origin {
  std::string scheme;
  std::string host;  // lower-cased, without the brackets of an IPv6 literal
  std::string port;  // the scheme's default when the URL names none
  bool operator==(const Origin&) const = default;
};
Origin originOf(const url::URL& u);

bool isRedirect(long status);

// What is sent on each hop of one request; a redirect may change it.
struct Hop {
  url::URL url;  // without fragment
  std::string method;
  bool hasBody = false;
  // Content-Type is dropped with the body when a redirect turns the request into a GET.
  bool keepContentType = true;
};

// The first hop of a request: its URL parsed (http or https with a host), after checking that
// header names are tokens and values free of control bytes (a line break in a value, the
// token, would add headers of its own).
Result<Hop> firstHop(const HttpRequest& req, std::string_view op);

// Whether a header of the request goes out on this hop: the Authorization header only to
// the first hop's origin.
bool sendsHeader(const Hop& hop, std::string_view name, bool sameOrigin);

// Moves hop to the Location of a redirect answered with status, after `redirects` earlier
// ones. 301, 302 and 303 turn anything but GET and HEAD into a GET without body; 307 and 308
// repeat the request as it was. Fails on a Location that cannot be parsed, on an 11th
// redirect and on a scheme other than http and https.
Result<void> follow(Hop& hop, long status, std::string_view location, int redirects,
                    std::string_view op);

// A response body being received, kept up to the cap. A successful body of a megabyte or
// more is checked by the request's follower while it arrives, in storage reserved for all of
// it, which then never moves; the check stops before the body is dropped on a failure.
class Body {
 public:
  static constexpr std::size_t kFollowFrom = 1u << 20;

  Body() = default;
  ~Body() { stopFollowing(); }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // A new body of at most max bytes, for a request with this follower (or none); received,
  // when set, is told the size kept so far after each piece.
  void reset(std::size_t max, json::Follower* follower,
             std::function<void(std::size_t)> received = {});
  // Before the first byte: whether the answer is a success, and the body's own length when
  // known in advance (the Content-Length of a body that is not decoded on the way).
  void expect(bool success, std::optional<std::size_t> size);
  // Appends what fits under the cap; false when something did not.
  bool append(const char* data, std::size_t n);
  // The body handed over: its check goes on over it.
  std::string take();

 private:
  void stopFollowing();

  std::string text_;
  std::size_t max_ = 0;
  json::Follower* follower_ = nullptr;
  std::function<void(std::size_t)> received_;
  bool success_ = false;
  bool reserved_ = false;  // room for all of it
  bool following_ = false;
};

}  // namespace qel::api::transport

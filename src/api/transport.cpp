/*
 * Checks a request, applies the redirect rules and gathers the response body for a transport that
 * sends one hop at a time. firstHop turns a valid request into a Hop; sendsHeader decides which
 * headers go out on it, and after a redirect follow moves the Hop to its next target or fails.
 * Body receives each answer in the order reset, expect, append, take, and the reset for the next
 * hop drops what the last one left. Failures are worded through requestError, which masks the URL
 * it names.
 */
#include "api/transport.hpp"

#include <cctype>

#include "base/io.hpp"
#include "base/text.hpp"

namespace qel::api::transport {

namespace {

bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validHeaderValue(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Tab is the one control byte let through; bytes from 0x80 up pass as well, so a UTF-8 value
    // is accepted.
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string opName(std::string_view method) {
  // firstHop sends an empty method as GET, so the error names it the same way.
  if (method.empty()) return "Get";
  std::string op(method);
  for (std::size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

ErrorPtr requestError(std::string_view op, const std::string& target, std::string_view cause) {
  return errorf("{} {}: {}", op, text::quote(url::masked(target)), cause);
}

std::string describeTimeout(std::chrono::milliseconds t) {
  // Only whole seconds are shortened, so nothing is rounded: 30000 gives "30s", 1500 gives
  // "1500ms".
  if (t.count() % 1000 == 0) return fmt::format("timed out after {}s", t.count() / 1000);
  return fmt::format("timed out after {}ms", t.count());
}

namespace {

Result<void> checkHeaders(const HttpRequest& req, std::string_view op) {
  for (const auto& [name, value] : req.headers) {
    if (!validHeaderName(name)) {
      return fail(requestError(op, req.url,
                               fmt::format("invalid header field name {}", text::quote(name))));
    }
    if (!validHeaderValue(value)) {
      return fail(requestError(
          op, req.url, fmt::format("invalid header field value for {}", text::quote(name))));
    }
  }
  return {};
}

Result<url::URL> firstURL(const HttpRequest& req, std::string_view op) {
  auto u = url::parse(req.url);
  if (!u) return fail(requestError(op, req.url, u.error()->message()));
  if (u->scheme != "http" && u->scheme != "https") {
    return fail(requestError(
        op, req.url, fmt::format("unsupported protocol scheme {}", text::quote(u->scheme))));
  }
  if (u->host.empty()) return fail(requestError(op, req.url, "no host in request URL"));
  u->fragment.reset();
  return u;
}

}  // namespace

Result<Hop> firstHop(const HttpRequest& req, std::string_view op) {
  QEL_CHECK(checkHeaders(req, op));
  return Hop{.url = QEL_TRY(firstURL(req, op)),
             .method = req.method.empty() ? "GET" : req.method,
             .hasBody = req.body.has_value()};
}

Origin originOf(const url::URL& u) {
  Origin o;
  o.scheme = u.scheme;
  o.host = lowerAscii(u.hostname());
  o.port = u.port();
  // With the default filled in, an https URL without a port equals the same one with port 443.
  if (o.port.empty()) o.port = u.scheme == "https" ? "443" : "80";
  return o;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sendsHeader(const Hop& hop, std::string_view name, bool sameOrigin) {
  if (!sameOrigin && text::equalAsciiFold(name, "Authorization")) return false;
  if (!hop.keepContentType && text::equalAsciiFold(name, "Content-Type")) return false;
  return true;
}

Result<void> follow(Hop& hop, long status, std::string_view location, int redirects,
                    std::string_view op) {
  auto next = url::resolve(hop.url, location);
  if (!next) {
    return fail(requestError(op, hop.url.string(),
                             fmt::format("failed to parse Location header {}: {}",
                                         text::quote(location), next.error()->message())));
  }
  const std::string nextText = next->string();
  // redirects counts those already followed: 0 to 9 pass, 10 fails. The hop is changed only after
  // every check has passed, so a failure leaves it as it was.
  if (redirects == kMaxRedirects) {
    return fail(
        requestError(op, nextText, fmt::format("stopped after {} redirects", kMaxRedirects)));
  }
  if (next->scheme != "http" && next->scheme != "https") {
    return fail(requestError(
        op, nextText, fmt::format("unsupported protocol scheme {}", text::quote(next->scheme))));
  }
  if (auto allowed = checkRedirect(*next); !allowed) {
    return fail(requestError(op, hop.url.string(), allowed.error()->message()));
  }
  if (status == 301 || status == 302 || status == 303) {
    if (hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.hasBody = false;
      // Nothing sets this back, so later hops go without Content-Type too.
      hop.keepContentType = false;
    }
  }
  hop.url = std::move(*next);
  hop.url.fragment.reset();
  return {};
}

void Body::reset(std::size_t max, json::Follower* follower,
                 std::function<void(std::size_t)> received) {
  // Must come first: the follower reads the storage freed next, and follower_ still points to the
  // one to stop.
  stopFollowing();
  std::string().swap(text_);  // the memory of an earlier hop's body goes
  max_ = max;
  follower_ = follower;
  received_ = std::move(received);
  success_ = reserved_ = false;
}

void Body::expect(bool success, std::optional<std::size_t> size) {
  success_ = success;
  if (!size || *size == 0) return;
  text_.reserve(std::min(*size, max_));
  io::preferHugePages(text_);
  reserved_ = *size <= max_;
}

bool Body::append(const char* data, std::size_t n) {
  // With a cap of 100 and 90 bytes kept, a piece of 30 adds 10 and returns false. The inner min
  // keeps the unsigned subtraction from wrapping.
  std::size_t room = max_ - std::min(max_, text_.size());
  const bool whole = n <= room;
  if (!whole) n = room;
  if (follower_ && !following_ && success_ && text_.size() + n >= kFollowFrom) {
    if (!reserved_) {
      // Length unknown or decoded on the way: room up to the cap, which is address space
      // only until written.
      text_.reserve(max_);
      io::preferHugePages(text_);
      reserved_ = true;
    }
    // The follower gets the whole capacity up front, before this piece is written; grow then tells
    // it how much is filled, earlier pieces included.
    following_ = follower_->start(text_.data(), text_.capacity());
    if (!following_) follower_ = nullptr;  // one core, or no thread: checked afterwards
  }
  if (following_ && text_.size() + n > text_.capacity()) stopFollowing();  // about to move
  text_.append(data, n);
  // Only after the append, so that the follower is never told of bytes not yet written.
  if (following_) follower_->grow(text_.size());
  if (received_) received_(text_.size());
  return whole;
}

std::string Body::take() {
  // Cleared without a stop, so that neither the destructor nor a later reset ends the check.
  // Moving a string this large hands over its heap storage, so the follower's pointer stays valid.
  following_ = false;
  return std::move(text_);
}

void Body::stopFollowing() {
  if (following_) follower_->stop();
  following_ = false;
}

}  // namespace qel::api::transport

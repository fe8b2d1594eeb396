// The real transport on Windows: WinHTTP, the system's HTTP stack, so that the system's
// certificate store and proxy settings apply. One session per transport: WinHTTP keeps the
// connection of one request for the next. Redirects are followed by qel's own loop
// (api/transport), as with libcurl.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "api/client.hpp"
#include "api/transport.hpp"
#include "base/io.hpp"
#include "base/text.hpp"
#include "platform/wide.hpp"

namespace qel::api {

namespace {

using Clock = std::chrono::steady_clock;
using namespace transport;

struct HandleCloser {
  void operator()(void* h) const { ::WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The usual failures in words of qel's own, the same whatever the system's language; the
// system's text for the rest.
std::string lastError() {
  DWORD e = ::GetLastError();
  switch (e) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect to the server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "cannot resolve the host name";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS: the server's certificate is not trusted, or the handshake failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is no valid HTTP";
    default:
      return platform::systemMessage(e, L"winhttp.dll");
  }
}

// The path and query as sent: already escaped by qel; bytes WinHTTP would mangle are escaped.
std::wstring objectName(const url::URL& u) {
  std::string raw = u.escapedPath();
  if (raw.empty()) raw.push_back('/');
  if (!u.rawQuery.empty() || u.forceQuery) {
    raw += '?';
    raw += u.rawQuery;
  }
  std::string out;
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return platform::widen(out);
}

// False when WinHTTP refuses the option.
template <typename T>
[[nodiscard]] bool setOption(HINTERNET h, DWORD option, T value) {
  return ::WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

using Unexpected = std::unexpected<ErrorPtr>;

// One request across its hops: its name in errors and its deadline.
class Exchange {
 public:
  Exchange(const HttpRequest& request, std::chrono::milliseconds timeout, std::string name)
      : req(request), op(std::move(name)), timeout_(timeout), deadline_(Clock::now() + timeout) {}

  // What is left of the time, in milliseconds; 0 once it is up.
  int remainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  Unexpected failed(const Hop& hop, std::string_view cause) const {
    return fail(requestError(op, hop.url.string(), cause));
  }
  Unexpected timedOut(const Hop& hop) const { return failed(hop, describeTimeout(timeout_)); }
  // A WinHTTP failure: its time-out reads like every other time-out.
  Unexpected winhttpFailed(const Hop& hop) const {
    DWORD e = ::GetLastError();
    // Winsock's own time-out code too: wine's WinHTTP passes it on as it is.
    if (e == ERROR_WINHTTP_TIMEOUT || e == WSAETIMEDOUT) return timedOut(hop);
    return failed(hop, lastError());
  }

  const HttpRequest& req;
  const std::string op;

 private:
  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_;
};

// A hop's connection and request, the request with everything set that it goes out with.
struct OpenHop {
  Handle connection;
  Handle request;
};

// What a hop was answered: the status, and the Location of a redirect to follow (else empty).
struct Answer {
  DWORD status = 0;
  std::string location;
};

// The Location of a redirect answered on h; empty when there is none.
std::string redirectLocation(HINTERNET h) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return "";
  std::wstring w(bytes / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, w.data(),
                             &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  w.resize(bytes / sizeof(wchar_t));
  return platform::narrow(w);
}

// The request's headers that go out on this hop, as WinHTTP takes them.
std::wstring headerLines(const HttpRequest& req, const Hop& hop, bool sameOrigin) {
  std::wstring headers;
  for (const auto& [name, value] : req.headers) {
    if (!sendsHeader(hop, name, sameOrigin)) continue;
    // WinHTTP sends the UTF-8 of what it is given, so a non-ASCII token goes out as the
    // same bytes as on every other system.
    headers += platform::widen(name);
    headers += L": ";
    headers += platform::widen(value);
    headers += L"\r\n";
  }
  return headers;
}

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  Result<HttpResponse> send(const HttpRequest& req) override;

 private:
  // Opened on the first request; fails with why WinHTTP refused.
  Result<void> open();
  // The hop's request, made and set up but not sent.
  Result<OpenHop> openHop(const Exchange& x, const Hop& hop, const Origin& firstOrigin);
  // Sends the hop and waits for the head of its answer.
  Result<Answer> exchange(const Exchange& x, const Hop& hop, HINTERNET h);
  // Reads the answer's body into received: kept up to the cap, or, for a redirect about to
  // be followed, read a little and dropped with its connection.
  Result<void> readBody(const Exchange& x, const Hop& hop, HINTERNET h, const Answer& answer,
                        Body& received);

  std::chrono::milliseconds timeout_;
  std::once_flag opened_;
  Handle session_;
  std::string openError_;
  bool decompresses_ = false;
};

Result<void> WinHttpTransport::open() {
  std::call_once(opened_, [this] {
    // The system's proxy settings (Windows 8.1 and later), else those of WinHTTP itself.
    HINTERNET s = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr) {
      s = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (s == nullptr) {
      openError_ = lastError();
      return;
    }
    session_.reset(s);
    // Compression is asked for only where WinHTTP can undo it; the body cap then applies to
    // what it decoded.
    DWORD all = WINHTTP_DECOMPRESSION_FLAG_ALL;
    decompresses_ = ::WinHttpSetOption(s, WINHTTP_OPTION_DECOMPRESSION, &all, sizeof all) != FALSE;
    // A session that might follow a redirect by itself, token and all, is not used.
    if (!setOption<DWORD>(s, WINHTTP_OPTION_REDIRECT_POLICY,
                          WINHTTP_OPTION_REDIRECT_POLICY_NEVER)) {
      openError_ = "cannot switch off automatic redirects: " + lastError();
      session_.reset();
    }
  });
  if (!session_) return fail(newError(openError_));
  return {};
}

Result<OpenHop> WinHttpTransport::openHop(const Exchange& x, const Hop& hop,
                                          const Origin& firstOrigin) {
  const Origin origin = originOf(hop.url);
  // The URL parser lets no port past 65535 through.
  INTERNET_PORT port = 0;
  std::from_chars(origin.port.data(), origin.port.data() + origin.port.size(), port);
  OpenHop open;
  open.connection.reset(
      ::WinHttpConnect(session_.get(), platform::widen(hop.url.hostname()).c_str(), port, 0));
  if (!open.connection) return x.winhttpFailed(hop);
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (hop.url.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
  open.request.reset(::WinHttpOpenRequest(
      open.connection.get(), platform::widen(hop.method).c_str(), objectName(hop.url).c_str(),
      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!open.request) return x.winhttpFailed(hop);
  HINTERNET h = open.request.get();

  int left = x.remainingMs();
  ::WinHttpSetTimeouts(h, left, left, left, left);
  (void)setOption<DWORD>(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(left));
  // Redirects are qel's to follow (the token goes only to the first origin), and Windows
  // credentials are never offered to the service: a request that cannot be held to both
  // is not sent.
  if (!setOption<DWORD>(h, WINHTTP_OPTION_DISABLE_FEATURE,
                        WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS)) {
    return x.failed(hop, "cannot switch off automatic redirects: " + lastError());
  }
  if (!setOption<DWORD>(h, WINHTTP_OPTION_AUTOLOGON_POLICY,
                        WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH)) {
    return x.failed(hop, "cannot switch off automatic logon: " + lastError());
  }
  if (url::isLoopbackHost(origin.host)) {
    // Loopback is never reached through a proxy.
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    (void)::WinHttpSetOption(h, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }
  const std::wstring headers = headerLines(x.req, hop, origin == firstOrigin);
  if (!headers.empty() &&
      !::WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return x.winhttpFailed(hop);
  }
  return open;
}

Result<Answer> WinHttpTransport::exchange(const Exchange& x, const Hop& hop, HINTERNET h) {
  const std::string* body = hop.hasBody ? &*x.req.body : nullptr;
  void* data = body != nullptr && !body->empty() ? const_cast<char*>(body->data()) : nullptr;
  auto size = static_cast<DWORD>(body != nullptr ? body->size() : 0);
  if (!::WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0) ||
      !::WinHttpReceiveResponse(h, nullptr)) {
    return x.winhttpFailed(hop);
  }
  if (x.remainingMs() <= 0) return x.timedOut(hop);

  Answer answer;
  DWORD statusSize = sizeof answer.status;
  if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &statusSize,
                             WINHTTP_NO_HEADER_INDEX)) {
    return x.winhttpFailed(hop);
  }
  if (isRedirect(answer.status)) answer.location = redirectLocation(h);
  return answer;
}

Result<void> WinHttpTransport::readBody(const Exchange& x, const Hop& hop, HINTERNET h,
                                        const Answer& answer, Body& received) {
  const bool redirecting = !answer.location.empty();
  received.reset(redirecting ? kRedirectBodySlurp : x.req.maxBody,
                 redirecting ? nullptr : x.req.follow, redirecting ? nullptr : x.req.received);
  DWORD length = 0;
  DWORD lengthSize = sizeof length;
  std::optional<std::size_t> known;
  // Decoded on the way, the body is not Content-Length long.
  if (::WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &length, &lengthSize,
                            WINHTTP_NO_HEADER_INDEX) &&
      !decompresses_) {
    known = length;
  }
  if (!redirecting) received.expect(answer.status >= 200 && answer.status < 300, known);
  // Only what has arrived is read at a time, so that the deadline is looked at between any
  // two pieces: a read of a whole buffer would wait for it to fill, however slowly the
  // server sends.
  // A body of known length ends with its last byte, without asking for more: on a connection
  // kept open, asking could wait for the next answer.
  char buf[64 << 10];
  for (bool more = true; more && known != std::size_t{0};) {
    int ms = x.remainingMs();
    if (ms <= 0) return x.timedOut(hop);
    (void)setOption<DWORD>(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(ms));
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(h, &available)) return x.winhttpFailed(hop);
    if (available == 0) break;
    DWORD want = std::min<DWORD>(available, sizeof buf);
    if (known) want = static_cast<DWORD>(std::min<std::size_t>(want, *known));
    DWORD n = 0;
    if (!::WinHttpReadData(h, buf, want, &n)) return x.winhttpFailed(hop);
    if (n == 0) break;
    if (known) *known -= n;
    more = received.append(buf, n);
  }
  return {};
}

Result<HttpResponse> WinHttpTransport::send(const HttpRequest& req) {
  const Exchange x(req, timeout_, opName(req.method));
  Hop hop = QEL_TRY(firstHop(req, x.op));
  if (auto opened = open(); !opened) {
    return fail(requestError(x.op, req.url, opened.error()->message()));
  }
  const Origin firstOrigin = originOf(hop.url);
  Body received;
  for (int redirects = 0;; ++redirects) {
    if (x.remainingMs() <= 0) return x.timedOut(hop);
    OpenHop open = QEL_TRY(openHop(x, hop, firstOrigin));
    Answer answer = QEL_TRY(exchange(x, hop, open.request.get()));
    QEL_CHECK(readBody(x, hop, open.request.get(), answer, received));
    if (answer.location.empty()) {
      return HttpResponse{static_cast<int>(answer.status), received.take()};
    }
    QEL_CHECK(follow(hop, answer.status, answer.location, redirects, x.op));
  }
}

}  // namespace

std::shared_ptr<Transport> newTransport(std::chrono::milliseconds timeout) {
  return std::make_shared<WinHttpTransport>(timeout);
}

}  // namespace qel::api

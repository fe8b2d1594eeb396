// The real transport on Windows: WinHTTP, the system's HTTP stack, so that the system's
// certificate store and proxy settings apply. One session per transport: WinHTTP keeps the
// connection of one request for the next. Redirects are followed by qel's own loop
// (api/transport), as with libcurl.

#include <windows.h>
#include <winhttp.h>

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

template <typename T>
void setOption(HINTERNET h, DWORD option, T value) {
  (void)::WinHttpSetOption(h, option, &value, sizeof value);
}

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  Result<HttpResponse> send(const HttpRequest& req) override;

 private:
  // Opened on the first request; false when WinHTTP refuses.
  bool open();

  std::chrono::milliseconds timeout_;
  std::once_flag opened_;
  Handle session_;
  bool decompresses_ = false;
};

bool WinHttpTransport::open() {
  std::call_once(opened_, [this] {
    // The system's proxy settings (Windows 8.1 and later), else those of WinHTTP itself.
    HINTERNET s = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr) {
      s = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (s == nullptr) return;
    session_.reset(s);
    // Compression is asked for only where WinHTTP can undo it; the body cap then applies to
    // what it decoded.
    DWORD all = WINHTTP_DECOMPRESSION_FLAG_ALL;
    decompresses_ = ::WinHttpSetOption(s, WINHTTP_OPTION_DECOMPRESSION, &all, sizeof all) != FALSE;
    setOption<DWORD>(s, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  });
  return session_ != nullptr;
}

Result<HttpResponse> WinHttpTransport::send(const HttpRequest& req) {
  const auto deadline = Clock::now() + timeout_;
  const std::string op = opName(req.method);
  Hop hop = QEL_TRY(firstHop(req, op));
  if (!open()) return fail(requestError(op, req.url, lastError()));

  const Origin firstOrigin = originOf(hop.url);
  auto remainingMs = [&]() -> int {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };

  Body received;
  for (int redirects = 0;; ++redirects) {
    const std::string target = hop.url.string();
    const Origin origin = originOf(hop.url);
    const bool sameOrigin = origin == firstOrigin;
    auto failed = [&](std::string cause) { return fail(requestError(op, target, cause)); };
    auto timedOut = [&] { return failed(describeTimeout(timeout_)); };
    // A WinHTTP failure: its time-out reads like libcurl's.
    auto winhttpFailed = [&] {
      DWORD e = ::GetLastError();
      // Winsock's own time-out code too: wine's WinHTTP passes it on as it is.
      if (e == ERROR_WINHTTP_TIMEOUT || e == WSAETIMEDOUT) return timedOut();
      return failed(lastError());
    };
    if (remainingMs() <= 0) return timedOut();

    auto port = static_cast<INTERNET_PORT>(std::stoi(origin.port));
    Handle connection(::WinHttpConnect(session_.get(), platform::widen(hop.url.hostname()).c_str(),
                                       port, 0));
    if (!connection) return winhttpFailed();
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (hop.url.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
    Handle request(::WinHttpOpenRequest(connection.get(), platform::widen(hop.method).c_str(),
                                        objectName(hop.url).c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) return winhttpFailed();
    HINTERNET h = request.get();

    int left = remainingMs();
    ::WinHttpSetTimeouts(h, left, left, left, left);
    setOption<DWORD>(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(left));
    setOption<DWORD>(h, WINHTTP_OPTION_DISABLE_FEATURE,
                     WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS);
    // Windows credentials are never offered to the service.
    setOption<DWORD>(h, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    if (url::isLoopbackHost(origin.host)) {
      // Loopback is never reached through a proxy.
      WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
      (void)::WinHttpSetOption(h, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
    }

    std::wstring headers;
    for (const auto& [name, value] : req.headers) {
      if (!sendsHeader(hop, name, sameOrigin)) continue;
      // WinHTTP sends the UTF-8 of what it is given, so a non-ASCII token goes out as the
      // bytes libcurl would send.
      headers += platform::widen(name);
      headers += L": ";
      headers += platform::widen(value);
      headers += L"\r\n";
    }
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return winhttpFailed();
    }

    const std::string* body = hop.hasBody ? &*req.body : nullptr;
    void* data = body != nullptr && !body->empty() ? const_cast<char*>(body->data()) : nullptr;
    auto size = static_cast<DWORD>(body != nullptr ? body->size() : 0);
    if (!::WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0) ||
        !::WinHttpReceiveResponse(h, nullptr)) {
      return winhttpFailed();
    }
    if (remainingMs() <= 0) return timedOut();

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                               WINHTTP_NO_HEADER_INDEX)) {
      return winhttpFailed();
    }

    std::string location;
    if (isRedirect(status)) {
      DWORD bytes = 0;
      ::WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                            &bytes, WINHTTP_NO_HEADER_INDEX);
      if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER && bytes > 0) {
        std::wstring w(bytes / sizeof(wchar_t), L'\0');
        if (::WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                  w.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
          w.resize(bytes / sizeof(wchar_t));
          location = platform::narrow(w);
        }
      }
    }
    const bool redirecting = !location.empty();

    // The body: kept up to the cap, or, for a redirect about to be followed, read a little
    // and dropped with its connection.
    received.reset(redirecting ? kRedirectBodySlurp : req.maxBody,
                   redirecting ? nullptr : req.follow, redirecting ? nullptr : req.received);
    if (!redirecting) {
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
      received.expect(status >= 200 && status < 300, known);
    }
    char buf[64 << 10];
    for (bool more = true; more;) {
      int ms = remainingMs();
      if (ms <= 0) return timedOut();
      setOption<DWORD>(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(ms));
      DWORD n = 0;
      if (!::WinHttpReadData(h, buf, sizeof buf, &n)) return winhttpFailed();
      if (n == 0) break;
      more = received.append(buf, n);
    }
    if (!redirecting) return HttpResponse{static_cast<int>(status), received.take()};
    QEL_CHECK(follow(hop, status, location, redirects, op));
  }
}

}  // namespace

std::shared_ptr<Transport> newTransport(std::chrono::milliseconds timeout) {
  return std::make_shared<WinHttpTransport>(timeout);
}

}  // namespace qel::api

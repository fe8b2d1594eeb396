// The real transport: libcurl, one easy handle per request. Redirects are followed here
// rather than by libcurl so that the Authorization header can be held back from every
// target outside the request's origin.

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "api/client.hpp"
#include "api/libcurl.hpp"
#include "api/transport.hpp"
#include "base/io.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace qel::api {

namespace {

using Clock = std::chrono::steady_clock;
using namespace transport;

// Bytes libcurl receives at a time.
constexpr long kReceiveBuffer = 128L << 10;

// Only called once send() has loaded the library.
const LibCurl& lib() {
  return *loadLibCurl().value();
}

struct EasyDeleter {
  void operator()(CURL* h) const { lib().easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* h) const { lib().url_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};

// The origin as libcurl itself reads the URL, so that the check and the connection can
// never disagree about where a request goes.
Result<Origin> originOf(CURLU* u) {
  auto part = [&](CURLUPart which, unsigned flags) -> Result<std::string> {
    char* out = nullptr;
    auto rc = lib().url_get(u, which, &out, flags);
    if (rc != CURLUE_OK) return fail(newError(lib().url_strerror(rc)));
    std::string s(out);
    lib().free(out);
    return s;
  };
  Origin o;
  o.scheme = lowerAscii(QEL_TRY(part(CURLUPART_SCHEME, 0)));
  o.host = lowerAscii(QEL_TRY(part(CURLUPART_HOST, 0)));
  o.port = QEL_TRY(part(CURLUPART_PORT, CURLU_DEFAULT_PORT));
  return o;
}

// Loopback hosts are never sent through a proxy, whatever no_proxy says.
std::string noProxyList() {
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  std::string list = env ? env : "";
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  list += "localhost,127.0.0.1,::1";
  return list;
}

// Receives one response body: kept up to the cap, or, for a redirect that is about to be
// followed, read a little and dropped.
struct Sink {
  CURL* easy = nullptr;
  Body body;
  std::size_t dropped = 0;  // bytes of a redirect's body
  bool started = false;
  bool redirecting = false;
  bool stopped = false;  // the transfer was ended on purpose

  void reset(CURL* h, std::size_t max, json::Follower* follower,
             std::function<void(std::size_t)> received) {
    easy = h;
    body.reset(max, follower, std::move(received));
    dropped = 0;
    started = redirecting = stopped = false;
  }
};

// The answer's Location header; empty when it has none.
std::string locationOf(CURL* easy) {
  curl_header* h = nullptr;
  if (lib().easy_header(easy, "Location", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h ||
      !h->value) {
    return "";
  }
  return h->value;
}

// Whether libcurl decodes the body: then Content-Length is not its size.
bool encoded(CURL* easy) {
  curl_header* h = nullptr;
  return lib().easy_header(easy, "Content-Encoding", 0, CURLH_HEADER, -1, &h) == CURLHE_OK && h &&
         h->value && *h->value && !text::equalAsciiFold(h->value, "identity");
}

size_t writeBody(char* data, size_t size, size_t nmemb, void* userp) {
  auto* s = static_cast<Sink*>(userp);
  std::size_t n = size * nmemb;
  if (!s->started) {
    s->started = true;
    long status = 0;
    lib().easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
    s->redirecting = isRedirect(status) && !locationOf(s->easy).empty();
    curl_off_t length = -1;
    lib().easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::size_t> known;
    if (length > 0 && !encoded(s->easy)) known = static_cast<std::size_t>(length);
    if (!s->redirecting) s->body.expect(status >= 200 && status < 300, known);
  }
  if (s->redirecting) {
    s->dropped += n;
    if (s->dropped <= kRedirectBodySlurp) return n;
    s->stopped = true;
    return 0;
  }
  if (!s->body.append(data, n)) {
    s->stopped = true;
    return 0;  // ends the transfer; the rest is never read
  }
  return n;
}

// Connections, TLS sessions and DNS answers outlive each request's easy handle, so that the
// requests of one command (read a task, then write it) reuse one connection.
class SharedCache {
 public:
  SharedCache() : share_(lib().share_init()) {
    if (!share_) return;
    lib().share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    lib().share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    lib().share_setopt(share_, CURLSHOPT_USERDATA, this);
    lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~SharedCache() {
    if (share_) lib().share_cleanup(share_);
  }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
    static_cast<SharedCache*>(userp)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* userp) {
    static_cast<SharedCache*>(userp)->mutexes_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    auto i = static_cast<std::size_t>(data);
    return i < kLocks ? i : 0;
  }
  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  std::array<std::mutex, kLocks> mutexes_;
  CURLSH* share_;
};

// What one request's easy handle points to, kept until the handle is done with it.
struct HopState {
  std::unique_ptr<CURLU, UrlDeleter> url;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char errbuf[CURL_ERROR_SIZE] = {};
  Sink sink;
  std::string noProxy = noProxyList();
};

// The header lines of one hop in libcurl's list; null when memory ran out.
std::unique_ptr<curl_slist, SlistDeleter> headerLines(const HttpRequest& req, const Hop& hop,
                                                      bool sameOrigin) {
  std::unique_ptr<curl_slist, SlistDeleter> lines;
  auto add = [&](const std::string& line) {
    curl_slist* grown = lib().slist_append(lines.get(), line.c_str());
    if (!grown) return false;
    lines.release();
    lines.reset(grown);
    return true;
  };
  bool contentTypeSent = false;
  for (const auto& [name, value] : req.headers) {
    if (!sendsHeader(hop, name, sameOrigin)) continue;
    if (text::equalAsciiFold(name, "Content-Type")) contentTypeSent = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return nullptr;
  }
  if (!add("Expect:") || (!contentTypeSent && !add("Content-Type:"))) return nullptr;
  return lines;
}

// The cause of a failed transfer: libcurl's text, begun lower-case like qel's own messages
// ("SSL ..." stays as it is).
std::string failureCause(CURLcode rc, const char* errbuf) {
  std::string cause = errbuf[0] ? errbuf : lib().easy_strerror(rc);
  if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) &&
      std::islower(static_cast<unsigned char>(cause[1]))) {
    cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  }
  return cause;
}

// How the hop's method and body go out.
void setMethod(CURL* h, const HttpRequest& req, const Hop& hop) {
  if (hop.method == "HEAD") {
    lib().easy_setopt(h, CURLOPT_NOBODY, 1L);
    return;
  }
  if (hop.method == "GET" && !hop.hasBody) {
    lib().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (hop.method != "POST") lib().easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  if (hop.hasBody || hop.method == "POST") {
    std::string_view body = hop.hasBody ? std::string_view(*req.body) : std::string_view();
    lib().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    lib().easy_setopt(h, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
  }
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  Result<HttpResponse> send(const HttpRequest& req) override;

 private:
  CURLSH* cache() {
    std::call_once(cacheOnce_, [this] { cache_.emplace(); });
    return cache_->get();
  }
  // The hop's URL and header lines into state; its origin is compared with the first hop's,
  // which the first hop sets. Fails with the cause alone.
  Result<void> prepare(const HttpRequest& req, const Hop& hop, std::optional<Origin>& firstOrigin,
                       HopState& state);
  // Everything the transfer of one hop is told.
  void setOptions(CURL* h, const HttpRequest& req, const Hop& hop, HopState& state,
                  std::chrono::milliseconds remaining);
  // Runs the hop's transfer; fails with the cause alone.
  Result<void> perform(CURL* h, HopState& state);

  std::chrono::milliseconds timeout_;
  std::once_flag cacheOnce_;
  std::optional<SharedCache> cache_;  // made on the first request, once libcurl is loaded
};

Result<void> CurlTransport::prepare(const HttpRequest& req, const Hop& hop,
                                    std::optional<Origin>& firstOrigin, HopState& state) {
  state.url.reset(lib().url());
  if (!state.url) return fail(newError("out of memory"));
  const std::string target = hop.url.string();
  if (auto rc = lib().url_set(state.url.get(), CURLUPART_URL, target.c_str(), 0); rc != CURLUE_OK) {
    return fail(newError(lib().url_strerror(rc)));
  }
  const Origin origin = QEL_TRY(originOf(state.url.get()));
  if (!firstOrigin) firstOrigin = origin;
  state.headers = headerLines(req, hop, origin == *firstOrigin);
  if (!state.headers) return fail(newError("out of memory"));
  return {};
}

void CurlTransport::setOptions(CURL* h, const HttpRequest& req, const Hop& hop, HopState& state,
                               std::chrono::milliseconds remaining) {
  if (CURLSH* share = cache()) lib().easy_setopt(h, CURLOPT_SHARE, share);
  lib().easy_setopt(h, CURLOPT_CURLU, state.url.get());
  lib().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  lib().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  lib().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  lib().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  lib().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  lib().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  lib().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) {
    lib().easy_setopt(h, CURLOPT_CAINFO, f);
  }
  if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) {
    lib().easy_setopt(h, CURLOPT_CAPATH, d);
  }
  lib().easy_setopt(h, CURLOPT_NOPROXY, state.noProxy.c_str());
  lib().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  lib().easy_setopt(h, CURLOPT_ERRORBUFFER, state.errbuf);
  // A large body comes in a few hundred reads rather than a thousand or more.
  lib().easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  lib().easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  lib().easy_setopt(h, CURLOPT_WRITEDATA, &state.sink);
  lib().easy_setopt(h, CURLOPT_HTTPHEADER, state.headers.get());
  setMethod(h, req, hop);
}

Result<void> CurlTransport::perform(CURL* h, HopState& state) {
  CURLcode rc = lib().easy_perform(h);
  // A transfer the sink ended on purpose (the cap, a redirect's body) is no failure.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && state.sink.stopped)) return {};
  if (rc == CURLE_OPERATION_TIMEDOUT) return fail(newError(describeTimeout(timeout_)));
  return fail(newError(failureCause(rc, state.errbuf)));
}

Result<HttpResponse> CurlTransport::send(const HttpRequest& req) {
  const auto deadline = Clock::now() + timeout_;
  const std::string op = opName(req.method);
  Hop hop = QEL_TRY(firstHop(req, op));

  HopState state;  // declared before the handle, which points into it
  if (auto loaded = loadLibCurl(); !loaded) {
    return fail(requestError(op, req.url, loaded.error()->message()));
  }
  std::unique_ptr<CURL, EasyDeleter> easy(lib().easy_init());
  if (!easy) return fail(requestError(op, req.url, "cannot initialise libcurl"));
  std::optional<Origin> firstOrigin;

  for (int redirects = 0;; ++redirects) {
    CURL* h = easy.get();
    lib().easy_reset(h);
    const std::string target = hop.url.string();
    auto failed = [&](const ErrorPtr& e) { return fail(requestError(op, target, e->message())); };
    if (auto ready = prepare(req, hop, firstOrigin, state); !ready) return failed(ready.error());
    state.errbuf[0] = 0;
    state.sink.reset(h, req.maxBody, req.follow, req.received);
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return fail(requestError(op, target, describeTimeout(timeout_)));
    setOptions(h, req, hop, state, remaining);
    if (auto done = perform(h, state); !done) return failed(done.error());

    long status = 0;
    lib().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const std::string location = isRedirect(status) ? locationOf(h) : "";
    if (location.empty()) return HttpResponse{static_cast<int>(status), state.sink.body.take()};
    QEL_CHECK(follow(hop, status, location, redirects, op));
  }
}

}  // namespace

std::shared_ptr<Transport> newTransport(std::chrono::milliseconds timeout) {
  return std::make_shared<CurlTransport>(timeout);
}

}  // namespace qel::api

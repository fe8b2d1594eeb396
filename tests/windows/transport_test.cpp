// The WinHTTP transport against a small HTTP server of the test's own on loopback: the same
// rules as the libcurl transport's tests (tests/unit/api/transport_test.cpp), which need a
// cpp-httplib server that exists here only for Linux.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "large_envelope.hpp"

// A reply names only the fields it uses; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qel::api {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "qel_pat_redirect_secret";

struct Seen {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int connection = 0;  // which accepted connection carried it
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What to send back: a complete HTTP response, or none to hang up without one. stall keeps
// the connection open without answering; stream sends `streamed` bytes of 'x' as the body;
// a trickle sends the head at once and then one of `pieces` every `trickle`.
struct Reply {
  std::string head;  // status line and headers, without the blank line
  std::string body;
  bool stall = false;
  std::size_t streamed = 0;
  std::chrono::milliseconds trickle{0};
  std::vector<std::string> pieces;
};

Reply ok(std::string body, std::string extraHeaders = "") {
  return {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n" + extraHeaders,
          std::move(body)};
}

Reply redirect(int status, const std::string& location) {
  return {"HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
              "\r\nContent-Length: 5\r\n",
          "moved"};
}

class Server {
 public:
  explicit Server(std::function<Reply(const Seen&)> handler) : handler_(std::move(handler)) {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    ::closesocket(listener_);
    for (auto& t : connections_) t.join();
    for (SOCKET c : open_) ::closesocket(c);
    ::WSACleanup();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  int accepted() const { return accepted_; }

 private:
  // Waits until s has something to read; false once the server is stopping. Polled: under
  // wine, closing a socket does not wake a thread blocked on it.
  bool readable(SOCKET s) {
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(s, &set);
      timeval wait{0, 20000};
      if (::select(0, &set, nullptr, nullptr, &wait) != 0) return true;
    }
    return false;
  }

  void acceptLoop() {
    for (;;) {
      if (!readable(listener_)) return;
      SOCKET c = ::accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      int id = ++accepted_;
      {
        std::lock_guard lock(mu_);
        open_.push_back(c);
      }
      connections_.emplace_back([this, c, id] { serve(c, id); });
    }
  }

  void serve(SOCKET c, int id) {
    std::string in;
    char buf[65536];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (!readable(c)) return close(c);
        int n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return close(c);
        in.append(buf, static_cast<std::size_t>(n));
      }
      Seen s;
      s.connection = id;
      std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      std::size_t lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      s.method = first.substr(0, first.find(' '));
      s.target = first.substr(s.method.size() + 1, first.rfind(' ') - s.method.size() - 1);
      std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        s.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      std::size_t length = s.headers.count("content-length") ? std::stoul(s.header("content-length")) : 0;
      while (in.size() < length) {
        int n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return close(c);
        in.append(buf, static_cast<std::size_t>(n));
      }
      s.body = in.substr(0, length);
      in.erase(0, length);
      {
        std::lock_guard lock(mu_);
        seen_.push_back(s);
      }
      Reply r = handler_(s);
      if (r.stall) {
        while (!stop_) std::this_thread::sleep_for(10ms);
        return close(c);
      }
      if (r.trickle.count() > 0) {
        if (!sendAll(c, r.head + "\r\n")) return close(c);
        for (const std::string& piece : r.pieces) {
          for (auto next = std::chrono::steady_clock::now() + r.trickle;
               !stop_ && std::chrono::steady_clock::now() < next;) {
            std::this_thread::sleep_for(10ms);
          }
          if (stop_ || !sendAll(c, piece)) return close(c);
        }
        continue;
      }
      if (r.streamed > 0) {
        std::string chunk(64 << 10, 'x');
        std::string h = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(r.streamed) + "\r\n\r\n";
        if (!sendAll(c, h)) return close(c);
        for (std::size_t sent = 0; sent < r.streamed && !stop_; sent += chunk.size()) {
          if (!sendAll(c, chunk)) return close(c);
        }
        return close(c);
      }
      if (!sendAll(c, r.head + "\r\n" + r.body)) return close(c);
    }
  }

  static bool sendAll(SOCKET c, std::string_view s) {
    while (!s.empty()) {
      int n = ::send(c, s.data(), static_cast<int>(s.size()), 0);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Shut down only: the socket is closed when the server goes, so that its number is not
  // reused meanwhile.
  static void close(SOCKET c) { ::shutdown(c, SD_BOTH); }

  std::function<Reply(const Seen&)> handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::vector<SOCKET> open_;
};

HttpRequest request(std::string method, std::string url, std::optional<std::string> body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Accept", "application/json"}, {"Authorization", std::string("Bearer ") + kToken}};
  if (body) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
  }
  return r;
}

TEST(WinHttp, AnotherOriginNeverSeesTheToken) {
  Server other([](const Seen&) { return ok(R"({"data":1})"); });
  Server origin([&](const Seen&) { return redirect(302, other.url() + "/landing"); });
  auto resp = newTransport(10s)->send(request("GET", origin.url() + "/api/v1/x"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, R"({"data":1})");
  ASSERT_EQ(origin.seen().size(), 1u);
  EXPECT_EQ(origin.seen()[0].header("authorization"), std::string("Bearer ") + kToken);
  auto landed = other.seen();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].target, "/landing");
  EXPECT_EQ(landed[0].headers.count("authorization"), 0u);
  EXPECT_EQ(landed[0].header("accept"), "application/json");
}

TEST(WinHttp, SameOriginKeepsTheTokenAndThe307Body) {
  Server s([](const Seen& r) {
    if (r.target == "/start") return redirect(307, "next?step=2");
    if (r.target == "/next?step=2") return redirect(308, "/final");
    return ok(R"({"data":"done"})");
  });
  auto resp = newTransport(10s)->send(request("POST", s.url() + "/start", R"({"a":1})"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body, R"({"data":"done"})");
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/next?step=2");
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST") << r.target;
    EXPECT_EQ(r.body, R"({"a":1})") << r.target;
    EXPECT_EQ(r.header("content-type"), "application/json") << r.target;
    EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kToken) << r.target;
  }
}

TEST(WinHttp, SeeOtherTurnsAPostIntoAPlainGet) {
  Server s([](const Seen& r) {
    if (r.target == "/start") return redirect(303, "/result");
    return ok(R"({"data":2})");
  });
  auto resp = newTransport(10s)->send(request("POST", s.url() + "/start", R"({"a":1})"));
  ASSERT_TRUE(resp) << resp.error()->message();
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_TRUE(seen[1].body.empty());
  EXPECT_EQ(seen[1].headers.count("content-type"), 0u);
  EXPECT_EQ(seen[1].headers.count("authorization"), 1u);
}

TEST(WinHttp, TenRedirectsAreFollowedTheEleventhIsAnError) {
  Server s([](const Seen& r) {
    int n = std::stoi(r.target.substr(std::string("/hop/").size()));
    if (n > 0) return redirect(302, "/hop/" + std::to_string(n - 1));
    return ok(R"({"data":0})");
  });
  auto resp = newTransport(10s)->send(request("GET", s.url() + "/hop/10"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(s.seen().size(), 11u);

  resp = newTransport(10s)->send(request("GET", s.url() + "/hop/11"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/hop/0\": stopped after 10 redirects");
}

TEST(WinHttp, RedirectTargetsByTheSharedRules) {
  Server s([](const Seen& r) {
    if (r.target == "/file") return redirect(301, "file:///etc/passwd");
    return redirect(307, "http://me:pw@example.com/landing");
  });
  auto resp = newTransport(10s)->send(request("GET", s.url() + "/file"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(),
            R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");

  resp = newTransport(10s)->send(request("POST", s.url() + "/api/v1/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(),
            "Post \"" + s.url() +
                "/api/v1/x\": refusing the redirect to \"http://me:***@example.com/landing\": it "
                "would travel unencrypted (http:// only for localhost, 127.0.0.1 or ::1)");
}

TEST(WinHttp, ALineBreakInAHeaderValueSendsNothing) {
  Server s([](const Seen&) { return ok("{}"); });
  auto req = request("GET", s.url() + "/x");
  req.headers[1].second = "Bearer a\r\nX-Injected: 1";
  auto resp = newTransport(10s)->send(req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(),
            "Get \"" + s.url() + "/x\": invalid header field value for \"Authorization\"");
  EXPECT_TRUE(s.seen().empty());
}

TEST(WinHttp, ReadingStopsAtTheCap) {
  Server s([](const Seen&) { return Reply{.head = "", .body = "", .stall = false, .streamed = std::size_t{40} << 20}; });
  auto req = request("GET", s.url() + "/endless");
  auto resp = newTransport(20s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body.size(), std::size_t{32} << 20);
  EXPECT_EQ(resp->body.find_first_not_of('x'), std::string::npos);

  req.maxBody = 1000;
  resp = newTransport(20s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body.size(), 1000u);
}

TEST(WinHttp, TheDeadlineCoversTheWholeExchange) {
  Server s([](const Seen& r) {
    if (r.target == "/start") return redirect(302, "/slow");
    return Reply{.head = "", .body = "", .stall = true, .streamed = 0};
  });
  auto started = std::chrono::steady_clock::now();
  auto resp = newTransport(300ms)->send(request("GET", s.url() + "/start"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/slow\": timed out after 300ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A server that answers at once and then sends a byte of the body every half second never
// lets a single receive time out: the limit holds for the whole request all the same.
TEST(WinHttp, TheDeadlineHoldsAgainstATrickle) {
  const std::string json = R"({"data":")" + std::string(20, 'x') + R"("})";
  Reply withLength{
      .head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n",
      .trickle = 500ms};
  Reply chunked{.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", .trickle = 500ms};
  for (char c : json) {
    withLength.pieces.emplace_back(1, c);
    chunked.pieces.push_back(std::string("1\r\n") + c + "\r\n");
  }
  chunked.pieces.emplace_back("0\r\n\r\n");
  for (const Reply& reply : {withLength, chunked}) {
    SCOPED_TRACE(reply.head);
    Server s([&](const Seen&) { return reply; });
    auto started = std::chrono::steady_clock::now();
    auto resp = newTransport(2s)->send(request("GET", s.url() + "/trickle"));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/trickle\": timed out after 2s");
    EXPECT_LT(took, 3s);
  }
}

TEST(WinHttp, OneConnectionForTheRequestsOfARun) {
  Server s([](const Seen&) { return ok(R"({"data":1})"); });
  auto t = newTransport(10s);
  ASSERT_TRUE(t->send(request("GET", s.url() + "/api/v1/tasks/1")));
  ASSERT_TRUE(t->send(request("POST", s.url() + "/api/v1/tasks/1/transition", "{}")));

  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
}

// Compression is asked for only where WinHTTP decodes it (WINHTTP_OPTION_DECOMPRESSION):
// then the body arrives decoded and the cap counts decoded bytes; else it is not asked for,
// and no compressed bytes ever reach the caller.
TEST(WinHttp, CompressedBodiesOnlyWhenDecoded) {
  static const unsigned char kGzip[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xab, 0x56, 0x4a, 0x49,
      0x2c, 0x49, 0x54, 0xb2, 0x52, 0x2a, 0xcd, 0xab, 0xca, 0x2c, 0x28, 0x48, 0x4d, 0x51,
      0x48, 0xaa, 0x54, 0x28, 0xc9, 0x48, 0x55, 0x28, 0x29, 0x4a, 0xcc, 0x2b, 0x2e, 0xc8,
      0x2f, 0x2a, 0x51, 0xaa, 0x05, 0x00, 0x03, 0xc9, 0x2c, 0x7d, 0x24, 0x00, 0x00, 0x00};
  const std::string zipped(reinterpret_cast<const char*>(kGzip), sizeof kGzip);
  const std::string plain = R"({"data":"unzipped by the transport"})";
  Server s([&](const Seen& r) {
    if (r.header("accept-encoding").find("gzip") == std::string::npos) return ok(plain);
    return ok(zipped, "Content-Encoding: gzip\r\n");
  });
  auto req = request("GET", s.url() + "/x");
  auto resp = newTransport(10s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body, plain);

  req.maxBody = 10;
  resp = newTransport(10s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body, plain.substr(0, 10));
  if (s.seen()[0].header("accept-encoding").empty()) {
    std::cout << "note: this WinHTTP does not decode compressed bodies, so none were asked for\n";
  }
}

// A body of megabytes is checked while it arrives: the envelope reads the same, and a fault
// in it reads as the same fault in text checked afterwards.
TEST(WinHttp, LargeBodiesCheckedWhileTheyArrive) {
  const auto envelope = qel::testing::largeEnvelope();
  const std::string& data = envelope.data;
  const std::string& good = envelope.good;
  const std::string& bad = envelope.bad;
  const std::string* body = &good;
  Server s([&](const Seen&) { return ok(*body); });
  auto client = New(s.url(), kToken, "");
  auto env = client->Get("/api/v1/views/list", {});
  ASSERT_TRUE(env) << env.error()->message();
  EXPECT_EQ(env->Data, data);
  EXPECT_EQ(env->Meta, R"({"page":1})");

  body = &bad;
  env = client->Get("/api/v1/views/list", {});
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error()->message(), "unexpected response from GET /api/v1/views/list (HTTP 200): "
                                    "invalid character '!' after object key");
}

}  // namespace
}  // namespace qel::api

// The libcurl transport against real servers on loopback: redirects and the token, the body
// cap, the deadline, and TLS verification with a throw-away CA.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "large_envelope.hpp"
#include "unit/api/loopback.hpp"

namespace qel::api {
namespace {

using namespace std::chrono_literals;
using qel::testing::Loopback;
using qel::testing::Seen;

constexpr const char* kToken = "qel_pat_redirect_secret";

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

void redirectTo(httplib::Response& res, int status, const std::string& location) {
  res.status = status;
  res.set_header("Location", location);
  res.set_content("moved", "text/plain");
}

TEST(Redirects, AnotherOriginNeverSeesTheToken) {
  Loopback other;
  other.handleAll([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":1})", "application/json");
  });
  other.start();
  Loopback origin;
  auto target = other.url() + "/landing";
  origin.handleAll(
      [target](const httplib::Request&, httplib::Response& res) { redirectTo(res, 302, target); });
  origin.start();

  auto resp = newTransport(10s)->send(request("GET", origin.url() + "/api/v1/x"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, R"({"data":1})");
  ASSERT_EQ(origin.seen().size(), 1u);
  EXPECT_EQ(origin.seen()[0].header("Authorization"), std::string("Bearer ") + kToken);
  auto landed = other.seen();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].target, "/landing");
  EXPECT_EQ(landed[0].count("Authorization"), 0u);
  EXPECT_EQ(landed[0].header("Accept"), "application/json");
}

TEST(Redirects, SameOriginKeepsTheTokenAndThe307Body) {
  Loopback s;
  s.handleAll([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/start") return redirectTo(res, 307, "next?step=2");
    if (req.path == "/next") return redirectTo(res, 308, "/final");
    res.set_content(R"({"data":"done"})", "application/json");
  });
  s.start();
  auto resp = newTransport(10s)->send(request("POST", s.url() + "/start", R"({"a":1})"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body, R"({"data":"done"})");
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/next?step=2");
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST") << r.target;
    EXPECT_EQ(r.body, R"({"a":1})") << r.target;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << r.target;
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken) << r.target;
  }
}

TEST(Redirects, SeeOtherTurnsAPostIntoAPlainGet) {
  Loopback s;
  s.handleAll([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/start") return redirectTo(res, 303, "/result");
    res.set_content(R"({"data":2})", "application/json");
  });
  s.start();
  auto resp = newTransport(10s)->send(request("POST", s.url() + "/start", R"({"a":1})"));
  ASSERT_TRUE(resp) << resp.error()->message();
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_TRUE(seen[1].body.empty());
  EXPECT_EQ(seen[1].count("Content-Type"), 0u);
  EXPECT_EQ(seen[1].count("Authorization"), 1u);
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
class RedirectChain : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.handleAll([](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.path.substr(std::string("/hop/").size()));
      if (n > 0) return redirectTo(res, 302, "/hop/" + std::to_string(n - 1));
      res.set_content(R"({"data":0})", "application/json");
    });
    s_.start();
  }
  Loopback s_;
};

TEST_F(RedirectChain, TenRedirectsAreFollowed) {
  auto resp = newTransport(10s)->send(request("GET", s_.url() + "/hop/10"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(s_.seen().size(), 11u);
}

TEST_F(RedirectChain, TheEleventhIsAnError) {
  auto resp = newTransport(10s)->send(request("GET", s_.url() + "/hop/11"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s_.url() + "/hop/0\": stopped after 10 redirects");
  EXPECT_EQ(s_.seen().size(), 11u);
}

TEST(Redirects, OnlyHttpAndHttpsTargets) {
  Loopback s;
  s.handleAll([](const httplib::Request&, httplib::Response& res) {
    redirectTo(res, 301, "file:///etc/passwd");
  });
  s.start();
  auto resp = newTransport(10s)->send(request("GET", s.url() + "/x"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(),
            R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");
}

// 127.0.0.2 stands for a host elsewhere: plain http may only go to the loopback names.
TEST(Redirects, PlainHttpOffLoopbackIsRefusedBeforeAnythingIsSent) {
  Loopback elsewhere;
  elsewhere.handleAll([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":1})", "application/json");
  });
  elsewhere.start("127.0.0.2");
  const std::string port = std::to_string(elsewhere.port());
  Loopback origin;
  origin.handleAll([&](const httplib::Request&, httplib::Response& res) {
    redirectTo(res, 307, "http://me:pw@127.0.0.2:" + port + "/landing");
  });
  origin.start();

  auto resp = newTransport(10s)->send(request("POST", origin.url() + "/api/v1/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(),
            "Post \"" + origin.url() + "/api/v1/x\": refusing the redirect to \"http://me:***@" +
                "127.0.0.2:" + port + "/landing\": it would travel unencrypted (http:// only " +
                "for localhost, 127.0.0.1 or ::1)");
  EXPECT_TRUE(elsewhere.seen().empty());
}

TEST(Redirects, TheRuleForEveryTransport) {
  struct Case {
    std::string target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://elsewhere.example/x", true},  {"http://localhost:8080/x", true},
      {"http://127.0.0.1/x", true},           {"http://[::1]:9/x", true},
      {"http://elsewhere.example/x", false},  {"http://127.0.0.1.nip.io/x", false},
      {"http://[::ffff:127.0.0.1]/x", false}, {"http://localhost.example/x", false},
  };
  for (const auto& c : cases) {
    auto u = url::parse(c.target);
    ASSERT_TRUE(u) << c.target;
    EXPECT_EQ(checkRedirect(*u).has_value(), c.allowed) << c.target;
  }
}

TEST(Redirects, ARedirectsOwnBodyIsDropped) {
  Loopback s;
  s.handleAll([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/final") return res.set_content(R"({"data":3})", "application/json");
    res.status = 302;
    res.set_header("Location", "/final");
    res.set_content(std::string(4 << 20, 'z'), "application/octet-stream");
  });
  s.start();
  auto resp = newTransport(10s)->send(request("GET", s.url() + "/big"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body, R"({"data":3})");
}

TEST(Redirects, WithoutLocationTheResponseIsTheAnswer) {
  Loopback s;
  s.handleAll([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_content("no location", "text/plain");
  });
  s.start();
  auto resp = newTransport(10s)->send(request("GET", s.url() + "/x"));
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->body, "no location");
}

TEST(BodyCap, ReadingStopsAtTheCap) {
  std::atomic<std::size_t> sent{0};
  Loopback s;
  // An endless body: only a client that stops reading ends this request.
  s.server().Get("/endless", [&sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&sent](size_t, httplib::DataSink& sink) {
                                       static const std::string chunk(64 << 10, 'x');
                                       if (!sink.write(chunk.data(), chunk.size())) return false;
                                       sent += chunk.size();
                                       return true;
                                     });
  });
  s.start();

  auto req = request("GET", s.url() + "/endless");
  auto resp = newTransport(20s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body.size(), std::size_t{32} << 20);
  EXPECT_EQ(resp->body.find_first_not_of('x'), std::string::npos);

  req.maxBody = 1000;
  resp = newTransport(20s)->send(req);
  ASSERT_TRUE(resp) << resp.error()->message();
  EXPECT_EQ(resp->body.size(), 1000u);
}

TEST(BodyCap, AnOversizedEnvelopeIsUnreadable) {
  Loopback s;
  const std::string big = "{\"data\":\"" + std::string((32 << 20) + 10, 'y') + "\"}";
  s.handleAll([&big](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");  // not worth compressing
  });
  s.start();
  auto env = New(s.url(), kToken, "")->Get("/api/v1/views/list", {});
  ASSERT_FALSE(env);
  EXPECT_TRUE(env.error()->message().starts_with(
      "unexpected response from GET /api/v1/views/list (HTTP 200): "))
      << env.error()->message().substr(0, 200);
}

// A body of megabytes is checked while it arrives, whether it comes with its length, in
// chunks of unknown length or compressed: the envelope reads the same, and a fault in it
// reads as the same fault in text checked afterwards.
TEST(LargeBodies, CheckedWhileTheyArrive) {
  const auto envelope = qel::testing::largeEnvelope();
  const std::string& data = envelope.data;
  const std::string& good = envelope.good;
  const std::string& bad = envelope.bad;
  ASSERT_GT(good.size(), 2u << 20);
  const std::string truncated = good.substr(0, good.size() - 1);

  const std::string* body = &good;
  std::string mode;
  Loopback s;
  s.handleAll([&](const httplib::Request&, httplib::Response& res) {
    if (mode == "length") return res.set_content(*body, "application/octet-stream");
    if (mode == "compressed") {
      // Compressed here with gzip: the server's own choice (brotli at its best) takes seconds.
      std::string packed;
      httplib::detail::gzip_compressor().compress(
          body->data(), body->size(), true, [&packed](const char* d, size_t n) {
            packed.append(d, n);
            return true;
          });
      res.set_header("Content-Encoding", "gzip");
      return res.set_content(packed, "application/octet-stream");
    }
    res.set_chunked_content_provider("application/octet-stream",
                                     [&body](size_t at, httplib::DataSink& sink) {
                                       if (at >= body->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       std::size_t n = std::min<std::size_t>(body->size() - at, 50'000);
                                       return sink.write(body->data() + at, n);
                                     });
  });
  s.start();
  auto client = New(s.url(), kToken, "");
  for (std::string how : {"length", "chunked", "compressed"}) {
    mode = how;
    for (const std::string* text : {&good, &bad, &truncated}) {
      SCOPED_TRACE(how + (text == &good ? " good" : text == &bad ? " bad" : " truncated"));
      body = text;
      auto env = client->Get("/api/v1/views/list", {});
      if (text == &good) {
        ASSERT_TRUE(env) << env.error()->message();
        EXPECT_EQ(env->Data, data);
        EXPECT_EQ(env->Meta, R"({"page":1})");
        continue;
      }
      ASSERT_FALSE(env);
      auto want = json::parse(*text);
      ASSERT_FALSE(want);
      EXPECT_EQ(env.error()->message(),
                "unexpected response from GET /api/v1/views/list (HTTP 200): " +
                    want.error()->message());
    }
  }
}

// A body given up half-way stops its check before it is dropped.
TEST(LargeBodies, AnUnfinishedBodyEndsItsCheck) {
  std::atomic<bool> release{false};
  Loopback s;
  s.handleAll([&release](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&release](size_t at, httplib::DataSink& sink) {
                                       static const std::string chunk = "[" + std::string(1 << 20, ' ');
                                       if (at == 0) return sink.write(chunk.data(), chunk.size());
                                       while (!release) std::this_thread::sleep_for(10ms);
                                       return false;
                                     });
  });
  s.start();
  json::Follower follower;
  auto req = request("GET", s.url() + "/slow");
  req.follow = &follower;
  auto resp = newTransport(300ms)->send(req);
  release = true;
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/slow\": timed out after 300ms");
  EXPECT_FALSE(follower.started());
}

TEST(Deadline, CoversTheWholeExchange) {
  std::atomic<bool> release{false};
  Loopback s;
  s.handleAll([&release](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/start") return redirectTo(res, 302, "/slow");
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("{}", "application/json");
  });
  s.start();
  auto resp = newTransport(300ms)->send(request("GET", s.url() + "/start"));
  release = true;
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/slow\": timed out after 300ms");
}

TEST(Connections, ReusedAcrossRequests) {
  Loopback s;
  s.handleAll([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":1})", "application/json");
  });
  s.start();
  auto t = newTransport(10s);
  ASSERT_TRUE(t->send(request("GET", s.url() + "/api/v1/tasks/1")));
  ASSERT_TRUE(t->send(request("POST", s.url() + "/api/v1/tasks/1/transition", "{}")));
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A CA made for this test run and a certificate it signed for localhost and 127.0.0.1.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("qel-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    std::string d = dir_.string();
    std::string script =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=qel test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout server.key -out server.csr -subj '/CN=localhost' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf";
    made_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  void SetUp() override {
    ASSERT_TRUE(made_) << "openssl could not make the test certificates";
    server_ = std::make_unique<Loopback>(std::make_unique<httplib::SSLServer>(
        (dir_ / "server.pem").c_str(), (dir_ / "server.key").c_str()));
    server_->handleAll([](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":"secure"})", "application/json");
    });
    server_->start();
  }

  static inline std::filesystem::path dir_;
  static inline bool made_ = false;
  std::unique_ptr<Loopback> server_;
};

TEST_F(Tls, VerifiedAgainstTheCAInSslCertFile) {
  ScopedEnv ca("SSL_CERT_FILE", (dir_ / "ca.pem").string());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto url = "https://" + host + ":" + std::to_string(server_->port()) + "/api/v1/x";
    auto resp = newTransport(10s)->send(request("GET", url));
    ASSERT_TRUE(resp) << resp.error()->message();
    EXPECT_EQ(resp->body, R"({"data":"secure"})");
  }
}

TEST_F(Tls, RefusedWithoutIt) {
  ScopedEnv ca("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  auto url = server_->url("https") + "/api/v1/x";
  auto resp = newTransport(10s)->send(request("GET", url));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error()->message().starts_with("Get \"" + url + "\": "))
      << resp.error()->message();
  EXPECT_EQ(resp.error()->message().find(kToken), std::string::npos);
  EXPECT_TRUE(server_->seen().empty());
}

}  // namespace
}  // namespace qel::api

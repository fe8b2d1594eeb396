// What only the libcurl transport is tested for, against cpp-httplib servers on loopback: TLS
// verification with a throw-away CA, and large bodies compressed by the server. The rules
// every transport keeps are in transport_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "large_envelope.hpp"
#include "unit/api/loopback.hpp"

namespace qel::api {
namespace {

using namespace std::chrono_literals;
using qel::testing::Loopback;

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

// A compressed body of megabytes is checked while it arrives, decoded: the envelope reads the
// same, and a fault in it reads as the same fault in text checked afterwards.
TEST(LargeBodies, CheckedWhileTheyArriveCompressed) {
  const std::string* body = nullptr;
  Loopback s;
  s.handleAll([&](const httplib::Request&, httplib::Response& res) {
    // Compressed here with gzip: the server's own choice (brotli at its best) takes seconds.
    std::string packed;
    httplib::detail::gzip_compressor().compress(body->data(), body->size(), true,
                                                [&packed](const char* d, size_t n) {
                                                  packed.append(d, n);
                                                  return true;
                                                });
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed, "application/octet-stream");
  });
  s.start();
  auto client = New(s.url(), kToken, "");
  qel::testing::expectEachReadAsChecked(qel::testing::largeEnvelope(),
                                        [&](const std::string& text) {
                                          body = &text;
                                          return client->Get("/api/v1/views/list", {});
                                        });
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

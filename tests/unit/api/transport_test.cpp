// The rules every transport keeps, against servers on loopback that answer byte for byte:
// redirects and the token, the body cap, the deadline, one connection per run, large bodies
// checked while they arrive. The same cases run against libcurl on Linux and WinHTTP on
// Windows (under wine); what only libcurl is tested for is in curl_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "large_envelope.hpp"
#include "unit/api/wire.hpp"

namespace qel::api {
namespace {

using namespace std::chrono_literals;
using qel::testing::answer;
using qel::testing::ok;
using qel::testing::redirect;
using qel::testing::Reply;
using qel::testing::Seen;
using qel::testing::WireServer;

constexpr const char* kToken = "qel_pat_redirect_secret";
const std::string kBearer = std::string("Bearer ") + kToken;

HttpRequest request(std::string method, std::string url, std::optional<std::string> body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Accept", "application/json"}, {"Authorization", kBearer}};
  if (body) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
  }
  return r;
}

// Where the servers of one exchange listen: the request goes to the origin; the other
// stands for a host elsewhere that a redirect may name.
struct Places {
  std::string origin, other, otherPort;
};

// Replaces {origin}, {other} and {otherPort} in text with the servers' addresses.
std::string expand(std::string text, const Places& at) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"{origin}", at.origin},
                                    {"{other}", at.other},
                                    {"{otherPort}", at.otherPort}}) {
    for (auto i = text.find(name); i != std::string::npos; i = text.find(name, i)) {
      text.replace(i, name.size(), value);
      i += value.size();
    }
  }
  return text;
}

// One request through a new transport: what the servers answer, what is sent, and what
// comes back, an answer or an error (with the servers' addresses put in).
struct Exchange {
  const char* name;
  // Answers the request and everything it is redirected to on the first server; a redirect's
  // Location may name the second server as {other}.
  std::function<Reply(const Seen&, const Places&)> origin{};
  std::string method = "GET";
  std::string path{};
  std::optional<std::string> body{};
  std::function<Reply(const Seen&)> other{};  // the second server, when there is one
  std::string otherHost = "127.0.0.1";
  std::string authorization = kBearer;
  std::chrono::milliseconds timeout = 10s;
  std::size_t maxBody = HttpRequest{}.maxBody;
  // Expected: a failure with this text, or else the status and body.
  std::string error{};
  int status = 200;
  std::optional<std::string> answer{};
  std::chrono::milliseconds within{0};  // when set, the longest the request may take
  std::function<void(const HttpResponse&)> response{};
  std::function<void(const std::vector<Seen>& origin, const std::vector<Seen>& other)> saw{};

  friend void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }
};

class Transports : public ::testing::TestWithParam<Exchange> {};

TEST_P(Transports, Answer) {
  const Exchange& x = GetParam();
  std::unique_ptr<WireServer> other;
  Places at;
  if (x.other) {
    other = std::make_unique<WireServer>(x.other, x.otherHost);
    at.other = other->url();
    at.otherPort = std::to_string(other->port());
  }
  WireServer origin([&x, where = at](const Seen& r) { return x.origin(r, where); });
  at.origin = origin.url();

  auto req = request(x.method, origin.url() + x.path, x.body);
  req.headers[1].second = x.authorization;
  req.maxBody = x.maxBody;
  const auto started = std::chrono::steady_clock::now();
  auto resp = newTransport(x.timeout)->send(req);
  const auto took = std::chrono::steady_clock::now() - started;
  if (!x.error.empty()) {
    ASSERT_FALSE(resp) << resp->status;
    EXPECT_EQ(resp.error()->message(), expand(x.error, at));
  } else {
    ASSERT_TRUE(resp) << resp.error()->message();
    EXPECT_EQ(resp->status, x.status);
    if (x.answer) {
      EXPECT_EQ(resp->body, *x.answer);
    }
    if (x.response) x.response(*resp);
  }
  if (x.within.count() > 0) {
    EXPECT_LT(took, x.within);
  }
  if (x.saw) x.saw(origin.seen(), other ? other->seen() : std::vector<Seen>{});
}

std::string name(const ::testing::TestParamInfo<Exchange>& info) {
  return info.param.name;
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
Reply hops(const Seen& r, const Places&) {
  int n = std::stoi(r.target.substr(std::string("/hop/").size()));
  if (n > 0) return redirect(302, "/hop/" + std::to_string(n - 1));
  return ok(R"({"data":0})");
}

const Exchange kRedirects[] = {
    {.name = "AnotherOriginNeverSeesTheToken",
     .origin = [](const Seen&,
                  const Places& s) { return redirect(302, expand("{other}/landing", s)); },
     .path = "/api/v1/x",
     .other = [](const Seen&) { return ok(R"({"data":1})"); },
     .answer = R"({"data":1})",
     .saw =
         [](const std::vector<Seen>& origin, const std::vector<Seen>& landed) {
           ASSERT_EQ(origin.size(), 1u);
           EXPECT_EQ(origin[0].header("Authorization"), kBearer);
           ASSERT_EQ(landed.size(), 1u);
           EXPECT_EQ(landed[0].target, "/landing");
           EXPECT_EQ(landed[0].count("Authorization"), 0u);
           EXPECT_EQ(landed[0].header("Accept"), "application/json");
         }},
    {.name = "SameOriginKeepsTheTokenAndThe307Body",
     .origin =
         [](const Seen& r, const Places&) {
           if (r.target == "/start") return redirect(307, "next?step=2");
           if (r.target == "/next?step=2") return redirect(308, "/final");
           return ok(R"({"data":"done"})");
         },
     .method = "POST",
     .path = "/start",
     .body = R"({"a":1})",
     .answer = R"({"data":"done"})",
     .saw =
         [](const std::vector<Seen>& seen, const std::vector<Seen>&) {
           ASSERT_EQ(seen.size(), 3u);
           EXPECT_EQ(seen[1].target, "/next?step=2");
           for (const auto& r : seen) {
             EXPECT_EQ(r.method, "POST") << r.target;
             EXPECT_EQ(r.body, R"({"a":1})") << r.target;
             EXPECT_EQ(r.header("Content-Type"), "application/json") << r.target;
             EXPECT_EQ(r.header("Authorization"), kBearer) << r.target;
           }
         }},
    {.name = "SeeOtherTurnsAPostIntoAPlainGet",
     .origin =
         [](const Seen& r, const Places&) {
           if (r.target == "/start") return redirect(303, "/result");
           return ok(R"({"data":2})");
         },
     .method = "POST",
     .path = "/start",
     .body = R"({"a":1})",
     .answer = R"({"data":2})",
     .saw =
         [](const std::vector<Seen>& seen, const std::vector<Seen>&) {
           ASSERT_EQ(seen.size(), 2u);
           EXPECT_EQ(seen[1].method, "GET");
           EXPECT_TRUE(seen[1].body.empty());
           EXPECT_EQ(seen[1].count("Content-Type"), 0u);
           EXPECT_EQ(seen[1].count("Authorization"), 1u);
         }},
    {.name = "TenRedirectsAreFollowed",
     .origin = hops,
     .path = "/hop/10",
     .answer = R"({"data":0})",
     .saw = [](const std::vector<Seen>& seen,
               const std::vector<Seen>&) { EXPECT_EQ(seen.size(), 11u); }},
    {.name = "TheEleventhIsAnError",
     .origin = hops,
     .path = "/hop/11",
     .error = R"(Get "{origin}/hop/0": stopped after 10 redirects)",
     .saw = [](const std::vector<Seen>& seen,
               const std::vector<Seen>&) { EXPECT_EQ(seen.size(), 11u); }},
    {.name = "OnlyHttpAndHttpsTargets",
     .origin = [](const Seen&, const Places&) { return redirect(301, "file:///etc/passwd"); },
     .path = "/x",
     .error = R"(Get "file:///etc/passwd": unsupported protocol scheme "file")"},
    // 127.0.0.2 stands for a host elsewhere: plain http may only go to the loopback names.
    {.name = "PlainHttpOffLoopbackIsRefusedBeforeAnythingIsSent",
     .origin =
         [](const Seen&, const Places& s) {
           return redirect(307, expand("http://me:pw@127.0.0.2:{otherPort}/landing", s));
         },
     .method = "POST",
     .path = "/api/v1/x",
     .body = "{}",
     .other = [](const Seen&) { return ok(R"({"data":1})"); },
     .otherHost = "127.0.0.2",
     .error = R"(Post "{origin}/api/v1/x": refusing the redirect to )"
              R"("http://me:***@127.0.0.2:{otherPort}/landing": it would travel unencrypted )"
              R"((http:// only for localhost, 127.0.0.1 or ::1))",
     .saw = [](const std::vector<Seen>&,
               const std::vector<Seen>& elsewhere) { EXPECT_TRUE(elsewhere.empty()); }},
    {.name = "ARedirectsOwnBodyIsDropped",
     .origin =
         [](const Seen& r, const Places&) {
           if (r.target == "/final") return ok(R"({"data":3})");
           return answer(302, std::string(4 << 20, 'z'), "Location: /final\r\n");
         },
     .path = "/big",
     .answer = R"({"data":3})"},
    {.name = "WithoutLocationTheResponseIsTheAnswer",
     .origin = [](const Seen&, const Places&) { return answer(302, "no location"); },
     .path = "/x",
     .status = 302,
     .answer = "no location"},
};
INSTANTIATE_TEST_SUITE_P(Redirects, Transports, ::testing::ValuesIn(kRedirects), name);

const Exchange kHeaders[] = {
    {.name = "ALineBreakInAValueSendsNothing",
     .origin = [](const Seen&, const Places&) { return ok("{}"); },
     .path = "/x",
     .authorization = "Bearer a\r\nX-Injected: 1",
     .error = R"(Get "{origin}/x": invalid header field value for "Authorization")",
     .saw = [](const std::vector<Seen>& seen,
               const std::vector<Seen>&) { EXPECT_TRUE(seen.empty()); }},
};
INSTANTIATE_TEST_SUITE_P(Headers, Transports, ::testing::ValuesIn(kHeaders), name);

// Only a client that stops reading ends these answers.
const Reply kLong{
    .head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(40u << 20) + "\r\n",
    .streamed = std::size_t{40} << 20};
const Reply kEndless{.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", .endless = true};

void allX(const HttpResponse& r) {
  EXPECT_EQ(r.body.size(), std::size_t{32} << 20);
  EXPECT_EQ(r.body.find_first_not_of('x'), std::string::npos);
}

const Exchange kBodyCap[] = {
    {.name = "ReadingStopsAtTheCapOfALongBody",
     .origin = [](const Seen&, const Places&) { return kLong; },
     .path = "/endless",
     .timeout = 20s,
     .response = allX},
    {.name = "ReadingStopsAtTheCapOfAnEndlessBody",
     .origin = [](const Seen&, const Places&) { return kEndless; },
     .path = "/endless",
     .timeout = 20s,
     .response = allX},
    {.name = "ReadingStopsAtALowerCap",
     .origin = [](const Seen&, const Places&) { return kEndless; },
     .path = "/endless",
     .timeout = 20s,
     .maxBody = 1000,
     .response = [](const HttpResponse& r) { EXPECT_EQ(r.body.size(), 1000u); }},
    {.name = "ReadingStopsAtALowerCapOfALongBody",
     .origin = [](const Seen&, const Places&) { return kLong; },
     .path = "/endless",
     .timeout = 20s,
     .maxBody = 1000,
     .response = [](const HttpResponse& r) { EXPECT_EQ(r.body.size(), 1000u); }},
};
INSTANTIATE_TEST_SUITE_P(BodyCap, Transports, ::testing::ValuesIn(kBodyCap), name);

// A server that answers at once and then sends a byte of the body every half second never
// lets a single receive time out: the limit holds for the whole request all the same.
Reply trickle(bool withLength) {
  const std::string json = R"({"data":")" + std::string(20, 'x') + R"("})";
  Reply r{.head = withLength
                      ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n"
                      : "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n",
          .every = 500ms};
  for (char c : json)
    r.pieces.push_back(withLength ? std::string(1, c) : std::string("1\r\n") + c + "\r\n");
  if (!withLength) r.pieces.emplace_back("0\r\n\r\n");
  return r;
}

const Exchange kDeadline[] = {
    {.name = "CoversTheWholeExchange",
     .origin =
         [](const Seen& r, const Places&) {
           if (r.target == "/start") return redirect(302, "/slow");
           return Reply{.hold = true};
         },
     .path = "/start",
     .timeout = 300ms,
     .error = R"(Get "{origin}/slow": timed out after 300ms)",
     .within = 5s},
    {.name = "HoldsAgainstATrickleOfKnownLength",
     .origin = [](const Seen&, const Places&) { return trickle(true); },
     .path = "/trickle",
     .timeout = 2s,
     .error = R"(Get "{origin}/trickle": timed out after 2s)",
     .within = 3s},
    {.name = "HoldsAgainstATrickleOfChunks",
     .origin = [](const Seen&, const Places&) { return trickle(false); },
     .path = "/trickle",
     .timeout = 2s,
     .error = R"(Get "{origin}/trickle": timed out after 2s)",
     .within = 3s},
};
INSTANTIATE_TEST_SUITE_P(Deadline, Transports, ::testing::ValuesIn(kDeadline), name);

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

TEST(Connections, ReusedAcrossRequests) {
  WireServer s([](const Seen&) { return ok(R"({"data":1})"); });
  auto t = newTransport(10s);
  ASSERT_TRUE(t->send(request("GET", s.url() + "/api/v1/tasks/1")));
  ASSERT_TRUE(t->send(request("POST", s.url() + "/api/v1/tasks/1/transition", "{}")));
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
}

// Compression is asked for only where the transport decodes it: then the body arrives
// decoded and the cap counts decoded bytes; else it is not asked for, and no compressed
// bytes ever reach the caller.
TEST(Compression, BodiesOnlyWhenDecoded) {
  static const unsigned char kGzip[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xab, 0x56, 0x4a, 0x49,
      0x2c, 0x49, 0x54, 0xb2, 0x52, 0x2a, 0xcd, 0xab, 0xca, 0x2c, 0x28, 0x48, 0x4d, 0x51,
      0x48, 0xaa, 0x54, 0x28, 0xc9, 0x48, 0x55, 0x28, 0x29, 0x4a, 0xcc, 0x2b, 0x2e, 0xc8,
      0x2f, 0x2a, 0x51, 0xaa, 0x05, 0x00, 0x03, 0xc9, 0x2c, 0x7d, 0x24, 0x00, 0x00, 0x00};
  const std::string zipped(reinterpret_cast<const char*>(kGzip), sizeof kGzip);
  const std::string plain = R"({"data":"unzipped by the transport"})";
  WireServer s([&](const Seen& r) {
    if (r.header("Accept-Encoding").find("gzip") == std::string::npos) return ok(plain);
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
  if (s.seen()[0].header("Accept-Encoding").empty()) {
    std::cout << "note: this transport does not decode compressed bodies, so none were asked for\n";
  }
}

TEST(BodyCap, AnOversizedEnvelopeIsUnreadable) {
  const std::string big = "{\"data\":\"" + std::string((32 << 20) + 10, 'y') + "\"}";
  WireServer s([&big](const Seen&) { return ok(big); });
  auto env = New(s.url(), kToken, "")->Get("/api/v1/views/list", {});
  ASSERT_FALSE(env);
  EXPECT_TRUE(env.error()->message().starts_with(
      "unexpected response from GET /api/v1/views/list (HTTP 200): "))
      << env.error()->message().substr(0, 200);
}

// A body of megabytes is checked while it arrives, whether it comes with its length or in
// chunks of unknown length: the envelope reads the same, and a fault in it reads as the same
// fault in text checked afterwards.
TEST(LargeBodies, CheckedWhileTheyArrive) {
  const std::string* body = nullptr;
  bool inChunks = false;
  WireServer s(
      [&](const Seen&) { return inChunks ? qel::testing::chunked(*body, 50'000) : ok(*body); });
  auto client = New(s.url(), kToken, "");
  for (bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunked" : "length");
    inChunks = chunks;
    qel::testing::expectEachReadAsChecked(qel::testing::largeEnvelope(),
                                          [&](const std::string& text) {
                                            body = &text;
                                            return client->Get("/api/v1/views/list", {});
                                          });
  }
}

// A body given up half-way stops its check before it is dropped.
TEST(LargeBodies, AnUnfinishedBodyEndsItsCheck) {
  WireServer s([](const Seen&) {
    Reply r = qel::testing::chunked("[" + std::string(1 << 20, ' '), 1 << 21);
    r.body.resize(r.body.size() - 5);  // without the last chunk
    r.hold = true;
    return r;
  });
  json::Follower follower;
  auto req = request("GET", s.url() + "/slow");
  req.follow = &follower;
  auto resp = newTransport(300ms)->send(req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error()->message(), "Get \"" + s.url() + "/slow\": timed out after 300ms");
  EXPECT_FALSE(follower.started());
}

}  // namespace
}  // namespace qel::api

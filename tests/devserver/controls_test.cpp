// Access, the test controls (injected answers, delays, the request log) and HTTPS.

#include <httplib.h>

#include <cstdlib>
#include <filesystem>

#include "devserver/fixture.hpp"

namespace qel::devserver::testing {
namespace {

using ControlsTest = DevServerTest;

// Goes from no token through an unknown one to tokens that may read but not write. Each refused
// transition is paired with a read of the same task by the same token, which shows that the write
// was refused and not the token.
TEST_F(ControlsTest, TokensAndScopes) {
  auto none = send(server.url(), "GET", "/api/v1/workspaces", "");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.contentType, "application/problem+json");
  EXPECT_EQ(none.body["status"], 401);
  EXPECT_EQ(none.body["title"], "Unauthorized");
  for (const char* key : {"type", "title", "status", "detail", "code"})
    EXPECT_TRUE(none.body.contains(key)) << key;
  EXPECT_NE(none.header("WWW-Authenticate"), "");

  EXPECT_EQ(send(server.url(), "GET", "/api/v1/workspaces", "wrong").body["code"], "invalid_token");

  auto readOnly =
      post("/api/v1/tasks/5/transition", {{"to", "done"}, {"lock_version", 1}}, aliceReadOnly);
  EXPECT_EQ(readOnly.status, 403);
  EXPECT_EQ(readOnly.body["code"], "insufficient_scope");
  EXPECT_EQ(get("/api/v1/tasks/5", aliceReadOnly).status, 200);

  auto viewer = post("/api/v1/tasks/5/transition", {{"to", "done"}, {"lock_version", 1}}, vicToken);
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(get("/api/v1/tasks/5", vicToken).status, 200);
  EXPECT_EQ(get("/api/v1/tasks/1", bobToken).status, 404) << "another user's inbox stays hidden";
  // Both refused transitions sent lock_version 1, so a version still at 1 shows that neither was
  // applied.
  EXPECT_EQ(version("5"), 1);
}

TEST_F(ControlsTest, InjectedAnswersReplaceTheNextMatchingRequests) {
  // The two answers are used up by matching requests only: the plain path below passes by, the
  // next two requests for %235 get 503, and the third reaches the service again.
  server.inject(Injection{.method = "GET",
                          .pathPrefix = "/api/v1/tasks/#5",
                          .status = 503,
                          .body = "busy",
                          .contentType = "text/plain",
                          .headers = {{"Retry-After", "1"}},
                          .times = 2});
  EXPECT_EQ(get("/api/v1/tasks/5").status, 200) << "the prefix names #5 as decoded";
  // The # has to be sent as %23, because a bare one would start a URL fragment and never reach the
  // server.
  auto a = get("/api/v1/tasks/%235");
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.raw, "busy");
  EXPECT_EQ(a.contentType, "text/plain");
  EXPECT_EQ(a.header("Retry-After"), "1");
  EXPECT_EQ(get("/api/v1/tasks/%235").status, 503);
  EXPECT_EQ(get("/api/v1/tasks/%235").status, 200);

  // With an empty method the GETs below match, and with times at -1 the answer does not run out
  // after the first.
  server.inject(Injection{.method = "",
                          .pathPrefix = "/api/v1/views/",
                          .status = 200,
                          .body = "{\"data\": 1}",
                          .contentType = "application/json",
                          .headers = {},
                          .times = -1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/api/v1/views/today").raw, "{\"data\": 1}");
  EXPECT_EQ(version("5"), 1);
}

TEST_F(ControlsTest, InjectedAnswerCanBeEmpty) {
  server.inject(Injection{.method = "DELETE",
                          .pathPrefix = "/api/v1/tasks/",
                          .status = 204,
                          .body = "",
                          .contentType = "",
                          .headers = {},
                          .times = 1});
  auto a = del("/api/v1/tasks/5", {{"lock_version", 1}});
  EXPECT_EQ(a.status, 204);
  // The 204 alone would look like a real deletion, so the server's own state is asked.
  EXPECT_FALSE(server.task("5")->deletedAt) << "an injected answer does not reach the service";
}

TEST_F(ControlsTest, AnotherClientActsRightAfterARequest) {
  // The race of two clients adding the same category: the tree read misses it, the write finds
  // it taken.
  server.afterNext("GET", "/api/v1/workspaces/team/categories",
                   [&](State& st) { st.addCategory("team", "Garden"); });
  EXPECT_EQ(get("/api/v1/views/today").status, 200) << "another request leaves the hook alone";
  EXPECT_EQ(get("/api/v1/workspaces/team/categories").body["data"].size(), 2u);
  // Differs from Garden only in case, so the refusal also shows that names are compared without
  // regard to case.
  auto a = post("/api/v1/workspaces/team/categories", {{"name", "garden"}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "category_name_taken");
  EXPECT_EQ(get("/api/v1/workspaces/team/categories").body["data"].size(), 3u) << "one-shot";
}

TEST_F(ControlsTest, RequestLogKeepsTheRequestAsSent) {
  // Empties the log so that entries 0 and 1 are the two requests below, whatever was sent before.
  server.clearRequests();
  send(server.url(), "GET", "/api/v1/views/list?tag%5B%5D=b+c&q=x%26y&tag%5B%5D=a", aliceToken);
  send(server.url(), "POST", "/api/v1/tasks/%235/transition", aliceToken,
       R"({"to":"done","lock_version":1})");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v1/views/list");
  EXPECT_EQ(log[0].rawQuery, "tag%5B%5D=b+c&q=x%26y&tag%5B%5D=a");
  // The pairs keep their order and repeats. The query is split before it is decoded: x%26y becomes
  // the one value x&y, where decoding first would have cut it at the &.
  EXPECT_EQ(log[0].query, (Pairs{{"tag[]", "b c"}, {"q", "x&y"}, {"tag[]", "a"}}));
  EXPECT_EQ(log[0].queryValues("tag[]"), (std::vector<std::string>{"b c", "a"}));
  // HTTP header names ignore case, so a lower-case lookup has to find the header too.
  EXPECT_EQ(log[0].header("authorization"), "Bearer " + aliceToken);
  EXPECT_EQ(log[0].status, 422) << "no workspace has the tag b c";
  // The path is logged still encoded, unlike an injection's prefix, which is compared with the
  // decoded path.
  EXPECT_EQ(log[1].path, "/api/v1/tasks/%235/transition");
  EXPECT_EQ(log[1].body, R"({"to":"done","lock_version":1})");
  EXPECT_EQ(log[1].header("Content-Type"), "application/json");
  EXPECT_EQ(log[1].status, 200);
  EXPECT_LT(log[0].seq, log[1].seq);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ControlsTest, DelayHoldsTheAnswer) {
  // A client that waits less than the delay gives up; the next request is not held.
  server.delay("GET", "/api/v1/workspaces", std::chrono::milliseconds(1500));
  httplib::Client cli(server.url());
  // Seconds, then microseconds: 200 ms in all, well below the delay of 1500 ms.
  cli.set_read_timeout(0, 200 * 1000);
  httplib::Headers auth{{"Authorization", "Bearer " + aliceToken}};
  EXPECT_FALSE(cli.Get("/api/v1/workspaces", auth));
  // Sent about 200 ms after the first, under the same short timeout, so it must be answered
  // without waiting for the delay of the first to end.
  auto res = cli.Get("/api/v1/workspaces", auth);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ControlsTest, UnknownEndpointsAndMalformedBodies) {
  EXPECT_EQ(get("/api/v1/nothing").status, 404);
  EXPECT_EQ(get("/other").status, 404);
  // The path exists but not with this method, hence 405 where the unknown paths above give 404.
  EXPECT_EQ(send(server.url(), "PUT", "/api/v1/tasks/5", aliceToken, "{}").status, 405);
  auto a = send(server.url(), "PATCH", "/api/v1/tasks/5", aliceToken, "{nope");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["code"], "invalid_json");
  // Valid JSON, yet not an object, so a body that merely parses is not enough.
  EXPECT_EQ(send(server.url(), "PATCH", "/api/v1/tasks/5", aliceToken, "[1]").status, 400);
}

TEST(DevServerTls, ServesHttpsWithAGivenCertificate) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir =
      std::filesystem::temp_directory_path() / ("qel-devserver-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto pki = makeTestPki(dir.string());
  ASSERT_TRUE(pki) << pki.error();

  // Port 0 lets the system pick a free port, so the URL is read only after start.
  Server server(
      Options{.host = "127.0.0.1", .port = 0, .certFile = pki->certFile, .keyFile = pki->keyFile});
  std::string token;
  server.with([&](State& st) {
    auto u = st.addUser("tls@example.com");
    st.addWorkspace("inbox", "Inbox", "personal", u);
    token = st.addToken(u);
  });
  auto started = server.start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(server.url().starts_with("https://127.0.0.1:"));

  httplib::Client trusting(server.url());
  // Only this client is given the test CA, so its verified request shows that the server presents
  // the certificate made above.
  trusting.set_ca_cert_path(pki->caFile.c_str());
  trusting.enable_server_certificate_verification(true);
  auto res =
      trusting.Get("/api/v1/workspaces", httplib::Headers{{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);

  httplib::Client strict(server.url());
  strict.enable_server_certificate_verification(true);
  // No token is sent and none is needed: a response of whatever status, even 401, would make the
  // result true, so false means that the connection itself failed.
  EXPECT_FALSE(strict.Get("/api/v1/workspaces")) << "the throw-away CA is trusted nowhere else";
  // Stopped before the directory with its certificate and key is removed.
  server.stop();
  std::filesystem::remove_all(dir);
}

// Both setups must make start report an error: a certificate without its key, and a port that
// another server holds.
TEST(DevServerStart, RefusesHalfATlsSetupAndAPortInUse) {
  Server half(Options{.host = "127.0.0.1", .port = 0, .certFile = "cert.pem", .keyFile = ""});
  EXPECT_FALSE(half.start());
  Server first;
  ASSERT_TRUE(first.start());
  // Takes the port that first really listens on; first lives until the end of the test, so the
  // port stays taken.
  Server second(Options{.host = "127.0.0.1", .port = first.port(), .certFile = "", .keyFile = ""});
  EXPECT_FALSE(second.start());
}

}  // namespace
}  // namespace qel::devserver::testing

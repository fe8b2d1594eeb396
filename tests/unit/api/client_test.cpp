/*
 * Checks the API client end to end: requests go over loopback HTTP to a local server that records
 * what arrives and gives a fixed answer. A fixture test first calls serve(), which registers the
 * answer and starts the server, then client(), then compares either the recorded request or the
 * decoded result. Parameterised suites run tables of bodies through the same path, one for
 * successful envelopes and one for refusals that become a Problem. The remaining tests cover
 * failures where no answer comes back, and the path and query encoders on their own.
 */
#include "api/client.hpp"

#include <gtest/gtest.h>

#include "unit/api/loopback.hpp"

namespace qel::api {
namespace {

using qel::testing::Loopback;

// Looked for in two ways: it must arrive in the Authorization header, and it must be absent from
// the text of a transport failure.
constexpr const char* kToken = "qel_pat_s3cret";

// A service that answers every request with one fixed status and body.
struct Fixed {
  int status = 200;
  std::string body;
};

// GoogleTest builds a new fixture object for each test, so the server and its list of recorded
// requests start empty every time.
class ClientTest : public ::testing::Test {
 protected:
  // Must come before client(), because the port is known only once the server has started. start()
  // returns when the server is running, so a request may follow at once.
  void serve(Fixed f) {
    // f is captured by value: the handler runs on the server's thread after serve() has returned.
    server_.handleAll([f](const httplib::Request&, httplib::Response& res) {
      res.status = f.status;
      res.set_content(f.body, "application/json");
    });
    server_.start();
  }
  std::shared_ptr<Client> client(std::string userAgent = "qel/0.3.0 (windows/amd64)") {
    // The two extra slashes make fixture tests depend on New trimming the base URL; left in place,
    // they would show up in the recorded targets, which are compared exactly.
    return New(server_.url() + "//", kToken, std::move(userAgent));
  }
  Loopback server_;
};

TEST_F(ClientTest, SendsTheRequestExactly) {
  serve({200, R"({"data":{"id":"t1"}})"});
  // Keys are given out of order on purpose. The target must list a before b, yet keep the two
  // values of a in the order given: "x y" becomes x+y, then "&=" becomes %26%3D.
  Query q{{"b", {"2"}}, {"a", {"x y", "&="}}};
  auto env = client()->Do("POST", "/api/v1/tasks", q, std::string(R"({"title":"<b> & c"})"));
  ASSERT_TRUE(env) << env.error()->message();

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/tasks?a=x+y&a=%26%3D&b=2");
  EXPECT_EQ(r.body, R"({"title":"<b> & c"})");
  // header() returns just one matching value, so a header sent twice would pass the comparisons
  // below; counting catches it.
  for (const char* h : {"Accept", "Authorization", "User-Agent", "Content-Type"}) {
    EXPECT_EQ(r.count(h), 1u) << h;
  }
  EXPECT_EQ(r.header("Accept"), "application/json, application/problem+json");
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(r.header("User-Agent"), "qel/0.3.0 (windows/amd64)");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Compressed answers are accepted (and the envelope above was read through it).
  EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(ClientTest, GetWithoutBodyQueryOrUserAgent) {
  serve({200, R"({"data":[]})"});
  auto env = client("")->Get("/api/v1/workspaces", {});
  ASSERT_TRUE(env) << env.error()->message();
  auto r = server_.seen().at(0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/v1/workspaces");
  // Counted rather than read, since header() gives an empty string both for a missing header and
  // for an empty one.
  EXPECT_EQ(r.count("Content-Type"), 0u);
  EXPECT_EQ(r.count("User-Agent"), 0u);
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(ClientTest, DeleteAndPatchKeepTheirMethod) {
  serve({204, ""});
  auto c = client();
  // No body means no Content-Type, while PATCH below sends one. The empty 204 answer counts as
  // success for both.
  ASSERT_TRUE(c->Do("DELETE", "/api/v1/tasks/x", {}, std::nullopt));
  ASSERT_TRUE(c->Do("PATCH", "/api/v1/tasks/x", {}, std::string("{}")));
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].count("Content-Type"), 0u);
  EXPECT_EQ(seen[1].method, "PATCH");
  EXPECT_EQ(seen[1].body, "{}");
}

// All three slashes must go, so that a path starting with a slash can be appended directly.
TEST(ClientNew, TrimsEveryTrailingSlash) {
  auto c = New("https://api.example.com///", "t", "ua");
  EXPECT_EQ(c->BaseURL, "https://api.example.com");
  EXPECT_EQ(c->Token, "t");
  EXPECT_EQ(c->UserAgent, "ua");
  EXPECT_NE(c->HTTPClient, nullptr);
}

// data and meta are the expected raw JSON text, spacing included; an empty string stands for a key
// that was not in the body.
struct EnvelopeCase {
  const char* name;
  int status;
  std::string body;
  std::string data;
  std::string meta;

  // A failed case is reported by its name.
  friend void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }
};

class EnvelopeTest : public ClientTest, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(EnvelopeTest, Decodes) {
  const auto& c = GetParam();
  serve({c.status, c.body});
  auto env = client()->Get("/api/v1/x", {});
  ASSERT_TRUE(env) << env.error()->message();
  EXPECT_EQ(env->Data, c.data);
  EXPECT_EQ(env->Meta, c.meta);
}

// 100004 bytes of JSON, so that data makes up nearly the whole body and must still come back
// unchanged.
const std::string kBigData = "[\"" + std::string(100000, 'x') + "\"]";

// An absent data key gives an empty string, but an explicit null gives the text null. With data
// sent as 1 and then 2, the result is 2. Empty or blank bodies are a success with nothing in them.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"DataAndMeta", 200, R"({"data": {"id": 1},"meta":{"page": 2}})",
                     R"({"id": 1})", R"({"page": 2})"},
        EnvelopeCase{"KeysIgnoreCase", 200, R"({"DATA":[1, 2],"extra":true})", "[1, 2]", ""},
        EnvelopeCase{"NullDataKept", 200, R"({"data":null})", "null", ""},
        EnvelopeCase{"NoData", 200, R"({"meta":{}})", "", "{}"},
        EnvelopeCase{"LaterDuplicateWins", 200, R"({"data":1,"data":2})", "2", ""},
        EnvelopeCase{"BulkOfTheBody", 200, "{\"meta\":{\"n\":1},\"data\":" + kBigData + "}\n",
                     kBigData, R"({"n":1})"},
        EnvelopeCase{"NoContent", 204, "", "", ""}, EnvelopeCase{"EmptyOk", 200, "", "", ""},
        EnvelopeCase{"BlankOk", 200, " \r\n\t ", "", ""},
        EnvelopeCase{"Created", 201, R"({"data":"x"})", R"("x")", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Being valid JSON is not enough: an array, a string or a bare null at the top level is refused
// like HTML or a truncated object. Each body gets its own server, and the fixture's stays
// unstarted.
TEST_F(ClientTest, SuccessThatIsNotAnEnvelope) {
  for (std::string body : {"<html>oops</html>", "[1,2]", "\"text\"", "null", "{\"data\":"}) {
    Loopback server;
    server.handleAll([body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/html");
    });
    server.start();
    auto env = New(server.url(), kToken, "")->Get("/api/v1/tasks/7", {{"q", {"1"}}});
    ASSERT_FALSE(env) << body;
    EXPECT_TRUE(env.error()->message().starts_with(
        "unexpected response from GET /api/v1/tasks/7 (HTTP 200): "))
        << env.error()->message();
    // The status was 200, so the error must not be mistaken for a refusal by the service.
    EXPECT_EQ(find<Problem>(env.error()), nullptr);
  }
}

struct ProblemCase {
  const char* name;
  int status;
  std::string body;
  std::string message;
  bool auth;

  friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public ClientTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(RefusalTest, BecomesAProblem) {
  const auto& c = GetParam();
  serve({c.status, c.body});
  auto env = client()->Get("/api/v1/x", {});
  ASSERT_FALSE(env);
  auto p = find<Problem>(env.error());
  ASSERT_NE(p, nullptr);
  // The status comes from the HTTP response, not the body: the Forbidden case sends "status":200
  // and still expects 403.
  EXPECT_EQ(p->Status, c.status);
  EXPECT_EQ(env.error()->message(), c.message);
  EXPECT_EQ(p->IsAuth(), c.auth);
}

// Without a title the message starts with the status's reason phrase, so 409 with only a detail
// reads "Conflict: changed". In the Validation case the fields are sorted by name, due_on before
// title, and several messages for one field are joined with commas.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RefusalTest,
    ::testing::Values(
        ProblemCase{"NotFoundEmpty", 404, "", "Not Found", false},
        ProblemCase{"HtmlPage", 500, "<html><body>Internal error</body></html>",
                    "Internal Server Error", false},
        ProblemCase{"Unauthorized", 401, R"({"title":"Unauthorized","detail":"token expired"})",
                    "Unauthorized: token expired", true},
        ProblemCase{"Forbidden", 403, R"({"title":"Missing scope","status":200})", "Missing scope",
                    true},
        ProblemCase{"Conflict", 409,
                    R"({"detail":"changed","code":"conflict","current_lock_version":4})",
                    "Conflict: changed", false},
        ProblemCase{"OnlyErrors", 422, R"({"errors":{"title":["is blank"]}})",
                    "Unprocessable Entity", false},
        ProblemCase{
            "Validation", 422,
            R"({"title":"Invalid","errors":{"title":["is blank","is short"],"due_on":"bad"}})",
            "Invalid\n  due_on: bad\n  title: is blank, is short", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ClientTest, ConflictKeepsCodeAndLockVersion) {
  serve({409, R"({"title":"Conflict","code":"conflict","current_lock_version":4})"});
  auto env = client()->Do("POST", "/api/v1/tasks/x/transition", {}, std::string("{}"));
  ASSERT_FALSE(env);
  auto p = find<Problem>(env.error());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Code, "conflict");
  EXPECT_EQ(p->CurrentLockVersion, 4);
}

TEST(ClientErrors, TransportFailureNamesTheRequestButNotTheToken) {
  int port;
  {
    // The inner scope ends the server, whose destructor stops it and joins its thread. The port
    // number is then one where nothing listens, and connecting fails.
    Loopback closed;
    closed.start();
    port = closed.port();
  }
  auto c = New("http://127.0.0.1:" + std::to_string(port), kToken, "");
  auto env = c->Do("DELETE", "/api/v1/tasks/9", {}, std::nullopt);
  ASSERT_FALSE(env);
  auto text = env.error()->message();
  // Only the start is compared, because the rest describes the connection failure itself.
  EXPECT_TRUE(
      text.starts_with("Delete \"http://127.0.0.1:" + std::to_string(port) + "/api/v1/tasks/9\": "))
      << text;
  EXPECT_EQ(text.find(kToken), std::string::npos);
}

TEST(ClientErrors, UnparsableURLIsRefusedBeforeSending) {
  // A URL that cannot be parsed is reported with "parse", whereas a parsed one with an unsupported
  // scheme is reported under the request's method.
  auto env = New("http://exa mple.com", kToken, "")->Get("/api/v1/x", {});
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error()->message(),
            R"(parse "http://exa mple.com/api/v1/x": invalid character " " in host name)");

  env = New("ftp://example.com", kToken, "")->Get("/api/v1/x", {});
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error()->message(),
            R"(Get "ftp://example.com/api/v1/x": unsupported protocol scheme "ftp")");
}

TEST(ClientErrors, TokenThatWouldAddHeadersIsRefused) {
  Loopback server;
  server.handleAll([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.start();
  // The line break would end the Authorization header and begin another one. The error names the
  // header without repeating its value, and the empty record below shows that no request reached
  // the handler.
  auto env = New(server.url(), "abc\r\nX-Injected: 1", "")->Get("/api/v1/x", {});
  ASSERT_FALSE(env);
  EXPECT_EQ(
      env.error()->message(),
      "Get \"" + server.url() + "/api/v1/x\": invalid header field value for \"Authorization\"");
  EXPECT_TRUE(server.seen().empty());
}

TEST(Paths, TaskPathEscapesOneSegment) {
  struct Case {
    std::string ref, path;
  };
  // A lone "." or ".." is escaped because URL handling may resolve it as a step in the path; "..."
  // has no such meaning and stays. The percent sign is itself escaped, and é becomes its two UTF-8
  // bytes, C3 and A9.
  for (const auto& c : std::vector<Case>{
           {"34", "/api/v1/tasks/34"},
           {"#34", "/api/v1/tasks/%2334"},
           {"a/b", "/api/v1/tasks/a%2Fb"},
           {"x?y", "/api/v1/tasks/x%3Fy"},
           {"a b", "/api/v1/tasks/a%20b"},
           {"..", "/api/v1/tasks/%2E%2E"},
           {".", "/api/v1/tasks/%2E"},
           {"...", "/api/v1/tasks/..."},
           {"a;b,c%", "/api/v1/tasks/a%3Bb%2Cc%25"},
           {"$&+:=@-_.~", "/api/v1/tasks/$&+:=@-_.~"},
           {"é", "/api/v1/tasks/%C3%A9"},
           {"0b6f4c1e-9d2a-4e55-8a1c-3f2b7d9e6a10",
            "/api/v1/tasks/0b6f4c1e-9d2a-4e55-8a1c-3f2b7d9e6a10"},
       }) {
    EXPECT_EQ(TaskPath(c.ref), c.path) << c.ref;
  }
}

TEST(Paths, EncodeQuerySortsKeysAndKeepsValueOrder) {
  EXPECT_EQ(encodeQuery({}), "");
  // A space becomes + here but %20 in a path, and a literal + must therefore be escaped as %2B.
  EXPECT_EQ(encodeQuery({{"view", {"list"}}, {"tag", {"b", "a b"}}, {"due", {"é&=+"}}}),
            "due=%C3%A9%26%3D%2B&tag=b&tag=a+b&view=list");
}

// Correct escaping is not enough if the transport rewrites the URL: with %2E%2E resolved, the
// request would go to a different path. The recorded targets are the raw text the server received.
TEST_F(ClientTest, EscapedReferencesTravelAsSent) {
  serve({200, R"({"data":{}})"});
  auto c = client();
  for (const char* ref : {"#34", "..", "a/b", "x?y"}) ASSERT_TRUE(c->Get(TaskPath(ref), {}));
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/api/v1/tasks/%2334");
  EXPECT_EQ(seen[1].target, "/api/v1/tasks/%2E%2E");
  EXPECT_EQ(seen[2].target, "/api/v1/tasks/a%2Fb");
  EXPECT_EQ(seen[3].target, "/api/v1/tasks/x%3Fy");
}

}  // namespace
}  // namespace qel::api

#include "api/problem.hpp"

#include <gtest/gtest.h>

#include "api/client.hpp"

namespace qel::api {
namespace {

std::string messageOf(int status, const std::string& body) {
  return decodeProblem(status, body)->message();
}

TEST(ProblemMessage, TitleAndDetail) {
  struct Case {
    int status;
    std::string body, message;
  };
  for (const auto& c : std::vector<Case>{
           {400, R"({"title":"Bad input","detail":"Bad input"})", "Bad input"},
           {409, R"({"title":"","detail":"task changed"})", "Conflict: task changed"},
           {422, R"({"title":"Invalid"})", "Invalid"},
           {422, R"({"title":"Invalid","detail":"title is blank"})", "Invalid: title is blank"},
           {404, R"({"Title":"No such task","DETAIL":"#34"})", "No such task: #34"},
           {599, R"({"detail":"odd"})", "HTTP 599: odd"},
           {404, R"({"errors":{"id":"unknown"},"code":"x"})", "Not Found"},
           {404, R"({"title":null,"detail":null})", "Not Found"},
           {500, "not json", "Internal Server Error"},
           {502, R"({"title":1})", "Bad Gateway"},
           {503, "[]", "Service Unavailable"},
           {599, "", "HTTP 599"},  // never an empty message
           {999, "<html>", "HTTP 999"},
       }) {
    EXPECT_EQ(messageOf(c.status, c.body), c.message) << c.body;
  }
}

TEST(ProblemMessage, ErrorsInKeyOrderWithTheirValues) {
  auto body = R"({"title":"Validation failed","errors":{
      "title":["is too long","is blank"],
      "due_on":"is not a date",
      "when":{"to":3,"from":0.5,"at":{"b":[1,"x"],"a":null}},
      "flag":true,
      "n":null,
      "Big":1e21,
      "empty":[]}})";
  EXPECT_EQ(messageOf(422, body),
            "Validation failed"
            "\n  Big: 1e+21"
            "\n  due_on: is not a date"
            "\n  empty: "
            "\n  flag: true"
            "\n  n: <nil>"
            "\n  title: is too long, is blank"
            "\n  when: at: a: <nil>; b: 1, x; from: 0.5; to: 3");
}

// Each text of the service stays on its line and loses its terminal controls.
TEST(ProblemMessage, ServiceTextIsMadeVisible) {
  auto body = R"({"title":"Bad\u001b]0;x\u0007","detail":"line\nqel ls: fake","errors":{
      "ti\ttle":["is\r\u009b2J"]}})";
  EXPECT_EQ(messageOf(422, body),
            R"(Bad\x1b]0;x\a: line\nqel ls: fake)"
            "\n  "
            R"(ti\ttle: is\r\u009b2J)");
}

TEST(ProblemMessage, ErrorTextNumbersInShortestForm) {
  struct Case {
    const char* json;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{
           {"3", "3"},
           {"3.0", "3"},
           {"0.5", "0.5"},
           {"-2.50", "-2.5"},
           {"123456", "123456"},
           {"1e6", "1e+06"},
           {"1e21", "1e+21"},
           {"0.0001", "0.0001"},
           {"0.00001", "1e-05"},
           {"1.5e300", "1.5e+300"},
           {"12345678901234567890", "1.2345678901234567e+19"},
           {"0.1", "0.1"},
           {"-0", "-0"},
           {"0", "0"},
       }) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(errorText(*v), c.text) << c.json;
  }
}

TEST(ProblemMessage, NumberTooLargeMakesTheBodyUnreadable) {
  EXPECT_EQ(messageOf(422, R"({"title":"Invalid","errors":{"n":1e400}})"), "Unprocessable Entity");
}

// errorText recurses once per level of a field error: a body nested as deeply as the JSON
// layer allows is printed; a deeper one cannot be read and leaves the reason phrase.
TEST(ProblemMessage, DeeplyNestedFieldErrors) {
  auto nested = [](std::size_t n) {
    return R"({"title":"Invalid","errors":{"a":)" + std::string(n, '[') + R"("x")" +
           std::string(n, ']') + "}}";
  };
  EXPECT_EQ(messageOf(422, nested(json::kMaxDepth - 2)), "Invalid\n  a: x");
  EXPECT_EQ(messageOf(422, nested(json::kMaxDepth - 1)), "Unprocessable Entity");
  EXPECT_EQ(messageOf(422, nested(20000)), "Unprocessable Entity");
}

TEST(ProblemDecode, FieldsAndStatusFromTheResponse) {
  auto p = decodeProblem(409, R"({"type":"about:blank","title":"Conflict","status":400,
      "detail":"changed","code":"conflict","current_lock_version":7,"extra":[1]})");
  EXPECT_EQ(p->Type, "about:blank");
  EXPECT_EQ(p->Title, "Conflict");
  EXPECT_EQ(p->Status, 409);
  EXPECT_EQ(p->Detail, "changed");
  EXPECT_EQ(p->Code, "conflict");
  EXPECT_EQ(p->CurrentLockVersion, 7);
  EXPECT_FALSE(p->Errors.has_value());

  p = decodeProblem(409, R"({"title":"Conflict","current_lock_version":null,"errors":{}})");
  EXPECT_FALSE(p->CurrentLockVersion.has_value());
  ASSERT_TRUE(p->Errors.has_value());
  EXPECT_TRUE(p->Errors->empty());
  EXPECT_EQ(p->message(), "Conflict");
}

TEST(ProblemDecode, ReasonPhraseDropsTheRest) {
  auto p = decodeProblem(409, R"({"code":"conflict","current_lock_version":3,"errors":{"a":"b"}})");
  EXPECT_EQ(p->Title, "Conflict");
  EXPECT_EQ(p->Status, 409);
  EXPECT_EQ(p->Code, "");
  EXPECT_FALSE(p->CurrentLockVersion.has_value());
  EXPECT_FALSE(p->Errors.has_value());
}

TEST(ProblemAuth, OnlyUnauthorizedAndForbidden) {
  for (int status : {400, 401, 402, 403, 404, 407, 409, 500}) {
    Problem p;
    p.Status = status;
    EXPECT_EQ(p.IsAuth(), status == 401 || status == 403) << status;
  }
}

TEST(ProblemJSON, AllSevenMembersInOrder) {
  json::Writer w;
  decodeProblem(404, "")->writeJSON(w);
  auto out = w.take();
  ASSERT_TRUE(out) << out.error()->message();
  EXPECT_EQ(*out, R"({"type":"","title":"Not Found","status":404,"detail":"","code":"",)"
                  R"("errors":null,"current_lock_version":null})");

  json::Writer w2;
  decodeProblem(422, R"({"title":"<bad>","errors":{"z":[1, 2],"a":{"k": "v"}},
      "current_lock_version":2})")
      ->writeJSON(w2);
  out = w2.take();
  ASSERT_TRUE(out) << out.error()->message();
  EXPECT_EQ(*out, R"({"type":"","title":"\u003cbad\u003e","status":422,"detail":"","code":"",)"
                  R"("errors":{"a":{"k":"v"},"z":[1,2]},"current_lock_version":2})");
}

TEST(ReasonPhrase, StandardTexts) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(409), "Conflict");
  EXPECT_EQ(reasonPhrase(413), "Request Entity Too Large");
  EXPECT_EQ(reasonPhrase(418), "I'm a teapot");
  EXPECT_EQ(reasonPhrase(422), "Unprocessable Entity");
  EXPECT_EQ(reasonPhrase(429), "Too Many Requests");
  EXPECT_EQ(reasonPhrase(511), "Network Authentication Required");
  EXPECT_EQ(reasonPhrase(299), "");
  EXPECT_EQ(reasonPhrase(0), "");
}

}  // namespace
}  // namespace qel::api

// JSON output and the one-line task printers, without a service.

#include "cli/print.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

using testing::Harness;
using testing::snap;

// Counts the writes, to show that a document goes out in one.
class countingWriter final : public io::Writer {
 public:
  Result<void> write(std::string_view text) override {
    ++writes;
    out.append(text);
    return {};
  }
  int writes = 0;
  std::string out;
};

TEST(CliJSONOutput, ReindentsInOneWrite) {
  Harness h;
  auto w = std::make_shared<countingWriter>();
  app a = h.makeApp();
  a.env.Stdout = w;
  ASSERT_TRUE(printJSON(a, R"({"b":[1,2.50],"a":{},"c":[],"s":"x&y"})"));
  EXPECT_EQ(w->out,
            "{\n  \"b\": [\n    1,\n    2.50\n  ],\n  \"a\": {},\n  \"c\": [],\n  \"s\": "
            "\"x&y\"\n}\n");
  EXPECT_EQ(w->writes, 1);

  EXPECT_FALSE(printJSON(a, "{\"a\":"));
  EXPECT_EQ(w->writes, 1);

  w->out.clear();
  json::Writer jw;
  jw.beginObject().key("a").string("<&>").key("b").raw(R"({"t": "x&y"})").endObject();
  ASSERT_TRUE(marshalJSON(a, jw));
  EXPECT_EQ(
      w->out,
      "{\n  \"a\": \"\\u003c\\u0026\\u003e\",\n  \"b\": {\n    \"t\": \"x\\u0026y\"\n  }\n}\n");
}

TEST(CliJSONOutput, LargeDocumentsStreamTheSameText) {
  Harness h;
  auto w = std::make_shared<countingWriter>();
  app a = h.makeApp();
  a.env.Stdout = w;
  std::string doc = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i) doc += ',';
    doc += R"({"id":"t)" + std::to_string(i) + R"(","title":"x&y \u00e9","n":1.50})";
  }
  doc += ']';
  ASSERT_GT(doc.size(), 1u << 20);
  ASSERT_TRUE(printJSON(a, doc));
  EXPECT_EQ(w->out, *json::reindent(doc) + "\n");

  // Broken at the very end: nothing at all is written.
  w->out.clear();
  EXPECT_FALSE(printJSON(a, doc.substr(0, doc.size() - 1)));
  EXPECT_EQ(w->out, "");
}

TEST(TaskLine, LabelParentAndSuffix) {
  api::Task t;
  t.Number = 12;
  t.Title = "Buy milk";
  EXPECT_EQ(taskLine("", "", t), "#12 Buy milk");
  EXPECT_EQ(taskLine("moved", " \u2192 home", t), "moved: #12 Buy milk \u2192 home");
  t.Parent = api::TaskRef{"p", 34, "Parent"};
  EXPECT_EQ(taskLine("", "", t), "#12 Buy milk (under #34)");
  EXPECT_EQ(taskLine("moved", "", t), "moved: #12 Buy milk (under #34)");
}

// The line comes from the decoded task, the JSON from the text as sent: a task is decoded
// once, where it is read (a response that is no task never gets here).
TEST(PrintTask, LineFromTheTaskJsonAsSent) {
  testing::Harness h;
  auto a = h.makeApp();
  auto s = snap(34, "Tea & <cake>", R"({"id":"a","number":34,"title":"Tea & <cake>"})");
  ASSERT_TRUE(printTask(a, s, false, ""));
  ASSERT_TRUE(printTask(a, s, false, "updated"));
  EXPECT_EQ(h.out->str(), "#34 Tea & <cake>\nupdated: #34 Tea & <cake>\n");
  h.out->clear();
  ASSERT_TRUE(printTask(a, s, true, "updated"));
  EXPECT_EQ(h.out->str(),
            "{\n  \"id\": \"a\",\n  \"number\": 34,\n  \"title\": \"Tea & <cake>\"\n}\n");
  // Unlike a sequence line, no parent part.
  s.Task.Parent = api::TaskRef{"p", 12, "Parent"};
  h.out->clear();
  ASSERT_TRUE(printTask(a, s, false, "done"));
  EXPECT_EQ(h.out->str(), "done: #34 Tea & <cake>\n");
}

}  // namespace
}  // namespace qel::cli

// Stop-at-first-failure sequences, without a service.

#include "cli/sequence.hpp"

#include <gtest/gtest.h>

#include "api/problem.hpp"
#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

using testing::snap;
TEST(Sequence, TextLinesAsTheItemsAreDone) {
  testing::Harness h;
  auto a = h.makeApp();
  auto seq = newSequence(a, false, "moved", 3);
  seq.ok("moved", "", snap(12, "One", R"({"id":"a"})"));
  EXPECT_EQ(h.out->str(), "moved: #12 One\n");
  auto err = seq.stop("#13", {{"item", std::int64_t{2}}, {"ref", "#13"}}, newError("boom"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "1 of 3 moved; #13 failed: boom");
  EXPECT_EQ(h.out->str(), "moved: #12 One\n");
}

TEST(Sequence, JsonFailureObjectAndSuccessArray) {
  testing::Harness h;
  auto a = h.makeApp();
  auto seq = newSequence(a, true, "created", 2);
  seq.ok("", "", snap(1, "A & B", R"({"id": "a", "title": "A & B"})"));
  auto problem = std::make_shared<api::Problem>();
  problem->Status = 403;
  problem->Title = "Forbidden";
  auto err = seq.stop("item 2 \"x\"", {{"item", std::int64_t{2}}, {"text", "x"}},
                      errorf("writing: {}", ErrorPtr(problem)));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "1 of 2 created; item 2 \"x\" failed: writing: Forbidden");
  EXPECT_EQ(exitCode(err), 3);
  EXPECT_EQ(h.out->str(),
            "{\n"
            "  \"error\": {\n"
            "    \"item\": 2,\n"
            "    \"message\": \"writing: Forbidden\",\n"
            "    \"problem\": {\n"
            "      \"type\": \"\",\n"
            "      \"title\": \"Forbidden\",\n"
            "      \"status\": 403,\n"
            "      \"detail\": \"\",\n"
            "      \"code\": \"\",\n"
            "      \"errors\": null,\n"
            "      \"current_lock_version\": null\n"
            "    },\n"
            "    \"text\": \"x\"\n"
            "  },\n"
            "  \"tasks\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"title\": \"A \\u0026 B\"\n"
            "    }\n"
            "  ]\n"
            "}\n");

  testing::Harness h2;
  auto a2 = h2.makeApp();
  auto all = newSequence(a2, true, "moved", 1);
  EXPECT_TRUE(all.finish());
  EXPECT_EQ(h2.out->str(), "[]\n");
}

class failingWriter final : public io::Writer {
 public:
  Result<void> write(std::string_view) override { return fail(newError("disk full")); }
};

TEST(Sequence, AFailedWriteIsReportedBeforeTheCount) {
  testing::Harness h;
  auto env = h.env();
  env.Stdout = std::make_shared<failingWriter>();
  app a{env};
  auto seq = newSequence(a, true, "moved", 1);
  auto err = seq.stop("5", {{"item", std::int64_t{1}}, {"ref", "5"}}, newError("gone"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "disk full\n0 of 1 moved; 5 failed: gone");
}

}  // namespace
}  // namespace qel::cli

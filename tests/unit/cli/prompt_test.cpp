#include "cli/prompt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

using testing::Harness;

TEST(CliReadLine, ReadsOneTrimmedLine) {
  Harness h;
  h.input = "  tok en \r\nrest";
  app a = h.makeApp();
  auto line = readLine(a, "Token: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "tok en");
  EXPECT_EQ(h.err->str(), "Token: ");
  auto rest = io::readAll(*a.env.Stdin);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "rest") << "nothing after the line is consumed";

  for (auto [input, want] : {std::pair{"abc", "abc"}, std::pair{"", ""}, std::pair{"\n", ""}}) {
    Harness g;
    g.input = input;
    auto l = readLine(g.makeApp(), "> ");
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, want);
  }
}

TEST(CliReadLine, HidesInputAndRestoresOnEveryOutcome) {
  std::vector<std::string> events;
  Harness h;
  h.input = "secret\n";
  h.hideInput = [&] {
    events.push_back("hide");
    return std::function<void()>([&] { events.push_back("restore"); });
  };
  auto line = readLine(h.makeApp(), "P: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "secret");
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "restore"}));
  EXPECT_EQ(h.err->str(), "P: \n");

  // A failed read still switches echo back on.
  class failing final : public io::Reader {
   public:
    Result<std::size_t> read(std::span<char>) override { return fail(newError("read: broken")); }
  };
  events.clear();
  h.err->clear();
  app a = h.makeApp();
  a.env.Stdin = std::make_shared<failing>();
  line = readLine(a, "P: ");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error()->message(), "read: broken");
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "restore"}));
  EXPECT_EQ(h.err->str(), "P: \n");

  // No restore function: no extra line feed.
  Harness g;
  g.input = "x";
  g.hideInput = [] { return std::function<void()>(); };
  ASSERT_TRUE(readLine(g.makeApp(), "P: "));
  EXPECT_EQ(g.err->str(), "P: ");
}

}  // namespace
}  // namespace qel::cli

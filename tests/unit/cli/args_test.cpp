#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/app.hpp"

namespace qel::cli {
namespace {

using Strings = std::vector<std::string>;

// The flags of a typical command.
struct Flags {
  FlagSet fs = newFlags("test");
  std::string& title = fs.text({"title"});
  std::string& parent = fs.text({"parent", "p"});
  std::string& workspace = fs.text({"workspace", "w"});
  bool& json = fs.boolean({"json"});
  std::int64_t& page = fs.integer({"page"});
  listFlag& status = fs.var<listFlag>({"status"});
};

struct ParseCase {
  Strings args;
  Strings positional;
  std::string err;  // the usage error's text; empty when parsing succeeds
};

TEST(CliParseArgs, PositionalsAndErrors) {
  const ParseCase cases[] = {
      {{}, {}, ""},
      {{"12", "--json", "13"}, {"12", "13"}, ""},
      {{"-"}, {"-"}, ""},
      {{"-", "--json"}, {"-"}, ""},
      {{"--", "-x", "--json"}, {"-x", "--json"}, ""},
      {{"a", "--", "--", "b"}, {"a", "--", "b"}, ""},
      {{"--title", "--", "more"}, {"more"}, ""},
      {{"--json", "false"}, {"false"}, ""},
      {{"--bogus=1"}, {}, "unknown flag --bogus=1"},
      {{"a", "-5"}, {}, "unknown flag -5"},
      {{"---json"}, {}, "unknown flag ---json"},
      {{"--=x"}, {}, "unknown flag --=x"},
      {{"-JSON"}, {}, "unknown flag -JSON"},
      {{"-p"}, {}, "flag --p needs a value"},
      {{"x", "--parent"}, {}, "flag --parent needs a value"},
      {{"--page", "abc"}, {}, "invalid value \"abc\" for --page: parse error"},
      {{"--page=99999999999999999999"},
       {},
       "invalid value \"99999999999999999999\" for --page: value out of range"},
      {{"--json="}, {}, "invalid value \"\" for --json: parse error"},
      {{"--json=yes"}, {}, "invalid value \"yes\" for --json: parse error"},
      {{"--page", "1\t2"}, {}, "invalid value \"1\\t2\" for --page: parse error"},
      // the first problem stops parsing: a later help flag has no effect
      {{"--bogus", "-h"}, {}, "unknown flag --bogus"},
      {{"--page", "x", "--help"}, {}, "invalid value \"x\" for --page: parse error"},
  };
  for (const auto& c : cases) {
    Flags f;
    auto r = parseArgs(f.fs, c.args);
    std::string label = ::testing::PrintToString(c.args);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << label << ": " << r.error()->message();
      EXPECT_EQ(*r, c.positional) << label;
      continue;
    }
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error()->message(), c.err) << label;
    auto ex = find<exitError>(r.error());
    ASSERT_NE(ex, nullptr) << label;
    EXPECT_EQ(ex->code, 2) << label;
    EXPECT_EQ(exitCode(r.error()), 2);
  }
}

TEST(CliParseArgs, HelpAnywhereBeforeTheEnd) {
  for (std::string h : {"-h", "--help", "-help", "--h", "--help=no", "-h=1"}) {
    Flags f;
    auto r = parseArgs(f.fs, {"12", h, "--bogus"});
    ASSERT_FALSE(r) << h;
    EXPECT_EQ(r.error(), errHelp) << h;
    EXPECT_EQ(r.error()->message(), "help requested");
  }
  Flags f;
  auto r = parseArgs(f.fs, {"--", "-h"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Strings{"-h"});
  // A value that looks like help is still a value.
  r = parseArgs(f.fs, {"--title", "-h"});
  ASSERT_TRUE(r);
  EXPECT_EQ(f.title, "-h");
}

TEST(CliParseArgs, FlagValues) {
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"--json", "false"}));
    EXPECT_TRUE(f.json);
  }
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"--json", "--json=false"}));
    EXPECT_FALSE(f.json);
    EXPECT_EQ(set(f.fs), std::set<std::string>{"json"});
  }
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"--title=", "--page", "-5", "--parent", "--"}));
    EXPECT_EQ(f.title, "");
    EXPECT_EQ(f.page, -5);
    EXPECT_EQ(f.parent, "--");
    EXPECT_EQ(set(f.fs), (std::set<std::string>{"title", "page", "parent"}));
  }
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"-w", "a", "--workspace=b", "--page=1", "-page", "2"}));
    EXPECT_EQ(f.workspace, "b");
    EXPECT_EQ(f.page, 2);
    EXPECT_EQ(set(f.fs), (std::set<std::string>{"w", "workspace", "page"}));
  }
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"--page", "0"}));
    EXPECT_EQ(set(f.fs), std::set<std::string>{"page"}) << "given as 0 still counts";
    ASSERT_FALSE(parseArgs(f.fs, {"--json=x"}));
    EXPECT_EQ(set(f.fs), std::set<std::string>{"page"}) << "a failed Set is not recorded";
  }
  {
    Flags f;
    ASSERT_TRUE(parseArgs(f.fs, {"--status", "open, ,done", "--status=waiting", "--status="}));
    EXPECT_EQ(f.status.value, (Strings{"open", "done", "waiting"}));
    EXPECT_EQ(f.status.String(), "open,done,waiting");
  }
}

TEST(CliFlagKinds, Switch) {
  for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) {
    boolValue b;
    ASSERT_TRUE(b.Set(t)) << t;
    EXPECT_TRUE(b.value) << t;
    EXPECT_EQ(b.String(), "true");
  }
  for (std::string t : {"0", "f", "F", "FALSE", "false", "False"}) {
    boolValue b;
    b.value = true;
    ASSERT_TRUE(b.Set(t)) << t;
    EXPECT_FALSE(b.value) << t;
  }
  for (std::string t : {"", "yes", "tRUE", "2", " true"}) {
    boolValue b;
    auto r = b.Set(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error()->message(), "parse error");
  }
  EXPECT_TRUE(isBool(boolValue{}));
  EXPECT_FALSE(isBool(textValue{}));
  EXPECT_FALSE(isBool(intValue{}));
  EXPECT_FALSE(isBool(listFlag{}));
}

TEST(CliFlagKinds, Integer) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;  // none: an error
    std::string err = "";
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"-5", -5},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x10", -16},
      {"010", 8},
      {"0o17", 15},
      {"0O17", 15},
      {"0b1", 1},
      {"0B101", 5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_7", 7},
      {"-1_0", -10},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"9223372036854775808", std::nullopt, "value out of range"},
      {"-9223372036854775809", std::nullopt, "value out of range"},
      {"18446744073709551616", std::nullopt, "value out of range"},
      {"0x1_0000_0000_0000_0000", std::nullopt, "value out of range"},
      {"", std::nullopt, "parse error"},
      {"-", std::nullopt, "parse error"},
      {"+-1", std::nullopt, "parse error"},
      {"abc", std::nullopt, "parse error"},
      {" 1", std::nullopt, "parse error"},
      {"1e3", std::nullopt, "parse error"},
      {"08", std::nullopt, "parse error"},
      {"0b2", std::nullopt, "parse error"},
      {"0x", std::nullopt, "parse error"},
      {"0xg", std::nullopt, "parse error"},
      {"1__0", std::nullopt, "parse error"},
      {"_1", std::nullopt, "parse error"},
      {"1_", std::nullopt, "parse error"},
      {"0x1_", std::nullopt, "parse error"},
      {"1.5", std::nullopt, "parse error"},
  };
  for (const auto& c : cases) {
    intValue v;
    auto r = v.Set(c.text);
    if (c.want) {
      ASSERT_TRUE(r) << c.text << ": " << r.error()->message();
      EXPECT_EQ(v.value, *c.want) << c.text;
      EXPECT_EQ(v.String(), std::to_string(*c.want));
    } else {
      ASSERT_FALSE(r) << c.text << " gave " << v.value;
      EXPECT_EQ(r.error()->message(), c.err) << c.text;
    }
  }
}

// What ls and edit read from a list's pieces and --priority: the flags' integers without base
// prefixes and underscores, so a leading zero stays decimal.
TEST(CliParseDecimal, SignAndDigitsOnly) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"3", 3},
      {"+2", 2},
      {"-0", 0},
      {"-7", -7},
      {"010", 10},
      {"0003", 3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"0x10", std::nullopt},
      {"0b1", std::nullopt},
      {"1_000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseDecimal(text), want) << text;
}

TEST(CliFlagKinds, List) {
  listFlag l;
  ASSERT_TRUE(l.Set(" a , ,b,"));
  ASSERT_TRUE(l.Set(""));
  ASSERT_TRUE(
      l.Set("\xE2\x80\x83"
            "c\t"));  // Unicode white space is trimmed too
  EXPECT_EQ(l.value, (Strings{"a", "b", "c"}));
  EXPECT_EQ(l.String(), "a,b,c");
}

}  // namespace
}  // namespace qel::cli

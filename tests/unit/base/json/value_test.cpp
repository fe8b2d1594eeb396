/*
 * Parses JSON texts and checks what the resulting values report: their kind, their raw text, their
 * items and members, and their conversion to text, integer or boolean. A value's raw text is a
 * view into the parsed document, so the tests keep the document alive while they use its values.
 * Much of the input is made to mislead the search for a container's end, since a wrong end would
 * show as wrong raw text in an item.
 */
#include <gtest/gtest.h>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

std::string errorOf(const Result<void>& r) {
  return r ? "" : r.error()->message();
}

TEST(Value, KindsItemsAndMembers) {
  auto v = parse(R"( {"a": [1, "two", null, true, {"x": {}}], "k\u00e9y": -3, "": ""} )");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), Value::Kind::Object);
  auto members = v->members();
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].key, "a");
  EXPECT_EQ((*members)[1].key, "k\xc3\xa9y");
  EXPECT_EQ((*members)[1].value.raw(), "-3");
  EXPECT_EQ((*members)[2].key, "");
  auto items = (*members)[0].value.items();
  ASSERT_TRUE(items);
  std::vector<std::string_view> raws;
  std::vector<Value::Kind> kinds;
  for (const auto& i : *items) {
    raws.push_back(i.raw());
    kinds.push_back(i.kind());
  }
  EXPECT_EQ(raws, (std::vector<std::string_view>{"1", "\"two\"", "null", "true", "{\"x\": {}}"}));
  EXPECT_EQ(kinds,
            (std::vector<Value::Kind>{Value::Kind::Number, Value::Kind::String, Value::Kind::Null,
                                      Value::Kind::Bool, Value::Kind::Object}));
  // The callback never fails, so the error can come only from asking an object for items.
  EXPECT_EQ(errorOf(v->forEachItem([](std::size_t, const Value&) -> Result<void> { return {}; })),
            "cannot read object into list");
}

TEST(Value, SkipsNestedStringsWithBracketsAndEscapes) {
  // A quote after an even run of backslashes closes the string and one after an odd run does not.
  // "x\\" ends after two, while in "\\\"]" the third backslash escapes the quote and the bracket
  // is still text.
  auto v = parse(R"([{"s":"]}\"[{"},"x\\",["\\\"]"]])");
  ASSERT_TRUE(v);
  auto items = v->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].raw(), R"({"s":"]}\"[{"})");
  EXPECT_EQ(*(*items)[1].asString(), "x\\");
  EXPECT_EQ((*items)[2].raw(), R"(["\\\"]"])");
}

// Elements whose strings put quotes, backslash runs and brackets at every offset of the
// blocks the container skipper works on.
TEST(Value, SkipsContainersWhateverTheAlignment) {
  std::vector<std::string> elements;
  const std::string pieces[] = {"\\\\", "\\\"", "]", "}", "[", "{", "x", "\\u005c", ",", ":"};
  unsigned seed = 7;
  // A fixed seed and unsigned wrap-around give the same documents on each run. The comma operator
  // first advances seed, then yields 15 of its upper bits: from 7 the first result is 19564, and
  // 19564 % 60 gives a first string of 4 pieces.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int e = 0; e < 300; ++e) {
    std::string str = "\"";
    for (unsigned k = next() % 60; k > 0; --k) str += pieces[next() % 10];
    str += "\"";
    std::string el;
    switch (next() % 4) {
      case 0:
        el = "{\"k\":" + str + ",\"n\":[" + str + ",{}]}";
        break;
      case 1:
        // Up to 69 spaces shift the second string, so its quotes and brackets fall at other
        // offsets than those in the first.
        el = "[" + str + "," + std::string(next() % 70, ' ') + str + "]";
        break;
      case 2:
        el = "[[[" + str + "]],{\"" + std::string(next() % 40, 'a') + "\":[]}]";
        break;
      default:
        // str already has its quotes; dropping the first lets it follow the quote written here and
        // serve as a key.
        el = "{\"" + str.substr(1) + ":{\"x\":" + str + "}}";
        break;
    }
    elements.push_back(el);
  }
  std::string doc = "[";
  for (std::size_t e = 0; e < elements.size(); ++e) {
    if (e > 0) doc += ",";
    doc += elements[e];
  }
  doc += "]";
  auto v = parse(doc);
  ASSERT_TRUE(v) << v.error()->message();
  auto items = v->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), elements.size());
  // An exact match for each element shows that no skip ended early or ran into the next one.
  for (std::size_t e = 0; e < elements.size(); ++e) EXPECT_EQ((*items)[e].raw(), elements[e]);
}

TEST(Value, AsStringResolvesEscapes) {
  struct Case {
    std::string json, want;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"a\xff"
       "b\xc3\"",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.json);
    ASSERT_TRUE(v) << c.json;
    auto s = v->asString();
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(*s, c.want) << c.json;
  }
  EXPECT_EQ(parse("1")->asString().error()->message(), "cannot read number into text");
}

TEST(Value, AsIntAcceptsOnlyIntegersInRange) {
  struct Case {
    std::string json;
    std::int64_t want;
  };
  // INT64_MIN has a magnitude one above INT64_MAX, so the digits cannot be read as a positive
  // int64_t and then negated.
  for (const auto& c : std::vector<Case>{{"0", 0},
                                         {"-0", 0},
                                         {"42", 42},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN}}) {
    auto got = parse(c.json)->asInt();
    ASSERT_TRUE(got) << c.json;
    EXPECT_EQ(*got, c.want);
  }
  struct BadCase {
    std::string json, error;
  };
  // The spelling decides: 1.0 and 1e3 are whole numbers in value but are refused for the point and
  // the exponent. Numbers one step past either limit are reported as out of range and not wrapped.
  for (const auto& c :
       std::vector<BadCase>{{"1.0", "cannot read number 1.0 into integer"},
                            {"1e3", "cannot read number 1e3 into integer"},
                            {"9223372036854775808",
                             "cannot read number 9223372036854775808 into integer: out of range"},
                            {"-9223372036854775809",
                             "cannot read number -9223372036854775809 into integer: out of range"},
                            {"\"1\"", "cannot read string into integer"},
                            {"true", "cannot read boolean into integer"}}) {
    auto got = parse(c.json)->asInt();
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error()->message(), c.error);
  }
  EXPECT_EQ(*parse("false")->asBool(), false);
  EXPECT_EQ(parse("null")->asBool().error()->message(), "cannot read null into boolean");
}

}  // namespace
}  // namespace qel::json

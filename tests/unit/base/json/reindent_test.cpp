/*
 * Checks the two ways of laying out JSON text: reindent, which puts elements on lines of their
 * own, and compact, which drops the white space. Both rework the text without changing its tokens,
 * apart from the HTML escapes compact can add. The streaming form of reindent is held to the
 * result of the string form, first with a writer that takes everything and then with one that
 * fails part way.
 */
#include <gtest/gtest.h>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

TEST(Reindent, PutsEveryElementOnItsOwnLine) {
  auto got = reindent(R"(  {"a":[1,2],"b":{},"c":[ ],"d":{"e":"x"},"f":[{}]}  )");
  ASSERT_TRUE(got) << got.error()->message();
  EXPECT_EQ(*got,
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"e\": \"x\"\n"
            "  },\n"
            "  \"f\": [\n"
            "    {}\n"
            "  ]\n"
            "}");
}

TEST(Reindent, CopiesNumbersAndStringsByteForByte) {
  // 12345678901234567890 is above the signed 64-bit maximum of 9223372036854775807, and 1.0 and
  // 1E-2 would be respelled if they went through a number type, so tokens must be copied as text.
  std::string in =
      "[1.0,-0,1e+10,12345678901234567890,1E-2,\"\\u00e9\",\"\\/\",\"\\\"q\\\"\","
      "\"<&>\",\"\xc3\xa9\xe2\x80\xa8\",\"\\ud83d\\ude00\"]";
  auto got = reindent(in);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "[\n  1.0,\n  -0,\n  1e+10,\n  12345678901234567890,\n  1E-2,\n  \"\\u00e9\",\n"
            "  \"\\/\",\n  \"\\\"q\\\"\",\n  \"<&>\",\n  \"\xc3\xa9\xe2\x80\xa8\",\n"
            "  \"\\ud83d\\ude00\"\n]");
}

TEST(Reindent, ScalarsAndAlreadyIndentedText) {
  EXPECT_EQ(*reindent(" \"x\" \n"), "\"x\"");
  EXPECT_EQ(*reindent("42"), "42");
  std::string pretty = "{\n  \"a\": [\n    1\n  ]\n}";
  EXPECT_EQ(*reindent(pretty), pretty);
  EXPECT_EQ(*reindent("{\r\n\t\"a\" :\t[ 1 ] }"), pretty);
}

// A stream that takes a number of bytes and then fails.
class ShortWriter final : public io::Writer {
 public:
  explicit ShortWriter(std::size_t room) : room_(room) {}
  Result<void> write(std::string_view text) override {
    // A piece that does not fit is refused whole and room_ stays as it was, so got ends at the
    // edge of a piece. A piece of exactly room_ bytes is still taken.
    if (text.size() > room_) return fail(newError("write: no space left on device"));
    room_ -= text.size();
    got += text;
    return {};
  }
  std::string got;

 private:
  std::size_t room_;
};

TEST(Reindent, StreamsTheSameTextInPieces) {
  std::string doc = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) doc += ',';
    doc += R"({"id":)" + std::to_string(i) + R"(,"t":"x\u00e9 \"y\"","e":{},"l":[[],[1]]})";
  }
  doc += "]";
  auto whole = reindent(doc);
  ASSERT_TRUE(whole);
  ASSERT_GT(whole->size(), 1000000u);  // several buffers' worth
  io::StringWriter w;
  ASSERT_TRUE(reindent(doc, w));
  EXPECT_EQ(w.str(), *whole);
  io::StringWriter fromChecked;
  ASSERT_TRUE(reindent(*check(doc), fromChecked));
  EXPECT_EQ(fromChecked.str(), *whole);

  // The text was just shown to exceed 1000000 bytes, so 600000 bytes of room must run out before
  // the end.
  ShortWriter full(600000);
  auto r = reindent(doc, full);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->message(), "write: no space left on device");
  // What was written before the failure has to be an unbroken start of the full text, with nothing
  // lost or repeated between pieces.
  EXPECT_EQ(full.got, whole->substr(0, full.got.size()));
}

TEST(Reindent, StreamWritesNothingForInvalidText) {
  // The fault is in the last bytes, after a million spaces, so an empty writer shows the text was
  // checked to its end before output began.
  std::string doc = "[" + std::string(1000000, ' ') + "1,]";
  io::StringWriter w;
  auto r = reindent(doc, w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->message(), "invalid character ']' looking for beginning of value");
  EXPECT_EQ(w.str(), "");

  // Nor can it become checked text.
  auto checked = check(doc);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error()->message(), r.error()->message());
}

// ---- compact ----

TEST(Compact, DropsWhiteSpaceAndKeepsTokens) {
  std::string in = " { \"a\" : [ 1.50 , -0 , \"x y\\n\" , { } ] , \"b\" : null } ";
  EXPECT_EQ(*compact(in, Html::Keep), R"({"a":[1.50,-0,"x y\n",{}],"b":null})");
}

TEST(Compact, HtmlEscapeRewritesOnlyTheHtmlCharactersInStrings) {
  std::string in = "{\"<k>\": \"a<b>&c\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7\\u003c\xff\"}";
  EXPECT_EQ(*compact(in, Html::Keep),
            "{\"<k>\":\"a<b>&c\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7\\u003c\xff\"}");
  EXPECT_EQ(
      *compact(in, Html::Escape),
      "{\"\\u003ck\\u003e\":\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\xe2\x80\xa7\\u003c\xff\"}");
}

}  // namespace
}  // namespace qel::json

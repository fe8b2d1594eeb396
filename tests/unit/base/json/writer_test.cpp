/*
 * Checks how JSON text is produced, from the escaping of a single string to whole documents built
 * by chained Writer calls. The calls return the writer, so problems met on the way are held back
 * and come out of take at the end. Text handed to raw goes through the same compacting and HTML
 * choice as the rest, whether it comes as plain text or as a parsed value.
 */
#include <gtest/gtest.h>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

TEST(AppendString, EscapesLikeTheClassicEncoder) {
  struct Case {
    std::string in;
    Html html;
    std::string want;
  };
  const Case cases[] = {
      {"plain", Html::Escape, R"("plain")"},
      {"q\"b\\s/", Html::Escape, R"("q\"b\\s/")"},
      {"\n\r\t\b\f", Html::Escape, R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), Html::Escape, "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a&b>", Html::Escape, R"("\u003ca\u0026b\u003e")"},
      {"<a&b>", Html::Keep, R"("<a&b>")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", Html::Keep, R"("\u2028\u2029")"},
      {"bad\xff\xc3", Html::Escape, R"("bad\ufffd\ufffd")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", Html::Escape, "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    // Existing text shows that the function appends and does not overwrite.
    std::string out = "x";
    appendString(out, c.in, c.html);
    EXPECT_EQ(out, "x" + c.want);
    EXPECT_TRUE(validate(out.substr(1)));
  }
}

TEST(Writer, BuildsCompactDocuments) {
  Writer w;
  // The smallest integer is written as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal. An empty optional is written as null, and the default HTML choice also
  // reaches inside the raw text.
  w.beginObject()
      .key("a")
      .string("x<y")
      .key("n")
      .integer(-9223372036854775807 - 1)
      .key("list")
      .beginArray()
      .boolean(true)
      .null()
      .string(std::optional<std::string>{})
      .string(std::optional<std::string>{"s"})
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .endArray()
      .key("raw")
      .raw(" {\"t\" : \"a&b\", \"z\": [ 1 ]} ")
      .endObject();
  auto got = w.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, R"({"a":"x\u003cy","n":-9223372036854775808,"list":[true,null,null,"s",{},[]],)"
                  R"("raw":{"t":"a\u0026b","z":[1]}})");
}

TEST(Writer, RawKeepsTextWithoutHtmlEscaping) {
  Writer w(Html::Keep);
  w.beginArray().raw("{\"t\":\"a&b\"}").string("<").endArray();
  EXPECT_EQ(*w.take(), R"([{"t":"a&b"},"<"])");
}

// A value read from checked text is compacted without a second check, to the same text.
TEST(Writer, RawValuesCompactAsTheirText) {
  // The first string holds an escaped quote, a bracket and an escaped backslash, so white space
  // may be dropped only after its true closing quote.
  const std::string doc =
      " [ {\"t\" : \"a & b \\\" ]\\\\\" , \"n\":\t-1.5e3 ,\"e\":{ },\"l\":[ true,null ]} ,\r\n\"s p\", 7 ] ";
  auto root = parse(doc);
  ASSERT_TRUE(root);
  auto items = root->items();
  ASSERT_TRUE(items);
  for (Html html : {Html::Keep, Html::Escape}) {
    Writer fromValues(html), fromText(html);
    fromValues.beginArray();
    fromText.beginArray();
    for (const auto& v : *items) {
      fromValues.raw(v);
      fromText.raw(v.raw());
    }
    fromValues.endArray();
    fromText.endArray();
    auto a = fromValues.take(), b = fromText.take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
  Writer w(Html::Keep);
  // A raw value can be the whole document, with no container around it.
  w.raw((*items)[0]);
  EXPECT_EQ(*w.take(), R"({"t":"a & b \" ]\\","n":-1.5e3,"e":{},"l":[true,null]})");
}

TEST(Writer, UnfinishedDocumentIsAnError) {
  Writer w;
  w.beginObject().key("a").beginArray();
  auto got = w.take();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error()->message(), "unfinished JSON document");
}

TEST(Writer, InvalidRawJsonIsReported) {
  Writer w;
  // Both fragments are invalid; the message is that of the first, which stops too early, and not
  // the one about ']'.
  w.beginArray().raw("{\"a\":").raw("[1,]").endArray();
  auto got = w.take();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error()->message(), "invalid raw JSON: unexpected end of JSON input");
}

}  // namespace
}  // namespace qel::json

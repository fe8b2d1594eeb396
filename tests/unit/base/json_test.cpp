/*
 * Exercises the JSON library through its public header: checking text, laying it out again,
 * writing it, and reading it into values and structs. Text enters through validate, check or
 * parse; values then give views into that text, and decode carries them on into fields through the
 * read overloads defined here. Checked text can be made by check, by cut or by a Writer, and goes
 * to parse, decode and reindent like plain text. The tests share the table of invalid documents
 * and a few helper types but no changing state.
 */
#include "base/json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::json {
namespace {

std::string errorOf(const Result<void>& r) {
  // Success maps to empty text, which lets one comparison cover both outcomes and show the message
  // when a test fails.
  return r ? "" : r.error()->message();
}

// ---- the grammar, shared by every entry point ----

struct Bad {
  std::string text;
  std::string error;
};

std::vector<Bad> badDocuments() {
  // Each row breaks one rule, and the first offending byte decides the message. In "{\"a\":1]"
  // that is the bracket of the wrong kind; in "01" it is the 1, since a number that starts with 0
  // ends there. Bytes outside ASCII are printed as the code point of the same value, so the ef
  // that opens a byte order mark appears as U+00EF, c3 af. The row with a zero byte passes its
  // length of 5 to keep what follows the zero. An object counts towards the depth as an array
  // does: one object around kMaxDepth arrays makes 513 levels, one too many.
  return {
      {"", "unexpected end of JSON input"},
      {"  \n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"\"ab\\", "unexpected end of JSON input"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1]", "invalid character ']' after object key:value pair"},
      {"1 2", "invalid character '2' after top-level value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {std::string("\"a\0b\"", 5), "invalid character '\\x00' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\'\"", "invalid character '\\'' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')"},
      {"True", "invalid character 'T' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
      {"[NaN]", "invalid character 'N' looking for beginning of value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
       "exceeded max depth of 512 nested arrays and objects"},
      {"{\"a\":" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}",
       "exceeded max depth of 512 nested arrays and objects"},
  };
}

TEST(JsonGrammar, EveryEntryPointRefusesInvalidText) {
  for (const auto& b : badDocuments()) {
    // The two nesting rows would flood the trace with brackets, so it shows at most 40 bytes.
    SCOPED_TRACE(b.text.substr(0, 40));
    EXPECT_EQ(errorOf(validate(b.text)), b.error);
    auto r = reindent(b.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error()->message(), b.error);
    io::StringWriter sw;
    EXPECT_EQ(errorOf(reindent(b.text, sw)), b.error);
    // Nothing may have been written, even for rows such as "{} x" whose beginning is valid.
    EXPECT_EQ(sw.str(), "");
    // The HTML choice affects output alone and must not change what is refused or the message.
    for (Html h : {Html::Escape, Html::Keep}) {
      auto c = compact(b.text, h);
      ASSERT_FALSE(c);
      EXPECT_EQ(c.error()->message(), b.error);
    }
    auto p = parse(b.text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error()->message(), b.error);
    auto ck = check(b.text);
    ASSERT_FALSE(ck);
    EXPECT_EQ(ck.error()->message(), b.error);
    Writer w;
    // The array around it is complete, so a failure here can come only from the raw text.
    w.beginArray().raw(b.text).endArray();
    EXPECT_FALSE(w.take());
  }
}

TEST(JsonGrammar, AcceptsValidDocuments) {
  // These mark the outer edge of the grammar: a number far beyond 64 bits, white space around a
  // value, the escaped slash, a raw byte that is not UTF-8 inside a string, and arrays nested
  // exactly as deep as allowed.
  for (std::string text : std::vector<std::string>{
           "0", "-0", "1.5e-3", "1E+10", "-12.25", "123456789012345678901234567890", "true",
           "false", "null", "\"\"", " \t\r\n{} \n", "[]", "[[],{}]",
           R"({"a":{"b":[1,"x",null,true]},"c":"\u00e9\/\"\\\b\f\n\r\t"})",
           "\"\xff raw bytes pass\"", "\"\xe2\x80\xa8\"",
           std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')}) {
    EXPECT_EQ(errorOf(validate(text)), "") << text.substr(0, 40);
  }
}

// ---- checked text ----

TEST(Checked, ParsesWhatWasChecked) {
  // The checked text keeps its outer white space, while the value parsed from it begins at the
  // bracket and ends at its partner.
  auto c = check(" \n[1, {\"a\": \"x\"}]\t");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), " \n[1, {\"a\": \"x\"}]\t");
  auto v = parse(*c);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->raw(), "[1, {\"a\": \"x\"}]");

  // Holding nothing reads as empty text does.
  auto none = parse(Checked{});
  // A default Checked holds no text, so it must give the ordinary error for empty input and not
  // pass as something already checked.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error()->message(), "unexpected end of JSON input");
  auto decoded = decode<std::string>(Checked{});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error()->message(), "unexpected end of JSON input");
}

TEST(Checked, CutTakesOneValueOutOfItsDocument) {
  struct Case {
    std::string doc;
    std::string want;
  };
  // The padding makes this 4005 bytes, nearly all of the documents it is put in. It is also white
  // space inside the wanted value, so the result shows that cut keeps the text as spelled and does
  // not compact it.
  const std::string big = "[" + std::string(4000, ' ') + "\"x\"]";
  for (const auto& c :
       std::vector<Case>{{R"({"data":[1,2],"m":0})", "[1,2]"},  // short: held in the string itself
                         {R"({"meta":{"n":1},"data":"a"})", R"("a")"},  // a small part is copied
                         {"{\"data\":" + big + "}", big},  // most of the document: cut in place
                         {"{\"data\":" + big + ",\"m\":{}}\n", big}}) {
    SCOPED_TRACE(c.doc.substr(0, 30));
    // The document is moved from below, so the test works on a copy and leaves the table row
    // intact.
    std::string doc = c.doc;
    auto root = parse(doc);
    ASSERT_TRUE(root);
    auto members = root->members();
    ASSERT_TRUE(members);
    auto data = std::find_if(members->begin(), members->end(),
                             [](const Value::Member& m) { return m.key == "data"; });
    // The search result is dereferenced next, which would be invalid at the end of the list.
    ASSERT_NE(data, members->end());
    // The value is a view into doc, so both must belong together when they are passed. After the
    // call doc is moved from, and root, members and data must not be used again; the test looks at
    // the returned part alone.
    Checked part = cut(std::move(doc), data->value);
    EXPECT_EQ(part.text(), c.want);
  }
}

TEST(Checked, WriterMakesCheckedText) {
  Writer w(Html::Keep);
  // raw drops the outer and inner spaces, so the checked text is the compact {"a":[1]}.
  w.beginObject().key("a").raw(" [ 1 ] ").endObject();
  auto c = w.takeChecked();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), R"({"a":[1]})");

  Writer unfinished;
  // The array is never closed, so no checked text may come out.
  unfinished.beginArray();
  EXPECT_FALSE(unfinished.takeChecked());
}

// ---- reindent ----

TEST(Reindent, PutsEveryElementOnItsOwnLine) {
  // Outer white space goes, and an empty container stays on one line even when it was written with
  // a space inside, as "c" is. An empty object within an array still gets a line of its own.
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
  // The point is that nothing is decoded and encoded again: -0 would lose its sign as an integer,
  // \/ would come back as a bare slash, and the surrogate pair would turn into four raw bytes. The
  // raw U+2028 (e2 80 a8) is likewise left alone.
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
  // Text that already has the layout comes back unchanged, so applying it twice does no harm. The
  // next line reaches the same text from tabs and a carriage return.
  EXPECT_EQ(*reindent(pretty), pretty);
  EXPECT_EQ(*reindent("{\r\n\t\"a\" :\t[ 1 ] }"), pretty);
}

// A stream that takes a number of bytes and then fails.
class ShortWriter final : public io::Writer {
 public:
  explicit ShortWriter(std::size_t room) : room_(room) {}
  Result<void> write(std::string_view text) override {
    // The check comes before the subtraction because room_ is unsigned and would wrap to a huge
    // number. A refused piece leaves both fields untouched, so got holds complete pieces only.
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
    // Every element has escapes, an empty object and nested arrays, so wherever one piece ends and
    // the next begins, different kinds of token come near the seam.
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
  // The checked overload must give the same bytes as the one that takes plain text.
  ASSERT_TRUE(reindent(*check(doc), fromChecked));
  EXPECT_EQ(fromChecked.str(), *whole);

  // Below the million bytes asserted above, so the writer is certain to fail before the text is
  // complete.
  ShortWriter full(600000);
  auto r = reindent(doc, full);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->message(), "write: no space left on device");
  // The length is taken from what arrived, since the test does not fix where pieces end. The
  // content must still be the start of the full text.
  EXPECT_EQ(full.got, whole->substr(0, full.got.size()));
}

TEST(Reindent, StreamWritesNothingForInvalidText) {
  // The stray bracket is the last byte of about a megabyte, so a fault can lie far from the start
  // and still has to be found before the first write.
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
  // The space in "x y\n" belongs to a string and stays; those between tokens go. 1.50 keeps its
  // last zero because numbers are copied and not evaluated.
  std::string in = " { \"a\" : [ 1.50 , -0 , \"x y\\n\" , { } ] , \"b\" : null } ";
  EXPECT_EQ(*compact(in, Html::Keep), R"({"a":[1.50,-0,"x y\n",{}],"b":null})");
}

TEST(Compact, HtmlEscapeRewritesOnlyTheHtmlCharactersInStrings) {
  // The key holds HTML characters too, so escaping has to cover keys as well as values. U+2027 is
  // a near miss: it shares the bytes e2 80 with U+2028 and U+2029 but must not be escaped.
  std::string in = "{\"<k>\": \"a<b>&c\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7\\u003c\xff\"}";
  // With Html::Keep the two line separators stay raw here, unlike in appendString, which escapes
  // them under either choice.
  EXPECT_EQ(*compact(in, Html::Keep),
            "{\"<k>\":\"a<b>&c\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7\\u003c\xff\"}");
  EXPECT_EQ(
      *compact(in, Html::Escape),
      "{\"\\u003ck\\u003e\":\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\xe2\x80\xa7\\u003c\xff\"}");
}

// ---- writing ----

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
    // The leading x must survive, which shows that the output is added to what is there. It is cut
    // off again before validation, as it is not JSON.
    std::string out = "x";
    appendString(out, c.in, c.html);
    EXPECT_EQ(out, "x" + c.want);
    EXPECT_TRUE(validate(out.substr(1)));
  }
}

TEST(Writer, BuildsCompactDocuments) {
  Writer w;
  // No call writes a comma or colon; the writer adds them from the order of calls, so a key must
  // come directly before its value. The integer is formed by subtraction because the positive
  // 9223372036854775808 has no signed 64-bit literal. An empty optional still takes its place in
  // the list, as null.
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
  // The choice given to the constructor covers both raw text and strings, so & and < stay as they
  // are.
  w.beginArray().raw("{\"t\":\"a&b\"}").string("<").endArray();
  EXPECT_EQ(*w.take(), R"([{"t":"a&b"},"<"])");
}

TEST(Writer, UnfinishedDocumentIsAnError) {
  Writer w;
  // Two containers are open here and neither is closed.
  w.beginObject().key("a").beginArray();
  auto got = w.take();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error()->message(), "unfinished JSON document");
}

TEST(Writer, InvalidRawJsonIsReported) {
  Writer w;
  // A later fault must not replace an earlier one: the first fragment ends too soon and the second
  // has a stray bracket, and the message is about the first.
  w.beginArray().raw("{\"a\":").raw("[1,]").endArray();
  auto got = w.take();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error()->message(), "invalid raw JSON: unexpected end of JSON input");
}

// ---- reading ----

TEST(Value, KindsItemsAndMembers) {
  // The spaces around the object and after its commas belong to no value. The key with an escape
  // and the empty key test that keys are decoded and that an empty one is not dropped.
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
  // The object keeps the space after its colon, because raw text is cut from the document and not
  // written anew.
  EXPECT_EQ(raws, (std::vector<std::string_view>{"1", "\"two\"", "null", "true", "{\"x\": {}}"}));
  EXPECT_EQ(kinds,
            (std::vector<Value::Kind>{Value::Kind::Number, Value::Kind::String, Value::Kind::Null,
                                      Value::Kind::Bool, Value::Kind::Object}));
  // The callback accepts everything, so this message must come from the mismatch between object
  // and list.
  EXPECT_EQ(errorOf(v->forEachItem([](std::size_t, const Value&) -> Result<void> { return {}; })),
            "cannot read object into list");
}

TEST(Value, SkipsNestedStringsWithBracketsAndEscapes) {
  // Counting brackets alone would fail here, because those inside strings are text. Finding a
  // string's end depends on the backslashes before a quote: two, as in "x\\", leave the quote to
  // close it, while three, as in "\\\"]", escape it.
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
  // The low bits of such a generator repeat quickly, so the value is taken from bit 16 upwards.
  // The starting seed is fixed, which makes a failure repeatable.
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
        // The run of 0 to 69 spaces moves what follows to another offset.
        el = "[" + str + "," + std::string(next() % 70, ' ') + str + "]";
        break;
      case 2:
        // A key of 0 to 39 letters does the same for the brackets after it, and the arrays around
        // the string add depth.
        el = "[[[" + str + "]],{\"" + std::string(next() % 40, 'a') + "\":[]}]";
        break;
      default:
        // Here the random string is also a key: its own opening quote is removed because the
        // literal before it has one.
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
  // The elements were copied into doc, and the values point into doc, not into the vector; doc
  // must not change from here on.
  auto v = parse(doc);
  ASSERT_TRUE(v) << v.error()->message();
  auto items = v->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), elements.size());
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
  // Both ends of the range are read exactly, and -0 is accepted as plain 0.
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
  // A point or an exponent rules a number out even if its value is whole. The out-of-range rows
  // lie one beyond each limit, and a number in quotes is text and is not converted.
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
  // Asked directly, null is a mismatch; the leniency towards null belongs to reading into fields.
  EXPECT_EQ(parse("null")->asBool().error()->message(), "cannot read null into boolean");
}

struct Inner {
  std::string name;
};

// decode and the container readers come from the header and find this overload through the
// namespace of Inner, so the two have to be kept together.
Result<void> read(const Value& v, Inner& in) {
  return readObject(v, [&](std::string_view k, const Value& m) -> Result<void> {
    if (keyIs(k, "name")) return read(m, in.name);
    // Success for an unmatched key lets documents carry members this struct does not know.
    return {};
  });
}

// Optionals record whether a value was present. Plain fields cannot, so title and number start
// from values that differ from empty text and zero.
struct Record {
  std::string title = "unset";
  std::int64_t number = -1;
  bool done = false;
  std::optional<std::string> note;
  std::optional<std::int64_t> parent;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::vector<Inner> list;
};

Result<void> read(const Value& v, Record& r) {
  // The lambda holds r by reference and fills it as members arrive, so a later member with the
  // same key overwrites the earlier one. Its error, if any, is returned, and the key is put into
  // the message outside this function.
  return readObject(v, [&](std::string_view k, const Value& m) -> Result<void> {
    if (keyIs(k, "title")) return read(m, r.title);
    if (keyIs(k, "number")) return read(m, r.number);
    if (keyIs(k, "done")) return read(m, r.done);
    if (keyIs(k, "note")) return read(m, r.note);
    if (keyIs(k, "parent_id")) return read(m, r.parent);
    if (keyIs(k, "tags")) return read(m, r.tags);
    if (keyIs(k, "inner")) return read(m, r.inner);
    if (keyIs(k, "list")) return read(m, r.list);
    return {};
  });
}

TEST(Read, LenientRules) {
  // Key matching ignores ASCII case at the top and inside nested objects, as NAME shows. The
  // member "unknown" holds an array within an object, and both are passed over without an error.
  auto r = decode<Record>(R"({"TITLE":"first","Title":"second","Number":7,"done":true,
    "note":"n","parent_id":12,"tags":["a","b"],"inner":{"NAME":"i"},"list":[{"name":"x"}],
    "unknown":{"deep":[1,2,3]}})");
  ASSERT_TRUE(r) << r.error()->message();
  EXPECT_EQ(r->title, "second");  // a later duplicate wins
  EXPECT_EQ(r->number, 7);
  EXPECT_TRUE(r->done);
  EXPECT_EQ(r->note, "n");
  EXPECT_EQ(r->parent, 12);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(r->inner);
  EXPECT_EQ(r->inner->name, "i");
  ASSERT_EQ(r->list.size(), 1u);
  EXPECT_EQ(r->list[0].name, "x");
}

TEST(Read, NullLeavesFieldsUnset) {
  // The whole object is nulls, so a pass means null is accepted for text, numbers, lists and
  // optionals alike and leaves the target as it was.
  auto r = decode<Record>(
      R"({"title":null,"number":null,"done":null,"note":null,"parent_id":null,"tags":null,)"
      R"("inner":null,"list":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "unset");
  EXPECT_EQ(r->number, -1);
  EXPECT_FALSE(r->note);
  EXPECT_FALSE(r->parent);
  EXPECT_TRUE(r->tags.empty());
  EXPECT_FALSE(r->inner);
  // A null in place of the object itself is also accepted and does not raise a kind mismatch.
  EXPECT_TRUE(decode<Record>("null"));
  auto empty = decode<Record>(R"({"note":"","tags":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->note, "");  // empty is not absent
}

TEST(Read, MismatchedKindsNameTheMemberAndTheKinds) {
  struct Case {
    std::string json, error;
  };
  // A nested error gains its path on the way out: in {"list":[{},{"name":{}}]} the fault is in
  // name, in item 1, in list, which gives list[1].name. The root array has no path. In the last
  // row the title is fine, yet the trailing comma makes the whole decode fail.
  const Case cases[] = {
      {R"({"title":5})", R"(member "title": cannot read number into text)"},
      {R"({"number":"5"})", R"(member "number": cannot read string into integer)"},
      {R"({"number":1.5})", R"(member "number": cannot read number 1.5 into integer)"},
      {R"({"done":"yes"})", R"(member "done": cannot read string into boolean)"},
      {R"({"tags":"a"})", R"(member "tags": cannot read string into list)"},
      {R"({"tags":["a",1]})", R"(member "tags[1]": cannot read number into text)"},
      {R"({"inner":[]})", R"(member "inner": cannot read array into object)"},
      {R"({"inner":{"name":false}})", R"(member "inner.name": cannot read boolean into text)"},
      {R"({"list":[{},{"name":{}}]})", R"(member "list[1].name": cannot read object into text)"},
      {R"([])", "cannot read array into object"},
      {R"({"title":"x",})", "invalid character '}' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    auto r = decode<Record>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error()->message(), c.error);
  }
}

TEST(Read, KeyIsExactOrAsciiCaseInsensitive) {
  EXPECT_TRUE(keyIs("lock_version", "lock_version"));
  EXPECT_TRUE(keyIs("Lock_Version", "lock_version"));
  // Case is the one difference that is forgiven; a missing underscore makes another key.
  EXPECT_FALSE(keyIs("lockversion", "lock_version"));
  // U+212A folds to k under Unicode rules, so a general case folding would match it wrongly. The
  // literal is split because the e of "ey" would otherwise be read as part of the hex escape.
  EXPECT_FALSE(
      keyIs("\xe2\x84\xaa"
            "ey",
            "key"));  // Kelvin sign is no ASCII k
}

}  // namespace
}  // namespace qel::json

/*
 * Holds the JSON entry points to one grammar and one set of error texts. A table pairs invalid
 * texts with the expected message, and a loop feeds each row to validate, both forms of reindent,
 * compact, parse, check and a Writer's raw. A second test runs valid texts through validate alone.
 * Rows are independent, so one can be added without touching the loops.
 */
#include <gtest/gtest.h>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

// The grammar and its error texts, shared by every entry point.

std::string errorOf(const Result<void>& r) {
  // Empty text stands for success, so comparing with "" checks for success and prints the message
  // when there was an error. It works because no row of the table expects an empty message.
  return r ? "" : r.error()->message();
}

struct Bad {
  std::string text;
  std::string error;
};

std::vector<Bad> badDocuments() {
  // Text that stops too early gets the "unexpected end" message; otherwise the first byte that
  // cannot follow is named. In "01" the 0 is already a whole number, so the 1 is reported as
  // coming after the top-level value. A byte of 0x80 or more is shown as the code point of the
  // same value: ff appears as U+00FF, which is c3 bf in UTF-8. The row with a zero byte gives its
  // length of 5, since a plain literal would end at that byte. The last row has kMaxDepth arrays
  // inside one object, which makes 513 levels against the limit of 512.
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
    // Cut to 40 bytes because the nesting rows are over a thousand brackets long.
    SCOPED_TRACE(b.text.substr(0, 40));
    EXPECT_EQ(errorOf(validate(b.text)), b.error);
    auto r = reindent(b.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error()->message(), b.error);
    io::StringWriter sw;
    EXPECT_EQ(errorOf(reindent(b.text, sw)), b.error);
    // Rows such as "1 2" begin with a valid value, yet none of it may be written before the fault
    // is found.
    EXPECT_EQ(sw.str(), "");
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
    // raw returns the writer for chaining, so the fault shows when the document is taken. Its text
    // is not compared with the row's.
    w.beginArray().raw(b.text).endArray();
    EXPECT_FALSE(w.take());
  }
}

TEST(JsonGrammar, AcceptsValidDocuments) {
  // Size and encoding are no concern of the grammar: a number of 30 digits passes, and so does a
  // raw ff byte inside a string, though outside one it is refused. The last text nests exactly
  // kMaxDepth arrays, the deepest allowed.
  for (std::string text : std::vector<std::string>{
           "0", "-0", "1.5e-3", "1E+10", "-12.25", "123456789012345678901234567890", "true",
           "false", "null", "\"\"", " \t\r\n{} \n", "[]", "[[],{}]",
           R"({"a":{"b":[1,"x",null,true]},"c":"\u00e9\/\"\\\b\f\n\r\t"})",
           "\"\xff raw bytes pass\"", "\"\xe2\x80\xa8\"",
           std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')}) {
    EXPECT_EQ(errorOf(validate(text)), "") << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace qel::json

#include <gtest/gtest.h>

#include <algorithm>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

TEST(Checked, ParsesWhatWasChecked) {
  auto c = check(" \n[1, {\"a\": \"x\"}]\t");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), " \n[1, {\"a\": \"x\"}]\t");
  auto v = parse(*c);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->raw(), "[1, {\"a\": \"x\"}]");

  // Holding nothing reads as empty text does.
  auto none = parse(Checked{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error()->message(), "unexpected end of JSON input");
  auto decoded = decode<std::string>(Checked{});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error()->message(), "unexpected end of JSON input");
}

// The members a check meets are those a walk over the parsed root finds.
TEST(Checked, ParseGivesTheRootMembersItMet) {
  const std::string doc =
      R"( { "data" : [ {"a":"}"} , 2 ] , "m\u0065ta":{"x":[]},"n":-1.5,"s":"\"","data":null } )";
  std::vector<Value::Member> members;
  auto root = parse(doc, members);
  ASSERT_TRUE(root);
  auto walked = root->members();
  ASSERT_TRUE(walked);
  ASSERT_EQ(members.size(), walked->size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].key, (*walked)[i].key);
    EXPECT_EQ(members[i].value.raw(), (*walked)[i].value.raw());
  }
  EXPECT_EQ(members[1].key, "meta");
  EXPECT_EQ(members[0].value.raw(), R"([ {"a":"}"} , 2 ])");

  for (const char* other : {"[1,{\"a\":2}]", "\"x\"", "null"}) {
    ASSERT_TRUE(parse(other, members)) << other;
    EXPECT_TRUE(members.empty()) << other;
  }
  auto bad = parse(R"({"a":[1,})", members);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()->message(), "invalid character '}' looking for beginning of value");
}

TEST(Checked, CutTakesOneValueOutOfItsDocument) {
  struct Case {
    std::string doc;
    std::string want;
  };
  const std::string big = "[" + std::string(4000, ' ') + "\"x\"]";
  for (const auto& c :
       std::vector<Case>{{R"({"data":[1,2],"m":0})", "[1,2]"},  // short: held in the string itself
                         {R"({"meta":{"n":1},"data":"a"})", R"("a")"},  // a small part is copied
                         {"{\"data\":" + big + "}", big},  // most of the document: cut in place
                         {"{\"data\":" + big + ",\"m\":{}}\n", big}}) {
    SCOPED_TRACE(c.doc.substr(0, 30));
    std::string doc = c.doc;
    auto root = parse(doc);
    ASSERT_TRUE(root);
    auto members = root->members();
    ASSERT_TRUE(members);
    auto data = std::find_if(members->begin(), members->end(),
                             [](const Value::Member& m) { return m.key == "data"; });
    ASSERT_NE(data, members->end());
    Checked part = cut(std::move(doc), data->value);
    EXPECT_EQ(part.text(), c.want);
  }
}

TEST(Checked, WriterMakesCheckedText) {
  Writer w(Html::Keep);
  w.beginObject().key("a").raw(" [ 1 ] ").endObject();
  auto c = w.takeChecked();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), R"({"a":[1]})");

  Writer unfinished;
  unfinished.beginArray();
  EXPECT_FALSE(unfinished.takeChecked());
}

}  // namespace
}  // namespace qel::json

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

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// Texts whose tokens a writer may cut anywhere: in a number, a literal, an escape, a \u code,
// white space; and texts that are cut short or go on past their value.
const std::vector<std::string> kFollowed = {
    R"( {"data": [{"id":"t1","n":-12.5e+3,"ok":true,"x":null}, 2, "a\"b\\c\u00e9\n"],)"
    R"( "meta" : {"f":[false]}, "e":{}, "z":[] } )",
    "12345",
    "\"\\u12\"",
    R"({"a":1}  x)",
    R"({"a":[1,2,)",
    R"({"a":tru})",
    R"({"a" 1})",
    "[1,\x01]",
    R"("tab	in string")",
    "",
    "   ",
    "-",
    "[1.]",
};

// Values copied one by one, in one builder or in several joined, make the array they make,
// each as it stands.
TEST(CopiedArray, MakesTheArrayItsValuesMake) {
  std::string doc = "[";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) doc += " , ";
    doc += i % 4 == 0   ? R"({"id": 1, "e": {}, "l": [[], [1, {"a": "x\"y"}]]})"
           : i % 4 == 1 ? R"("s")"
           : i % 4 == 2 ? "[]"
                        : "-1.5e3";
  }
  doc += "]";
  auto root = parse(doc);
  ASSERT_TRUE(root);
  auto items = root->items();
  ASSERT_TRUE(items);
  const std::size_t splits[] = {0, 1, 1500, 2999, items->size()};
  for (std::size_t split : splits) {
    for (std::size_t split2 : splits) {
      for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, items->size()}) {
        if (split > split2 || split2 > count) continue;
        SCOPED_TRACE(std::to_string(split) + ", " + std::to_string(split2) + " of " +
                     std::to_string(count));
        CopiedArray first, second, third;
        std::string want = "[";
        for (std::size_t i = 0; i < count; ++i) {
          (i < split ? first : i < split2 ? second : third).add((*items)[i]);
          if (i > 0) want += ',';
          want += (*items)[i].raw();
        }
        want += "]";
        // The third joins the second before the second joins the first: parts of parts.
        second.join(std::move(third));
        first.join(std::move(second));
        auto got = first.take();
        EXPECT_EQ(got.text(), want);
        EXPECT_EQ(reindent(got), *reindent(want));
      }
    }
  }
}

TEST(Follower, GivesWhatParseGives) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core: never followed";
  for (const auto& text : kFollowed) {
    std::vector<Value::Member> want;
    auto whole = parse(text, want);
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, Follower::kStep}) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(text + " step " + std::to_string(step) + " chunk " + std::to_string(chunk));
        std::string storage;
        storage.reserve(text.size() + 1);
        Follower f(step);
        ASSERT_TRUE(f.start(storage.data(), storage.capacity()));
        for (std::size_t at = 0; at < text.size(); at += chunk) {
          storage.append(text, at, chunk);
          f.grow(storage.size());
          if (at % 7 == 0) std::this_thread::yield();  // let the check catch up now and then
        }
        std::vector<Value::Member> got;
        auto r = f.finish(storage, got);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(bool(*r), bool(whole));
        if (!whole) {
          EXPECT_EQ(r->error()->message(), whole.error()->message());
          continue;
        }
        EXPECT_EQ((*r)->raw(), whole->raw());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].key, want[i].key);
          EXPECT_EQ(got[i].value.raw(), want[i].value.raw());
        }
      }
    }
  }
}

TEST(Follower, GivesNothingItDidNotFollow) {
  std::vector<Value::Member> members;
  Follower idle;
  EXPECT_FALSE(idle.finish("{}", members).has_value());

  if (std::thread::hardware_concurrency() < 2) return;
  // Stopped half-way, before the storage goes: no result, and finishing does not wait.
  std::string storage;
  storage.reserve(64);
  Follower stopped(1);
  ASSERT_TRUE(stopped.start(storage.data(), storage.capacity()));
  storage = R"({"a":[1,)";
  stopped.grow(storage.size());
  stopped.stop();
  EXPECT_FALSE(stopped.finish(storage, members).has_value());

  // Handed other storage than it followed: no result.
  std::string other = R"({"a":1})";
  storage.reserve(64);
  Follower moved(1);
  ASSERT_TRUE(moved.start(storage.data(), storage.capacity()));
  EXPECT_FALSE(moved.finish(other, members).has_value());

  // Dropped unfinished: the thread ends with it.
  {
    Follower dropped;
    ASSERT_TRUE(dropped.start(storage.data(), storage.capacity()));
  }
}

// What a follower tells of the elements of one member, in order; an element that does not
// have the shape is marked with a leading "!".
class Told final : public Elements {
 public:
  explicit Told(const Shape& shape = kAnything) : shape_(shape) {}
  std::vector<std::string> said;
  std::atomic<int> idled = 0;

  void opened(std::size_t) override { said.push_back("opened"); }
  const Shape* shape() const override { return &shape_; }
  void element(const Value& v, bool fits) override {
    said.push_back((fits ? "" : "!") + std::string(v.raw()));
  }
  void closed(const Value& array) override { said.push_back("closed " + std::string(array.raw())); }
  void dropped() override { said.push_back("dropped"); }
  bool idle() override {
    ++idled;
    return false;
  }

 private:
  const Shape& shape_;
};

// Followed in pieces, a member's elements are told as the check passes them: each element
// whole, nested ones not apart, the member found as records find theirs; a second member of
// the name or one that is no array is dropped; nothing is told of text that fails before.
TEST(Follower, TellsTheElementsOfOneMember) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core: never followed";
  struct Case {
    std::string text;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {R"({"meta":{"data":[9]},"data": [ {"a":[1,{"b":"]"}]} , 2,"x\"]" ,[],null ] ,"z":1})",
       {"opened", R"({"a":[1,{"b":"]"}]})", "2", R"("x\"]")", "[]", "null",
        R"(closed [ {"a":[1,{"b":"]"}]} , 2,"x\"]" ,[],null ])"}},
      {R"({"DaTa":[]})", {"opened", "closed []"}},
      {R"({"d\u0061ta":[true]})", {"opened", "true", "closed [true]"}},
      {R"({"data":[1],"data":[2]})", {"opened", "1", "closed [1]", "dropped"}},
      {R"({"data":{"x":[1]}})", {"dropped"}},
      {R"({"data":"[1]"})", {"dropped"}},
      {R"([{"data":[1]}])", {}},
      {R"({"datum":[1]})", {}},
      {R"({"data":[1,2)", {"opened", "1", "2"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.text.size()}) {
      SCOPED_TRACE(c.text + " chunk " + std::to_string(chunk));
      std::string storage;
      storage.reserve(c.text.size() + 1);
      Told told;
      Follower f(1);
      f.each("data", told);
      ASSERT_TRUE(f.start(storage.data(), storage.capacity()));
      for (std::size_t at = 0; at < c.text.size(); at += chunk) {
        storage.append(c.text, at, chunk);
        f.grow(storage.size());
      }
      std::vector<Value::Member> members;
      ASSERT_TRUE(f.finish(storage, members).has_value());
      EXPECT_EQ(told.said, c.said);
    }
  }
}

constexpr Shape kInteger{Shape::Kind::Integer};
constexpr Shape kBoolean{Shape::Kind::Boolean};
constexpr Shape kBooleans{Shape::Kind::Array, &kBoolean};
constexpr Shape kRecord{Shape::Kind::Object, nullptr, [](std::string_view name) {
                          if (keyIs(name, "n")) return &kInteger;
                          if (keyIs(name, "t")) return &kBooleans;
                          return &kAnything;
                        }};

// Each element is judged by the reader's shape as the check passes it, however the text
// comes in: the verdict is what judging the element whole gives.
TEST(Follower, JudgesEachElementByTheShape) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core: never followed";
  const std::string data =
      R"([{"n":1,"t":[true,null]},{"n":"x"},null,5,"s",{"N":-2,"o":{"n":[{"n":"x"}]}},)"
      R"({"t":[1]},{"n":2.5},{"\u006e":true},[],{"t":[false],"n":null,"n":3}])";
  const std::string text = R"({"data":)" + data + R"(,"z":1})";
  const std::vector<std::string> said = {"opened",
                                         R"({"n":1,"t":[true,null]})",
                                         R"(!{"n":"x"})",
                                         "null",
                                         "!5",
                                         R"(!"s")",
                                         R"({"N":-2,"o":{"n":[{"n":"x"}]}})",
                                         R"(!{"t":[1]})",
                                         R"(!{"n":2.5})",
                                         R"(!{"\u006e":true})",
                                         "![]",
                                         R"({"t":[false],"n":null,"n":3})"};
  auto items = parse(data)->items();
  ASSERT_TRUE(items);
  for (std::size_t i = 0; i < items->size(); ++i) {
    EXPECT_EQ(hasShape((*items)[i], kRecord), said[i + 1][0] != '!') << said[i + 1];
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, text.size()}) {
    SCOPED_TRACE(chunk);
    std::string storage;
    storage.reserve(text.size());
    Told told(kRecord);
    Follower f(1);
    f.each("data", told);
    ASSERT_TRUE(f.start(storage.data(), storage.capacity()));
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      storage.append(text, at, chunk);
      f.grow(storage.size());
    }
    std::vector<Value::Member> members;
    ASSERT_TRUE(f.finish(storage, members).has_value());
    ASSERT_GE(told.said.size(), said.size());
    EXPECT_EQ(std::vector<std::string>(told.said.begin(), told.said.begin() + said.size()), said);
  }
}

// The time the check would wait for more of the text goes to the reader.
TEST(Follower, WaitingIsTheReadersTime) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core: never followed";
  std::string storage;
  storage.reserve(16);
  Told told;
  Follower f(1);
  f.each("data", told);
  ASSERT_TRUE(f.start(storage.data(), storage.capacity()));
  // Nothing is written yet: the check can only wait, and asks the reader first.
  for (int i = 0; i < 10000 && told.idled == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  storage = R"({"data":[]})";
  std::vector<Value::Member> members;
  ASSERT_TRUE(f.finish(storage, members).has_value());
  EXPECT_GE(told.idled, 1);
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

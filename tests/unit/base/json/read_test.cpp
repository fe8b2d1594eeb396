/*
 * Decodes JSON literals into two small structs and checks which fields are set, which keep their
 * defaults and what message a mismatch gives. decode is asked for a Record and reaches the read
 * overload for Record, which passes a known member on to the read for that field's type; the
 * overload for Inner is reached through the optional and the vector that hold it. The tests share
 * no state, but they all lean on those overloads and on the defaults in Record.
 */
#include <gtest/gtest.h>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

struct Inner {
  std::string name;
};

// This has to stay in the namespace of Inner: templates in the header are defined before it and
// can find it only by argument-dependent lookup.
Result<void> read(const Value& v, Inner& in) {
  return readObject(v, [&](std::string_view k, const Value& m) -> Result<void> {
    if (keyIs(k, "name")) return read(m, in.name);
    // An unknown key counts as success, so its value is passed over and the members after it are
    // still read.
    return {};
  });
}

// The defaults "unset" and -1 tell a field that was never assigned from one that was read as empty
// text or zero.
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
  // TITLE and Title both match the key title and are assigned in document order, so the field
  // holds "first" and then "second".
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
  EXPECT_TRUE(decode<Record>("null"));
  auto empty = decode<Record>(R"({"note":"","tags":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->note, "");  // empty is not absent
}

TEST(Read, MismatchedKindsNameTheMemberAndTheKinds) {
  struct Case {
    std::string json, error;
  };
  // A path joins nested members with a dot and counts list items from zero: in the list row the
  // empty object is item 0 and passes, so the fault is at list[1].name. A wrong kind at the root
  // has no member to name, and a syntax error is given without one.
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

// Each member is read in one pass that finds where its value ends: whatever kind of value
// comes before a member, read or skipped, and whatever white space stands between the tokens,
// the member after it is found.
TEST(Read, MembersAfterEveryKindOfValueAndLayout) {
  const std::string doc =
      R"({"x1":"a \"]}\\","title":"caf\u00e9 \"q\" ]}","x2":-1.5e3,"number":42,"x3":true,)"
      R"("done":true,"x4":null,"note":null,"x5":{"k":["]",{"}":"\\"}]},"t\u0061gs":["a","\u00e9"],)"
      R"("x6":[[],{}],"inner":{"x":[1,{"name":"no"}],"name":"in"},"list":[{"name":"1"},{}],)"
      R"("parent_id":-7})";
  auto indented = reindent(doc);
  ASSERT_TRUE(indented);
  for (const std::string& text : {doc, *indented}) {
    auto r = decode<Record>(text);
    ASSERT_TRUE(r) << text << r.error()->message();
    EXPECT_EQ(r->title, "caf\xc3\xa9 \"q\" ]}");
    EXPECT_EQ(r->number, 42);
    EXPECT_TRUE(r->done);
    EXPECT_FALSE(r->note);
    EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "\xc3\xa9"}));
    ASSERT_TRUE(r->inner);
    EXPECT_EQ(r->inner->name, "in");
    ASSERT_EQ(r->list.size(), 2u);
    EXPECT_EQ(r->list[0].name, "1");
    EXPECT_EQ(r->parent, -7);
  }
}

TEST(Read, KeyIsExactOrAsciiCaseInsensitive) {
  EXPECT_TRUE(keyIs("lock_version", "lock_version"));
  EXPECT_TRUE(keyIs("Lock_Version", "lock_version"));
  EXPECT_FALSE(keyIs("lockversion", "lock_version"));
  // The literal is in two pieces because e is a hex digit: written as one, the escape would run on
  // and take in the e of "ey".
  EXPECT_FALSE(
      keyIs("\xe2\x84\xaa"
            "ey",
            "key"));  // Kelvin sign is no ASCII k
}

}  // namespace
}  // namespace qel::json

/*
 * Checks how category paths are split, how a flat category list becomes an ordered tree, how names
 * are looked up in that tree, and which requests and JSON the workspace calls produce. The lookup
 * tests build their nodes through Tree, so a change in how it links or orders nodes can show up
 * there too. The workspace tests run over a fake Doer that records requests and plays back queued
 * answers, first in, first out, so an answer must be queued before the call that reads it. Tests
 * share no state: each builds its own data.
 */
#include "taxonomy/taxonomy.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/problem.hpp"
#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::taxonomy {
namespace {

// --- SplitPath -----------------------------------------------------------------------------

struct SplitCase {
  std::string in;
  std::vector<std::string> names;  // expected names when err is empty
  // An empty string marks a case that must succeed; otherwise the whole message is compared, so a
  // change in wording breaks the test.
  std::string err;                 // expected message
};

TEST(SplitPath, NamesAndMessages) {
  // 160 bytes but 80 characters. Since this name is accepted and 81 ASCII letters are refused, the
  // limit has to count characters, not bytes.
  std::string n80;  // 80 characters of two bytes each
  for (int i = 0; i < 80; ++i) n80 += "\xc3\xa9";
  const std::string a81(81, 'a');
  // A single leading slash is dropped, so "/None" gives the one name "None". In "//None" only the
  // first slash goes, which leaves an empty level and an error. A trailing slash also leaves an
  // empty level.
  const std::vector<SplitCase> cases = {
      {" Home /  Garden ", {"Home", "Garden"}, ""},
      {"/None", {"None"}, ""},
      {"none", {"none"}, ""},
      {"A/B/C", {"A", "B", "C"}, ""},
      {"\u00a0Home\u3000", {"Home"}, ""},  // Unicode white space is trimmed
      {n80, {n80}, ""},
      {"//None", {}, R"(invalid category path "//None": every level needs a name (A/B/C))"},
      {"Home/", {}, R"(invalid category path "Home/": every level needs a name (A/B/C))"},
      {"", {}, R"(invalid category path "": every level needs a name (A/B/C))"},
      {"   ", {}, R"(invalid category path "   ": every level needs a name (A/B/C))"},
      {"A/ /B", {}, R"(invalid category path "A/ /B": every level needs a name (A/B/C))"},
      {"A/B/C/D", {}, R"(invalid category path "A/B/C/D": categories are at most 3 levels deep)"},
      {a81, {}, "invalid category path \"" + a81 + "\": a name is at most 80 characters"},
      // The empty level is reported before the depth.
      {"A/B/C//D", {}, R"(invalid category path "A/B/C//D": every level needs a name (A/B/C))"},
      // The message quotes the argument as given, escapes included.
      {"a\t/", {}, R"(invalid category path "a\t/": every level needs a name (A/B/C))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = SplitPath(c.in);
    if (c.err.empty()) {
      // The assertion ends the test before the next line can read a value that is not there.
      ASSERT_TRUE(r.has_value()) << r.error()->message();
      EXPECT_EQ(*r, c.names);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error()->message(), c.err);
      // Every refused path carries this same error kind, whatever its message, so callers can test
      // for the kind and need not compare text.
      EXPECT_TRUE(is(r.error(), ErrInvalidPath));
    }
  }
}

// --- Tree ----------------------------------------------------------------------------------

Category cat(std::string id, std::string name, std::optional<std::string> parent,
             std::int64_t position = 0) {
  Category c;
  c.ID = std::move(id);
  c.Name = std::move(name);
  c.ParentID = std::move(parent);
  c.Position = position;
  return c;
}

// The part of a Node that shows the shape of the tree. Comparing only these fields keeps the
// expected tables short; workspace, parent and position get their own checks where they matter.
struct Row {
  std::string id, path;
  std::int64_t depth;
};

std::vector<Row> rows(const std::vector<Node>& nodes) {
  std::vector<Row> out;
  for (const auto& n : nodes) out.push_back({n.ID, n.Path, n.Depth});
  return out;
}

// Equality of whole vectors in EXPECT_EQ needs this operator for the elements.
bool operator==(const Row& a, const Row& b) {
  return a.id == b.id && a.path == b.path && a.depth == b.depth;
}

// GoogleTest finds this by argument-dependent lookup and prints a failed row as "g:Home/Garden@2"
// instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.id << ":" << r.path << "@" << r.depth;
}

// The expected order is depth first: each top-level category in list order, followed at once by
// its descendants. Garden is listed before Home, yet it comes out after it, because a parent must
// precede its children.
TEST(Tree, ParentBeforeChildServerOrderOrphansAtTheTop) {
  const std::vector<Category> cats = {
      cat("g", "Garden", "h", 1),
      cat("w", "Work", std::nullopt, 9),
      cat("h", "Home", std::nullopt, 1),
      cat("r", "Roses", "g"),
      cat("k", "Kitchen", "h", 0),  // position says first; the server's order wins
      cat("o", "Orphan", "missing"),
      cat("oc", "OrphanChild", "o"),
      cat("e", "Empty parent", std::string("")),  // an empty parent_id is top level too
  };
  auto nodes = Tree(cats, "home-ws");
  // Orphan names a parent that is not in the list, so it moves to depth 1 and its path starts with
  // its own name. Its child still nests below it, at depth 2.
  std::vector<Row> want = {
      {"w", "Work", 1},         {"h", "Home", 1},
      {"g", "Home/Garden", 2},  {"r", "Home/Garden/Roses", 3},
      {"k", "Home/Kitchen", 2}, {"o", "Orphan", 1},
      {"oc", "Orphan/OrphanChild", 2}, {"e", "Empty parent", 1},
  };
  EXPECT_EQ(rows(nodes), want);
  for (const auto& n : nodes) EXPECT_EQ(n.Workspace, "home-ws");
  // Index 2 is Garden in the new order. Its parent id and position are carried over as given,
  // although position plays no part in the sorting.
  EXPECT_EQ(nodes[2].ParentID, std::optional<std::string>("h"));
  EXPECT_EQ(nodes[2].Position, 1);
}

// X and Y name each other as parent, so neither can be reached from a top-level category. They
// still have to appear: X is listed first and becomes the top at depth 1, with Y below it. "Again"
// has its parent's id, so following ids alone would find it as its own child without end; it must
// appear just once.
TEST(Tree, CircularAndRepeatedIdsEndAndNothingVanishes) {
  const std::vector<Category> cats = {
      cat("x", "X", "y"),          cat("a", "A", std::nullopt),
      cat("a", "Again", "a"),  // a child with its parent's id
      cat("y", "Y", "x"),          // a circle unreachable from the top
      cat("s", "Self", "s"),
  };
  auto nodes = Tree(cats, "s");
  std::vector<Row> want = {
      {"a", "A", 1}, {"a", "A/Again", 2}, {"x", "X", 1}, {"y", "X/Y", 2}, {"s", "Self", 1},
  };
  EXPECT_EQ(rows(nodes), want);
}

// --- Find and FindTag ----------------------------------------------------------------------

std::vector<Node> sampleTree() {
  return Tree(
      {
          cat("garden-top", "Garden", std::nullopt),
          cat("home", "Home", std::nullopt),
          cat("garden", "Garden", "home"),
          cat("roses", "Roses", "garden"),
          cat("slash", "A/B", std::nullopt),
          cat("eclair", "\u00c9clair", std::nullopt),
      },
      "ws");
}

TEST(Find, WholePathAnyCase) {
  auto m = Find(sampleTree(), {"home", "GARDEN"});
  ASSERT_TRUE(m.found);
  ASSERT_TRUE(m.node);
  EXPECT_EQ(m.node->ID, "garden");
  EXPECT_EQ(m.node->Path, "Home/Garden");
  // The count is of the names matched, here both of the two given.
  EXPECT_EQ(m.levels, 2u);

  // Unicode simple case folding, not just ASCII.
  auto e = Find(sampleTree(), {"\u00e9CLAIR"});
  ASSERT_TRUE(e.found);
  EXPECT_EQ(e.node->ID, "eclair");
}

// Roses exists only below Home/Garden. The walk matches the top-level Garden, finds no Roses under
// it and stops there with one level matched, rather than trying the other Garden.
TEST(Find, LevelsMustNest) {
  // The top-level Garden never stands for the second level.
  auto m = Find(sampleTree(), {"Garden", "Roses"});
  EXPECT_FALSE(m.found);
  ASSERT_TRUE(m.node);
  EXPECT_EQ(m.node->ID, "garden-top");
  EXPECT_EQ(m.levels, 1u);
}

// When the path is not found, the node and the level count say how far the walk got, so a caller
// can tell which name was missing. Here "Tulips" fails after two matches.
TEST(Find, PartialMatchReportsTheDeepestLevel) {
  auto m = Find(sampleTree(), {"Home", "Garden", "Tulips"});
  EXPECT_FALSE(m.found);
  ASSERT_TRUE(m.node);
  EXPECT_EQ(m.node->ID, "garden");
  EXPECT_EQ(m.levels, 2u);

  auto none = Find(sampleTree(), {"Office", "Desk"});
  EXPECT_FALSE(none.found);
  // With no match even at the first level there is no node, so callers must test it before reading
  // it.
  EXPECT_FALSE(none.node);
  EXPECT_EQ(none.levels, 0u);
}

TEST(Find, NameWithSlashByWholePath) {
  // SplitPath cuts "a/b" into two levels; the walk cannot reach the category "A/B".
  auto m = Find(sampleTree(), {"a", "b"});
  ASSERT_TRUE(m.found);
  EXPECT_EQ(m.node->ID, "slash");
  // The category sits at depth 1, but two names were used up to reach it; the count follows the
  // names given, not the depth of the node.
  EXPECT_EQ(m.levels, 2u);
}

TEST(Find, ACategoryUnderAMissingParentIsFoundAtTheTop) {
  auto nodes = Tree({cat("o", "Orphan", "gone"), cat("oc", "Leaf", "o")}, "ws");
  auto top = Find(nodes, {"orphan"});
  ASSERT_TRUE(top.found);
  EXPECT_EQ(top.node->ID, "o");
  auto leaf = Find(nodes, {"Orphan", "Leaf"});
  ASSERT_TRUE(leaf.found);
  EXPECT_EQ(leaf.node->ID, "oc");
}

TEST(FindTag, TrimmedAnyCaseFirstWins) {
  std::vector<Tag> tags = {{"1", "Errand", std::nullopt, "ws"},
                           {"2", "home", "#00ff00", "ws"},
                           {"3", "HOME", std::nullopt, "ws"}};
  // Tags 2 and 3 both match once case is ignored, and the earlier one is taken. Spaces and the tab
  // around the name do not count, but a mere prefix such as "hom" is no match.
  auto t = FindTag(tags, "  Home\t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ID, "2");
  EXPECT_FALSE(FindTag(tags, "hom"));
  EXPECT_FALSE(FindTag({}, "home"));
}

// --- requests over an in-test Doer ---------------------------------------------------------

struct Request {
  std::string method, path;
  std::optional<std::string> body;
};

// Stands in for the client: it keeps each request for later comparison and answers from a queue,
// without any network.
class FakeDoer final : public Doer {
 public:
  std::vector<Request> seen;
  std::deque<Result<api::Envelope>> answers;

  Result<api::Envelope> Do(std::string_view method, std::string_view path, const api::Query& query,
                           const std::optional<std::string>& body) override {
    // Holds for every request sent through this fake: none of the workspace calls tested here may
    // add a query.
    EXPECT_TRUE(query.empty());
    seen.push_back({std::string(method), std::string(path), body});
    // An empty queue means success without content. Calls that ignore the answer, such as deletes,
    // therefore need nothing queued, while a call that decodes one fails.
    if (answers.empty()) return api::Envelope{};
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  // The client hands on only data it has checked.
  void data(std::string json) {
    auto checked = json::check(std::move(json));
    // A failed assertion leaves only this helper, not the calling test, so nothing is queued and
    // the next request gets a later answer or an empty one.
    ASSERT_TRUE(checked.has_value()) << checked.error()->message();
    answers.push_back(api::Envelope{std::move(*checked), ""});
  }
};

// Pairs a workspace with the fake it talks to, so a test can queue answers and read the requests
// afterwards. The doer must stay declared before ws: members are initialised in declaration order,
// and ws is built from it.
struct Handle {
  std::shared_ptr<FakeDoer> doer = std::make_shared<FakeDoer>();
  Workspace ws;
  explicit Handle(std::string slug = "home") : ws{doer, std::move(slug)} {}
};

TEST(Workspace, PathsEscapeEverySegment) {
  struct Case {
    std::string slug, id, want;
  };
  // Slug and id are escaped separately, so a slash inside either becomes %2F and cannot add a
  // segment. Dots are escaped only when they form the whole segment, which is why "a..b" stays as
  // it is. The row of signs from "-" to "@" passes unchanged, while ";", ",", "?", "#", "%" and
  // spaces are escaped.
  const std::vector<Case> cases = {
      {"home", "t1", "/api/v1/workspaces/home/tags/t1"},
      {"a/b", "x/y", "/api/v1/workspaces/a%2Fb/tags/x%2Fy"},
      // A dot segment would name the folder above once a path is normalised.
      {"home", "..", "/api/v1/workspaces/home/tags/%2E%2E"},
      {".", "a..b", "/api/v1/workspaces/%2E/tags/a..b"},
      {"home", "a?b#c", "/api/v1/workspaces/home/tags/a%3Fb%23c"},
      {"my home", "id with space", "/api/v1/workspaces/my%20home/tags/id%20with%20space"},
      {"h;1", "a,b", "/api/v1/workspaces/h%3B1/tags/a%2Cb"},
      {"k", "-_.~$&+:=@", "/api/v1/workspaces/k/tags/-_.~$&+:=@"},
      {"k", "%", "/api/v1/workspaces/k/tags/%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A new handle for each case keeps the list of seen requests at exactly one.
    Handle h(c.slug);
    ASSERT_TRUE(h.ws.DeleteTag(c.id).has_value());
    ASSERT_EQ(h.doer->seen.size(), 1u);
    EXPECT_EQ(h.doer->seen[0].method, "DELETE");
    EXPECT_EQ(h.doer->seen[0].path, c.want);
    EXPECT_FALSE(h.doer->seen[0].body);
  }
}

TEST(Workspace, RequestsAndBodies) {
  Handle h;
  // One answer for each of the next four calls, since each of them decodes the tag it gets back.
  for (int i = 0; i < 4; ++i) h.doer->data(R"({"id":"t","name":"x"})");
  // An empty colour means none was given, and the body then leaves the member out instead of
  // sending an empty string.
  ASSERT_TRUE(h.ws.CreateTag("Errands", "").has_value());
  ASSERT_TRUE(h.ws.CreateTag("Errands & <more>", "#ff0000").has_value());
  ASSERT_TRUE(h.ws.RenameTag("t/1", "New").has_value());
  ASSERT_TRUE(h.ws.MergeTag("t1", "t2").has_value());
  for (int i = 0; i < 3; ++i) h.doer->data(R"({"id":"c","name":"x"})");
  ASSERT_TRUE(h.ws.CreateCategory("Home", std::nullopt).has_value());
  ASSERT_TRUE(h.ws.CreateCategory("Garden", "p1").has_value());
  ASSERT_TRUE(h.ws.RenameCategory("c1", "Yard").has_value());
  ASSERT_TRUE(h.ws.DeleteCategory("c1").has_value());
  // Queued only after the delete. Had it been there earlier, the delete would have taken it from
  // the queue and left the labels request with an empty answer.
  h.doer->data("[]");
  ASSERT_TRUE(h.ws.PriorityLabels().has_value());

  const std::vector<Request> want = {
      {"POST", "/api/v1/workspaces/home/tags", R"({"name":"Errands"})"},
      {"POST", "/api/v1/workspaces/home/tags",
       R"({"color":"#ff0000","name":"Errands \u0026 \u003cmore\u003e"})"},
      {"PATCH", "/api/v1/workspaces/home/tags/t%2F1", R"({"name":"New"})"},
      {"POST", "/api/v1/workspaces/home/tags/t1/merge", R"({"into_id":"t2"})"},
      {"POST", "/api/v1/workspaces/home/categories", R"({"name":"Home"})"},
      {"POST", "/api/v1/workspaces/home/categories", R"({"name":"Garden","parent_id":"p1"})"},
      {"PATCH", "/api/v1/workspaces/home/categories/c1", R"({"name":"Yard"})"},
      {"DELETE", "/api/v1/workspaces/home/categories/c1", std::nullopt},
      {"GET", "/api/v1/workspaces/home/priority_labels", std::nullopt},
  };
  // Stops here on a different count, as the loop below would otherwise index past the end.
  ASSERT_EQ(h.doer->seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.doer->seen[i].method, want[i].method);
    EXPECT_EQ(h.doer->seen[i].path, want[i].path);
    EXPECT_EQ(h.doer->seen[i].body, want[i].body);
  }
}

// A listing with "id": "" must not turn a write on one record into one on the collection.
TEST(Workspace, AnEmptyIdSendsNothing) {
  Handle h;
  // Turns a success into a text that matches no expected message, so a call that wrongly succeeds
  // fails the comparison instead of reading an error that does not exist.
  auto text = [](const auto& r) { return r ? std::string("no error") : r.error()->message(); };
  const std::string tag = "unexpected tag data: no tag id";
  const std::string category = "unexpected category data: no category id";
  EXPECT_EQ(text(h.ws.DeleteTag("")), tag);
  EXPECT_EQ(text(h.ws.RenameTag("", "New")), tag);
  EXPECT_EQ(text(h.ws.MergeTag("t1", "")), tag);
  EXPECT_EQ(text(h.ws.MergeTag("", "t2")), tag);
  EXPECT_EQ(text(h.ws.DeleteCategory("")), category);
  EXPECT_EQ(text(h.ws.RenameCategory("", "Yard")), category);
  // An empty parent is refused, while nullopt asks for a top-level category. This is stricter than
  // Tree, which accepts an empty parent_id in a listing as top level.
  EXPECT_EQ(text(h.ws.CreateCategory("Garden", "")), category);
  EXPECT_TRUE(h.doer->seen.empty());
}

TEST(Workspace, DecodesAndStampsTheSlug) {
  Handle h("ws-1");
  // The second record shows that member names match in any case, that null gives no colour and
  // that unknown members are ignored. The workspace named in the first is replaced by the handle's
  // slug.
  h.doer->data(R"([{"id":"1","name":"a","color":"#fff","workspace":"elsewhere"},
                  {"ID":"2","Name":"b","color":null,"extra":[1,2]}])");
  auto tags = h.ws.Tags();
  ASSERT_TRUE(tags.has_value()) << tags.error()->message();
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].Color, std::optional<std::string>("#fff"));
  EXPECT_EQ((*tags)[0].Workspace, "ws-1");
  EXPECT_EQ((*tags)[1].ID, "2");
  EXPECT_EQ((*tags)[1].Name, "b");
  EXPECT_FALSE((*tags)[1].Color);
  EXPECT_EQ((*tags)[1].Workspace, "ws-1");

  h.doer->data(R"({"id":"9","name":"merged","workspace":"x"})");
  auto merged = h.ws.MergeTag("1", "2");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->Name, "merged");
  EXPECT_EQ(merged->Workspace, "ws-1");

  h.doer->data(R"([{"rank":0,"label":"Urgent","color":"#f00"},{"rank":1,"label":"High"}])");
  auto labels = h.ws.PriorityLabels();
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->size(), 2u);
  EXPECT_EQ((*labels)[1].Rank, 1);
  EXPECT_EQ((*labels)[1].Label, "High");
  EXPECT_EQ((*labels)[1].Workspace, "ws-1");

  // The child is listed before its parent, so the expected rows show that Categories returns the
  // ordered tree and not the raw list.
  h.doer->data(R"([{"id":"g","name":"Garden","parent_id":"h","position":2},
                  {"id":"h","name":"Home","parent_id":null,"position":1}])");
  auto nodes = h.ws.Categories();
  ASSERT_TRUE(nodes.has_value());
  std::vector<Row> want = {{"h", "Home", 1}, {"g", "Home/Garden", 2}};
  EXPECT_EQ(rows(*nodes), want);
  EXPECT_EQ((*nodes)[1].Workspace, "ws-1");
}

TEST(Workspace, UndecodableAnswerNamesTheRequest) {
  Handle h;
  h.doer->data(R"({"id":"1"})");  // an object where a list belongs
  auto tags = h.ws.Tags();
  ASSERT_FALSE(tags.has_value());
  // Only the start is compared, because the rest describes what went wrong in decoding.
  EXPECT_TRUE(tags.error()->message().starts_with(
      "unexpected response from GET /api/v1/workspaces/home/tags: "))
      << tags.error()->message();

  // A write answered without content has no tag to decode.
  h.doer->answers.push_back(api::Envelope{});
  auto created = h.ws.CreateTag("x", "");
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error()->message().starts_with(
      "unexpected response from POST /api/v1/workspaces/home/tags: "));
}

// Categories whose parents chain n levels deep, as the service would list them.
std::string categoryChain(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"c)" + std::to_string(i) + R"(","name":"n","parent_id":)" +
           (i == 0 ? std::string("null") : "\"c" + std::to_string(i - 1) + "\"") + "}";
  }
  return out + "]";
}

// The tree is walked without recursion and no deeper than the JSON layer lets a document
// nest: a long chain of parents is an unexpected answer, not a stack overflow.
TEST(Workspace, CategoryChainsAreBounded) {
  Handle h;
  h.doer->data(categoryChain(json::kMaxDepth));
  auto nodes = h.ws.Categories();
  ASSERT_TRUE(nodes.has_value()) << nodes.error()->message();
  ASSERT_EQ(nodes->size(), json::kMaxDepth);
  EXPECT_EQ(nodes->back().Depth, 512);
  // One letter per level with a slash between: 512 letters and 511 slashes make 1023 bytes.
  EXPECT_EQ(nodes->back().Path.size(), 2 * json::kMaxDepth - 1);

  // One level past the limit pins the exact boundary; the very long chain must give the same error
  // without exhausting the stack.
  for (std::size_t n : {json::kMaxDepth + 1, std::size_t{100000}}) {
    h.doer->data(categoryChain(n));
    auto deep = h.ws.Categories();
    ASSERT_FALSE(deep.has_value()) << n;
    EXPECT_EQ(deep.error()->message(),
              "unexpected response from GET /api/v1/workspaces/home/categories: categories nest "
              "deeper than 512 levels");
  }
}

TEST(Workspace, FailuresPassThroughUnchanged) {
  Handle h;
  auto problem = std::make_shared<api::Problem>();
  problem->Status = 403;
  problem->Title = "Forbidden";
  h.doer->answers.push_back(fail(problem));
  auto r = h.ws.RenameTag("1", "x");
  ASSERT_FALSE(r.has_value());
  // Compares the error itself with the one queued, not just its text, so status and title stay
  // available to the caller.
  EXPECT_EQ(r.error(), problem);

  // Deletes do not read the answer at all.
  h.doer->data(R"("not a category")");
  EXPECT_TRUE(h.ws.DeleteCategory("c").has_value());
}

// --- JSON writing --------------------------------------------------------------------------

TEST(Records, JSONMembersInDeclaredOrder) {
  Node n;
  n.ID = "g";
  n.Name = "Garden & co";
  n.ParentID = "h";
  n.Position = 2;
  n.Path = "Home/Garden & co";
  n.Depth = 2;
  n.Workspace = "home";
  json::Writer w;
  w.beginArray();
  writeJSON(w, n);
  writeJSON(w, Tag{"t", "x", std::nullopt, "home"});
  writeJSON(w, PriorityLabel{0, "Urgent", "#f00", "home"});
  Node top;
  top.ID = "h";
  top.Name = "Home";
  top.Path = "Home";
  top.Depth = 1;
  top.Workspace = "home";
  writeJSON(w, top);
  w.endArray();
  auto out = w.take();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, R"([{"id":"g","name":"Garden \u0026 co","parent_id":"h","position":2,)"
                  R"("path":"Home/Garden \u0026 co","depth":2,"workspace":"home"},)"
                  R"({"id":"t","name":"x","color":null,"workspace":"home"},)"
                  R"({"rank":0,"label":"Urgent","color":"#f00","workspace":"home"},)"
                  R"({"id":"h","name":"Home","parent_id":null,"position":0,"path":"Home",)"
                  R"("depth":1,"workspace":"home"}])");
}

}  // namespace
}  // namespace qel::taxonomy

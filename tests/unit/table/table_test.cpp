#include "table/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io.hpp"

namespace qel::table {
namespace {

api::Task task(std::int64_t number, std::string id, std::string title) {
  api::Task t;
  t.ID = std::move(id);
  t.Number = number;
  t.Title = std::move(title);
  t.Status = "open";
  t.Workspace = api::WorkspaceRef{"w1", "home", "Home", "team"};
  return t;
}

api::Task subtask(std::int64_t number, std::string id, std::string title, std::string parent) {
  api::Task t = task(number, std::move(id), std::move(title));
  t.ParentID = std::move(parent);
  return t;
}

std::string tree(std::string_view indent, const std::vector<api::Task>& tasks) {
  io::StringWriter w;
  Tree(w, indent, tasks);
  return w.str();
}

std::string rows(std::string_view indent, const std::vector<api::Task>& tasks) {
  io::StringWriter w;
  Rows(w, indent, tasks);
  return w.str();
}

TEST(Due, Texts) {
  struct Case {
    std::optional<std::string> on, time;
    bool overdue;
    std::string want;
  } cases[] = {
      {std::nullopt, std::nullopt, false, "-"},
      {std::nullopt, std::nullopt, true, "-"},
      {std::nullopt, "09:00", true, "-"},
      {"2026-10-16", std::nullopt, false, "2026-10-16"},
      {"2026-10-16", std::nullopt, true, "2026-10-16 !"},
      {"2026-10-16", "09:00", false, "2026-10-16 09:00"},
      {"2026-10-16", "09:00", true, "2026-10-16 09:00 !"},
  };
  for (const auto& c : cases) {
    api::Task t;
    t.DueOn = c.on;
    t.DueTime = c.time;
    t.Overdue = c.overdue;
    EXPECT_EQ(Due(t), c.want) << c.on.value_or("null") << " " << c.time.value_or("null");
  }
}

// The example table: a subtask listed before its listed parent, and two subtasks of an
// unlisted parent far apart in the list.
TEST(Tree, ExampleTable) {
  auto t12 = task(12, "id12", "Call the plumber");
  t12.DueOn = "2026-10-16";
  t12.DueTime = "09:00";
  t12.Overdue = true;
  auto t13 = subtask(13, "id13", "Find the invoice", "id12");
  t13.Status = "in_progress";
  t13.Parent = api::TaskRef{"id12", 12, "Call the plumber"};
  auto t31 = subtask(31, "id31", "Buy paint", "id7");
  t31.DueOn = "2026-10-20";
  t31.Parent = api::TaskRef{"id7", 7, "Renovate kitchen"};
  auto t32 = subtask(32, "id32", "Sand the doors", "id7");
  t32.Parent = t31.Parent;
  auto t20 = task(20, "id20", "Review the offer");
  t20.DueOn = "2026-10-16";
  t20.Status = "waiting";
  t20.Workspace->Slug = "work";

  std::string got = tree("", {t13, t12, t31, t20, t32});
  EXPECT_EQ(got,
            "#12    2026-10-16 09:00 !  home  open         Call the plumber\n"
            "  #13  -                   home  in_progress  Find the invoice\n"
            "(#7)                                          Renovate kitchen\n"
            "  #31  2026-10-20          home  open         Buy paint\n"
            "  #32  -                   home  open         Sand the doors\n"
            "#20    2026-10-16          work  waiting      Review the offer\n");
  // Every title starts at the 47th character.
  const std::vector<std::string> titles = {"Call the plumber", "Find the invoice",
                                           "Renovate kitchen", "Buy paint",
                                           "Sand the doors",   "Review the offer"};
  std::size_t start = 0;
  for (const auto& title : titles) {
    std::size_t end = got.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(got.substr(start + 46, end - start - 46), title);
    start = end + 1;
  }
}

TEST(Tree, EmptyListWritesNothing) {
  EXPECT_EQ(tree("", {}), "");
  EXPECT_EQ(rows("", {}), "");
}

TEST(Tree, SubtaskOfUnlistedParentWithoutReferenceIsTopLevel) {
  auto orphan = subtask(5, "id5", "Orphan", "gone");
  auto top = task(6, "id6", "Top");
  top.Workspace.reset();
  EXPECT_EQ(tree("  ", {orphan, top}),
            "  #5  -  home  open  Orphan\n"
            "  #6  -        open  Top\n");
}

TEST(Tree, IndentedGroupNestsSubtasksTwoDeeper) {
  auto parent = task(1, "p", "Parent");
  auto child = subtask(2, "c", "Child", "p");
  EXPECT_EQ(tree("  ", {parent, child}),
            "  #1    -  home  open  Parent\n"
            "    #2  -  home  open  Child\n");
}

TEST(Tree, ParentLineOnlyOnceAndSiblingsGathered) {
  auto a = subtask(3, "a", "First", "x");
  a.Parent = api::TaskRef{"x", 9, "Unlisted"};
  auto mid = task(4, "m", "Middle");
  auto b = subtask(5, "b", "Second", "x");
  b.Parent = a.Parent;
  EXPECT_EQ(tree("", {a, mid, b}),
            "(#9)                 Unlisted\n"
            "  #3  -  home  open  First\n"
            "  #5  -  home  open  Second\n"
            "#4    -  home  open  Middle\n");
}

// Parents the service should never send: every task still gets exactly one row.
TEST(Tree, NoTaskVanishesWhateverItsParentsSay) {
  struct Case {
    std::string name;
    std::vector<api::Task> tasks;
    std::string want;
  };
  auto top = task(1, "t", "Top");
  auto child = subtask(2, "c", "Child", "t");
  auto grandchild = subtask(3, "g", "Grandchild", "c");
  auto late = subtask(4, "l", "Late sibling", "t");
  auto self = subtask(5, "s", "Own parent", "s");
  auto ringA = subtask(6, "ra", "Ring A", "rb");
  auto ringB = subtask(7, "rb", "Ring B", "ra");
  auto intoRing = subtask(8, "ir", "Into the ring", "ra");
  auto grouped = subtask(9, "gr", "Grouped", "x");
  grouped.Parent = api::TaskRef{"x", 99, "Unlisted"};
  auto underGrouped = subtask(10, "ug", "Under grouped", "gr");
  auto twin = task(11, "t", "Same id as Top");
  const Case cases[] = {
      {"grandchild",
       {grandchild, top, child, late},
       "#1    -  home  open  Top\n"
       "  #2  -  home  open  Child\n"
       "  #3  -  home  open  Grandchild\n"
       "  #4  -  home  open  Late sibling\n"},
      {"self-parent", {self}, "#5  -  home  open  Own parent\n"},
      {"cycle",
       {ringA, top, intoRing, ringB},
       "#6  -  home  open  Ring A\n"
       "#1  -  home  open  Top\n"
       "#8  -  home  open  Into the ring\n"
       "#7  -  home  open  Ring B\n"},
      {"under a subtask of an unlisted parent",
       {underGrouped, grouped},
       "(#99)                 Unlisted\n"
       "  #9   -  home  open  Grouped\n"
       "  #10  -  home  open  Under grouped\n"},
      {"repeated id",
       {top, twin, child},
       "#1    -  home  open  Top\n"
       "  #2  -  home  open  Child\n"
       "#11   -  home  open  Same id as Top\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree("", c.tasks), c.want) << c.name;
}

// Controls in the service's texts are shown as escapes, so the columns hold and no row is
// faked; ordinary text is untouched (the other tests).
TEST(Tree, ServiceTextIsMadeVisible) {
  auto a = task(1, "a", "Pay\trent\nX\x1b[2J");
  a.Status = "op\ten";
  a.Workspace->Slug = "h\xe2\x80\xaeome";
  a.DueOn = "2026\r";
  auto b = subtask(2, "b", "Fine", "gone");
  b.Parent = api::TaskRef{"gone", 7, "Un\nlisted"};
  EXPECT_EQ(tree("", {a, b}),
            "#1    2026\\r  h\\u202eome  op\\ten  Pay\\trent\\nX\\x1b[2J\n"
            "(#7)                              Un\\nlisted\n"
            "  #2  -       home        open    Fine\n");
}

TEST(Rows, FlatInOrderAndWidthsCountCharacters) {
  auto a = subtask(1, "a", "Küche streichen", "p");
  a.Workspace->Slug = "küche";
  auto b = task(22, "b", "Second");
  b.DueOn = "2026-01-02";
  EXPECT_EQ(rows("", {a, b}),
            "#1   -           küche  open  Küche streichen\n"
            "#22  2026-01-02  home   open  Second\n");
}

}  // namespace
}  // namespace qel::table

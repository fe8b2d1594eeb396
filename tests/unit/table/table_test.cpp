#include "table/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io.hpp"
#include "base/text.hpp"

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

// The program's colour sequences taken out again.
std::string uncoloured(std::string s) {
  for (std::size_t at; (at = s.find("\x1b[")) != std::string::npos;) {
    s.erase(at, s.find('m', at) + 1 - at);
  }
  return s;
}

// On a terminal each cell has its own style, the padding stays plain, and what is left when
// the styles are taken out is the plain table.
TEST(Terminal, CellsStyledByWhatTheyMean) {
  auto overdue = task(12, "a", "Call");
  overdue.DueOn = "2026-10-15";
  overdue.Overdue = true;
  auto today = task(3, "b", "Pay");
  today.DueOn = "2026-10-16";
  today.Status = "in_progress";
  auto over = task(4, "c", "Old");
  over.DueOn = "2026-10-16";
  over.Status = "done";
  auto orphan = subtask(5, "d", "Child", "gone");
  orphan.Parent = api::TaskRef{"gone", 7, "Parent"};
  const std::vector<api::Task> tasks = {overdue, today, over, orphan};

  term::Screen screen;
  screen.out = term::Colours::basic;
  screen.columns = true;
  screen.today = "2026-10-16";
  io::StringWriter w;
  Tree(w, "", tasks, screen);
  EXPECT_EQ(
      w.str(),
      "\x1b[36m#12\x1b[0m   \x1b[31m2026-10-15 !\x1b[0m  \x1b[2mhome\x1b[0m  open         Call\n"
      "\x1b[36m#3\x1b[0m    \x1b[1m2026-10-16\x1b[0m    \x1b[2mhome\x1b[0m  "
      "\x1b[35min_progress\x1b[0m  Pay\n"
      "\x1b[2;36m#4\x1b[0m    \x1b[2;1m2026-10-16\x1b[0m    \x1b[2;2mhome\x1b[0m  "
      "\x1b[2mdone\x1b[0m         \x1b[2mOld\x1b[0m\n"
      "\x1b[36m(#7)\x1b[0m                                   Parent\n"
      "  \x1b[36m#5\x1b[0m  -             \x1b[2mhome\x1b[0m  open         Child\n");
  EXPECT_EQ(uncoloured(w.str()), tree("", tasks));
}

// A 40-column window: every row's title is cut at the 40th column, counted in display
// columns: wide characters two, combining marks none.
TEST(Terminal, TitlesCutToTheWindow) {
  auto wide = task(1, "a",
                   "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xbf\xe3\x82\xa4\xe3"
                   "\x83\x88\xe3\x83\xab\xe3\x81\xa7\xe3\x81\x99\xe3\x81\xad");
  auto marks = task(2, "b",
                    "Cafe\xcc\x81 cre\xcc\x80me bru\xcc\x82le\xcc\x81"
                    "e for everyone");
  auto fits = task(3, "c", "Short");
  term::Screen screen;
  screen.columns = true;
  screen.width = 40;
  io::StringWriter w;
  Rows(w, "", std::vector<api::Task>{wide, marks, fits}, screen);
  // The columns take 19: "#1" 4, "-" 3, "home" 6, "open" 6 (widest plus 2), the titles 21.
  EXPECT_EQ(w.str(),
            "#1  -  home  open  "
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88"
            "\xe3\x83\xab\xe3\x81\xa7\xe3\x81\x99\xe2\x80\xa6\n"
            "#2  -  home  open  Cafe\xcc\x81 cre\xcc\x80me bru\xcc\x82le\xcc\x81"
            "e fo\xe2\x80\xa6\n"
            "#3  -  home  open  Short\n");
  for (const auto& line : text::split(w.str(), '\n')) EXPECT_LE(text::columns(line), 40u) << line;
  // The same rows in a pipe are not cut.
  EXPECT_EQ(rows("", {wide, marks, fits}).find("\xe2\x80\xa6"), std::string::npos);
}

}  // namespace
}  // namespace qel::table

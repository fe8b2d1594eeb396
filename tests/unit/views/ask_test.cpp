/*
 * Pins down how an Ask is checked and turned into request parameters. One table pairs an Ask with
 * either the view that check() settles on or the field and message it refuses with, and a single
 * test runs the whole table. The other tests look at the parts underneath: the order of the rules,
 * which filters count as list-only, what query() sends for each view, and the date rule. Several
 * table rows hold two faults at once, so their expected message depends on the view being checked
 * first and the rules then running in askRules order.
 */
#include <gtest/gtest.h>

#include "views/views.hpp"

namespace qel::views {
namespace {

// An empty field marks a row that must pass; the test branches on that alone, so a failing row has
// to name its field.
struct AskCase {
  const char* name;
  Ask ask;
  std::string view;   // when the check passes
  std::string field;  // when it fails
  std::string message;
};

Ask withView(std::string v) {
  Ask a;
  a.View = std::move(v);
  return a;
}

std::vector<AskCase> askCases() {
  std::vector<AskCase> cs;
  auto ok = [&](const char* name, Ask a, std::string view) {
    cs.push_back({name, std::move(a), std::move(view), "", ""});
  };
  auto bad = [&](const char* name, Ask a, std::string field, std::string message) {
    cs.push_back({name, std::move(a), "", std::move(field), std::move(message)});
  };
  const std::string listOnly =
      "--query, --priority, --due-from, --due-to, --page and --per only apply to the list view";

  // With no View and no list-only filter the check settles on today.
  ok("empty is today", Ask{}, "today");
  {
    Ask a;
    a.Workspace = "home";
    a.Status = {"open"};
    a.Tag = {"x"};
    ok("shared filters keep today", a, "today");
  }
  {
    Ask a;
    a.Query = "milk";
    ok("query selects list", a, "list");
  }
  // Each known name is returned unchanged when it is given explicitly, so a name added to
  // viewNames is covered here without an edit.
  for (auto v : viewNames) ok("every view name", withView(std::string(v)), std::string(v));
  bad("unknown view", withView("week"), "view",
      R"(unknown view "week" (today, upcoming, inbox, list, trash))");
  bad("view names are case-sensitive", withView("List"), "view",
      R"(unknown view "List" (today, upcoming, inbox, list, trash))");
  {
    Ask a = withView("today");
    a.Query = "x";
    a.Per = 0;  // invalid too, but the view check comes first
    bad("list filter on another view", a, "view", listOnly);
  }
  {
    Ask a = withView("upcoming");
    // 1 is a valid page; its mere presence is what clashes with the upcoming view.
    a.Page = 1;
    bad("page on upcoming", a, "view", listOnly);
  }
  {
    Ask a;
    a.Per = 0;
    bad("per 0 selects list, then fails", a, "per", "--per must be 1 to 200");
  }
  {
    Ask a = withView("trash");
    a.Status = {"Open"};
    bad("status is case-sensitive", a, "status",
        R"(unknown status "Open" (open, in_progress, waiting, done, cancelled))");
  }
  {
    Ask a = withView("list");
    // "open" passes, so "later" is the first unknown and the one named. Priority 9 is out of range
    // too, but the status rule runs before the priority rule.
    a.Status = {"open", "later", "never"};
    a.Priority = {9};
    bad("first unknown status wins over priority", a, "status",
        R"(unknown status "later" (open, in_progress, waiting, done, cancelled))");
  }
  {
    Ask a;
    // 0 and 3 are the inclusive bounds and pass; -1 is the first value outside them, so 7 is not
    // the one reported.
    a.Priority = {0, 3, -1, 7};
    bad("negative priority", a, "priority", R"(--priority must be 0 to 3, got "-1")");
  }
  {
    Ask a;
    a.Priority = {7};
    bad("priority above 3", a, "priority", R"(--priority must be 0 to 3, got "7")");
  }
  {
    Ask a;
    a.DueFrom = "2024-02-29";
    a.DueTo = "2024-01-01";  // an inverted range goes to the service as it is
    ok("leap day and inverted range", a, "list");
  }
  // Each value breaks the rule differently: 2025 has no leap day, the month has one digit, a time
  // follows the date, February has no 30th, and a space leads.
  for (const char* d :
       {"2025-02-29", "2026-1-05", "2026-01-05T10:00", "2026-02-30", " 2026-01-05"}) {
    Ask a;
    a.DueFrom = d;
    bad("bad due-from", a, "due_from",
        std::string("--due-from must be YYYY-MM-DD, got \"") + d + "\"");
  }
  {
    Ask a;
    a.DueFrom = "2026-01-05";
    a.DueTo = "tomorrow";
    bad("bad due-to", a, "due_to", R"(--due-to must be YYYY-MM-DD, got "tomorrow")");
  }
  {
    Ask a;
    a.DueTo = "2026-13-01";
    a.Page = 0;
    bad("due_to before page", a, "due_to", R"(--due-to must be YYYY-MM-DD, got "2026-13-01")");
  }
  for (std::int64_t p : {0, -3}) {
    Ask a;
    a.Page = p;
    bad("page below 1", a, "page", "--page must be at least 1");
  }
  // Both bounds are inclusive; 0 and 201 just outside them are refused in other rows.
  for (std::int64_t p : {1, 200}) {
    Ask a;
    a.Page = 1;
    a.Per = p;
    ok("page 1, per at the bounds", a, "list");
  }
  {
    Ask a;
    a.Per = 201;
    bad("per above 200", a, "per", "--per must be 1 to 200");
  }
  {
    Ask a = withView("list");
    a.Query = "q";
    a.Priority = {0, 3};
    a.DueFrom = "2026-01-01";
    a.DueTo = "2026-12-31";
    a.Page = 2;
    a.Per = 20;
    ok("list with every filter", a, "list");
  }
  {
    Ask a;
    // The name holds a real quote and a real newline. The raw string expects each as a backslash
    // and a letter or quote, which keeps the message on one line.
    a.Status = {"bad\"name\n"};
    bad("status quoted with escapes", a, "status",
        R"(unknown status "bad\"name\n" (open, in_progress, waiting, done, cancelled))");
  }
  return cs;
}

// A failed ASSERT ends the test at that row and leaves later rows unrun; the trace tells which row
// it was.
TEST(Ask, CheckRulesAndMessages) {
  for (const auto& c : askCases()) {
    SCOPED_TRACE(c.name);
    auto got = c.ask.check();
    if (c.field.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error()->message();
      EXPECT_EQ(*got, c.view);
      continue;
    }
    ASSERT_FALSE(got.has_value()) << *got;
    // The typed error is what gives callers the field, so it must be reachable from the returned
    // error and carry the same text.
    auto err = find<AskError>(got.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Field, c.field);
    EXPECT_EQ(err->Message, c.message);
    EXPECT_EQ(got.error()->message(), c.message);
  }
}

// This order decides which of several faults is reported, and the rows with two faults rely on it.
TEST(Ask, RulesTableOrder) {
  std::vector<std::string_view> names;
  for (const auto& r : askRules) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"status", "priority", "due_from", "due_to",
                                                  "page", "per"}));
}

TEST(Ask, ListOnlyIgnoresSharedFilters) {
  Ask a;
  a.Workspace = "w";
  a.Status = {"open"};
  a.Tag = {"t"};
  EXPECT_FALSE(a.listOnly());
  a.Page = 0;  // present, even as 0
  EXPECT_TRUE(a.listOnly());
}

TEST(Ask, QueryForListHoldsEveryFilter) {
  Ask a;
  a.Status = {"open", "done"};
  a.Tag = {"home", "Work"};
  a.Query = "paint the door";
  // Values keep the order given, so 3 stays ahead of 0 in the expected query.
  a.Priority = {3, 0};
  a.DueFrom = "2026-01-01";
  a.DueTo = "2026-02-01";
  a.Page = 2;
  a.Per = 20;
  api::Query want = {
      {"workspace_id", {"ws-1"}},
      {"status[]", {"open", "done"}},
      {"tag[]", {"home", "Work"}},
      {"priority_rank[]", {"3", "0"}},
      {"q", {"paint the door"}},
      {"due_from", {"2026-01-01"}},
      {"due_to", {"2026-02-01"}},
      {"page", {"2"}},
      {"per", {"20"}},
  };
  EXPECT_EQ(a.query("list", "ws-1"), want);
}

TEST(Ask, QueryForOtherViewsKeepsOnlySharedFilters) {
  Ask a;
  a.Status = {"waiting"};
  a.Tag = {"x"};
  a.Query = "q";
  a.Priority = {1};
  a.DueFrom = "2026-01-01";
  a.DueTo = "2026-01-02";
  a.Page = 1;
  a.Per = 5;
  api::Query want = {{"status[]", {"waiting"}}, {"tag[]", {"x"}}};
  // The same filters on any view but list lose q, priority, dates and paging, and an empty
  // workspace id adds no workspace_id key.
  for (auto v : {"today", "upcoming", "inbox", "trash"}) EXPECT_EQ(a.query(v, ""), want) << v;
  EXPECT_TRUE(Ask{}.query("today", "").empty());
  EXPECT_TRUE(Ask{}.query("list", "").empty());
}

TEST(Ask, DateRule) {
  EXPECT_EQ(dateRule("due-from", ""), "");
  // 2000 is divisible by 400 and has a leap day; 1900 is divisible by 100 but not by 400 and has
  // none. Empty text passes as no date given.
  EXPECT_EQ(dateRule("due-from", "2000-02-29"), "");
  EXPECT_EQ(dateRule("due-to", "1900-02-29"), R"(--due-to must be YYYY-MM-DD, got "1900-02-29")");
}

}  // namespace
}  // namespace qel::views

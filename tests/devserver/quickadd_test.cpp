// Quick add: what the text says, which workspace it lands in, parents, and the preview.

#include "devserver/fixture.hpp"

namespace qel::devserver::testing {
namespace {

using QuickAddTest = DevServerTest;

// One post per case against the same server, so tags made by an earlier case are there for the
// later ones. The expected dates show that the fixture's day is 2026-03-10.
TEST_F(QuickAddTest, ReadsTheTextIntoFields) {
  struct Case {
    std::string text;
    std::string title;
    // Json rather than a string or number, so a case can expect null for a field the text does not
    // set.
    Json dueOn;
    Json priority;
    std::vector<std::string> tags;
  };
  // The last case holds near misses: #12, !p4 and a day that February does not have are not
  // recognised, so they stay in the title and the fields stay null. Elsewhere, recognised words
  // leave the title and the spaces around them collapse.
  std::vector<Case> cases = {
      {"Call the plumber tomorrow #home !p1", "Call the plumber", "2026-03-11", 1, {"home"}},
      {"  Pay   rent 2026-04-01  ", "Pay rent", "2026-04-01", nullptr, {}},
      {"Water plants TODAY #Garden #HOME !P3", "Water plants", "2026-03-10", 3, {"Garden", "home"}},
      {"Fix bug #12 !p4 2026-02-30", "Fix bug #12 !p4 2026-02-30", nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    auto a = post("/api/v1/quick_add", {{"text", c.text}});
    // The checks below index into data, which a refusal may not carry, so a wrong status ends the
    // test here.
    ASSERT_EQ(a.status, 201) << c.text << ": " << a.raw;
    const auto& t = a.body["data"];
    EXPECT_EQ(t["title"], c.title) << c.text;
    EXPECT_EQ(t["due_on"], c.dueOn) << c.text;
    EXPECT_EQ(t["priority_rank"], c.priority) << c.text;
    std::vector<std::string> tags;
    for (const auto& tg : t["tags"]) tags.push_back(tg["name"]);
    EXPECT_EQ(tags, c.tags) << c.text;
    EXPECT_EQ(t["workspace"]["slug"], "inbox") << c.text;
    EXPECT_EQ(t["lock_version"], 1);
  }
  // "#Garden" was new and is created once; "#HOME" found the existing "home".
  auto tags = get("/api/v1/workspaces/inbox/tags");
  ASSERT_EQ(tags.body["data"].size(), 2u);
  EXPECT_EQ(tags.body["data"][0]["name"], "Garden");
}

TEST_F(QuickAddTest, ChoosesTheWorkspace) {
  struct Case {
    Json body;
    std::string slug;
  };
  // The order of precedence: $team in the text beats workspace_id, a parent brings its own
  // workspace, and the inbox is left when nothing is named. The last case names the parent's own
  // workspace, which is allowed; a different one is refused in the Refusals test.
  std::vector<Case> cases = {
      {{{"text", "a"}}, "inbox"},
      {{{"text", "a"}, {"workspace_id", sideId}}, "side"},
      {{{"text", "a $team"}, {"workspace_id", sideId}}, "team"},
      {{{"text", "a"}, {"parent_id", "#2"}}, "team"},
      {{{"text", "a"}, {"workspace_id", teamId}, {"parent_id", "2"}}, "team"},
  };
  for (const auto& c : cases) {
    // Same body to both endpoints, so preview and creation cannot disagree on the workspace
    // unnoticed.
    auto preview = post("/api/v1/quick_add/preview", c.body);
    ASSERT_EQ(preview.status, 200) << c.body.dump() << ": " << preview.raw;
    EXPECT_EQ(preview.body["data"]["workspace"]["slug"], c.slug) << c.body.dump();
    auto a = post("/api/v1/quick_add", c.body);
    ASSERT_EQ(a.status, 201) << c.body.dump() << ": " << a.raw;
    EXPECT_EQ(a.body["data"]["workspace"]["slug"], c.slug) << c.body.dump();
    EXPECT_EQ(a.body["data"]["title"], "a");
  }
  auto preview = post("/api/v1/quick_add/preview", {{"text", "x"}});
  // Objects of an ordered_json compare member by member in order, so an extra key or a changed key
  // order fails here too.
  EXPECT_EQ(preview.body["data"]["workspace"], (Json{{"id", inboxId},
                                                     {"slug", "inbox"},
                                                     {"name", "Inbox"},
                                                     {"role", "admin"},
                                                     {"kind", "personal"},
                                                     {"personal", true}}));
}

TEST_F(QuickAddTest, PreviewCreatesNothing) {
  auto before = get("/api/v1/views/list").body["meta"]["total"];
  // The read-only token is enough for a preview, while the same token gets insufficient_scope from
  // quick_add itself.
  auto a = post("/api/v1/quick_add/preview", {{"text", "New #brandnew @bob $team tomorrow"}},
                aliceReadOnly);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["title"], "New");
  EXPECT_EQ(a.body["data"]["assignee_id"], bob);
  EXPECT_EQ(get("/api/v1/views/list").body["meta"]["total"], before);
  // The one tag is the seeded urgent.
  EXPECT_TRUE(get("/api/v1/workspaces/team/tags").body["data"].size() == 1u)
      << "#brandnew not created";
}

TEST_F(QuickAddTest, SubtasksAndMembers) {
  auto a = post("/api/v1/quick_add", {{"text", "Draft changelog @BOB"}, {"parent_id", "#2"}});
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["data"]["parent"]["number"], 2);
  EXPECT_EQ(a.body["data"]["assignee_id"], bob);
  // #3 and #4 are seeded under #2, and the new subtask makes three.
  EXPECT_EQ(get("/api/v1/tasks/2").body["data"]["subtask_progress"]["total"], 3);
  a = post("/api/v1/quick_add", {{"text", "Mine @me"}, {"workspace_id", teamId}});
  EXPECT_EQ(a.body["data"]["assignee_id"], alice);
  a = post("/api/v1/quick_add", {{"text", "Hers @bob@example.com $team"}});
  EXPECT_EQ(a.body["data"]["assignee_id"], bob);
}

TEST_F(QuickAddTest, Refusals) {
  struct Case {
    Json body;
    std::string token;
    int status;
    std::string code;
  };
  // The code tells apart refusals that share a status: the two 403 cases differ in it, forbidden
  // for vic's role and insufficient_scope for alice's read-only token.
  std::vector<Case> cases = {
      {{{"text", "a"}, {"parent_id", "#3"}}, "", 422, "parent_is_subtask"},
      {{{"text", "a"}, {"parent_id", "7"}}, "", 422, "parent_in_trash"},
      {{{"text", "a $side"}, {"parent_id", "2"}}, "", 422, "parent_in_other_workspace"},
      {{{"text", "a"}, {"workspace_id", inboxId}, {"parent_id", "2"}},
       "",
       422,
       "parent_in_other_workspace"},
      {{{"text", "a"}, {"parent_id", "99"}}, "", 422, "parent_not_found"},
      {{{"text", "a $nope"}}, "", 422, "unknown_workspace"},
      {{{"text", "a @bob"}}, "", 422, "unknown_member"},  // bob is not in alice's inbox
      {{{"text", "#only tomorrow"}}, "", 422, "invalid"},
      {{{"text", "   "}}, "", 422, "invalid"},
      {{{"text", "a"}}, bobToken, 422, "no_inbox"},
      {{{"text", "a $team"}}, vicToken, 403, "forbidden"},
      {{{"text", "a"}}, aliceReadOnly, 403, "insufficient_scope"},
  };
  for (const auto& c : cases) {
    auto a = post("/api/v1/quick_add", c.body, c.token);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << ": " << a.raw;
    EXPECT_EQ(a.body["code"], c.code) << c.body.dump();
  }
  EXPECT_EQ(get("/api/v1/views/list").body["meta"]["total"], 8) << "nothing was created";
  EXPECT_EQ(post("/api/v1/quick_add/preview", {{"text", "a"}, {"parent_id", "#3"}}).body["code"],
            "parent_is_subtask");
}

}  // namespace
}  // namespace qel::devserver::testing

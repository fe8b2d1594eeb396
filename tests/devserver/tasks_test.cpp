// Tasks: references, lock versions and conflicts, transitions, trash and restore, moves and
// field updates.

#include "devserver/fixture.hpp"

namespace qel::devserver::testing {
namespace {

using TasksTest = DevServerTest;

TEST_F(TasksTest, ResolvesNumberHashNumberAndIdInAnyCase) {
  std::string upper = release.id;
  // The cast matters because std::toupper is undefined for negative char values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // %232 is #2 escaped; a bare # would start a URL fragment. The first two are spelled as
  // std::string because the braced list needs a single element type.
  for (const auto& ref : {std::string("%232"), std::string("2"), release.id, upper}) {
    auto a = get("/api/v1/tasks/" + ref);
    ASSERT_EQ(a.status, 200) << ref << ": " << a.raw;
    EXPECT_EQ(a.body["data"]["id"], release.id) << ref;
  }
  EXPECT_EQ(get("/api/v1/tasks/%2399").status, 404);
  EXPECT_EQ(get("/api/v1/tasks/%23abc").status, 404);
}

TEST_F(TasksTest, TaskJsonCarriesEveryRecordMemberAndExtras) {
  auto a = get("/api/v1/tasks/2");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "application/json");
  const auto& t = a.body["data"];
  // contains is true for a key whose value is null, so this checks that unset fields are still
  // sent.
  for (const char* key :
       {"id",          "number",      "workspace_id", "parent_id",  "title",
        "status",      "due_on",      "due_time",     "start_on",   "priority_rank",
        "assignee_id", "category_id", "completed_at", "deleted_at", "lock_version",
        "overdue",     "description", "up_for_grabs", "checklist",  "subtask_progress",
        "parent",      "tags",        "links",        "subtasks",   "workspace",
        "created_at",  "url"}) {
    EXPECT_TRUE(t.contains(key)) << key;
  }
  EXPECT_EQ(t["workspace"],
            (Json{{"id", teamId}, {"slug", "team"}, {"name", "Team"}, {"kind", "team"}}));
  EXPECT_EQ(t["subtask_progress"], (Json{{"done", 1}, {"total", 2}}));
  EXPECT_EQ(numbers(t["subtasks"]), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(t["subtasks"][0]["parent"],
            (Json{{"id", release.id}, {"number", 2}, {"title", "Ship release"}}));
  EXPECT_EQ(t["tags"][0]["name"], "urgent");
  EXPECT_FALSE(a.body.contains("meta")) << "a top-level task has no next_task";
  EXPECT_EQ(get("/api/v1/tasks/8").body["data"]["overdue"], true);
  EXPECT_EQ(get("/api/v1/tasks/1").body["data"]["overdue"], false);
}

TEST_F(TasksTest, SubtaskReadNamesTheNextOpenSibling) {
  auto a = get("/api/v1/tasks/3");
  ASSERT_EQ(a.status, 200);
  // meta is present with a null next_task for a subtask, whereas a top-level task has no meta at
  // all.
  EXPECT_EQ(a.body["meta"], (Json{{"next_task", nullptr}})) << "#4, the next sibling, is done";
  // The lambda is called on the spot to build the NewTask in one argument. The parent is given by
  // id here, not by number.
  server.addTask([&] {
    NewTask t;
    t.workspace = "team";
    t.title = "Announce";
    t.parent = release.id;
    return t;
  }());
  EXPECT_EQ(get("/api/v1/tasks/3").body["meta"]["next_task"]["title"], "Announce");
}

TEST_F(TasksTest, EveryWriteChecksTheLockVersion) {
  struct Case {
    std::string method, path;
    Json body;
  };
  // #7 is in the trash, so restore reaches its version check on a task it could otherwise bring
  // back.
  std::vector<Case> cases = {
      {"PATCH", "/api/v1/tasks/5", {{"title", "x"}}},
      {"POST", "/api/v1/tasks/5/transition", {{"to", "done"}}},
      {"DELETE", "/api/v1/tasks/5", Json::object()},
      {"POST", "/api/v1/tasks/5/move", {{"parent_id", "2"}}},
      {"POST", "/api/v1/tasks/7/restore", Json::object()},
  };
  // A copy, since each round adds lock_version to the body and then removes it. A stale version is
  // a 409 that reports the current one; a missing version is a 422.
  for (auto c : cases) {
    c.body["lock_version"] = 99;
    auto a = send(server.url(), c.method, c.path, aliceToken, c.body.dump());
    EXPECT_EQ(a.status, 409) << c.method << " " << c.path;
    EXPECT_EQ(a.contentType, "application/problem+json");
    EXPECT_EQ(a.body["code"], "conflict");
    EXPECT_EQ(a.body["current_lock_version"], 1);
    c.body.erase("lock_version");
    a = send(server.url(), c.method, c.path, aliceToken, c.body.dump());
    EXPECT_EQ(a.status, 422) << "missing lock_version: " << c.method << " " << c.path;
  }
  EXPECT_EQ(version("5"), 1) << "refused writes change nothing";
  EXPECT_EQ(version("7"), 1);
}

TEST_F(TasksTest, ForcedConflictsWithAndWithoutVersion) {
  server.forceConflicts("5", 1);
  server.forceConflicts("6", 2, Server::Report::noVersion);
  // 1 is the right version for both tasks, so a 409 can only come from the forced conflicts. It
  // also stays right to the end, because a forced refusal does not raise the version.
  Json body{{"to", "done"}, {"lock_version", 1}};
  auto a = post("/api/v1/tasks/5/transition", body);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body["current_lock_version"], 1);
  EXPECT_EQ(post("/api/v1/tasks/5/transition", body).status, 200) << "only the next write";

  a = post("/api/v1/tasks/6/transition", body);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body["code"], "conflict");
  EXPECT_FALSE(a.body.contains("current_lock_version"));
  EXPECT_EQ(post("/api/v1/tasks/6/transition", body).status, 409);
  EXPECT_EQ(post("/api/v1/tasks/6/transition", body).status, 200);
}

TEST_F(TasksTest, AnotherClientChangesTheTaskAfterARead) {
  // The change is applied once the read has been answered: the client holds open at version 1
  // while the server already has done at version 2. The callback sets the status alone; the
  // version goes up without it.
  server.afterNextRead("#5", [](Task& t) { t.status = "done"; });
  auto read = get("/api/v1/tasks/%235");
  EXPECT_EQ(read.body["data"]["status"], "open") << "the read itself sees the old task";
  EXPECT_EQ(read.body["data"]["lock_version"], 1);
  auto write = post("/api/v1/tasks/5/transition", {{"to", "in_progress"}, {"lock_version", 1}});
  EXPECT_EQ(write.status, 409);
  EXPECT_EQ(write.body["current_lock_version"], 2);
  auto again = get("/api/v1/tasks/5");
  EXPECT_EQ(again.body["data"]["status"], "done");
  EXPECT_EQ(get("/api/v1/tasks/5").body["data"]["lock_version"], 2) << "one-shot";
}

TEST_F(TasksTest, DoneWithOpenSubtasksNeedsConfirm) {
  // Without confirm nothing is written, neither on #2 nor on its open subtask, which is why the
  // next request can send version 1 again.
  auto a = post("/api/v1/tasks/2/transition", {{"to", "done"}, {"lock_version", 1}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "open_subtasks");
  EXPECT_EQ(server.task("3")->status, "open");

  a = post("/api/v1/tasks/2/transition", {{"to", "done"}, {"lock_version", 1}, {"confirm", true}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "done");
  EXPECT_EQ(a.body["data"]["lock_version"], 2);
  EXPECT_FALSE(a.body["data"]["completed_at"].is_null());
  EXPECT_EQ(a.body["data"]["subtask_progress"], (Json{{"done", 2}, {"total", 2}}));
  EXPECT_EQ(server.task("3")->status, "done");
  EXPECT_EQ(server.task("3")->lockVersion, 2);
  EXPECT_EQ(server.task("4")->lockVersion, 1) << "an already done subtask is left alone";

  a = post("/api/v1/tasks/2/transition", {{"to", "open"}, {"lock_version", 2}});
  EXPECT_EQ(a.body["data"]["status"], "open");
  EXPECT_TRUE(a.body["data"]["completed_at"].is_null());
  // The version is current, having gone 1, 2, 3, so the 422 is about the spelling: statuses are
  // matched by exact case.
  EXPECT_EQ(post("/api/v1/tasks/2/transition", {{"to", "Done"}, {"lock_version", 3}}).status, 422);
}

TEST_F(TasksTest, TrashTakesSubtasksAlongAndRestoreBringsThemBack) {
  // #4 was trashed on its own before; it must stay in the trash when #2 comes back.
  ASSERT_EQ(del("/api/v1/tasks/4", {{"lock_version", 1}}).status, 204);
  auto a = del("/api/v1/tasks/%232", {{"lock_version", 1}});
  EXPECT_EQ(a.status, 204);
  EXPECT_TRUE(a.raw.empty());
  EXPECT_TRUE(server.task("3")->deletedAt.has_value());
  auto read = get("/api/v1/tasks/2");
  EXPECT_FALSE(read.body["data"]["deleted_at"].is_null());
  // #4 went to the trash by itself, so it is not listed; #3 is, since it went along with its
  // parent.
  EXPECT_EQ(numbers(read.body["data"]["subtasks"]), (std::vector<int64_t>{3}));
  // 2 is the current version after trashing, so these refusals are about the trash and not a
  // conflict.
  EXPECT_EQ(post("/api/v1/tasks/2/transition", {{"to", "done"}, {"lock_version", 2}}).body["code"],
            "in_trash");
  EXPECT_EQ(patch("/api/v1/tasks/2", {{"title", "x"}, {"lock_version", 2}}).body["code"],
            "in_trash");

  a = post("/api/v1/tasks/3/restore", {{"lock_version", server.task("3")->lockVersion}});
  EXPECT_EQ(a.status, 422) << "a subtask does not come back while its parent is in the trash";
  EXPECT_EQ(a.body["code"], "parent_in_trash");

  a = post("/api/v1/tasks/2/restore", {{"lock_version", 2}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_TRUE(a.body["data"]["deleted_at"].is_null());
  EXPECT_FALSE(server.task("3")->deletedAt.has_value());
  EXPECT_TRUE(server.task("4")->deletedAt.has_value());
  EXPECT_EQ(post("/api/v1/tasks/2/restore", {{"lock_version", 3}}).body["code"], "not_in_trash");
  // #4 was raised only by its own delete, 1 to 2, as neither trashing nor restoring #2 touched it.
  // With the parent back it may now return.
  EXPECT_EQ(post("/api/v1/tasks/4/restore", {{"lock_version", 2}}).status, 200);
}

TEST_F(TasksTest, MoveUnderAParentFollowsTheRules) {
  server.addTask([] {
    NewTask t;
    t.workspace = "team";
    t.title = "Every week";
    t.recurring = true;
    return t;
  }());  // #10
  struct Case {
    std::string task;
    Json parent;
    int status;
    std::string code;
  };
  // The one move that succeeds comes last, because #5 is then a subtask and no longer fits as the
  // parent in the cases before it. #2 may not go under another task as it has subtasks, which
  // keeps nesting to a single level.
  std::vector<Case> cases = {
      {"5", "3", 422, "parent_is_subtask"},         {"5", "7", 422, "parent_in_trash"},
      {"5", "9", 422, "parent_in_other_workspace"}, {"5", "#5", 422, "parent_is_self"},
      {"5", "99", 422, "parent_not_found"},         {"2", "5", 422, "has_subtasks"},
      {"10", "5", 422, "recurring_task"},           {"5", "#2", 200, ""},
  };
  for (const auto& c : cases) {
    // The version is looked up for each case, so a refusal is about the move and not a stale
    // version.
    auto a = post("/api/v1/tasks/" + c.task + "/move",
                  {{"parent_id", c.parent}, {"lock_version", version(c.task)}});
    EXPECT_EQ(a.status, c.status) << c.task << " under " << c.parent << ": " << a.raw;
    if (!c.code.empty()) {
      EXPECT_EQ(a.body["code"], c.code) << c.task << " under " << c.parent;
    }
  }
  auto moved = server.task("5");
  EXPECT_EQ(moved->parentId, release.id);
  EXPECT_EQ(moved->lockVersion, 2);

  // An explicit null takes #5 out from under #2. Leaving parent_id out is something else: with no
  // workspace_id either, the move has no target.
  auto a = post("/api/v1/tasks/5/move", {{"parent_id", nullptr}, {"lock_version", 2}});
  ASSERT_EQ(a.status, 200);
  EXPECT_TRUE(a.body["data"]["parent_id"].is_null());
  EXPECT_EQ(post("/api/v1/tasks/5/move", {{"lock_version", 3}}).status, 422) << "no target";
}

TEST_F(TasksTest, MoveToAWorkspaceTakesSubtasksAlong) {
  // A subtask stays in its parent's workspace, so it moves only along with the parent.
  auto a = post("/api/v1/tasks/3/move", {{"workspace_id", sideId}, {"lock_version", 1}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "subtask_cannot_move");

  a = post("/api/v1/tasks/2/move", {{"workspace_id", sideId}, {"lock_version", 1}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["workspace"]["slug"], "side");
  EXPECT_EQ(server.task("3")->workspaceId, sideId);
  EXPECT_EQ(server.task("4")->workspaceId, sideId);
  EXPECT_EQ(a.body["data"]["tags"][0]["name"], "urgent") << "tags travel by name";
  // Tags belong to one workspace. The moved task therefore points at the tag called urgent in
  // side, which has its own id.
  EXPECT_NE(a.body["data"]["tags"][0]["id"], urgentTag);

  a = post("/api/v1/tasks/5/move", {{"workspace_id", "nope"}, {"lock_version", 1}});
  EXPECT_EQ(a.body["code"], "unknown_workspace");
  // The same code as for an id that does not exist, so the reply does not tell bob that side is
  // there.
  a = post("/api/v1/tasks/5/move", {{"workspace_id", sideId}, {"lock_version", 1}}, bobToken);
  EXPECT_EQ(a.body["code"], "unknown_workspace") << "bob is not in side";
}

TEST_F(TasksTest, PatchUpdatesFieldsAndBumpsTheVersionOnce) {
  // Nine fields in one request raise the version by one. Input is normalised on the way: 9:05
  // comes back as 09:05 and URGENT finds the tag urgent. Rank 0 is a real priority, not an unset
  // one.
  auto a = patch("/api/v1/tasks/5", {{"lock_version", 1},
                                     {"title", "Plan the offsite"},
                                     {"description", "in spring"},
                                     {"due_on", "2026-04-01"},
                                     {"due_time", "9:05"},
                                     {"start_on", nullptr},
                                     {"priority_rank", 0},
                                     {"add_tags", {"URGENT"}},
                                     {"assignee", "bob@example.com"},
                                     {"category_id", website}});
  ASSERT_EQ(a.status, 200) << a.raw;
  const auto& t = a.body["data"];
  EXPECT_EQ(t["title"], "Plan the offsite");
  EXPECT_EQ(t["description"], "in spring");
  EXPECT_EQ(t["due_on"], "2026-04-01");
  EXPECT_EQ(t["due_time"], "09:05");
  EXPECT_EQ(t["priority_rank"], 0);
  EXPECT_EQ(t["tags"][0]["name"], "urgent");
  EXPECT_EQ(t["assignee_id"], bob);
  EXPECT_EQ(t["category_id"], website);
  EXPECT_EQ(t["lock_version"], 2);

  // Null clears a description, category or priority, while tags are taken off by name. The
  // assignee takes words: me is the owner of the token, and none, further down, clears it.
  a = patch("/api/v1/tasks/5", {{"lock_version", 2},
                                {"description", nullptr},
                                {"remove_tags", {"urgent"}},
                                {"assignee", "me"},
                                {"category_id", nullptr},
                                {"priority_rank", nullptr}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_TRUE(a.body["data"]["description"].is_null());
  EXPECT_TRUE(a.body["data"]["tags"].empty());
  EXPECT_EQ(a.body["data"]["assignee_id"], alice);
  EXPECT_TRUE(a.body["data"]["category_id"].is_null());
  EXPECT_TRUE(a.body["data"]["priority_rank"].is_null());
  EXPECT_EQ(patch("/api/v1/tasks/5", {{"lock_version", 3}, {"assignee", "none"}})
                .body["data"]["assignee_id"],
            nullptr);
}

TEST_F(TasksTest, PatchRefusesUnknownNamesAndBadValuesWithoutChangingAnything) {
  struct Case {
    Json fields;
    std::string code;
  };
  // The first case mixes a known tag with an unknown one. Were tags added one by one until a bad
  // name turned up, urgent would stick and the tagIds check at the end would fail.
  std::vector<Case> cases = {
      {{{"add_tags", {"urgent", "nope"}}}, "unknown_tag"},
      {{{"add_tags", {"home"}}}, "unknown_tag"},  // the inbox's tag, not team's
      {{{"remove_tags", {"nope"}}}, "unknown_tag"},
      {{{"assignee", "nobody@example.com"}}, "unknown_assignee"},
      {{{"category_id", "nope"}}, "unknown_category"},
      {{{"title", "  "}}, "invalid"},
      {{{"due_on", "2026-02-30"}}, "invalid"},
      {{{"due_time", "24:00"}}, "invalid"},
      {{{"priority_rank", 4}}, "invalid"},
  };
  // Works on a copy and adds the correct version, so a 422 is about the field itself and not a
  // conflict.
  for (auto c : cases) {
    c.fields["lock_version"] = 1;
    auto a = patch("/api/v1/tasks/5", c.fields);
    EXPECT_EQ(a.status, 422) << c.fields.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.fields.dump();
    EXPECT_TRUE(a.body["errors"].is_object()) << c.fields.dump();
  }
  EXPECT_EQ(version("5"), 1);
  EXPECT_TRUE(server.task("5")->tagIds.empty());
}

}  // namespace
}  // namespace qel::devserver::testing

// Workspaces, tags, categories and priority labels, with the rights each change needs.

#include "devserver/fixture.hpp"

namespace qel::devserver::testing {
namespace {

using TaxonomyTest = DevServerTest;

TEST_F(TaxonomyTest, WorkspacesListMarksTheInbox) {
  auto a = get("/api/v1/workspaces");
  ASSERT_EQ(a.status, 200);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Arrays compare in order, so the inbox has to come first.
  EXPECT_EQ(a.body["data"], (Json::array({{{"id", inboxId},
                                           {"slug", "inbox"},
                                           {"name", "Inbox"},
                                           {"role", "admin"},
                                           {"kind", "personal"},
                                           {"personal", true}},
                                          {{"id", teamId},
                                           {"slug", "team"},
                                           {"name", "Team"},
                                           {"role", "admin"},
                                           {"kind", "team"},
                                           {"personal", false}},
                                          {{"id", sideId},
                                           {"slug", "side"},
                                           {"name", "Side project"},
                                           {"role", "admin"},
                                           {"kind", "team"},
                                           {"personal", false}}})));
  // The role is the caller's own: alice is admin in team, where vic is a viewer.
  auto b = get("/api/v1/workspaces", vicToken);
  ASSERT_EQ(b.body["data"].size(), 1u);
  EXPECT_EQ(b.body["data"][0]["role"], "viewer");
}

TEST_F(TaxonomyTest, TagRightsByRole) {
  struct Case {
    std::string who;
    std::string method, path;
    Json body;
    int status;
  };
  std::string tagPath = "/api/v1/workspaces/team/tags/" + urgentTag;
  // Rights in team come in steps: vic may read, bob may also create tags, and renaming, deleting
  // and merging are refused to him. bob merging urgent into itself gets 403, not the 422 an admin
  // gets for it, so rights come before the check of the target. His read of alice's inbox is a
  // 404, as if the workspace did not exist.
  std::vector<Case> cases = {
      {vicToken, "POST", "/api/v1/workspaces/team/tags", {{"name", "v"}}, 403},
      {bobToken, "PATCH", tagPath, {{"name", "b"}}, 403},
      {bobToken, "DELETE", tagPath, nullptr, 403},
      {bobToken, "POST", tagPath + "/merge", {{"into_id", urgentTag}}, 403},
      {aliceReadOnly, "POST", "/api/v1/workspaces/team/tags", {{"name", "r"}}, 403},
      {bobToken, "POST", "/api/v1/workspaces/team/tags", {{"name", "bobs"}}, 201},
      {vicToken, "GET", "/api/v1/workspaces/team/tags", nullptr, 200},
      {bobToken, "GET", "/api/v1/workspaces/inbox/tags", nullptr, 404},
  };
  for (const auto& c : cases) {
    // A null body sends nothing at all, unlike del, which sends the word null.
    auto a = send(server.url(), c.method, c.path, c.who, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << ": " << a.raw;
  }
  // urgent plus the one tag bob was allowed to create; the refused requests left no trace.
  EXPECT_EQ(get("/api/v1/workspaces/team/tags").body["data"].size(), 2u);
}

TEST_F(TaxonomyTest, TagNamesAreTakenInAnyCase) {
  // Names are trimmed and case is ignored before the comparison, so this is urgent again.
  auto a = post("/api/v1/workspaces/team/tags", {{"name", " URGENT "}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "tag_name_taken");
  a = post("/api/v1/workspaces/team/tags", {{"name", "docs"}, {"color", "#00ff00"}});
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["data"]["color"], "#00ff00");
  auto docs = a.body["data"]["id"].get<std::string>();
  // Renaming is held to the same rule as creating, except that a tag does not collide with itself.
  EXPECT_EQ(patch("/api/v1/workspaces/team/tags/" + docs, {{"name", "Urgent"}}).body["code"],
            "tag_name_taken");
  a = patch("/api/v1/workspaces/team/tags/" + urgentTag, {{"name", "Urgent"}});
  EXPECT_EQ(a.status, 200) << "a tag may change the case of its own name";
  EXPECT_EQ(a.body["data"]["name"], "Urgent");
  EXPECT_EQ(post("/api/v1/workspaces/team/tags", {{"name", "x"}, {"color", "green"}}).status, 422);
  // The same name in another workspace is free.
  EXPECT_EQ(post("/api/v1/workspaces/side/tags", {{"name", "urgent"}}).status, 201);
}

TEST_F(TaxonomyTest, DeletingAndMergingTagsRetagsTasks) {
  auto docs = post("/api/v1/workspaces/team/tags", {{"name", "docs"}})
                  .body["data"]["id"]
                  .get<std::string>();
  // #5 now has docs alone and #2 has urgent and docs, the two situations a merge must handle:
  // swapping the tag, and dropping it where the target is already present.
  ASSERT_EQ(patch("/api/v1/tasks/5", {{"lock_version", 1}, {"add_tags", {"docs"}}}).status, 200);
  ASSERT_EQ(patch("/api/v1/tasks/2", {{"lock_version", 1}, {"add_tags", {"docs"}}}).status, 200);

  auto a = post("/api/v1/workspaces/team/tags/" + docs + "/merge", {{"into_id", urgentTag}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["id"], urgentTag);
  EXPECT_EQ(get("/api/v1/tasks/5").body["data"]["tags"][0]["name"], "urgent");
  EXPECT_EQ(get("/api/v1/tasks/2").body["data"]["tags"].size(), 1u) << "no duplicate after a merge";
  // 1 at first, 2 after adding docs, 3 after the merge: retagging counts as a change of the task,
  // so a client holding version 2 gets a conflict.
  EXPECT_EQ(version("5"), 3);
  EXPECT_EQ(get("/api/v1/workspaces/team/tags").body["data"].size(), 1u);
  EXPECT_EQ(
      post("/api/v1/workspaces/team/tags/" + urgentTag + "/merge", {{"into_id", urgentTag}}).status,
      422);

  EXPECT_EQ(del("/api/v1/workspaces/team/tags/" + urgentTag, nullptr).status, 204);
  EXPECT_TRUE(get("/api/v1/tasks/5").body["data"]["tags"].empty());
  // The tag is gone, so repeating the delete finds nothing.
  EXPECT_EQ(del("/api/v1/workspaces/team/tags/" + urgentTag, nullptr).status, 404);
}

TEST_F(TaxonomyTest, CategoriesFormATreeAtMostThreeDeep) {
  // Projects, Website, Launch is the full depth of three; a child of Launch would be a fourth
  // level.
  auto a = post("/api/v1/workspaces/team/categories", {{"name", "Launch"}, {"parent_id", website}});
  ASSERT_EQ(a.status, 201) << a.raw;
  auto launch = a.body["data"]["id"].get<std::string>();
  EXPECT_EQ(a.body["data"]["parent_id"], website);
  a = post("/api/v1/workspaces/team/categories", {{"name", "Too deep"}, {"parent_id", launch}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "too_deep");
  // Names have to be unique among siblings, ignoring case. Website already sits under Projects,
  // but the top level is free to have one too.
  a = post("/api/v1/workspaces/team/categories", {{"name", "website"}, {"parent_id", projects}});
  EXPECT_EQ(a.body["code"], "category_name_taken");
  EXPECT_EQ(post("/api/v1/workspaces/team/categories", {{"name", "Website"}}).status, 201)
      << "another level";
  a = post("/api/v1/workspaces/team/categories", {{"name", "Ops"}, {"parent_id", "nope"}});
  EXPECT_EQ(a.body["code"], "unknown_category");

  auto list = get("/api/v1/workspaces/team/categories");
  // Projects, the seeded Website, Launch and the top-level Website; the three refused ones are not
  // among them.
  ASSERT_EQ(list.body["data"].size(), 4u);
  EXPECT_EQ(
      list.body["data"][0],
      (Json{{"id", projects}, {"name", "Projects"}, {"parent_id", nullptr}, {"position", 1}}));
  // Positions count among siblings: there are four categories, yet the last has position 2.
  EXPECT_EQ(list.body["data"][3]["position"], 2);

  // Children block a delete, tasks do not: Launch is removed further down while #5 uses it, and
  // the task just loses its category.
  a = del("/api/v1/workspaces/team/categories/" + website, nullptr);
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["code"], "has_subcategories");
  ASSERT_EQ(patch("/api/v1/tasks/5", {{"lock_version", 1}, {"category_id", launch}}).status, 200);
  EXPECT_EQ(del("/api/v1/workspaces/team/categories/" + launch, nullptr).status, 204);
  EXPECT_TRUE(get("/api/v1/tasks/5").body["data"]["category_id"].is_null());
  a = patch("/api/v1/workspaces/team/categories/" + website, {{"name", "Web site"}});
  EXPECT_EQ(a.body["data"]["name"], "Web site");
}

TEST_F(TaxonomyTest, CategoryChangesNeedAnAdmin) {
  // bob may create tags in team, yet categories are read-only for him.
  EXPECT_EQ(post("/api/v1/workspaces/team/categories", {{"name", "B"}}, bobToken).status, 403);
  EXPECT_EQ(
      patch("/api/v1/workspaces/team/categories/" + projects, {{"name", "B"}}, bobToken).status,
      403);
  EXPECT_EQ(del("/api/v1/workspaces/team/categories/" + projects, nullptr, bobToken).status, 403);
  EXPECT_EQ(get("/api/v1/workspaces/team/categories", bobToken).status, 200);
}

TEST_F(TaxonomyTest, PriorityLabelsRankZeroToThree) {
  auto a = get("/api/v1/workspaces/side/priority_labels");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body["data"].size(), 4u);
  // The index doubles as the rank, so the labels have to arrive sorted from 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.body["data"][i]["rank"], i);
  EXPECT_EQ(a.body["data"][0], (Json{{"rank", 0}, {"label", "Urgent"}, {"color", "#d73a4a"}}));
  EXPECT_TRUE(a.body["data"][3]["color"].is_null());
}

}  // namespace
}  // namespace qel::devserver::testing

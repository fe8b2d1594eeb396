// tag, category and priority against the stand-in service: listings over one and every
// workspace, the workspace of a change, every subcommand in text and JSON, usage errors
// before any request, rights refusals, and category add's creation of missing levels.

#include <string>
#include <vector>

#include "e2e/answer.hpp"
#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

class Taxonomy : public E2ETest {
 protected:
  // Runs as another user of the fixture.
  RunResult runAs(const std::string& token, const std::vector<std::string>& args) {
    // The token stays in env after the call, so a later plain run in the same test still acts as
    // this user until the token is set again.
    env["QEL_TOKEN"] = token;
    return run(args);
  }

  // A user with three shared workspaces a, b and c, none of them an inbox.
  std::string userWithoutInbox() {
    auto u = server->addUser("nina@example.com", "Nina");
    // The loop variable is a std::string so that "Workspace " + slug concatenates; with auto it
    // would be a const char*, and adding two pointers does not compile.
    for (std::string slug : {"a", "b", "c"}) {
      server->addWorkspace(slug, "Workspace " + slug);
      server->addMember(slug, u, devserver::Role::admin);
    }
    return server->addToken(u);
  }
};

// --- listings ------------------------------------------------------------------------------

TEST_F(Taxonomy, ListingEveryWorkspaceHasHeadingsAndIndents) {
  // Launch under Website gives the tree its third level, so the expected text shows every depth a
  // category can have.
  server->addCategory("team", "Launch", website);
  auto tags = run({"tag", "ls"});
  ASSERT_EQ(tags.code, 0) << tags.err;
  // Under a heading a tag is indented by two spaces. A workspace without tags keeps its heading
  // and gets an indented "No tags." line.
  EXPECT_EQ(tags.out, "inbox:\n  home\nteam:\n  urgent\nside:\n  No tags.\n");
  EXPECT_EQ(tags.err, "");

  auto cats = run({"category", "ls"});
  ASSERT_EQ(cats.code, 0) << cats.err;
  // Under a heading the indent is two spaces per level: Projects at depth 1 gets 2, Website 4 and
  // Launch 6.
  EXPECT_EQ(cats.out,
            "inbox:\n  No categories.\nteam:\n  Projects\n    Website\n      Launch\n"
            "side:\n  No categories.\n");
}

TEST_F(Taxonomy, ListingOneWorkspaceHasNeitherHeadingNorIndent) {
  auto r = run({"priority", "ls", "-w", "side"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0  Urgent\n1  High\n2  Normal\n3  Low\n");

  auto none = run({"tag", "ls", "--workspace", "side"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "No tags.\n");

  auto cats = run({"category", "ls", "-w", "team"});
  // Without a heading the indent starts one step further left: depth 1 gets no spaces and Website
  // at depth 2 gets two.
  EXPECT_EQ(cats.out, "Projects\n  Website\n");
}

TEST_F(Taxonomy, ListingAsJSONIsOneFlatArray) {
  auto r = run({"tag", "ls", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The array has no headings, so each element names its workspace. The side workspace has no tags
  // and leaves no trace, and a tag without a colour has null rather than a missing key.
  EXPECT_EQ(r.out, "[\n  {\n    \"id\": \"" + homeTag +
                       "\",\n    \"name\": \"home\",\n    \"color\": null,\n"
                       "    \"workspace\": \"inbox\"\n  },\n  {\n    \"id\": \"" +
                       urgentTag +
                       "\",\n    \"name\": \"urgent\",\n    \"color\": \"#d73a4a\",\n"
                       "    \"workspace\": \"team\"\n  }\n]\n");

  auto cats = run({"category", "ls", "-w", "team", "--json"});
  ASSERT_EQ(cats.code, 0) << cats.err;
  // The match stops before the value of position, so the test does not depend on it; the next
  // check picks up at path. Depth counts from 1, which makes Projects/Website 2.
  EXPECT_NE(cats.out.find("\"name\": \"Website\",\n    \"parent_id\": \"" + projects +
                          "\",\n    \"position\": "),
            std::string::npos)
      << cats.out;
  EXPECT_NE(cats.out.find("\"path\": \"Projects/Website\",\n    \"depth\": 2,\n"
                          "    \"workspace\": \"team\"\n"),
            std::string::npos)
      << cats.out;

  auto empty = run({"tag", "ls", "-w", "side", "--json"});
  // In JSON an empty listing is an empty array; the "No tags." line belongs to the text form.
  EXPECT_EQ(empty.out, "[]\n");
}

TEST_F(Taxonomy, AFailingWorkspacePrintsNothing) {
  // The inbox is listed before team and does have a tag, so an empty standard output shows that
  // nothing is printed until the workspaces have all answered.
  server->inject(answer("GET", "/api/v1/workspaces/team/tags", 500));
  auto r = run({"tag", "ls"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qel tag: ")) << r.err;

  // The same rule holds for JSON and for a failure in the last workspace listed; a 403 exits with
  // 3 where the 500 above exits with 1.
  server->inject(answer("GET", "/api/v1/workspaces/side/priority_labels", 403));
  auto denied = run({"priority", "ls", "--json"});
  EXPECT_EQ(denied.code, 3);
  EXPECT_EQ(denied.out, "");
}

TEST_F(Taxonomy, AnUnknownSlugIsNotFoundInAnyCase) {
  auto r = run({"tag", "ls", "-w", "Team"});
  EXPECT_EQ(r.code, 1);
  // "Team" differs from an existing slug by case alone and is still refused: slugs match exactly,
  // while tag and category names match in any case.
  EXPECT_EQ(r.err, "qel tag: no workspace \"Team\" among yours (inbox, team, side)\n");
}

TEST_F(Taxonomy, NoWorkspacesListsNothing) {
  auto u = server->addUser("zed@example.com");
  auto token = server->addToken(u);
  auto text = runAs(token, {"tag", "ls"});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  auto json = runAs(token, {"category", "ls", "--json"});
  EXPECT_EQ(json.out, "[]\n");
  auto change = runAs(token, {"tag", "add", "x"});
  EXPECT_EQ(change.code, 2);
  // The parentheses normally hold the slugs to choose from; they are empty here because this user
  // has no workspace. A listing accepts that state, a change is a usage error.
  EXPECT_TRUE(change.err.starts_with("qel tag: choose a workspace with -w ()\n\nUsage: qel tag "))
      << change.err;
}

// --- the workspace of a change -------------------------------------------------------------

TEST_F(Taxonomy, AChangeGoesToTheInboxOrTheOnlyWorkspace) {
  auto r = run({"tag", "add", "errand"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "created tag \"errand\" in inbox\n");

  // bob has no inbox and one workspace.
  auto asBob = runAs(bobToken, {"tag", "add", "later"});
  ASSERT_EQ(asBob.code, 0) << asBob.err;
  EXPECT_EQ(asBob.out, "created tag \"later\" in team\n");

  // -w wins over the inbox.
  env["QEL_TOKEN"] = aliceToken;
  auto side = run({"tag", "add", "-w", "side", "quest"});
  EXPECT_EQ(side.out, "created tag \"quest\" in side\n");
}

TEST_F(Taxonomy, WithoutAnInboxSeveralWorkspacesNeedW) {
  auto token = userWithoutInbox();
  server->clearRequests();
  auto r = runAs(token, {"category", "add", "Home"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with(
      "qel category: choose a workspace with -w (a, b, c)\n\nUsage: qel category "))
      << r.err;
  // Choosing a workspace takes the list of them, so this usage error comes after one request. No
  // categories are read and nothing is changed.
  EXPECT_EQ(calls(*server), std::vector<std::string>{"GET /api/v1/workspaces"});
}

// --- tag -----------------------------------------------------------------------------------

TEST_F(Taxonomy, TagAddSendsTheColourAndPrintsJSON) {
  server->clearRequests();
  auto r = run({"tag", "add", "-w", "team", " Review ", "--color", "#00ff00", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto log = server->requests();
  // The first request looks up the workspaces and the second creates the tag; add does not read
  // the existing tags first. The assertion also keeps log[1] below within range.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].path, "/api/v1/workspaces/team/tags");
  // The name arrives without the spaces around it on the command line, and the keys are in
  // alphabetical order.
  EXPECT_EQ(log[1].body, R"({"color":"#00ff00","name":"Review"})");
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"")) << r.out;
  EXPECT_NE(r.out.find("\"name\": \"Review\",\n  \"color\": \"#00ff00\",\n"
                       "  \"workspace\": \"team\"\n}\n"),
            std::string::npos)
      << r.out;

  // The service judges the colour; a refusal other than rights exits 1.
  auto bad = run({"tag", "add", "-w", "team", "x", "--color", "green"});
  EXPECT_EQ(bad.code, 1);
}

TEST_F(Taxonomy, TagRenameFindsTheNameInAnyCase) {
  server->clearRequests();
  auto r = run({"tag", "rename", "-w", "team", "URGENT", "asap"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The message shows the old name as the service stores it, "urgent", not as it was typed.
  EXPECT_EQ(r.out, "renamed tag \"urgent\" to \"asap\" in team\n");
  // A rename reads the tags to turn the name into an id, hence three requests. The parentheses
  // around the vector keep the commas in its braces from splitting the macro's arguments.
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{"GET /api/v1/workspaces", "GET /api/v1/workspaces/team/tags",
                                      "PATCH /api/v1/workspaces/team/tags/" + urgentTag}));
  // Only the name is sent, so the request says nothing about the tag's colour.
  EXPECT_EQ(server->requests()[2].body, R"({"name":"asap"})");
}

TEST_F(Taxonomy, TagRmNeedsConfirmAnywhere) {
  server->clearRequests();
  auto no = run({"tag", "rm", "-w", "team", "urgent"});
  EXPECT_EQ(no.code, 2);
  EXPECT_TRUE(
      no.err.starts_with("qel tag: deleting a tag takes it off every task and cannot be "
                         "undone: add --confirm\n\nUsage: qel tag "))
      << no.err;
  // The missing flag is noticed before the workspace or the tag is looked up, so the service hears
  // nothing.
  EXPECT_TRUE(server->requests().empty());

  auto yes = run({"tag", "rm", "--confirm", "-w", "team", "urgent", "--json"});
  ASSERT_EQ(yes.code, 0) << yes.err;
  // After a deletion the JSON describes the tag that was removed, with its stored name and colour.
  EXPECT_EQ(yes.out, "{\n  \"id\": \"" + urgentTag +
                         "\",\n  \"name\": \"urgent\",\n  \"color\": \"#d73a4a\",\n"
                         "  \"workspace\": \"team\"\n}\n");
  EXPECT_EQ(calls(*server).back(), "DELETE /api/v1/workspaces/team/tags/" + urgentTag);

  // Here --confirm follows the name, while the run above has it before -w; both places count.
  // Without -w the deletion goes to the inbox.
  auto after = run({"tag", "rm", "home", "--confirm"});
  ASSERT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(after.out, "deleted tag \"home\" in inbox\n");
}

TEST_F(Taxonomy, TagMerge) {
  server->addTag("team", "Asap");
  server->clearRequests();
  // Both arguments are the same name apart from case, which can be told from the command line
  // alone. That is why the refusal is a usage error and the log stays empty.
  auto self = run({"tag", "merge", "-w", "team", "Urgent", "uRGENT"});
  EXPECT_EQ(self.code, 2);
  EXPECT_TRUE(self.err.starts_with("qel tag: cannot merge a tag into itself\n\n")) << self.err;
  EXPECT_TRUE(server->requests().empty());

  auto r = run({"tag", "merge", "-w", "team", "asap", "URGENT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "merged tag \"Asap\" into \"urgent\" in team\n");
  auto log = server->requests();
  // The three requests are the workspaces, the team's tags and the merge. Both names are resolved
  // from the one tag list, and the body carries the id of the tag that remains.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[2].path.ends_with("/merge"));
  EXPECT_EQ(log[2].body, "{\"into_id\":\"" + urgentTag + "\"}");
}

TEST_F(Taxonomy, AnUnknownTagNamesTheOnesThereAre) {
  server->addTag("team", "backend");
  auto r = run({"tag", "rename", "-w", "team", "frontend", "x"});
  EXPECT_EQ(r.code, 1);
  // The names are not in order of creation: backend was added after urgent and comes first.
  EXPECT_EQ(r.err, "qel tag: no tag \"frontend\" in team (backend, urgent)\n");

  auto none = run({"tag", "rm", "-w", "side", "x", "--confirm"});
  EXPECT_EQ(none.err, "qel tag: no tag \"x\" in side ()\n");
}

TEST_F(Taxonomy, RightsAreTheService) {
  // Bob needs no -w because team is his one workspace. He may add a tag there, as an earlier test
  // shows, but renaming one or adding a category is refused, and each refusal exits with 3.
  auto member = runAs(bobToken, {"tag", "rename", "urgent", "x"});
  EXPECT_EQ(member.code, 3) << member.err;
  EXPECT_EQ(member.out, "");
  auto viewer = runAs(vicToken, {"tag", "add", "-w", "team", "x"});
  EXPECT_EQ(viewer.code, 3) << viewer.err;
  auto cat = runAs(bobToken, {"category", "add", "Ops"});
  EXPECT_EQ(cat.code, 3) << cat.err;
}

TEST_F(Taxonomy, UsageErrorsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line
  };
  // The rows cover limits as well as plain mistakes: "A/B/C/D" is one level over the three
  // allowed, "A//B" has an empty middle level, and a name of spaces counts as empty. Subcommands
  // match exactly, so "LS" is unknown, and a flag foreign to a subcommand is refused even as
  // --confirm=false.
  const std::vector<Case> cases = {
      {{"priority"}, "qel priority: expected a subcommand (ls)"},
      {{"priority", "list"}, "qel priority: unknown subcommand \"list\" (ls)"},
      {{"priority", "LS"}, "qel priority: unknown subcommand \"LS\" (ls)"},
      {{"priority", "ls", "extra"}, "qel priority: unexpected argument \"extra\""},
      {{"tag"}, "qel tag: expected a subcommand (ls, add, rename, rm, merge)"},
      {{"tag", "add", "  "}, "qel tag: NAME must not be empty"},
      {{"tag", "add", "x", "--confirm"}, "qel tag: unknown flag --confirm"},
      {{"tag", "rename", "a", "b", "--color", "#fff"}, "qel tag: unknown flag --color"},
      {{"tag", "rename", "a"}, "qel tag: expected OLD NEW"},
      {{"tag", "merge", "a", " "}, "qel tag: INTO must not be empty"},
      {{"category", "frob"}, "qel category: unknown subcommand \"frob\" (ls, add, rename, rm)"},
      {{"category", "ls", "--confirm"}, "qel category: unknown flag --confirm"},
      {{"category", "add", "A", "--confirm=false"}, "qel category: unknown flag --confirm"},
      {{"category", "add", "A/B/C/D"},
       "qel category: invalid category path \"A/B/C/D\": categories are at most 3 levels deep"},
      {{"category", "rm", "A//B"},
       "qel category: invalid category path \"A//B\": every level needs a name (A/B/C)"},
      {{"category", "rm", "Projects"},
       "qel category: deleting a category cannot be undone: add --confirm"},
      {{"category", "rename", "Projects", "A/B"},
       "qel category: the new name must not contain \"/\": rename changes the last level only"},
      {{"category", "rename", "Projects"}, "qel category: expected PATH NAME"},
  };
  for (const auto& c : cases) {
    // A row may consist of the command alone, such as {"tag"}, so the second word is read after a
    // size check.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    auto r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // Appending the blank line and the usage heading makes the row's text match the whole first
    // line, not just its beginning.
    EXPECT_TRUE(r.err.starts_with(c.err + "\n\nUsage: qel " + c.args[0])) << r.err;
  }
  // The log is not cleared between rows, so one check after the loop covers them all.
  EXPECT_TRUE(server->requests().empty());

  auto help = run({"priority", "help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: qel priority ls [flags]\n")) << help.out;
}

// --- category ------------------------------------------------------------------------------

TEST_F(Taxonomy, CategoryAddCreatesTheMissingLevels) {
  server->clearRequests();
  auto r = run({"category", "add", "-w", "team", "projects/website/Launch"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Levels that exist appear as stored and new ones as typed: "projects/website/Launch" becomes
  // "Projects/Website/Launch".
  EXPECT_EQ(r.out, "created category \"Projects/Website/Launch\" in team\n");
  auto log = server->requests();
  ASSERT_EQ(log.size(), 3u);
  // Projects and Website are already there, so a single POST follows the two reads, with Website's
  // id as the parent.
  EXPECT_EQ(log[2].body, "{\"name\":\"Launch\",\"parent_id\":\"" + website + "\"}");

  // Spaces around each level are dropped. Neither level exists in the inbox, so both are created:
  // "category" holds the last one and "created" lists every new level.
  auto json = run({"category", "add", " Home / Garden ", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n  \"category\": {\n    \"id\": \"")) << json.out;
  EXPECT_NE(json.out.find("\"path\": \"Home/Garden\",\n    \"depth\": 2,\n"
                          "    \"workspace\": \"inbox\"\n  },\n  \"created\": [\n    {\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"path\": \"Home\",\n      \"depth\": 1,"), std::string::npos);
  // Parents come first in "created". Home/Garden also appears earlier, under "category", so rfind
  // is needed to reach its entry in the list; the closing quote keeps the search for Home from
  // matching Home/Garden.
  EXPECT_LT(json.out.find("\"path\": \"Home\","), json.out.rfind("\"path\": \"Home/Garden\","));
}

TEST_F(Taxonomy, CategoryAddOfAnExistingPathSendsNothing) {
  server->clearRequests();
  auto r = run({"category", "add", "-w", "team", "PROJECTS/website", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"created\": []\n}\n"), std::string::npos) << r.out;
  auto text = run({"category", "add", "-w", "team", "PROJECTS/website"});
  EXPECT_EQ(text.out, "category \"Projects/Website\" already exists in team\n");
  // The log spans both runs, the JSON one and the text one, and holds nothing but reads.
  for (const auto& line : calls(*server)) EXPECT_TRUE(line.starts_with("GET ")) << line;
}

TEST_F(Taxonomy, CategoryAddTakesALevelCreatedMeanwhile) {
  // Another client creates Projects/Ops right after qel read the tree.
  server->afterNext("GET", "/api/v1/workspaces/team/categories",
                    [&](devserver::State& st) { st.createCategory(teamId, "ops", projects); });
  server->clearRequests();
  // The tree qel has read lacks Ops, so its first POST is refused because the name is taken. It
  // reads the tree again, finds "ops" in another case, and creates Runbooks under that category.
  // The message therefore shows the other client's spelling.
  auto r = run({"category", "add", "-w", "team", "Projects/Ops/Runbooks"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "created category \"Projects/ops/Runbooks\" in team\n");
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{
                "GET /api/v1/workspaces", "GET /api/v1/workspaces/team/categories",
                "POST /api/v1/workspaces/team/categories", "GET /api/v1/workspaces/team/categories",
                "POST /api/v1/workspaces/team/categories"}));

  // When the taken level was the only one missing, nothing was created: found.
  server->afterNext("GET", "/api/v1/workspaces/team/categories", [&](devserver::State& st) {
    // No parent means a top-level category.
    st.createCategory(teamId, "Design", std::nullopt);
  });
  auto found = run({"category", "add", "-w", "team", "design", "--json"});
  ASSERT_EQ(found.code, 0) << found.err;
  EXPECT_NE(found.out.find("\"path\": \"Design\""), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("\"created\": []"), std::string::npos) << found.out;
  server->afterNext("GET", "/api/v1/workspaces/team/categories", [&](devserver::State& st) {
    st.createCategory(teamId, "Sales", std::nullopt);
  });
  auto text = run({"category", "add", "-w", "team", "sales"});
  // The text says "found" when the level turned up after a refused POST, and "already exists" when
  // the first read showed it.
  EXPECT_EQ(text.out, "found category \"Sales\" in team\n");
}

TEST_F(Taxonomy, CategoryAddNamesTheLevelsCreatedBeforeAFailure) {
  // Right after qel created Site, another client deletes it: Pages has no parent any more.
  server->afterNext("POST", "/api/v1/workspaces/team/categories", [&](devserver::State& st) {
    // Site gets its id during the run, so the hook has to look it up by name. The loop ends right
    // after the deletion and does not touch c again.
    for (auto* c : st.categoriesOf(teamId)) {
      if (c->name == "Site") {
        st.deleteCategory(c->id);
        break;
      }
    }
  });
  // Projects exists, the first POST creates Site, and the second one, for Pages, fails. The error
  // starts with what was created, since Site was made although the command as a whole exits with
  // 1.
  auto r = run({"category", "add", "-w", "team", "Projects/Site/Pages"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qel category: created category \"Projects/Site\" in team, then: "))
      << r.err;

  // A refusal of the first level is reported as it is.
  server->inject(answer("POST", "/api/v1/workspaces/team/categories", 403,
                        R"({"title":"Forbidden","status":403})"));
  // Nothing had been created before this refusal, so the message has no "created ... then" part,
  // just the title from the service's answer.
  auto denied = run({"category", "add", "-w", "team", "Other"});
  EXPECT_EQ(denied.code, 3);
  EXPECT_EQ(denied.err, "qel category: Forbidden\n");
}

TEST_F(Taxonomy, CategoryAddTakenWithoutTheLevelIsAnError) {
  // A name taken by a level that a re-read still cannot find: the problem is the error.
  server->inject(answer("POST", "/api/v1/workspaces/team/categories", 422,
                        R"({"title":"Name taken","status":422,"code":"category_name_taken"})"));
  server->clearRequests();
  auto r = run({"category", "add", "-w", "team", "Ghost"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel category: Name taken\n");
  // The four requests are the workspaces, the tree, the refused POST and the tree once more. After
  // that qel gives up instead of posting again.
  EXPECT_EQ(calls(*server).size(), 4u);
}

TEST_F(Taxonomy, CategoryRenameAndRm) {
  // The steps of this test build on each other: Website becomes Site here and Projects becomes
  // Work next, so the later runs use Work/Site.
  auto r = run({"category", "rename", "-w", "team", "projects/WEBSITE", "Site"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "renamed category \"Projects/Website\" to \"Projects/Site\" in team\n");

  auto json = run({"category", "rename", "-w", "team", "Projects", "Work", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"Work\",\n  \"parent_id\": null,"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"path\": \"Work\",\n  \"depth\": 1,\n  \"workspace\": \"team\"\n}"),
            std::string::npos)
      << json.out;

  auto missing = run({"category", "rm", "-w", "team", "Work/Nope", "--confirm"});
  EXPECT_EQ(missing.code, 1);
  // The missing path is repeated as typed, and unlike the tag error this one does not list the
  // names there are.
  EXPECT_EQ(missing.err, "qel category: no category \"Work/Nope\" in team\n");

  // The service refuses a category with subcategories.
  auto parent = run({"category", "rm", "-w", "team", "Work", "--confirm"});
  EXPECT_EQ(parent.code, 1);
  EXPECT_NE(parent.err.find("subcategories"), std::string::npos) << parent.err;

  server->clearRequests();
  auto rm = run({"category", "rm", "--confirm", "-w", "team", "work/site"});
  ASSERT_EQ(rm.code, 0) << rm.err;
  EXPECT_EQ(rm.out, "deleted category \"Work/Site\" in team\n");
  // The id is still the one Website had at the start: the renames changed names, not ids.
  EXPECT_EQ(calls(*server).back(), "DELETE /api/v1/workspaces/team/categories/" + website);
}

TEST_F(Taxonomy, SlashNoneNamesACategoryCalledNone) {
  // The leading slash is dropped and does not count as an empty level, unlike the double slash in
  // "A//B".
  auto r = run({"category", "add", "/None"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "created category \"None\" in inbox\n");
  auto bare = run({"category", "add", "none"});
  // To add, a bare "none" is an ordinary name too: it matches the category just created, whatever
  // its case.
  EXPECT_EQ(bare.out, "category \"None\" already exists in inbox\n");
}

}  // namespace
}  // namespace qel::e2e

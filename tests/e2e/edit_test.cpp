// edit against the stand-in service: the checks before any request, the body of each flag,
// the category and tag-creation steps in order, stale fields and a failed status step.

#include <string>
#include <vector>

#include "e2e/answer.hpp"
#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

// Adds readers for the request log; the tests clear that log first when earlier requests would
// blur the result.
class Edit : public E2ETest {
 protected:
  // The body of the one PATCH since the last clearRequests.
  std::string patchBody() const {
    std::string body;
    int n = 0;
    for (const auto& r : server->requests()) {
      if (r.method == "PATCH") {
        body = r.body;
        ++n;
      }
    }
    // A non-fatal check, because the fatal kind cannot be used in a function that returns a value.
    // With no PATCH the body is empty, with several it is the last one.
    EXPECT_EQ(n, 1);
    return body;
  }
  std::string task(std::int64_t number) { return "/api/v1/tasks/" + std::to_string(number); }
};

// Several rows carry two mistakes to pin down which check speaks first: a blank title beats a bad
// due date, a bad start beats a bad time, and a category path that is too deep beats an unknown
// status.
TEST_F(Edit, ChecksComeFirstInTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The quoted value shows what was examined. `+home,,-work` is split at the commas and its empty
  // middle piece is reported as "". `+ ` and ` bob@ ` are reported without their outer spaces,
  // while the priority ` 1` keeps its space and is refused for it.
  const std::vector<Case> cases = {
      {{"edit"}, "expected exactly one task reference"},
      {{"edit", "1", "2", "--title", "x"}, "expected exactly one task reference"},
      {{"edit", "12", "--json"}, "nothing to change: give at least one field flag"},
      {{"edit", "12", "--create-tags", "--json"},
       "nothing to change: give at least one field flag"},
      {{"edit", "12", "--title", "  ", "--due", "bad"}, "--title must not be empty"},
      {{"edit", "12", "--due", "2023-02-29"},
       "--due must be YYYY-MM-DD or none, got \"2023-02-29\""},
      {{"edit", "12", "--due", "NONE"}, "--due must be YYYY-MM-DD or none, got \"NONE\""},
      {{"edit", "12", "--start", "tomorrow", "--time", "9:5"},
       "--start must be YYYY-MM-DD or none, got \"tomorrow\""},
      {{"edit", "12", "--time", "24:00"}, "--time must be HH:MM or none, got \"24:00\""},
      {{"edit", "12", "--time", "9:5"}, "--time must be HH:MM or none, got \"9:5\""},
      {{"edit", "12", "--priority", "4"}, "--priority must be 0 to 3 or none, got \"4\""},
      {{"edit", "12", "--priority", "-1"}, "--priority must be 0 to 3 or none, got \"-1\""},
      {{"edit", "12", "--priority", " 1"}, "--priority must be 0 to 3 or none, got \" 1\""},
      {{"edit", "12", "--tag", "+home,,-work"}, "--tag takes +NAME or -NAME, got \"\""},
      {{"edit", "12", "--tag", "home"}, "--tag takes +NAME or -NAME, got \"home\""},
      {{"edit", "12", "--tag", "+ "}, "--tag takes +NAME or -NAME, got \"+\""},
      {{"edit", "12", "--assign", "@bob"},
       "--assign takes me, none or an email address, got \"@bob\""},
      {{"edit", "12", "--assign", " bob@ "},
       "--assign takes me, none or an email address, got \"bob@\""},
      {{"edit", "12", "--category", "A/B/C/D", "--status", "Done"},
       "invalid category path \"A/B/C/D\": categories are at most 3 levels deep"},
      {{"edit", "12", "--create-tags", "--title", "x"},
       "--create-tags creates the tags of --tag +NAME: give --tag"},
      {{"edit", "12", "--status", "Done"},
       "unknown status \"Done\" (open, in_progress, waiting, done, cancelled)"},
  };
  // Without a token: a check that read the configuration would fail with exit code 3.
  env.erase("QEL_TOKEN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // The message is followed by a blank line and the usage text, so only the beginning is
    // compared.
    EXPECT_TRUE(r.err.starts_with("qel edit: " + c.err + "\n\nUsage: qel edit ")) << r.err;
  }
  EXPECT_TRUE(server->requests().empty());
  // The counterpart to the table: a valid command does get as far as the missing token and ends
  // with 3, which shows that the 2s above came from earlier checks.
  auto ok = run({"edit", "12", "--title", "x"});
  EXPECT_EQ(ok.code, 3);
}

TEST_F(Edit, EachFlagBecomesItsMember) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;  // without lock_version
  };
  // Members come in alphabetical order, and `L` marks the place of the lock version. Values differ
  // in how far they are normalised: `+03` becomes the number 3, but `9:05` and the title's outer
  // spaces are sent as typed. For a description only the exact `none` means null, whereas a
  // category accepts ` NONE `. Repeated tags are kept, and one name may be both added and removed.
  const std::vector<Case> cases = {
      {{"--title", " Buy oat milk "}, R"("lock_version":L,"title":" Buy oat milk ")"},
      {{"--description", ""}, R"("description":"","lock_version":L)"},
      {{"--description", "None"}, R"("description":"None","lock_version":L)"},
      {{"--description", "none"}, R"("description":null,"lock_version":L)"},
      {{"--due", "2024-02-29"}, R"("due_on":"2024-02-29","lock_version":L)"},
      {{"--due", "none", "--start", "2026-03-12"},
       R"("due_on":null,"lock_version":L,"start_on":"2026-03-12")"},
      {{"--time", "9:05"}, R"("due_time":"9:05","lock_version":L)"},
      {{"--priority", "+03"}, R"("lock_version":L,"priority_rank":3)"},
      {{"--priority", "none"}, R"("lock_version":L,"priority_rank":null)"},
      {{"--tag", "+home", "--tag", "-home, +home"},
       R"("add_tags":["home","home"],"lock_version":L,"remove_tags":["home"])"},
      {{"--assign", " Me "}, R"("assignee":"me","lock_version":L)"},
      {{"--assign", "Bob@Example.com"}, R"("assignee":"Bob@Example.com","lock_version":L)"},
      {{"--category", " NONE "}, R"("category_id":null,"lock_version":L)"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Read anew in each round, because a PATCH that succeeded in an earlier round may have raised
    // the lock version.
    auto before = server->task("1");
    ASSERT_TRUE(before);
    server->clearRequests();
    std::vector<std::string> args = {"edit", "#1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    // The service may refuse a value (an assignee who is no member); the body is the point.
    std::string want = c.body;
    // Swaps the two characters `:L` for the number, so version 7 gives `"lock_version":7`. A row
    // without `:L` would make `replace` throw, as `find` would return `npos`.
    want.replace(want.find(":L"), 2, ":" + std::to_string(before->lockVersion));
    EXPECT_EQ(patchBody(), "{" + want + "}") << r.err;
    // The `#` of the reference must be sent as `%23`; a bare one would start the URL's fragment
    // and never reach the service.
    EXPECT_EQ(calls(*server).front(), "GET /api/v1/tasks/%231");
  }
}

// The steps build on each other: the title set by the first edit is the one printed by the last.
TEST_F(Edit, PrintsTheUpdatedTask) {
  auto r = run({"edit", "1", "--title", "Buy oat milk"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "updated: #1 Buy oat milk\n");

  auto json = run({"edit", "1", "--due", "none", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n  \"id\": \"" + milk.id + "\",")) << json.out;
  // A cleared date stays in the output as null instead of being left out.
  EXPECT_NE(json.out.find("\"due_on\": null"), std::string::npos);

  // Already done, nothing else asked: no write, printed all the same.
  run({"edit", "1", "--status", "done"});
  server->clearRequests();
  auto again = run({"edit", "1", "--status", "done"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "updated: #1 Buy oat milk\n");
  // The single GET both shows that the status already fits and supplies the title for the output.
  EXPECT_EQ(calls(*server), std::vector<std::string>{"GET /api/v1/tasks/1"});
}

// Both names are matched without regard to case: `projects/website` finds the existing category,
// and `+Urgent` finds an existing tag, so only `release` is created.
TEST_F(Edit, CategoryAndTagsAreResolvedInTheTasksWorkspaceFirst) {
  server->clearRequests();
  auto r = run({"edit", "2", "--category", "projects/website", "--tag", "+Urgent,+release",
                "--create-tags"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "updated: #2 Ship release\n");
  EXPECT_EQ(r.err, "qel edit: created tag \"release\" in team\n");
  // The first read tells which workspace the task is in, and the workspace list gives the slug for
  // the later paths. The category is looked up before any tag is created. The task is read again
  // just before the PATCH, which addresses it by id and not by number.
  EXPECT_EQ(
      calls(*server),
      (std::vector<std::string>{
          "GET /api/v1/tasks/2", "GET /api/v1/workspaces", "GET /api/v1/workspaces/team/categories",
          "GET /api/v1/workspaces/team/tags", "POST /api/v1/workspaces/team/tags",
          "GET /api/v1/tasks/2", "PATCH /api/v1/tasks/" + release.id}));
  EXPECT_NE(patchBody().find("\"category_id\":\"" + website + "\""), std::string::npos);
  EXPECT_EQ(server->task("2")->categoryId, website);
}

// The workspace lookup of these steps goes through the run's own client: one connection
// (and one TLS handshake) per run.
TEST_F(Edit, CategoryAndTagStepsShareTheRunsConnection) {
  // The tag names differ between the runs because the service keeps its state: a name already
  // created would leave the later run nothing to create.
  const std::vector<std::vector<std::string>> runs = {
      {"edit", "2", "--category", "projects/website"},
      {"edit", "2", "--tag", "+fresh", "--create-tags"},
      {"edit", "2", "--category", "projects", "--tag", "+later", "--create-tags"},
  };
  for (const auto& args : runs) {
    server->clearRequests();
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Four requests or more mean that the lookups really took place, so the single connection
    // covers them as well as the edit itself.
    EXPECT_GE(server->requests().size(), 4u) << args[2];
    EXPECT_EQ(server->connections(), 1u) << args[2];
  }
}

TEST_F(Edit, CreateTagsQuietWhenEveryTagExists) {
  server->clearRequests();
  auto r = run({"edit", "2", "--tag", "+URGENT", "--tag", "+urgent", "--create-tags"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  int posts = 0;
  // Counts any POST, so an attempt to create a tag that the service turned down would show up too.
  for (const auto& line : calls(*server)) posts += line.starts_with("POST ") ? 1 : 0;
  EXPECT_EQ(posts, 0);

  // Two names that differ only in case make one tag and one notice.
  auto two = run({"edit", "2", "--tag", "+Deploy,+deploy", "--create-tags"});
  ASSERT_EQ(two.code, 0) << two.err;
  // The first spelling given is the one that is created and named.
  EXPECT_EQ(two.err, "qel edit: created tag \"Deploy\" in team\n");

  // Removing only: nothing to create, and no workspace is read.
  server->clearRequests();
  auto rm = run({"edit", "2", "--create-tags", "--tag", "-deploy"});
  ASSERT_EQ(rm.code, 0) << rm.err;
  EXPECT_EQ(calls(*server).size(), 2u);
}

TEST_F(Edit, TakenTagNamesAreFine) {
  // Plays the case where the tag is missing from the list that was read but taken by the time it
  // is created. The tag is not really added to the service, which is why the PATCH is then refused
  // over `later`.
  server->inject(answer("POST", "/api/v1/workspaces/team/tags", 422,
                        R"({"title":"Taken","status":422,"code":"tag_name_taken"})"));
  // Clears the log only; the answer injected above must survive it for the test to work.
  server->clearRequests();
  auto r = run({"edit", "2", "--tag", "+later", "--create-tags"});
  // No notice, and the edit goes on: the service resolves (here: refuses) the name when the
  // task is written.
  EXPECT_EQ(calls(*server).back(), "PATCH /api/v1/tasks/" + release.id);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel edit: Validation failed\n  add_tags: no tag \"later\" in team\n");
}

TEST_F(Edit, LookupFailures) {
  // The parent `Projects` exists, so the missing last level alone must fail the lookup, and the
  // message gives the whole path as typed.
  auto noCat = run({"edit", "2", "--category", "Projects/Nope"});
  EXPECT_EQ(noCat.code, 1);
  EXPECT_EQ(noCat.err, "qel edit: no category \"Projects/Nope\" in team\n");

  // A task in the trash stops before any workspace request.
  server->clearRequests();
  auto trashed = run({"edit", std::to_string(old.number), "--title", "x", "--category", "Home"});
  EXPECT_EQ(trashed.code, 1);
  EXPECT_EQ(trashed.err, "qel edit: #" + std::to_string(old.number) +
                             " is in the trash; run `qel restore " + std::to_string(old.number) +
                             "` first\n");
  // `--category` would call for the workspace list, so a single request shows that the trash check
  // comes before that step.
  EXPECT_EQ(calls(*server).size(), 1u);

  // A tag creation refused for a viewer: exit 3, nothing edited.
  env["QEL_TOKEN"] = vicToken;
  auto viewer = run({"edit", "2", "--tag", "+new", "--create-tags"});
  EXPECT_EQ(viewer.code, 3) << viewer.err;

  // The task's workspace is no longer the user's.
  env["QEL_TOKEN"] = aliceToken;
  // Takes the members away between two requests of the same run: the task is still readable, but
  // the workspace list that follows no longer has its workspace. Hence the message can give only
  // the id, next to the slugs that remain.
  server->afterNext("GET", "/api/v1/tasks/9", [&](devserver::State& st) {
    auto* ws = st.workspace(sideId);
    ws->members.clear();
  });
  // The category is what makes the run look for the workspace at all; its name does not matter,
  // since the run stops before categories are read.
  auto gone = run({"edit", "9", "--category", "X"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.err,
            "qel edit: the task's workspace " + sideId + " is not among yours (inbox, team)\n");
}

TEST_F(Edit, StaleFieldsAreNotSaved) {
  // One conflict is enough to expose a retry: a second PATCH would no longer meet it and could
  // save the title.
  server->forceConflicts("5", 1);
  server->clearRequests();
  auto r = run({"edit", "5", "--title", "Plan retreat", "--status", "done"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The hint knows the new version although no second GET is made, so it has to come from the
  // answer to the refused PATCH.
  EXPECT_NE(r.err.find("\n  hint: #5 changed since qel read it (now version "), std::string::npos)
      << r.err;
  EXPECT_EQ(server->task("5")->title, "Plan offsite");
  // The list ends at the PATCH: once the fields are refused, the status step is not attempted.
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{"GET /api/v1/tasks/5", "PATCH /api/v1/tasks/" + offsite.id}));
}

// Fields and status are separate writes, and the first is not undone when the second fails. The
// error therefore lists what was saved, by member name: `due_on`, not `--due`.
TEST_F(Edit, AFailedStatusStepNamesTheSavedFields) {
  // #2 has an open subtask: done without confirm is refused after the fields were saved.
  auto r = run({"edit", "2", "--title", "Ship it", "--due", "2026-03-20", "--status", "done"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("qel edit: saved title, due_on; status not changed: ")) << r.err;
  // Checked on the service itself, so the message is known to match what was stored.
  EXPECT_EQ(server->task("2")->title, "Ship it");
  EXPECT_EQ(server->task("2")->status, "open");
}

}  // namespace
}  // namespace qel::e2e

// mv against the stand-in service: moves in order, the first failure stops the rest, and a
// task already in place is left alone.

#include <fmt/format.h>

#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

using Mv = E2ETest;

// Takes the task's uuid, not its number: the logs below show qel reading a task by the reference
// as typed but posting the move to the id it got back.
std::string path(const std::string& id) {
  return "/api/v1/tasks/" + id;
}

TEST_F(Mv, UnderAParentAsTyped) {
  // Read before the run, because the expected bodies carry the version each task had when qel
  // fetched it. These direct lookups leave no trace in the request log, as the exact list of calls
  // below shows.
  auto five = server->task("5")->lockVersion;
  auto eight = server->task("8")->lockVersion;
  auto r = run({"mv", "5", "8", "-p", "#2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "moved: #5 Plan offsite (under #2)\n"
            "moved: #8 Review offer (under #2)\n");
  // The exact list also fixes the order: task 5 is read and moved before task 8 is even read. No
  // GET for the parent appears, so qel passes #2 on without looking it up.
  EXPECT_EQ(calls(*server), (std::vector<std::string>{
                                "GET /api/v1/tasks/5",
                                "POST " + path(offsite.id) + "/move",
                                "GET /api/v1/tasks/8",
                                "POST " + path(offer.id) + "/move",
                            }));
  EXPECT_EQ(bodies(*server, "POST"),
            (std::vector<std::string>{
                fmt::format(R"({{"lock_version":{},"parent_id":"#2"}})", five),
                fmt::format(R"({{"lock_version":{},"parent_id":"#2"}})", eight),
            }));

  // Already there, whichever way the parent is written: nothing is sent.
  for (const std::string& parent : {std::string("2"), std::string("#2"), release.id}) {
    SCOPED_TRACE(parent);
    // Drops the first move and earlier rounds from the log, so the zero below counts this round's
    // writes alone.
    server->clearRequests();
    r = run({"mv", "--parent", parent, "5"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The report is the same as for a real move, and the parent shows as #2 even when it was given
    // by uuid.
    EXPECT_EQ(r.out, "moved: #5 Plan offsite (under #2)\n");
    EXPECT_EQ(writes(*server), 0);
  }
}

TEST_F(Mv, ToTheTopLevel) {
  auto version = server->task("3")->lockVersion;
  // The word none is matched after trimming blanks and without regard to case, and goes out as a
  // JSON null rather than as a reference.
  auto r = run({"mv", "3", "--parent", " None "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "moved: #3 Write notes\n");
  EXPECT_EQ(bodies(*server, "POST"), std::vector<std::string>{fmt::format(
                                         R"({{"lock_version":{},"parent_id":null}})", version)});
  EXPECT_FALSE(server->task("3")->parentId);

  server->clearRequests();
  // Task 3 is now at the top level, so the same request in another spelling has to end without a
  // POST.
  r = run({"mv", "3", "-p", "NONE"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "moved: #3 Write notes\n");
  EXPECT_EQ(writes(*server), 0);
}

TEST_F(Mv, ToAWorkspace) {
  auto version = server->task("6")->lockVersion;
  auto r = run({"mv", "6", "1", "-w", "team"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "moved: #6 Read book \u2192 team\nmoved: #1 Buy milk \u2192 team\n");
  auto log = calls(*server);
  // One workspace lookup plus a GET and a POST for each of two tasks: 1 + 2 × 2 = 5. The assertion
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "GET /api/v1/workspaces");
  EXPECT_EQ(log[1], "GET /api/v1/tasks/6");
  EXPECT_EQ(log[2], "POST " + path(book.id) + "/move");
  // The slug typed was team, yet the body holds the workspace's id, which is why the workspace
  // list is fetched first. Index 0 is task 6, the first on the command line.
  EXPECT_EQ(bodies(*server, "POST").at(0),
            fmt::format(R"({{"lock_version":{},"workspace_id":"{}"}})", version, teamId));
  EXPECT_EQ(server->task("6")->workspaceId, teamId);

  server->clearRequests();
  // A task that needs no move is still listed in the JSON, so a script gets an entry for it either
  // way.
  r = run({"mv", "6", "--workspace=team", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"id\": \"" + book.id + "\"")) << r.out;
  EXPECT_EQ(writes(*server), 0);
}

TEST_F(Mv, AnUnknownWorkspaceStopsBeforeAnyTask) {
  // Slugs match case-sensitively, unlike the word none for a parent: Team does not find team.
  auto r = run({"mv", "6", "-w", "Team"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel mv: no workspace \"Team\" among yours (inbox, team, side)\n");
  EXPECT_EQ(calls(*server), std::vector<std::string>{"GET /api/v1/workspaces"});
}

TEST_F(Mv, TheFirstFailureStopsTheRest) {
  // Task 7 is in the trash, so 5 moves, 7 fails and 8 must stay untouched.
  auto r = run({"mv", "5", "7", "8", "-p", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "moved: #5 Plan offsite (under #2)\n");
  // The count is of moves done out of all references given, here 1 of 3. Moves already made are
  // not undone, and their lines stay on standard output.
  EXPECT_EQ(r.err,
            "qel mv: 1 of 3 moved; 7 failed: #7 is in the trash; run `qel restore 7` first\n");
  // Task 8 must not even be read, which checking its parent alone would not show.
  for (const auto& c : calls(*server)) EXPECT_NE(c, "GET /api/v1/tasks/8");
  EXPECT_FALSE(server->task("8")->parentId);
}

TEST_F(Mv, JsonFailureObjectWithoutAProblem) {
  auto r = run({"mv", "--json", "5", "7", "8", "-p", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "qel mv: 1 of 3 moved; 7 failed: #7 is in the trash; run `qel restore 7` first\n");
  // The item number counts from 1, so 7, the second of three references, gives 2. Tasks moved
  // before the failure are listed under tasks. Only the start and the end of the output are
  // compared, leaving the rest of the task object open.
  ASSERT_TRUE(
      r.out.starts_with("{\n  \"error\": {\n"
                        "    \"item\": 2,\n"
                        "    \"message\": \"#7 is in the trash; run `qel restore 7` "
                        "first\",\n"
                        "    \"problem\": null,\n"
                        "    \"ref\": \"7\"\n"
                        "  },\n"
                        "  \"tasks\": [\n"
                        "    {\n"
                        "      \"id\": \"" +
                        offsite.id + "\","))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("    }\n  ]\n}\n")) << r.out;
}

TEST_F(Mv, JsonFailureObjectWithTheWholeProblem) {
  // One conflict would not be enough: qel answers the first by trying again, so two are needed
  // before the failure reaches the user.
  server->forceConflicts("5", 2);
  // Forced conflicts leave the version as it was, so this one value serves both the hint and
  // current_lock_version.
  auto version = server->task("5")->lockVersion;
  auto r = run({"mv", "--json", "5", "8", "-p", "2"});
  EXPECT_EQ(r.code, 1);
  // Used in both expectations: on standard error the hint follows a real line break, inside the
  // JSON message an escaped one.
  auto hint = fmt::format(
      "  hint: #5 changed since qel read it (now version {}); check with `qel show 5` and run "
      "the command again",
      version);
  EXPECT_EQ(r.err,
            "qel mv: 0 of 2 moved; 5 failed: Conflict: the task was changed by someone "
            "else\n" +
                hint + "\n");
  // Doubled braces are literal ones to fmt; the two single pairs take the hint and then the
  // version. The list of tasks is empty because the very first item failed.
  EXPECT_EQ(r.out,
            fmt::format("{{\n"
                        "  \"error\": {{\n"
                        "    \"item\": 1,\n"
                        "    \"message\": \"Conflict: the task was changed by someone "
                        "else\\n{}\",\n"
                        "    \"problem\": {{\n"
                        "      \"type\": \"https://devserver.qel.invalid/problems/conflict\",\n"
                        "      \"title\": \"Conflict\",\n"
                        "      \"status\": 409,\n"
                        "      \"detail\": \"the task was changed by someone else\",\n"
                        "      \"code\": \"conflict\",\n"
                        "      \"errors\": null,\n"
                        "      \"current_lock_version\": {}\n"
                        "    }},\n"
                        "    \"ref\": \"5\"\n"
                        "  }},\n"
                        "  \"tasks\": []\n"
                        "}}\n",
                        hint, version));
  // Both writes are attempts on task 5: the first and its single retry. Task 8 is not tried.
  EXPECT_EQ(writes(*server), 2);
}

TEST_F(Mv, AnAuthenticationFailureExitsThree) {
  // A token that may not write gives exit code 3, where the trash and conflict failures above give
  // 1.
  env["QEL_TOKEN"] = aliceReadOnly;
  auto r = run({"mv", "5", "-p", "2"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("qel mv: 0 of 1 moved; 5 failed: ")) << r.err;
}

TEST_F(Mv, UsageErrors) {
  // The message is the part after the command's name; the loop adds that prefix and the usage
  // text.
  struct usageCase {
    std::vector<std::string> args;
    std::string message;
  };
  // Giving neither target and giving both share one message. A blank parent is refused like an
  // empty one, so neither can be mistaken for none.
  std::vector<usageCase> cases = {
      {{"mv", "-p", "2"}, "expected at least one task reference"},
      {{"mv", "5"}, "give either --parent or --workspace"},
      {{"mv", "5", "-p", "2", "-w", "team"}, "give either --parent or --workspace"},
      {{"mv", "5", "--parent", " "}, "--parent takes a task reference or none"},
      {{"mv", "5", "--parent="}, "--parent takes a task reference or none"},
      {{"mv", "5", "-w", ""}, "--workspace takes a workspace slug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("qel mv: " + c.message +
                                  "\n\nUsage: qel mv <#number|number|uuid>... (--parent "
                                  "REF|none | --workspace SLUG) [--json]\n"))
        << r.err;
  }
  // The log is never cleared between cases, so this one check covers all of them: arguments are
  // judged before anything is sent.
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace qel::e2e

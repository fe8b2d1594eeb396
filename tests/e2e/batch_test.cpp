// done, reopen, rm and restore against the stand-in service: every reference is tried, the
// failures are joined at the end, and nothing is written when the goal is already reached.

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

using Batch = E2ETest;

// Runs the four commands that move a task to a goal state and checks the exact sequence of
// requests behind each result. A command reads the task by the reference as typed, compares it
// with the goal, and writes by id with the lock version it has just read. A conflict leads to one
// more read, by id, and at most one more write. The tests provoke conflicts, changes by others and
// failures in the service beforehand, then compare calls, output and exit code.
std::string path(const std::string& id) {
  return "/api/v1/tasks/" + id;
}

TEST_F(Batch, DoneWritesOnceWithTheVersionItRead) {
  // Taken before the run, since the write is expected to carry the version from before its own
  // change.
  auto version = server->task("1")->lockVersion;
  auto r = run({"done", "#1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "done: #1 Buy milk\n");
  EXPECT_EQ(r.err, "");
  // The "#" is escaped as %23, because a bare one would start the fragment of the URL and never
  // reach the service. The write uses the id from the answer, not the reference.
  EXPECT_EQ(calls(*server), (std::vector<std::string>{
                                "GET /api/v1/tasks/%231",
                                "POST " + path(milk.id) + "/transition",
                            }));
  EXPECT_EQ(bodies(*server, "POST"),
            std::vector<std::string>{fmt::format(R"({{"lock_version":{},"to":"done"}})", version)});
  EXPECT_EQ(server->task("1")->status, "done");
}

TEST_F(Batch, GoalAlreadyReachedSendsNoWrite) {
  struct goalCase {
    std::vector<std::string> args;
    std::string out;
  };
  // Each task is already where its command would take it: #4 done, #1 open, #7 in the trash, #6
  // outside it. The loop below takes the second argument as the reference in the expected path, so
  // a case must have its only reference there.
  std::vector<goalCase> cases = {
      {{"done", "4"}, "done: #4 Tag build\n"},
      {{"reopen", "1"}, "reopened: #1 Buy milk\n"},
      {{"rm", "7"}, "deleted: #7 Old thing\nUndo with: qel restore 7\n"},
      {{"restore", "6"}, "restored: #6 Read book\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    server->clearRequests();
    auto r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(calls(*server), std::vector<std::string>{"GET /api/v1/tasks/" + c.args[1]});
  }
}

TEST_F(Batch, ConfirmIsSentOnlyWhenGiven) {
  auto r = run({"done", "2"});
  EXPECT_EQ(r.code, 1);
  // Without the flag the field is left out, not sent as false. The refusal therefore comes from
  // the service, after a write was tried.
  EXPECT_EQ(bodies(*server, "POST").at(0).find("confirm"), std::string::npos);
  server->clearRequests();

  r = run({"done", "2", "--confirm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "done: #2 Ship release\n");
  ASSERT_EQ(bodies(*server, "POST").size(), 1u);
  EXPECT_TRUE(bodies(*server, "POST")[0].starts_with(R"({"confirm":true,"lock_version":)"));
  // Confirming #2 also completes #3, which the command did not name.
  EXPECT_EQ(server->task("3")->status, "done");
}

TEST_F(Batch, EveryReferenceIsTriedAndTheFailuresJoined) {
  // Failures and successes alternate, so stopping at any failure would lose a later result. The
  // failures share a single "qel done:" at the front and take one line each.
  auto r = run({"done", "99", "1", "7", "5"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "done: #1 Buy milk\ndone: #5 Plan offsite\n");
  EXPECT_EQ(r.err,
            "qel done: 99: Task not found: no task \"99\" among yours\n"
            "#7 is in the trash; run `qel restore 7` first\n");
  // Only #1 and #5 are written; #7 is turned down after its read and #99 is never found.
  EXPECT_EQ(writes(*server), 2);
}

TEST_F(Batch, AnAuthenticationFailureAmongOthersExitsThree) {
  env["QEL_TOKEN"] = aliceReadOnly;
  // #4 is done, so reopening it needs a write, which the read-only token does not permit. That
  // failure decides the exit code although the one before it would give 1.
  auto r = run({"reopen", "99", "4"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  auto lines = text::split(r.err, '\n');
  // Two messages give three parts, because the newline at the end leaves an empty last one.
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "qel reopen: 99: Task not found: no task \"99\" among yours");
  EXPECT_TRUE(lines[1].starts_with("4: ")) << lines[1];
  EXPECT_EQ(lines[2], "");

  server->clearRequests();
  // The same missing task alone exits 1, so the 3 above came from #4.
  r = run({"reopen", "99"});
  EXPECT_EQ(r.code, 1);
}

TEST_F(Batch, InTrashIsReportedWithoutTheReference) {
  // Given by uuid, the task is still named by its number, in the message and in the command it
  // suggests.
  auto r = run({"reopen", old.id});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qel reopen: #7 is in the trash; run `qel restore 7` first\n");
  EXPECT_EQ(calls(*server), std::vector<std::string>{"GET " + path(old.id)});
}

TEST_F(Batch, RmPrintsTheUndoLineForTheTasksInTheTrash) {
  auto r = run({"rm", "1", "99", "6"});
  EXPECT_EQ(r.code, 1);
  // The undo line lists only the references that ended in the trash, so 99 is left out and the
  // line can be run as it stands, which the second half of this test does.
  EXPECT_EQ(r.out, "deleted: #1 Buy milk\ndeleted: #6 Read book\nUndo with: qel restore 1 6\n");
  EXPECT_EQ(r.err, "qel rm: 99: Task not found: no task \"99\" among yours\n");
  // Each deletion is followed by another read by id, which fetches the task as it is in the trash.
  EXPECT_EQ(calls(*server), (std::vector<std::string>{
                                "GET /api/v1/tasks/1",
                                "DELETE " + path(milk.id),
                                "GET " + path(milk.id),
                                "GET /api/v1/tasks/99",
                                "GET /api/v1/tasks/6",
                                "DELETE " + path(book.id),
                                "GET " + path(book.id),
                            }));
  EXPECT_TRUE(server->task("1")->deletedAt);

  server->clearRequests();
  r = run({"restore", "1", "6"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "restored: #1 Buy milk\nrestored: #6 Read book\n");
  EXPECT_EQ(writes(*server), 2);
  EXPECT_FALSE(server->task("1")->deletedAt);
}

TEST_F(Batch, RmWithJsonHasNoUndoLine) {
  auto r = run({"rm", "--json", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"id\": \"" + milk.id + "\",\n")) << r.out;
  // A line of plain text after the array would make the output invalid JSON.
  EXPECT_EQ(r.out.find("Undo"), std::string::npos);
  EXPECT_NE(r.out.find("\"deleted_at\": \""), std::string::npos);
}

TEST_F(Batch, AllFailedJsonBatchPrintsAnEmptyArray) {
  auto r = run({"done", "--json", "99"});
  EXPECT_EQ(r.code, 1);
  // Even with no result the output stays a valid array, and the failure goes to standard error
  // alone.
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "qel done: 99: Task not found: no task \"99\" among yours\n");
}

// The array carries the service's object as sent, compacted and re-indented, with <, > and &
// escaped as in every JSON value of the program's own; show prints the same object untouched.
TEST_F(Batch, JsonArraysCarryTheServiceObjects) {
  devserver::NewTask wanted;
  wanted.workspace = "team";
  wanted.title = "Tea & <cake>";
  // Already done, so the command below writes nothing and prints the very object that show has
  // just printed. A write would change the object and spoil the comparison.
  wanted.status = "done";
  auto tea = server->addTask(wanted);
  auto ref = std::to_string(tea.number);
  auto shown = run({"show", "--json", ref});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"title\": \"Tea & <cake>\""), std::string::npos) << shown.out;

  auto r = run({"done", "--json", ref});
  ASSERT_EQ(r.code, 0) << r.err;
  // Builds the expected output from what show printed: compacted with the three characters
  // escaped, put in brackets, then indented again.
  auto escaped = json::compact(shown.out, json::Html::Escape);
  ASSERT_TRUE(escaped);
  EXPECT_NE(escaped->find(R"("title":"Tea \u0026 \u003ccake\u003e")"), std::string::npos);
  auto want = json::reindent("[" + *escaped + "]");
  ASSERT_TRUE(want);
  EXPECT_EQ(r.out, *want + "\n");

  r = run({"reopen", "--json", "5", ref, "6"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto five = r.out.find("\"title\": \"Plan offsite\"");
  auto tea2 = r.out.find("\"title\": \"Tea \\u0026 \\u003ccake\\u003e\"");
  auto six = r.out.find("\"title\": \"Read book\"");
  // npos is the largest value, so the two comparisons already rule it out for the first two titles
  // and only the last needs its own check.
  EXPECT_TRUE(five < tea2 && tea2 < six && six != std::string::npos) << r.out;
}

TEST_F(Batch, OneConflictIsRetriedAfterAReadById) {
  // Only the first write is made to conflict. The second read goes by id although the user typed a
  // number.
  server->forceConflicts("1", 1);
  auto r = run({"done", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "done: #1 Buy milk\n");
  EXPECT_EQ(calls(*server), (std::vector<std::string>{
                                "GET /api/v1/tasks/1",
                                "POST " + path(milk.id) + "/transition",
                                "GET " + path(milk.id),
                                "POST " + path(milk.id) + "/transition",
                            }));
}

TEST_F(Batch, TwoConflictsEndWithTheHint) {
  server->forceConflicts("1", 2);
  // A forced conflict leaves the stored version alone, so the hint is expected to name the version
  // from before the run.
  auto version = server->task("1")->lockVersion;
  auto r = run({"done", "1", "6"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "done: #6 Read book\n");
  EXPECT_EQ(r.err, fmt::format("qel done: 1: Conflict: the task was changed by someone else\n"
                               "  hint: #1 changed since qel read it (now version {}); check "
                               "with `qel show 1` and run the command again\n",
                               version));
  EXPECT_EQ(writes(*server), 3);  // two for #1, one for #6

  server->clearRequests();
  // Here the conflict does not report the current version, and the hint leaves out the words in
  // parentheses instead of showing an empty value.
  server->forceConflicts("1", 2, devserver::Server::Report::noVersion);
  r = run({"rm", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");  // nothing in the trash: no undo line
  EXPECT_EQ(r.err,
            "qel rm: 1: Conflict: the task was changed by someone else\n"
            "  hint: #1 changed since qel read it; check with `qel show 1` and run the command "
            "again\n");
  EXPECT_EQ(writes(*server), 2);
}

TEST_F(Batch, AChangeByAnotherClientThatReachedTheGoalEndsWithoutASecondWrite) {
  // The change lands between the command's read and its write, so the write meets a conflict. The
  // read after it finds the task done, which counts as success although someone else did it.
  server->afterNextRead("1", [](devserver::Task& t) { t.status = "done"; });
  auto r = run({"done", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "done: #1 Buy milk\n");
  EXPECT_EQ(calls(*server), (std::vector<std::string>{
                                "GET /api/v1/tasks/1",
                                "POST " + path(milk.id) + "/transition",
                                "GET " + path(milk.id),
                            }));
}

TEST_F(Batch, AFailedWriteThatIsNoConflictIsNotRetried) {
  devserver::Injection failure;
  failure.method = "POST";
  failure.pathPrefix = path(milk.id) + "/transition";
  // Only a conflict earns a second try. After another failure a repeat could do the work twice, so
  // the error is reported at once as title and detail.
  failure.status = 500;
  failure.body = R"({"title":"Internal Server Error","detail":"try later"})";
  server->inject(failure);
  auto r = run({"done", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel done: 1: Internal Server Error: try later\n");
  EXPECT_EQ(writes(*server), 1);
}

TEST_F(Batch, UsageErrorsComeBeforeAnyRequest) {
  auto r = run({"restore"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(
      r.err.starts_with("qel restore: expected at least one task reference\n\nUsage: qel restore "
                        "<#number|number|uuid>... [--json]\n\n"))
      << r.err;
  // The reference is good, but the unknown flag stops the command before #1 is touched.
  r = run({"done", "1", "--bogus"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("qel done: unknown flag --bogus\n\nUsage: qel done ")) << r.err;
  env.erase("QEL_TOKEN");
  r = run({"done", "1"});
  EXPECT_EQ(r.code, 3);
  // Covers all three runs: a missing token is also noticed before anything is sent, with code 3
  // instead of 2.
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace qel::e2e

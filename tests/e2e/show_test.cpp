// show against the stand-in service: the detail layout and the task's JSON as sent.

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

using Show = E2ETest;

TEST_F(Show, DetailWithSubtasks) {
  auto r = run({"show", "#2"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Values line up one space after the longest label present: Priority: sets the column here,
  // while the longer Checklist: and Completed: push it one further in the tests below. The subtask
  // count is 1/2 because #4 is done and #3 is open.
  EXPECT_EQ(r.out,
            "#2 Ship release\n"
            "  Status:   open\n"
            "  Due:      2026-03-10\n"
            "  Priority: 1\n"
            "  Tags:     urgent\n"
            "  ID:       " +
                release.id +
                "\n"
                "\n"
                "Subtasks (1/2 done):\n"
                "  #3  -  team  open  Write notes\n"
                "  #4  -  team  done  Tag build\n");
  // The # has to be sent as %23, since a bare one would start a URL fragment and cut the reference
  // off. The single request also shows that the subtasks come with the task's own answer.
  EXPECT_EQ(calls(*server), std::vector<std::string>{"GET /api/v1/tasks/%232"});
}

TEST_F(Show, DetailOfEveryField) {
  server->addTag("team", "later");
  devserver::NewTask wanted;
  wanted.workspace = "team";
  wanted.title = "Everything";
  wanted.parent = "#5";
  wanted.dueOn = "2026-03-09";
  wanted.dueTime = "18:00";
  wanted.startOn = "2026-03-01";
  // Blanks and line breaks around the text are trimmed, the inner break is kept, and the output
  // ends in exactly one newline.
  wanted.description = "  Line one\nLine two \n\n";
  // Zero is a real priority and must be printed; the task in the trash below sets none and gets no
  // such line.
  wanted.priority = 0;
  wanted.tags = {"urgent", "later"};
  wanted.upForGrabs = true;
  wanted.checklistDone = 2;
  wanted.checklistTotal = 5;
  // A link with a title prints as the title with the address in angle brackets; one with an empty
  // title prints the bare address.
  wanted.links = {{"l1", "https://example.com/spec", "Spec", "web"},
                {"l2", "https://example.com/bare", "", "web"}};
  auto t = server->addTask(wanted);

  auto r = run({"show", t.id});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fmt::format("#{} Everything\n"
                               "  Status:    open\n"
                               "  Parent:    #5 Plan offsite\n"
                               "  Due:       2026-03-09 18:00 !\n"
                               "  Start:     2026-03-01\n"
                               "  Priority:  0\n"
                               "  Tags:      urgent, later\n"
                               "  Checklist: 2/5\n"
                               "  Assignee:  up for grabs\n"
                               "  ID:        {}\n"
                               "\n"
                               "Links:\n"
                               "  Spec <https://example.com/spec>\n"
                               "  https://example.com/bare\n"
                               "\n"
                               "Line one\nLine two\n",
                               t.number, t.id));
}

TEST_F(Show, DetailOfADoneTaskInTheTrash) {
  devserver::NewTask wanted;
  wanted.workspace = "inbox";
  wanted.title = "Gone";
  wanted.status = "done";
  wanted.trashed = true;
  // Nothing is left of this after trimming, so no description block and no blank line before it
  // may appear.
  wanted.description = " \n\t ";
  wanted.checklistDone = 3;  // no total: no checklist line
  auto t = server->addTask(wanted);
  // The service sets both timestamps when the task is added, so they are read back for the
  // expected text. The assertion below guards the dereferences that follow.
  auto now = server->task(t.id);
  ASSERT_TRUE(now && now->completedAt && now->deletedAt);

  auto r = run({"show", t.id});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fmt::format("#{} Gone\n"
                               "  Status:    done\n"
                               "  Completed: {}\n"
                               "  Deleted:   {}\n"
                               "  ID:        {}\n",
                               t.number, *now->completedAt, *now->deletedAt, t.id));
}

TEST_F(Show, JsonIsTheTaskAsSent) {
  // A second client fetches the same task directly, so the expected JSON comes from the service's
  // own answer and not from a literal that would need updating with each new field.
  auto direct = api::New(server->url(), aliceToken, "");
  auto env2 = direct->Get("/api/v1/tasks/2", {});
  ASSERT_TRUE(env2);
  std::string want = json::reindent(env2->Data);

  auto r = run({"show", "2", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, want + "\n");
}

TEST_F(Show, Failures) {
  auto r = run({"show", "34", "35"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "qel show: expected exactly one task reference\n\n"
            "Usage: qel show <#number|number|uuid> [--json]\n\n"
            "Shows one task with its subtasks, tags, links and description.\n");
  // Two references are refused before any request, with exit code 2; a reference the service does
  // not know gives 1 below.
  EXPECT_TRUE(server->requests().empty());

  r = run({"show", "999"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qel show: Task not found: no task \"999\" among yours\n");

  // Changed last, because env stays in force for later runs in the same test. An unknown token
  // gives exit code 3.
  env["QEL_TOKEN"] = "nobody";
  r = run({"show", "1"});
  EXPECT_EQ(r.code, 3);
}

}  // namespace
}  // namespace qel::e2e

// The five views: what each holds, which filters each applies and reports, list paging and
// the refusals of bad filter values.

#include "devserver/fixture.hpp"

namespace qel::devserver::testing {
namespace {

using ViewsTest = DevServerTest;

// Reads each view from the test service and compares the task numbers in its data, and the filter
// names in its meta, with those the seeded tasks should give. The expected lists rest on the
// fixture's day being 2026-03-10 and on #1 to #9 as seeded, so a change to the seed shifts many of
// them at once. Tests that need another state make it themselves, through server for settings and
// extra tasks or through requests to the service, before they read the view again.
TEST_F(ViewsTest, EachViewHoldsItsTasks) {
  auto today = get("/api/v1/views/today");
  ASSERT_EQ(today.status, 200) << today.raw;
  // Due today or earlier, not done, outside the trash; the overdue one first.
  EXPECT_EQ(numbers(today.body["data"]), (std::vector<int64_t>{8, 1, 2}));

  auto inbox = get("/api/v1/views/inbox");
  EXPECT_EQ(numbers(inbox.body["data"]), (std::vector<int64_t>{1, 6}));

  auto trash = get("/api/v1/views/trash");
  EXPECT_EQ(numbers(trash.body["data"]), (std::vector<int64_t>{7}));

  auto list = get("/api/v1/views/list");
  EXPECT_EQ(numbers(list.body["data"]), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 8, 9}));

  auto upcoming = get("/api/v1/views/upcoming");
  ASSERT_EQ(upcoming.status, 200);
  const auto& days = upcoming.body["data"]["days"];
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0]["date"], "2026-03-11");
  EXPECT_EQ(numbers(days[0]["tasks"]), (std::vector<int64_t>{5}));
  EXPECT_EQ(days[1]["date"], "2026-03-15");
  EXPECT_EQ(numbers(days[1]["tasks"]), (std::vector<int64_t>{9}));
  EXPECT_EQ(numbers(upcoming.body["data"]["someday"]), (std::vector<int64_t>{3, 6}));
}

// Bob's list lacks #1 and #6, which are in alice's inbox, and #9 from side; what remains is every
// listed task of the workspace he shares with her.
TEST_F(ViewsTest, BobSeesOnlyHisWorkspaces) {
  auto list = get("/api/v1/views/list", bobToken);
  EXPECT_EQ(numbers(list.body["data"]), (std::vector<int64_t>{2, 3, 4, 5, 8}));
  EXPECT_TRUE(get("/api/v1/views/inbox", bobToken).body["data"].empty()) << "bob has no inbox";
}

TEST_F(ViewsTest, ViewsApplyOnlyTheirConfiguredFiltersAndSaySo) {
  // Default: today applies workspace_id and status[], not tag[].
  auto a = get("/api/v1/views/today?workspace_id=" + teamId + "&status%5B%5D=open&tag%5B%5D=home");
  // Of 8, 1 and 2, the status drops #8, which is waiting, and the workspace drops #1. Applying the
  // tag home would have dropped #2 as well, so its presence shows that the tag was ignored.
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["meta"]["filters"], (Json{"workspace_id", "status[]"}));
  EXPECT_EQ(numbers(a.body["data"]), (std::vector<int64_t>{2}));

  // Only the filters the request used are named.
  EXPECT_EQ(get("/api/v1/views/today").body["meta"]["filters"], Json::array());

  // The configured name has no brackets while the query still says tag[]; meta repeats the name as
  // configured.
  server.setViewFilters("today", {"tag"});
  a = get("/api/v1/views/today?workspace_id=" + teamId + "&tag%5B%5D=HOME");
  EXPECT_EQ(a.body["meta"]["filters"], (Json{"tag"}));
  EXPECT_EQ(numbers(a.body["data"]), (std::vector<int64_t>{1}))
      << "tag applied in any case, workspace not";

  // With no filters configured the view falls back to its own rule, so asking for waiting tasks
  // still returns the open #1 and #2.
  server.setViewFilters("today", {});
  a = get("/api/v1/views/today?status%5B%5D=waiting");
  EXPECT_EQ(a.body["meta"]["filters"], Json::array());
  EXPECT_EQ(numbers(a.body["data"]), (std::vector<int64_t>{8, 1, 2}));
}

TEST_F(ViewsTest, AnAppliedStatusFilterReplacesTheOpenOnlyRule) {
  // #4 is done but not among today's tasks: the status filter replaces only the rule about done
  // tasks, not the one about the due day.
  auto a = get("/api/v1/views/today?status%5B%5D=done");
  EXPECT_TRUE(a.body["data"].empty());
  // The transition must carry the task's current lock_version, which is 1 as long as nothing has
  // written to #1.
  ASSERT_EQ(post("/api/v1/tasks/1/transition", {{"to", "done"}, {"lock_version", 1}}).status, 200);
  a = get("/api/v1/views/today?status%5B%5D=done");
  EXPECT_EQ(numbers(a.body["data"]), (std::vector<int64_t>{1}));
  EXPECT_EQ(numbers(get("/api/v1/views/today").body["data"]), (std::vector<int64_t>{8, 2}));
}

TEST_F(ViewsTest, TrashNamesItsFiltersWithoutBrackets) {
  auto a =
      get("/api/v1/views/trash?workspace_id=" + teamId + "&status%5B%5D=open&tag%5B%5D=urgent");
  EXPECT_EQ(a.body["meta"]["filters"], (Json{"workspace_id", "status", "tag"}));
  EXPECT_TRUE(a.body["data"].empty()) << "#7 has no tag urgent";
}

TEST_F(ViewsTest, ListAppliesEveryFilter) {
  struct Case {
    std::string query;
    std::vector<int64_t> want;
  };
  // Values of one repeated filter are alternatives: done and waiting together give #4 and #8. Both
  // date bounds are inclusive, so 03-10 to 03-11 takes #1 and #2 from the first day and #5 from
  // the second, and tasks without a due date, such as #3 and #6, drop out.
  std::vector<Case> cases = {
      {"q=BOOK", {6}},
      {"q=notes", {3}},
      {"priority_rank%5B%5D=1&priority_rank%5B%5D=3", {2}},
      {"due_from=2026-03-10&due_to=2026-03-11", {1, 2, 5}},
      {"due_to=2026-03-09", {8}},
      {"status%5B%5D=done&status%5B%5D=waiting", {4, 8}},
      {"tag%5B%5D=Urgent", {2}},
      {"workspace_id=" + sideId, {9}},
  };
  for (const auto& c : cases) {
    auto a = get("/api/v1/views/list?" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.raw;
    EXPECT_EQ(numbers(a.body["data"]), c.want) << c.query;
  }
}

TEST_F(ViewsTest, ListPagesFiftyByDefault) {
  // The 52 new tasks join #9 in side, which makes 53: a page of 50 and a second one of 3. Without
  // the workspace filter, alice's 8 listed tasks and these 52 give the 60 expected below.
  for (int i = 0; i < 52; ++i) {
    NewTask t;
    t.workspace = "side";
    t.title = "bulk " + std::to_string(i);
    server.addTask(t);
  }
  auto a = get("/api/v1/views/list?workspace_id=" + sideId);
  EXPECT_EQ(a.body["data"].size(), 50u);
  EXPECT_EQ(a.body["meta"]["page"], 1);
  EXPECT_EQ(a.body["meta"]["per"], 50);
  EXPECT_EQ(a.body["meta"]["total"], 53);
  EXPECT_EQ(a.body["meta"]["total_pages"], 2);
  a = get("/api/v1/views/list?workspace_id=" + sideId + "&page=2");
  EXPECT_EQ(a.body["data"].size(), 3u);
  a = get("/api/v1/views/list?per=200&page=1");
  EXPECT_EQ(a.body["data"].size(), 60u);
  // The largest 64-bit page number: multiplying it by per would overflow, yet the answer has to be
  // an ordinary empty page.
  a = get("/api/v1/views/list?per=7&page=9223372036854775807");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body["data"].empty());
}

TEST_F(ViewsTest, BadFilterValuesAreRefused) {
  // The limits are 1 to 200 for per and at least 1 for page. A date must exist in the calendar, a
  // status must match in case although a tag need not, and one unknown tag beside a known one is
  // enough to refuse. The tag is checked on today too, where by default it is not applied.
  for (const char* q : {"list?per=0", "list?per=201", "list?per=x", "list?page=0", "list?page=-1",
                        "list?priority_rank%5B%5D=4", "list?due_from=2026-02-30",
                        "list?due_to=tomorrow", "list?status%5B%5D=Open", "today?workspace_id=nope",
                        "today?tag%5B%5D=nope", "inbox?tag%5B%5D=urgent&tag%5B%5D=missing"}) {
    auto a = get(std::string("/api/v1/views/") + q);
    EXPECT_EQ(a.status, 422) << q;
    EXPECT_EQ(a.contentType, "application/problem+json") << q;
  }
  EXPECT_EQ(get("/api/v1/views/today?tag%5B%5D=nope").body["code"], "unknown_tag");
  EXPECT_EQ(get("/api/v1/views/week").status, 404);
  // A tag of a workspace the user is not in is unknown to them.
  EXPECT_EQ(get("/api/v1/views/list?tag%5B%5D=home", bobToken).status, 422);
}

TEST_F(ViewsTest, SnoozedTasksWaitForTheirStartDay) {
  // The start day lies two days after the fixture's today, so #1 leaves the today view although it
  // is still due, while list keeps finding it.
  ASSERT_EQ(patch("/api/v1/tasks/1", {{"lock_version", 1}, {"start_on", "2026-03-12"}}).status,
            200);
  EXPECT_EQ(numbers(get("/api/v1/views/today").body["data"]), (std::vector<int64_t>{8, 2}));
  EXPECT_EQ(numbers(get("/api/v1/views/list?q=milk").body["data"]), (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace qel::devserver::testing

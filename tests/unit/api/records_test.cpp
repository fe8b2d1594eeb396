#include "api/records.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace qel::api {
namespace {

TEST(TaskRecord, FullTask) {
  auto t = json::decode<Task>(R"({
    "id":"t-1","number":34,"workspace_id":"w-1","parent_id":"t-0","title":"Write",
    "status":"in_progress","due_on":"2026-01-02","due_time":"09:30","start_on":"2026-01-01",
    "priority_rank":0,"assignee_id":"u-1","category_id":"c-1",
    "completed_at":"2026-01-03T10:00:00Z","deleted_at":"2026-01-04T10:00:00Z",
    "lock_version":5,"overdue":true,"description":"","up_for_grabs":true,
    "checklist":{"done":1,"total":3},"subtask_progress":{"done":2,"total":2},
    "parent":{"id":"t-0","number":33,"title":"Parent"},
    "tags":[{"id":"g1","name":"home","color":"#fff"}],
    "links":[{"id":"l1","url":"https://x.example","title":"X","kind":"web"}],
    "workspace":{"id":"w-1","slug":"me","name":"Mine","kind":"personal"}})");
  ASSERT_TRUE(t) << t.error()->message();
  EXPECT_EQ(t->ID, "t-1");
  EXPECT_EQ(t->Number, 34);
  EXPECT_EQ(t->WorkspaceID, "w-1");
  EXPECT_EQ(t->ParentID, "t-0");
  EXPECT_EQ(t->Title, "Write");
  EXPECT_EQ(t->Status, "in_progress");
  EXPECT_EQ(t->DueOn, "2026-01-02");
  EXPECT_EQ(t->DueTime, "09:30");
  EXPECT_EQ(t->StartOn, "2026-01-01");
  EXPECT_EQ(t->PriorityRank, 0);
  EXPECT_EQ(t->AssigneeID, "u-1");
  EXPECT_EQ(t->CategoryID, "c-1");
  EXPECT_EQ(t->CompletedAt, "2026-01-03T10:00:00Z");
  EXPECT_EQ(t->DeletedAt, "2026-01-04T10:00:00Z");
  EXPECT_EQ(t->LockVersion, 5);
  EXPECT_TRUE(t->Overdue);
  EXPECT_EQ(t->Description, "");  // present and empty, not absent
  EXPECT_TRUE(t->UpForGrabs);
  EXPECT_EQ(t->Checklist.Done, 1);
  EXPECT_EQ(t->Checklist.Total, 3);
  EXPECT_EQ(t->SubtaskProgress.Done, 2);
  ASSERT_TRUE(t->Parent);
  EXPECT_EQ(t->Parent->Number, 33);
  EXPECT_EQ(t->Parent->Title, "Parent");
  ASSERT_EQ(t->Tags.size(), 1u);
  EXPECT_EQ(t->Tags[0].Name, "home");
  EXPECT_EQ(t->Tags[0].Color, "#fff");
  ASSERT_EQ(t->Links.size(), 1u);
  EXPECT_EQ(t->Links[0].URL, "https://x.example");
  EXPECT_EQ(t->Links[0].Kind, "web");
  ASSERT_TRUE(t->Workspace);
  EXPECT_EQ(t->Workspace->Slug, "me");
  EXPECT_EQ(t->Workspace->Kind, "personal");
}

TEST(TaskRecord, NullAndAbsentLeaveFieldsUnset) {
  auto t = json::decode<Task>(R"({"id":"t","parent_id":null,"due_on":null,
      "priority_rank":null,"description":null,"tags":null,"parent":null,
      "checklist":null,"workspace":null,"number":null,"title":null})");
  ASSERT_TRUE(t) << t.error()->message();
  EXPECT_FALSE(t->ParentID);
  EXPECT_FALSE(t->DueOn);
  EXPECT_FALSE(t->PriorityRank);
  EXPECT_FALSE(t->Description);
  EXPECT_FALSE(t->Parent);
  EXPECT_FALSE(t->Workspace);
  EXPECT_FALSE(t->StartOn);  // absent
  EXPECT_TRUE(t->Tags.empty());
  EXPECT_TRUE(t->Links.empty());  // absent
  EXPECT_TRUE(t->Subtasks.empty());
  EXPECT_EQ(t->Number, 0);
  EXPECT_EQ(t->Title, "");
  EXPECT_EQ(t->Checklist.Total, 0);
}

TEST(TaskRecord, KeysIgnoreCaseUnknownMembersIgnored) {
  auto t = json::decode<Task>(R"({"ID":"t","Title":"A","LOCK_VERSION":3,"Due_On":"2026-02-03",
      "unknown":{"deep":[1,2,{"x":null}]},"also_unknown":"x","title":"B"})");
  ASSERT_TRUE(t) << t.error()->message();
  EXPECT_EQ(t->ID, "t");
  EXPECT_EQ(t->Title, "B");  // the later member wins
  EXPECT_EQ(t->LockVersion, 3);
  EXPECT_EQ(t->DueOn, "2026-02-03");
}

TEST(TaskRecord, SubtasksNest) {
  auto t = json::decode<Task>(R"({"id":"a","subtasks":[
      {"id":"b","subtasks":[{"id":"c","subtasks":[{"id":"d","title":"leaf"}]}]},
      {"id":"e","subtasks":null}]})");
  ASSERT_TRUE(t) << t.error()->message();
  ASSERT_EQ(t->Subtasks.size(), 2u);
  const auto& b = t->Subtasks[0];
  EXPECT_EQ(b.ID, "b");
  ASSERT_EQ(b.Subtasks.size(), 1u);
  ASSERT_EQ(b.Subtasks[0].Subtasks.size(), 1u);
  EXPECT_EQ(b.Subtasks[0].Subtasks[0].Title, "leaf");
  EXPECT_EQ(t->Subtasks[1].ID, "e");
  EXPECT_TRUE(t->Subtasks[1].Subtasks.empty());
}

// A subtask tree n levels below the task: 2n+1 levels of JSON.
std::string nestedSubtasks(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += R"({"id":"t","subtasks":[)";
  s += R"({"id":"leaf"})";
  for (std::size_t i = 0; i < n; ++i) s += "]}";
  return s;
}

// Reading recurses once per level: the deepest document the JSON layer accepts must decode
// within the stack of an unoptimised, sanitised build, and anything deeper is an error.
TEST(TaskRecord, SubtaskDepthIsBoundedByTheJsonLimit) {
  std::size_t deepest = (json::kMaxDepth - 1) / 2;
  auto t = json::decode<Task>(nestedSubtasks(deepest));
  ASSERT_TRUE(t) << t.error()->message();
  const Task* at = &*t;
  for (std::size_t i = 0; i < deepest; ++i) {
    ASSERT_EQ(at->Subtasks.size(), 1u) << "level " << i;
    at = &at->Subtasks[0];
  }
  EXPECT_EQ(at->ID, "leaf");

  for (std::size_t n : {deepest + 1, std::size_t{5000}}) {
    auto deep = json::decode<Task>(nestedSubtasks(n));
    ASSERT_FALSE(deep) << n;
    EXPECT_EQ(deep.error()->message(), "exceeded max depth of 512 nested arrays and objects");
  }
}

TEST(TaskRecord, WrongKindNamesTheMember) {
  for (const char* body : {R"({"number":"34"})", R"({"tags":[{"name":5}]})",
                           R"({"subtasks":[{"overdue":"yes"}]})", R"({"parent":[]})"}) {
    auto t = json::decode<Task>(body);
    ASSERT_FALSE(t) << body;
  }
  auto t = json::decode<Task>(R"({"lock_version":"x"})");
  ASSERT_FALSE(t);
  EXPECT_NE(t.error()->message().find("lock_version"), std::string::npos) << t.error()->message();
}

// Judging a task without reading it, by walking it or from its tokens as the check passes
// them, says what reading it says, for every kind of field, at every depth, whatever the case
// of the name and however often it comes; reading only what a list shows, or only what it
// is narrowed by, gives the same error, or the same row and narrowing, also when it is known
// to read.
TEST(TaskRecord, JudgedAndListedAsItReads) {
  const char* bodies[] = {
      R"({})",
      R"(null)",
      R"([])",
      R"("task")",
      R"(7)",
      R"({"id":"t","number":-9223372036854775808,"overdue":false,"description":null})",
      R"({"id":7})",
      R"({"ID":["x"]})",
      R"({"title":{}})",
      R"({"workspace_id":true})",
      R"({"number":9223372036854775808})",
      R"({"number":1.0})",
      R"({"number":1e3})",
      R"({"NUMBER":"1"})",
      R"({"lock_version":null,"priority_rank":-0})",
      R"({"priority_rank":2.5})",
      R"({"overdue":"yes"})",
      R"({"up_for_grabs":0})",
      R"({"due_on":5})",
      R"({"parent_id":false})",
      R"({"completed_at":[]})",
      R"({"checklist":null,"subtask_progress":{"done":1,"total":2}})",
      R"({"checklist":[]})",
      R"({"checklist":{"done":"1"}})",
      R"({"subtask_progress":3})",
      R"({"parent":{"id":"p","number":1,"title":"P"}})",
      R"({"parent":{"number":true}})",
      R"({"parent":"p"})",
      R"({"tags":null,"links":[],"subtasks":[]})",
      R"({"tags":[{"id":"g","name":"home","color":null},null]})",
      R"({"tags":[{"name":5}]})",
      R"({"tags":{"name":"home"}})",
      R"({"tags":["home"]})",
      R"({"links":[{"url":"https://x.example","kind":"web"},{"title":1}]})",
      R"({"workspace":{"id":"w","slug":"me","name":"Mine","kind":"personal"}})",
      R"({"workspace":{"slug":["me"]}})",
      R"({"workspace":[]})",
      R"({"subtasks":[{"id":"s","subtasks":[{"number":2}]}]})",
      R"({"subtasks":[{"id":"s","subtasks":[{"number":"2"}]}]})",
      R"({"status":"open","Status":1})",
      R"({"status":1,"status":"open"})",
      R"({"st\u0061tus":1})",
      R"({"st\u0061tus":"open","unknown":{"number":"x"}})",
      R"({"recurring":[1,{"a":"b"}],"url":"u","title":"T","number":3})",
      R"({"id":"t-1","number":4,"workspace_id":"w-1","parent_id":"t-0","title":"Caf\u00e9",
          "status":"open","due_on":"2026-01-02","due_time":"09:30","overdue":true,
          "description":"d","checklist":{"done":1},"links":[{"url":"x"}],"subtasks":[{}],
          "parent":{"id":"t-0","number":3,"title":"P"},"title":"Again",
          "tags":[{"id":"g","name":"Home"},{"name":"work"}],
          "workspace":{"id":"w-2","slug":"me","name":"Mine"}})",
      R"({"title":"T","links":[{"url":"x"}],"due_on":3,"description":5})",
      R"({"description":5,"due_on":3})",
      R"({"tags":[[]]})",
      R"({"tags":[{"name":"a"},5]})",
      R"({"subtasks":[null,{"tags":[{"name":null}],"checklist":{"done":true}}]})",
      R"({"parent":{"number":1,"extra":[{"number":"x"}],"title":"P"},"overdue":null})",
      R"({"unknown":[[{"id":1}],{"tags":5}],"id":"t"})",
      R"({"tags":[{"NAME":{}}]})",
      R"({"links":[{"kind":"web","url":null}],"checklist":{"total":-1}})"};
  for (const char* body : bodies) {
    auto v = json::parse(body);
    ASSERT_TRUE(v) << body;
    Task whole, listed;
    auto read1 = read(*v, whole);
    EXPECT_EQ(readsAsTask(*v), read1.has_value()) << body;
    EXPECT_EQ(json::hasShape(*v, taskShape()), read1.has_value()) << body;
    Task narrowed;
    auto read2 = readListed(*v, listed);
    auto read3 = readListed(*v, narrowed, Listed::narrowing);
    ASSERT_EQ(read2.has_value(), read1.has_value()) << body;
    ASSERT_EQ(read3.has_value(), read1.has_value()) << body;
    if (!read1) {
      EXPECT_EQ(read2.error()->message(), read1.error()->message()) << body;
      EXPECT_EQ(read3.error()->message(), read1.error()->message()) << body;
      continue;
    }
    Task known;
    ASSERT_TRUE(readListed(*v, known, Listed::row, true)) << body;
    EXPECT_EQ(row(known).Title, row(listed).Title) << body;
    EXPECT_EQ(known.Tags.size(), listed.Tags.size()) << body;
    auto a = row(whole), b = row(listed);
    EXPECT_EQ(std::tie(a.ID, a.Number, a.ParentID, a.DueOn, a.DueTime, a.Overdue, a.WorkspaceSlug,
                       a.Status, a.Title),
              std::tie(b.ID, b.Number, b.ParentID, b.DueOn, b.DueTime, b.Overdue, b.WorkspaceSlug,
                       b.Status, b.Title))
        << body;
    EXPECT_EQ(a.Parent.has_value(), b.Parent.has_value()) << body;
    if (a.Parent && b.Parent) {
      EXPECT_EQ(a.Parent->Number, b.Parent->Number);
      EXPECT_EQ(a.Parent->Title, b.Parent->Title);
    }
    // What the views narrow by, read either way.
    for (const Task* t : {&listed, &narrowed}) {
      EXPECT_EQ(std::tie(t->WorkspaceID, t->Status), std::tie(whole.WorkspaceID, whole.Status))
          << body;
      EXPECT_EQ(t->Workspace.has_value(), whole.Workspace.has_value()) << body;
      if (t->Workspace && whole.Workspace) {
        EXPECT_EQ(t->Workspace->ID, whole.Workspace->ID);
      }
      ASSERT_EQ(t->Tags.size(), whole.Tags.size()) << body;
      for (std::size_t i = 0; i < whole.Tags.size(); ++i) {
        EXPECT_EQ(t->Tags[i].Name, whole.Tags[i].Name) << body;
      }
    }
  }
}

// Texts kept across blocks, one larger than a block, in two stores joined and then moved:
// every view still reads what was kept.
TEST(TextStore, ViewsOutliveGrowthJoinAndMove) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 3000; ++i) texts.push_back(std::string(i % 97, char('a' + i % 26)));
  texts.push_back(std::string(200 * 1024, 'z'));
  texts.push_back("after the large one");
  TextStore first, second;
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    views.push_back((i % 2 == 0 ? first : second).keep(texts[i]));
  }
  first.adopt(std::move(second));
  views.push_back(first.keep("kept after the join"));
  texts.push_back("kept after the join");
  TextStore moved = std::move(first);
  second = TextStore{};  // the emptied store let go: the blocks it gave away stay
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(views[i], texts[i]) << i;
}

TEST(TaskRow, TakesWhatATableLineShows) {
  auto t = json::decode<Task>(R"({"id":"t-1","number":34,"parent_id":"t-0","title":"Write",
    "status":"open","due_on":"2026-01-02","due_time":null,"overdue":true,
    "parent":{"id":"t-0","number":33,"title":"Parent"},
    "workspace":{"id":"w-1","slug":"me"}})");
  ASSERT_TRUE(t) << t.error()->message();
  TextStore store;
  TaskRow r = row(*t, store);
  t = Task{};  // the row's texts are the store's
  EXPECT_EQ(r.ID, "t-1");
  EXPECT_EQ(r.Number, 34);
  EXPECT_EQ(r.ParentID, "t-0");
  ASSERT_TRUE(r.Parent.has_value());
  EXPECT_EQ(r.Parent->Number, 33);
  EXPECT_EQ(r.Parent->Title, "Parent");
  EXPECT_EQ(r.DueOn, "2026-01-02");
  EXPECT_FALSE(r.DueTime.has_value());
  EXPECT_TRUE(r.Overdue);
  EXPECT_EQ(r.WorkspaceSlug, "me");
  EXPECT_EQ(r.Status, "open");
  EXPECT_EQ(r.Title, "Write");

  // An empty due date is still a due date.
  auto bare = json::decode<Task>(R"({"number":1,"due_on":""})");
  ASSERT_TRUE(bare) << bare.error()->message();
  TaskRow b = row(*bare, store);
  EXPECT_EQ(b.DueOn, "");
  EXPECT_TRUE(b.ParentID.empty());
  EXPECT_FALSE(b.Parent.has_value());
}

TEST(WorkspaceRecord, List) {
  auto ws = json::decode<std::vector<Workspace>>(R"([
      {"id":"w1","slug":"me","name":"Me","role":"owner","kind":"personal","personal":true},
      {"ID":"w2","Slug":"team","Name":"Team","Role":"member","Kind":"team","Personal":null}])");
  ASSERT_TRUE(ws) << ws.error()->message();
  ASSERT_EQ(ws->size(), 2u);
  EXPECT_EQ((*ws)[0].Role, "owner");
  EXPECT_TRUE((*ws)[0].Personal);
  EXPECT_EQ((*ws)[1].ID, "w2");
  EXPECT_EQ((*ws)[1].Slug, "team");
  EXPECT_EQ((*ws)[1].Kind, "team");
  EXPECT_FALSE((*ws)[1].Personal);
}

}  // namespace
}  // namespace qel::api

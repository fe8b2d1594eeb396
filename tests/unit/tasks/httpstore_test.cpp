// The HTTP task store against a small loopback server: the exact requests it sends and how
// it reads the answers.

#include "tasks/httpstore/httpstore.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "api/client.hpp"

namespace qel::httpstore {
namespace {

// Runs the task store over real HTTP against an in-process server on a free loopback port. A test
// queues answers with answer(), calls the store, then checks the returned snapshot or error and
// the requests the server recorded. Answers are used up in the order they were queued, one per
// request, so a test queues them before the call, one for each request it expects. The handler
// runs on the server's threads while the test body queues and reads, so one mutex guards both the
// queue and the record.
struct seen {
  std::string method, target, body, contentType;
};

// An empty body is sent as no content at all, without a content type, which is how the 204 answers
// are made.
struct canned {
  int status;
  std::string body;
};

// Answers every request with the next canned response and records what it was sent.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      // The target is kept as received, still percent-encoded, so a test can tell "%2334" from
      // "#34"; the decoded path would hide the difference.
      requests_.push_back({req.method, req.target, req.body, req.get_header_value("Content-Type")});
      // With the queue empty a request still gets an answer, so an unexpected extra call shows up
      // as an error and in the record instead of hanging the test.
      canned c{500, R"({"title":"no canned response"})"};
      if (!answers_.empty()) {
        c = answers_.front();
        answers_.pop_front();
      }
      res.status = c.status;
      if (!c.body.empty()) res.set_content(c.body, "application/json");
    };
    // Handlers are registered per method; a request with a method not listed here would never
    // reach the recorder.
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    // One request per connection, so that stopping never waits for an idle keep-alive.
    server_.set_keep_alive_max_count(1);
    // Binding comes before the listening thread starts, because the store's base URL needs the
    // chosen port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // A failure here leaves SetUp before the thread exists, yet gtest still runs TearDown, hence
    // the joinable() check there.
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    store_ = New(api::New(fmt::format("http://127.0.0.1:{}", port_), "tok", "qel-test"));
  }
  void TearDown() override {
    // stop() makes listen_after_bind() return, which lets the join finish. Without the join,
    // destroying a running std::thread would terminate the program.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    answers_.push_back({status, std::move(body)});
  }
  // Returns a copy taken under the lock, so a test can inspect it without holding the mutex.
  std::vector<seen> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

  std::shared_ptr<Store> store_;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::deque<canned> answers_;
  std::vector<seen> requests_;
};

const std::string kID = "5f0c9a4e-1b2d-4c3e-8f00-000000000034";
// Parsing and writing this JSON again would lose the spaces and could turn 2.50 into 2.5, so
// comparing it with Raw shows that the text came through untouched.
const std::string kData =
    R"({"id": "5f0c9a4e-1b2d-4c3e-8f00-000000000034", "number": 34, "title": "Tea & <cake>",)"
    R"( "status": "open", "lock_version": 6, "extra": {"kept": [1, 2.50]}})";
// Doubled braces are fmt's escape for literal ones. An empty meta leaves the member out, while the
// text "null" gives "meta": null.
std::string envelope(std::string_view data = kData, std::string_view meta = "") {
  if (meta.empty()) return fmt::format(R"({{"data": {}}})", data);
  return fmt::format(R"({{"data": {}, "meta": {}}})", data, meta);
}

TEST_F(Loopback, GetEscapesTheReferenceAndKeepsTheDataAsSent) {
  answer(200, envelope(kData, R"({"next_task": {"id": "n1", "number": 35, "title": "Next"}})"));
  auto snap = store_->Get("#34");
  ASSERT_TRUE(snap) << snap.error()->message();
  auto r = requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "GET");
  // A bare # would begin a URL fragment and cut the reference off, so "#34" has to travel as
  // %2334.
  EXPECT_EQ(r[0].target, "/api/v1/tasks/%2334");
  EXPECT_EQ(r[0].body, "");
  EXPECT_EQ(snap->Raw, kData);
  EXPECT_EQ(snap->Task.ID, kID);
  EXPECT_EQ(snap->Task.Number, 34);
  EXPECT_EQ(snap->Task.LockVersion, 6);
  ASSERT_TRUE(snap->NextTask);
  EXPECT_EQ(snap->NextTask->Number, 35);
}

TEST_F(Loopback, WriteBodies) {
  struct bodyCase {
    std::string name;
    std::function<Result<tasks::Snapshot>(Store&)> call;
    std::string method, target, body;
  };
  // A cleared field is sent as null, while a field never assigned is left out of the body; this
  // value sets just the one.
  tasks::Changes onlyCleared;
  onlyCleared.Description = tasks::Nullable<std::string>::cleared();
  tasks::Changes every;
  every.Title = "A <b> & c";
  every.Description = tasks::Nullable<std::string>::set("d");
  every.DueOn = tasks::Nullable<std::string>::set("2026-10-20");
  every.DueTime = tasks::Nullable<std::string>::cleared();
  every.StartOn = tasks::Nullable<std::string>::set("2026-10-01");
  // Zero is a real rank and must be sent as 0, not dropped as if it were unset.
  every.Priority = tasks::Nullable<std::int64_t>::set(0);
  every.AddTags = {"x", "y"};
  every.RemoveTags = {"z"};
  every.Assignee = "me";
  every.CategoryID = tasks::Nullable<std::string>::set("c1");
  tasks::Changes clearedRank;
  clearedRank.Priority = tasks::Nullable<std::int64_t>::cleared();
  clearedRank.CategoryID = tasks::Nullable<std::string>::cleared();

  const std::string path = "/api/v1/tasks/" + kID;
  std::vector<bodyCase> cases = {
      {"transition without confirm", [](Store& s) { return s.Transition(kID, 5, "done", false); },
       "POST", path + "/transition", R"({"lock_version":5,"to":"done"})"},
      {"transition with confirm", [](Store& s) { return s.Transition(kID, 5, "done", true); },
       "POST", path + "/transition", R"({"confirm":true,"lock_version":5,"to":"done"})"},
      {"move to the top",
       [](Store& s) {
         // With both workspace and parent empty the target is the top level, sent as an explicit
         // null parent.
         return s.Move(kID, 7, {"", ""});
       },
       "POST", path + "/move", R"({"lock_version":7,"parent_id":null})"},
      {"move under a parent as typed",
       [](Store& s) {
         return s.Move(kID, 7, {"", "#34"});
       },
       "POST", path + "/move", R"({"lock_version":7,"parent_id":"#34"})"},
      {"move to a workspace",
       [](Store& s) {
         // A workspace takes precedence: the parent "#34" is given too but must not appear in the
         // body.
         return s.Move(kID, 7, {"w-1", "#34"});
       },
       "POST", path + "/move", R"({"lock_version":7,"workspace_id":"w-1"})"},
      {"restore", [](Store& s) { return s.Restore(kID, 0); }, "POST", path + "/restore",
       R"({"lock_version":0})"},
      {"update clearing the description", [&](Store& s) { return s.Update(kID, 5, onlyCleared); },
       "PATCH", path, R"({"description":null,"lock_version":5})"},
      {"update of nothing", [](Store& s) { return s.Update(kID, 5, {}); }, "PATCH", path,
       R"({"lock_version":5})"},
      {"update clearing rank and category", [&](Store& s) { return s.Update(kID, 5, clearedRank); },
       "PATCH", path, R"({"category_id":null,"lock_version":5,"priority_rank":null})"},
      {"update of every field", [&](Store& s) { return s.Update(kID, 12, every); }, "PATCH", path,
       R"({"add_tags":["x","y"],"assignee":"me","category_id":"c1","description":"d",)"
       R"("due_on":"2026-10-20","due_time":null,"lock_version":12,"priority_rank":0,)"
       R"("remove_tags":["z"],"start_on":"2026-10-01","title":"A \u003cb\u003e \u0026 c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(200, envelope());
    // The record grows over all rows, so each row checks that it added exactly one request and
    // then looks at the last.
    auto before = requests().size();
    auto snap = c.call(*store_);
    ASSERT_TRUE(snap) << snap.error()->message();
    EXPECT_EQ(snap->Raw, kData);
    auto r = requests();
    ASSERT_EQ(r.size(), before + 1);
    EXPECT_EQ(r.back().method, c.method);
    EXPECT_EQ(r.back().target, c.target);
    EXPECT_EQ(r.back().body, c.body);
    EXPECT_EQ(r.back().contentType, "application/json");
  }
}

TEST_F(Loopback, TrashDeletesThenReadsTheSameId) {
  // The DELETE answer carries no task, so the snapshot has to come from the GET that follows.
  answer(204, "");
  answer(200, envelope());
  auto snap = store_->Trash(kID, 5);
  ASSERT_TRUE(snap) << snap.error()->message();
  EXPECT_EQ(snap->Raw, kData);
  auto r = requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].method, "DELETE");
  EXPECT_EQ(r[0].target, "/api/v1/tasks/" + kID);
  EXPECT_EQ(r[0].body, R"({"lock_version":5})");
  EXPECT_EQ(r[1].method, "GET");
  EXPECT_EQ(r[1].target, "/api/v1/tasks/" + kID);
}

TEST_F(Loopback, TrashReportsAFailedReadAndAStaleDelete) {
  // This body has no task id, yet the DELETE counts as done: its content is ignored and the error
  // reported is that of the read.
  answer(200, R"({"data": {"ignored": true}})");
  answer(404, R"({"title":"Not Found","status":404})");
  auto snap = store_->Trash(kID, 5);
  ASSERT_FALSE(snap);
  EXPECT_EQ(snap.error()->message(), "Not Found");

  // One answer is queued, since a refused DELETE must end the call: two earlier requests plus this
  // one make three.
  answer(409, R"({"title":"Conflict","code":"conflict","current_lock_version":9})");
  snap = store_->Trash(kID, 5);
  ASSERT_FALSE(snap);
  auto stale = find<tasks::Stale>(snap.error());
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->CurrentVersion, 9);
  EXPECT_EQ(requests().size(), 3u);  // no read after a refused DELETE
}

// A refusal becomes Stale just when the status is 409 and the code is exactly "conflict", compared
// case-sensitively; the other rows break one of the two conditions.
TEST_F(Loopback, ConflictsBecomeStale) {
  struct conflictCase {
    std::string name;
    int status;
    std::string body;
    bool stale;
    // Checked on stale rows alone; -1 stands for an answer that gave no current version.
    std::int64_t version;
    std::string text;
  };
  std::vector<conflictCase> cases = {
      {"with version", 409,
       R"({"title":"Conflict","detail":"task changed","code":"conflict","current_lock_version":8})",
       true, 8, "Conflict: task changed"},
      {"without version", 409, R"({"title":"Conflict","code":"conflict"})", true, -1, "Conflict"},
      {"other code", 409, R"({"title":"Conflict","code":"duplicate"})", false, 0, "Conflict"},
      {"code in other case", 409, R"({"title":"Conflict","code":"Conflict"})", false, 0,
       "Conflict"},
      {"conflict code on another status", 422,
       R"({"title":"Unprocessable Entity","code":"conflict"})", false, 0, "Unprocessable Entity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body);
    auto snap = store_->Transition(kID, 5, "done", false);
    ASSERT_FALSE(snap);
    EXPECT_EQ(snap.error()->message(), c.text);
    auto stale = find<tasks::Stale>(snap.error());
    EXPECT_EQ(bool(stale), c.stale);
    if (stale) {
      EXPECT_EQ(stale->CurrentVersion, c.version);
      ASSERT_TRUE(stale->Problem);
      EXPECT_EQ(stale->Problem->Status, 409);
    }
    // The underlying problem must be reachable whether or not the error was turned into Stale.
    auto p = find<api::Problem>(snap.error());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Status, c.status);
  }
}

TEST_F(Loopback, MalformedTaskResponses) {
  struct badCase {
    std::string name;
    int status;
    std::string body;
    std::string prefix;  // the error text begins with it; exact when it ends the text
    bool exact;
  };
  std::vector<badCase> cases = {
      {"no id", 200, R"({"data": {"number": 34, "title": "x"}})",
       "unexpected task response: no task id", true},
      {"empty id", 200, R"({"data": {"id": ""}})", "unexpected task response: no task id", true},
      {"data not an object", 200, R"({"data": [1]})", "unexpected task response: ", false},
      {"no data at all", 204, "", "unexpected task response: ", false},
      {"meta of the wrong kind", 200, envelope(kData, "[1]"),
       "unexpected task response meta: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body);
    auto snap = store_->Get("34");
    ASSERT_FALSE(snap);
    auto text = snap.error()->message();
    if (c.exact) {
      EXPECT_EQ(text, c.prefix);
    } else {
      EXPECT_TRUE(text.starts_with(c.prefix)) << text;
      EXPECT_GT(text.size(), c.prefix.size()) << "the reader's error follows";
    }
  }
}

TEST_F(Loopback, MetaWithoutNextTask) {
  // A null meta, a meta without next_task and a null next_task all mean there is no next task;
  // none of them is an error.
  for (std::string meta : {"null", R"({"page": 1})", R"({"next_task": null})"}) {
    SCOPED_TRACE(meta);
    answer(200, envelope(kData, meta));
    auto snap = store_->Get(kID);
    ASSERT_TRUE(snap) << snap.error()->message();
    EXPECT_FALSE(snap->NextTask);
  }
}

}  // namespace
}  // namespace qel::httpstore

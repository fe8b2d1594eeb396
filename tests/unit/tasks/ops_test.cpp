// The change engine over an in-memory store: what is read and written on each path, and the
// exact texts of its errors.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/problem.hpp"
#include "tasks/tasks.hpp"

namespace qel::tasks {
namespace {

// A store of tasks by id that logs every call and can refuse writes as stale (applying
// someone else's change at that moment) or fail reads and writes on request.
class FakeStore final : public Store {
 public:
  // Writes change these entries in place, so a later read sees their result as well as changes
  // made by meanwhile.
  std::map<std::string, api::Task> tasks;
  // Entries are added before the outcome is decided, so refused and failed calls appear too, in
  // call order. A write reads like "transition <id> 5 done confirm", with the lock version after
  // the id.
  std::vector<std::string> log;

  int staleWrites = 0;                             // the next N writes are refused as stale
  std::optional<std::int64_t> reportVersion = -2;  // -2: report the real current version
  std::function<void(api::Task&)> meanwhile;       // applied to the task on each refusal
  ErrorPtr writeError;                             // the next write fails with it
  std::string only;  // when set, refusals and failures hit only writes of this kind
  std::map<int, ErrorPtr> getErrors;  // the n-th read (1-based) fails with it

  void add(api::Task t) { tasks[t.ID] = std::move(t); }

  // Callers pass the verb with its trailing space, as in "get ".
  int count(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : log) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Everything that is not a read counts as a write, refused ones included: four entries with two
  // reads give 2.
  int writes() const { return static_cast<int>(log.size()) - count("get "); }

  Result<Snapshot> Get(const std::string& ref) override {
    log.push_back("get " + ref);
    // The call is already in the log here, so the count is this read's own 1-based number: the
    // first read looks up key 1.
    if (auto it = getErrors.find(count("get ")); it != getErrors.end()) return fail(it->second);
    for (const auto& [id, t] : tasks) {
      // Accepts the id, "#34" or "34" as exact text; "034" would find nothing.
      if (id == ref || "#" + std::to_string(t.Number) == ref || std::to_string(t.Number) == ref) {
        return snap(t);
      }
    }
    return fail(problem(404, "Not Found", ""));
  }
  Result<Snapshot> Move(const std::string& id, std::int64_t v, const MoveTarget& to) override {
    // The entry names both workspace and parent, even though just one of them takes effect, so a
    // test sees the whole target. The lambda may capture by reference because write() runs it
    // before returning.
    return write(fmt::format("move {} {} ws={} parent={}", id, v, to.WorkspaceID, to.Parent), id, v,
                 [&](api::Task& t) {
                   // The workspace wins over the parent, matching the request bodies the HTTP
                   // store sends. Otherwise an empty parent means top level, and a given one is
                   // stored as typed, without being resolved to an id.
                   if (!to.WorkspaceID.empty()) {
                     t.WorkspaceID = to.WorkspaceID;
                   } else if (to.Parent.empty()) {
                     t.ParentID.reset();
                   } else {
                     t.ParentID = to.Parent;
                   }
                 });
  }
  Result<Snapshot> Restore(const std::string& id, std::int64_t v) override {
    return write(fmt::format("restore {} {}", id, v), id, v,
                 [](api::Task& t) { t.DeletedAt.reset(); });
  }
  Result<Snapshot> Transition(const std::string& id, std::int64_t v, const std::string& to,
                              bool confirm) override {
    // The confirm flag leaves its trace in the log alone; the fake does not demand it for any
    // status.
    return write(fmt::format("transition {} {} {}{}", id, v, to, confirm ? " confirm" : ""), id, v,
                 [&](api::Task& t) { t.Status = to; });
  }
  Result<Snapshot> Trash(const std::string& id, std::int64_t v) override {
    // A set DeletedAt is what marks a task as being in the trash; restore resets it.
    return write(fmt::format("trash {} {}", id, v), id, v,
                 [](api::Task& t) { t.DeletedAt = "2026-10-16T09:00:00Z"; });
  }
  Result<Snapshot> Update(const std::string& id, std::int64_t v, const Changes& c) override {
    // The names of the changed fields go into the log, for example "update <id> 5 title,due_on",
    // which is how tests see fields the fake does not store.
    return write(fmt::format("update {} {} {}", id, v, fmt::join(c.Names(), ",")), id, v,
                 [&](api::Task& t) {
                   // Title is the one field applied here; the others leave the stored task as it
                   // was, apart from its lock version.
                   if (c.Title) t.Title = *c.Title;
                 });
  }

  // Public and static so that tests can build failures and expected causes without a store.
  // Leaving out the version means the answer named none.
  static std::shared_ptr<const api::Problem> problem(int status, std::string title,
                                                     std::string code,
                                                     std::optional<std::int64_t> version = {}) {
    auto p = std::make_shared<api::Problem>();
    p->Status = status;
    p->Title = std::move(title);
    p->Code = std::move(code);
    p->CurrentLockVersion = version;
    return p;
  }

 private:
  static Snapshot snap(const api::Task& t) {
    Snapshot s;
    s.Task = t;
    // The raw text carries the lock version at the time of the snapshot, so after a write it shows
    // the new one.
    s.Raw = fmt::format(R"({{"id":"{}","lock_version":{}}})", t.ID, t.LockVersion);
    return s;
  }

  // Shared path of all five writes. The order matters: a one-off writeError comes first, then a
  // stale refusal, then the lock version check, and only then is the change applied. A write that
  // gets through raises the version by one, so 5 becomes 6 in the returned snapshot.
  Result<Snapshot> write(std::string entry, const std::string& id, std::int64_t v,
                         const std::function<void(api::Task&)>& apply) {
    // Has to be worked out before the entry is moved into the log on the next line.
    bool hit = only.empty() || entry.starts_with(only);
    log.push_back(std::move(entry));
    // The exchange clears the error as it is returned, so a later write goes through. A write that
    // does not match only leaves it pending.
    if (hit && writeError) return fail(std::exchange(writeError, nullptr));
    // at() throws for an unknown id, so a write to a task that was never added fails the test
    // loudly.
    api::Task& t = tasks.at(id);
    // A refusal plays the part of another writer: meanwhile edits the task and the version rises,
    // but the caller's own change is not applied. Starting from 5, the first refusal leaves
    // version 6 and the second 7.
    if (hit && staleWrites > 0) {
      --staleWrites;
      if (meanwhile) meanwhile(t);
      ++t.LockVersion;
      // Without a version the Stale below gets -1 while the problem keeps its empty optional.
      auto version = reportVersion == -2 ? std::optional(t.LockVersion) : reportVersion;
      auto p = problem(409, "Conflict", "conflict", version);
      return fail(std::make_shared<Stale>(version.value_or(-1), p));
    }
    // Sending an outdated version is answered with a plain 500 and not a Stale, so it cannot pass
    // for a refusal that was arranged by the test.
    if (v != t.LockVersion) return fail(problem(500, "fake store: wrong lock version", ""));
    apply(t);
    ++t.LockVersion;
    return snap(t);
  }
};

// The number fills the last two digits of the id, so task 34 ends in 0034 and ids stay well formed
// for numbers up to 99. Lock versions in the expected logs and hints all count up from the 5 set
// here.
api::Task task(std::int64_t number, std::string status = "open") {
  api::Task t;
  t.ID = fmt::format("00000000-0000-4000-8000-0000000000{:02}", number);
  t.Number = number;
  t.Title = fmt::format("Task {}", number);
  t.Status = std::move(status);
  t.WorkspaceID = "ws-home";
  t.LockVersion = 5;
  return t;
}

// Derives the id from task() so that the format lives in one place.
std::string idOf(std::int64_t number) {
  return task(number).ID;
}

// Version 7 follows from two refusals, each raising the initial 5 by one.
const char* kHint34 =
    "\n  hint: #34 changed since qel read it (now version 7); check with `qel show 34` and run "
    "the command again";

// One row per path through settle: what the store does, what is sent, what comes back.
struct settleCase {
  std::string name;
  std::function<void(api::Task&)> start;  // the task as first read
  std::function<void(FakeStore&)> arrange;
  OpPtr op;
  // Writes include refused ones, so a run that is stale twice counts 2 although nothing was saved.
  int reads, writes;
  // True when this run's own write went through; it stays false when the goal was already met or
  // someone else met it.
  bool changed;
  std::string err;     // exact text; empty for none
  std::string status;  // the task's status in Snap afterwards
};

TEST(Settle, ReadsWritesAndRereadsOnEachPath) {
  auto none = [](api::Task&) {};
  auto noop = [](FakeStore&) {};
  std::vector<settleCase> cases = {
      {"goal reached", [](api::Task& t) { t.Status = "done"; }, noop, Complete(false), 1, 0, false,
       "", "done"},
      {"written", none, noop, Complete(false), 1, 1, true, "", "done"},
      {"reopen of in_progress writes open", [](api::Task& t) { t.Status = "in_progress"; }, noop,
       Reopen(), 1, 1, true, "", "open"},
      {"in trash", [](api::Task& t) { t.DeletedAt = "2026-10-01T00:00:00Z"; }, noop,
       Complete(false), 1, 0, false, "#34 is in the trash; run `qel restore 34` first", "open"},
      {"trash of a trashed task is reached",
       [](api::Task& t) { t.DeletedAt = "2026-10-01T00:00:00Z"; }, noop, Trash(), 1, 0, false, "",
       "open"},
      {"restore of a kept task is reached", none, noop, Restore(), 1, 0, false, "", "open"},
      {"stale once, then reached by someone else", none,
       [](FakeStore& s) {
         // The refusal itself sets the status to done, so the re-read finds the goal reached and
         // no second write follows: two reads, one write, nothing changed by this run.
         s.staleWrites = 1;
         s.meanwhile = [](api::Task& t) { t.Status = "done"; };
       },
       Complete(false), 2, 1, false, "", "done"},
      {"stale once, then written", none,
       [](FakeStore& s) {
         // The rename does not reach the goal, so the fresh task is written a second time, now
         // with the current version.
         s.staleWrites = 1;
         s.meanwhile = [](api::Task& t) { t.Title = "Renamed"; };
       },
       Complete(false), 2, 2, true, "", "done"},
      {"stale once, then in the trash", none,
       [](FakeStore& s) {
         // The trash check applies to the re-read task too, so the retry stops before a second
         // write.
         s.staleWrites = 1;
         s.meanwhile = [](api::Task& t) { t.DeletedAt = "2026-10-02T00:00:00Z"; };
       },
       Complete(false), 2, 1, false, "#34 is in the trash; run `qel restore 34` first", "open"},
      {"stale twice", none, [](FakeStore& s) { s.staleWrites = 2; }, Complete(false), 2, 2, false,
       std::string("Conflict") + kHint34, "open"},
      {"stale, re-read fails", none,
       [](FakeStore& s) {
         s.staleWrites = 1;
         // Read 2 is the re-read after the refusal. Its error replaces the refusal, and the
         // snapshot keeps the task from the first read.
         s.getErrors[2] = newError("connection reset");
       },
       Complete(false), 2, 1, false, "connection reset", "open"},
      {"non-stale failure is not retried", none,
       [](FakeStore& s) {
         s.writeError = FakeStore::problem(422, "Unprocessable Entity", "open_subtasks");
       },
       Complete(false), 1, 1, false, "Unprocessable Entity", "open"},
      {"a 409 that is not a Stale is not retried", none,
       [](FakeStore& s) { s.writeError = FakeStore::problem(409, "Conflict", "conflict", 9); },
       Complete(false), 1, 1, false, "Conflict", "open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    auto t = task(34);
    c.start(t);
    store.add(t);
    c.arrange(store);
    // The store is moved into shared ownership once it is arranged; from here on the checks must
    // go through s.
    auto s = std::make_shared<FakeStore>(std::move(store));
    Ops ops(s);

    auto out = ops.Run("#34", *c.op);

    EXPECT_EQ(s->count("get "), c.reads);
    EXPECT_EQ(s->writes(), c.writes);
    EXPECT_EQ(out.Ref, "#34");
    EXPECT_EQ(out.Changed, c.changed);
    EXPECT_EQ(out.Err ? out.Err->message() : "", c.err);
    // After a failure the snapshot still holds the last task that was read, so its status is the
    // one from before the attempted write.
    EXPECT_EQ(out.Snap.Task.Status, c.status);
    EXPECT_EQ(out.Snap.Task.Number, 34);
    ASSERT_FALSE(s->log.empty());
    EXPECT_EQ(s->log[0], "get #34");
    // The re-read goes by id, never by the reference as typed.
    for (std::size_t i = 1; i < s->log.size(); ++i) {
      if (s->log[i].starts_with("get ")) {
        EXPECT_EQ(s->log[i], "get " + idOf(34));
      }
    }
  }
}

TEST(Settle, RetryUsesTheFreshLockVersionAndReportsTheLastRefusal) {
  auto s = std::make_shared<FakeStore>();
  s->add(task(34));
  // The first refusal takes the task from version 5 to 6, which the re-read picks up, and the
  // second takes it to 7. There is one retry, so no third write is expected.
  s->staleWrites = 2;
  Ops ops(s);

  auto out = ops.Run("34", *Complete(true));

  EXPECT_EQ(s->log, (std::vector<std::string>{
                        "get 34",
                        "transition " + idOf(34) + " 5 done confirm",
                        "get " + idOf(34),
                        "transition " + idOf(34) + " 6 done confirm",
                    }));
  auto c = find<ConflictError>(out.Err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Number, 34);
  // The error reports 7, taken from the last refusal, whereas the snapshot stays at 6 because the
  // task is not read again after it.
  EXPECT_EQ(c->CurrentVersion, 7);
  // The problem stays reachable through the conflict.
  auto p = find<api::Problem>(out.Err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Status, 409);
  EXPECT_EQ(out.Snap.Task.LockVersion, 6);  // the re-read task
}

TEST(Settle, ConflictWithoutVersionHasNoVersionPart) {
  auto s = std::make_shared<FakeStore>();
  s->add(task(34));
  s->staleWrites = 2;
  // An answer with no version reaches the conflict as -1, and the "(now version ...)" part must
  // then be left out of the hint.
  s->reportVersion = std::nullopt;
  Ops ops(s);
  auto out = ops.Run("#34", *Complete(false));
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->message(),
            "Conflict\n  hint: #34 changed since qel read it; check with `qel show 34` and run "
            "the command again");
}

TEST(Settle, FirstReadFailureLeavesAnEmptySnapshot) {
  // The store is empty, so the first read gives 404 and there is no earlier task to fall back on.
  auto s = std::make_shared<FakeStore>();
  Ops ops(s);
  auto out = ops.Run("#99", *Reopen());
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->message(), "Not Found");
  EXPECT_TRUE(out.Snap.Task.ID.empty());
  EXPECT_TRUE(out.Snap.Raw.empty());
  EXPECT_EQ(s->log, std::vector<std::string>{"get #99"});
}

TEST(RunAll, TriesEveryReferenceInOrder) {
  auto s = std::make_shared<FakeStore>();
  s->add(task(12));
  s->add(task(14));
  Ops ops(s);
  // Task 13 is not in the store: its failure is recorded in its own outcome, and #14 must still be
  // tried.
  std::vector<std::string> refs = {"12", "13", "#14"};
  auto outs = ops.RunAll(refs, *Trash());
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_EQ(outs[0].Ref, "12");
  EXPECT_TRUE(outs[0].Changed);
  EXPECT_EQ(outs[1].Ref, "13");
  EXPECT_TRUE(outs[1].Err);
  EXPECT_EQ(outs[2].Ref, "#14");
  EXPECT_TRUE(outs[2].Changed);
  EXPECT_TRUE(outs[2].Snap.Task.DeletedAt);
  EXPECT_EQ(s->log, (std::vector<std::string>{"get 12", "trash " + idOf(12) + " 5", "get 13",
                                              "get #14", "trash " + idOf(14) + " 5"}));
}

struct moveCase {
  std::string name;
  MoveTarget to;
  // The parent's id and the embedded reference are set apart, because a task can have the first
  // without the second.
  std::optional<std::string> parentID;
  std::optional<std::int64_t> parentNumber;  // the embedded parent reference
  std::string workspaceID;
  bool reached;
};

// A workspace in the target decides alone, compared without regard to case. Otherwise an empty
// parent requires a task without one, and a given parent must match the parent's id in any case or
// its number written as "34" or "#34". Numbers are compared as text, so "034" does not match.
TEST(Move, Reached) {
  const std::string pid = "aaaaaaaa-0000-4000-8000-000000000034";
  std::vector<moveCase> cases = {
      {"#34 matches parent 34", {"", "#34"}, pid, 34, "ws", true},
      {"34 matches parent 34", {"", "34"}, pid, 34, "ws", true},
      {"034 is not 34", {"", "034"}, pid, 34, "ws", false},
      {"##34 is not 34", {"", "##34"}, pid, 34, "ws", false},
      {"uuid in upper case", {"", "AAAAAAAA-0000-4000-8000-000000000034"}, pid, 34, "ws", true},
      {"uuid without a parent reference", {"", pid}, pid, std::nullopt, "ws", true},
      {"number needs the parent reference", {"", "34"}, pid, std::nullopt, "ws", false},
      {"other parent", {"", "35"}, pid, 34, "ws", false},
      {"no parent yet", {"", "34"}, std::nullopt, std::nullopt, "ws", false},
      {"top level reached", {"", ""}, std::nullopt, std::nullopt, "ws", true},
      {"top level not reached", {"", ""}, pid, 34, "ws", false},
      {"workspace, any case", {"WS-Work", ""}, pid, 34, "ws-work", true},
      {"workspace decides alone", {"ws-work", "#34"}, pid, 34, "ws-home", false},
      {"workspace decides alone, reached", {"ws-work", "99"}, pid, 34, "ws-work", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Task t = task(12);
    t.ParentID = c.parentID;
    // Without this reference the number 34 is unknown to the check, so "34" cannot match even
    // though the parent id is set.
    if (c.parentNumber) t.Parent = api::TaskRef{pid, *c.parentNumber, "Parent"};
    t.WorkspaceID = c.workspaceID;
    EXPECT_EQ(MoveOp(c.to).reached(t), c.reached);
  }
}

TEST(Move, AlreadyThereIsNotWritten) {
  auto s = std::make_shared<FakeStore>();
  auto t = task(12);
  t.ParentID = idOf(34);
  // The embedded number lets "#34" be recognised as the current parent without another read.
  t.Parent = api::TaskRef{idOf(34), 34, "Task 34"};
  s->add(t);
  Ops ops(s);
  auto out = ops.Run("12", *Move({"", "#34"}));
  EXPECT_FALSE(out.Err);
  EXPECT_FALSE(out.Changed);
  EXPECT_EQ(s->writes(), 0);

  // The first run wrote nothing, so the version is still 5 in the move expected below.
  out = ops.Run("12", *Move({"", ""}));
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ(s->log.back(), "move " + idOf(12) + " 5 ws= parent=");
}

// Two fields, so the expected texts show the separators: "title,due_on" in the log and "title,
// due_on" in the partial error.
Changes titleAndDue() {
  Changes c;
  c.Title = "New title";
  c.DueOn = Nullable<std::string>::set("2026-10-20");
  return c;
}

TEST(Edit, FieldsThenStatus) {
  struct editCase {
    std::string name;
    std::string startStatus;
    Changes fields;
    // Empty means that no status was asked for, so the run ends after the fields.
    std::string status;
    std::function<void(FakeStore&)> arrange;
    std::vector<std::string> log;  // after the first read, with {id}
    // Stays true when the fields were saved and the status step then failed.
    bool changed;
    std::string err;
  };
  auto noop = [](FakeStore&) {};
  // Version 8 comes from the field update taking 5 to 6 and two refused transitions taking it to 7
  // and then 8.
  const std::string hint =
      "\n  hint: #34 changed since qel read it (now version 8); check with `qel show 34` and "
      "run the command again";
  std::vector<editCase> cases = {
      {"fields, status already there",
       "done",
       titleAndDue(),
       "done",
       noop,
       {"update {id} 5 title,due_on"},
       true,
       ""},
      {"fields and status",
       "open",
       titleAndDue(),
       "done",
       noop,
       {"update {id} 5 title,due_on", "transition {id} 6 done"},
       true,
       ""},
      {"fields only", "open", titleAndDue(), "", noop, {"update {id} 5 title,due_on"}, true, ""},
      {"nothing at all", "open", Changes{}, "", noop, {}, false, ""},
      {"status only, reached", "done", Changes{}, "done", noop, {}, false, ""},
      {"field update stale: no retry, no status step",
       "open",
       titleAndDue(),
       "done",
       [](FakeStore& s) { s.staleWrites = 1; },
       {"update {id} 5 title,due_on"},
       false,
       "Conflict\n  hint: #34 changed since qel read it (now version 6); check with `qel show "
       "34` and run the command again"},
      {"field update fails otherwise",
       "open",
       titleAndDue(),
       "done",
       [](FakeStore& s) { s.writeError = newError("boom"); },
       {"update {id} 5 title,due_on"},
       false,
       "boom"},
      {"fields saved, status stale twice",
       "open",
       titleAndDue(),
       "done",
       [](FakeStore& s) {
         s.staleWrites = 2;
         // Limits the refusals to transitions, so the field update is saved first and the status
         // step alone gets the re-read and retry.
         s.only = "transition";
       },
       {"update {id} 5 title,due_on", "transition {id} 6 done", "get {id}",
        "transition {id} 7 done"},
       true,
       "saved title, due_on; status not changed: Conflict" + hint},
      {"no fields, status stale twice",
       "open",
       Changes{},
       "done",
       [](FakeStore& s) { s.staleWrites = 2; },
       {"transition {id} 5 done", "get {id}", "transition {id} 6 done"},
       false,
       "Conflict\n  hint: #34 changed since qel read it (now version 7); check with `qel show "
       "34` and run the command again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<FakeStore>();
    s->add(task(34, c.startStatus));
    c.arrange(*s);
    Ops ops(s);

    auto out = ops.Run("#34", *Edit(c.fields, c.status));

    std::vector<std::string> want = {"get #34"};
    for (auto l : c.log) {
      // Each expected entry holds at most one {id}, four characters long. The loop variable is a
      // copy, so the table row stays as written.
      if (auto at = l.find("{id}"); at != std::string::npos) l.replace(at, 4, idOf(34));
      want.push_back(l);
    }
    EXPECT_EQ(s->log, want);
    EXPECT_EQ(out.Changed, c.changed);
    EXPECT_EQ(out.Err ? out.Err->message() : "", c.err);
  }
}

TEST(Edit, PartialErrorKeepsTheSavedTaskAndTheCause) {
  // The status step fails with a permission problem after the fields were saved.
  auto s = std::make_shared<FakeStore>();
  s->add(task(34));
  s->only = "transition";
  // The error stays pending through the update, which does not match "transition", and is used up
  // by the status step.
  s->writeError = FakeStore::problem(403, "Forbidden", "insufficient_scope");
  Ops ops(s);
  Changes c;
  c.Description = Nullable<std::string>::cleared();

  auto out = ops.Run("34", *Edit(c, "done"));
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ(out.Snap.Task.LockVersion, 6);  // after the update
  auto partial = find<PartialError>(out.Err);
  ASSERT_TRUE(partial);
  // Lists what was already saved under the names given by Changes::Names(), so a cleared field
  // counts as saved.
  EXPECT_EQ(partial->Saved, std::vector<std::string>{"description"});
  EXPECT_EQ(partial->Ref, "34");
  EXPECT_EQ(partial->Snap.Task.LockVersion, 6);
  EXPECT_EQ(out.Err->message(), "saved description; status not changed: Forbidden");
  // The search has to pass through the partial error to the problem that caused it.
  auto p = find<api::Problem>(out.Err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Status, 403);
}

TEST(Edit, TaskInTheTrashGetsNothing) {
  auto s = std::make_shared<FakeStore>();
  auto t = task(12);
  t.DeletedAt = "2026-10-01T00:00:00Z";
  s->add(t);
  Ops ops(s);
  // No status is asked for, which shows that the trash check guards a fields-only edit as well.
  auto out = ops.Run("#12", *Edit(titleAndDue(), ""));
  EXPECT_EQ(s->log, std::vector<std::string>{"get #12"});
  EXPECT_FALSE(out.Changed);
  ASSERT_TRUE(find<InTrashError>(out.Err));
  EXPECT_EQ(out.Err->message(), "#12 is in the trash; run `qel restore 12` first");
}

TEST(Changes, NamesInFixedOrderAndEmpty) {
  Changes all;
  // Fields are assigned in the reverse of the expected order, so the result cannot depend on the
  // order of assignment. Empty strings, a zero rank and cleared values all count as changes.
  all.CategoryID = Nullable<std::string>::cleared();
  all.Assignee = "me";
  all.RemoveTags = {"x"};
  all.AddTags = {"a", "b"};
  all.Priority = Nullable<std::int64_t>::set(0);
  all.StartOn = Nullable<std::string>::set("2026-10-01");
  all.DueTime = Nullable<std::string>::cleared();
  all.DueOn = Nullable<std::string>::set("2026-10-02");
  all.Description = Nullable<std::string>::set("");
  all.Title = "";
  EXPECT_EQ(all.Names(), (std::vector<std::string>{"title", "description", "due_on", "due_time",
                                                   "start_on", "priority_rank", "add_tags",
                                                   "remove_tags", "assignee", "category_id"}));
  EXPECT_FALSE(all.Empty());

  Changes two;
  two.AddTags = {"a", "b"};
  two.Description = Nullable<std::string>::cleared();
  EXPECT_EQ(two.Names(), (std::vector<std::string>{"description", "add_tags"}));

  Changes empty;
  // Assigning an empty tag list is the same as not touching it, so the edit stays empty.
  empty.AddTags = {};
  empty.RemoveTags = {};
  EXPECT_TRUE(empty.Empty());
}

// An untouched field and a cleared one both have no value, so IsSet() is what tells them apart.
// Zero is an ordinary value and must not look cleared.
TEST(Nullable, ThreeStates) {
  Nullable<std::int64_t> alone;
  EXPECT_FALSE(alone.IsSet());
  EXPECT_FALSE(alone.Value());
  auto zero = Nullable<std::int64_t>::set(0);
  EXPECT_TRUE(zero.IsSet());
  EXPECT_EQ(zero.Value(), std::optional<std::int64_t>(0));
  auto cleared = Nullable<std::int64_t>::cleared();
  EXPECT_TRUE(cleared.IsSet());
  EXPECT_FALSE(cleared.Value());
}

// A positive number wins over the typed reference, so "0xdead" with 12 shows as "#12". With zero
// or a negative number the reference is used as typed, and bare() drops one leading # at most:
// "##x" becomes "#x".
TEST(Texts, DisplayAndBare) {
  struct {
    std::string ref;
    std::int64_t number;
    std::string display, bare;
  } cases[] = {
      {"#12", 12, "#12", "12"},
      {"0xdead", 12, "#12", "12"},
      {"#abc", 0, "#abc", "abc"},
      {"##x", 0, "##x", "#x"},
      {"", 0, "", ""},
      {"5f2c-uuid", 0, "5f2c-uuid", "5f2c-uuid"},
      {"#7", -1, "#7", "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display(c.ref, c.number), c.display) << c.ref;
    EXPECT_EQ(bare(c.ref, c.number), c.bare) << c.ref;
  }
}

TEST(Texts, ErrorTexts) {
  EXPECT_EQ(InTrashError("abc-uuid", 12).message(),
            "#12 is in the trash; run `qel restore 12` first");
  // With number 0 the text falls back to the reference, shown as typed at the start and without
  // its # in the command.
  EXPECT_EQ(InTrashError("#x", 0).message(), "#x is in the trash; run `qel restore x` first");

  auto p = FakeStore::problem(409, "Conflict", "conflict", 8);
  EXPECT_EQ(ConflictError("34", 34, 8, p).message(),
            "Conflict\n  hint: #34 changed since qel read it (now version 8); check with `qel "
            "show 34` and run the command again");
  // Version 0 is printed, unlike -1, and a missing problem gives the default "Conflict".
  EXPECT_EQ(ConflictError("#x", 0, 0, nullptr).message(),
            "Conflict\n  hint: #x changed since qel read it (now version 0); check with `qel "
            "show x` and run the command again");

  Stale withProblem(3, FakeStore::problem(409, "Task changed", "conflict", 3));
  EXPECT_EQ(withProblem.message(), "Task changed");
  // find() is given a shared pointer, so the error is copied into one; the copy keeps its link to
  // the problem.
  EXPECT_TRUE(find<api::Problem>(std::make_shared<Stale>(withProblem)));
  // With no problem attached the message is the default and there is no cause to follow.
  Stale bareStale(-1, nullptr);
  EXPECT_EQ(bareStale.message(), "Conflict");
  EXPECT_TRUE(bareStale.causes().empty());

  auto partial = PartialError("34", {"title", "due_on"}, Snapshot{}, newError("Forbidden"));
  EXPECT_EQ(partial.message(), "saved title, due_on; status not changed: Forbidden");
}

}  // namespace
}  // namespace qel::tasks

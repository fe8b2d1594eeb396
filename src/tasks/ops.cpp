/*
 * Runs an operation on one task or several and reports each result as an Outcome. A run reads the
 * task first, then takes one of two paths: an edit saves its fields once and may then change the
 * status, while the other operations name a goal that settle compares with the task before
 * writing. Writes carry the lock version of the latest snapshot, so each step must hand its new
 * snapshot to the next. Failures end up in the Outcome, and the error types here turn them into
 * text for the user.
 */
#include <string>
#include <utility>

#include "base/text.hpp"
#include "tasks/tasks.hpp"

namespace qel::tasks {

namespace {

// The span points at the caller's own pointer, so cause must outlive it. A member such as cause_
// does; a temporary would leave it dangling.
std::span<const ErrorPtr> oneOrNone(const ErrorPtr& cause) {
  if (!cause) return {};
  return {&cause, 1};
}

Outcome outcome(const std::string& ref, Snapshot snap, bool changed, ErrorPtr err) {
  Outcome o;
  o.Ref = ref;
  o.Snap = std::move(snap);
  o.Changed = changed;
  o.Err = std::move(err);
  return o;
}

std::string problemText(const std::shared_ptr<const api::Problem>& p) {
  return p ? p->message() : std::string("Conflict");
}

}  // namespace

// Empty() is built on this list, and edit skips the update when it is empty. A new field missing
// here would be dropped silently when changed alone, and left out of the text of a PartialError.
std::vector<std::string> Changes::Names() const {
  std::vector<std::string> names;
  if (Title) names.emplace_back("title");
  if (Description.IsSet()) names.emplace_back("description");
  if (DueOn.IsSet()) names.emplace_back("due_on");
  if (DueTime.IsSet()) names.emplace_back("due_time");
  if (StartOn.IsSet()) names.emplace_back("start_on");
  if (Priority.IsSet()) names.emplace_back("priority_rank");
  if (!AddTags.empty()) names.emplace_back("add_tags");
  if (!RemoveTags.empty()) names.emplace_back("remove_tags");
  if (Assignee) names.emplace_back("assignee");
  if (CategoryID.IsSet()) names.emplace_back("category_id");
  return names;
}

std::span<const ErrorPtr> VersionRefusal::causes() const {
  return oneOrNone(cause_);
}

std::string Stale::message() const {
  return problemText(Problem);
}

// Prefers the number to what the user typed: a uuid with number 12 shows as "#12". A number of 0
// or less counts as unknown and falls back to ref.
std::string display(std::string_view ref, std::int64_t number) {
  if (number > 0) return fmt::format("#{}", number);
  return std::string(ref);
}

// The form for suggested commands, without the "#" that a shell would take as the start of a
// comment. Both "#12" with number 0 and a uuid with number 12 give "12".
std::string bare(std::string_view ref, std::int64_t number) {
  if (number > 0) return std::to_string(number);
  if (ref.starts_with('#')) ref.remove_prefix(1);
  return std::string(ref);
}

std::string ConflictError::message() const {
  std::string version;
  // A negative version means the service reported none, so the remark is left out; version 0 is
  // still shown.
  if (CurrentVersion >= 0) version = fmt::format(" (now version {})", CurrentVersion);
  return fmt::format(
      "{}\n  hint: {} changed since qel read it{}; check with `qel show {}` and run the "
      "command again",
      problemText(Problem), display(Ref, Number), version, bare(Ref, Number));
}
// Adds the ref and number, which a Stale lacks, so that the message can name the task and the
// command to check it with.
ErrorPtr conflict(std::string_view ref, std::int64_t number, const Stale& stale) {
  return std::make_shared<ConflictError>(std::string(ref), number, stale.CurrentVersion,
                                         stale.Problem);
}

std::string InTrashError::message() const {
  return fmt::format("{} is in the trash; run `qel restore {}` first", display(Ref, Number),
                     bare(Ref, Number));
}

std::string PartialError::message() const {
  return fmt::format("saved {}; status not changed: {}", text::join(Saved, ", "),
                     Err ? Err->message() : std::string());
}

// Like the other write methods, only forwards to the store; settle calls it after reached() has
// found the goal not yet met.
Result<Snapshot> TransitionOp::write(Store& store, const std::string& id,
                                     std::int64_t lockVersion) const {
  return store.Transition(id, lockVersion, to, confirm);
}

Result<Snapshot> TrashOp::write(Store& store, const std::string& id,
                                std::int64_t lockVersion) const {
  return store.Trash(id, lockVersion);
}

Result<Snapshot> RestoreOp::write(Store& store, const std::string& id,
                                  std::int64_t lockVersion) const {
  return store.Restore(id, lockVersion);
}

bool MoveOp::reached(const api::Task& task) const {
  // With a workspace as the target only the workspace is compared, and the parent plays no part.
  if (!to.WorkspaceID.empty()) return text::equalFold(task.WorkspaceID, to.WorkspaceID);
  if (to.Parent.empty()) return !task.ParentID.has_value();
  if (!task.ParentID) return false;
  // The user may have named the parent by number, which can be compared only when the task
  // describes its parent. "#12" and "12" both match parent number 12; anything else is compared
  // with the parent's id below.
  if (task.Parent) {
    std::string_view want = to.Parent;
    if (want.starts_with('#')) want.remove_prefix(1);
    if (want == std::to_string(task.Parent->Number)) return true;
  }
  return text::equalFold(*task.ParentID, to.Parent);
}

Result<Snapshot> MoveOp::write(Store& store, const std::string& id,
                               std::int64_t lockVersion) const {
  return store.Move(id, lockVersion, to);
}

OpPtr Complete(bool confirm) {
  return std::make_shared<TransitionOp>("done", confirm);
}
OpPtr Reopen() {
  return std::make_shared<TransitionOp>("open", false);
}
OpPtr Trash() {
  return std::make_shared<TrashOp>();
}
OpPtr Restore() {
  return std::make_shared<RestoreOp>();
}
OpPtr Move(MoveTarget to) {
  return std::make_shared<MoveOp>(std::move(to));
}
OpPtr Edit(Changes fields, std::string status) {
  return std::make_shared<EditOp>(std::move(fields), std::move(status));
}

std::shared_ptr<Ops> New(std::shared_ptr<Store> store) {
  return std::make_shared<Ops>(std::move(store));
}

Outcome Ops::Run(const std::string& ref, const Op& op) {
  return run(ref, op);
}

std::vector<Outcome> Ops::RunAll(std::span<const std::string> refs, const Op& op,
                                 const std::function<void(std::size_t)>& after) {
  std::vector<Outcome> outcomes;
  outcomes.reserve(refs.size());
  for (const auto& ref : refs) {
    // A failure stays in its own outcome and the remaining refs still run, so outcomes match refs
    // by position.
    outcomes.push_back(run(ref, op));
    // Passes the count finished so far, failures included: 1, 2, 3 for three refs.
    if (after) after(outcomes.size());
  }
  return outcomes;
}

Outcome Ops::run(const std::string& ref, const Op& op) {
  auto read = store_->Get(ref);
  if (!read) return outcome(ref, {}, false, read.error());
  if (const auto* e = dynamic_cast<const EditOp*>(&op)) return edit(ref, std::move(*read), *e);
  // Op is closed: what is not an edit is one of the absolute operations.
  const auto& abs = static_cast<const AbsoluteOp&>(op);
  auto s = settle(ref, abs, std::move(*read));
  return outcome(ref, std::move(s.snap), s.changed, std::move(s.err));
}

// Decides from the current task and writes, with one re-read and one retry after a stale
// write; the retry decides afresh, so a goal someone else reached meanwhile ends quietly.
Ops::settled Ops::settle(const std::string& ref, const AbsoluteOp& op, Snapshot snap) {
  // At most two writes. A task read at version 4 and refused as stale is read again, say at
  // version 5, and judged and written once more; a second stale refusal ends as a ConflictError.
  for (int attempt = 0;; ++attempt) {
    const api::Task& task = snap.Task;
    // Comes before the goal check, so a trashed task is refused even if it already meets the goal.
    if (op.keptOnly() && task.DeletedAt) {
      return {std::move(snap), false, std::make_shared<InTrashError>(ref, task.Number)};
    }
    // Nothing is written when the goal already holds, which counts as success with no change.
    if (op.reached(task)) return {std::move(snap), false, nullptr};

    auto written = op.write(*store_, task.ID, task.LockVersion);
    if (written) return {std::move(*written), true, nullptr};

    auto stale = find<Stale>(written.error());
    // Any other failure is returned as it came, without a retry, together with the task as last
    // read.
    if (!stale) return {std::move(snap), false, written.error()};
    if (attempt > 0) {
      auto err = conflict(ref, task.Number, *stale);
      return {std::move(snap), false, std::move(err)};
    }

    auto reread = store_->Get(task.ID);
    if (!reread) return {std::move(snap), false, reread.error()};
    snap = std::move(*reread);
  }
}

// Fields are saved once and never retried on a conflict: writing the user's values again
// over someone else's fresh change could overwrite it. The status step is an absolute goal.
Outcome Ops::edit(const std::string& ref, Snapshot snap, const EditOp& e) {
  if (snap.Task.DeletedAt) {
    // Copied out first, because snap is moved from in the same call that needs the number.
    auto number = snap.Task.Number;
    return outcome(ref, std::move(snap), false, std::make_shared<InTrashError>(ref, number));
  }

  bool saved = false;
  if (!e.fields.Empty()) {
    auto updated = store_->Update(snap.Task.ID, snap.Task.LockVersion, e.fields);
    if (!updated) {
      ErrorPtr err = updated.error();
      if (auto stale = find<Stale>(err)) err = conflict(ref, snap.Task.Number, *stale);
      return outcome(ref, std::move(snap), false, std::move(err));
    }
    // The status step must use the lock version this answer brought: with the one from the first
    // read, its first write would conflict with our own save.
    snap = std::move(*updated);
    saved = true;
  }

  if (e.status.empty()) return outcome(ref, std::move(snap), saved, nullptr);

  // Passes a copy of snap, as the saved state is still needed below if the status step fails.
  auto s = settle(ref, TransitionOp(e.status, false), snap);
  // With no fields saved, a status error is reported as it is; PartialError is kept for an edit
  // that went through halfway.
  if (!s.err || !saved) {
    return outcome(ref, std::move(s.snap), saved || s.changed, std::move(s.err));
  }
  auto err = std::make_shared<PartialError>(ref, e.fields.Names(), snap, s.err);
  // Changed is true despite the error, and the snapshot is the one the field save returned.
  return outcome(ref, std::move(snap), true, std::move(err));
}

}  // namespace qel::tasks

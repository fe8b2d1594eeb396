#pragma once
// The task change engine: Ops runs idempotent operations on tasks of a Store (store.hpp) with
// one retry on a stale write.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/problem.hpp"
#include "api/records.hpp"
#include "base/error.hpp"
#include "tasks/store.hpp"

namespace qel::tasks {

// "#" and the number when there is one, else the reference as written.
std::string display(std::string_view ref, std::int64_t number);
// The number when there is one, else the reference without one leading "#".
std::string bare(std::string_view ref, std::int64_t number);

// A write refused as stale twice (or a field update refused once).
class ConflictError final : public VersionRefusal {
 public:
  ConflictError(std::string ref, std::int64_t number, std::int64_t currentVersion,
                std::shared_ptr<const api::Problem> problem)
      : VersionRefusal(currentVersion, std::move(problem)), Ref(std::move(ref)), Number(number) {}

  const std::string Ref;
  const std::int64_t Number;

  // The problem's text, then a hint line telling how to check and try again.
  std::string message() const override;
};

ErrorPtr conflict(std::string_view ref, std::int64_t number, const Stale& stale);

// The task is in the trash and the operation does not apply there.
class InTrashError final : public Error {
 public:
  InTrashError(std::string ref, std::int64_t number) : Ref(std::move(ref)), Number(number) {}
  const std::string Ref;
  const std::int64_t Number;
  std::string message() const override;
};

// An edit saved its fields but could not move the status.
class PartialError final : public Error {
 public:
  PartialError(std::string ref, std::vector<std::string> saved, Snapshot snap, ErrorPtr err)
      : Ref(std::move(ref)), Saved(std::move(saved)), Snap(std::move(snap)), Err(std::move(err)) {}
  const std::string Ref;
  const std::vector<std::string> Saved;
  const Snapshot Snap;
  const ErrorPtr Err;
  std::string message() const override;
  std::span<const ErrorPtr> causes() const override { return {&Err, 1}; }
};

// An operation for Ops::Run. Closed: only this package's operations can be made.
class Op {
 public:
  virtual ~Op() = default;

 private:
  Op() = default;
  virtual void op() const = 0;
  friend class AbsoluteOp;
  friend class EditOp;
};

// An operation with a fixed goal: nothing is written once the goal is reached.
class AbsoluteOp : public Op {
 public:
  // True when the operation applies only to tasks outside the trash.
  virtual bool keptOnly() const = 0;
  virtual bool reached(const api::Task& task) const = 0;
  // The one store write that reaches the goal.
  virtual Result<Snapshot> write(Store& store, const std::string& id,
                                 std::int64_t lockVersion) const = 0;

 private:
  AbsoluteOp() = default;
  void op() const override {}
  friend class TransitionOp;
  friend class TrashOp;
  friend class RestoreOp;
  friend class MoveOp;
};

class TransitionOp final : public AbsoluteOp {
 public:
  TransitionOp(std::string target, bool withConfirm)
      : to(std::move(target)), confirm(withConfirm) {}
  bool keptOnly() const override { return true; }
  bool reached(const api::Task& task) const override { return task.Status == to; }
  Result<Snapshot> write(Store& store, const std::string& id,
                         std::int64_t lockVersion) const override;

  std::string to;
  bool confirm;
};

class TrashOp final : public AbsoluteOp {
 public:
  TrashOp() = default;
  bool keptOnly() const override { return false; }
  bool reached(const api::Task& task) const override { return task.DeletedAt.has_value(); }
  Result<Snapshot> write(Store& store, const std::string& id,
                         std::int64_t lockVersion) const override;
};

class RestoreOp final : public AbsoluteOp {
 public:
  RestoreOp() = default;
  bool keptOnly() const override { return false; }
  bool reached(const api::Task& task) const override { return !task.DeletedAt.has_value(); }
  Result<Snapshot> write(Store& store, const std::string& id,
                         std::int64_t lockVersion) const override;
};

class MoveOp final : public AbsoluteOp {
 public:
  explicit MoveOp(MoveTarget target) : to(std::move(target)) {}
  bool keptOnly() const override { return true; }
  bool reached(const api::Task& task) const override;
  Result<Snapshot> write(Store& store, const std::string& id,
                         std::int64_t lockVersion) const override;

  MoveTarget to;
};

// Saves fields, then moves the status (only when the task does not have it yet).
class EditOp final : public Op {
 public:
  EditOp(Changes changes, std::string toStatus)
      : fields(std::move(changes)), status(std::move(toStatus)) {}
  Changes fields;
  std::string status;  // empty: no status step

 private:
  void op() const override {}
};

using OpPtr = std::shared_ptr<const Op>;

OpPtr Complete(bool confirm);
OpPtr Reopen();
OpPtr Trash();
OpPtr Restore();
OpPtr Move(MoveTarget to);
OpPtr Edit(Changes fields, std::string status);

// The result for one reference.
struct Outcome {
  std::string Ref;  // as the user wrote it
  // The written task when a write succeeded, else the last task read; empty when the
  // first read failed.
  Snapshot Snap;
  bool Changed = false;
  ErrorPtr Err;
};

class Ops {
 public:
  explicit Ops(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  Result<Snapshot> Get(const std::string& ref) { return store_->Get(ref); }
  Outcome Run(const std::string& ref, const Op& op);
  // One outcome per reference, in order; a failure does not stop the others. after, when
  // given, is told how many references are done after each.
  std::vector<Outcome> RunAll(std::span<const std::string> refs, const Op& op,
                              const std::function<void(std::size_t)>& after = {});

 private:
  struct settled {
    Snapshot snap;
    bool changed = false;
    ErrorPtr err;
  };
  Outcome run(const std::string& ref, const Op& op);
  settled settle(const std::string& ref, const AbsoluteOp& op, Snapshot snap);
  Outcome edit(const std::string& ref, Snapshot snap, const EditOp& e);

  std::shared_ptr<Store> store_;
};

std::shared_ptr<Ops> New(std::shared_ptr<Store> store);

}  // namespace qel::tasks

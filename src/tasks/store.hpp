#pragma once
// What a task is read from and written to: the Store, under optimistic locking, with the
// records it takes and gives and the refusal of a write on a task that changed.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/problem.hpp"
#include "api/records.hpp"
#include "base/error.hpp"

namespace qel::tasks {

// A task as one response gave it.
struct Snapshot {
  api::Task Task;
  // The "data" member exactly as sent; printed for --json, never rebuilt from Task.
  std::string Raw;
  // meta.next_task; absent when meta is missing or null or has no such member.
  std::optional<api::TaskRef> NextTask;
};

// Where a move goes: a workspace when WorkspaceID is set, else under Parent (as the user
// wrote it), else to the top level.
struct MoveTarget {
  std::string WorkspaceID;
  std::string Parent;
};

// One field of an edit: left alone (the default), set to a value, or cleared.
template <class T>
class Nullable {
 public:
  Nullable() = default;
  static Nullable set(T v) {
    Nullable n;
    n.set_ = true;
    n.v_ = std::move(v);
    return n;
  }
  static Nullable cleared() {
    Nullable n;
    n.set_ = true;
    return n;
  }

  bool IsSet() const { return set_; }
  // The value when set to one; empty when left alone or cleared.
  std::optional<T> Value() const { return set_ ? v_ : std::nullopt; }

 private:
  bool set_ = false;
  std::optional<T> v_;
};

// The field changes of one edit, in the order of Names().
struct Changes {
  std::optional<std::string> Title;
  Nullable<std::string> Description;
  Nullable<std::string> DueOn;
  Nullable<std::string> DueTime;
  Nullable<std::string> StartOn;
  Nullable<std::int64_t> Priority;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<std::string> Assignee;
  Nullable<std::string> CategoryID;

  // The request-body member names of the fields this sets, in a fixed order.
  std::vector<std::string> Names() const;
  // True when an update would carry lock_version alone.
  bool Empty() const { return Names().empty(); }
};

// What the service said when it refused a write on a task that had changed: the version it
// has now and its problem, which is the error's cause. Stale and ConflictError share it.
class VersionRefusal : public Error {
 public:
  const std::int64_t CurrentVersion;  // -1 when the service reported none
  const std::shared_ptr<const api::Problem> Problem;

  std::span<const ErrorPtr> causes() const override;

 protected:
  VersionRefusal(std::int64_t currentVersion, std::shared_ptr<const api::Problem> problem)
      : CurrentVersion(currentVersion), Problem(std::move(problem)), cause_(Problem) {}

 private:
  ErrorPtr cause_;
};

// A write refused because the task changed since it was read.
class Stale final : public VersionRefusal {
 public:
  Stale(std::int64_t currentVersion, std::shared_ptr<const api::Problem> problem)
      : VersionRefusal(currentVersion, std::move(problem)) {}

  // The problem's text, or "Conflict" without one.
  std::string message() const override;
};

// Reads and writes single tasks. Every write names the task by its id and carries the lock
// version of the read it follows; a refusal because the task changed since is a Stale in
// the error chain, any other failure comes back as it came.
class Store {
 public:
  virtual ~Store() = default;
  // ref is #number, number or a uuid, as the user wrote it.
  virtual Result<Snapshot> Get(const std::string& ref) = 0;
  virtual Result<Snapshot> Move(const std::string& id, std::int64_t lockVersion,
                                const MoveTarget& to) = 0;
  virtual Result<Snapshot> Restore(const std::string& id, std::int64_t lockVersion) = 0;
  // confirm lets the service complete a task with open subtasks (and those subtasks).
  virtual Result<Snapshot> Transition(const std::string& id, std::int64_t lockVersion,
                                      const std::string& to, bool confirm) = 0;
  virtual Result<Snapshot> Trash(const std::string& id, std::int64_t lockVersion) = 0;
  virtual Result<Snapshot> Update(const std::string& id, std::int64_t lockVersion,
                                  const Changes& changes) = 0;
};

}  // namespace qel::tasks

#pragma once
// The records the service's data decodes into. Read-only: never encoded to send or print.
// Optional fields are absent when the member is null or missing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace qel::api {

struct Progress {
  std::int64_t Done = 0;
  std::int64_t Total = 0;
};

struct TaskRef {
  std::string ID;
  std::int64_t Number = 0;
  std::string Title;
};

struct Tag {
  std::string ID;
  std::string Name;
  std::string Color;
};

struct Link {
  std::string ID;
  std::string URL;
  std::string Title;
  std::string Kind;
};

struct WorkspaceRef {
  std::string ID;
  std::string Slug;
  std::string Name;
  std::string Kind;
};

struct Task {
  std::string ID;
  std::int64_t Number = 0;
  std::string WorkspaceID;
  std::optional<std::string> ParentID;
  std::string Title;
  std::string Status;
  std::optional<std::string> DueOn;
  std::optional<std::string> DueTime;
  std::optional<std::string> StartOn;
  std::optional<std::int64_t> PriorityRank;
  std::optional<std::string> AssigneeID;
  std::optional<std::string> CategoryID;
  std::optional<std::string> CompletedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t LockVersion = 0;
  bool Overdue = false;
  std::optional<std::string> Description;
  bool UpForGrabs = false;
  Progress Checklist;
  Progress SubtaskProgress;
  std::optional<TaskRef> Parent;
  std::vector<Tag> Tags;
  std::vector<Link> Links;
  std::vector<Task> Subtasks;
  std::optional<WorkspaceRef> Workspace;
};

struct Workspace {
  std::string ID;
  std::string Slug;
  std::string Name;
  std::string Role;
  std::string Kind;
  bool Personal = false;
};

// What a table line shows of a task, as views into text kept elsewhere: a large view keeps
// these instead of its tasks, which are several times larger.
struct TaskRow {
  struct ParentRef {
    std::int64_t Number = 0;
    std::string_view Title;
  };
  std::string_view ID;
  std::int64_t Number = 0;
  std::string_view ParentID;  // empty without one
  std::optional<ParentRef> Parent;
  std::optional<std::string_view> DueOn;
  std::optional<std::string_view> DueTime;
  bool Overdue = false;
  std::string_view WorkspaceSlug;  // empty without the embedded workspace
  std::string_view Status;
  std::string_view Title;
};

// Storage for the texts of many rows, in blocks that never move, so that the views handed out
// stay valid as more are added and when the store is moved.
class TextStore {
 public:
  std::string_view keep(std::string_view s);
  // Takes the other's blocks; views into them stay valid.
  void adopt(TextStore&& other);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::size_t kept_ = 0;  // the bytes of all blocks
};

// The row of a task, as views into the task.
TaskRow row(const Task& t);
// The same with its texts copied into store.
TaskRow row(const Task& t, TextStore& store);

Result<void> read(const json::Value& v, Progress& out);
Result<void> read(const json::Value& v, TaskRef& out);
Result<void> read(const json::Value& v, Tag& out);
Result<void> read(const json::Value& v, Link& out);
Result<void> read(const json::Value& v, WorkspaceRef& out);
Result<void> read(const json::Value& v, Task& out);
Result<void> read(const json::Value& v, Workspace& out);

// Whether read(v, Task&) succeeds, judged without copying anything: what a list printed as
// the service sent it needs to know of each task.
bool readsAsTask(const json::Value& v);
// What readListed reads of a task of a list: what its row shows and what the views narrow
// it by (workspace, status, tags), or only the latter.
enum class Listed { row, narrowing };
// read(v, out) for a task of a list: the same result and error, but only what is listed is
// read, the rest judged; passed over when v is known to read (reads).
Result<void> readListed(const json::Value& v, Task& out, Listed what = Listed::row,
                        bool reads = false);
// What read(v, Task&) accepts, for judging a task from its tokens while the text is checked:
// json::hasShape(v, taskShape()) is readsAsTask(v).
const json::Shape& taskShape();

}  // namespace qel::api

#pragma once
// The records the service's data decodes into. Read-only: never encoded to send or print.
// Optional fields are absent when the member is null or missing.

#include <cstdint>
#include <optional>
#include <string>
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

Result<void> read(const json::Value& v, Progress& out);
Result<void> read(const json::Value& v, TaskRef& out);
Result<void> read(const json::Value& v, Tag& out);
Result<void> read(const json::Value& v, Link& out);
Result<void> read(const json::Value& v, WorkspaceRef& out);
Result<void> read(const json::Value& v, Task& out);
Result<void> read(const json::Value& v, Workspace& out);

}  // namespace qel::api

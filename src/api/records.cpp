#include "api/records.hpp"

#include <algorithm>
#include <cstring>

namespace qel::api {

std::string_view TextStore::keep(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    constexpr std::size_t kBlock = 64 * 1024;
    const std::size_t size = std::max(kBlock, s.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(at_, s.data(), s.size());
  std::string_view kept(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return kept;
}

void TextStore::adopt(TextStore&& other) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  other.blocks_.clear();
  other.at_ = nullptr;
  other.left_ = 0;
}

TaskRow row(const Task& t) {
  TaskRow r;
  r.ID = t.ID;
  r.Number = t.Number;
  if (t.ParentID) r.ParentID = *t.ParentID;
  if (t.Parent) r.Parent = TaskRow::ParentRef{t.Parent->Number, t.Parent->Title};
  if (t.DueOn) r.DueOn = *t.DueOn;
  if (t.DueTime) r.DueTime = *t.DueTime;
  r.Overdue = t.Overdue;
  if (t.Workspace) r.WorkspaceSlug = t.Workspace->Slug;
  r.Status = t.Status;
  r.Title = t.Title;
  return r;
}

TaskRow row(const Task& t, TextStore& store) {
  TaskRow r = row(t);
  r.ID = store.keep(r.ID);
  r.ParentID = store.keep(r.ParentID);
  if (r.Parent) r.Parent->Title = store.keep(r.Parent->Title);
  if (r.DueOn) r.DueOn = store.keep(*r.DueOn);
  if (r.DueTime) r.DueTime = store.keep(*r.DueTime);
  r.WorkspaceSlug = store.keep(r.WorkspaceSlug);
  r.Status = store.keep(r.Status);
  r.Title = store.keep(r.Title);
  return r;
}

using json::keyIs;

Result<void> read(const json::Value& v, Progress& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "done")) return json::read(m, out.Done);
    if (keyIs(k, "total")) return json::read(m, out.Total);
    return {};
  });
}

Result<void> read(const json::Value& v, TaskRef& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "id")) return json::read(m, out.ID);
    if (keyIs(k, "number")) return json::read(m, out.Number);
    if (keyIs(k, "title")) return json::read(m, out.Title);
    return {};
  });
}

Result<void> read(const json::Value& v, Tag& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "id")) return json::read(m, out.ID);
    if (keyIs(k, "name")) return json::read(m, out.Name);
    if (keyIs(k, "color")) return json::read(m, out.Color);
    return {};
  });
}

Result<void> read(const json::Value& v, Link& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "id")) return json::read(m, out.ID);
    if (keyIs(k, "url")) return json::read(m, out.URL);
    if (keyIs(k, "title")) return json::read(m, out.Title);
    if (keyIs(k, "kind")) return json::read(m, out.Kind);
    return {};
  });
}

Result<void> read(const json::Value& v, WorkspaceRef& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "id")) return json::read(m, out.ID);
    if (keyIs(k, "slug")) return json::read(m, out.Slug);
    if (keyIs(k, "name")) return json::read(m, out.Name);
    if (keyIs(k, "kind")) return json::read(m, out.Kind);
    return {};
  });
}

// A task has some thirty members and a large view twenty thousand tasks: each name is
// compared only with the fields of its length.
Result<void> read(const json::Value& v, Task& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    switch (k.size()) {
      case 2:
        if (keyIs(k, "id")) return json::read(m, out.ID);
        break;
      case 4:
        if (keyIs(k, "tags")) return json::read(m, out.Tags);
        break;
      case 5:
        if (keyIs(k, "title")) return json::read(m, out.Title);
        if (keyIs(k, "links")) return json::read(m, out.Links);
        break;
      case 6:
        if (keyIs(k, "number")) return json::read(m, out.Number);
        if (keyIs(k, "status")) return json::read(m, out.Status);
        if (keyIs(k, "due_on")) return json::read(m, out.DueOn);
        if (keyIs(k, "parent")) return json::read(m, out.Parent);
        break;
      case 7:
        if (keyIs(k, "overdue")) return json::read(m, out.Overdue);
        break;
      case 8:
        if (keyIs(k, "due_time")) return json::read(m, out.DueTime);
        if (keyIs(k, "start_on")) return json::read(m, out.StartOn);
        if (keyIs(k, "subtasks")) return json::read(m, out.Subtasks);
        break;
      case 9:
        if (keyIs(k, "parent_id")) return json::read(m, out.ParentID);
        if (keyIs(k, "checklist")) return read(m, out.Checklist);
        if (keyIs(k, "workspace")) return json::read(m, out.Workspace);
        break;
      case 10:
        if (keyIs(k, "deleted_at")) return json::read(m, out.DeletedAt);
        break;
      case 11:
        if (keyIs(k, "assignee_id")) return json::read(m, out.AssigneeID);
        if (keyIs(k, "category_id")) return json::read(m, out.CategoryID);
        if (keyIs(k, "description")) return json::read(m, out.Description);
        break;
      case 12:
        if (keyIs(k, "workspace_id")) return json::read(m, out.WorkspaceID);
        if (keyIs(k, "completed_at")) return json::read(m, out.CompletedAt);
        if (keyIs(k, "lock_version")) return json::read(m, out.LockVersion);
        if (keyIs(k, "up_for_grabs")) return json::read(m, out.UpForGrabs);
        break;
      case 13:
        if (keyIs(k, "priority_rank")) return json::read(m, out.PriorityRank);
        break;
      case 16:
        if (keyIs(k, "subtask_progress")) return read(m, out.SubtaskProgress);
        break;
      default:
        break;
    }
    return {};
  });
}

Result<void> read(const json::Value& v, Workspace& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (keyIs(k, "id")) return json::read(m, out.ID);
    if (keyIs(k, "slug")) return json::read(m, out.Slug);
    if (keyIs(k, "name")) return json::read(m, out.Name);
    if (keyIs(k, "role")) return json::read(m, out.Role);
    if (keyIs(k, "kind")) return json::read(m, out.Kind);
    if (keyIs(k, "personal")) return json::read(m, out.Personal);
    return {};
  });
}

}  // namespace qel::api

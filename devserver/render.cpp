// The JSON forms of the records, member for member as the service sends them, with a few
// members qel does not know (created_at, updated_at, url, recurring) so that pass-through shows.

#include <fmt/format.h>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// An unset value becomes an explicit null, so the member stays in the object instead of being left
// out.
Json opt(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// Tests for the two closed statuses, so open, in_progress and waiting all count as open.
bool openish(const Task& t) {
  return t.status != "done" && t.status != "cancelled";
}

// A live task shows its live children only. A trashed one also shows those that went to the trash
// with it: if #3 was trashed alone and its parent #2 later took #4 along, #2 lists #4 but not #3.
std::vector<Task*> shownChildren(State& st, const Task& t) {
  std::vector<Task*> out;
  for (auto* c : st.children(t.id)) {
    if (!c->deletedAt || (t.deletedAt && c->trashedWith == t.id)) out.push_back(c);
  }
  return out;
}

Json taskRefJson(const Task& t) {
  return Json{{"id", t.id}, {"number", t.number}, {"title", t.title}};
}

Json workspaceRefJson(const Workspace& ws) {
  return Json{{"id", ws.id}, {"slug", ws.slug}, {"name", ws.name}, {"kind", ws.kind}};
}

// A user with no role in the workspace gets an empty role string, not null.
Json workspaceJson(State& st, const Workspace& ws, const User& u) {
  auto role = st.role(ws, u.id);
  return Json{{"id", ws.id},     {"slug", ws.slug},
              {"name", ws.name}, {"role", role ? std::string(roleName(*role)) : std::string()},
              {"kind", ws.kind}, {"personal", ws.personalFor == u.id}};
}

Json tagJson(const Tag& t) {
  return Json{{"id", t.id}, {"name", t.name}, {"color", opt(t.color)}};
}

Json categoryJson(const Category& c) {
  return Json{
      {"id", c.id}, {"name", c.name}, {"parent_id", opt(c.parentId)}, {"position", c.position}};
}

Json taskJson(State& st, Task& t) {
  auto* ws = st.workspace(t.workspaceId);
  Task* parent = t.parentId ? st.task(*t.parentId) : nullptr;
  auto kids = shownChildren(st, t);
  // A cancelled child counts in the total but not as done: one done, one open and one cancelled
  // give 1 of 3.
  int64_t kidsDone = 0;
  for (auto* k : kids) kidsDone += k->status == "done" ? 1 : 0;
  // YYYY-MM-DD text sorts in date order, so plain string comparison works. With today at
  // 2026-03-10, a task due 2026-03-09 is overdue and one due 2026-03-10 is not.
  bool overdue = !t.deletedAt && openish(t) && t.dueOn && *t.dueOn < st.todayText();

  Json j;
  j["id"] = t.id;
  j["number"] = t.number;
  j["workspace_id"] = t.workspaceId;
  j["parent_id"] = opt(t.parentId);
  j["title"] = t.title;
  j["status"] = t.status;
  j["due_on"] = opt(t.dueOn);
  j["due_time"] = opt(t.dueTime);
  j["start_on"] = opt(t.startOn);
  j["priority_rank"] = t.priorityRank ? Json(*t.priorityRank) : Json(nullptr);
  j["assignee_id"] = opt(t.assigneeId);
  j["category_id"] = opt(t.categoryId);
  j["completed_at"] = opt(t.completedAt);
  j["deleted_at"] = opt(t.deletedAt);
  j["lock_version"] = t.lockVersion;
  j["overdue"] = overdue;
  j["description"] = opt(t.description);
  j["up_for_grabs"] = t.upForGrabs;
  j["checklist"] = Json{{"done", t.checklistDone}, {"total", t.checklistTotal}};
  j["subtask_progress"] = Json{{"done", kidsDone}, {"total", static_cast<int64_t>(kids.size())}};
  // The parent appears in its short form; the full form would list this task again and recurse
  // without end.
  j["parent"] = parent != nullptr ? taskRefJson(*parent) : Json(nullptr);
  // Starting from an explicit array keeps an empty list as [] rather than null.
  Json tags = Json::array();
  for (const auto& id : t.tagIds) {
    if (auto* tg = st.tag(id)) tags.push_back(tagJson(*tg));
  }
  j["tags"] = std::move(tags);
  Json links = Json::array();
  for (const auto& l : t.links) {
    links.push_back(Json{{"id", l.id}, {"url", l.url}, {"title", l.title}, {"kind", l.kind}});
  }
  j["links"] = std::move(links);
  Json subtasks = Json::array();
  // Recursion follows children only and ends at a task that shows none.
  for (auto* k : kids) subtasks.push_back(taskJson(st, *k));
  j["subtasks"] = std::move(subtasks);
  j["workspace"] = ws != nullptr ? workspaceRefJson(*ws) : Json(nullptr);
  j["recurring"] = t.recurring;
  j["created_at"] = t.createdAt;
  j["updated_at"] = t.updatedAt;
  j["url"] = fmt::format("{}/tasks/{}", st.baseURL, t.number);
  return j;
}

}  // namespace qel::devserver

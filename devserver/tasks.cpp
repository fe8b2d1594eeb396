// /api/v1/tasks/<ref>: read, field updates, transitions, trash and restore, moves. Every write
// names the lock version it read and bumps it.

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// The targets a transition accepts; the refusal text in transition repeats this list and has to
// change with it.
constexpr std::array<std::string_view, 5> kStatuses = {"open", "in_progress", "waiting", "done",
                                                       "cancelled"};

// Shared refusal of the field updates, transitions and moves, which leave a trashed task alone
// until it is restored.
Reply inTrash(const Task& t) {
  return problem(422, "in_trash", "Task is in the trash",
                 fmt::format("#{} is in the trash; restore it first", t.number));
}

Reply methodNotAllowed() {
  return problem(405, "method_not_allowed", "Method not allowed", "");
}

// The next open sibling after a subtask, for meta.next_task.
Json nextSibling(State& st, const Task& t) {
  // The caller must have checked that t has a parent. Only siblings listed after t are considered,
  // without wrapping round: among #3, #4 (done) and #5, the one after #3 is #5, and #5 itself gets
  // null.
  bool seen = false;
  for (auto* s : st.children(*t.parentId)) {
    if (s->id == t.id) {
      seen = true;
    } else if (seen && !s->deletedAt && openish(*s)) {
      return taskRefJson(*s);
    }
  }
  return nullptr;
}

Reply getTask(State& st, Task& t) {
  // Rendered before the hook below runs, so the client receives the old lock version and its next
  // write, based on that version, meets a conflict.
  Json data = taskJson(st, t);
  Reply r;
  if (t.parentId) {
    Json meta{{"next_task", nextSibling(st, t)}};
    // The meta member is sent for subtasks only, with next_task null when no open sibling follows.
    r = envelope(data, &meta);
  } else {
    r = envelope(data);
  }
  // Another client changes the task after this read was answered.
  for (auto it = st.readHooks.begin(); it != st.readHooks.end(); ++it) {
    if (it->taskId == t.id) {
      // Moved out before the erase destroys it. The break afterwards is needed because the
      // iterator is no longer valid, and it limits one read to one hook.
      auto change = std::move(it->change);
      st.readHooks.erase(it);
      change(t);
      st.touch(t);
      break;
    }
  }
  return r;
}

// Nullable text members of a PATCH: absent, null, or a string checked by ok.
template <class Check>
Refusal nullableText(const Json& body, const char* key,
                     std::optional<std::optional<std::string>>& out, Check ok,
                     std::string_view message) {
  // Three outcomes: an absent member leaves out unset, null sets it to an empty inner optional,
  // and a string sets it to what ok returned. A caller can thus tell "leave alone" from "clear".
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_null()) {
    out = std::optional<std::string>();
    return std::nullopt;
  }
  if (!it->is_string()) return invalid("invalid", key, std::string(message));
  auto v = ok(it->get<std::string>());
  if (!v) return invalid("invalid", key, std::string(message));
  // Stores the result of ok rather than the text received, so a check may also normalize the
  // value.
  out = std::optional<std::string>(*v);
  return std::nullopt;
}

// Names are looked up in the task's own workspace, and an unknown one is refused for removal as
// well as for adding. Ids gathered before a refusal do no harm, as they sit in a FieldChanges that
// is then discarded.
Refusal tagNames(State& st, const Json& body, const char* key, const Task& t,
                 std::vector<std::string>& ids) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (!it->is_array()) return invalid("invalid", key, "must be a list of tag names");
  auto* ws = st.workspace(t.workspaceId);
  for (const auto& n : *it) {
    if (!n.is_string()) return invalid("invalid", key, "must be a list of tag names");
    auto* tg = st.tagByName(t.workspaceId, n.get<std::string>());
    if (tg == nullptr) {
      return invalid("unknown_tag", key,
                     fmt::format("no tag \"{}\" in {}", n.get<std::string>(), ws->slug));
    }
    ids.push_back(tg->id);
  }
  return std::nullopt;
}

// A PATCH body, checked. The outer optional: the member is present; the inner: null clears.
struct FieldChanges {
  std::optional<std::string> title;
  std::optional<std::optional<std::string>> description, dueOn, dueTime, startOn, category;
  std::optional<std::optional<int64_t>> priority;
  std::vector<std::string> addTags, removeTags;  // tag ids
  std::optional<std::optional<std::string>> assignee;
};

// Unlike the nullable members, the assignee is cleared with the word "none"; a JSON null is
// refused.
Refusal readAssignee(State& st, const Call& c, const Workspace& ws, const Json& body,
                     FieldChanges& ch) {
  auto it = body.find("assignee");
  if (it == body.end()) return std::nullopt;
  if (!it->is_string()) {
    return invalid("invalid", "assignee", "must be me, none or an email address");
  }
  auto who = it->get<std::string>();
  // The two keywords are compared exactly and before any lookup by email.
  if (who == "me") {
    ch.assignee = std::optional<std::string>(c.user->id);
  } else if (who == "none") {
    ch.assignee = std::optional<std::string>();
  } else {
    auto* u = st.userByEmail(who);
    // An unknown address and a user outside the workspace get the same answer.
    if (u == nullptr || !st.role(ws, u->id)) {
      return invalid("unknown_assignee", "assignee",
                     fmt::format("no member {} in {}", who, ws.slug));
    }
    ch.assignee = std::optional<std::string>(u->id);
  }
  return std::nullopt;
}

// Writes into ch alone and leaves the task untouched. The first bad member ends the reading, so a
// body with several mistakes reports just one.
Refusal readChanges(State& st, const Call& c, const Task& t, const Json& body, FieldChanges& ch) {
  const auto& ws = *st.workspace(t.workspaceId);
  if (auto it = body.find("title"); it != body.end()) {
    // Trimming serves the blank test only; the title is stored as it was sent.
    if (!it->is_string() || trimmed(it->get<std::string>()).empty()) {
      return invalid("invalid", "title", "must not be blank");
    }
    ch.title = it->get<std::string>();
  }
  auto anyText = [](const std::string& s) { return std::optional<std::string>(s); };
  // Checks the date but keeps the text, which is the form tasks store.
  auto date = [](const std::string& s) -> std::optional<std::string> {
    return parseDate(s) ? std::optional<std::string>(s) : std::nullopt;
  };
  if (auto r = nullableText(body, "description", ch.description, anyText, "must be text or null")) {
    return r;
  }
  if (auto r = nullableText(body, "due_on", ch.dueOn, date, "must be YYYY-MM-DD or null")) {
    return r;
  }
  if (auto r = nullableText(body, "due_time", ch.dueTime, parseClock, "must be HH:MM or null")) {
    return r;
  }
  if (auto r = nullableText(body, "start_on", ch.startOn, date, "must be YYYY-MM-DD or null")) {
    return r;
  }
  // A category of another workspace is treated like one that does not exist.
  auto inWorkspace = [&](const std::string& id) -> std::optional<std::string> {
    auto* cat = st.category(id);
    return cat != nullptr && cat->workspaceId == t.workspaceId ? std::optional<std::string>(id)
                                                               : std::nullopt;
  };
  // Runs ahead of nullableText so that a well-formed but unknown id gets the code
  // unknown_category; otherwise it would come back as a plain "invalid".
  if (auto it = body.find("category_id");
      it != body.end() && it->is_string() && !inWorkspace(*it)) {
    return invalid("unknown_category", "category_id",
                   fmt::format("no category {} in {}", it->get<std::string>(), ws.slug));
  }
  if (auto r = nullableText(body, "category_id", ch.category, inWorkspace,
                            "must be a category id or null")) {
    return r;
  }
  if (auto it = body.find("priority_rank"); it != body.end()) {
    // Null clears the priority, which is different from rank 0, a valid value. A fraction such as
    // 1.5 is no integer and is refused.
    if (it->is_null()) {
      ch.priority = std::optional<int64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 3) {
      ch.priority = std::optional<int64_t>(it->get<int64_t>());
    } else {
      return invalid("invalid", "priority_rank", "must be 0 to 3 or null");
    }
  }
  if (auto r = tagNames(st, body, "add_tags", t, ch.addTags)) return r;
  if (auto r = tagNames(st, body, "remove_tags", t, ch.removeTags)) return r;
  return readAssignee(st, c, ws, body, ch);
}

Reply patchTask(State& st, const Call& c, Task& t, const Json& body) {
  if (t.deletedAt) return inTrash(t);
  FieldChanges ch;
  // Everything is checked before anything changes: all or nothing.
  if (auto r = readChanges(st, c, t, body, ch)) return *r;
  if (ch.title) t.title = *ch.title;
  // The outer optional decides whether to assign at all; the inner one may be empty, and assigning
  // it clears the field.
  if (ch.description) t.description = *ch.description;
  if (ch.dueOn) t.dueOn = *ch.dueOn;
  if (ch.dueTime) t.dueTime = *ch.dueTime;
  if (ch.startOn) t.startOn = *ch.startOn;
  if (ch.priority) t.priorityRank = *ch.priority;
  for (const auto& id : ch.addTags) {
    // Keeps each tag id once, even when the request repeats a name or the task has the tag
    // already.
    if (std::find(t.tagIds.begin(), t.tagIds.end(), id) == t.tagIds.end()) t.tagIds.push_back(id);
  }
  // Removal follows adding, so a tag named in both lists ends up removed.
  for (const auto& id : ch.removeTags) std::erase(t.tagIds, id);
  if (ch.assignee) t.assigneeId = *ch.assignee;
  if (ch.category) t.categoryId = *ch.category;
  // One touch covers all the changes, and it happens even when the body named no field.
  st.touch(t);
  // Rendered after the touch, so the answer carries the lock version the next write has to name.
  return envelope(taskJson(st, t));
}

// A task that is done already keeps its first completion time. The caller does the touch.
void complete(State& st, Task& t) {
  if (t.status != "done") t.completedAt = st.now();
  t.status = "done";
}

Reply transition(State& st, Task& t, const Json& body) {
  if (t.deletedAt) return inTrash(t);
  auto to = body.find("to");
  // The type test must come before get, which throws on a value that is not a string.
  if (to == body.end() || !to->is_string() ||
      std::find(kStatuses.begin(), kStatuses.end(), to->get<std::string>()) == kStatuses.end()) {
    return invalid("invalid", "to", "must be one of open, in_progress, waiting, done, cancelled");
  }
  bool confirm = false;
  if (auto it = body.find("confirm"); it != body.end()) {
    if (!it->is_boolean()) return invalid("invalid", "confirm", "must be true or false");
    confirm = it->get<bool>();
  }
  auto target = to->get<std::string>();
  if (target == "done") {
    // Collects the children that would be closed too; done and cancelled ones are left as they
    // are.
    std::vector<Task*> open;
    for (auto* k : shownChildren(st, t)) {
      if (openish(*k)) open.push_back(k);
    }
    // With two open subtasks and no confirm, the request is refused before anything has changed.
    // With confirm true, both are completed along with the task.
    if (!open.empty() && !confirm) {
      return problem(422, "open_subtasks", "Task has open subtasks",
                     fmt::format("#{} has {} open subtask{}; send \"confirm\": true to complete "
                                 "them too",
                                 t.number, open.size(), open.size() == 1 ? "" : "s"));
    }
    for (auto* k : open) {
      complete(st, *k);
      // Each child gets its own touch, so a client holding an older copy of it is noticed on its
      // next write.
      st.touch(*k);
    }
    complete(st, t);
  } else {
    // Every target but done clears the completion time, cancelled included. Children are not
    // changed, so reopening a task does not reopen its subtasks.
    t.status = target;
    t.completedAt.reset();
  }
  st.touch(t);
  return envelope(taskJson(st, t));
}

Reply trash(State& st, Task& t) {
  // Deleting again succeeds without a touch, so the lock version and the deletion time stay as
  // they were.
  if (t.deletedAt) return noContent();
  auto when = st.now();
  for (auto* k : st.children(t.id)) {
    // A child trashed earlier keeps its own date and is not tied to this task, so restoring the
    // parent later will not bring it back.
    if (k->deletedAt) continue;
    k->deletedAt = when;
    // This link is what restore and shownChildren use to recognise the children that went along.
    k->trashedWith = t.id;
    st.touch(*k);
  }
  t.deletedAt = when;
  // No link means the task was trashed in its own right.
  t.trashedWith.reset();
  st.touch(t);
  return noContent();
}

Reply restore(State& st, Task& t) {
  if (!t.deletedAt) {
    return problem(422, "not_in_trash", "Task is not in the trash",
                   fmt::format("#{} is not in the trash", t.number));
  }
  if (t.parentId) {
    auto* p = st.task(*t.parentId);
    // Restoring the subtask alone would leave a live task under a parent that is still in the
    // trash.
    if (p != nullptr && p->deletedAt) {
      return problem(422, "parent_in_trash", "Parent is in the trash",
                     fmt::format("#{} is a subtask of #{}, which is in the trash; restore that "
                                 "one",
                                 t.number, p->number));
    }
  }
  for (auto* k : st.children(t.id)) {
    // Brings back just what trash took along: if #3 was trashed alone before its parent #2,
    // restoring #2 revives #4 but leaves #3 in the trash.
    if (k->deletedAt && k->trashedWith == t.id) {
      k->deletedAt.reset();
      k->trashedWith.reset();
      st.touch(*k);
    }
  }
  t.deletedAt.reset();
  t.trashedWith.reset();
  st.touch(t);
  return envelope(taskJson(st, t));
}

Reply moveRefusal(std::string_view code, std::string_view title, std::string detail) {
  return problem(422, code, title, std::move(detail));
}

// All checks precede the single assignment to parentId, so a refused move leaves the task as it
// was.
Reply moveUnder(State& st, const Call& c, Task& t, const Json& parentRef) {
  if (parentRef.is_null()) {
    // Null turns a subtask into a top-level task; on a task that is top-level already, it just
    // causes a touch.
    t.parentId.reset();
    st.touch(t);
    return envelope(taskJson(st, t));
  }
  if (!parentRef.is_string())
    return invalid("invalid", "parent_id", "must be a task reference or null");
  auto ref = parentRef.get<std::string>();
  auto* p = st.taskByRef(ref);
  // A task in a workspace the user does not belong to is answered like a missing one, so its
  // existence is not given away.
  if (p == nullptr || !isMember(st, *c.user, p->workspaceId)) {
    return invalid("parent_not_found", "parent_id", fmt::format("no task \"{}\" among yours", ref));
  }
  if (p->id == t.id) {
    return moveRefusal("parent_is_self", "Invalid parent",
                       fmt::format("#{} cannot be its own parent", t.number));
  }
  // Together with the has_subtasks check below, this keeps a move from nesting subtasks under
  // subtasks.
  if (p->parentId) {
    return moveRefusal(
        "parent_is_subtask", "Invalid parent",
        fmt::format("#{} is a subtask itself; a parent is a top-level task", p->number));
  }
  if (p->deletedAt) {
    return moveRefusal("parent_in_trash", "Invalid parent",
                       fmt::format("#{} is in the trash", p->number));
  }
  // A subtask shares its parent's workspace, which moveInto also relies on when it takes children
  // along.
  if (p->workspaceId != t.workspaceId) {
    return moveRefusal("parent_in_other_workspace", "Invalid parent",
                       fmt::format("#{} is in another workspace", p->number));
  }
  if (!shownChildren(st, t).empty()) {
    return moveRefusal("has_subtasks", "Task has subtasks",
                       fmt::format("#{} has subtasks and cannot become a subtask", t.number));
  }
  if (t.recurring) {
    return moveRefusal("recurring_task", "Task is recurring",
                       fmt::format("#{} is recurring and cannot become a subtask", t.number));
  }
  t.parentId = p->id;
  st.touch(t);
  return envelope(taskJson(st, t));
}

// Tags are per workspace: a moved task keeps its tags by name, created in the new workspace
// when missing; its category does not travel, its assignee only when a member there.
void carryInto(State& st, Task& t, const Workspace& to) {
  std::vector<std::string> ids;
  for (const auto& id : t.tagIds) {
    auto* tg = st.tag(id);
    // An id with no tag behind it is dropped, as there is no name to look for.
    if (tg == nullptr) continue;
    auto* there = st.tagByName(to.id, tg->name);
    // A tag created for one task is found by name for the next, so a parent and its subtasks with
    // the same tag end up sharing one.
    ids.push_back(there != nullptr ? there->id : st.createTag(to.id, tg->name, tg->color).id);
  }
  t.tagIds = std::move(ids);
  t.categoryId.reset();
  // The role is looked up in the destination, so an assignee without one there is removed.
  if (t.assigneeId && !st.role(to, *t.assigneeId)) t.assigneeId.reset();
  t.workspaceId = to.id;
  st.touch(t);
}

Reply moveInto(State& st, const Call& c, Task& t, const Json& wsId) {
  if (!wsId.is_string()) return invalid("invalid", "workspace_id", "must be a workspace id");
  auto* to = st.workspace(wsId.get<std::string>());
  if (to == nullptr || !st.role(*to, c.user->id)) {
    return invalid("unknown_workspace", "workspace_id",
                   fmt::format("no workspace {} among yours", wsId.get<std::string>()));
  }
  // The right to write in the source workspace was checked in tasksRoute; a move needs it in the
  // destination as well.
  if (auto r = canWriteTasks(st, c, *to)) return *r;
  if (t.parentId) {
    return moveRefusal("subtask_cannot_move", "Subtasks move with their parent",
                       fmt::format("#{} is a subtask; move its parent instead", t.number));
  }
  // Already there: carryInto is skipped, as it would clear the category, but the lock version
  // still moves on.
  if (t.workspaceId == to->id) {
    st.touch(t);
    return envelope(taskJson(st, t));
  }
  // Goes through all children, trashed ones too, so that one restored later is in the same
  // workspace as its parent.
  for (auto* k : st.children(t.id)) carryInto(st, *k, *to);
  carryInto(st, t, *to);
  return envelope(taskJson(st, t));
}

Reply move(State& st, const Call& c, Task& t, const Json& body) {
  if (t.deletedAt) return inTrash(t);
  bool toWorkspace = body.contains("workspace_id");
  bool toParent = body.contains("parent_id");
  // Equal flags mean both members or neither. Presence is what counts, not the value: "parent_id":
  // null is a valid request to detach the task.
  if (toWorkspace == toParent) {
    return invalid("invalid", "parent_id", "give either parent_id or workspace_id");
  }
  return toWorkspace ? moveInto(st, c, t, body["workspace_id"])
                     : moveUnder(st, c, t, body["parent_id"]);
}

}  // namespace

// The checks run in a fixed order: path, method, token scope, visibility of the task, right to
// write, body, lock version. The handlers called at the end rely on it and do not repeat these
// checks.
Reply tasksRoute(State& st, const Call& c) {
  if (c.segs.size() < 2 || c.segs.size() > 3) return notFound("no such endpoint");
  // Empty means the task itself is addressed. A path cannot produce an empty segment, so the two
  // cases do not mix.
  std::string action = c.segs.size() == 3 ? c.segs[2] : "";
  if (!action.empty() && action != "transition" && action != "restore" && action != "move") {
    return notFound("no such endpoint");
  }
  bool read = action.empty() && c.method == "GET";
  // The task itself takes PATCH or DELETE, while each named action takes POST only.
  bool write = action.empty() ? (c.method == "PATCH" || c.method == "DELETE") : c.method == "POST";
  if (!read && !write) return methodNotAllowed();

  if (auto r = needScope(c, read ? kRead : kWrite)) return *r;
  Task* t = nullptr;
  // On success t points to the task named by the second segment; the lines below dereference it
  // without a test.
  if (auto r = visibleTask(st, c, c.segs[1], t)) return *r;
  // Reads leave here, before any body or lock version is asked for.
  if (read) return getTask(st, *t);

  if (auto r = canWriteTasks(st, c, *st.workspace(t->workspaceId))) return *r;
  Json body;
  // Parsed for DELETE and restore too, because checkLock takes the version from the body.
  if (auto r = parseBody(c, body)) return *r;
  if (auto r = checkLock(st, body, *t)) return *r;
  if (action == "transition") return transition(st, *t, body);
  if (action == "restore") return restore(st, *t);
  if (action == "move") return move(st, c, *t, body);
  // Named actions have returned above, so only DELETE and PATCH are left here.
  if (c.method == "DELETE") return trash(st, *t);
  return patchTask(st, c, *t, body);
}

}  // namespace qel::devserver

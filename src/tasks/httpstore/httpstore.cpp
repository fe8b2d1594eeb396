/*
 * Turns each task operation into an HTTP request through the api client, and the answer into a
 * snapshot. A write builds a JSON body carrying the caller's lock version, which ties it to an
 * earlier read. Apart from Trash, the operations go through requestTask, which decodes a good
 * answer and passes a failed one to portError. Trash sends its own request and then reads the task
 * back with Get. A version conflict reaches the caller as a Stale, which it can look for to decide
 * on a retry.
 */
#include "tasks/httpstore/httpstore.hpp"

#include "base/json/json.hpp"

namespace qel::httpstore {

namespace {

// A left-alone field is absent, never null: null always means clearing.
void nullable(json::Writer& w, std::string_view key, const tasks::Nullable<std::string>& n) {
  if (!n.IsSet()) return;
  w.key(key).string(n.Value());
}

void nullable(json::Writer& w, std::string_view key, const tasks::Nullable<std::int64_t>& n) {
  if (!n.IsSet()) return;
  w.key(key);
  // Value() is empty here only for a cleared field, since one left alone has already returned;
  // clearing must therefore send an explicit null.
  if (auto v = n.Value()) {
    w.integer(*v);
  } else {
    w.null();
  }
}

void strings(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  // An empty list is left out altogether, so an edit that touches no tags does not mention them.
  if (list.empty()) return;
  w.key(key).beginArray();
  for (const auto& s : list) w.string(std::string_view(s));
  w.endArray();
}

// {"lock_version": n} alone.
Result<std::string> versionOnly(std::int64_t lockVersion) {
  json::Writer w;
  w.beginObject().key("lock_version").integer(lockVersion).endObject();
  return w.take();
}

struct meta {
  std::optional<api::TaskRef> next;
};

// Takes next_task and ignores any other member, so meta may grow without breaking the decoding.
Result<void> read(const json::Value& v, meta& m) {
  return json::readObject(v, [&](std::string_view k, const json::Value& member) -> Result<void> {
    if (json::keyIs(k, "next_task")) return json::read(member, m.next);
    return {};
  });
}

}  // namespace

std::shared_ptr<Store> New(std::shared_ptr<const api::Client> client) {
  return std::make_shared<Store>(std::move(client));
}

Result<tasks::Snapshot> decode(const api::Envelope& env) {
  auto task = json::decode<api::Task>(env.Data);
  if (!task) return fail(errorf("unexpected task response: {}", task.error()));
  // Later writes build their path from this id, so an answer without one is refused here.
  if (task->ID.empty()) return fail(newError("unexpected task response: no task id"));

  tasks::Snapshot snap;
  snap.Task = std::move(*task);
  snap.Raw = env.Data;
  // Empty meta leaves NextTask absent, while meta that is there but cannot be decoded fails the
  // whole answer.
  if (!env.Meta.empty()) {
    auto m = json::decode<meta>(env.Meta);
    if (!m) return fail(errorf("unexpected task response meta: {}", m.error()));
    snap.NextTask = std::move(m->next);
  }
  return snap;
}

ErrorPtr portError(const ErrorPtr& err) {
  auto problem = find<api::Problem>(err);
  // Status and code must both match: a 409 with another code is returned untouched, so callers
  // that retry on a Stale do not retry it.
  if (!problem || problem->Status != 409 || problem->Code != "conflict") return err;
  return std::make_shared<tasks::Stale>(problem->CurrentLockVersion.value_or(-1), problem);
}

Result<tasks::Snapshot> Store::requestTask(std::string_view method, const std::string& path,
                                           const std::optional<std::string>& body) {
  auto env = client_->Do(method, path, {}, body);
  if (!env) return fail(portError(env.error()));
  return decode(*env);
}

Result<tasks::Snapshot> Store::Get(const std::string& ref) {
  return requestTask("GET", api::TaskPath(ref), std::nullopt);
}

Result<tasks::Snapshot> Store::Move(const std::string& id, std::int64_t lockVersion,
                                    const tasks::MoveTarget& to) {
  json::Writer w;
  w.beginObject().key("lock_version").integer(lockVersion);
  // A workspace wins over a parent when both are given. With neither, parent_id is sent as null to
  // mean the top level: version 7 gives {"lock_version":7,"parent_id":null}.
  if (!to.WorkspaceID.empty()) {
    w.key("workspace_id").string(std::string_view(to.WorkspaceID));
  } else if (to.Parent.empty()) {
    w.key("parent_id").null();
  } else {
    w.key("parent_id").string(std::string_view(to.Parent));
  }
  w.endObject();
  // A body that cannot be built returns its error here, before any request is sent.
  auto body = QEL_TRY(w.take());
  return requestTask("POST", api::TaskPath(id) + "/move", body);
}

Result<tasks::Snapshot> Store::Restore(const std::string& id, std::int64_t lockVersion) {
  auto body = QEL_TRY(versionOnly(lockVersion));
  return requestTask("POST", api::TaskPath(id) + "/restore", body);
}

Result<tasks::Snapshot> Store::Transition(const std::string& id, std::int64_t lockVersion,
                                          const std::string& to, bool confirm) {
  json::Writer w;
  w.beginObject();
  // Sent only when true, and first, which keeps the members in sorted order.
  if (confirm) w.key("confirm").boolean(true);
  w.key("lock_version").integer(lockVersion).key("to").string(std::string_view(to)).endObject();
  auto body = QEL_TRY(w.take());
  return requestTask("POST", api::TaskPath(id) + "/transition", body);
}

// The service may answer the DELETE without a body, so the task is read afterwards. When
// that read fails the task is in the trash all the same; the failure is still reported.
Result<tasks::Snapshot> Store::Trash(const std::string& id, std::int64_t lockVersion) {
  auto body = QEL_TRY(versionOnly(lockVersion));
  // Calls the client directly because requestTask would try to decode the answer as a task. The
  // error still has to pass through portError, or a conflict would not be seen as a Stale.
  auto env = client_->Do("DELETE", api::TaskPath(id), {}, body);
  if (!env) return fail(portError(env.error()));
  return Get(id);
}

Result<tasks::Snapshot> Store::Update(const std::string& id, std::int64_t lockVersion,
                                      const tasks::Changes& c) {
  // Members in sorted order, as every request body.
  json::Writer w;
  w.beginObject();
  strings(w, "add_tags", c.AddTags);
  // Assignee has no cleared state: it is absent or sent as a string, even an empty one.
  if (c.Assignee) w.key("assignee").string(std::string_view(*c.Assignee));
  nullable(w, "category_id", c.CategoryID);
  nullable(w, "description", c.Description);
  nullable(w, "due_on", c.DueOn);
  nullable(w, "due_time", c.DueTime);
  w.key("lock_version").integer(lockVersion);
  nullable(w, "priority_rank", c.Priority);
  strings(w, "remove_tags", c.RemoveTags);
  nullable(w, "start_on", c.StartOn);
  if (c.Title) w.key("title").string(std::string_view(*c.Title));
  w.endObject();
  auto body = QEL_TRY(w.take());
  return requestTask("PATCH", api::TaskPath(id), body);
}

}  // namespace qel::httpstore

// Bearer tokens, scopes and workspace roles, and the dispatch of /api/v1/ that checks them
// first.

#include <fmt/format.h>

#include <algorithm>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

Reply unauthorized(std::string_view code, std::string detail) {
  auto r = problem(401, code, "Unauthorized", std::move(detail));
  r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"qel-devserver\"");
  return r;
}

// Compares as many bytes of s as the prefix has, ignoring case, so "bearer x" passes for "Bearer
// ".
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && sameFolded(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Sets c.token and c.user before dispatching, because the access checks below dereference both
// without a null test. Failures up to that point are 401; an unknown path is a 404 only once the
// user is known.
Reply route(State& st, Call& c, std::string_view authorization) {
  if (authorization.empty()) return unauthorized("unauthorized", "a bearer token is required");
  if (!startsWithNoCase(authorization, "Bearer ")) {
    return unauthorized("unauthorized", "only bearer tokens are accepted");
  }
  // Seven is the length of "Bearer " with its space; further whitespace around the token is
  // trimmed.
  auto value = trimmed(authorization.substr(7));
  c.token = st.token(value);
  if (c.token == nullptr) return unauthorized("invalid_token", "the token is not valid");
  c.user = st.user(c.token->userId);
  if (c.user == nullptr) return unauthorized("invalid_token", "the token's user is gone");

  if (c.segs.empty()) return notFound("no such endpoint");
  const auto& top = c.segs[0];
  if (top == "workspaces") {
    return c.segs.size() == 1 ? workspacesRoute(st, c) : taxonomyRoute(st, c);
  }
  if (top == "tasks") return tasksRoute(st, c);
  if (top == "views") return viewsRoute(st, c);
  if (top == "quick_add") return quickAddRoute(st, c);
  return notFound("no such endpoint");
}

// Scopes are compared as whole strings, and none implies another.
Refusal needScope(const Call& c, std::string_view scope) {
  const auto& scopes = c.token->scopes;
  if (std::find(scopes.begin(), scopes.end(), scope) != scopes.end()) return std::nullopt;
  auto r = problem(403, "insufficient_scope", "Insufficient scope",
                   fmt::format("this needs a token with the {} scope", scope));
  r.headers.emplace_back(
      "WWW-Authenticate",
      fmt::format("Bearer realm=\"qel-devserver\", error=\"insufficient_scope\", scope=\"{}\"",
                  scope));
  return r;
}

// An id that matches no workspace counts as not being a member.
bool isMember(State& st, const User& u, std::string_view workspaceId) {
  auto* ws = st.workspace(workspaceId);
  return ws != nullptr && st.role(*ws, u.id).has_value();
}

// An unknown slug and a workspace the user is not in get the same 404, so the answer does not tell
// them apart. out is null after a refusal and set otherwise.
Refusal memberWorkspace(State& st, const Call& c, std::string_view slug, Workspace*& out) {
  out = st.workspaceBySlug(slug);
  if (out == nullptr || !st.role(*out, c.user->id)) {
    out = nullptr;
    return notFound(fmt::format("no workspace \"{}\" among yours", slug));
  }
  return std::nullopt;
}

Refusal canWriteTasks(State& st, const Call& c, const Workspace& ws) {
  // The scope comes before the role, so a token without it gets a 403 even where the user is no
  // member.
  if (auto r = needScope(c, kWrite)) return r;
  auto role = st.role(ws, c.user->id);
  if (!role) return notFound(fmt::format("no workspace \"{}\" among yours", ws.slug));
  if (*role == Role::viewer) {
    return problem(403, "forbidden", "Forbidden",
                   fmt::format("viewers cannot change anything in {}", ws.slug));
  }
  return std::nullopt;
}

Refusal canManageTaxonomy(State& st, const Call& c, const Workspace& ws) {
  if (auto r = needScope(c, kWrite)) return r;
  auto role = st.role(ws, c.user->id);
  if (!role) return notFound(fmt::format("no workspace \"{}\" among yours", ws.slug));
  // Members are refused here as well as viewers, unlike in canWriteTasks.
  if (*role != Role::admin) {
    return problem(403, "forbidden", "Forbidden",
                   fmt::format("this needs the manage_taxonomy right in {} (admins)", ws.slug));
  }
  return std::nullopt;
}

Refusal visibleTask(State& st, const Call& c, std::string_view ref, Task*& out) {
  out = st.taskByRef(ref);
  if (out == nullptr || !isMember(st, *c.user, out->workspaceId)) {
    out = nullptr;
    return problem(404, "not_found", "Task not found",
                   fmt::format("no task \"{}\" among yours", ref));
  }
  return std::nullopt;
}

// Passing this check leaves the version as it is; State::touch is what raises it.
Refusal checkLock(State& st, const Json& body, Task& t) {
  auto it = body.find("lock_version");
  if (it == body.end() || !it->is_number_integer()) {
    return invalid("invalid", "lock_version", "is required and must be an integer");
  }
  // Forced conflicts come before the real comparison, so while some remain even the right version
  // is refused.
  auto forced = st.forcedConflicts.find(t.id);
  if (forced != st.forcedConflicts.end() && forced->second.remaining > 0) {
    // Copied first, because the erase below invalidates the iterator. With remaining at 1, this
    // call still refuses and drops the entry, and the next one compares versions.
    bool report = forced->second.reportVersion;
    if (--forced->second.remaining == 0) st.forcedConflicts.erase(forced);
    // Left null, it makes problem add no extra member.
    Json extra = nullptr;
    if (report) extra = Json{{"current_lock_version", t.lockVersion}};
    return problem(409, "conflict", "Conflict", "the task was changed by someone else", nullptr,
                   std::move(extra));
  }
  // Any difference is a conflict, a number above the stored one included.
  if (it->get<int64_t>() != t.lockVersion) {
    return problem(409, "conflict", "Conflict",
                   fmt::format("the task was changed since version {}", it->get<int64_t>()),
                   nullptr, Json{{"current_lock_version", t.lockVersion}});
  }
  return std::nullopt;
}

}  // namespace qel::devserver

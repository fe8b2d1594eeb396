#pragma once
// Shared by the route files of the stand-in service: the request as the routes see it, answers,
// problem bodies, access checks and the JSON forms of the records.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/model.hpp"
#include "devserver/server.hpp"

namespace qel::devserver {

using Json = nlohmann::ordered_json;

// One request after authentication.
struct Call {
  std::string method;
  std::vector<std::string> segs;  // decoded path segments after /api/v1/
  Pairs query;                    // decoded, in order
  std::string body;
  const Token* token = nullptr;
  User* user = nullptr;

  std::vector<std::string> values(std::string_view key) const;
  std::optional<std::string> value(std::string_view key) const;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  Pairs headers;
};

Reply envelope(const Json& data, const Json* meta = nullptr, int status = 200);
Reply noContent();

// A refusal: application/problem+json with type, title, status, detail and code; "errors" when
// there are field errors; extra members (current_lock_version) appended.
Reply problem(int status, std::string_view code, std::string_view title, std::string detail,
              Json errors = nullptr, Json extra = nullptr);
Reply notFound(std::string detail);
// 422 with one field error.
Reply invalid(std::string_view code, std::string_view field, std::string message);

// A refusal or nothing: `if (auto r = check(...)) return *r;`
using Refusal = std::optional<Reply>;

// The JSON object of the request body; a refusal when it is not one.
Refusal parseBody(const Call& c, Json& out);

// Access.
Refusal needScope(const Call& c, std::string_view scope);
// The user's workspace by slug, or a refusal (404 for one the user does not belong to).
Refusal memberWorkspace(State& st, const Call& c, std::string_view slug, Workspace*& out);
// Writing tasks: the write scope and a role above viewer.
Refusal canWriteTasks(State& st, const Call& c, const Workspace& ws);
// Changing the taxonomy beyond adding tags: the manage_taxonomy right (admins).
Refusal canManageTaxonomy(State& st, const Call& c, const Workspace& ws);
bool isMember(State& st, const User& u, std::string_view workspaceId);

// A task the user can see by "#n", "n" or id, or a 404 refusal.
Refusal visibleTask(State& st, const Call& c, std::string_view ref, Task*& out);
// The lock version check of every write, forced conflicts included.
Refusal checkLock(State& st, const Json& body, Task& t);

// JSON forms.
Json taskJson(State& st, Task& t);
Json taskRefJson(const Task& t);
Json workspaceJson(State& st, const Workspace& ws, const User& u);
Json workspaceRefJson(const Workspace& ws);
Json tagJson(const Tag& t);
Json categoryJson(const Category& c);
bool openish(const Task& t);
// Subtasks shown with a task: those outside the trash, or those that went there with it.
std::vector<Task*> shownChildren(State& st, const Task& t);

// Routes; segs start after /api/v1/.
Reply workspacesRoute(State& st, const Call& c);
Reply taxonomyRoute(State& st, const Call& c);
Reply tasksRoute(State& st, const Call& c);
Reply viewsRoute(State& st, const Call& c);
Reply quickAddRoute(State& st, const Call& c);

// Authenticates and routes one request under /api/v1/.
Reply route(State& st, Call& c, std::string_view authorization);

}  // namespace qel::devserver

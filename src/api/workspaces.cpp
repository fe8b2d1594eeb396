/*
 * Fetches the workspace list, decodes it into records while keeping the raw text beside them, and
 * looks a workspace up by slug, naming the known slugs when none matches.
 */
#include "api/workspaces.hpp"

#include "base/json/json.hpp"
#include "base/text.hpp"

namespace qel::api {

Result<WorkspaceList> GetWorkspaces(Source& source) {
  auto env = QEL_TRY(source.Get("/api/v1/workspaces", {}));
  auto list = json::decode<std::vector<Workspace>>(env.Data);
  if (!list) return fail(errorf("unexpected workspaces response: {}", list.error()));
  // The data is moved out last, since the decoding above still reads it.
  return WorkspaceList{std::move(env.Data).release(), std::move(*list)};
}

std::string Slugs(const std::vector<Workspace>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& w : list) out.push_back(w.Slug);
  return text::join(out, ", ");
}

Result<Workspace> FindWorkspace(const std::vector<Workspace>& list, std::string_view slug) {
  // Exact and case-sensitive: a slug is a name the user typed, not a title.
  for (const auto& w : list) {
    if (w.Slug == slug) return w;
  }
  return fail(errorf("no workspace {} among yours ({})", text::quote(slug), Slugs(list)));
}

}  // namespace qel::api

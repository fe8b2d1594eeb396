/*
 * Fetches the user's workspace list and looks slugs up in it. workspaceID chains the steps:
 * workspaces() requests and decodes the list, findWorkspace() scans it, and slugs() supplies the
 * names for the message when nothing matches.
 */
#include "cli/workspaces.hpp"

#include "base/json/json.hpp"
#include "base/text.hpp"

namespace qel::cli {

Result<std::vector<api::Workspace>> workspaces(const app&, const api::Client& c) {
  auto env = QEL_TRY(c.Get("/api/v1/workspaces", {}));
  auto list = json::decode<std::vector<api::Workspace>>(env.Data);
  if (!list) return fail(errorf("unexpected workspaces response: {}", list.error()));
  return std::move(*list);
}

std::string slugs(const std::vector<api::Workspace>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& w : list) out.push_back(w.Slug);
  return text::join(out, ", ");
}

Result<api::Workspace> findWorkspace(const std::vector<api::Workspace>& list,
                                     std::string_view slug) {
  // Exact and case-sensitive: a slug is a name the user typed, not a title.
  for (const auto& w : list) {
    if (w.Slug == slug) return w;
  }
  // With an empty list the message ends in "among yours ()", since slugs() has nothing to join.
  return fail(errorf("no workspace {} among yours ({})", text::quote(slug), slugs(list)));
}

Result<std::string> workspaceID(const app& a, const api::Client& c, std::string_view slug) {
  auto list = QEL_TRY(workspaces(a, c));
  auto w = QEL_TRY(findWorkspace(list, slug));
  return w.ID;
}

}  // namespace qel::cli

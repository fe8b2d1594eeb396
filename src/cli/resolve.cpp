/*
 * Picks workspaces from the user's list and wraps them as taxonomy handles over the caller's
 * client. Both scope() and taskWorkspace() fetch the list through workspaces() first, so a failed
 * request ends them before any choice is made. A slug, an id or the purpose of the call then
 * decides which records become handles.
 */
#include "cli/resolve.hpp"

#include "api/workspaces.hpp"
#include "cli/app.hpp"

namespace qel::cli {

Result<std::vector<api::Workspace>> workspaces(api::Client& c) {
  auto got = QEL_TRY(api::GetWorkspaces(c));
  return std::move(got.List);
}

Result<std::string> workspaceID(api::Client& c, std::string_view slug) {
  auto list = QEL_TRY(workspaces(c));
  auto w = QEL_TRY(api::FindWorkspace(list, slug));
  return w.ID;
}

taxonomy::Workspace taxonomyOf(const std::shared_ptr<api::Client>& c, std::string slug) {
  return taxonomy::Workspace{c, std::move(slug)};
}

Result<std::vector<taxonomy::Workspace>> scope(const std::shared_ptr<api::Client>& c,
                                               std::string_view slug, Purpose purpose) {
  auto list = QEL_TRY(workspaces(*c));
  if (!slug.empty()) {
    auto w = QEL_TRY(api::FindWorkspace(list, slug));
    return std::vector{taxonomyOf(c, w.Slug)};
  }
  // A slug was handled above, so here the choice is automatic. The first personal workspace wins,
  // and success returns exactly one handle, which one() relies on when it takes front().
  if (purpose == Purpose::Change) {
    for (const auto& w : list) {
      if (w.Personal) return std::vector{taxonomyOf(c, w.Slug)};
    }
    if (list.size() == 1) return std::vector{taxonomyOf(c, list[0].Slug)};
    return fail(usageErr("choose a workspace with -w ({})", api::Slugs(list)));
  }
  std::vector<taxonomy::Workspace> all;
  all.reserve(list.size());
  for (const auto& w : list) all.push_back(taxonomyOf(c, w.Slug));
  return all;
}

Result<taxonomy::Workspace> taskWorkspace(const std::shared_ptr<api::Client>& c,
                                          std::string_view workspaceID) {
  auto list = QEL_TRY(workspaces(*c));
  for (const auto& w : list) {
    if (w.ID == workspaceID) return taxonomyOf(c, w.Slug);
  }
  return fail(
      errorf("the task's workspace {} is not among yours ({})", workspaceID, api::Slugs(list)));
}

}  // namespace qel::cli

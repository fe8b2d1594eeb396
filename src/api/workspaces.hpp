#pragma once
// The user's workspaces: the one place that fetches, decodes and searches their list.

#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "base/error.hpp"

namespace qel::api {

// The answer of GET /api/v1/workspaces.
struct WorkspaceList {
  std::string Data;             // the envelope's data exactly as sent
  std::vector<Workspace> List;  // in the service's order
};

// Reads the list with one request through the run's client or a view's source. A request failure comes back unchanged; data that does not
// decode is "unexpected workspaces response: ...".
Result<WorkspaceList> GetWorkspaces(Source& source);

// The slugs in list order joined by ", ".
std::string Slugs(const std::vector<Workspace>& list);

// The first workspace whose slug is exactly `slug` (case-sensitive, untrimmed), else
// `no workspace "SLUG" among yours (SLUGS)`, the slug quoted with backslash escapes.
Result<Workspace> FindWorkspace(const std::vector<Workspace>& list, std::string_view slug);

}  // namespace qel::api

#pragma once
// Turning the user's workspace slugs into workspaces. Every resolution reads the list
// afresh: nothing is cached between calls.

#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "cli/app.hpp"

namespace qel::cli {

// GET /api/v1/workspaces: the user's workspaces in the server's order. A request failure comes
// back unchanged; undecodable data is "unexpected workspaces response: ...".
Result<std::vector<api::Workspace>> workspaces(const app& a, const api::Client& c);

// The slugs in list order joined by ", ".
std::string slugs(const std::vector<api::Workspace>& list);

// The first workspace whose slug is exactly `slug` (case-sensitive, untrimmed), else
// "no workspace %q among yours (%s)".
Result<api::Workspace> findWorkspace(const std::vector<api::Workspace>& list,
                                     std::string_view slug);

// The id of the user's workspace whose slug is exactly this one, with a request of its own.
Result<std::string> workspaceID(const app& a, const api::Client& c, std::string_view slug);

}  // namespace qel::cli

#pragma once
// Turning the user's workspace slugs into workspaces. Every resolution reads the list
// afresh: nothing is cached between calls.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "cli/app.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// GET /api/v1/workspaces: the user's workspaces in the server's order. A request failure comes
// back unchanged; undecodable data is "unexpected workspaces response: ...".
Result<std::vector<api::Workspace>> workspaces(api::Client& c);

// The id of the user's workspace whose slug is exactly this one, with a request of its own.
Result<std::string> workspaceID(api::Client& c, std::string_view slug);

// What the workspaces are chosen for: a listing covers every workspace without -w; a change
// goes to the inbox, else to the only workspace, else asks for -w.
enum class Purpose { Listing, Change };

// The taxonomy handles of the chosen workspaces, each over this client.
Result<std::vector<taxonomy::Workspace>> scope(const std::shared_ptr<api::Client>& c,
                                               std::string_view slug, Purpose purpose);

// The taxonomy handle of a workspace over this client.
taxonomy::Workspace taxonomyOf(const std::shared_ptr<api::Client>& c, std::string slug);

// The workspace of a task, for edit: "the task's workspace %s is not among yours (%s)" when
// the user no longer sees it.
Result<taxonomy::Workspace> taskWorkspace(const std::shared_ptr<api::Client>& c,
                                          std::string_view workspaceID);

}  // namespace qel::cli

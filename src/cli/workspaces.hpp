#pragma once
// Turning the user's workspace slugs into workspaces. Every resolution reads the list
// afresh.

#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "cli/app.hpp"

namespace qel::cli {

// The slugs in list order joined by ", ".
std::string slugs(const std::vector<api::Workspace>& list);

// The id of the user's workspace whose slug is exactly this one, with a request of its own.
Result<std::string> workspaceID(const app& a, const api::Client& c, std::string_view slug);

}  // namespace qel::cli

#pragma once
// Fetching a view through a Source: the request is checked (ask.hpp), the view fetched, and
// what the service did not filter narrowed on the client (narrowing.hpp, upcoming.hpp) into a
// FetchedView (fetched.hpp). Printing it is the caller's.

#include <set>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "base/error.hpp"
#include "base/json/json.hpp"
#include "views/ahead.hpp"
#include "views/ask.hpp"
#include "views/fetched.hpp"
#include "views/marshal.hpp"
#include "views/narrowing.hpp"
#include "views/upcoming.hpp"

namespace qel::views {

// The one operation views are fetched through: a GET, which the API client offers.
using Source = api::Source;

// Checks the request before any request is made, resolves the workspace slug, fetches the
// view, and narrows on the client by the filters the service reports it did not apply.
// With Output::json the groups hold no tasks; with Output::text there is no document.
Result<FetchedView> Fetch(Source& source, const Ask& ask, Output out = Output::text);

// The filter names meta.filters reports as applied, each without one trailing "[]".
// Unreadable or empty meta: none.
std::set<std::string, std::less<>> applied(std::string_view meta);

// The id of the workspace with exactly this slug.
Result<std::string> workspaceID(Source& source, std::string_view slug);

// The rows or the document of a list view's data, narrowed by n: the kept tasks read while
// the body arrived when there are (ReadAhead::finish), else read from data.
Result<FetchedView> rowsResult(std::string view, json::Checked data, const narrowing& n,
                               Output out = Output::text,
                               std::optional<Result<KeptTasks>> read = std::nullopt);

}  // namespace qel::views

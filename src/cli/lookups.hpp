#pragma once
// The category and tag lookups of edit and add, and the path checks category shares.

#include <string>
#include <string_view>
#include <vector>

#include "cli/app.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// The bare word none in any case, blanks around allowed: no category.
bool noCategory(std::string_view value);

// The level names of a path; a malformed path is a usage error with SplitPath's message.
Result<std::vector<std::string>> categoryPath(std::string_view path);

// The node at exactly that path, else "no category %q in %s" (a partial match counts as none).
Result<taxonomy::Node> findCategory(std::string_view slug, const std::vector<taxonomy::Node>& nodes,
                                    const std::vector<std::string>& names);

// Reads the workspace's tree (one request) and returns the id of the category at the path.
Result<std::string> categoryID(const taxonomy::Workspace& ws,
                               const std::vector<std::string>& names);

// Creates the named tags the workspace lacks (one read, then one request per missing tag) and
// writes "qel CMD: created tag %q in %s" to stderr for each. A name taken meanwhile is fine.
Result<void> createTags(const app& a, const taxonomy::Workspace& ws,
                        const std::vector<std::string>& names, std::string_view command);

// Whether the service refused with this problem code.
bool refusedWith(const ErrorPtr& err, std::string_view code);

}  // namespace qel::cli

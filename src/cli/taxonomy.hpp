#pragma once
// Private to the command layer: workspace resolution, the category and tag lookups used when
// a task is written, and the frame of the taxonomy commands (tag, category, priority).

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "base/error.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"
#include "cli/workspaces.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// --- workspace resolution ------------------------------------------------------------------

// What the workspaces are chosen for: a listing covers every workspace without -w; a change
// goes to the inbox, else to the only workspace, else asks for -w.
enum class Purpose { Listing, Change };

// The taxonomy handles of the chosen workspaces, each over this client.
Result<std::vector<taxonomy::Workspace>> scope(const app& a, const std::shared_ptr<api::Client>& c,
                                               std::string_view slug, Purpose purpose);

// The workspace of a task, for edit: "the task's workspace %s is not among yours (%s)" when
// the user no longer sees it.
Result<taxonomy::Workspace> taskWorkspace(const app& a, std::string_view workspaceID);

// --- category paths and tags for tasks -----------------------------------------------------

// The bare word none in any case, blanks around allowed: no category.
bool noCategory(std::string_view value);

// The level names of a path; a malformed path is a usage error with SplitPath's message.
Result<std::vector<std::string>> categoryPath(std::string_view path);

// The node at exactly that path, else "no category %q in %s" (a partial match counts as none).
Result<taxonomy::Node> findCategory(std::string_view slug, const std::vector<taxonomy::Node>& nodes,
                                    const std::vector<std::string>& names);

// Reads the workspace's tree (one request) and returns the id of the category at the path.
Result<std::string> categoryID(const app& a, const taxonomy::Workspace& ws,
                               const std::vector<std::string>& names);

// Creates the named tags the workspace lacks (one read, then one request per missing tag) and
// writes "qel CMD: created tag %q in %s" to stderr for each. A name taken meanwhile is fine.
Result<void> createTags(const app& a, const taxonomy::Workspace& ws,
                        const std::vector<std::string>& names, std::string_view command);

// The members of a quick-add request: text, and workspace_id / parent_id when given. Keys
// are written sorted.
using quickAddBody = std::map<std::string, std::string>;
Result<std::string> bodyJSON(const quickAddBody& body);

// Previews the line to learn the workspace quick add would pick, and resolves the path there.
Result<std::string> previewCategory(const app& a, const std::shared_ptr<api::Client>& c,
                                    const quickAddBody& body,
                                    const std::vector<std::string>& names);

// --- the taxonomy command frame ------------------------------------------------------------

// The chosen subcommand word and the arguments after it.
struct picked {
  std::string word;
  Args rest;
};
Result<picked> subcommand(const Args& args, std::initializer_list<std::string_view> words);

struct taxonomyFlags {
  FlagSet fs;
  std::string& workspace;  // -w, --workspace
  bool& asJSON;            // --json

  // The positional arguments, trimmed; their number must match the names, none may be blank.
  Result<std::vector<std::string>> parse(const Args& args,
                                         const std::vector<std::string_view>& names);
};
taxonomyFlags newTaxonomyFlags(std::string name);

// The one workspace of a change: the -w workspace, else the inbox or the only one.
Result<taxonomy::Workspace> one(const app& a, const taxonomyFlags& f);

}  // namespace qel::cli

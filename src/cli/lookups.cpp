/*
 * Resolves category paths and tag names against what a workspace holds. categoryPath splits a path
 * into level names, and categoryID reads the tree and has findCategory match them; createTags
 * instead adds what is not there yet.
 */
#include "cli/lookups.hpp"

#include "api/problem.hpp"
#include "base/text.hpp"

namespace qel::cli {

bool noCategory(std::string_view value) {
  return text::equalFold(text::trimSpace(value), "none");
}

Result<std::vector<std::string>> categoryPath(std::string_view path) {
  auto names = taxonomy::SplitPath(path);
  if (!names) {
    // Only a malformed path becomes a usage error; any other error is passed on as it is.
    if (is(names.error(), taxonomy::ErrInvalidPath)) {
      return fail(usageErr("{}", names.error()->message()));
    }
    return fail(names.error());
  }
  return std::move(*names);
}

Result<taxonomy::Node> findCategory(std::string_view slug, const std::vector<taxonomy::Node>& nodes,
                                    const std::vector<std::string>& names) {
  auto m = taxonomy::Find(nodes, names);
  if (m.found) return std::move(*m.node);
  return fail(errorf("no category {} in {}", text::quote(text::join(names, "/")), slug));
}

Result<std::string> categoryID(const taxonomy::Workspace& ws,
                               const std::vector<std::string>& names) {
  auto nodes = QEL_TRY(ws.Categories());
  auto node = QEL_TRY(findCategory(ws.Slug, nodes, names));
  QEL_CHECK(taxonomy::known("category", node.ID));
  return node.ID;
}

bool refusedWith(const ErrorPtr& err, std::string_view code) {
  auto p = find<api::Problem>(err);
  // An error that holds no api::Problem gives false.
  return p && p->Code == code;
}

Result<void> createTags(const app& a, const taxonomy::Workspace& ws,
                        const std::vector<std::string>& names, std::string_view command) {
  auto have = QEL_TRY(ws.Tags());
  for (const auto& name : names) {
    if (taxonomy::FindTag(have, name)) continue;
    // Requests go out one at a time, so if one fails, the tags created before it stay.
    auto tag = ws.CreateTag(name, "");
    if (!tag) {
      // Created by someone else meanwhile: the service resolves the name when the task is
      // written.
      if (refusedWith(tag.error(), "tag_name_taken")) continue;
      return fail(tag.error());
    }
    a.err(fmt::format("qel {}: created tag {} in {}\n", command, text::quote(tag->Name),
                      text::visible(ws.Slug)));
    // Later names are checked against the new tag as well, so a name given twice is created and
    // reported once.
    have.push_back(std::move(*tag));
  }
  return {};
}

}  // namespace qel::cli

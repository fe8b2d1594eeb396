#pragma once
// A workspace's tags, category tree and priority labels on the service, over the Doer seam,
// and the rules by which users name categories ("Home/Garden/Roses": at most three levels,
// compared in any case) and tags (compared in any case). Nothing here prints.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.hpp"
#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::taxonomy {

// The one request operation the taxonomy needs, which the API client offers.
using Doer = api::Doer;

struct Category {
  std::string ID;
  std::string Name;
  std::optional<std::string> ParentID;  // absent for a top-level category
  std::int64_t Position = 0;            // carried as received, never used for ordering
};

// A category placed in the tree. In JSON its Category members stand at the same level as
// the rest.
struct Node : Category {
  std::string Path;        // names from the top down joined by "/"
  std::int64_t Depth = 0;  // 1 for a top-level category
  std::string Workspace;   // the handle's slug
};

// The category placed in the tree of a workspace.
inline Node makeNode(Category c, std::string path, std::int64_t depth, std::string workspace) {
  Node n;
  static_cast<Category&>(n) = std::move(c);
  n.Path = std::move(path);
  n.Depth = depth;
  n.Workspace = std::move(workspace);
  return n;
}

struct Tag {
  std::string ID;
  std::string Name;
  std::optional<std::string> Color;  // null when the tag has none
  std::string Workspace;
};

struct PriorityLabel {
  std::int64_t Rank = 0;  // 0 is the highest
  std::string Label;
  std::optional<std::string> Color;
  std::string Workspace;
};

// Lenient reading of the service's records (the workspace member is not read: the handle
// sets it).
Result<void> read(const json::Value& v, Category& out);
Result<void> read(const json::Value& v, Tag& out);
Result<void> read(const json::Value& v, PriorityLabel& out);

// Writes a record as a JSON object, members in declared order under their JSON names.
void writeJSON(json::Writer& w, const Category& c);
void writeJSON(json::Writer& w, const Node& n);
void writeJSON(json::Writer& w, const Tag& t);
void writeJSON(json::Writer& w, const PriorityLabel& p);

// The taxonomy handle of one workspace. Every operation is one request; nothing is cached.
// Request failures and problem responses come back unchanged; an answer that cannot be
// decoded is "unexpected response from METHOD PATH: ...". A write given an empty id (as a
// listing may hold) sends nothing and fails with "unexpected tag data: no tag id" (or
// category).
struct Workspace {
  std::shared_ptr<Doer> Client;
  std::string Slug;

  Result<std::vector<Tag>> Tags() const;
  // color is sent only when not empty; the service judges its form.
  Result<Tag> CreateTag(std::string_view name, std::string_view color) const;
  Result<Tag> RenameTag(std::string_view id, std::string_view name) const;
  // Merges the tag `id` into the tag `intoID`; the result is the tag the service returns.
  Result<Tag> MergeTag(std::string_view id, std::string_view intoID) const;
  Result<void> DeleteTag(std::string_view id) const;

  // The category tree in tree order (Tree). Parents that chain deeper than json::kMaxDepth
  // levels make the answer unexpected.
  Result<std::vector<Node>> Categories() const;
  // No parentID: a top-level category (no parent_id member is sent).
  Result<Category> CreateCategory(std::string_view name,
                                  std::optional<std::string_view> parentID) const;
  Result<Category> RenameCategory(std::string_view id, std::string_view name) const;
  Result<void> DeleteCategory(std::string_view id) const;

  Result<std::vector<PriorityLabel>> PriorityLabels() const;

  // "/api/v1/workspaces/SLUG" and "/SEGMENT" per segment, each escaped as one path
  // segment, so that neither a slug nor an id can add a level to the path.
  std::string path(std::initializer_list<std::string_view> segments = {}) const;
};

// An id from the service, checked before a write is built on it ("tag", "category"): an
// empty one would address the whole collection (DELETE .../tags/) or, as a task's category,
// clear it. Fails with "unexpected KIND data: no KIND id".
Result<void> known(std::string_view kind, std::string_view id);

// The flat category list as a tree: depth-first, pre-order, siblings in the server's order.
// A category whose parent is not in the list is a top-level entry, among the others in list
// order; categories whose parents lead only round in a circle come last, the first of them
// at the top level with the rest of its circle under it. Every category appears once.
std::vector<Node> Tree(const std::vector<Category>& categories, std::string_view slug);

// Wrapped by every error of SplitPath: "invalid category path".
extern const ErrorPtr ErrInvalidPath;

inline constexpr std::size_t kMaxLevels = 3;
inline constexpr std::size_t kMaxNameLength = 80;  // code points

// A path as the user wrote it to its trimmed level names. One leading "/" is dropped, so
// "/None" names a category called None.
Result<std::vector<std::string>> SplitPath(std::string_view path);

// What Find reached.
struct Match {
  std::optional<Node> node;  // the node reached; absent when not even the first level matched
  std::size_t levels = 0;    // levels matched
  bool found = false;        // the whole path was found
};

// Looks a path up level by level (names in any case, each level under the one before); a
// category whose own name holds "/" is found by comparing whole paths.
Match Find(const std::vector<Node>& nodes, const std::vector<std::string>& names);

// The first tag with the name, trimmed and compared in any case.
std::optional<Tag> FindTag(const std::vector<Tag>& tags, std::string_view name);

}  // namespace qel::taxonomy

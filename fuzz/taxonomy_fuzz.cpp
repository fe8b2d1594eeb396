// Category paths and the taxonomy's answers as outside input. The input, split at NUL bytes,
// is: a category path as a user types it, the categories data, the tags data, the priority
// labels data, and a workspace slug; a Doer hands out the data by path.
//
// Properties: SplitPath gives one to three trimmed, non-empty names of at most 80 characters,
// or an "invalid category path" error quoting the argument; the tree lists each category at
// exactly once, every node under its parent with the parent's path before its own name; Find
// reports a match consistent with what it matched; FindTag finds a tag of that name; every
// record writes as JSON; an answer that does not decode names the request; and neither a
// slug nor an id adds a level to a request path.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "taxonomy/taxonomy.hpp"

using namespace qel;
using fuzz::require;

namespace {

class fuzzedDoer final : public taxonomy::Doer {
 public:
  std::string prefix;  // "/api/v1/workspaces/" and the escaped slug
  std::map<std::string, std::string, std::less<>> answers;  // last path segment to data
  Result<api::Envelope> Do(std::string_view method, std::string_view path, const api::Query&,
                           const std::optional<std::string>& body) override {
    require(fuzz::startsWith(path, prefix), "requests stay under the workspace", path);
    std::string_view rest = path.substr(prefix.size());
    // "/tags", "/tags/ID", "/tags/ID/merge", "/categories", "/categories/ID", ...
    std::size_t levels = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/'));
    require(levels >= 1 && levels <= 3, "ids add no level to the path", path);
    if (body) require(json::validate(*body).has_value(), "request bodies are JSON", *body);
    if (method == "DELETE") return api::Envelope{};
    std::string_view kind = rest.substr(1, rest.find('/', 1) - 1);
    auto it = answers.find(kind);
    return fuzz::envelope(method, path, it == answers.end() ? "" : it->second);
  }
};

template <class T>
void writes(const T& record) {
  json::Writer w;
  taxonomy::writeJSON(w, record);
  auto doc = w.take();
  require(doc && json::validate(*doc).has_value(), "records write as JSON");
}

void checkDecodeError(const ErrorPtr& err, std::string_view method) {
  std::string msg = err->message();
  require(fuzz::startsWith(msg, "unexpected response from " + std::string(method) +
                                    " /api/v1/workspaces/"),
          "undecodable answers name the request", msg);
}

void checkSplit(std::string_view path) {
  auto names = taxonomy::SplitPath(path);
  if (!names) {
    require(is(names.error(), taxonomy::ErrInvalidPath), "path errors wrap the sentinel");
    require(fuzz::startsWith(names.error()->message(),
                             "invalid category path " + text::quote(path) + ": "),
            "path errors quote the argument", names.error()->message());
    return;
  }
  require(!names->empty() && names->size() <= taxonomy::kMaxLevels, "one to three levels");
  for (const auto& n : *names) {
    require(!n.empty() && text::trimSpace(n) == n, "names trimmed and non-empty", n);
    require(text::runeCount(n) <= taxonomy::kMaxNameLength, "names at most 80 characters", n);
    require(n.find('/') == std::string::npos, "names hold no slash", n);
  }
}

void checkTree(const std::vector<taxonomy::Node>& nodes, std::size_t categories,
               std::string_view slug) {
  require(nodes.size() == categories, "each category exactly once");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    require(n.Workspace == slug, "nodes carry the slug");
    require(n.Depth >= 1, "depth from 1");
    if (n.Depth == 1) {
      // Also a category whose parent is missing, or the first of a circle of them.
      require(n.Path == n.Name, "a top-level path is the name");
      continue;
    }
    // The parent is the nearest earlier node one level up (pre-order).
    std::size_t j = i;
    while (j > 0 && nodes[j - 1].Depth != n.Depth - 1) --j;
    require(j > 0, "a parent before its children");
    const auto& parent = nodes[j - 1];
    require(n.ParentID && *n.ParentID == parent.ID, "under its own parent");
    require(n.Path == parent.Path + "/" + n.Name, "path is the parent's path and the name");
  }
}

void checkFind(const std::vector<taxonomy::Node>& nodes, std::string_view path) {
  auto names = taxonomy::SplitPath(path);
  if (!names) return;
  auto m = taxonomy::Find(nodes, *names);
  if (m.found) {
    require(m.node.has_value() && m.levels == names->size(), "found: the whole path");
    bool byLevels = m.node->Depth == static_cast<std::int64_t>(names->size()) &&
                    text::equalFold(m.node->Name, names->back());
    bool byPath = text::equalFold(m.node->Path, text::join(*names, "/"));
    require(byLevels || byPath, "found node matches the path");
  } else {
    require(m.levels < names->size(), "not found: fewer levels");
    require(m.node.has_value() == (m.levels > 0), "a node exactly when a level matched");
    if (m.node) require(m.node->Depth == static_cast<std::int64_t>(m.levels), "node's depth");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::splitNul(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(std::max<std::size_t>(parts.size(), 5));
  const std::string& path = parts[0];
  std::string slug = parts[4].empty() ? "me" : parts[4];

  checkSplit(path);

  auto doer = std::make_shared<fuzzedDoer>();
  doer->prefix = "/api/v1/workspaces/" + api::escapePathSegment(slug);
  doer->answers = {{"categories", parts[1]}, {"tags", parts[2]}, {"priority_labels", parts[3]}};
  taxonomy::Workspace ws{doer, slug};

  if (auto nodes = ws.Categories()) {
    auto flat = json::decode<std::vector<taxonomy::Category>>(parts[1]);
    require(flat.has_value(), "the tree comes from a decodable list");
    checkTree(*nodes, flat->size(), slug);
    checkFind(*nodes, path);
    for (const auto& n : *nodes) writes(n);
  } else {
    checkDecodeError(nodes.error(), "GET");
  }

  if (auto tags = ws.Tags()) {
    for (const auto& t : *tags) {
      require(t.Workspace == slug, "tags carry the slug");
      writes(t);
    }
    if (auto t = taxonomy::FindTag(*tags, path)) {
      require(text::equalFold(t->Name, text::trimSpace(path)), "FindTag finds that name");
    }
  } else {
    checkDecodeError(tags.error(), "GET");
  }

  if (auto labels = ws.PriorityLabels()) {
    for (const auto& l : *labels) writes(l);
  } else {
    checkDecodeError(labels.error(), "GET");
  }

  // Writes with ids and names from the input: answers come from the tags or categories data.
  if (auto t = ws.RenameTag(path, slug)) {
    require(t->Workspace == slug, "a written tag carries the slug");
  } else if (path.empty()) {
    require(t.error()->message() == "unexpected tag data: no tag id", "no write without an id");
  } else {
    checkDecodeError(t.error(), "PATCH");
  }
  (void)ws.MergeTag(path, parts[3]);
  (void)ws.CreateTag(path, parts[3]);
  (void)ws.CreateCategory(path, parts[3].empty() ? std::nullopt
                                                 : std::optional<std::string_view>(parts[3]));
  (void)ws.RenameCategory(parts[3], path);
  // A delete reads no answer; one without an id sends nothing.
  require(ws.DeleteTag(path).has_value() == !path.empty(), "a tag delete fails only without id");
  require(ws.DeleteCategory(path).has_value() == !path.empty(),
          "a category delete fails only without id");
  return 0;
}

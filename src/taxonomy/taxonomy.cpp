#include "taxonomy/taxonomy.hpp"

#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "base/text.hpp"

namespace qel::taxonomy {

const ErrorPtr ErrInvalidPath = newError("invalid category path");

// --- records -------------------------------------------------------------------------------

Result<void> read(const json::Value& v, Category& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (json::keyIs(k, "id")) return json::read(m, out.ID);
    if (json::keyIs(k, "name")) return json::read(m, out.Name);
    if (json::keyIs(k, "parent_id")) return json::read(m, out.ParentID);
    if (json::keyIs(k, "position")) return json::read(m, out.Position);
    return {};
  });
}

Result<void> read(const json::Value& v, Tag& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (json::keyIs(k, "id")) return json::read(m, out.ID);
    if (json::keyIs(k, "name")) return json::read(m, out.Name);
    if (json::keyIs(k, "color")) return json::read(m, out.Color);
    return {};
  });
}

Result<void> read(const json::Value& v, PriorityLabel& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (json::keyIs(k, "rank")) return json::read(m, out.Rank);
    if (json::keyIs(k, "label")) return json::read(m, out.Label);
    if (json::keyIs(k, "color")) return json::read(m, out.Color);
    return {};
  });
}

namespace {

void categoryMembers(json::Writer& w, const Category& c) {
  w.key("id").string(std::string_view(c.ID));
  w.key("name").string(std::string_view(c.Name));
  w.key("parent_id").string(c.ParentID);
  w.key("position").integer(c.Position);
}

}  // namespace

void writeJSON(json::Writer& w, const Category& c) {
  w.beginObject();
  categoryMembers(w, c);
  w.endObject();
}

void writeJSON(json::Writer& w, const Node& n) {
  w.beginObject();
  categoryMembers(w, n);
  w.key("path").string(std::string_view(n.Path));
  w.key("depth").integer(n.Depth);
  w.key("workspace").string(std::string_view(n.Workspace));
  w.endObject();
}

void writeJSON(json::Writer& w, const Tag& t) {
  w.beginObject();
  w.key("id").string(std::string_view(t.ID));
  w.key("name").string(std::string_view(t.Name));
  w.key("color").string(t.Color);
  w.key("workspace").string(std::string_view(t.Workspace));
  w.endObject();
}

void writeJSON(json::Writer& w, const PriorityLabel& p) {
  w.beginObject();
  w.key("rank").integer(p.Rank);
  w.key("label").string(std::string_view(p.Label));
  w.key("color").string(p.Color);
  w.key("workspace").string(std::string_view(p.Workspace));
  w.endObject();
}

// --- requests ------------------------------------------------------------------------------

namespace {

using Members = std::vector<std::pair<std::string_view, std::string_view>>;

// A request body of text members, given in the order they are to be written (sorted by
// key, as the API client writes its bodies).
Result<std::string> body(const Members& members) {
  json::Writer w;
  w.beginObject();
  for (const auto& [k, v] : members) w.key(k).string(v);
  w.endObject();
  return w.take();
}

// Sends one request; its failure comes back unchanged.
Result<api::Envelope> send(const Workspace& ws, std::string_view method, const std::string& path,
                           const std::optional<std::string>& payload) {
  return ws.Client->Do(method, path, api::Query{}, payload);
}

// Sends one request and decodes the answer's data into a T.
template <class T>
Result<T> call(const Workspace& ws, std::string_view method, const std::string& path,
               const std::optional<std::string>& payload) {
  auto env = QEL_TRY(send(ws, method, path, payload));
  auto decoded = json::decode<T>(env.Data);
  if (!decoded) {
    return fail(errorf("unexpected response from {} {}: {}", method, path, decoded.error()));
  }
  return std::move(*decoded);
}

// The three tag writes: the answer's tag, carrying the handle's slug.
Result<Tag> tagWrite(const Workspace& ws, std::string_view method, const std::string& path,
                     const Members& members) {
  auto payload = QEL_TRY(body(members));
  auto tag = QEL_TRY(call<Tag>(ws, method, path, payload));
  tag.Workspace = ws.Slug;
  return tag;
}

// Categories nest a few levels deep. A list whose parents chain further than the JSON layer
// lets any document nest is malformed; it would also cost memory quadratic in the chain's
// length, since every node carries its whole path.
constexpr std::int64_t kMaxTreeDepth = static_cast<std::int64_t>(json::kMaxDepth);

// Tree's walk, without recursion, so that no chain of parents can exhaust the stack. False
// as soon as a category lies deeper than maxDepth. Every category is placed once: one whose
// parent is not in the list is a top-level entry, and so is the first (in list order) of
// categories whose parents only lead round in a circle, with the rest of the circle under it.
bool buildTree(const std::vector<Category>& categories, std::string_view slug,
               std::int64_t maxDepth, std::vector<Node>& out) {
  std::set<std::string_view> ids;
  for (const auto& c : categories) ids.insert(c.ID);
  // The empty text keys the top level: a null parent_id and an empty one mean the same.
  std::map<std::string_view, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const auto& id = categories[i].ParentID;
    std::string_view parent = id && ids.contains(*id) ? std::string_view(*id) : "";
    children[parent].push_back(i);
  }

  out.clear();
  out.reserve(categories.size());
  std::vector<bool> placed(categories.size(), false);
  // Each group is walked once, so ids repeated or pointing in a circle cannot loop.
  std::set<std::string_view> walked;
  struct level {
    const std::vector<std::size_t>* group;
    std::size_t next;
    std::string prefix;
    std::int64_t depth;
  };
  std::vector<level> stack;
  auto enter = [&](std::string_view parent, std::string prefix, std::int64_t depth) {
    if (!walked.insert(parent).second) return;
    auto group = children.find(parent);
    if (group != children.end()) stack.push_back({&group->second, 0, std::move(prefix), depth});
  };
  auto walk = [&]() {
    while (!stack.empty()) {
      level& at = stack.back();
      if (at.next == at.group->size()) {
        stack.pop_back();
        continue;
      }
      if (at.depth > maxDepth) return false;
      std::size_t i = (*at.group)[at.next++];
      if (placed[i]) continue;
      placed[i] = true;
      const Category& c = categories[i];
      Node n = makeNode(c, at.prefix + c.Name, at.depth, std::string(slug));
      std::string prefix = n.Path + "/";
      std::int64_t depth = at.depth + 1;
      out.push_back(std::move(n));
      // The children come next, before the next sibling: depth-first, pre-order.
      enter(c.ID, std::move(prefix), depth);
    }
    return true;
  };
  enter("", "", 1);
  if (!walk()) return false;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (placed[i]) continue;
    std::vector<std::size_t> alone{i};
    stack.push_back({&alone, 0, "", 1});
    if (!walk()) return false;
  }
  return true;
}

}  // namespace

Result<void> known(std::string_view kind, std::string_view id) {
  if (id.empty()) return fail(errorf("unexpected {} data: no {} id", kind, kind));
  return {};
}

std::string Workspace::path(std::initializer_list<std::string_view> segments) const {
  std::string p = "/api/v1/workspaces/" + api::escapePathSegment(Slug);
  for (auto seg : segments) {
    p += '/';
    p += api::escapePathSegment(seg);
  }
  return p;
}

Result<std::vector<Tag>> Workspace::Tags() const {
  auto tags = QEL_TRY(call<std::vector<Tag>>(*this, "GET", path({"tags"}), std::nullopt));
  for (auto& t : tags) t.Workspace = Slug;
  return tags;
}

Result<Tag> Workspace::CreateTag(std::string_view name, std::string_view color) const {
  Members m;
  if (!color.empty()) m.emplace_back("color", color);
  m.emplace_back("name", name);
  return tagWrite(*this, "POST", path({"tags"}), m);
}

Result<Tag> Workspace::RenameTag(std::string_view id, std::string_view name) const {
  QEL_CHECK(known("tag", id));
  return tagWrite(*this, "PATCH", path({"tags", id}), {{"name", name}});
}

Result<Tag> Workspace::MergeTag(std::string_view id, std::string_view intoID) const {
  QEL_CHECK(known("tag", id));
  QEL_CHECK(known("tag", intoID));
  return tagWrite(*this, "POST", path({"tags", id, "merge"}), {{"into_id", intoID}});
}

Result<void> Workspace::DeleteTag(std::string_view id) const {
  QEL_CHECK(known("tag", id));
  QEL_CHECK(send(*this, "DELETE", path({"tags", id}), std::nullopt));
  return {};
}

Result<std::vector<Node>> Workspace::Categories() const {
  auto cats =
      QEL_TRY(call<std::vector<Category>>(*this, "GET", path({"categories"}), std::nullopt));
  std::vector<Node> nodes;
  if (!buildTree(cats, Slug, kMaxTreeDepth, nodes)) {
    return fail(errorf("unexpected response from GET {}: categories nest deeper than {} levels",
                       path({"categories"}), kMaxTreeDepth));
  }
  return nodes;
}

Result<Category> Workspace::CreateCategory(std::string_view name,
                                           std::optional<std::string_view> parentID) const {
  Members m{{"name", name}};
  if (parentID) {
    QEL_CHECK(known("category", *parentID));
    m.emplace_back("parent_id", *parentID);
  }
  auto payload = QEL_TRY(body(m));
  return call<Category>(*this, "POST", path({"categories"}), payload);
}

Result<Category> Workspace::RenameCategory(std::string_view id, std::string_view name) const {
  QEL_CHECK(known("category", id));
  auto payload = QEL_TRY(body({{"name", name}}));
  return call<Category>(*this, "PATCH", path({"categories", id}), payload);
}

Result<void> Workspace::DeleteCategory(std::string_view id) const {
  QEL_CHECK(known("category", id));
  QEL_CHECK(send(*this, "DELETE", path({"categories", id}), std::nullopt));
  return {};
}

Result<std::vector<PriorityLabel>> Workspace::PriorityLabels() const {
  auto labels = QEL_TRY(
      call<std::vector<PriorityLabel>>(*this, "GET", path({"priority_labels"}), std::nullopt));
  for (auto& l : labels) l.Workspace = Slug;
  return labels;
}

// --- tree and paths ------------------------------------------------------------------------

std::vector<Node> Tree(const std::vector<Category>& categories, std::string_view slug) {
  std::vector<Node> out;
  buildTree(categories, slug, std::numeric_limits<std::int64_t>::max(), out);
  return out;
}

Result<std::vector<std::string>> SplitPath(std::string_view path) {
  std::string_view s = text::trimSpace(path);
  if (s.starts_with('/')) s.remove_prefix(1);
  std::vector<std::string> names;
  for (const auto& piece : text::split(s, '/')) {
    std::string_view name = text::trimSpace(piece);
    if (name.empty()) {
      return fail(
          errorf("{} {}: every level needs a name (A/B/C)", ErrInvalidPath, text::quote(path)));
    }
    if (text::runeCount(name) > kMaxNameLength) {
      return fail(errorf("{} {}: a name is at most {} characters", ErrInvalidPath,
                         text::quote(path), kMaxNameLength));
    }
    names.emplace_back(name);
  }
  if (names.size() > kMaxLevels) {
    return fail(errorf("{} {}: categories are at most {} levels deep", ErrInvalidPath,
                       text::quote(path), kMaxLevels));
  }
  return names;
}

namespace {

// Level by level: at level i the first node of depth i+1 with that name (any case) under
// the node matched at level i-1. Stops at the first level without a match.
Match walk(const std::vector<Node>& nodes, const std::vector<std::string>& names) {
  const Node* reached = nullptr;
  std::size_t level = 0;
  for (; level < names.size(); ++level) {
    const Node* hit = nullptr;
    for (const auto& n : nodes) {
      if (n.Depth != static_cast<std::int64_t>(level + 1)) continue;
      if (!text::equalFold(n.Name, names[level])) continue;
      if (level > 0 && (!n.ParentID || *n.ParentID != reached->ID)) continue;
      hit = &n;
      break;
    }
    if (!hit) break;
    reached = hit;
  }
  Match m;
  if (reached) m.node = *reached;
  m.levels = level;
  m.found = reached && level == names.size();
  return m;
}

}  // namespace

Match Find(const std::vector<Node>& nodes, const std::vector<std::string>& names) {
  Match m = walk(nodes, names);
  if (m.found || names.empty()) return m;
  // A category whose own name holds "/" is out of the walk's reach.
  const std::string whole = text::join(names, "/");
  for (const auto& n : nodes) {
    if (text::equalFold(n.Path, whole)) return Match{n, names.size(), true};
  }
  return m;
}

std::optional<Tag> FindTag(const std::vector<Tag>& tags, std::string_view name) {
  std::string_view want = text::trimSpace(name);
  for (const auto& t : tags) {
    if (text::equalFold(t.Name, want)) return t;
  }
  return std::nullopt;
}

}  // namespace qel::taxonomy

// /api/v1/workspaces and a workspace's taxonomy: tags, categories (a tree at most three levels
// deep) and priority labels. Reading needs membership; adding a tag any role but viewer; every
// other change the manage_taxonomy right (admins).

#include <fmt/format.h>

#include <algorithm>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// Serves the workspace list and, under one workspace, its tags, categories and priority labels.
// taxonomyRoute resolves the workspace through the caller's membership, then passes it on by the
// third path segment; the number of segments tells a collection from a single item. Helpers that
// check something return a Refusal, and a filled one is sent back at once as the reply. Each
// handler changes State only after its last check has passed, so a refused request leaves tags,
// categories and tasks as they were.
constexpr int64_t kMaxCategoryDepth = 3;
constexpr std::size_t kMaxName = 80;

Reply methodNotAllowed() {
  return problem(405, "method_not_allowed", "Method not allowed", "");
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "é" is C3 A9:
// C3 counts, A9 masks to 80 and does not, giving 1.
std::size_t codePoints(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// The "name" member of a body: trimmed, not blank, not too long.
Refusal nameOf(const Json& body, std::string& out) {
  auto it = body.find("name");
  if (it == body.end() || !it->is_string() || trimmed(it->get<std::string>()).empty()) {
    return invalid("invalid", "name", "must not be blank");
  }
  // out is filled before the length check, so it is only meaningful when nothing is refused.
  // Surrounding spaces don't count towards the limit: 80 characters pass, 81 do not.
  out = trimmed(it->get<std::string>());
  if (codePoints(out) > kMaxName)
    return invalid("invalid", "name", fmt::format("is at most {} characters", kMaxName));
  return std::nullopt;
}

bool isColor(std::string_view s) {
  // The size test comes first so that s[0] exists even for empty input. "#1a2B3c" passes; the
  // short form "#abc" has 4 characters and fails.
  return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char ch) {
           return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
         });
}

Reply tagTaken(std::string_view name, const Workspace& ws) {
  return invalid("tag_name_taken", "name",
                 fmt::format("a tag \"{}\" exists in {} already", name, ws.slug));
}

Reply categoryTaken(std::string_view name, const Workspace& ws) {
  return invalid(
      "category_name_taken", "name",
      fmt::format("a category \"{}\" exists at that level in {} already", name, ws.slug));
}

Reply tagsRoute(State& st, const Call& c, Workspace& ws) {
  auto n = c.segs.size();
  if (n == 3 && c.method == "GET") {
    if (auto r = needScope(c, kRead)) return *r;
    auto list = st.tagsOf(ws.id);
    // Names that fold to the same text keep the order tagsOf gave them.
    std::stable_sort(list.begin(), list.end(),
                     [](const Tag* a, const Tag* b) { return fold(a->name) < fold(b->name); });
    Json data = Json::array();
    for (auto* t : list) data.push_back(tagJson(*t));
    Json meta{{"total", static_cast<int64_t>(list.size())}};
    return envelope(data, &meta);
  }
  if (n == 3 && c.method == "POST") {
    if (auto r = canWriteTasks(st, c, ws)) return *r;
    Json body;
    if (auto r = parseBody(c, body)) return *r;
    std::string name;
    if (auto r = nameOf(body, name)) return *r;
    std::optional<std::string> color;
    // A null color counts as no color, the same as leaving it out.
    if (auto it = body.find("color"); it != body.end() && !it->is_null()) {
      if (!it->is_string() || !isColor(it->get<std::string>())) {
        return invalid("invalid", "color", "must be #rrggbb");
      }
      color = it->get<std::string>();
    }
    if (st.tagByName(ws.id, name) != nullptr) return tagTaken(name, ws);
    return envelope(tagJson(st.createTag(ws.id, name, color)), nullptr, 201);
  }
  if (n < 4 || n > 5) return notFound("no such endpoint");

  // The lookup may yield null or another workspace's tag. That is reported only after the rights
  // check, so a caller without the right gets the same refusal whether or not the id exists.
  Tag* tag = st.tag(c.segs[3]);
  if (n == 5 && c.segs[4] != "merge") return notFound("no such endpoint");
  bool known =
      (n == 4 && (c.method == "PATCH" || c.method == "DELETE")) || (n == 5 && c.method == "POST");
  if (!known) return methodNotAllowed();
  if (auto r = canManageTaxonomy(st, c, ws)) return *r;
  // Tags are looked up by id alone, so this comparison keeps a tag of another workspace from being
  // changed through this one's path.
  if (tag == nullptr || tag->workspaceId != ws.id) {
    return notFound(fmt::format("no tag {} in {}", c.segs[3], ws.slug));
  }
  if (c.method == "DELETE") {
    st.deleteTag(tag->id);
    return noContent();
  }
  Json body;
  if (auto r = parseBody(c, body)) return *r;
  if (c.method == "PATCH") {
    std::string name;
    if (auto r = nameOf(body, name)) return *r;
    auto* other = st.tagByName(ws.id, name);
    // Finding the tag itself is no clash, so saving a tag under its present name succeeds.
    if (other != nullptr && other != tag) return tagTaken(name, ws);
    tag->name = name;
    return envelope(tagJson(*tag));
  }
  auto into = body.find("into_id");
  if (into == body.end() || !into->is_string())
    return invalid("invalid", "into_id", "must be a tag id");
  Tag* target = st.tag(into->get<std::string>());
  if (target == nullptr || target->workspaceId != ws.id) {
    return invalid("unknown_tag", "into_id",
                   fmt::format("no tag {} in {}", into->get<std::string>(), ws.slug));
  }
  // Without this, the loop below would find the target already present, strip the tag from its
  // tasks, and the tag would then be deleted.
  if (target == tag) return invalid("invalid", "into_id", "cannot merge a tag into itself");
  // Both ids are copied because the pointers are not relied on once deleteTag has run; the reply
  // looks the target up again.
  auto fromId = tag->id;
  auto intoId = target->id;
  // Covers tasks in the trash too. Merging B into D turns [A, B, C] into [A, D, C], keeping the
  // position, and [A, B, D] into [A, D], so D is not listed twice.
  for (auto& t : st.tasks) {
    auto it = std::find(t.tagIds.begin(), t.tagIds.end(), fromId);
    if (it == t.tagIds.end()) continue;
    if (std::find(t.tagIds.begin(), t.tagIds.end(), intoId) == t.tagIds.end()) {
      *it = intoId;
    } else {
      t.tagIds.erase(it);
    }
    st.touch(t);
  }
  st.deleteTag(fromId);
  return envelope(tagJson(*st.tag(intoId)));
}

// Two empty parents compare equal, so top-level categories are siblings of each other. The same
// name may occur under different parents. except leaves out the category being renamed, which
// would otherwise clash with itself.
bool siblingNamed(State& st, const Workspace& ws, const std::optional<std::string>& parentId,
                  std::string_view name, const Category* except) {
  for (auto* cat : st.categoriesOf(ws.id)) {
    if (cat != except && cat->parentId == parentId && sameFolded(cat->name, name)) return true;
  }
  return false;
}

Reply categoriesRoute(State& st, const Call& c, Workspace& ws) {
  auto n = c.segs.size();
  if (n == 3 && c.method == "GET") {
    if (auto r = needScope(c, kRead)) return *r;
    Json data = Json::array();
    for (auto* cat : st.categoriesOf(ws.id)) data.push_back(categoryJson(*cat));
    Json meta{{"total", data.size()}};
    return envelope(data, &meta);
  }
  if (n == 3 && c.method == "POST") {
    if (auto r = canManageTaxonomy(st, c, ws)) return *r;
    Json body;
    if (auto r = parseBody(c, body)) return *r;
    std::string name;
    if (auto r = nameOf(body, name)) return *r;
    std::optional<std::string> parentId;
    if (auto it = body.find("parent_id"); it != body.end() && !it->is_null()) {
      // A parent_id that is not a string ends up as null and gets the same answer as an unknown
      // id.
      auto* parent = it->is_string() ? st.category(it->get<std::string>()) : nullptr;
      if (parent == nullptr || parent->workspaceId != ws.id) {
        return invalid("unknown_category", "parent_id",
                       fmt::format("no such category in {}", ws.slug));
      }
      // The parent's depth is tested because the child sits one level lower: a parent at depth 2
      // is accepted, one at 3 is refused.
      if (st.depth(*parent) >= kMaxCategoryDepth) {
        return invalid("too_deep", "parent_id",
                       fmt::format("categories are at most {} levels deep", kMaxCategoryDepth));
      }
      parentId = parent->id;
    }
    if (siblingNamed(st, ws, parentId, name, nullptr)) return categoryTaken(name, ws);
    return envelope(categoryJson(st.createCategory(ws.id, name, parentId)), nullptr, 201);
  }
  if (n != 4) return notFound("no such endpoint");
  if (c.method != "PATCH" && c.method != "DELETE") return methodNotAllowed();
  if (auto r = canManageTaxonomy(st, c, ws)) return *r;
  Category* cat = st.category(c.segs[3]);
  if (cat == nullptr || cat->workspaceId != ws.id) {
    return notFound(fmt::format("no category {} in {}", c.segs[3], ws.slug));
  }
  if (c.method == "DELETE") {
    for (auto* other : st.categoriesOf(ws.id)) {
      // Direct children are enough to look at, since anything deeper hangs from one of them.
      if (other->parentId == cat->id) {
        return problem(422, "has_subcategories", "Category has subcategories",
                       fmt::format("\"{}\" has subcategories; delete those first", cat->name));
      }
    }
    st.deleteCategory(cat->id);
    return noContent();
  }
  Json body;
  if (auto r = parseBody(c, body)) return *r;
  std::string name;
  if (auto r = nameOf(body, name)) return *r;
  // A rename leaves the parent alone, so only the present siblings matter and the depth needs no
  // new check.
  if (siblingNamed(st, ws, cat->parentId, name, cat)) return categoryTaken(name, ws);
  cat->name = name;
  return envelope(categoryJson(*cat));
}

}  // namespace

Reply workspacesRoute(State& st, const Call& c) {
  if (c.method != "GET") return methodNotAllowed();
  if (auto r = needScope(c, kRead)) return *r;
  Json data = Json::array();
  for (const auto& ws : st.workspaces) {
    // Workspaces where the user has no role are skipped, and the total counts only those listed.
    if (st.role(ws, c.user->id)) data.push_back(workspaceJson(st, ws, *c.user));
  }
  Json meta{{"total", data.size()}};
  return envelope(data, &meta);
}

Reply taxonomyRoute(State& st, const Call& c) {
  if (c.segs.size() < 3) return notFound("no such endpoint");
  Workspace* ws = nullptr;
  // Fills ws or refuses, so ws can be dereferenced from here on. The size test above makes
  // segments 1 and 2 readable.
  if (auto r = memberWorkspace(st, c, c.segs[1], ws)) return *r;
  const auto& kind = c.segs[2];
  if (kind == "tags") return tagsRoute(st, c, *ws);
  if (kind == "categories") return categoriesRoute(st, c, *ws);
  // A longer path under priority_labels falls through to the final not-found reply.
  if (kind == "priority_labels" && c.segs.size() == 3) {
    if (c.method != "GET") return methodNotAllowed();
    if (auto r = needScope(c, kRead)) return *r;
    Json data = Json::array();
    for (const auto& l : ws->priorityLabels) {
      data.push_back(Json{{"rank", l.rank},
                          {"label", l.label},
                          {"color", l.color ? Json(*l.color) : Json(nullptr)}});
    }
    return envelope(data);
  }
  return notFound("no such endpoint");
}

}  // namespace qel::devserver

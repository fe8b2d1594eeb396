// category: lists and changes a workspace's category tree.

#include <optional>

#include "base/text.hpp"
#include "cli/commands/commands.hpp"
#include "cli/lookups.hpp"
#include "cli/subcommand.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// Runs qel category: lists category trees and adds, renames or deletes categories. The first word
// picks the subcommand with its flags and arguments, and the local checks come before any tree is
// fetched. The changes then share one read of the tree, in which the path is looked up; rename and
// rm act by ID on the node found, while add creates what is missing level by level. Results are
// printed through list or changed.
const std::string_view kCategoryUsage =
    R"usage(Usage: qel category <ls|add|rename|rm> [flags] [arguments]

Lists and changes a workspace's categories, a tree at most three levels deep. A category
is named by its path, "Home/Garden/Roses", compared in any case.

  qel category ls                  the tree, indented (--json: flat, with path and depth)
  qel category add A/B/C           creates the levels that are missing, reuses the others
  qel category rename PATH NAME    renames the last level of PATH
  qel category rm PATH --confirm   deletes a category without subcategories

Changing categories needs an admin (manage_taxonomy); a refusal exits 3.

Flags:
  -w, --workspace SLUG  the workspace; ls lists every one of yours without it, a change
                        goes to your inbox (or to the only workspace the token reaches)
  --json                print the result as JSON
  --confirm             rm: required, the deletion cannot be undone
)usage";

namespace {

// The JSON result of category add.
struct addedCategory {
  taxonomy::Node category;
  std::vector<taxonomy::Node> created;
};

// The created member is written even when empty, so a path that existed already gives an empty
// array.
void writeJSON(json::Writer& w, const addedCategory& r) {
  w.beginObject();
  w.key("category");
  taxonomy::writeJSON(w, r.category);
  w.key("created").beginArray();
  for (const auto& n : r.created) taxonomy::writeJSON(w, n);
  w.endArray();
  w.endObject();
}

// An error of category add that also names the levels it created before.
ErrorPtr createdBefore(std::string_view slug, const std::vector<taxonomy::Node>& created,
                       ErrorPtr err) {
  // Levels made earlier in the same run are not removed on failure, so the error has to name them;
  // with none, it passes through unchanged.
  if (created.empty()) return err;
  std::vector<std::string> paths;
  for (const auto& n : created) paths.push_back(text::quote(n.Path));
  return errorf("created category {} in {}, then: {}", text::join(paths, ", "), slug, err);
}

// Creates the missing levels of a path, top down, reusing every level that exists. A level
// that another client creates meanwhile is taken from a fresh read of the tree.
Result<void> addCategory(const app& a, const taxonomyFlags& f, const taxonomy::Workspace& ws,
                         const std::vector<taxonomy::Node>& tree,
                         const std::vector<std::string>& names) {
  auto m = taxonomy::Find(tree, names);
  if (m.found) {
    return changed(a, f, addedCategory{*m.node, {}}, "category {} already exists in {}",
                   text::quote(m.node->Path), ws.Slug);
  }
  std::optional<taxonomy::Node> parent = m.node;
  std::vector<taxonomy::Node> created;
  // m.levels is how many leading levels exist, and m.node the deepest of them. For
  // Home/Garden/Roses with only Home present, j runs from 2 to 3 and Garden is created under Home.
  for (std::size_t j = m.levels + 1; j <= names.size(); ++j) {
    auto cat = ws.CreateCategory(
        names[j - 1], parent ? std::optional<std::string_view>(parent->ID) : std::nullopt);
    if (!cat) {
      if (!refusedWith(cat.error(), "category_name_taken")) {
        return fail(createdBefore(ws.Slug, created, cat.error()));
      }
      auto fresh = ws.Categories();
      if (!fresh) return fail(createdBefore(ws.Slug, created, fresh.error()));
      // The first j names are the path down to the level in dispute. If the fresh tree lacks it
      // too, the original refusal is reported.
      auto upTo = std::vector<std::string>(names.begin(), names.begin() + j);
      auto again = taxonomy::Find(*fresh, upTo);
      if (!again.found) return fail(createdBefore(ws.Slug, created, cat.error()));
      // The level becomes the parent of the next one but is left out of created, since this run
      // did not make it.
      parent = std::move(again.node);
      continue;
    }
    // The path uses the name from the service's reply, not the one typed, and j doubles as the
    // depth because it counts levels from 1.
    auto path = parent ? parent->Path + "/" + cat->Name : cat->Name;
    auto n = taxonomy::makeNode(*cat, std::move(path), static_cast<std::int64_t>(j), ws.Slug);
    created.push_back(n);
    parent = std::move(n);
  }
  // created is still empty when other clients made every missing level meanwhile; the message then
  // says found.
  return changed(a, f, addedCategory{*parent, created}, "{} category {} in {}",
                 created.empty() ? "found" : "created", text::quote(parent->Path), ws.Slug);
}

}  // namespace

namespace {

constexpr std::string_view kWords[] = {"ls", "add", "rename", "rm"};

// What each subcommand accepts: every one takes --confirm, which all but rm refuse once parsed.
struct categoryOptions {
  explicit categoryOptions(std::string_view word)
      : f(newTaxonomyFlags("category " + std::string(word), positional(word))) {}
  taxonomyFlags f;
  // Has to be declared after f, as it refers to a flag registered in f's set.
  bool& confirm = f.fs.boolean({.name = "confirm"});

 private:
  static std::vector<positionalDecl> positional(std::string_view word) {
    if (word == "ls") return {};
    return {{0, serviceValues::categories}};
  }
};

}  // namespace

const std::span<const std::string_view> kCategorySubcommands = kWords;

FlagSet categoryFlags(std::string_view subcommand) {
  return categoryOptions(subcommand).f.fs;
}

Result<void> category(app& a, const Args& args) {
  auto sub = QEL_TRY(subcommand(args, kCategorySubcommands));
  const std::string& w = sub.word;
  categoryOptions o(w);
  const taxonomyFlags& f = o.f;
  const bool& confirm = o.confirm;
  std::vector<std::string_view> names;
  if (w == "add" || w == "rm") names = {"PATH"};
  if (w == "rename") names = {"PATH", "NAME"};
  auto pos = QEL_TRY(o.f.parse(sub.rest, names));
  if (w != "rm" && set(f.fs).contains("confirm")) {
    return fail(usageErr("unknown flag --confirm"));
  }

  if (w == "ls") {
    return list<taxonomy::Node>(
        a, f, [](const taxonomy::Workspace& ws) { return ws.Categories(); },
        [](const taxonomy::Node& n) {
          std::string indent;
          // Depth starts at 1, so a top level gets no indent and depth 3 gets four spaces.
          for (std::int64_t d = 1; d < n.Depth; ++d) indent += "  ";
          return indent + n.Name;
        },
        "No categories.");
  }

  auto levels = QEL_TRY(categoryPath(pos[0]));
  if (w == "rename" && pos[1].find('/') != std::string::npos) {
    return fail(
        usageErr("the new name must not contain \"/\": rename changes the last level only"));
  }
  // Refused before oneWith reads the tree, so a forgotten --confirm stops the run early.
  if (w == "rm" && !confirm) {
    return fail(usageErr("deleting a category cannot be undone: add --confirm"));
  }

  auto [ws, tree] = QEL_TRY(oneWith(a, f, &taxonomy::Workspace::Categories));
  if (w == "add") return addCategory(a, f, ws, tree, levels);

  auto node = QEL_TRY(findCategory(ws.Slug, tree, levels));
  if (w == "rm") {
    QEL_CHECK(ws.DeleteCategory(node.ID));
    return changed(a, f, node, "deleted category {} in {}", text::quote(node.Path), ws.Slug);
  }
  auto renamed = QEL_TRY(ws.RenameCategory(node.ID, pos[1]));
  // The old name is cut off the end of the path and the new one put there: Home/Garden has 11
  // characters, less 6 leaves Home/, and the new name Yard makes it Home/Yard.
  auto n = taxonomy::makeNode(
      renamed, node.Path.substr(0, node.Path.size() - node.Name.size()) + renamed.Name, node.Depth,
      ws.Slug);
  return changed(a, f, n, "renamed category {} to {} in {}", text::quote(node.Path),
                 text::quote(n.Path), ws.Slug);
}

}  // namespace qel::cli

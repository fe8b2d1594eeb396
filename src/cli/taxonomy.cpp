// Workspace resolution, the category and tag lookups of edit and add, and the tag, category
// and priority commands.

#include "cli/taxonomy.hpp"

#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "api/problem.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/commands.hpp"

namespace qel::cli {

// --- workspace resolution ------------------------------------------------------------------

namespace {

// Each handle gets its own ClientDoer, all made from the same shared client.
taxonomy::Workspace handle(const std::shared_ptr<api::Client>& c, std::string slug) {
  return taxonomy::Workspace{std::make_shared<taxonomy::ClientDoer>(c), std::move(slug)};
}

}  // namespace

Result<std::vector<taxonomy::Workspace>> scope(const app& a, const std::shared_ptr<api::Client>& c,
                                               std::string_view slug, Purpose purpose) {
  auto list = QEL_TRY(workspaces(a, *c));
  // An explicit slug wins over the purpose: listing and change both get just that workspace.
  if (!slug.empty()) {
    auto w = QEL_TRY(findWorkspace(list, slug));
    return std::vector{handle(c, w.Slug)};
  }
  // A change must land in one workspace. The first personal one in list order is taken, then a
  // sole workspace whatever its kind. With two or more and none personal, or with an empty list,
  // the user is asked to choose.
  if (purpose == Purpose::Change) {
    for (const auto& w : list) {
      if (w.Personal) return std::vector{handle(c, w.Slug)};
    }
    if (list.size() == 1) return std::vector{handle(c, list[0].Slug)};
    return fail(usageErr("choose a workspace with -w ({})", slugs(list)));
  }
  // For a listing, handles keep the order of the fetched list, and an empty list gives an empty
  // vector, not an error.
  std::vector<taxonomy::Workspace> all;
  all.reserve(list.size());
  for (const auto& w : list) all.push_back(handle(c, w.Slug));
  return all;
}

// Makes its own client and matches on the id, not the slug. The comparison is exact, and the
// handle is then built from the slug of the record found.
Result<taxonomy::Workspace> taskWorkspace(const app& a, std::string_view workspaceID) {
  auto c = QEL_TRY(client(a));
  auto list = QEL_TRY(workspaces(a, *c));
  for (const auto& w : list) {
    if (w.ID == workspaceID) return handle(c, w.Slug);
  }
  return fail(errorf("the task's workspace {} is not among yours ({})", workspaceID, slugs(list)));
}

// --- category paths and tags for tasks -----------------------------------------------------

bool noCategory(std::string_view value) {
  // " None " counts as none, but a blank value does not.
  return text::equalFold(text::trimSpace(value), "none");
}

Result<std::vector<std::string>> categoryPath(std::string_view path) {
  auto names = taxonomy::SplitPath(path);
  if (!names) {
    // A malformed path is the user's mistake, so only its message is kept and wrapped as a usage
    // error. Other errors pass through unchanged.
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
  // m.node can be set without a full match: addCategory() uses it as the deepest level that
  // exists. Test found, not node, or a parent would be returned in place of the missing category.
  if (m.found) return std::move(*m.node);
  return fail(errorf("no category {} in {}", text::quote(text::join(names, "/")), slug));
}

Result<std::string> categoryID(const app&, const taxonomy::Workspace& ws,
                               const std::vector<std::string>& names) {
  // Reads the tree anew on each call, so the id reflects the categories as they are now.
  auto nodes = QEL_TRY(ws.Categories());
  auto node = QEL_TRY(findCategory(ws.Slug, nodes, names));
  return node.ID;
}

namespace {

// Whether the service refused with this problem code.
bool refusedWith(const ErrorPtr& err, std::string_view code) {
  // An error that carries no api::Problem gives false, so it is never mistaken for a refusal with
  // a known code.
  auto p = find<api::Problem>(err);
  return p && p->Code == code;
}

}  // namespace

Result<void> createTags(const app& a, const taxonomy::Workspace& ws,
                        const std::vector<std::string>& names, std::string_view command) {
  // The tags are read once and the list is kept up to date by hand below, which saves a request
  // per name.
  auto have = QEL_TRY(ws.Tags());
  for (const auto& name : names) {
    if (taxonomy::FindTag(have, name)) continue;
    auto tag = ws.CreateTag(name, "");
    if (!tag) {
      // Created by someone else meanwhile: the service resolves the name when the task is
      // written.
      if (refusedWith(tag.error(), "tag_name_taken")) continue;
      // Any other refusal stops here. Tags created for earlier names stay, and the lines already
      // written to stderr tell the user which they are.
      return fail(tag.error());
    }
    a.err(fmt::format("qel {}: created tag {} in {}\n", command, text::quote(tag->Name), ws.Slug));
    // Without this, a name given twice would be sent to the service twice, since the list was read
    // before the loop.
    have.push_back(std::move(*tag));
  }
  return {};
}

Result<std::string> bodyJSON(const quickAddBody& body) {
  json::Writer w;
  w.beginObject();
  // Every value is written as a JSON string, also one that looks like a number.
  for (const auto& [k, v] : body) w.key(k).string(std::string_view(v));
  w.endObject();
  return w.take();
}

namespace {

struct preview {
  // Stays empty when the response has no workspace, which previewCategory() reports as an
  // unexpected response.
  std::optional<api::Workspace> workspace;
};

Result<void> read(const json::Value& v, preview& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    // Only this member is read. Other keys are accepted and ignored, so additions to the response
    // do not break decoding.
    if (json::keyIs(k, "workspace")) return json::read(m, out.workspace);
    return {};
  });
}

}  // namespace

Result<std::string> previewCategory(const app& a, const std::shared_ptr<api::Client>& c,
                                    const quickAddBody& body,
                                    const std::vector<std::string>& names) {
  auto payload = QEL_TRY(bodyJSON(body));
  // The service decides which workspace the quick-add line belongs to, and the category path has
  // to be looked up in that one. The preview therefore comes before the category lookup.
  auto env = QEL_TRY(c->Do("POST", "/api/v1/quick_add/preview", {}, payload));
  auto p = json::decode<preview>(env.Data);
  // Undecodable data and a missing workspace end in the same error, which quotes the data
  // received. The test also guards the dereference below.
  if (!p || !p->workspace) {
    return fail(errorf("unexpected quick-add preview response: {}", env.Data));
  }
  return categoryID(a, handle(c, p->workspace->Slug), names);
}

// --- the taxonomy command frame ------------------------------------------------------------

namespace {

std::string joinWords(std::initializer_list<std::string_view> words) {
  return text::join(std::vector<std::string>(words.begin(), words.end()), ", ");
}

}  // namespace

Result<picked> subcommand(const Args& args, std::initializer_list<std::string_view> words) {
  // The observer is told the words before the arguments are looked at, so it gets them even when
  // the call fails for lack of a subcommand.
  if (auto* o = argsObserver()) o->subcommands({words.begin(), words.size()});
  if (args.empty()) return fail(usageErr("expected a subcommand ({})", joinWords(words)));
  const std::string& first = args[0];
  if (first == "-h" || first == "--help" || first == "help") return fail(errHelp);
  for (auto w : words) {
    // The word is cut off the rest: "add Home" gives word "add" and rest "Home". The match is
    // exact, so "Add" is unknown.
    if (first == w) return picked{first, Args(args.begin() + 1, args.end())};
  }
  return fail(usageErr("unknown subcommand {} ({})", text::quote(first), joinWords(words)));
}

taxonomyFlags newTaxonomyFlags(std::string name) {
  FlagSet fs = newFlags(std::move(name));
  std::string& workspace = fs.text({"workspace", "w"});
  bool& asJSON = fs.boolean({"json"});
  // The struct holds references to values obtained from fs before the move. They stay usable only
  // as long as FlagSet keeps those values in place when moved.
  return taxonomyFlags{std::move(fs), workspace, asJSON};
}

Result<std::vector<std::string>> taxonomyFlags::parse(const Args& args,
                                                      const std::vector<std::string_view>& names) {
  auto pos = QEL_TRY(parseArgs(fs, args));
  // The counts must agree before the walk below, which steps through names in parallel with pos
  // without a bounds check of its own.
  if (pos.size() == names.size()) {
    auto name = names.begin();
    for (auto& p : pos) {
      // Trimmed in place, so callers get "Home" for " Home ". A value of spaces only becomes empty
      // and is refused under the name the usage gives it.
      p = std::string(text::trimSpace(p));
      if (p.empty()) return fail(usageErr("{} must not be empty", *name));
      ++name;
    }
    return pos;
  }
  if (names.size() > 0) {
    return fail(usageErr("expected {}",
                         text::join(std::vector<std::string>(names.begin(), names.end()), " ")));
  }
  // Here names is empty and the counts differ, so pos has a first element to quote.
  return fail(usageErr("unexpected argument {}", text::quote(pos[0])));
}

Result<taxonomy::Workspace> one(const app& a, const taxonomyFlags& f) {
  auto c = QEL_TRY(client(a));
  auto ws = QEL_TRY(scope(a, c, f.workspace, Purpose::Change));
  // A successful scope() for a change holds exactly one handle, so front() exists.
  return std::move(ws.front());
}

namespace {

// Lists the records of one or every workspace. Everything is fetched before anything is
// printed, so a failing workspace leaves standard output empty.
template <class T>
Result<void> list(const app& a, const taxonomyFlags& f,
                  const std::function<Result<std::vector<T>>(const taxonomy::Workspace&)>& fetch,
                  const std::function<std::string(const T&)>& line, std::string_view empty) {
  auto c = QEL_TRY(client(a));
  auto spaces = QEL_TRY(scope(a, c, f.workspace, Purpose::Listing));
  // Headings depend on whether -w was given, not on how many workspaces there are: a user with
  // just one still sees its slug as a heading when -w is left out.
  const bool headings = f.workspace.empty();
  const std::string indent = headings ? "  " : "";
  std::vector<T> all;
  std::string out;
  for (const auto& ws : spaces) {
    auto records = QEL_TRY(fetch(ws));
    if (headings) out += ws.Slug + ":\n";
    if (records.empty()) out += indent + std::string(empty) + "\n";
    for (const auto& r : records) out += indent + line(r) + "\n";
    // Moves the records away, so it has to come after the loop that formats them.
    std::move(records.begin(), records.end(), std::back_inserter(all));
  }
  if (f.asJSON) {
    json::Writer w;
    // JSON output is one flat array across the workspaces, without headings. No records give an
    // empty array, not the text in empty.
    w.beginArray();
    for (const auto& r : all) writeJSON(w, r);
    w.endArray();
    return marshalJSON(a, w);
  }
  a.out(out);
  return {};
}

// Prints the result of a change: the record as JSON, or one line of text.
template <class T, class... A>
Result<void> changed(const app& a, const taxonomyFlags& f, const T& value,
                     fmt::format_string<A...> message, A&&... args) {
  if (f.asJSON) {
    json::Writer w;
    // Found through the type of value: taxonomy types use the overloads in their own namespace,
    // and addedCategory uses the one defined further down. A new result type needs a writeJSON
    // beside it.
    writeJSON(w, value);
    return marshalJSON(a, w);
  }
  a.out(fmt::format(message, std::forward<A>(args)...) + "\n");
  return {};
}

// The workspace of a tag change and its tags.
struct tagged {
  taxonomy::Workspace ws;
  std::vector<taxonomy::Tag> list;
};

// Used by the changes that act on an existing tag. They need the id, and the user gives a name, so
// the list is read first and findTag() searches it.
Result<tagged> tags(const app& a, const taxonomyFlags& f) {
  auto ws = QEL_TRY(one(a, f));
  auto list = QEL_TRY(ws.Tags());
  return tagged{std::move(ws), std::move(list)};
}

Result<taxonomy::Tag> findTag(const tagged& t, std::string_view name) {
  if (auto tag = taxonomy::FindTag(t.list, name)) return std::move(*tag);
  // The error lists the tags that do exist, so a typing mistake can be corrected without a
  // separate listing.
  std::vector<std::string> names;
  for (const auto& tag : t.list) names.push_back(tag.Name);
  return fail(
      errorf("no tag {} in {} ({})", text::quote(name), t.ws.Slug, text::join(names, ", ")));
}

// --- priority ------------------------------------------------------------------------------

Result<void> priority(app& a, const Args& args) {
  // The word is required although there is only one: "qel priority" alone is a usage error.
  auto sub = QEL_TRY(subcommand(args, {"ls"}));
  auto f = newTaxonomyFlags("priority " + sub.word);
  QEL_CHECK(f.parse(sub.rest, {}));
  return list<taxonomy::PriorityLabel>(
      a, f, [](const taxonomy::Workspace& ws) { return ws.PriorityLabels(); },
      [](const taxonomy::PriorityLabel& p) { return fmt::format("{}  {}", p.Rank, p.Label); },
      "No priority labels.");
}

// --- tag -----------------------------------------------------------------------------------

Result<void> tag(app& a, const Args& args) {
  auto sub = QEL_TRY(subcommand(args, {"ls", "add", "rename", "rm", "merge"}));
  auto f = newTaxonomyFlags("tag " + sub.word);
  const std::string& w = sub.word;

  if (w == "ls") {
    QEL_CHECK(f.parse(sub.rest, {}));
    return list<taxonomy::Tag>(
        a, f, [](const taxonomy::Workspace& ws) { return ws.Tags(); },
        [](const taxonomy::Tag& t) { return t.Name; }, "No tags.");
  }
  if (w == "add") {
    // Flags special to a subcommand must be declared before f.parse(). The reference is bound now
    // and holds the user's value only after parsing.
    std::string& color = f.fs.text({"color"});
    auto pos = QEL_TRY(f.parse(sub.rest, {"NAME"}));
    auto ws = QEL_TRY(one(a, f));
    auto created = QEL_TRY(ws.CreateTag(pos[0], color));
    // Prints the name from the reply, not the argument, so the user sees the name as it was
    // stored.
    return changed(a, f, created, "created tag {} in {}", text::quote(created.Name), ws.Slug);
  }
  if (w == "rename") {
    auto pos = QEL_TRY(f.parse(sub.rest, {"OLD", "NEW"}));
    auto t = QEL_TRY(tags(a, f));
    auto old = QEL_TRY(findTag(t, pos[0]));
    // Changes address the tag by id. old is a copy from the list read before, so the message can
    // still show the former name.
    auto renamed = QEL_TRY(t.ws.RenameTag(old.ID, pos[1]));
    return changed(a, f, renamed, "renamed tag {} to {} in {}", text::quote(old.Name),
                   text::quote(renamed.Name), t.ws.Slug);
  }
  if (w == "rm") {
    bool& confirm = f.fs.boolean({"confirm"});
    auto pos = QEL_TRY(f.parse(sub.rest, {"NAME"}));
    // Checked before any request is made, so a forgotten --confirm costs nothing and deletes
    // nothing.
    if (!confirm) {
      return fail(
          usageErr("deleting a tag takes it off every task and cannot be undone: add --confirm"));
    }
    auto t = QEL_TRY(tags(a, f));
    auto doomed = QEL_TRY(findTag(t, pos[0]));
    QEL_CHECK(t.ws.DeleteTag(doomed.ID));
    // The record read before the deletion is what gets printed, in JSON mode too.
    return changed(a, f, doomed, "deleted tag {} in {}", text::quote(doomed.Name), t.ws.Slug);
  }
  // merge
  auto pos = QEL_TRY(f.parse(sub.rest, {"FROM", "INTO"}));
  // Compares the trimmed arguments in any case, so "home" into "Home" is refused before any
  // request.
  if (text::equalFold(pos[0], pos[1])) return fail(usageErr("cannot merge a tag into itself"));
  auto t = QEL_TRY(tags(a, f));
  auto from = QEL_TRY(findTag(t, pos[0]));
  // Both tags are looked up in the same list before the merge, so a missing target fails while the
  // source is still untouched.
  auto into = QEL_TRY(findTag(t, pos[1]));
  auto merged = QEL_TRY(t.ws.MergeTag(from.ID, into.ID));
  return changed(a, f, merged, "merged tag {} into {} in {}", text::quote(from.Name),
                 text::quote(merged.Name), t.ws.Slug);
}

// --- category ------------------------------------------------------------------------------

// The JSON result of category add.
struct addedCategory {
  // The category the whole path names, whether it was found or created.
  taxonomy::Node category;
  // Only the levels made by this run, top down. Empty when the path already existed.
  std::vector<taxonomy::Node> created;
};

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
  // With nothing created the error goes back as it came. Otherwise the text names each new path,
  // because those levels remain although the command fails.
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
    // An existing path is a success, so adding the same category twice does no harm. The JSON then
    // has an empty "created".
    return changed(a, f, addedCategory{*m.node, {}}, "category {} already exists in {}",
                   text::quote(m.node->Path), ws.Slug);
  }
  // The deepest level that already exists, or nothing when even the first is missing. The first
  // new level is then created without a parent id.
  std::optional<taxonomy::Node> parent = m.node;
  std::vector<taxonomy::Node> created;
  // j is the depth of the level being made, counted from 1. For Home/Garden/Roses with only Home
  // present, levels is 1 and the loop runs for j = 2 and 3, creating names[1] "Garden" and
  // names[2] "Roses".
  for (std::size_t j = m.levels + 1; j <= names.size(); ++j) {
    auto cat = ws.CreateCategory(names[j - 1], parent ? std::optional<std::string_view>(parent->ID)
                                                      : std::nullopt);
    if (!cat) {
      if (!refusedWith(cat.error(), "category_name_taken")) {
        return fail(createdBefore(ws.Slug, created, cat.error()));
      }
      auto fresh = ws.Categories();
      if (!fresh) return fail(createdBefore(ws.Slug, created, fresh.error()));
      // The first j names, the path down to the level that was just refused.
      auto upTo = std::vector<std::string>(names.begin(), names.begin() + j);
      auto again = taxonomy::Find(*fresh, upTo);
      // The name is taken but the fresh tree does not show it at this path, so the original
      // refusal is reported instead of trying again.
      if (!again.found) return fail(createdBefore(ws.Slug, created, cat.error()));
      // The other client's category becomes the parent of the next level. It is not added to
      // created, which lists only what this run made.
      parent = std::move(again.node);
      continue;
    }
    taxonomy::Node n;
    // CreateCategory returns a plain Category, so the fields a Node adds are worked out here.
    // Under parent path "Home", the name "Garden" at j = 2 gives path "Home/Garden" and depth 2.
    static_cast<taxonomy::Category&>(n) = *cat;
    n.Path = parent ? parent->Path + "/" + cat->Name : cat->Name;
    n.Depth = static_cast<std::int64_t>(j);
    n.Workspace = ws.Slug;
    created.push_back(n);
    parent = std::move(n);
  }
  // "found" appears when other clients created every missing level during the run, so that nothing
  // was left to create.
  return changed(a, f, addedCategory{*parent, created}, "{} category {} in {}",
                 created.empty() ? "found" : "created", text::quote(parent->Path), ws.Slug);
}

Result<void> category(app& a, const Args& args) {
  auto sub = QEL_TRY(subcommand(args, {"ls", "add", "rename", "rm"}));
  const std::string& w = sub.word;
  auto f = newTaxonomyFlags("category " + w);
  // Declared for every word because parsing is shared. The check after parsing turns it away for
  // all but rm.
  bool& confirm = f.fs.boolean({"confirm"});
  // Stays empty for ls, which makes parse() refuse any positional argument.
  std::vector<std::string_view> names;
  if (w == "add" || w == "rm") names = {"PATH"};
  if (w == "rename") names = {"PATH", "NAME"};
  auto pos = QEL_TRY(f.parse(sub.rest, names));
  if (w != "rm" && set(f.fs).contains("confirm")) {
    return fail(usageErr("unknown flag --confirm"));
  }

  if (w == "ls") {
    return list<taxonomy::Node>(
        a, f, [](const taxonomy::Workspace& ws) { return ws.Categories(); },
        [](const taxonomy::Node& n) {
          std::string indent;
          // Starts at 1, so a top-level category is not indented and one at depth 3 gets four
          // spaces.
          for (std::int64_t d = 1; d < n.Depth; ++d) indent += "  ";
          return indent + n.Name;
        },
        "No categories.");
  }

  // ls has returned, and the other words all require PATH, so pos[0] exists. The path and the
  // flags are checked before the first request.
  auto levels = QEL_TRY(categoryPath(pos[0]));
  if (w == "rename" && pos[1].find('/') != std::string::npos) {
    return fail(
        usageErr("the new name must not contain \"/\": rename changes the last level only"));
  }
  if (w == "rm" && !confirm) {
    return fail(usageErr("deleting a category cannot be undone: add --confirm"));
  }

  auto ws = QEL_TRY(one(a, f));
  auto tree = QEL_TRY(ws.Categories());
  if (w == "add") return addCategory(a, f, ws, tree, levels);

  // The existing category must match the full path. This runs only for rm and rename, since add
  // has returned by now.
  auto node = QEL_TRY(findCategory(ws.Slug, tree, levels));
  if (w == "rm") {
    QEL_CHECK(ws.DeleteCategory(node.ID));
    return changed(a, f, node, "deleted category {} in {}", text::quote(node.Path), ws.Slug);
  }
  auto renamed = QEL_TRY(ws.RenameCategory(node.ID, pos[1]));
  taxonomy::Node n;
  static_cast<taxonomy::Category&>(n) = renamed;
  // Swaps the last level by cutting the old name off the end: "Home/Garden" has 11 characters and
  // "Garden" 6, so the 5 of "Home/" are kept, and the new name "Yard" gives "Home/Yard". This
  // relies on Path ending in Name.
  n.Path = node.Path.substr(0, node.Path.size() - node.Name.size()) + renamed.Name;
  n.Depth = node.Depth;
  n.Workspace = ws.Slug;
  return changed(a, f, n, "renamed category {} to {} in {}", text::quote(node.Path),
                 text::quote(n.Path), ws.Slug);
}

}  // namespace

// --- command rows --------------------------------------------------------------------------

namespace {

// Shared by the three help texts below. It goes directly after their "Flags:" line, and tag and
// category add their own flags behind it, so it must end with a line break.
constexpr std::string_view kWorkspaceFlag =
    "  -w, --workspace SLUG  the workspace; ls lists every one of yours without it, a change\n"
    "                        goes to your inbox (or to the only workspace the token reaches)\n"
    "  --json                print the result as JSON\n";

}  // namespace

// The subcommands shown here are kept by hand. They must agree with the words tag() passes to
// subcommand().
command tagCommand() {
  return {
      "tag", "list and change a workspace's tags",
      std::string("Usage: qel tag <ls|add|rename|rm|merge> [flags] [arguments]\n"
                  "\n"
                  "Lists and changes a workspace's tags. Names are compared in any case.\n"
                  "\n"
                  "  qel tag ls                       the tags, by name\n"
                  "  qel tag add NAME [--color #rrggbb]\n"
                  "  qel tag rename OLD NEW           (admins: manage_taxonomy)\n"
                  "  qel tag rm NAME --confirm        deletes the tag; its tasks lose it (admins)\n"
                  "  qel tag merge FROM INTO          retags FROM's tasks with INTO, deletes FROM "
                  "(admins)\n"
                  "\n"
                  "Any member but a viewer may add a tag; renaming, deleting and merging need an "
                  "admin. A\n"
                  "token never does more than its user may: a refusal exits 3.\n"
                  "\n"
                  "Flags:\n") +
          std::string(kWorkspaceFlag) +
          "  --color #rrggbb       add: the tag's colour\n"
          "  --confirm             rm: required, the deletion cannot be undone\n",
      tag};
}

command categoryCommand() {
  return {
      "category", "list and change a workspace's category tree",
      std::string("Usage: qel category <ls|add|rename|rm> [flags] [arguments]\n"
                  "\n"
                  "Lists and changes a workspace's categories, a tree at most three levels deep. "
                  "A category\n"
                  "is named by its path, \"Home/Garden/Roses\", compared in any case.\n"
                  "\n"
                  "  qel category ls                  the tree, indented (--json: flat, with path "
                  "and depth)\n"
                  "  qel category add A/B/C           creates the levels that are missing, reuses "
                  "the others\n"
                  "  qel category rename PATH NAME    renames the last level of PATH\n"
                  "  qel category rm PATH --confirm   deletes a category without subcategories\n"
                  "\n"
                  "Changing categories needs an admin (manage_taxonomy); a refusal exits 3.\n"
                  "\n"
                  "Flags:\n") +
          std::string(kWorkspaceFlag) +
          "  --confirm             rm: required, the deletion cannot be undone\n",
      category};
}

// The shared flags are the only ones priority() accepts, so nothing follows them in its help.
command priorityCommand() {
  return {"priority", "list a workspace's priority labels",
          std::string("Usage: qel priority ls [flags]\n"
                      "\n"
                      "Lists the four priority ranks with the names a workspace gives them, 0 "
                      "(highest) first.\n"
                      "The ranks are what --priority and \"!p0\" to \"!p3\" in a quick-add line "
                      "take.\n"
                      "\n"
                      "Flags:\n") +
              std::string(kWorkspaceFlag),
          priority};
}

}  // namespace qel::cli

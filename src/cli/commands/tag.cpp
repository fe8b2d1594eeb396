// tag: lists and changes a workspace's tags.

#include "base/text.hpp"
#include "cli/commands/commands.hpp"
#include "cli/subcommand.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// The "qel tag ..." lines also feed completion: subcommandWords matches them by name, so "ls" is
// offered with "the tags, by name". A line without a double space, such as the one for add, yields
// no description.
const std::string_view kTagUsage =
    R"usage(Usage: qel tag <ls|add|rename|rm|merge> [flags] [arguments]

Lists and changes a workspace's tags. Names are compared in any case.

  qel tag ls                       the tags, by name
  qel tag add NAME [--color #rrggbb]
  qel tag rename OLD NEW           (admins: manage_taxonomy)
  qel tag rm NAME --confirm        deletes the tag; its tasks lose it (admins)
  qel tag merge FROM INTO          retags FROM's tasks with INTO, deletes FROM (admins)

Any member but a viewer may add a tag; renaming, deleting and merging need an admin. A
token never does more than its user may: a refusal exits 3.

Flags:
  -w, --workspace SLUG  the workspace; ls lists every one of yours without it, a change
                        goes to your inbox (or to the only workspace the token reaches)
  --json                print the result as JSON
  --color #rrggbb       add: the tag's colour
  --confirm             rm: required, the deletion cannot be undone
)usage";

namespace {

using workspaceTags = workspaceRecords<taxonomy::Tag>;

// Keeps the chosen workspace together with its tags, so that the change made later goes to the
// workspace the tag was looked up in.
Result<workspaceTags> tags(const app& a, const taxonomyFlags& f) {
  return oneWith(a, f, &taxonomy::Workspace::Tags);
}

// Turns a typed name into the tag whose ID the change calls need. On a miss the error names the
// tags there are, as in: no tag "x" in home (a, b).
Result<taxonomy::Tag> findTag(const workspaceTags& t, std::string_view name) {
  if (auto tag = taxonomy::FindTag(t.list, name)) return std::move(*tag);
  std::vector<std::string> names;
  for (const auto& tag : t.list) names.push_back(tag.Name);
  return fail(
      errorf("no tag {} in {} ({})", text::quote(name), t.ws.Slug, text::join(names, ", ")));
}

// The last part of tag() handles merge without testing for it, so a word added here needs its own
// branch above that part.
constexpr std::string_view kWords[] = {"ls", "add", "rename", "rm", "merge"};

// What each subcommand accepts; the flags of one subcommand only are null in the others.
struct tagOptions {
  // f is declared before the pointers and so is complete when the body adds flags to it. tag()
  // dereferences color only under "add" and confirm only under "rm", the same words that set them
  // here.
  explicit tagOptions(std::string_view word)
      : f(newTaxonomyFlags("tag " + std::string(word), positional(word))) {
    if (word == "add") color = &f.fs.text({.name = "color", .placeholder = "#rrggbb"});
    if (word == "rm") confirm = &f.fs.boolean({.name = "confirm"});
  }
  taxonomyFlags f;
  std::string* color = nullptr;
  bool* confirm = nullptr;

 private:
  static std::vector<positionalDecl> positional(std::string_view word) {
    // Positions count from 0. For rename only OLD is completed from the existing tags, since NEW
    // is a name to be made up; merge completes both.
    if (word == "rename" || word == "rm") return {{0, serviceValues::tags}};
    if (word == "merge") return {{0, serviceValues::tags}, {1, serviceValues::tags}};
    return {};
  }
};

}  // namespace

const std::span<const std::string_view> kTagSubcommands = kWords;

FlagSet tagFlags(std::string_view subcommand) {
  return tagOptions(subcommand).f.fs;
}

Result<void> tag(app& a, const Args& args) {
  auto sub = QEL_TRY(subcommand(args, kTagSubcommands));
  // The flags depend on the subcommand, so its word has to be split off before the options can be
  // built.
  tagOptions o(sub.word);
  taxonomyFlags& f = o.f;
  const std::string& w = sub.word;

  if (w == "ls") {
    QEL_CHECK(f.parse(sub.rest, {}));
    return list<taxonomy::Tag>(
        a, f, [](const taxonomy::Workspace& ws) { return ws.Tags(); },
        [](const taxonomy::Tag& t) { return t.Name; }, "No tags.",
        [](const taxonomy::Tag& t) { return t.Color; });
  }
  if (w == "add") {
    // Bound before the parse, which fills it in; the value is read only afterwards.
    const std::string& color = *o.color;
    auto pos = QEL_TRY(f.parse(sub.rest, {"NAME"}));
    auto ws = QEL_TRY(one(a, f));
    auto created = QEL_TRY(ws.CreateTag(pos[0], color));
    return changed(a, f, created, "created tag {} in {}", text::quote(created.Name), ws.Slug);
  }
  if (w == "rename") {
    auto pos = QEL_TRY(f.parse(sub.rest, {"OLD", "NEW"}));
    auto t = QEL_TRY(tags(a, f));
    auto old = QEL_TRY(findTag(t, pos[0]));
    // The tag is renamed by ID. The message takes the new name from the returned tag and not from
    // the argument.
    auto renamed = QEL_TRY(t.ws.RenameTag(old.ID, pos[1]));
    return changed(a, f, renamed, "renamed tag {} to {} in {}", text::quote(old.Name),
                   text::quote(renamed.Name), t.ws.Slug);
  }
  if (w == "rm") {
    const bool& confirm = *o.confirm;
    auto pos = QEL_TRY(f.parse(sub.rest, {"NAME"}));
    // Refused before the workspace or its tags are looked up, so forgetting --confirm costs no
    // request.
    if (!confirm) {
      return fail(
          usageErr("deleting a tag takes it off every task and cannot be undone: add --confirm"));
    }
    auto t = QEL_TRY(tags(a, f));
    auto doomed = QEL_TRY(findTag(t, pos[0]));
    QEL_CHECK(t.ws.DeleteTag(doomed.ID));
    // The tag is gone by now, so the result shown is the copy found before the deletion.
    return changed(a, f, doomed, "deleted tag {} in {}", text::quote(doomed.Name), t.ws.Slug);
  }
  // merge
  auto pos = QEL_TRY(f.parse(sub.rest, {"FROM", "INTO"}));
  // Compared without regard to case, so "Work" into "work" is refused here, before anything is
  // fetched.
  if (text::equalFold(pos[0], pos[1])) return fail(usageErr("cannot merge a tag into itself"));
  auto t = QEL_TRY(tags(a, f));
  auto from = QEL_TRY(findTag(t, pos[0]));
  // Both names are looked up in the one list fetched above, and an unknown one stops the command
  // before MergeTag changes anything.
  auto into = QEL_TRY(findTag(t, pos[1]));
  auto merged = QEL_TRY(t.ws.MergeTag(from.ID, into.ID));
  return changed(a, f, merged, "merged tag {} into {} in {}", text::quote(from.Name),
                 text::quote(merged.Name), t.ws.Slug);
}

}  // namespace qel::cli

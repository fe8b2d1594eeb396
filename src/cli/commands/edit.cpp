// edit: changes a task's fields and, with --status, its status.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/commands/commands.hpp"
#include "cli/lookups.hpp"
#include "cli/print.hpp"
#include "cli/resolve.hpp"
#include "cli/wiring.hpp"
#include "tasks/tasks.hpp"
#include "views/views.hpp"

namespace qel::cli {

// Turns one edit command line into a set of changes and applies them to one task. edit first has
// editRequestOf check the arguments without sending a request. Then, if a category path or new
// tags need the task's workspace, it reads the task and resolves them into the same Changes. Last,
// it hands the changes and the status to the engine as one operation. The editOptions object has
// to live through all of this, because its members are references to values kept by its flag set
// and edit still reads the status and output choice from it after the checks.
const std::string_view kEditUsage = R"usage(Usage: qel edit <#number|number|uuid> [flags]

Changes the given fields (PATCH /api/v1/tasks/:id); --status moves the task through
POST /api/v1/tasks/:id/transition. "none" clears a field. Tag names and the assignee are
resolved by the server in the task's workspace; an unknown one is an error (exit 1).

The fields are saved first, then the status, if the task does not have it yet. When
someone else changed the task since qel read it, the fields are not saved (that could
overwrite their change) and qel says how to check; the status step alone is retried once.
If the status step fails after the fields were saved, the error names the saved fields.
A task in the trash is not edited: "qel restore" it first.

Flags:
  --title TEXT
  --description TEXT    ("none" clears it)
  --due DATE            YYYY-MM-DD or none
  --time HH:MM          due time, or none
  --start DATE          YYYY-MM-DD or none (snoozes the task until then)
  --priority N          0-3 or none
  --status STATUS       open, in_progress, waiting, done, cancelled
  --tag +NAME|-NAME     add or remove a tag (repeatable or comma-separated)
  --assign WHO          me, none or a member's email address
  --category PATH       file the task under a category of its workspace, "Home/Garden";
                        none clears it, "/None" is a category called None. An unknown
                        path is an error (exit 1)
  --create-tags         create the #tags the workspace does not have yet, instead of
                        failing on them (needs the tasks:write scope)
  --json                print the updated task as JSON
)usage";

namespace {

// --tag: split at commas, every part trimmed; empty parts are kept so that the tag check
// can name them.
struct tagChangeFlag final : FlagValue {
  // Collects over repeated flags, since Set appends: --tag +a,-b --tag +c leaves +a, -b, +c.
  std::vector<std::string> value;
  Result<void> Set(std::string_view t) override {
    for (const auto& part : text::split(t, ',')) value.emplace_back(text::trimSpace(part));
    return {};
  }
  std::string String() const override { return text::join(value, ","); }
};

// Absent for exactly "none": the field is cleared.
std::optional<std::string> noneOr(std::string_view value) {
  // The match is exact, so --description None sends the word None, whereas assigneeValue accepts
  // none in any case.
  if (value == "none") return std::nullopt;
  return std::string(value);
}

// Accepts the same exact spelling of none as noneOr, so a value that passes becomes either a
// cleared field or a date when nullable converts it.
bool validDate(std::string_view value) {
  return value == "none" || dates::isDate(value);
}

// Files the --tag items into AddTags and RemoveTags, in order, duplicates kept.
Result<void> tagChangesInto(const std::vector<std::string>& items, tasks::Changes& changes) {
  // The first bad item ends the command. Items before it may already be in changes, which
  // editRequestOf then drops with the rest of the request.
  for (const auto& item : items) {
    // Strips the sign and trims again, so "+ home" gives "home". A lone sign or an empty item
    // leaves rest empty, which the next test refuses; the middle part of +a,,-b is reported that
    // way.
    std::string_view rest =
        item.size() >= 2 ? text::trimSpace(std::string_view(item).substr(1)) : std::string_view();
    if (rest.empty() || (item[0] != '+' && item[0] != '-')) {
      return fail(usageErr("--tag takes +NAME or -NAME, got {}", text::quote(item)));
    }
    (item[0] == '+' ? changes.AddTags : changes.RemoveTags).emplace_back(rest);
  }
  return {};
}

// me and none in any case, else an email address as typed (the service resolves it).
Result<std::string> assigneeValue(std::string_view value) {
  std::string_view v = text::trimSpace(value);
  if (text::equalFold(v, "me")) return std::string("me");
  if (text::equalFold(v, "none")) return std::string("none");
  auto first = v.find('@');
  // Asks only for some text before the first @ and after the last one: a@b passes, @b and a@ do
  // not. For an empty v the npos test comes first, so size() - 1 is not evaluated on zero.
  if (first != std::string_view::npos && first != 0 && v.rfind('@') != v.size() - 1) {
    return std::string(v);
  }
  return fail(usageErr("--assign takes me, none or an email address, got {}", text::quote(v)));
}

// Gives one of two explicit states, cleared or set. It is called only for flags that were given,
// so a field without its flag keeps the default value it has in Changes.
tasks::Nullable<std::string> nullable(std::string_view value) {
  auto v = noneOr(value);
  return v ? tasks::Nullable<std::string>::set(*v) : tasks::Nullable<std::string>::cleared();
}

// A decimal integer from 0 to 3.
std::optional<std::int64_t> rank(std::string_view v) {
  auto n = parseDecimal(v);
  // Zero is a valid rank, so callers must test whether the optional holds a value, not whether the
  // number is nonzero.
  if (!n || *n < 0 || *n > 3) return std::nullopt;
  return n;
}

// Everything edit accepts, declared once for the parser, the man page and completion.
struct editOptions {
  // Has to stay the first member: members are initialised in the order of declaration, and each
  // reference below is bound to what a call on fs returns.
  FlagSet fs = newFlags("edit", {{0, serviceValues::activeTasks}});
  std::string& title = fs.text({.name = "title", .placeholder = "TEXT"});
  std::string& description =
      fs.text({.name = "description", .placeholder = "TEXT", .fixed = {"none"}});
  std::string& due = fs.text({.name = "due", .placeholder = "DATE", .fixed = {"none"}});
  std::string& time = fs.text({.name = "time", .placeholder = "HH:MM", .fixed = {"none"}});
  std::string& start = fs.text({.name = "start", .placeholder = "DATE", .fixed = {"none"}});
  std::string& priority =
      fs.text({.name = "priority", .placeholder = "N", .fixed = {"0", "1", "2", "3", "none"}});
  // Offers the same views::statusNames that editRequestOf checks against, so completion and the
  // check cannot drift apart.
  std::string& status = fs.text({.name = "status",
                                 .placeholder = "STATUS",
                                 .fixed = {views::statusNames.begin(), views::statusNames.end()}});
  // Bound to the value inside the flag object that var returns, so what Set appends during parsing
  // is visible here.
  std::vector<std::string>& tag =
      fs.var<tagChangeFlag>(
            {.name = "tag", .placeholder = "+NAME|-NAME", .live = serviceValues::tagChanges})
          .value;
  std::string& assign = fs.text({.name = "assign", .placeholder = "WHO", .fixed = {"me", "none"}});
  std::string& category = fs.text({.name = "category",
                                   .placeholder = "PATH",
                                   .fixed = {"none"},
                                   .live = serviceValues::categories});
  bool& createTags = fs.boolean({.name = "create-tags"});
  bool& asJSON = fs.boolean({.name = "json"});
};

// What an edit asks for once its arguments are checked.
struct editRequest {
  std::string ref;
  // Names of the flags present on the command line. They tell a flag that was given from one left
  // at its default.
  std::set<std::string> given;
  tasks::Changes changes;
  // Stays absent without --category and also when the category is cleared, as neither needs a
  // lookup.
  std::optional<std::vector<std::string>> categoryNames;  // a path to look up first
  bool tagsToCreate = false;
};

// Every check of the arguments, before the configuration is read and before any request.
Result<editRequest> editRequestOf(editOptions& o, const Args& args) {
  const std::string& title = o.title;
  const std::string& description = o.description;
  const std::string& due = o.due;
  const std::string& time = o.time;
  const std::string& start = o.start;
  const std::string& priority = o.priority;
  const std::string& status = o.status;
  const std::string& categoryFlag = o.category;
  FlagSet& fs = o.fs;

  // The references above were bound before parsing and see the parsed values because they alias
  // the option storage. Their contents mean nothing until this call has succeeded.
  auto pos = QEL_TRY(parseArgs(fs, args));
  if (pos.size() != 1) return fail(usageErr("expected exactly one task reference"));

  auto given = set(fs);
  auto fields = given;
  // These two flags change no field by themselves, so "edit 34 --json" leaves fields empty and is
  // refused. given keeps them for the checks further down.
  fields.erase("json");
  fields.erase("create-tags");
  if (fields.empty()) return fail(usageErr("nothing to change: give at least one field flag"));

  editRequest r{pos[0], given, {}, std::nullopt, false};
  // A reference into r, so everything stored through it below is part of the returned request.
  tasks::Changes& changes = r.changes;
  if (given.contains("title")) {
    if (text::trimSpace(title).empty()) return fail(usageErr("--title must not be empty"));
    // Only the emptiness check trims; the title is kept as typed, with any spaces around it. The
    // word none has no special meaning here.
    changes.Title = title;
  }
  if (given.contains("description")) changes.Description = nullable(description);
  // Both dates go through one check and one conversion, each paired with the flag name for the
  // error and the field to fill. If both are wrong, due is the one reported.
  for (auto [name, value, field] :
       {std::tuple{"due", &due, &changes.DueOn}, std::tuple{"start", &start, &changes.StartOn}}) {
    if (!given.contains(name)) continue;
    if (!validDate(*value)) {
      return fail(usageErr("--{} must be YYYY-MM-DD or none, got {}", name, text::quote(*value)));
    }
    *field = nullable(*value);
  }
  if (given.contains("time")) {
    if (time != "none" && !dates::isClock(time)) {
      return fail(usageErr("--time must be HH:MM or none, got {}", text::quote(time)));
    }
    changes.DueTime = nullable(time);
  }
  if (given.contains("priority")) {
    // none is tested before rank, which would refuse it. --priority 0 becomes set(0), a real rank
    // and not a cleared field.
    if (priority == "none") {
      changes.Priority = tasks::Nullable<std::int64_t>::cleared();
    } else if (auto n = rank(priority)) {
      changes.Priority = tasks::Nullable<std::int64_t>::set(*n);
    } else {
      return fail(usageErr("--priority must be 0 to 3 or none, got {}", text::quote(priority)));
    }
  }
  if (given.contains("tag")) QEL_CHECK(tagChangesInto(o.tag, changes));
  if (given.contains("assign")) changes.Assignee = QEL_TRY(assigneeValue(o.assign));
  if (given.contains("category")) {
    // Clearing needs no lookup and is settled at once. A path is only taken apart here; edit turns
    // it into an id later, because that depends on the task's workspace.
    if (noCategory(categoryFlag)) {
      changes.CategoryID = tasks::Nullable<std::string>::cleared();
    } else {
      r.categoryNames = QEL_TRY(categoryPath(categoryFlag));
    }
  }
  if (o.createTags && !given.contains("tag")) {
    return fail(usageErr("--create-tags creates the tags of --tag +NAME: give --tag"));
  }
  // Must follow tagChangesInto, which fills AddTags. With --tag -old --create-tags the list is
  // empty, so this is false and edit does not read the task on its account.
  r.tagsToCreate = o.createTags && !changes.AddTags.empty();
  if (given.contains("status")) {
    bool known = false;
    // An exact comparison, so a status in other letter case is refused, with the accepted names
    // listed in the error.
    for (auto s : views::statusNames) known = known || s == status;
    if (!known) {
      std::vector<std::string> names(views::statusNames.begin(), views::statusNames.end());
      return fail(usageErr("unknown status {} ({})", text::quote(status), text::join(names, ", ")));
    }
  }

  // The request does not carry the status text, only the fact that it was given; edit takes the
  // text from the options.
  return r;
}

}  // namespace

FlagSet editFlags(std::string_view) {
  // Moves the flag set out of a temporary. The reference members vanish with it, so a caller works
  // through the set alone.
  return editOptions().fs;
}

Result<void> edit(app& a, const Args& args) {
  editOptions o;
  auto r = QEL_TRY(editRequestOf(o, args));
  const std::string& ref = r.ref;
  tasks::Changes& changes = r.changes;
  auto engine = QEL_TRY(ops(a));
  // The extra read is made only when something depends on the workspace. An edit of just the
  // title, or one that clears the category, goes straight to Run.
  if (r.categoryNames || r.tagsToCreate) {
    auto snap = QEL_TRY(engine->Get(ref));
    // Tested before createTags, so that no tags are created for a task that will not be edited.
    if (snap.Task.DeletedAt) {
      return fail(std::make_shared<tasks::InTrashError>(ref, snap.Task.Number));
    }
    // The run's client: the lookups share the engine's connection.
    auto c = QEL_TRY(client(a));
    auto ws = QEL_TRY(taskWorkspace(c, snap.Task.WorkspaceID));
    // The category is resolved before any tag is created: an unknown path then ends the command
    // without leaving new tags behind.
    if (r.categoryNames) {
      auto id = QEL_TRY(categoryID(ws, *r.categoryNames));
      changes.CategoryID = tasks::Nullable<std::string>::set(id);
    }
    if (r.tagsToCreate) QEL_CHECK(createTags(a, ws, changes.AddTags, "edit"));
  }

  // The dereferenced operation is a temporary that lives until the end of this statement, long
  // enough for Run. Without --status it is built with an empty status.
  auto outcome =
      engine->Run(ref, *tasks::Edit(changes, r.given.contains("status") ? o.status : ""));
  if (outcome.Err) return fail(outcome.Err);
  return printTask(a, outcome.Snap, o.asJSON, "updated");
}

}  // namespace qel::cli

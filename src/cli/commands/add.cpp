// add: creates tasks from quick-add text, one or several per run.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/io.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/lookups.hpp"
#include "cli/print.hpp"
#include "cli/sequence.hpp"
#include "cli/resolve.hpp"
#include "tasks/httpstore/httpstore.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

// Turns the command line or standard input into one or more quick-add texts and creates a task for
// each. Texts are gathered and flags checked first, then the client is built and the workspace
// looked up once; the resulting body is shared by all lines. For each line quickAdd resolves the
// category if one is given, posts the text, then files the new task in a further step. A result
// can carry both a task and an error, and the batch loop relies on that to record what was created
// before it stops.
const std::string_view kAddUsage =
    R"usage(Usage: qel add [-w SLUG] [-p REF] [--category PATH] [--json] <quick-add text>
       qel add [flags] --item TEXT [--item TEXT]...
       qel add [flags] -          (one task per line of stdin)

Sends the text unchanged to POST /api/v1/quick_add, which reads dates, $workspace, #tags,
@member and priorities out of it, and prints the new task as "#number title", with
"(under #number)" for a subtask. Quick add creates the #tags a workspace does not have yet.

With -p the new task is a subtask of REF (#34, 34 or a uuid); without -w or a $workspace
in the text it lands in the parent's workspace. A parent that is a subtask itself, in the
trash or in another workspace is refused (exit 1).

--item (repeatable) and a sole "-" (stdin, one task per non-empty line, trimmed) create
several tasks from one call, with or without -p. They take the place of the text: --item
with free text or "-" is a usage error (exit 2). The tasks are created one after the other
and the first failure stops the rest: the tasks created so far stay and are printed, and
the error names the item and how many were created ("1 of 3 created; item 2 ... failed").

With --category, qel first previews each line to learn its workspace and resolves the path
there, so an unknown category creates no task (exit 1); the new task is then filed under it.
The preview picks the workspace as quick add does: a $workspace in the text, else -w, else
the parent's workspace with -p, else your inbox.

Flags:
  -w, --workspace SLUG  workspace for a line that names none (default: the parent's with -p,
                        else your inbox)
  -p, --parent REF      create the task as a subtask of REF (#number, number or uuid)
  --item TEXT           one task per --item (repeatable; commas stay in the text)
  --category PATH       file the new task under this category, "Home/Garden" (none: no-op;
                        a category called None is "/None")
  --create-tags         accepted for symmetry with edit; quick add always creates #tags
  --json                print the created task as JSON; with --item or "-" an array of the
                        created tasks, and when a task fails {"tasks": [created...],
                        "error": {"item": N, "text": ..., "message": ..., "problem": {...}|null}}
)usage";

namespace {

// --item: every value is one text, commas and all.
struct textsFlag final : FlagValue {
  std::vector<std::string> value;
  Result<void> Set(std::string_view t) override {
    value.emplace_back(t);
    return {};
  }
  std::string String() const override { return text::join(value, "\n"); }
};

// The texts of a run and whether they make a batch (--item or standard input).
struct addInput {
  std::vector<std::string> texts;
  // A single --item is a batch too, so with --json it prints an array where plain text prints one
  // object.
  bool batch = false;
};

// Picks the source of the texts: --item, a sole dash, or the positional words. Each path that
// succeeds returns at least one non-empty text, which lets add read texts[0] without a check.
Result<addInput> addTexts(const app& a, const std::vector<std::string>& positional,
                          const std::vector<std::string>& items) {
  if (!items.empty()) {
    if (!positional.empty()) {
      return fail(
          usageErr("--item and free text (or -) do not go together: give one or the other"));
    }
    addInput in{{}, true};
    for (const auto& item : items) {
      std::string_view t = text::trimSpace(item);
      // A blank --item refuses the whole run before any task exists, whereas a blank line of
      // standard input is just skipped.
      if (t.empty()) return fail(usageErr("--item must not be empty"));
      in.texts.emplace_back(t);
    }
    return in;
  }
  // The dash counts only when alone: the arguments "-" and "milk" are sent as the text "- milk".
  if (positional.size() == 1 && positional[0] == "-") {
    auto all = io::readAll(*a.env.Stdin);
    if (!all) return fail(errorf("reading stdin: {}", all.error()));
    addInput in{{}, true};
    // Trimming also drops the carriage return of a Windows line end.
    for (const auto& line : text::split(*all, '\n')) {
      std::string_view t = text::trimSpace(line);
      if (!t.empty()) in.texts.emplace_back(t);
    }
    if (in.texts.empty()) return fail(usageErr("no text on stdin"));
    return in;
  }
  std::string joined(text::trimSpace(text::join(positional, " ")));
  if (joined.empty()) return fail(usageErr("no text given"));
  return addInput{{std::move(joined)}, false};
}

// The members of a quick-add request: text, and workspace_id / parent_id when given. Keys
// are written sorted.
using quickAddBody = std::map<std::string, std::string>;

// The request body: the members in key order.
Result<std::string> bodyJSON(const quickAddBody& body) {
  json::Writer w;
  w.beginObject();
  for (const auto& [k, v] : body) w.key(k).string(std::string_view(v));
  w.endObject();
  return w.take();
}

struct preview {
  std::optional<api::Workspace> workspace;
};

Result<void> read(const json::Value& v, preview& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (json::keyIs(k, "workspace")) return json::read(m, out.workspace);
    return {};
  });
}

// Previews the line to learn the workspace quick add would pick, and resolves the path there.
Result<std::string> previewCategory(const std::shared_ptr<api::Client>& c, const quickAddBody& body,
                                    const std::vector<std::string>& names) {
  auto payload = QEL_TRY(bodyJSON(body));
  auto env = QEL_TRY(c->Do("POST", "/api/v1/quick_add/preview", {}, payload));
  auto p = json::decode<preview>(env.Data);
  if (!p || !p->workspace) {
    return fail(errorf("unexpected quick-add preview response: {}", env.Data));
  }
  // The path is resolved in the workspace the preview named, not in the one given by -w, because a
  // $workspace in the text can override it.
  return categoryID(taxonomyOf(c, p->workspace->Slug), names);
}

// The result of one line: the created task (empty Raw when none was created) and why the
// line failed, if it did. A task can be created and still fail its category step.
struct quickAdded {
  tasks::Snapshot snap;
  ErrorPtr err;
};

// Creates one task in up to three steps: resolve the category, post the text, set the category. A
// failure in the first two returns no task; a failure in the last returns the task together with
// the error, so the caller must look at both.
quickAdded quickAdd(const app& a, const std::shared_ptr<api::Client>& c, const quickAddBody& shared,
                    const std::string& line,
                    const std::optional<std::vector<std::string>>& category) {
  quickAddBody body = shared;
  body["text"] = line;
  std::optional<std::string> categoryID;
  // This must come before the creation: an unknown category then ends the line with no task made.
  if (category) {
    auto id = previewCategory(c, body, *category);
    if (!id) return {{}, id.error()};
    categoryID = std::move(*id);
  }
  auto payload = bodyJSON(body);
  if (!payload) return {{}, payload.error()};
  auto env = c->Do("POST", "/api/v1/quick_add", {}, *payload);
  if (!env) return {{}, env.error()};
  auto created = httpstore::decode(*env);
  if (!created) return {{}, created.error()};
  tasks::Snapshot snap = std::move(*created);
  if (!categoryID) return {std::move(snap), nullptr};

  tasks::Changes changes;
  changes.CategoryID = tasks::Nullable<std::string>::set(*categoryID);
  // The quick-add body carries no category, so filing is a separate edit of the new task by its
  // ID.
  auto outcome = opsOn(a, c)->Run(snap.Task.ID, *tasks::Edit(changes, ""));
  if (outcome.Err) {
    // The message is built before snap is moved into the result, since it reads the number and
    // title from it. It tells the user that the task exists, so that they do not add it a second
    // time.
    auto err = errorf("created #{} {}, but could not set its category: {}", snap.Task.Number,
                      snap.Task.Title, outcome.Err);
    return {std::move(snap), err};
  }
  return {std::move(outcome.Snap), nullptr};
}

}  // namespace

namespace {

// The options of add, shared by parsing and addFlags. fs has to stay the first member: the
// references below are bound to flags registered in it, and members are initialised in order of
// declaration.
struct addOptions {
  FlagSet fs = newFlags("add");
  std::string& workspace = fs.text(workspaceFlag());
  std::string& parent = fs.text(
      {.name = "parent", .alias = "p", .placeholder = "REF", .live = serviceValues::activeTasks});
  std::vector<std::string>& items =
      fs.var<textsFlag>({.name = "item", .placeholder = "TEXT"}).value;
  std::string& category =
      fs.text({.name = "category", .placeholder = "PATH", .live = serviceValues::categories});
  bool& createTags = fs.boolean({.name = "create-tags"});  // quick add creates #tags by itself
  bool& asJSON = fs.boolean({.name = "json"});
};

}  // namespace

FlagSet addFlags(std::string_view) {
  return addOptions().fs;
}

Result<void> add(app& a, const Args& args) {
  addOptions o;
  const std::string& workspace = o.workspace;
  const std::string& parent = o.parent;
  const std::string& categoryFlag = o.category;
  const bool& asJSON = o.asJSON;

  auto pos = QEL_TRY(parseArgs(o.fs, args));
  auto in = QEL_TRY(addTexts(a, pos, o.items));
  auto given = set(o.fs);
  // The set of given flags tells an empty value from a missing flag: -p with a blank reference
  // would otherwise look like no -p and create a task outside any parent.
  if ((given.contains("parent") || given.contains("p")) && text::trimSpace(parent).empty()) {
    return fail(usageErr("--parent takes a task reference: #number, number or uuid"));
  }
  std::optional<std::vector<std::string>> category;
  // A value that noCategory accepts leaves category unset, so neither the preview nor the filing
  // step runs.
  if (given.contains("category") && !noCategory(categoryFlag)) {
    category = QEL_TRY(categoryPath(categoryFlag));
  }

  auto c = QEL_TRY(client(a));
  quickAddBody body;
  // The slug is turned into an ID once for the whole run, while the parent reference goes out as
  // typed.
  if (!workspace.empty()) body["workspace_id"] = QEL_TRY(workspaceID(*c, workspace));
  if (!parent.empty()) body["parent_id"] = parent;

  if (!in.batch) {
    auto r = quickAdd(a, c, body, in.texts[0], category);
    if (r.err) return fail(r.err);
    if (asJSON) return printJSON(a, r.snap.Raw);
    a.out(taskLine("", "", r.snap.Task) + "\n");
    return {};
  }

  auto seq = newSequence(a, asJSON, "created", static_cast<std::int64_t>(in.texts.size()));
  for (std::size_t i = 0; i < in.texts.size(); ++i) {
    const std::string& t = in.texts[i];
    auto r = quickAdd(a, c, body, t, category);
    // Recorded before the error is looked at: a task that was created but not filed still counts
    // among the created. An empty Raw means there is no task.
    if (!r.snap.Raw.empty()) seq.ok("", "", r.snap);
    if (r.err) {
      // Items are counted from 1 for the user: i = 1 is reported as item 2. The message quotes the
      // text, while the JSON member takes it as it is.
      const auto n = static_cast<std::int64_t>(i + 1);
      return fail(seq.stop(fmt::format("item {} {}", n, text::quote(t)),
                           itemMembers{{"item", n}, {"text", t}}, r.err));
    }
  }
  return seq.finish();
}

}  // namespace qel::cli

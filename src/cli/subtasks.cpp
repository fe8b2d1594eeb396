/*
 * Implements the mv command and the run bookkeeping it reports through. mv() checks its flags,
 * turns them into one move target, and runs the same operation on each reference in order. Each
 * success goes to sequence::ok(), which prints a line or stores the raw JSON for later. The first
 * error goes to sequence::fail() and ends the loop, otherwise finish() closes the run.
 */
#include "cli/subtasks.hpp"

#include <functional>

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/batch.hpp"
#include "cli/commands.hpp"
#include "cli/workspaces.hpp"

namespace qel::cli {

// Label "moved", task 36 titled "Buy soil" and parent 12 give "moved: #36 Buy soil (under #12)".
// The suffix follows the parent, and an empty label drops the colon too.
std::string taskLine(std::string_view label, std::string_view suffix, const api::Task& task) {
  std::string line;
  if (!label.empty()) line = fmt::format("{}: ", label);
  line += fmt::format("#{} {}", task.Number, task.Title);
  if (task.Parent) line += fmt::format(" (under #{})", task.Parent->Number);
  line += suffix;
  return line;
}

sequence newSequence(const app& a, bool asJSON, std::string verb, std::int64_t total) {
  return sequence(a, asJSON, std::move(verb), total);
}

void sequence::ok(std::string_view label, std::string_view suffix, const tasks::Snapshot& snap) {
  // Stored in text mode as well, because the size of results_ is the success count in the failure
  // message.
  results_.push_back(snap.Raw);
  if (!asJSON_) app_.out(taskLine(label, suffix, snap.Task) + "\n");
}

namespace {

void writeTasks(json::Writer& w, const std::vector<std::string>& raws) {
  w.beginArray();
  for (const auto& raw : raws) w.raw(raw);
  w.endArray();
}

}  // namespace

ErrorPtr sequence::fail(std::string_view what, itemMembers item, const ErrorPtr& err) {
  auto counted = errorf("{} of {} {}; {} failed: {}", results_.size(), total_, verb_, what, err);
  if (!asJSON_) return counted;

  // The members of "error", written in sorted order.
  std::map<std::string, std::function<void(json::Writer&)>> members;
  // item was passed by value, so its values can be moved into the closures. The closures run
  // later, when the map is walked in key order: for mv that gives item, message, problem, ref.
  for (auto& [key, value] : item) {
    members[key] = [v = std::move(value)](json::Writer& w) {
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        w.integer(*n);
      } else {
        w.string(std::string_view(std::get<std::string>(v)));
      }
    };
  }
  members["message"] = [text = err->message()](json::Writer& w) {
    w.string(std::string_view(text));
  };
  // "problem" is written even when the error carries no api::Problem, as null, so readers can
  // count on the key.
  members["problem"] = [p = find<api::Problem>(err)](json::Writer& w) {
    if (p) {
      p->writeJSON(w);
    } else {
      w.null();
    }
  };

  json::Writer w(json::Html::Escape);
  w.beginObject().key("error").beginObject();
  for (const auto& [key, write] : members) {
    w.key(key);
    write(w);
  }
  w.endObject().key("tasks");
  writeTasks(w, results_);
  w.endObject();
  auto written = marshalJSON(app_, w);
  // A failed write does not hide the item's failure: both errors are joined, and a successful
  // write contributes a null pointer.
  return join({written ? nullptr : written.error(), counted});
}

Result<void> sequence::finish() {
  if (!asJSON_) return {};
  json::Writer w(json::Html::Escape);
  writeTasks(w, results_);
  return marshalJSON(app_, w);
}

namespace {

Result<void> mv(app& a, const Args& args) {
  auto fs = newFlags("mv");
  std::string& parent = fs.text({"parent", "p"});
  std::string& workspace = fs.text({"workspace", "w"});
  bool& asJSON = fs.boolean({"json"});
  auto refs = QEL_TRY(parseRefs(fs, args));

  auto given = set(fs);
  bool toParent = given.contains("parent") || given.contains("p");
  bool toWorkspace = given.contains("workspace") || given.contains("w");
  // Equal means both or neither was given, and either case is refused. All flag checks come before
  // the client is made, so a usage mistake moves nothing.
  if (toParent == toWorkspace) return qel::fail(usageErr("give either --parent or --workspace"));
  if (toParent && text::trimSpace(parent).empty()) {
    return qel::fail(usageErr("--parent takes a task reference or none"));
  }
  if (toWorkspace && text::trimSpace(workspace).empty()) {
    return qel::fail(usageErr("--workspace takes a workspace slug"));
  }

  auto c = QEL_TRY(client(a));
  tasks::MoveTarget to;
  std::string suffix;
  if (toWorkspace) {
    // The slug is resolved to an id once, before the loop, so an unknown workspace fails before
    // the first move.
    to.WorkspaceID = QEL_TRY(workspaceID(a, *c, workspace));
    // The suffix is appended to every success line, as in "moved: #36 Buy soil → garden". For
    // "none" neither branch runs, and the untouched target means the top level.
    suffix = " \u2192 " + workspace;
  } else if (!text::equalFold(text::trimSpace(parent), "none")) {
    // As typed: the service and the engine's goal test read it.
    to.Parent = parent;
  }

  auto engine = opsOn(a, c);
  auto seq = newSequence(a, asJSON, "moved", static_cast<std::int64_t>(refs.size()));
  // One operation serves every reference, so all tasks get the same target.
  auto op = tasks::Move(to);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    auto out = engine->Run(refs[i], *op);
    if (out.Err) {
      // Items count from 1: a failure at i = 1 is reported as item 2, while the message says "1 of
      // N moved".
      itemMembers item = {{"item", static_cast<std::int64_t>(i + 1)}, {"ref", refs[i]}};
      return qel::fail(seq.fail(refs[i], std::move(item), out.Err));
    }
    seq.ok("moved", suffix, out.Snap);
  }
  return seq.finish();
}

}  // namespace

command mvCommand() {
  return {"mv", "move tasks under a parent or to another workspace",
          "Usage: qel mv <#number|number|uuid>... (--parent REF|none | --workspace SLUG) [--json]\n"
          "\n"
          "Moves each task (POST /api/v1/tasks/:id/move): under the task REF names (#34, 34 or a\n"
          "uuid), back to the top with --parent none, or into another of your workspaces. Give "
          "exactly\n"
          "one of --parent and --workspace.\n"
          "\n"
          "A parent is a top-level task of the same workspace; a task with subtasks or a recurring "
          "one\n"
          "takes no parent. A task takes its subtasks along to another workspace, a subtask does "
          "not\n"
          "move there alone. The server refuses the rest (exit 1). A task already there is left "
          "alone,\n"
          "one in the trash is not moved (\"qel restore\" it first).\n"
          "\n"
          "The tasks are moved in the order given, and the first failure stops the rest: the "
          "moves\n"
          "done so far stay and are printed, and the error says how many were moved (\"1 of 3 "
          "moved;\n"
          "#36 failed: ...\"). When someone else changed a task since qel read it, qel reads it "
          "again\n"
          "and tries once more, then gives up with a hint.\n"
          "\n"
          "Flags:\n"
          "  -p, --parent REF       the new parent (#number, number or uuid), or none for the top\n"
          "  -w, --workspace SLUG   the workspace to move to\n"
          "  --json                 print the moved tasks as a JSON array; when a task fails\n"
          "                         {\"tasks\": [moved...], \"error\": {\"item\": N, \"ref\": ..., "
          "\"message\": ...,\n"
          "                         \"problem\": {...}|null}}\n",
          mv};
}

}  // namespace qel::cli

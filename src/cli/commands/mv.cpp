// mv: moves tasks under a parent, to the top or to another workspace, stopping at the first
// failure.

#include "api/client.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/sequence.hpp"
#include "cli/resolve.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

// Moves a list of tasks to one target, one after another, and stops at the first failure. mv
// checks the flags, works out the target once, and then runs a single move operation on each
// reference through an engine that shares the client used for the workspace lookup. A sequence
// object follows along: it is told of each success with ok, and the command ends with either its
// stop or its finish.
const std::string_view kMvUsage =
    R"usage(Usage: qel mv <#number|number|uuid>... (--parent REF|none | --workspace SLUG) [--json]

Moves each task (POST /api/v1/tasks/:id/move): under the task REF names (#34, 34 or a
uuid), back to the top with --parent none, or into another of your workspaces. Give exactly
one of --parent and --workspace.

A parent is a top-level task of the same workspace; a task with subtasks or a recurring one
takes no parent. A task takes its subtasks along to another workspace, a subtask does not
move there alone. The server refuses the rest (exit 1). A task already there is left alone,
one in the trash is not moved ("qel restore" it first).

The tasks are moved in the order given, and the first failure stops the rest: the moves
done so far stay and are printed, and the error says how many were moved ("1 of 3 moved;
#36 failed: ..."). When someone else changed a task since qel read it, qel reads it again
and tries once more, then gives up with a hint.

Flags:
  -p, --parent REF       the new parent (#number, number or uuid), or none for the top
  -w, --workspace SLUG   the workspace to move to
  --json                 print the moved tasks as a JSON array; when a task fails
                         {"tasks": [moved...], "error": {"item": N, "ref": ..., "message": ...,
                         "problem": {...}|null}}
)usage";

namespace {

struct mvOptions {
  // Declared first, as the references below are initialised from it. Task completion applies to
  // every position because mv takes any number of references.
  FlagSet fs = newFlags("mv", {{kEveryPosition, serviceValues::activeTasks}});
  std::string& parent = fs.text({.name = "parent",
                                 .alias = "p",
                                 .placeholder = "REF",
                                 .fixed = {"none"},
                                 .live = serviceValues::activeTasks});
  std::string& workspace = fs.text(workspaceFlag());
  bool& asJSON = fs.boolean({.name = "json"});
};

}  // namespace

FlagSet mvFlags(std::string_view) {
  return mvOptions().fs;
}

Result<void> mv(app& a, const Args& args) {
  mvOptions o;
  const std::string& parent = o.parent;
  const std::string& workspace = o.workspace;
  const bool& asJSON = o.asJSON;
  auto refs = QEL_TRY(parseRefs(o.fs, args));

  auto given = set(o.fs);
  bool toParent = given.contains("parent") || given.contains("p");
  bool toWorkspace = given.contains("workspace") || given.contains("w");
  // Equal values mean both flags or neither, and one test refuses both cases.
  if (toParent == toWorkspace) return fail(usageErr("give either --parent or --workspace"));
  // An empty --parent counts as given, so it must be stopped here; further down it would not match
  // none and would be stored as the parent.
  if (toParent && text::trimSpace(parent).empty()) {
    return fail(usageErr("--parent takes a task reference or none"));
  }
  if (toWorkspace && text::trimSpace(workspace).empty()) {
    return fail(usageErr("--workspace takes a workspace slug"));
  }

  auto c = QEL_TRY(client(a));
  // --parent none fills in neither member, and a target left like this means the top level.
  tasks::MoveTarget to;
  std::string suffix;
  if (toWorkspace) {
    // Looked up once, before the first move, so an unknown slug fails while no task has been
    // moved.
    to.WorkspaceID = QEL_TRY(workspaceID(*c, workspace));
    suffix = " \u2192 " + workspace;
  } else if (!text::equalFold(text::trimSpace(parent), "none")) {
    // As typed: the service and the engine's goal test read it.
    to.Parent = parent;
  }

  auto engine = opsOn(a, c);
  auto seq = newSequence(a, asJSON, "moved", static_cast<std::int64_t>(refs.size()));
  // One operation serves all the references, as the target is the same for each.
  auto op = tasks::Move(to);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    auto out = engine->Run(refs[i], *op);
    if (out.Err) {
      // Items count from 1: if the third of three references fails, item is 3 and the two earlier
      // moves stay done.
      itemMembers item = {{"item", static_cast<std::int64_t>(i + 1)}, {"ref", refs[i]}};
      return fail(seq.stop(refs[i], std::move(item), out.Err));
    }
    seq.ok("moved", suffix, out.Snap);
  }
  return seq.finish();
}

}  // namespace qel::cli

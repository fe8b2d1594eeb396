// The batch commands done, reopen, rm and restore: every reference is tried, the successes
// are printed, the failures are reported together at the end.

#include <functional>

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/print.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

const std::string_view kDoneUsage =
    R"usage(Usage: qel done <#number|number|uuid>... [--confirm] [--json]

Moves each task to done. A task with open subtasks needs --confirm, which completes
the subtasks too (QEL-R-049). A task already done is left alone, one in the trash is
not completed ("qel restore" it first). When someone else changed a task since qel read
it, qel reads it again and tries once more, then gives up with a hint.

Flags:
  --confirm   also complete open subtasks
  --json      print the updated tasks as a JSON array
)usage";

const std::string_view kReopenUsage = R"usage(Usage: qel reopen <#number|number|uuid>... [--json]

Moves each task back to open (POST /api/v1/tasks/:id/transition), typically a done or
cancelled one. A task already open is left alone; a task in the trash needs "qel restore"
first. When someone else changed a task since qel read it, qel reads it again and tries
once more, then gives up with a hint.

Flags:
  --json   print the reopened tasks as a JSON array
)usage";

const std::string_view kRmUsage = R"usage(Usage: qel rm <#number|number|uuid>... [--json]

Moves each task to the trash (DELETE /api/v1/tasks/:id) with its subtasks. Nothing is
erased: "qel restore" brings a task back, "qel ls --trash" lists the trash. A task
already in the trash is left alone. When someone else changed a task since qel read it,
qel reads it again and tries once more, then gives up with a hint.

Flags:
  --json   print the trashed tasks as a JSON array
)usage";

const std::string_view kRestoreUsage = R"usage(Usage: qel restore <#number|number|uuid>... [--json]

Takes each task out of the trash (POST /api/v1/tasks/:id/restore), with the subtasks
that went there with it. A subtask comes back alone only while its parent is not in
the trash. A task outside the trash is left alone. When someone else changed a task since
qel read it, qel reads it again and tries once more, then gives up with a hint.

Flags:
  --json   print the restored tasks as a JSON array
)usage";

namespace {

// One error for all failures: exit code 3 when any of them is an authentication failure,
// else 1; null when there are none.
ErrorPtr joinFailures(std::vector<ErrorPtr> failures) {
  if (failures.empty()) return nullptr;
  int code = 1;
  for (const auto& f : failures) {
    if (exitCode(f) == 3) code = 3;
  }
  return std::make_shared<exitError>(code, join(std::move(failures)));
}

// Prints the successes (text lines or one JSON array) and returns the failures joined.
Result<void> report(const app& a, const std::vector<tasks::Outcome>& outcomes,
                    std::string_view word, bool asJSON) {
  std::vector<ErrorPtr> failures;
  std::vector<std::string_view> results;
  for (const auto& o : outcomes) {
    if (find<tasks::InTrashError>(o.Err)) {
      // Its text already names the task and the remedy.
      failures.push_back(o.Err);
    } else if (o.Err) {
      failures.push_back(errorf("{}: {}", o.Ref, o.Err));
    } else if (asJSON) {
      results.push_back(o.Snap.Raw);
    } else {
      QEL_CHECK(printTask(a, o.Snap, false, word));
    }
  }
  if (asJSON) {
    json::Writer w(json::Html::Escape);
    w.beginArray();
    for (auto raw : results) w.raw(raw);
    w.endArray();
    QEL_CHECK(marshalJSON(a, w));
  }
  if (auto err = joinFailures(std::move(failures))) return fail(err);
  return {};
}

// The numbers of the tasks that ended up in the trash, in order.
std::vector<std::string> trashedNumbers(const std::vector<tasks::Outcome>& outcomes) {
  std::vector<std::string> numbers;
  for (const auto& o : outcomes) {
    if (!o.Err) numbers.push_back(std::to_string(o.Snap.Task.Number));
  }
  return numbers;
}

// What done, reopen, rm and restore accept: task references, --json, and for done
// --confirm.
struct batchOptions {
  explicit batchOptions(std::string name, serviceValues refs = serviceValues::activeTasks)
      : fs(newFlags(std::move(name), {{kEveryPosition, refs}})) {}
  FlagSet fs;
  bool& asJSON = fs.boolean({.name = "json"});
};

struct doneOptions : batchOptions {
  doneOptions() : batchOptions("done") {}
  bool& confirm = fs.boolean({.name = "confirm"});
};

// The progress line's count of a batch.
std::function<void(std::size_t)> stepper(const app& a, std::size_t total) {
  return [&a, total](std::size_t done) { a.progress->step(done, total); };
}

// Parses, builds the engine, runs the operation made after parsing on every reference and
// reports the outcomes.
Result<void> batch(app& a, batchOptions& o, const Args& args, std::string_view word,
                   const std::function<tasks::OpPtr()>& makeOp) {
  auto refs = QEL_TRY(parseRefs(o.fs, args));
  auto engine = QEL_TRY(ops(a));
  auto op = makeOp();
  return report(a, engine->RunAll(refs, *op, stepper(a, refs.size())), word, o.asJSON);
}

}  // namespace

FlagSet doneFlags(std::string_view) {
  return doneOptions().fs;
}
FlagSet reopenFlags(std::string_view) {
  return batchOptions("reopen", serviceValues::closedTasks).fs;
}
FlagSet restoreFlags(std::string_view) {
  return batchOptions("restore", serviceValues::trashedTasks).fs;
}
FlagSet rmFlags(std::string_view) {
  return batchOptions("rm").fs;
}

Result<void> done(app& a, const Args& args) {
  doneOptions o;
  return batch(a, o, args, "done", [&] { return tasks::Complete(o.confirm); });
}

Result<void> reopen(app& a, const Args& args) {
  batchOptions o("reopen", serviceValues::closedTasks);
  return batch(a, o, args, "reopened", [] { return tasks::Reopen(); });
}

Result<void> restore(app& a, const Args& args) {
  batchOptions o("restore", serviceValues::trashedTasks);
  return batch(a, o, args, "restored", [] { return tasks::Restore(); });
}

Result<void> rm(app& a, const Args& args) {
  batchOptions o("rm");
  const bool& asJSON = o.asJSON;
  auto refs = QEL_TRY(parseRefs(o.fs, args));
  auto engine = QEL_TRY(ops(a));
  auto outcomes = engine->RunAll(refs, *tasks::Trash(), stepper(a, refs.size()));
  auto reported = report(a, outcomes, "deleted", asJSON);
  // Tasks that were in the trash already count: they are there now.
  auto numbers = trashedNumbers(outcomes);
  if (!numbers.empty() && !asJSON) {
    a.out(fmt::format("Undo with: qel restore {}\n", text::join(numbers, " ")));
  }
  return reported;
}

}  // namespace qel::cli

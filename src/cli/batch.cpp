/*
 * Runs one operation over many task references and carries on past the ones that fail. The
 * handlers declare their flags, parse the words, obtain the engine and hand all references to
 * RunAll, whose outcomes report turns into printed tasks and one joined error. Most of that path
 * is shared in batch; rm walks it itself because it needs the outcomes again for its undo hint.
 * The functions at the end give each handler its name and usage text.
 */
#include "cli/batch.hpp"

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace qel::cli {

Result<std::vector<std::string>> parseRefs(FlagSet& fs, const Args& args) {
  auto refs = QEL_TRY(parseArgs(fs, args));
  if (refs.empty()) return fail(usageErr("expected at least one task reference"));
  return refs;
}

Result<void> batch(app& a, FlagSet& fs, const Args& args, std::string_view word,
                   const std::function<tasks::OpPtr()>& makeOp) {
  // Declared before parsing, or --json would be an unknown flag. The reference points into a
  // holder that fs owns and shows the parsed value afterwards.
  bool& asJSON = fs.boolean({"json"});
  auto refs = QEL_TRY(parseRefs(fs, args));
  auto engine = QEL_TRY(ops(a));
  // Made only now because the operation may depend on flags: done's lambda reads confirm when
  // called, and before parsing that would still be false. A usage error has already returned by
  // this point, before the engine is asked for.
  auto op = makeOp();
  return report(a, engine->RunAll(refs, *op), word, asJSON);
}

Result<void> report(const app& a, const std::vector<tasks::Outcome>& outcomes,
                    std::string_view word, bool asJSON) {
  std::vector<ErrorPtr> failures;
  std::vector<std::string_view> results;
  for (const auto& o : outcomes) {
    if (find<tasks::InTrashError>(o.Err)) {
      // Its text already names the task and the remedy.
      failures.push_back(o.Err);
    } else if (o.Err) {
      // Passing the error itself, not its text, keeps it reachable as a cause, so exitCode can
      // still find an authentication problem beneath the reference prefix.
      failures.push_back(errorf("{}: {}", o.Ref, o.Err));
    } else if (asJSON) {
      // A view into the outcomes, which the caller keeps alive until report returns; the array is
      // written after the loop.
      results.push_back(o.Snap.Raw);
    } else {
      QEL_CHECK(printTask(a, o.Snap.Raw, false, word));
    }
  }
  if (asJSON) {
    // Written even when nothing succeeded, so a reader of --json gets an empty array and not empty
    // output.
    json::Writer w(json::Html::Escape);
    w.beginArray();
    for (auto raw : results) w.raw(raw);
    w.endArray();
    QEL_CHECK(marshalJSON(a, w));
  }
  if (auto err = joinFailures(std::move(failures))) return fail(err);
  return {};
}

ErrorPtr joinFailures(std::vector<ErrorPtr> failures) {
  if (failures.empty()) return nullptr;
  int code = 1;
  for (const auto& f : failures) {
    // One authentication failure decides the code for the whole batch: a 404 and a 401 together
    // give 3. Any other code becomes 1, so a failed batch does not make Run print the usage text
    // as it does for code 2.
    if (exitCode(f) == 3) code = 3;
  }
  // The code has to be worked out before wrapping, since exitCode stops at this outer exitError
  // and does not look at the problems inside.
  return std::make_shared<exitError>(code, join(std::move(failures)));
}

std::vector<std::string> trashedNumbers(const std::vector<tasks::Outcome>& outcomes) {
  std::vector<std::string> numbers;
  for (const auto& o : outcomes) {
    if (!o.Err) numbers.push_back(std::to_string(o.Snap.Task.Number));
  }
  return numbers;
}

namespace {

Result<void> done(app& a, const Args& args) {
  auto fs = newFlags("done");
  // The lambda below captures this reference, which stays valid while batch adds --json because
  // each holder is allocated on its own.
  bool& confirm = fs.boolean({"confirm"});
  return batch(a, fs, args, "done", [&] { return tasks::Complete(confirm); });
}

Result<void> reopen(app& a, const Args& args) {
  auto fs = newFlags("reopen");
  return batch(a, fs, args, "reopened", [] { return tasks::Reopen(); });
}

Result<void> restore(app& a, const Args& args) {
  auto fs = newFlags("restore");
  return batch(a, fs, args, "restored", [] { return tasks::Restore(); });
}

Result<void> rm(app& a, const Args& args) {
  auto fs = newFlags("rm");
  bool& asJSON = fs.boolean({"json"});
  auto refs = QEL_TRY(parseRefs(fs, args));
  auto engine = QEL_TRY(ops(a));
  auto outcomes = engine->RunAll(refs, *tasks::Trash());
  // Kept and returned last, so that the undo hint also appears when some references failed: with 4
  // and 6 trashed and 5 failing, it names 4 and 6.
  auto reported = report(a, outcomes, "deleted", asJSON);
  // Tasks that were in the trash already count: they are there now.
  auto numbers = trashedNumbers(outcomes);
  // With --json the hint is left out, as a text line after the array would make standard output
  // invalid JSON.
  if (!numbers.empty() && !asJSON) {
    a.out(fmt::format("Undo with: qel restore {}\n", text::join(numbers, " ")));
  }
  return reported;
}

}  // namespace

// The handler is local to this file, so other code reaches it through the row returned here.
command doneCommand() {
  return {"done", "mark tasks as done",
          "Usage: qel done <#number|number|uuid>... [--confirm] [--json]\n"
          "\n"
          "Moves each task to done. A task with open subtasks needs --confirm, which completes\n"
          "the subtasks too (QEL-R-049). A task already done is left alone, one in the trash is\n"
          "not completed (\"qel restore\" it first). When someone else changed a task since qel "
          "read\n"
          "it, qel reads it again and tries once more, then gives up with a hint.\n"
          "\n"
          "Flags:\n"
          "  --confirm   also complete open subtasks\n"
          "  --json      print the updated tasks as a JSON array\n",
          done};
}

command reopenCommand() {
  return {
      "reopen", "move tasks back to open",
      "Usage: qel reopen <#number|number|uuid>... [--json]\n"
      "\n"
      "Moves each task back to open (POST /api/v1/tasks/:id/transition), typically a done or\n"
      "cancelled one. A task already open is left alone; a task in the trash needs \"qel "
      "restore\"\n"
      "first. When someone else changed a task since qel read it, qel reads it again and tries\n"
      "once more, then gives up with a hint.\n"
      "\n"
      "Flags:\n"
      "  --json   print the reopened tasks as a JSON array\n",
      reopen};
}

command rmCommand() {
  return {"rm", "move tasks to the trash",
          "Usage: qel rm <#number|number|uuid>... [--json]\n"
          "\n"
          "Moves each task to the trash (DELETE /api/v1/tasks/:id) with its subtasks. Nothing is\n"
          "erased: \"qel restore\" brings a task back, \"qel ls --trash\" lists the trash. A task\n"
          "already in the trash is left alone. When someone else changed a task since qel read "
          "it,\n"
          "qel reads it again and tries once more, then gives up with a hint.\n"
          "\n"
          "Flags:\n"
          "  --json   print the trashed tasks as a JSON array\n",
          rm};
}

// The undo hint in rm and the usage texts above spell out this command's name; renaming it means
// changing them too.
command restoreCommand() {
  return {"restore", "take tasks out of the trash",
          "Usage: qel restore <#number|number|uuid>... [--json]\n"
          "\n"
          "Takes each task out of the trash (POST /api/v1/tasks/:id/restore), with the subtasks\n"
          "that went there with it. A subtask comes back alone only while its parent is not in\n"
          "the trash. A task outside the trash is left alone. When someone else changed a task "
          "since\n"
          "qel read it, qel reads it again and tries once more, then gives up with a hint.\n"
          "\n"
          "Flags:\n"
          "  --json   print the restored tasks as a JSON array\n",
          restore};
}

}  // namespace qel::cli

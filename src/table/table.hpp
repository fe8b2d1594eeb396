#pragma once
// Aligned text tables of tasks for people.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "base/error.hpp"
#include "base/io.hpp"
#include "term/term.hpp"

namespace qel::table {

// "-" without a due date; else due_on, " " + due_time when set, " !" when overdue.
std::string Due(const api::Task& t);

// How a task is styled on a coloured screen (all empty on a plain one): a task that is over
// (done, cancelled) dim as a whole, its due date red when overdue and bold when today, its
// status highlighted while in progress.
struct TaskStyles {
  std::string_view row, due, status;
};
TaskStyles Styles(const term::Screen& screen, std::string_view status, bool overdue,
                  std::optional<std::string_view> dueOn);

// Every task as one row, in order, each table aligned by itself. Write errors are ignored.
// On a terminal's screen the rows are coloured (overdue due dates red, those of today bold,
// done and cancelled rows dim, tasks in progress highlighted, workspaces dim, numbers in the
// accent), measured in display columns and their titles cut to the window; the plain screen
// gives the plain text.
void Rows(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks,
          const term::Screen& screen = {});
void Rows(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks,
          const term::Screen& screen = {});

// The tasks with subtasks under their listed parents, and subtasks of an unlisted parent
// gathered under one parent line.
void Tree(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks,
          const term::Screen& screen = {});
void Tree(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks,
          const term::Screen& screen = {});

// One group of a view: an untitled group is printed as it is, a titled one under its title.
struct Group {
  std::string_view title;
  std::span<const api::TaskRow> tasks;
};

// "No tasks." when no group has a task; else each group that has tasks as a Tree, a titled
// group under its title (bold on a terminal) and indented. Only a title's write error is
// reported.
Result<void> Groups(io::Writer& w, std::span<const Group> groups, const term::Screen& screen = {});

}  // namespace qel::table

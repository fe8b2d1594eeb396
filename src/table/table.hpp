#pragma once
// Aligned text tables of tasks for people.

#include <span>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "base/error.hpp"
#include "base/io.hpp"

namespace qel::table {

// "-" without a due date; else due_on, " " + due_time when set, " !" when overdue.
std::string Due(const api::Task& t);

// Every task as one row, in order, each table aligned by itself. Write errors are ignored.
void Rows(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks);
void Rows(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks);

// The tasks with subtasks under their listed parents, and subtasks of an unlisted parent
// gathered under one parent line.
void Tree(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks);
void Tree(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks);

// One group of a view: an untitled group is printed as it is, a titled one under its title.
struct Group {
  std::string_view title;
  std::span<const api::TaskRow> tasks;
};

// "No tasks." when no group has a task; else each group that has tasks as a Tree, a titled
// group under its title and indented. Only a title's write error is reported.
Result<void> Groups(io::Writer& w, std::span<const Group> groups);

}  // namespace qel::table

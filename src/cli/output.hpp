#pragma once
// The printers of single tasks: the one-line confirmation of a changed task and the detail
// layout of show.

#include <optional>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "cli/app.hpp"

namespace qel::cli {

// With asJSON the raw task re-indented; else "prefix: #N title" (no "prefix: " when the
// prefix is empty). Fails only when raw does not read as a task.
Result<void> printTask(const app& a, std::string_view raw, bool asJSON, std::string_view prefix);

// The full detail of one task: labelled fields, subtasks, links, description.
void printDetail(const app& a, const api::Task& task);

// The text, or empty when absent.
std::string deref(const std::optional<std::string>& s);

}  // namespace qel::cli

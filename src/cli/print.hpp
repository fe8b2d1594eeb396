#pragma once
// What commands print: JSON documents, and the one-line forms of a task.

#include <string>
#include <string_view>

#include "api/records.hpp"
#include "base/json/json.hpp"
#include "cli/app.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

// Re-indents any JSON text by two spaces and adds a line feed: in one write, or in pieces for
// a document over 1 MiB. Checked text is not scanned twice.
Result<void> printJSON(const app& a, std::string_view json);
Result<void> printJSON(const app& a, const json::Checked& json);
// Prints a value of the program's own, built with a json::Writer (HTML escaping on).
Result<void> marshalJSON(const app& a, json::Writer& w);

// With asJSON the raw task re-indented; else "prefix: #N title" (no "prefix: " when the
// prefix is empty). The service's texts in these lines and in every other text form are
// made visible (text::visible): a terminal gets none of their control characters.
Result<void> printTask(const app& a, const tasks::Snapshot& snap, bool asJSON,
                       std::string_view prefix);

// "#N title", with "label: " in front, " (under #P)" for a subtask, then the suffix; the
// number in the accent when the stream has colours.
std::string taskLine(std::string_view label, std::string_view suffix, const api::Task& task,
                     term::Colours colours = term::Colours::none);

}  // namespace qel::cli

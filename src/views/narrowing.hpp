#pragma once
// Narrowing on the client by what the service did not filter, while the tasks of a list are
// decoded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "base/error.hpp"
#include "base/json/json.hpp"
#include "views/fetched.hpp"

namespace qel::views {

// The tasks of a list that pass a narrowing: their exact text (Output::json) or their rows
// (Output::text).
struct KeptTasks {
  // With Output::json and something to narrow by (otherwise the data is the document as it
  // stands): the kept tasks as one array, copied while they are read, which outlives the
  // text they come from.
  std::optional<json::CopiedArray> copied;
  std::vector<api::TaskRow> tasks;
  api::TextStore texts;  // what tasks view

  // Whether no task was kept.
  bool empty() const;
  // The kept tasks as one JSON array.
  Result<json::Checked> array();
  // Those of a later stretch of the list after these.
  void join(KeptTasks&& later);
  // Told after each task of a list of all bytes is read, the count so far taking done bytes:
  // after a few, makes room for the rows of the whole list at their average size.
  void sizeAfter(std::size_t count, std::size_t done, std::size_t all);
};

// What Fetch narrows by; empty fields do not narrow.
struct narrowing {
  std::string workspace;
  std::vector<std::string> statuses;
  std::vector<std::string> tags;

  bool none() const;
  bool keep(const api::Task& t) const;
  friend bool operator==(const narrowing&, const narrowing&) = default;
  // The kept elements of a JSON array of tasks.
  Result<KeptTasks> rows(std::string_view data, Output out = Output::text) const;
  Result<KeptTasks> rows(const json::Checked& data, Output out = Output::text) const;
  Result<KeptTasks> rows(const json::Value& data, Output out = Output::text) const;

  // Decodes one task of a list into into: its row for text when kept; for JSON its text when
  // kept and into lays out an array (unnarrowed, the data is the document). reads: the task
  // is known to read (it had the task's shape as it was checked), so only what is kept of it
  // is read.
  Result<void> read(const json::Value& item, Output out, KeptTasks& into, bool reads = false) const;

 private:
  Result<KeptTasks> kept(const json::Value& data, Output out) const;
  Result<void> readFrom(json::Cursor& c, json::Value& item, const char* stop, const char* end,
                        Output out, KeptTasks& into) const;
};

// The embedded workspace reference's id, else workspace_id.
const std::string& rowWorkspace(const api::Task& t);

}  // namespace qel::views

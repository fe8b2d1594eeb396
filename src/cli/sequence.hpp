#pragma once
// Stop-at-first-failure runs (mv, add): the items done so far stay done, are printed, and
// the failure says how far the run got.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/app.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

// The command's own members of the JSON error object ("item" and "ref" or "text").
using itemMembers = std::map<std::string, std::variant<std::int64_t, std::string>>;

class sequence {
 public:
  sequence(const app& a, bool asJSON, std::string verb, std::int64_t total)
      : app_(a), asJSON_(asJSON), verb_(std::move(verb)), total_(total) {}

  // Records one success; in text mode its line is written at once.
  void ok(std::string_view label, std::string_view suffix, const tasks::Snapshot& snap);
  // Records the first failure and ends the run: "N of T verb; WHAT failed: ERR". In JSON
  // mode the tasks done so far and the error object are written first.
  ErrorPtr stop(std::string_view what, itemMembers item, const ErrorPtr& err);
  // Ends a run in which every item succeeded.
  Result<void> finish();

 private:
  const app& app_;
  bool asJSON_;
  std::string verb_;
  std::int64_t total_;
  std::vector<std::string> results_;  // the raw task JSON of each item done
};

sequence newSequence(const app& a, bool asJSON, std::string verb, std::int64_t total);

}  // namespace qel::cli

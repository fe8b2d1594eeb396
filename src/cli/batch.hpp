#pragma once
// The batch commands (done, reopen, rm, restore): every reference is tried, the successes
// are printed, the failures are reported together at the end.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.hpp"
#include "cli/args.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

// parseArgs, then at least one task reference.
Result<std::vector<std::string>> parseRefs(FlagSet& fs, const Args& args);

// Parses, builds the engine, runs the operation made after parsing on every reference and
// reports the outcomes.
Result<void> batch(app& a, FlagSet& fs, const Args& args, std::string_view word,
                   const std::function<tasks::OpPtr()>& makeOp);

// Prints the successes (text lines or one JSON array) and returns the failures joined.
Result<void> report(const app& a, const std::vector<tasks::Outcome>& outcomes,
                    std::string_view word, bool asJSON);

// One error for all failures: exit code 3 when any of them is an authentication failure,
// else 1; null when there are none.
ErrorPtr joinFailures(std::vector<ErrorPtr> failures);

// The numbers of the tasks that ended up in the trash, in order.
std::vector<std::string> trashedNumbers(const std::vector<tasks::Outcome>& outcomes);

}  // namespace qel::cli

#pragma once
// The candidates behind the shells' completion scripts. Not a command: it is in neither the
// command table nor the usage, and main reaches it only as `qel __complete WORD...`.

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"

namespace qel::cli {

// The longest the service is waited for while completing, over all its requests.
inline constexpr int kCompleteTimeoutMs = 2000;

// words: what follows "qel" on the command line up to the cursor; the last is the word being
// completed (empty after a space). Writes one candidate per line to Stdout, each followed by a
// tab and a description where there is one. Never writes to Stderr, never prompts; when the
// service cannot be reached in time, or the user is not logged in, the live values are left
// out. Always returns 0.
int Complete(const std::vector<std::string>& words, Env env);

}  // namespace qel::cli

#pragma once
// Input typed by the user at a prompt.

#include <string>
#include <string_view>

#include "cli/app.hpp"

namespace qel::cli {

// Writes the prompt to stderr, hides input while reading one line (also after the job was
// stopped and brought back with fg, while the shell had echo on), returns it trimmed.
Result<std::string> readLine(const app& a, std::string_view prompt);

}  // namespace qel::cli

#pragma once
// The file operations of the configuration file.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::platform {

// The whole file; none when it does not exist. Errors read "open PATH: ..." or "read PATH: ...".
Result<std::optional<std::string>> readFile(const std::string& path);

// Creates the directory and its missing parents, then makes it accessible to its owner only.
Result<void> makePrivateDir(const std::string& dir);

// Replaces path, a file in dir, with content atomically and readable by its owner only: a
// failure leaves the old file as it was and no temporary file behind.
Result<void> replacePrivateFile(const std::string& dir, const std::string& path,
                                std::string_view content);

}  // namespace qel::platform

#pragma once
// The file operations of the configuration file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::platform {

// What separates the elements of a path: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A URL and a token take a few hundred bytes; this leaves room for comments.
inline constexpr std::size_t kMaxConfigSize = 64 << 10;

// The whole configuration file; none when it does not exist. Errors read "open PATH: ..." or
// "read PATH: ...". Opening never blocks, and what is read is bounded: anything but a
// regular file ("not a regular file") or a file over kMaxConfigSize is refused. So is a file
// or the directory holding it that another user could have written: "bad owner or
// permissions on PATH: ...", with what fixes it. On POSIX systems: owned by a user other than
// this one or root, or writable by group or others; on Windows: owned by someone other than
// this user, SYSTEM or the Administrators, or an access list letting anyone else change it.
Result<std::optional<std::string>> readFile(const std::string& path);

// Creates the directory and its missing parents, then makes it accessible to its owner only.
Result<void> makePrivateDir(const std::string& dir);

// Replaces path, a file in dir, with content atomically and readable by its owner only: a
// failure leaves the old file as it was and no temporary file behind.
Result<void> replacePrivateFile(const std::string& dir, const std::string& path,
                                std::string_view content);

}  // namespace qel::platform

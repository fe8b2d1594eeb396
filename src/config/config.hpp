#pragma once
// The configuration file: where it lives, its small TOML-like format with line-numbered
// errors, and an atomic, owner-only save.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::config {

// An environment lookup; an unset variable reads as the empty text.
using Getenv = std::function<std::string(std::string_view)>;

// The file's path for the given system name: %AppData%\qel\config.toml on "windows" (the
// lookup first, then the process's own AppData), else $XDG_CONFIG_HOME/qel/config.toml when
// that is absolute, else $HOME/.config/qel/config.toml.
Result<std::string> Path(const Getenv& getenv, std::string_view goos);

// The stored settings; empty where the file does not set them.
struct Values {
  std::string url;
  std::string token;
};

// Reads the file; a missing file gives empty values. Parse errors start with the path.
Result<Values> Load(const std::string& path);

// Replaces the file atomically: a private temporary file in the same directory (mode 0600,
// directory 0700), synced, then renamed over the path. A failed save leaves the old file as
// it was and no temporary file behind.
Result<void> Save(const std::string& path, std::string_view url, std::string_view token);

// The lines Save writes: a comment, the URL and, unless it is empty, the token.
std::string Encode(std::string_view url, std::string_view token);

// Key to value; the first bad line ends parsing with "line N: ...".
Result<std::map<std::string, std::string>> Parse(std::string_view text);

// A double-quoted value that Parse reads back unchanged (invalid UTF-8 becomes U+FFFD).
std::string quote(std::string_view s);

// A trimmed quoted value (basic or literal) and what may follow it on the line.
Result<std::string> unquote(std::string_view s);

// Accepts nothing but white space or a comment after a value.
Result<void> trailing(std::string_view rest);

}  // namespace qel::config

#pragma once
// The process environment.

#include <string>
#include <string_view>

namespace qel::platform {

// The value of an environment variable in UTF-8; an unset variable reads as the empty text.
std::string getenv(std::string_view name);

}  // namespace qel::platform

/*
 * Copies variables out of the C library's environment.
 */
#include "platform/env.hpp"

#include <cstdlib>

namespace qel::platform {

std::string getenv(std::string_view name) {
  // A string_view may lack the terminating null std::getenv needs.
  const char* v = std::getenv(std::string(name).c_str());
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace qel::platform

#pragma once
// The system's clock as the user reads it.

#include <ctime>

namespace qel::platform {

// The calendar time in the local time zone.
std::tm localTime(std::time_t t);

}  // namespace qel::platform

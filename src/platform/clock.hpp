#pragma once
// The system's clock as the user reads it.

#include <ctime>

namespace qel::platform {

// The calendar time in the local time zone; safe beside other threads, unlike std::localtime.
inline std::tm localTime(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local;
}

}  // namespace qel::platform

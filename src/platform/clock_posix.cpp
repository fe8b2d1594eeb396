// Local time on POSIX systems.

#include "platform/clock.hpp"

namespace qel::platform {

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace qel::platform

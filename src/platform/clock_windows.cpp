// Local time on Windows.

#include "platform/clock.hpp"

namespace qel::platform {

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace qel::platform

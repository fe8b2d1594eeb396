/*
 * Zeroes the bytes through a volatile pointer before clearing, since clear() first would leave
 * size() at 0.
 */
#include "platform/vault.hpp"

namespace qel::platform {

void wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace qel::platform

// The huge-page hint of io.hpp on POSIX systems: transparent huge pages where the kernel has
// them.

#include <sys/mman.h>

#include <cstdint>

#include "base/io.hpp"

namespace qel::io {

void preferHugePages(std::string& buf) {
  constexpr std::size_t kHuge = 2u << 20;
  if (buf.capacity() < 2 * kHuge) return;
  preferHugePages(buf.data(), buf.capacity());
}

void preferHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  auto first = (begin + kHuge - 1) & ~(kHuge - 1);
  auto last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qel::io

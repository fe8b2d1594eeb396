// The process's standard streams and memory hints on POSIX systems.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/io.hpp"

namespace qel::io {

void preferHugePages(std::string& buf) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (buf.capacity() < 2 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buf.data());
  auto first = (begin + kHuge - 1) & ~(kHuge - 1);
  auto last = (begin + buf.capacity()) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Result<std::size_t> FdReader::read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A terminal whose other end went away reads as the end of input.
    if (errno == EIO) return 0;
    return fail(errorf("read: {}", std::strerror(errno)));
  }
}

Result<void> FdWriter::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::make_shared<WriteError>(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qel::io

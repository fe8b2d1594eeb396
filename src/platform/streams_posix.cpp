// The process's standard streams on POSIX systems.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/streams.hpp"

namespace qel::platform {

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
      return fail(std::make_shared<io::WriteError>(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qel::platform

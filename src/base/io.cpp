/*
 * Implements byte streams over file descriptors and strings, with a page-size hint for large
 * buffers. Interrupted system calls are repeated. A failed write keeps its errno in WriteError,
 * which turns it into text or recognizes a vanished reader by EPIPE.
 */
#include "base/io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace qel::io {

void preferHugePages(std::string& buf) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (buf.capacity() < 2 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buf.data());
  // The start is rounded up and the end down to 2 MB, so that the range holds whole huge pages of
  // this buffer alone: 5 MB starting at address 1 MB give 2 MB to 6 MB.
  auto first = (begin + kHuge - 1) & ~(kHuge - 1);
  auto last = (begin + buf.capacity()) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Result<std::string> readAll(Reader& r) {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = QEL_TRY(r.read(buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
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
    // The system may take just part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string WriteError::cause() const {
  std::string s = std::strerror(errnum_);
  // "No space left on device" reads as the rest of the program's texts; "I/O error" stays.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'a' && s[1] <= 'z') {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

bool WriteError::readerGone() const {
  return errnum_ == EPIPE;
}

Result<std::size_t> StringReader::read(std::span<char> buf) {
  // At the end of the data this is 0, the mark readAll() stops at.
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  data_.copy(buf.data(), n, pos_);
  pos_ += n;
  return n;
}

}  // namespace qel::io

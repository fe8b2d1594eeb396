#include "base/io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qel::io {

Result<std::string> readAll(Reader& r) {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = QEL_TRY(r.read(buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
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
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  data_.copy(buf.data(), n, pos_);
  pos_ += n;
  return n;
}

}  // namespace qel::io

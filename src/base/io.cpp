#include "base/io.hpp"

#include <algorithm>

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

Result<std::size_t> StringReader::read(std::span<char> buf) {
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  data_.copy(buf.data(), n, pos_);
  pos_ += n;
  return n;
}

}  // namespace qel::io

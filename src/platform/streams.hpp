#pragma once
// The process's standard streams as io::Reader and io::Writer. On Windows a console reads and
// shows UTF-8 as UTF-16 text; pipes and files carry the bytes unchanged everywhere. A failed
// write is an io::WriteError.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/io.hpp"

namespace qel::platform {

// A standard stream of the process by its number: 0, 1 or 2.
class FdReader final : public io::Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> read(std::span<char> buf) override;

 private:
  int fd_;
  std::string pending_;  // text a console gave beyond what the caller took (Windows)
};

class FdWriter final : public io::Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Result<void> write(std::string_view text) override;

 private:
  int fd_;
  std::string pending_;  // the start of a character split across writes to a console (Windows)
};

}  // namespace qel::platform

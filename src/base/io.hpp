#pragma once
// Byte streams as the program sees them: a reader and a writer, so that a run can be driven
// with in-memory streams in tests.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::io {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes; 0 means end of input.
  virtual Result<std::size_t> read(std::span<char> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of the text or fails.
  virtual Result<void> write(std::string_view text) = 0;
};

// The whole remaining input.
Result<std::string> readAll(Reader& r);

// Asks for huge pages under a buffer of megabytes that is about to be filled: faulting fresh
// memory in 4 KB pages costs more than filling it. A hint only; small buffers are left alone.
// Defined per system in src/platform (memory_posix.cpp, memory_windows.cpp).
void preferHugePages(std::string& buf);
// The same for any buffer: the whole huge pages that lie within it.
void preferHugePages(void* data, std::size_t bytes);

// Room for n elements in a vector or string; when that is megabytes, with room for a huge
// page more, so that the huge pages within cover all that is written, and the hint above.
template <class Buffer>
void reserveLarge(Buffer& b, std::size_t n) {
  using T = typename Buffer::value_type;
  constexpr std::size_t kLarge = 1u << 20, kHuge = 2u << 20;
  if (n * sizeof(T) < kLarge) {
    b.reserve(n);
    return;
  }
  b.reserve(n + kHuge / sizeof(T));
  preferHugePages(b.data(), b.capacity() * sizeof(T));
}

// A failed write on a standard stream (platform::FdWriter), with its error number (errno; on
// Windows the errno a system error stands for), so that a reader that went away (EPIPE) can
// be told from a full disk. Text: "write: " and the system's text.
class WriteError final : public Error {
 public:
  explicit WriteError(int errnum) : errnum_(errnum) {}
  std::string message() const override { return "write: " + cause(); }
  // The system's text alone, in the program's lower-case style ("no space left on device").
  std::string cause() const;
  bool readerGone() const;

 private:
  int errnum_;
};

// In-memory streams for tests and for collecting output.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> read(std::span<char> buf) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

class StringWriter final : public Writer {
 public:
  Result<void> write(std::string_view text) override {
    out_.append(text);
    return {};
  }
  const std::string& str() const { return out_; }
  void clear() { out_.clear(); }

 private:
  std::string out_;
};

}  // namespace qel::io

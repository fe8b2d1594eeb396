// The process's standard streams on Windows. Pipes and files carry exactly the bytes qel
// writes (no CR added, nothing re-encoded); a console window gets the UTF-8 text as UTF-16,
// which it shows whatever its code page, and typed text comes back as UTF-8.

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/streams.hpp"
#include "platform/wide.hpp"

namespace qel::platform {

namespace {

HANDLE streamHandle(int fd) {
  switch (fd) {
    case 0:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    default:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != FALSE;
}

// How many bytes at the end of s start a UTF-8 sequence that is not complete yet.
std::size_t incompleteTail(std::string_view s) {
  std::size_t back = 0;
  for (std::size_t i = s.size(); i > 0 && back < 4; --i) {
    auto c = static_cast<unsigned char>(s[i - 1]);
    ++back;
    if ((c & 0xC0) != 0x80) {
      std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? back : 0;
    }
  }
  return 0;
}

// The errno a failed write stands for: a pipe whose reader went away, a full disk, or else
// an I/O error.
std::shared_ptr<io::WriteError> writeError(DWORD e) {
  switch (e) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return std::make_shared<io::WriteError>(EPIPE);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_shared<io::WriteError>(ENOSPC);
    default:
      return std::make_shared<io::WriteError>(EIO);
  }
}

}  // namespace

Result<std::size_t> FdReader::read(std::span<char> buf) {
  HANDLE h = streamHandle(fd_);
  if (pending_.empty() && isConsole(h)) {
    wchar_t wide[4096];
    DWORD n = 0;
    if (!::ReadConsoleW(h, wide, static_cast<DWORD>(std::size(wide)), &n, nullptr)) {
      return fail(errorf("read: {}", systemMessage(::GetLastError())));
    }
    // Ctrl+Z at the start of a line is the console's end of input.
    if (n > 0 && wide[0] == 0x1A) return 0;
    pending_ = narrow(std::wstring_view(wide, n));
    if (pending_.empty()) return 0;
  }
  if (!pending_.empty()) {
    std::size_t n = std::min(buf.size(), pending_.size());
    pending_.copy(buf.data(), n);
    pending_.erase(0, n);
    return n;
  }
  DWORD n = 0;
  if (!::ReadFile(h, buf.data(), static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30)),
                  &n, nullptr)) {
    DWORD e = ::GetLastError();
    // The writer of a pipe went away: the end of input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    return fail(errorf("read: {}", systemMessage(e)));
  }
  return n;
}

Result<void> FdWriter::write(std::string_view text) {
  HANDLE h = streamHandle(fd_);
  if (isConsole(h)) {
    pending_.append(text);
    std::size_t keep = incompleteTail(pending_);
    std::wstring wide = widen(std::string_view(pending_).substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD n = 0;
      auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
      if (!::WriteConsoleW(h, rest.data(), chunk, &n, nullptr) || n == 0) {
        return fail(writeError(::GetLastError()));
      }
      rest.remove_prefix(n);
    }
    return {};
  }
  while (!text.empty()) {
    DWORD n = 0;
    auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!::WriteFile(h, text.data(), chunk, &n, nullptr)) return fail(writeError(::GetLastError()));
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace qel::platform

/*
 * Converts between UTF-8 and UTF-16 in two calls, one that measures and one that fills a string of
 * that size, and builds error texts in UTF-16 that are narrowed to UTF-8 last.
 */
#include "platform/wide.hpp"

#include <windows.h>

#include <cwctype>

#include "base/error.hpp"

namespace qel::platform {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Given an explicit length, the call counts no terminator, so n is exactly the result's size.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string systemMessage(unsigned long code, const wchar_t* module) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  // GetModuleHandleW loads nothing: a module not already in the process gives null, which selects
  // the system's table.
  HMODULE from = module != nullptr ? ::GetModuleHandleW(module) : nullptr;
  flags |= from != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the call stores the address of its own allocation in buf, hence the cast
  // and the LocalFree below.
  DWORD n = ::FormatMessageW(flags, from, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // Without a US English text, language 0 lets the system choose among those it has.
  if (n == 0 && ::GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) {
    n = ::FormatMessageW(flags, from, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  // Not one of the module's own codes (WinHTTP passes on the system's): the system's text.
  if (n == 0 && from != nullptr) return systemMessage(code);
  std::wstring text = n != 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  if (text.empty()) return fmt::format("error {}", code);
  // "Access is denied" becomes "access is denied", while a word starting with two capitals, such
  // as "HTTP", stays as it is.
  if (text.size() > 1 && std::iswupper(text[0]) && std::iswlower(text[1])) {
    text[0] = static_cast<wchar_t>(std::towlower(text[0]));
  }
  return narrow(text);
}

}  // namespace qel::platform

#pragma once
// UTF-8 inside qel, UTF-16 at the Windows API: the conversions and the system's own error
// texts. Windows only.

#include <string>
#include <string_view>

namespace qel::platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code (GetLastError), from `module` when given (WinHTTP's
// codes live in winhttp.dll), without the final period and line break; the first letter
// lower-cased like qel's own messages.
std::string systemMessage(unsigned long code, const wchar_t* module = nullptr);

}  // namespace qel::platform

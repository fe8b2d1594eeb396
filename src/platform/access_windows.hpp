#pragma once
// Windows only: the access list of the configuration file and its folder, as SDDL text, and
// whether an existing one is to be trusted.

#include <windows.h>

#include <optional>
#include <string>

#include "base/error.hpp"

namespace qel::platform {

// Full access for the current user, SYSTEM and the Administrators, and for no one else;
// protected from what the folder above would pass on. A folder's entries are inherited by
// what is made in it.
Result<std::wstring> privateAccessSddl(bool folder);

// The current user's security identifier.
Result<std::wstring> currentUserSid();

// Why a file or folder with this owner and access list is not to be trusted, or nothing. As
// ssh judges its files on other systems: it must be owned by the given user, SYSTEM or the
// Administrators, and no one else may be allowed to change, replace or re-permission it.
// "owned by another user (NAME)", "writable by other users (NAME)" or "writable by everyone
// (no access list)".
std::optional<std::string> untrustedAccess(PSECURITY_DESCRIPTOR sd, const std::wstring& userSid);

// Refuses the folder of the configuration file when it is not to be trusted, or when it
// cannot be opened to read its access list for any reason but that it is not there.
Result<void> trustFolder(const std::string& dir, const std::wstring& userSid);

}  // namespace qel::platform

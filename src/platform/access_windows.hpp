#pragma once
// Windows only: the access list of the configuration file and its folder, as SDDL text.

#include <string>

#include "base/error.hpp"

namespace qel::platform {

// Full access for the current user, SYSTEM and the Administrators, and for no one else;
// protected from what the folder above would pass on. A folder's entries are inherited by
// what is made in it.
Result<std::wstring> privateAccessSddl(bool folder);

}  // namespace qel::platform

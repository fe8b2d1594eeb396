#pragma once
// Shared libraries opened at run time.

#include "base/error.hpp"

namespace qel::platform {

// Opens a shared library by file name for the rest of the process (it is never closed); the
// error carries the loader's reason.
Result<void*> openLibrary(const char* name);

// The address of a symbol the library exports; null when it has none by that name.
void* findSymbol(void* library, const char* name);

}  // namespace qel::platform

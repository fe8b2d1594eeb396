/*
 * Wraps dlopen and dlsym, turning a failed load into an error value.
 */
#include "platform/dynlib.hpp"

#include <dlfcn.h>

namespace qel::platform {

Result<void*> openLibrary(const char* name) {
  // RTLD_NOW makes unresolved functions fail here, not at a later call.
  void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h != nullptr) return h;
  const char* e = ::dlerror();
  return fail(e != nullptr ? newError(e) : errorf("cannot load {}", name));
}

void* findSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

}  // namespace qel::platform

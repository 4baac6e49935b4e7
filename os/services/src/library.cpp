// Dynamic libraries over dlopen, by full path only: there is no search path
// through which a bare name could pick up a library from elsewhere.
#include "osl/library.h"

#include <dlfcn.h>

#include "osl/errors.h"
#include "osl/system.h"

namespace osl {

Module LoadLibrary(const std::string& path) {
  std::string native = NativePath(path);
  if (native.empty() || native[0] != '/') {
    SetLastError(kErrModNotFound);
    return nullptr;
  }
  Module module = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) SetLastError(kErrModNotFound);
  return module;
}

void* GetProcAddress(Module module, const std::string& name) {
  if (!module) {
    SetLastError(kErrInvalidHandle);
    return nullptr;
  }
  void* symbol = dlsym(module, name.c_str());
  if (!symbol) SetLastError(kErrProcNotFound);
  return symbol;
}

bool FreeLibrary(Module module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace osl

// Dynamic libraries by path over dlopen.
#pragma once

#include <string>

namespace osl {

using Module = void*;
// Loads a library by full path (backslashes allowed); null on failure with
// kErrModNotFound, also for a bare or relative name (there is no search
// path).
Module LoadLibrary(const std::string& path);
// Null with kErrProcNotFound when the library has no such symbol.
void* GetProcAddress(Module module, const std::string& name);
bool FreeLibrary(Module module);

}  // namespace osl

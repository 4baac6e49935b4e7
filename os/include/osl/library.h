// Dynamic libraries by path over dlopen.
#pragma once

#include <string>

namespace osl {

using Module = void*;
// Loads a library by full path; null on failure (LastError set).
Module LoadLibrary(const std::string& path);
void* GetProcAddress(Module module, const std::string& name);
bool FreeLibrary(Module module);

}  // namespace osl

// Loading the suite's sibling libraries by their install settings, and small
// install-setting questions (OEM customisation bits, installed features).
#pragma once

#include <cstdint>

#include "osl/library.h"
#include "tovcolib/tovstring.h"

// Library files of the suite carry this suffix.
inline constexpr const wchar_t* kTovLibrarySuffix = L".so";

class CHelper {
 public:
  virtual bool IsDcbInstalled();
  virtual bool IsFcoeInstalled();
  virtual bool IsIscsiInstalled();
  virtual ~CHelper() = default;

  // Loads a library by its logical name ("Hublink", "hublink.dll", or the
  // name behind a folder) from the folder the install settings name. A
  // name without an install folder is refused (there is no search path).
  static osl::Module DXLoadLibrary(CTovString name);
  // Base name (last path part without a library suffix) and stem (the base
  // name without the installed language suffix). Always true.
  static bool StripLibraryName(CTovString name, CTovString& base, CTovString& stem);
  static bool GetPathFromRegistry(CTovString key, CTovString valueName, CTovString& out);
  bool GetAgentInstalledPath(CTovString name, CTovString& out);
  int GetInstalledLanguage(CTovString& out);
  static int GetLocalLanguage(CTovString& out);
  bool CheckOEMCustomizeableRegKey(uint32_t mask);
};

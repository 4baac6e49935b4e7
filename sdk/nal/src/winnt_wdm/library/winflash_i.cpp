// Where the external flash part file is read from.
#include <string>

#include "nalflash.h"
#include "osl/settings.h"

// The setting FLASH_PARTS_FILE names the file; by default it is "fparts.txt"
// in the current directory.
const char* _NalGetExternalFlashTablePathOs() {
  static std::string path;
  path = osl::Setting("FLASH_PARTS_FILE", NAL_EXTERNAL_FLASH_FILE);
  return path.c_str();
}

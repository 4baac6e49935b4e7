// Settings of the stand-ins: environment variables DIAG_<NAME>, overridable
// in-process (tests). Each has a documented default.
//
//   DIAG_MACHINE        "sim" (default) or "host" (this host's PCI bus, read-only)
//   DIAG_MACHINE_FILE   machine description file for "sim"; empty = built-in machine
//   DIAG_REGISTRY       the registry's .reg file; empty = an empty in-memory registry
//   DIAG_SYSTEM_DIR     the stand-in system directory (holds Drivers\nlkdrv32.sys)
//   DIAG_TEMP_DIR       the temp directory (default $TMPDIR, then /tmp)
//   DIAG_SYSFS          where "host" reads Linux sysfs (default /sys)
#pragma once

#include <string>

namespace osl {

// The setting's value: an in-process override, else the environment
// variable DIAG_<name>, else the default.
std::string Setting(const std::string& name, const std::string& fallback = "");
void SetSetting(const std::string& name, const std::string& value);
void ClearSetting(const std::string& name);

}  // namespace osl

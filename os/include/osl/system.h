// Small system services of the OS stand-in: process, environment,
// directories, file versions, OS and processor information, the
// administrator check and privileges, restart requests, debugger output and
// the command interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osl/handle.h"

namespace osl {

uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

// Environment: false when the variable is missing.
bool GetEnv(const std::string& name, std::string* value);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// The system directory (setting DIAG_SYSTEM_DIR) and the temp directory.
std::string GetSystemDirectory();
std::string GetTempDirectory();
// Library search restricted to the system directory: recorded, no effect
// on Linux's loader (the library loader takes full paths).
void RestrictLibrarySearchToSystem();
bool IsLibrarySearchRestricted();

// Fixed version information of a file (driver images carry one).
struct FileVersion {
  uint32_t ms;  // major << 16 | minor
  uint32_t ls;  // build << 16 | revision
};
// Size of the file's version information, 0 when it has none.
uint32_t GetFileVersionInfoSize(const std::string& path);
bool GetFileVersion(const std::string& path, FileVersion* out);
// Driver image files of the stand-in system directory are text:
//   NLKDRV-IMAGE 1
//   driver: <name>
//   file-version: <major>.<minor>.<build>.<revision>
// Writes one (the build and tests lay out system directories with it).
bool WriteDriverImage(const std::string& path, const std::string& driver_name, FileVersion version);
// Reads one; false when the file is missing or is not a driver image.
bool ReadDriverImage(const std::string& path, std::string* driver_name, FileVersion* version);

// OS version as the library's OS check reads it.
struct OsVersion {
  uint32_t major, minor, build, platform;  // platform 2 = NT family
};
bool GetOsVersion(OsVersion* out);
// Processor architecture of the system information (0 = x86).
uint32_t GetProcessorArchitecture();

// Processor-information list: entries of relationship 0 (a core) with a
// 32-bit mask of its logical processors. With a too-small buffer: false,
// kErrInsufficientBuffer, *length = needed bytes.
struct ProcessorInfo {
  uint32_t processor_mask;
  uint32_t relationship;  // 0 = processor core
};
bool GetLogicalProcessorInformation(ProcessorInfo* buffer, uint32_t* length_bytes);
uint64_t GetTotalPhysicalMemory();

// Security: the administrators group and the token's groups.
struct Sid {
  uint8_t authority;
  std::vector<uint32_t> sub_authorities;
  bool operator==(const Sid&) const = default;
};
Sid AdministratorsSid();  // authority 5, sub-authorities 32, 544
enum GroupAttribute : uint32_t { kGroupEnabled = 0x4, kGroupDenyOnly = 0x10 };
struct TokenGroup {
  Sid sid;
  uint32_t attributes;
};
// The effective user is an administrator when it is root or holds
// CAP_SYS_ADMIN.
bool IsTokenMemberOfAdministrators();
// Thread tokens do not exist here: OpenThreadToken fails with kErrNoToken.
Handle OpenThreadToken();
Handle OpenProcessToken();
// Group list of a token; false and kErrInsufficientBuffer with *needed set
// when groups is null or too small.
bool GetTokenGroups(Handle token, TokenGroup* groups, uint32_t capacity, uint32_t* needed);
bool EnablePrivilege(Handle token, const std::string& privilege);
// Restart request: recorded, never carried out. Non-zero = accepted (the
// shutdown privilege must have been enabled).
uint32_t RequestSystemRestart();
uint32_t RestartRequestCount();

// Debugger output: lines go to the debugger sink (stderr when DIAG_DEBUGGER
// is "stderr", else kept for tests); see testing.h.
void OutputDebugString(const char* text);

// The command interpreter: knows "cls" (clears a terminal) and returns its
// result; any other command is refused with -1. Never starts a shell.
int RunCommandInterpreter(const std::string& command);

}  // namespace osl

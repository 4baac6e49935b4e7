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

// The system directory (setting DIAG_SYSTEM_DIR; unset: the one laid out in
// the build tree) and the temp directory (DIAG_TEMP_DIR, else $TMPDIR, else
// /tmp).
std::string GetSystemDirectory();
std::string GetTempDirectory();
// A path as the library builds it ("%s\Drivers\x.sys") in this system's
// form: backslashes become slashes. Every file service here takes either.
std::string NativePath(const std::string& path);
// Library search restricted to the system directory: recorded, no effect
// on Linux's loader (the library loader takes full paths).
void RestrictLibrarySearchToSystem();
bool IsLibrarySearchRestricted();

// Fixed version information of a file (driver images carry one).
struct FileVersion {
  uint32_t ms;  // major << 16 | minor
  uint32_t ls;  // build << 16 | revision
};
// Size of the file's version information, 0 when it has none (LastError:
// kErrFileNotFound for a missing file, else kErrResourceTypeNotFound).
uint32_t GetFileVersionInfoSize(const std::string& path);
bool GetFileVersion(const std::string& path, FileVersion* out);
// Driver image files of the stand-in system directory are text:
//   NLKDRV-IMAGE 1
//   driver: <name>
//   file-version: <major>.<minor>.<build>.<revision>
// Writes one, creating its directory (the build and tests lay out system
// directories with it).
bool WriteDriverImage(const std::string& path, const std::string& driver_name, FileVersion version);
// Reads one; false when the file is missing or is not a driver image.
bool ReadDriverImage(const std::string& path, std::string* driver_name, FileVersion* version);

// OS version as the library's OS check reads it: 10.0, NT family, a
// workstation.
struct OsVersion {
  uint32_t major, minor, build, platform;  // platform 2 = NT family
  uint32_t product_type = 1;               // 1 workstation, 2 domain controller, 3 server
};
bool GetOsVersion(OsVersion* out);
// Processor architecture of the system information as this 32-bit-view
// library sees it (0 = x86), and the native one (9 = x64 on an x86-64 host).
uint32_t GetProcessorArchitecture();
uint32_t GetNativeProcessorArchitecture();

// Processor-information list: entries of relationship 0 (a core) with a
// 32-bit mask of its logical processors (from the sysfs topology; one core
// per processor when it cannot be read; processors from 32 on are not
// seen). With a null or too-small buffer: false, kErrInsufficientBuffer,
// *length = needed bytes.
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
// CAP_SYS_ADMIN (an administrators group marked deny-only is no member).
bool IsTokenMemberOfAdministrators();
// Thread tokens do not exist here: OpenThreadToken fails with kErrNoToken.
Handle OpenThreadToken();
Handle OpenProcessToken();
// Group list of a token, as it stood when the token was opened: the users
// group, and for an administrator the administrators group. False and
// kErrInsufficientBuffer with *needed = the group count when groups is null
// or capacity too small. Tokens are closed with CloseHandle.
bool GetTokenGroups(Handle token, TokenGroup* groups, uint32_t capacity, uint32_t* needed);
// Only "SeShutdownPrivilege" is known (kErrNoSuchPrivilege otherwise); every
// user holds it, as on a workstation.
bool EnablePrivilege(Handle token, const std::string& privilege);
// Restart request: recorded and counted, never carried out. Non-zero =
// accepted; 0 with kErrPrivilegeNotHeld unless the shutdown privilege was
// enabled.
uint32_t RequestSystemRestart();
uint32_t RestartRequestCount();

// The machine the settings name (DIAG_MACHINE "sim", the default, or
// "host"), checked before anything starts on it: for "sim" the simulated
// machine that DIAG_MACHINE_FILE describes (the built-in one without it) is
// built now. False and one line saying what is wrong (a bad DIAG_MACHINE
// value, or the description's error) otherwise.
bool CheckMachine(std::string* error);
// Whether other processes share the machine's adapters: the host machine's
// are the host's; a simulated machine lives in its process, so its
// adapters, and the locks that guard them, are that process's own.
bool MachineSharedWithOtherProcesses();

// Debugger output: kept in memory for tests (testing::TakeDebuggerOutput;
// bounded, the newest megabytes stay) and copied to stderr when
// DIAG_DEBUGGER is "stderr".
void OutputDebugString(const char* text);

// The command interpreter: knows "cls" (clears a terminal) and returns its
// result; any other command is refused with -1. Never starts a shell.
int RunCommandInterpreter(const std::string& command);

}  // namespace osl

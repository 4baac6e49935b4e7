// The registry stand-in: keys and typed values under the standard roots,
// loaded from and saved to a text file in the .reg format
// ("Windows Registry Editor Version 5.00"). The file's path is the setting
// DIAG_REGISTRY; it is read on first use (bad lines are then reported on
// stderr) and written again, atomically, after every change. Key and value
// names are case-insensitive; key paths use backslashes (empty parts, as in
// a trailing backslash, are ignored). Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osl {

enum class RegRoot { kLocalMachine, kCurrentUser, kClassesRoot, kUsers, kCurrentConfig };

enum RegType : uint32_t {
  kRegNone = 0,
  kRegString = 1,        // "text"
  kRegExpandString = 2,  // hex(2):
  kRegBinary = 3,        // hex:
  kRegDword = 4,         // dword:
  kRegMultiString = 7,   // hex(7):
  kRegResourceList = 8,  // hex(8): a resource list (osl/devsetup.h)
  kRegQword = 11,        // hex(b):
};

enum RegAccess : uint32_t { kRegRead = 1, kRegWrite = 2, kRegAll = 3 };

// A value as stored: its type and raw bytes (strings as UTF-8 without the
// terminator; multi-strings as UTF-8 parts each followed by NUL, then NUL;
// DWORD and QWORD little-endian). Other types (hex(N): in the file) keep
// their bytes as they are.
struct RegValue {
  RegType type = kRegNone;
  std::vector<uint8_t> data;
};

// A bad line of the registry file (line numbers from 1; 0 for the file as
// a whole): reported, skipped, and kept on save as a comment.
struct RegFileProblem {
  int line;
  std::string reason;
};

using RegKeyHandle = uintptr_t;  // 0 = none

// Status results are system error numbers: kErrSuccess, kErrFileNotFound
// (no such key or value, or the handle's key was deleted), kErrInvalidHandle,
// kErrInvalidParameter (a key name over 255 characters, a path over 512
// levels, a line break in a name, a null out pointer), kErrAccessDenied
// (value write on a read-only handle, deleting a root). A change that cannot
// be saved to the file is undone and answered with the save's error
// (kErrAccessDenied, kErrPathNotFound or kErrWriteFault).
uint32_t RegOpenKey(RegRoot root, const std::string& path, uint32_t access, RegKeyHandle* key);
uint32_t RegCreateKey(RegRoot root, const std::string& path, uint32_t access, RegKeyHandle* key);
uint32_t RegOpenSubKey(RegKeyHandle parent, const std::string& path, uint32_t access,
                       RegKeyHandle* key);
uint32_t RegCloseKey(RegKeyHandle key);
uint32_t RegQueryValue(RegKeyHandle key, const std::string& name, RegValue* value);
uint32_t RegSetValue(RegKeyHandle key, const std::string& name, const RegValue& value);
uint32_t RegDeleteValue(RegKeyHandle key, const std::string& name);
uint32_t RegDeleteKey(RegRoot root, const std::string& path);  // with its subkeys
// Enumeration by index; kErrNoMoreItems past the end.
uint32_t RegEnumSubKey(RegKeyHandle key, uint32_t index, std::string* name);
uint32_t RegEnumValue(RegKeyHandle key, uint32_t index, std::string* name);

// Convenience reads: false when the key or value is missing or of another
// type (RegReadString takes kRegString and kRegExpandString, unexpanded).
bool RegReadDword(RegRoot root, const std::string& path, const std::string& name, uint32_t* out);
bool RegReadString(RegRoot root, const std::string& path, const std::string& name,
                   std::string* out);

// Values from typed data.
RegValue RegDwordValue(uint32_t v);
RegValue RegStringValue(const std::string& s);
RegValue RegMultiStringValue(const std::vector<std::string>& parts);
RegValue RegBinaryValue(const std::vector<uint8_t>& bytes);

// (Re)loads the registry from the file named by DIAG_REGISTRY (empty: an
// empty registry; a missing file: an empty registry that the first change
// creates). Returns the bad lines found; the rest is loaded. A file that
// exists but cannot be read is reported as line 0 and never written over
// (changes then stay in memory).
std::vector<RegFileProblem> RegLoad();
// Parses .reg text into the registry (replacing it); the file path is kept
// for saving (empty: memory only). Used by tests and the fuzz target.
std::vector<RegFileProblem> RegLoadText(const std::string& text, const std::string& path = "");
// Writes the registry as .reg text: the file's comments and its bad lines
// (as comments) are kept, so nothing of the file is lost; loading the text
// again gives the same registry.
std::string RegSaveText();

}  // namespace osl

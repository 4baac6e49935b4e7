/*
 * Opens one registry key at a time and reads or writes named values in it through osl, converting
 * names and text between wide characters and UTF-8. Open must succeed first, since the value calls
 * return false while no key is held. A failed read leaves the caller's variable as it was.
 */
#include "tovcolib/tovregkey.h"

#include <cstring>

#include "osl/errors.h"

namespace {
std::string Utf8(const wchar_t* text) {
  return CTovString::TovWideCharToMultiByte(text);
}
}  // namespace

CTovRegKey::~CTovRegKey() {
  Close();
}

bool CTovRegKey::Open(osl::RegRoot root, const wchar_t* path, uint32_t access) {
  // The earlier key is released even if the new path is null or does not open, so a failed Open
  // leaves no key held.
  Close();
  if (!path) return false;
  HKEY key = 0;
  if (osl::RegOpenKey(root, Utf8(path), access, &key) != osl::kErrSuccess) return false;
  key_ = key;
  owned_ = 1;
  path_ = path;
  return true;
}

bool CTovRegKey::GetValue(const wchar_t* name, unsigned long& value) {
  osl::RegValue v;
  if (!key_ || !name || osl::RegQueryValue(key_, Utf8(name), &v) != osl::kErrSuccess) return false;
  if (v.type != osl::kRegDword || v.data.size() != 4) return false;
  uint32_t dword;
  std::memcpy(&dword, v.data.data(), 4);
  value = dword;
  return true;
}

bool CTovRegKey::GetValue(const wchar_t* name, CTovString& value) {
  osl::RegValue v;
  if (!key_ || !name || osl::RegQueryValue(key_, Utf8(name), &v) != osl::kErrSuccess) return false;
  if (v.type != osl::kRegString && v.type != osl::kRegExpandString) return false;
  // The conversion below goes through c_str(), so the text ends at the first NUL and a stored
  // terminator does not become part of the result.
  std::string text(v.data.begin(), v.data.end());
  value = CTovString::TovMultiByteToWideChar(text.c_str()).c_str();
  return true;
}

bool CTovRegKey::ValueExists(const wchar_t* name) {
  osl::RegValue v;
  return key_ && name && osl::RegQueryValue(key_, Utf8(name), &v) == osl::kErrSuccess;
}

bool CTovRegKey::SetValue(const wchar_t* name, unsigned long value) {
  return key_ && name &&
         osl::RegSetValue(key_, Utf8(name), osl::RegDwordValue(static_cast<uint32_t>(value))) ==
             osl::kErrSuccess;
}

bool CTovRegKey::SetValue(const wchar_t* name, const wchar_t* value) {
  return key_ && name && value &&
         osl::RegSetValue(key_, Utf8(name), osl::RegStringValue(Utf8(value))) == osl::kErrSuccess;
}

bool CTovRegKey::Close() {
  if (!key_) return false;
  bool ok = osl::RegCloseKey(key_) == osl::kErrSuccess;
  // The handle is dropped even if closing failed, so a second Close returns false instead of
  // closing it again.
  key_ = 0;
  path_.ClearString();
  return ok;
}

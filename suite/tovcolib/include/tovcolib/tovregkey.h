// The framework's registry key, over the OS stand-in's registry.
#pragma once

#include <cstdint>

#include "osl/registry.h"
#include "tovcolib/tovstring.h"

using HKEY = osl::RegKeyHandle;

class CTovRegKey {
 public:
  CTovRegKey() = default;
  explicit CTovRegKey(HKEY key) : key_(key), owned_(1) {}
  virtual ~CTovRegKey();  // closes

  CTovRegKey& operator=(HKEY key) {
    key_ = key;
    owned_ = 1;
    return *this;
  }
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): it copies nothing
  CTovRegKey& operator=(const CTovRegKey&) { return *this; }
  CTovRegKey(const CTovRegKey&) = delete;

  // Opens root\path with the access (osl::kRegRead, kRegWrite, kRegAll),
  // closing a key held before. True on success.
  bool Open(osl::RegRoot root, const wchar_t* path, uint32_t access = osl::kRegRead);
  // Reads a 32-bit value, or a text value (string or expandable string).
  bool GetValue(const wchar_t* name, unsigned long& value);
  bool GetValue(const wchar_t* name, CTovString& value);
  bool ValueExists(const wchar_t* name);
  // Writes a 32-bit or a text value (the key must be open for writing).
  bool SetValue(const wchar_t* name, unsigned long value);
  bool SetValue(const wchar_t* name, const wchar_t* value);
  bool Close();

  HKEY Handle() const { return key_; }
  const CTovString& Path() const { return path_; }

 private:
  HKEY key_ = 0;
  uint32_t owned_ = 0;  // 1 once a handle was stored
  [[maybe_unused]] uint32_t reserved_[2] = {0, 0};
  CTovString path_;
};

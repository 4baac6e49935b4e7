// The framework's string class: a standard wide string with formatting,
// case-insensitive comparison, upper-casing and code-page conversion.
// Text outside the program (registry, files) is UTF-8.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <string>

class CTovString : public std::wstring {
 public:
  CTovString() = default;
  CTovString(const wchar_t* text) : std::wstring(text ? text : L"") {}  // NOLINT: implicit
  CTovString(const std::wstring& text) : std::wstring(text) {}          // NOLINT: implicit
  // Copies cut the text at its first zero character.
  CTovString(const CTovString& other) : std::wstring(other.c_str()) {}
  CTovString(const int& value) { *this = value; }  // NOLINT: implicit
  ~CTovString() = default;

  CTovString& operator=(const CTovString& other) {
    if (this != &other)
      assign(other.c_str());
    else
      resize(std::wcslen(c_str()));
    return *this;
  }
  CTovString& operator=(const wchar_t* text) {
    assign(text);
    return *this;
  }
  CTovString& operator=(const int& value) {
    assign(std::to_wstring(value));
    return *this;
  }
  // Narrows each character to its low 8 bits, sign-extended to 16 bits
  // (0x80..0xFF become 0xFF80..0xFFFF), as the framework always has.
  CTovString& operator=(const std::wstring& text) {
    clear();
    for (wchar_t c : text) {
      // NOLINTNEXTLINE(bugprone-signed-char-misuse): the sign extension is the point
      auto narrow = static_cast<int16_t>(static_cast<signed char>(c & 0xFF));
      push_back(static_cast<wchar_t>(static_cast<uint16_t>(narrow)));
    }
    return *this;
  }

  operator const wchar_t*() const { return c_str(); }  // NOLINT: implicit

  bool operator==(const wchar_t* text) const { return text && compare(text) == 0; }
  bool operator==(const CTovString& other) const { return compare(other) == 0; }
  bool operator<(const CTovString& other) const { return compare(other) < 0; }

  void ClearString() { resize(0); }
  // A heap copy up to the first zero character; the caller deletes it.
  CTovString* Copy() const { return new CTovString(c_str()); }
  int IsEmpty() const { return empty() ? 1 : 0; }
  unsigned Length() const { return static_cast<unsigned>(size()); }

  // Case-insensitive equality.
  bool CompareI(const wchar_t* text) const;
  // printf-style formatting (wide: %ls for wide text); replaces the text.
  // False (text empty) when the format is null or invalid.
  bool FormatString(const wchar_t* format, ...);
  bool FormatStringV(const wchar_t* format, va_list args);
  CTovString& MakeUpper();
  // Replaces the text with the common-resources text of the string id;
  // false (text empty) when the library or the id is not there.
  bool LoadCommonResString(uint32_t id);

  // UTF-8 <-> wide text. Invalid UTF-8 bytes become U+FFFD; null gives "".
  static CTovString TovMultiByteToWideChar(const char* text);
  static std::string TovWideCharToMultiByte(const wchar_t* text);
};

// The code page of multibyte text: UTF-8.
unsigned GetCodePage();

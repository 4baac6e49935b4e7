/*
 * Gives the wide string its case-insensitive compare, printf-style formatting, upper-casing and
 * conversion to and from UTF-8. Compare and upper-casing share one character mapping, so they
 * agree on case. The converters replace what they cannot represent with U+FFFD instead of failing,
 * and a null input gives an empty result.
 */
#include "tovcolib/tovstring.h"

#include <locale.h>
#include <wctype.h>

#include <cwchar>
#include <vector>

namespace {

// Upper case by Unicode's rules whatever the process's locale.
wchar_t Upper(wchar_t c) {
  // Created once and kept for the process; if the locale cannot be had, the call below falls back
  // to the process's own.
  static const locale_t kUtf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): towupper keeps a value outside Unicode as it is
  wint_t w = static_cast<wint_t>(c);
  return static_cast<wchar_t>(kUtf8 ? ::towupper_l(w, kUtf8) : ::towupper(w));
}

}  // namespace

bool CTovString::CompareI(const wchar_t* text) const {
  if (!text) return false;
  size_t n = std::wcslen(text);
  // Mapping is one character to one character, so strings of different length can never match.
  if (n != size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Upper((*this).at(i)) != Upper(text[i])) return false;
  }
  return true;
}

bool CTovString::FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = FormatStringV(format, args);
  va_end(args);
  return ok;
}

bool CTovString::FormatStringV(const wchar_t* format, va_list args) {
  // The old text goes first, so the arguments must not point into this string; on failure it is
  // left empty.
  clear();
  if (!format) return false;
  // vswprintf reports truncation and bad formats alike with -1: grow the
  // buffer up to a bound, then give up.
  constexpr size_t kMaxChars = size_t{1} << 24;
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // vswprintf uses up the list it is given, so each attempt needs its own copy.
    va_list copy;
    va_copy(copy, args);
    int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0) {
      assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    // The size goes 256, 1024, 4096 and so on; eight steps of four reach exactly 2^24, which is
    // still tried before giving up.
    if (buffer.size() >= kMaxChars) return false;
    buffer.resize(buffer.size() * 4);
  }
}

CTovString& CTovString::MakeUpper() {
  for (auto& c : static_cast<std::wstring&>(*this)) c = Upper(c);
  return *this;
}

CTovString CTovString::TovMultiByteToWideChar(const char* text) {
  CTovString out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xE  ? 2
                : (c >> 3) == 0x1E ? 3
                                   : -1;
    if (extra < 0) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, so c
    // runs 0x2, 0x82, 0x20AC.
    c &= extra == 0 ? 0x7F : (0x3F >> extra);
    int i = 1;
    for (; i <= extra; ++i) {
      // The terminating NUL is no continuation byte, so a sequence cut short ends here and p never
      // passes the end of the text.
      if ((p[i] & 0xC0) != 0x80) break;
      c = c << 6 | (p[i] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Besides short sequences this refuses overlong forms: C0 80 decodes to 0, below the 0x80 that
    // two bytes must reach, and becomes one U+FFFD.
    if (i <= extra || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD);
      p += i;  // skip the lead byte and the continuation bytes seen
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
    p += extra + 1;
  }
  return out;
}

std::string CTovString::TovWideCharToMultiByte(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): a negative one is above 0x10FFFF, so U+FFFD
    uint32_t c = static_cast<uint32_t>(*text);
    // Each surrogate is replaced on its own; a pair is not joined into one character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC comes here and gives E2 82 AC, the reverse of the decoder's steps.
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

unsigned GetCodePage() {
  return 65001;
}

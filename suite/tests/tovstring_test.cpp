/*
 * Pins down the string class where it departs from a plain std::wstring: assignments that narrow
 * or cut the text, null pointers accepted in several places, and conversion to and from UTF-8.
 * Each test builds its own strings and shares nothing with the others.
 */
#include "tovcolib/tovstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

namespace {

TEST(CTovString, IntegerAssignment) {
  // The explicit pair in the first element fixes the list's type; the braces after it only convert
  // to it.
  for (auto [value, text] : {std::pair{123, L"123"},
                             {0, L"0"},
                             {-7, L"-7"},
                             {INT_MIN, L"-2147483648"},
                             {INT_MAX, L"2147483647"}}) {
    CTovString s(L"old");
    s = value;
    EXPECT_EQ(s, text);
    EXPECT_EQ(CTovString(value), text);
  }
}

TEST(CTovString, WideStandardStringIsNarrowedToItsLowByte) {
  CTovString s;
  s = std::wstring(L"plain ASCII");
  EXPECT_EQ(s, L"plain ASCII");
  // Only the low byte survives, sign-extended to 16 bits: 0x00E9 becomes 0xFFE9, 0x0141 becomes
  // 0x41, and 0x7F stays because its top bit is clear.
  s = std::wstring{L'a', wchar_t(0x00E9), wchar_t(0x0141), wchar_t(0x7F)};
  EXPECT_EQ(s, (std::wstring{L'a', wchar_t(0xFFE9), wchar_t(0x41), wchar_t(0x7F)}));
}

TEST(CTovString, CopiesStopAtAnEmbeddedZero) {
  // The explicit length 5 carries the zero into the string. Construction from std::wstring keeps
  // all five characters, while copying goes through c_str() and keeps two.
  CTovString with_zero(std::wstring(L"ab\0cd", 5));
  ASSERT_EQ(with_zero.Length(), 5u);
  CTovString copy(with_zero);
  EXPECT_EQ(copy.Length(), 2u);
  CTovString assigned;
  assigned = with_zero;
  EXPECT_EQ(assigned, L"ab");
  std::unique_ptr<CTovString> heap(with_zero.Copy());
  EXPECT_EQ(*heap, L"ab");
}

TEST(CTovString, SmallMembers) {
  CTovString s(L"Adapter");
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_EQ(s.Length(), 7u);
  EXPECT_STREQ(static_cast<const wchar_t*>(s), L"Adapter");
  s.ClearString();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(CTovString(static_cast<const wchar_t*>(nullptr)), L"");
}

TEST(CTovString, CompareUpperAndOrder) {
  EXPECT_TRUE(CTovString(L"HubLink").CompareI(L"hUBlINK"));
  EXPECT_FALSE(CTovString(L"Hublink").CompareI(L"Hublinks"));
  EXPECT_FALSE(CTovString(L"Hublink").CompareI(nullptr));
  EXPECT_EQ(CTovString(L"ab\u00e9").MakeUpper(), L"AB\u00c9");
  std::map<CTovString, int> ordered{{L"b", 2}, {L"a", 1}};
  EXPECT_EQ(ordered.begin()->second, 1);
  // Comparison never matches null, although constructing from null gives an empty string.
  EXPECT_FALSE(CTovString(L"x") == static_cast<const wchar_t*>(nullptr));
}

TEST(CTovString, FormatString) {
  CTovString s;
  EXPECT_TRUE(s.FormatString(L"%ls=%d (0x%X)", L"code", 5, 255u));
  EXPECT_EQ(s, L"code=5 (0xFF)");
  // 5000 characters plus two brackets make 5002, so formatting has to cope with long results.
  std::wstring long_text(5000, L'z');
  EXPECT_TRUE(s.FormatString(L"[%ls]", long_text.c_str()));
  EXPECT_EQ(s.Length(), 5002u);
  // A failed format also discards the 5002 characters left from the call before.
  EXPECT_FALSE(s.FormatString(nullptr));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CTovString, MultiByteConversions) {
  // The samples take two, three and four bytes. The last, U+1F600, fits one character because
  // wchar_t is 32 bits wide here.
  const char* utf8 = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  CTovString wide = CTovString::TovMultiByteToWideChar(utf8);
  EXPECT_EQ(wide, (std::wstring{L'c', L'a', L'f', wchar_t(0xE9), L' ', wchar_t(0x20AC), L' ',
                                wchar_t(0x1F600)}));
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(wide.c_str()), utf8);
  // Bad bytes: a lone continuation byte, a truncated sequence, an overlong form.
  EXPECT_EQ(CTovString::TovMultiByteToWideChar("a\x80"
                                               "b\xC3"),
            (std::wstring{L'a', wchar_t(0xFFFD), L'b', wchar_t(0xFFFD)}));
  // The overlong pair gives one replacement character, not one for each byte.
  EXPECT_EQ(CTovString::TovMultiByteToWideChar("\xC0\xAF"), std::wstring(1, wchar_t(0xFFFD)));
  EXPECT_EQ(CTovString::TovMultiByteToWideChar(nullptr), L"");
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(nullptr), "");
  EXPECT_EQ(GetCodePage(), 65001u);
}

}  // namespace

/*
 * Loads the test plugin by its full path with slashes of either kind, calls an entry found by name
 * and frees the module, then checks that bare, relative and missing names are refused with an
 * error code.
 */
#include "osl/library.h"

#include <gtest/gtest.h>

#include <string>

#include "osl/errors.h"

#ifndef OSL_TEST_PLUGIN
#error "OSL_TEST_PLUGIN must name the test library"
#endif

namespace osl {
namespace {

TEST(LibraryTest, LoadsByFullPathAndFindsEntries) {
  Module m = LoadLibrary(OSL_TEST_PLUGIN);
  ASSERT_NE(m, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "osl_test_plugin_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "no_such_entry"), nullptr);
  EXPECT_EQ(LastError(), kErrProcNotFound);
  EXPECT_TRUE(FreeLibrary(m));

  // The library builds paths with backslashes.
  std::string windows_style = OSL_TEST_PLUGIN;
  for (char& c : windows_style)
    if (c == '/') c = '\\';
  m = LoadLibrary(windows_style);
  EXPECT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(LibraryTest, RefusesNamesWithoutAFullPath) {
  std::string full = OSL_TEST_PLUGIN;
  // The part after the last slash is the bare file name. Without a slash rfind returns npos, and
  // npos + 1 wraps to 0, which keeps the whole string.
  std::string base = full.substr(full.rfind('/') + 1);
  for (const std::string& name : {base, "./" + base, std::string("libc.so.6"), std::string(""),
                                  std::string("/no/such/library.so")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadLibrary(name), nullptr);
    EXPECT_EQ(LastError(), kErrModNotFound);
  }
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
}  // namespace osl

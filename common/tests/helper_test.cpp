/*
 * Checks how CHelper finds and loads libraries and reads feature settings, using a registry and
 * folder made for each test. A test places library copies, calls Install() to load the registry
 * text and open the log, then calls CHelper and compares results and log lines. Install() has to
 * come before the CHelper calls, since they depend on the registry it loads. The log goes through
 * the global g_TovDebug, which each Install() points at a new file.
 */
#include "helper.h"

#include <gtest/gtest.h>

#include "osl/library.h"
#include "test_registry.h"
#include "tovdebug.h"

namespace {

namespace fs = std::filesystem;

// A real library to load, copied under the names the tests install.
const char* kLibrary = TOV_TESTLIB_PATH;

// The fixture's folder serves as InstalledDir, so the log and the libraries lie under one root
// that TestRegistry removes.
class Loader : public ::testing::Test {
 protected:
  // Text in extra that starts with a value line joins the TOV2 key; text that starts with a
  // bracketed key opens another. A failed ASSERT here leaves this helper only, not the test that
  // called it.
  void Install(const std::string& extra) {
    reg_.Load(std::string(kTov2) + "\"InstalledDir\"=\"" + reg_.Root().string() + "\"\n" + extra);
    uint32_t tag_max = 64, name_max = 260;
    ASSERT_EQ(g_TovDebug.Configure(L"T::", tag_max, L"log.txt", name_max, 1, 0, 0), 0);
  }
  fs::path Place(const fs::path& relative) {
    // Parent folders are created first because copy_file() does not make them.
    fs::path target = reg_.Root() / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(kLibrary, target, fs::copy_options::overwrite_existing);
    return target;
  }
  // Can be read while the log is still open, because each line is flushed when written.
  std::string Log() { return ReadFile(reg_.Root() / "log.txt"); }
  TestRegistry reg_;
};

// The entry's InstalledDir holds the full path of the library file, not just its folder.
std::string AgentEntry(const std::string& name, const fs::path& path) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\" + name +
         "]\n\"InstalledDir\"=\"" + path.string() + "\"\n";
}

TEST_F(Loader, AgentLibraryByItsEntryUnderEveryFormOfItsName) {
  // The folder is "agents", not the "Agent" folder used by the next test, so the load has to go
  // through the registry entry.
  fs::path lib = Place("agents/Hublink.so");
  Install(AgentEntry("Hublink", lib));
  // Folder, extension and letter case make no difference: the three forms lead to the one entry
  // named Hublink.
  for (const wchar_t* name : {L"Hublink", L"hublink.dll", L"C:\\Program Files\\x\\HUBLINK.DLL"}) {
    osl::Module module = CHelper::DXLoadLibrary(name);
    ASSERT_NE(module, nullptr) << CTovString::TovWideCharToMultiByte(name);
    EXPECT_NE(osl::GetProcAddress(module, "TovTestEntry"), nullptr);
    // An entry point the library lacks.
    EXPECT_EQ(osl::GetProcAddress(module, "GetCoreAgentPvt"), nullptr);
    osl::FreeLibrary(module);
  }
  EXPECT_NE(Log().find("ENTRY:  CHelper::DXLoadLibrary"), std::string::npos);
}

TEST_F(Loader, CoreAgentWithoutEntryIsLookedForInTheAgentFolder) {
  // With no entry for Hublink, the library is found as Agent/Hublink.so under InstalledDir.
  Place("Agent/Hublink.so");
  Install("");
  osl::Module module = CHelper::DXLoadLibrary(L"Hublink");
  EXPECT_NE(module, nullptr);
  if (module) osl::FreeLibrary(module);
}

TEST_F(Loader, BareNameIsRefused) {
  Install("");
  // The rules library has no entry and no other place: no search path.
  EXPECT_EQ(CHelper::DXLoadLibrary(L"Edicts"), nullptr);
  EXPECT_NE(Log().find("ERROR:  Unable to find path to library!  Defaulting to no path Edicts"),
            std::string::npos);
  EXPECT_EQ(CHelper::DXLoadLibrary(L"Unknown"), nullptr);
}

TEST_F(Loader, WrongFolderFailsToLoad) {
  // The entry exists but its file does not, so the result is null rather than a library from some
  // other place.
  Install(AgentEntry("Edicts", reg_.Root() / "nowhere" / "Edicts.so"));
  EXPECT_EQ(CHelper::DXLoadLibrary(L"Edicts"), nullptr);
}

TEST_F(Loader, ResourceLibraryByItsStemAndFullName) {
  // The language value is "enu" while the name ends in "ENU", so the suffix is matched without
  // regard to case. Removing those three letters from TovResENU leaves the stem TovRes.
  Place("res/TovResENU.so");
  Install("\"ResourcePath\"=\"" + (reg_.Root() / "res").string() + "/\"\n" +
          "\"InstalledLangShortString\"=\"enu\"\n");
  CTovString base, stem;
  EXPECT_TRUE(CHelper::StripLibraryName(L"x\\TovResENU.dll", base, stem));
  EXPECT_EQ(base, L"TovResENU");
  EXPECT_EQ(stem, L"TovRes");
  // The folder ends with a separator already: no second one is added.
  osl::Module module = CHelper::DXLoadLibrary(L"TovResENU");
  EXPECT_NE(module, nullptr);
  if (module) osl::FreeLibrary(module);
}

TEST_F(Loader, LocalLanguageIsTheSecondChoice) {
  // TOV2 has no InstalledLangShortString here, so the language comes from LocalLanguage under
  // QORV. TovResdeu loses its suffix; Hublink does not end in it and stays whole.
  Install(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\QORV]\n\"LocalLanguage\"="
      "\"DEU\"\n");
  CTovString base, stem;
  CHelper::StripLibraryName(L"TovResdeu", base, stem);
  EXPECT_EQ(stem, L"TovRes");
  CHelper::StripLibraryName(L"Hublink", base, stem);
  EXPECT_EQ(stem, L"Hublink");
}

TEST_F(Loader, OemBitsAndInstalledFeatures) {
  // The argument is a bit mask. The value 6 is binary 110, so 2 matches, 1 does not, and 0 selects
  // no bit and gives false.
  Install(
      "\"OEMCustomizeable\"=dword:00000006\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\QORV]\n"
      "\"InstalledQORV_DCB\"=\"1\"\n\"InstalledQORV_FCOE\"=\"0\"\n");
  CHelper helper;
  EXPECT_TRUE(helper.CheckOEMCustomizeableRegKey(2));
  EXPECT_FALSE(helper.CheckOEMCustomizeableRegKey(1));
  EXPECT_FALSE(helper.CheckOEMCustomizeableRegKey(0));
  // A feature counts as installed with the value "1"; both "0" and a missing value, as for iSCSI,
  // give false.
  EXPECT_TRUE(helper.IsDcbInstalled());
  EXPECT_FALSE(helper.IsFcoeInstalled());
  EXPECT_FALSE(helper.IsIscsiInstalled());
  std::string log = Log();
  EXPECT_NE(log.find("IsFcoeInstalled() - fcoe was not installed - exiting"), std::string::npos);
  EXPECT_NE(log.find("EXIT:  CHelper::IsDcbInstalled, bReturn=true"), std::string::npos);
}

TEST_F(Loader, MissingKeysAreFalse) {
  Install("");
  // Empties the registry after the log was opened, so the messages about missing keys still reach
  // the file.
  reg_.Load("");
  CHelper helper;
  // With each bit of the mask set, false can only come from the missing value.
  EXPECT_FALSE(helper.CheckOEMCustomizeableRegKey(0xFFFFFFFF));
  EXPECT_FALSE(helper.IsDcbInstalled());
  CTovString out;
  EXPECT_FALSE(CHelper::GetPathFromRegistry(L"SOFTWARE\\None", L"InstalledDir", out));
  EXPECT_NE(Log().find("IsDcbInstalled() - Unable to open the QORV registry key - exiting"),
            std::string::npos);
}

}  // namespace

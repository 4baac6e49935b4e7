// Library start and end, the driver service and the version checks,
// against the OS-services and kernel-driver stand-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "kdrv/testing.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "nalos.h"
#include "nalpciexp.h"
#include "osl/errors.h"
#include "osl/registry.h"
#include "osl/service.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "winos_i.h"

namespace {

using naltest::NalTest;
using ::testing::HasSubstr;
using ::testing::Not;

class LibraryTest : public NalTest {
 protected:
  // A system directory of this test holding a driver file of that version.
  void UseDriverFile(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    const std::string system = Path("System32");
    ASSERT_TRUE(osl::WriteDriverImage(system + "/Drivers/nlkdrv32.sys", "nal",
                                      {major << 16 | minor, build << 16 | revision}));
    osl::SetSetting("SYSTEM_DIR", system);
  }

  void SetRegistryMask(u32 mask) {
    osl::RegKeyHandle key = 0;
    ASSERT_EQ(
        osl::RegCreateKey(osl::RegRoot::kLocalMachine, "Software\\Velmar\\SDK", osl::kRegAll, &key),
        osl::kErrSuccess);
    ASSERT_EQ(osl::RegSetValue(key, "DebugPrint", osl::RegDwordValue(mask)), osl::kErrSuccess);
    osl::RegCloseKey(key);
  }

  // Starts the library with standard output captured.
  NAL_STATUS Start(std::string* out) {
    ::testing::internal::CaptureStdout();
    NAL_STATUS status = NalInitializeOs();
    *out = ::testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_F(LibraryTest, StartsAndEndsOnTheSimulatedMachine) {
  EXPECT_FALSE(NalIsBqDriverConnected());
  std::string out;
  ASSERT_EQ(Start(&out), NAL_SUCCESS);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(osl::IsLibrarySearchRestricted());
  EXPECT_EQ(Global_ProcessId, osl::GetCurrentProcessId());
  EXPECT_TRUE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), osl::kServiceRunning);

  char version[32];
  ASSERT_EQ(NalGetBqDriverVersion(version, sizeof(version)), NAL_SUCCESS);
  EXPECT_STREQ(version, "1.4.0.11");
  char cut[4];
  ASSERT_EQ(NalGetBqDriverVersion(cut, sizeof(cut)), NAL_SUCCESS);
  EXPECT_STREQ(cut, "1.4");

  EXPECT_EQ(NalExitOs(), NAL_SUCCESS);
  EXPECT_FALSE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), 0u);  // stopped and deleted
  EXPECT_EQ(NalGetBqDriverVersion(version, sizeof(version)), NAL_NOT_IMPLEMENTED);
}

TEST_F(LibraryTest, ExitWithoutStartReturnsZero) {
  EXPECT_EQ(NalExitOs(), NAL_SUCCESS);
}

TEST_F(LibraryTest, StartClearsTheProcessWideTables) {
  Global_AdapterHandleTable[5] = &Global_AdapterHandleTable;
  Global_DeviceIdOverrideTable[127].DeviceId = 0x1234;
  PciExpConfigStore[31].ConfigSpace[0] = 0x12345678;
  PciExpConfigStore[0].Location.Pci.Location = 0x0100FF03;

  std::string out;
  ASSERT_EQ(Start(&out), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[5], nullptr);
  EXPECT_EQ(Global_DeviceIdOverrideTable[127].DeviceId, 0);
  EXPECT_EQ(PciExpConfigStore[31].ConfigSpace[0], 0u);
  EXPECT_EQ(PciExpConfigStore[0].Location.Pci.Location, 0u);
  EXPECT_EQ(Global_UsesTranslatedResources, 0);
  NalExitOs();
}

TEST_F(LibraryTest, DebugMaskComesFromEnvironmentThenRegistry) {
  struct Case {
    const char* env;  // null: unset
    u32 registry;     // 0: no value
    u32 mask;
    const char* shown;      // expected in the debugger output
    const char* not_shown;  // must not be there
  };
  const Case cases[] = {
      {"0x00004000", 0, 0x4000, "Debug print enabled by system variable\n",
       "Debug print enabled by registry parameter"},
      {"0X00004000", 0, 0x4000, "System can use raw resources\n", "mask incorrect"},
      {"0x00004000", 0x80000, 0x80000, "Debug print enabled by system variable\n",
       "Debug print enabled by registry"},  // the registry wins, its line is not at 0x4000
      {nullptr, 0x4000, 0x4000, "Debug print enabled by registry parameter\n", "system variable"},
      {"0x0000000G", 0, 0,
       "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n",
       "enabled"},
      {"0x1234", 0, 0, "Env. variable debug mask incorrect", "enabled"},
      {"0x00000000", 0, 0, "Env. variable debug mask incorrect", "enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    NalSetDebugPrintMask(0);
    if (c.env) {
      osl::SetEnv("BQ_DEBUG_LOG", c.env);
    } else {
      osl::UnsetEnv("BQ_DEBUG_LOG");
    }
    SetRegistryMask(c.registry);
    osl::testing::TakeDebuggerOutput();

    std::string out;
    EXPECT_EQ(Start(&out), NAL_SUCCESS);
    const std::string debugger = osl::testing::TakeDebuggerOutput();
    EXPECT_EQ(NalGetDebugPrintMask(), c.mask);
    EXPECT_THAT(debugger, HasSubstr(c.shown));
    EXPECT_THAT(debugger, Not(HasSubstr(c.not_shown)));
    NalExitOs();
  }
}

TEST_F(LibraryTest, NonAdministratorIsRefused) {
  osl::testing::ForceAdministrator(0);
  std::string out;
  EXPECT_EQ(Start(&out), NAL_ACCESS_DENIED);
  EXPECT_EQ(out,
            "\nInsufficient privileges. Please run this program from the Administrator account\n");
  EXPECT_FALSE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), 0u);  // nothing else was tried
}

TEST_F(LibraryTest, UnsupportedSystemIsRefused) {
  osl::testing::SetOsVersion(4, 0, 2);  // NT 4
  std::string out;
  EXPECT_EQ(Start(&out), NAL_INCORRECT_OS);
  EXPECT_EQ(out, "\nThis program was built for a different version of Windows\n");
  EXPECT_FALSE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), 0u);
}

TEST_F(LibraryTest, DriverThatCannotStartGivesConnectionFailure) {
  osl::testing::FailServiceStarts("NAL", 2, osl::kErrAccessDenied);  // first start and retry
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  std::string out;
  EXPECT_EQ(Start(&out), NAL_CONNECTION_TO_DRIVER_FAILED);
  EXPECT_EQ(out,
            "\nUnable to load the driver. Please close all other applications and try again\n");
  EXPECT_FALSE(NalIsBqDriverConnected());
  const std::string debugger = osl::testing::TakeDebuggerOutput();
  EXPECT_THAT(debugger, HasSubstr("Service failed to start: 5\n"));
  EXPECT_THAT(debugger, Not(HasSubstr("Service is re-running!")));
}

TEST_F(LibraryTest, FailedStartIsRetriedOnceWithAFreshService) {
  osl::testing::FailServiceStarts("NAL", 1, osl::kErrAccessDenied);
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  std::string out;
  ASSERT_EQ(Start(&out), NAL_SUCCESS);
  const std::string debugger = osl::testing::TakeDebuggerOutput();
  EXPECT_THAT(debugger, HasSubstr("Service failed to start: 5\n"));
  EXPECT_THAT(debugger, HasSubstr("Service is re-running!\n"));
  EXPECT_TRUE(NalIsBqDriverConnected());
  NalExitOs();
}

TEST_F(LibraryTest, ServiceAlreadyRunningCountsAsStarted) {
  // A service from an earlier run is still there and running.
  char path[260];
  ASSERT_TRUE(_NalGetBqDriverFilePath(path, sizeof(path)));
  osl::Handle manager = osl::OpenServiceManager(0);
  osl::Handle service =
      osl::CreateService(manager, "NAL", "Nal Service ", 0, osl::kServiceKernelDriver,
                         osl::kServiceDemandStart, osl::kServiceErrorNormal, path);
  ASSERT_NE(service, osl::kNullHandle);
  ASSERT_TRUE(osl::StartService(service));
  osl::CloseServiceHandle(service);
  osl::CloseServiceHandle(manager);

  NalSetDebugPrintMask(NAL_DEBUG_OS);
  osl::testing::TakeDebuggerOutput();
  ASSERT_TRUE(InstallAndStartService());
  const std::string debugger = osl::testing::TakeDebuggerOutput();
  EXPECT_THAT(debugger, HasSubstr("ServiceHandle is NULL - create failed 1073\n"));
  EXPECT_THAT(debugger, HasSubstr("Service is running!\n"));
  EXPECT_THAT(debugger, Not(HasSubstr("failed to start")));
}

TEST_F(LibraryTest, WrongDriverVersionSkipsTheInstallation) {
  UseDriverFile(1, 3, 0, 2);
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  std::string out;
  EXPECT_EQ(Start(&out), NAL_CONNECTION_TO_DRIVER_FAILED);
  EXPECT_EQ(out,
            "\nDriver Mismatch Error - please reinstall the driver.\n"
            "Driver version is v1.3.0.2 - expected v1.4.0.11\n"
            "\nUnable to load the driver. Please close all other applications and try again\n");
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr("Driver not found !!!\n"));
  EXPECT_EQ(osl::QueryServiceState("NAL"), 0u);
}

TEST_F(LibraryTest, OtherUsersKeepTheDriverRunning) {
  std::string out;
  ASSERT_EQ(Start(&out), NAL_SUCCESS);
  kdrv::testing::AddReferenceUsers(1);  // reference count 2
  EXPECT_EQ(_NalGetBqDriverReferenceCount(), 2u);
  EXPECT_EQ(_NalDisconnectFromDriver(), NAL_DRIVER_HANDLE_INVALID);
  EXPECT_EQ(NalExitOs(), NAL_SUCCESS);
  EXPECT_TRUE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), osl::kServiceRunning);

  kdrv::testing::AddReferenceUsers(-1);
  EXPECT_EQ(_NalDisconnectFromDriver(), NAL_SUCCESS);
  EXPECT_FALSE(NalIsBqDriverConnected());
  EXPECT_EQ(osl::QueryServiceState("NAL"), 0u);
}

TEST_F(LibraryTest, DriverFileVersionChecks) {
  struct Case {
    u32 major, minor, build, revision;
    const char* text;
    bool file_correct;  // major and minor of the file
    bool version_correct;
  };
  const Case cases[] = {
      {1, 4, 0, 11, "1.4.0.11", true, true},   {1, 4, 7, 0, "1.4.7.0", true, true},
      {1, 45, 0, 0, "1.45.0.0", false, false},  // not 1.4, though it starts with "1.4"
      {1, 3, 0, 11, "1.3.0.11", false, false}, {2, 4, 0, 11, "2.4.0.11", false, false},
      {11, 4, 0, 0, "11.4.0.0", false, false},
  };
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UseDriverFile(c.major, c.minor, c.build, c.revision);
    char text[24];
    ASSERT_EQ(_NalGetBqDriverFileVersion(text), NAL_SUCCESS);
    EXPECT_STREQ(text, c.text);
    char path[260];
    ASSERT_TRUE(_NalGetBqDriverFilePath(path, sizeof(path)));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(_NalIsBqDriverFileVersionCorrect(path), c.file_correct);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.empty(), c.file_correct);
    osl::testing::TakeDebuggerOutput();
    EXPECT_EQ(_NalIsBqDriverVersionCorrect(), c.version_correct);
    if (!c.version_correct) {
      EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
                  HasSubstr(std::string("_NalIsBqDriverVersionCorrect: Version not correct - "
                                        "Required 1.4, Found ") +
                            c.text + "\n"));
    }
    EXPECT_TRUE(NalIsBqDriverInstalled());
  }
}

TEST_F(LibraryTest, MissingDriverFile) {
  osl::SetSetting("SYSTEM_DIR", Path("Empty"));
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  osl::testing::TakeDebuggerOutput();
  EXPECT_FALSE(NalIsBqDriverInstalled());
  char text[24];
  EXPECT_EQ(_NalGetBqDriverFileVersion(text), NAL_INITIALIZATION_FAILED);
  EXPECT_FALSE(_NalIsBqDriverVersionCorrect());
  const std::string debugger = osl::testing::TakeDebuggerOutput();
  EXPECT_THAT(debugger, HasSubstr("NalIsBqDriverInstalled: BQ driver not found\n"));
  EXPECT_THAT(debugger, HasSubstr("BQ driver not found\n"));
  EXPECT_THAT(debugger, HasSubstr("_NalIsBqDriverVersionCorrect: Cannot read driver version: "
                                  "0xc86a8001\n"));

  // The wrong system: the queries that need the file fail.
  osl::testing::SetOsVersion(4, 0, 2);
  EXPECT_FALSE(NalIsBqDriverInstalled());
  EXPECT_EQ(_NalGetBqDriverFileVersion(text), NAL_INITIALIZATION_FAILED);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr("Incorrect OS\n"));
}

TEST_F(LibraryTest, AdministratorPrivilegeCheck) {
  EXPECT_TRUE(_NalIsUserAdministrator());
  EXPECT_EQ(NalCheckAdministratorPrivileges(), NAL_SUCCESS);

  osl::testing::ForceAdminGroupDenyOnly(true);  // filtered: no member
  EXPECT_EQ(NalCheckAdministratorPrivileges(), NAL_ACCESS_DENIED);
  osl::testing::ForceAdminGroupDenyOnly(false);

  osl::testing::ForceAdministrator(0);
  EXPECT_FALSE(_NalIsUserAdministrator());
  EXPECT_EQ(NalCheckAdministratorPrivileges(), NAL_ACCESS_DENIED);

  osl::testing::SetOsVersion(4, 10, 1);  // the 9x family has no tokens to check
  EXPECT_EQ(NalCheckAdministratorPrivileges(), NAL_SUCCESS);
}

TEST_F(LibraryTest, DriverServicesOfOtherPlatformsAreNotImplemented) {
  const std::pair<const char*, std::function<NAL_STATUS()>> cases[] = {
      {"_NalLoadBqDriver", _NalLoadBqDriver},
      {"_NalUnloadBqDriver", _NalUnloadBqDriver},
      {"_NalReloadBqDriver", _NalReloadBqDriver},
      {"_NalConnectToBqDriver", _NalConnectToBqDriver},
      {"_NalDisconnectFromBqDriver", _NalDisconnectFromBqDriver},
      {"_NalPrintBqDriverLogs", _NalPrintBqDriverLogs},
      {"_NalIncrementBqDriverReferenceCounter", _NalIncrementBqDriverReferenceCounter},
      {"_NalDecrementBqDriverReferenceCounter", _NalDecrementBqDriverReferenceCounter},
  };
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  for (const auto& [name, call] : cases) {
    osl::testing::TakeDebuggerOutput();
    EXPECT_EQ(call(), NAL_NOT_IMPLEMENTED) << name;
    EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
                HasSubstr(std::string(name) + ": Function not implemented\n"));
  }
  EXPECT_TRUE(NalIsBqDriverLoaded());
}

}  // namespace

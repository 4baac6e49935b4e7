// Firmware and PHY control operations written by hand: the outcome lines of
// the firmware-information reads, the host-interface command checks, the
// entry lines of the thermal and mPHY operations, and the I/O-window test
// that does not look the handle up.
#include <functional>

#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using feattest::Ptr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class FirmwareTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    NalSetDebugPrintMask(0x810000);
    Debugger();
  }
};

struct FirmwareRead {
  const char* success;
  const char* failure;
  std::function<NAL_STATUS(NAL_ADAPTER_HANDLE, bool)> call;  // bool: pass a NULL output
  std::function<void(NAL_ADAPTER_INTERFACE&)> fill;
};

std::vector<FirmwareRead> Reads() {
  return {
      {"Firmware version read successfully\n", "Firmware version read failed with status code",
       [](NAL_ADAPTER_HANDLE h, bool null) {
         char text[64];
         return NalGetFirmwareVersionString(h, null ? nullptr : text);
       },
       [](NAL_ADAPTER_INTERFACE& s) {
         s.GetFirmwareVersionString = [](NAL_ADAPTER_HANDLE, char* b) { return Answer({Ptr(b)}); };
       }},
      {"Firmware status read successfully.\n", "Firmware status read failed with status code",
       [](NAL_ADAPTER_HANDLE h, bool null) {
         u32 v;
         return NalGetFirmwareStatus(h, null ? nullptr : &v);
       },
       [](NAL_ADAPTER_INTERFACE& s) {
         s.GetFirmwareStatus = [](NAL_ADAPTER_HANDLE, u32* v) { return Answer({Ptr(v)}); };
       }},
      {"Firmware recovery mode read successfully.\n",
       "Firmware recovery mode read failed with status code",
       [](NAL_ADAPTER_HANDLE h, bool null) {
         u32 v;
         return NalGetFirmwareRecoveryMode(h, null ? nullptr : &v);
       },
       [](NAL_ADAPTER_INTERFACE& s) {
         s.GetFirmwareRecoveryMode = [](NAL_ADAPTER_HANDLE, u32* v) { return Answer({Ptr(v)}); };
       }},
      {"Firmware lockdown support read successfully.\n",
       "Firmware lockdown support read failed with status code",
       [](NAL_ADAPTER_HANDLE h, bool null) {
         u8 v;
         return NalGetFirmwareLockdownSupport(h, null ? nullptr : &v);
       },
       [](NAL_ADAPTER_INTERFACE& s) {
         s.GetFirmwareLockdownSupport = [](NAL_ADAPTER_HANDLE, u8* v) { return Answer({Ptr(v)}); };
       }},
      {"Firmware lockdown status read successfully.\n",
       "Firmware lockdown status read failed with status code",
       [](NAL_ADAPTER_HANDLE h, bool null) {
         u8 v;
         return NalGetFirmwareLockdownStatus(h, null ? nullptr : &v);
       },
       [](NAL_ADAPTER_INTERFACE& s) {
         s.GetFirmwareLockdownStatus = [](NAL_ADAPTER_HANDLE, u8* v) { return Answer({Ptr(v)}); };
       }},
  };
}

TEST_F(FirmwareTest, ReadsLogTheirOutcome) {
  for (const FirmwareRead& read : Reads()) {
    SCOPED_TRACE(read.success);
    g = {};
    EXPECT_EQ(read.call(h(), false), NAL_NOT_IMPLEMENTED);
    EXPECT_THAT(Debugger(), HasSubstr(std::string(read.failure) + " -932577277: "));
    read.fill(slots());
    EXPECT_EQ(read.call(h(), false), NAL_SUCCESS);
    EXPECT_EQ(g.calls, 1);
    EXPECT_THAT(Debugger(), HasSubstr(read.success));
    g.answer = NAL_AQ_COMMAND_FAILED;
    EXPECT_EQ(read.call(h(), false), NAL_AQ_COMMAND_FAILED);
    const std::string failed = Debugger();
    EXPECT_THAT(failed, HasSubstr(read.failure));
    EXPECT_THAT(failed, HasSubstr(NalGetStatusCodeDescription(NAL_AQ_COMMAND_FAILED)));
  }
}

TEST_F(FirmwareTest, BadHandleOrNullOutputReturnsBeforeAnyLine) {
  for (const FirmwareRead& read : Reads()) {
    SCOPED_TRACE(read.success);
    read.fill(slots());
    g = {};
    EXPECT_EQ(read.call(h(), true), NAL_INVALID_PARAMETER);
    EXPECT_EQ(read.call(Stale(), false), NAL_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(g.calls, 0);
    EXPECT_EQ(Debugger(), "");
  }
}

TEST_F(FirmwareTest, HostInterfaceCommandLengthIsAMultipleOfFour) {
  slots().SendHostInterfaceCmd = [](NAL_ADAPTER_HANDLE, u32* b, u32 length) {
    return Answer({Ptr(b), length});
  };
  u32 command[4] = {};
  struct Case {
    bool buffer;
    u32 length;
    NAL_STATUS status;
  };
  const Case cases[] = {{true, 16, NAL_SUCCESS},
                        {true, 4, NAL_SUCCESS},
                        {true, 6, NAL_INVALID_PARAMETER},
                        {true, 0, NAL_INVALID_PARAMETER},
                        {false, 16, NAL_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    g = {};
    EXPECT_EQ(NalSendHostInterfaceCmd(h(), c.buffer ? command : nullptr, c.length), c.status);
    EXPECT_EQ(g.calls, c.status == NAL_SUCCESS ? 1 : 0);
    EXPECT_THAT(Debugger(), HasSubstr("Enter NalSendHostInterfaceCmd function\n"));
  }
  EXPECT_THAT(g.args, ElementsAre());
  NalSendHostInterfaceCmd(h(), command, 8);
  EXPECT_THAT(g.args, ElementsAre(Ptr(command), 8));
  EXPECT_EQ(NalSendHostInterfaceCmd(Stale(), command, 6), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(Debugger(), HasSubstr("Enter NalSendHostInterfaceCmd function\n"));
  slots().SendHostInterfaceCmd = nullptr;
  EXPECT_EQ(NalSendHostInterfaceCmd(h(), command, 8), NAL_NOT_IMPLEMENTED);
}

TEST_F(FirmwareTest, ThermalDataPrintsItsEntryLineFirst) {
  NAL_THERMAL_SENSOR_DATA data = {};
  EXPECT_EQ(NalReadThermalData(Stale(), &data), NAL_INVALID_PARAMETER);
  EXPECT_THAT(Debugger(), HasSubstr("Enter NalReadThermalData function\n"));
  EXPECT_EQ(NalReadThermalData(h(), &data), NAL_NOT_IMPLEMENTED);
  slots().ReadThermalData = [](NAL_ADAPTER_HANDLE, NAL_THERMAL_SENSOR_DATA* d) {
    d->Sensor[0].Temperature = 41;
    return Answer({});
  };
  EXPECT_EQ(NalReadThermalData(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(NalReadThermalData(h(), &data), NAL_SUCCESS);
  EXPECT_EQ(data.Sensor[0].Temperature, 41);
}

TEST_F(FirmwareTest, MphyOperationsPrintOneEntryLine) {
  const std::vector<std::pair<NAL_STATUS (*)(NAL_ADAPTER_HANDLE),
                              NAL_STATUS (*NAL_ADAPTER_INTERFACE::*)(NAL_ADAPTER_HANDLE)>>
      ops = {{NalApplyMphyNvmSettings, &NAL_ADAPTER_INTERFACE::ApplyMphyNvmSettings},
             {NalApplyMphyGbeSettings, &NAL_ADAPTER_INTERFACE::ApplyMphyGbeSettings},
             {NalSetMphyGbeMode, &NAL_ADAPTER_INTERFACE::SetMphyGbeMode}};
  for (const auto& [op, member] : ops) {
    g = {};
    EXPECT_EQ(op(Stale()), NAL_INVALID_PARAMETER);
    EXPECT_THAT(Debugger(), HasSubstr("Enter NalSetMphyGbeMode function\n"));
    EXPECT_EQ(op(h()), NAL_NOT_IMPLEMENTED);
    slots().*member = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
    g.answer = NAL_MPHY_WRITE_FAILED;
    EXPECT_EQ(op(h()), NAL_MPHY_WRITE_FAILED);
    EXPECT_EQ(g.calls, 1);
  }
}

// The modules ask while the adapter is being opened, before it counts as
// open: the handle is not looked up.
TEST_F(FirmwareTest, PciIoWindowTestDoesNotLookTheHandleUp) {
  EXPECT_FALSE(NalIsPciIoCsrAccessAllowed(nullptr));
  EXPECT_FALSE(NalIsPciIoCsrAccessAllowed(h()));
  NAL_ADAPTER_STRUCTURE* opening = _NalAllocateAdapterStructure();
  opening->NalInterface.IsPciIoCsrAccessAllowed = [](NAL_ADAPTER_HANDLE) -> BOOLEAN {
    Answer({});
    return TRUE;
  };
  EXPECT_FALSE(_NalIsHandleValid(opening));
  EXPECT_TRUE(NalIsPciIoCsrAccessAllowed(opening));
  EXPECT_EQ(g.calls, 1);
  _NalFreeAdapterStructure(opening);
}

}  // namespace

// Fenra side-band access on FenraB: writes and reads of a target block's
// registers, the port parity, the refusals before any access, the busy
// and error answers.
#include "fenra_module_fixture.h"
#include "sim/models/fenra_platform.h"

namespace fenramodule {
namespace {

namespace platform = sim::fenra;

class FenraSidebandTest : public FenraModuleTest {
 protected:
  void OpenPort(unsigned port) {
    Start(nalids::FenraDeviceId(3, 0), {{"functions", 2u}});
    ASSERT_EQ(Open(0, port), NAL_SUCCESS);
  }
  platform::PlatformControl& blocks() { return platform::PlatformOf(model()); }
};

// Both ports: the parity bit is the port's, so every command is taken.
TEST_F(FenraSidebandTest, WriteAndReadBack) {
  for (unsigned port : {0u, 1u}) {
    OpenPort(port);
    EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0xFFFF, 7, 0xA5A5A5A5), NAL_SUCCESS) << port;
    EXPECT_EQ(blocks().SidebandRegister(7, 0xFFFF), 0xA5A5A5A5u) << port;
    blocks().SetSidebandRegister(2, 0x10, 0x1234);
    u32 value = 0;
    EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x10, 2, &value), NAL_SUCCESS) << port;
    EXPECT_EQ(value, 0x1234u) << port;
    EXPECT_EQ(regs(port).Peek(platform::kSidebandCommand) >> 16 & 1, port) << "parity";
    CloseMachine();
  }
}

TEST_F(FenraSidebandTest, ArgumentsRefusedBeforeAnyAccess) {
  OpenPort(0);
  function().SetTracing(true);
  u32 value = 0;
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0, 8, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x10000, 0, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraReadSbQuellRegister(handle(), 0, 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0, 8, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0x10000, 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Trace().empty());
}

// The error bits fail both directions and leave the caller's value; a
// mailbox that stays busy is given up after the polls.
TEST_F(FenraSidebandTest, ErrorAndBusyAnswers) {
  OpenPort(1);
  blocks().SetSidebandRegister(1, 0x20, 0x77);
  model().faults().Set("platform.sideband_error", 1);
  u32 value = 0xDEAD;
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x20, 1, &value), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(value, 0xDEADu);
  model().faults().Set("platform.sideband_error", 2);  // bit 19 alone
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x20, 1, &value), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0x20, 1, 0x88), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(blocks().SidebandRegister(1, 0x20), 0x77u);
  model().faults().Clear("platform.sideband_error");

  model().faults().Set("platform.sideband_always_busy");
  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0x20, 1, 0x88), NAL_QUELL_ACCESS_FAILED);
  u32 last = 0;
  EXPECT_EQ(_NalFenraWaitForSbQuell(handle(), &last), NAL_QUELL_ACCESS_FAILED);
  EXPECT_TRUE(last & platform::kSidebandBusy);
}

// A command that outlasts the second wait: the data register is read all
// the same and the time-out is the answer.
TEST_F(FenraSidebandTest, CommandThatOutlastsTheWait) {
  OpenPort(0);
  blocks().SetSidebandRegister(4, 0x8, 0x99);
  regs().Poke(platform::kSidebandData, 0x55);
  model().faults().Set("platform.sideband_slow", 20000);
  u32 value = 0;
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x8, 4, &value), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(value, 0x55u) << "the data register as it was";
}

// Only FenraB has the operations.
TEST_F(FenraSidebandTest, FenraAHasNone) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  u32 value = 0;
  EXPECT_NE(NalReadSbQuellRegister(handle(), 0, 0, &value), NAL_SUCCESS);
  EXPECT_NE(NalWriteSbQuellRegister(handle(), 0, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(adapter()->NalInterface.ReadSbQuellRegister, nullptr);
  EXPECT_EQ(adapter()->NalInterface.WriteSbQuellRegister, nullptr);
}

}  // namespace
}  // namespace fenramodule

// The Fenra model's platform part and resets at the register level: the
// configuration-space register window and its probe, the PCI resources,
// the open's registers, the firmware state, the side-band mailbox and the
// three resets the trigger register requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_platform.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_platform_model_test {
namespace {

namespace fenra = sim::fenra;
constexpr sim::PciAddress kAt{0, 5, 0, 0};
const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);
// The reset test polls these: the low two bits of kRstat give the kind of reset in progress, 0
// when none, and bits 0x18 of kUld read set once the firmware is ready.
constexpr uint32_t kRstat = 0xB8188, kRstctl = 0xB8180, kRtrig = 0xB8190, kUld = 0xB6008;
constexpr uint32_t kAsqLength = 0x80200, kToolsAsqLength = 0x80240;

// Start may run more than once in a test. Each call replaces the whole machine, so references
// taken from Function or PlatformOf before it must not be used afterwards.
class FenraPlatform : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  void Start(nlohmann::json params = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    if (!params.contains("device_id")) params["device_id"] = kFenraA;
    sim::Params p(params, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, p)));
    // Comes after the model is built, because it is the model's constructor that reads the
    // parameters.
    p.CheckAllUsed();
  }
  // The function must be one that the "functions" parameter of Start created; the looked-up device
  // is dereferenced without a check.
  sim::PciDevice& Function(unsigned fn = 0) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a);
  }
  // Goes through BAR 0, so it cannot be used after a Start with bar0_mappable false, where
  // bar_target(0) is null; WindowRead still works there.
  uint32_t Read(uint32_t offset, unsigned fn = 0) {
    return static_cast<uint32_t>(Function(fn).bar_target(0)->Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, unsigned fn = 0) {
    Function(fn).bar_target(0)->Write(offset, 4, value);
  }
  // A register through the configuration-space window.
  uint32_t WindowRead(uint32_t offset, unsigned fn = 0) {
    // The address and enable bit are written again on each access, so the result does not depend
    // on where an earlier access left the window.
    Function(fn).ConfigWrite32(fenra::kCsrWindowAddress, offset | fenra::kCsrWindowEnable);
    return Function(fn).ConfigRead32(fenra::kCsrWindowData);
  }
  void WindowWrite(uint32_t offset, uint32_t value, unsigned fn = 0) {
    Function(fn).ConfigWrite32(fenra::kCsrWindowAddress, offset | fenra::kCsrWindowEnable);
    Function(fn).ConfigWrite32(fenra::kCsrWindowData, value);
  }
  void Sleep(uint64_t us) { sim::Clock::Get().SleepForUs(us); }

  std::unique_ptr<sim::SimMachine> machine_;
  // Owned by machine_ and valid until the next Start.
  sim::FenraDevice* model_ = nullptr;
};

// The window reaches the function's own register file, reads and writes,
// and only while its enable bit is set.
TEST_F(FenraPlatform, ConfigurationWindowReachesTheRegisters) {
  Start(nlohmann::json::object({{"functions", 2u}}));
  EXPECT_EQ(WindowRead(0x1C0480, 1) & 3, 1u) << "function 1's port number";
  EXPECT_EQ(WindowRead(fenra::kCsrProbeRegister), 2u) << "the PF count";
  WindowWrite(fenra::kPfContext, 0x5);
  EXPECT_EQ(Read(fenra::kPfContext), 0x5u);
  // Function 1 still reads 0, so the window write landed in function 0's registers alone.
  EXPECT_EQ(Read(fenra::kPfContext, 1), 0u);
  // Without the enable bit the data dword is plain configuration space.
  Function().ConfigWrite32(fenra::kCsrWindowAddress, fenra::kPfContext);
  // 0xA differs from the 0x5 stored above, so a write that leaked through would show in the next
  // read.
  Function().ConfigWrite32(fenra::kCsrWindowData, 0xA);
  EXPECT_EQ(Read(fenra::kPfContext), 0x5u);
}

TEST_F(FenraPlatform, ProbeRegisterThroughTheWindowAsConfigured) {
  for (const char* probe : {"zero", "ones"}) {
    Start(nlohmann::json::object({{"csr_probe", probe}}));
    EXPECT_EQ(WindowRead(fenra::kCsrProbeRegister), std::string(probe) == "zero" ? 0u : 0xFFFFFFFFu)
        << probe;
    EXPECT_EQ(Read(fenra::kCsrProbeRegister), 1u) << "the register itself is unchanged";
    // Function 0's port number is 0, so it is the "ones" pass that tells a real read from a
    // substituted answer.
    EXPECT_EQ(WindowRead(0x1C0480), 0u) << "other registers read through";
  }
}

// BAR 0 the registers (or none), BAR 3 the 32 KB MSI-X window.
TEST_F(FenraPlatform, Resources) {
  Start();
  EXPECT_EQ(Function().bar_spec(0).size, fenra::kBarSize);
  EXPECT_EQ(Function().bar_spec(fenra::kMsixBar).size, fenra::kMsixBarSize);
  ASSERT_NE(Function().bar_target(fenra::kMsixBar), nullptr);
  Start(nlohmann::json::object({{"bar0_mappable", false}}));
  EXPECT_EQ(Function().bar_spec(0).size, 0u);
  EXPECT_EQ(Function().bar_target(0), nullptr);
  // The upper half of the register holds the frame size. BAR 0 has no target here, so
  // configuration space is the way in.
  EXPECT_EQ(WindowRead(fenra::kMaxFrame) >> 16, 9728u) << "registers through the window";
}

TEST_F(FenraPlatform, OpenRegistersAndFirmwareState) {
  Start(nlohmann::json::object({{"debug_firmware", true}, {"fw_state", 0x30u}}));
  EXPECT_EQ(Read(0x78E8C) & 1, 1u);
  EXPECT_EQ(Read(fenra::kMiscControl), 0x2000u);
  Write(fenra::kMiscControl, 0);
  EXPECT_EQ(Read(fenra::kMiscControl), 0u);
  EXPECT_EQ((Read(fenra::kFirmwareStatus) >> 16) & 0xFF, 0x30u);
  // The code sits in bits 16 to 23 and changes at once, with no wait between setting and reading.
  for (uint8_t code : {0x0B, 0x0C, 0x31, 0x32, 0x33, 0x00}) {
    fenra::PlatformOf(*model_).SetFirmwareState(code);
    EXPECT_EQ((Read(fenra::kFirmwareStatus) >> 16) & 0xFF, code);
  }
  Write(fenra::kPfContext, 0xFF);
  // Just the low four bits are kept: 0xFF written reads back as 0xF.
  EXPECT_EQ(Read(fenra::kPfContext), 0xFu);
}

TEST_F(FenraPlatform, ToolsQueueOfAnotherOwner) {
  Start(nlohmann::json::object({{"functions", 2u}}));
  fenra::PlatformOf(*model_).ArmToolsQueueOfAnotherOwner(1);
  // 0x80000020 is the enable bit 31 with a length of 32 entries.
  EXPECT_EQ(Read(0x80240, 1), 0x80000020u);
  EXPECT_EQ(Read(0x802C0, 1), 0x80000020u);
  // The ring address is split over two registers; the high half is widened to 64 bits before the
  // shift so that it is not lost.
  EXPECT_EQ(uint64_t{Read(0x80140, 1)} << 32 | Read(0x80040, 1), fenra::kAnotherOwnersRing);
  EXPECT_EQ(Read(0x80240, 0), 0u) << "function 0's Tools AQ is free";
}

// A command is busy for a while; a data write after it makes it a write,
// otherwise it loads the target's register; the parity must be the port's.
TEST_F(FenraPlatform, SidebandMailbox) {
  Start(nlohmann::json::object({{"device_id", kFenraB}, {"functions", 2u}}));
  fenra::PlatformControl& sb = fenra::PlatformOf(*model_);
  sb.SetSidebandRegister(3, 0x40, 0x12345678);
  // Time moves only by waits from here on, so the busy bit is still set when it is read right
  // after a command.
  const sim::WaitsOnlyScope frozen;
  Write(fenra::kSidebandCommand, 3u << 28 | 0x40);
  EXPECT_TRUE(Read(fenra::kSidebandCommand) & fenra::kSidebandBusy);
  Sleep(3);
  EXPECT_EQ(Read(fenra::kSidebandCommand), 3u << 28 | 0x40) << "done, no error bits";
  EXPECT_EQ(Read(fenra::kSidebandData), 0x12345678u);

  Write(fenra::kSidebandCommand, 5u << 28 | 1u << 16 | 0x7, 1);  // port 1: parity 1
  Write(fenra::kSidebandData, 0xCAFE, 1);
  Sleep(3);
  // The mask is bit 31 plus the two-bit error field 0xC0000 that the checks below read.
  EXPECT_EQ(Read(fenra::kSidebandCommand, 1) & 0x800C0000u, 0u);
  EXPECT_EQ(sb.SidebandRegister(5, 0x7), 0xCAFEu);

  Write(fenra::kSidebandCommand, 5u << 28 | 0x7, 1);  // parity 0 on port 1
  Sleep(3);
  // A wrong parity puts 1 in the error field, 1 << 18 = 0x40000.
  EXPECT_EQ(Read(fenra::kSidebandCommand, 1) & 0xC0000u, 0x40000u);

  // The fault's value is the error code reported: 2 << 18 = 0x80000 in the command register.
  model_->faults().Set("platform.sideband_error", 2);
  Write(fenra::kSidebandCommand, 5u << 28 | 0x7);
  Write(fenra::kSidebandData, 0x1111);
  Sleep(3);
  EXPECT_EQ(Read(fenra::kSidebandCommand) & 0xC0000u, 0x80000u);
  EXPECT_EQ(sb.SidebandRegister(5, 0x7), 0xCAFEu) << "a refused write stores nothing";
  model_->faults().Clear("platform.sideband_error");

  // The busy time becomes 500 us: still busy after 400, done after 400 + 200 = 600.
  model_->faults().Set("platform.sideband_slow", 500);
  Write(fenra::kSidebandCommand, 3u << 28 | 0x40);
  Sleep(400);
  EXPECT_TRUE(Read(fenra::kSidebandCommand) & fenra::kSidebandBusy);
  Sleep(200);
  EXPECT_FALSE(Read(fenra::kSidebandCommand) & fenra::kSidebandBusy);
  model_->faults().Clear("platform.sideband_slow");

  model_->faults().Set("platform.sideband_always_busy");
  Write(fenra::kSidebandCommand, 3u << 28 | 0x40);
  Sleep(100000);
  EXPECT_TRUE(Read(fenra::kSidebandCommand) & fenra::kSidebandBusy);
}

// EMP (4), global (2) and core (1) requests: in progress at once, for the
// reset delay and 100 ms more (the core reset without the delay); the
// firmware is not ready meanwhile and the admin queue is gone.
TEST_F(FenraPlatform, ResetRequests) {
  // The state read back is not the request bit: an EMP request of 4 shows as state 3.
  struct Case {
    uint32_t request, state;
    uint64_t in_progress_us;
  } cases[] = {{4, 3, 800000 + 100000}, {2, 2, 800000 + 100000}, {1, 1, 100000}};
  Start();
  const sim::WaitsOnlyScope frozen;
  for (const Case& c : cases) {
    // Each pass clears both queues, so they are enabled again here; otherwise the zero checks
    // below would prove nothing.
    Write(kAsqLength, 0x80000020u);
    Write(kToolsAsqLength, 0x80000020u);
    Write(kRtrig, c.request);
    EXPECT_EQ(Read(kRstat) & 3, c.state) << c.request;
    EXPECT_EQ(Read(kUld) & 0x18, 0u) << c.request;
    EXPECT_NE(Read(kAsqLength), 0u) << "the queue answers the request first";
    // 19990 + 30 us brackets the moment the queues vanish, between 19.99 and 20.02 ms after the
    // request.
    Sleep(19990);
    EXPECT_NE(Read(kAsqLength), 0u) << "the queue still there at 19.99 ms";
    Sleep(30);
    EXPECT_EQ(Read(kAsqLength), 0u) << c.request;
    EXPECT_EQ(Read(kToolsAsqLength), 0u) << c.request;
    // 20020 us have passed, so this stops 10 ms before the end. For the core reset, 20020 + 69980
    // = 90000 of 100000 us; the next sleep ends 10 ms past it.
    Sleep(c.in_progress_us - 30020);
    EXPECT_EQ(Read(kRstat) & 3, c.state) << c.request;
    Sleep(20000);
    EXPECT_EQ(Read(kRstat) & 3, 0u) << c.request;
    EXPECT_EQ(Read(kUld) & 0x18, 0x18u) << c.request;
  }
  // A control value of 2 gives a 200 ms delay, so with the fixed 100 ms the reset ends at 300 ms,
  // between the checks at 290 and 310 ms.
  Write(kRstctl, 2);
  Write(kRtrig, 2);
  Sleep(290000);
  EXPECT_EQ(Read(kRstat) & 3, 2u);
  Sleep(20000);
  EXPECT_EQ(Read(kRstat) & 3, 0u) << "the delay follows the control register";

  model_->faults().Set("reset.never_done");
  Write(kRtrig, 4);
  Sleep(10000000);
  EXPECT_EQ(Read(kRstat) & 3, 3u);
  model_->faults().Clear("reset.never_done");
  // No wait is needed after the clear: the reset's normal time ran out long ago, during the 10 s
  // sleep.
  EXPECT_EQ(Read(kRstat) & 3, 0u);
}

}  // namespace
}  // namespace fenra_platform_model_test

// The Fenra test set's firmware checks on the Fenra model: the admin-queue
// loopback test against the firmware's loopback command and its event, and
// the Qelt boards' backpressure test against the MAC's backpressure check.
#include <gtest/gtest.h>

#include "fenra_d_fd3_fixture.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_txrx.h"
#include "nalapi.h"
#include "sim/models/fenra_backpressure.h"
#include "sim/models/fenra_phy.h"

namespace fenradiag3 {
namespace {

constexpr ZARO_STATUS kAqFailed = 0xC86A0A02;
constexpr ZARO_STATUS kFifoFailed = 0xC86B8009;
constexpr u16 kOpLoopback = 0x0803;

class FenraAdminQueueTest : public FenraDiagTest {
 protected:
  // The cookies of the loopback commands the firmware took.
  std::vector<u32> Cookies() {
    std::vector<u32> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpLoopback) {
        EXPECT_EQ(c.desc.flags() & 0x2000, 0x2000);
        EXPECT_EQ(c.desc.Get32(8), 0u) << "cookie high";
        out.push_back(c.desc.Get32(12));
      }
    }
    return out;
  }
};

TEST_F(FenraAdminQueueTest, TwoPhasesOfLoopbackCommandsPass) {
  Open(kQelt);
  model().firmware().ClearLog();
  EXPECT_EQ(_ZaroFenraTestAdminQueue(node()), 0u);
  // Phase 1 sends two commands, phase 2 four, each with its phase as cookie.
  EXPECT_EQ(Cookies(), (std::vector<u32>{1, 1, 2, 2, 2, 2}));
  // The adapter was reset and answers its firmware again.
  u8 mac[6] = {};
  EXPECT_EQ(NalReadAdapterMacAddress(handle(), mac), NAL_SUCCESS);
}

// A loopback event that does not match ends the phase at once; one that
// never comes ends it after the wait.
struct AqFault {
  const char* name;
  const char* fault;
  u64 value;
  size_t commands;  // loopback commands sent before the test gave up
};

class FenraAdminQueueFaultTest : public FenraAdminQueueTest,
                                 public testing::WithParamInterface<AqFault> {};

TEST_P(FenraAdminQueueFaultTest, AMismatchedOrMissingEventFailsTheFirstPhase) {
  const AqFault& c = GetParam();
  Open(kQelt);
  Fault(c.fault, c.value);
  model().firmware().ClearLog();
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestAdminQueue(node()); }),
            kAqFailed);
  EXPECT_EQ(Cookies().size(), c.commands);
  EXPECT_NE(texts.find("ERROR: AQ Loopback phase 1 test failed"), std::string::npos) << texts;
}

const AqFault kAqFaults[] = {
    {"WrongCookie", "aqloop.wrong_cookie", 1, 1},
    {"ReturnValue", "aqloop.retval", 5, 1},
    {"NoEvent", "aqloop.silent", 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Faults, FenraAdminQueueFaultTest, testing::ValuesIn(kAqFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FenraAdminQueueTest, AFirmwareVersionThatCannotBeReadFailsBeforeAnyLoopback) {
  Open(kQelt);
  Fault("aq.answer", 0x0001 | u64{12} << 16 | u64{UINT32_MAX} << 32);
  model().firmware().ClearLog();
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestAdminQueue(node()); }),
            kAqFailed);
  EXPECT_TRUE(Cookies().empty());
  EXPECT_NE(texts.find("ERROR: Reading FW version failed"), std::string::npos) << texts;
}

// ---- Backpressure ----

class FenraBackpressureTest : public FenraDiagTest {
 protected:
  u16 PhyRegister(u8 dev, u16 reg) {
    const u32 addr = (regs().Peek(sim::fenra::kMdioPhyAddress) >> 5) & 0x1F;
    return sim::fenra::PhyOf(model()).PhyRegister(static_cast<u8>(addr), dev, reg);
  }
};

TEST_F(FenraBackpressureTest, ABurstInPhyLoopbackRaisesAndDropsTheSignal) {
  Open(kQelt);
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestBackpressure(node()); }), 0u);
  EXPECT_NE(texts.find("FIFO test succeeded.\n"), std::string::npos) << texts;
  EXPECT_EQ(sim::fenra::FindBackpressure(model())->bursts(), 1u);
  // The PHY loopback is gone with the kept link settings.
  EXPECT_EQ(PhyRegister(1, 0x0000) & 0x1, 0);
}

TEST_F(FenraBackpressureTest, TransmitResourcesGoBackToTheQueueCountsAllocation) {
  Open(kQelt);
  NAL_ADAPTER_HANDLE h = node()->AdapterHandle;
  ASSERT_EQ(_ZaroFenraTestBackpressure(node()), 0u);
  ASSERT_NE(_NalFenraTxQueueRecord(h, 0), nullptr);
  const u32 left = _NalFenraTxQueueRecord(h, 0)->DescriptorCount;
  // The ring the test leaves is the one its step 1 count allocates, not the burst's.
  NalFreeTransmitResources(h);
  ASSERT_EQ(NalAllocateTransmitResources(h, NalGetTxQueueCount(h), 0), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraTxQueueRecord(h, 0)->DescriptorCount, left);
}

struct BackpressureFault {
  const char* name;
  const char* fault;
  const char* text;
};

class FenraBackpressureFaultTest : public FenraBackpressureTest,
                                   public testing::WithParamInterface<BackpressureFault> {};

TEST_P(FenraBackpressureFaultTest, FailsWithItsText) {
  Open(kQelt);
  Fault(GetParam().fault);
  std::string texts;
  EXPECT_EQ(Printing(0x900000, &texts, [&] { return _ZaroFenraTestBackpressure(node()); }),
            kFifoFailed);
  EXPECT_NE(texts.find(GetParam().text), std::string::npos) << texts;
  EXPECT_NE(texts.find("FIFO test failed.\n"), std::string::npos) << texts;
  EXPECT_EQ(PhyRegister(1, 0x0000) & 0x1, 0) << "the link goes back on failures too";
}

const BackpressureFault kBackpressureFaults[] = {
    {"NoBackpressure", "backpressure.none", "MAC did't get backpressure signal.\n"},
    {"SignalStaysActive", "backpressure.signal_stuck",
     "Backpressure signal didn't switch to inactive.\n"},
};
INSTANTIATE_TEST_SUITE_P(Faults, FenraBackpressureFaultTest,
                         testing::ValuesIn(kBackpressureFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A port field of GPIO pin 2 that names another port (or a pin excluded)
// moves the check to bit 12: the model latches only the bit that belongs
// to the port, so a test on bit 2 would see no backpressure.
TEST_F(FenraBackpressureTest, AnotherPortInThePortRegisterUsesBit12) {
  for (u32 gpio : {0x1u, 0x8u}) {
    SCOPED_TRACE(gpio);
    Open(kQelt);
    regs().Poke(sim::fenra::kBackpressurePort, gpio);
    EXPECT_EQ(_ZaroFenraTestBackpressure(node()), 0u);
    CloseMachine();
  }
}

TEST_F(FenraBackpressureTest, ThePfPortMustBeKnown) {
  // Without the factory tables the PF's port cannot be read: nothing runs.
  Open(kQelt, {{"factory_nvm", false}});
  std::string texts;
  EXPECT_EQ(Printing(0x800000, &texts, [&] { return _ZaroFenraTestBackpressure(node()); }),
            kFifoFailed);
  EXPECT_NE(texts.find("Can't start adapter for the tests.\n"), std::string::npos) << texts;
  EXPECT_EQ(sim::fenra::FindBackpressure(model())->bursts(), 0u);
}

}  // namespace
}  // namespace fenradiag3

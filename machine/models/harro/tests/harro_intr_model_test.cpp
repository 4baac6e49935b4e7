// The Harro model's interrupt part at register level: vector 0's software
// interrupt (cause bits, the control clearing, the MSI message) and the
// registers of the register test, each with its faults.
#include <cstring>

#include "harro_rig.h"
#include "sim/models/harro_intr.h"

namespace {

using namespace sim::harro;

// Drives function 0's interrupt registers and looks for the effect in two places, the cause
// register and a DMA page at which MSI is aimed. SetUp starts the machine and zeroes the page,
// AimMsi programs the capability, and a write to the control register raises the interrupt.
// Received then reads the page, so it has to be zero before the trigger for a value in it to prove
// a message.
constexpr uint32_t kMsiData = 0xBEEF;

class HarroIntrModel : public harro_rig::HarroModelTest {
 protected:
  void SetUp() override {
    HarroModelTest::SetUp();
    Start();
    ASSERT_TRUE(machine_->dma().Allocate(4096, 4096, &target_, &target_phys_));
    std::memset(target_, 0, 4096);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the machine or the page may
    // be missing here.
    if (machine_ && target_ != nullptr) machine_->dma().Free(target_);
    HarroModelTest::TearDown();
  }

  // Walks the capability list from the pointer at 0x34 until it finds id 0x05 (MSI). The low two
  // bits of each pointer are masked off because they are reserved; 0 means the list ended without
  // a match.
  uint32_t MsiCapability() {
    sim::PciDevice& f = Function(0);
    uint32_t at = f.ConfigGet(0x34, 1) & 0xFC;
    while (at != 0 && f.ConfigGet(at, 1) != 0x05) at = f.ConfigGet(at + 1, 1) & 0xFC;
    return at;
  }
  // MSI on (or off), aimed at the target page with the test's data.
  void AimMsi(bool enable) {
    sim::PciDevice& f = Function(0);
    const uint32_t cap = MsiCapability();
    ASSERT_NE(cap, 0u);
    // The 64-bit capability layout: a page at 0x123456000 gives 0x23456000 at +4 and 1 at +8,
    // which moves the data word to +0x0C.
    f.ConfigSet(cap + 4, 4, static_cast<uint32_t>(target_phys_));
    f.ConfigSet(cap + 8, 4, static_cast<uint32_t>(target_phys_ >> 32));
    f.ConfigSet(cap + 0x0C, 2, kMsiData);
    // Enabling comes last, once address and data are in place, and the read-modify-write keeps the
    // other message control bits.
    f.ConfigSet(cap + 2, 2, (f.ConfigGet(cap + 2, 2) & ~1u) | (enable ? 1u : 0u));
  }
  uint32_t Received() {
    uint32_t v = 0;
    std::memcpy(&v, target_, 4);
    return v;
  }
  // The test's sequence: enable, then enable and trigger.
  void Trigger() {
    Write(0, kPfIntDynCtl0, 1);
    Write(0, kPfIntDynCtl0, 5);
  }

  void* target_ = nullptr;
  uint64_t target_phys_ = 0;
};

TEST_F(HarroIntrModel, SoftwareInterruptSetsCausesClearsControlAndSendsMsi) {
  AimMsi(true);
  Write(0, kPfIntDynCtl0, 1);
  EXPECT_EQ(Read(0, kPfIntDynCtl0), 1u);  // enable alone raises nothing
  EXPECT_EQ(Read(0, kPfIntIcr0), 0u);
  EXPECT_EQ(Received(), 0u);
  Write(0, kPfIntDynCtl0, 5);
  EXPECT_EQ(Read(0, kPfIntDynCtl0), 0u);
  // Reading clears the causes, so both bits have to be checked in this single read.
  EXPECT_EQ(Read(0, kPfIntIcr0), kIcr0Interrupt | kIcr0SoftwareInterrupt);
  EXPECT_EQ(Read(0, kPfIntIcr0), 0u);  // cleared by the read
  EXPECT_EQ(Received() & 0xFFFF, kMsiData);
}

TEST_F(HarroIntrModel, NoMessageWhileMsiIsOff) {
  AimMsi(false);
  Trigger();
  EXPECT_EQ(Read(0, kPfIntIcr0), kIcr0Interrupt | kIcr0SoftwareInterrupt);
  EXPECT_EQ(Received(), 0u);
}

// One fault and what it leaves behind: the control register after the trigger, two successive
// cause reads, and whether the message arrived.
struct IntrFault {
  const char* name;
  uint64_t value;
  uint32_t control, first_cause, second_cause;
  bool message;
};

TEST_F(HarroIntrModel, Faults) {
  const uint32_t both = kIcr0Interrupt | kIcr0SoftwareInterrupt;
  const IntrFault cases[] = {
      {"intr.no_interrupt", 1, 0, 0, 0, false},
      {"intr.extra_cause", 0x10, 0, both | 0x10, 0, true},
      {"intr.control_stuck", 1, 5, both, 0, true},
      {"intr.cause_kept", 1, 0, both, both, true},
      {"intr.no_message", 1, 0, both, 0, false},
  };
  for (const IntrFault& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    ASSERT_TRUE(machine_->dma().Allocate(4096, 4096, &target_, &target_phys_));
    std::memset(target_, 0, 4096);
    // Set after Start, on the fresh model; the expected values hold only if no earlier case's
    // fault is still active.
    model_->faults().Set(c.name, c.value);
    AimMsi(true);
    Trigger();
    EXPECT_EQ(Read(0, kPfIntDynCtl0), c.control);
    EXPECT_EQ(Read(0, kPfIntIcr0), c.first_cause);
    EXPECT_EQ(Read(0, kPfIntIcr0), c.second_cause);
    EXPECT_EQ((Received() & 0xFFFF) == kMsiData, c.message);
  }
}

TEST_F(HarroIntrModel, RegisterTestRegisters) {
  const struct {
    uint32_t offset, value;
  } read_only[] = {{kPrtGenStatus, 1},
                   {kPfPciStatus1, 1},
                   {kGlPciVendorId, nalids::kVendorId},
                   {kPrtMacHsecCtlRxEnable, 1}};
  for (const auto& r : read_only) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(Read(0, r.offset), r.value);
    // The complement would change every bit if the write took effect, for example 1 becomes
    // 0xFFFFFFFE.
    Write(0, r.offset, ~r.value);
    EXPECT_EQ(Read(0, r.offset), r.value);
  }
  Write(0, kPfGenState, 0xFFFFFFFF);
  EXPECT_EQ(Read(0, kPfGenState), kPfGenStateWritable);
  Write(0, kPfGenState, 0);
  EXPECT_EQ(Read(0, kPfGenState), 0u);

  model_->faults().Set("intr.state_stuck", 0x4);
  Write(0, kPfGenState, 0xF);
  // The fault's value is a mask of bits that stay 0: 0xF without 0x4 is 0xB.
  EXPECT_EQ(Read(0, kPfGenState), 0xBu);
  // Here the value is a register offset; that register reads with bit 0 flipped while the others
  // keep their values.
  model_->faults().Set("intr.wrong_read_only", kGlPciVendorId);
  EXPECT_EQ(Read(0, kGlPciVendorId), nalids::kVendorId ^ 1u);
  EXPECT_EQ(Read(0, kPrtGenStatus), 1u);
}

}  // namespace

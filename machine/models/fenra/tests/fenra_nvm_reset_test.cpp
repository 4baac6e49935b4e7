// The Fenra model's NVM control registers, reset registers and self-test
// registers at the register level, through the BAR of a machine with one
// Fenra adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_limits.h"
#include "sim/models/fenra_nvm.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_nvm_reset_test {
namespace {

// Names function 0 of the adapter; Bar() swaps in another function number to reach its siblings.
constexpr sim::PciAddress kAt{0, 5, 0, 0};
const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);

constexpr uint32_t kGens = 0xB6100, kFla = 0xB6108, kSrctl = 0xB6110, kSrdata = 0xB6114,
                   kTimer = 0x881BC;
constexpr uint32_t kRstat = 0xB8188, kUld = 0xB6008, kPfgenCtrl = 0x92400, kRtrig = 0xB8190;
constexpr uint32_t kAsqLength = 0x80200, kAsqBaseLow = 0x80000;

// Each test calls Start() first, since machine_ and model_ are null until then; register access
// then goes through Bar(), while faults and stored words are set directly on model_.
class FenraParts : public testing::Test {
 protected:
  // Sleep() then advances simulated time, so waits of hundreds of milliseconds cost no real time.
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  void Start(nlohmann::json params = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    if (!params.contains("device_id")) params["device_id"] = kFenraA;
    sim::Params p(params, "fenra");
    // The machine owns the device and model_ only borrows it, so the pointer is good only as long
    // as machine_ holds this machine.
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, p)));
    // Has to follow the device's construction, which is what consumes the parameters.
    p.CheckAllUsed();
  }
  sim::MmioTarget& Bar(unsigned fn = 0) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  uint32_t Read(uint32_t offset, unsigned fn = 0) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, unsigned fn = 0) { Bar(fn).Write(offset, 4, value); }
  void Sleep(uint64_t us) { sim::Clock::Get().SleepForUs(us); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
};

TEST_F(FenraParts, ShadowRamReadThroughTheControlRegister) {
  Start(nlohmann::json::object({{"nvm_size_code", 2u}}));
  EXPECT_EQ((Read(kGens) >> 5) & 7, 2u);
  EXPECT_EQ(model_->shared().nvm.words(), 2048u);
  EXPECT_TRUE(Read(kFla) & 0x40);
  ASSERT_TRUE(Read(kSrctl) & 0x80000000u);
  model_->shared().nvm.SetWord(0x123, 0xBEEF);
  const sim::WaitsOnlyScope frozen;
  // The word address goes in from bit 14 and bit 30 starts the read, so word 0x123 is written as
  // 0x4048C000. Bit 31 is the done flag, and the word arrives in the upper half of kSrdata.
  Write(kSrctl, 0x123u << 14 | 0x40000000u);
  EXPECT_FALSE(Read(kSrctl) & 0x80000000u) << "done comes back only a while after the start";
  Sleep(10);
  EXPECT_TRUE(Read(kSrctl) & 0x80000000u);
  EXPECT_EQ(Read(kSrdata) >> 16, 0xBEEFu);

  model_->faults().Set("nvm.srctl_never_done");
  Write(kSrctl, 0x124u << 14 | 0x40000000u);
  // A hundred times the wait that was enough for the read above.
  Sleep(1000);
  EXPECT_FALSE(Read(kSrctl) & 0x80000000u);
  model_->faults().Set("nvm.blank");
  EXPECT_FALSE(Read(kFla) & 0x40);
  model_->faults().Set("nvm.autoload_incomplete", 0x02000001);
  EXPECT_EQ(Read(kGens) & 0x02000001u, 0u);
  // The fault's value is the mask of bits held clear. Setting it again replaces the old mask, so
  // bit 25 reads as set again and only bit 0 stays clear.
  model_->faults().Set("nvm.autoload_incomplete", 0x1);
  EXPECT_EQ(Read(kGens) & 0x02000001u, 0x02000000u);
}

TEST_F(FenraParts, DefaultImageAndItsFaults) {
  Start();
  sim::fenra::Nvm& nvm = model_->shared().nvm;
  ASSERT_EQ(nvm.words(), 32768u);
  const std::vector<uint16_t> image = nvm.Image();
  EXPECT_EQ(image[0] & 0xC0, 0x40);
  EXPECT_EQ(image[0x15], 0xFAFA);
  EXPECT_EQ(image[0x3F], sim::fenra::NvmChecksum(image));
  // The checksum skips the two 512-word areas and only them.
  std::vector<uint16_t> changed = image;
  // The last word of one skipped area and the first word of the other, so both edges are probed.
  changed[sim::fenra::kNvmVpdArea + 511]++;
  changed[sim::fenra::kNvmPcieAltArea]++;
  EXPECT_EQ(sim::fenra::NvmChecksum(changed), image[0x3F]);
  // The first word past the area. The two earlier edits are still in place but do not count, so
  // this one alone must change the sum.
  changed[sim::fenra::kNvmVpdArea + 512]++;
  EXPECT_NE(sim::fenra::NvmChecksum(changed), image[0x3F]);

  model_->faults().Set("nvm.bad_signature");
  std::vector<uint16_t> seen(image.size());
  // Read word by word because image was copied before the fault was set. The signature bits go
  // from 01 to 10, and word 0x3F must follow for the sum to still match.
  for (uint32_t i = 0; i < seen.size(); i++) seen[i] = nvm.Word(i);
  EXPECT_EQ(seen[0] & 0xC0, 0x80);
  EXPECT_EQ(seen[0x3F], sim::fenra::NvmChecksum(seen)) << "only the signature is wrong";
  model_->faults().Clear("nvm.bad_signature");
  model_->faults().Set("nvm.bad_checksum");
  EXPECT_NE(nvm.Word(0x3F), sim::fenra::NvmChecksum(image));
}

TEST_F(FenraParts, TimerCountsVirtualMicroseconds) {
  Start();
  const sim::WaitsOnlyScope frozen;
  const uint32_t before = Read(kTimer);
  Sleep(250000);
  // Unsigned subtraction gives the right difference even if the 32-bit counter wraps between the
  // two reads.
  const uint32_t elapsed = Read(kTimer) - before;
  EXPECT_GE(elapsed, 250000u);
  EXPECT_LT(elapsed, 251000u);
}

TEST_F(FenraParts, PfResetClearsItselfAndTheQueueRegisters) {
  Start(nlohmann::json::object({{"functions", 2u}}));
  for (unsigned fn = 0; fn < 2; fn++) {
    Write(kAsqBaseLow, 0x1000, fn);
    Write(kAsqLength, 0x80000020u, fn);
  }
  // Bit 0 starts the reset and reads as 1 until the reset is over.
  Write(kPfgenCtrl, 1);
  EXPECT_EQ(Read(kPfgenCtrl) & 1, 1u);
  Sleep(1000);
  EXPECT_EQ(Read(kPfgenCtrl) & 1, 0u);
  EXPECT_EQ(Read(kAsqLength), 0u);
  EXPECT_EQ(Read(kAsqBaseLow), 0u);
  EXPECT_EQ(Read(kAsqLength, 1), 0x80000020u) << "the other function keeps its queue";

  model_->faults().Set("reset.pf_stuck");
  // The first reset zeroed this register, so it needs a value again to show that the stuck reset
  // leaves it alone.
  Write(kAsqLength, 0x80000020u);
  Write(kPfgenCtrl, 1);
  Sleep(1000);
  EXPECT_EQ(Read(kPfgenCtrl) & 1, 1u);
  EXPECT_EQ(Read(kAsqLength), 0x80000020u);
}

TEST_F(FenraParts, GlobalAndCoreResetsInProgress) {
  Start(nlohmann::json::object({{"functions", 2u}}));
  EXPECT_EQ(Read(kRstat) & 3, 0u);
  EXPECT_EQ(Read(kUld) & 0x18, 0x18u);
  // Setting this fault starts the reset at once, and both functions see it. The value is in
  // milliseconds: 300 is over after the 310000 microseconds slept below.
  model_->faults().Set("reset.global", 300);
  for (unsigned fn = 0; fn < 2; fn++) {
    EXPECT_EQ(Read(kRstat, fn) & 3, 2u);
    EXPECT_EQ(Read(kUld, fn) & 0x18, 0u);
  }
  Sleep(310000);
  EXPECT_EQ(Read(kRstat) & 3, 0u);
  EXPECT_EQ(Read(kUld) & 0x18, 0x18u);

  // Triggered through function 0 and watched through function 1; the low bits of kRstat read 1 for
  // this reset and 2 for a global one.
  Write(kRtrig, 1);
  EXPECT_EQ(Read(kRstat, 1) & 3, 1u);
  Sleep(110000);
  EXPECT_EQ(Read(kRstat, 1) & 3, 0u);

  // The value is the mask of done bits held clear: 0x18 without 0x10 leaves 0x08.
  model_->faults().Set("reset.uld_stuck", 0x10);
  EXPECT_EQ(Read(kUld) & 0x18, 0x08u);
  model_->faults().Clear("reset.uld_stuck");

  // A PF reset that starts a global reset.
  model_->faults().Set("reset.global_on_pf_reset", 200);
  // The fault only arms the global reset; this write starts it.
  Write(kPfgenCtrl, 1);
  EXPECT_EQ(Read(kRstat, 1) & 3, 2u);
  Sleep(210000);
  EXPECT_EQ(Read(kRstat) & 3, 0u);
  EXPECT_EQ(Read(kPfgenCtrl) & 1, 0u);
}

// Each self-test register keeps exactly its writable bits, over the whole
// length of its array.
TEST_F(FenraParts, SelfTestRegistersKeepTheirWritableBits) {
  Start();
  // An array of count registers, stride bytes apart, that share one mask of writable bits.
  struct Case {
    uint32_t offset, writable, count, stride;
  };
  const Case cases[] = {
      {0x104000, 0xFFBF, sim::fenra::kMaxQueuePairs, 4},
      {0x38000, 0xFFF, 3, 0x80},
      {0x30000, 0xFFF, sim::fenra::kMaxMsixVectors - 1, 4},
      {0x30800, 0xFFF, sim::fenra::kMaxMsixVectors - 1, 4},
      {0x31000, 0xFFF, sim::fenra::kMaxMsixVectors - 1, 4},
      {0x38400, 0xC, 1, 4},
      {0x38500, 0x1FFF, 1, 4},
      {0x35000, 0x7FF, sim::fenra::kCountA - 2, 4},
      {0x3C000, 0xFF, sim::fenra::kMaxQueuePairs, 4},
      {0x3A000, 0xFF, sim::fenra::kMaxQueuePairs, 4},
      {0x38800, 0xF7F20000, 1, 4},
  };
  for (const Case& c : cases) {
    // Only the first and last registers are tried; with a count of 1 both are index 0. The row at
    // 0x38000 tries 0x38000 and 0x38100.
    for (uint32_t i : {0u, c.count - 1}) {
      const uint32_t at = c.offset + i * c.stride;
      Write(at, 0xFFFFFFFF);
      EXPECT_EQ(Read(at), c.writable) << std::hex << at;
      Write(at, 0);
      EXPECT_EQ(Read(at), 0u) << std::hex << at;
    }
  }
  // The register offset sits in the upper 32 bits and the stuck mask in the lower. The offset must
  // be widened to 64 bits before the shift. Bit 3 stays 0, so 0x1FFF reads back as 0x1FF7.
  model_->faults().Set("regtest.stuck", uint64_t{0x38500} << 32 | 0x8);
  Write(0x38500, 0x1FFF);
  EXPECT_EQ(Read(0x38500), 0x1FF7u);
  model_->faults().Clear("regtest.stuck");
  Write(0x38500, 0x1FFF);
  EXPECT_EQ(Read(0x38500), 0x1FFFu);

  // A status bit beside the writable ones, cleared by a write of 1.
  model_->faults().Set("regtest.write_clears", uint64_t{0x38400} << 32 | 0x1);
  // Poked straight into the register, because a write through the BAR keeps only the bits in 0xC.
  model_->registers(0).Poke(0x38400, 0x1);
  Write(0x38400, 0xC);
  EXPECT_EQ(Read(0x38400), 0xDu);
  // Bit 0 is cleared by the 1 written to it, bit 2 is stored and bit 3 is overwritten with 0,
  // which leaves 0x4.
  Write(0x38400, 0x5);
  EXPECT_EQ(Read(0x38400), 0x4u);
  model_->faults().Clear("regtest.write_clears");
  model_->registers(0).Poke(0x38400, 0x1);
  // Without the fault, bit 0 is merely read-only: the written 1 is ignored and the poked value
  // stays.
  Write(0x38400, 0x1);
  EXPECT_EQ(Read(0x38400), 0x1u);
}

}  // namespace
}  // namespace fenra_nvm_reset_test

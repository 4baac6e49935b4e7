// The Fenra model's NVM autoload (a global or core reset request loads the
// registers its module names), the register test's per-PF rows and the
// commit that keeps its bank, at the register level.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_flash.h"
#include "sim/models/fenra_nvm.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_autoload_model_test {
namespace {

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kRtrig = 0xB8190;
constexpr uint32_t kTarget = 0x26E000;
constexpr uint16_t kModule = 0x0760;

class FenraAutoload : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void Start(unsigned functions = 1) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json params = {{"device_id", nalids::FenraDeviceId(1, 0)}, {"functions", functions}};
    sim::Params p(params, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, p)));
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
  // A module at kModule behind pointer word `pointer`: the words after its
  // length word.
  void StoreModule(uint16_t pointer, const std::vector<uint16_t>& words) {
    sim::fenra::Nvm& nvm = model_->shared().nvm;
    nvm.SetWord(pointer, kModule);
    nvm.SetWord(kModule, static_cast<uint16_t>(words.size()));
    for (size_t i = 0; i < words.size(); i++) nvm.SetWord(kModule + 1 + i, words[i]);
  }
  static std::vector<uint16_t> Header(uint32_t type, uint32_t address, uint16_t w) {
    const uint32_t h = address << 4 | type;
    return {static_cast<uint16_t>(h), static_cast<uint16_t>(h >> 16), w};
  }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
};

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Global module: a single register, two dwords 32 bytes apart, a skipped
// type-3 record, then a single register again; every function loads it.
TEST_F(FenraAutoload, GlobalResetLoadsItsModuleOnEveryFunction) {
  Start(2);
  StoreModule(0x3B, Header(1, kTarget, 0x5678) + std::vector<uint16_t>{0x1234} +
                        Header(2, kTarget + 8, 2 << 5 | 1 << 3) +
                        std::vector<uint16_t>{0x1111, 0xAAAA, 0x2222, 0xBBBB} +
                        Header(3, 0x0, 1 << 5 | 0) + std::vector<uint16_t>(8, 0xFFFF) +
                        Header(1, kTarget + 4, 0x0001) + std::vector<uint16_t>{0});
  Write(kRtrig, 2, 1);  // requested on function 1
  for (unsigned fn : {0u, 1u}) {
    EXPECT_EQ(Read(kTarget, fn), 0x12345678u) << fn;
    EXPECT_EQ(Read(kTarget + 8, fn), 0xAAAA1111u) << fn;
    EXPECT_EQ(Read(kTarget + 8 + 32, fn), 0xBBBB2222u) << fn;
    EXPECT_EQ(Read(kTarget + 4, fn), 0x1u) << fn;
  }
}

TEST_F(FenraAutoload, CoreResetLoadsTheOtherModuleAndEmpNeither) {
  Start();
  StoreModule(0x3C, Header(1, kTarget + 16, 0x00C0) + std::vector<uint16_t>{0x00DE});
  Write(kRtrig, 4);  // EMP reset
  EXPECT_EQ(Read(kTarget + 16), 0u);
  Write(kRtrig, 2);  // global: word 0x3B holds no module
  EXPECT_EQ(Read(kTarget + 16), 0u);
  Write(kRtrig, 1);
  EXPECT_EQ(Read(kTarget + 16), 0x00DE00C0u);
}

TEST_F(FenraAutoload, FaultLeavesTheLastRegistersOff) {
  Start();
  std::vector<uint16_t> words = Header(2, kTarget, 4 << 5);
  for (uint16_t i = 0; i < 4; i++) words.insert(words.end(), {static_cast<uint16_t>(i + 1), 0});
  StoreModule(0x3B, words);
  for (uint32_t i = 0; i < 4; i++) Write(kTarget + 4 * i, 0xEE);
  model_->faults().Set("autoload.registers_off", 3);
  Write(kRtrig, 2);
  EXPECT_EQ(Read(kTarget), 1u);
  for (uint32_t i = 1; i < 4; i++) EXPECT_EQ(Read(kTarget + 4 * i), 0xEEu) << i;
}

// A malformed record (size index 5) ends the module; a register the file
// does not hold is not loaded.
TEST_F(FenraAutoload, MalformedRecordEndsTheModule) {
  Start();
  StoreModule(0x3B, Header(1, 0x3FFF00, 0x7777) + std::vector<uint16_t>{0} +
                        Header(4, 0, 1 << 5 | 5) + Header(1, kTarget, 0x9999) +
                        std::vector<uint16_t>{0});
  Write(kRtrig, 2);
  EXPECT_EQ(Read(kTarget), 0u);
}

// The register test's 0x38000 rows: one register per PF (+ 4 x PF), each
// keeping bits 0-11.
TEST_F(FenraAutoload, RegisterTestRowsPerPfKeepTheirMask) {
  Start();
  for (uint32_t base : {0x38000u, 0x38080u, 0x38100u}) {
    for (uint32_t pf = 0; pf < 4; pf++) {
      Write(base + 4 * pf, 0xFFFFFFFF);
      EXPECT_EQ(Read(base + 4 * pf), 0xFFFu) << std::hex << base << " " << pf;
    }
  }
}

TEST_F(FenraAutoload, CommitThatKeepsItsBank) {
  Start();
  sim::fenra::Flash& flash = model_->shared().flash;
  const std::vector<uint16_t> words = model_->shared().nvm.Image();
  const int first = flash.Commit(words);
  EXPECT_EQ(flash.ValidBank(), first);
  EXPECT_EQ(flash.Commit(words), first ^ 1);
  model_->faults().Set("nvm.commit_keeps_bank", 1);
  EXPECT_EQ(flash.Commit(words), first ^ 1);
  EXPECT_EQ(flash.ValidBank(), first ^ 1);
}

}  // namespace
}  // namespace fenra_autoload_model_test

// The Fenra model's receive-filter registers at the register level: the
// wake-up status clears the bits written with 1, the set-up, RSS and FCoE
// registers keep what is written (the FCoE ones start at their reset
// values), and each function has its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_filters_model_test {
namespace {

constexpr sim::PciAddress kAt{0, 5, 0, 0};

// Two functions share one model, so the tests can check which registers are separate for each.
// SetUp builds a new machine for every test, so no register value carries over.
class FenraFiltersModel : public testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::Get().SetVirtual(true);
    machine_ = std::make_unique<sim::SimMachine>();
    const nlohmann::json object = {{"device_id", nalids::FenraDeviceId(1, 0)}, {"functions", 2u}};
    sim::Params params(object, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  // Only the function number changes, so fn has to be 0 or 1 to match the two functions configured
  // in SetUp.
  sim::MmioTarget& Bar(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  uint32_t Read(unsigned fn, uint32_t offset) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(unsigned fn, uint32_t offset, uint32_t value) { Bar(fn).Write(offset, 4, value); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
};

TEST_F(FenraFiltersModel, WakeUpStatusClearsTheBitsWrittenWithOne) {
  for (uint32_t pf : {0u, 15u}) {
    // One 32-bit register per function number, all reached through function 0's BAR; number 15 is
    // at 0x6B63C.
    const uint32_t status = 0x6B600 + 4 * pf;
    // Poke places the bits directly, because a register write could only clear them.
    model_->registers(0).Poke(status, 0x7);
    EXPECT_EQ(Read(0, status), 0x7u) << "not cleared by a read";
    Write(0, status, 0x1);
    EXPECT_EQ(Read(0, status), 0x6u);
    Write(0, status, 0xFFFFFFFF);
    EXPECT_EQ(Read(0, status), 0x0u);
  }
}

TEST_F(FenraFiltersModel, SetUpRssAndFcoeRegistersKeepWhatIsWritten) {
  struct Row {
    uint32_t offset;
    uint32_t reset;
  };
  // For the tables, the first and a far entry are both listed: 0x240000 + 128 * 127 is 0x243F80,
  // the last of 128.
  const Row rows[] = {
      {0xB8080, 0},         {0xB8080 + 60, 0},       {0x6B200, 0},  {0x6C800, 0},
      {0x6B400 + 4, 0},     {0x244800, 0},           {0x244800 + 128 * 12, 0},
      {0x240000, 0},        {0x240000 + 128 * 127, 0}, {0x245900, 0}, {0x245980, 0},
      {0x269BA4, 0x4},      {0x245700, 0xEE},        {0x206000, 0}, {0x206000 + 4 * 383, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Read(0, r.offset), r.reset) << std::hex << r.offset;
    // The pattern differs from every reset value in the list, so a write that was dropped, or one
    // that leaked into function 1, would show.
    Write(0, r.offset, 0xA5A5A5A5);
    EXPECT_EQ(Read(0, r.offset), 0xA5A5A5A5u) << std::hex << r.offset;
    EXPECT_EQ(Read(1, r.offset), r.reset) << "function 1 has its own " << std::hex << r.offset;
  }
  // This is 0x244000, one step past the last entry written above.
  EXPECT_EQ(Read(0, 0x240000 + 128 * 128), 0u) << "the table ends at 128 registers";
  EXPECT_EQ(Read(0, 0x240000 + 4), 0u) << "the table's registers are 128 bytes apart";
}

}  // namespace
}  // namespace fenra_filters_model_test

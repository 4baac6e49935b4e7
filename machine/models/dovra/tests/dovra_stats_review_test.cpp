// The packet-buffer windows of both directions under the FIFO test items:
// each line moves through its own data registers, and each direction's ECC
// check zeroes its own loads only.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace dovra_stats_review_test {
namespace {

namespace ids = nalids::dovra;

// Stores one line of known dwords through a packet-buffer window, checks it in the model's buffer,
// then loads it back through the same data registers. It then sets the other direction's ECC
// check, which must leave loads intact, and last the window's own, which must turn them to zero.
// Each case runs on a machine built afresh by Start, so a check set in one case cannot reach the
// next.
constexpr sim::PciAddress kAt{0, 3, 0, 0};
constexpr uint32_t kStore = 1u << 31, kLoad = 1u << 30;
constexpr uint32_t kEccCheckRx = 0x3F70, kEccCheckTx = 0xCF70;

struct Window {
  bool transmit;
  uint32_t address, data, dwords;
  bool doubled;  // the row written is twice the byte row
};

class DovraStatsReview : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void Start(uint16_t device_id) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", 1}};
    sim::Params params(object, "dovra");
    // The machine owns the model; this pointer is valid only until the next Start replaces
    // machine_.
    model_ = static_cast<sim::DovraDevice*>(
        &machine_->AddModel(std::make_unique<sim::DovraDevice>(kAt, params)));
  }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::DovraDevice* model_ = nullptr;
};

TEST_F(DovraStatsReview, EveryWindowMovesItsLinesAndHonoursItsOwnEccCheck) {
  struct Case {
    uint16_t device_id;
    Window window;
  } cases[] = {
      {ids::kACopper, {false, 0x3600, 0x3610, 4, false}},
      {ids::kACopper, {true, 0xC600, 0xC610, 4, false}},
      {ids::kBBackplane[0], {false, 0x3600, 0x3610, 8, false}},
      {ids::kBBackplane[0], {true, 0xC600, 0xC610, 4, true}},
  };
  for (const Case& c : cases) {
    const Window& w = c.window;
    SCOPED_TRACE(testing::Message() << "device " << std::hex << c.device_id << " address "
                                    << w.address);
    Start(c.device_id);
    const uint32_t row = 0x80;
    // Index of the line's first dword in the buffer: the row in bytes, halved if doubled, rounded
    // down to whole lines. Row 0x80 gives 128 / 16 * 4 = 32 with 4 dwords, 128 / 32 * 8 = 32 with
    // 8, and 64 / 16 * 4 = 16 when doubled.
    const uint32_t line = (w.doubled ? row / 2 : row) / (4 * w.dwords) * w.dwords;
    for (uint32_t i = 0; i < w.dwords; i++) Write(w.data + 4 * i, 0xB0 + i);
    Write(w.address, kStore | row);
    for (uint32_t i = 0; i < w.dwords; i++) {
      EXPECT_EQ(model_->port().packet_buffer(w.transmit).at(line + i), 0xB0 + i) << i;
      // Cleared so that the values read after the load must come from the buffer, not from what
      // was written here before the store.
      Write(w.data + 4 * i, 0);
    }
    Write(w.address, kLoad | row);
    for (uint32_t i = 0; i < w.dwords; i++) EXPECT_EQ(Read(w.data + 4 * i), 0xB0 + i) << i;

    // The other direction's ECC check leaves this one's loads alone.
    Write(w.transmit ? kEccCheckRx : kEccCheckTx, 1);
    Write(w.address, kLoad | row);
    EXPECT_EQ(Read(w.data), 0xB0u);
    Write(w.transmit ? kEccCheckTx : kEccCheckRx, 1);
    Write(w.address, kLoad | row);
    for (uint32_t i = 0; i < w.dwords; i++) EXPECT_EQ(Read(w.data + 4 * i), 0u) << i;
  }
}

}  // namespace
}  // namespace dovra_stats_review_test

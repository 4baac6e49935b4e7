// The Fenra model's PF interrupt block at the register level: the software
// interrupt of each dynamic control, the cause register cleared by a read,
// the MSI message and the MSI-X messages of the vectors, and the faults.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_interrupts.h"
#include "sim/models/fenra_platform.h"
#include "sim/sim_machine.h"

namespace fenra_interrupts_model_test {
namespace {

namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kMsi = fw::kMsiCapability;

class FenraInterruptsModel : public testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::Get().SetVirtual(true);
    machine_ = std::make_unique<sim::SimMachine>();
    const nlohmann::json board = {{"device_id", nalids::fenra::kDefaultBoard}};
    sim::Params params(board, "fenra");
    // The machine owns the model. model_ only borrows it, so it must not be used once machine_ is
    // gone.
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    // One zeroed DMA page receives the messages, so a slot that still reads 0 got none.
    ASSERT_TRUE(machine_->dma().Allocate(4096, 4096, &page_, &phys_));
    std::memset(page_, 0, 4096);
  }
  void TearDown() override { machine_->dma().Free(page_); }
  sim::PciDevice& Pci() { return *machine_->DeviceAt(kAt); }
  sim::MmioTarget& Bar() { return *Pci().bar_target(0); }
  sim::MmioTarget& Table() { return *Pci().bar_target(fw::kMsixBar); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }
  // Slot i is the dword at phys_ + 4 * i, where AimMsix points vector i. AimMsi points its single
  // message at slot 0.
  uint32_t Slot(uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(page_) + 4 * i, 4);
    return v;
  }
  // Address and data go in before the enable bit, so the function never has MSI on with a stale
  // target. The last write keeps the id and next pointer in the low half of the dword.
  void AimMsi() {
    Pci().ConfigWrite32(kMsi + 4, static_cast<uint32_t>(phys_));
    Pci().ConfigWrite32(kMsi + 8, static_cast<uint32_t>(phys_ >> 32));
    Pci().ConfigWrite32(kMsi + 0xC, 0xBEEF);
    Pci().ConfigWrite32(kMsi, Pci().ConfigRead32(kMsi) | 1u << 16);  // MSI enable
  }
  // The capability of the id in the configuration space's list.
  uint32_t Capability(uint8_t id) {
    // Config offset 0x34 holds the first capability's offset. Each header has its id in bits 0-7
    // and the next offset in bits 8-15. Offset 0 ends the list, so returning 0 means not found.
    uint32_t at = Pci().ConfigRead32(0x34) & 0xFF;
    while (at != 0) {
      const uint32_t head = Pci().ConfigRead32(at);
      if ((head & 0xFF) == id) return at;
      at = (head >> 8) & 0xFF;
    }
    return 0;
  }
  // MSI-X on, vectors 0 to n - 1 aimed at their slots with data 0x100 + v,
  // unmasked.
  void AimMsix(uint32_t n) {
    // A table entry is 16 bytes: address low, address high, data, control. The control's mask bit
    // is cleared last, when the entry is complete.
    for (uint32_t v = 0; v < n; ++v) {
      Table().Write(16 * v, 4, phys_ + 4 * v);
      Table().Write(16 * v + 4, 4, phys_ >> 32);
      Table().Write(16 * v + 8, 4, 0x100 + v);
      Table().Write(16 * v + 12, 4, 0);
    }
    const uint32_t cap = Capability(0x11);
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_NE(cap, 0u);
    Pci().ConfigWrite32(cap, Pci().ConfigRead32(cap) | 1u << 31);
  }
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  void* page_ = nullptr;
  uint64_t phys_ = 0;
};

TEST_F(FenraInterruptsModel, VectorZeroRaisesBothCausesSendsTheMsiAndClearsItsControl) {
  // AimMsi writes at the fixed offset kMsi, so the list must really have the MSI capability there.
  ASSERT_EQ(Capability(0x05), kMsi);
  AimMsi();
  Write(fw::kPfIntDynCtl0, 1);
  EXPECT_EQ(Read(fw::kPfIntDynCtl0), 1u) << "an enable alone is kept";
  EXPECT_EQ(Slot(0), 0u);
  // 5 is enable (bit 0) plus the software trigger (bit 2).
  Write(fw::kPfIntDynCtl0, 5);
  EXPECT_EQ(Read(fw::kPfIntDynCtl0), 0u);
  EXPECT_EQ(Slot(0) & 0xFFFF, 0xBEEFu);
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0x80000001u);
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0u) << "cleared by the read";
}

TEST_F(FenraInterruptsModel, TriggerWithoutEnableRaisesNothing) {
  AimMsi();
  Write(fw::kPfIntDynCtl0, 4);
  EXPECT_EQ(Read(fw::kPfIntDynCtl0), 0u);
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0u);
  EXPECT_EQ(Slot(0), 0u);
}

TEST_F(FenraInterruptsModel, EachVectorsControlSendsItsOwnMessage) {
  AimMsix(4);
  AimMsi();  // MSI-X takes the messages while it is on
  for (uint32_t v = 0; v < 4; ++v) {
    // Vector 0 has its own register. The others form an array that starts at vector 1, so vector 3
    // is at kPfIntDynCtlN + 8.
    const uint32_t control = v == 0 ? fw::kPfIntDynCtl0 : fw::kPfIntDynCtlN + 4 * (v - 1);
    Write(control, 5);
    EXPECT_EQ(Read(control), 0u) << v;
    // Slots fill up cumulatively: after v = 1 they read 0x100, 0x101, 0, 0. A message sent to
    // another vector's slot, or MSI's 0xBEEF in slot 0, would fail here.
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(Slot(s), s <= v ? 0x100 + s : 0u) << v << " " << s;
  }
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0x80000001u) << "only vector 0 sets the causes";
}

TEST_F(FenraInterruptsModel, FaultsTakeAwayWhatTheTestsWatch) {
  AimMsix(3);
  // The value is a mask of vectors: bit 1 silences vector 1, and bit 2 below corrupts vector 2.
  // Vector 0 is in neither.
  model_->faults().Set("interrupts.vector_silent", 1u << 1);
  model_->faults().Set("interrupts.vector_wrong_data", 1u << 2);
  Write(fw::kPfIntDynCtlN, 5);
  Write(fw::kPfIntDynCtlN + 4, 5);
  EXPECT_EQ(Slot(1), 0u);
  // AimMsix programmed 0x102 for this vector, so 0x103 shows the message arrived with altered
  // data.
  EXPECT_EQ(Slot(2), 0x103u);
  model_->faults().Set("interrupts.cause_never_shows");
  model_->faults().Set("interrupts.control_never_cleared");
  Write(fw::kPfIntDynCtl0, 5);
  EXPECT_EQ(Read(fw::kPfIntDynCtl0), 5u);
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0u);
  EXPECT_EQ(Slot(0), 0x100u) << "the message still went out";
}

TEST_F(FenraInterruptsModel, SilentMsiSendsNoMessage) {
  AimMsi();
  model_->faults().Set("interrupts.msi_silent");
  Write(fw::kPfIntDynCtl0, 5);
  EXPECT_EQ(Slot(0), 0u);
  // The causes are raised even though the message is lost.
  EXPECT_EQ(Read(fw::kPfIntIcr0), 0x80000001u);
}

}  // namespace
}  // namespace fenra_interrupts_model_test

// The Harro model's open registers at register level: the board values of
// the revision, firmware-state, recovery and debug-firmware registers, each
// PF's physical port and queue range, the read-write set-up registers, and
// the faults that leave the queue range invalid or make a register read
// 0xDEADBEEF.
#include "harro_rig.h"

namespace harro_open_model_test {
namespace {

using harro_rig::HarroModelTest;

class HarroOpenModel : public HarroModelTest {};

TEST_F(HarroOpenModel, BoardValuesOfTheOpenRegisters) {
  Start({{"revision_register", 3},
         {"fw_state", 49},
         {"recovery_bits", 2},
         {"debug_firmware", true},
         {"functions", 2}});
  for (unsigned fn = 0; fn < 2; fn++) {
    EXPECT_EQ(Read(fn, 0x9E9AC), 3u);
    EXPECT_EQ((Read(fn, 0x83048) >> 16) & 0xFF, 49u);
    EXPECT_EQ(Read(fn, 0xB6134) & 0x6, 0x4u);
    EXPECT_EQ(Read(fn, 0x75750) & 1, 1u);
    Write(fn, 0x9E9AC, 0);
    EXPECT_EQ(Read(fn, 0x9E9AC), 3u) << "read-only";
  }
  Start();
  EXPECT_EQ(Read(0, 0x9E9AC), 0u);
  EXPECT_EQ(Read(0, 0x83048), 0u);
  EXPECT_EQ(Read(0, 0xB6134), 0u);
  EXPECT_EQ(Read(0, 0x75750), 0u);
}

TEST_F(HarroOpenModel, PhysicalPortsAndQueueRangesPerPf) {
  Start({{"functions", 3}, {"queues_per_pf", 100}});
  for (unsigned fn = 0; fn < 3; fn++) {
    for (unsigned pf = 0; pf < 8; pf++) EXPECT_EQ(Read(fn, 0x1D2400 + 4 * pf), pf);
    const uint32_t tx = Read(fn, 0x1D2580);
    const uint32_t rx = Read(fn, 0x1D2500);
    EXPECT_EQ(tx, 0x80000000u | (fn * 100 + 99) << 16 | fn * 100) << "PF " << fn;
    EXPECT_EQ(rx, 0x80000000u | (fn * 100 + 99) << 16 | fn * 100) << "PF " << fn;
  }
  model_->faults().Set("open.qalloc_invalid");
  EXPECT_EQ(Read(1, 0x1D2580) & 0x80000000u, 0u);
  EXPECT_EQ(Read(1, 0x1D2500) & 0x80000000u, 0u);
  EXPECT_EQ(Read(1, 0x1D2580) & 0x3FFF, 100u) << "the range stays, only bit 31 goes";
  model_->faults().Clear("open.qalloc_invalid");
  EXPECT_NE(Read(1, 0x1D2580) & 0x80000000u, 0u);
}

TEST_F(HarroOpenModel, SetUpRegistersAreReadWrite) {
  Start();
  for (const uint32_t offset : {0x480000u, 0x480000u + 4 * 2047, 0x2941F8u, 0x9DF00u}) {
    Write(0, offset, 0x104);
    EXPECT_EQ(Read(0, offset), 0x104u) << std::hex << offset;
  }
}

TEST_F(HarroOpenModel, DeadBeefOnAnyRegisterUntilCleared) {
  Start({{"functions", 2}});
  Write(0, 0x2941F8, 7);
  model_->faults().Set("open.deadbeef", 0x2941F8);
  EXPECT_EQ(Read(0, 0x2941F8), 0xDEADBEEFu);
  EXPECT_EQ(Read(1, 0x2941F8), 0xDEADBEEFu);
  model_->faults().Set("open.deadbeef", 0x9E880);  // moves to another register
  EXPECT_EQ(Read(0, 0x2941F8), 7u);
  EXPECT_EQ(Read(1, 0x9E880), 0xDEADBEEFu);
  model_->faults().Clear("open.deadbeef");
  EXPECT_EQ(Read(1, 0x9E880) & 7, 1u);
}

}  // namespace
}  // namespace harro_open_model_test

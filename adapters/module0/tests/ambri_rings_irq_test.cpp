// Interrupt causes, mask and MSI delivery of the DMA engine.
#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_irq_test {
namespace {

using sim::ambri::kCauseRxTimer;
using sim::ambri::kCauseTxDone;
using sim::ambri::kIcr;
using sim::ambri::kIcs;
using sim::ambri::kIms;

constexpr u32 kImc = 0x00D8;

TEST_F(AmbriRingsTest, CausesAreReadToClear) {
  Bring(ambr_AmbriO);
  MacLoopback();
  (void)Reg(kIcr);
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(Reg(kIcr), kCauseTxDone | kCauseRxTimer);
  EXPECT_EQ(Reg(kIcr), 0u);
  SetReg(kIcs, 0x4);
  EXPECT_EQ(Reg(kIcr), 0x4u);
  SetReg(kIms, 0x81);
  SetReg(kImc, 0x01);
  EXPECT_EQ(Reg(kIms), 0x80u);
}

class Msi : public AmbriRingsTest {
 protected:
  // MSI enabled towards a DMA word; returns the word.
  volatile u32* EnableMsi(u16 data) {
    u64 physical = 0;
    void* word = NalAllocateDeviceDmaMemory(handle(), 4, 4, &physical, __FILE__, __LINE__);
    EXPECT_NE(word, nullptr);
    sim::PciDevice& f = model().function();
    const u32 cap = dma().msi_capability();
    EXPECT_NE(cap, 0u);
    f.ConfigSet(cap + 4, 4, static_cast<u32>(physical));
    f.ConfigSet(cap + 8, 4, static_cast<u32>(physical >> 32));
    f.ConfigSet(cap + 0x0C, 2, data);
    f.ConfigSet(cap + 2, 2, f.ConfigGet(cap + 2, 2) | 1);
    msi_cap_ = cap;
    word_ = static_cast<u32*>(word);
    return word_;
  }
  void TearDown() override {
    if (word_ != nullptr)
      NalFreeDeviceDmaMemory(handle(), const_cast<u32*>(word_), __FILE__, __LINE__);
    AmbriRingsTest::TearDown();
  }
  u32 msi_cap_ = 0;
  volatile u32* word_ = nullptr;
};

// An unmasked cause writes the message; masked causes, a vector mask and a
// cause already pending write nothing.
TEST_F(Msi, UnmaskedCauseWritesTheMessage) {
  Bring(ambr_AmbriY);
  MacLoopback();
  volatile u32* word = EnableMsi(0x4A61);
  (void)Reg(kIcr);

  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(*word, 0u);  // everything masked
  (void)Reg(kIcr);

  SetReg(kIms, kCauseRxTimer);
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(*word, 0x4A61u);
  *word = 0;
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(*word, 0u);  // still pending: no new message
  EXPECT_EQ(Reg(kIcr) & kCauseRxTimer, kCauseRxTimer);

  model().function().ConfigSet(msi_cap_ + 0x10, 4, 1);  // vector masked
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(*word, 0u);
  model().function().ConfigSet(msi_cap_ + 0x10, 4, 0);
  (void)Reg(kIcr);

  // A cause pending before it is unmasked is delivered at the unmask.
  SetReg(kImc, 0xFFFFFFFF);
  SetReg(kIcs, kCauseTxDone);
  EXPECT_EQ(*word, 0u);
  SetReg(kIms, kCauseTxDone);
  EXPECT_EQ(*word, 0x4A61u);
}

}  // namespace
}  // namespace ambri_rings_irq_test
}  // namespace ambrirings

// The Gallo model's MSI-X: the table in BAR0 and BAR2, the triggers, the
// entry and function masks with the pending bits, and the faults.
#include <gtest/gtest.h>

#include <cstring>

#include "gallo_rig.h"

namespace gallo_msix_model_test {
namespace {

using gallo_rig::Dma;
using gallo_rig::Rig;
namespace g = sim::gallo;

constexpr uint32_t kEnable = 0x80000000, kFunctionMask = 0x40000000;

class GalloMsix : public testing::Test {
 protected:
  void SetUp() override {
    word_ = rig_.Allocate(4, 4);
    SetControl(kEnable);
  }
  void SetControl(uint32_t bits) {
    const uint32_t cap = g::kMsixCapability;
    rig_.pf().ConfigWrite32(cap, (rig_.pf().ConfigRead32(cap) & 0x3FFFFFFF) | bits);
  }
  void Program(uint32_t v, bool masked, uint32_t data = 0xDEADBEAF) {
    rig_.Write(g::kMsixTable + 4 * v, static_cast<uint32_t>(word_.phys));
    rig_.Write(g::kMsixTable + 4 * v + 1, static_cast<uint32_t>(word_.phys >> 32));
    rig_.Write(g::kMsixTable + 4 * v + 2, data);
    rig_.Write(g::kMsixTable + 4 * v + 3, masked ? 1 : 0);
  }
  uint32_t Word() {
    uint32_t v;
    std::memcpy(&v, word_.host, 4);
    return v;
  }
  void Clear() { std::memset(word_.host, 0, 4); }
  void Raise(uint32_t v) { rig_.Write(g::kInterruptTrigger + v, 0x90000000); }
  uint32_t Pending(uint32_t v) {
    return static_cast<uint32_t>(rig_.Bar(2)->Read(0x1000 + 4 * (v / 32), 4)) >> (v % 32) & 1;
  }

  Rig rig_;
  Dma word_;
};

TEST_F(GalloMsix, AnUnmaskedVectorWritesItsMessage) {
  for (uint32_t v : {0u, 1u, 77u, 255u}) {
    Clear();
    Program(v, false, 0xDEAD0000 | v);
    rig_.Read(0);
    Raise(v);
    EXPECT_EQ(Word(), 0xDEAD0000 | v) << v;
    EXPECT_EQ(Pending(v), 0u);
  }
  // The trigger is no state; the entry reads back through BAR2 too.
  EXPECT_EQ(rig_.Read(g::kInterruptTrigger + 77) & 0x80000000, 0u);
  EXPECT_EQ(rig_.Bar(2)->Read(16 * 77 + 8, 4), 0xDEAD004Du);
  rig_.Bar(2)->Write(16 * 5 + 8, 4, 0x1234);
  EXPECT_EQ(rig_.Read(g::kMsixTable + 4 * 5 + 2), 0x1234u);
  // Triggers beyond the table raise nothing.
  Clear();
  Raise(300);
  EXPECT_EQ(Word(), 0u);
}

TEST_F(GalloMsix, MaskedVectorsWaitUntilUnmasked) {
  Program(9, true);
  Raise(9);
  EXPECT_EQ(Word(), 0u);
  EXPECT_EQ(Pending(9), 1u);
  rig_.Write(g::kMsixTable + 4 * 9 + 3, 0);
  EXPECT_EQ(Word(), 0xDEADBEAFu);
  EXPECT_EQ(Pending(9), 0u);
  // The function mask holds every vector.
  Clear();
  SetControl(kEnable | kFunctionMask);
  Raise(9);
  EXPECT_EQ(Word(), 0u);
  EXPECT_EQ(Pending(9), 1u);
  SetControl(kEnable);
  EXPECT_EQ(Word(), 0xDEADBEAFu);
  // MSI-X off: nothing is sent or held.
  Clear();
  SetControl(0);
  Raise(9);
  EXPECT_EQ(Word(), 0u);
  EXPECT_EQ(Pending(9), 0u);
}

TEST_F(GalloMsix, Faults) {
  // A message held before the fault is lost with it.
  Program(4, true);
  Raise(4);
  rig_.device().faults().Set("msix.silent_vector", 4 + 1);
  rig_.Write(g::kMsixTable + 4 * 4 + 3, 0);
  EXPECT_EQ(Word(), 0u);
  Program(4, false);
  Raise(4);
  EXPECT_EQ(Word(), 0u);
  Program(3, false);
  Raise(3);
  EXPECT_EQ(Word(), 0xDEADBEAFu) << "only vector 4 is silent";
  rig_.device().faults().Clear("msix.silent_vector");
  rig_.device().faults().Set("msix.mask_ignored");
  Clear();
  Program(6, true);
  Raise(6);
  EXPECT_EQ(Word(), 0xDEADBEAFu);
}

}  // namespace
}  // namespace gallo_msix_model_test

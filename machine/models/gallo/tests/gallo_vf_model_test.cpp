// The Gallo model's VF functions: the PF/VF mailbox memory and controls
// both sides share, the VF's queue blocks over the PF queues its map slots
// give it, its reset, and a VF-only model.
#include <gtest/gtest.h>

#include "gallo_rig.h"

namespace gallo_vf_model_test {
namespace {

using gallo_rig::Rig;
namespace g = sim::gallo;

sim::gallo::Config WithVfs(uint32_t n) {
  sim::gallo::Config c;
  c.vfs = n;
  return c;
}

TEST(GalloVf, MailboxMemoryAndControlsAreShared) {
  Rig rig(WithVfs(2));
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    // The PF's half is the VF's peer half, and the other way round.
    rig.Write(g::kPfVfMemory + 16 * n + 3, 0xA0 + n);
    EXPECT_EQ(rig.VfRead(n, g::kVfMbxPeerHalf + 3), 0xA0 + n);
    rig.VfWrite(n, g::kVfMbxOwnHalf + 1, 0xB0 + n);
    EXPECT_EQ(rig.Read(g::kPfVfMemory + 16 * n + 8 + 1), 0xB0 + n);
    // A VF's request raises the PF's event bits.
    rig.VfWrite(n, g::kVfMbxControl, g::kMbxRequest);
    EXPECT_EQ(rig.Read(g::kPfVfControl + n) & g::kMbxPeerRequest, g::kMbxPeerRequest);
    EXPECT_EQ(rig.Read(g::kVfEvents) >> n & 1, 1u);
    rig.Write(g::kVfEvents, 1u << n);
    EXPECT_EQ(rig.Read(g::kVfEvents) >> n & 1, 0u);
    rig.Write(g::kPfVfControl + n, 0x18);
    EXPECT_EQ(rig.Read(g::kPfVfControl + n), 0u);
    // The PF's acknowledge reaches the VF.
    rig.Write(g::kPfVfControl + n, g::kMbxAck);
    EXPECT_EQ(rig.VfRead(n, g::kVfMbxControl), g::kMbxPeerAck);
    rig.VfWrite(n, g::kVfMbxControl, 0x38);
    EXPECT_EQ(rig.VfRead(n, g::kVfMbxControl), 0u);
  }
  EXPECT_EQ(rig.Read(g::kPfVfMemory + 16 * 1 + 3), 0xA1u) << "each VF its own words";
}

TEST(GalloVf, QueuesFollowTheMapSlotsAndOwners) {
  Rig rig(WithVfs(2));
  // Nothing given: all ones.
  EXPECT_EQ(rig.VfRead(1, g::TxReg(0, g::kQueueControl)), 0xFFFFFFFFu);
  EXPECT_EQ(rig.VfRead(1, g::RxReg(0, g::kDescControl)), 0xFFFFFFFFu);
  for (uint32_t q = 0; q < g::kQueues; ++q) rig.Write(g::TxReg(q, g::kLocation), q * 8 | 0x50000);
  const sim::MacAddress mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  rig.device().GiveVfQueues(1, 200, 4, mac);
  EXPECT_EQ(rig.VfRead(1, g::TxReg(0, g::kBaseLow)), 0x33445500u);
  EXPECT_EQ(rig.VfRead(1, g::TxReg(0, g::kBaseHigh)), 0xFF021122u);
  EXPECT_EQ(rig.VfRead(1, g::TxReg(0, g::kQueueControl)) & g::kOwnerMask, g::kVfOwner | 1);
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(rig.VfRead(1, g::TxReg(j, g::kLocation)), (200 + j) * 8 | 0x50000) << j;
  EXPECT_EQ(rig.VfRead(1, g::TxReg(4, g::kLocation)), 200u * 8 | 0x50000)
      << "the slots past its queues name its first";
  // Writes land on the PF queue; VF 0 sees none of VF 1's.
  rig.VfWrite(1, g::RxReg(2, g::kTail), 17);
  EXPECT_EQ(rig.Read(g::RxReg(202, g::kTail)), 17u);
  EXPECT_EQ(rig.VfRead(0, g::RxReg(0, g::kTail)), 0xFFFFFFFFu);
  // A queue whose owner changes back to the PF is gone for the VF.
  rig.Write(g::TxReg(201, g::kQueueControl), 0x1000003F);
  EXPECT_EQ(rig.VfRead(1, g::TxReg(1, g::kLocation)), 0xFFFFFFFFu);
}

TEST(GalloVf, ResetClearsAfterAWhileAndStopsItsQueues) {
  Rig rig(WithVfs(1));
  rig.device().GiveVfQueues(0, 240, 2, {0x02, 0, 0, 0, 0, 1});
  rig.VfWrite(0, g::TxReg(0, g::kDescControl), g::kTxEnable);
  rig.VfWrite(0, g::RxReg(1, g::kDescControl), g::kRxEnable | 0x100);
  rig.Write(g::TxReg(5, g::kDescControl), g::kTxEnable);
  rig.VfWrite(0, g::kVfControl, g::kVfReset);
  EXPECT_EQ(rig.VfRead(0, g::kVfControl) & g::kVfReset, g::kVfReset);
  EXPECT_EQ(rig.Read(g::TxReg(240, g::kDescControl)) & g::kTxEnable, 0u);
  EXPECT_EQ(rig.Read(g::RxReg(241, g::kDescControl)) & g::kRxEnable, 0u);
  EXPECT_EQ(rig.Read(g::TxReg(5, g::kDescControl)) & g::kTxEnable, g::kTxEnable)
      << "the PF's queues run on";
  rig.VfWrite(0, g::kVfControl, 0);
  EXPECT_EQ(rig.VfRead(0, g::kVfControl) & g::kVfReset, g::kVfReset) << "still resetting";
  Rig::Sleep(200);
  EXPECT_EQ(rig.VfRead(0, g::kVfControl) & g::kVfReset, 0u);
}

TEST(GalloVf, AVfOnlyModelHasItsQueuesGiven) {
  sim::gallo::Config c;
  c.device_id = nalids::gallo::kVfDeviceId;
  c.mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  c.mac_given = true;
  Rig rig(c);
  EXPECT_EQ(rig.VfRead(0, g::TxReg(0, g::kBaseHigh)), 0xFF02AABBu);
  EXPECT_EQ(rig.VfRead(0, g::TxReg(0, g::kBaseLow)), 0xCCDDEE00u);
  EXPECT_EQ(rig.VfRead(0, g::TxReg(15, g::kQueueControl)) & g::kOwnerMask, g::kVfOwner);
  EXPECT_EQ(rig.VfRead(0, g::kControl) & g::kBar4Access, 0u);
}

}  // namespace
}  // namespace gallo_vf_model_test

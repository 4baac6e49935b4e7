// DovraA of PCI revision 0: rings and write-backs with every bit
// complemented, against the model's inverted ring engine.
#include <gtest/gtest.h>

#include "dovra_module_rings_fixture.h"
#include "dovra_txrx_offload.h"

namespace {

using dovrarings::kAdvanced;
using dovrarings::kLegacy;

class DovraRev0Test : public dovrarings::DovraRingsTest {
 protected:
  void BringRev0(u32 type, u8 revision = 0) {
    StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kACopper}, {"revision", revision}},
                 NAL_DOVRA_INIT_TXRX);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    ASSERT_EQ(NalSetTxDescriptorType(handle(), type), NAL_SUCCESS);
    ASSERT_EQ(NalSetRxDescriptorType(handle(), type), NAL_SUCCESS);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
    MacLoopback();
  }
  u32 TxWord(u32 slot, int word) { return WordOf(TxQueue().RingVirtualAddress, slot, word); }
  u32 RxWord(u32 slot, int word) { return WordOf(RxQueue().RingVirtualAddress, slot, word); }
  static u32 WordOf(void* ring, u32 slot, int word) {
    u32 v;
    std::memcpy(&v, static_cast<u8*>(ring) + 16 * slot + 4 * word, 4);
    return v;
  }
};

// A programmed receive ring holds the complement of each buffer address:
// legacy {NOT address, all ones}, advanced NOT address in both quadwords.
TEST_F(DovraRev0Test, ReceiveRingIsProgrammedInverted) {
  for (u32 type : {kLegacy, kAdvanced}) {
    SCOPED_TRACE(type);
    BringRev0(type);
    const DOVRA_RX_QUEUE& rx = RxQueue();
    for (u32 i = 0; i < rx.DescriptorCount; i++) {
      const u64 address = rx.BufferPhysicalAddresses[i];
      ASSERT_EQ(RxWord(i, 0), ~static_cast<u32>(address));
      ASSERT_EQ(RxWord(i, 1), ~static_cast<u32>(address >> 32));
      ASSERT_EQ(RxWord(i, 2), type == kAdvanced ? ~static_cast<u32>(address) : 0xFFFFFFFFu);
      ASSERT_EQ(RxWord(i, 3), type == kAdvanced ? ~static_cast<u32>(address >> 32) : 0xFFFFFFFFu);
    }
    CloseMachine();
  }
}

// A 60-byte legacy frame: word 2 0x0B00003C before inversion, 0xF4FFFFC3 in
// the ring; the model writes done in inverted form and the free count takes
// the slot back; the frame comes through the inverted receive ring.
TEST_F(DovraRev0Test, FramesThroughTheInvertedRings) {
  for (u32 type : {kLegacy, kAdvanced}) {
    SCOPED_TRACE(type);
    BringRev0(type);
    u32 before = 0;
    ASSERT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &before), NAL_SUCCESS);
    std::vector<u8> f = Frame(60, 9);
    const u32 slot = TxQueue().NextToUse;
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    if (type == kLegacy) {
      EXPECT_EQ(TxWord(slot, 2), 0xF4FFFFC3u);
    } else {
      EXPECT_EQ(~TxWord(slot, 2) & 0xFFFF00FFu, 0x2B30003Cu & 0xFFFF00FFu);
      EXPECT_EQ(~TxWord(slot, 3) >> 14, 0u) << "no payload length on this revision";
    }
    EXPECT_EQ(~TxWord(slot, 3) & 1, 1u);  // done, inverted
    u32 after = 0;
    ASSERT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &after), NAL_SUCCESS);
    EXPECT_EQ(after, before);
    u32 ready = 0;
    ASSERT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
    EXPECT_EQ(ready, 1u);
    u8 descriptor[16] = {};
    EXPECT_EQ(Take(nullptr, descriptor), f);
    // The caller's copy is in normal form: done and end of packet.
    u32 status;
    std::memcpy(&status, descriptor + (type == kAdvanced ? 8 : 12), 4);
    EXPECT_EQ(status & 0x3, 0x3u);
    // The returned slot is inverted again, ready for the next frame.
    const u32 returned = type == kAdvanced ? RxWord(0, 2) : RxWord(0, 3);
    EXPECT_EQ(returned, type == kAdvanced ? ~static_cast<u32>(RxQueue().BufferPhysicalAddresses[0])
                                          : 0xFFFFFFFFu);
    std::vector<u8> g = Frame(200, 3);
    ASSERT_EQ(Send(g), NAL_SUCCESS);
    EXPECT_EQ(Take(), g);
    CloseMachine();
  }
}

// A revision above 0 keeps the ordinary form.
TEST_F(DovraRev0Test, OtherRevisionsKeepTheNormalForm) {
  BringRev0(kLegacy, 1);
  std::vector<u8> f = Frame(60);
  const u32 slot = TxQueue().NextToUse;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(TxWord(slot, 2), 0x0B00003Cu);
  EXPECT_EQ(Take(), f);
  // The advanced form carries the payload length there.
  ASSERT_EQ(NalSetTxDescriptorType(handle(), kAdvanced), NAL_SUCCESS);
  const u32 advanced = TxQueue().NextToUse;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(TxWord(advanced, 3) >> 14, 60u);
  EXPECT_EQ(Take(), f);
}

// Loaded packets in inverted form, released through the inverted ring.
TEST_F(DovraRev0Test, LoadedPacketsAreInverted) {
  BringRev0(kLegacy);
  std::vector<u8> packets = Frame(64, 1);
  u32 count = 4;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 64, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 4u);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(Take(), packets) << k;
  EXPECT_EQ(~TxWord(0, 2), 0x0B000040u | 0);
}

// Releasing loaded packets without a buffer: revision 0 bounds the count
// by the free descriptors and the free pool buffers, the other revisions by
// the free descriptors alone. The ring is loaded whole, then all but three
// pool buffers are taken away; the count's walk over the loaded (done)
// slots gives the packet's own buffer back, so four are free.
TEST_F(DovraRev0Test, ReleaseOfLoadedPacketsCountsFreeBuffersOnlyOnRevision0) {
  struct Case {
    u8 revision;
    u32 handed;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 10}}) {
    SCOPED_TRACE(static_cast<int>(c.revision));
    BringRev0(kLegacy, c.revision);
    std::vector<u8> packets = Frame(64, 5);
    u32 count = 0xFFFFFFFF;
    ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 64, 64, &count), NAL_SUCCESS);
    while (_NalGetFreeTransmitBufferCount(adapter()) > 3) {
      ASSERT_NE(_NalAcquireTransmitBuffer(adapter(), 0), NAL_TRANSMIT_BUFFER_NONE);
    }
    count = 10;
    ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
    EXPECT_EQ(count, c.handed);
    EXPECT_EQ(Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT)), c.handed);
    for (u32 k = 0; k < c.handed; k++) EXPECT_EQ(Take(), packets) << k;
    EXPECT_TRUE(Take().empty());
    CloseMachine();
  }
}

// Quepart mode on this revision: no pool assignment, only the three bits.
TEST_F(DovraRev0Test, QuepartMode) {
  BringRev0(kLegacy);
  Write(0x5080, Read(0x5080) | 0x300);
  Write(0x581C, Read(0x581C) | 0x2);
  ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Read(0x5080) & 0x300, 0u);
  EXPECT_EQ(Read(0x581C) & 0x3, 0x1u);
  EXPECT_EQ(Read(0x2F00) & 0x20, 0x20u);
  ASSERT_EQ(NalSetQuepartMode(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Read(0x581C) & 0x1, 0u);
  EXPECT_EQ(Read(0x2F00) & 0x20, 0u);
}

}  // namespace

// Ring allocation, ring set-up per queue layout and queue control.
#include <utility>

#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_setup_test {
namespace {

class RingSetup : public AmbriRingsTest, public testing::WithParamInterface<Group> {};

// Queue 0 of every layout class: the ring registers hold the rings, the
// receive tail gives all but one descriptor to the hardware, the receive
// descriptors carry their buffers.
TEST_P(RingSetup, QueueZeroRegistersAndDescriptors) {
  Bring(GetParam().type);
  ASSERT_EQ(adapter()->MacType, GetParam().nal);
  const AMBRI_TX_CONTROL& tx = Tx();
  const AMBRI_RX_CONTROL& rx = Rx();
  EXPECT_EQ(tx.DescriptorCount, 32u);
  EXPECT_EQ(rx.DescriptorCount, 64u);
  EXPECT_EQ(Reg(NalAmbriTxQueueRegister(0, NAL_AMBRI_TDBAL)),
            static_cast<u32>(tx.RingPhysicalAddress));
  EXPECT_EQ(Reg(NalAmbriTxQueueRegister(0, NAL_AMBRI_TDLEN)), 32u * 16);
  EXPECT_EQ(Reg(NalAmbriRxQueueRegister(0, NAL_AMBRI_RDBAL)),
            static_cast<u32>(rx.RingPhysicalAddress));
  EXPECT_EQ(Reg(NalAmbriRxQueueRegister(0, NAL_AMBRI_RDLEN)), 64u * 16);
  EXPECT_EQ(Reg(rx.HeadOffset), 0u);
  EXPECT_EQ(Reg(rx.TailOffset), 63u);
  EXPECT_EQ(tx.NextAvailDesc, 0u);
  EXPECT_EQ(rx.NextToCheck, 0u);
  EXPECT_EQ(tx.HeadWriteBackVirtualAddress != nullptr, NalAmbriIsServerMac(GetParam().nal))
      << "only the server queues have a head write-back word";
  const bool old_map = GetParam().nal == NAL_AMBRIA;
  EXPECT_EQ(tx.HeadOffset, old_map ? NAL_AMBRI_OLD_TDH : NalAmbriTxQueueRegister(0, NAL_AMBRI_TDH));
  EXPECT_EQ(tx.TailOffset, old_map ? NAL_AMBRI_OLD_TDT : NalAmbriTxQueueRegister(0, NAL_AMBRI_TDT));
  for (u32 i = 0; i < rx.DescriptorCount; i++) {
    u64 words[2];
    std::memcpy(words, static_cast<u8*>(rx.RingVirtualAddress) + 16 * i, 16);
    EXPECT_EQ(words[0], rx.BufferPhysicalAddresses[i]);
    EXPECT_EQ(words[1], 0u);
  }
  EXPECT_EQ(NalGetTransmitBufferAddress(handle(), 0xFFFFFFFF), nullptr);
  EXPECT_EQ(NalGetReceiveBufferAddress(handle(), 0xFFFFFFFF), Rx().BufferVirtualAddresses[0]);
}

INSTANTIATE_TEST_SUITE_P(Groups, RingSetup,
                         testing::Values(kLegacyGroups[0], kLegacyGroups[1], kTypedGroups[0],
                                         kTypedGroups[1], kTypedGroups[2], kTypedGroups[3],
                                         kTypedGroups[4]),
                         GroupName);

// Advanced receive descriptors carry the buffer address in both halves.
TEST_F(AmbriRingsTest, AdvancedReceiveDescriptorsRepeatTheAddress) {
  Bring(ambr_AmbriY);
  UseDescriptorType(1);
  const AMBRI_RX_CONTROL& rx = Rx();
  for (u32 i = 0; i < rx.DescriptorCount; i++) {
    u64 words[2];
    std::memcpy(words, static_cast<u8*>(rx.RingVirtualAddress) + 16 * i, 16);
    EXPECT_EQ(words[0], rx.BufferPhysicalAddresses[i]);
    EXPECT_EQ(words[1], rx.BufferPhysicalAddresses[i]);
  }
  EXPECT_EQ(Reg(NalAmbriRxQueueRegister(0, NAL_AMBRI_SRRCTL)) >> 25 & 7, 1u);
}

TEST_F(AmbriRingsTest, DefaultCountsPoolAndRounding) {
  StartAndOpen(DeviceIdOf(ambr_AmbriY));  // four transmit queues
  ASSERT_EQ(data()->TxQueueCount, 4u);
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 0, 0), NAL_SUCCESS);
  EXPECT_EQ(Tx(0).DescriptorCount, 32u);
  for (u32 q = 1; q < 4; q++) EXPECT_EQ(Tx(q).DescriptorCount, 8u) << q;
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 64u);
  EXPECT_EQ(adapter()->TransmitBufferPool.BufferSize, 16384u);
  EXPECT_NE(Tx(0).HeadWriteBackVirtualAddress, nullptr);

  // An allocated ring keeps its count; a new one is rounded up to 8.
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);  // harmless twice
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 10, 0), NAL_SUCCESS);
  EXPECT_EQ(Tx(0).DescriptorCount, 16u);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 10u);
  ASSERT_EQ(NalAllocateReceiveResources(handle(), 10, 0), NAL_SUCCESS);
  EXPECT_EQ(Rx(0).DescriptorCount, 16u);
  EXPECT_EQ(Rx(0).BufferCount, 16u);
  EXPECT_EQ(NalFreeReceiveResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalFreeReceiveResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(Rx(0).RingVirtualAddress, nullptr);
}

TEST_F(AmbriRingsTest, CountThatWrapsAllocatesNothing) {
  StartAndOpen(DeviceIdOf(ambr_AmbriY));
  for (u32 count : {0xFFFFFFF9u, 0xFFFFFFFEu}) {
    AMBRI_TX_CONTROL record = {};
    EXPECT_EQ(NalAmbriAllocateTransmitResources(handle(), count, 0, &record),
              NAL_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(record.RingVirtualAddress, nullptr);
    EXPECT_EQ(record.HeadWriteBackVirtualAddress, nullptr);
    EXPECT_EQ(record.BufferIndexTable, nullptr);
  }
}

TEST_F(AmbriRingsTest, FailedReceiveAllocationLeavesNothing) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  model().machine()->dma().FailAfter(10);  // the ring and a few buffers
  EXPECT_EQ(NalAllocateReceiveResources(handle(), 64, 0), NAL_RESOURCE_ALLOCATION_FAILED);
  model().machine()->dma().ClearFaults();
  EXPECT_EQ(Rx().RingVirtualAddress, nullptr);
  EXPECT_EQ(Rx().BufferVirtualAddresses, nullptr);
  EXPECT_EQ(Rx().BufferCount, 0u);
}

// Selecting a queue without a ring allocates the missing rings and sets up
// that queue only; queues from 4 on use the high register blocks.
TEST_F(AmbriRingsTest, SelectingQueuesAllocatesAndSetsThemUp) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));  // 16 queues
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 0xFFFFFFFF, 0), NAL_SUCCESS);
  ASSERT_EQ(NalAllocateReceiveResources(handle(), 0xFFFFFFFF, 0), NAL_SUCCESS);
  _NalAmbriFreeTransmitQueue(handle(), &Tx(2));
  _NalAmbriFreeTransmitQueue(handle(), &Tx(5));
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 5), NAL_SUCCESS);
  EXPECT_EQ(NalGetCurrentTxQueue(handle()), 5u);
  EXPECT_NE(Tx(2).RingVirtualAddress, nullptr);
  EXPECT_EQ(Reg(0xE000 + 0x40 * 5), static_cast<u32>(Tx(5).RingPhysicalAddress));
  EXPECT_EQ(Reg(0xE000 + 0x40 * 5 + 8), Tx(5).DescriptorCount * 16);
  EXPECT_EQ(Reg(NalAmbriTxQueueRegister(2, NAL_AMBRI_TDBAL)), 0u);  // not set up
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 5, TRUE));
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 6, TRUE));

  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 6), NAL_SUCCESS);
  EXPECT_EQ(Rx(6).DescriptorCount, 16u);
  EXPECT_EQ(Reg(0xC000 + 0x40 * 6), static_cast<u32>(Rx(6).RingPhysicalAddress));
  EXPECT_EQ(Reg(0xC000 + 0x40 * 6 + 0x18), 15u);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 6, FALSE));
  EXPECT_EQ(NalDisableRxQueue(handle(), 6), NAL_SUCCESS);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 6, FALSE));

  EXPECT_EQ(NalSetCurrentTxQueue(handle(), 16), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), 16), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriRingsTest, QueueRecordsAndDescriptorTypes) {
  Bring(ambr_AmbriY);
  AMBRI_TX_CONTROL tx = {};
  EXPECT_EQ(_NalAmbriGetTxControl(handle(), 3, &tx), NAL_SUCCESS);
  EXPECT_EQ(_NalAmbriGetTxControl(handle(), 4, &tx), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriGetCurrentTxControl(handle(), &tx), NAL_SUCCESS);
  EXPECT_EQ(tx.RingVirtualAddress, Tx().RingVirtualAddress);
  AMBRI_RX_CONTROL rx = {};
  EXPECT_EQ(_NalAmbriGetRxControl(handle(), 4, &rx), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriGetCurrentRxControl(handle(), nullptr), NAL_INVALID_PARAMETER);
  u32 count = 0;
  EXPECT_EQ(NalGetTransmitDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(NalGetReceiveDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 64u);

  EXPECT_EQ(NalSetRxDescriptorType(handle(), 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 0u);
  EXPECT_EQ(NalSetTxDescriptorType(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(NalGetTxDescriptorType(handle()), 1u);
}

TEST_F(AmbriRingsTest, LegacyOnlyModelsRefuseDescriptorTypes) {
  Bring(ambr_AmbriD);
  EXPECT_EQ(NalSetRxDescriptorType(handle(), 1), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalSetTxDescriptorType(handle(), 1), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalGetTxDescriptorType(handle()), 0u);
}

// AmbriO and AmbriP set transmit control bit 28; AmbriP's queue
// arbitration also takes 1 in its low two bits.
TEST_F(AmbriRingsTest, TransmitControlAndArbitrationOfTheEarlyChipsetModels) {
  struct Case {
    ambr_mac_type type;
    bool bit28;
    bool arbitration_low_is_1;
  };
  for (const Case c : {Case{ambr_AmbriO, true, false}, Case{ambr_AmbriP, true, true},
                       Case{ambr_AmbriQ, false, false}}) {
    Bring(c.type);
    EXPECT_EQ((Reg(NAL_AMBRI_TCTL) & 0x10000000) != 0, c.bit28) << c.type;
    SetReg(0x3840, 0x2);
    ASSERT_EQ(NalSetCurrentTxQueue(handle(), 0), NAL_SUCCESS);
    EXPECT_NE(Reg(0x3840) & (1u << 10), 0u) << c.type;
    EXPECT_EQ(Reg(0x3840) & 0x3, c.arbitration_low_is_1 ? 0x1u : 0x2u) << c.type;
    CloseMachine();
  }
}

// With receive pools on, AmbriZ and later enable receiving without the
// promiscuous modes and broadcast; AmbriY keeps them.
TEST_F(AmbriRingsTest, ReceiveEnableWithPoolsOnLeavesPromiscuousModesOff) {
  for (auto [type, cleared] : {std::pair{ambr_AmbriY, false}, std::pair{ambr_AmbriZ, true}}) {
    Bring(type);
    ASSERT_EQ(NalSetReceiveUnit(handle(), FALSE), NAL_SUCCESS);
    SetBits(NAL_AMBRI_MRQC, 0x3);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
    EXPECT_EQ(Reg(NAL_AMBRI_RCTL) & 0x8018, cleared ? 0u : 0x8018u) << type;
    EXPECT_EQ(Reg(NAL_AMBRI_RCTL) & 0x6, 0x6u) << type;
    CloseMachine();
  }
}

TEST_F(AmbriRingsTest, UnitSwitches) {
  Bring(ambr_AmbriO);
  EXPECT_EQ(Reg(NAL_AMBRI_TCTL) & 0x2, 0x2u);
  EXPECT_EQ(Reg(NAL_AMBRI_RCTL) & 0x801E, 0x801Eu);
  EXPECT_TRUE(Reg(0x5404) & 0x80000000u);
  EXPECT_EQ(NalSetReceiveUnit(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_AMBRI_RCTL) & 0x801E, 0u);
  EXPECT_FALSE(Reg(0x5404) & 0x80000000u);
  EXPECT_EQ(NalSetTransmitUnit(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_AMBRI_TCTL) & 0x2, 0u);
  EXPECT_EQ(Reg(NAL_AMBRI_TIPG), NalGetMediaType(handle()) != 0 ? 0x602009u : 0x602008u);
}

}  // namespace
}  // namespace ambri_rings_setup_test
}  // namespace ambrirings

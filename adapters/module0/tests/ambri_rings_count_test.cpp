// Transmit and receive resource counting by each method.
#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_count_test {
namespace {

u32 TxCount(NAL_ADAPTER_HANDLE handle, NAL_STATUS expected = NAL_SUCCESS) {
  u32 count = 0xDEAD;
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle, 0, &count), expected);
  return count;
}
u32 RxCount(NAL_ADAPTER_HANDLE handle) {
  u32 count = 0xDEAD;
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(handle, 0, &count), NAL_SUCCESS);
  return count;
}

TEST_F(AmbriRingsTest, CountsRightAfterSetup) {
  Bring(ambr_AmbriZ, 64);
  EXPECT_EQ(TxCount(handle()), 63u);  // head/tail: head 0, tail 0
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 1, TRUE), NAL_SUCCESS);
  EXPECT_EQ(TxCount(handle()), 63u);  // 64 empty descriptors, minus 1
  EXPECT_EQ(RxCount(handle()), 0u);   // nothing received
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 2, FALSE), NAL_SUCCESS);
  EXPECT_EQ(RxCount(handle()), 1u);  // head 0, tail 63
  EXPECT_EQ(NalGetResourceCalculationMethod(handle(), FALSE), 2u);
}

// After sends the counts of every method agree, and counting gives the
// buffers of completed descriptors back to the pool.
TEST_F(AmbriRingsTest, CountsAfterTrafficReleaseBuffers) {
  Bring(ambr_AmbriY, 64);
  MacLoopback();
  const std::vector<u8> f = Frame(64);
  for (int i = 0; i < 10; i++) ASSERT_EQ(Send(f), NAL_SUCCESS);
  const u32 pool = adapter()->TransmitBufferPool.Count;
  // Each send's count gave back the buffers before it; the last stays attached.
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool - 1);
  for (u32 method : {1u, 2u, 0u}) {
    ASSERT_EQ(NalSetResourceCalculationMethod(handle(), method, TRUE), NAL_SUCCESS);
    EXPECT_EQ(TxCount(handle()), 63u) << method;
  }
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool);
  EXPECT_EQ(RxCount(handle()), 10u);
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 2, FALSE), NAL_SUCCESS);
  EXPECT_EQ(RxCount(handle()), 11u);  // head 10, tail 63: as the method defines it
}

// Write-back counting stops at a descriptor the hardware still owns.
TEST_F(AmbriRingsTest, WritebackCountStopsAtPendingDescriptor) {
  Bring(ambr_AmbriO, 64);
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 1, TRUE), NAL_SUCCESS);
  ASSERT_EQ(NalSetTransmitUnit(handle(), FALSE), NAL_SUCCESS);  // nothing completes
  const std::vector<u8> f = Frame(64);
  for (int i = 0; i < 5; i++) ASSERT_EQ(Send(f), NAL_SUCCESS);
  // From NextAvailDesc (5) the walk covers 59 empty descriptors, then stops
  // at descriptor 0.
  EXPECT_EQ(TxCount(handle()), 58u);
}

// A send needs 4 free descriptors, or 3 for an end-of-packet descriptor.
TEST_F(AmbriRingsTest, SendNeedsFreeDescriptors) {
  Bring(ambr_AmbriI, 8);
  ASSERT_EQ(NalSetTransmitUnit(handle(), FALSE), NAL_SUCCESS);  // descriptors stay owned
  const std::vector<u8> f = Frame(64);
  for (int i = 0; i < 4; i++) ASSERT_EQ(Send(f), NAL_SUCCESS) << i;  // 7, 6, 5, 4 free
  u32 more = 0;                                                      // not end of packet
  EXPECT_EQ(Send(f, &more), NAL_RESOURCE_NOT_AVAILABLE);             // 3 free
  EXPECT_EQ(Send(f), NAL_SUCCESS);                                   // 3 free, end of packet
  EXPECT_EQ(Send(f), NAL_RESOURCE_NOT_AVAILABLE);                    // 2 free
}

TEST_F(AmbriRingsTest, MethodChoices) {
  Bring(ambr_AmbriX);  // NAL MAC type 60
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 4, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 3, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetResourceCalculationMethod(handle(), TRUE), 0u);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), TRUE), 3u);
}

TEST_F(AmbriRingsTest, FirstCountOnAmbriKSwitchesToWriteback) {
  Bring(ambr_AmbriK);
  ASSERT_EQ(NalGetResourceCalculationMethod(handle(), TRUE), 0u);
  EXPECT_EQ(TxCount(handle()), 31u);
  EXPECT_EQ(NalGetResourceCalculationMethod(handle(), TRUE), 1u);
}

// Head write-back: armed by a ring set-up under method 4; the hardware
// writes its head into host memory.
TEST_F(AmbriRingsTest, HeadWriteback) {
  Bring(ambr_AmbriY, 64);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), TRUE), 7u);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 4, FALSE), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 4, TRUE), NAL_SUCCESS);
  SetUpRings();
  EXPECT_EQ(Reg(NalAmbriTxQueueRegister(0, NAL_AMBRI_TDWBAL)),
            static_cast<u32>(Tx().HeadWriteBackPhysicalAddress) | 1);
  MacLoopback();
  const std::vector<u8> f = Frame(64);
  std::vector<u8> copy = f;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(NalTransmitDataAndConfirm(handle(), copy.data(), 64, 10, nullptr), NAL_SUCCESS);
  }
  u32 head = 0;
  std::memcpy(&head, Tx().HeadWriteBackVirtualAddress, 4);
  EXPECT_EQ(head, 3u);
  EXPECT_EQ(TxCount(handle()), 63u);

  const u32 bad = Tx().DescriptorCount;
  std::memcpy(Tx().HeadWriteBackVirtualAddress, &bad, 4);
  EXPECT_EQ(TxCount(handle(), NAL_HEAD_WRITEBACK_FAILED), 0u);
}

}  // namespace
}  // namespace ambri_rings_count_test
}  // namespace ambrirings

// Every descriptor kind through the rings: legacy and advanced data
// descriptors built by the module or by the caller, advanced context
// descriptors sent bare, the legacy VLAN insertion and the receive side's
// tag removal, and the descriptors the hardware completes.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_kinds_test {
namespace {

constexpr u16 kDevice = nalids::dovra::kDBackplane;

std::vector<u8> Tagged(std::vector<u8> f, u16 tag) {
  const u8 bytes[4] = {0x81, 0x00, static_cast<u8>(tag >> 8), static_cast<u8>(tag)};
  f.insert(f.begin() + 12, bytes, bytes + 4);
  return f;
}

TEST_F(DovraRingsTest, BuiltDescriptorsOfBothLayouts) {
  for (u32 type : {kLegacy, kAdvanced}) {
    SCOPED_TRACE(type);
    Bring(kDevice, type, kLegacy);
    MacLoopback();
    std::vector<u8> f = Frame(100);
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    NalDovraDescriptor d;
    std::memcpy(&d, TxQueue().RingVirtualAddress, sizeof(d));
    const NAL_TRANSMIT_BUFFER_ENTRY& buffer = adapter()->TransmitBufferPool.Entries[0];
    EXPECT_EQ(d.Address(), buffer.PhysicalAddress);
    if (type == kLegacy) {
      EXPECT_EQ(d.Word[2], 0x0B000000u | 100);
      EXPECT_EQ(d.Word[3], 0x1u);  // done written back
    } else {
      EXPECT_EQ(d.Word[2], 0x2B300000u | 100);
      EXPECT_EQ(d.Word[3], 100u << 14 | 0x1);  // payload length, done
    }
    EXPECT_EQ(Take(), f);
    CloseMachine();
  }
}

TEST_F(DovraRingsTest, CallersDescriptorsAndBareContexts) {
  Bring(kDevice, kAdvanced, kAdvanced);
  MacLoopback();
  // A context descriptor goes alone and takes a slot that counts free.
  u32 context[4] = {0x0000100E, 0, 0x20200000, 0};
  ASSERT_EQ(NalTransmitDescriptorOnQueue(handle(), 0, reinterpret_cast<u8*>(context)),
            NAL_SUCCESS);
  EXPECT_EQ(TxQueue().NextToUse, 1u);
  EXPECT_EQ(TxQueue().BufferIndexTable[0], NAL_DOVRA_BUFFER_NONE);
  EXPECT_EQ(TxDescriptorsFree(), 31u);
  // The caller's advanced data descriptor: the module puts in the buffer,
  // its length and the payload length.
  std::vector<u8> f = Frame(200);
  u32 data[4] = {0, 0, 0x2B300000, 0xF};
  ASSERT_EQ(NalTransmitDataOnQueueAndConfirmEx(handle(), 0, f.data(), 200, kWait, 0, data),
            NAL_SUCCESS);
  NalDovraDescriptor sent;
  std::memcpy(&sent, static_cast<u8*>(TxQueue().RingVirtualAddress) + 16, sizeof(sent));
  EXPECT_EQ(sent.Word[2], 0x2B300000u | 200);
  EXPECT_EQ(sent.Word[3], 200u << 14 | 0x1);
  EXPECT_EQ(Take(), f);
  // A legacy descriptor of the caller's on the same queue.
  std::vector<u8> g = Frame(80, 7);
  u32 legacy[4] = {0, 0, 0x0B000000, 0xFF};
  ASSERT_EQ(NalTransmitDataOnQueueAndConfirmEx(handle(), 0, g.data(), 80, kWait, 0, legacy),
            NAL_SUCCESS);
  EXPECT_EQ(Take(), g);
  EXPECT_EQ(NalTransmitDescriptorOnQueue(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(DovraRingsTest, FrameWithoutEndOfPacketWaitsForTheNext) {
  Bring(kDevice, kLegacy, kLegacy);
  MacLoopback();
  std::vector<u8> head = Frame(40);
  std::vector<u8> rest(30, 0x5A);
  u32 middle = 0;
  ASSERT_EQ(NalTransmitData(handle(), head.data(), 40, &middle), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(NalTransmitDataAndConfirm(handle(), rest.data(), 30, kWait, nullptr), NAL_SUCCESS);
  std::vector<u8> whole = head;
  whole.insert(whole.end(), rest.begin(), rest.end());
  EXPECT_EQ(Take(), whole);
}

class DovraRingsVlanTest : public DovraRingsTest,
                           public testing::WithParamInterface<dovramodule::Model> {};

// The legacy VLAN command inserts the tag of the flags; the receive side
// keeps it in the frame or removes it and reports it.
TEST_P(DovraRingsVlanTest, LegacyInsertionAndReceiveRemoval) {
  const dovramodule::Model& model = GetParam();
  Bring(model.device_id, kLegacy, kLegacy);
  MacLoopback();
  const u16 tag = 0x2064;
  std::vector<u8> f = Frame(64);
  u32 flags = 0x5 | u32{tag} << 16;
  ASSERT_EQ(Send(f, &flags), NAL_SUCCESS);
  u32 rx = 0;
  EXPECT_EQ(Take(&rx), Tagged(f, tag));
  EXPECT_EQ(rx, 0x1u);

  // Tag removal: VLNCTRL bit 31 on DovraA, the queue's control bit 30 on
  // the others.
  if (model.mac == NAL_DOVRAA) {
    Write(0x5088, Read(0x5088) | 0x80000000u);
  } else {
    const u32 control = NalDovraRxQueueRegister(0, NAL_DOVRA_RXDCTL);
    Write(control, Read(control) | 0x40000000u);
  }
  ASSERT_EQ(Send(f, &flags), NAL_SUCCESS);
  EXPECT_EQ(Take(&rx), f);
  EXPECT_EQ(rx, u32{tag} << 16 | 0x1);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraRingsVlanTest, testing::ValuesIn(dovramodule::kModels),
                         dovramodule::ModelName);

}  // namespace
}  // namespace dovra_module_rings_kinds_test
}  // namespace dovrarings

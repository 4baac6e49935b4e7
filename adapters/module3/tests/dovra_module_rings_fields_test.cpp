// The fields the send puts into a caller's descriptor (buffer address,
// lengths, payload length under the offload modes, cleared status), read
// from the ring while the hardware holds it, and the answers of the data
// path on a queue whose rings are gone.
#include "dovra_module_rings_fixture.h"
#include "dovra_txrx_offload.h"
#include "sim/clock.h"

namespace dovrarings {
namespace dovra_module_rings_fields_test {
namespace {

constexpr u16 kDevice = nalids::dovra::kBBackplane[0];
constexpr u32 kTso = 0x2000, kFcoeCrc = 1u << 23;
constexpr u32 kContextTso = 0x10;

NalDovraDescriptor SlotOf(DOVRA_TX_QUEUE& tx, u32 slot) {
  NalDovraDescriptor d;
  std::memcpy(&d, static_cast<u8*>(tx.RingVirtualAddress) + 16 * slot, sizeof(d));
  return d;
}

// Advanced data descriptors get the length in word 2 bits 0-15 (the
// caller's bits there replaced) and, unless segmentation or the FCoE CRC
// with no FCoE length runs, the payload length in word 3 bits 14-31 (bits
// 4-13 kept); the status bits 0-3 are cleared. A legacy descriptor has the
// length ORed into word 2 and its status byte cleared. A context descriptor
// is written as the caller built it, with no buffer even when one is given.
TEST_F(DovraRingsTest, SendFillsTheCallersDescriptor) {
  struct Case {
    const char* name;
    u32 word2, word3;
    u32 mode, context_flags, fcoe_length;
    u32 want2, want3;
    bool buffer;
  };
  constexpr u32 kSize = 100;
  const Case cases[] = {
      {"advanced", 0x2B30FFFF, 0x3FFF, 0, 0, 0, 0x2B300000 | kSize, kSize << 14 | 0x3FF0, true},
      {"segmentation", 0x2B300000, 0xFFFFC00F, kTso, kContextTso, 0, 0x2B300000 | kSize,
       0xFFFFC000, true},
      {"segmentation mode without the context flag", 0x2B300000, 0xF, kTso, 0, 0,
       0x2B300000 | kSize, kSize << 14, true},
      {"context flag without the mode", 0x2B300000, 0xF, 0, kContextTso, 0, 0x2B300000 | kSize,
       kSize << 14, true},
      {"fcoe crc without a length", 0x2B300000, 0x3FFF, kFcoeCrc, 0, 0, 0x2B300000 | kSize, 0x3FF0,
       true},
      {"fcoe crc with a length", 0x2B300000, 0xF, kFcoeCrc, 0, 28, 0x2B300000 | kSize,
       kSize << 14, true},
      {"legacy", 0x0B000000, 0xFFFF00FF, 0, 0, 0, 0x0B000000 | kSize, 0xFFFF0000, true},
      {"context", 0x20200000, 0x00ABCD0F, 0, 0, 0, 0x20200000, 0x00ABCD0F, false},
  };
  Bring(kDevice, kAdvanced, kAdvanced);
  HoldTransmit();
  std::vector<u8> f = Frame(kSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter()->OffloadMode.Current = c.mode;
    adapter()->TransmitContext.Flags = c.context_flags;
    adapter()->TransmitContext.FcoeLength = c.fcoe_length;
    const u32 slot = TxQueue().NextToUse;
    const u32 free_buffers = _NalGetFreeTransmitBufferCount(adapter());
    u32 d[4] = {0x11111111, 0x22222222, c.word2, c.word3};
    ASSERT_EQ(NalTransmitDataAndDescriptorOnQueue(handle(), 0, f.data(), kSize, nullptr,
                                                  reinterpret_cast<u8*>(d)),
              NAL_SUCCESS);
    const NalDovraDescriptor sent = SlotOf(TxQueue(), slot);
    EXPECT_EQ(sent.Word[2], c.want2);
    EXPECT_EQ(sent.Word[3], c.want3);
    const u32 index = TxQueue().BufferIndexTable[slot];
    if (c.buffer) {
      ASSERT_NE(index, NAL_DOVRA_BUFFER_NONE);
      EXPECT_EQ(sent.Address(), adapter()->TransmitBufferPool.Entries[index].PhysicalAddress);
      EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free_buffers - 1);
    } else {
      EXPECT_EQ(index, NAL_DOVRA_BUFFER_NONE);
      EXPECT_EQ(sent.Address(), 0x2222222211111111u);
      EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free_buffers);
    }
  }
  adapter()->OffloadMode.Current = 0;
  adapter()->TransmitContext = {};
}

// The offload builder runs for a send only with an offload mode and a
// nonzero context flag word: with the time-stamp mode and no flags the
// descriptor goes plain; with a flag the builder marks it. Either way the
// context's changed byte is cleared only when the builder runs.
TEST_F(DovraRingsTest, OffloadBuilderRunsOnlyWithAModeAndContextFlags) {
  struct Case {
    u32 mode, flags;
    bool built;
  };
  Bring(kDevice, kAdvanced, kAdvanced);
  HoldTransmit();
  std::vector<u8> f = Frame(64);
  for (const Case& c : {Case{NAL_DOVRA_OFFLOAD_TIMESYNC, 0, false},
                        Case{NAL_DOVRA_OFFLOAD_TIMESYNC, 0x1, true}, Case{0, 0x1, false}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.flags);
    adapter()->OffloadMode.Current = c.mode;
    adapter()->TransmitContext.Flags = c.flags;
    adapter()->TransmitContext.Changed = 1;
    const u32 slot = TxQueue().NextToUse;
    ASSERT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
    EXPECT_EQ(TxQueue().NextToUse, slot + 1) << "no context descriptor";
    const NalDovraDescriptor sent = SlotOf(TxQueue(), slot);
    EXPECT_EQ(sent.Word[2] == (0x2B300000u | 64), !c.built) << std::hex << sent.Word[2];
    EXPECT_EQ(adapter()->TransmitContext.Changed, c.built ? 0 : 1);
  }
  adapter()->OffloadMode.Current = 0;
  adapter()->TransmitContext = {};
}

// The confirm waits for the descriptor before next-to-use: for a frame in
// the ring's last slot (next-to-use wrapped to 0) that is slot N - 1, not
// the long completed slot 0. The wait is its rounds, 1 us apart.
TEST_F(DovraRingsTest, ConfirmAwaitsTheLastSlotAfterTheWrapForItsRounds) {
  Bring(kDevice);
  MacLoopback();
  const u32 n = TxQueue().DescriptorCount;
  std::vector<u8> f = Frame(64);
  for (u32 i = 0; i + 1 < n; i++) {
    ASSERT_EQ(Send(f), NAL_SUCCESS) << i;
    // The confirmed frame's pool buffer is back at once.
    EXPECT_EQ(TxQueue().BufferIndexTable[i], NAL_DOVRA_BUFFER_NONE) << i;
    ASSERT_FALSE(Take().empty());
  }
  HoldTransmit();
  u64 waited = 0;
  {
    // Both clock reads inside the scope: time moves only by the wait.
    sim::WaitsOnlyScope waits_only;
    const u64 before = sim::Clock::Get().NowNs();
    EXPECT_EQ(NalTransmitDataAndConfirm(handle(), f.data(), 64, 500, nullptr),
              NAL_TRANSMIT_TIMEOUT);
    waited = sim::Clock::Get().NowNs() - before;
  }
  EXPECT_EQ(TxQueue().NextToUse, 0u);
  EXPECT_NE(TxQueue().BufferIndexTable[n - 1], NAL_DOVRA_BUFFER_NONE);
  EXPECT_GE(waited, 500'000u);
  EXPECT_LT(waited, 1'000'000u);
}

// A receive without a buffer to copy into takes the frame all the same:
// the slot goes back and the caller's size stays as it was.
TEST_F(DovraRingsTest, ReceiveWithoutABufferReturnsTheSlot) {
  Bring(kDevice);
  MacLoopback();
  std::vector<u8> f = Frame(80);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  u32 size = 1000, flags = 0;
  EXPECT_EQ(NalReceiveData(handle(), nullptr, &size, &flags), NAL_SUCCESS);
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(flags, 0x1u);
  EXPECT_EQ(RxQueue().NextToClean, 1u);
  EXPECT_EQ(Read(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT)), 0u);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
}

// With its rings freed a queue sends, confirms, counts and receives
// nothing: each answers 0xC86A2014 and writes no tail.
TEST_F(DovraRingsTest, WithoutRingsTheDataPathAnswersResourceUnavailable) {
  Bring(kDevice);
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalFreeReceiveResources(handle()), NAL_SUCCESS);
  const u32 tx_tail = Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT));
  const u32 rx_tail = Read(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT));
  std::vector<u8> f = Frame(64);
  u32 d[4] = {0, 0, NAL_DOVRA_TX_LEGACY_COMMAND | NAL_DOVRA_TX_EOP, 0};
  u32 n = 0xDEAD, size = 64;
  u8 buffer[64];
  EXPECT_EQ(NalTransmitDataOnQueue(handle(), 0, f.data(), 64, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), 64, kWait, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalTransmitDataAndDescriptorOnQueue(handle(), 0, f.data(), 64, nullptr,
                                                reinterpret_cast<u8*>(d)),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirmEx(handle(), 0, f.data(), 64, kWait, 0, d),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &n), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalReceiveDataOnQueue(handle(), 0, buffer, &size, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &n), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(n, 0xDEADu);
  EXPECT_EQ(Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT)), tx_tail);
  EXPECT_EQ(Read(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT)), rx_tail);
}

}  // namespace
}  // namespace dovra_module_rings_fields_test
}  // namespace dovrarings

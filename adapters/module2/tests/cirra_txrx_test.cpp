// Cirra link, transmit, receive, statistics and packet FIFO on the model:
// frames through the MAC loopback and back, the ring accounting of both
// resource methods, the bulk load, short receive buffers, the refusals of
// packets no buffer holds, the statistics blocks and the FIFO window.
#include <cstring>
#include <vector>

#include "cirra_family.h"
#include "cirra_txrx.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "sim/models/cirra_dma.h"

namespace cirramodule {
namespace cirra_txrx_test {
namespace {

using namespace sim::cirra::datapath;

std::vector<u8> FrameTo(const u8* dst, u32 size, u8 seed) {
  std::vector<u8> f(size);
  for (u32 i = 0; i < size; ++i) f[i] = static_cast<u8>(seed + i * 7);
  std::memcpy(f.data(), dst, 6);
  f[12] = 0x88;
  f[13] = 0xB5;
  return f;
}

class CirraTxRx : public naltest::FamilyAdapterTest<cirrafamily::Traits> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    StartAndOpen(nlohmann::json::object(), cirrafamily::kFullOpen);
  }

  struct cirr_hw* hw() { return NalCirraHw(handle()); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }

  // Started, in MAC loopback, both units on.
  void Loopback() {
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    NAL_LINK_SETTINGS settings{};
    ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
    settings.LoopbackMode = 1;
    NAL_LINK_STATE state{};
    state.Size = NAL_LINK_RECORD_SIZE;
    ASSERT_EQ(NalResetLink(handle(), &settings, &state), NAL_SUCCESS);
    ASSERT_EQ(state.LoopbackMode, 1u);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  }
  const u8* Station() { return hw()->mac_addr; }
};

// Frames of several sizes go out and come back whole through the MAC
// loopback, more than the rings hold; the link state reports the mode.
TEST_F(CirraTxRx, MacLoopbackBringsEveryFrameBack) {
  Loopback();
  NAL_LINK_STATE state{};
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, 1u);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  const u32 sizes[] = {60, 64, 1514, 9000};
  for (u32 i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    const auto frame = FrameTo(Station(), sizes[i % 4], static_cast<u8>(i));
    ASSERT_EQ(NalTransmitDataAndConfirm(handle(), const_cast<u8*>(frame.data()),
                                        static_cast<u32>(frame.size()), 10, nullptr),
              NAL_SUCCESS);
    u32 ready = 0;
    ASSERT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
    ASSERT_EQ(ready, 1u);
    std::vector<u8> got(16384);
    u32 length = static_cast<u32>(got.size());
    u32 eop = 0;
    ASSERT_EQ(NalReceiveData(handle(), got.data(), &length, &eop), NAL_SUCCESS);
    ASSERT_EQ(length, frame.size());
    got.resize(length);
    EXPECT_EQ(got, frame);
    EXPECT_EQ(eop, 1u);
  }
  u8 buffer[64];
  u32 length = sizeof(buffer);
  EXPECT_EQ(NalReceiveData(handle(), buffer, &length, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
}

// A 60-byte buffer takes the first 60 bytes of a 1514-byte frame and the
// descriptor is handed back all the same; the receive tail points at it.
TEST_F(CirraTxRx, ShortReceiveBufferTakesTheStartAndConsumes) {
  Loopback();
  const auto frame = FrameTo(Station(), 1514, 3);
  ASSERT_EQ(NalTransmitData(handle(), const_cast<u8*>(frame.data()), 1514, nullptr), NAL_SUCCESS);
  u8 buffer[60] = {};
  u32 length = sizeof(buffer);
  ASSERT_EQ(NalReceiveData(handle(), buffer, &length, nullptr), NAL_SUCCESS);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(0, std::memcmp(buffer, frame.data(), 60));
  EXPECT_EQ(hw()->rx.next_to_check, 1u);
  EXPECT_EQ(Reg(kRdt), 0u);
  u32 ready = 1;
  EXPECT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 0u);
}

// The device's 16-bit length may say more than a ring buffer holds: the
// copy stops at the buffer.
TEST_F(CirraTxRx, ReceivedLengthIsCappedAtTheRingBuffer) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->rx.mapped);
  d[0].Control = 0xFFFF;
  d[0].Status = NAL_CIRRA_DESC_DONE | NAL_CIRRA_RXD_EOP;
  std::vector<u8> big(0x20000, 0xEE);
  u32 length = static_cast<u32>(big.size());
  ASSERT_EQ(NalReceiveData(handle(), big.data(), &length, nullptr), NAL_SUCCESS);
  EXPECT_EQ(length, adapter()->TransmitBufferPool.BufferSize);
  EXPECT_EQ(big[length], 0xEE);
}

// At the boundary: one byte more than the buffer is cut to the buffer.
TEST_F(CirraTxRx, ReceivedLengthOneByteOverTheBufferIsCut) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  const u32 buffer_size = adapter()->TransmitBufferPool.BufferSize;
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->rx.mapped);
  d[0].Control = buffer_size + 1;
  d[0].Status = NAL_CIRRA_DESC_DONE | NAL_CIRRA_RXD_EOP;
  std::vector<u8> big(0x20000, 0xEE);
  u32 length = static_cast<u32>(big.size());
  ASSERT_EQ(NalReceiveData(handle(), big.data(), &length, nullptr), NAL_SUCCESS);
  EXPECT_EQ(length, buffer_size);
}

// The end-of-packet output follows the descriptor's bit 1; a full ring of
// done descriptors counts whole.
TEST_F(CirraTxRx, ReceiveEndOfPacketAndAFullRingOfDoneDescriptors) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->rx.mapped);
  for (u32 i = 0; i < 64; ++i) {
    d[i].Control = 60;
    d[i].Status = NAL_CIRRA_DESC_DONE | (i == 0 ? 0 : NAL_CIRRA_RXD_EOP);
  }
  u32 ready = 0;
  ASSERT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 64u);
  u8 buffer[60];
  u32 length = sizeof(buffer);
  u32 eop = 7;
  ASSERT_EQ(NalReceiveData(handle(), buffer, &length, &eop), NAL_SUCCESS);
  EXPECT_EQ(eop, 0u);
  length = sizeof(buffer);
  ASSERT_EQ(NalReceiveData(handle(), buffer, &length, &eop), NAL_SUCCESS);
  EXPECT_EQ(eop, 1u);
}

// Packets longer than a ring buffer or than the length field are refused
// before anything is queued.
TEST_F(CirraTxRx, OversizedTransmitsAreRefusedUnqueued) {
  Loopback();
  const u32 buffer = adapter()->TransmitBufferPool.BufferSize;
  std::vector<u8> data(0x10000 + 16, 0x5A);
  for (u32 length : {buffer + 1, 0xFFFFu + 1}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(NalTransmitData(handle(), data.data(), length, nullptr), NAL_PACKET_TOO_LARGE);
    EXPECT_EQ(NalTransmitDataAndConfirm(handle(), data.data(), length, 10, nullptr),
              NAL_PACKET_TOO_LARGE);
    u32 count = 4;
    EXPECT_EQ(NalTransmitPackets(handle(), 0, data.data(), length, length, &count),
              NAL_INVALID_PARAMETER);
  }
  EXPECT_EQ(Reg(kTdt), 0u);
  EXPECT_EQ(hw()->tx.next_to_use, 0u);
  EXPECT_EQ(model().dma().FramesSent(), 0u);
  // One buffer's worth still goes.
  EXPECT_EQ(NalTransmitData(handle(), data.data(), buffer, nullptr), NAL_SUCCESS);
  EXPECT_EQ(model().dma().FramesSent(), 1u);
}

// Head/tail accounting with an adapter that takes nothing: 62 sends fit a
// 64-descriptor ring and the 63rd finds 2 free. The write-back scan counts
// the clean and done descriptors from next-to-use.
TEST_F(CirraTxRx, TransmitResourcesByHeadTailAndByWriteBack) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NalSetTransmitUnit(handle(), FALSE);
  const auto frame = FrameTo(Station(), 64, 1);
  u8* data = const_cast<u8*>(frame.data());
  for (u32 i = 0; i < 62; ++i) ASSERT_EQ(NalTransmitData(handle(), data, 64, nullptr), NAL_SUCCESS);
  EXPECT_EQ(NalTransmitData(handle(), data, 64, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(hw()->tx.free_count, 2u);
  u32 free_count = 0;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 2u);

  // The family has no operation of its own to choose the method: the
  // adapter's field selects it.
  adapter()->TxResourceMethod = NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 2u);  // 62 and 63 are clean, 0 is not done
  NalSetTransmitUnit(handle(), TRUE);  // the device takes all 62
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 64u);
}

// A data of 4 packets loaded into 10 descriptors repeats them; the bulk
// transmit of the whole ring moves the tail by one less than the ring.
TEST_F(CirraTxRx, LoadAndTransmitPackets) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NalSetTransmitUnit(handle(), FALSE);
  std::vector<u8> data(4 * 100);
  for (u32 i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i / 100 + 1);
  u32 count = 10;
  ASSERT_EQ(NalLoadPackets(handle(), 0, data.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 10u);
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->tx.mapped);
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(d[i].Control, NAL_CIRRA_TXD_LOADED | 100) << i;
    EXPECT_EQ(d[i].Address, hw()->tx.buffer_physical[i]);
    EXPECT_EQ(reinterpret_cast<u8*>(hw()->tx.buffer[i])[0], i % 4 + 1) << i;
  }
  EXPECT_EQ(Reg(kTdt), 0u);  // loading moves nothing

  count = 64;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, data.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 63u);
  EXPECT_EQ(Reg(kTdt), 63u);
  EXPECT_EQ(hw()->tx.next_to_use, 63u);
}

// The transmit's flags word decides the end of packet: none or bit 0 set
// marks it, bit 0 clear leaves it off.
TEST_F(CirraTxRx, TransmitFlagsDecideTheEndOfPacket) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NalSetTransmitUnit(handle(), FALSE);
  const auto frame = FrameTo(Station(), 64, 3);
  u8* data = const_cast<u8*>(frame.data());
  u32 clear = 2;
  u32 set = 3;
  ASSERT_EQ(NalTransmitData(handle(), data, 64, nullptr), NAL_SUCCESS);
  ASSERT_EQ(NalTransmitData(handle(), data, 64, &clear), NAL_SUCCESS);
  ASSERT_EQ(NalTransmitData(handle(), data, 64, &set), NAL_SUCCESS);
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->tx.mapped);
  EXPECT_EQ(d[0].Control, NAL_CIRRA_TXD_DATA | NAL_CIRRA_TXD_EOP | 64);
  EXPECT_EQ(d[1].Control, NAL_CIRRA_TXD_DATA | 64);
  EXPECT_EQ(d[2].Control, NAL_CIRRA_TXD_DATA | NAL_CIRRA_TXD_EOP | 64);
}

// The write-back scan counts all-zero and done descriptors only: one with
// any other status word ends it.
TEST_F(CirraTxRx, WriteBackScanStopsAtADescriptorWithAnotherStatus) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NalSetTransmitUnit(handle(), FALSE);
  adapter()->TxResourceMethod = NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK;
  auto* d = reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw()->tx.mapped);
  u32 free_count = 0;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 64u);
  d[3].Status = 0x2;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 3u);
  d[3].Status = 0x3;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &free_count), NAL_SUCCESS);
  EXPECT_EQ(free_count, 64u) << "done counts";
}

// Data that is no whole number of packets: a packet that would pass its end
// starts again at the beginning, and nothing past the data is read.
TEST_F(CirraTxRx, LoadPacketsStaysInsideTheData) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NalSetTransmitUnit(handle(), FALSE);
  std::vector<u8> data(350);
  for (u32 i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i / 100 + 1);
  u32 count = 8;
  ASSERT_EQ(_NalCirraLoadPackets(handle(), 0, data.data(), 350, 100, &count), NAL_SUCCESS);
  ASSERT_EQ(count, 8u);
  const u8 first[8] = {1, 2, 3, 1, 2, 3, 1, 2};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(reinterpret_cast<u8*>(hw()->tx.buffer[i])[0], first[i]) << i;
  }
}

// Reset link: mode 0 removes the loopback, an unknown mode is refused, a
// link that is down gives no-link; the settings query fills every word
// from the cached settings, not from what the caller's record held.
TEST_F(CirraTxRx, LinkResetStateAndSettings) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings;
  std::memset(&settings, 0xA5, sizeof(settings));
  ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.Size, NAL_LINK_RECORD_SIZE);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x80u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, 0u);
  EXPECT_EQ(settings.FecMode, adapter()->LinkSettings.FecMode);

  struct Case {
    u32 mode;
    NAL_STATUS status;
    u32 loopback;
  } cases[] = {{1, NAL_SUCCESS, 1}, {0, NAL_SUCCESS, 0}, {7, NAL_INVALID_ADAPTER_HANDLE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.LoopbackMode = c.mode;
    NAL_LINK_STATE state{};
    EXPECT_EQ(NalResetLink(handle(), &settings, &state), c.status);
    EXPECT_EQ(state.LoopbackMode, c.loopback);
  }

  // Full flow control reaches control register 0; the pause time is kept
  // for the next set-up.
  ASSERT_EQ(NalSetFlowControlPauseTime(handle(), 0x1234), NAL_SUCCESS);
  settings.LoopbackMode = 0;
  settings.AutoNegAdvertisedFlowControl = 3;
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Reg(0) & 0x18000000u, 0x18000000u);
  u32 pause = 0;
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
  EXPECT_EQ(pause, 0x1234u);

  model().mac().SetLinkPartner(false);
  NAL_LINK_STATE state{};
  EXPECT_EQ(NalResetLink(handle(), &settings, &state), NAL_NO_LINK);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0xFFFFu);
  u32 caps = 0;
  EXPECT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(caps, 0x80u);
}

TEST_F(CirraTxRx, LinkStatusChangeReadsTheCause) {
  regs().Write(0x88, 4, 0x4);
  EXPECT_TRUE(NalHasLinkStatusChanged(handle()));
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));  // the read cleared it
}

// The settings query reads the loopback mode from the control register,
// not from the cached settings; the pause time query reads the register,
// which only the flow-control set-up writes.
TEST_F(CirraTxRx, SettingsAndPauseTimeComeFromTheRegisters) {
  Loopback();
  ASSERT_EQ(cirr_set_loopback_mode(hw(), CIRR_LBM_NONE), TRUE);
  NAL_LINK_SETTINGS settings{};
  ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(adapter()->LinkSettings.LoopbackMode, 1u);
  EXPECT_EQ(settings.LoopbackMode, 0u);

  ASSERT_EQ(NalSetFlowControlPauseTime(handle(), 0x123), NAL_SUCCESS);
  u32 pause = 1;
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
  EXPECT_EQ(pause, 0u) << "not programmed yet";
  settings.LoopbackMode = 0;
  settings.AutoNegAdvertisedFlowControl = CIRR_FC_FULL;
  NalResetLink(handle(), &settings, nullptr);
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
  EXPECT_EQ(pause, 0x123u);
}

// Confirmation polls the descriptor; a device that takes nothing times out.
TEST_F(CirraTxRx, ConfirmTimesOutWhenTheDeviceTakesNothing) {
  Loopback();
  model().faults().Set("dma.tx_stalled");
  const auto frame = FrameTo(Station(), 64, 9);
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), const_cast<u8*>(frame.data()), 64, 5, nullptr),
            NAL_TRANSMIT_TIMEOUT);
}

// Statistics: both blocks accumulate reading after reading, other sizes
// are refused with the counters taken all the same, and the clear starts
// over.
TEST_F(CirraTxRx, StatisticsBlocks) {
  Loopback();
  const auto frame = FrameTo(Station(), 100, 2);
  auto send = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      ASSERT_EQ(NalTransmitDataAndConfirm(handle(), const_cast<u8*>(frame.data()), 100, 10,
                                          nullptr),
                NAL_SUCCESS);
      u32 length = 0;
      NalReceiveData(handle(), nullptr, &length, nullptr);
    }
  };
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  send(3);
  u64 block[42] = {};
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(block), 336), NAL_SUCCESS);
  EXPECT_EQ(block[NAL_CIRRA_STAT_RX_PACKETS], 3u);
  EXPECT_EQ(block[NAL_CIRRA_STAT_TX_PACKETS], 3u);
  EXPECT_EQ(block[NAL_CIRRA_STAT_TX_BYTES], 300u);
  EXPECT_EQ(block[NAL_CIRRA_STAT_RX_BYTES], 300u);
  send(2);
  u8 small[16];
  EXPECT_EQ(NalGetAdapterStatistics(handle(), small, sizeof(small)), NAL_NOT_ENOUGH_SPACE);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(block), 336), NAL_SUCCESS);
  EXPECT_EQ(block[NAL_CIRRA_STAT_TX_PACKETS], 5u);
  u64 registers[60] = {};
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(registers), 480),
            NAL_SUCCESS);
  EXPECT_EQ(registers[26], 5u);  // 0x2100
  EXPECT_EQ(registers[27], 0u);  // 0x2104
  EXPECT_EQ(registers[42], 500u);  // 0x2140
  EXPECT_EQ(NalGetHwStatFailures(handle()), 0u);

  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  send(1);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(block), 336), NAL_SUCCESS);
  EXPECT_EQ(block[NAL_CIRRA_STAT_TX_PACKETS], 1u);
  EXPECT_EQ(block[NAL_CIRRA_STAT_RX_PACKETS], 1u);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(registers), 480),
            NAL_SUCCESS);
  EXPECT_EQ(registers[26], 1u) << "the register block starts over too";

  // A pair's high register is the statistic's upper 32 bits.
  regs().Poke(0x2100, 5);
  regs().Poke(0x2104, 1);
  const u64 before = hw()->statistics[NAL_CIRRA_STAT_TX_PACKETS];
  ASSERT_EQ(NalUpdatePacketCounters(handle(), TRUE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(hw()->statistics[NAL_CIRRA_STAT_TX_PACKETS] - before, (u64{1} << 32) + 5);
}

// The bad-link check of the LumarA optics counts the fault counters since
// the last check: more than 250 of either is a bad link.
TEST_F(CirraTxRx, BadLinkCheckCountsTheFaultCounters) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(hw()->optics_type, CIRR_OPTICS_LUMARA);
  EXPECT_EQ(cirr_check_for_bad_link(hw()), FALSE);
  struct Case {
    u32 remote, local;
    BOOLEAN bad;
  } cases[] = {{250, 0, FALSE}, {251, 0, TRUE}, {0, 251, TRUE}, {0, 250, FALSE}};
  for (const Case& c : cases) {
    hw()->last_lfc = 0;
    hw()->last_rfc = 0;
    regs().Poke(CIRR_RFC, c.remote);
    regs().Poke(CIRR_LFC, c.local);
    EXPECT_EQ(cirr_check_for_bad_link(hw()), c.bad) << c.remote << " " << c.local;
    EXPECT_EQ(hw()->last_rfc, c.remote);
    EXPECT_EQ(hw()->last_lfc, c.local);
  }
}

// FIFO reads of both parts through their page registers and windows.
TEST_F(CirraTxRx, FifoReadsAcrossBothParts) {
  std::vector<u8>& fifo = model().fifo().memory();
  for (u32 i = 0; i < fifo.size(); i += 4) {
    const u32 v = i * 3 + 1;
    std::memcpy(fifo.data() + i, &v, 4);
  }
  EXPECT_EQ(NalGetFifoSize(handle()), NAL_CIRRA_FIFO_SIZE);
  struct Case {
    u32 index;
    u32 page_reg, page;
  } cases[] = {{0, kFifoPage0, 0}, {0x3FF, kFifoPage0, 0}, {0xFFFF, kFifoPage0, 0x3F000},
               {0x10000, kFifoPage1, 0}, {0x11FFF, kFifoPage1, 0x7000}};
  model().function().SetTracing(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    u32 value = 0;
    Trace();
    ASSERT_EQ(NalReadFifo32(handle(), c.index, &value), NAL_SUCCESS);
    // The page written is the offset inside the part.
    bool page_written = false;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == c.page_reg) {
        EXPECT_EQ(r.value, c.page);
        page_written = true;
      }
    }
    EXPECT_TRUE(page_written);
    EXPECT_EQ(value, c.index * 4 * 3 + 1);
    EXPECT_EQ(Reg(c.page_reg), c.page);
  }
  u32 value = 0;
  EXPECT_EQ(NalReadFifo32(handle(), 0x12000, &value), NAL_INVALID_PARAMETER);
  u32 first = 1, end = 1;
  ASSERT_EQ(NalGetFifoRegion(handle(), 0, &first, &end), NAL_SUCCESS);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 0x10000u);
  ASSERT_EQ(NalGetFifoRegion(handle(), 1, &first, &end), NAL_SUCCESS);
  EXPECT_EQ(first, 0x10000u);
  EXPECT_EQ(end, 0x12000u);
}

TEST_F(CirraTxRx, QueueStructuresAndRingSizes) {
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  u32 words[10] = {};
  ASSERT_EQ(NalGetTransmitQueueInfo(handle(), reinterpret_cast<u8*>(words)), NAL_SUCCESS);
  EXPECT_EQ(words[0], static_cast<u32>(hw()->tx.physical));
  EXPECT_EQ(words[3], 64u);
  EXPECT_EQ(words[9], 64u);
  ASSERT_EQ(NalGetReceiveQueueInfo(handle(), reinterpret_cast<u8*>(words)), NAL_SUCCESS);
  EXPECT_EQ(words[3], 64u);
  EXPECT_EQ(words[8], 64u);
  u32 count = 0;
  ASSERT_EQ(NalGetTransmitDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 64u);
  ASSERT_EQ(NalGetReceiveDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 64u);
}

}  // namespace
}  // namespace cirra_txrx_test
}  // namespace cirramodule

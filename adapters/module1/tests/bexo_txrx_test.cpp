// The Bexo data path on the simulated adapter: frames through MAC, PHY and
// external loopback compared, the free-CB count and its reclamation, the
// receive unit's recovery after running out of RFDs, short receive
// buffers and bad RFDs, preloaded packets, and the statistics dump and its
// accumulation.
#include <cstring>
#include <vector>

#include "bexo_family.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace bexomodule {
namespace bexo_txrx_test {
namespace {

using bexofamily::BoardParams;

constexpr u32 kTxRx = 0x80000000;

class BexoTxRx : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  // Opened with the rings, started, in the loopback mode (0: none).
  void StartIn(u32 mode, nlohmann::json params = nlohmann::json::object()) {
    nlohmann::json board = BoardParams(bexofamily::kBoards[0]);
    board.update(params);
    StartMachine(board);
    ASSERT_EQ(Open(kTxRx), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    if (mode != 0) {
      NAL_LINK_SETTINGS settings = {};
      ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
      settings.LoopbackMode = mode;
      if (mode == 4) {
        settings.AutoNegEnabled = FALSE;
        settings.ForcedSpeedDuplex = 8;
      }
      NAL_LINK_STATE state = {};
      state.Size = sizeof(state);
      NalResetLink(handle(), &settings, &state);
      ASSERT_EQ(state.LoopbackMode, mode);
    }
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  }
  // A frame to the adapter's own address with a numbered payload.
  std::vector<u8> Frame(u32 n, u32 length = 100) {
    std::vector<u8> f(length);
    const auto mac = model().config().mac;
    std::memcpy(f.data(), mac.data(), 6);
    std::memcpy(f.data() + 6, mac.data(), 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (u32 i = 14; i < length; i++) f[i] = static_cast<u8>(n * 7 + i);
    return f;
  }
  NAL_STATUS Send(const std::vector<u8>& f) {
    return NalTransmitData(handle(), const_cast<u8*>(f.data()), static_cast<u32>(f.size()), nullptr);
  }
  NAL_STATUS Receive(std::vector<u8>& out, u32 size = 2048) {
    out.assign(size, 0);
    u32 got = size;
    u32 eop = 0;
    const NAL_STATUS status = NalReceiveData(handle(), out.data(), &got, &eop);
    out.resize(status == NAL_SUCCESS ? got : 0);
    return status;
  }
  u32 FreeCbs() {
    u32 n = 0;
    EXPECT_EQ(NalGetTransmitResourceCount(handle(), &n), NAL_SUCCESS);
    return n;
  }
  NAL_BEXO_STATISTICS Statistics() {
    NAL_BEXO_STATISTICS s = {};
    EXPECT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(&s), sizeof(s)), NAL_SUCCESS);
    return s;
  }
};

TEST_F(BexoTxRx, FramesComeBackInEachLoopbackMode) {
  struct Case {
    const char* name;
    u32 mode;
    nlohmann::json params;
  };
  const Case cases[] = {
      {"mac", 1, nlohmann::json::object()},
      {"phy", 2, nlohmann::json::object()},
      {"external", 4, {{"loopback_plug", true}, {"link_partner", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartIn(c.mode, c.params);
    for (u32 n = 0; n < 5; n++) ASSERT_EQ(Send(Frame(n, 60 + 300 * n)), NAL_SUCCESS);
    for (u32 n = 0; n < 5; n++) {
      std::vector<u8> got;
      ASSERT_EQ(Receive(got), NAL_SUCCESS) << n;
      EXPECT_EQ(got, Frame(n, 60 + 300 * n)) << n;
    }
    std::vector<u8> none;
    EXPECT_EQ(Receive(none), NAL_NO_RECEIVE_PENDING);
    EXPECT_TRUE(model().TakeSentFrames().empty());
    CloseMachine();
  }
  // Without loopback the frames go out on the wire.
  StartIn(0);
  ASSERT_EQ(Send(Frame(1)), NAL_SUCCESS);
  std::vector<u8> none;
  EXPECT_EQ(Receive(none), NAL_NO_RECEIVE_PENDING);
  EXPECT_EQ(model().TakeSentFrames().size(), 1u);
}

TEST_F(BexoTxRx, FreeCbsReclaimedAndRefusedWhenTheUnitCompletesNothing) {
  StartIn(1);
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 8, 0), NAL_SUCCESS);
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  u32 ring = 0;
  ASSERT_EQ(NalGetTransmitDescriptorRingSize(handle(), &ring), NAL_SUCCESS);
  EXPECT_EQ(ring, 8u);
  // The unit completes every CB at once: all but the newest are reclaimed
  // and their bytes counted.
  const u32 free = FreeCbs();
  EXPECT_EQ(free, 6u);  // one kept back, the one the unit suspended on
  const u64 before = NalBexoRecord(handle())->Statistics.TransmittedBytes;
  for (u32 n = 0; n < 20; n++) ASSERT_EQ(Send(Frame(n, 200)), NAL_SUCCESS);
  EXPECT_EQ(FreeCbs(), 6u);
  EXPECT_EQ(NalBexoRecord(handle())->Statistics.TransmittedBytes - before, 19u * 200u);

  // A command unit that takes no command: the CBs stay queued, each lowers
  // the count, and a transmit needs more than two free.
  model().faults().Set("scb.command_never_taken");
  u32 queued = 0;
  while (FreeCbs() > 2) {
    NalTransmitData(handle(), Frame(queued).data(), 100, nullptr);
    queued++;
    ASSERT_LT(queued, 8u);
  }
  EXPECT_EQ(FreeCbs(), 2u);
  EXPECT_EQ(Send(Frame(9)), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(FreeCbs(), 2u);
}

TEST_F(BexoTxRx, TransmitAndConfirm) {
  StartIn(1);
  std::vector<u8> f = Frame(3);
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), f.data(), 100, 10, nullptr), NAL_SUCCESS);
  model().faults().Set("scb.command_never_taken");
  NalTransmitDataAndConfirm(handle(), f.data(), 100, 10, nullptr);  // resume stays in the byte
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), f.data(), 100, 10, nullptr), NAL_TIMEOUT_ERROR);
  // An oversized frame is refused before anything is queued.
  model().faults().Clear("scb.command_never_taken");
  std::vector<u8> big = Frame(1, 1600);
  NAL_BEXO_CB_ELEMENT* next = NalBexoRecord(handle())->CbToSend;
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), big.data(), 1600, 10, nullptr), NAL_PACKET_TOO_LARGE);
  EXPECT_EQ(NalBexoRecord(handle())->CbToSend, next);
}

TEST_F(BexoTxRx, ReceiveUnitRecoversAfterRunningOutOfRfds) {
  StartIn(1);
  ASSERT_EQ(NalSetReceiveUnit(handle(), FALSE), NAL_SUCCESS);
  ASSERT_EQ(NalAllocateReceiveResources(handle(), 4, 0), NAL_SUCCESS);
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings = {};
  NalGetLinkSettings(handle(), &settings);
  settings.LoopbackMode = 1;
  NalResetLink(handle(), &settings, nullptr);
  ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_INVALID_ADAPTER_HANDLE);

  // Six frames into four RFDs: the unit stops with no resources after the
  // fourth; the two others are dropped and counted.
  u32 n = 0;
  for (; n < 6; n++) ASSERT_EQ(Send(Frame(n)), NAL_SUCCESS);
  u32 ready = 0;
  ASSERT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 4u);
  EXPECT_EQ(model().stats().counters()[sim::bexo::kStatResourceDrops], 2u);
  // Each frame taken returns its RFD and restarts the unit: frames sent
  // from now on arrive behind the four, in order.
  std::vector<u8> got;
  for (u32 k = 0; k < 4; k++) {
    ASSERT_EQ(Receive(got), NAL_SUCCESS);
    EXPECT_EQ(got, Frame(k));
    ASSERT_EQ(Send(Frame(n + k)), NAL_SUCCESS);
  }
  for (u32 k = 0; k < 4; k++) {
    ASSERT_EQ(Receive(got), NAL_SUCCESS) << k;
    EXPECT_EQ(got, Frame(n + k));
  }
  EXPECT_EQ(Receive(got), NAL_NO_RECEIVE_PENDING);
}

TEST_F(BexoTxRx, ShortBuffersAndBadRfds) {
  StartIn(1);
  ASSERT_EQ(Send(Frame(1, 300)), NAL_SUCCESS);
  std::vector<u8> got;
  ASSERT_EQ(Receive(got, 50), NAL_SUCCESS);
  EXPECT_EQ(got.size(), 50u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), Frame(1, 300).begin()));
  EXPECT_EQ(Receive(got), NAL_NO_RECEIVE_PENDING);  // the RFD was consumed

  // RFDs the device completed with a bad count word.
  NAL_BEXO_ADAPTER* record = NalBexoRecord(handle());
  struct Case {
    u16 count;
    NAL_STATUS status;
    u32 bytes;
  };
  for (const Case c : {Case{0x8000 | 40, NAL_HARDWARE_FAILURE, 40},
                       Case{0xC000 | 0x3FFF, NAL_SUCCESS, 2048}}) {
    u8* rfd = record->RxToProcess->Rfd;
    const u16 complete = 0xA000;
    std::memcpy(rfd, &complete, 2);
    std::memcpy(rfd + 12, &c.count, 2);
    std::vector<u8> buffer(4096);
    u32 size = 4096;
    EXPECT_EQ(NalReceiveData(handle(), buffer.data(), &size, nullptr), c.status);
    EXPECT_EQ(size, c.bytes);
  }
}

TEST_F(BexoTxRx, PreloadedPacketsStartOverBeforeTheEndOfTheBuffer) {
  StartIn(1);
  // Two and a half packets: the third starts at the beginning again.
  std::vector<u8> buffer;
  for (u32 n = 0; n < 2; n++) {
    const std::vector<u8> f = Frame(n, 120);
    buffer.insert(buffer.end(), f.begin(), f.end());
  }
  buffer.resize(300, 0xEE);
  u32 count = 5;
  // The library refuses such a buffer; the module's own load wraps early.
  EXPECT_EQ(NalLoadPackets(handle(), 0, buffer.data(), 300, 120, &count), NAL_INVALID_PARAMETER);
  ASSERT_EQ(_NalBexoLoadPackets(handle(), 0, buffer.data(), 300, 120, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(_NalBexoTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 5u);
  std::vector<u8> got;
  for (u32 k = 0; k < 5; k++) {
    ASSERT_EQ(Receive(got), NAL_SUCCESS);
    EXPECT_EQ(got, Frame(k % 2, 120)) << k;
  }
  // A packet larger than the adapter takes, and one larger than the buffer.
  count = 1;
  EXPECT_EQ(_NalBexoLoadPackets(handle(), 0, buffer.data(), 3200, 1600, &count),
            NAL_INVALID_PARAMETER);
  count = 1;
  EXPECT_EQ(_NalBexoLoadPackets(handle(), 0, buffer.data(), 100, 120, &count),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
}

TEST_F(BexoTxRx, StatisticsDumpAccumulatesAndClears) {
  StartIn(1);
  for (u32 n = 0; n < 7; n++) ASSERT_EQ(Send(Frame(n)), NAL_SUCCESS);
  NAL_BEXO_STATISTICS s = Statistics();
  EXPECT_EQ(s.Counters[sim::bexo::kStatTransmitted], 7u);
  EXPECT_EQ(s.Counters[sim::bexo::kStatReceived], 7u);
  // The dump resets the device's counters; the module keeps the sums.
  for (u32 n = 0; n < 3; n++) ASSERT_EQ(Send(Frame(n)), NAL_SUCCESS);
  u8 small[183];
  EXPECT_EQ(NalGetAdapterStatistics(handle(), small, sizeof(small)), NAL_NOT_ENOUGH_SPACE);
  s = Statistics();
  EXPECT_EQ(s.Counters[sim::bexo::kStatTransmitted], 10u);
  EXPECT_EQ(model().stats().counters()[sim::bexo::kStatTransmitted], 0u);

  // A dump that never completes leaves the sums as they are.
  model().faults().Set("stats.dump_never_completes");
  ASSERT_EQ(Send(Frame(0)), NAL_SUCCESS);
  EXPECT_EQ(Statistics().Counters[sim::bexo::kStatTransmitted], 10u);
  model().faults().Clear("stats.dump_never_completes");

  // Receive errors are the hardware failures.
  model().faults().Set("rx.crc_errors");
  for (u32 n = 0; n < 4; n++) ASSERT_EQ(Send(Frame(n)), NAL_SUCCESS);
  EXPECT_EQ(NalGetHwStatFailures(handle()), 4u);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  EXPECT_EQ(Statistics().Counters[sim::bexo::kStatCrcErrors], 0u);
  EXPECT_EQ(NalBexoRecord(handle())->Statistics.TransmittedBytes, 0u);
}

TEST_F(BexoTxRx, RingRecordsAndSizes) {
  StartIn(0);
  u32 n = 0;
  ASSERT_EQ(NalGetReceiveDescriptorRingSize(handle(), &n), NAL_SUCCESS);
  EXPECT_EQ(n, 256u);
  ASSERT_EQ(NalGetTransmitDescriptorRingSize(handle(), &n), NAL_SUCCESS);
  EXPECT_EQ(n, 64u);
  NAL_BEXO_CB_ELEMENT cb = {};
  ASSERT_EQ(NalGetTransmitQueueInfo(handle(), reinterpret_cast<u8*>(&cb)), NAL_SUCCESS);
  EXPECT_EQ(cb.PhysicalAddress, NalBexoRecord(handle())->CbRing->PhysicalAddress);
  NAL_BEXO_RFD_ELEMENT rfd = {};
  ASSERT_EQ(NalGetReceiveQueueInfo(handle(), reinterpret_cast<u8*>(&rfd)), NAL_SUCCESS);
  EXPECT_EQ(rfd.Next, NalBexoRecord(handle())->RfdRing->Next);
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalFreeTransmitResources(handle()), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(NalGetTransmitDescriptorRingSize(handle(), &n), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalGetTransmitQueueInfo(handle(), reinterpret_cast<u8*>(&cb)), NAL_ADAPTER_START_REQUIRED);
}

// The RFD a receive hands back carries the end of the list, which leaves the
// one before it; the bytes of each frame taken are counted.
TEST_F(BexoTxRx, ReturnedRfdTakesTheEndOfListAndItsBytesAreCounted) {
  StartIn(1);
  NAL_BEXO_ADAPTER* record = NalBexoRecord(handle());
  NAL_BEXO_RFD_ELEMENT* first = record->RxToProcess;
  ASSERT_EQ(Send(Frame(1, 100)), NAL_SUCCESS);
  std::vector<u8> got;
  ASSERT_EQ(Receive(got), NAL_SUCCESS);
  u16 command = 0;
  std::memcpy(&command, first->Rfd + 2, 2);
  EXPECT_EQ(command, 0x8000);
  std::memcpy(&command, first->Previous->Rfd + 2, 2);
  EXPECT_EQ(command, 0) << "the end of the list moved on";
  EXPECT_EQ(record->Statistics.ReceivedBytes, 100u);
}

// A count that finds no complete RFD restarts a unit that ran out of them.
TEST_F(BexoTxRx, ReceiveCountRestartsAUnitWithoutResources) {
  StartIn(1);
  const u64 status = regs().Peek(NAL_BEXO_SCB_STATUS);
  regs().Poke(NAL_BEXO_SCB_STATUS, (status & ~0x3Cu) | NAL_BEXO_RU_NO_RESOURCES);
  u32 ready = 99;
  ASSERT_EQ(NalGetReceiveResourceCount(handle(), &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 0u);
  EXPECT_EQ(regs().Peek(NAL_BEXO_SCB_STATUS) & NAL_BEXO_RU_STATUS_MASK, NAL_BEXO_RU_READY);
}

// The confirmation polls the CB's complete bit as often as asked (the
// library gives 0 its default; the family routine takes it as it is): with
// no poll at all the transmit is not confirmed.
TEST_F(BexoTxRx, ConfirmWithoutPollsTimesOut) {
  StartIn(1);
  std::vector<u8> f = Frame(2);
  EXPECT_EQ(_NalBexoTransmitData(handle(), 0, f.data(), 100, 0, nullptr), NAL_TRANSMIT_TIMEOUT);
  EXPECT_EQ(_NalBexoTransmitData(handle(), 0, f.data(), 100, 1, nullptr), NAL_SUCCESS);
}

// The hardware failures are both receive error counters together.
TEST_F(BexoTxRx, HwStatFailuresAddBothErrorCounters) {
  StartIn(1);
  for (int i = 0; i < 2; i++) model().stats().Count(sim::bexo::kStatCrcErrors);
  for (int i = 0; i < 3; i++) model().stats().Count(sim::bexo::kStatAlignmentErrors);
  model().stats().Count(12);
  EXPECT_EQ(NalGetHwStatFailures(handle()), 5u);
}

}  // namespace
}  // namespace bexo_txrx_test
}  // namespace bexomodule

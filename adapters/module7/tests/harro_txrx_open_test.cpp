// The Harro transmit and receive path through the module's open (transmit
// and receive only) and start: the queues the start sets up carry frames in
// MAC loopback, through an external plug and to a connected adapter,
// compared byte for byte, through the public operations; two PFs each
// transmit on their queue 0.
#include <algorithm>
#include <vector>

#include "family_fixture.h"
#include "harro_common.h"
#include "harro_family.h"
#include "harro_i.h"
#include "harro_txrx.h"
#include "nalapi.h"
#include "sim/models/harro_txrx.h"

namespace {

class HarroTxrxOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  void Up(nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = nalids::harro::kHarroBC[0];
    StartMachine(params);
    ASSERT_EQ(Open(NAL_HARRO_INIT_TXRX), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  }
  harro_hw* hw() { return _NalHarroGetHw(handle()); }

  static std::vector<u8> Broadcast(u32 size) {
    std::vector<u8> frame(size);
    for (u32 i = 0; i < size; i++) frame[i] = static_cast<u8>(size + i * 31);
    for (int i = 0; i < 6; i++) frame[i] = 0xFF;  // the promiscuous mode the start sets takes it
    return frame;
  }
  // The first frame waiting on queue 0 of `h`.
  static std::vector<u8> ReceiveOne(NAL_ADAPTER_HANDLE h) {
    u32 ready = 0;
    EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h, 0, &ready), NAL_SUCCESS);
    if (ready == 0) return {};
    std::vector<u8> got(10000);
    u32 got_size = static_cast<u32>(got.size());
    EXPECT_EQ(NalReceiveDataOnQueue(h, 0, got.data(), &got_size, nullptr), NAL_SUCCESS);
    got.resize(got_size);
    return got;
  }

  // Frames of several sizes sent on queue 0 and received on queue 0.
  void RoundTrip() {
    for (u32 size : {60u, 1514u, 9000u}) {
      SCOPED_TRACE(size);
      std::vector<u8> frame(size);
      for (u32 i = 0; i < size; i++) frame[i] = static_cast<u8>(size + i * 31);
      frame[0] = 0xFF;  // broadcast: the promiscuous mode the start sets takes it
      for (int i = 1; i < 6; i++) frame[i] = 0xFF;
      ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), size, 100, nullptr),
                NAL_SUCCESS);
      u32 ready = 0;
      ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
      ASSERT_EQ(ready, 1u);
      std::vector<u8> got(10000);
      u32 got_size = static_cast<u32>(got.size());
      ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &got_size, nullptr), NAL_SUCCESS);
      got.resize(got_size);
      EXPECT_EQ(got, frame);
    }
  }
};

TEST_F(HarroTxrxOpen, FramesInMacLoopback) {
  Up();
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  RoundTrip();
}

TEST_F(HarroTxrxOpen, FramesThroughThePlug) {
  Up({{"loopback_plug", true}});
  sim::Clock::Get().SleepForUs(500'000);  // the link up
  RoundTrip();
}

// Each PF's queue 0 is its own: both PFs' transmits complete and come back.
TEST_F(HarroTxrxOpen, TwoPfsTransmit) {
  Up({{"functions", 2}});
  ASSERT_EQ(Open(NAL_HARRO_INIT_TXRX, 1), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(function_handle(1)), NAL_SUCCESS);
  for (u32 f : {0u, 1u}) {
    SCOPED_TRACE(f);
    NAL_ADAPTER_HANDLE h = function_handle(f);
    ASSERT_EQ(harro_aq_set_mac_loopback(_NalHarroGetHw(h), true, nullptr), HARRO_SUCCESS);
    std::vector<u8> frame = Broadcast(200 + f);
    ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), static_cast<u32>(frame.size()),
                                               100, nullptr),
              NAL_SUCCESS);
    // Broadcasts reach every PF's VSI: the frame is among those waiting.
    std::vector<std::vector<u8>> waiting;
    for (std::vector<u8> got = ReceiveOne(h); !got.empty(); got = ReceiveOne(h)) {
      waiting.push_back(got);
    }
    EXPECT_NE(std::find(waiting.begin(), waiting.end(), frame), waiting.end());
  }
}

// Two adapters whose ports are wired together exchange a frame each way.
TEST_F(HarroTxrxOpen, ConnectedAdaptersExchangeFrames) {
  const sim::PciAddress peer_at{0, 0x21, 0, 0};
  sim::HarroDevice* peer = nullptr;
  nlohmann::json params = {{"device_id", nalids::harro::kHarroBC[0]}};
  StartMachine(params, [&](sim::SimMachine& m) {
    sim::Params p(params, sim::kHarroModel);
    peer = static_cast<sim::HarroDevice*>(
        &m.AddModel(std::make_unique<sim::HarroDevice>(peer_at, p)));
    sim::harro::ConnectPorts(model(), 0, *peer, 0);
  });
  ASSERT_EQ(Open(NAL_HARRO_INIT_TXRX), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE other = nullptr;
  ASSERT_EQ(NalInitializeAdapter(naltest::LocationOf(peer_at), nullptr, &other,
                                 NAL_HARRO_INIT_TXRX),
            NAL_SUCCESS);
  EXPECT_EQ(NalStartAdapter(other), NAL_SUCCESS);
  sim::Clock::Get().SleepForUs(500'000);  // both links up
  std::vector<u8> there = Broadcast(300), back = Broadcast(400);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, there.data(),
                                             static_cast<u32>(there.size()), 100, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(ReceiveOne(other), there);
  EXPECT_EQ(ReceiveOne(handle()), std::vector<u8>{}) << "nothing came back";
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirm(other, 0, back.data(),
                                             static_cast<u32>(back.size()), 100, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(ReceiveOne(handle()), back);
  NalReleaseAdapter(other);
}

}  // namespace

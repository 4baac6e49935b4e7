// The Harro transmit and receive path through the module's open (transmit
// and receive only) and start: the queues the start sets up carry frames in
// MAC loopback and through an external plug, compared byte for byte, through
// the public operations.
#include <vector>

#include "family_fixture.h"
#include "harro_common.h"
#include "harro_family.h"
#include "harro_i.h"
#include "harro_txrx.h"
#include "nalapi.h"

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

}  // namespace

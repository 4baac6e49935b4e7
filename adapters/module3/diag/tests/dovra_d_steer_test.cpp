// Receive steering and pool transmit on a simulated DovraB that the
// library's filter and Quepart tests rest on: Streamsort filters of plain
// (not tunnelled) IPv4 flows in signature and in perfect mode, programmed
// through the module and matched by the model on received frames; the
// pools' transmit enables with and without VFs.
#include <mutex>
#include <vector>

#include "dovra_d_fixture.h"
#include "dovra_i_filters.h"
#include "nalapi_feat.h"
#include "nalos.h"
#include "zarodiag.h"

namespace dovradiag {
namespace {

// One flow: IPv4 addresses and ports in host order, TCP or UDP.
struct Flow {
  u32 source, destination;
  u16 source_port, destination_port;
  bool udp;
};

// A frame of the flow to `station`, untagged.
std::vector<u8> FrameOf(const u8 (&station)[6], const Flow& f) {
  std::vector<u8> frame(64, 0);
  std::copy(station, station + 6, frame.begin());
  frame[6] = 0x02;
  frame[12] = 0x08;
  frame[14] = 0x45;
  frame[17] = 46;  // total length
  frame[22] = 64;
  frame[23] = f.udp ? 17 : 6;
  const auto put32 = [&frame](size_t at, u32 v) {
    for (int i = 0; i < 4; i++) frame[at + i] = static_cast<u8>(v >> (24 - 8 * i));
  };
  put32(26, f.source);
  put32(30, f.destination);
  frame[34] = static_cast<u8>(f.source_port >> 8);
  frame[35] = static_cast<u8>(f.source_port);
  frame[36] = static_cast<u8>(f.destination_port >> 8);
  frame[37] = static_cast<u8>(f.destination_port);
  return frame;
}

// A DovraB opened for traffic and started as the library's tests start it.
class DovraStartedTest : public DovraDiagTest {
 protected:
  void SetUp() override {
    DovraDiagTest::SetUp();
    OpenDevice(nalids::dovra::kBBackplane[0], {}, kTxRx);
    ZARO_TXRX_PARAMETERS params = {};
    params.IgnoreLinkStatus = 1;
    ASSERT_EQ(_ZaroStartAdapterForTest(node(), &params, nullptr, 1), NAL_SUCCESS);
  }
};

class DovraSteerTest : public DovraStartedTest, public testing::WithParamInterface<u8> {
 protected:
  void SetUp() override {
    DovraStartedTest::SetUp();
    NalSetRxDescriptorType(handle(), 1);
    for (u32 q = 0; q < 4; q++) ASSERT_EQ(NalSetCurrentRxQueue(handle(), q), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
    NalReadAdapterMacAddress(handle(), station_);
    port().SetFrameCounter([this](bool transmit, uint32_t queue, std::span<const uint8_t>) {
      std::lock_guard lock(mu_);
      if (!transmit) stored_.push_back(queue);
    });
  }
  // The queue the model stores the flow's frame on (-1: not stored).
  int QueueOf(const Flow& f) {
    {
      std::lock_guard lock(mu_);
      stored_.clear();
    }
    const std::vector<u8> frame = FrameOf(station_, f);
    if (!port().ReceiveFrame(frame)) return -2;
    std::lock_guard lock(mu_);
    return stored_.size() == 1 ? static_cast<int>(stored_[0]) : -1;
  }
  u8 station_[6] = {};
  std::mutex mu_;
  std::vector<u32> stored_;
};

TEST_P(DovraSteerTest, StreamsortFiltersSteerTheirFlows) {
  const Flow tcp{0x0A000001, 0x0A000002, 1000, 2000, false};
  const Flow udp{0x0A000003, 0x0A000004, 3000, 4000, true};
  const Flow other{0x0A000005, 0x0A000006, 5000, 6000, false};
  std::vector<NAL_STREAMSORT_FILTER> entries(
      NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_STREAMSORT));
  ASSERT_GT(entries.size(), 2u);
  for (NAL_STREAMSORT_FILTER& e : entries) e.Action = 0xFF;  // neither add nor remove
  const auto fill = [](NAL_STREAMSORT_FILTER& e, const Flow& f, u8 queue) {
    e.SourceAddress[NAL_STREAMSORT_IPV4_WORD] = f.source;
    e.DestinationAddress[NAL_STREAMSORT_IPV4_WORD] = f.destination;
    e.SourcePort = f.source_port;
    e.DestinationPort = f.destination_port;
    e.FlexBytes = 0x0800;
    e.FlowType = f.udp ? 1 : 0;
    e.Queue = queue;
    e.Action = 0;
  };
  fill(entries[0], tcp, 2);
  fill(entries[1], udp, 3);
  NAL_STREAMSORT_FILTER_CONFIG config = {};
  config.Filters = entries.data();
  config.PerfectMatch = GetParam();
  config.Reinitialize = 1;
  ASSERT_EQ(NalSetStreamsortFilters(handle(), &config, TRUE), NAL_SUCCESS);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  NalDelayMicroseconds(10);  // a signature add is not polled for
  (void)NalReadMacRegister32Value(handle(), 0xEE2C);
  ASSERT_EQ(port().streamsort_filters().size(), 2u);

  EXPECT_EQ(QueueOf(tcp), 2);
  EXPECT_EQ(QueueOf(udp), 3);
  // Another flow, the TCP flow's addresses as UDP, and the TCP flow with
  // another destination port match no filter: the default queue.
  EXPECT_EQ(QueueOf(other), 0);
  EXPECT_EQ(QueueOf({tcp.source, tcp.destination, tcp.source_port, tcp.destination_port, true}),
            0);
  EXPECT_EQ(QueueOf({tcp.source, tcp.destination, tcp.source_port, 2001, false}), 0);

  // Disabled, the table is empty and the flows stay on the default queue.
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(QueueOf(tcp), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DovraSteerTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<u8>& info) {
                           return info.param == 1 ? "Perfect" : "Signature";
                         });

// The pools' transmit enables (0x8110/0x8114) hold a pool's frames back
// only while the function's VFs are enabled: without VFs (the Quepart
// set-up) every pool is the PF's own and sends.
class DovraPoolSendTest : public DovraStartedTest {
 protected:
  void SetUp() override {
    DovraStartedTest::SetUp();
    port().SetLoopbackPlug(true);
  }
  // Whether a broadcast frame sent from queue 0 (pool 0) left the port: it
  // comes back through the plug.
  bool Leaves() {
    const auto back = [this] {
      const auto c = port().dma_counters();
      return c.rx_frames + c.rx_missed + c.rx_filtered;
    };
    const u64 before = back();
    std::vector<u8> frame(64, 0);
    std::fill(frame.begin(), frame.begin() + 6, 0xFF);
    frame[6] = 0x02;
    frame[12] = 0x08;
    NalTransmitDataAndConfirm(handle(), frame.data(), static_cast<u32>(frame.size()), 100,
                              nullptr);
    NalDelayMilliseconds(1);
    return back() > before;
  }
};

TEST_F(DovraPoolSendTest, TransmitEnablesGateOnlyWithVfs) {
  ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
  ASSERT_EQ(regs().Read(0x8110, 4), 0u);
  EXPECT_TRUE(Leaves()) << "pools without VFs";
  ASSERT_EQ(NalSetQuepartMode(handle(), FALSE), NAL_SUCCESS);

  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  regs().Write(0x8110, 4, 0);
  EXPECT_FALSE(Leaves()) << "VFs on, pool 0 may not send";
  regs().Write(0x8110, 4, 1);
  EXPECT_TRUE(Leaves()) << "VFs on, pool 0 may send";
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 0, FALSE), NAL_SUCCESS);
}

}  // namespace
}  // namespace dovradiag

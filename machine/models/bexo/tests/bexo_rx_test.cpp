// The Bexo model's receive unit, frame routing and statistics at the
// register level: RFDs filled along their links until EL, the address
// filter, MAC and PHY loopback and the wire to a second adapter, the count
// capped at the RFD's size, and the dump-and-reset of the counters.
#include <vector>

#include "bexo_model.h"

namespace bexomodel {
namespace bexo_rx_test {
namespace {

using namespace sim::bexo;

constexpr uint32_t kRfdBytes = 2064;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

class BexoRx : public BexoModelTest {
 protected:
  // A list of n RFDs of `size` data bytes, EL on the last.
  std::vector<Block> Rfds(uint32_t n, uint16_t size = 2048) {
    std::vector<Block> rfds;
    for (uint32_t i = 0; i < n; i++) rfds.push_back(Dma(kRfdBytes));
    for (uint32_t i = 0; i < n; i++) {
      Put16(rfds[i].host + 2, i + 1 == n ? kRfdEndOfList : 0);
      Put32(rfds[i].host + 4, static_cast<uint32_t>(rfds[(i + 1) % n].phys));
      Put32(rfds[i].host + 8, 0xFFFFFFFF);
      Put16(rfds[i].host + 14, size);
    }
    return rfds;
  }
  void Scb(uint8_t command, uint32_t pointer) {
    Write(kScbPointer, 4, pointer);
    Write8(kScbCommand, command);
  }
  // Runs a CB list on the command unit: IA set-up with the station, a
  // configure with the map, then one transmit per frame, EL on the last.
  void Send(const std::vector<std::vector<uint8_t>>& frames, uint8_t loopback_field,
            bool promiscuous = false, sim::BexoDevice* device = nullptr) {
    sim::BexoDevice& d = device != nullptr ? *device : *device_;
    std::vector<Block> cbs;
    for (size_t i = 0; i < frames.size() + 2; i++) cbs.push_back(Dma(2048));
    for (size_t i = 0; i < cbs.size(); i++) {
      uint8_t* cb = cbs[i].host;
      const bool last = i + 1 == cbs.size();
      if (!last) Put32(cb + 4, static_cast<uint32_t>(cbs[i + 1].phys));
      uint16_t command = 0;
      if (i == 0) {
        command = kCbIaSetup;
        std::memcpy(cb + 8, d.config().mac.data(), 6);
      } else if (i == 1) {
        command = kCbConfigure;
        cb[8 + 10] = static_cast<uint8_t>(loopback_field << 6);
        cb[8 + 15] = promiscuous ? 1 : 0;
      } else {
        const auto& f = frames[i - 2];
        command = kCbTransmit;
        Put32(cb + 8, 0xFFFFFFFF);
        Put16(cb + 12, static_cast<uint16_t>(f.size() | 0x8000));
        std::memcpy(cb + 16, f.data(), f.size());
      }
      if (last) command |= kCbEndOfList;
      Put16(cb + 2, command);
    }
    d.registers().Write(kScbPointer, 4, cbs[0].phys);
    d.registers().Write(kScbCommand, 1, kCuStart);
  }
  std::vector<uint8_t> Frame(const sim::MacAddress& to, uint8_t fill, uint32_t length = 80) {
    std::vector<uint8_t> f(length, fill);
    std::memcpy(f.data(), to.data(), 6);
    return f;
  }
};

TEST_F(BexoRx, FillsRfdsAlongTheLinksAndStopsAtTheEndOfTheList) {
  std::vector<Block> rfds = Rfds(3);
  Scb(kRuStart, static_cast<uint32_t>(rfds[0].phys));
  EXPECT_EQ(Read8(kScbStatus) & kRuMask, kRuReady);
  const sim::MacAddress me = device_->config().mac;
  Send({Frame(me, 1, 60), Frame(me, 2, 1518), Frame(me, 3, 200), Frame(me, 4)}, 1);
  for (uint32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const uint32_t length = i == 0 ? 60 : i == 1 ? 1518 : 200;
    EXPECT_EQ(Get16(rfds[i].host), kRfdComplete | kRfdOk);
    EXPECT_EQ(Get16(rfds[i].host + 12), length | kRfdEof | kRfdFilled);
    EXPECT_EQ(rfds[i].host[16 + 6], i + 1);
    EXPECT_EQ(std::memcmp(rfds[i].host + 16, me.data(), 6), 0);
  }
  // The fourth found no RFD: no resources, counted as a drop.
  EXPECT_EQ(Read8(kScbStatus) & kRuMask, kRuNoResources);
  EXPECT_EQ(Read8(kScbAck) & (kAckFr | kAckRnr), kAckFr | kAckRnr);
  EXPECT_EQ(device_->stats().counters()[kStatResourceDrops], 1u);
  EXPECT_EQ(device_->stats().counters()[kStatReceived], 3u);
  EXPECT_EQ(device_->stats().counters()[kStatTransmitted], 4u);
  // Abort makes the unit idle.
  Scb(kRuStart, static_cast<uint32_t>(rfds[0].phys));
  Scb(kRuAbort, 0);
  EXPECT_EQ(Read8(kScbStatus) & kRuMask, kRuIdle);
}

TEST_F(BexoRx, TheAddressFilterAndTheCountCappedAtTheRfdSize) {
  std::vector<Block> rfds = Rfds(4, 100);
  Scb(kRuStart, static_cast<uint32_t>(rfds[0].phys));
  const sim::MacAddress me = device_->config().mac;
  const sim::MacAddress other = {0x02, 0, 0, 0, 0, 9};
  const sim::MacAddress broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Send({Frame(other, 1), Frame(broadcast, 2), Frame(me, 3, 300)}, 1);
  EXPECT_EQ(rfds[0].host[16 + 6], 2);  // the other station's frame was not taken
  EXPECT_EQ(Get16(rfds[1].host + 12), 100 | kRfdEof | kRfdFilled);
  EXPECT_EQ(rfds[1].host[16 + 99], 3);
  EXPECT_EQ(rfds[1].host[16 + 100], 0);  // nothing past the RFD's data
  // Promiscuous: every frame.
  Send({Frame(other, 4)}, 1, true);
  EXPECT_EQ(rfds[2].host[16 + 6], 4);
}

TEST_F(BexoRx, RoutesByPhyLoopbackAndOverTheWire) {
  std::vector<Block> rfds = Rfds(2);
  Scb(kRuStart, static_cast<uint32_t>(rfds[0].phys));
  const sim::MacAddress me = device_->config().mac;
  // No loopback: out on the (unconnected) wire.
  Send({Frame(me, 1)}, 0);
  EXPECT_EQ(Get16(rfds[0].host), 0);
  EXPECT_EQ(device_->TakeSentFrames().size(), 1u);
  // The PHY's loopback bit.
  PhyWrite(0, 0x4000);
  Send({Frame(me, 2)}, 0);
  EXPECT_EQ(rfds[0].host[16 + 6], 2);
  PhyWrite(0, 0x3100);

  // A second adapter on the wire: its frame waits until this adapter's next
  // SCB access takes it.
  sim::Params params(json_, "bexo");
  auto& peer = static_cast<sim::BexoDevice&>(machine_->AddModel(
      std::make_unique<sim::BexoDevice>(sim::PciAddress{0, 0, 0x15, 0}, params)));
  sim::BexoDevice::ConnectWire(device_, &peer);
  Send({Frame(me, 7)}, 0, false, &peer);
  EXPECT_EQ(Get16(rfds[1].host), 0);
  (void)Read8(kScbStatus);
  EXPECT_EQ(rfds[1].host[16 + 6], 7);
  sim::BexoDevice::ConnectWire(device_, nullptr);
}

TEST_F(BexoRx, DumpAndResetWritesTheCountersAndTheCompletionWord) {
  const sim::MacAddress me = device_->config().mac;
  std::vector<Block> rfds = Rfds(8);
  Scb(kRuStart, static_cast<uint32_t>(rfds[0].phys));
  Send({Frame(me, 1), Frame(me, 2)}, 1);
  Block area = Dma(184);
  Scb(kCuDumpAddress, static_cast<uint32_t>(area.phys));
  Scb(kCuDumpReset, 0);
  EXPECT_EQ(Get32(area.host + 4 * kStatTransmitted), 2u);
  EXPECT_EQ(Get32(area.host + 4 * kStatReceived), 2u);
  EXPECT_EQ(Get32(area.host + 64), kStatisticsComplete);
  // The counters start again from 0.
  Put32(area.host + 64, 0);
  Scb(kCuDumpReset, 0);
  EXPECT_EQ(Get32(area.host + 4 * kStatTransmitted), 0u);
  EXPECT_EQ(Get32(area.host + 64), kStatisticsComplete);

  device_->faults().Set("stats.dump_never_completes");
  Put32(area.host + 64, 0);
  Scb(kCuDumpReset, 0);
  EXPECT_EQ(Get32(area.host + 64), 0u);
  device_->faults().Clear("stats.dump_never_completes");

  // rx.crc_errors counts the frames as CRC errors.
  device_->faults().Set("rx.crc_errors");
  Send({Frame(me, 3)}, 1);
  Scb(kCuDumpReset, 0);
  EXPECT_EQ(Get32(area.host + 4 * kStatCrcErrors), 1u);
  EXPECT_EQ(Get32(area.host + 4 * kStatReceived), 0u);
}

}  // namespace
}  // namespace bexo_rx_test
}  // namespace bexomodel

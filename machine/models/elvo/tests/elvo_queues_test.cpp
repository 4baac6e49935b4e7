// The Elvo model's queue-pair engine at register level: the control QP
// context and status bits, control WQEs and their CQEs and events, CQ
// arming and credits, send and receive WQEs through the PHY loopback, the
// receive filter, the statistics counters and the queue faults. Rings and
// blocks live in the machine's DMA arena; the test plays the host.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "sim/description.h"
#include "sim/models/elvo.h"
#include "sim/models/elvo_queues.h"
#include "sim/params.h"

namespace elvomodel {
namespace elvo_queues_test {
namespace {

using namespace sim::elvo;

struct Block {
  uint8_t* host = nullptr;
  uint64_t phys = 0;
  uint32_t Word(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, host + 4 * i, 4);
    return v;
  }
  void SetWord(uint32_t i, uint32_t v) { std::memcpy(host + 4 * i, &v, 4); }
};

uint32_t Lo(uint64_t v) {
  return static_cast<uint32_t>(v);
}
uint32_t Hi(uint64_t v) {
  return static_cast<uint32_t>(v >> 32);
}

class ElvoQueueModel : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    machine_ = sim::BuildMinimalMachine();
    sim::Params params(json_, "elvo");
    device_ = &static_cast<sim::ElvoDevice&>(machine_->AddModel(
        std::make_unique<sim::ElvoDevice>(sim::PciAddress{0, 0, 0x18, 0}, params)));
    port_ = GetParam();
    base_ = port_ == 1 ? 18 : 16;
    control_slot_ = 0;
  }
  Block Dma(uint32_t size) {
    Block b;
    void* host = nullptr;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &host, &b.phys));
    b.host = static_cast<uint8_t*>(host);
    return b;
  }
  void Window(uint32_t offset, uint32_t value) { device_->window(port_).Write(offset, 4, value); }
  uint32_t Status() { return device_->ReadIndexed(CqpStatus(port_)); }
  // Control WQE into the next control slot, then its doorbell.
  void Control(std::array<uint32_t, 16> wqe) {
    std::memcpy(control_ring_.host + 64 * (control_slot_++ % 32), wqe.data(), 64);
    Window(kWorkDoorbell, port_ | 0x800000 | 1u << 24);
  }
  void ArmCq(uint32_t id, uint32_t count) { Window(kCqDoorbell, id | count << 16 | 0x20000000); }
  // Brings the port's control QP, control CQ (armed, 32 credits), event
  // queue, NIC CQ (armed, 66 credits) and NIC QP up as a host would.
  void BringUp() {
    control_ring_ = Dma(2048);
    Block context = Dma(16);
    context.SetWord(0, 0x400);
    context.SetWord(2, Lo(control_ring_.phys));
    context.SetWord(3, Hi(control_ring_.phys));
    device_->WriteIndexed(CqpContextHigh(port_), Hi(context.phys));
    device_->WriteIndexed(CqpContextLow(port_), Lo(context.phys));
    control_cq_ = Dma(1024);
    Control({3 | 0x400 | 32u << 16, port_ << 16 | port_, 0xAAAA, 0, 0, 0, Lo(control_cq_.phys),
             Hi(control_cq_.phys), Lo(kControlContext), Hi(kControlContext)});
    ArmCq(port_, 32);
    events_ = Dma(256);
    Control({22 | 0x4000 | port_ << 8, 32, 0xBBBB, 0, 0, 0, Lo(events_.phys), Hi(events_.phys)});
    ArmCq(port_, 1);  // each CQE taken is answered
    nic_cq_ = Dma(66 * 16);
    Control({3 | 0x400 | 66u << 16, port_ << 16 | base_, 0xCCCC, 0, 0, 0, Lo(nic_cq_.phys),
             Hi(nic_cq_.phys), Lo(kNicContext), Hi(kNicContext)});
    ArmCq(port_, 1);
    send_ = Dma(2048);
    receive_ = Dma(2048);
    Block qp = Dma(24);
    qp.SetWord(0, 0x500 | port_ << 12);
    qp.SetWord(2, Lo(send_.phys));
    qp.SetWord(3, Hi(send_.phys));
    qp.SetWord(4, Lo(receive_.phys));
    qp.SetWord(5, Hi(receive_.phys));
    Control({0x258000, base_, 0xDDDD, 0, 0, 0, Lo(qp.phys), Hi(qp.phys)});
    ArmCq(port_, 1);
    ArmCq(base_, 66);
  }
  // Units on, the filter open for broadcasts, PHY loopback on.
  void OpenPath() {
    const uint32_t p = PortBlock(port_);
    device_->WriteIndexed(kTxEnable + p, 1);
    device_->WriteIndexed(kRxEnable + p, 1);
    device_->WriteIndexed(kFilterPortOn, 1u << port_);
    device_->WriteIndexed(kFilterBroadcast, 1u << port_);
    const uint32_t address = device_->phy().BusAddress(port_) << 23 | 4u << 18 | 2u << 16;
    device_->WriteIndexed(kMdio, address | 0xC000);
    device_->WriteIndexed(kMdio, 1u << 28 | address | 0x4000);
    ASSERT_TRUE(device_->phy().PhyLoopback(port_));
  }
  void PostReceive(uint32_t slot, const Block& buffer, uint32_t size) {
    uint32_t wqe[16] = {size, 0, Lo(buffer.phys), Hi(buffer.phys)};
    std::memcpy(receive_.host + 64 * slot, wqe, 64);
  }
  void Send(uint32_t slot, const Block& buffer, uint32_t length) {
    uint32_t wqe[16] = {0x80000000u, length, 0, length << 16, 0, 0, Lo(buffer.phys), Hi(buffer.phys)};
    std::memcpy(send_.host + 64 * slot, wqe, 64);
    Window(kWorkDoorbell, base_ | 0x800000 | 1u << 24);
  }
  uint32_t NicCqe(uint32_t slot) { return nic_cq_.Word(slot * 4 + 3); }
  uint32_t Stat(uint32_t reg) { return device_->ReadIndexed(reg + PortBlock(port_)); }

  // CQ contexts above 4 GiB, so that both words count.
  static constexpr uint64_t kControlContext = 0x0000123480001000ull;
  static constexpr uint64_t kNicContext = 0x0000567880002000ull;
  nlohmann::json json_ = nlohmann::json::object();
  std::unique_ptr<sim::SimMachine> machine_;
  sim::ElvoDevice* device_ = nullptr;
  uint32_t port_ = 0, base_ = 16;
  Block control_ring_, control_cq_, events_, nic_cq_, send_, receive_;
  uint32_t control_slot_ = 0;
};

// The status bits follow the context and the creations; each control CQE
// echoes its WQE's context, and an event names the control CQ only while it
// is armed.
TEST_P(ElvoQueueModel, ControlQueuePairBringUp) {
  BringUp();
  EXPECT_EQ(Status() & 0xB00, 0xB00u);
  struct Cqe {
    uint32_t context;
    uint32_t opcode;
  } cqes[] = {{0xBBBB, 22}, {0xCCCC, 3}, {0xDDDD, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(control_cq_.Word(8 * i + 2), cqes[i].context) << i;
    EXPECT_EQ(control_cq_.Word(8 * i + 6), 0u) << i;
    EXPECT_EQ(control_cq_.Word(8 * i + 7), 0x80000100u | cqes[i].opcode) << i;
  }
  EXPECT_EQ(control_cq_.Word(8 * 3 + 7), 0u) << "the control CQ's own creation writes no CQE";
  // Events: none for the event queue's creation; one for the NIC CQ and one
  // for the QP (each after the host armed the CQ again).
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events_.Word(2 * i), Lo(kControlContext >> 0)) << i;
    EXPECT_EQ(events_.Word(2 * i + 1), Hi(kControlContext) | 0x80000000u) << i;
  }
  EXPECT_EQ(events_.Word(5), 0u);
  EXPECT_TRUE(device_->queues().QpExists(port_));
  EXPECT_EQ(device_->queues().CqCredits(port_, base_), 66u);
}

// Without a new arm the next CQE posts no event; arming while it is still
// unanswered posts one at once.
TEST_P(ElvoQueueModel, EventsFollowArming) {
  BringUp();
  Control({0x50002, base_, 0xEEEE, 0, 0, 0, 0, 0});  // destroy the QP, CQ armed: event 2
  Control({0x258000, 99, 0xFFFF, 0, 0, 0, 0, 0});    // bad context: CQE with an error, no event
  EXPECT_EQ(control_cq_.Word(8 * 4 + 6), 3u) << "no CQ of that id";
  EXPECT_EQ(events_.Word(2 * 3 + 1), 0u) << "not armed";
  ArmCq(port_, 1);  // answers one CQE; one is still unanswered
  EXPECT_EQ(events_.Word(2 * 3 + 1), Hi(kControlContext) | 0x80000000u);
  EXPECT_FALSE(device_->queues().QpExists(port_));
}

TEST_P(ElvoQueueModel, ControlFaults) {
  struct Case {
    const char* fault;
    uint64_t value;
    uint32_t status;     // status bits after the bring-up
    uint32_t qp_error;   // word 6 of the QP's CQE
    uint32_t qp_word7;   // word 7 of the QP's CQE
  } cases[] = {
      {"queues.status_stuck", kStatusEqReady, 0x300, 0, 0x80000100},
      {"queues.cqe_error", 1, 0xB00, 0x10, 0x80000100},
      {"queues.cqe_missing", 1, 0xB00, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SetUp();
    device_->faults().Set(c.fault, c.value);
    BringUp();
    EXPECT_EQ(Status() & 0xB00, c.status);
    EXPECT_EQ(control_cq_.Word(8 * 2 + 6), c.qp_error);
    EXPECT_EQ(control_cq_.Word(8 * 2 + 7), c.qp_word7);
  }
  SetUp();
  device_->faults().Set("queues.status_stuck", kStatusQpReady);
  BringUp();
  EXPECT_EQ(Status() & kStatusQpReady, 0u) << "the bit alone is stuck";
}

// A frame sent in PHY loopback fills the next posted receive buffer: a send
// CQE, then a receive CQE; the statistics count it once each way.
TEST_P(ElvoQueueModel, SendAndReceiveThroughThePhyLoopback) {
  BringUp();
  OpenPath();
  Block frame = Dma(2048), rx0 = Dma(4096), rx1 = Dma(4096), rx2 = Dma(4096);
  std::memset(frame.host, 0xFF, 6);
  for (uint32_t i = 6; i < 100; ++i) frame.host[i] = static_cast<uint8_t>(i);
  PostReceive(0, rx0, 4096);
  PostReceive(1, rx1, 80);
  PostReceive(2, rx2, 4096);
  Window(kWorkDoorbell, base_ | 2u << 24);  // two receive WQEs handed over
  Send(0, frame, 100);
  EXPECT_EQ(NicCqe(0), 0x81000000u | 100) << "the send";
  EXPECT_EQ(NicCqe(1), 0x80000000u | 100) << "the receive";
  EXPECT_EQ(std::memcmp(rx0.host, frame.host, 100), 0);
  Send(1, frame, 100);  // into the 80-byte buffer: cut, error 1
  EXPECT_EQ(NicCqe(3), 0x80010000u | 80);
  Send(2, frame, 100);  // no receive WQE handed over: missed
  EXPECT_EQ(NicCqe(4), 0x81000000u | 100);
  EXPECT_EQ(NicCqe(5), 0u);
  EXPECT_EQ(Stat(0x2118), 3u);
  EXPECT_EQ(Stat(0x2100), 300u);
  EXPECT_EQ(Stat(0x2180), 1u);
  EXPECT_EQ(Stat(0x2154), 1u);
  EXPECT_EQ(Stat(0x2188), 1u);
  EXPECT_EQ(Stat(0x213C), 300u);
  EXPECT_EQ(Stat(0x2118), 0u) << "clear on read";

  // The filter closed for broadcasts: refused and counted as such.
  device_->WriteIndexed(kFilterBroadcast, 0);
  Window(kWorkDoorbell, base_ | 1u << 24);
  Send(3, frame, 100);
  EXPECT_EQ(Stat(0x2174), 1u);
  EXPECT_EQ(device_->queues().ReceivesPosted(port_), 1u);
  // The transmit enable off: completed, nothing sent.
  device_->WriteIndexed(kTxEnable + PortBlock(port_), 0);
  EXPECT_EQ(Stat(0x2118), 1u) << "the refused frame was sent";
  const size_t sent = device_->queues().Sent().size();
  Send(4, frame, 100);
  EXPECT_EQ(device_->queues().Sent().size(), sent);
  EXPECT_EQ(Stat(0x2118), 0u);
}

TEST_P(ElvoQueueModel, FrameFaults) {
  BringUp();
  OpenPath();
  Block frame = Dma(2048), rx = Dma(4096);
  std::memset(frame.host, 0xFF, 64);
  frame.host[63] = 0x5A;
  for (uint32_t s = 0; s < 3; ++s) PostReceive(s, rx, 4096);
  Window(kWorkDoorbell, base_ | 3u << 24);
  device_->faults().Set("queues.drop_frames", 1);
  Send(0, frame, 64);
  EXPECT_EQ(device_->queues().ReceivesPosted(port_), 3u) << "lost on the wire";
  device_->faults().Set("queues.corrupt_frames", 1);
  Send(1, frame, 64);
  EXPECT_EQ(rx.host[63], static_cast<uint8_t>(~0x5A));
  device_->faults().Set("queues.rx_error", 1);
  Send(2, frame, 64);
  EXPECT_EQ(NicCqe(4), 0x80020000u | 64);
  EXPECT_EQ(Stat(0x217C), 1u);
}

// drop_every loses the nth, 2nth, ... frame sent from when it is set, as
// many as drop_every_times allows (no end by default); 0 ends it.
TEST_P(ElvoQueueModel, DropEveryNthFrame) {
  BringUp();
  OpenPath();
  Block frame = Dma(2048);
  std::memset(frame.host, 0xFF, 64);
  auto run = [&](uint32_t first, uint32_t count) {
    std::vector<bool> went;
    for (uint32_t s = first; s < first + count; ++s) {
      const uint64_t before = device_->queues().FramesSent();
      Send(s % kQpRingEntries, frame, 64);
      went.push_back(device_->queues().FramesSent() == before + 1);
    }
    return went;
  };
  device_->faults().Set("queues.drop_every", 3);
  EXPECT_EQ(run(0, 7), (std::vector<bool>{true, true, false, true, true, false, true}));
  device_->faults().Set("queues.drop_every", 0);
  EXPECT_EQ(run(7, 3), (std::vector<bool>{true, true, true}));
  device_->faults().Set("queues.drop_every_times", 2);
  device_->faults().Set("queues.drop_every", 2);
  EXPECT_EQ(run(10, 8),
            (std::vector<bool>{true, false, true, false, true, true, true, true}))
      << "two losses, then none";
}

INSTANTIATE_TEST_SUITE_P(Ports, ElvoQueueModel, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace elvo_queues_test
}  // namespace elvomodel

// The Fenra model's network ports and its send queue's head register, driven
// through the admin queue as the host code drives it: each function's port
// shows the link its PHY commands leave (link enable, loopback, partner,
// speeds) and the address its MAC-address commands set; the head-overrun
// fault leaves the true head in place once cleared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_phy.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_port_model_test {
namespace {

using sim::aq::Descriptor;
namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kEntries = 8, kBufferSize = 512;
constexpr uint32_t kEnable = 0x80000000u;
constexpr uint16_t kOpSetLink = 0x0605, kOpLinkInfo = 0x0607, kOpSetConfig = 0x0601,
                   kOpLoopback = 0x0618, kOpMacRead = 0x0107, kOpMacWrite = 0x0108;

class FenraPort : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override {
    for (void* p : blocks_) machine_->dma().Free(p);
  }

  void Start(uint16_t device_id, unsigned functions) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", functions}};
    sim::Params params(object, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    for (unsigned fn = 0; fn < functions; fn++) Init(fn);
  }

  sim::PciDevice& Function(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a);
  }
  uint32_t Read(unsigned fn, uint32_t offset) {
    return static_cast<uint32_t>(Function(fn).bar_target(0)->Read(offset, 4));
  }
  void Write(unsigned fn, uint32_t offset, uint32_t value) {
    Function(fn).bar_target(0)->Write(offset, 4, value);
  }
  // The port as the operating system sees it.
  sim::LinkStatus Link(unsigned fn) { return Function(fn).network_port()->Link(); }

  uint64_t Alloc(uint32_t size, void** host) {
    uint64_t phys = 0;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, host, &phys));
    blocks_.push_back(*host);
    return phys;
  }

  // The PF send queue of function fn, one buffer per entry.
  void Init(unsigned fn) {
    Queue& q = queues_[fn];
    const uint64_t ring = Alloc(kEntries * 32, &q.ring);
    for (uint32_t i = 0; i < kEntries; i++) q.bufs_phys[i] = Alloc(kBufferSize, &q.bufs[i]);
    const sim::aq::QueueLayout& l = fw::kPfQueues;
    Write(fn, l.asq_base_low, static_cast<uint32_t>(ring));
    Write(fn, l.asq_base_high, static_cast<uint32_t>(ring >> 32));
    Write(fn, l.asq_length, kEntries | kEnable);
    Write(fn, l.asq_head, 0);
    Write(fn, l.asq_tail, 0);
    q.ntu = 0;
  }

  // Sends one command (with a buffer of `buffer` bytes when nonzero) and
  // returns the descriptor as the firmware wrote it back.
  Descriptor Send(unsigned fn, Descriptor d, uint16_t buffer = 0) {
    Queue& q = queues_[fn];
    const uint32_t i = q.ntu;
    if (buffer != 0) {
      std::memset(q.bufs[i], 0, kBufferSize);
      d.set_flags(static_cast<uint16_t>(d.flags() | sim::aq::kFlagBuffer));
      d.set_datalen(buffer);
      d.Set32(24, static_cast<uint32_t>(q.bufs_phys[i] >> 32));
      d.Set32(28, static_cast<uint32_t>(q.bufs_phys[i]));
    }
    auto* entry = static_cast<uint8_t*>(q.ring) + 32 * i;
    std::memcpy(entry, d.raw.data(), 32);
    q.ntu = (q.ntu + 1) % kEntries;
    Write(fn, fw::kPfQueues.asq_tail, q.ntu);
    EXPECT_EQ(Read(fn, fw::kPfQueues.asq_head), q.ntu) << "command answered";
    Descriptor out;
    std::memcpy(out.raw.data(), entry, 32);
    return out;
  }
  const uint8_t* LastBuffer(unsigned fn) {
    const Queue& q = queues_[fn];
    return static_cast<const uint8_t*>(q.bufs[(q.ntu + kEntries - 1) % kEntries]);
  }

  static Descriptor Direct(uint16_t opcode) {
    Descriptor d;
    d.set_flags(0x2000);
    d.set_opcode(opcode);
    return d;
  }
  void SetLink(unsigned fn, bool enable) {
    Descriptor d = Direct(kOpSetLink);
    d.Set8(16, enable ? 0x04 : 0);
    Send(fn, d);
  }
  void SetLoopback(unsigned fn, uint8_t mode) {
    Descriptor d = Direct(kOpLoopback);
    d.Set8(16, mode);
    Send(fn, d);
  }
  void SetSpeeds(unsigned fn, uint8_t speeds) {
    const fw::PhyAbilities c = fw::PhyOf(*model_).Record(fn).config;
    Descriptor d = Direct(kOpSetConfig);
    d.Set32(16, c.phy_type_bits);
    d.Set8(20, speeds);
    d.Set8(21, c.abilities);
    Send(fn, d);
  }
  // Link up as link information answers it.
  bool LinkInfoUp(unsigned fn) { return (Send(fn, Direct(kOpLinkInfo)).Get8(20) & 0x01) != 0; }

  // Up or down with the speed the port shows, and link information agrees.
  void ExpectLink(unsigned fn, bool up, uint32_t speed_mbps) {
    const sim::LinkStatus link = Link(fn);
    EXPECT_EQ(link.up, up) << "function " << fn;
    EXPECT_EQ(link.speed_mbps, speed_mbps) << "function " << fn;
    EXPECT_EQ(link.full_duplex, up) << "function " << fn;
    EXPECT_EQ(LinkInfoUp(fn), up) << "function " << fn;
  }

  struct Queue {
    void* ring = nullptr;
    void* bufs[kEntries] = {};
    uint64_t bufs_phys[kEntries] = {};
    uint32_t ntu = 0;
  };
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  Queue queues_[fw::kMaxFunctions];
  std::vector<void*> blocks_;
};

struct Board {
  const char* name;
  uint16_t device_id;
  uint32_t default_mbps;  // the highest bit of the default speeds
};

// Each function's port follows its own PHY state: link enable, loopback
// (up whatever the partner), the partner, the configured speeds.
TEST_F(FenraPort, PortsShowTheLinkThePhyReports) {
  const Board boards[] = {
      {"FenraA", nalids::FenraDeviceId(1, 0), 40000},
      {"FenraB", nalids::FenraDeviceId(3, 0), 40000},
      {"copper pair", nalids::fenra::kCopperPhyPair[0], 5000},
  };
  for (const Board& b : boards) {
    SCOPED_TRACE(b.name);
    Start(b.device_id, 2);
    ExpectLink(0, true, b.default_mbps);
    ExpectLink(1, true, b.default_mbps);

    SetLink(1, false);
    ExpectLink(1, false, 0);
    ExpectLink(0, true, b.default_mbps);
    SetLoopback(1, 1);
    ExpectLink(1, true, b.default_mbps);
    SetLoopback(1, 0);
    ExpectLink(1, false, 0);
    SetLink(1, true);
    ExpectLink(1, true, b.default_mbps);

    fw::PhyOf(*model_).Edit(0, [](fw::PhyRecord& r) { r.partner = false; });
    ExpectLink(0, false, 0);
    SetLoopback(0, 2);
    ExpectLink(0, true, b.default_mbps);
    fw::PhyOf(*model_).Edit(0, [](fw::PhyRecord& r) { r.partner = true; });
    SetLoopback(0, 0);

    const struct {
      uint8_t speeds;
      uint32_t mbps;
    } speeds[] = {{0x02, 100},   {0x04, 1000},   {0x01, 2500},  {0x80, 5000},
                  {0x08, 10000}, {0x20, 20000},  {0x40, 25000}, {0x10, 40000},
                  {0x0C, 10000}, {0x00, 0}};
    for (const auto& s : speeds) {
      SetSpeeds(1, s.speeds);
      EXPECT_EQ(Link(1).speed_mbps, s.mbps) << "speeds 0x" << std::hex << int{s.speeds};
      EXPECT_TRUE(Link(1).up);
    }
    ExpectLink(0, true, b.default_mbps);
  }
}

// The address write changes the sending function's port only; the read
// reports what the port shows, the permanent address kept.
TEST_F(FenraPort, PortsShowTheAddressTheMacCommandsReport) {
  Start(nalids::FenraDeviceId(1, 0), 2);
  const sim::MacAddress permanent0 = Function(0).network_port()->PermanentMacAddress();
  const sim::MacAddress permanent1 = Function(1).network_port()->PermanentMacAddress();
  EXPECT_NE(permanent0, permanent1);

  Descriptor w = Direct(kOpMacWrite);
  w.Set16(18, 0x001B);
  w.Set32(20, 0x21AABBCC);
  Send(1, w);
  const sim::MacAddress lan = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(Function(1).network_port()->CurrentMacAddress(), lan);
  EXPECT_EQ(Function(1).network_port()->PermanentMacAddress(), permanent1);
  EXPECT_EQ(Function(0).network_port()->CurrentMacAddress(), permanent0);

  for (unsigned fn : {0u, 1u}) {
    SCOPED_TRACE(fn);
    Send(fn, Direct(kOpMacRead), 24);
    sim::MacAddress read_lan{}, read_port{};
    std::memcpy(read_lan.data(), LastBuffer(fn), 6);
    std::memcpy(read_port.data(), LastBuffer(fn) + 12, 6);
    EXPECT_EQ(read_lan, Function(fn).network_port()->CurrentMacAddress());
    EXPECT_EQ(read_port, Function(fn).network_port()->PermanentMacAddress());
  }
}

// While the fault is on the head reads beyond the ring; cleared, it reads
// the true head again and the queue goes on answering from it.
TEST_F(FenraPort, HeadOverrunRecoversAfterClear) {
  Start(nalids::FenraDeviceId(1, 0), 1);
  Send(0, Direct(kOpLinkInfo));
  Send(0, Direct(kOpLinkInfo));
  model_->faults().Set("aq.head_overrun", 1);
  EXPECT_EQ(Read(0, fw::kPfQueues.asq_head), kEntries);
  EXPECT_EQ(Read(0, fw::kPfQueues.asq_head), kEntries) << "shown on every read";
  model_->faults().Set("aq.head_overrun", 3);
  EXPECT_EQ(Read(0, fw::kPfQueues.asq_head), kEntries + 2);
  EXPECT_EQ(model_->registers(0).Peek(fw::kPfQueues.asq_head), 2u) << "the true head kept";
  model_->faults().Clear("aq.head_overrun");
  EXPECT_EQ(Read(0, fw::kPfQueues.asq_head), 2u);
  // Send checks that each command is answered and the head moves past it.
  for (int i = 0; i < 8; i++) Send(0, Direct(kOpLinkInfo));
  EXPECT_EQ(Read(0, fw::kPfQueues.asq_head), 2u);
}

}  // namespace
}  // namespace fenra_port_model_test

// The Fenra model's link and MAC registers and the loopback and PHY-debug
// answers of its firmware, at the register level through BAR 0 and the PF
// send queue: the link status register of each port (link bit, speed field
// of each controller class, the PHY-loopback bits), the lane registers
// behind their select, the plain MAC and loopback registers, all 30 GPIO
// pins, the loopback byte of link information, the FenraB external
// loopback in the PHY's registers and the firmware's link management.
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
#include "sim/models/fenra_link.h"
#include "sim/models/fenra_phy.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_link_model_test {
namespace {

using sim::aq::Descriptor;
namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kEntries = 8;
constexpr uint16_t kOpSetConfig = 0x0601, kOpLinkInfo = 0x0607, kOpLoopback = 0x0618,
                   kOpPhyDebug = 0x0622;
constexpr uint8_t kPhy = fw::kDefaultPhyAddressBase;

class FenraLinkModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override {
    for (void* p : blocks_) machine_->dma().Free(p);
  }

  void Start(uint16_t device_id, unsigned functions = 1) {
    for (void* p : blocks_) machine_->dma().Free(p);
    blocks_.clear();
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", functions}};
    sim::Params params(object, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    for (unsigned fn = 0; fn < functions; fn++) Init(fn);
  }
  sim::MmioTarget& Bar(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  uint32_t Read(uint32_t offset, unsigned fn = 0) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, unsigned fn = 0) { Bar(fn).Write(offset, 4, value); }

  void Init(unsigned fn) {
    void* ring = nullptr;
    uint64_t phys = 0;
    ASSERT_TRUE(machine_->dma().Allocate(kEntries * 32, 4096, &ring, &phys));
    blocks_.push_back(ring);
    rings_[fn] = static_cast<uint8_t*>(ring);
    ntu_[fn] = 0;
    const sim::aq::QueueLayout& l = fw::kPfQueues;
    Write(l.asq_base_low, static_cast<uint32_t>(phys), fn);
    Write(l.asq_base_high, static_cast<uint32_t>(phys >> 32), fn);
    Write(l.asq_length, kEntries | 0x80000000u, fn);
    Write(l.asq_head, 0, fn);
    Write(l.asq_tail, 0, fn);
  }
  // One direct command; the descriptor as the firmware wrote it back.
  Descriptor Send(uint16_t opcode, const std::vector<std::pair<unsigned, uint8_t>>& bytes,
                  unsigned fn = 0) {
    Descriptor d;
    d.set_flags(0x2000);
    d.set_opcode(opcode);
    for (const auto& [at, v] : bytes) d.Set8(at, v);
    uint8_t* entry = rings_[fn] + 32 * ntu_[fn];
    std::memcpy(entry, d.raw.data(), 32);
    ntu_[fn] = (ntu_[fn] + 1) % kEntries;
    Write(fw::kPfQueues.asq_tail, ntu_[fn], fn);
    EXPECT_EQ(Read(fw::kPfQueues.asq_head, fn), ntu_[fn]) << "command answered";
    Descriptor out;
    std::memcpy(out.raw.data(), entry, 32);
    return out;
  }
  uint8_t LoopbackByte(unsigned fn = 0) { return Send(kOpLinkInfo, {}, fn).Get8(23); }
  fw::PhyControl& Phy() { return fw::PhyOf(*model_); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  std::vector<void*> blocks_;
  uint8_t* rings_[fw::kMaxFunctions] = {};
  uint32_t ntu_[fw::kMaxFunctions] = {};
};

// Bits 27-29 of the link status register for each speed the PHY can report,
// per controller class; the link bit follows the link.
TEST_F(FenraLinkModel, LinkStatusRegisterShowsLinkAndSpeed) {
  const struct {
    uint8_t speeds;  // firmware link-speed bits configured
    uint32_t field_a, field_b;
  } cases[] = {{0x02, 0, 0}, {0x04, 1, 1}, {0x08, 2, 4}, {0x10, 3, 7},
               {0x20, 4, 7}, {0x01, 7, 2}, {0x80, 7, 3}, {0x40, 7, 7}};
  for (const uint16_t id : {nalids::FenraDeviceId(1, 0), nalids::FenraDeviceId(3, 0)}) {
    const bool b = nalids::FenraMacTypeOf(id) == 3;
    SCOPED_TRACE(b ? "FenraB" : "FenraA");
    Start(id);
    for (const auto& c : cases) {
      Phy().Edit(0, [&](fw::PhyRecord& r) { r.config.link_speeds = c.speeds; });
      const uint32_t field = b ? c.field_b : c.field_a;
      EXPECT_EQ(Read(fw::kLinkStatusReg), fw::kLinkStatusUp | field << 27)
          << "speeds 0x" << std::hex << int{c.speeds};
    }
    Phy().Edit(0, [](fw::PhyRecord& r) { r.partner = false; });
    EXPECT_EQ(Read(fw::kLinkStatusReg), 0u) << "link down";
  }
}

// The register array holds one entry per port, whatever file reads it: each
// function's file shows port p's link at + 4p; ports the board lacks read 0.
TEST_F(FenraLinkModel, LinkStatusArrayIsPerPort) {
  Start(nalids::FenraDeviceId(1, 0), 2);
  Phy().Edit(1, [](fw::PhyRecord& r) { r.partner = false; });
  for (unsigned fn : {0u, 1u}) {
    SCOPED_TRACE(fn);
    EXPECT_EQ(Read(fw::kLinkStatusReg, fn) & fw::kLinkStatusUp, fw::kLinkStatusUp);
    EXPECT_EQ(Read(fw::kLinkStatusReg + 4, fn), 0u);
    EXPECT_EQ(Read(fw::kLinkStatusReg + 8, fn), 0u) << "no port 2";
  }
  Write(fw::kLinkStatusReg, 0);
  EXPECT_NE(Read(fw::kLinkStatusReg), 0u) << "read-only";
}

// While the port's external clause-45 PHY holds its PHY loopback (4.0xC444
// bit 11) bits 28 and 30 read set, link or not; a PHY of another clause
// never sets them.
TEST_F(FenraLinkModel, PhyLoopbackShowsInLinkStatus) {
  Start(nalids::fenra::kClause45Phy[0]);
  Phy().Edit(0, [](fw::PhyRecord& r) { r.partner = false; });
  EXPECT_EQ(Read(fw::kLinkStatusReg), 0u);
  Phy().SetPhyRegister(kPhy, 4, 0xC444, 0x803);
  EXPECT_EQ(Read(fw::kLinkStatusReg), fw::kLinkStatusPhyLoopback);
  Phy().SetPhyRegister(kPhy + 1, 4, 0xC444, 0x803);
  EXPECT_EQ(Read(fw::kLinkStatusReg + 4), 0u) << "a port the board lacks reads 0";
  Phy().SetPhyRegister(kPhy, 4, 0xC444, 0x003);
  EXPECT_EQ(Read(fw::kLinkStatusReg), 0u);

  Start(nalids::fenra::kClause22Phy);
  Phy().Edit(0, [](fw::PhyRecord& r) { r.partner = false; });
  Phy().SetPhyRegister(kPhy, 0, 4, 0xFFFF);
  EXPECT_EQ(Read(fw::kLinkStatusReg), 0u);
}

// The lane data register is a store per select value; the plain MAC,
// flow-control and loopback registers keep what is written, the MAC
// configuration starting at its reset value; a function reset clears
// the lanes.
TEST_F(FenraLinkModel, LaneAndPlainRegisters) {
  Start(nalids::FenraDeviceId(1, 0), 2);
  Write(fw::kLaneSelect, 0xF0009038);
  Write(fw::kLaneData, 0x6);
  Write(fw::kLaneSelect, 0xF0009000);
  EXPECT_EQ(Read(fw::kLaneData), 0u);
  Write(fw::kLaneData, 0x30);
  Write(fw::kLaneSelect, 0xF0009038);
  EXPECT_EQ(Read(fw::kLaneData), 0x6u);
  Write(fw::kLaneSelect, 0xF0009038, 1);
  EXPECT_EQ(Read(fw::kLaneData, 1), 0u) << "each function has its own";

  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(Read(fw::kMacConfigReg + 4 * p), fw::kMacConfigReset);
  for (const uint32_t reg : {fw::kPauseTxReg, fw::kPauseRxReg, fw::kPauseRefreshReg,
                             fw::kMacConfigReg, fw::kMacLoopbackA, fw::kMacLoopbackB,
                             fw::kLineLoopbackA, fw::kLineLoopbackB}) {
    Write(reg + 4, 0xA5A5A5A5);
    EXPECT_EQ(Read(reg + 4), 0xA5A5A5A5u) << std::hex << reg;
    EXPECT_EQ(Read(reg + 4, 1), reg == fw::kMacConfigReg ? fw::kMacConfigReset : 0u)
        << "the other function's file";
  }
  Write(fw::kPortLoopback1, 0xFF);
  EXPECT_EQ(Read(fw::kPortLoopback1), 0x7u);
  EXPECT_EQ(Read(fw::kPortLoopback0), 0u);
}

// Every one of the 30 GPIO pins has its control register: pins 0-21 start
// at 0, the LED pins at their port and mode; the writable fields stick.
TEST_F(FenraLinkModel, AllGpioPins) {
  Start(nalids::FenraDeviceId(1, 0));
  for (uint32_t pin = 0; pin < 30; pin++) {
    SCOPED_TRACE(pin);
    const uint32_t at = fw::kGpioControl + 4 * pin;
    const uint32_t reset = pin < 22 ? 0 : ((pin - 22) / 2 | (pin % 2 == 0 ? 10u : 3u) << 12);
    EXPECT_EQ(Read(at), reset);
    Write(at, 0x1F << 12 | 1 << 7 | 0x8 | 0x2);
    EXPECT_EQ(Read(at), 0x1Fu << 12 | 1u << 7 | 0x8 | 0x2);
  }
  EXPECT_EQ(Read(fw::kGpioControl + 4 * 30), 0u) << "no pin 30";
}

// Link information's loopback byte reads the mode's low six bits and the
// level in the top two; the mode brings the link up as before.
TEST_F(FenraLinkModel, LoopbackReadBack) {
  Start(nalids::FenraDeviceId(1, 0));
  const struct {
    uint8_t mode, level, byte;
  } cases[] = {{1, 0, 0x01}, {3, 1, 0x43}, {4, 2, 0x84}, {5, 0, 0x05},
               {6, 0, 0x06}, {0x3F, 3, 0xFF}, {0, 0, 0x00}};
  for (const auto& c : cases) {
    Send(kOpLoopback, {{16, c.mode}, {17, c.level}, {18, 2}});
    EXPECT_EQ(LoopbackByte(), c.byte) << int{c.mode} << "/" << int{c.level};
    EXPECT_EQ(Phy().Record(0).loopback_type, 2);
  }
}

// On the two FenraB devices with an external PHY, mode 8 sets the PHY's
// external-loopback bit and 0x10 clears it, other bits of the register and
// the kept loopback untouched; on FenraA mode 8 is a mode like the others.
TEST_F(FenraLinkModel, FenraBExternalLoopbackInThePhy) {
  const struct {
    const char* name;
    uint16_t id;
    uint8_t dev;
    uint16_t reg, bit;
  } cases[] = {{"clause-22", nalids::fenra::kClause22Phy, 6, 18, 0x0008},
               {"clause-45", nalids::fenra::kClause45Phy[6], 1, 0xE400, 0x8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.id);
    Phy().SetPhyRegister(kPhy, c.dev, c.reg, 0x0101);
    Send(kOpLoopback, {{16, 8}});
    EXPECT_EQ(Phy().PhyRegister(kPhy, c.dev, c.reg), 0x0101 | c.bit);
    EXPECT_TRUE(Phy().Record(0).external_loopback);
    EXPECT_EQ(LoopbackByte(), 0);
    Send(kOpLoopback, {{16, 0x10}});
    EXPECT_EQ(Phy().PhyRegister(kPhy, c.dev, c.reg), 0x0101);
    EXPECT_FALSE(Phy().Record(0).external_loopback);
  }
  Start(nalids::fenra::kClause45Phy[0]);
  Send(kOpLoopback, {{16, 8}});
  EXPECT_EQ(LoopbackByte(), 8);
  EXPECT_EQ(Phy().PhyRegister(kPhy, 1, 0xE400), 0);
}

// PHY debug: 0x10 takes link management from the firmware on the sender's
// port, 0x30 on every port; 0 gives back the sender's port, and every port
// when the sender took them all.
TEST_F(FenraLinkModel, PhyDebugTakesLinkManagement) {
  Start(nalids::FenraDeviceId(1, 0), 3);
  auto managed = [&] {
    std::vector<bool> m;
    for (unsigned fn = 0; fn < 3; fn++) m.push_back(Phy().Record(fn).link_managed);
    return m;
  };
  EXPECT_EQ(managed(), (std::vector<bool>{true, true, true}));
  Send(kOpPhyDebug, {{16, 0x10}}, 1);
  EXPECT_EQ(managed(), (std::vector<bool>{true, false, true}));
  Send(kOpPhyDebug, {{16, 0x00}}, 1);
  EXPECT_EQ(managed(), (std::vector<bool>{true, true, true}));
  Send(kOpPhyDebug, {{16, 0x30}}, 2);
  EXPECT_EQ(managed(), (std::vector<bool>{false, false, false}));
  Send(kOpPhyDebug, {{16, 0x00}}, 0);
  EXPECT_EQ(managed(), (std::vector<bool>{true, false, false})) << "not the one that took all";
  Send(kOpPhyDebug, {{16, 0x00}}, 2);
  EXPECT_EQ(managed(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Phy().Record(2).phy_debug, 0);
}

// The PHY register command reaches the PHY of the sender's port, or with
// byte 18 bit 1 the PHY of the MDIO port in bits 2-3, for reads and writes.
TEST_F(FenraLinkModel, PhyRegisterCommandMdioPort) {
  Start(nalids::fenra::kClause45Phy[0], 2);
  Phy().SetPhyRegister(kPhy, 1, 0x1234, 0x0A0A);
  Phy().SetPhyRegister(kPhy + 1, 1, 0x1234, 0x0B0B);
  auto read = [&](uint8_t flags, unsigned fn) {
    Descriptor d = Send(0x0629, {{16, 1}, {17, 1}, {18, flags}, {20, 0x34}, {21, 0x12}}, fn);
    return d.Get32(24);
  };
  EXPECT_EQ(read(0x01, 0), 0x0A0Au);
  EXPECT_EQ(read(0x01, 1), 0x0B0Bu);
  EXPECT_EQ(read(0x01 | 0x02 | 1 << 2, 0), 0x0B0Bu) << "port 1 named";
  EXPECT_EQ(read(0x01 | 0x02, 1), 0x0A0Au) << "port 0 named";
  EXPECT_EQ(read(0x01 | 1 << 2, 0), 0x0A0Au) << "a port without bit 1 is not used";
  Send(0x0628, {{16, 1}, {17, 1}, {18, 0x02 | 1 << 2}, {20, 0x34}, {21, 0x12}, {24, 0x77}}, 0);
  EXPECT_EQ(Phy().PhyRegister(kPhy + 1, 1, 0x1234), 0x77);
  EXPECT_EQ(Phy().PhyRegister(kPhy, 1, 0x1234), 0x0A0A);
}

}  // namespace
}  // namespace fenra_link_model_test

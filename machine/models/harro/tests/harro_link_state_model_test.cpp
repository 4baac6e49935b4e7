// The Harro model's link-state register, MAC loopback across a PF reset,
// the loopback plug and the small service registers (side-band enable,
// wake-up), at register level (harro_rig.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_link.h"

namespace harro_link_state_model_test {
namespace {

using harro_rig::Command;
using harro_rig::Descriptor;
namespace hm = sim::harro;

// Compares the link-state register with the port state the model keeps, then checks what survives
// a PF reset and how the service registers react to writes. Restart sends the command that takes
// the link down until its delay has passed, and link() gives access to the port views, media and
// plug. Start is called again wherever a check needs default or different parameters.
class HarroLinkStateModel : public harro_rig::HarroModelTest {
 protected:
  hm::LinkControl& link() { return *dynamic_cast<hm::LinkControl*>(model_->FindPart("link")); }
  void Restart(unsigned fn) {
    Descriptor d = Command(0x0605);
    d.Set8(18, 0x06);
    ASSERT_EQ(Send(fn, d).desc.retval(), 0);
  }
};

TEST_F(HarroLinkStateModel, LinkStateRegisterFollowsThePort) {
  struct Case {
    uint64_t low, high;
    uint32_t speed_code;  // bits 26-29
    uint16_t fw_speed;
  };
  const Case cases[] = {
      {1ull << 51, 0, 10, 0x0400},  // 100 Gb
      {0, 1ull << 2, 10, 0x0400},   // 100 Gb, high types
      {1ull << 29, 0, 7, 0x0080},   // 25 Gb
      {1ull << 14, 0, 5, 0x0020},   // 10 Gb
      {1ull << 3, 0, 2, 0x0004},    // 1 Gb
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed_code);
    // Port and partner get the same types, since the link needs a type both sides have.
    Start({{"phy_types_low", c.low},
           {"phy_types_high", c.high},
           {"partner_phy_types_low", c.low},
           {"partner_phy_types_high", c.high}});
    Restart(0);
    EXPECT_EQ(Read(0, hm::kLinkState), 0u) << "down until the restart's delay passed";
    EXPECT_FALSE(link().Port(0).link_up);
    // One millisecond more than the default restart delay of 100 ms, which this Start leaves
    // unchanged.
    SleepMs(101);
    // Bit 30 is link up and the speed code sits above bit 25: code 10 gives 0x40000000 |
    // 0x28000000 = 0x68000000.
    EXPECT_EQ(Read(0, hm::kLinkState), (1u << 30) | (c.speed_code << 26));
    const hm::PortView v = link().Port(0);
    EXPECT_TRUE(v.link_up);
    EXPECT_EQ(v.link_speed, c.fw_speed);
  }
  Start();
  // No restart and no sleep here: losing the media takes the link down at once.
  link().SetMedia(0, false);
  EXPECT_EQ(Read(0, hm::kLinkState), 0u) << "no media: down";
  EXPECT_EQ(link().Port(0).link_speed, 0);
}

TEST_F(HarroLinkStateModel, MacLoopbackSurvivesAPfResetAndThePlugIsAParameter) {
  Start({{"functions", 2}, {"loopback_plug", true}});
  Descriptor d = Command(0x0620);
  d.Set8(16, 1);
  ASSERT_EQ(Send(1, d).desc.retval(), 0);
  EXPECT_TRUE(link().Port(1).mac_loopback);
  EXPECT_FALSE(link().Port(0).mac_loopback) << "per function";
  Write(1, hm::kPfReset, 1);
  // The reset bit clears itself after 2 ms, so 3 ms is enough to see it at 0.
  SleepMs(3);
  // The PF reset cleared this function's queue registers, so the fixture's queues for it no longer
  // match the device.
  DropQueues(1);
  EXPECT_EQ(Read(1, hm::kPfReset) & 1, 0u);
  EXPECT_TRUE(link().Port(1).mac_loopback) << "firmware state stays across the PF reset";
  EXPECT_TRUE(link().Port(0).plug);
  link().SetPlug(0, false);
  EXPECT_FALSE(link().Port(0).plug);
  EXPECT_TRUE(link().Port(1).plug);
  Start();
  EXPECT_FALSE(link().Port(0).plug) << "no plug by default";
}

TEST_F(HarroLinkStateModel, SidebandEnableAndWakeUpRegisters) {
  // 0x7F leaves bit 7 clear. The later write of 0xFF adds just that bit, and the same side-band
  // command then succeeds.
  Start({{"sb_enable", 0x7F}});
  EXPECT_EQ(Read(0, hm::kSidebandEnable), 0x7Fu);
  // A side-band read of destination 2 through the side-band queue.
  std::vector<uint8_t> msg(16, 0);
  msg[0] = 0x02;
  Descriptor d = Command(hm::kOpSideband);
  EXPECT_EQ(Send(0, d, msg, 0, hm::kSetSideband).desc.retval(), 1) << "not enabled";
  Write(0, hm::kSidebandEnable, 0xFF);
  EXPECT_EQ(Read(0, hm::kSidebandEnable), 0xFFu);
  EXPECT_EQ(Send(0, d, msg, 0, hm::kSetSideband).desc.retval(), 0);
  model_->faults().Set("misc.sb_enable_stuck");
  Write(0, hm::kSidebandEnable, 0x1FF);
  EXPECT_EQ(Read(0, hm::kSidebandEnable), 0u) << "the stuck enable reads 0";

  for (uint32_t r : {hm::kWakeUpControl, hm::kWakeUpPciControl, hm::kWakeUpFilterEnable,
                     hm::kWakeUpFilterSelect}) {
    Write(0, r, 0x00FF0021);
    EXPECT_EQ(Read(0, r), 0x00FF0021u) << std::hex << r;
  }
  // Poked from the model's side because a register write can only clear these bits: 0x7 with 0x1
  // written leaves 0x6.
  model_->registers(0).Poke(hm::kWakeUpStatus, 0x7);
  Write(0, hm::kWakeUpStatus, 0x1);
  EXPECT_EQ(Read(0, hm::kWakeUpStatus), 0x6u) << "bits clear where ones are written";
  Write(0, hm::kWakeUpStatus, 0xFFFFFFFF);
  EXPECT_EQ(Read(0, hm::kWakeUpStatus), 0u);
}

}  // namespace
}  // namespace harro_link_state_model_test

// The Harro model's resource, capability, MAC-address and port commands at
// register level, through a bare send queue per PF (harro_rig.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_link.h"

namespace harro_link_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;

// Sends resource, capability, MAC-address and port commands and checks the answer's descriptor and
// buffer, and in places the model's own state behind them. Request, Release and Port build a
// descriptor and pass it to Send, while link() and FindPart reach the model's parts directly to
// arrange a condition or confirm a result. Holds and link delays run out through SleepMs, so the
// order of commands and sleeps decides what each answer shows. Each test calls Start first,
// because its parameters shape the model.
class HarroPortsModel : public harro_rig::HarroModelTest {
 protected:
  Answer Request(unsigned fn, uint16_t res, uint32_t hold = 1000) {
    Descriptor d = Command(0x0008);
    d.Set16(16, res);
    d.Set16(18, 2);
    // The hold asked for is only a request: with res_hold_ms at 500, the default 1000 is answered
    // with 500.
    d.Set32(20, hold);
    return Send(fn, d);
  }
  Answer Release(unsigned fn, uint16_t res) {
    Descriptor d = Command(0x0009);
    d.Set16(16, res);
    return Send(fn, d);
  }
  Answer Port(uint16_t opcode, uint8_t port = 0, uint16_t size = 0) {
    Descriptor d = Command(opcode);
    d.Set8(16, port);
    return Send(0, d, {}, size);
  }
  sim::harro::LinkControl& link() {
    // Looked up through model_ on every call, so it follows whatever model the fixture currently
    // has.
    return *dynamic_cast<sim::harro::LinkControl*>(model_->FindPart("link"));
  }
};

TEST_F(HarroPortsModel, ResourcesAreHeldOnTheVirtualClock) {
  Start({{"functions", 2}, {"res_hold_ms", 500}});
  for (uint16_t res : {1, 3, 4}) {
    SCOPED_TRACE(res);
    Answer a = Request(0, res);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.desc.retval(), 0);
    EXPECT_EQ(a.desc.Get32(20), 500u) << "the hold time";
    EXPECT_EQ(a.desc.Get16(28), 0u);
    SleepMs(100);
    a = Request(1, res);
    EXPECT_EQ(a.desc.retval(), 12);
    // 100 ms of the 500 ms hold have passed, which leaves 400.
    EXPECT_EQ(a.desc.Get32(20), 400u) << "the time left";
    // Of the three resources only number 4 reports a status in bytes 28-29: 0 for acquired, 1 for
    // held by someone else.
    EXPECT_EQ(a.desc.Get16(28), res == 4 ? 1u : 0u);
    EXPECT_EQ(Release(1, res).desc.retval(), 0) << "a release by another PF changes nothing";
    EXPECT_EQ(Request(1, res).desc.retval(), 12);
    // 100 + 401 ms is past the 500 ms hold, which also shows that the refused requests did not
    // extend it.
    SleepMs(401);
    EXPECT_EQ(Request(1, res).desc.retval(), 0) << "the hold ran out";
    EXPECT_EQ(Release(1, res).desc.retval(), 0);
    // PF 0 gets the resource at once because PF 1 gave it back; without that release PF 1's new
    // hold would still be running.
    EXPECT_EQ(Request(0, res).desc.retval(), 0);
    EXPECT_EQ(Release(0, res).desc.retval(), 0);
  }
  EXPECT_EQ(Request(0, 2).desc.retval(), 2) << "no such resource";
}

TEST_F(HarroPortsModel, ForeignHolderAndNoWork) {
  Start();
  auto* res = dynamic_cast<sim::harro::ResourceControl*>(model_->FindPart("resource"));
  ASSERT_NE(res, nullptr);
  // Makes resource 1 busy for 250 ms without any PF of this test asking for it.
  res->HoldForeign(1, 250);
  Answer a = Request(0, 1);
  EXPECT_EQ(a.desc.retval(), 12);
  EXPECT_EQ(a.desc.Get32(20), 250u);
  // Sleeping exactly the hold time is enough: the hold is already over at 250 ms, not one
  // millisecond later.
  SleepMs(250);
  EXPECT_EQ(Request(0, 1).desc.retval(), 0);
  EXPECT_TRUE(res->HeldBy(1, 0));
  model_->faults().Set("resource.global_no_work", 1);
  a = Request(0, 4);
  EXPECT_EQ(a.desc.retval(), 0);
  // Status 2 comes with return code 0, so the return code alone does not tell "acquired" from "no
  // work to do".
  EXPECT_EQ(a.desc.Get16(28), 2u);
  model_->faults().Clear("resource.global_no_work");
  // A refused global lock: the chosen code, not acquired, no time left;
  // the other resources are not touched.
  model_->faults().Set("resource.global_refused", 10);
  a = Request(0, 4);
  EXPECT_EQ(a.desc.retval(), 10);
  EXPECT_EQ(a.desc.Get16(28), 1u);
  EXPECT_EQ(a.desc.Get32(20), 0u);
  EXPECT_FALSE(res->HeldBy(4, 0));
  EXPECT_EQ(Request(0, 3).desc.retval(), 0);
  model_->faults().Clear("resource.global_refused");
  EXPECT_EQ(Request(0, 4).desc.retval(), 0);
  // The holder asks again without a release in between and is still told that it has the lock.
  EXPECT_EQ(Request(0, 4).desc.Get16(28), 0u);
}

TEST_F(HarroPortsModel, CapabilityListsAndTheirSize) {
  Start({{"functions", 3}});
  // Room for a single 32-byte entry: the answer is code 9, with the number of entries needed in
  // bytes 20-23.
  Answer a = Send(0, Command(0x000B), {}, 32);
  EXPECT_EQ(a.desc.retval(), 9);
  const uint32_t needed = a.desc.Get32(20);
  EXPECT_GE(needed, 20u);
  a = Send(0, Command(0x000B), {}, static_cast<uint16_t>(needed * 32));
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get32(20), needed);
  bool valid_functions = false;
  for (uint32_t i = 0; i < needed; i++) {
    const uint8_t* e = a.buffer.data() + 32 * i;
    // The capability id is little-endian in the first two bytes of the entry.
    if ((e[0] | e[1] << 8) == 0x0005) {
      valid_functions = true;
      // Three functions give the mask 0b111.
      EXPECT_EQ(e[4], 0x7) << "one bit per PF";
    }
  }
  EXPECT_TRUE(valid_functions);
  model_->faults().Set("caps.count_overrun", 5);
  a = Send(1, Command(0x000A), {}, 4096);
  auto* caps = dynamic_cast<sim::harro::CapsControl*>(model_->FindPart("caps"));
  // The fault adds 5 to the reported count while the list itself stays the same, so the count no
  // longer matches the entries.
  EXPECT_EQ(a.desc.Get32(20), caps->List(false, 1).size() + 5);
}

TEST_F(HarroPortsModel, MacAddressesPerPort) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}, {"lports", 3}});
  Descriptor w = Command(0x0108);
  w.Set8(16, 2);
  w.Set8(17, 0x04);
  // 02:11:22:33:44:55 as the write carries it.
  w.Set8(18, 0x11);
  // The address goes in as two little-endian values, 0x0211 in bytes 18-19 and 0x22334455 in bytes
  // 20-23, so each group appears reversed.
  w.Set8(19, 0x02);
  w.Set8(20, 0x55);
  w.Set8(21, 0x44);
  w.Set8(22, 0x33);
  w.Set8(23, 0x22);
  ASSERT_EQ(Send(0, w).desc.retval(), 0);
  // Entries are 8 bytes: port number, type, then the six address bytes. Entry 2 therefore starts
  // at 16 and its address at 18.
  Answer a = Send(0, Command(0x0107), {}, 8 * 21);
  EXPECT_EQ(a.desc.Get16(16) & 0x10, 0x10);
  ASSERT_EQ(a.desc.Get8(20), 3);
  EXPECT_EQ(a.buffer[16], 2) << "entry 2: port 2";
  EXPECT_EQ(a.buffer[17], 0) << "LAN";
  // The read returns the address in its written order, unlike the command that set it.
  EXPECT_EQ(std::vector<uint8_t>(a.buffer.begin() + 18, a.buffer.begin() + 24),
            (std::vector<uint8_t>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(a.buffer[8 + 7], 1) << "port 1 keeps its own";
}

TEST_F(HarroPortsModel, LinkRestartDelayAndEvents) {
  Start({{"link_up_delay_ms", 300}});
  Answer a = Port(0x0607, 0, 32);
  // Bit 0 is link up and bit 6 is media present; the no-media fault at the end clears bit 6.
  EXPECT_EQ(a.buffer[2] & 0x41, 0x41) << "up at power-up";
  EXPECT_EQ(a.buffer[10] | a.buffer[11] << 8, 0x0400);
  // Enable link-status events, restart: the link drops, an event waits.
  Descriptor li = Command(0x0607);
  // Has to be sent before the restart, as the event expected below comes from the link dropping.
  li.Set16(18, 3);
  a = Send(0, li, {}, 32);
  EXPECT_EQ(a.desc.Get16(18) & 1, 1);
  Descriptor r = Command(0x0605);
  r.Set8(18, 0x06);
  ASSERT_EQ(Send(0, r).desc.retval(), 0);
  EXPECT_EQ(model_->firmware().PendingEvents(0, sim::harro::kSetAdmin), 1u);
  EXPECT_EQ(Port(0x0607, 0, 32).buffer[2] & 0x01, 0);
  SleepMs(300);
  EXPECT_EQ(Port(0x0607, 0, 32).buffer[2] & 0x01, 1);
  EXPECT_EQ(link().Port(0).restarts, 1u);
  // A configuration of a type the partner lacks keeps it down.
  std::vector<uint8_t> cfg(24, 0);
  cfg[0] = 0x08;  // PHY type 3
  Descriptor c = Command(0x0601);
  ASSERT_EQ(Send(0, c, cfg).desc.retval(), 0);
  EXPECT_EQ(Port(0x0607, 0, 32).buffer[2] & 0x01, 0);
  model_->faults().Set("link.no_media", 1);
  EXPECT_EQ(Port(0x0607, 0, 32).buffer[2] & 0x40, 0);
}

TEST_F(HarroPortsModel, AbilitiesByReportMode) {
  Start();
  Descriptor d = Command(0x0600);
  d.Set16(18, 2);
  Answer a = Send(0, d, {}, 560);
  ASSERT_EQ(a.desc.retval(), 0);
  uint64_t low = 0;
  // Builds the little-endian 64-bit mask from the top byte down; bits 29 and 51 are the 25 Gb and
  // 100 Gb types.
  for (int i = 7; i >= 0; i--) low = low << 8 | a.buffer[i];
  EXPECT_EQ(low, (1ull << 29) | (1ull << 51));
  EXPECT_EQ(a.buffer[16] & 0x23, 0x23) << "pause abilities and auto link update";
  EXPECT_EQ(a.buffer[35] & 1, 1) << "lenient mode";
  EXPECT_EQ(a.buffer[40], 1) << "one qualified module";
  std::vector<uint8_t> cfg(24, 0);
  cfg[0] = 0x01;
  cfg[16] = 0x02;
  cfg[22] = 0x0C;
  ASSERT_EQ(Send(0, Command(0x0601), cfg).desc.retval(), 0);
  // Mode 4 reports the configuration just sent, where mode 2 above reported the abilities.
  // Configuration byte 22 comes back at byte 34, while bytes 0 and 16 keep their places.
  d.Set16(18, 4);
  a = Send(0, d, {}, 560);
  EXPECT_EQ(a.buffer[0], 0x01);
  EXPECT_EQ(a.buffer[16], 0x02);
  EXPECT_EQ(a.buffer[34], 0x0C) << "the FEC options of the configuration";
  EXPECT_EQ(Send(0, d, {}, 100).desc.retval(), sim::aq::kRetInvalid) << "buffer too small";
}

TEST_F(HarroPortsModel, CageI2cLedAndModuleEeprom) {
  Start();
  Descriptor topo = Command(0x06E0);
  topo.Set8(18, 6);
  EXPECT_EQ(Send(0, topo).desc.retval(), 0);
  link().SetCage(0, false);
  EXPECT_EQ(Send(0, topo).desc.retval(), 2);
  topo.Set8(18, 3);
  EXPECT_EQ(Send(0, topo).desc.retval(), 2) << "other node types are not modelled";

  link().AddI2cDevice(0, 0x51, std::vector<uint8_t>(256, 0x3C));
  Descriptor rd = Command(0x06E2);
  rd.Set16(26, 0x51);
  rd.Set16(22, 0xFE);
  // Two bytes from 0xFE end exactly at the device's 256 registers; three would run one past.
  rd.Set8(24, 2);
  Answer a = Send(0, rd);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(16), 0x3C3C);
  rd.Set8(24, 3);
  EXPECT_EQ(Send(0, rd).desc.retval(), 2) << "past the device's registers";

  Descriptor led = Command(0x06E9);
  led.Set8(18, 1);
  ASSERT_EQ(Send(0, led).desc.retval(), 0);
  EXPECT_TRUE(link().Port(0).led_blinking);

  Descriptor ee = Command(0x06EE);
  ee.Set16(18, 0x50);
  a = Send(0, ee, {}, 4);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.buffer[0], 0x11);
  // 0xFE plus the 4 bytes of the buffer passes the end of the 256-byte page.
  ee.Set16(20, 0xFE);
  EXPECT_EQ(Send(0, ee, {}, 4).desc.retval(), sim::aq::kRetInvalid) << "past the page";
  ee.Set16(22, 0x0500);
  // The offset goes back to 0 so that the page is the only thing wrong; the answer is 2 rather
  // than the invalid code of the range check.
  ee.Set16(20, 0);
  EXPECT_EQ(Send(0, ee, {}, 4).desc.retval(), 2) << "no such page";
}

}  // namespace
}  // namespace harro_link_model_test

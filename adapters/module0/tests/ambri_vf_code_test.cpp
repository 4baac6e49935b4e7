// The virtual-function hardware code of AmbriZ and AmbriAB (MAC types 37
// and 38) against a function window of the model and the PF driver the
// model plays.
#include <vector>

#include "ambri_vf_fixture.h"

namespace {

using ambritest::AmbriVfTest;
using ambritest::PoolAddress;

constexpr u32 kVf = 1;  // the function under test

class AmbriVfCodeTest : public AmbriVfTest, public testing::WithParamInterface<ambr_mac_type> {
 protected:
  void SetUp() override {
    AmbriVfTest::SetUp();
    StartMachine(ambritest::GroupDeviceId(ambr_AmbriZ));
    EnableFunctions(2);
    // The record reaches function kVf's window.
    pf_window_ = adapter()->RegisterVirtualAddress;
    u32 length = ambritest::kVfWindow;
    ASSERT_EQ(NalMmap(&window_, bar1() + kVf * ambritest::kVfWindow, 0, &length), NAL_SUCCESS);
    adapter()->RegisterVirtualAddress = window_;
    ResetRecord();
    hw()->device_id = AMBR_DEV_ID(GetParam(), 0);
    ASSERT_EQ(ambr_setup_init_funcs(hw(), true), AMBR_SUCCESS);
  }
  void TearDown() override {
    if (window_ != 0) {
      adapter()->RegisterVirtualAddress = pf_window_;
      NalUnmap(window_, bar1() + kVf * ambritest::kVfWindow, 0, ambritest::kVfWindow);
    }
    AmbriVfTest::TearDown();
  }
  // The function's last request, its 16 mailbox words; none recorded fails
  // the test and reads as zeros, so no check indexes past the record.
  std::vector<u32> Request() {
    std::vector<u32> request = vf().last_request(kVf);
    if (request.empty()) {
      ADD_FAILURE() << "function " << kVf << " sent no request";
      request.assign(16, 0);
    }
    return request;
  }
  // A reset through the handshake, then the station address set.
  void ResetFunction() {
    ASSERT_EQ(ambr_reset_hw_vf(hw()), AMBR_SUCCESS);
    ASSERT_EQ(ambr_read_mac_addr_vf(hw()), AMBR_SUCCESS);
    ASSERT_EQ(ambr_init_hw_vf(hw()), AMBR_SUCCESS);
  }

  uintptr_t pf_window_ = 0;
  u32 window_ = 0;
};

TEST_P(AmbriVfCodeTest, InstallsTheFunctionsParametersWithoutPhyOrNvm) {
  EXPECT_EQ(hw()->mac.type, GetParam());
  EXPECT_EQ(hw()->phy.type, ambr_phy_vf);
  EXPECT_EQ(hw()->nvm.type, ambr_nvm_none);
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_unknown);
  EXPECT_EQ(hw()->mac.mta_reg_count, 128);
  EXPECT_EQ(hw()->mac.rar_entry_count, 1);
  EXPECT_EQ(hw()->phy.ops.acquire(hw()), AMBR_ERR_PHY);
  EXPECT_EQ(hw()->nvm.ops.acquire(hw()), AMBR_ERR_PHY);
  EXPECT_EQ(hw()->mbx.timeout, 0u) << "no request before the reset";
  EXPECT_EQ(ambr_get_bus_info(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->bus.type, ambr_bus_type_virtual);
  EXPECT_EQ(hw()->bus.speed, ambr_bus_speed_2500);
  u16 speed = 0, duplex = 0;
  EXPECT_EQ(ambr_get_speed_and_duplex(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, 2);
}

TEST_P(AmbriVfCodeTest, ResetTakesTheStationAddressFromThePf) {
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(std::vector<u8>(hw()->mac.perm_addr, hw()->mac.perm_addr + 6), PoolAddress(kVf));
  EXPECT_EQ(Request()[0], 1u);
  EXPECT_EQ(hw()->mbx.timeout, 2000u);
  EXPECT_EQ(regs().Peek(AMBR_PF_VF_RESET_EVENTS), 1u << kVf) << "the PF saw the reset";
}

TEST_P(AmbriVfCodeTest, ResetFailures) {
  struct Case {
    const char* name;
    void (*fault)(sim::AmbriDevice& model, bool on);
    s32 result;
  };
  const Case cases[] = {
      {"reset indication never clears",
       [](sim::AmbriDevice& m, bool on) { m.faults().Set("vf.reset_never_clears", on); },
       AMBR_ERR_MAC_INIT},
      {"reply with clear-to-send",
       [](sim::AmbriDevice& m, bool on) { m.vf()->SetResetReplyWithCts(on); }, AMBR_ERR_MAC_INIT},
      // The reply read times out: its status is the result.
      {"silent driver", [](sim::AmbriDevice& m, bool on) { m.faults().Set("vf.driver_silent", on); },
       AMBR_ERR_MBX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(model(), true);
    std::memset(hw()->mac.perm_addr, 0, 6);
    EXPECT_EQ(ambr_reset_hw_vf(hw()), c.result);
    EXPECT_EQ(std::vector<u8>(hw()->mac.perm_addr, hw()->mac.perm_addr + 6), std::vector<u8>(6, 0));
    c.fault(model(), false);
  }
}

TEST_P(AmbriVfCodeTest, LinkCheckFollowsTheClearToSendState) {
  // Before any exchange the PF has said nothing: no error, link still to read.
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.get_link_status);

  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);

  // The link is read again after a reset indication; the PF's refusal
  // without clear-to-send asks for a reset.
  hw()->mac.get_link_status = true;
  model().faults().Set("vf.clear_to_send_lost");
  ambr_set_max_frame_vf(hw(), 1518);
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_ERR_MAC_INIT);
  model().faults().Clear("vf.clear_to_send_lost");

  // A timed-out exchange: -5 once the PF speaks again.
  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  model().faults().Set("vf.driver_silent");
  ambr_set_vlan_vf(hw(), 5, true);
  EXPECT_EQ(hw()->mbx.timeout, 0u);
  model().faults().Clear("vf.driver_silent");
  const u32 control[] = {0x20000100};
  vf().PfPost(kVf, control);
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_ERR_MAC_INIT);
  EXPECT_TRUE(hw()->mac.get_link_status);

  // Link down at the PF: nothing to read.
  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  hw()->mac.get_link_status = true;
  model().SetLink(false);
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.get_link_status);
}

TEST_P(AmbriVfCodeTest, LinkCheckAfterAResetOrWithTheMailboxHeld) {
  // A reset indication has the link read again: here a refusal.
  ResetFunction();
  ASSERT_EQ(ambr_check_for_link_vf(hw()), AMBR_SUCCESS);
  ASSERT_FALSE(hw()->mac.get_link_status);
  ambr_write_reg(hw(), AMBR_CTRL, AMBR_CTRL_RST);
  const u32 refusal[] = {0x40000000};
  vf().PfPost(kVf, refusal);
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_ERR_MAC_INIT);

  // The PF holds the mailbox: no error, the link is read on the next call.
  ResetFunction();
  hw()->mac.get_link_status = true;
  regs().Poke(AMBR_PF_MBX_CTRL + 4 * kVf, 0x08);
  EXPECT_EQ(ambr_check_for_link_vf(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.get_link_status);
  regs().Poke(AMBR_PF_MBX_CTRL + 4 * kVf, 0);
}

TEST_P(AmbriVfCodeTest, StationAddressRequests) {
  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  u8 wanted[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(ambr_rar_set_vf(hw(), wanted, 0), AMBR_SUCCESS);
  EXPECT_EQ(Request(), (std::vector<u32>{2, 0x33221102, 0x5544, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0}));
  EXPECT_EQ(regs().Peek(0x5400 + 8 * kVf), 0x33221102u) << "the PF took it";

  // Refused: the permanent address is back.
  model().faults().Set("vf.address_refused");
  std::memcpy(hw()->mac.addr, wanted, 6);
  EXPECT_EQ(ambr_rar_set_vf(hw(), wanted, 0), AMBR_SUCCESS);
  EXPECT_EQ(std::vector<u8>(hw()->mac.addr, hw()->mac.addr + 6), PoolAddress(kVf));
  model().faults().Clear("vf.address_refused");

  // Regression: a failed exchange was reported as success.
  model().faults().Set("vf.driver_silent");
  EXPECT_EQ(ambr_rar_set_vf(hw(), wanted, 0), AMBR_ERR_MBX);
}

TEST_P(AmbriVfCodeTest, MulticastSendsAtMostThirtyHashes) {
  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  std::vector<u8> addresses;
  for (u32 i = 0; i < 31; i++) {
    const u8 a[6] = {
        0x01, 0x00, 0x5E, 0x00, static_cast<u8>(0x10 + i), static_cast<u8>(i == 1 ? 0x80 : i)};
    addresses.insert(addresses.end(), a, a + 6);
  }
  const u32 before = vf().driver_messages(kVf);
  ambr_update_mc_addr_list_vf(hw(), addresses.data(), 31);
  EXPECT_EQ(vf().driver_messages(kVf), before + 1);
  const std::vector<u32> msg = Request();
  EXPECT_EQ(msg[0], 3u | 30u << 16);
  const auto* hashes = reinterpret_cast<const u16*>(msg.data() + 1);
  for (u32 i = 0; i < 30; i++) {
    EXPECT_EQ(hashes[i], ambr_hash_mc_addr_vf(hw(), addresses.data() + 6 * i)) << i;
  }
  EXPECT_EQ(hashes[0], 1u) << "byte 4 >> 4 | byte 5 << 4";
  EXPECT_EQ(hashes[1], 0x801u) << "all 12 bits";
}

TEST_P(AmbriVfCodeTest, VlanMaximumFrameAndPromiscuousRequests) {
  ASSERT_NO_FATAL_FAILURE(ResetFunction());
  ambr_set_vlan_vf(hw(), 100, true);
  EXPECT_EQ(Request()[0], 0x10004u);
  EXPECT_EQ(Request()[1], 100u);
  ambr_set_vlan_vf(hw(), 100, false);
  EXPECT_EQ(Request()[0], 4u);
  ambr_set_max_frame_vf(hw(), 9018);
  EXPECT_EQ(Request()[0], 5u);
  EXPECT_EQ(Request()[1], 9018u);

  const u32 headers[] = {6, 0x10006, 0x20006, 0x30006};
  for (u32 mode = 0; mode < 4; mode++) {
    EXPECT_EQ(ambr_set_promisc_vf(hw(), mode), AMBR_SUCCESS) << mode;
    EXPECT_EQ(Request()[0], headers[mode]);
  }
  const u32 before = vf().driver_messages(kVf);
  EXPECT_EQ(ambr_set_promisc_vf(hw(), 4), AMBR_ERR_MAC_INIT);
  EXPECT_EQ(vf().driver_messages(kVf), before) << "nothing sent";
  model().faults().Set("vf.clear_to_send_lost");
  EXPECT_EQ(ambr_set_promisc_vf(hw(), 1), AMBR_ERR_MAC_INIT) << "a reply without acknowledge";
}

INSTANTIATE_TEST_SUITE_P(Types, AmbriVfCodeTest, testing::Values(ambr_vf_AmbriZ, ambr_vf_AmbriAB),
                         [](const testing::TestParamInfo<ambr_mac_type>& info) {
                           return info.param == ambr_vf_AmbriZ ? std::string("AmbriZ")
                                                               : std::string("AmbriAB");
                         });

}  // namespace

// Manageability: the firmware mode checks, transmit filtering from the DHCP
// cookie, host-interface writes and commands, the firmware loader and the
// flexible area, against the model's host interface.
#include <vector>

#include "ambri_fixture.h"

namespace {

using ambritest::AmbriTest;

constexpr u32 kMngCtrlFlexEnabled = 0x1;
constexpr u32 kMngCtrlPassThru = 0x00020000;
constexpr u32 kMngCtrlFlexBusy = 0x40000000;

class AmbriManageTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine(ambritest::GroupDeviceId(ambr_AmbriAD));
    hw()->mac.type = ambr_AmbriAD;
    hw()->mac.arc_subsystem_valid = true;
    hw()->mac.mng_fw_present = true;
  }
  std::vector<u8> Ram(u32 offset, u32 length) {
    std::vector<u8> bytes(length);
    regs().ReadMemory(AMBR_HOST_IF_RAM + offset, bytes.data(), length);
    return bytes;
  }
  void SetCookie(const char* signature, u8 status, bool good_checksum) {
    u8 cookie[16] = {};
    std::memcpy(cookie, signature, 4);
    cookie[4] = status;
    cookie[15] = static_cast<u8>(ambr_calculate_checksum(cookie, 16) + (good_checksum ? 0 : 1));
    regs().WriteMemory(AMBR_HOST_IF_RAM + AMBR_MNG_DHCP_COOKIE_OFFSET, cookie, 16);
  }
};

TEST_F(AmbriManageTest, TransmitFilteringFollowsATrustedCookie) {
  hw()->mac.ops.check_mng_mode = ambr_check_mng_mode_generic;
  regs().Poke(AMBR_FWSM, 3 << 1);
  struct Case {
    const char* signature;
    u8 status;
    bool checksum;
    bool filtering;
  } cases[] = {
      {"VRVX", 0x00, true, false},
      {"VRVX", 0x01, true, true},
      {"VRVX", 0x00, false, true},  // untrusted: stays on
      {"XXXX", 0x00, true, true},
  };
  for (const Case& c : cases) {
    SetCookie(c.signature, c.status, c.checksum);
    EXPECT_EQ(ambr_enable_tx_pkt_filtering(hw()), c.filtering) << c.signature << c.status;
    EXPECT_EQ(hw()->mac.tx_pkt_filtering, c.filtering);
  }
  // Not in the manageability mode, or without a usable host interface.
  SetCookie("VRVX", 0x01, true);
  regs().Poke(AMBR_FWSM, 2 << 1);
  EXPECT_FALSE(ambr_enable_tx_pkt_filtering(hw()));
  regs().Poke(AMBR_FWSM, 3 << 1);
  hw()->mac.arc_subsystem_valid = false;
  EXPECT_FALSE(ambr_enable_tx_pkt_filtering(hw()));
}

TEST_F(AmbriManageTest, HostInterfaceReadiness) {
  EXPECT_EQ(ambr_mng_enable_host_if(hw()), AMBR_SUCCESS);
  model().faults().Set("host_if.command_never_done");
  regs().Poke(AMBR_HICR, 0x1 | 0x2);  // a command still pending
  const u64 start = NowNs();
  EXPECT_EQ(ambr_mng_enable_host_if(hw()), AMBR_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_GE(NowNs() - start, 9u * 1000 * 1000);
  regs().Poke(AMBR_HICR, 0);
  EXPECT_EQ(ambr_mng_enable_host_if(hw()), AMBR_ERR_HOST_INTERFACE_COMMAND);
  hw()->mac.arc_subsystem_valid = false;
  regs().Poke(AMBR_HICR, 1);
  EXPECT_EQ(ambr_mng_enable_host_if(hw()), AMBR_ERR_HOST_INTERFACE_COMMAND);
}

TEST_F(AmbriManageTest, RamWritesPackBytesAndSumThem) {
  u8 bytes[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
  u8 sum = 0x10;
  ASSERT_EQ(ambr_mng_host_if_write(hw(), bytes, 5, 8, &sum), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg_array(hw(), AMBR_HOST_IF_RAM, 2), 0x04030201u);
  EXPECT_EQ(ambr_read_reg_array(hw(), AMBR_HOST_IF_RAM, 3), 0x00000005u);
  EXPECT_EQ(sum, 0x10 + 15);

  // An unaligned start keeps the bytes before it.
  ambr_write_reg_array(hw(), AMBR_HOST_IF_RAM, 4, 0xAABBCCDD);
  ASSERT_EQ(ambr_mng_host_if_write(hw(), bytes, 3, 17, &sum), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg_array(hw(), AMBR_HOST_IF_RAM, 4), 0x030201DDu);

  EXPECT_EQ(ambr_mng_host_if_write(hw(), bytes, 0, 8, &sum), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_mng_host_if_write(hw(), bytes, 5, 1780, &sum), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_mng_host_if_write(hw(), bytes, 4, 1780, &sum), AMBR_SUCCESS);
}

TEST_F(AmbriManageTest, DhcpInfoIsSentWithItsChecksum) {
  u8 payload[4] = {0x04, 0x04, 0x04, 0x04};  // sums to 0x10
  ASSERT_EQ(ambr_mng_write_dhcp_info(hw(), payload, 4), AMBR_SUCCESS);
  const std::vector<u8> header = Ram(0, 12);
  EXPECT_EQ(header[0], 0x40);
  EXPECT_EQ(header[1], 0xAC);  // (0 - (0x40 + 0x10 + 4)) & 0xFF
  EXPECT_EQ(header[6], 4);
  EXPECT_EQ(header[7], 0);
  EXPECT_EQ(header[8], 0x04);
  EXPECT_EQ(model().host_commands(), 1u);
  u8 sum = 0;
  for (u8 b : header) sum = static_cast<u8>(sum + b);
  EXPECT_EQ(sum, 0) << "header and payload sum to zero";
}

TEST_F(AmbriManageTest, CommandsAreAnsweredInPlace) {
  model().SetHostCommandHandler([](std::span<uint8_t> ram) {
    ram[3] = 0x01;  // the firmware's answer
    return true;
  });
  u32 buffer[4] = {0x00000042, 0x11111111, 0x22222222, 0x33333333};
  ASSERT_EQ(ambr_host_interface_command(hw(), buffer, sizeof(buffer)), AMBR_SUCCESS);
  EXPECT_EQ(buffer[0], 0x01000042u);
  EXPECT_EQ(buffer[3], 0x33333333u);

  // Lengths: 1792 bytes is the largest; the others fail before HICR.
  std::vector<u32> large(1796 / 4, 0);
  model().function().SetTracing(true);
  for (u32 length : {1796u, 6u, 0u}) {
    EXPECT_EQ(ambr_host_interface_command(hw(), large.data(), length),
              AMBR_ERR_HOST_INTERFACE_COMMAND)
        << length;
  }
  EXPECT_TRUE(model().function().TakeTrace().empty());
  EXPECT_EQ(ambr_host_interface_command(hw(), large.data(), 1792), AMBR_SUCCESS);

  // No status valid, and a firmware that never answers.
  model().SetHostCommandHandler([](std::span<uint8_t>) { return false; });
  EXPECT_EQ(ambr_host_interface_command(hw(), buffer, 16), AMBR_ERR_HOST_INTERFACE_COMMAND);
  model().faults().Set("host_if.command_never_done");
  EXPECT_EQ(ambr_host_interface_command(hw(), buffer, 16), AMBR_ERR_HOST_INTERFACE_COMMAND);

  // Without the interface or the firmware nothing is sent and it succeeds.
  const u32 commands = model().host_commands();
  hw()->mac.mng_fw_present = false;
  EXPECT_EQ(ambr_host_interface_command(hw(), buffer, 16), AMBR_SUCCESS);
  hw()->mac.arc_subsystem_valid = false;
  EXPECT_EQ(ambr_host_interface_command(hw(), buffer, 16), AMBR_SUCCESS);
  EXPECT_EQ(model().host_commands(), commands);
}

TEST_F(AmbriManageTest, FirmwareLoadsInWindowsAndStarts) {
  std::vector<u8> image(2048);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 13 + 1);
  model().function().SetTracing(true);
  ASSERT_EQ(ambr_load_firmware(hw(), image.data(), static_cast<u32>(image.size())), AMBR_SUCCESS);
  std::vector<u32> windows;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == AMBR_HOST_IF_WINDOW) {
      windows.push_back(static_cast<u32>(r.value));
    }
  }
  EXPECT_EQ(windows, (std::vector<u32>{0x10000, 0x10400}));
  const std::vector<u8> memory = model().firmware_memory();
  for (u32 i = 0; i < image.size(); i++) ASSERT_EQ(memory[i], image[i]) << i;
  EXPECT_EQ(regs().Peek(AMBR_HICR) & 0x2, 0u) << "started";
}

TEST_F(AmbriManageTest, FirmwareLoadRefusals) {
  std::vector<u8> image(64, 0xEE);
  struct Case {
    const char* name;
    ambr_mac_type type;
    u32 hicr;
    u32 length;
    s32 status;
  } cases[] = {
      {"older model", ambr_AmbriAC, 0x201, 64, AMBR_ERR_CONFIG},
      {"interface off", ambr_AmbriAD, 0x200, 64, AMBR_ERR_CONFIG},
      {"no memory base", ambr_AmbriAD, 0x001, 64, AMBR_ERR_CONFIG},
      {"empty", ambr_AmbriAD, 0x201, 0, AMBR_ERR_INVALID_ARGUMENT},
      {"unaligned", ambr_AmbriAD, 0x201, 6, AMBR_ERR_INVALID_ARGUMENT},
      {"too long", ambr_AmbriAD, 0x201, 65540, AMBR_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    hw()->mac.type = c.type;
    regs().Poke(AMBR_HICR, c.hicr);
    EXPECT_EQ(ambr_load_firmware(hw(), image.data(), c.length), c.status) << c.name;
  }
  hw()->mac.type = ambr_AmbriAF;
  regs().Poke(AMBR_HICR, 0x201);
  model().faults().Set("host_if.fw_reset_never_done");
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_load_firmware(hw(), image.data(), 64), AMBR_ERR_HOST_INTERFACE_COMMAND);
  // It gives up after the reset wait: no wait for the firmware's mode.
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    EXPECT_FALSE(r.kind == sim::AccessKind::kMmioRead && r.offset == AMBR_FWSM);
  }
}

TEST_F(AmbriManageTest, PassThroughDecision) {
  hw()->mac.has_fwsm_reg = true;
  regs().Poke(AMBR_MNG_CTRL, kMngCtrlPassThru);
  regs().Poke(AMBR_FWSM, 2 << 1);
  EXPECT_TRUE(ambr_enable_mng_pass_thru(hw()));
  regs().Poke(AMBR_MNG_FUNC_STATE, 0x20000000);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));
  regs().Poke(AMBR_MNG_FUNC_STATE, 0);
  regs().Poke(AMBR_FWSM, 3 << 1);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));

  hw()->mac.has_fwsm_reg = false;
  hw()->mac.type = ambr_AmbriY;
  regs().Poke(AMBR_MNG_CTRL, kMngCtrlPassThru | kMngCtrlFlexEnabled);
  EXPECT_TRUE(ambr_enable_mng_pass_thru(hw()));
  regs().Poke(AMBR_MNG_CTRL, kMngCtrlPassThru | kMngCtrlFlexEnabled | 0x2);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));

  // AmbriL and AmbriM take it from NVM word 0x0F.
  static u16 word;
  hw()->mac.type = ambr_AmbriL;
  hw()->nvm.ops.read = [](struct ambr_hw*, u16, u16, u16* data) -> s32 {
    *data = word;
    return AMBR_SUCCESS;
  };
  word = 0x4000;
  EXPECT_TRUE(ambr_enable_mng_pass_thru(hw()));
  word = 0x6000;
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));

  regs().Poke(AMBR_MNG_CTRL, 0);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));
  hw()->mac.mng_fw_present = false;
  regs().Poke(AMBR_MNG_CTRL, kMngCtrlPassThru);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));
}

TEST_F(AmbriManageTest, FlexAreaByteAccess) {
  regs().Poke(AMBR_MNG_CTRL, kMngCtrlFlexEnabled);
  u8 data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(ambr_flex_write(hw(), 0x10, data, 5), AMBR_SUCCESS);
  u8 back[9] = {};
  ASSERT_EQ(ambr_flex_read(hw(), 0x10, back, 5), AMBR_SUCCESS);
  EXPECT_EQ(std::memcmp(back, data, 5), 0);
  EXPECT_EQ(ambr_flex_read(hw(), 2040, back, 9), AMBR_ERR_PARAM);
  model().function().SetTracing(true);
  ASSERT_EQ(ambr_flex_read(hw(), 2040, back, 8), AMBR_SUCCESS);
  u32 lowest = 0xFFFFFFFF, highest = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind != sim::AccessKind::kMmioRead || r.offset == AMBR_MNG_CTRL) continue;
    lowest = std::min(lowest, r.offset);
    highest = std::max(highest, r.offset);
  }
  EXPECT_EQ(lowest, 0x8FF8u);
  EXPECT_EQ(highest, 0x8FFFu);

  regs().InjectFault(AMBR_MNG_CTRL, {.stuck_at_1 = kMngCtrlFlexBusy});
  EXPECT_EQ(ambr_flex_read(hw(), 0, back, 1), AMBR_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(ambr_flex_write(hw(), 0, data, 1), AMBR_ERR_HOST_INTERFACE_COMMAND);
  regs().ClearFaults();
  hw()->mac.mng_fw_present = false;
  EXPECT_EQ(ambr_flex_read(hw(), 0, back, 1), AMBR_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(ambr_flex_write(hw(), 0, data, 1), AMBR_ERR_MAC_INIT);
  EXPECT_EQ(ambr_calculate_checksum(nullptr, 4), 0);
}

}  // namespace

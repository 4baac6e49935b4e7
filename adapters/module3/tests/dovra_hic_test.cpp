// The host interface to the management firmware on DovraB and DovraC:
// lengths, the enable bit, time-outs and status valid, command 0x38, replies
// with the short and the 12-byte header within the caller's buffer, the
// status call and the driver-information command with its retries.
#include <algorithm>
#include <vector>

#include "dovra_fixture.h"

namespace dovra_hic_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

class DovraHicTest : public DovraTest, public ::testing::WithParamInterface<u16> {
 protected:
  void SetUp() override {
    DovraTest::SetUp();
    StartMachine(nlohmann::json{{"device_id", GetParam()}});
    for (u32 p = 0; p < 2; p++) ASSERT_EQ(dovra_init_shared_code(hw(p)), DOVRA_SUCCESS);
  }
  u32 Word(u8 b0, u8 b1, u8 b2, u8 b3) {
    return static_cast<u32>(b0) | static_cast<u32>(b1) << 8 | static_cast<u32>(b2) << 16 |
           static_cast<u32>(b3) << 24;
  }
  u32 Sync() { return model().sw_fw_sync() & 0x7FFFFFFF; }
};

TEST(DovraHicChecksum, TwosComplementOfTheByteSum) {
  const u8 bytes[9] = {0xDD, 0x05, 0x00, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(dovra_calculate_checksum(bytes, 9), 0x13);
  EXPECT_EQ(dovra_calculate_checksum(nullptr, 9), 0);
  EXPECT_EQ(dovra_calculate_checksum(bytes, 0), 0);
}

TEST_P(DovraHicTest, LengthsAndTheEnableBit) {
  std::vector<u32> buffer(449, Word(0x10, 0, 0, 0xFF));
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer.data(), 1792, 500, 0), DOVRA_SUCCESS);
  EXPECT_EQ(port().host_commands().size(), 1u);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer.data(), 1793, 500, 0),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer.data(), 0, 500, 0),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer.data(), 10, 500, 0),
            DOVRA_ERR_INVALID_ARGUMENT);
  // The firmware-status bit is set before each command.
  EXPECT_NE(regs().Peek(DOVRA_FWSTS) & DOVRA_FWSTS_FWRI, 0u);
  // A disabled interface: refused before the window or the control is
  // written.
  port().faults().Set("hostif.disabled");
  regs().Poke(DOVRA_FLEX_MNG, 0x5A5A5A5A);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer.data(), 8, 500, 0),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(port().host_commands().size(), 1u);
  EXPECT_EQ(regs().Peek(DOVRA_FLEX_MNG), 0x5A5A5A5Au);
  EXPECT_EQ(regs().Peek(DOVRA_HICR) & DOVRA_HICR_C, 0u);
  // Every path gave the manageability semaphore back.
  EXPECT_EQ(Sync(), 0u);
}

TEST_P(DovraHicTest, TimeOutsAndStatusValid) {
  u32 buffer[2] = {Word(0x10, 4, 0, 0xFF), 0};
  // A command that never completes fails on its time-out, although the
  // status-valid bit still reports the one before.
  ASSERT_EQ(dovra_host_interface_command(hw(), buffer, 8, 500, 0), DOVRA_SUCCESS);
  port().faults().Set("hostif.never_completes");
  const u64 before = NowNs();
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer, 8, 500, 0),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_GE(NowNs() - before, 500'000'000u);
  // The apply-update command checks no status.
  buffer[0] = Word(DOVRA_HOST_INTERFACE_APPLY_UPDATE_CMD, 4, 0, 0xFF);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer, 8, 50, 0), DOVRA_SUCCESS);
  // Without polling only status valid decides.
  port().faults().Clear("hostif.never_completes");
  port().SetHostDelayNs(0);
  buffer[0] = Word(0x10, 4, 0, 0xFF);
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer, 8, 0, 0), DOVRA_SUCCESS);
  port().faults().Set("hostif.status_invalid");
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer, 8, 500, 0),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Sync(), 0u);
}

TEST_P(DovraHicTest, RepliesAreCopiedWithinTheCallersBuffer) {
  // A short-header reply of 8 data bytes.
  port().SetHostReply(std::vector<u32>{Word(0x10, 8, 1, 0), 0x11111111, 0x22222222, 0x33333333});
  std::vector<u32> buffer(4, 0);
  buffer[0] = Word(0x10, 0, 0, 0xFF);
  ASSERT_EQ(dovra_host_interface_command(hw(), buffer.data(), 16, 500, 1), DOVRA_SUCCESS);
  EXPECT_EQ(buffer[1], 0x11111111u);
  EXPECT_EQ(buffer[2], 0x22222222u);
  EXPECT_EQ(buffer[3], 0u);  // past the reply
  // Five data bytes: the word holding the fifth is copied too.
  port().SetHostReply(std::vector<u32>{Word(0x10, 5, 1, 0), 0x44444444, 0x55555555, 0x66666666});
  std::fill(buffer.begin(), buffer.end(), 0);
  buffer[0] = Word(0x10, 0, 0, 0xFF);
  ASSERT_EQ(dovra_host_interface_command(hw(), buffer.data(), 16, 500, 1), DOVRA_SUCCESS);
  EXPECT_EQ(buffer[2], 0x55555555u);
  EXPECT_EQ(buffer[3], 0u);
  // A flash read's reply has the 12-byte header too.
  port().SetHostReply(
      std::vector<u32>{Word(DOVRA_HOST_INTERFACE_FLASH_READ_CMD, 8, 1, 0), 0xBBBB0001, 0xBBBB0002,
                       0x77777777, 0x88888888, 0x99999999});
  std::vector<u32> flash(6, 0);
  flash[0] = Word(DOVRA_HOST_INTERFACE_FLASH_READ_CMD, 0, 0, 0xFF);
  ASSERT_EQ(dovra_host_interface_command(hw(), flash.data(), 24, 500, 1), DOVRA_SUCCESS);
  EXPECT_EQ(flash[2], 0xBBBB0002u);
  EXPECT_EQ(flash[4], 0x88888888u);
  EXPECT_EQ(flash[5], 0u);
  u8 status = 0;
  EXPECT_EQ(dovra_get_hi_status(hw(), &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 1);
  // Too long for the caller: refused, nothing past the header copied.
  std::vector<u32> small(2, 0);
  small[0] = Word(0x10, 0, 0, 0xFF);
  EXPECT_EQ(dovra_host_interface_command(hw(), small.data(), 8, 500, 1),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(small[1], 0u);

  // A shadow-RAM read reply: 12-byte header, length 0x110 (byte 2 0x20,
  // byte 1 0x10): every data word comes back, the last ones included.
  std::vector<u32> reply(3 + 0x110 / 4);
  reply[0] = Word(DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD, 0x10, 0x20, 0);
  reply[1] = 0xAAAA0001;
  reply[2] = 0xAAAA0002;
  for (u32 i = 3; i < reply.size(); i++) reply[i] = 0x5000 + i;
  port().SetHostReply(reply);
  std::vector<u32> big(284 / 4, 0);
  big[0] = Word(DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD, 0, 0, 0xFF);
  ASSERT_EQ(dovra_host_interface_command(hw(), big.data(), 284, 500, 1), DOVRA_SUCCESS);
  EXPECT_EQ(big[1], 0xAAAA0001u);
  EXPECT_EQ(big[2], 0xAAAA0002u);
  EXPECT_EQ(big[3], 0x5003u);
  EXPECT_EQ(big.back(), 0x5000u + static_cast<u32>(reply.size()) - 1);
  std::vector<u32> short_buffer(280 / 4, 0);
  short_buffer[0] = Word(DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD, 0, 0, 0xFF);
  EXPECT_EQ(dovra_host_interface_command(hw(), short_buffer.data(), 280, 500, 1),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  // A long-header reply to a one-word buffer: refused before its header
  // words are stored (a heap buffer of exactly one word shows a write past it).
  reply[0] = Word(DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD, 0, 0, 0);
  port().SetHostReply(std::vector<u32>(reply.begin(), reply.begin() + 3));
  std::vector<u32> one(1, Word(DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD, 0, 0, 0xFF));
  EXPECT_EQ(dovra_host_interface_command(hw(), one.data(), 4, 500, 1),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);

  // A failed status.
  port().SetHostReply(std::vector<u32>{Word(0x10, 0, 7, 0)});
  buffer[0] = Word(0x10, 0, 0, 0xFF);
  ASSERT_EQ(dovra_host_interface_command(hw(), buffer.data(), 16, 500, 1), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_get_hi_status(hw(), &status), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(dovra_get_hi_status(hw(), nullptr), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Sync(), 0u);
}

TEST_F(DovraTest, HostInterfaceWaitsForTheManageabilitySemaphore) {
  // Another driver holding the manageability bit on DovraC: no command.
  StartMachine(nlohmann::json{{"device_id", ids::kCCopper[0]}});
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  dovra_write_reg(hw(1), 0x10160, DOVRA_GSSR_SW_MNG_SM);
  u32 buffer[2] = {0xFF000410, 0};
  EXPECT_EQ(dovra_host_interface_command(hw(), buffer, 8, 500, 0), DOVRA_ERR_SWFW_SYNC);
  EXPECT_TRUE(port().host_commands().empty());
}

TEST_P(DovraHicTest, DriverInformationWithRetries) {
  hw(1)->mac.ops.set_lan_id(hw(1));
  ASSERT_EQ(hw(1)->bus.func, 1);
  ASSERT_EQ(dovra_set_fw_drv_ver(hw(1), 1, 2, 3, 4, 0, nullptr), DOVRA_SUCCESS);
  ASSERT_EQ(port(1).host_commands().size(), 1u);
  const std::vector<u8> expected = {0xDD, 0x05, 0x00, 0x13, 0x01, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(port(1).host_commands()[0], expected);

  // The firmware answers with status 0: -33 after one command.
  port(1).SetHostReplyStatus(0);
  EXPECT_EQ(dovra_set_fw_drv_ver(hw(1), 1, 2, 3, 4, 0, nullptr), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(port(1).host_commands().size(), 2u);
  // No status valid: four attempts, the last failure returned.
  port(1).faults().Set("hostif.status_invalid");
  EXPECT_EQ(dovra_set_fw_drv_ver(hw(1), 1, 2, 3, 4, 0, nullptr), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(port(1).host_commands().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraHicTest, ::testing::Values(ids::kBFiber[0], ids::kCCopper[0]),
                         [](const ::testing::TestParamInfo<u16>& info) {
                           return info.param == ids::kBFiber[0] ? std::string("DovraB")
                                                                : std::string("DovraC");
                         });

}  // namespace
}  // namespace dovra_hic_test

// The Dovra module's signed-module operations against the model's firmware:
// minimal security revisions, the opt-in and update commands, the
// host-interface pass-through and the open's register check; the NVM
// feature configuration and immediate fields; the image validation and the
// authenticated module update.
#include <optional>
#include <vector>

#include "dovra_i_secrev.h"
#include "dovra_module_fixture.h"
#include "nalapi_feat.h"
#include "dovra_hic.h"
#include "nalapi_flash.h"

namespace dovramodule {
namespace {

using sim::DovraDevice;

u32 Word(u8 b0, u8 b1, u8 b2, u8 b3) {
  return static_cast<u32>(b0) | static_cast<u32>(b1) << 8 | static_cast<u32>(b2) << 16 |
         static_cast<u32>(b3) << 24;
}

u16 NvmWord(DovraDevice& model, u32 word) {
  u16 value = 0;
  model.WithNvm([&](sim::Eeprom& nvm) { value = nvm.Read(word); });
  return value;
}

class DovraSecurityRevisionTest : public DovraModuleTest {};

// ---- Opt-in query ----

struct OptInCase {
  const char* name;
  std::optional<std::vector<u32>> reply;  // the firmware's words instead of its own answer
  std::optional<u8> status;               // a refusing reply status
  bool opt_in;                            // the firmware's opt-in parameter
  bool expected;
};

TEST_F(DovraSecurityRevisionTest, OptInAnswersFromTheFirmwareReply) {
  const OptInCase cases[] = {
      {"supported", std::nullopt, std::nullopt, true, true},
      {"bit clear", std::nullopt, std::nullopt, false, false},
      {"wrong command", std::vector<u32>{Word(0x3B, 4, 1, 0), 1}, std::nullopt, true, false},
      {"wrong status", std::vector<u32>{Word(0x3C, 4, 2, 0), 1}, std::nullopt, true, false},
      {"other bit set", std::vector<u32>{Word(0x3C, 4, 1, 0), 2}, std::nullopt, true, false},
      {"refused", std::nullopt, u8{0}, true, false},
  };
  for (const OptInCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kDBackplane}, {"opt_in", c.opt_in}});
    port().SetHostReply(c.reply);
    if (c.status) port().SetHostReplyStatus(*c.status);
    EXPECT_EQ(NalIsOptInSupported(handle()), c.expected ? TRUE : FALSE);
    ASSERT_EQ(port().host_commands().size(), 1u);
    const std::vector<u8> sent = {0x3C, 0x00, 0x00, 0xFF};
    EXPECT_EQ(port().host_commands()[0], sent);
    CloseMachine();
  }
}

TEST_F(DovraSecurityRevisionTest, OptInWithoutAnAnswerIsFalse) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kEKr}, {"opt_in", true}});
  port().SetHostNeverCompletes(true);
  EXPECT_FALSE(NalIsOptInSupported(handle()));
}

// ---- Minimal-revision update ----

TEST_F(DovraSecurityRevisionTest, UpdateRefusesMasksOtherThanTheSignedModules) {
  StartAndOpen(nalids::dovra::kDBackplane);
  struct {
    u32 first, second;
    NAL_STATUS expected;
  } const cases[] = {
      {0x80, 0, NAL_NOT_IMPLEMENTED},              // module 7 alone
      {0x100200, 0, NAL_NOT_IMPLEMENTED},          // 7 missing
      {0x100280, 1, NAL_INVALID_PARAMETER},        // bit 32
      {0x100281, 0, NAL_INVALID_PARAMETER},        // bit 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), c.first, c.second), c.expected)
        << std::hex << c.first << " " << c.second;
  }
  EXPECT_TRUE(port().host_commands().empty());
}

TEST_F(DovraSecurityRevisionTest, UpdateTakesTheRunningRevisionsAndFixesTheChecksum) {
  StartAndOpen(nalids::dovra::kFKr);
  model().SetSecurityRevision(7, 0x00030002);
  model().SetSecurityRevision(9, 0x00050004);
  model().SetSecurityRevision(20, 0x00070006);
  ASSERT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x100280, 0), NAL_SUCCESS);
  // The update, then the checksum's own shadow-RAM commands.
  ASSERT_GE(port().host_commands().size(), 1u);
  const std::vector<u8> sent = {0x3B, 0x08, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(port().host_commands()[0], sent);
  const u16 expected[] = {0x0004, 0x0005, 0x0002, 0x0003, 0x0006, 0x0007};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(NvmWord(model(), 70 + i), expected[i]) << 70 + i;
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST_F(DovraSecurityRevisionTest, UpdateFailuresOfTheCommandChangeNoWord) {
  struct Case {
    const char* name;
    std::optional<std::vector<u32>> reply;
    std::optional<u8> status;
    bool never;
  };
  const Case cases[] = {
      {"no answer", std::nullopt, std::nullopt, true},
      {"refused", std::nullopt, u8{3}, false},
      {"wrong command", std::vector<u32>{Word(0x3C, 0, 1, 0)}, std::nullopt, false},
      {"wrong status", std::vector<u32>{Word(0x3B, 0, 0, 0)}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(nalids::dovra::kDBackplane);
    model().SetSecurityRevision(9, 0x99);
    const u16 before = NvmWord(model(), 70);
    port().SetHostReply(c.reply);
    if (c.status) port().SetHostReplyStatus(*c.status);
    port().SetHostNeverCompletes(c.never);
    EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x100280, 0), NAL_HOST_IF_SEND_FAILED);
    EXPECT_EQ(NvmWord(model(), 70), before);
    CloseMachine();
  }
}

// ---- Host-interface pass-through and the register check ----

TEST_F(DovraSecurityRevisionTest, PassThroughSendsTheCallersCommand) {
  StartAndOpen(nalids::dovra::kDBackplane);
  u32 command[2] = {Word(0x10, 4, 0, 0xFF), 0x12345678};
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), command, sizeof(command)), NAL_SUCCESS);
  ASSERT_EQ(port().host_commands().size(), 1u);
  EXPECT_EQ(port().host_commands()[0], (std::vector<u8>{0x10, 4, 0, 0xFF, 0x78, 0x56, 0x34, 0x12}));

  std::vector<u32> too_long(DOVRA_HI_MAX_BLOCK_BYTE_LENGTH / 4 + 1, 0);
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), too_long.data(), 4 * static_cast<u32>(too_long.size())),
            NAL_HOST_IF_SEND_FAILED);
  port().SetHostNeverCompletes(true);
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), command, sizeof(command)), NAL_HOST_IF_SEND_FAILED);
}

TEST_F(DovraSecurityRevisionTest, SlotsBelongToDovraDAndLater) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    StartAndOpen(m.device_id);
    const bool later = m.mac >= NAL_DOVRAD;
    EXPECT_EQ(adapter()->NalInterface.IsOptInSupported != nullptr, later);
    EXPECT_EQ(adapter()->NalInterface.UpdateMinimalSecurityRevision != nullptr, later);
    EXPECT_EQ(adapter()->NalInterface.SendHostInterfaceCmd != nullptr, later);
    CloseMachine();
  }
}

TEST_F(DovraSecurityRevisionTest, RegisterCheckRefusesAStatusOfAllOnes) {
  StartAndOpen(nalids::dovra::kDBackplane);
  // Status bits stuck at one, up to all of them.
  const struct {
    u64 stuck;
    bool fail;
    NAL_STATUS expected;
  } cases[] = {{0, true, NAL_REGISTERS_NOT_ACCESSIBLE},
               {0xFFFFFFFF, false, NAL_REGISTERS_NOT_ACCESSIBLE},
               {0xFFFFFFFE, false, NAL_SUCCESS},
               {0x7FFFFFFF, false, NAL_SUCCESS},
               {0, false, NAL_SUCCESS}};
  for (const auto& c : cases) {
    regs().InjectFault(0x8, sim::RegisterFault{.stuck_at_1 = c.stuck, .fail = c.fail});
    EXPECT_EQ(_NalDovraTestRegisterAccess(handle()), c.expected) << std::hex << c.stuck;
  }
}

}  // namespace
}  // namespace dovramodule

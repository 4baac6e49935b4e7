// The Ambri manageability host-interface commands against the model's
// firmware, and the module's small capability answers.
#include <vector>

#include "ambri_module_flashwin_fixture.h"

namespace ambrimodule {
namespace {

class AmbriHostInterfaceTest : public AmbriFlashFixture {
 protected:
  // An adapter whose firmware takes host-interface commands; the handler
  // records each command buffer's header.
  void OpenWithFirmware() {
    StartAndOpen(DeviceIdOf(ambr_AmbriI));
    // Set by hand after the open; clearing the first one is enough to make a command fail, as
    // FailuresAreReported shows.
    hw()->mac.arc_subsystem_valid = true;
    hw()->mac.mng_fw_present = true;
    model().SetHostCommandHandler([this](std::span<uint8_t> ram) {
      headers_.push_back({ram[0], ram[1], ram[2], ram[3]});
      // Read at each command, so a test can change the firmware's answer after the handler is
      // installed.
      return status_valid_;
    });
  }
  std::vector<std::vector<u8>> headers_;
  bool status_valid_ = true;
};

// The checksum is the two's complement of the byte sum, modulo 256: 0x01 + 0x02 + 0x03 = 0x06
// gives 0xFA, and 0xFF + 0xFF = 0x1FE keeps only 0xFE and gives 0x02.
TEST(AmbriHostInterfaceChecksum, HeaderSumsToZero) {
  struct Case {
    std::vector<u8> bytes;
    u8 checksum;
  } const kCases[] = {
      {{0x00, 0, 0, 0}, 0x00},
      {{0x2F, 0, 0, 0}, 0xD1},
      {{0x01, 0x02, 0x03}, 0xFA},
      {{0xFF, 0xFF}, 0x02},
  };
  for (const Case& c : kCases) {
    const u8 sum = _NalAmbriHostInterfaceChecksum(c.bytes.data(), static_cast<u16>(c.bytes.size()));
    EXPECT_EQ(sum, c.checksum);
  }
}

TEST_F(AmbriHostInterfaceTest, CommandReachesTheFirmwareWithItsChecksum) {
  OpenWithFirmware();
  ASSERT_EQ(_NalAmbriHostInterfaceCommand(adapter(), 0x2F), NAL_SUCCESS);
  ASSERT_EQ(headers_.size(), 1u);
  // The fourth byte is the checksum over command 0x2F and the zeros: 0x100 - 0x2F = 0xD1.
  EXPECT_EQ(headers_[0], std::vector<u8>({0x2F, 0, 0, 0xD1}));
}

TEST_F(AmbriHostInterfaceTest, SequenceSendsStartThenSecondCommand) {
  OpenWithFirmware();
  ASSERT_EQ(_NalAmbriSendHostInterfaceSequence(adapter()), NAL_SUCCESS);
  ASSERT_EQ(headers_.size(), 2u);
  EXPECT_EQ(headers_[0][0], 0x00);
  EXPECT_EQ(headers_[1][0], 0x2F);
}

// Failures: no host interface, a firmware that never answers, and one that
// answers without status valid; no second command follows a failed first.
TEST_F(AmbriHostInterfaceTest, FailuresAreReported) {
  OpenWithFirmware();
  hw()->mac.arc_subsystem_valid = false;
  EXPECT_EQ(_NalAmbriHostInterfaceCommand(adapter(), 0x2F), NAL_HOST_IF_COMMAND_FAILED);
  EXPECT_EQ(model().host_commands(), 0u);

  hw()->mac.arc_subsystem_valid = true;
  status_valid_ = false;
  EXPECT_EQ(_NalAmbriHostInterfaceCommand(adapter(), 0x2F), NAL_HOST_IF_COMMAND_FAILED);
  EXPECT_EQ(_NalAmbriSendHostInterfaceSequence(adapter()), NAL_HOST_IF_COMMAND_FAILED);
  // One header comes from the single command and one from the sequence's first; a sequence that
  // went on after the failure would have made it three.
  EXPECT_EQ(headers_.size(), 2u);

  model().faults().Set("host_if.command_never_done");
  EXPECT_EQ(_NalAmbriHostInterfaceCommand(adapter(), 0x2F), NAL_HOST_IF_COMMAND_FAILED);
}

// ---- Capability answers ----

class AmbriCapabilityTest : public AmbriFlashFixture {};

TEST_F(AmbriCapabilityTest, SfpModuleOnlyOnServerModels) {
  struct Case {
    ambr_mac_type type;
    bool plugged;
    BOOLEAN answer;
  } const kCases[] = {
      {ambr_AmbriN, true, FALSE}, {ambr_AmbriO, true, FALSE}, {ambr_AmbriY, false, FALSE},
      {ambr_AmbriY, true, TRUE},  {ambr_AmbriAD, true, TRUE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Restart(DeviceIdOf(c.type));
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    // Set after the open so that the open's own set-up cannot overwrite it. The AmbriN and AmbriO
    // rows set it to true and still expect FALSE.
    hw()->dev_spec.AmbriY.module_plugged = c.plugged;
    EXPECT_EQ(_NalAmbriHasSfpModule(handle()), c.answer);
  }
}

TEST_F(AmbriCapabilityTest, NvmInFlashOnlyOnAmbriKAndAmbriL) {
  struct Case {
    ambr_mac_type type;
    ambr_nvm_type nvm;
    BOOLEAN answer;
  } const kCases[] = {
      {ambr_AmbriK, ambr_nvm_flash_hw, TRUE},    {ambr_AmbriL, ambr_nvm_flash_hw, TRUE},
      {ambr_AmbriL, ambr_nvm_eeprom_spi, FALSE}, {ambr_AmbriN, ambr_nvm_flash_hw, FALSE},
      {ambr_AmbriAD, ambr_nvm_flash_hw, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Restart(DeviceIdOf(c.type));
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    // Both conditions have to hold: the AmbriL row with an SPI EEPROM fails on the NVM type, the
    // AmbriN and AmbriAD rows on the model.
    hw()->nvm.type = c.nvm;
    EXPECT_EQ(_NalAmbriIsNvmInFlash(adapter()), c.answer);
  }
}

// The flash programming mode of the shadow-RAM models from EECD, FLA and
// the firmware state.
TEST_F(AmbriCapabilityTest, FlashProgrammingMode) {
  // An NVM outside flash gives 2 and a protected flash 0, both with valid firmware; for an
  // unprotected flash the firmware state chooses between 1 (valid) and 4 (not valid).
  struct Case {
    nlohmann::json params;
    bool firmware_valid;
    NAL_FLASH_MODE mode;
  } const kCases[] = {
      {{{"nvm_flash", false}}, true, 2},
      {{{"flash_protected", true}}, true, 0},
      {{{"flash_protected", false}}, true, 1},
      {{{"flash_protected", false}}, false, 4},
  };
  for (const Case& c : kCases) {
    nlohmann::json params = c.params;
    params["device_id"] = DeviceIdOf(ambr_AmbriAD);
    Restart(params);
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    // Bit 15 is the firmware-valid bit; it can be poked after the open because the mode is worked
    // out at the time of the query.
    regs().Poke(sim::ambri::kFwsm, c.firmware_valid ? 0x8000 : 0);
    EXPECT_EQ(NalGetFlashProgrammingMode(handle()), c.mode) << c.params.dump();
  }
}

}  // namespace
}  // namespace ambrimodule

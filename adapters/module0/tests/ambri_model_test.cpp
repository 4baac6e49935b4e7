// The Ambri device model as the hardware code sees it through the fixture:
// reset and auto-read, STATUS, the management and I2C cycles, the EEPROM
// write register and the software/firmware sync register.
#include "ambri_fixture.h"
#include "sim/clock.h"
#include "sim/description.h"

namespace {

using ambritest::AmbriTest;

constexpr u32 kMdicReady = 1u << 28, kMdicError = 1u << 30;
constexpr u32 kI2cReady = 1u << 29, kI2cError = 1u << 31;

// A PHY at address 1 whose registers read back what was written.
class OnePhy : public sim::ambri::PhyBus {
 public:
  bool Read(uint8_t address, uint8_t reg, uint16_t* value) override {
    if (address != 1) return false;
    *value = regs[reg];
    return true;
  }
  bool Write(uint8_t address, uint8_t reg, uint16_t value) override {
    if (address != 1) return false;
    regs[reg] = value;
    return true;
  }
  void HardReset() override { resets++; }
  uint16_t regs[32] = {};
  int resets = 0;
};

class AmbriModelTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine();
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  }
  // Writes the command and polls like the hardware code (50 us apart).
  u32 Cycle(u32 reg, u32 command, u32 ready) {
    ambr_write_reg(hw(), reg, command);
    u32 value = 0;
    for (int i = 0; i < 100; i++) {
      NalDelayMicroseconds(50);
      value = ambr_read_reg(hw(), reg);
      if (value & ready) break;
    }
    return value;
  }
};

TEST_F(AmbriModelTest, RecordIsBoundToTheMappedAdapter) {
  ResetRecord();
  EXPECT_EQ(hw()->back, handle());
  EXPECT_NE(hw()->hw_addr, nullptr);
  EXPECT_EQ(hw()->vendor_id, nalids::kVendorId);
  EXPECT_EQ(hw()->device_id, AMBR_DEV_ID(ambr_AmbriZ, 0));
  EXPECT_EQ(hw()->mac.type, ambr_undefined);
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), AMBR_REGISTER_SPACE_SIZE, &value),
            NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalReadMacRegister32(handle(), AMBR_REGISTER_SPACE_SIZE - 4, &value), NAL_SUCCESS);
}

TEST_F(AmbriModelTest, ResetClearsTheDeviceAndReloadsTheStationAddress) {
  model().nvm().words()[0] = 0x5502;
  ambr_write_reg(hw(), AMBR_LED_CTRL, 0x1234);
  regs().Poke(AMBR_RAL(0), 0);
  // While reset runs, time barely moves with the real clock, so a loaded
  // host cannot finish the reset between the write and the reads.
  sim::Clock::Get().SetRealRate(0.001);
  ambr_write_reg(hw(), AMBR_CTRL, AMBR_CTRL_RST);
  const u32 ctrl = ambr_read_reg(hw(), AMBR_CTRL);
  const u32 led = ambr_read_reg(hw(), AMBR_LED_CTRL);
  const u32 eecd = ambr_read_reg(hw(), AMBR_EECD);
  sim::Clock::Get().SetRealRate(1.0);
  EXPECT_NE(ctrl & AMBR_CTRL_RST, 0u) << "still resetting";
  EXPECT_EQ(led, 0u);
  EXPECT_EQ(eecd & AMBR_EECD_AUTO_RD, 0u);
  NalDelayMilliseconds(3);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_CTRL) & AMBR_CTRL_RST, 0u);
  EXPECT_EQ(ambr_get_auto_rd_done_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_RAL(0)) & 0xFFFF, 0x5502u);
  EXPECT_NE(ambr_read_reg(hw(), AMBR_RAH(0)) & AMBR_RAH_AV, 0u);
}

TEST_F(AmbriModelTest, StatusReportsLinkSpeedAndLanId) {
  model().SetLink(true, 100, false);
  u32 status = ambr_read_reg(hw(), AMBR_STATUS);
  EXPECT_EQ(status & (AMBR_STATUS_LU | AMBR_STATUS_FD), AMBR_STATUS_LU);
  EXPECT_EQ(status & (AMBR_STATUS_SPEED_100 | AMBR_STATUS_SPEED_1000), AMBR_STATUS_SPEED_100);
  EXPECT_EQ(status & AMBR_STATUS_FUNC_MASK, 0u);
  model().SetLink(false);
  status = ambr_read_reg(hw(), AMBR_STATUS);
  EXPECT_EQ(status & AMBR_STATUS_LU, 0u);
  ambr_write_reg(hw(), AMBR_STATUS, 0xFFFFFFFF);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_STATUS), status) << "read-only";
}

TEST_F(AmbriModelTest, ManagementCyclesReachThePhy) {
  // No PHY: the cycle ends with the error bit.
  u32 value = Cycle(AMBR_MDIC, 2u << 16 | 1u << 21 | 0x08000000, kMdicReady);
  EXPECT_NE(value & kMdicReady, 0u);
  EXPECT_NE(value & kMdicError, 0u);

  OnePhy phy;
  phy.regs[2] = 0x0141;
  model().AttachPhy(&phy);
  value = Cycle(AMBR_MDIC, 2u << 16 | 1u << 21 | 0x08000000, kMdicReady);
  EXPECT_EQ(value & kMdicError, 0u);
  EXPECT_EQ(value & 0xFFFF, 0x0141u);
  EXPECT_EQ((value >> 16) & 0x1F, 2u);
  value = Cycle(AMBR_MDIC, 0xBEEF | 4u << 16 | 1u << 21 | 0x04000000, kMdicReady);
  EXPECT_EQ(value & kMdicError, 0u);
  EXPECT_EQ(phy.regs[4], 0xBEEF);
  value = Cycle(AMBR_MDIC, 2u << 16 | 3u << 21 | 0x08000000, kMdicReady);
  EXPECT_NE(value & kMdicError, 0u) << "nobody at address 3";

  // The PHY reset line and the faults.
  ambr_write_reg(hw(), AMBR_CTRL, AMBR_CTRL_PHY_RST);
  ambr_write_reg(hw(), AMBR_CTRL, 0);
  EXPECT_EQ(phy.resets, 1);
  model().faults().Set("mdic.error");
  EXPECT_NE(Cycle(AMBR_MDIC, 2u << 16 | 1u << 21 | 0x08000000, kMdicReady) & kMdicError, 0u);
  model().faults().Clear("mdic.error");
  model().faults().Set("mdic.never_ready");
  EXPECT_EQ(Cycle(AMBR_MDIC, 2u << 16 | 1u << 21 | 0x08000000, kMdicReady) & kMdicReady, 0u);
  model().AttachPhy(nullptr);
}

TEST_F(AmbriModelTest, I2cCyclesReachTheSfpModuleOrThePhy) {
  model().sfp()[0x14] = 0x5A;
  model().sfp()[0x114] = 0xA5;
  u32 value = Cycle(sim::ambri::kI2cCmd, 0x14u << 16 | 0x08000000, kI2cReady);
  EXPECT_EQ(value & 0xFF, 0x5Au);
  EXPECT_EQ(value & kI2cError, 0u);
  value = Cycle(sim::ambri::kI2cCmd, 0x14u << 16 | 1u << 24 | 0x08000000, kI2cReady);
  EXPECT_EQ(value & 0xFF, 0xA5u) << "the module's second device";
  Cycle(sim::ambri::kI2cCmd, 0x15u << 16 | 0x77, kI2cReady);
  EXPECT_EQ(model().sfp()[0x15], 0x77);

  OnePhy phy;
  phy.regs[3] = 0x1234;
  model().AttachPhy(&phy);
  model().SetI2cPhy(true);
  value = Cycle(sim::ambri::kI2cCmd, 3u << 16 | 1u << 24 | 0x08000000, kI2cReady);
  EXPECT_EQ(value & 0xFFFF, 0x3412u) << "bytes swapped on the wire";
  value = Cycle(sim::ambri::kI2cCmd, 3u << 16 | 2u << 24 | 0x08000000, kI2cReady);
  EXPECT_NE(value & kI2cError, 0u);
  model().AttachPhy(nullptr);
}

TEST_F(AmbriModelTest, EepromWriteRegisterAndSyncBits) {
  ambr_write_reg(hw(), AMBR_EEWR, 0xCAFEu << 16 | 0x21u << 2 | 1);
  EXPECT_EQ(ambr_poll_eerd_eewr_done(hw(), AMBR_NVM_POLL_WRITE), AMBR_SUCCESS);
  EXPECT_EQ(model().nvm().words()[0x21], 0xCAFE);

  model().SetFirmwareSyncBits(0x0003);
  ambr_write_reg(hw(), AMBR_SW_FW_SYNC, 0xFFFF0004);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_SW_FW_SYNC), 0x00030004u);
}

// The window is a NOR flash: writes (while enabled) only clear bits.
TEST_F(AmbriModelTest, FlashWindowAccessByWidth) {
  const u64 physical = model().function().BarAddress(sim::ambri::kFlashBar);
  u32 mapped = 0;
  u32 length = sim::ambri::kFlashSize;
  ASSERT_EQ(NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
            NAL_SUCCESS);
  u8* base = reinterpret_cast<u8*>(static_cast<uintptr_t>(mapped));
  ambr_write_reg(hw(), AMBR_EECD, (ambr_read_reg(hw(), AMBR_EECD) & ~0x30u) | 0x20);
  ambr_write_flash_reg32(handle(), base, 0x10, 0x11223344);
  EXPECT_EQ(ambr_read_flash_reg16(handle(), base, 0x12), 0x1122);
  ambr_write_flash_reg8(handle(), base, 0x10, 0x00);
  EXPECT_EQ(ambr_read_flash_reg32(handle(), base, 0x10), 0x11223300u);
  ambr_write_flash_reg16(handle(), base, 0x14, 0xBEEF);
  EXPECT_EQ(ambr_read_flash_reg8(handle(), base, 0x15), 0xBE);
  NalUnmap(mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32),
           sim::ambri::kFlashSize);
}

// The model placed by a machine description, with its parameters checked.
TEST(AmbriModelDescription, ParametersSelectTheGroupAndTheNvm) {
  std::unique_ptr<sim::SimMachine> machine = sim::LoadMachine(R"({"pci": [
      {"location": "0000:00:07.0", "model": "ambri",
       "params": {"device_id": "0xA010", "nvm": "microwire", "nvm_words": 256,
                  "mac_address": "02:00:00:00:00:42"}}]})");
  sim::PciFunction* function = machine->FindPci({0, 0, 7, 0});
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->ConfigRead32(0), 0xA010u << 16 | nalids::kVendorId);

  for (const char* bad :
       {R"("nvm": "flash")", R"("nvm_words": 100)", R"("mac_address": "x")", R"("nvm_size": 64)",
        // The signed flash layout is AmbriAD's, and needs a flash of 256 KiB.
        R"("flash_image": "signed")", R"("device_id": "0xA220", "flash_image": "signed")",
        R"("device_id": "0xA220", "flash_size": "1M", "flash_image": "factory")"}) {
    const std::string text = std::string(R"({"pci": [{"location": "0000:00:07.0",
        "model": "ambri", "params": {)") +
                             bad + "}}]}";
    EXPECT_THROW(sim::LoadMachine(text), sim::MachineError) << bad;
  }
}

}  // namespace

// The Dovra module's PHY, I2C, LED and port-identity operations: the
// status mapping of the hardware code's results, the I2C byte on a
// channel under the semaphore, the PBA text, the LED and its blink in
// virtual time, and the receive-address bounds.
#include <cstring>
#include <string>
#include <vector>

#include "dovra_i_link.h"
#include "dovra_module_fixture.h"
#include "dovra_phy.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;

constexpr u32 kLedOn = 0xE;
constexpr u32 kLedOff = 0xF;

class DovraPhyTest : public DovraModuleTest {
 protected:
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  // The software bits of SW_FW_SYNC (what an operation may leave behind).
  u32 SoftwareBits() { return model().sw_fw_sync() & 0x1F; }
};

// ---- PHY registers and status mapping ----

TEST_F(DovraPhyTest, PhyRegisterAccessPassesTheDeviceAndMapsFailures) {
  StartAndOpen(ids::kBCopper);
  sim::dovra::Phy& phy = *port().phy();
  phy.Set(1, 0x9000, 0x1111);
  phy.Set(7, 0x9000, 0x7777);
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(handle(), 0x9000, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(NalReadPhyRegister16Ex(handle(), 7, 0x9000, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x7777);
  EXPECT_EQ(NalWritePhyRegister16Ex(handle(), 7, 0x9001, 0x4242), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(7, 0x9001), 0x4242);
  EXPECT_EQ(NalWritePhyRegister16(handle(), 0x9001, 0x2424), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(1, 0x9001), 0x2424);

  struct Case {
    const char* name;
    NAL_ADAPTER_HANDLE handle;
    u16* value;
    bool mdi_dead;
    NAL_STATUS status;
  };
  for (const Case& c : {Case{"invalid handle", nullptr, &value, false, NAL_INVALID_ADAPTER_HANDLE},
                        Case{"no out pointer", handle(), nullptr, false, NAL_INVALID_PARAMETER},
                        Case{"MDI never completes", handle(), &value, true, NAL_HARDWARE_FAILURE},
                        Case{"success", handle(), &value, false, NAL_SUCCESS}}) {
    port().faults().Set("phy.mdi_never_completes", c.mdi_dead);
    EXPECT_EQ(_NalDovraReadPhyRegister16(c.handle, 0x9000, c.value), c.status) << c.name;
    EXPECT_EQ(_NalDovraWritePhyRegister16Ex(c.handle, 1, 0x9000, 1),
              c.value == nullptr ? NAL_SUCCESS : c.status)
        << c.name;
  }
}

TEST_F(DovraPhyTest, PhyAddressIdAndFirmwareVersion) {
  StartAndOpen(ids::kACopper);  // the TN PHY
  EXPECT_EQ(NalSetPhyAddress(handle(), 32), NAL_INVALID_PARAMETER);
  const u32 address = NalGetPhyAddress(handle());
  EXPECT_NE(address, 32u);
  u32 id = 0;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, port().phy()->config().id & 0xFFFFFFF0u);
  u16 version = 0;
  EXPECT_EQ(NalGetPhyFirmwareVersion(handle(), &version), NAL_SUCCESS);
  EXPECT_EQ(version, port().phy()->config().firmware_version);
  EXPECT_EQ(NalSetPhyAddress(handle(), 31), NAL_SUCCESS);
  EXPECT_EQ(NalGetPhyAddress(handle()), 31u);
  CloseMachine();

  // A PHY of type 3 has a firmware version too.
  StartAndOpen(nlohmann::json{{"device_id", ids::kBCopper}, {"phy", "copper"}});
  ASSERT_EQ(hw()->phy.type, static_cast<u32>(dovra_phy_aq));
  EXPECT_EQ(NalGetPhyFirmwareVersion(handle(), &version), NAL_SUCCESS);
  CloseMachine();

  // A backplane port has no PHY of type 2 or 3.
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(NalGetPhyFirmwareVersion(handle(), &version), NAL_FEATURE_NOT_ENABLED_IN_HW);
}

// A PHY that cannot be identified: its id is a hardware failure, and the
// LED is left alone.
TEST_F(DovraPhyTest, APhyThatCannotBeIdentified) {
  StartAndOpen(ids::kBTn);
  hw()->phy.id = 0;
  hw()->phy.type = dovra_phy_unknown;
  port().faults().Set("phy.mdi_cycles_stuck", UINT32_MAX);
  u32 id = 0x1234;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_HARDWARE_FAILURE);
  const size_t writes = port().led_writes().size();
  EXPECT_EQ(NalSetLed(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(port().led_writes().size(), writes);
  port().faults().Set("phy.mdi_cycles_stuck", 0);
}

s32 FailingMacAddress(struct dovra_hw*, u8*) { return DOVRA_ERR_INVALID_MAC_ADDR; }

// ---- I2C on a channel ----

TEST_F(DovraPhyTest, I2cOnAChannelSelectsTheBankUnderTheSemaphore) {
  StartAndOpen(ids::kBBackplane[0]);
  const size_t before = port().core_analog_writes().size();
  EXPECT_EQ(NalWriteI2CByteOnChannel(handle(), 3, 0x10, 0x5A), NAL_SUCCESS);
  std::vector<u32> writes(port().core_analog_writes().begin() + before,
                          port().core_analog_writes().end());
  EXPECT_EQ(writes, (std::vector<u32>{0x0103, 0x105A}));
  EXPECT_EQ(SoftwareBits(), 0u);
  u8 value = 0;
  EXPECT_EQ(NalReadI2CByteOnChannel(handle(), 3, 0x10, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(SoftwareBits(), 0u);

  // Channel 15 is refused before the semaphore or the bank is touched.
  const size_t count = port().core_analog_writes().size();
  EXPECT_EQ(NalReadI2CByteOnChannel(handle(), 15, 0x10, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(port().core_analog_writes().size(), count);

  // The firmware holds the semaphore: nothing is selected or written.
  model().HoldFirmwareSync(0x8 << 5, UINT64_MAX);
  EXPECT_EQ(NalWriteI2CByteOnChannel(handle(), 2, 0x10, 0x11), NAL_HARDWARE_FAILURE);
  EXPECT_EQ(port().core_analog_writes().size(), count);
  EXPECT_EQ(SoftwareBits(), 0u);
}

TEST_F(DovraPhyTest, DovraAReadsTheAnalogRegisterWhateverTheChannel) {
  StartAndOpen(ids::kABackplane[0]);
  u8 value = 0;
  EXPECT_EQ(NalReadI2CByteOnChannel(handle(), 15, 0x24, &value), NAL_SUCCESS);
  EXPECT_EQ(value, port().analog(0x24));
  EXPECT_EQ(NalWriteI2CByteOnChannel(handle(), 99, 0x30, 0x77), NAL_SUCCESS);
  EXPECT_EQ(port().analog(0x30), 0x77);
}

// ---- Port identity ----

TEST_F(DovraPhyTest, PbaTextAndNumber) {
  StartAndOpen(ids::kBBackplane[0]);
  u32 number = 0;
  EXPECT_EQ(NalReadPbaNumber(handle(), &number), NAL_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);
  u8 text[32] = {};
  u32 size = 5;
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_SUCCESS);
  EXPECT_GT(std::strlen(reinterpret_cast<char*>(text)), 0u);
  EXPECT_EQ(_NalDovraReadPbaString(handle(), text, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraReadPbaString(nullptr, text, &size), NAL_INVALID_ADAPTER_HANDLE);
  // An NVM that does not answer.
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(NalReadPbaNumber(handle(), &number), NAL_EEPROM_READ_FAILED);
  size = sizeof(text);
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_EEPROM_READ_FAILED);
  model().faults().Clear("nvm.eerd_never_done");
  // An NVM the hardware code cannot read says so.
  const auto read = hw()->eeprom.ops.read;
  hw()->eeprom.ops.read = [](struct dovra_hw*, u16, u16*) -> s32 { return DOVRA_NOT_IMPLEMENTED; };
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_NOT_IMPLEMENTED);
  hw()->eeprom.ops.read = read;
}

TEST_F(DovraPhyTest, ReceiveAddressEntriesStopAtTheCount) {
  StartAndOpen(ids::kBBackplane[0]);
  const u32 count = NalGetReceiveAddressCount(handle());
  ASSERT_EQ(count, 128u);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), count, address), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Peek(0xA204 + 8 * (count - 1)) & 0x80000000u, 0u);
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), count - 1, address), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xA200 + 8 * (count - 1)), 0x33221102u);
  EXPECT_EQ(Peek(0xA204 + 8 * (count - 1)), 0x80005544u);
  u8 read[6] = {};
  EXPECT_EQ(NalReadAdapterMacAddress(handle(), read), NAL_SUCCESS);
  const std::array<uint8_t, 6> factory = model().FactoryAddress(0);
  EXPECT_EQ(std::memcmp(read, factory.data(), 6), 0);
  // The hardware code's failure comes back as it is.
  hw()->mac.ops.get_mac_addr = FailingMacAddress;
  EXPECT_EQ(NalReadAdapterMacAddress(handle(), read), static_cast<NAL_STATUS>(DOVRA_ERR_INVALID_MAC_ADDR));
}

// ---- LEDs ----

class DovraLedTest : public DovraPhyTest {
 protected:
  // The LED control writes since `from`, and the mode of one LED in each.
  std::vector<sim::dovra::Port::LedWrite> WritesSince(size_t from) {
    const auto& all = port().led_writes();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  static u32 Mode(u32 value, u32 led) { return (value >> (8 * led)) & 0xF; }
};

TEST_F(DovraLedTest, BlinkSwitchesInVirtualTimeAndRestoresTheRegister) {
  StartAndOpen(ids::kBBackplane[0]);
  regs().Poke(0x200, 0x00060504);
  const size_t from = port().led_writes().size();
  u64 took = 0;
  {
    sim::WaitsOnlyScope waits_only;  // the intervals: the routine's waits alone
    const u64 start = NowNs();
    EXPECT_EQ(NalBlinkAdapterLeds(handle(), 3, 500), NAL_SUCCESS);
    took = NowNs() - start;
  }
  EXPECT_GE(took, 3'000'000'000u);
  EXPECT_LT(took, 3'500'000'000u);
  const auto writes = WritesSince(from);
  ASSERT_EQ(writes.size(), 8u);
  std::vector<u32> modes;
  for (size_t i = 0; i + 1 < writes.size(); i++) modes.push_back(Mode(writes[i].value, 2));
  EXPECT_EQ(modes, (std::vector<u32>{kLedOn, kLedOff, kLedOn, kLedOff, kLedOn, kLedOff, kLedOff}));
  // Each switch waits the interval.
  for (size_t i = 1; i + 2 < writes.size(); i++) {
    EXPECT_GE(writes[i].ns - writes[i - 1].ns, 500'000'000u);
    EXPECT_LT(writes[i].ns - writes[i - 1].ns, 501'000'000u);
  }
  EXPECT_EQ(writes.back().value, 0x00060504u);
  EXPECT_EQ(Peek(0x200), 0x00060504u);
}

TEST_F(DovraLedTest, BlinkOfNoSecondsOnlySwitchesOff) {
  StartAndOpen(ids::kBBackplane[0]);
  regs().Poke(0x200, 0x00060504);
  const size_t from = port().led_writes().size();
  EXPECT_EQ(NalBlinkAdapterLeds(handle(), 0, 500), NAL_SUCCESS);
  const auto writes = WritesSince(from);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(Mode(writes[0].value, 2), kLedOff);
  EXPECT_EQ(writes[1].value, 0x00060504u);
}

// The blink modes some boards put their LED control into first.
TEST_F(DovraLedTest, BlinkModeByBoard) {
  struct Case {
    u16 device;
    u32 first;  // the first LED control write of the blink
  };
  for (const Case& c : {Case{ids::kCCopper[0], 0x00B1B14E}, Case{ids::kBBackplane[6], 0x00B14EB1}}) {
    StartAndOpen(c.device);
    regs().Poke(0x200, 0x00B1B1B1);
    const size_t from = port().led_writes().size();
    EXPECT_EQ(NalBlinkAdapterLeds(handle(), 1, 500), NAL_SUCCESS);
    const auto writes = WritesSince(from);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().value, c.first) << std::hex << c.device;
    EXPECT_EQ(Peek(0x200), 0x00B1B1B1u);
    CloseMachine();
  }
}

TEST_F(DovraLedTest, TenGigTBlinkClearsAndRestoresThePhyLedRegister) {
  StartAndOpen(nlohmann::json{{"device_id", ids::kF10GT}, {"phy", "ext-t"}});
  u32 id = 0;
  ASSERT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  ASSERT_EQ(id, 0x01540240u);
  // That PHY's LED registers sit two above the base.
  sim::dovra::Phy& phy = *port().phy();
  phy.Set(0x1E, 0xC432, 0x0123);
  EXPECT_EQ(NalBlinkAdapterLeds(handle(), 1, 250), NAL_SUCCESS);
  bool cleared = false;
  for (const auto& [reg, value] : phy.writes(0x1E)) cleared |= reg == 0xC432 && value == 0;
  EXPECT_TRUE(cleared);
  EXPECT_EQ(phy.Get(0x1E, 0xC432), 0x0123);
}

TEST_F(DovraLedTest, SetLedUsesTheBoardsLedIndex) {
  struct Case {
    nlohmann::json params;
    u32 led;
  };
  // DovraE and DovraF use LED 0, except a DovraF whose PHY (ids 0x1540240
  // to 0x1540242) has its activity LED on LED 2.
  for (const Case& c : {Case{{{"device_id", ids::kBBackplane[0]}}, 2},
                        Case{{{"device_id", ids::kEKr}}, 0}, Case{{{"device_id", ids::kFKr}}, 0},
                        Case{{{"device_id", ids::kF10GT}, {"phy", "ext-t"}}, 2},
                        Case{{{"device_id", ids::kE10GT}, {"phy", "ext-t"}}, 0}}) {
    StartAndOpen(c.params);
    const size_t from = port().led_writes().size();
    EXPECT_EQ(NalSetLed(handle(), TRUE), NAL_SUCCESS);
    const auto writes = WritesSince(from);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Mode(writes[0].value, c.led), kLedOn);
    EXPECT_EQ(NalSetLed(handle(), FALSE), NAL_SUCCESS);
    EXPECT_EQ(Mode(Peek(0x200), c.led), kLedOff);
    CloseMachine();
  }
}

}  // namespace
}  // namespace dovramodule

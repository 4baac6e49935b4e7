// The module's small services against the model: side band and its enable
// register, I2C device addresses and module-EEPROM pages, AltRAM and the
// alternate MAC address, wake-up filters and status, the LED and the
// firmware version text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_module_bed.h"
#include "nalcodes.h"
#include "sim/models/harro_common_fw.h"

namespace harro_i_misc_test {
namespace {

namespace hm = sim::harro;
using harromodulebed::HarroModuleTest;

class HarroMiscModuleTest : public HarroModuleTest {
 protected:
  // Needs a model part registered under "common" that really is a CommonControl, because the cast
  // result is dereferenced at once.
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  }
  uint32_t Reg(uint32_t offset) { return static_cast<uint32_t>(regs().Peek(offset)); }
};

TEST_F(HarroMiscModuleTest, SidebandEnablesTheFabricFirst) {
  // The enable register starts at 0, so the 0 seen after the refusals and the 0xFF seen after the
  // first write can both be put down to the module.
  Start({{"sb_enable", 0}});
  ASSERT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_SB), HARRO_SUCCESS);
  u32 value = 0;
  // Destination 16 fails the parameter check, while destination 4 further down passes it and comes
  // back as an access failure. The two statuses keep a range error apart from a destination that
  // does not answer.
  EXPECT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x10, 16, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroWriteSbQuellRegister(handle(), 0x10, 16, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x10, 2, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Reg(hm::kSidebandEnable), 0u) << "refused before the enable register";
  EXPECT_TRUE(Opcodes().empty());

  // The two halves differ (0x5678 low, 0x1234 high), so a swapped or dropped half would store the
  // value under another address and the lookup below would miss it.
  const u32 address = 0x12345678;
  ASSERT_EQ(_NalHarroWriteSbQuellRegister(handle(), address, 2, 0xCAFE0001), NAL_SUCCESS);
  EXPECT_EQ(Reg(hm::kSidebandEnable), 0xFFu) << "enabled by the module";
  EXPECT_EQ(common().SidebandValue(2, address), 0xCAFE0001u) << "address split low/high";
  common().SetSidebandValue(2, 0x40, 0x5A5A);
  ASSERT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x40, 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A5Au);

  // 0x1FF holds all the bits of 0xFF plus bit 8. If the module wrote its 0xFF again, bit 8 would
  // be lost, so an unchanged register proves that no write took place.
  regs().Poke(hm::kSidebandEnable, 0x1FF);
  ASSERT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x40, 2, &value), NAL_SUCCESS);
  EXPECT_EQ(Reg(hm::kSidebandEnable), 0x1FFu) << "already enabled: not written";
  EXPECT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x40, 4, &value), NAL_QUELL_ACCESS_FAILED)
      << "a destination the fabric lacks";

  // The register has to go back to 0 first: with its bits still set the module would skip the
  // enabling step and the fault would not be reached.
  regs().Poke(hm::kSidebandEnable, 0);
  model().faults().Set("misc.sb_enable_stuck");
  (void)TakeLog();
  EXPECT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x40, 2, &value), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(_NalHarroWriteSbQuellRegister(handle(), 0x40, 2, 1), NAL_QUELL_ACCESS_FAILED);
  EXPECT_TRUE(Opcodes().empty()) << "no message without the enable";
}

TEST_F(HarroMiscModuleTest, I2cDeviceAddressesSelectModuleEepromPages) {
  Start();
  // Each page carries a different byte at offset 0x10 (0x22, 0xA2, and 0x44 for page 4), so the
  // value read back tells which page or device answered.
  std::vector<uint8_t> page2(256, 0), a2(256, 0);
  page2[0x10] = 0x22;
  a2[0x10] = 0xA2;
  link().SetModulePage(0, 0x50, 2, page2);
  link().SetModulePage(0, 0x51, 0, a2);
  std::vector<uint8_t> page4(256, 0);
  page4[0x10] = 0x44;
  link().SetModulePage(0, 0x50, 4, page4);
  struct Case {
    u8 device;
    u8 reg;
    NAL_STATUS result;
    u8 value;
    uint16_t address_field;  // bytes 18-19 of the command
    uint16_t page_field;     // bytes 22-23
  };
  // Device values 0 to 4 are page numbers on address 0x50: device 2 gives page field 2 << 8 =
  // 0x200. From 5 upwards the value is an 8-bit bus address and is shifted right by one, so 0xA2
  // becomes 0x51 and 5 becomes 0x02, where nothing answers.
  const Case cases[] = {
      {2, 0x10, NAL_SUCCESS, 0x22, 0x50 | 0x800, 0x200},  // page 2 of 0xA0, page-valid set
      {0, 0x00, NAL_SUCCESS, 0x11, 0x50 | 0x800, 0x000},  // page 0: the identifier (QSFP28)
      {4, 0x10, NAL_SUCCESS, 0x44, 0x50 | 0x800, 0x400},  // the last page address
      {5, 0x10, NAL_AQ_COMMAND_FAILED, 0, 0x02, 0x000},   // an address, no page
      {0xA2, 0x10, NAL_SUCCESS, 0xA2, 0x51, 0x000},       // another address, no page
      {0xA0, 0x00, NAL_SUCCESS, 0x11, 0x50, 0x000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // Reset for each case, because the failing case also expects a 0 here: a failed read must not
    // leave a byte behind.
    u8 value = 0;
    ASSERT_EQ(_NalHarroReadI2CByte(handle(), c.reg, c.device, &value), c.result);
    EXPECT_EQ(value, c.value);
    // Taking the log also empties it, so the size check counts the commands of this case alone.
    const std::vector<sim::aq::LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), 0x06EE);
    EXPECT_EQ(log[0].desc.Get16(18), c.address_field);
    EXPECT_EQ(log[0].desc.Get16(22), c.page_field);
    EXPECT_EQ(log[0].desc.Get8(16), 0) << "logical port 0";
  }
  u8 value = 0;
  // The Eeprom8 pair takes no device argument and works on page 0 of address 0x50. That is why
  // offset 0 gives the identifier 0x11 and the byte written at 0x7F is read back through device 0.
  ASSERT_EQ(_NalHarroReadI2CEeprom8(handle(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x11);
  ASSERT_EQ(_NalHarroWriteI2CEeprom8(handle(), 0x7F, 0x5C), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroReadI2CByte(handle(), 0x7F, 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5C) << "written into page 0";
  EXPECT_EQ(_NalHarroReadI2CByte(handle(), 0, 0, nullptr), NAL_INVALID_PARAMETER);
  // With the media gone the same accesses that succeeded above must fail in both directions, so
  // the status comes from the firmware's answer and not from a parameter check.
  link().SetMedia(0, false);
  EXPECT_EQ(_NalHarroReadI2CByte(handle(), 0, 0, &value), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(_NalHarroWriteI2CByte(handle(), 0, 0, 1), NAL_AQ_COMMAND_FAILED);
}

TEST_F(HarroMiscModuleTest, LegacyFirmwareUsesTheGenericI2cCommands) {
  Start();
  // Set on the record after the start, so the choice between 0x06EE and the 0x06E2/0x06E3 pair is
  // made at each access from this field.
  hw()->legacy_fw = 1;
  // This local hides the fixture's regs() accessor for the rest of the test, so registers can't be
  // peeked or poked here without renaming it.
  std::vector<uint8_t> regs(256, 0);
  regs[0x21] = 0x3C;
  // The model keys devices by 7-bit address: 0xA0 >> 1 is 0x50, the device added here. 0xA4 at the
  // end of the test gives 0x52, where none was added.
  link().AddI2cDevice(0, 0x50, regs);
  u8 value = 0;
  ASSERT_EQ(_NalHarroReadI2CByte(handle(), 0x21, 0xA0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x3C);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x06E2);
  EXPECT_EQ(log[0].desc.Get32(16), 0x00260100u) << "port 0, link topology record";
  EXPECT_EQ(log[0].desc.Get8(24), 0xA1);
  ASSERT_EQ(_NalHarroWriteI2CByte(handle(), 0x22, 0xA0, 0x77), NAL_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x06E3);
  EXPECT_EQ(log[0].desc.Get8(24), 0x01);
  // Checked in the model's own device contents, so the write is confirmed without relying on the
  // module's read path.
  EXPECT_EQ(link().I2cDevice(0, 0x50).at(0x22), 0x77);
  EXPECT_EQ(_NalHarroReadI2CByte(handle(), 0x21, 0xA4, &value), NAL_AQ_COMMAND_FAILED)
      << "no device there";
}

TEST_F(HarroMiscModuleTest, I2cTakesTheToolsQueueWhenTheAdminQueueIsDown) {
  Start();
  // The CSR Tools queue, the admin queue down: the read claims the mailbox
  // and frees it; another owner's mark refuses it.
  hw()->ctlq_running[0] = 0;
  // With ctlq_running[0] at 0, these two fields route the read to the tools queue and its register
  // mailbox.
  hw()->tools_aq_mode = 1;
  hw()->tools_aq_in_csr = 1;
  u8 value = 0;
  ASSERT_EQ(_NalHarroReadI2CByte(handle(), 0, 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x11) << "through the CSR window";
  // The use count must return to 0 after each access; a claim left standing would keep the mailbox
  // from its next user.
  EXPECT_EQ(hw()->tools_aq_count, 0u) << "given back";
  EXPECT_EQ(Reg(0x82000), 0xFFFFFFFFu) << "the mailbox free again";
  // Armed only after the good read, so the refusal is due to the other owner's mark and not to the
  // setup. The check fixes that the read fails, not with which status.
  model().faults().Set("csr.pending");
  EXPECT_NE(_NalHarroReadI2CByte(handle(), 0, 0, &value), NAL_SUCCESS)
      << "another tool holds the queue";
}

TEST_F(HarroMiscModuleTest, AltRamBoundsAndTheAlternateMacOfPf3) {
  Start();
  u32 size = 0;
  // The size counts 32-bit words, not bytes: 2047 is the last valid index, and 2048 is the first
  // one refused.
  ASSERT_EQ(_NalHarroGetAltRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 2048u);
  ASSERT_EQ(_NalHarroWriteAltRam32(handle(), 2047, 0x01020304), NAL_SUCCESS);
  EXPECT_EQ(common().AltValue(2047), 0x01020304u);
  u32 value = 0;
  ASSERT_EQ(_NalHarroReadAltRam32(handle(), 2047, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x01020304u);
  (void)TakeLog();
  EXPECT_EQ(_NalHarroReadAltRam32(handle(), 2048, &value), NAL_ALTRAM_READ_FAILED);
  EXPECT_EQ(_NalHarroWriteAltRam32(handle(), 2048, 1), NAL_ALTRAM_WRITE_FAILED);
  EXPECT_TRUE(Opcodes().empty()) << "refused without a firmware command";
  // Index 5 is in range, so this failure comes from the firmware's answer, yet it is reported with
  // the same status as a range error. The fault has to be cleared before the MAC reads below,
  // which use AltRAM too.
  firmware().AnswerWith(0x0902, 1, 1000);
  EXPECT_EQ(_NalHarroReadAltRam32(handle(), 5, &value), NAL_ALTRAM_READ_FAILED);
  firmware().ClearFaults();

  // PF 3 finds its address in words 192 and 193 (3 * 64 and the next). Word 0 is filled with
  // another pattern, so a read that ignored pf_id would return 0xEE bytes.
  hw()->pf_id = 3;
  common().SetAltValue(192, 0x44332211);
  // The address is stored low byte first: 0x44332211 gives 11 22 33 44, and the low half of
  // 0x80006655 gives 55 66. The top bit of this second word marks the entry as valid.
  common().SetAltValue(193, 0x80006655);
  common().SetAltValue(0, 0xEEEEEEEE);
  u8 mac[6] = {};
  ASSERT_EQ(_NalHarroReadAltRamMacAddress(handle(), mac), NAL_SUCCESS);
  const u8 expected[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  common().SetAltValue(193, 0x00006655);
  // Cleared so that the comparison after the invalid entry can't pass on bytes left from the
  // successful read.
  std::memset(mac, 0, sizeof(mac));
  EXPECT_EQ(_NalHarroReadAltRamMacAddress(handle(), mac), NAL_ALTRAM_MAC_ADDRESS_INVALID);
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0) << "the bytes still returned";
  EXPECT_EQ(_NalHarroReadAltRamMacAddress(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(HarroMiscModuleTest, WakeUpFiltersAndStatus) {
  struct Case {
    u32 filters;
    u32 select;
  };
  // The lowest filter bit decides the selection: 3 has bits 0 and 1 set and selects 1, while 2
  // alone selects 2. With no filter at all the selection falls back to 1.
  const Case cases[] = {{0xF00FF, 11}, {3, 1}, {2, 2}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    // Started anew for each case, since neighbouring cases expect the same selection and a
    // leftover value could satisfy the next one.
    Start();
    regs().Poke(hm::kWakeUpControl, 0x100);
    regs().Poke(hm::kWakeUpFilterEnable, 0x3);
    ASSERT_EQ(_NalHarroSetWakeUpFilters(handle(), c.filters), NAL_SUCCESS);
    EXPECT_EQ(Reg(hm::kWakeUpControl), 0x101u) << "bit 0 set, the others kept";
    EXPECT_EQ(Reg(hm::kWakeUpPciControl), 0x20u);
    // The same result for each filter mask: the poked low bits 0x3 stay and 0x00FF0000 is added.
    // The requested filters show up only in the select register.
    EXPECT_EQ(Reg(hm::kWakeUpFilterEnable), 0x00FF0003u);
    EXPECT_EQ(Reg(hm::kWakeUpFilterSelect), c.select);
  }
  struct StatusCase {
    u32 reg;
    u32 before, after;
  };
  // Bit 2 of the register gates the other two: 0x5 reports 1 and 0x6 reports 2, but 0x3 lacks bit
  // 2 and reports nothing. What is reported is ORed into the caller's value (0x80 becomes 0x83),
  // so a caller must initialise it.
  const StatusCase statuses[] = {
      {0x7, 0x80, 0x83}, {0x5, 0, 1}, {0x6, 0, 2}, {0x3, 0x80, 0x80}, {0x4, 0x80, 0x80},
  };
  for (const StatusCase& s : statuses) {
    SCOPED_TRACE(s.reg);
    regs().Poke(hm::kWakeUpStatus, s.reg);
    u32 status = s.before;
    ASSERT_EQ(_NalHarroGetWakeUpStatus(handle(), &status), NAL_SUCCESS);
    EXPECT_EQ(status, s.after);
  }
  EXPECT_EQ(_NalHarroGetWakeUpStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
  regs().Poke(hm::kWakeUpStatus, 0x7);
  ASSERT_EQ(_NalHarroClearWakeUpStatus(handle()), NAL_SUCCESS);
  EXPECT_EQ(Reg(hm::kWakeUpStatus), 0u);
}

TEST_F(HarroMiscModuleTest, LedBlinksForTheSecondsAndReturnsToNormal) {
  Start();
  // Time is read from the simulated clock, which the call itself moves forward while the LED
  // blinks.
  const uint64_t before = sim::Clock::Get().NowNs();
  ASSERT_EQ(_NalHarroBlinkAdapterLeds(handle(), 2, 0), NAL_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.opcode(), 0x06E9);
  EXPECT_EQ(log[0].desc.Get8(18), 1) << "blink";
  EXPECT_EQ(log[1].desc.Get8(18), 0) << "normal mode";
  EXPECT_GE(log[1].time_ns - log[0].time_ns, 2'000'000'000ull);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 2'000'000'000ull);
  EXPECT_FALSE(link().Port(0).led_blinking);
  // Zero seconds keeps the failing call from waiting. A refused LED command gives the send-failed
  // status here, not NAL_AQ_COMMAND_FAILED as the I2C and version calls do.
  firmware().AnswerWith(0x06E9, 1, 1);
  EXPECT_EQ(_NalHarroBlinkAdapterLeds(handle(), 0, 0), NAL_AQ_SEND_COMMAND_FAILED);
  hw()->port_info = nullptr;
  EXPECT_EQ(_NalHarroBlinkAdapterLeds(handle(), 0, 0), NAL_RESOURCE_NOT_AVAILABLE);
}

TEST_F(HarroMiscModuleTest, FirmwareVersionTextWithAndWithoutDebug) {
  Start();
  // Starts from the model's present version, so the fields not set below keep their values.
  sim::harro::FirmwareVersion v = model().Version();
  v.fw_major = 2;
  v.fw_minor = 40;
  v.api_major = 1;
  v.api_minor = 9;
  v.api_patch = 3;
  model().SetVersion(v);
  char text[64];
  // Filled with non-zero bytes so that the string comparison holds only if the call writes its own
  // terminator.
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(_NalHarroGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  // The trailing space is part of the text even without the debug mark; DBG is simply appended
  // after it.
  EXPECT_STREQ(text, "FW:2.40 API:1.9.3 ");
  regs().Poke(0x75750, 1);
  ASSERT_EQ(_NalHarroGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "FW:2.40 API:1.9.3 DBG");
  // The buffer still holds the previous text at this point, so the empty string below shows that a
  // failed call clears it.
  firmware().AnswerWith(0x0001, 1, 1);
  EXPECT_EQ(_NalHarroGetFirmwareVersionString(handle(), text), NAL_AQ_COMMAND_FAILED);
  EXPECT_STREQ(text, "");
}

TEST_F(HarroMiscModuleTest, NvmConfigurationFieldsTakeOwnershipUnlessHeld) {
  Start();
  hw()->flash_owned = 1;  // held by the caller: no ownership round trip
  u8 buffer[4] = {};
  u16 count = 0;
  EXPECT_EQ(_NalHarroReadNvmConfig(handle(), 0x11, nullptr, 4, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroReadNvmConfig(handle(), 0x11, buffer, 4, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroWriteNvmConfig(handle(), nullptr, 4, 1), NAL_INVALID_PARAMETER);
  // Two bytes of field id and two of value, both low byte first: field 0x0011 with value 0x1234.
  // The read returns the same layout, which is why the value is taken from bytes 2 and 3.
  u8 element[4] = {0x11, 0x00, 0x34, 0x12};
  ASSERT_EQ(_NalHarroWriteNvmConfigEx(handle(), element, 4, 1), NAL_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0705);
  EXPECT_EQ(log[0].desc.Get8(16), 2) << "the Ex variant's flag";
  ASSERT_EQ(_NalHarroReadNvmConfig(handle(), 0x11, buffer, 4, &count), NAL_SUCCESS);
  EXPECT_EQ(buffer[2] | buffer[3] << 8, 0x1234);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0);
  // Field 0 asks for every field (flag 1); the model lists none that way.
  (void)_NalHarroReadNvmConfigEx(handle(), 0, buffer, 4, &count);
  EXPECT_EQ(TakeLog().at(0).desc.Get8(16), 3) << "Ex and every field";
  EXPECT_EQ(_NalHarroReadNvmConfig(handle(), 0x99, buffer, 4, &count), NAL_AQ_COMMAND_FAILED);
  // Without ownership the read has to acquire it first, and a failure to do so is passed on to the
  // caller unchanged.
  hw()->flash_owned = 0;
  EXPECT_EQ(_NalHarroReadNvmConfig(handle(), 0x11, buffer, 4, &count), NAL_NOT_IMPLEMENTED)
      << "the ownership operation's status (none in this bed)";
}

}  // namespace
}  // namespace harro_i_misc_test

namespace harro_i_misc_test {
namespace {

TEST_F(HarroMiscModuleTest, LockdownBytesComeFromTheRefreshedDeviceCapabilities) {
  struct Case {
    uint32_t logical;
    u8 support, status;
  };
  // Bit 0 of the logical id is the support byte and bit 1 the status byte: 1 gives support without
  // status, 3 gives both.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical);
    Start();
    auto& caps = *dynamic_cast<hm::CapsControl*>(model().FindPart("caps"));
    // The list is replaced after the start, so the bytes match only if the module queries the
    // capabilities again instead of using what it read earlier.
    caps.SetList(true, {hm::CapElement{.id = 0x00F2, .number = 0, .logical = c.logical}});
    // 0xFF is no valid result in the table, so an output left unwritten would be noticed.
    u8 support = 0xFF, status = 0xFF;
    ASSERT_EQ(_NalHarroGetFwLockdownSupport(handle(), &support), NAL_SUCCESS);
    ASSERT_EQ(_NalHarroGetFwLockdownStatus(handle(), &status), NAL_SUCCESS);
    EXPECT_EQ(support, c.support);
    EXPECT_EQ(status, c.status);
  }
  u8 value = 0;
  EXPECT_EQ(_NalHarroGetFwLockdownSupport(handle(), nullptr), NAL_INVALID_PARAMETER);
  firmware().AnswerWith(0x000B, 1, 1000);
  EXPECT_NE(_NalHarroGetFwLockdownStatus(handle(), &value), NAL_SUCCESS) << "the refresh failed";
}

}  // namespace
}  // namespace harro_i_misc_test

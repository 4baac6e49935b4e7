// The I2C operations: full-width arguments reach the family's slot unchanged
// and in order, and a family without I2C (Jorva) answers every one with
// NAL_NOT_IMPLEMENTED and leaves the caller's value alone.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "nali2c.h"
#include "nalopen.h"
#include "open_support.h"

namespace {

using coretest::TestAdapter;

std::vector<u32> g_args;
u8 g_byte_out = 0;
u16 g_word_out = 0;

NAL_STATUS Eeprom8Read(NAL_ADAPTER_HANDLE, u8 offset, u8* value) {
  g_args = {offset};
  *value = g_byte_out;
  return 0x11;
}
NAL_STATUS Eeprom8Write(NAL_ADAPTER_HANDLE, u8 offset, u8 value) {
  g_args = {offset, value};
  return 0x12;
}
NAL_STATUS ByteRead(NAL_ADAPTER_HANDLE, u8 offset, u8 device, u8* value) {
  g_args = {offset, device};
  *value = g_byte_out;
  return 0x13;
}
NAL_STATUS ByteWrite(NAL_ADAPTER_HANDLE, u8 offset, u8 device, u8 value) {
  g_args = {offset, device, value};
  return 0x14;
}
NAL_STATUS CombinedRead(NAL_ADAPTER_HANDLE, u16 reg, u16* value, u8 device) {
  g_args = {reg, device};
  *value = g_word_out;
  return 0x15;
}
NAL_STATUS CombinedWrite(NAL_ADAPTER_HANDLE, u16 reg, u16 value, u8 device) {
  g_args = {reg, value, device};
  return 0x16;
}
NAL_STATUS MdioPortRead(NAL_ADAPTER_HANDLE, u8 offset, u8 device, u8 port, u8* value) {
  g_args = {offset, device, port};
  *value = g_byte_out;
  return 0x17;
}
NAL_STATUS ChannelRead(NAL_ADAPTER_HANDLE, u32 channel, u32 offset, u8* value) {
  g_args = {channel, offset};
  *value = g_byte_out;
  return 0x18;
}
NAL_STATUS ChannelWrite(NAL_ADAPTER_HANDLE, u32 channel, u32 offset, u8 value) {
  g_args = {channel, offset, value};
  return 0x19;
}

// Distinct values at the top of each width catch an argument narrowed or
// swapped on its way to the family.
TEST(I2cOperationsTest, FullWidthArgumentsAndResultsPassThroughUnchanged) {
  TestAdapter adapter;
  NAL_ADAPTER_INTERFACE& s = adapter.slots();
  s.ReadI2CEeprom8 = Eeprom8Read;
  s.WriteI2CEeprom8 = Eeprom8Write;
  s.ReadI2CByte = ByteRead;
  s.WriteI2CByte = ByteWrite;
  s.ReadI2CCombined = CombinedRead;
  s.WriteI2CCombined = CombinedWrite;
  s.ReadI2CByteByMdioPort = MdioPortRead;
  s.ReadI2CByteOnChannel = ChannelRead;
  s.WriteI2CByteOnChannel = ChannelWrite;
  const NAL_ADAPTER_HANDLE h = adapter.handle();
  g_byte_out = 0xA5;
  g_word_out = 0xBEEF;
  u8 byte = 0;
  u16 word = 0;

  EXPECT_EQ(NalReadI2CEeprom8(h, 0xFF, &byte), 0x11u);
  EXPECT_EQ(g_args, (std::vector<u32>{0xFF}));
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(NalWriteI2CEeprom8(h, 0xFE, 0x81), 0x12u);
  EXPECT_EQ(g_args, (std::vector<u32>{0xFE, 0x81}));
  byte = 0;
  EXPECT_EQ(NalReadI2CByte(h, 0x80, 0xA2, &byte), 0x13u);
  EXPECT_EQ(g_args, (std::vector<u32>{0x80, 0xA2}));
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(NalWriteI2CByte(h, 0x7F, 0xA0, 0xFF), 0x14u);
  EXPECT_EQ(g_args, (std::vector<u32>{0x7F, 0xA0, 0xFF}));
  EXPECT_EQ(NalReadI2CCombined(h, 0xFFFE, &word, 0xBE), 0x15u);
  EXPECT_EQ(g_args, (std::vector<u32>{0xFFFE, 0xBE}));
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_EQ(NalWriteI2CCombined(h, 0x8001, 0xFFFF, 0xFE), 0x16u);
  EXPECT_EQ(g_args, (std::vector<u32>{0x8001, 0xFFFF, 0xFE}));
  byte = 0;
  EXPECT_EQ(NalReadI2CByteByMdioPort(h, 0xF0, 0xA0, 3, &byte), 0x17u);
  EXPECT_EQ(g_args, (std::vector<u32>{0xF0, 0xA0, 3}));
  EXPECT_EQ(byte, 0xA5);
  byte = 0;
  // Channel and offset are handed on whole; the family judges the channel.
  EXPECT_EQ(NalReadI2CByteOnChannel(h, NAL_I2C_MUX_CHANNEL_COUNT, 0x12345678, &byte), 0x18u);
  EXPECT_EQ(g_args, (std::vector<u32>{15, 0x12345678}));
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(NalWriteI2CByteOnChannel(h, 0xFFFFFFFF, 0x100, 0xC3), 0x19u);
  EXPECT_EQ(g_args, (std::vector<u32>{0xFFFFFFFF, 0x100, 0xC3}));
}

class I2cOnJorvaTest : public opentest::JorvaMachineTest {};

TEST_F(I2cOnJorvaTest, AFamilyWithoutI2cAnswersNotImplementedAndWritesNothing) {
  StartMachine();
  NAL_ADAPTER_HANDLE h = nullptr;
  ASSERT_EQ(NalInitializeAdapter(opentest::PackedLocation(opentest::kJorvaAt), nullptr, &h, 0),
            NAL_SUCCESS);
  u8 byte = 0x5A;
  u16 word = 0x5A5A;
  EXPECT_EQ(NalReadI2CEeprom8(h, 0, &byte), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteI2CEeprom8(h, 0, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadI2CByte(h, 0, 0xA0, &byte), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteI2CByte(h, 0, 0xA0, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadI2CCombined(h, 0, &word, 0xBE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteI2CCombined(h, 0, 1, 0xBE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadI2CByteByMdioPort(h, 0, 0xA0, 0, &byte), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadI2CByteOnChannel(h, 0, 0, &byte), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteI2CByteOnChannel(h, 0, 0, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(word, 0x5A5A);
  // A NULL value pointer is refused before the slot is looked at.
  EXPECT_EQ(NalReadI2CByte(h, 0, 0xA0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReleaseAdapter(h), NAL_SUCCESS);
}

}  // namespace

// The simulated SPI flash chip as the bit-banged primitives see it: the
// write-enable latch, page programming with its page wrap, NOR bit
// clearing, auto-address-increment programming, protection and busy.
#include <vector>

#include "serialflash_support.h"
#include "sim/clock.h"

namespace serialtest {
namespace {

// The primitives run without the access hooks, so the chip sits on the
// always-granted layout.
class SpiChipTest : public SerialFlashTest {
 protected:
  // One frame: the bytes, no reply.
  void Frame(std::initializer_list<u8> bytes) {
    _NalSerialFlashSetChipSelect(adapter(), 0);
    for (u8 b : bytes) _NalSerialFlashShiftOutByte(adapter(), b);
    _NalSerialFlashSetChipSelect(adapter(), 1);
  }
  void WaitIdle() {
    while (_NalSerialFlashReadStatusRegister(adapter()) & 0x01) NalDelayMicroseconds(10);
  }
  u8 ReadAt(u32 offset) {
    u8 value = 0;
    EXPECT_EQ(_NalSerialFlashRead8(handle(), offset, &value), NAL_SUCCESS);
    return value;
  }
};

TEST_F(SpiChipTest, WriteEnableLatchGatesProgrammingAndClearsAfterIt) {
  Start({}, SplitRegisterPins());
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x02, 0);
  Frame({0x02, 0x00, 0x00, 0x10, 0x00});  // no latch: ignored
  EXPECT_EQ(ReadAt(0x10), 0xFF);
  _NalSerialFlashWriteEnable(adapter());
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x02, 0x02);
  _NalSerialFlashWriteDisable(adapter());
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x02, 0);
  _NalSerialFlashWriteEnable(adapter());
  Frame({0x02, 0x00, 0x00, 0x10, 0x00});
  WaitIdle();
  EXPECT_EQ(ReadAt(0x10), 0x00);
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x02, 0);
}

TEST_F(SpiChipTest, PageProgramWrapsWithinItsPageAndOnlyClearsBits) {
  Start({}, SplitRegisterPins());
  _NalSerialFlashWriteEnable(adapter());
  Frame({0x02, 0x00, 0x01, 0xFE, 0x11, 0x22, 0x33, 0x44});
  WaitIdle();
  EXPECT_EQ(ReadAt(0x1FE), 0x11);
  EXPECT_EQ(ReadAt(0x1FF), 0x22);
  EXPECT_EQ(ReadAt(0x100), 0x33);  // wrapped to the start of the page
  EXPECT_EQ(ReadAt(0x101), 0x44);
  EXPECT_EQ(ReadAt(0x200), 0xFF);
  _NalSerialFlashWriteEnable(adapter());
  Frame({0x02, 0x00, 0x01, 0xFE, 0xF0});
  WaitIdle();
  EXPECT_EQ(ReadAt(0x1FE), 0x10);  // 0x11 & 0xF0
}

TEST_F(SpiChipTest, AutoAddressIncrementProgramsWordsUntilWriteDisable) {
  Start({}, SplitRegisterPins());
  _NalSerialFlashWriteEnable(adapter());
  Frame({0xAD, 0x00, 0x30, 0x01, 0xA0, 0xA1});  // address rounded down to a word
  WaitIdle();
  Frame({0xAD, 0xA2, 0xA3});
  WaitIdle();
  _NalSerialFlashWriteDisable(adapter());
  Frame({0xAD, 0xA4, 0xA5});  // no longer programming
  WaitIdle();
  u32 word = 0;
  EXPECT_EQ(_NalSerialFlashRead32(handle(), 0x3000, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0xA3A2A1A0u);
  EXPECT_EQ(ReadAt(0x3004), 0xFF);
}

TEST_F(SpiChipTest, ProtectedChipRefusesProgramAndErase) {
  Start({.status = 0x1C}, SplitRegisterPins());
  flash_->memory()[0x2000] = 0x00;
  _NalSerialFlashWriteEnable(adapter());
  Frame({0x02, 0x00, 0x00, 0x10, 0x00});
  _NalSerialFlashWriteEnable(adapter());
  Frame({0x20, 0x00, 0x20, 0x00});
  WaitIdle();
  EXPECT_EQ(ReadAt(0x10), 0xFF);
  EXPECT_EQ(ReadAt(0x2000), 0x00);
}

TEST_F(SpiChipTest, BusyChipAnswersOnlyStatus) {
  Start({}, SplitRegisterPins());
  flash_->memory()[0x10] = 0x5A;
  // Busy for a second of time that moves only by this thread's waits.
  sim::WaitsOnlyScope waits_only;
  flash_->HoldBusy(1'000'000'000);
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x01, 0x01);
  EXPECT_EQ(ReadAt(0x10), 0xFF);
  NalDelayMilliseconds(1001);
  EXPECT_EQ(_NalSerialFlashReadStatusRegister(adapter()) & 0x01, 0);
  EXPECT_EQ(ReadAt(0x10), 0x5A);
}

TEST_F(SpiChipTest, ReleasedPinsLeaveTheChipDeselected) {
  Start();
  // Without the request bit the pins do not move: nothing reaches the chip
  // and data in reads low.
  adapter()->FlashInfo.BeforeAccess = nullptr;
  adapter()->FlashInfo.AfterAccess = nullptr;
  flash_->memory()[0] = 0xFF;
  EXPECT_EQ(ReadAt(0), 0x00);
  EXPECT_TRUE(flash_->frames().empty());
}

}  // namespace
}  // namespace serialtest

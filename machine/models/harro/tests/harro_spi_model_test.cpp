// The Harro model's SPI controller and flash window at register level:
// reads, page writes that only clear bits, sector erases, the busy bit
// clear once the operation's virtual time has passed (the clock may run on
// while the test thread works, so no test relies on seeing the bit set),
// the length and range refusals, the blank board and the faults.
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_flash.h"
#include "sim/models/harro_nvm.h"

namespace harro_spi_model_test {
namespace {

namespace h = sim::harro;

// The fixture for the tests below. Program, SpiRead, SpiWrite and SpiErase drive the controller
// through its registers, while nvm() reaches the flash array behind it. A test can therefore
// prepare or check contents without going through the controller it is testing.
class HarroSpiModel : public harro_rig::HarroModelTest {
 protected:
  h::Nvm& nvm() { return h::NvmOf(*model_); }
  // The command register is written last, so operation, address and length are already in place
  // when the operation begins.
  void Program(uint32_t op, uint32_t address, uint32_t length, uint32_t command) {
    Write(0, h::kSpiOperation, op);
    Write(0, h::kSpiAddress, address);
    Write(0, h::kSpiLength, length);
    Write(0, h::kSpiCommand, command);
  }
  // Reads through the controller; the status after the operation.
  uint32_t SpiRead(uint32_t address, uint32_t length, std::vector<uint32_t>* out) {
    // The dword count goes into the command from bit 8 up: length 8 gives 0x80000203. A length of
    // 6 is rounded down to one dword here, while the length register still holds 6, which is what
    // the refusal test needs.
    Program(h::kSpiOpRead, address, length, 0x80000003 | (length / 4) << 8);
    // The sleep runs on the model's clock and covers the busy time of a read, so the check below
    // may expect the busy bit to be clear.
    sim::Clock::Get().SleepForNs(h::kSpiBusyNs);
    EXPECT_EQ(Read(0, h::kSpiCommand) & h::kSpiBusy, 0u);
    const uint32_t status = Read(0, h::kSpiStatus);
    if (out != nullptr) {
      out->clear();
      // The same data register is read once per dword and yields the next dword each time; length
      // 8 takes two reads.
      for (uint32_t i = 0; i < length / 4; i++) out->push_back(Read(0, h::kSpiReadData));
    }
    return status;
  }
  // The length is passed apart from the data so that a test can make the two disagree. The data
  // words go in one by one before the command, which is why Program can't be used here.
  uint32_t SpiWrite(uint32_t address, const std::vector<uint32_t>& data, uint32_t length) {
    Write(0, h::kSpiOperation, h::kSpiOpWrite);
    Write(0, h::kSpiAddress, address);
    Write(0, h::kSpiLength, length);
    for (uint32_t v : data) Write(0, h::kSpiWriteData, v);
    Write(0, h::kSpiCommand, 0xC0000003);
    sim::Clock::Get().SleepForNs(h::kSpiBusyNs);
    return Read(0, h::kSpiStatus);
  }
  // An erase has a busy time of its own, so the wait differs from that of reads and writes.
  uint32_t SpiErase(uint32_t address) {
    Program(h::kSpiOpErase, address, 16, 0xC0000003);
    sim::Clock::Get().SleepForNs(h::kSpiEraseBusyNs);
    EXPECT_EQ(Read(0, h::kSpiCommand) & h::kSpiBusy, 0u);
    return Read(0, h::kSpiStatus);
  }
};

TEST_F(HarroSpiModel, WindowBitFollowsTheParam) {
  Start();
  EXPECT_EQ(Read(0, h::kFlashWindowControl) & h::kFlashWindowExposed, h::kFlashWindowExposed);
  Start({{"flash_window", false}});
  EXPECT_EQ(Read(0, h::kFlashWindowControl) & h::kFlashWindowExposed, 0u);
}

TEST_F(HarroSpiModel, ReadWriteEraseOverTheFlashArray) {
  Start({{"flash_size", 0x100000}});
  const uint32_t at = 0x80040;
  nvm().WriteFlash(at, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xF0, 0xF0, 0xF0, 0xF0});
  // This is the last dword below the sector at 0x80000. It is set to zero so that an erase
  // reaching too far down would show up as 0xFF bytes.
  nvm().WriteFlash(0x7FFFC, std::vector<uint8_t>{0, 0, 0, 0});
  std::vector<uint32_t> got;
  ASSERT_EQ(SpiRead(at, 8, &got), 0u);
  // The data register gives little-endian dwords: the bytes 11 22 33 44 come back as 0x44332211.
  EXPECT_EQ(got, (std::vector<uint32_t>{0x44332211, 0xF0F0F0F0}));
  // A write only clears bits: 0xF0 AND 0x3C is 0x30.
  ASSERT_EQ(SpiWrite(at + 4, {0x3C3C3C3C}, 4), 0u);
  EXPECT_EQ(nvm().FlashBytes(at + 4, 4), (std::vector<uint8_t>{0x30, 0x30, 0x30, 0x30}));
  // The address 0x80050 is not aligned to a sector on purpose; the erase must cover 0x80000 to
  // 0x80FFF all the same.
  ASSERT_EQ(SpiErase(at + 0x10), 0u);
  EXPECT_EQ(nvm().FlashBytes(0x80000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF))
      << "the whole 4 KB sector holding the address";
  EXPECT_EQ(nvm().FlashBytes(0x7FFFC, 4), std::vector<uint8_t>(4, 0)) << "the sector before stays";
  // The counts cover controller operations only: the WriteFlash and FlashBytes calls above leave
  // them at one each.
  const h::SpiActivity a = h::SpiActivityOf(*model_);
  EXPECT_EQ(a.reads, 1u);
  EXPECT_EQ(a.writes, 1u);
  EXPECT_EQ(a.erases, 1u);
}

TEST_F(HarroSpiModel, RefusesBadLengthsAndRangesBeyondTheFlash) {
  Start({{"flash_size", 0x400000}});
  struct Case {
    const char* what;
    uint32_t address, length, status;
  };
  // Pages are 64 bytes here: 64 bytes from 0x20 run past 0x40 and are refused, while 64 bytes from
  // 0x40 fill one page. A dword at 0x3FFFFC ends exactly at the flash size 0x400000 and is the
  // last one allowed.
  const Case cases[] = {
      {"crossing a page", 0x20, 64, h::kSpiStatusMismatch},
      {"no multiple of 4", 0x40, 6, h::kSpiStatusMismatch},
      {"above 64", 0x00, 68, h::kSpiStatusMismatch},
      {"a whole page", 0x40, 64, 0},
      {"the last dword", 0x3FFFFC, 4, 0},
      {"beyond the end", 0x400000, 4, h::kSpiStatusError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SpiRead(c.address, c.length, nullptr), c.status);
  }
  // Eight bytes of data are queued against a length of 4.
  EXPECT_EQ(SpiWrite(0x100, {1, 2}, 4), h::kSpiStatusMismatch)
      << "data that does not match the length";
  EXPECT_EQ(SpiErase(0x400000), h::kSpiStatusError);
}

TEST_F(HarroSpiModel, BlankBoardIsErasedAndReportedBlank) {
  Start({{"flash_size", 0x40000}, {"flash_blank", true}});
  EXPECT_EQ(nvm().FlashBytes(0, 0x40000), std::vector<uint8_t>(0x40000, 0xFF));
  EXPECT_EQ(Read(0, 0xB6108) & 0x40, 0u);
  std::vector<uint32_t> got;
  ASSERT_EQ(SpiRead(0, 4, &got), 0u);
  EXPECT_EQ(got, std::vector<uint32_t>{0xFFFFFFFF});
}

TEST_F(HarroSpiModel, NetlistLayoutOfTheDefaultBoard) {
  Start();
  uint32_t start = 0, bytes = 0;
  ASSERT_TRUE(nvm().ModuleRange(0x46, &start, &bytes));
  const std::vector<uint8_t> m = nvm().FlashBytes(start, 256);
  // Joins two bytes, low byte first; the index counts 16-bit words, so word 3 is bytes 6 and 7.
  auto word = [&m](uint32_t i) { return static_cast<uint32_t>(m[2 * i] | m[2 * i + 1] << 8); };
  // The second block's word index is derived from word 3: a value of 10 there would give 26. The
  // highest word read below is b + 47, and 256 bytes hold words 0 to 127, so word 3 may be at most
  // 37.
  const uint32_t b = 2 * word(3) + 6;
  EXPECT_EQ(word(3), h::kNetlistDefault.n);
  EXPECT_EQ(word(b + 2) | word(b + 3) << 16, h::kNetlistDefault.major);
  EXPECT_EQ(word(b + 47), h::kNetlistDefault.variant);
}

TEST_F(HarroSpiModel, FaultsEndOperationsWithTheirStatus) {
  Start();
  // The fault's value is the number of operations it spoils, one for each SpiRead, so the third
  // read succeeds.
  model_->faults().Set("spi.error", 2);
  EXPECT_EQ(SpiRead(0, 4, nullptr), h::kSpiStatusError);
  EXPECT_EQ(SpiRead(0, 4, nullptr), h::kSpiStatusError);
  EXPECT_EQ(SpiRead(0, 4, nullptr), 0u) << "two operations only";
  model_->faults().Set("spi.size_mismatch", 1);
  EXPECT_EQ(SpiRead(0, 4, nullptr), h::kSpiStatusMismatch);
  model_->faults().Set("spi.busy", 1);
  // This is the command SpiRead builds for 4 bytes. It is issued by hand because SpiRead itself
  // expects the busy bit to clear.
  Program(h::kSpiOpRead, 0, 4, 0x80000103);
  // A hundred erase times is far longer than SpiRead waits, so a bit that is still set comes from
  // the fault and not from a short wait.
  sim::Clock::Get().SleepForNs(100 * h::kSpiEraseBusyNs);
  EXPECT_NE(Read(0, h::kSpiCommand) & h::kSpiBusy, 0u);
}

}  // namespace
}  // namespace harro_spi_model_test

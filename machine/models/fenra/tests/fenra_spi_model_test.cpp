// The FenraB SPI flash controller at the register level: sector erase,
// programs and reads of up to 64 bytes, their size and SPI error results,
// the busy bit in virtual time and the faults that keep it or refuse.
#include "fenra_flash_rig.h"

namespace fenra_spi_model_test {
namespace {

using namespace fenra_flash_rig;  // NOLINT(google-build-using-namespace): the rig's names

constexpr uint32_t kStart = 0xB7020, kResult = 0xB7024, kCommand = 0xB70F4, kAddress = 0xB70F8,
                   kCount = 0xB70FC, kWritePort = 0xB7100, kReadPort = 0xB7300;
constexpr uint32_t kBusy = 1u << 31, kMismatch = 1u << 30, kSpiError = 1u << 31;

class FenraSpiModel : public FenraFlashModel {
 protected:
  void StartB(nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = kFenraB;
    if (!params.contains("flash_size")) params["flash_size"] = 0x200000u;
    Start(params);
  }
  // Runs a command to its end (virtual time) and gives the result register.
  uint32_t Run(uint32_t command, uint32_t address, uint32_t count, uint32_t start,
               const std::vector<uint32_t>& data = {}) {
    Write(kCommand, command);
    Write(kAddress, address);
    Write(kCount, count);
    for (uint32_t d : data) Write(kWritePort, d);
    Write(kStart, start);
    for (int i = 0; i < 200 && (Read(kStart) & kBusy); i++) sim::Clock::Get().SleepForUs(1000);
    return Read(kResult);
  }
  uint32_t Program(uint32_t address, const std::vector<uint32_t>& data) {
    return Run(0x21000, address, static_cast<uint32_t>(4 * data.size()), 0xC0000003, data);
  }
  std::vector<uint32_t> ReadBack(uint32_t address, uint32_t count, uint32_t* result) {
    *result = Run(0x11000, address, count, 0x80000003 | (count / 4) << 8);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count / 4; i++) out.push_back(Read(kReadPort));
    return out;
  }
};

// A program clears bits of the dwords at the address; a read gives them
// back through the read port; an erase sets the 4 KB sector of the address
// to 0xFF; the busy bit holds for the command's time.
TEST_F(FenraSpiModel, EraseProgramAndRead) {
  StartB();
  const sim::WaitsOnlyScope frozen;
  ASSERT_EQ(Program(0x1FFFC0, {0x12345678, 0xFFFF00FF}), 0u);
  EXPECT_EQ(flash().Byte(0x1FFFC0), 0x78);
  EXPECT_EQ(flash().Byte(0x1FFFC3), 0x12);
  EXPECT_EQ(flash().Byte(0x1FFFC5), 0x00);
  ASSERT_EQ(Program(0x1FFFC0, {0xFFFFFF0F}), 0u);
  EXPECT_EQ(flash().Byte(0x1FFFC0), 0x08) << "NOR: bits only cleared";
  uint32_t result = 1;
  EXPECT_EQ(ReadBack(0x1FFFC0, 8, &result), (std::vector<uint32_t>{0x12345608, 0xFFFF00FF}));
  EXPECT_EQ(result, 0u);

  std::vector<uint32_t> sixteen(16);
  for (uint32_t i = 0; i < 16; i++) sixteen[i] = 0x01010101u * i;
  ASSERT_EQ(Program(0x80000, sixteen), 0u);
  EXPECT_EQ(ReadBack(0x80000, 64, &result), sixteen) << "64 bytes, the most one command takes";

  Write(kCommand, 0x41000);
  Write(kAddress, 0x1FFFC4);  // inside the last sector
  Write(kCount, 16);
  Write(kStart, 0xC0000003);
  EXPECT_TRUE(Read(kStart) & kBusy);
  sim::Clock::Get().SleepForUs(60'000);
  EXPECT_FALSE(Read(kStart) & kBusy);
  EXPECT_EQ(Read(kResult), 0u);
  EXPECT_EQ(flash().Byte(0x1FFFC0), 0xFF);
  EXPECT_EQ(flash().Byte(0x1FF000), 0xFF);
  EXPECT_EQ(flash().Byte(0x80004), 0x01) << "other sectors stay";
}

// Size mismatches (bit 30) and SPI errors (bit 31); an address past the
// part is the SPI error the size discovery probes for. A refused command
// changes nothing.
TEST_F(FenraSpiModel, RefusalsAndTheirResultBits) {
  StartB();
  const sim::WaitsOnlyScope frozen;
  struct Case {
    const char* what;
    uint32_t command, address, count, start;
    unsigned dwords;
    uint32_t result;
  };
  for (const Case& c : {
           Case{"program of 68 bytes", 0x21000, 0x80100, 68, 0xC0000003, 17, kMismatch},
           Case{"program of 6 bytes", 0x21000, 0x80100, 6, 0xC0000003, 2, kMismatch},
           Case{"fewer dwords than the count", 0x21000, 0x80100, 8, 0xC0000003, 1, kMismatch},
           Case{"read start naming another count", 0x11000, 0x80100, 8, 0x80000103, 0, kMismatch},
           Case{"read past the part", 0x11000, 0x200000, 4, 0x80000103, 0, kSpiError},
           Case{"program reaching past the part", 0x21000, 0x1FFFFC, 8, 0xC0000003, 2, kSpiError},
           Case{"erase past the part", 0x41000, 0x200000, 16, 0xC0000003, 0, kSpiError},
           Case{"unknown command", 0x99000, 0x80100, 4, 0xC0000003, 0, kSpiError},
           Case{"program with a read start", 0x21000, 0x80100, 4, 0x80000103, 1, kSpiError},
       }) {
    std::vector<uint32_t> data(c.dwords, 0);
    EXPECT_EQ(Run(c.command, c.address, c.count, c.start, data), c.result) << c.what;
    EXPECT_EQ(flash().Byte(0x80100), 0xFF) << c.what;
  }
  uint32_t result = 0;
  ReadBack(0x1FFFFC, 4, &result);
  EXPECT_EQ(result, 0u) << "the last dword of the part";
}

// Faults: a program that stays busy, an erase that never ends, a write
// error; the write-protected sector and the status register's protection
// bits refuse programs and erases but not reads. FenraA has no controller.
TEST_F(FenraSpiModel, FaultsAndProtection) {
  StartB();
  const sim::WaitsOnlyScope frozen;
  model_->faults().Set("flash.stays_busy");
  Write(kCommand, 0x21000);
  Write(kAddress, 0x80100);
  Write(kCount, 4);
  Write(kWritePort, 0);
  Write(kStart, 0xC0000003);
  sim::Clock::Get().SleepForUs(1'000'000);
  EXPECT_TRUE(Read(kStart) & kBusy);
  EXPECT_EQ(flash().Byte(0x80100), 0xFF);

  StartB();
  model_->faults().Set("flash.erase_never_ends");
  const std::vector<uint8_t> zero{0};
  flash().Write(0x3000, zero.data(), 1);
  Write(kCommand, 0x41000);
  Write(kAddress, 0x3000);
  Write(kCount, 16);
  Write(kStart, 0xC0000003);
  sim::Clock::Get().SleepForUs(1'000'000);
  EXPECT_TRUE(Read(kStart) & kBusy);
  EXPECT_EQ(flash().Byte(0x3000), 0);

  StartB();
  model_->faults().Set("flash.write_error");
  EXPECT_EQ(Program(0x80100, {0}), kSpiError);
  EXPECT_EQ(flash().Byte(0x80100), 0xFF);
  model_->faults().Set("flash.write_error", 0);
  model_->faults().Set("flash.protected_sector", 0x80);
  EXPECT_EQ(Program(0x80100, {0}), kSpiError);
  EXPECT_EQ(Run(0x41000, 0x80000, 16, 0xC0000003), kSpiError);
  EXPECT_EQ(Program(0x81000, {0}), 0u) << "the next sector";

  StartB({{"flash_status", 0x1Cu}});
  EXPECT_EQ(Program(0x80100, {0}), kSpiError) << "status-register protection";
  uint32_t result = 1;
  ReadBack(0x80100, 4, &result);
  EXPECT_EQ(result, 0u) << "reads still work";

  Start({{"device_id", kFenraA}});
  Write(kCommand, 0x11000);
  EXPECT_EQ(Read(kCommand), 0u) << "FenraA: no controller";
}

}  // namespace
}  // namespace fenra_spi_model_test

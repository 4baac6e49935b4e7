// The Dovra module's flash writes on the Dovra device model: the flash
// through the firmware's host-interface commands (chunks, progress, the
// erase sequence, ownership held or not, each failing status), and the
// combined-image and module writes and module reads.
#include <algorithm>
#include <string>
#include <vector>

#include "dovra_eeprom.h"
#include "dovra_flash.h"
#include "dovra_flash_write.h"
#include "dovra_i_secrev.h"
#include "dovra_module_fixture.h"
#include "nalapi_flash.h"
#include "nalflash.h"
#include "sim/models/dovra_nvm.h"

namespace dovramodule {
namespace {

constexpr u32 kFlashOpen = NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;
constexpr u32 kFwValid = 1u << 15;
constexpr u32 kFlashBytes = 0x10000;

using Fault = sim::DovraDevice::FwFlashFault;

std::vector<u32> g_progress;
void RecordProgress(u32 percent) {
  g_progress.push_back(percent);
}

u32 BigEndian32(const std::vector<uint8_t>& c, size_t at) {
  return static_cast<u32>(c[at]) << 24 | static_cast<u32>(c[at + 1]) << 16 |
         static_cast<u32>(c[at + 2]) << 8 | c[at + 3];
}

// One request of the firmware's flash commands, as the model took it.
struct Request {
  u8 command;
  u32 address;
  u32 count;  // bytes (read, write) or sectors (erase)
};

class DovraFlashFirmwareTest : public DovraModuleTest {
 protected:
  // A DovraD whose firmware owns the flash (programming mode 0), with a
  // small flash of a known pattern.
  void Boot(nlohmann::json params = nlohmann::json::object()) {
    if (!params.contains("device_id")) params["device_id"] = nalids::dovra::kDBackplane;
    params["flash_protected"] = true;
    params["flash_size"] = kFlashBytes;
    StartMachine(params);
    model().SetFwsm(kFwValid);
    std::vector<uint8_t>& bytes = flash();
    for (u32 i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
    port().SetHostReply(std::nullopt);
    seen_ = port().host_commands().size();
    g_progress.clear();
  }
  std::vector<uint8_t>& flash() { return model().flash_part().memory(); }
  u32 SoftwareSync() { return model().sw_fw_sync() & 0x1F; }
  // The flash commands sent since Boot or the last call.
  std::vector<Request> Requests() {
    std::vector<Request> out;
    const auto& all = port().host_commands();
    for (size_t i = seen_; i < all.size(); i++) {
      const std::vector<uint8_t>& c = all[i];
      if (c[0] != 0x30 && c[0] != 0x32 && c[0] != 0x35) continue;
      const u32 count = c[0] == 0x35 ? c[8] : static_cast<u32>(c[8]) << 8 | c[9];
      out.push_back({c[0], BigEndian32(c, 4), count});
    }
    seen_ = all.size();
    return out;
  }
  void ExpectOwnershipFree() {
    EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership);
    EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
    EXPECT_EQ(SoftwareSync() & 1, 0u);
  }

 private:
  size_t seen_ = 0;
};

bool operator==(const Request& a, const Request& b) {
  return a.command == b.command && a.address == b.address && a.count == b.count;
}
void PrintTo(const Request& r, std::ostream* os) {
  *os << std::hex << "{0x" << int{r.command} << ", 0x" << r.address << ", 0x" << r.count << "}";
}

TEST_F(DovraFlashFirmwareTest, ProtectedModeInstallsTheFirmwarePath) {
  Boot();
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), NAL_DOVRA_FLASH_MODE_PROTECTED);
  EXPECT_EQ(adapter()->NalInterface.ReadFlash8, &_NalDovraHostIfReadFlash8);
  EXPECT_EQ(adapter()->NalInterface.WriteFlashRegion, &_NalDovraHostIfWriteFlashRegion);
  u32 size = 0;
  ASSERT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, kFlashBytes);
}

TEST_F(DovraFlashFirmwareTest, ReadsGoInChunksOfAtMost1KbWithProgress) {
  Boot();
  std::vector<u8> buffer(2500);
  ASSERT_EQ(_NalDovraHostIfReadFlashData(handle(), 0x100, 2500, buffer.data(), RecordProgress),
            NAL_SUCCESS);
  EXPECT_EQ(Requests(), (std::vector<Request>{
                            {0x30, 0x100, 1024}, {0x30, 0x500, 1024}, {0x30, 0x900, 452}}));
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 40, 81}));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), flash().begin() + 0x100));
  ExpectOwnershipFree();
}

TEST_F(DovraFlashFirmwareTest, SingleValueReadsReachTheFlashsLastBytes) {
  Boot();
  const std::vector<uint8_t>& f = flash();
  const u32 end = kFlashBytes;
  for (u32 offset : {end - 1, end - 2, end - 3, end - 4, 0x1003u}) {
    SCOPED_TRACE(offset);
    u8 v8 = 0;
    ASSERT_EQ(NalReadFlash8(handle(), offset, &v8), NAL_SUCCESS);
    EXPECT_EQ(v8, f[offset]);
  }
  // Words: inside a dword, across two dwords, at the very end.
  for (u32 offset : {0x1001u, 0x1003u, end - 2}) {
    SCOPED_TRACE(offset);
    u16 v16 = 0;
    ASSERT_EQ(NalReadFlash16(handle(), offset, &v16), NAL_SUCCESS);
    EXPECT_EQ(v16, f[offset] | f[offset + 1] << 8);
  }
  u32 v32 = 0;
  ASSERT_EQ(NalReadFlash32(handle(), end - 4, &v32), NAL_SUCCESS);
  EXPECT_EQ(v32, static_cast<u32>(f[end - 4] | f[end - 3] << 8 | f[end - 2] << 16 |
                                  static_cast<u32>(f[end - 1]) << 24));
  ExpectOwnershipFree();
}

TEST_F(DovraFlashFirmwareTest, ReadsOutsideTheFlashOrOfUnalignedLengthAreRefused) {
  Boot();
  std::vector<u8> buffer(8);
  u16 v16 = 0;
  u32 v32 = 0;
  EXPECT_EQ(_NalDovraHostIfReadFlashData(handle(), 0, 3, buffer.data(), nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraHostIfReadFlashData(handle(), kFlashBytes - 4, 8, buffer.data(), nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraHostIfReadFlashData(handle(), 0xFFFFFFFC, 8, buffer.data(), nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadFlash16(handle(), kFlashBytes - 1, &v16), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadFlash32(handle(), kFlashBytes - 2, &v32), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DovraFlashFirmwareTest, EraseRoundsOutToSectorsAndUsesThreeSectorCommands) {
  Boot();
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0x1800, 20 * 1024), NAL_SUCCESS);
  EXPECT_EQ(Requests(), (std::vector<Request>{
                            {0x35, 0x1000, 3}, {0x35, 0x4000, 1}, {0x35, 0x5000, 1},
                            {0x35, 0x6000, 1}}));
  const std::vector<uint8_t>& f = flash();
  EXPECT_TRUE(std::all_of(f.begin() + 0x1000, f.begin() + 0x7000, [](u8 b) { return b == 0xFF; }));
  EXPECT_NE(f[0x0FFF], 0xFF);
  EXPECT_NE(f[0x7001], 0xFF);
  ExpectOwnershipFree();

  EXPECT_EQ(NalEraseFlashRegion(handle(), kFlashBytes - 0x1000, 0x1001), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DovraFlashFirmwareTest, RegionWriteErasesThenWritesInChunks) {
  Boot();
  std::vector<u8> data(2100);
  for (u32 i = 0; i < data.size(); i++) data[i] = static_cast<u8>(0xA5 ^ i);
  ASSERT_EQ(NalWriteFlashRegion(handle(), data.data(), 2100, 0x3000, RecordProgress),
            NAL_SUCCESS);
  EXPECT_EQ(Requests(), (std::vector<Request>{
                            {0x35, 0x3000, 1}, {0x32, 0x3000, 1024}, {0x32, 0x3400, 1024},
                            {0x32, 0x3800, 52}}));
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 48, 97}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().begin() + 0x3000));
  // The rest of the erased sector reads erased.
  EXPECT_EQ(flash()[0x3000 + 2100], 0xFF);
  ExpectOwnershipFree();
}

// The times at which the firmware was given its commands.
std::vector<u64> CommandTimes(const std::vector<sim::AccessRecord>& trace) {
  std::vector<u64> times;
  for (const sim::AccessRecord& a : trace)
    if (a.kind == sim::AccessKind::kMmioWrite && a.offset == 0x15F00 && (a.value & 0x2))
      times.push_back(a.time_ns);
  return times;
}

TEST_F(DovraFlashFirmwareTest, TheFirmwareGetsItsPausesBetweenWritesAndBetweenErases) {
  Boot();
  std::vector<u8> data(11 * 1024, 0x00);
  function(0).SetTracing(true);
  ASSERT_EQ(_NalDovraHostIfWriteFlashData(handle(), 0, 11 * 1024, data.data(), nullptr),
            NAL_SUCCESS);
  std::vector<u64> times = CommandTimes(function(0).TakeTrace());
  ASSERT_EQ(times.size(), 11u);
  EXPECT_GE(times[10] - times[9], 8'000'000u) << "8 ms after the tenth write";
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0, 4 * 4096), NAL_SUCCESS);
  times = CommandTimes(function(0).TakeTrace());
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], 10'000'000u) << "10 ms between erases";
}

TEST_F(DovraFlashFirmwareTest, SingleValueWritesSendTheirBytesLowFirst) {
  Boot();
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0x2000, 0x1000), NAL_SUCCESS);
  ASSERT_EQ(NalWriteFlash32(handle(), 0x2000, 0x11223344), NAL_SUCCESS);
  ASSERT_EQ(NalWriteFlash16(handle(), 0x2005, 0x5566), NAL_SUCCESS);
  ASSERT_EQ(NalWriteFlash8(handle(), 0x2009, 0x77), NAL_SUCCESS);
  const std::vector<uint8_t>& f = flash();
  EXPECT_EQ(std::vector<u8>(f.begin() + 0x2000, f.begin() + 0x200B),
            (std::vector<u8>{0x44, 0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0xFF, 0xFF, 0x77, 0xFF}));
}

TEST_F(DovraFlashFirmwareTest, HeldOwnershipIsNeitherTakenNorGivenBack) {
  Boot();
  std::vector<u8> data(3000, 0x5A);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  ASSERT_EQ(SoftwareSync() & 1, 1u);
  ASSERT_EQ(NalWriteFlashRegion(handle(), data.data(), 3000, 0x8000, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(adapter()->FlashInfo.WriteOwnership);
  EXPECT_EQ(SoftwareSync() & 1, 1u);
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().begin() + 0x8000));
  ExpectOwnershipFree();
}

TEST_F(DovraFlashFirmwareTest, ImageReadAsksForAFlashSizedBuffer) {
  Boot();
  u32 bytes = kFlashBytes - 1;
  std::vector<u8> image(kFlashBytes);
  EXPECT_EQ(NalReadFlashImage(handle(), image.data(), &bytes, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(bytes, kFlashBytes);
  EXPECT_TRUE(Requests().empty());
  ASSERT_EQ(NalReadFlashImage(handle(), image.data(), &bytes, nullptr), NAL_SUCCESS);
  EXPECT_EQ(image, flash());
}

TEST_F(DovraFlashFirmwareTest, RegionWriteRefusesWhatDoesNotFit) {
  Boot();
  std::vector<u8> data(16, 0);
  EXPECT_EQ(NalWriteFlashRegion(handle(), data.data(), 16, kFlashBytes - 8, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalDovraHostIfWriteFlashRegion(handle(), data.data(), 0, 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_TRUE(Requests().empty());
}

// Each failing firmware answer, on the first command or the second; the
// ownership taken for the command is given back on every path.
struct FailureCase {
  const char* name;
  Fault fault;
  u32 after;
  bool no_answer;
  u8 failing;  // the command that fails
  NAL_STATUS status;
};
const FailureCase kFailures[] = {
    {"ReadRefused", Fault::kRefused, 0, false, 0x30, NAL_FLASH_READ_FAILED},
    {"SecondReadRefused", Fault::kRefused, 1, false, 0x30, NAL_FLASH_READ_FAILED},
    {"ReadUnanswered", Fault::kNone, 0, true, 0x30, NAL_FLASH_READ_FAILED},
    {"EraseRefused", Fault::kRefused, 0, false, 0x35, NAL_FLASH_WRITE_FAILED},
    {"WriteRefused", Fault::kRefused, 1, false, 0x32, NAL_FLASH_WRITE_FAILED},
    {"SecondWriteRefused", Fault::kRefused, 2, false, 0x32, NAL_FLASH_WRITE_FAILED},
    {"WriteUnanswered", Fault::kNone, 0, true, 0x35, NAL_FLASH_WRITE_FAILED},
};

class DovraFlashFirmwareFailureTest : public DovraFlashFirmwareTest,
                                      public testing::WithParamInterface<FailureCase> {};

TEST_P(DovraFlashFirmwareFailureTest, FailsWithItsStatusAndGivesOwnershipBack) {
  const FailureCase& c = GetParam();
  Boot();
  model().faults().Set("fwflash.fault", sim::DovraDevice::FwFlashFaultValue(c.fault, c.after));
  if (c.no_answer) port().faults().Set("hostif.never_completes");
  std::vector<u8> data(2048, 0x3C);
  const NAL_STATUS status =
      c.failing == 0x30 ? _NalDovraHostIfReadFlashData(handle(), 0, 2048, data.data(), nullptr)
                        : NalWriteFlashRegion(handle(), data.data(), 2048, 0x4000, nullptr);
  EXPECT_EQ(status, c.status);
  // Nothing is sent after the failing command (an unanswered one is never
  // taken at all).
  const std::vector<Request> sent = Requests();
  ASSERT_EQ(sent.size(), c.no_answer ? 0u : c.after + 1);
  if (!c.no_answer) {
    EXPECT_EQ(sent.back().command, c.failing);
  }
  ExpectOwnershipFree();
}

INSTANTIATE_TEST_SUITE_P(Failures, DovraFlashFirmwareFailureTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DovraFlashFirmwareTest, EraseStopsWhenOwnershipCannotBeTaken) {
  Boot();
  // The flash reads busy for good, so the ownership's tries all fail.
  model().faults().Set("flash.erase_busy_forever");
  regs().Write(model().row().fla, 4, NAL_DOVRA_FLA_DEVICE_ERASE);
  EXPECT_EQ(NalEraseFlashRegion(handle(), 0, 0x1000), NAL_TIMEOUT_ERROR);
  EXPECT_TRUE(Requests().empty());
}

// ---- Module writes and reads, DovraC ----

// DovraC's layout in a 1 MB flash: the PHY module at 64 KB, the firmware
// at 320 KB and the provisioning area at 576 KB, 256 KB each, and the
// option ROM in the last 64 KB; pointers count 4 KB sectors.
constexpr u32 kCPhy = 0x10000, kCFirmware = 0x50000, kCArea = 0x90000, kCOptionRom = 0xF0000;
constexpr u32 kCFlashBytes = 0x100000;
constexpr u32 kCModuleBytes = 0x40000;

u16 Sectors(u32 offset) {
  return static_cast<u16>(0x8000 | offset >> 12);
}

class DovraFlashWriteCTest : public DovraModuleTest {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartMachine({{"device_id", nalids::dovra::kCCopper[0]}, {"flash_size", kCFlashBytes}});
    model().SetFwsm(kFwValid);
    model().WithNvm([](sim::Eeprom& nvm) {
      nvm.Write(4, Sectors(kCPhy));
      nvm.Write(5, Sectors(kCOptionRom));
      nvm.Write(15, Sectors(kCFirmware));
      nvm.Write(62, Sectors(kCArea));
    });
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
    ASSERT_EQ(NalUpdateEepromChecksums(handle()), NAL_SUCCESS);
    g_progress.clear();
  }
  std::vector<uint8_t>& flash() { return model().flash_part().memory(); }
  u16 Word(u32 word) {
    u16 value = 0;
    model().WithNvm([&](sim::Eeprom& nvm) { value = nvm.Read(word); });
    return value;
  }
};

TEST_F(DovraFlashWriteCTest, FirmwareUpdateGoesToTheFreeAreaAndSwapsThePointers) {
  std::fill_n(flash().begin() + kCArea, 4096, 0x00);  // the area erased before it is written
  std::vector<u8> data(4096);
  for (u32 i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i ^ 0x5C);
  ASSERT_EQ(NalUpdateFlashModule(handle(), 20, data.data(), 4096), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().begin() + kCArea));
  EXPECT_EQ(Word(15), Sectors(kCArea));
  EXPECT_EQ(Word(62), Sectors(kCFirmware));
  EXPECT_TRUE(_NalDovraIsEepromChecksumValid(handle()));
  // Read back through the module's new place.
  std::vector<u8> back(4096);
  ASSERT_EQ(NalReadFlashModule(handle(), 20, 0, back.data(), 4096), NAL_SUCCESS);
  EXPECT_EQ(back, data);
}

TEST_F(DovraFlashWriteCTest, PhyModuleIsWrittenInPlaceAndThePhyRestarted) {
  std::vector<u8> data(2048, 0x9A);
  const u32 pulses = model().flash_part().phy_reset_pulses(0);
  ASSERT_EQ(NalUpdateFlashModule(handle(), 9, data.data(), 2048), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().begin() + kCPhy));
  EXPECT_EQ(Word(4), Sectors(kCPhy));
  EXPECT_EQ(Word(62), Sectors(kCArea));
  EXPECT_EQ(model().flash_part().phy_reset_pulses(0), pulses + 1);
}

TEST_F(DovraFlashWriteCTest, UpdateRefusesWhatTheModuleCannotHold) {
  std::vector<u8> data(16, 0);
  struct Case {
    NAL_FLASH_MODULES module;
    u32 offset;
    u32 bytes;
    NAL_STATUS status;
  };
  for (const Case& c : {Case{12, 0, 16, NAL_WRONG_MODULE_FOR_DEVICE},
                        Case{20, kCModuleBytes, 1, NAL_FLASH_BAD_IMAGE},
                        Case{20, kCModuleBytes, 0, NAL_FLASH_BAD_IMAGE},
                        Case{20, kCModuleBytes - 8, 16, NAL_FLASH_BAD_IMAGE}}) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(_NalDovraCUpdateFlashModule(handle(), c.module, c.offset, data.data(), c.bytes),
              c.status);
  }
  EXPECT_EQ(Word(15), Sectors(kCFirmware));
  // A module larger than its target area.
  std::vector<u8> large(kCModuleBytes + 1, 0);
  u32 bytes = kCModuleBytes + 1;
  EXPECT_EQ(_NalDovraCWriteFlashModule(handle(), 20, large.data(), &bytes), NAL_FLASH_TOO_SMALL);
  EXPECT_EQ(Word(15), Sectors(kCFirmware));
}

// The pointer swap ends with the checksums; one that cannot be updated
// fails the update.
NAL_STATUS FailingChecksumUpdate(NAL_ADAPTER_HANDLE) {
  return NAL_EEPROM_WRITE_FAILED;
}

TEST_F(DovraFlashWriteCTest, AChecksumUpdateThatFailsFailsTheModuleUpdate) {
  adapter()->NalInterface.UpdateShadowRamSwChecksum = FailingChecksumUpdate;
  std::vector<u8> data(4096, 0x33);
  EXPECT_EQ(NalUpdateFlashModule(handle(), 20, data.data(), 4096), NAL_FLASH_WRITE_FAILED);
}

TEST_F(DovraFlashWriteCTest, ReadsAreClippedToTheModuleAndRefusedPastIt) {
  for (u32 i = 0; i < 16; i++) flash()[kCFirmware + kCModuleBytes - 16 + i] = static_cast<u8>(i);
  flash()[kCFirmware + kCModuleBytes] = 0x42;  // the next module's first byte
  std::vector<u8> buffer(10, 0);
  ASSERT_EQ(NalReadFlashModule(handle(), 20, kCModuleBytes - 4, buffer.data(), 10), NAL_SUCCESS);
  EXPECT_EQ(buffer, (std::vector<u8>{12, 13, 14, 15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(NalReadFlashModule(handle(), 20, kCModuleBytes, buffer.data(), 1),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraCReadFlashModule(handle(), 12, 0, buffer.data(), 1), NAL_INVALID_PARAMETER);
  // A module that runs past the flash: a read up to its end passes, one
  // byte more is refused.
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(62, Sectors(0xF0000)); });
  ASSERT_EQ(NalReadFlashModule(handle(), 29, 0x10000 - 3, buffer.data(), 3), NAL_SUCCESS);
  EXPECT_EQ(NalReadFlashModule(handle(), 29, 0x10000 - 3, buffer.data(), 4),
            NAL_INVALID_PARAMETER);
}

// A combined image of this layout: bank A valid with the pointers, each
// module filled with its own byte.
std::vector<u8> CombinedImageC() {
  std::vector<u8> image(kCFlashBytes, 0xFF);
  image[0] = 0x40;
  const auto put = [&](u32 word, u16 value) {
    image[2 * word] = static_cast<u8>(value);
    image[2 * word + 1] = static_cast<u8>(value >> 8);
  };
  put(4, Sectors(kCPhy));
  put(5, Sectors(kCOptionRom));
  put(15, Sectors(kCFirmware));
  put(62, Sectors(kCArea));
  std::fill_n(image.begin() + kCOptionRom, 0x1000, 0x07);
  std::fill_n(image.begin() + kCPhy, kCModuleBytes, 0x09);
  std::fill_n(image.begin() + kCFirmware, kCModuleBytes, 0x20);
  return image;
}

TEST_F(DovraFlashWriteCTest, ProtectedImageWriteSkipsTheOptionRomAndReportsProgress) {
  std::vector<u8> image = CombinedImageC();
  const u8 rom_before = flash()[kCOptionRom];
  ASSERT_EQ(_NalDovraCWriteProtectedFlashImageEx(handle(), image.data(),
                                                 static_cast<u32>(image.size()), 0x4,
                                                 RecordProgress),
            NAL_SUCCESS);
  // Modules 7, 9 and 20 are listed; the skipped one still counts.
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 66, 100}));
  EXPECT_EQ(flash()[kCOptionRom], rom_before);
  EXPECT_EQ(flash()[kCPhy + kCModuleBytes - 1], 0x09);
  EXPECT_EQ(flash()[kCArea + kCModuleBytes - 1], 0x20);  // the firmware's new place
  EXPECT_EQ(Word(15), Sectors(kCArea));
}

TEST_F(DovraFlashWriteCTest, AModuleThatCannotBeWrittenNamesItselfInTheStatus) {
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(62, 0xFFFF); });  // no free area
  std::vector<u8> image = CombinedImageC();
  EXPECT_EQ(_NalDovraCWriteProtectedFlashImageEx(handle(), image.data(),
                                                 static_cast<u32>(image.size()), 0, nullptr),
            static_cast<NAL_STATUS>(0xC86A2F00 | 20));
}

TEST_F(DovraFlashWriteCTest, AnImageWithoutFirmwareWarnsAndWritesTheRest) {
  std::vector<u8> image = CombinedImageC();
  image[2 * 15] = 0xFF;
  image[2 * 15 + 1] = 0xFF;
  ASSERT_EQ(_NalDovraCWriteProtectedFlashImageEx(handle(), image.data(),
                                                 static_cast<u32>(image.size()), 0,
                                                 RecordProgress),
            NAL_SUCCESS);
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 33, 66}));
  EXPECT_EQ(flash()[kCOptionRom], 0x07);
  EXPECT_EQ(Word(15), Sectors(kCFirmware));
}

TEST_F(DovraFlashWriteCTest, ASharedImageWriteWritesTheBankAfterTheModules) {
  u32 words = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
  words = std::min<u32>(words, 0x800);
  // Flags 0 keep the device's address, 0x2 take the image's.
  for (const u32 flags : {0u, 0x2u}) {
    SCOPED_TRACE(flags);
    // The image's bank: the device's words with a word of no kept block
    // and the port's address changed.
    std::vector<u16> bank(words);
    ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 0, words, bank.data()), NAL_SUCCESS);
    const u16 word = static_cast<u16>(0x1000 + flags);
    bank[0x30] = word;
    const u32 address_at = bank[9] + 1u;
    bank[address_at] ^= 0x0100;
    const u16 image_address = bank[address_at];
    bank[0] = static_cast<u16>((bank[0] & ~0xC0u) | 0x40);
    std::vector<u8> image = CombinedImageC();
    for (u32 i = 0; i < words; i++) {
      image[2 * i] = static_cast<u8>(bank[i]);
      image[2 * i + 1] = static_cast<u8>(bank[i] >> 8);
    }
    const u16 area = Word(62);
    ASSERT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()),
                                         flags, nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(Word(0x30), word);
    EXPECT_EQ(Word(address_at), flags == 0 ? static_cast<u16>(image_address ^ 0x0100)
                                           : image_address);
    // The firmware went to the free area, and the bank keeps the device's
    // swapped pointers.
    EXPECT_EQ(Word(15), area);
    EXPECT_TRUE(_NalDovraIsEepromChecksumValid(handle()));
  }
}

TEST_F(DovraFlashWriteCTest, CorruptedDevicePointersFallBackToTheGenericWrite) {
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(15, 0xFFFF); });
  std::vector<u8> image = CombinedImageC();
  // The generic write takes the whole image as it is: modules come from
  // the image's own pointers, so the option ROM is written too.
  const NAL_STATUS status = NalWriteSharedFlashImageEx(
      handle(), image.data(), static_cast<u32>(image.size()), 0x4, nullptr);
  (void)status;
  EXPECT_EQ(flash()[kCOptionRom], 0x07);
}

// ---- Module writes and reads, DovraD onwards ----

// DovraD's layout in a 1 MB flash: the firmware at 128 KB, the PHY module
// at 512 KB and the provisioning area of 68 KB at 960 KB, so the area runs
// 4 KB past the flash's end.
constexpr u32 kDFirmware = 0x20000, kDPhy = 0x80000, kDArea = 0xF0000;
constexpr u16 kDAreaSectors = 0x11;
constexpr u32 kDAreaBytes = kDAreaSectors * 0x1000;
constexpr u32 kDFlashBytes = 0x100000;

class DovraFlashWriteDTest : public DovraFlashFirmwareTest {
 protected:
  void SetUp() override {
    DovraFlashFirmwareTest::SetUp();
    nlohmann::json params = {{"device_id", nalids::dovra::kDBackplane},
                             {"flash_protected", true},
                             {"flash_size", kDFlashBytes}};
    StartMachine(params);
    model().SetFwsm(kFwValid);
    model().WithNvm([](sim::Eeprom& nvm) {
      nvm.Write(4, Sectors(kDPhy));
      nvm.Write(58, Sectors(kDFirmware));
      nvm.Write(64, Sectors(kDArea));
      nvm.Write(65, kDAreaSectors);
    });
    std::vector<uint8_t>& bytes = flash();
    for (u32 i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
    Requests();
  }
  u32 UpdateFlag() { return model().sw_fw_sync() & (1u << 9); }
};

TEST_F(DovraFlashWriteDTest, ReadsTakeDwordsThroughTheFirmwareThenSingleBytes) {
  std::vector<u8> buffer(10);
  ASSERT_EQ(NalReadFlashModule(handle(), 20, 0, buffer.data(), 10), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), flash().begin() + kDFirmware));
  EXPECT_EQ(Requests(), (std::vector<Request>{{0x30, kDFirmware, 8},
                                              {0x30, kDFirmware + 8, 4},
                                              {0x30, kDFirmware + 8, 4}}));
}

TEST_F(DovraFlashWriteDTest, AReadEndingAtTheFlashsEndPassesOneByteMoreIsRefused) {
  const u32 to_end = kDFlashBytes - kDArea;
  std::vector<u8> buffer(4);
  ASSERT_EQ(NalReadFlashModule(handle(), 29, to_end - 3, buffer.data(), 3), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 3, flash().end() - 3));
  EXPECT_EQ(NalReadFlashModule(handle(), 29, to_end - 3, buffer.data(), 4), NAL_INVALID_PARAMETER);
}

TEST_F(DovraFlashWriteDTest, ASecondWriterFindsTheUpdateFlagAndLeavesItSet) {
  regs().Write(0x10160, 4, regs().Read(0x10160, 4) | (1u << 9));
  std::vector<u8> data(4096, 0x11);
  u32 bytes = 4096;
  EXPECT_EQ(_NalDovraDWriteFlashModule(handle(), 20, data.data(), &bytes), NAL_UPDATE_IN_PROGRESS);
  EXPECT_EQ(UpdateFlag(), 1u << 9);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DovraFlashWriteDTest, AVirtualFunctionLeavesThePhyModuleAlone) {
  hw()->is_vf = true;
  std::vector<u8> data(16, 0x22);
  u32 bytes = 16;
  EXPECT_EQ(_NalDovraDWriteFlashModule(handle(), 9, data.data(), &bytes), NAL_SUCCESS);
  EXPECT_TRUE(Requests().empty());
  hw()->is_vf = false;
}

TEST_F(DovraFlashWriteDTest, TheUpdateFlagIsSetWhileTheAreaIsWritten) {
  std::vector<u8> data(2048, 0x44);
  u32 bytes = 2048;
  function(0).SetTracing(true);
  (void)_NalDovraDWriteFlashModule(handle(), 20, data.data(), &bytes);
  bool set = false;
  u32 writes_while_set = 0;
  for (const sim::AccessRecord& a : function(0).TakeTrace()) {
    if (a.kind != sim::AccessKind::kMmioWrite) continue;
    if (a.offset == 0x10160) set = (a.value & (1u << 9)) != 0;
    if (set && a.offset == 0x15F00 && (a.value & 0x2)) writes_while_set++;
  }
  EXPECT_GE(writes_while_set, 2u) << "the erase and the write commands";
  EXPECT_EQ(UpdateFlag(), 0u);
}

// A protected image whose module cannot be taken from it: the status names
// the module.
TEST_F(DovraFlashWriteDTest, AModuleTheImageCannotGiveNamesItselfInTheStatus) {
  std::vector<u8> image(0x40000, 0xFF);
  const auto put = [&](u32 word, u16 value) {
    image[2 * word] = static_cast<u8>(value);
    image[2 * word + 1] = static_cast<u8>(value >> 8);
  };
  image[0] = 0x40;      // bank A valid
  put(65, 4);           // 16 KB modules
  put(4, 0x8040);       // module 9 past the image
  EXPECT_EQ(_NalDovraDWriteProtectedFlashImageEx(handle(), image.data(),
                                                 static_cast<u32>(image.size()), 0, nullptr),
            static_cast<NAL_STATUS>(0xC86A2F00 | 9));
}

TEST_F(DovraFlashWriteDTest, ThePhyModuleMustHoldItsWord25) {
  std::vector<u8> data(1535, 0x22);
  u32 bytes = 1535;
  EXPECT_EQ(_NalDovraDWriteFlashModule(handle(), 9, data.data(), &bytes), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DovraFlashWriteDTest, AModuleWriteFillsTheAreaAndClearsTheFlagWhateverItsOutcome) {
  std::vector<u8> data(5000);
  for (u32 i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 3);
  u32 bytes = 5000;
  const NAL_STATUS status = _NalDovraDWriteFlashModule(handle(), 20, data.data(), &bytes);
  (void)status;  // the firmware's authentication decides
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().begin() + kDArea));
  EXPECT_EQ(UpdateFlag(), 0u);
  u32 too_big = kDAreaBytes + 1;
  std::vector<u8> large(too_big, 0);
  EXPECT_EQ(_NalDovraDWriteFlashModule(handle(), 20, large.data(), &too_big), NAL_FLASH_TOO_SMALL);
}

TEST_F(DovraFlashWriteDTest, APatchWritesTheWholeModuleBackFromItsStart) {
  // A 64 KB area for this one: the module's size is the area's.
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(65, 0x10); });
  const std::vector<u8> before(flash().begin() + kDFirmware, flash().begin() + kDFirmware + 0x10000);
  u8 patch = 0xDE;
  // The last byte: the whole module is read first.
  (void)_NalDovraDUpdateFlashModule(handle(), 20, 0xFFFF, &patch, 1);
  const std::vector<Request> sent = Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), (Request{0x30, kDFirmware, 1024}));
  std::vector<u8> expected = before;
  expected[0xFFFF] = 0xDE;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash().begin() + kDArea));
}

// ---- Direct-mode image writes, DovraD ----

// The flash is the host's (programming mode 1): the image goes in whole,
// its bank carrying the device's identity and a checksum over it.
TEST_F(DovraModuleTest, ADovraDDirectImageGetsTheDevicesIdentityAndAFreshChecksum) {
  constexpr u32 kBankWords = 0x2000, kImageBytes = 0x8000;
  StartMachine({{"device_id", nalids::dovra::kDBackplane}, {"flash_size", u32{0x10000}}});
  model().SetFwsm(kFwValid);
  ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  ASSERT_EQ(NalGetFlashProgrammingMode(handle()), NAL_DOVRA_FLASH_MODE_DIRECT);
  ASSERT_EQ(adapter()->NalInterface.WriteFlashImage, &_NalDovraDWriteFlashImage);
  ASSERT_EQ(adapter()->NalInterface.VerifyFlash, &_NalDovraDVerifyFlash);
  u32 words = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
  words = std::min(words, kBankWords);
  std::vector<u16> bank(words);
  ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 0, words, bank.data()), NAL_SUCCESS);
  const u32 address_at = bank[9] + 1u;
  const u16 device_address = bank[address_at];
  bank[address_at] ^= 0x0100;  // the image's own address
  bank[63] ^= 0x5555;          // a checksum that does not hold
  bank[0] = static_cast<u16>((bank[0] & ~0xC0u) | 0x40);
  std::vector<u8> image(kImageBytes, 0xFF);  // bank B invalid
  for (u32 i = 0; i < words; i++) {
    image[2 * i] = static_cast<u8>(bank[i]);
    image[2 * i + 1] = static_cast<u8>(bank[i] >> 8);
  }
  const std::vector<u8> offered = image;
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), kImageBytes, nullptr), NAL_SUCCESS);
  const std::vector<uint8_t>& flash = model().flash_part().memory();
  std::vector<uint16_t> written(kBankWords);
  for (u32 i = 0; i < kBankWords; i++)
    written[i] = static_cast<uint16_t>(flash[2 * i] | flash[2 * i + 1] << 8);
  EXPECT_EQ(written[address_at], device_address);
  EXPECT_EQ(written[63], sim::dovra::NvmChecksumDovraD(written));
  // The verification prepares the image the same way.
  std::vector<u8> again = offered;
  u32 difference = 0;
  EXPECT_EQ(NalVerifyFlash(handle(), 0, again.data(), kImageBytes, &difference, nullptr),
            NAL_SUCCESS)
      << std::hex << difference;
}

// In programming mode 0 (the firmware's flash) the shared image write
// validates the image first, unless flag 0x20 says not to.
u32 g_validations = 0;
NAL_STATUS RefusingValidation(NAL_ADAPTER_HANDLE, u32, u8*, u32) {
  g_validations++;
  return NAL_LOWER_SECURITY_REVISION;
}

TEST_F(DovraModuleTest, AFirmwareModeSharedWriteValidatesUnlessToldNotTo) {
  StartMachine({{"device_id", nalids::dovra::kDBackplane},
                {"flash_size", u32{0x10000}},
                {"flash_protected", true}});
  model().SetFwsm(kFwValid);
  ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  ASSERT_EQ(NalGetFlashProgrammingMode(handle()), NAL_DOVRA_FLASH_MODE_PROTECTED);
  adapter()->NalInterface.ValidateImageForUpdate = RefusingValidation;
  std::vector<u8> image(0x8000, 0xFF);  // no valid bank
  g_validations = 0;
  EXPECT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), 0x8000, 0, nullptr),
            NAL_LOWER_SECURITY_REVISION);
  EXPECT_EQ(g_validations, 1u);
  EXPECT_NE(NalWriteSharedFlashImageEx(handle(), image.data(), 0x8000, 0x20, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g_validations, 1u);
}

// Below DovraC the module and combined-image routines are not there.
TEST_F(DovraModuleTest, DovraBHasNoModuleOrSharedImageWrites) {
  StartMachine({{"device_id", nalids::dovra::kBBackplane[0]}});
  model().SetFwsm(kFwValid);
  ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  std::vector<u8> image(0x2000, 0xFF);
  EXPECT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), 0x2000, 0, nullptr),
            NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(adapter()->NalInterface.UpdateFlashModule, nullptr);
  EXPECT_EQ(adapter()->NalInterface.ReadFlashModule, nullptr);
}

// ---- The authenticated update, DovraD ----

// The model's configured flash: signed modules of 64 KB, the firmware at
// 64 KB, module 9 at 192 KB, the provisioning area at 256 KB.
constexpr u32 kSignedBytes = 0x10000;
constexpr u32 kSignedFirmwareAt = 0x10000, kSignedModule9At = 0x30000;

class DovraFlashUpdateDTest : public DovraModuleTest {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartMachine({{"device_id", nalids::dovra::kDBackplane},
                  {"flash_protected", true},
                  {"signed_modules", true}});
    model().SetFwsm(kFwValid);
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  }
  std::vector<u8> RunningModule(NAL_FLASH_MODULES module) {
    std::vector<u8> bytes(kSignedBytes);
    EXPECT_EQ(NalReadFlashModule(handle(), module, 0, bytes.data(), kSignedBytes), NAL_SUCCESS);
    return bytes;
  }
  u16 Word(u32 word) {
    u16 value = 0;
    model().WithNvm([&](sim::Eeprom& nvm) { value = nvm.Read(word); });
    return value;
  }
  // Commands sent after the first authentication request.
  std::vector<u8> CommandsAfterAuthentication(size_t from) {
    std::vector<u8> after;
    bool seen = false;
    const auto& all = port().host_commands();
    for (size_t i = from; i < all.size(); i++) {
      if (seen) after.push_back(all[i][0]);
      seen = seen || all[i][0] == 0x34;
    }
    return after;
  }
};

TEST_F(DovraFlashUpdateDTest, AnAcceptedFirmwareModuleIsTakenAndTheShadowRamWrittenBack) {
  std::vector<u8> module = RunningModule(20);
  module[0x1000] ^= 0xFF;  // a body byte; the header stays the running one's
  const size_t from = port().host_commands().size();
  ASSERT_EQ(NalUpdateFlashModule(handle(), 20, module.data(), kSignedBytes), NAL_SUCCESS);
  EXPECT_EQ(model().flash_part().memory()[kSignedFirmwareAt + 0x1000], module[0x1000]);
  // The saved shadow RAM goes back after the firmware took the module.
  const std::vector<u8> after = CommandsAfterAuthentication(from);
  EXPECT_NE(std::find(after.begin(), after.end(), 0x33), after.end());
  EXPECT_EQ(model().sw_fw_sync() & (1u << 9), 0u);
}

TEST_F(DovraFlashUpdateDTest, AnAcceptedPhyModuleSetsWord25AndRestartsThePhy) {
  std::vector<u8> module = RunningModule(9);
  module[1534] = 0x12;
  module[1535] = 0x34;
  const u32 pulses = model().flash_part().phy_reset_pulses(0);
  const u32 commits = model().flash_commits();
  ASSERT_EQ(NalUpdateFlashModule(handle(), 9, module.data(), kSignedBytes), NAL_SUCCESS);
  EXPECT_EQ(Word(25), 0x1234);
  EXPECT_EQ(model().flash_part().phy_reset_pulses(0), pulses + 1);
  // Word 25 is covered by the checksum: the NVM is valid afterwards and
  // committed to the flash with it.
  EXPECT_TRUE(_NalDovraIsEepromChecksumValid(handle()));
  EXPECT_GT(model().flash_commits(), commits);
  const std::vector<uint16_t> committed = model().flash();
  ASSERT_GT(committed.size(), 63u);
  EXPECT_EQ(committed[25], 0x1234);
  EXPECT_EQ(committed[63], sim::dovra::NvmChecksumDovraD(committed));
}

TEST_F(DovraFlashUpdateDTest, ARefusedModuleChangesNothingButTheFreeArea) {
  std::vector<u8> module = RunningModule(9);
  module[1534] = 0x56;
  module[0x284] ^= 0x01;  // another device's id
  const u16 word25 = Word(25);
  const u32 pulses = model().flash_part().phy_reset_pulses(0);
  EXPECT_EQ(NalUpdateFlashModule(handle(), 9, module.data(), kSignedBytes), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(Word(25), word25);
  EXPECT_EQ(model().flash_part().phy_reset_pulses(0), pulses);
  EXPECT_NE(model().flash_part().memory()[kSignedModule9At + 0x284], module[0x284]);
}

NAL_STATUS (*g_word_read)(NAL_ADAPTER_HANDLE, u32, u16*) = nullptr;
NAL_STATUS RefusingWord65(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  return Offset == 65 ? NAL_EEPROM_BAD_INDEX : g_word_read(Handle, Offset, Value);
}

TEST_F(DovraFlashUpdateDTest, TheDevicesProvisioningWordsUnreadEndTheSharedWrite) {
  u32 flash_bytes = 0;
  ASSERT_EQ(NalGetFlashSize(handle(), &flash_bytes), NAL_SUCCESS);
  std::vector<u8> image(model().flash_part().memory().begin(),
                        model().flash_part().memory().begin() + flash_bytes);
  image[0] = static_cast<u8>((image[0] & 0x3F) | 0x40);
  g_word_read = adapter()->NalInterface.ReadShadowRam16;
  adapter()->NalInterface.ReadShadowRam16 = RefusingWord65;
  EXPECT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), flash_bytes, 0x20, nullptr),
            NAL_EEPROM_BAD_INDEX);
  adapter()->NalInterface.ReadShadowRam16 = g_word_read;
}

TEST_F(DovraFlashUpdateDTest, NoAuthenticationWithoutFlashOwnership) {
  // A flash that stays busy: no try takes the semaphore.
  model().faults().Set("flash.erase_busy_forever");
  regs().Write(model().row().fla, 4, NAL_DOVRA_FLA_DEVICE_ERASE);
  const size_t from = port().host_commands().size();
  EXPECT_EQ(_NalDovraDAuthenticateFlashModule(handle(), 9), NAL_TIMEOUT_ERROR);
  for (size_t i = from; i < port().host_commands().size(); i++)
    EXPECT_NE(port().host_commands()[i][0], 0x34);
}

TEST_F(DovraFlashUpdateDTest, ASharedImageWriteKeepsTheDevicesProvisioningWords) {
  // The combined image: the flash as it is, its first bank the device's
  // shadow RAM with another provisioning-area pointer (the image's size
  // word sizes its modules, so it stays).
  u32 flash_bytes = 0;
  ASSERT_EQ(NalGetFlashSize(handle(), &flash_bytes), NAL_SUCCESS);
  std::vector<u8> image(model().flash_part().memory().begin(),
                        model().flash_part().memory().begin() + flash_bytes);
  u32 words = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
  words = std::min<u32>(words, 0x2000);
  std::vector<u16> bank(words);
  ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 0, words, bank.data()), NAL_SUCCESS);
  const u16 area = bank[64];
  bank[64] = 0x8070;
  bank[0] = static_cast<u16>((bank[0] & ~0xC0u) | 0x40);  // the bank's valid mark
  std::fill_n(image.begin(), 0x4000, 0xFF);
  for (u32 i = 0; i < words; i++) {
    image[2 * i] = static_cast<u8>(bank[i]);
    image[2 * i + 1] = static_cast<u8>(bank[i] >> 8);
  }
  // The bank's word 25 differs from the one the PHY module carries: the
  // bank goes in again after the modules.
  const u16 module_word25 = static_cast<u16>(image[kSignedModule9At + 1534] << 8 |
                                             image[kSignedModule9At + 1535]);
  const u16 bank_word25 = static_cast<u16>(module_word25 ^ 0x0101);
  image[2 * 25] = static_cast<u8>(bank_word25);
  image[2 * 25 + 1] = static_cast<u8>(bank_word25 >> 8);
  ASSERT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), flash_bytes, 0x20, RecordProgress),
            NAL_SUCCESS);
  EXPECT_EQ(Word(64), area);
  EXPECT_EQ(Word(25), bank_word25);
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.front(), 0u);
  EXPECT_EQ(g_progress.back(), 100u);
}

}  // namespace
}  // namespace dovramodule

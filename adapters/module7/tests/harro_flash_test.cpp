// The Harro flash code on the device model: identification at open, the
// SPI primitives and their refusals and retries, size discovery, the image
// write (the MAC-preservation rule, skipped and padded blocks), the
// valid-bank checksum, the immediate-field write, the module queries,
// module and whole-flash reads, image types and the netlist text.
#include <cstring>
#include <vector>

#include "harro_family.h"
#include "harro_flash.h"
#include "harro_nvm.h"
#include "harro_eeprom.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "sim/models/harro_flash.h"
#include "sim/models/harro_nvm.h"

namespace harro_flash_test {
namespace {

namespace h = sim::harro;
using harrofamily::HarroTest;

// What the test bed's stand-ins of other areas' slots answer.
struct Bed {
  u32 firmware_status = 1;
  unsigned combo_calls = 0;
  NAL_STATUS combo_answer = NAL_SUCCESS;
  unsigned ownership_takes = 0;
};
Bed& bed() {
  static Bed b;
  return b;
}

harro_hw* HwOf(NAL_ADAPTER_HANDLE handle) {
  return static_cast<harro_hw*>(_NalHandleToStructurePtr(handle)->PrivateData);
}

NAL_FLASH_MODE Mode(NAL_ADAPTER_HANDLE handle) {
  harro_hw* hw = HwOf(handle);
  return static_cast<NAL_FLASH_MODE>(hw->blank_flash_mode ? 4 : hw->debug_fw_mode ? 1 : 0);
}
NAL_STATUS FirmwareStatus(NAL_ADAPTER_HANDLE, u32* status) {
  *status = bed().firmware_status;
  return NAL_SUCCESS;
}
NAL_STATUS Combo(NAL_ADAPTER_HANDLE handle, NAL_FLASH_MODULES module, u8* image, u32 size,
                 u8** start, u32* module_size) {
  bed().combo_calls++;
  if (bed().combo_answer != NAL_SUCCESS) return bed().combo_answer;
  return _NalHarroGetModuleFromComboImage(handle, module, image, size, start, module_size);
}
NAL_STATUS Acquire(NAL_ADAPTER_HANDLE handle, BOOLEAN write) {
  harro_hw* hw = HwOf(handle);
  if (hw->blank_flash_mode) return NAL_SUCCESS;
  if (harro_acquire_nvm(hw, write ? HARRO_RES_WRITE : HARRO_RES_READ) != HARRO_SUCCESS) {
    return NAL_AQ_COMMAND_FAILED;
  }
  hw->flash_owned = 1;
  bed().ownership_takes++;
  return NAL_SUCCESS;
}
NAL_STATUS Release(NAL_ADAPTER_HANDLE handle) {
  harro_hw* hw = HwOf(handle);
  if (!hw->flash_owned) return NAL_SUCCESS;
  harro_release_nvm(hw);
  hw->flash_owned = 0;
  return NAL_SUCCESS;
}
NAL_STATUS SrSize(NAL_ADAPTER_HANDLE handle, u32* words) {
  *words = HwOf(handle)->nvm.sr_words;
  return NAL_SUCCESS;
}
NAL_STATUS SrWord(NAL_ADAPTER_HANDLE handle, u32 offset, u16* value) {
  return harro_read_sr_word(HwOf(handle), static_cast<u16>(offset), value) == HARRO_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_READ_FAILED;
}

NAL_STATUS FindInBuffer(NAL_ADAPTER_HANDLE handle, u16 type, u16* pfa, u16 words, u32* offset) {
  return _NalHarroFindPfaSubmoduleOffsetInBuffer(handle, type, pfa, words, offset);
}

std::vector<uint32_t> gProgress;
void Progress(u32 percent) {
  gProgress.push_back(percent);
}

class HarroFlash : public HarroTest {
 protected:
  void TearDown() override {
    bed() = Bed{};
    HarroTest::TearDown();
  }
  // A board in SPI mode (the blank-flash mode) or in admin-queue mode,
  // with this test bed's slots.
  void Start(nlohmann::json params, bool spi) {
    bed() = Bed{};
    StartMachine(params);
    NAL_ADAPTER_INTERFACE& i = adapter()->NalInterface;
    hw()->blank_flash_mode = spi ? 1 : 0;
    i.GetFlashProgrammingMode = Mode;
    i.GetFirmwareStatus = FirmwareStatus;
    i.GetModuleFromComboImage = Combo;
    i.AcquireFlashOwnership = Acquire;
    i.ReleaseFlashOwnership = Release;
    i.GetShadowRamSize = SrSize;
    i.ReadShadowRam16 = SrWord;
    i.GetFlashModuleSize = _NalHarroGetFlashModuleSize;
    i.GetFlashModuleOffset = _NalHarroGetFlashModuleOffset;
    i.ReadMacAddressByIndex = _NalHarroReadMacAddressByIndex;
    i.FindPfaSubmoduleOffsetInBuffer = FindInBuffer;
    if (spi) {
      i.ReadFlash8 = _NalHarroSpiReadFlash8;
      i.ReadFlash16 = _NalHarroSpiReadFlash16;
      i.ReadFlash32 = _NalHarroSpiReadFlash32;
      i.GetFlashSize = _NalHarroSpiGetFlashSize;
      i.EraseFlashImage = _NalHarroSpiEraseFlashImage;
    }
    InitAdminQueue();
    // A blank flash has no shadow RAM to size: take the full size.
    if (harro_init_nvm(hw()) != HARRO_SUCCESS) hw()->nvm.sr_words = 512u << 6;
  }
  h::Nvm& nvm() { return h::NvmOf(model()); }
  u32 DiscoveredSize() {
    u32 size = 0xDEAD;
    EXPECT_EQ(_NalHarroDiscoverFlashSize(handle(), &size), NAL_SUCCESS);
    return size;
  }
  // The usable size as the open sets it.
  void Identify() { ASSERT_EQ(_NalHarroMapAndIdFlash(handle()), NAL_SUCCESS); }
  unsigned Commands(uint16_t opcode) {
    unsigned n = 0;
    for (const auto& c : TakeLog()) n += c.desc.opcode() == opcode;
    return n;
  }
};

// ---- At open ----

TEST_F(HarroFlash, OpenReadsFlashRegistersAndWindow) {
  struct Case {
    const char* what;
    nlohmann::json params;
    bool blank, exposed;
  };
  const Case cases[] = {
      {"an image, window exposed", {{"flash_size", 0x400000}}, false, true},
      {"blank, window protected",
       {{"flash_size", 0x400000}, {"flash_blank", true}, {"flash_window", false}},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.params, true);
    hw()->blank_flash_mode = 0;
    ASSERT_EQ(_NalHarroReadDebugFlashInfo(handle()), NAL_SUCCESS);
    EXPECT_EQ(hw()->blank_flash_mode, c.blank ? 1 : 0);
    EXPECT_EQ(hw()->flash_nvm_present, 1);
    EXPECT_EQ(hw()->flash_sr_size_bytes, 1024u << 6);
    hw()->blank_flash_mode = 1;  // reach the flash over SPI below
    ASSERT_EQ(_NalHarroStoreFlashAddress(handle()), NAL_SUCCESS);
    const NAL_FLASH_INFO& info = adapter()->FlashInfo;
    const u64 physical = u64{info.PhysicalAddressHigh} << 32 | info.PhysicalAddressLow;
    EXPECT_EQ(physical, c.exposed ? adapter()->RegisterPhysicalAddress + 0x1000000 : 0);
    hw()->own_register_mapping = 1;
    Identify();
    EXPECT_EQ(info.FlashSize, 0x400000u);
    EXPECT_EQ(info.FlashId, HARRO_FLASH_ID);
    EXPECT_EQ(info.Part.FlashId, HARRO_FLASH_ID);
    u32 virt = 0;
    u64 phys = 0;
    if (c.exposed) {
      ASSERT_EQ(_NalHarroGetFlashAddress(handle(), &virt, &phys), NAL_SUCCESS);
      EXPECT_EQ(phys, physical);
      u8 byte = 0;
      // The mapped window reads the same flash as the controller.
      nvm().WriteFlash(0x1234, std::vector<uint8_t>{0x5C});
      ASSERT_EQ(_NalMemMappedReadFlash8(handle(), 0x1234, &byte), NAL_SUCCESS);
      EXPECT_EQ(byte, 0x5C);
      NalUnmap(virt, info.PhysicalAddressLow, info.PhysicalAddressHigh, info.FlashSize);
      adapter()->FlashInfo.VirtualAddress = 0;
    } else {
      EXPECT_EQ(_NalHarroGetFlashAddress(handle(), &virt, &phys), NAL_FLASH_DOES_NOT_EXIST);
    }
    EXPECT_EQ(_NalHarroGetFlashAddress(handle(), nullptr, nullptr), NAL_INVALID_PARAMETER);
  }
}

// ---- SPI primitives ----

TEST_F(HarroFlash, SpiRefusesBadLengthsWithoutTouchingTheController) {
  Start({}, true);
  u8 buffer[64];
  const h::SpiActivity before = h::SpiActivityOf(model());
  EXPECT_EQ(_NalHarroSpiRead(handle(), 0x20, buffer, 64), NAL_INVALID_PARAMETER)
      << "crossing a page";
  EXPECT_EQ(_NalHarroSpiRead(handle(), 0x40, buffer, 6), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroSpiRead(handle(), 0x40, buffer, 68), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroSpiWrite(handle(), 0x3C, buffer, 8), NAL_INVALID_PARAMETER);
  u16 word = 0;
  u32 dword = 0;
  EXPECT_EQ(_NalHarroSpiReadFlash16(handle(), 0x11, &word), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroSpiReadFlash32(handle(), 0x12, &dword), NAL_INVALID_PARAMETER);
  EXPECT_EQ(h::SpiActivityOf(model()).reads, before.reads);
  EXPECT_EQ(h::SpiActivityOf(model()).writes, before.writes);

  const std::vector<uint8_t> page = nvm().FlashBytes(0x40, 64);
  ASSERT_EQ(_NalHarroSpiRead(handle(), 0x40, buffer, 64), NAL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 64), page);
  nvm().WriteFlash(0x100, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  u8 byte = 0;
  ASSERT_EQ(_NalHarroSpiReadFlash8(handle(), 0x103, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, 4);
  ASSERT_EQ(_NalHarroSpiReadFlash16(handle(), 0x106, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x0807);
}

// Completion errors are retried up to four attempts; a busy controller and
// a write's size mismatch end at once.
TEST_F(HarroFlash, SpiRetriesAndBusyAnswers) {
  Start({}, true);
  u8 data[4] = {0, 0, 0, 0};
  u32 value = 0;
  struct Case {
    const char* what;
    const char* fault;
    uint64_t count;
    int op;  // 0 read, 1 write, 2 erase
    NAL_STATUS result;
  };
  // Three failed attempts then a good one pass; four fail: four attempts.
  const Case cases[] = {
      {"read: three errors then success", "spi.error", 3, 0, NAL_SUCCESS},
      {"read: four errors", "spi.error", 4, 0, NAL_FLASH_READ_FAILED},
      {"read: a size mismatch is retried", "spi.size_mismatch", 3, 0, NAL_SUCCESS},
      {"write: three errors then success", "spi.error", 3, 1, NAL_SUCCESS},
      {"write: four errors", "spi.error", 4, 1, NAL_FLASH_WRITE_FAILED},
      {"write: a size mismatch ends it", "spi.size_mismatch", 1, 1, NAL_FLASH_WRITE_FAILED},
      {"erase: three errors then success", "spi.error", 3, 2, NAL_SUCCESS},
      {"erase: four errors", "spi.error", 4, 2, NAL_FLASH_ERASE_FAILED},
  };
  adapter()->FlashInfo.FlashSize = 0x1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model().faults().Set(c.fault, c.count);
    NAL_STATUS got = 0;
    if (c.op == 0) got = _NalHarroSpiReadFlash32(handle(), 0x200, &value);
    if (c.op == 1) got = _NalHarroSpiWrite32(handle(), 0x200, data);
    if (c.op == 2) got = _NalHarroSpiEraseSector(handle(), 1);
    EXPECT_EQ(got, c.result);
    model().faults().Set(c.fault, 0);
  }
  model().faults().Set("spi.busy", 1);
  EXPECT_EQ(_NalHarroSpiReadFlash32(handle(), 0, &value), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_NalHarroSpiWrite32(handle(), 0, data), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_NalHarroSpiEraseSector(handle(), 0), NAL_FLASH_ERASE_FAILED);
  model().faults().Set("spi.busy", 0);
  EXPECT_EQ(_NalHarroSpiEraseSector(handle(), 0x1000000 / 4096), NAL_INVALID_PARAMETER)
      << "a sector beyond the usable size";
}

TEST_F(HarroFlash, SizeDiscovery) {
  struct Case {
    const char* what;
    uint32_t flash;
    bool answers;
    u32 size;
  };
  const Case cases[] = {
      {"4 MB", 0x400000, true, 0x400000},
      {"1 MB + 4 KB", 0x101000, true, 0x101000},
      {"above 16 MB: the largest result", 0x2000000, true, 0x1000000},
      {"no flash answers", 0x400000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({{"flash_size", c.flash}}, true);
    if (!c.answers) model().faults().Set("spi.error", ~uint64_t{0});
    EXPECT_EQ(DiscoveredSize(), c.size);
  }
  // Mode 0 probes with the admin-queue read, which fails beyond the end too.
  Start({{"flash_size", 0x300000}}, false);
  const h::SpiActivity before = h::SpiActivityOf(model());
  EXPECT_EQ(DiscoveredSize(), 0x300000u);
  EXPECT_EQ(h::SpiActivityOf(model()).reads, before.reads) << "no SPI read in mode 0";
}

// Debug firmware (mode 1): the first size query rediscovers the size and
// maps the window again at it; later queries keep it.
TEST_F(HarroFlash, DebugFirmwareRediscoversTheSizeOnce) {
  Start({{"flash_size", 0x400000}}, false);
  hw()->debug_fw_mode = 1;
  ASSERT_EQ(_NalHarroStoreFlashAddress(handle()), NAL_SUCCESS);
  NAL_FLASH_INFO& info = adapter()->FlashInfo;
  info.FlashSize = 0x800000;  // what a failed discovery at open leaves
  u32 size = 0;
  ASSERT_EQ(_NalHarroSpiGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  EXPECT_NE(info.VirtualAddress, 0u) << "the window mapped at the new size";
  EXPECT_EQ(hw()->flash_size_rediscovered, 1);
  const h::SpiActivity before = h::SpiActivityOf(model());
  ASSERT_EQ(_NalHarroSpiGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(h::SpiActivityOf(model()).reads, before.reads) << "once only";
  NalUnmap(static_cast<u32>(info.VirtualAddress), info.PhysicalAddressLow, info.PhysicalAddressHigh,
           info.FlashSize);
  info.VirtualAddress = 0;
  EXPECT_EQ(_NalHarroReadDebugFlashInfo(nullptr), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(HarroFlash, WholeFlashReadByDwords) {
  Start({{"flash_size", 0x20000}}, true);
  adapter()->FlashInfo.FlashSize = 0x20000;
  std::vector<u8> flash(0x20000);
  u32 size = 0x100;
  EXPECT_EQ(_NalHarroReadFlashImage(handle(), flash.data(), &size, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x20000u);
  ASSERT_EQ(_NalHarroReadFlashImage(handle(), flash.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(flash, nvm().FlashBytes(0, 0x20000));
  model().faults().Set("spi.error", ~uint64_t{0});
  EXPECT_EQ(_NalHarroReadFlashImage(handle(), flash.data(), &size, nullptr), NAL_FLASH_READ_FAILED);
}

// ---- Image write ----

TEST_F(HarroFlash, ImageWriteOnBlankFlashSkipsErasedBlocksAndPadsTheLast) {
  Start({{"flash_size", 0x40000}, {"flash_blank", true}}, true);
  Identify();
  // 3 full blocks, an all-0xFF one, and a last block of 10 bytes.
  std::vector<uint8_t> image(4 * 64 + 10, 0xFF);
  for (size_t i = 0; i < 3 * 64; i++) image[i] = static_cast<uint8_t>(i);
  for (size_t i = 4 * 64; i < image.size(); i++) image[i] = 0xA0;
  gProgress.clear();
  bed().firmware_status = 0;
  TakeLog();
  const h::SpiActivity before = h::SpiActivityOf(model());
  ASSERT_EQ(
      _NalHarroSpiWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), Progress),
      NAL_SUCCESS);
  EXPECT_EQ(bed().combo_calls, 0u) << "a blank flash holds no addresses to keep";
  const h::SpiActivity after = h::SpiActivityOf(model());
  EXPECT_EQ(after.writes - before.writes, 4u) << "the erased block is skipped";
  EXPECT_EQ(after.erases - before.erases, 0x40000u / 4096);
  EXPECT_EQ(nvm().FlashBytes(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(nvm().FlashBytes(static_cast<uint32_t>(image.size()), 54),
            std::vector<uint8_t>(54, 0xFF))
      << "the last block padded with 0xFF";
  ASSERT_FALSE(gProgress.empty());
  EXPECT_EQ(gProgress.front(), 0u);
  EXPECT_EQ(gProgress.back(), 100u);
  // Firmware status 0: PHY debug mode on (0x30) for the write, off after.
  std::vector<u8> phy;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() == 0x0622) phy.push_back(c.desc.Get8(19));
  }
  EXPECT_EQ(phy, (std::vector<u8>{0x30, 0x00}));
}

// The first ten flash bytes decide: all 0xFF is no image (nothing kept);
// any other value keeps the device's addresses unless flag 0x2 is given.
TEST_F(HarroFlash, ImageWriteKeepsAddressesOnlyFromAWrittenFlash) {
  struct Case {
    const char* what;
    bool written;
    u32 flags;
    bool kept;
  };
  const Case cases[] = {
      {"blank flash", false, 0, false},
      {"one byte written", true, 0, true},
      {"written, flag 0x2", true, HARRO_FLASH_WRITE_KEEP_IMAGE_MAC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({{"flash_size", 0x40000}, {"flash_blank", true}}, true);
    Identify();
    if (c.written) nvm().WriteFlash(9, std::vector<uint8_t>{0xFE});
    bed().combo_answer = NAL_FLASH_BAD_IMAGE;  // stops the write where the addresses are kept
    std::vector<uint8_t> image(128, 0x42);
    const NAL_STATUS s =
        _NalHarroSpiWriteFlashImageEx(handle(), image.data(), 128, c.flags, nullptr);
    EXPECT_EQ(bed().combo_calls, c.kept ? 1u : 0u);
    EXPECT_EQ(s, c.kept ? NAL_FLASH_BAD_IMAGE : NAL_SUCCESS);
  }
}

// Onto a flash that holds an image the device's own address replaces the
// image's, and the image's PFA checksum (submodule 0x3F) is recomputed.
TEST_F(HarroFlash, ImageWriteCarriesTheDeviceAddressIntoTheImage) {
  // Every address submodule the copy walks, in full; the PF addresses
  // (0x10F) first.
  auto layout = [](uint16_t mac_word) {
    h::NvmImage image;
    std::vector<uint16_t> pf(8 * 4, 0);
    for (unsigned i = 0; i < 8; i++) pf[4 * i] = pf[4 * i + 1] = pf[4 * i + 2] = mac_word;
    image.pfa_records = {{.type = 0x10F, .value = pf},
                         {.type = 0x3F, .value = {0}},
                         {.type = 0x133, .value = std::vector<uint16_t>(4, 0)},
                         {.type = 0x110, .value = std::vector<uint16_t>(32 * 3, 0)},
                         {.type = 0x11E, .value = std::vector<uint16_t>(20 * 3, 0)}};
    return image;
  };
  Start({{"flash_size", 0x80000}}, true);
  nvm().Configure(layout(0x1111), 0x80000);
  Identify();
  std::vector<uint8_t> image = layout(0x2222).Flash(0x80000);
  ASSERT_EQ(
      _NalHarroSpiWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), nullptr),
      NAL_SUCCESS);
  const std::vector<uint16_t> sr = nvm().ShadowRam();
  const uint16_t p = sr[0x40];
  EXPECT_EQ(sr[p + 3], 0x1111) << "the device's address kept";
  EXPECT_EQ(sr[p + 5], 0x1111);
  // PFA: length word, {0x10F, 32, 32 words}, {0x3F, 1, checksum}, ...
  const uint16_t length = sr[p];
  const uint32_t at = p + 1 + 34 + 2;
  uint32_t sum = 0;
  for (uint32_t w = p; w < uint32_t{p} + length; w++) {
    if (w != at) sum += sr[w];
  }
  EXPECT_EQ(sr[at], static_cast<uint16_t>(0xBABA - sum));
}

TEST_F(HarroFlash, ImageWriteWithoutEraseAndItsFirstFailure) {
  Start({{"flash_size", 0x40000}}, true);
  Identify();
  std::vector<uint8_t> image(256, 0x0F);
  const h::SpiActivity before = h::SpiActivityOf(model());
  // The ten byte reads of the flash's start each fail their four attempts
  // (a failed read there is not reported); the 41st mismatch meets the
  // first page write, which is not retried.
  model().faults().Set("spi.size_mismatch", 41);
  EXPECT_EQ(_NalHarroSpiWriteFlashImageEx(
                handle(), image.data(), 256,
                HARRO_FLASH_WRITE_NO_ERASE | HARRO_FLASH_WRITE_KEEP_IMAGE_MAC, nullptr),
            NAL_FLASH_WRITE_FAILED);
  const h::SpiActivity after = h::SpiActivityOf(model());
  EXPECT_EQ(after.erases, before.erases) << "flag 0x1 leaves the flash unerased";
  EXPECT_EQ(after.writes, before.writes) << "the write ends at its first failed page";
}

// ---- Checksum and single values over SPI ----

TEST_F(HarroFlash, ValidBankChecksumCountsEveryWordOutsideTheSkippedAreas) {
  Start({{"flash_size", 0x40000}}, true);
  Identify();
  u16 sum = 0;
  ASSERT_EQ(_NalHarroSpiCalculateChecksum(handle(), &sum), NAL_SUCCESS);
  EXPECT_EQ(sum, h::ShadowRamChecksum(nvm().ShadowRam()));
  struct Case {
    const char* what;
    uint32_t word;
    bool changes;
  };
  const Case cases[] = {
      {"an odd word outside the areas", 0x101, true},
      {"an even word outside the areas", 0x102, true},
      {"inside the VPD area", 0x400 + 7, false},
      {"inside the alternate area", 0x800 + 511, false},
      {"the checksum word", 0x3F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u16 before = sum;
    nvm().SetWord(c.word, static_cast<uint16_t>(nvm().Word(c.word) ^ 0x0100));
    ASSERT_EQ(_NalHarroSpiCalculateChecksum(handle(), &sum), NAL_SUCCESS);
    EXPECT_EQ(sum != before, c.changes);
    EXPECT_EQ(sum, h::ShadowRamChecksum(nvm().ShadowRam()));
  }
  ASSERT_EQ(_NalHarroSpiUpdateChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x3F), h::ShadowRamChecksum(nvm().ShadowRam()));
  // Both banks valid: no valid bank to sum.
  nvm().WriteFlash(0x10000, std::vector<uint8_t>{0x40, 0x00});
  EXPECT_EQ(_NalHarroSpiCalculateChecksum(handle(), &sum), NAL_FLASH_BAD_INDEX);
}

TEST_F(HarroFlash, ImmediateFieldWriteOverSpi) {
  h::NvmImage image;
  image.words[0x4E] = 0x0600;  // words: byte 0xC00
  image.words[0x600] = 4;
  image.words[0x601] = 0x0011;
  image.words[0x602] = 0x0022;  // a value that equals the id asked below
  image.words[0x603] = 0x0022;
  image.words[0x604] = 0x1234;
  Start({{"flash_size", 0x40000}}, true);
  nvm().Configure(image, 0x40000);
  Identify();
  ASSERT_EQ(_NalHarroSpiWriteImmediateField(handle(), 0x22, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x604), 0xBEEF);
  EXPECT_EQ(nvm().Word(0x603), 0x0022);
  EXPECT_EQ(nvm().Word(0x602), 0x0022) << "an id only seen in a value word is no match";
  EXPECT_EQ(_NalHarroSpiWriteImmediateField(handle(), 0x99, 1), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  nvm().SetWord(0x4E, 0xFFFF);
  EXPECT_EQ(_NalHarroSpiWriteImmediateField(handle(), 0x22, 1), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
}

// The PFA placed so that the first address's six bytes run from byte
// 0xFFE into the next sector: both sectors are rewritten, each at its own
// address, and nothing else changes.
TEST_F(HarroFlash, MacAddressStraddlingTwoSectors) {
  h::NvmImage image;
  image.pfa_pointer = 0x7FC;  // data of the first record at word 0x7FF
  image.pcie_alt_pointer = 0xA00;
  image.pfa_records = {{.type = 0x10F, .value = {0, 0, 0, 0}}};
  Start({{"flash_size", 0x40000}}, true);
  nvm().Configure(image, 0x40000);
  Identify();
  u32 word = 0;
  ASSERT_EQ(_NalHarroGetMacAddressOffset(handle(), 0, 0, &word, nullptr, nullptr, 0), NAL_SUCCESS);
  ASSERT_EQ(word, 0x7FFu);
  const std::vector<uint8_t> before = nvm().FlashBytes(0, 0x2000);
  u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const h::SpiActivity a0 = h::SpiActivityOf(model());
  ASSERT_EQ(_NalHarroSpiWriteMacAddressByIndex(handle(), 0, mac, 0), NAL_SUCCESS);
  EXPECT_EQ(h::SpiActivityOf(model()).erases - a0.erases, 2u) << "one erase per sector";
  std::vector<uint8_t> expected = before;
  std::memcpy(expected.data() + 0xFFE, mac, 6);
  EXPECT_EQ(nvm().FlashBytes(0, 0x2000), expected);
  // The PCIe serial address is stored in reverse order.
  image.pfa_records = {{.type = 0x133, .value = {0, 0, 0, 0}}};
  nvm().Configure(image, 0x40000);
  ASSERT_EQ(_NalHarroSpiWriteMacAddressByIndex(handle(), 5, mac, 0), NAL_SUCCESS);
  EXPECT_EQ(nvm().FlashBytes(0xFFE, 6), (std::vector<uint8_t>{0x55, 0x44, 0x33, 0x22, 0x11, 0x02}));
  EXPECT_EQ(_NalHarroSpiWriteMacAddressByIndex(handle(), 1, mac, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroSpiWriteMacAddressByIndex(handle(), 8, mac, 0), NAL_INVALID_PARAMETER);
}

// ---- Modules ----

TEST_F(HarroFlash, ModuleQueriesPerBoard) {
  for (const harrofamily::Board& board : harrofamily::kBoards) {
    SCOPED_TRACE(board.name);
    StartMachine(board);
    hw()->multi_port_mode = board.multi_port;
    struct Row {
      NAL_FLASH_MODULES module;
      bool supported, is_signed;
      NAL_STATUS pointer_status;
      u8 pointer;
    };
    const Row rows[] = {
        {0, true, false, NAL_INVALID_PARAMETER, 0},
        {7, !board.multi_port, !board.multi_port, NAL_SUCCESS, 0x44},
        {13, true, false, NAL_SUCCESS, 0x46},
        {14, true, true, NAL_SUCCESS, 0x42},
        {1, false, false, NAL_INVALID_PARAMETER, 0},
        {15, false, false, NAL_INVALID_PARAMETER, 0},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.module);
      EXPECT_EQ(_NalHarroIsFlashModuleSupported(handle(), r.module), r.supported ? TRUE : FALSE);
      EXPECT_EQ(_NalHarroIsFlashModuleSigned(handle(), r.module), r.is_signed ? TRUE : FALSE);
      u8 pointer = 0;
      EXPECT_EQ(_NalHarroGetFlashModulePointerOffset(handle(), r.module, &pointer),
                r.pointer_status);
      if (r.pointer_status == NAL_SUCCESS) {
        EXPECT_EQ(pointer, r.pointer);
      }
    }
    u8 buffer[4];
    if (board.multi_port) {
      EXPECT_EQ(_NalHarroReadFlashModule(handle(), 7, 0, buffer, 4), NAL_INVALID_PARAMETER);
    }
  }
}

TEST_F(HarroFlash, ModuleOffsetsFollowPointerUnitsAndControlBits) {
  struct Case {
    const char* what;
    uint16_t pointer, control;
    u32 offset;
  };
  const Case cases[] = {
      {"4 KB units", 0x8010, 0x0040, 0x10000},
      {"words", 0x0010, 0x0040, 0x20},
      {"bit 5: the second copy", 0x8020, 0x0060, 0x20000 + 0x10 * 4096},
      {"another module's bit", 0x8020, 0x0050, 0x20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h::NvmImage image;
    image.words[0x42] = c.pointer;
    image.words[0x43] = 0x10;
    image.words[0x00] = c.control;
    Start({{"flash_size", 0x400000}}, false);
    nvm().Configure(image, 0x400000);
    u32 offset = 0, size = 0;
    ASSERT_EQ(_NalHarroGetFlashModuleOffset(handle(), 14, &offset), NAL_SUCCESS);
    EXPECT_EQ(offset, c.offset);
    ASSERT_EQ(_NalHarroGetFlashModuleSize(handle(), 14, &size), NAL_SUCCESS);
    EXPECT_EQ(size, 0x10000u);
  }
  u32 size = 0;
  EXPECT_EQ(_NalHarroGetFlashModuleSize(handle(), 0, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_EQ(_NalHarroGetFlashModuleOffset(handle(), 3, &size), NAL_INVALID_PARAMETER);
}

TEST_F(HarroFlash, ModuleReadChunksOnFourKbBoundaries) {
  Start({}, false);
  uint32_t start = 0, bytes = 0;
  ASSERT_TRUE(nvm().ModuleRange(0x46, &start, &bytes));
  std::vector<u8> got(0x2100, 0);
  TakeLog();
  ASSERT_EQ(_NalHarroReadFlashModule(handle(), 13, 0xF00, got.data(), static_cast<u32>(got.size())),
            NAL_SUCCESS);
  EXPECT_EQ(got, nvm().FlashBytes(start + 0xF00, static_cast<uint32_t>(got.size())));
  std::vector<std::pair<u32, u16>> chunks;
  std::vector<u8> last;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() != 0x0701 || c.desc.Get16(20) != 0x46) continue;
    chunks.emplace_back(c.desc.Get16(16) | u32{c.desc.Get8(18)} << 16, c.desc.Get16(22));
    last.push_back(c.desc.Get8(19) & 1);
  }
  EXPECT_EQ(chunks,
            (std::vector<std::pair<u32, u16>>{{0xF00, 0x100}, {0x1000, 0x1000}, {0x2000, 0x1000}}));
  EXPECT_EQ(last, (std::vector<u8>{0, 0, 1}));
  EXPECT_EQ(_NalHarroReadFlashModule(handle(), 13, bytes, got.data(), 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroReadFlashModule(handle(), 13, bytes - 4, got.data(), 8),
            NAL_INVALID_PARAMETER);
}

// Through the CSR Tools queue the busy code (12) shows in the upper half of
// 0x82004: each busy chunk is retried with the NVM resource given back, the
// fifth failure ends the read, and another code ends it at once; the
// buffer keeps 0xFF where nothing was read.
TEST_F(HarroFlash, ModuleReadRetriesBusyAnswersOfTheCsrQueue) {
  Start({}, false);
  hw()->tools_aq_mode = 1;
  hw()->tools_aq_in_csr = 1;
  hw()->revision_id = 1;  // commands go through the CSR window
  adapter()->NalInterface.GetFlashModuleSize = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES,
                                                  u32* size) {
    *size = 0x10000;
    return NAL_SUCCESS;
  };
  struct Case {
    const char* what;
    uint16_t code;
    uint32_t count;
    NAL_STATUS result;
    unsigned reads;
  };
  const Case cases[] = {
      {"busy twice", 12, 2, NAL_SUCCESS, 3},
      {"busy every time", 12, 100, NAL_AQ_COMMAND_FAILED, 5},
      {"another code", 14, 100, NAL_AQ_COMMAND_FAILED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    firmware().ClearFaults();
    firmware().AnswerWith(0x0701, c.code, c.count);
    TakeLog();
    std::vector<u8> got(16, 0);
    EXPECT_EQ(_NalHarroReadFlashModule(handle(), 13, 0, got.data(), 16), c.result);
    EXPECT_EQ(Commands(0x0701), c.reads);
    if (c.result != NAL_SUCCESS) {
      EXPECT_EQ(got, std::vector<u8>(16, 0xFF));
    }
  }
}

TEST_F(HarroFlash, WholeFlashReadByPagesAndItsBusyAnswers) {
  Start({{"flash_size", 0x100000}}, false);
  adapter()->NalInterface.GetFlashSize = [](NAL_ADAPTER_HANDLE, u32* size) {
    *size = 0x100000;
    return NAL_SUCCESS;
  };
  std::vector<u8> flash(0x100000);
  u32 size = 0x1000;
  EXPECT_EQ(_NalHarroReadFlashImageByPages(handle(), flash.data(), &size, nullptr),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x100000u);
  TakeLog();
  ASSERT_EQ(_NalHarroReadFlashImageByPages(handle(), flash.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(flash, nvm().FlashBytes(0, 0x100000));
  // 4 KB pages of the raw flash, each its own last command.
  unsigned pages = 0;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() != 0x0701) continue;
    EXPECT_EQ(c.desc.Get16(22), 0x1000);
    EXPECT_EQ(c.desc.Get8(19) & 0x81, 0x81) << "raw flash, last command";
    pages++;
  }
  EXPECT_EQ(pages, 0x100000u / 0x1000);
  // Busy (12) on every attempt: the fifth failure ends the read.
  TakeLog();
  firmware().AnswerWith(0x0701, 12, 100);
  EXPECT_EQ(_NalHarroReadFlashImageByPages(handle(), flash.data(), &size, nullptr),
            NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(Commands(0x0701), 5u);
  EXPECT_FALSE(hw()->flash_owned) << "the ownership is given back";
  // Another return code ends the read at once.
  firmware().ClearFaults();
  firmware().AnswerWith(0x0701, 14, 100);
  EXPECT_EQ(_NalHarroReadFlashImageByPages(handle(), flash.data(), &size, nullptr),
            NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(Commands(0x0701), 1u);
}

// ---- Image types and the netlist text ----

TEST_F(HarroFlash, ImageTypes) {
  std::vector<u8> one(20, 0), three(20, 0x11), four(20, 0), other(20, 0);
  for (std::vector<u8>* v : {&one, &three}) {
    (*v)[16] = 0x5A;
    (*v)[17] = 0xA5;
    (*v)[18] = 0xF0;
    (*v)[19] = 0x0F;
  }
  const u8 guid[16] = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                       0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
  std::memcpy(four.data(), guid, 16);
  struct Case {
    std::vector<u8>* image;
    u32 size, type;
    NAL_STATUS status;
  };
  const Case cases[] = {{&one, 20, 1, 0},
                        {&three, 20, 3, 0},
                        {&four, 20, 4, 0},
                        {&other, 20, 2, 0},
                        {&one, 19, 0, NAL_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    u32 type = 0;
    EXPECT_EQ(_NalHarroGetFlashImageType(c.image->data(), c.size, &type), c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(type, c.type);
    }
  }
}

TEST_F(HarroFlash, NetlistTextNeedsEveryWordItReads) {
  // w[3] = 1: b = 8, the last word read is b + 47 = 55, bytes 110-111.
  std::vector<u8> module(2 * 8 + 96, 0);
  module[6] = 1;
  module[2 * 55] = 0xAB;
  char text[64] = {};
  EXPECT_EQ(_NalHarroFormatNetlistVersion(module.data(), static_cast<u32>(module.size()), text),
            NAL_SUCCESS);
  EXPECT_STREQ(text, "0.0.0-0.0.AB.0");
  EXPECT_EQ(_NalHarroFormatNetlistVersion(module.data(), static_cast<u32>(module.size() - 1), text),
            NAL_FLASH_BAD_INDEX);
  EXPECT_EQ(_NalHarroFormatNetlistVersion(module.data(), 7, text), NAL_FLASH_BAD_INDEX);

  Start({}, false);
  char device[64] = {};
  ASSERT_EQ(_NalHarroGetNetlistVersionString(handle(), nullptr, 0, device), NAL_SUCCESS);
  EXPECT_STREQ(device, h::kNetlistDefaultText);
  hw()->legacy_fw = 1;
  EXPECT_EQ(_NalHarroGetNetlistVersionString(handle(), nullptr, 0, device),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
}

// A module whose end lies beyond a truncated image is refused.
TEST_F(HarroFlash, ComboImageRefusesAModuleRunningPastTheImage) {
  Start({}, false);
  std::vector<u8> image = nvm().FlashBytes(0, 0x60000);
  u8* start = nullptr;
  u32 size = 0;
  ASSERT_EQ(_NalHarroGetModuleFromComboImage(handle(), 13, image.data(), 0x60000, &start, &size),
            NAL_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x50000);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_EQ(_NalHarroGetModuleFromComboImage(handle(), 13, image.data(), 0x5FFFF, &start, &size),
            NAL_INVALID_PARAMETER);
  char text[64] = {};
  ASSERT_EQ(_NalHarroGetNetlistVersionString(handle(), reinterpret_cast<u16*>(image.data()),
                                             0x60000, text),
            NAL_SUCCESS);
  EXPECT_STREQ(text, h::kNetlistDefaultText);
}

}  // namespace
}  // namespace harro_flash_test

namespace harro_flash_test {
namespace {

// Every supported module of the image against the device, in increasing
// order; the first mismatch names its module.
TEST_F(HarroFlash, VerifyAgainstAnImage) {
  Start({{"flash_size", 0x100000}}, false);
  NAL_ADAPTER_INTERFACE& i = adapter()->NalInterface;
  i.IsFlashModuleSupported = _NalHarroIsFlashModuleSupported;
  i.ReadFlashModule = _NalHarroReadFlashModule;
  std::vector<u8> image = nvm().FlashBytes(0, 0x100000);
  u32 module = 0, offset = 0;
  gProgress.clear();
  ASSERT_EQ(_NalHarroVerifyNvm(handle(), image.data(), 0x100000, &module, &offset, Progress),
            NAL_SUCCESS);
  EXPECT_EQ(gProgress, (std::vector<uint32_t>{33, 66, 100})) << "modules 7, 13 and 14";
  image[0x50010] ^= 1;  // the netlist module
  EXPECT_EQ(_NalHarroVerifyNvm(handle(), image.data(), 0x100000, &module, &offset, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(module, 13u);
  EXPECT_EQ(offset, 0x10u);
  // A truncated file: the option-ROM module runs past its end.
  EXPECT_EQ(_NalHarroVerifyNvm(handle(), image.data(), 0x40000, &module, &offset, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(module, 7u);
}

}  // namespace
}  // namespace harro_flash_test

// The Dovra firmware section's own checksums: the CRC-8 bytes of the
// modules (DovraA to DovraC) or sub-sections (DovraD onwards) behind word
// 15, stored or checked in an image held in memory or in the device.
#include <array>

#include "dovra_eeprom.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naleeprom.h"

namespace {

// Section words that point at checksummed modules, in the order checked.
constexpr u16 kModulePointerWords[] = {0, 5, 6, 7, 8, 10};
constexpr u16 kBankModulePointerWord = 6;  // DovraC: its module lives in the bank
constexpr u32 kModuleMinWords = 511;
constexpr u32 kBankWords = 2048;
constexpr u32 kCombinedMinWords = 2 * kBankWords;
constexpr u16 kSectionInBlocks = 0x8000;
constexpr u32 kBlockShift = 11;  // 4 KB blocks of words
constexpr u32 kSmallRegionWords = 0x10000;
constexpr u32 kLargeRegionWords = 0x20000;

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

// Bits 7:6 of a bank's word 0 read 01 on the valid bank.
bool IsValidBank(u16 Word0) {
  return (Word0 & 0x00C0) == 0x0040;
}

// CRC-8, polynomial 0x07, MSB first, initial 0.
constexpr std::array<u8, 256> MakeCrc8Table() {
  std::array<u8, 256> table{};
  for (u32 byte = 0; byte < 256; byte++) {
    u8 crc = static_cast<u8>(byte);
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<u8>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}
constexpr std::array<u8, 256> kCrc8 = MakeCrc8Table();

// The words a checksum walk sees: an image slice, or (Image null) the device.
struct NvmView {
  u16* Image;
  u32 Words;  // of the slice; the device's count when Image is null
};

NAL_STATUS ReadWord(NAL_ADAPTER_HANDLE Handle, const NvmView& View, u32 Index, u16* Value) {
  return _NalGenericReadEepromWord(Handle, Index, View.Image, View.Words, Value);
}

// The module pointer at section word Index of the view, or 0 when it names
// no module (empty, or not below the view's word count). A word the view
// cannot read is left to the core's check, which reports it.
bool NamesNoModule(NAL_ADAPTER_HANDLE Handle, const NvmView& View, u32 Index) {
  if (Index >= View.Words) return false;
  u16 pointer = 0;
  if (ReadWord(Handle, View, Index, &pointer) != NAL_SUCCESS) return false;
  return _NalDovraIsNvmPointerEmpty(pointer) || pointer >= View.Words;
}

NAL_STATUS CheckModule(NAL_ADAPTER_HANDLE Handle, const NvmView& View, u32 PointerWord,
                       BOOLEAN Update) {
  if (NamesNoModule(Handle, View, PointerWord)) return NAL_SUCCESS;
  return _NalGenericCheckModuleChecksumByte(Handle, View.Image, View.Words, PointerWord,
                                            Update ? 1 : 0);
}

// The walk of DovraA to DovraC: each module pointer of the section, the
// DovraC combined image's word-6 module in its shadow-RAM bank.
NAL_STATUS CheckModuleList(NAL_ADAPTER_HANDLE Handle, const NvmView& Section, u32 Base,
                           u16* Bank, u32 BankWords, BOOLEAN Update) {
  for (const u16 word : kModulePointerWords) {
    NAL_STATUS status = NAL_SUCCESS;
    if (Bank != nullptr && word == kBankModulePointerWord) {
      u16 pointer = 0;
      status = ReadWord(Handle, Section, Base + word, &pointer);
      if (status == NAL_SUCCESS) {
        status = _NalDovraCheckModuleCrc8(Bank, BankWords, pointer, Update);
      } else {
        status = NAL_EEPROM_ASF_CRC_CALC_FAILED;
      }
    } else {
      status = CheckModule(Handle, Section, Base + word, Update);
    }
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

// The walk of DovraD onwards: the section itself, then each sub-section
// named by a self-relative pointer.
NAL_STATUS CheckSubSections(NAL_ADAPTER_HANDLE Handle, const NvmView& View, u32 Base,
                            BOOLEAN Update) {
  const u32 count = MacOf(Handle) == NAL_DOVRAD ? 8 : 9;
  u32 starts[9] = {Base};
  bool present[9] = {true};
  for (u32 i = 1; i < count; i++) {
    u16 value = 0;
    const NAL_STATUS status = ReadWord(Handle, View, Base + i, &value);
    if (status != NAL_SUCCESS) return status;
    present[i] = !_NalDovraIsNvmPointerEmpty(value);
    starts[i] = Base + i + value;
  }
  for (u32 i = 0; i < count; i++) {
    if (!present[i]) continue;
    // The core's check addresses sections by 16-bit word numbers.
    if (starts[i] > 0xFFFF) return NAL_EEPROM_ASF_CRC_CALC_FAILED;
    const NAL_STATUS status = _NalGenericCheckFirmwareChecksumByte(
        Handle, View.Image, View.Words, static_cast<u16>(starts[i]), Update ? 1 : 0);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraCalculateModuleCrc8(const u16* Bank, u32 BankWords, u16 Pointer, u8* Crc) {
  if (BankWords < kModuleMinWords || Pointer >= BankWords) return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  const u32 length = Bank[Pointer] & 0x00FF;
  if (Pointer + length > BankWords) return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  u8 crc = 0;
  for (u32 i = 0; i < length; i++) {
    // The first word's high byte is the checksum itself and counts as 0.
    const u16 word = i == 0 ? static_cast<u16>(Bank[Pointer] & 0x00FF) : Bank[Pointer + i];
    crc = kCrc8[crc ^ (word & 0xFF)];
    crc = kCrc8[crc ^ (word >> 8)];
  }
  *Crc = crc;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraCheckModuleCrc8(u16* Bank, u32 BankWords, u16 Pointer, BOOLEAN Update) {
  if (_NalDovraIsNvmPointerEmpty(Pointer) || Pointer >= BankWords) return NAL_SUCCESS;
  u8 crc = 0;
  const NAL_STATUS status = _NalDovraCalculateModuleCrc8(Bank, BankWords, Pointer, &crc);
  if (status != NAL_SUCCESS) return status;
  if (Update) {
    Bank[Pointer] = static_cast<u16>((crc << 8) | (Bank[Pointer] & 0x00FF));
    return NAL_SUCCESS;
  }
  return (Bank[Pointer] >> 8) == crc ? NAL_SUCCESS : NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED;
}

// With an image the section's own words are read from the image, the
// sub-section pointers of DovraD onwards included, so that an image is
// checked by its own layout, whatever the device holds.
NAL_STATUS _NalDovraUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Update) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  NvmView view{Image, Words};
  u32 base = 0;
  u16* bank = nullptr;
  u32 bank_words = 0;
  if (mac == NAL_DOVRAC && Image != nullptr && Words > kBankWords) {
    // A combined flash image: the valid shadow-RAM bank names the section.
    if (Words < kCombinedMinWords) return NAL_EEPROM_BAD_IMAGE;
    if (IsValidBank(Image[0])) {
      bank = Image;
    } else if (IsValidBank(Image[kBankWords])) {
      bank = Image + kBankWords;
    } else {
      return NAL_EEPROM_BAD_IMAGE;
    }
    const u16 pointer = bank[NAL_DOVRA_NVM_FIRMWARE_PTR];
    if (_NalDovraIsNvmPointerEmpty(pointer) || !(pointer & kSectionInBlocks)) {
      return NAL_EEPROM_BAD_IMAGE;
    }
    const u32 start = static_cast<u32>(pointer & ~kSectionInBlocks) << kBlockShift;
    const u32 region = ((bank[0] >> 8) & 0x7) == 4 ? kSmallRegionWords : kLargeRegionWords;
    if (start > Words || Words - start < region) return NAL_FLASH_BAD_IMAGE;
    view = NvmView{Image + start, region};
    u32 device_words = 0;
    NalGetShadowRamSize(Handle, &device_words);
    const u32 bank_at = static_cast<u32>(bank - Image);
    bank_words = device_words < Words - bank_at ? device_words : Words - bank_at;
  } else {
    if (Image == nullptr) NalGetShadowRamSize(Handle, &view.Words);
    u16 pointer = 0;
    const NAL_STATUS status = ReadWord(Handle, view, NAL_DOVRA_NVM_FIRMWARE_PTR, &pointer);
    if (status != NAL_SUCCESS || _NalDovraIsNvmPointerEmpty(pointer)) return status;
    base = (pointer & kSectionInBlocks) ? static_cast<u32>(pointer & ~kSectionInBlocks)
                                              << kBlockShift
                                        : pointer;
  }
  if (mac >= NAL_DOVRAD) return CheckSubSections(Handle, view, base, Update);
  return CheckModuleList(Handle, view, base, bank, bank_words, Update);
}

u32 _NalDovraGetNvmImageType(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return 2;
}

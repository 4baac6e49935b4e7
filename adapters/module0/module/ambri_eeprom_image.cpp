// Writing a whole NVM image onto an Ambri adapter while the adapter keeps
// what is its own: its MAC-address words, the words that depend on the
// detected hardware, and the protected configuration blocks of its model.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u16 kBlockWords[4] = {0x000, 0x080, 0x0C0, 0x100};
constexpr u16 kPointerWord = 0x37;
constexpr u16 kSecondPointerWord = 0x837;
constexpr u16 kWord12 = 0x12;
constexpr u32 kEepromKindSpi = 1;
constexpr u32 kEepromKindEmulated = 2;
constexpr u32 kEepromRegister = 0x0010;
constexpr u32 kEepromEmulationBit = 1u << 20;
constexpr NAL_DEBUG_MASK kImageMask = 0x40000;

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

u32 NvmWords(NAL_ADAPTER_HANDLE Handle) {
  u32 size = 0;
  return NalGetShadowRamSize(Handle, &size) == NAL_SUCCESS ? size : 0;
}

// Sets Count words from First to 0xFFFF, within the image.
void ClearWords(u16* Image, u32 Words, u32 First, u32 Count) {
  for (u32 i = First; i < First + Count && i < Words; i++) Image[i] = 0xFFFF;
}

// The checksums, one read of word 0 and, on SPI parts, the reload that
// ends an image write.
NAL_STATUS FinishImageWrite(NAL_ADAPTER_HANDLE Handle) {
  const NAL_STATUS status = NalUpdateEepromChecksums(Handle);
  u16 word = 0;
  NalReadShadowRam16(Handle, 0, &word);
  if (_NalHandleToStructurePtr(Handle)->EepromInfo.Type == kEepromKindSpi) {
    _NalAmbriReloadEeprom(Handle);
  }
  return status;
}

// Word 0x12 and the flash-opcode words of AmbriK and AmbriL with their NVM
// in flash.
void AdjustFlashWords(NAL_ADAPTER_STRUCTURE* Adapter, u16* Image, u32 Words) {
  NalAmbriMapAndIdFlash(Adapter);
  const NAL_FLASH_PART& part = Adapter->FlashInfo.Part;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (Words > 0x11) Image[0x11] = static_cast<u16>((Image[0x11] & 0x00FF) | part.SectorEraseOpcode << 8);
  if (Words > kWord12) {
    u16 w = static_cast<u16>((Image[kWord12] & 0x0053) | 0x7E00);
    if (part.SmallSectorSize == 4096) w |= 0x0004;
    if (mac == NAL_AMBRIL) w |= 0x0090;
    Image[kWord12] = w;
  }
  if (mac == NAL_AMBRIL && Words > 0x0F) {
    const u32 units = Adapter->FlashInfo.FlashChipSize >> 7;
    u32 index = 32;
    for (u32 bit = 0; bit < 32; bit++) {
      if (units & (1u << bit)) {
        index = bit;
        break;
      }
    }
    Image[0x0F] = static_cast<u16>((Image[0x0F] & ~0x0F00) | (index & 0xF) << 8);
  }
  if (Words > 0x4A) Image[0x4A] = static_cast<u16>(part.ChipEraseOpcode << 8);
}

struct BlockTable {
  struct ambr_protected_block* Blocks = nullptr;
  u16 Count = 0;
  bool Owned = false;

  void FreeData() {
    for (u16 i = 0; i < Count && Blocks != nullptr; i++) {
      if (Blocks[i].data != nullptr) NalFreeMemory(Blocks[i].data, __FILE__, __LINE__);
      Blocks[i].data = nullptr;
    }
  }
  ~BlockTable() {
    FreeData();
    if (Owned && Blocks != nullptr) NalFreeMemory(Blocks, __FILE__, __LINE__);
  }
};

}  // namespace

u32 _NalAmbriGetMacAddressBlockCount(NAL_MAC_TYPE Mac) {
  if (Mac == NAL_AMBRII) return 2;
  if (Mac == NAL_AMBRIL || (Mac >= 50 && Mac <= 55) || (Mac >= 57 && Mac <= 62) ||
      (Mac >= NAL_AMBRIAD && Mac <= NAL_AMBRIAF)) {
    return 1;
  }
  return 4;
}

void _NalAmbriKeepDeviceWords(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  const u32 blocks = _NalAmbriGetMacAddressBlockCount(mac);
  for (u32 b = 0; b < blocks; b++) {
    for (u32 i = 0; i < 3; i++) {
      const u32 at = kBlockWords[b] + i;
      if (at < Words) NalReadShadowRam16(Handle, at, &Image[at]);
    }
  }
  if (mac >= NAL_AMBRIAB && kPointerWord < Words && NalAmbriIsNvmPointer(Image[kPointerWord])) {
    ClearWords(Image, Words, Image[kPointerWord], 3 * blocks);
  }
}

u32 _NalAmbriClearAlternateMacAddresses(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (mac < NAL_AMBRIAB || Image == nullptr) return 0;
  const u32 count = mac < NAL_AMBRIAD ? 12 : 3;
  if (kPointerWord < Words && NalAmbriIsNvmPointer(Image[kPointerWord])) {
    ClearWords(Image, Words, Image[kPointerWord], count);
  }
  if (kSecondPointerWord < Words) {
    const u16 v = Image[kSecondPointerWord];
    if (v == 0xFFFF || v == 0) return 0;
    ClearWords(Image, Words, (v + 2048u) & 0xFFFF, count);
  }
  return count;
}

NAL_STATUS _NalAmbriClearAlternateMacAddressesInNvm(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (mac < NAL_AMBRIAB) return NAL_SUCCESS;
  const u32 blocks = mac >= NAL_AMBRIAD ? 1 : 4;
  u16 pointer = 0;
  if (NalReadShadowRam16(Handle, kPointerWord, &pointer) != NAL_SUCCESS ||
      !NalAmbriIsNvmPointer(pointer)) {
    return NAL_SUCCESS;
  }
  for (u32 i = 0; i < 3 * blocks; i++) {
    const NAL_STATUS status = NalWriteShadowRam16(Handle, pointer + i, 0xFFFF);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN AsIs, u16* CurrentImage) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  const u32 size = NvmWords(Handle);
  if (!AsIs) _NalAmbriKeepDeviceWords(Handle, Image, Words);
  if (Words > size) Words = size;

  bool skip_word12 = false;
  const bool flash_models = mac == NAL_AMBRIK || mac == NAL_AMBRIL;
  if (!flash_models) {
    _NalAmbriUpdateEepromSizeWord(Handle, Image, Words, nullptr);
    u16 device12 = 0;
    if (mac == NAL_AMBRII && Words > kWord12 &&
        NalReadShadowRam16(Handle, kWord12, &device12) == NAL_SUCCESS &&
        device12 != Image[kWord12] && _NalAmbriIsEepromPresent(Handle) && device12 != 0xFFFF) {
      const NAL_STATUS status = _NalAmbriWriteWord12(Handle, Image[kWord12], size);
      if (status != NAL_SUCCESS) return status;
      skip_word12 = true;
    }
  } else if (_NalAmbriIsNvmInFlash(adapter)) {
    AdjustFlashWords(adapter, Image, Words);
  } else {
    _NalAmbriUpdateEepromSizeWord(Handle, Image, Words, nullptr);
  }
  if (flash_models && adapter->EepromInfo.Type == kEepromKindEmulated) {
    _NalAmbriUpdateMacRegister(Handle, kEepromRegister, 0, kEepromEmulationBit);
  }

  for (u32 i = 0; i < Words; i++) {
    if (CurrentImage != nullptr && CurrentImage[i] == Image[i]) continue;
    if (skip_word12 && i == kWord12) continue;
    const NAL_STATUS status = _NalAmbriWriteShadowRam16(Handle, i, Image[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return FinishImageWrite(Handle);
}

NAL_STATUS _NalAmbriWriteShadowRamImageAmbriAA(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                               BOOLEAN AsIs, u16* CurrentImage) {
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  u32 first = 0;
  if (!AsIs) {
    _NalAmbriKeepDeviceWords(Handle, Image, Words);
    first = 3;  // the LAN address stays
  }
  const u32 size = NvmWords(Handle);
  if (Words > size) Words = size;
  _NalAmbriUpdateEepromSizeWord(Handle, Image, Words, nullptr);
  for (u32 i = first; i < Words; i++) {
    if (CurrentImage != nullptr && CurrentImage[i] == Image[i]) continue;
    // On AmbriAF the firmware update owns the module pointers.
    if (mac == NAL_AMBRIAF &&
        (i == 0x10 || i == 0x40 || i == 0x4A || i == 0x7F0 || i == 0x7F1)) {
      continue;
    }
    const NAL_STATUS status = _NalAmbriWriteShadowRam16(Handle, i, Image[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return FinishImageWrite(Handle);
}

NAL_STATUS _NalAmbriPrepareEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                       BOOLEAN AsIs, u16* Output, u32 OutputWords) {
  if (Handle == nullptr) return NAL_INVALID_PARAMETER;
  if (Image == nullptr || Output == nullptr) return NAL_EEPROM_BAD_IMAGE;
  u32 first = 0;
  if (!AsIs) {
    _NalAmbriKeepDeviceWords(Handle, Image, Words);
    first = 3;
  }
  if (Words > OutputWords) Words = OutputWords;
  NalUpdateEepromSizeWord(Handle, Image, Words, nullptr);
  for (u32 i = first; i < Words; i++) {
    const bool port_block = (i >= 0x80 && i < 0x83) || (i >= 0xC0 && i < 0xC3) ||
                            (i >= 0x100 && i < 0x103);
    if (!AsIs && port_block) continue;
    Output[i] = Image[i];
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriMergeConfigBlocks(NAL_ADAPTER_HANDLE Handle, struct ambr_protected_block* Blocks,
                                      u16* Count, u16* NewImage, u32 Words) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  u16 new_count = 0;
  if (ambr_get_protected_blocks(hw, nullptr, &new_count, 0xFFFFFFFF, NewImage, Words) !=
      AMBR_SUCCESS) {
    return NAL_NOT_IMPLEMENTED;
  }
  BlockTable fresh;
  fresh.Owned = true;
  if (new_count > 0) {
    fresh.Blocks = static_cast<struct ambr_protected_block*>(
        NalAllocateMemory(new_count * sizeof(struct ambr_protected_block), __FILE__, __LINE__));
    if (fresh.Blocks == nullptr) return NAL_NOT_ENOUGH_SPACE;
    std::memset(fresh.Blocks, 0, new_count * sizeof(struct ambr_protected_block));
    if (ambr_get_protected_blocks(hw, fresh.Blocks, &new_count, 0xFFFFFFFF, NewImage, Words) !=
        AMBR_SUCCESS) {
      NalDebugPrint(kImageMask, "Error: Cannot read new EEPROM blocks!\n");
      return NAL_EEPROM_READ_FAILED;
    }
  }
  u16 kept = 0;
  for (u16 i = 0; i < *Count; i++) {
    const struct ambr_protected_block* match = nullptr;
    for (u16 j = 0; j < new_count && match == nullptr; j++) {
      if (fresh.Blocks[j].word_address == Blocks[i].word_address) match = &fresh.Blocks[j];
    }
    if (match == nullptr) continue;  // not in the new image: dropped
    if (match->size != Blocks[i].size) {
      NalDebugPrint(kImageMask, "Cannot merge config data with new EEPROM image!\n");
      return NAL_EEPROM_MERGE_FAILED;
    }
    Blocks[kept++] = Blocks[i];
  }
  *Count = kept;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteEepromImageKeepConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                               BOOLEAN Write, u16* CurrentImage, u32 BlockMask,
                                               void* Blocks, u16 BlockCount) {
  NalDebugPrint(0x10000, "Entering _NalAmbriWriteEepromImageKeepConfig\n");
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const u32 current_words = CurrentImage != nullptr ? Words : 0;
  BlockTable table;
  if (Blocks != nullptr) {
    table.Blocks = static_cast<struct ambr_protected_block*>(Blocks);
    table.Count = BlockCount;
  } else {
    u16 count = 0;
    if (ambr_get_protected_blocks(hw, nullptr, &count, BlockMask, CurrentImage, current_words) !=
        AMBR_SUCCESS) {
      return NAL_NOT_IMPLEMENTED;
    }
    table.Owned = true;
    if (count > 0) {
      table.Blocks = static_cast<struct ambr_protected_block*>(
          NalAllocateMemory(count * sizeof(struct ambr_protected_block), __FILE__, __LINE__));
      if (table.Blocks == nullptr) return NAL_NOT_ENOUGH_SPACE;
      std::memset(table.Blocks, 0, count * sizeof(struct ambr_protected_block));
      if (ambr_get_protected_blocks(hw, table.Blocks, &count, BlockMask, CurrentImage,
                                    current_words) != AMBR_SUCCESS) {
        NalDebugPrint(kImageMask, "Error: Cannot read current EEPROM blocks!\n");
        return NAL_EEPROM_READ_FAILED;
      }
    }
    table.Count = count;
    const NAL_STATUS merged = _NalAmbriMergeConfigBlocks(Handle, table.Blocks, &table.Count, Image, Words);
    if (merged != NAL_SUCCESS) {
      NalDebugPrint(kImageMask, "Cannot merge config data with new EEPROM image!\n");
      return merged;
    }
  }
  for (u16 i = 0; i < table.Count; i++) {
    table.Blocks[i].data = nullptr;
    if (table.Blocks[i].size == 0) continue;
    table.Blocks[i].data =
        static_cast<u16*>(NalAllocateMemory(table.Blocks[i].size * 2, __FILE__, __LINE__));
    if (table.Blocks[i].data == nullptr) return NAL_NOT_ENOUGH_SPACE;
  }
  if (table.Count > 0) {
    if (ambr_read_protected_blocks(hw, table.Blocks, table.Count, CurrentImage, current_words) !=
        AMBR_SUCCESS) {
      NalDebugPrint(kImageMask, "Error: Cannot read current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
    if (ambr_write_protected_blocks(hw, table.Blocks, table.Count, Image, Words) != AMBR_SUCCESS) {
      NalDebugPrint(kImageMask, "Error: Cannot write current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
  }
  if (!Write) return NAL_SUCCESS;
  return NalWriteShadowRamImage(Handle, Image, Words, TRUE, CurrentImage);
}

NAL_STATUS _NalAmbriWriteEepromImageKeepConfigSlot(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                                   BOOLEAN Write, u16* CurrentImage, u32 BlockMask,
                                                   u32* Blocks, u16 BlockCount) {
  return _NalAmbriWriteEepromImageKeepConfig(Handle, Image, Words, Write, CurrentImage, BlockMask,
                                             Blocks, BlockCount);
}

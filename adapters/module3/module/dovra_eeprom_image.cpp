// Writing a whole NVM image onto a Dovra adapter while the adapter keeps
// what is its own: its addresses, the device's pointers of flash-backed
// shadow RAM, and the protected configuration blocks of its model.
#include <cstring>
#include <initializer_list>

#include "dovra_eeprom.h"
#include "dovra_protected.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naleeprom.h"
#include "nalos.h"

namespace {

constexpr NAL_STATUS kPlainFailure = 1;
constexpr NAL_DEBUG_MASK kImageMask = 0x40000;
constexpr u16 kSanBlockPointerWord = 40;
constexpr u32 kSanBlockWords = 6;
constexpr u32 kAlternateMacWords = 6;
constexpr u16 kDovraCProvisioningPointer = 62;
constexpr u16 kProvisioningPointer = 64;
constexpr u16 kFirmwareModulePointer = 58;
constexpr u16 kSizeBits = 0x0700;  // bits 10:8 of word 0
constexpr u32 kAllCategories = 0xFFFFFFFF;

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

u32 DeviceWords(NAL_ADAPTER_HANDLE Handle) {
  u32 words = 0;
  return NalGetShadowRamSize(Handle, &words) == NAL_SUCCESS ? words : 0;
}

// The device's word, or 0xFFFF (empty) when it cannot be read.
u16 DeviceWord(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  u16 value = 0xFFFF;
  return NalReadShadowRam16(Handle, Index, &value) == NAL_SUCCESS ? value : 0xFFFF;
}

// Copies Count device words from DeviceAt into the image at ImageAt, each
// only where the image holds it.
void CopyDeviceWords(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words, u32 DeviceAt, u32 ImageAt,
                     u32 Count) {
  for (u32 i = 0; i < Count; i++) {
    u16 value = 0;
    if (ImageAt + i < Words && NalReadShadowRam16(Handle, DeviceAt + i, &value) == NAL_SUCCESS) {
      Image[ImageAt + i] = value;
    }
  }
}

// The block a pointer word names in the image and in the device, when both
// name one.
bool BothPointers(NAL_ADAPTER_HANDLE Handle, const u16* Image, u32 Words, u16 PointerWord,
                  u32* ImageAt, u32* DeviceAt) {
  if (Words <= PointerWord) return false;
  const u16 image = Image[PointerWord];
  const u16 device = DeviceWord(Handle, PointerWord);
  if (_NalDovraIsNvmPointerEmpty(image) || _NalDovraIsNvmPointerEmpty(device)) return false;
  *ImageAt = image;
  *DeviceAt = device;
  return true;
}

// A device word goes into the image when it is not empty.
void KeepDeviceWord(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words, u16 Index) {
  if (Index >= Words) return;
  const u16 value = DeviceWord(Handle, Index);
  if (!_NalDovraIsNvmPointerEmpty(value)) Image[Index] = value;
}

// A table of protected blocks with the buffers allocated for its rows; the
// table itself is freed only when it was allocated here. Rows of a caller's
// table lose their buffer pointers with the buffers.
struct BlockTable {
  struct dovra_protected_block* Blocks = nullptr;
  u16 Rows = 0;
  bool Owned = false;

  NAL_STATUS Allocate(u16 Count) {
    Owned = true;
    Rows = Count;
    if (Count == 0) return NAL_SUCCESS;
    Blocks = static_cast<struct dovra_protected_block*>(
        NalAllocateMemory(Count * sizeof(struct dovra_protected_block), __FILE__, __LINE__));
    if (Blocks == nullptr) return NAL_NOT_ENOUGH_SPACE;
    std::memset(Blocks, 0, Count * sizeof(struct dovra_protected_block));
    return NAL_SUCCESS;
  }
  void FreeBuffers() {
    for (u16 i = 0; i < Rows && Blocks != nullptr; i++) {
      if (Blocks[i].data != nullptr) NalFreeMemory(Blocks[i].data, __FILE__, __LINE__);
      Blocks[i].data = nullptr;
    }
  }
  ~BlockTable() {
    FreeBuffers();
    if (Owned && Blocks != nullptr) NalFreeMemory(Blocks, __FILE__, __LINE__);
  }
};

// The protected blocks of Mask in Source (null: the device) into Table.
NAL_STATUS ListBlocks(struct dovra_hw* Hw, u32 Mask, u16* Source, u32 Words, BlockTable* Table,
                      const char* Failure) {
  u16 count = 0;
  if (dovra_get_protected_blocks(Hw, nullptr, &count, Mask, Source, Source ? Words : 0) !=
      DOVRA_SUCCESS) {
    return NAL_NOT_IMPLEMENTED;
  }
  NAL_STATUS status = Table->Allocate(count);
  if (status != NAL_SUCCESS) return status;
  if (count > 0 && dovra_get_protected_blocks(Hw, Table->Blocks, &Table->Rows, Mask, Source,
                                              Source ? Words : 0) != DOVRA_SUCCESS) {
    NalDebugPrint(kImageMask, "%s", Failure);
    return NAL_EEPROM_READ_FAILED;
  }
  return NAL_SUCCESS;
}

// One block is the same block in both lists when its pointer or first word,
// its category and its offset agree; the tables hold several rows of one
// word number, so the word alone would pair unrelated blocks.
bool SameBlock(const struct dovra_protected_block& A, const struct dovra_protected_block& B) {
  return A.word_offset == B.word_offset && A.type == B.type && A.offset == B.offset;
}

}  // namespace

// ---- Identity and fix-ups ----

void _NalDovraMergeDeviceIdentityIntoImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  u32 image_at = 0;
  u32 device_at = 0;
  for (const u16 word : {NAL_DOVRA_NVM_LAN0_PTR, NAL_DOVRA_NVM_LAN1_PTR}) {
    if (BothPointers(Handle, Image, Words, word, &image_at, &device_at)) {
      CopyDeviceWords(Handle, Image, Words, device_at + 1, image_at + 1, 3);
    }
  }
  if (mac >= NAL_DOVRAB && Words > NAL_DOVRA_NVM_ALT_MAC_PTR) {
    const u16 block = Image[NAL_DOVRA_NVM_ALT_MAC_PTR];
    if (!_NalDovraIsNvmPointerEmpty(block)) {
      for (u32 i = block; i < block + kAlternateMacWords && i < Words; i++) Image[i] = 0xFFFF;
    }
  }
  if (mac == NAL_DOVRAB || mac == NAL_DOVRAC || mac == NAL_DOVRAD) {
    u32 location = 0;
    BOOLEAN found = FALSE;
    u8 address[6] = {};
    if (_NalDovraGetSerialMacAddressLocation(Handle, nullptr, 0, &location, &found) ==
            NAL_SUCCESS &&
        found && _NalDovraReadSerialMacAddress(Handle, nullptr, 0, address) == NAL_SUCCESS) {
      _NalDovraWriteSerialMacAddress(Handle, Image, Words, address);
    }
  }
  if (mac >= NAL_DOVRAB && Words > kSanBlockPointerWord &&
      BothPointers(Handle, Image, Words, kSanBlockPointerWord, &image_at, &device_at)) {
    CopyDeviceWords(Handle, Image, Words, device_at, image_at, kSanBlockWords);
  }
}

void _NalDovraApplySharedImageFixups(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words) {
  if (_NalHandleToStructurePtr(Handle)->EepromInfo.Type != NAL_DOVRA_NVM_KIND_SHADOW_RAM) return;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (mac == NAL_DOVRAC) {
    KeepDeviceWord(Handle, Image, Words, kDovraCProvisioningPointer);
    KeepDeviceWord(Handle, Image, Words, NAL_DOVRA_NVM_FIRMWARE_PTR);
  } else {
    KeepDeviceWord(Handle, Image, Words, kProvisioningPointer);
    KeepDeviceWord(Handle, Image, Words, kFirmwareModulePointer);
  }
  if (mac <= NAL_DOVRAD) KeepDeviceWord(Handle, Image, Words, 4);
  KeepDeviceWord(Handle, Image, Words, 5);
  u16 word0 = 0;
  if (Words > 0 && NalReadShadowRam16(Handle, NAL_DOVRA_NVM_CONTROL_WORD, &word0) == NAL_SUCCESS) {
    Image[0] = static_cast<u16>((Image[0] & ~kSizeBits) | (word0 & kSizeBits));
  }
}

// ---- Image writes ----

// The fix-ups, the clamp to the device and the size word run on every
// path, so that the word-by-word write of DovraE and DovraF in programming
// mode 0 writes the same words as the buffer write would.
NAL_STATUS _NalDovraWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN KeepImageIdentity, BOOLEAN SkipFixups,
                                              u16* PreviousImage) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  const u32 device_words = DeviceWords(Handle);
  if (!KeepImageIdentity) _NalDovraMergeDeviceIdentityIntoImage(Handle, Image, Words);
  if (!SkipFixups) _NalDovraApplySharedImageFixups(Handle, Image, Words);
  if (Words > device_words) Words = device_words;
  NalUpdateEepromSizeWord(Handle, Image, Words, nullptr);

  const NAL_MAC_TYPE mac = MacOf(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  if ((mac == NAL_DOVRAE || mac == NAL_DOVRAF) && NalGetFlashProgrammingMode(Handle) == 0) {
    status = NAL_FEATURE_NOT_ENABLED_IN_HW;
  } else {
    status = NalWriteShadowRamBuffer16(Handle, 0, Words, Image);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kImageMask, "Writing EEPOM buffer did ont succeed, trying write by word\n");
    for (u32 i = 0; i < Words; i++) {
      if (PreviousImage != nullptr && PreviousImage[i] == Image[i]) continue;
      const NAL_STATUS word_status = NalWriteShadowRam16(Handle, i, Image[i]);
      if (word_status != NAL_SUCCESS) {
        NalDebugPrint(0x840000, "Writing EEPOM word failed, terminating the loop.\n");
        NalUpdateEepromChecksums(Handle);
        return word_status;
      }
    }
  }
  return NalUpdateEepromChecksums(Handle);
}

NAL_STATUS _NalDovraWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN KeepImageIdentity, u16* PreviousImage) {
  return _NalDovraWriteSharedShadowRamImage(Handle, Image, Words, KeepImageIdentity, FALSE,
                                            PreviousImage);
}

NAL_STATUS _NalDovraWriteEepromImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                             BOOLEAN KeepImageIdentity, u16* Output,
                                             u32 OutputWords) {
  if (Handle == nullptr) return kPlainFailure;
  if (Image == nullptr || Output == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (!KeepImageIdentity) _NalDovraMergeDeviceIdentityIntoImage(Handle, Image, Words);
  if (Words > OutputWords) Words = OutputWords;
  NalUpdateEepromSizeWord(Handle, Image, Words, nullptr);
  std::memcpy(Output, Image, static_cast<size_t>(Words) * sizeof(u16));
  return NAL_SUCCESS;
}

// ---- Keep-config writes ----

NAL_STATUS _NalDovraMergeProtectedBlocks(NAL_ADAPTER_HANDLE Handle,
                                         struct dovra_protected_block* Blocks, u16* Rows,
                                         u16* NewImage, u32 Words) {
  BlockTable fresh;
  const NAL_STATUS status = ListBlocks(_NalDovraGetHw(Handle), kAllCategories, NewImage, Words,
                                       &fresh, "Error: Cannot read new EEPROM blocks!\n");
  if (status != NAL_SUCCESS) return status;
  u16 i = 0;
  while (i < *Rows) {
    const struct dovra_protected_block* match = nullptr;
    for (u16 j = 0; j < fresh.Rows && match == nullptr; j++) {
      if (SameBlock(fresh.Blocks[j], Blocks[i])) match = &fresh.Blocks[j];
    }
    if (match == nullptr) {
      // Not in the new image: dropped.
      std::memmove(&Blocks[i], &Blocks[i + 1], (*Rows - i - 1) * sizeof(Blocks[0]));
      (*Rows)--;
      continue;
    }
    if (match->size != Blocks[i].size) {
      NalDebugPrint(kImageMask, "Cannot merge config data with new EEPROM image!\n");
      return NAL_EEPROM_MERGE_FAILED;
    }
    i++;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalDovraWriteEepromImageKeepConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Write, u16* SourceImage, u32 CategoryMask,
                                              struct dovra_protected_block* Blocks, u16 Rows) {
  NalDebugPrint(0x10000, "Entering NalDovraWriteEepromImageKeepConfig\n");
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  const u32 source_words = SourceImage != nullptr ? Words : 0;
  BlockTable table;
  if (Blocks != nullptr) {
    table.Blocks = Blocks;
    table.Rows = Rows;
  } else {
    NAL_STATUS status = ListBlocks(hw, CategoryMask, SourceImage, Words, &table,
                                   "Error: Cannot read current EEPROM blocks!\n");
    if (status != NAL_SUCCESS) return status;
    status = _NalDovraMergeProtectedBlocks(Handle, table.Blocks, &table.Rows, Image, Words);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kImageMask, "Cannot merge config data with new EEPROM image!\n");
      return status;
    }
  }
  for (u16 i = 0; i < table.Rows; i++) {
    table.Blocks[i].data = nullptr;
    if (table.Blocks[i].size == 0) continue;
    table.Blocks[i].data =
        static_cast<u16*>(NalAllocateMemory(table.Blocks[i].size * 2, __FILE__, __LINE__));
    if (table.Blocks[i].data == nullptr) return NAL_NOT_ENOUGH_SPACE;
  }
  if (table.Rows > 0) {
    if (dovra_read_protected_blocks(hw, table.Blocks, table.Rows, SourceImage, source_words) !=
        DOVRA_SUCCESS) {
      NalDebugPrint(kImageMask, "Error: Cannot read current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
    if (dovra_write_protected_blocks(hw, table.Blocks, table.Rows, Image, Words) !=
        DOVRA_SUCCESS) {
      NalDebugPrint(kImageMask, "Error: Cannot write current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
  }
  if (!Write) return NAL_SUCCESS;
  return NalWriteShadowRamImage(Handle, Image, Words, TRUE, SourceImage);
}

// The operation's slot types the block table as u32*.
NAL_STATUS _NalDovraWriteEepromImageKeepConfigSlot(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                   u32 Words, BOOLEAN Write, u16* SourceImage,
                                                   u32 CategoryMask, u32* Blocks, u16 Rows) {
  return NalDovraWriteEepromImageKeepConfig(Handle, Image, Words, Write, SourceImage, CategoryMask,
                                            reinterpret_cast<struct dovra_protected_block*>(Blocks),
                                            Rows);
}

// The image-write and firmware-section checksum slots of every model.
NAL_DOVRA_INSTALLER(_NalDovraInstallNvmImageOperations) {
  (void)Adapter;
  (void)InitFlags;
  Ops.WriteShadowRamImage = _NalDovraWriteShadowRamImage;
  Ops.WriteSharedShadowRamImage = _NalDovraWriteSharedShadowRamImage;
  Ops.WriteShadowRamImageToBuffer = _NalDovraWriteEepromImageToBuffer;
  Ops.WriteShadowRamImageKeepConfig = _NalDovraWriteEepromImageKeepConfigSlot;
  Ops.UpdateEepromImageChecksum = _NalDovraUpdateEepromImageChecksum;
}

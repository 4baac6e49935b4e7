// Shadow RAM image writes and the fields they carry over from the device:
// MAC addresses, module pointers, configuration blocks, PF allocations, the
// feature configuration and, across a layout change, the preserved-fields
// area (PFA). Every pointer and length taken from an image is checked
// against the image before it is followed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kMask = 0x80000;
constexpr u32 kPieceWords = 2048;
constexpr u32 kSectorWords = 0x800;
constexpr u32 kBlockCategories =
    FENRA_PROTECTED_CATEGORY_40 | FENRA_PROTECTED_CATEGORY_80 | FENRA_PROTECTED_CATEGORY_1000;

// The pointer words copied into images (FenraB without 0x03).
constexpr u8 kImagePointerWords[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46};

bool IsFenraB(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr && adapter->MacType == NAL_FENRAB;
}
bool HasShadowRamAccess(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr && (adapter->InitFlags & NAL_FENRA_INIT_NVM_ACCESS) != 0;
}

// The PFA of an image: its first word (at image word 0x40) and its length,
// both inside the image; the length is capped to what a u16 walk can take.
NAL_STATUS ImagePfa(u16* Image, u32 ImageWords, u16** Pfa, u16* PfaWords) {
  if (Image == nullptr || ImageWords <= NAL_FENRA_SR_PFA_POINTER) return NAL_EEPROM_BAD_IMAGE;
  const u32 start = Image[NAL_FENRA_SR_PFA_POINTER];
  if (start >= ImageWords) return NAL_EEPROM_BAD_IMAGE;
  const u32 length = Image[start];
  if (length == 0 || u64{start} + length > ImageWords) return NAL_EEPROM_BAD_IMAGE;
  *Pfa = Image + start;
  *PfaWords = static_cast<u16>(length);
  return NAL_SUCCESS;
}

// The pair (id, value) of a PFA immediate-field section whose id is Id:
// its value word.
NAL_STATUS FindPfaImmediate(u16* Section, u16 SectionWords, u16 Id, u16** Value,
                            const char* Missing) {
  // Section[0] type, [1] length, [2] M, pairs at data offsets 1, 3, ...
  u16* data = Section + 2;
  const u32 limit = std::min<u32>(data[0], SectionWords);
  for (u32 i = 1; i + 1 < limit; i += 2) {
    if (data[i] == 0xFFFF) {
      NalDebugPrint(kMask, "Immediate field area is not fully filled.\n");
      return NAL_INVALID_PARAMETER;
    }
    if (data[i] == Id) {
      *Value = &data[i + 1];
      return NAL_SUCCESS;
    }
  }
  NalDebugPrint(kMask, "%s", Missing);
  return NAL_INVALID_PARAMETER;
}

u16 PfaSectionOf(u32 Type) {
  switch (Type) {
    case NAL_FENRA_MAC_SAN: return NAL_FENRA_PFA_SAN_MAC;
    case NAL_FENRA_MAC_BMC: return NAL_FENRA_PFA_BMC_MAC;
    case NAL_FENRA_MAC_PORT:
    case NAL_FENRA_MAC_SERIAL: return NAL_FENRA_PFA_IMMEDIATE_FIELDS;
    case NAL_FENRA_MAC_LAN_PF: return NAL_FENRA_PFA_PF_MAC;
    default: return 0xFFFF;
  }
}

}  // namespace

// ---- Shared image write ----

NAL_STATUS _NalFenraWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageWords, u8 KeepImageMacs,
                                              u8 KeepImagePointers, u16* Reference) {
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (!HasShadowRamAccess(Handle)) {
    NalDebugPrint(kMask,
                  "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper "
                  "init level.\n",
                  __func__);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  std::vector<u16> work;
  try {
    work.resize(kPieceWords);
  } catch (...) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  NAL_STATUS status = NAL_SUCCESS;
  if (!KeepImageMacs) {
    status = _NalFenraWriteMacAddressToImage(Handle, Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "%s: Can not update image to write", __func__);
      return status;
    }
  }
  if (!KeepImagePointers) _NalFenraWritePointersToImage(Handle, Image, ImageWords);
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  const u32 words = std::min(ImageWords, size);
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  for (u32 start = 0; start < words && status == NAL_SUCCESS;) {
    // Pieces end at 4 KB sectors, where the firmware takes them.
    const u32 piece = std::min({kPieceWords, words - start, kSectorWords - start % kSectorWords});
    std::memcpy(work.data(), Image + start, piece * sizeof(u16));
    NalFenraNvmOwnership ownership(Handle, TRUE);
    if (ownership.status() != NAL_SUCCESS) {
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
    _NalFenraDrainAdminEvents(Handle);
    if (__fenra_write_nvm_buffer(hw, 0, start, static_cast<u16>(piece), work.data()) !=
        FENRA_SUCCESS) {
      ownership.Release();
      for (u32 i = start; i < start + piece && status == NAL_SUCCESS; i++) {
        if (Reference != nullptr && Reference[i] == Image[i]) continue;
        status = NalWriteShadowRam16(Handle, i, Image[i]);
        if (status == NAL_WRITE_RO_WORD_FAILED) status = NAL_SUCCESS;
      }
    } else {
      status = _NalFenraWaitForNvmUpdateCompletion(Handle, 0, 0, 2 * start,
                                                   static_cast<u16>(2 * piece));
    }
    start += piece;
  }
  // A shadow RAM written only in part must not be committed with a fresh
  // checksum: the failure is returned and nothing goes to flash.
  if (status != NAL_SUCCESS) return status;
  return NalUpdateShadowRamSwChecksum(Handle);
}

NAL_STATUS _NalFenraWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                        BOOLEAN KeepImageMacs, u16* Reference) {
  return _NalFenraWriteSharedShadowRamImage(Handle, Image, ImageWords, KeepImageMacs, FALSE,
                                            Reference);
}

NAL_STATUS _NalFenraWriteShadowRamImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                u32 ImageWords, BOOLEAN KeepImageMacs, u16* Out,
                                                u32 OutWords) {
  if (Image == nullptr || Out == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (!KeepImageMacs && _NalFenraWriteMacAddressToImage(Handle, Image, ImageWords) != NAL_SUCCESS) {
    return NAL_EEPROM_PRESERVATION_FAILED;
  }
  std::memcpy(Out, Image, std::min(ImageWords, OutWords) * sizeof(u16));
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWritePointersToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  const bool fenra_b = IsFenraB(Handle);
  for (const u8 word : kImagePointerWords) {
    if ((fenra_b && word == 0x03) || word >= ImageWords) continue;
    u16 value = 0;
    if (NalReadShadowRam16(Handle, word, &value) == NAL_SUCCESS) Image[word] = value;
  }
  return NAL_SUCCESS;
}

// ---- Keep-config write ----

NAL_STATUS _NalFenraWriteShadowRamImageKeepConfig(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageWords, BOOLEAN WriteMode,
                                                  u16* Current, u32 Flags, u32* BlockList,
                                                  u16 ListCount) {
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  u32 type = 0;
  NAL_STATUS status = _NalFenraGetRequiredUpdateType(
      Handle, &type, reinterpret_cast<u8*>(Image), ImageWords * 2);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't retrieve required update type.\n");
    return status;
  }
  if (type == NAL_FENRA_UPDATE_FLAT) return NAL_SUCCESS;
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  const u32 current_words = Current != nullptr ? std::min(ImageWords, size) : 0;
  {
    NalFenraNvmOwnership ownership(Handle, TRUE);
    if (ownership.status() != NAL_SUCCESS) return ownership.status();
    std::vector<fenra_protected_block> fresh;
    std::vector<fenra_protected_block> current;
    auto* given = reinterpret_cast<fenra_protected_block*>(BlockList);
    if (given != nullptr) {
      fresh.assign(given, given + ListCount);
      current.assign(given, given + ListCount);
    } else {
      u16 count = 0;
      if (fenra_get_protected_blocks(hw, nullptr, &count, kBlockCategories, Image, ImageWords) !=
          FENRA_SUCCESS) {
        return NAL_NOT_IMPLEMENTED;
      }
      fresh.resize(count);
      if (count != 0 && fenra_get_protected_blocks(hw, fresh.data(), &count, kBlockCategories,
                                                   Image, ImageWords) != FENRA_SUCCESS) {
        NalDebugPrint(kMask, "Error: Cannot read new EEPROM blocks!\n");
        return NAL_EEPROM_READ_FAILED;
      }
      u16 current_count = 0;
      if (fenra_get_protected_blocks(hw, nullptr, &current_count, kBlockCategories, Current,
                                     current_words) != FENRA_SUCCESS ||
          current_count == 0) {
        return NAL_NOT_IMPLEMENTED;
      }
      current.resize(current_count);
      if (fenra_get_protected_blocks(hw, current.data(), &current_count, kBlockCategories,
                                     Current, current_words) != FENRA_SUCCESS) {
        NalDebugPrint(kMask, "Error: Cannot read current EEPROM blocks!\n");
        return NAL_EEPROM_READ_FAILED;
      }
    }
    if (fresh.size() != current.size()) {
      NalDebugPrint(kMask, "Cannot merge config data with new EEPROM image!\n");
      return NAL_EEPROM_MERGE_FAILED;
    }
    for (size_t i = 0; i < fresh.size(); i++) {
      if (fresh[i].size != current[i].size) {
        NalDebugPrint(kMask, "Block size mismatch at block %d!\n", static_cast<int>(i));
        return NAL_EEPROM_MERGE_FAILED;
      }
    }
    std::vector<std::vector<u16>> buffers(current.size());
    for (size_t i = 0; i < current.size(); i++) {
      buffers[i].assign(current[i].size, 0);
      current[i].buffer = buffers[i].data();
      fresh[i].buffer = buffers[i].data();
    }
    if (fenra_read_protected_blocks(hw, current.data(), static_cast<u16>(current.size()), Current,
                                    current_words) != FENRA_SUCCESS) {
      NalDebugPrint(kMask, "Error: Cannot read current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
    if (fenra_write_protected_blocks(hw, fresh.data(), static_cast<u16>(fresh.size()), Image,
                                     ImageWords) != FENRA_SUCCESS) {
      NalDebugPrint(kMask, "Error: Cannot write current EEPROM blocks content!\n");
      return NAL_EEPROM_READ_FAILED;
    }
  }
  if (type == NAL_FENRA_UPDATE_TO_FLAT) {
    return _NalFenraKeepConfigInTransitionToFlat(Handle, Image, ImageWords, Current, Flags);
  }
  if (WriteMode == 1 && type != NAL_FENRA_UPDATE_TO_STRUCTURED) {
    return NalWriteSharedShadowRamImage(Handle, Image, ImageWords, FALSE, TRUE, Current);
  }
  return NAL_SUCCESS;
}

// ---- PF allocations and feature configuration ----

NAL_STATUS _NalFenraPreservePfAllocations(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords) {
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (_NalFenraIsBlankNvmMode(Handle) == 1) {
    NalDebugPrint(kMask, "Error: MFP configuration preservation not supported in Flash Blank mode.\n");
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  NalDebugPrint(kMask, "Preserving PF Allocation and OEM Technology fields.\n");
  if (ImageWords <= NAL_FENRA_SR_PF_MAC_BASE) return NAL_EEPROM_BAD_IMAGE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  u16 device_base = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, NAL_FENRA_SR_PF_MAC_BASE, &device_base);
  if (status != NAL_SUCCESS) return status;
  const u32 image_base = Image[NAL_FENRA_SR_PF_MAC_BASE];
  const bool keep_oem =
      adapter != nullptr && adapter->MacType == NAL_FENRAA &&
      adapter->SubsystemVendorId == nalids::fenra::kOemTechnologyKeptSubsystemVendor;
  if (!keep_oem) {
    if (image_base + 4 >= ImageWords) return NAL_EEPROM_BAD_IMAGE;
    u16 oem = 0;
    if ((status = NalReadShadowRam16(Handle, device_base + 4u, &oem)) != NAL_SUCCESS) return status;
    Image[image_base + 4] = oem;
  }
  const u32 p = image_base + 5;
  if (p >= ImageWords) return NAL_EEPROM_BAD_IMAGE;
  const u32 q = p + Image[p];
  if (q >= ImageWords || u64{q} + Image[q] + 1 > ImageWords) {
    NalDebugPrint(kMask, "Error: Incorrect pointer to PF allocations.\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  const u32 dp = device_base + 5u;
  u16 offset = 0;
  if ((status = NalReadShadowRam16(Handle, dp, &offset)) != NAL_SUCCESS) return status;
  const u32 dq = dp + offset;
  u16 device_size = 0;
  if ((status = NalReadShadowRam16(Handle, dq, &device_size)) != NAL_SUCCESS) return status;
  if (device_size != Image[q]) {
    NalDebugPrint(kMask, "Error: Can not preserve PF allocations, size mismatch.\n");
    return NAL_SUCCESS;
  }
  if (device_size == 0) return NAL_SUCCESS;
  return NalReadShadowRamBuffer16(Handle, dq + 1, device_size, Image + q + 1);
}

NAL_STATUS _NalFenraPreserveFeatureConfiguration(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageWords) {
  u32 device_count = 0;
  NAL_STATUS status = _NalFenraReadFeatureConfigFromDevice(Handle, nullptr, &device_count);
  if (status == NAL_FEATURE_NOT_ENABLED_IN_HW) {
    NalDebugPrint(kMask, "Info: Feature Configuration pointer not set on device.\n");
    return status;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Read of Feature Configuration on device fail.\n");
    return status;
  }
  if (device_count == 0) {
    NalDebugPrint(kMask, "Warning: Empty list of Feature Configuration on device.\n");
    return NAL_SUCCESS;
  }
  std::vector<u8> device;
  try {
    device.resize(4u * device_count);
  } catch (...) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  if ((status = _NalFenraReadFeatureConfigFromDevice(Handle, device.data(), &device_count)) !=
      NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Cannot read ANVM Feature Configuration from device.\n");
    return status;
  }
  u32 image_count = 0;
  status = _NalFenraReadFeatureConfigFromImage(Handle, Image, ImageWords, nullptr, &image_count);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "No preservation of Feature Configuration in image.\n");
    NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
    if (record == nullptr || record->TransitionFlag == 0) return status;
    NalDebugPrint(kMask, "But there can be no such feature during transition.\n");
    return NAL_SUCCESS;
  }
  std::vector<u8> image;
  try {
    image.resize(4u * image_count);
  } catch (...) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (image_count != 0 &&
      (status = _NalFenraReadFeatureConfigFromImage(Handle, Image, ImageWords, image.data(),
                                                    &image_count)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Cannot read ANVM Feature Configuration from image.\n");
    return status;
  }
  for (u32 d = 0; d < device_count; d++) {
    for (u32 i = 0; i < image_count; i++) {
      if (image[4 * i] == device[4 * d] && image[4 * i + 1] == device[4 * d + 1]) {
        image[4 * i + 2] = device[4 * d + 2];
        image[4 * i + 3] = device[4 * d + 3];
        break;
      }
    }
  }
  status = _NalFenraWriteFeatureConfigToImage(Handle, Image, ImageWords, image.data(), image_count);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: Feature Configuration preservation failed.\n");
  return status;
}

// ---- Layout transitions ----

NAL_STATUS _NalFenraPreserveFieldsInTransitionToFlat(NAL_ADAPTER_HANDLE Handle, u32 Flags,
                                                     u16* Image, u32 ImageWords) {
  u16* pfa = nullptr;
  u16 pfa_words = 0;
  NAL_STATUS status = ImagePfa(Image, ImageWords, &pfa, &pfa_words);
  if (status != NAL_SUCCESS) return status;
  if (!(Flags & NAL_FENRA_KEEP_IMAGE_MACS)) {
    if ((status = _NalFenraWriteMacAddressToPfaBuffer(Handle, NAL_FENRA_MAC_SERIAL, 0, pfa,
                                                      pfa_words)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't preserve Serial MAC address.\n");
      return status;
    }
    for (u32 i = 0; i < 4; i++) {
      if ((status = _NalFenraWriteMacAddressToPfaBuffer(Handle, NAL_FENRA_MAC_PORT, i, pfa,
                                                        pfa_words)) != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Can't preserve Port MAC addresses.\n");
        return status;
      }
    }
    const struct {
      u32 type;
      const char* message;
    } tables[] = {{NAL_FENRA_MAC_LAN_PF, "Can't preserve PF MAC addresses.\n"},
                  {NAL_FENRA_MAC_BMC, "Can't preserve Manageability MAC addresses.\n"},
                  {NAL_FENRA_MAC_SAN, "Can't preserve SAN MAC addresses.\n"}};
    for (const auto& table : tables) {
      if ((status = _NalFenraCopyMacTableFromDeviceToPfaBuffer(Handle, table.type, pfa,
                                                               pfa_words)) != NAL_SUCCESS) {
        NalDebugPrint(kMask, "%s", table.message);
        return status;
      }
    }
  }
  if (!(Flags & NAL_FENRA_NO_FEATURE_PRESERVATION)) {
    if ((status = _NalFenraCopyFeatureConfigFromDeviceToPfaBuffer(Handle, pfa, pfa_words)) !=
        NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't preserve Feature Configuration.\n");
      return status;
    }
  }
  u16 device_pfa = 0;
  if ((status = NalReadShadowRam16(Handle, NAL_FENRA_SR_PFA_POINTER, &device_pfa)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PFA offset from device.\n");
    return status;
  }
  if ((status = NalWriteShadowRamBuffer16(Handle, NAL_FENRA_TRANSITION_PFA_WORD, pfa_words, pfa)) !=
      NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write PFA to Shadow RAM.\n");
    return status;
  }
  if ((status = NalUpdateShadowRamSwChecksum(Handle)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't commit Shadowe RAM with PFA to flash.\n");
  }
  return status;
}

NAL_STATUS _NalFenraPreserveFieldsInTransitionToStructured(NAL_ADAPTER_HANDLE Handle, u32 Flags,
                                                           u16* Image, u32 ImageWords) {
  if (Flags & NAL_FENRA_KEEP_IMAGE_MACS) return NAL_SUCCESS;
  const NAL_STATUS status = _NalFenraWriteMacAddressToImage(Handle, Image, ImageWords);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "%s: Can not update image to write", __func__);
  return status;
}

NAL_STATUS _NalFenraKeepConfigInTransitionToFlat(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageWords, u16* Current, u32 Flags) {
  if (!(Flags & NAL_FENRA_PRESERVE_PXE_ZUK)) {
    NalDebugPrint(kMask, "Don't preserve PXE version and ZUK capabilities.\n");
    return NAL_SUCCESS;
  }
  u16* pfa = nullptr;
  u16 pfa_words = 0;
  NAL_STATUS status = ImagePfa(Image, ImageWords, &pfa, &pfa_words);
  if (status != NAL_SUCCESS) return status;
  // The current image is as long as the new one.
  if (Current != nullptr && ImageWords <= NAL_FENRA_SR_ZUK_CAPABILITIES) return NAL_EEPROM_BAD_IMAGE;
  u16 pxe = 0;
  u16 zuk = 0;
  if (Current != nullptr) {
    pxe = Current[NAL_FENRA_SR_PXE_VERSION];
  } else if ((status = NalReadShadowRam16(Handle, NAL_FENRA_SR_PXE_VERSION, &pxe)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PXE version from device.\n");
    return status;
  }
  if ((status = _NalFenraWritePfaImmediateField(Handle, pfa, pfa_words, NAL_FENRA_FIELD_PXE_VERSION,
                                                pxe)) != NAL_SUCCESS) {
    return status;
  }
  if (Current != nullptr) {
    zuk = Current[NAL_FENRA_SR_ZUK_CAPABILITIES];
  } else if ((status = NalReadShadowRam16(Handle, NAL_FENRA_SR_ZUK_CAPABILITIES, &zuk)) !=
             NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read ZUK capabilities from device.\n");
    return status;
  }
  return _NalFenraWritePfaImmediateField(Handle, pfa, pfa_words, NAL_FENRA_FIELD_ZUK_CAPABILITIES,
                                         zuk);
}

// ---- PFA helpers ----

NAL_STATUS _NalFenraWriteMacAddressToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                               u16* Pfa, u16 PfaWords) {
  const u16 type = PfaSectionOf(Type);
  if (type == 0xFFFF) {
    NalDebugPrint(kMask, "There is no place in PFA for selected MAC address.\n");
    return NAL_INVALID_PARAMETER;
  }
  u16* section = nullptr;
  u16 length = 0;
  NAL_STATUS status = _NalFenraFindPfaSection(Handle, type, Pfa, PfaWords, &section, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "There is no such section in PFA.\n");
    return status;
  }
  u8 address[6] = {};
  if ((status = NalReadMacAddressByIndex(Handle, Type, address, Index)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read selected MAC address.\n");
    return status;
  }
  for (u32 i = 0; i < 3; i++) {
    const u16 word = static_cast<u16>(address[2 * i] | address[2 * i + 1] << 8);
    if (type == NAL_FENRA_PFA_IMMEDIATE_FIELDS) {
      u16* value = nullptr;
      status = FindPfaImmediate(section, length,
                                NalFenraMacFieldId(_NalFenraGetImmediateFieldBase(Type), Index, i),
                                &value, "Can't find apropriate Immediate Field for MAC address.\n");
      if (status != NAL_SUCCESS) return status;
      *value = word;
    } else {
      const u32 per_entry = Type == NAL_FENRA_MAC_LAN_PF ? 4 : 3;
      const u32 entry = per_entry * Index + i;
      if (entry >= length) {
        NalDebugPrint(kMask, "Pointed MAC address is out of TLV.\n");
        return NAL_INVALID_PARAMETER;
      }
      section[2 + entry] = word;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraCopyMacTableFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u32 Type,
                                                      u16* Pfa, u16 PfaWords) {
  const u16 type = PfaSectionOf(Type);
  if (type == 0xFFFF || type == NAL_FENRA_PFA_IMMEDIATE_FIELDS) {
    NalDebugPrint(kMask, "There is no place in PFA for selected MAC address.\n");
    return NAL_INVALID_PARAMETER;
  }
  u16* section = nullptr;
  u16 length = 0;
  NAL_STATUS status = _NalFenraFindPfaSection(Handle, type, Pfa, PfaWords, &section, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "There is no such section in PFA.\n");
    return status;
  }
  u32 location = 0;
  status = _NalFenraGetMacAddressOffset(Handle, Type, 0, &location, nullptr, nullptr, 0);
  if (status != NAL_SUCCESS || location == 0) {
    NalDebugPrint(kMask, "Can't get MAC address table ofset from device.\n");
    return status != NAL_SUCCESS ? status : NAL_EEPROM_BAD_IMAGE;
  }
  u16 table_words = 0;
  if ((status = NalReadShadowRam16(Handle, location - 1, &table_words)) != NAL_SUCCESS) return status;
  if (table_words != length) return NAL_EEPROM_BAD_IMAGE;
  return NalReadShadowRamBuffer16(Handle, location, length, section + 2);
}

NAL_STATUS _NalFenraCopyFeatureConfigFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u16* Pfa,
                                                           u16 PfaWords) {
  u16* section = nullptr;
  u16 length = 0;
  NAL_STATUS status =
      _NalFenraFindPfaSection(Handle, NAL_FENRA_PFA_FEATURE_CONFIG, Pfa, PfaWords, &section, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't find Feature Config in PFA from image.\n");
    return status;
  }
  u32 count = 0;
  status = _NalFenraReadFeatureConfigFromDevice(Handle, nullptr, &count);
  if (status == NAL_FEATURE_NOT_ENABLED_IN_HW) {
    NalDebugPrint(kMask, "No features to preserve.\n");
    return NAL_SUCCESS;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "No preservation of Feature Configuration on device.\n");
    return status;
  }
  if (count == 0) return NAL_SUCCESS;
  std::vector<u8> device(4u * count);
  if ((status = _NalFenraReadFeatureConfigFromDevice(Handle, device.data(), &count)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can' read feature configuration from device.\n");
    return status;
  }
  // Entries from the section's third word on, two words each; the count is
  // that of the section's own rule, bounded by its length.
  u16* entries = section + 2 + 2;
  const u32 slots = length >= 4 ? (length - 4u) / 2u : 0;
  for (u32 d = 0; d < count; d++) {
    const u16 id = static_cast<u16>(device[4 * d] << 8 | device[4 * d + 1]);
    for (u32 s = 0; s < slots; s++) {
      if (entries[2 * s] != id) continue;
      entries[2 * s + 1] = static_cast<u16>(device[4 * d + 2] << 8 | device[4 * d + 3]);
      break;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraCopyMfpConfigFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u16* Pfa,
                                                       u16 PfaWords) {
  u16* section = nullptr;
  u16 length = 0;
  NAL_STATUS status = _NalFenraFindPfaSection(Handle, NAL_FENRA_PFA_IMMEDIATE_FIELDS, Pfa,
                                              PfaWords, &section, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't find Feature Config in PFA from image.\n");
    return status;
  }
  u16* value = nullptr;
  status = FindPfaImmediate(section, length, NAL_FENRA_FIELD_MFP, &value,
                            "Can't find apropriate Immediate Field for MAC address.\n");
  if (status != NAL_SUCCESS) return status;
  u16 base = 0;
  if ((status = NalReadShadowRam16(Handle, NAL_FENRA_SR_PF_MAC_BASE, &base)) != NAL_SUCCESS) return status;
  return NalReadShadowRam16(Handle, base + 4u, value);
}

NAL_STATUS _NalFenraWritePfaImmediateField(NAL_ADAPTER_HANDLE Handle, u16* Pfa, u16 PfaWords,
                                           u16 Id, u16 Value) {
  u16* section = nullptr;
  u16 length = 0;
  NAL_STATUS status = _NalFenraFindPfaSection(Handle, NAL_FENRA_PFA_IMMEDIATE_FIELDS, Pfa,
                                              PfaWords, &section, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't find Immediate field in specified PFA module.\n");
    return status;
  }
  u16* value = nullptr;
  status = FindPfaImmediate(section, length, Id, &value,
                            "Can't find apropriate Immediate Field for MAC address.\n");
  if (status == NAL_SUCCESS) *value = Value;
  return status;
}

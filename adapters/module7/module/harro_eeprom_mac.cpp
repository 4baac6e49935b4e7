// The Harro preserved-field area (PFA) and what it keeps: the submodule
// search in a buffer, in an image or in the device, the MAC addresses by
// kind and index, the adapter's own address (through the shadow RAM or the
// admin queue), the copy of the device's addresses into an image, the
// whole-image write in chunks with its word-by-word fallback, and the
// immediate-field write.
#include <algorithm>
#include <cstring>

#include "harro_common.h"
#include "harro_i.h"
#include "harro_i_misc.h"
#include "harro_eeprom.h"
#include "harro_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kSrMask = 0x40000;
constexpr NAL_DEBUG_MASK kFlashMask = 0x80000;
constexpr u32 kPieceBytes = 4096;  // the PFA read through the admin queue
constexpr u32 kMacBytes = 6;
constexpr u16 kSingleEntries = 2;

bool NotSet(u16 Pointer) {
  return Pointer == 0 || Pointer == 0x7FFF || Pointer == 0xFFFF;
}

bool ShadowRamAccess(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr && (adapter->InitFlags & NAL_HARRO_INIT_EEPROM) != 0;
}

u32 PfNumber(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroGetPfNumber(Handle);
}

u32 LogicalPort(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr && hw->port_info != nullptr ? hw->port_info[0].lport : 0;
}

void* Allocate(u32 Bytes) {
  return NalAllocateMemory(Bytes, __FILE__, __LINE__);
}
void Free(void* Memory) {
  NalFreeMemory(Memory, __FILE__, __LINE__);
}

// The kind of a MAC address type: its submodule, entry size and last index.
struct MacKind {
  u16 submodule;
  u32 entry_words;
  u32 last_index;
  bool legacy_only;
};
bool KindOf(u32 Type, MacKind* Kind) {
  switch (Type) {
    case NAL_HARRO_MAC_TYPE_LAN:
    case NAL_HARRO_MAC_TYPE_PORT:
    case NAL_HARRO_MAC_TYPE_PF:
      *Kind = {NAL_HARRO_PFA_LAN_MAC, 4, 20, false};
      return true;
    case NAL_HARRO_MAC_TYPE_LEGACY:
      *Kind = {NAL_HARRO_PFA_LEGACY_MAC_1, 3, 7, true};
      return true;
    case NAL_HARRO_MAC_TYPE_MNG:
    case NAL_HARRO_MAC_TYPE_MNG2:
      *Kind = {NAL_HARRO_PFA_MNG_MAC, 3, 31, false};
      return true;
    case NAL_HARRO_MAC_TYPE_PCIE_SERIAL:
      *Kind = {NAL_HARRO_PFA_PCIE_SERIAL_MAC, 4, 0, false};
      return true;
    case NAL_HARRO_MAC_TYPE_LEGACY_8:
      *Kind = {NAL_HARRO_PFA_LEGACY_MAC_8, 3, 7, true};
      return true;
    case NAL_HARRO_MAC_TYPE_HLP:
      *Kind = {NAL_HARRO_PFA_HLP_MAC, 3, 59, false};
      return true;
    default:
      return false;
  }
}

// The PFA pointer and length (in words, the length word included).
NAL_STATUS PfaPlace(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords, const char* ReadError,
                    const char* SizeError, u16* Pointer, u16* Length) {
  NAL_STATUS status =
      _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_PFA_POINTER, Pointer, Image, ImageWords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "%s", ReadError);
    return status;
  }
  if (NotSet(*Pointer)) {
    NalDebugPrint(kSrMask, "ERROR: PFA pointer is not set\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  status = _NalHarroReadNvmWord(Handle, *Pointer, Length, Image, ImageWords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "%s", SizeError);
    return status;
  }
  if (*Length == 0 || *Length == 0xFFFF) {
    NalDebugPrint(kSrMask, "ERROR: PFA size is not set\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  return NAL_SUCCESS;
}

// Length words of the NVM from Start into Buffer, word by word.
NAL_STATUS ReadWords(NAL_ADAPTER_HANDLE Handle, u32 Start, u32 Length, u16* Buffer, u16* Image,
                     u32 ImageWords) {
  for (u32 i = 0; i < Length; i++) {
    const NAL_STATUS status =
        _NalHarroReadNvmWord(Handle, Start + i, &Buffer[i], Image, ImageWords);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

// The PFA through the admin queue in pieces of at most 4 KB, the last one
// carrying the last-command flag.
NAL_STATUS ReadPfaThroughAq(NAL_ADAPTER_HANDLE Handle, u16 Pointer, u16 Length, u16* Buffer) {
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  harro_hw* hw = _NalHarroGetHw(Handle);
  const u32 total = u32{Length} * 2;
  u8* bytes = reinterpret_cast<u8*>(Buffer);
  for (u32 done = 0; done < total;) {
    const u32 piece = std::min(kPieceBytes, total - done);
    const bool last = done + piece >= total;
    if (harro_aq_read_nvm(hw, 0, u32{Pointer} * 2 + done, static_cast<u16>(piece), bytes + done,
                          last, true, nullptr) != HARRO_SUCCESS) {
      status = NAL_FLASH_READ_FAILED;
      break;
    }
    done += piece;
  }
  if (status == NAL_SUCCESS) {
    for (u32 i = 0; i < Length; i++)
      Buffer[i] = static_cast<u16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

void ReverseMac(u8* Address) {
  std::reverse(Address, Address + kMacBytes);
}

}  // namespace

// ---- PFA search ----

NAL_STATUS _NalHarroFindPfaSubmoduleOffsetInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                                   u16 PfaWords, u16* DataOffset) {
  (void)Handle;
  NalDebugPrint(kEntryMask, "Entering %s SubmoduleId %X.\n", __func__, Type);
  if (DataOffset == nullptr) return NAL_INVALID_PARAMETER;
  *DataOffset = 0;
  if (Pfa == nullptr || PfaWords == 0) return NAL_INVALID_PARAMETER;
  for (u32 at = 1;;) {
    const u32 data = at + 2;
    if (at + 1 >= PfaWords) return NAL_EEPROM_BAD_IMAGE;
    const u32 length = Pfa[at + 1];
    if (Pfa[at] == Type) {
      if (data + length > PfaWords) return NAL_EEPROM_BAD_IMAGE;
      *DataOffset = static_cast<u16>(data);
      return NAL_SUCCESS;
    }
    at += length + 2;
  }
}

NAL_STATUS _NalHarroFindPfaSubmoduleOffsetInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                                   u16 PfaWords, u32* DataOffset) {
  if (DataOffset == nullptr) return NAL_INVALID_PARAMETER;
  u16 offset = 0;
  const NAL_STATUS status =
      _NalHarroFindPfaSubmoduleOffsetInBuffer(Handle, Type, Pfa, PfaWords, &offset);
  *DataOffset = offset;
  return status;
}

NAL_STATUS _NalHarroFindPfaSubmoduleInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                             u16 PfaWords, u16** Data, u16* Length) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Type == 0xFFFF || Length == nullptr) {
    NalDebugPrint(kSrMask, "Invalid argument\n");
    return NAL_INVALID_PARAMETER;
  }
  if (Pfa == nullptr || PfaWords == 0) {
    NalDebugPrint(kSrMask, "PFA buffer not provided\n");
    return NAL_INVALID_PARAMETER;
  }
  u16 offset = 0;
  const NAL_STATUS status =
      _NalHarroFindPfaSubmoduleOffsetInBuffer(Handle, Type, Pfa, PfaWords, &offset);
  if (status != NAL_SUCCESS) return status;
  if (Data != nullptr) *Data = &Pfa[offset];
  *Length = Pfa[offset - 1];
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroFindPfaSubmoduleOffset(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Image,
                                           u32 ImageWords, u32* Offset) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "ERROR: Could not acquire Tools Q \n");
    return status;
  }
  u16 pointer = 0, length = 0;
  u16* pfa = nullptr;
  status = PfaPlace(Handle, Image, ImageWords, "Can't read PFA offset from device.\n",
                    "Can't read PFA offset from device.\n", &pointer, &length);
  if (status == NAL_SUCCESS) {
    pfa = static_cast<u16*>(Allocate(u32{length} * 2));
    if (pfa == nullptr) status = NAL_NOT_ENOUGH_SPACE;
  }
  if (status == NAL_SUCCESS) {
    status = Image != nullptr || hw->blank_flash_mode
                 ? ReadWords(Handle, pointer, length, pfa, Image, ImageWords)
                 : NalReadShadowRamBuffer16(Handle, pointer, length, pfa);
  }
  if (status == NAL_SUCCESS) {
    u32 data = 0;
    status = NalFindPfaSubmoduleOffsetInBuffer(Handle, Type, pfa, length, &data);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kSrMask, "There is no such section in PFA. \n");
    } else {
      *Offset = pointer + data;
    }
  }
  if (pfa != nullptr) Free(pfa);
  _NalHarroLeaveNvm(Handle, took);
  NalDebugPrint(kSrMask, "Releasing Tools Q\n");
  return status;
}

NAL_STATUS _NalHarroGetPfaSubmoduleLength(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Image,
                                          u32 ImageWords, u16* Length) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Length == nullptr) return NAL_INVALID_PARAMETER;
  u32 offset = 0;
  const NAL_STATUS status =
      _NalHarroFindPfaSubmoduleOffset(Handle, Type, Image, ImageWords, &offset);
  if (status != NAL_SUCCESS) return status;
  return _NalHarroReadNvmWord(Handle, offset - 1, Length, Image, ImageWords);
}

NAL_STATUS _NalHarroGetPfaSubmoduleList(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                        u32* Count, u32* Types) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0, length = 0;
  NAL_STATUS status =
      PfaPlace(Handle, Image, ImageWords, "ERROR: Can't read PFA offset from device\n",
               "ERROR: Can't read PFA size from device\n", &pointer, &length);
  if (status != NAL_SUCCESS) return status;
  u16* pfa = static_cast<u16*>(Allocate(u32{length} * 2));
  if (pfa == nullptr) return NAL_NOT_ENOUGH_SPACE;
  status = ReadWords(Handle, pointer, length, pfa, Image, ImageWords);
  if (status == NAL_SUCCESS) {
    u32 count = 0;
    // Every submodule whose length word lies inside the PFA.
    for (u32 at = 1; at + 1 < length; at += u32{pfa[at + 1]} + 2) {
      if (Types != nullptr) Types[count] = pfa[at];
      count++;
    }
    *Count = count;
  }
  Free(pfa);
  return status;
}

NAL_STATUS _NalHarroReadPfaModule(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                  u16* PfaWords, u16* Buffer) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (PfaWords == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0, length = 0;
  const NAL_STATUS status = PfaPlace(Handle, Image, ImageWords, "Can't read PFA offset\n",
                                     "Can't read PFA offset\n", &pointer, &length);
  if (status != NAL_SUCCESS) return status;
  *PfaWords = length;
  if (Buffer == nullptr) return NAL_SUCCESS;
  return ReadWords(Handle, pointer, length, Buffer, Image, ImageWords);
}

// ---- MAC addresses in the NVM ----

NAL_STATUS _NalHarroGetMacAddressOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                        u32* WordOffset, u32* ThirdWordOffset, u16* Image,
                                        u32 ImageWords) {
  NalDebugPrint(kEntryMask, "Entering %s Type %X Index %X.\n", __func__, Type, Index);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (WordOffset == nullptr || hw == nullptr) return NAL_INVALID_PARAMETER;
  MacKind kind = {};
  if (!KindOf(Type, &kind)) {
    NalDebugPrint(kSrMask, "ERROR: Invalid MAC address type\n");
    return NAL_INVALID_PARAMETER;
  }
  if (kind.legacy_only && !hw->legacy_fw) return NAL_FEATURE_NOT_SUPPORTED;
  if (Index > kind.last_index) {
    NalDebugPrint(kSrMask, "ERROR: Invalid MAC address index\n");
    return NAL_INVALID_PARAMETER;
  }
  if (Type == NAL_HARRO_MAC_TYPE_PCIE_SERIAL && hw->legacy_fw) {
    u16 pointer = 0, low = 0, high = 0;
    NAL_STATUS status =
        _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_PCIE_SERIAL_POINTER, &pointer, Image, ImageWords);
    if (status != NAL_SUCCESS) return status;
    if (NotSet(pointer)) {
      NalDebugPrint(kSrMask, "ERROR: PCI serial MAC address pointer is not set\n");
      return NAL_EEPROM_BAD_IMAGE;
    }
    status = _NalHarroReadNvmWord(Handle, u32{pointer} + 5, &low, Image, ImageWords);
    if (status == NAL_SUCCESS)
      status = _NalHarroReadNvmWord(Handle, u32{pointer} + 6, &high, Image, ImageWords);
    if (status != NAL_SUCCESS) return status;
    const u32 offset = static_cast<u16>(low + high);
    const u32 limit = Image != nullptr ? ImageWords : hw->nvm.sr_words;
    if (offset > limit) return NAL_EEPROM_BAD_IMAGE;
    *WordOffset = offset;
    if (ThirdWordOffset != nullptr) *ThirdWordOffset = offset + 2;
    return NAL_SUCCESS;
  }
  u16 pointer = 0, length = 0;
  NAL_STATUS status =
      _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_PFA_POINTER, &pointer, Image, ImageWords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "Can't read PFA offset from device.\n");
    return status;
  }
  if (NotSet(pointer)) {
    NalDebugPrint(kSrMask, "ERROR: PFA pointer is not set\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  status = _NalHarroReadNvmWord(Handle, pointer, &length, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (length == 0 || length > 0xFFFE) return NAL_EEPROM_BAD_IMAGE;
  u16* pfa = static_cast<u16*>(Allocate(u32{length} * 2));
  if (pfa == nullptr) return NAL_NOT_ENOUGH_SPACE;
  status = Image == nullptr && !hw->blank_flash_mode
               ? ReadPfaThroughAq(Handle, pointer, length, pfa)
               : ReadWords(Handle, pointer, length, pfa, Image, ImageWords);
  u16 data = 0;
  if (status == NAL_SUCCESS) {
    status = _NalHarroFindPfaSubmoduleOffsetInBuffer(Handle, kind.submodule, pfa, length, &data);
    if (status != NAL_SUCCESS)
      NalDebugPrint(kSrMask, "PFA has no submodule 0x%X.\n", kind.submodule);
  }
  if (status == NAL_SUCCESS && kind.entry_words * (Index + 1) > pfa[data - 1]) {
    NalDebugPrint(kSrMask, "%s Offset not inside submodule.\n", __func__);
    status = NAL_EEPROM_BAD_IMAGE;
  }
  Free(pfa);
  if (status != NAL_SUCCESS) return status;
  *WordOffset = u32{pointer} + data + kind.entry_words * Index;
  if (ThirdWordOffset != nullptr) *ThirdWordOffset = *WordOffset + 2;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                          u32 Index) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  if (Type == NAL_HARRO_MAC_TYPE_ALTRAM) {
    status = _NalHarroReadAltRamMacAddress(Handle, Address);
  } else {
    u32 offset = 0;
    status = _NalHarroGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, nullptr, 0);
    for (u32 w = 0; status == NAL_SUCCESS && w < 3; w++) {
      u16 word = 0;
      status = _NalHarroReadNvmWord(Handle, offset + w, &word, nullptr, 0);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kSrMask, "Failed to read Shadow RAM\n");
        break;
      }
      Address[2 * w] = static_cast<u8>(word);
      Address[2 * w + 1] = static_cast<u8>(word >> 8);
    }
    if (status == NAL_SUCCESS && Type == NAL_HARRO_MAC_TYPE_PCIE_SERIAL) ReverseMac(Address);
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                           u32 Index) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, TRUE, &took);
  if (status != NAL_SUCCESS) return status;
  u32 offset = 0;
  status = _NalHarroGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, nullptr, 0);
  if (status == NAL_SUCCESS) {
    u8 bytes[kMacBytes];
    std::memcpy(bytes, Address, kMacBytes);
    if (Type == NAL_HARRO_MAC_TYPE_PCIE_SERIAL) ReverseMac(bytes);
    if (harro_aq_update_nvm(_NalHarroGetHw(Handle), 0, 2 * offset, kMacBytes, bytes, false, false,
                            0, nullptr) != HARRO_SUCCESS) {
      status = NAL_AQ_COMMAND_FAILED;
    } else {
      status = _NalHarroWaitForNvmUpdateCompletion(Handle, 0, 2 * offset, kMacBytes, nullptr);
    }
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  u32 index = 0;
  if (Type == NAL_HARRO_MAC_TYPE_LAN || Type == NAL_HARRO_MAC_TYPE_LEGACY ||
      Type == NAL_HARRO_MAC_TYPE_PF) {
    index = PfNumber(Handle);
  } else if (Type == NAL_HARRO_MAC_TYPE_PORT) {
    index = LogicalPort(Handle);
  }
  return NalReadMacAddressByIndex(Handle, Type, Address, index);
}

NAL_STATUS _NalHarroWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  u32 index = 0;
  if (Type == NAL_HARRO_MAC_TYPE_LAN || Type == NAL_HARRO_MAC_TYPE_LEGACY) {
    index = PfNumber(Handle);
  } else if (Type == NAL_HARRO_MAC_TYPE_PORT) {
    index = LogicalPort(Handle);
  }
  return NalWriteMacAddressByIndex(Handle, Type, Address, index);
}

NAL_STATUS _NalHarroReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  return NalReadMacAddressFromEeprom(Handle, NAL_HARRO_MAC_TYPE_LAN, Address);
}

NAL_STATUS _NalHarroSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Ignored, u8* Address) {
  (void)Ignored;
  return NalWriteMacAddressToEeprom(Handle, NAL_HARRO_MAC_TYPE_LAN, Address);
}

// ---- The adapter's address through the admin queue ----

NAL_STATUS _NalHarroReadAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || Address == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) return status;
  // Multi-port devices answer an entry per port record: room for all 21.
  const u32 entries = hw->multi_port_mode ? HARRO_MAX_PORTS_MULTI : kSingleEntries;
  const u32 bytes = entries * NAL_HARRO_MAC_READ_ENTRY;
  u8* buffer = static_cast<u8*>(Allocate(bytes));
  if (buffer == nullptr) {
    status = NAL_NOT_ENOUGH_SPACE;
  } else {
    std::memset(buffer, 0, bytes);
    if (harro_aq_manage_mac_read(hw, buffer, static_cast<u16>(bytes), nullptr) != HARRO_SUCCESS) {
      status = NAL_HARDWARE_FAILURE;
    } else {
      std::memcpy(Address, hw->port_info[0].mac_lan_addr, kMacBytes);
    }
    Free(buffer);
  }
  _NalHarroGiveToolsQueue(Handle);
  return status;
}

NAL_STATUS _NalHarroSetAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u32 Ignored, u8* Address) {
  (void)Ignored;
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || Address == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) return status;
  // The command's routine puts the address into the descriptor's network
  // order itself (the pair and the quadruple as numbers); turning the
  // caller's bytes beforehand would hand the device a scrambled address.
  if (harro_aq_manage_mac_write(hw, Address, static_cast<u8>(LogicalPort(Handle)), 0, nullptr) !=
      HARRO_SUCCESS) {
    status = NAL_HARDWARE_FAILURE;
  }
  _NalHarroGiveToolsQueue(Handle);
  return status;
}

// ---- The device's addresses into an image ----

NAL_STATUS _NalHarroWriteMacAddressToImageByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                                  u16* Image, u32 ImageWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  u32 offset = 0;
  NAL_STATUS status =
      _NalHarroGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (NotSet(static_cast<u16>(offset)) && offset <= 0xFFFF) return NAL_SUCCESS;
  // The entry's three words must lie inside the image.
  if (u64{offset} + 3 > ImageWords) return NAL_EEPROM_BAD_IMAGE;
  u8 address[kMacBytes] = {};
  status = NalReadMacAddressByIndex(Handle, Type, address, Index);
  if (status != NAL_SUCCESS) return status;
  if (Type == NAL_HARRO_MAC_TYPE_PCIE_SERIAL) ReverseMac(address);
  for (u32 w = 0; w < 3; w++)
    Image[offset + w] = static_cast<u16>(address[2 * w] | address[2 * w + 1] << 8);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  NAL_STATUS status = _NalHarroWriteMacAddressToImageByIndex(Handle, NAL_HARRO_MAC_TYPE_PCIE_SERIAL,
                                                             0, Image, ImageWords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "Error: Failed to preserve PCIe Serial MAC Address.\n");
    return status;
  }
  struct Run {
    u32 type;
    u32 count;
    const char* error;
  };
  static constexpr Run kRuns[] = {
      {NAL_HARRO_MAC_TYPE_PF, 8, "Error: Failed to preserve Port/PF/LAN MAC Address.\n"},
      {NAL_HARRO_MAC_TYPE_MNG2, 32, "Error: Failed to preserve MNG MAC Address.\n"},
      {NAL_HARRO_MAC_TYPE_HLP, 20, "Error: Failed to preserve HLP MAC Address.\n"},
  };
  for (const Run& run : kRuns) {
    for (u32 i = 0; i < run.count; i++) {
      status = _NalHarroWriteMacAddressToImageByIndex(Handle, run.type, i, Image, ImageWords);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kSrMask, "%s", run.error);
        break;
      }
    }
  }
  return status;
}

// ---- The whole-image write ----

NAL_STATUS _NalHarroWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                        BOOLEAN KeepImageMac, u16* PreviousImage) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  return NalWriteSharedShadowRamImage(Handle, Image, ImageWords, KeepImageMac, FALSE,
                                      PreviousImage);
}

NAL_STATUS _NalHarroWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                              BOOLEAN KeepImageMac, BOOLEAN Ignored,
                                              u16* PreviousImage) {
  (void)Ignored;
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || Image == nullptr) return NAL_INVALID_PARAMETER;
  // The access check before the chunk buffer is taken, so a refusal leaves
  // nothing allocated.
  if (!ShadowRamAccess(Handle)) {
    NalDebugPrint(kSrMask,
                  "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                  "proper init level.\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  u16* chunk = static_cast<u16*>(Allocate(NAL_HARRO_IMAGE_CHUNK_WORDS * 2));
  if (chunk == nullptr) return NAL_NOT_ENOUGH_SPACE;
  NAL_STATUS status = NAL_SUCCESS;
  if (!KeepImageMac) {
    status = _NalHarroWriteMacAddressToImage(Handle, Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kSrMask, "ERROR: Can not update image to write");
      Free(chunk);
      return status;
    }
  }
  const u32 words = std::min<u32>(ImageWords, hw->nvm.sr_words);
  status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) {
    Free(chunk);
    return status;
  }
  bool took = false;
  for (u32 start = 0; status == NAL_SUCCESS && start < words;
       start += NAL_HARRO_IMAGE_CHUNK_WORDS) {
    const u32 count = std::min(NAL_HARRO_IMAGE_CHUNK_WORDS, words - start);
    u8* bytes = reinterpret_cast<u8*>(chunk);
    for (u32 i = 0; i < count; i++) {
      bytes[2 * i] = static_cast<u8>(Image[start + i]);
      bytes[2 * i + 1] = static_cast<u8>(Image[start + i] >> 8);
    }
    if (!hw->flash_owned) {
      if (NalAcquireFlashOwnership(Handle, TRUE) != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
        status = NAL_FLASH_WRITE_FAILED;
        break;
      }
      took = true;
    }
    if (harro_aq_update_nvm(hw, 0, 2 * start, static_cast<u16>(2 * count), chunk, false, false, 0,
                            nullptr) == HARRO_SUCCESS) {
      status = _NalHarroWaitForNvmUpdateCompletion(Handle, 0, 2 * start,
                                                   static_cast<u16>(2 * count), nullptr);
      continue;
    }
    // The chunk was refused: word by word, without the ownership (each
    // write takes it), read-only words left as they are.
    if (took) {
      NalReleaseFlashOwnership(Handle);
      took = false;
    }
    for (u32 i = 0; i < count; i++) {
      const u32 at = start + i;
      if (PreviousImage != nullptr && PreviousImage[at] == Image[at]) continue;
      const NAL_STATUS word = NalWriteShadowRam16(Handle, at, Image[at]);
      if (word != NAL_SUCCESS && word != NAL_WRITE_RO_WORD_FAILED) {
        status = word;
        break;
      }
    }
  }
  const NAL_STATUS checksum = NalUpdateShadowRamSwChecksum(Handle);
  if (status == NAL_SUCCESS) status = checksum;
  Free(chunk);
  if (took) {
    NalReleaseFlashOwnership(Handle);
    NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
  }
  _NalHarroGiveToolsQueue(Handle);
  return status;
}

// ---- Immediate fields ----

NAL_STATUS _NalHarroWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  u16 pointer = 0;
  NAL_STATUS status = _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_IMMEDIATE_FIELDS_POINTER, &pointer,
                                           Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (pointer == 0x7FFF || pointer == 0xFFFF) {
    NalDebugPrint(kSrMask, "ERROR: Invalid Immediate Field module pointer\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  // A module pointer: bit 15 counts 4 KB units, else words.
  const u32 base = NalHarroPointerToByteOffset(pointer) / 2;
  u16 length = 0;
  status = _NalHarroReadNvmWord(Handle, base, &length, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  // Pairs {id, value} inside the module's length: a pair whose value word
  // would lie past the length is not one.
  for (u32 i = 0; i + 1 < length; i += 2) {
    u16 id = 0;
    status = _NalHarroReadNvmWord(Handle, base + 1 + i, &id, Image, ImageWords);
    if (status != NAL_SUCCESS) return status;
    if (id != Id) continue;
    const u32 at = base + 2 + i;
    if (Image != nullptr) {
      if (at >= ImageWords) return NAL_EEPROM_BAD_INDEX;
      Image[at] = Value;
      return NAL_SUCCESS;
    }
    return NalWriteShadowRam16(Handle, at, Value);
  }
  NalDebugPrint(kSrMask, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", Id);
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}

// ---- Small helpers ----

NAL_STATUS _NalHarroGetMacAddressWordOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u16* Word) {
  (void)Handle;
  if (Word == nullptr) return NAL_INVALID_PARAMETER;
  if (Type == NAL_HARRO_MAC_TYPE_PORT) {
    *Word = 0x3C;
  } else if (Type == NAL_HARRO_MAC_TYPE_PCIE_SERIAL) {
    *Word = 0x3D;
  } else {
    return NAL_INVALID_PARAMETER;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetPfPortNumber(NAL_ADAPTER_HANDLE Handle, u32 Pf, u32* Port, u16* Image,
                                    u32 ImageWords) {
  (void)Handle;
  (void)Image;
  (void)ImageWords;
  if (Port == nullptr) return NAL_INVALID_PARAMETER;
  *Port = Pf;
  return NAL_SUCCESS;
}

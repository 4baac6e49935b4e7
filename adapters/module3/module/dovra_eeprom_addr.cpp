// The NVM's MAC addresses by kind, the LAN port number and its swap bit,
// the version text, the ETrack id and the module-id test, all through the
// word access of the NVM operations.
#include <cstdio>

#include "dovra_eeprom.h"
#include "dovra_nvm_id.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

u16 ReadOr(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Fallback, NAL_STATUS* Status = nullptr) {
  u16 value = Fallback;
  const NAL_STATUS status = NalReadShadowRam16(Handle, Word, &value);
  if (Status != nullptr) *Status = status;
  return status == NAL_SUCCESS ? value : Fallback;
}

u16 WordOf(const u8* Address, u32 Pair) {
  return static_cast<u16>(Address[2 * Pair] | Address[2 * Pair + 1] << 8);
}
void PutWord(u8* Address, u32 Pair, u16 Word) {
  Address[2 * Pair] = static_cast<u8>(Word);
  Address[2 * Pair + 1] = static_cast<u8>(Word >> 8);
}

// Three words from the NVM, stopping at the first failure.
NAL_STATUS ReadThree(NAL_ADAPTER_HANDLE Handle, u32 First, u8* Address) {
  for (u32 i = 0; i < 3; i++) {
    u16 word = 0;
    const NAL_STATUS status = NalReadShadowRam16(Handle, First + i, &word);
    if (status != NAL_SUCCESS) return status;
    PutWord(Address, i, word);
  }
  return NAL_SUCCESS;
}

// Three words to the NVM, stopping at the first failure, which is returned.
NAL_STATUS WriteThree(NAL_ADAPTER_HANDLE Handle, u32 First, const u8* Address) {
  for (u32 i = 0; i < 3; i++) {
    const NAL_STATUS status = NalWriteShadowRam16(Handle, First + i, WordOf(Address, i));
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

// The word order of the serial-number address: DovraD keeps bytes 0-1 in
// the fourth word, bytes 2-3 and 4-5 in the first two.
void SerialWords(NAL_MAC_TYPE Mac, u32 Location, u32 Words[3]) {
  if (Mac == NAL_DOVRAD) {
    Words[0] = Location + 3;
    Words[1] = Location;
    Words[2] = Location + 1;
  } else {
    Words[0] = Location;
    Words[1] = Location + 1;
    Words[2] = Location + 2;
  }
}

u32 LanSectionPointerWord(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraGetLanPortNumber(Handle) != 0 ? NAL_DOVRA_NVM_LAN1_PTR : NAL_DOVRA_NVM_LAN0_PTR;
}

}  // namespace

u32 _NalDovraGetPciFunction(NAL_ADAPTER_HANDLE Handle) {
  return NalPciLocationFunction(AdapterOf(Handle)->DeviceLocation.Pci.Location);
}

BOOLEAN _NalDovraIsLanPortSwapped(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (mac >= NAL_DOVRAD) {
    return (ReadOr(Handle, NAL_DOVRA_NVM_PORT_SWAP_WORD, 0) & 0x8000) ? TRUE : FALSE;
  }
  const u16 general = ReadOr(Handle, NAL_DOVRA_NVM_GENERAL_PTR, 0);
  const u16 word = ReadOr(Handle, static_cast<u32>(general) + 5, 0);
  const u16 bit = mac == NAL_DOVRAA ? 0x0400 : 0x0008;
  return (word & bit) ? TRUE : FALSE;
}

// The two DovraA devices of the port fix-up list take the PCI function as
// it stands.
u32 _NalDovraGetLanPortNumber(NAL_ADAPTER_HANDLE Handle) {
  const u32 function = _NalDovraGetPciFunction(Handle);
  if (_NalDovraDeviceIn(AdapterOf(Handle)->DeviceId, DOVRA_DEVICE_A_PORT_FIXUP)) return function;
  if (_NalDovraIsLanPortSwapped(Handle)) return function == 0 ? 1 : 0;
  return function;
}

// ---- The serial-number address ----

NAL_STATUS _NalDovraGetSerialMacAddressLocation(NAL_ADAPTER_HANDLE Handle, const u16* Image,
                                                u32 ImageWords, u32* Location, BOOLEAN* Found) {
  *Found = FALSE;
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (mac != NAL_DOVRAB && mac != NAL_DOVRAC && mac != NAL_DOVRAD) {
    return NAL_FEATURE_NOT_SUPPORTED;
  }
  u16 pointer = 0;
  u32 words = 0;
  if (Image != nullptr) {
    if (ImageWords <= NAL_DOVRA_NVM_GENERAL_PTR) return NAL_CONFIGURATION_FAILED;
    pointer = Image[NAL_DOVRA_NVM_GENERAL_PTR];
    words = ImageWords;
  } else {
    NAL_STATUS status = NalGetShadowRamSize(Handle, &words);
    if (status != NAL_SUCCESS) return status;
    status = NalReadShadowRam16(Handle, NAL_DOVRA_NVM_GENERAL_PTR, &pointer);
    if (status != NAL_SUCCESS) return status;
  }
  if (_NalDovraIsNvmPointerEmpty(pointer) || pointer >= words) return NAL_SUCCESS;
  *Location = pointer + (mac == NAL_DOVRAD ? 4u : 17u);
  *Found = TRUE;
  return NAL_SUCCESS;
}

namespace {

// The three words of the serial-number address, in address-byte order.
NAL_STATUS SerialLocation(NAL_ADAPTER_HANDLE Handle, const u16* Image, u32 ImageWords,
                          u32 Words[3], BOOLEAN* Found) {
  u32 location = 0;
  const NAL_STATUS status =
      _NalDovraGetSerialMacAddressLocation(Handle, Image, ImageWords, &location, Found);
  if (status == NAL_SUCCESS && *Found) SerialWords(AdapterOf(Handle)->MacType, location, Words);
  return status;
}

}  // namespace

NAL_STATUS _NalDovraReadSerialMacAddress(NAL_ADAPTER_HANDLE Handle, const u16* Image,
                                         u32 ImageWords, u8* Address) {
  u32 words[3];
  BOOLEAN found = FALSE;
  NAL_STATUS status = SerialLocation(Handle, Image, ImageWords, words, &found);
  if (status != NAL_SUCCESS || !found) return status;
  for (u32 i = 0; i < 3; i++) {
    u16 word = 0;
    if (Image != nullptr) {
      if (words[i] >= ImageWords) return NAL_EEPROM_BAD_INDEX;
      word = Image[words[i]];
    } else {
      status = NalReadShadowRam16(Handle, words[i], &word);
      if (status != NAL_SUCCESS) return status;
    }
    PutWord(Address, i, word);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteSerialMacAddress(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                          const u8* Address) {
  u32 words[3];
  BOOLEAN found = FALSE;
  NAL_STATUS status = SerialLocation(Handle, Image, ImageWords, words, &found);
  if (status != NAL_SUCCESS || !found) return status;
  for (u32 i = 0; i < 3; i++) {
    if (Image != nullptr) {
      if (words[i] < ImageWords) Image[words[i]] = WordOf(Address, i);
      continue;
    }
    status = NalWriteShadowRam16(Handle, words[i], WordOf(Address, i));
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

// ---- Addresses by kind ----

NAL_STATUS _NalDovraReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  switch (Kind) {
    case NAL_DOVRA_MAC_KIND_SAN:
      return dovra_get_san_mac_addr(_NalDovraGetHw(Handle), Address) == DOVRA_SUCCESS
                 ? NAL_SUCCESS
                 : NAL_FEATURE_NOT_SUPPORTED;
    case NAL_DOVRA_MAC_KIND_LAN: {
      const u16 section = ReadOr(Handle, LanSectionPointerWord(Handle), 0, &status);
      if (status != NAL_SUCCESS) return status;
      return ReadThree(Handle, static_cast<u32>(section) + 1, Address);
    }
    case NAL_DOVRA_MAC_KIND_SERIAL:
      return _NalDovraReadSerialMacAddress(Handle, nullptr, 0, Address);
    case NAL_DOVRA_MAC_KIND_ALTERNATE: {
      const u16 block = ReadOr(Handle, NAL_DOVRA_NVM_ALT_MAC_PTR, 0, &status);
      if (status != NAL_SUCCESS) return status;
      const u32 slot = _NalDovraGetPciFunction(Handle) != 0 ? 3 : 0;
      return ReadThree(Handle, static_cast<u32>(block) + slot, Address);
    }
    default:
      return NAL_FEATURE_NOT_SUPPORTED;
  }
}

NAL_STATUS _NalDovraWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  NAL_STATUS status = NAL_SUCCESS;
  switch (Kind) {
    case NAL_DOVRA_MAC_KIND_SAN: {
      if (dovra_set_san_mac_addr(_NalDovraGetHw(Handle), Address) != DOVRA_SUCCESS) {
        return NAL_FEATURE_NOT_SUPPORTED;
      }
      // The SAN section's copy; its own results are not reported.
      const u16 section = ReadOr(Handle, NAL_DOVRA_NVM_SAN_SECTION_PTR, 0);
      if (!_NalDovraIsNvmPointerEmpty(section)) {
        const u32 offset = _NalDovraGetPciFunction(Handle) == 1 ? 4 : 1;
        WriteThree(Handle, static_cast<u32>(section) + offset, Address);
      }
      return NAL_SUCCESS;
    }
    case NAL_DOVRA_MAC_KIND_LAN: {
      const u32 port = _NalDovraGetLanPortNumber(Handle);
      const u16 section = ReadOr(Handle, LanSectionPointerWord(Handle), 0, &status);
      if (status != NAL_SUCCESS) return status;
      status = WriteThree(Handle, static_cast<u32>(section) + 1, Address);
      if (mac == NAL_DOVRAB && status == NAL_SUCCESS && port == 0) {
        status = _NalDovraWriteSerialMacAddress(Handle, nullptr, 0, Address);
      }
      if (mac >= NAL_DOVRAB) {
        const u16 block = ReadOr(Handle, NAL_DOVRA_NVM_ALT_MAC_PTR, 0);
        if (!_NalDovraIsNvmPointerEmpty(block)) {
          u32 slot = port;
          if (_NalDovraIsLanPortSwapped(Handle)) slot = port == 1 ? 0 : 1;
          WriteThree(Handle, static_cast<u32>(block) + 3 * slot, Address);
        }
      }
      return status;
    }
    case NAL_DOVRA_MAC_KIND_SERIAL:
      return _NalDovraWriteSerialMacAddress(Handle, nullptr, 0, Address);
    default:
      return NAL_FEATURE_NOT_SUPPORTED;
  }
}

NAL_STATUS _NalDovraGetMacAddressByKind(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if (Kind != NAL_DOVRA_MAC_KIND_SERIAL) return NAL_FEATURE_NOT_SUPPORTED;
  return _NalDovraReadSerialMacAddress(Handle, nullptr, 0, Address);
}

// ---- Versions and ids ----

NAL_STATUS _NalDovraGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Handle == nullptr || Text == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  const u16 low = ReadOr(Handle, NAL_DOVRA_NVM_VERSION_LOW, 0, &status);
  if (status != NAL_SUCCESS) return status;
  const u16 high = ReadOr(Handle, NAL_DOVRA_NVM_VERSION_HIGH, 0, &status);
  if (status != NAL_SUCCESS) return status;
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  constexpr size_t kTextSize = 64;
  if (mac < NAL_DOVRAC) {
    std::snprintf(Text, kTextSize, "%04x.%04x", low, high);
    return NAL_SUCCESS;
  }
  const u16 w = ReadOr(Handle, NAL_DOVRA_NVM_VERSION_WORD, 0, &status);
  if (status != NAL_SUCCESS) return status;
  if (mac == NAL_DOVRAC) {
    std::snprintf(Text, kTextSize, "%.1x.%02x.%.1x", w >> 12, (w & 0x0FF0) >> 4, w & 0x000F);
  } else {
    std::snprintf(Text, kTextSize, "%.1x.%02x", w >> 12, w & 0x00FF);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  struct dovra_nvm_version version = {};
  dovra_get_etk_id(_NalDovraGetHw(Handle), &version);
  if (ETrackId != nullptr) *ETrackId = version.etk_id;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  const NAL_STATUS status =
      NalWriteShadowRam16(Handle, NAL_DOVRA_NVM_ETRACK_LOW, static_cast<u16>(ETrackId));
  if (status != NAL_SUCCESS) return status;
  return NalWriteShadowRam16(Handle, NAL_DOVRA_NVM_ETRACK_HIGH, static_cast<u16>(ETrackId >> 16));
}

// The NVM's pointer words: 3 to 15 and 43.
BOOLEAN _NalDovraIsNvmModuleIdSupported(NAL_ADAPTER_HANDLE, u32 ModuleId) {
  return (ModuleId >= 3 && ModuleId <= 15) || ModuleId == 43 ? TRUE : FALSE;
}

NAL_STATUS _NalDovraGetNvmPrivateValue(NAL_ADAPTER_HANDLE, u32* Value) {
  if (Value != nullptr) *Value = 0;
  return NAL_SUCCESS;
}

// The MAC addresses a Fenra NVM stores: where each type and index lies for
// every map version, their reads and writes on the device (through NVM
// configuration fields on a flat NVM), the PF port table, immediate fields,
// and the copy of the device's addresses into an image before it is
// written.
//
// Immediate-field and NVM-configuration ids of a port or serial address:
// word i of index n is ((n x 10 + 2 - i) << 8) | base, in the immediate-
// field module, the PFA and the configuration fields alike, so that every
// index has its own ids.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kMask = 0x80000;
constexpr u32 kPfCount = 16;
constexpr u32 kPortCount = 4;

bool IsFenraA(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr && adapter->MacType == NAL_FENRAA;
}
bool IsFenraB(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr && adapter->MacType == NAL_FENRAB;
}

NAL_STATUS Word(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value, u16* Image, u32 ImageWords) {
  return _NalFenraReadWordFromImageOrDevice(Handle, Offset, Value, Image, ImageWords);
}

// Whether the address goes through NVM configuration fields: a flat NVM
// outside a transition, the transition firmware not running.
bool UsesConfigFields(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr || record->TransitionFlag != 0) return false;
  u8 flat = 0;
  if (_NalFenraIsNvmFlat(Handle, &flat, nullptr, 0) != NAL_SUCCESS || flat == 0) return false;
  return !_NalFenraIsTransitionFwAvailable(Handle);
}

// One NVM configuration record: field id, zero, value.
struct ConfigRecord {
  u16 id;
  u16 zero;
  u16 value;
};
static_assert(sizeof(ConfigRecord) == 6);

NAL_STATUS ReadThroughConfigFields(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index, u8* Address) {
  const u16 base = _NalFenraGetImmediateFieldBase(Type);
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  {
    NalFenraNvmOwnership ownership(Handle, FALSE);
    status = ownership.status();
    struct fenra_hw* hw = _NalFenraGetHw(Handle);
    for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
      ConfigRecord record = {NalFenraMacFieldId(base, Index, i), 0, 0};
      u16 count = 0;
      const fenra_status sent =
          fenra_aq_read_nvm_config(hw, 2, record.id, &record, sizeof(record), &count, nullptr);
      if (sent == FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR) {
        status = NAL_AQ_CRITICAL_ERROR;
      } else if (sent != FENRA_SUCCESS) {
        status = NAL_AQ_COMMAND_FAILED;
      } else {
        Address[2 * i] = static_cast<u8>(record.value);
        Address[2 * i + 1] = static_cast<u8>(record.value >> 8);
      }
    }
  }
  _NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS WriteThroughConfigFields(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                    const u8* Address) {
  const u16 base = _NalFenraGetImmediateFieldBase(Type);
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  {
    NalFenraNvmOwnership ownership(Handle, TRUE);
    status = ownership.status();
    struct fenra_hw* hw = _NalFenraGetHw(Handle);
    for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
      ConfigRecord record = {NalFenraMacFieldId(base, Index, i), 0,
                             static_cast<u16>(Address[2 * i] | Address[2 * i + 1] << 8)};
      if (fenra_aq_write_nvm_config(hw, 2, &record, sizeof(record), 1, nullptr) != FENRA_SUCCESS) {
        status = NAL_AQ_COMMAND_FAILED;
      }
    }
  }
  _NalFenraReleaseToolsAq(Handle);
  return status;
}

u16 AddressWord(const u8* Address, u32 I) {
  return static_cast<u16>(Address[2 * I] | Address[2 * I + 1] << 8);
}

}  // namespace

u16 _NalFenraGetImmediateFieldBase(u32 Type) {
  if (Type == NAL_FENRA_MAC_PORT) return NAL_FENRA_FIELD_PORT_MAC;
  if (Type == NAL_FENRA_MAC_SERIAL) return NAL_FENRA_FIELD_SERIAL_MAC;
  return 1;
}

NAL_STATUS _NalFenraGetMacAddressOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                        u32* Location, u32* SecondLocation, u16* Image,
                                        u32 ImageWords) {
  if (Location == nullptr) return NAL_INVALID_PARAMETER;
  auto R = [&](u32 offset, u16* value) { return Word(Handle, offset, value, Image, ImageWords); };
  u32 map = 0;
  NAL_STATUS status = NAL_SUCCESS;
  switch (Type) {
    case NAL_FENRA_MAC_LAN:
    case NAL_FENRA_MAC_BMC:
    case NAL_FENRA_MAC_LAN_PF: {
      if (Index >= kPfCount) {
        NalDebugPrint(kMask, "ERROR: Invalid PF MAC address index\n");
        return NAL_INVALID_PARAMETER;
      }
      u16 layout = 0;
      status = _NalFenraGetNvmMapVersion(Handle, &map, &layout, Image, ImageWords);
      if (status != NAL_SUCCESS) return status;
      if (IsFenraA(Handle) && map < 0x2011 && map != 0x1016) {
        NalDebugPrint(kMask, "ERROR: Not supported NVM map version\n");
        return NAL_EEPROM_BAD_IMAGE;
      }
      const u32 stride = Type == NAL_FENRA_MAC_BMC ? 3 : 4;
      const u32 offset = Type == NAL_FENRA_MAC_BMC ? 0x17 : 0x18;
      u16 base = 0;
      if ((status = R(NAL_FENRA_SR_PF_MAC_BASE, &base)) != NAL_SUCCESS) return status;
      u32 p = base + offset;
      if (IsFenraA(Handle) && layout < 0x2001) p -= 8;
      u16 table = 0;
      if ((status = R(p, &table)) != NAL_SUCCESS) return status;
      *Location = p + table + stride * Index + 1;
      if (SecondLocation != nullptr) *SecondLocation = *Location + 2;
      return NAL_SUCCESS;
    }
    case NAL_FENRA_MAC_SAN: {
      if (Index >= kPfCount) {
        NalDebugPrint(kMask, "ERROR: Invalid SAN MAC address index\n");
        return NAL_INVALID_PARAMETER;
      }
      u16 base = 0;
      if ((status = R(NAL_FENRA_SR_SAN_MAC_BASE, &base)) != NAL_SUCCESS) return status;
      *Location = base + 3 * Index + 1;
      if (SecondLocation != nullptr) *SecondLocation = *Location + 2;
      return NAL_SUCCESS;
    }
    case NAL_FENRA_MAC_PORT: {
      if (Index >= kPortCount) {
        NalDebugPrint(kMask, "ERROR: Invalid Port MAC address index\n");
        return NAL_INVALID_PARAMETER;
      }
      status = _NalFenraGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
      if (status != NAL_SUCCESS) return status;
      u32 first = 0;
      u32 second = 0;
      const bool old = map <= 0x1090 && map != 0x1016;
      const bool middle = map == 0x1095 || map == 0x1099 || map == 0x2003;
      if (IsFenraA(Handle) && (old || middle)) {
        u16 b = 0;
        if ((status = R(NAL_FENRA_SR_OLD_PORT_MAC_BASE, &b)) != NAL_SUCCESS) return status;
        first = b + 2 * Index + (old ? 0x43 : 0x58);
        second = b + 2 * Index + (old ? 0x4E : 0x63);
      } else {
        u16 a = 0;
        u16 w[4] = {};
        if ((status = R(NAL_FENRA_SR_AUTOGEN_POINTERS, &a)) != NAL_SUCCESS) return status;
        for (u32 i = 0; i < 4 && status == NAL_SUCCESS; i++) status = R(a + 0x0Bu + i, &w[i]);
        if (status != NAL_SUCCESS) return status;
        first = u32{w[0]} + w[1] + 2 * Index;
        second = u32{w[2]} + w[3] + 2 * Index;
      }
      *Location = first;
      if (SecondLocation != nullptr) *SecondLocation = second;
      return NAL_SUCCESS;
    }
    case NAL_FENRA_MAC_SERIAL: {
      if (Index != 0) {
        NalDebugPrint(kMask, "ERROR: Invalid PCIe Serial address index\n");
        return NAL_INVALID_PARAMETER;
      }
      u16 a = 0;
      u16 w[2] = {};
      if ((status = R(NAL_FENRA_SR_AUTOGEN_POINTERS, &a)) != NAL_SUCCESS) return status;
      if ((status = R(a + 7u, &w[0])) != NAL_SUCCESS) return status;
      if ((status = R(a + 8u, &w[1])) != NAL_SUCCESS) return status;
      *Location = u32{w[0]} + w[1];
      if (SecondLocation != nullptr) *SecondLocation = *Location + 2;
      return NAL_SUCCESS;
    }
    default:
      NalDebugPrint(0x90000, "ERROR: Invalid mac address type\n");
      return NAL_INVALID_PARAMETER;
  }
}

NAL_STATUS _NalFenraGetPfPortNumber(NAL_ADAPTER_HANDLE Handle, u32 Pf, u32* Port, u16* Image,
                                    u32 ImageWords) {
  if (Port == nullptr || Pf >= kPfCount) return NAL_INVALID_PARAMETER;
  auto R = [&](u32 offset, u16* value) { return Word(Handle, offset, value, Image, ImageWords); };
  u32 map = 0;
  NAL_STATUS status = _NalFenraGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (IsFenraA(Handle) && map < 0x2011) return NAL_EEPROM_BAD_IMAGE;
  u16 a = 0;
  u16 w[2] = {};
  u16 low = 0;
  u16 high = 0;
  if ((status = R(NAL_FENRA_SR_AUTOGEN_POINTERS, &a)) != NAL_SUCCESS) return status;
  if ((status = R(a + 0x16u, &w[0])) != NAL_SUCCESS) return status;
  if ((status = R(a + 0x15u, &w[1])) != NAL_SUCCESS) return status;
  const u32 base = u32{w[0]} + w[1];
  if ((status = R(base + 2 * Pf, &low)) != NAL_SUCCESS) return status;
  if ((status = R(base + 2 * Pf + 1, &high)) != NAL_SUCCESS) return status;
  *Port = u32{high} << 16 | low;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetPortMacAddressCount(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u32 location = 0;
  NAL_STATUS status =
      _NalFenraGetMacAddressOffset(Handle, NAL_FENRA_MAC_PORT, 0, &location, nullptr, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  if (location == 0) return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  u16 header = 0;
  status = NalReadShadowRam16(Handle, location - 1, &header);
  if (status == NAL_SUCCESS) *Count = header >> 5;
  return status;
}

NAL_STATUS _NalFenraReadMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                          u32 Index) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if ((Type == NAL_FENRA_MAC_PORT || Type == NAL_FENRA_MAC_SERIAL) && UsesConfigFields(Handle)) {
    return ReadThroughConfigFields(Handle, Type, Index, Address);
  }
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  u32 first = 0;
  u32 second = 0;
  NAL_STATUS status =
      _NalFenraGetMacAddressOffset(Handle, Type, Index, &first, &second, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  const u32 at[3] = {first, first + 1, Type == NAL_FENRA_MAC_PORT ? second : first + 2};
  u8 bytes[6] = {};
  for (u32 i = 0; i < 3; i++) {
    u16 value = 0;
    status = NalReadShadowRam16(Handle, at[i], &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Failed to read Shadow RAM\n");
      return status;
    }
    bytes[2 * i] = static_cast<u8>(value);
    bytes[2 * i + 1] = static_cast<u8>(value >> 8);
  }
  std::memcpy(Address, bytes, sizeof(bytes));
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                           u32 Index) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if ((Type == NAL_FENRA_MAC_PORT || Type == NAL_FENRA_MAC_SERIAL) && UsesConfigFields(Handle)) {
    return WriteThroughConfigFields(Handle, Type, Index, Address);
  }
  if (Type == NAL_FENRA_MAC_PORT) return _NalFenraWritePortMacAddress(Handle, Address, Index, nullptr, 0);
  // Write ownership for the whole address: the word writes then keep it.
  NalFenraNvmOwnership ownership(Handle, TRUE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  u32 location = 0;
  NAL_STATUS status =
      _NalFenraGetMacAddressOffset(Handle, Type, Index, &location, nullptr, nullptr, 0);
  for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
    status = NalWriteShadowRam16(Handle, location + i, AddressWord(Address, i));
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Failed to write Port MAC Address\n");
  }
  return status;
}

NAL_STATUS _NalFenraReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 index = 0;
  if (Type == NAL_FENRA_MAC_LAN || Type == NAL_FENRA_MAC_SAN || Type == NAL_FENRA_MAC_LAN_PF) {
    index = _NalFenraGetPfNumber(Handle);
  } else if (Type == NAL_FENRA_MAC_PORT) {
    index = hw->port;
  }
  return NalReadMacAddressByIndex(Handle, Type, Address, index);
}

NAL_STATUS _NalFenraWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // The PF's own slot for both LAN types, as the read takes it: index 0
  // for type 4 would overwrite PF 0's address from any other PF.
  u32 index = 0;
  if (Type == NAL_FENRA_MAC_LAN || Type == NAL_FENRA_MAC_SAN || Type == NAL_FENRA_MAC_LAN_PF) {
    index = _NalFenraGetPfNumber(Handle);
  } else if (Type == NAL_FENRA_MAC_PORT) {
    index = hw->port;
  }
  return NalWriteMacAddressByIndex(Handle, Type, Address, index);
}

NAL_STATUS _NalFenraWritePortMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Index,
                                        u16* Image, u32 ImageWords) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  // Without an image the words go to the device: write ownership once.
  NalFenraNvmOwnership ownership(Handle, Image == nullptr ? TRUE : FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  NAL_STATUS status = NAL_SUCCESS;
  if (Image != nullptr) {
    status = _NalFenraWriteMacAddressToImmediateField(Handle, NAL_FENRA_MAC_PORT, Address, Index,
                                                      Image, ImageWords);
    if (status == NAL_FEATURE_NOT_SUPPORTED_IN_MODE) status = NAL_SUCCESS;
  }
  u32 first = 0;
  u32 second = 0;
  if (status == NAL_SUCCESS) {
    status = _NalFenraGetMacAddressOffset(Handle, NAL_FENRA_MAC_PORT, Index, &first, &second,
                                          Image, ImageWords);
  }
  const u32 at[3] = {first, first + 1, second};
  for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
    if (Image == nullptr) {
      status = NalWriteShadowRam16(Handle, at[i], AddressWord(Address, i));
    } else if (at[i] >= ImageWords) {
      status = NAL_SHADOW_RAM_POINTERS_CORRUPTED;
    } else {
      Image[at[i]] = AddressWord(Address, i);
    }
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Failed to write Port MAC Address\n");
  return status;
}

NAL_STATUS _NalFenraWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords) {
  if (!IsFenraB(Handle)) return NAL_SUCCESS;
  u16 layout = 0;
  NAL_STATUS status = _NalFenraGetNvmMapVersion(Handle, nullptr, &layout, Image, ImageWords);
  if (status != NAL_SUCCESS || layout < 0x4000) return NAL_SUCCESS;
  u16 pointer = 0;
  status = Word(Handle, NAL_FENRA_SR_IMMEDIATE_FIELDS_POINTER, &pointer, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (NalFenraIsPointerAbsent(pointer)) {
    NalDebugPrint(kMask, "ERROR: Invalid Immediate Field module pointer\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  // A sector-form pointer counts 2048-word units, as the feature list's.
  const u32 start = (pointer & 0x8000) != 0 ? u32{pointer & 0x7FFFu} * 2048 : pointer;
  u16 length = 0;
  if ((status = Word(Handle, start, &length, Image, ImageWords)) != NAL_SUCCESS) return status;
  for (u32 i = 1; i + 1 < u32{length} + 1; i += 2) {
    u16 id = 0;
    if ((status = Word(Handle, start + i, &id, Image, ImageWords)) != NAL_SUCCESS) return status;
    if (id != Id) continue;
    const u32 at = start + i + 1;
    if (Image == nullptr) return NalWriteShadowRam16(Handle, at, Value);
    if (at >= ImageWords) return NAL_EEPROM_BAD_INDEX;
    Image[at] = Value;
    return NAL_SUCCESS;
  }
  NalDebugPrint(kMask, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", Id);
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}

NAL_STATUS _NalFenraWriteMacAddressToImmediateField(NAL_ADAPTER_HANDLE Handle, u32 Type,
                                                    u8* Address, u32 Index, u16* Image,
                                                    u32 ImageWords) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  const u16 base = _NalFenraGetImmediateFieldBase(Type);
  if (base == 1) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
    status = _NalFenraWriteImmediateField(Handle, NalFenraMacFieldId(base, Index, i),
                                          AddressWord(Address, i), Image, ImageWords);
  }
  return status;
}

NAL_STATUS _NalFenraWriteMacAddressToImageByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                                  u16* Image, u32 ImageWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  u32 location = 0;
  NAL_STATUS status =
      _NalFenraGetMacAddressOffset(Handle, Type, Index, &location, nullptr, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  if (u64{location} + 3 >= ImageWords) return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  u8 address[6] = {};
  status = NalReadMacAddressByIndex(Handle, Type, address, Index);
  if (status != NAL_SUCCESS) return status;
  for (u32 i = 0; i < 3; i++) Image[location + i] = AddressWord(address, i);
  if (Type == NAL_FENRA_MAC_SERIAL) {
    status = _NalFenraWriteMacAddressToImmediateField(Handle, Type, address, Index, Image,
                                                      ImageWords);
    if (status == NAL_FEATURE_NOT_SUPPORTED_IN_MODE) status = NAL_SUCCESS;
  }
  return status;
}

NAL_STATUS _NalFenraWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status =
      _NalFenraWriteMacAddressToImageByIndex(Handle, NAL_FENRA_MAC_SERIAL, 0, Image, ImageWords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Failed to preserve PCIe Serial MAC Address.\n");
    return status;
  }
  for (u32 i = 0; i < kPfCount; i++) {
    if ((status = _NalFenraWriteMacAddressToImageByIndex(Handle, NAL_FENRA_MAC_LAN_PF, i, Image,
                                                         ImageWords)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to preserve LAN MAC Address (index %d).\n", i);
      return status;
    }
    if ((status = _NalFenraWriteMacAddressToImageByIndex(Handle, NAL_FENRA_MAC_BMC, i, Image,
                                                         ImageWords)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to preserve BMC MAC Address.\n");
      return status;
    }
    if ((status = _NalFenraWriteMacAddressToImageByIndex(Handle, NAL_FENRA_MAC_SAN, i, Image,
                                                         ImageWords)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to preserve SAN MAC Address.\n");
      return status;
    }
  }
  // The PF of each device port with the lowest index, and the image's port
  // of every PF.
  constexpr u32 kNone = 0xFFFFFFFF;
  u32 first_pf[kPortCount] = {kNone, kNone, kNone, kNone};
  u32 image_port[kPfCount] = {};
  u32 lan_location[kPfCount] = {};
  for (u32 pf = 0; pf < kPfCount; pf++) {
    status = _NalFenraGetMacAddressOffset(Handle, NAL_FENRA_MAC_LAN_PF, pf, &lan_location[pf],
                                          nullptr, Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to read LAN MAC Address offset.\n");
      return status;
    }
    if (u64{lan_location[pf]} + 3 >= ImageWords) {
      NalDebugPrint(kMask, "Error: Illegal value of LAN MAC Address offset.\n");
      return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    u32 device_port = 0;
    if ((status = _NalFenraGetPfPortNumber(Handle, pf, &device_port, nullptr, 0)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to read PF Port Num (EEPROM).\n");
      return status;
    }
    if (device_port < kPortCount && first_pf[device_port] == kNone) first_pf[device_port] = pf;
    if ((status = _NalFenraGetPfPortNumber(Handle, pf, &image_port[pf], Image, ImageWords)) !=
        NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to read PF Port Num (NVM image).\n");
      return status;
    }
  }
  u8 port_address[kPortCount][6] = {};
  bool slot_used[kPortCount] = {};
  bool port_done[kPortCount] = {};
  for (u32 p = 0; p < kPortCount; p++) {
    if ((status = NalReadMacAddressByIndex(Handle, NAL_FENRA_MAC_PORT, port_address[p], p)) !=
        NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to read Port MAC address.\n");
      return status;
    }
    const u32 pf = first_pf[p];
    if (pf == kNone || image_port[pf] >= kPortCount || slot_used[image_port[pf]]) continue;
    // A port address equal to another PF's LAN address would give two
    // functions one address: the port's first PF's LAN address instead.
    u8* address = port_address[p];
    u8 first_lan[6] = {};
    for (u32 i = 0; i < 3; i++) {
      first_lan[2 * i] = static_cast<u8>(Image[lan_location[pf] + i]);
      first_lan[2 * i + 1] = static_cast<u8>(Image[lan_location[pf] + i] >> 8);
    }
    for (u32 other = 0; other < kPfCount; other++) {
      if (other == pf) continue;
      bool same = true;
      for (u32 i = 0; i < 3; i++) same = same && Image[lan_location[other] + i] == AddressWord(address, i);
      if (same) {
        address = first_lan;
        break;
      }
    }
    status = _NalFenraWritePortMacAddress(Handle, address, image_port[pf], Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to write Port MAC address to image.\n");
      return status;
    }
    slot_used[image_port[pf]] = true;
    port_done[p] = true;
  }
  for (u32 p = 0; p < kPortCount; p++) {
    if (port_done[p]) continue;
    u32 slot = 0;
    while (slot < kPortCount && slot_used[slot]) slot++;
    if (slot == kPortCount) break;
    status = _NalFenraWritePortMacAddress(Handle, port_address[p], slot, Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Failed to write Port MAC address to image.\n");
      return status;
    }
    slot_used[slot] = true;
  }
  if (IsFenraA(Handle)) {
    status = _NalFenraPreserve40GbMacAddresses(Handle, Image, ImageWords);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: Failed to preserve 40Gb MAC addresses.\n");
  }
  return status;
}

NAL_STATUS _NalFenraPreserve40GbMacAddresses(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                             u32 ImageWords) {
  u32 device_map = 0;
  u32 image_map = 0;
  if (_NalFenraGetNvmMapVersion(Handle, &device_map, nullptr, nullptr, 0) != NAL_SUCCESS ||
      _NalFenraGetNvmMapVersion(Handle, &image_map, nullptr, Image, ImageWords) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Can not retrieve NVM image Map Version.\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  if (!IsFenraA(Handle) || device_map < 0x2048 || image_map < 0x2048) {
    NalDebugPrint(kMask, "ERROR: 40Gb MAC addresses not supported.\n");
    return NAL_SUCCESS;
  }
  for (const u32 table : {0x2Fu, 0x31u, 0x33u, 0x35u}) {
    NAL_STATUS status;
    if (_NalFenraIsBlankNvmMode(Handle) == 1) {
      status = _NalFenraBlankFlashPreserve40GbMacField(Handle, Image, ImageWords, table, nullptr, 0);
    } else {
      status = _NalFenraPreserve40GbMacField(Handle, Image, ImageWords, table, nullptr, 0);
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: failed to preserve 40Gb MAC filed %d.\n", table);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraPreserve40GbMacField(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         u32 Table, u16* Copy, u32 CopyWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  // The table's base in the image and on the device: word[A + t] +
  // word[A + t + 1], A = word 0x07; the word before it counts the entries.
  u32 base[2] = {};
  u16 header[2] = {};
  for (int side = 0; side < 2; side++) {
    u16* image = side == 0 ? Image : nullptr;
    const u32 words = side == 0 ? ImageWords : 0;
    u16 a = 0;
    u16 w[2] = {};
    NAL_STATUS status = Word(Handle, NAL_FENRA_SR_AUTOGEN_POINTERS, &a, image, words);
    if (status == NAL_SUCCESS) status = Word(Handle, a + Table, &w[0], image, words);
    if (status == NAL_SUCCESS) status = Word(Handle, a + Table + 1, &w[1], image, words);
    base[side] = u32{w[0]} + w[1];
    if (status == NAL_SUCCESS && base[side] == 0) status = NAL_SHADOW_RAM_POINTERS_CORRUPTED;
    if (status == NAL_SUCCESS) status = Word(Handle, base[side] - 1, &header[side], image, words);
    if (status != NAL_SUCCESS) return status;
  }
  const u32 entries = std::min(header[0] >> 5, header[1] >> 5);
  const u32 words = 2 * entries;
  if (words == 0) return NAL_SUCCESS;
  if (u64{base[0]} + words > ImageWords) return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  NAL_STATUS status = NalReadShadowRamBuffer16(Handle, base[1], words, Image + base[0]);
  if (status == NAL_SUCCESS && Copy != nullptr && u64{base[0]} + words <= CopyWords) {
    std::memcpy(Copy + base[0], Image + base[0], words * sizeof(u16));
  }
  return status;
}

// The port's identity in the NVM: which LAN port the adapter is, its LAN
// and alternate MAC addresses, the ETrack ID and the NVM and iNVM version
// texts.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambr_models.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nalos.h"

namespace {

constexpr u32 kStatusRegister = 0x0008;
constexpr u32 kStatusLanIdShift = 2;
constexpr u16 kPortSwapWord = 0x21;
constexpr u16 kPortSwapBit = 1u << 12;
constexpr u16 kPointerWord = 0x37;
constexpr u16 kETrackLowWord = 0x42;
constexpr u16 kETrackHighWord = 0x43;
constexpr u16 kVersionFlagsWord = 0x03;
constexpr u16 kVersionFlagBit = 1u << 11;
constexpr u16 kImageVersionWord0 = 0x08;
constexpr u16 kImageVersionWord1 = 0x09;
constexpr u16 kNvmVersionWord = 0x05;
constexpr u32 kVersionTextSize = 64;
constexpr u16 kPortBlocks[4] = {0x000, 0x080, 0x0C0, 0x100};

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

bool HasPortSwap(NAL_MAC_TYPE Mac) {
  return Mac == NAL_AMBRII || (Mac >= NAL_AMBRIY && Mac <= NAL_AMBRIZ_VF);
}

// The base word of the port's alternate address; false when the model has
// none.
bool AlternateBase(NAL_ADAPTER_HANDLE Handle, u16* Base) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  const u32 port = _NalAmbriGetLanPortNumber(Handle);
  switch (mac) {
    case NAL_AMBRII:
    case NAL_AMBRIN:
      if (port > 1) return false;
      *Base = port == 0 ? 0x42 : 0x52;
      return true;
    case NAL_AMBRIG:
      *Base = 0x9B;
      return true;
    case NAL_AMBRIK:
      *Base = 0x80;
      return true;
    case NAL_AMBRIZ: {
      if (port > 1) return false;
      u16 word = 0;
      if (NalReadShadowRam16(Handle, port == 0 ? 0x56 : 0x59, &word) != NAL_SUCCESS) return false;
      *Base = static_cast<u16>(word + 9);
      return true;
    }
    default:
      return false;
  }
}

NAL_STATUS ReadAddress(NAL_ADAPTER_HANDLE Handle, u32 First, u8* Address) {
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < 3; i++) {
    u16 word = 0;
    status = NalReadShadowRam16(Handle, First + i, &word);
    Address[2 * i] = static_cast<u8>(word);
    Address[2 * i + 1] = static_cast<u8>(word >> 8);
  }
  return status;
}

NAL_STATUS WriteAddress(NAL_ADAPTER_HANDLE Handle, u32 First, const u8* Address) {
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < 3; i++) {
    status = NalWriteShadowRam16(Handle, First + i,
                                 static_cast<u16>(Address[2 * i] | Address[2 * i + 1] << 8));
  }
  return status;
}

// The block word 0x37 points to; 0 and 0xFFFF name none.
bool PointedBlock(NAL_ADAPTER_HANDLE Handle, u16* Pointer) {
  return NalReadShadowRam16(Handle, kPointerWord, Pointer) == NAL_SUCCESS &&
         NalAmbriIsNvmPointer(*Pointer);
}

u32 PortIndex(NAL_ADAPTER_HANDLE Handle) {
  const u32 port = _NalAmbriGetLanPortNumber(Handle);
  return port > 3 ? 0 : port;
}

}  // namespace

u32 _NalAmbriGetPciFunction(NAL_ADAPTER_HANDLE Handle) {
  return NalPciLocationFunction(_NalHandleToStructurePtr(Handle)->DeviceLocation.Pci.Location);
}

u32 _NalAmbriGetLanPortNumber(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  u32 port = 0;
  if (mac >= 53 && mac <= NAL_AMBRIX) {
    port = 0;
  } else if (mac < NAL_AMBRIAA) {
    port = _NalAmbriGetPciFunction(Handle);
  } else {
    port = (NalReadMacRegister32Value(Handle, kStatusRegister) >> kStatusLanIdShift) & 0x3;
  }
  if (HasPortSwap(mac)) {
    u16 word = 0;
    if (NalReadShadowRam16(Handle, kPortSwapWord, &word) == NAL_SUCCESS &&
        (word & kPortSwapBit) != 0) {
      port = port == 0 ? 1 : 0;
    }
  }
  return port;
}

NAL_STATUS _NalAmbriReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_FEATURE_NOT_SUPPORTED;
  switch (Kind) {
    case NAL_AMBRI_MAC_KIND_LAN:
      status = ReadAddress(Handle, 0, Address);
      break;
    case NAL_AMBRI_MAC_KIND_ALTERNATE: {
      u16 base = 0;
      if (!AlternateBase(Handle, &base)) return NAL_INVALID_PARAMETER;
      return ReadAddress(Handle, base, Address);
    }
    case NAL_AMBRI_MAC_KIND_POINTED: {
      u16 pointer = 0;
      if (!PointedBlock(Handle, &pointer)) return NAL_FEATURE_NOT_SUPPORTED;
      status = ReadAddress(Handle, pointer, Address);
      break;
    }
    default:
      return NAL_INVALID_PARAMETER;
  }
  if (status == NAL_SUCCESS && _NalAmbriGetLanPortNumber(Handle) == 1) Address[5] ^= 0x01;
  return status;
}

NAL_STATUS _NalAmbriWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if (Kind == NAL_AMBRI_MAC_KIND_LAN) {
    // Port 1 stores the address with bit 0 of its last byte flipped; the
    // caller's buffer keeps what it gave.
    u8 stored[6];
    std::memcpy(stored, Address, sizeof(stored));
    if (_NalAmbriGetLanPortNumber(Handle) == 1) stored[5] ^= 0x01;
    return WriteAddress(Handle, 0, stored);
  }
  if (Kind == NAL_AMBRI_MAC_KIND_ALTERNATE) {
    u16 base = 0;
    if (!AlternateBase(Handle, &base)) return NAL_FEATURE_NOT_SUPPORTED;
    return WriteAddress(Handle, base, Address);
  }
  return NAL_FEATURE_NOT_SUPPORTED;
}

NAL_STATUS _NalAmbriReadMacAddressFromEepromAmbriAA(NAL_ADAPTER_HANDLE Handle, u32 Kind,
                                                    u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  const u32 port = PortIndex(Handle);
  if (Kind == NAL_AMBRI_MAC_KIND_LAN) return ReadAddress(Handle, kPortBlocks[port], Address);
  if (Kind == NAL_AMBRI_MAC_KIND_POINTED) {
    u16 pointer = 0;
    if (!PointedBlock(Handle, &pointer)) return NAL_FEATURE_NOT_SUPPORTED;
    return ReadAddress(Handle, pointer + 3 * port, Address);
  }
  return NAL_FEATURE_NOT_SUPPORTED;
}

NAL_STATUS _NalAmbriWriteMacAddressToEepromAmbriAA(NAL_ADAPTER_HANDLE Handle, u32 Kind,
                                                   u8* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if (Kind != NAL_AMBRI_MAC_KIND_LAN) return NAL_FEATURE_NOT_SUPPORTED;
  // The shadow-RAM words on every model: AmbriAD's commit owns its flash
  // banks, and a board without flash has no flash to write.
  const NAL_STATUS status = WriteAddress(Handle, kPortBlocks[PortIndex(Handle)], Address);
  if (MacOf(Handle) >= NAL_AMBRIAB) {
    u16 pointer = 0;
    if (PointedBlock(Handle, &pointer)) {
      const u32 function = _NalAmbriGetPciFunction(Handle);
      (void)WriteAddress(Handle, pointer + 3 * (function >= 1 && function <= 3 ? function : 0),
                         Address);
    }
  }
  return status;
}

NAL_STATUS _NalAmbriReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  if (ETrackId == nullptr) return NAL_INVALID_PARAMETER;
  struct ambr_nvm_version version = {};
  ambr_get_fw_version(_NalAmbriGetHw(Handle), &version);
  *ETrackId = version.etrack_id;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  NAL_STATUS status = NalWriteShadowRam16(Handle, kETrackLowWord, static_cast<u16>(ETrackId));
  if (status != NAL_SUCCESS) return status;
  return NalWriteShadowRam16(Handle, kETrackHighWord, static_cast<u16>(ETrackId >> 16));
}

NAL_STATUS _NalAmbriGetEepromVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Handle == nullptr || Text == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  u16 flags = 0, image0 = 0, image1 = 0, version = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, kVersionFlagsWord, &flags);
  if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, kImageVersionWord0, &image0);
  if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, kImageVersionWord1, &image1);
  if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, kNvmVersionWord, &version);
  if (status != NAL_SUCCESS) return status;

  const bool version_valid = version != 0xFFFF;
  auto decimal = [&] {
    NalPrintStringFormatted(Text, kVersionTextSize, "%d.%d", (version & 0x7000) >> 12,
                            (version & 0xFF0) >> 4);
  };
  if (mac >= NAL_AMBRIAB) {
    if (!version_valid) return NAL_NOT_IMPLEMENTED;
    NalPrintStringFormatted(Text, kVersionTextSize, "%x.%x", version >> 12, version & 0xFF);
  } else if (mac >= NAL_AMBRIO) {
    if (!version_valid) return NAL_NOT_IMPLEMENTED;
    decimal();
  } else if (mac >= NAL_AMBRIG) {
    if ((flags & kVersionFlagBit) == 0) {
      NalPrintStringFormatted(Text, kVersionTextSize, "%04x%04x", image0, image1);
    } else if (image0 == 0xFFFF && image1 == 0xFFFF) {
      if (!version_valid) return NAL_NOT_IMPLEMENTED;
      decimal();
    } else {
      NalPrintStringFormatted(Text, kVersionTextSize, "%d.%d.%d", image0 >> 12,
                              (image0 & 0xFF0) >> 4, image0 & 0xF);
    }
  } else {
    return NAL_NOT_IMPLEMENTED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetInvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  struct ambr_nvm_version version = {};
  const s32 result = ambr_read_invm_version(_NalAmbriGetHw(Handle), &version);
  if (result != AMBR_SUCCESS) return static_cast<NAL_STATUS>(result);
  NalPrintStringFormatted(Text, kVersionTextSize, "%d%d.%d-%d", version.invm_major >> 4,
                          version.invm_major & 0xF, version.invm_minor, version.invm_image_type);
  return NAL_SUCCESS;
}

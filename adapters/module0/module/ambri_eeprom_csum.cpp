// Where each Ambri model keeps the checksums of its manageability sections
// and firmware modules, and which of the two manageability layouts it has.
// The arithmetic is the core's generic EEPROM routines', on an image when
// one is given and on the device's NVM otherwise.
#include <initializer_list>

#include "ambri_i.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naleeprom.h"

namespace {

constexpr u16 kModeMask = 0x0700;
constexpr u16 kModeLarge = 0x0200;
constexpr u32 kPointerTableWord = 0x51;

// One NVM view: the caller's image or the device's NVM, its size in words
// and the update flag.
struct View {
  NAL_ADAPTER_HANDLE Handle;
  u16* Image;
  u32 Words;
  u8 Update;

  u32 Size() const {
    if (Image != nullptr) return Words;
    u32 size = 0;
    return NalGetShadowRamSize(Handle, &size) == NAL_SUCCESS ? size : 0;
  }
  NAL_STATUS Read(u32 Index, u16* Value) const {
    if (Index >= Size()) return NAL_EEPROM_BAD_INDEX;
    return _NalGenericReadEepromWord(Handle, Index, Image, Words, Value);
  }
  NAL_STATUS Mode(u32 Index, u16* Mode) const {
    const NAL_STATUS status = Read(Index, Mode);
    *Mode &= kModeMask;
    return status;
  }
  // The section checksum byte in the high byte of ChecksumWord, over the
  // section that starts at byte Start and ends below that byte.
  NAL_STATUS Section(u32 ChecksumWord, u32 Start) const {
    if (ChecksumWord >= Size()) return NAL_EEPROM_BAD_INDEX;
    return _NalGenericCheckSectionChecksumByte(Handle, Image, Words, static_cast<u16>(ChecksumWord),
                                               Start, Update);
  }
  NAL_STATUS SecondLayout() const {
    return _NalGenericCheckSectionChecksumWord(Handle, Image, Words, 0, 0, Update);
  }
  NAL_STATUS Module(u32 PointerWord) const {
    if (PointerWord > 0xFFFF) return NAL_EEPROM_BAD_INDEX;
    return _NalGenericCheckModuleChecksumByte(Handle, Image, Words, PointerWord, Update);
  }
  NAL_STATUS ModuleWord(u32 PointerWord) const {
    if (PointerWord > 0xFFFF) return NAL_EEPROM_BAD_INDEX;
    return _NalGenericCheckModuleChecksumWord(Handle, Image, Words, static_cast<u16>(PointerWord),
                                              Update);
  }
  // The section whose length word is LengthWord (MAC 40 and 61 to 63).
  NAL_STATUS SizedSection(u32 LengthWord) const {
    u16 n = 0;
    const NAL_STATUS status = Read(LengthWord, &n);
    if (status != NAL_SUCCESS || n == 0) return status;
    return Section(0xF7u + n - 64u, 2u * n);
  }
};

// Runs the checks in order; the first failure is the result.
template <typename... Checks>
NAL_STATUS FirstFailure(Checks... checks) {
  NAL_STATUS status = NAL_SUCCESS;
  ((status == NAL_SUCCESS ? (status = checks(), 0) : 0), ...);
  return status;
}

// The models with a pointer table at word 0x51: every check runs, the last
// failure is the result; a missing module (0xC86A2029) of an optional
// check does not count.
NAL_STATUS PointerTableChecksums(const View& v) {
  u16 p = 0;
  NAL_STATUS status = v.Read(kPointerTableWord, &p);
  if (status != NAL_SUCCESS) return status;
  if (p == 0xFFFF) return NAL_SUCCESS;
  NAL_STATUS result = NAL_SUCCESS;
  auto record = [&](NAL_STATUS s, bool optional = false) {
    if (s != NAL_SUCCESS && !(optional && s == NAL_EEPROM_READ_FAILED)) result = s;
  };
  record(v.Module(p + 3u));
  record(v.Module(p + 7u), true);
  record(v.Module(p + 11u));
  for (u32 k = 0; k < 3; k++) {
    u16 q = 0;
    status = v.Read(p + 12u, &q);
    if (status != NAL_SUCCESS) {
      record(status);
      break;
    }
    if (q == 0xFFFF) break;
    status = v.Module(q + k);
    if (status != NAL_SUCCESS) {
      record(status);
      break;
    }
  }
  record(v.ModuleWord(p + 15u), true);
  u16 r = 0, mode = 0;
  status = v.Read(p + 3u, &r);
  if (status == NAL_SUCCESS) status = v.Mode(r + 1u, &mode);
  if (status != NAL_SUCCESS) return status;
  if (mode == kModeLarge) {
    for (u32 offset : {6u, 5u, 8u, 13u, 14u}) record(v.Module(p + offset));
  }
  return result;
}

}  // namespace

u32 _NalAmbriGetEepromLayoutType(NAL_ADAPTER_HANDLE Handle) {
  switch (_NalHandleToStructurePtr(Handle)->MacType) {
    case NAL_AMBRID:
    case NAL_AMBRIE:
    case NAL_AMBRIK:
    case NAL_AMBRIL:
      return 1;
    case NAL_AMBRIG:
    case NAL_AMBRIH:
    case NAL_AMBRII:
    case NAL_AMBRIN:
    case NAL_AMBRIY:
    case NAL_AMBRIZ:
      return 2;
    default:
      return 0;
  }
}

u32 _NalAmbriGetEepromLayoutTypeSlot(NAL_ADAPTER_HANDLE Handle, u16*, u32) {
  return _NalAmbriGetEepromLayoutType(Handle);
}

NAL_STATUS _NalAmbriUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Update) {
  const View v{Handle, Image, Words, static_cast<u8>(Update ? 1 : 0)};
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  u16 mode = 0;
  NAL_STATUS status = NAL_SUCCESS;
  switch (mac) {
    case NAL_AMBRID:
    case NAL_AMBRIE:
      return v.Section(0xF7, 128);
    case NAL_AMBRIG:
    case NAL_AMBRIH:
      return FirstFailure([&] { return v.Section(0xF7, 128); }, [&] { return v.SecondLayout(); });
    case NAL_AMBRII:
      if ((status = v.Mode(0x13, &mode)) != NAL_SUCCESS) return status;
      status = FirstFailure([&] { return v.Section(0xF7, 128); }, [&] { return v.Module(0xFA); },
                            [&] { return v.Module(0xFB); });
      if (status != NAL_SUCCESS || mode != kModeLarge) return status;
      return FirstFailure([&] { return v.Module(0xFC); }, [&] { return v.Module(0xFD); });
    case NAL_AMBRIK: {
      u16 word = 0;
      if ((status = v.Read(0x10, &word)) != NAL_SUCCESS) return status;
      return (word & 1) != 0 ? v.Section(0x137, 256) : v.Section(0xF7, 128);
    }
    case NAL_AMBRIN:
      if ((status = v.Mode(0x13, &mode)) != NAL_SUCCESS) return status;
      if (mode != kModeLarge) {
        return FirstFailure([&] { return v.SizedSection(0x44); }, [&] { return v.Module(0x45); });
      }
      return FirstFailure([&] { return v.Module(0x48); }, [&] { return v.Module(0x44); },
                          [&] { return v.Module(0x40); }, [&] { return v.Module(0x46); },
                          [&] { return v.Module(0x47); });
    case NAL_AMBRIY:
    case NAL_AMBRIZ:
    case NAL_AMBRIZ_VF:
      if ((status = v.Mode(0x54, &mode)) != NAL_SUCCESS) return status;
      if (mode != kModeLarge) {
        return FirstFailure([&] { return v.SizedSection(0x56); }, [&] { return v.Module(0x50); },
                            [&] { return v.Module(0x57); });
      }
      return FirstFailure([&] { return v.Module(0x56); }, [&] { return v.Module(0x58); },
                          [&] { return v.Module(0x59); }, [&] { return v.Module(0x5B); });
    case NAL_AMBRIAA:
      if ((status = v.Mode(0x54, &mode)) != NAL_SUCCESS) return status;
      if (mode != kModeLarge) return NAL_SUCCESS;
      return FirstFailure(
          [&] { return v.ModuleWord(0x57); }, [&] { return v.ModuleWord(0x11); },
          [&] { return v.ModuleWord(0x91); }, [&] { return v.ModuleWord(0xD1); },
          [&] { return v.ModuleWord(0x111); });
    case NAL_AMBRIAB:
    case NAL_AMBRIAC:
    case NAL_AMBRIAD:
    case NAL_AMBRIAF:
      return PointerTableChecksums(v);
    default:
      return NAL_SUCCESS;
  }
}

// The Ambri module's NVM: detection of the EEPROM kind, addressing and
// size, and the word, checksum and size-word operations built on the
// hardware code's NVM access.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "naleeprom.h"
#include "nalos.h"

namespace {

// Kinds of the adapter's EEPROM information.
constexpr u32 kKindMicrowire = 0;
constexpr u32 kKindSpi = 1;
constexpr u32 kKindEmulated = 2;
constexpr u32 kKindNone = 3;

// Flags of the adapter's EEPROM information.
constexpr u32 kFlagPresent = 0x1;
constexpr u32 kFlagDetected = 0x2;
constexpr u32 kFlagTypeDetermined = 0x4;

constexpr u32 kEecdPresent = 1u << 8;
constexpr u32 kEecdAddress8 = 1u << 15;
constexpr u32 kEecdAddress16 = 1u << 16;
constexpr u32 kEecdSizeWordUsed = 1u << 13;
constexpr u32 kEecdAccessEnable = 1u << 18;
constexpr u32 kCtrlExtBit3 = 1u << 3;
constexpr u32 kEerdStart = 1u << 0;
constexpr u32 kEerdDone = 1u << 1;

constexpr u16 kSizeWord = 0x12;
constexpr u16 kSizeWordAmbriK = 0x0F;
constexpr u16 kChecksumWord = AMBR_NVM_CHECKSUM_REG;
constexpr u32 kMaxEepromWords = 32768;

// The word-0x12 rewrite: a patch program for the manageability firmware at
// words 512-579, found through word 0xF8.
constexpr u16 kPatchFirstWord = 512;
constexpr u16 kPatchWords = 68;
constexpr u16 kPatchPointerWord = 0xF8;
constexpr u32 kFirmwareSemaphore = AMBR_FWSM;
constexpr u32 kPatchRequest = 1u << 2;
constexpr u32 kHostCommandPatch = 0xC0;

// The patch program the firmware runs (device data; its last six words are 0).
constexpr u16 kWord12Patch[kPatchWords] = {
    0x7E57, 0x0012, 0x003F, 0x4A01, 0x1100, 0x2200, 0x3300, 0x4400, 0x5500, 0x6600, 0x7700, 0x8800,
    0x9900, 0xAA00, 0xBB00, 0xCC00, 0xDD00, 0xEE00, 0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606,
    0x0707, 0x0808, 0x0909, 0x0A0A, 0x0B0B, 0x0C0C, 0x0D0D, 0x0E0E, 0x0F0F, 0x1010, 0x1111, 0x1212,
    0x1313, 0x1414, 0x1515, 0x1616, 0x1717, 0x1818, 0x1919, 0x1A1A, 0x1B1B, 0x1C1C, 0x1D1D, 0x1E1E,
    0x1F1F, 0x2020, 0x2121, 0x2222, 0x2323, 0x2424, 0x2525, 0x2626, 0x2727, 0x2828, 0x2929, 0x2A2A,
    0x2B2B, 0x2C2C, 0,      0,      0,      0,      0,      0,
};

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

void UpdateRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  const u32 value = NalReadMacRegister32Value(Handle, Offset);
  NalWriteMacRegister32(Handle, Offset, (value & ~Clear) | Set);
}

u16 ReadWord(struct ambr_hw* Hw, u16 Offset, bool* Ok = nullptr) {
  u16 value = 0;
  const bool ok = ambr_read_nvm(Hw, Offset, 1, &value) == AMBR_SUCCESS;
  if (Ok != nullptr) *Ok = ok;
  return value;
}

bool WriteWord(struct ambr_hw* Hw, u16 Offset, u16 Value) {
  return ambr_write_nvm(Hw, Offset, 1, &Value) == AMBR_SUCCESS;
}

}  // namespace

// ---- Detection ----

void _NalAmbriInitNvmParams(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  ambr_init_nvm_params(hw);
  if (hw->mac.type >= ambr_AmbriU) UpdateRegister(Adapter, AMBR_CTRL_EXT, 0, kCtrlExtBit3);
  hw->nvm.write_delay_ms = 0;
}

BOOLEAN _NalAmbriIsChecksumValid(NAL_ADAPTER_STRUCTURE* Adapter) {
  u16 checksum = 0;
  _NalAmbriCalculateShadowRamSwChecksum(Adapter, &checksum);
  return ReadWord(_NalAmbriGetHw(Adapter), kChecksumWord) == checksum ? TRUE : FALSE;
}

void _NalAmbriLoadEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter) {
  const struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  info.Type = hw->nvm.type == ambr_nvm_eeprom_microwire ? kKindMicrowire
              : hw->nvm.type == ambr_nvm_flash_hw       ? kKindEmulated
                                                        : kKindSpi;
  info.WordAddressBits = hw->nvm.address_bits;
  info.PageSizeInWords = hw->nvm.page_size;
  info.SizeInWords = hw->nvm.word_size;
}

void _NalAmbriUpdateEecdForEepromType(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (!((mac >= NAL_AMBRIK && mac <= NAL_AMBRIN) || mac >= NAL_AMBRIY)) return;
  NalDebugPrint(0x800, "Updating the EECD register for EEPROM type\n");
  const u16 bits = _NalAmbriGetHw(Adapter)->nvm.address_bits;
  u32 eecd = NalReadMacRegister32Value(Adapter, AMBR_EECD);
  const u32 addressing = eecd & (kEecdAddress8 | kEecdAddress16);
  if (addressing == kEecdAddress8 && bits != 8) eecd = (eecd & ~kEecdAddress8) | kEecdAddress16;
  if (addressing == kEecdAddress16 && bits != 16) eecd = (eecd & ~kEecdAddress16) | kEecdAddress8;
  NalWriteMacRegister32(Adapter, AMBR_EECD, eecd);
}

BOOLEAN _NalAmbriAreStoredSettingsWorkable(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x50200, "Entering _NalAmbriAreStoredSettingsWorkable\n");
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac >= NAL_AMBRII && mac != 52 &&
      !(NalReadMacRegister32Value(Adapter, AMBR_EECD) & kEecdPresent)) {
    NalDebugPrint(0x40200,
                  "HW does not believe EEPROM is present and valid. Flagging settings as "
                  "unworkable.\n");
    return FALSE;
  }
  _NalAmbriLoadEepromSettings(Adapter);
  if (mac < NAL_AMBRIG) return TRUE;
  NalDebugPrint(0x40200, "Verifying EEPROM checksum\n");
  BOOLEAN valid = _NalAmbriIsChecksumValid(Adapter);
  NalDebugPrint(0x40200, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
  if (!valid) {
    if (hw->nvm.address_bits == 8) {
      hw->nvm.address_bits = 16;
      hw->nvm.page_size = 32;
    } else {
      hw->nvm.address_bits = 8;
      hw->nvm.page_size = 8;
    }
    Adapter->EepromInfo.WordAddressBits = hw->nvm.address_bits;
    valid = _NalAmbriIsChecksumValid(Adapter);
    NalDebugPrint(0x40200, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
  }
  return valid;
}

void _NalAmbriSetEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter, u32 Interface, u32 AddressBits) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  if (Interface == kKindMicrowire) {
    NalDebugPrint(0x40000, "Setting Microwire %d bit address EEPROM\n", AddressBits);
    hw->nvm.type = ambr_nvm_eeprom_microwire;
    hw->nvm.opcode_bits = 3;
    hw->nvm.delay_usec = 50;
    hw->nvm.address_bits = static_cast<u16>(AddressBits);
    hw->nvm.word_size = AddressBits == 6 ? 64 : 256;
    info.Type = kKindMicrowire;
  } else {
    NalDebugPrint(0x40000, "Setting SPI %d bit address EEPROM\n", AddressBits);
    hw->nvm.delay_usec = 1;
    hw->nvm.type = ambr_nvm_eeprom_spi;
    hw->nvm.address_bits = static_cast<u16>(AddressBits);
    info.Type = kKindSpi;
    _NalAmbriUpdateEecdForEepromType(Adapter);
    if (AddressBits == 16) {
      hw->nvm.page_size = 32;
      hw->nvm.opcode_bits = 8;
      hw->nvm.word_size = 16384;
    } else {
      hw->nvm.address_bits = 8;
      hw->nvm.page_size = 8;
      hw->nvm.word_size = 256;
    }
  }
  info.WordAddressBits = hw->nvm.address_bits;
  info.SizeInWords = hw->nvm.word_size;
}

// A test word at the last address must read back. The trial leaves the NVM
// as it found it: the saved word is written back with the same settings
// whether or not the trial worked, so a write that landed elsewhere under
// wrong addressing is undone where it landed.
BOOLEAN _NalAmbriDoesEepromAccessWork(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x50200,
                "Entering _NalAmbriDoesEepromAccessWork to test EEPROM settings by trial and "
                "error\n");
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  if (hw->nvm.word_size == 0) return FALSE;
  const u16 last = static_cast<u16>(hw->nvm.word_size - 1);
  NalDebugPrint(0x40000, "Reading word 0x%x from EEPROM to save it off.\n", last);
  bool saved_ok = false;
  const u16 saved = ReadWord(hw, last, &saved_ok);
  const u16 test = saved == 0xA5A5 ? 0xA5A4 : 0xA5A5;
  NalDebugPrint(0x40000, "Writing 0x%x to word 0x%x in EEPROM\n", test, last);
  const bool written = WriteWord(hw, last, test);
  bool read_ok = false;
  const u16 back = ReadWord(hw, last, &read_ok);
  NalDebugPrint(0x40000, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
  const bool works = saved_ok && written && read_ok && back == test;
  if (written) WriteWord(hw, last, saved);
  if (works) {
    NalDebugPrint(0x40000, "Current settings work. EEPROM detection succeeded\n");
    return TRUE;
  }
  NalDebugPrint(0x40000, "Current settings do not work. EEPROM detection not yet complete.\n");
  return FALSE;
}

BOOLEAN _NalAmbriDetermineEepromType(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x50200,
                "Entering _NalAmbriDetermineEepromType - current EEPROM settings were not "
                "workable\n");
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_AMBRIK || mac == NAL_AMBRIL) _NalAmbriSetEepromSettings(Adapter, kKindSpi, 16);
  BOOLEAN found = _NalAmbriAreStoredSettingsWorkable(Adapter);
  if (!found) {
    struct Trial {
      u32 interface, bits;
    };
    const Trial trials[] = {
        {kKindMicrowire, 6}, {kKindMicrowire, 8}, {kKindSpi, 16}, {kKindSpi, 8}};
    for (const Trial& t : trials) {
      if (t.interface == kKindMicrowire && mac >= NAL_AMBRII) continue;
      _NalAmbriSetEepromSettings(Adapter, t.interface, t.bits);
      if (_NalAmbriDoesEepromAccessWork(Adapter)) {
        found = TRUE;
        break;
      }
    }
  }
  Adapter->EepromInfo.Flags |= kFlagTypeDetermined;
  return found;
}

void _NalAmbriDetectSpiEepromSize(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  const u16 word = ReadWord(hw, kSizeWord);
  const bool valid = (word & 0xC000) == 0x4000 && (word & 0xF) != 0;
  const bool newer =
      mac == NAL_AMBRIN || mac == NAL_AMBRIY || mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA;
  if ((mac == NAL_AMBRII && valid) || (newer && valid && (word & 0x10))) {
    info.SizeInWords = 1u << (((word >> 10) & 0xF) + 6);
    NalDebugPrint(0x40200, "HEPSize different than 0000, took the EEPROM size from word 0x12\n");
  } else {
    hw->nvm.word_size = static_cast<u16>(kMaxEepromWords);
    info.SizeInWords = kMaxEepromWords;
    u32 size = 0;
    _NalGenericDetectEepromSize(Adapter, &size);
    info.SizeInWords = size;
    hw->nvm.word_size = static_cast<u16>(size > 0xFFFF ? 0xFFFF : size);
  }
  if (info.SizeInWords > kMaxEepromWords) info.SizeInWords = kMaxEepromWords;
}

void _NalAmbriDetectAndIdEeprom(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Force) {
  NalDebugPrint(0x10200, "Entering _NalAmbriDetectAndIdEeprom\n");
  u32 depth = 0;
  NalPushDebugPrintMask(0x200, 0x40040, &depth, TRUE);
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  _NalAmbriInitNvmParams(Adapter);
  if (hw->nvm.type == ambr_nvm_flash_hw || hw->nvm.type == ambr_nvm_flash_sw) {
    info.Flags |= kFlagDetected | kFlagPresent;
    info.SizeInWords = hw->nvm.word_size;
    info.Type = kKindEmulated;
    ambr_validate_nvm_checksum(hw);
    NalDebugPrint(0x40200, "Detected emulated eeprom type.\n");
  } else if (hw->nvm.type == ambr_nvm_none) {
    info.Flags &= ~kFlagPresent;
    info.Type = kKindNone;
    info.SizeInWords = 0;
  } else {
    info.Flags |= kFlagDetected | kFlagPresent;
    const bool workable = !Force && _NalAmbriAreStoredSettingsWorkable(Adapter);
    if (!workable) {
      _NalAmbriDetermineEepromType(Adapter);
      if (info.Type == kKindSpi) {
        NalDebugPrint(0x40200, "SPI EEPROM Detected\n");
        _NalAmbriDetectSpiEepromSize(Adapter);
      } else {
        NalDebugPrint(0x40200, "Non-SPI EEPROM Detected. Skipping size detection.\n");
      }
    } else {
      hw->nvm.write_delay_ms = 10;
    }
    NalDebugPrint(0x200, "EepromSize: %d\n", info.SizeInWords);
    info.Flags |= kFlagPresent;
  }
  info.Flags |= kFlagDetected;
  NalPopDebugPrintMask(0x200, depth);
}

NAL_STATUS _NalAmbriGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (SizeInWords == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!(adapter->InitFlags & NAL_AMBRI_INIT_NVM_ACCESS)) {
    *SizeInWords = 0;
    return NAL_SUCCESS;
  }
  if (!(adapter->EepromInfo.Flags & kFlagDetected)) {
    u32 depth = 0;
    NalPushDebugPrintMask(0x40000, 0x200, &depth, TRUE);
    // The chipset models' NVM lives in the platform flash.
    const u16 device = adapter->DeviceId;
    if (NalAmbriIsChipsetMac(adapter->MacType) && device != nalids::kAmbriUnmappedNvmDeviceIds[0] &&
        device != nalids::kAmbriUnmappedNvmDeviceIds[1])
      NalAmbriMapAndIdFlash(adapter);
    _NalAmbriDetectAndIdEeprom(adapter, FALSE);
    NalPopDebugPrintMask(0x40000, depth);
  }
  *SizeInWords = adapter->EepromInfo.SizeInWords;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriRedetectEeprom(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  _NalAmbriDetectAndIdEeprom(AdapterOf(Handle), TRUE);
  return NAL_SUCCESS;
}

// ---- Words ----

BOOLEAN _NalAmbriIsEepromPresent(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle) || AdapterOf(Handle)->MacType != NAL_AMBRII) return FALSE;
  return (NalReadMacRegister32Value(Handle, AMBR_EECD) & kEecdPresent) ? TRUE : FALSE;
}

NAL_STATUS _NalAmbriReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (mac >= NAL_AMBRIAB && mac <= NAL_AMBRIAC)
    UpdateRegister(Handle, AMBR_EECD, kEecdAccessEnable, 0);
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  NAL_STATUS status = NAL_EEPROM_BAD_INDEX;
  if (Offset < size) {
    status = static_cast<NAL_STATUS>(
        ambr_read_nvm(_NalAmbriGetHw(Handle), static_cast<u16>(Offset), 1, Value));
  }
  NalDelayMicroseconds(100);
  return status;
}

NAL_STATUS _NalAmbriReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  const NAL_STATUS size_status = NalGetShadowRamSize(Handle, &size);
  if (size_status != NAL_SUCCESS) return size_status;
  if (Offset >= size) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < Count && Offset + i < size; i++) {
    status = _NalAmbriReadShadowRam16(Handle, Offset + i, &Buffer[i]);
    if (status != NAL_SUCCESS) break;
  }
  return status;
}

NAL_STATUS _NalAmbriWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (AdapterOf(Handle)->MacType == NAL_AMBRIAB)
    UpdateRegister(Handle, AMBR_EECD, kEecdAccessEnable, 0);
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  if (Offset >= size) return NAL_EEPROM_BAD_INDEX;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_STATUS status =
      WriteWord(hw, static_cast<u16>(Offset), Value) ? NAL_SUCCESS : NAL_EEPROM_WRITE_FAILED;
  ReadWord(hw, static_cast<u16>(Offset));
  NalDelayMicroseconds(100);
  return status;
}

// ---- Reads through the EEPROM read register ----

BOOLEAN _NalAmbriWaitEerdDone(NAL_ADAPTER_STRUCTURE* Adapter) {
  for (u32 poll = 0; poll < 10000; poll++) {
    if (NalReadMacRegister32Value(Adapter, AMBR_EERD) & kEerdDone) return TRUE;
    NalDelayMicroseconds(5);
  }
  return FALSE;
}

u16 _NalAmbriReadEerdWord(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset, BOOLEAN* Done) {
  NalWriteMacRegister32(Adapter, AMBR_EERD, Offset << 2 | kEerdStart);
  *Done = _NalAmbriWaitEerdDone(Adapter);
  return static_cast<u16>(NalReadMacRegister32Value(Adapter, AMBR_EERD) >> 16);
}

NAL_STATUS _NalAmbriReadShadowRam16Eerd(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  if (Offset >= size) return NAL_EEPROM_BAD_INDEX;
  BOOLEAN done = FALSE;
  *Value = _NalAmbriReadEerdWord(AdapterOf(Handle), Offset, &done);
  return done ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}

// ---- Checksum ----

NAL_STATUS _NalAmbriCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  u16 sum = 0;
  for (u32 word = 0; word < kChecksumWord; word++) {
    u16 value = 0;
    NalReadShadowRam16(Handle, word, &value);
    sum = static_cast<u16>(sum + value);
  }
  *Checksum = static_cast<u16>(AMBR_NVM_SUM - sum);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return ambr_validate_nvm_checksum(_NalAmbriGetHw(Handle)) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_READ_FAILED;
}

NAL_STATUS _NalAmbriUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  const auto set_bits = [&](u16 word, u16 bits) {
    u16 value = 0;
    if (NalReadShadowRam16(Handle, word, &value) == NAL_SUCCESS) {
      NalWriteShadowRam16(Handle, word, static_cast<u16>(value | bits));
    }
  };
  if (mac >= 55 && mac <= 60) set_bits(0x03, 0x1);
  if (mac >= 50 && mac <= 54) set_bits(0x19, 0x40);
  if (mac == NAL_AMBRIL) _NalAmbriCheckFlashOpcodeWords(Handle);
  const NAL_STATUS status =
      ambr_update_nvm_checksum(hw) == AMBR_SUCCESS ? NAL_SUCCESS : NAL_EEPROM_WRITE_FAILED;
  ReadWord(hw, 0);
  return status;
}

NAL_STATUS _NalAmbriUpdateImageBlockChecksum(u8* Block) {
  if (Block == nullptr) return NAL_INVALID_PARAMETER;
  u16 sum = 0;
  for (u32 i = 0; i < 63; i++) sum = static_cast<u16>(sum + (Block[2 * i] | Block[2 * i + 1] << 8));
  const u16 checksum = static_cast<u16>(AMBR_NVM_SUM - sum);
  Block[126] = static_cast<u8>(checksum);
  Block[127] = static_cast<u8>(checksum >> 8);
  return NAL_SUCCESS;
}

// ---- Size word ----

NAL_STATUS _NalAmbriReloadEeprom(NAL_ADAPTER_HANDLE Handle) {
  UpdateRegister(Handle, AMBR_CTRL_EXT, AMBR_CTRL_EXT_EE_RST, 0);
  NalDelayMilliseconds(100);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriComputeEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Value, const u16* Image,
                                          u32 ImageWords) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->EepromInfo.Type != kKindSpi) return NAL_SUCCESS;
  _NalAmbriRedetectEeprom(Handle);
  u32 size = 0;
  const NAL_STATUS status = NalGetShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  u32 halvings = 0;
  for (u32 s = size; s > 1; s >>= 1) halvings++;
  const NAL_MAC_TYPE mac = adapter->MacType;
  u32 field = halvings >= 6 ? halvings - 6 : 0;
  if (mac < NAL_AMBRII && field != 0) field--;
  const bool ambrik = mac == NAL_AMBRIK || mac == NAL_AMBRIL;
  const u16 index = ambrik ? kSizeWordAmbriK : kSizeWord;
  u16 value = static_cast<u16>(ambrik ? field << 8 : field << 10);
  u16 current = 0;
  if (Image != nullptr && index < ImageWords) {
    current = Image[index];
  } else {
    NalReadShadowRam16(Handle, index, &current);
  }
  if (ambrik) {
    value |= current & 0xF0FF;
  } else if (mac < NAL_AMBRII) {
    value |= current & ~0x1C00 & ~0x0200;
    if (adapter->EepromInfo.WordAddressBits == 16) value |= 0x0200;
  } else {
    value |= current & ~0x3C00;
  }
  *Value = value;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriCalculateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return _NalAmbriComputeEepromSizeWord(Handle, Value, nullptr, 0);
}

NAL_STATUS _NalAmbriUpdateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         BOOLEAN* Changed) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (Changed != nullptr) *Changed = FALSE;
  if (adapter->EepromInfo.Type != kKindSpi) return NAL_SUCCESS;
  u16 value = 0;
  NAL_STATUS status = _NalAmbriComputeEepromSizeWord(Handle, &value, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  const NAL_MAC_TYPE mac = adapter->MacType;
  const u16 index = mac == NAL_AMBRIK || mac == NAL_AMBRIL ? kSizeWordAmbriK : kSizeWord;
  const bool in_image = Image != nullptr && index < ImageWords;
  u16 current = 0;
  if (in_image) {
    current = Image[index];
  } else {
    NalReadShadowRam16(Handle, index, &current);
  }
  if (current == value) return NAL_SUCCESS;
  NalDebugPrint(0x40000, "Word 12h = 0x%04x. Need to write 0x%04x\n", current, value);
  if (in_image) {
    Image[index] = value;
  } else if (mac == NAL_AMBRII) {
    u32 size = 0;
    NalGetShadowRamSize(Handle, &size);
    status = _NalAmbriWriteWord12(Handle, value, size);
  } else {
    status = NalWriteShadowRam16(Handle, index, value);
  }
  if (Changed != nullptr) *Changed = status == NAL_SUCCESS ? TRUE : FALSE;
  return status;
}

NAL_STATUS _NalAmbriVerifyEepromSizeWord(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!(NalReadMacRegister32Value(Handle, AMBR_EECD) & kEecdSizeWordUsed)) return NAL_SUCCESS;
  u16 expected = 0, current = 0;
  NAL_STATUS status = _NalAmbriComputeEepromSizeWord(Handle, &expected, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  status = NalReadShadowRam16(Handle, kSizeWord, &current);
  if (status != NAL_SUCCESS) return status;
  return current == expected ? NAL_SUCCESS : NAL_EEPROM_SIZE_INCORRECT;
}

// The locked word 0x12 is rewritten by the manageability firmware: the
// patch program goes to words 512-579, word 0xF8 points to it and word
// 0x3F carries the value. Every word borrowed is given back, on a firmware
// time-out as well, and the checksum is made valid again after success.
NAL_STATUS _NalAmbriWriteWord12(NAL_ADAPTER_HANDLE Handle, u16 Value, u32 NvmWords) {
  u16 current = 0;
  NalReadShadowRam16(Handle, kSizeWord, &current);
  if (current == Value) return NAL_SUCCESS;
  if (!(NalReadMacRegister32Value(Handle, AMBR_EECD) & kEecdPresent)) {
    return NalWriteShadowRam16(Handle, kSizeWord, Value);
  }
  NalDebugPrint(0x40000, "Word 12h is locked, must unlock\n");
  if (NvmWords <= kPatchFirstWord + kPatchWords) {
    NalDebugPrint(0x40000,
                  "Cannot update word 12h with FW patch because EEPROM is not large enough to "
                  "write patch data. Size = %d words\n",
                  NvmWords);
    return NAL_EEPROM_BAD_INDEX;
  }
  u16 saved[kPatchWords] = {};
  for (u16 i = 0; i < kPatchWords; i++) {
    NalReadShadowRam16(Handle, kPatchFirstWord + i, &saved[i]);
    NalWriteShadowRam16(Handle, kPatchFirstWord + i, kWord12Patch[i]);
  }
  u16 saved_pointer = 0, saved_checksum = 0;
  NalReadShadowRam16(Handle, kPatchPointerWord, &saved_pointer);
  NalReadShadowRam16(Handle, kChecksumWord, &saved_checksum);
  NalWriteShadowRam16(Handle, kPatchPointerWord, kPatchFirstWord);
  NalWriteShadowRam16(Handle, kChecksumWord, Value);

  UpdateRegister(Handle, AMBR_SW_SEMAPHORE, kPatchRequest, 0);
  NalWriteMacRegister32(Handle, AMBR_HICR, kHostCommandPatch);
  NalDelayMicroseconds(500);
  bool released = false;
  for (u32 poll = 0; poll < 100 && !released; poll++) {
    released = !(NalReadMacRegister32Value(Handle, kFirmwareSemaphore) & 0x1);
    if (!released) NalDelayMilliseconds(20);
  }

  NalWriteShadowRam16(Handle, kPatchPointerWord, saved_pointer);
  NalWriteShadowRam16(Handle, kChecksumWord, saved_checksum);
  for (u16 i = 0; i < kPatchWords; i++) NalWriteShadowRam16(Handle, kPatchFirstWord + i, saved[i]);
  if (!released) {
    NalDebugPrint(0x40000, "FW did not release semaphore!\n");
    return NAL_WRITE_EEPROM_SIZE_FAILED;
  }
  return _NalAmbriUpdateShadowRamSwChecksum(Handle);
}

NAL_STATUS _NalAmbriEraseEeprom(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(0x40000, "Erasing Darrowgate EEPROM image\n");
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;
  for (u32 word = 0; word < size; word++) {
    status = word == kSizeWord ? _NalAmbriWriteWord12(Handle, 0xFFEF, size)
                               : NalWriteShadowRam16(Handle, word, 0xFFFF);
  }
  _NalAmbriReloadEeprom(Handle);
  return status;
}

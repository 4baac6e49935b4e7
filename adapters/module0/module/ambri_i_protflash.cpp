// The serial flash of AmbriK and AmbriL/AmbriM that the hardware shadows in
// a RAM and reprograms on a commit with the opcodes of FLOP: identification
// (from the configured NVM, from FLOP, or by committing a test image with
// each candidate opcode set), FLOP programming, the NVM words that load FLOP
// at reset, and the erases and image write of the flash above the NVM banks.
// AmbriY and later: the whole-flash erase through the flash access register.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalflashserial.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kDebugEntry = 0x10200;
constexpr u32 kDebugFlash = 0x80200;
constexpr u32 kDebugOpcodes = 0x90200;
constexpr u32 kDebugNvm = 0x40000;
constexpr u32 kDebugBusy = 0x80000;

constexpr u32 kEecd = 0x0010;
constexpr u32 kFla = 0x001C;
constexpr u32 kFlop = 0x103C;

constexpr u32 kEecdFlashWriteField = 0x30;  // bits 4-5
constexpr u32 kEecdSizeShift = 11;
constexpr u32 kEecdSizeMask = 0xF;
constexpr u32 kEecdCommit = 1u << 19;
constexpr u32 kEecdBank1Valid = 1u << 20;
constexpr u32 kEecdFlashOwn = 1u << 25;
constexpr u32 kFlaEraseStart = 1u << 31;
constexpr u32 kFlaEraseBusy = 1u << 30;

constexpr u32 kFlop4KbSectors = 1u << 16;
constexpr u32 kFlopNotSst = 1u << 18;

constexpr u32 kTrialFlashSize = 0x100000;
constexpr u32 kRegisterSetFlashSize = 0x80000;
constexpr u32 kBufferWords = 2048;  // one 4 KB bank
constexpr u32 kMarker = 0x46;       // byte 0x46 of each bank
constexpr u32 kBank1 = 0x1000;
constexpr u32 kNvmBanksBytes = 8192;
constexpr u32 kErasePolls = 100000;  // 1 ms apart

constexpr u16 kWordSectorOpcode = 0x11;
constexpr u16 kWordSectorSize = 0x12;
constexpr u16 kWordHwNvmId = 0x15;
constexpr u16 kWordDeviceOpcode = 0x4A;
constexpr u16 kSectorSizeBits = 0x000C;  // word 0x12 bits 2-3
constexpr u16 kSectorSize4Kb = 0x0004;
constexpr u16 kFlopFromNvm = 0x0080;  // word 0x12 bit 7
constexpr u16 kHwNvmId = 0x0080;      // word 0x15 bit 7

// The opcode sets tried by trial and error, in this order.
struct Candidate {
  u16 Id;
  u8 DeviceErase;
  u8 SectorErase;
  u32 SectorSize;
  u8 NotSst;
};
constexpr Candidate kCandidates[] = {
    {0xBF86, 0x60, 0x20, 4096, 0},  // protected SST
    {0x9D86, 0xC7, 0xD7, 4096, 1},  // protected PMC
    {0x2086, 0x00, 0xDB, 256, 1},   // protected Numonyx
};

constexpr u16 kId = 0;  // placeholder for the device-ID words
// Words 0 to 79 of the test image; words 0x0C and 0x0E get the vendor ID,
// 0x0D and 0x42 to 0x47 a device ID of the model.
constexpr u16 kTestImage[80] = {
    0x8888, 0x8888, 0x8887, 0x0B30, 0xFFFF, 0x00AB, 0xFFFF, 0xFFFF,  // 0x00
    0xFFFF, 0xFFFF, 0x226B, 0xFFFF, kId,    kId,    kId,    0x9D5E,  // 0x08
    0x0001, 0x2000, 0x7E14, 0x0001, 0x2000, 0x0008, 0x0001, 0x0700,  // 0x10
    0x6CC9, 0x3150, 0x070E, 0x040B, 0x0984, 0x070E, 0xC100, 0x0706,  // 0x18
    0x1000, 0xC100, 0x0F04, 0xFFFF, 0x4D01, 0xFFFF, 0xFFFF, 0xFFFF,  // 0x20
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 0x28
    0x0100, 0x4000, 0x0001, 0x4007, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 0x30
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 0x38
    0x8000, 0x8000, kId,    kId,    kId,    kId,    kId,    kId,     // 0x40
    0x00F0, 0x0EC0, 0x6000, 0x00F0, 0xE000, 0x6000, 0x0701, 0x000C,  // 0x48
};

using nalreg::Read;
using nalreg::Write;

// Looks the part up (an unknown ID gets the table's generic row) and applies
// it with the given size.
NAL_STATUS ApplyPart(NAL_ADAPTER_STRUCTURE* Adapter, u16 Id, u32 Size) {
  NAL_FLASH_PART* part = nullptr;
  u16 lookup = Id;
  _NalLookupFlashPartById(&lookup, &part);
  return _NalSetFlashPartInfo(Adapter, part, Size);
}

// The test image in a 4 KB buffer of 0xFFFF words, with the model's IDs.
void FillTestImage(NAL_ADAPTER_STRUCTURE* Adapter, u16* Words) {
  for (u32 i = 0; i < kBufferWords; i++) Words[i] = 0xFFFF;
  std::memcpy(Words, kTestImage, sizeof(kTestImage));
  const u16 device = _NalAmbriGetHw(Adapter)->device_id;
  Words[0x0C] = Words[0x0E] = nalids::kVendorId;
  Words[0x0D] = device;
  for (u32 i = 0x42; i <= 0x47; i++) Words[i] = device;
}

// Reads one NVM word, changes it and writes it back when the change alters it.
void FixWord(NAL_ADAPTER_HANDLE Handle, u16 Word, u16 Keep, u16 Set, const char* Message) {
  u16 value = 0;
  if (NalReadShadowRam16(Handle, Word, &value) != NAL_SUCCESS) return;
  const u16 fixed = static_cast<u16>((value & Keep) | Set);
  if (fixed == value) return;
  NalDebugPrint(kDebugNvm, "%s", Message);
  NalWriteShadowRam16(Handle, Word, fixed);
}

}  // namespace

NAL_STATUS _NalAmbriGetConfiguredQuenbyFlashIdAndSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size,
                                                      u16* FlashId) {
  NalDebugPrint(kDebugEntry,
                "Entering _NalAmbriGetConfiguredQuenbyFlashIdAndSize - reading and setting flash "
                "ID and size from the NVM\n");
  *Size = 128u << ((Read(Adapter, kEecd) >> kEecdSizeShift) & kEecdSizeMask);
  switch (Read(Adapter, kFlop) & 0xFF) {
    case 0x62:
      *FlashId = 0x1F86;
      break;
    case 0x60:
      *FlashId = 0xBF86;
      break;
    case 0xC7:
      *FlashId = 0x9D86;
      break;
    case 0x00:
      *FlashId = 0x2086;
      break;
    default:
      *FlashId = 0;
      break;
  }
  return ApplyPart(Adapter, *FlashId, *Size);
}

NAL_STATUS _NalAmbriFillAndCommitShadowRam(NAL_ADAPTER_STRUCTURE* Adapter, u8 DeviceErase,
                                           u8 SectorErase, u32 SectorSize, u8 NotSst) {
  NalDebugPrint(kDebugEntry,
                "Entering _NalAmbriFillAndCommitShadowRam - Filling and committing shadow RAM "
                "with test image\n");
  const bool large = SectorSize == 4096;
  Write(Adapter, kFlop,
        u32{NotSst} << 18 | (large ? kFlop4KbSectors : 0) | u32{SectorErase} << 8 | DeviceErase);
  NalWriteShadowRam16(Adapter, kWordSectorOpcode, static_cast<u16>(SectorErase << 8));
  NalWriteShadowRam16(Adapter, kWordSectorSize, static_cast<u16>(0x7E10 | (large ? 4 : 0)));
  NalWriteShadowRam16(Adapter, kWordDeviceOpcode,
                      static_cast<u16>(DeviceErase << 8 | (NotSst ? 0x20 : 0)));
  Write(Adapter, kEecd, Read(Adapter, kEecd) | kEecdCommit);
  NalDelayMilliseconds(200);
  // A commit with the right opcodes erased a bank and wrote the image's
  // marker byte (0xFF) over the 0 written before.
  u8 first = 0;
  u8 second = 0;
  NalReadFlash8(Adapter, kMarker, &first);
  NalReadFlash8(Adapter, kBank1 + kMarker, &second);
  return first == 0xFF || second == 0xFF ? NAL_SUCCESS : NAL_FLASH_ID_UNKNOWN;
}

NAL_STATUS _NalAmbriGetQuenbyFlashIdAndSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size,
                                            u16* FlashId) {
  NalDebugPrint(kDebugEntry,
                "Entering _NalAmbriGetQuenbyFlashIdAndSize - using protected flash trial and "
                "error mechanism to detect the flash\n");
  *Size = kTrialFlashSize;
  NAL_STATUS status = NAL_RESOURCE_NOT_AVAILABLE;
  auto* words = static_cast<u16*>(NalAllocateMemory(kBufferWords * 2, __FILE__, __LINE__));
  if (words == nullptr) {
    *FlashId = 0xFFFF;
    *Size = 0;
    return status;
  }
  FillTestImage(Adapter, words);

  Write(Adapter, kEecd, Read(Adapter, kEecd) & ~kEecdBank1Valid);
  _NalAmbriFlashWriteEnable(Adapter);
  NalWriteFlash8(Adapter, kMarker, 0);
  NalDelayMilliseconds(100);
  NalWriteFlash8(Adapter, kBank1 + kMarker, 0);
  _NalAmbriFlashWriteDisable(Adapter);
  NalDelayMilliseconds(100);
  for (u32 i = 0; i < kBufferWords; i++) NalWriteShadowRam16(Adapter, i, words[i]);

  for (const Candidate& c : kCandidates) {
    *FlashId = c.Id;
    status = _NalAmbriFillAndCommitShadowRam(Adapter, c.DeviceErase, c.SectorErase, c.SectorSize,
                                             c.NotSst);
    if (status == NAL_SUCCESS) break;
  }
  if (status == NAL_SUCCESS) {
    status = ApplyPart(Adapter, *FlashId, kTrialFlashSize);
  } else {
    *FlashId = 0xFFFF;
    *Size = 0;
  }
  NalFreeMemory(words, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalAmbriIdFlashFromRegisterSet(NAL_ADAPTER_STRUCTURE* Adapter) {
  u16 id = 0;
  switch ((Read(Adapter, kFlop) >> 8) & 0xFF) {
    case 0x20:
      id = 0xBF00;
      break;
    case 0xD7:
      id = 0x9D00;
      break;
    case 0xDB:
      id = 0x2000;
      break;
    default:
      return NAL_FLASH_ID_UNKNOWN;
  }
  return ApplyPart(Adapter, id, kRegisterSetFlashSize);
}

NAL_STATUS _NalAmbriSetFlashOpcodesInRegisterSet(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kDebugOpcodes,
                "Entering _NalAmbriSetFlashOpcodesInRegisterSet - programming FLOP register\n");
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const NAL_FLASH_PART& part = Adapter->FlashInfo.Part;
  u32 flop = 0;
  if (mac == NAL_AMBRIK || mac == NAL_AMBRIL) {
    flop = ((part.FlashId >> 8) != 0xBF ? kFlopNotSst : 0) |
           (part.SmallSectorSize == 4096 ? kFlop4KbSectors : 0) |
           u32{part.SectorEraseOpcode} << 8 | part.ChipEraseOpcode;
  } else if (mac >= NAL_AMBRIY) {
    flop = u32{part.SectorEraseOpcode} << 8 | part.ChipEraseOpcode;
  } else {
    return NAL_SUCCESS;
  }
  Write(Adapter, kFlop, flop);
  NalDebugPrint(kDebugFlash, "Wrote 0x%08X to FLOP offset 0x%08X register\n", flop, kFlop);
  return NAL_SUCCESS;
}

// The FLOP-loading NVM words of AmbriL kept consistent with the identified
// part (a step of the checksum update).
void _NalAmbriCheckFlashOpcodeWords(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugNvm, "Checking and updating AmbriL flash OpCodes\n");
  NAL_FLASH_INFO flash = {};
  NalGetFlashInfo(Handle, &flash);
  const NAL_EEPROM_INFO* eeprom = NalGetEepromInfoPointer(Handle);
  if (eeprom == nullptr || eeprom->Type != 2) return;
  FixWord(Handle, kWordSectorOpcode, 0x00FF, static_cast<u16>(flash.Part.SectorEraseOpcode << 8),
          "  Fixing word 11h, was incorrect sector erase opcode.\n");
  const u32 sector = flash.Part.SmallSectorSize;
  if (sector == 256 || sector == 4096) {
    FixWord(Handle, kWordSectorSize, static_cast<u16>(~kSectorSizeBits),
            sector == 4096 ? kSectorSize4Kb : 0,
            "  Fixing word 12h, was incorrect sector erase size.\n");
  }
  FixWord(Handle, kWordSectorSize, 0xFFFF, kFlopFromNvm,
          "  Fixing word 12h, setting FLOP loaded from NVM.\n");
  FixWord(Handle, kWordHwNvmId, static_cast<u16>(~kHwNvmId), 0,
          "  Fixing word 15h, disabling HW NVM ID.\n");
}

NAL_STATUS _NalAmbriEraseFlashImageAmbriK(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NalAmbriMapAndIdFlash(adapter);
  const u32 eecd = Read(Handle, kEecd);
  const u16 id = adapter->FlashInfo.FlashId;
  if (id == nalids::kVendorId || !(eecd & kEecdFlashOwn)) return NAL_FLASH_WRITE_FAILED;
  if (id != 0x9D86 && id != 0xBF86 && id != 0x1F86) return _NalSerialFlashEraseEntireFlash(Handle);
  Write(Handle, kEecd, eecd & ~kEecdFlashWriteField);
  Write(Handle, kFla, Read(Handle, kFla) | kFlaEraseStart);
  NalDelayMilliseconds(3000);
  _NalAmbriFlashWriteDisable(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriEraseFlashImageAmbriL(NAL_ADAPTER_HANDLE Handle) {
  NAL_FLASH_INFO flash = {};
  NalGetFlashInfo(Handle, &flash);
  if (flash.FlashChipSize <= kNvmBanksBytes) return NAL_FLASH_DOES_NOT_EXIST;
  return _NalSpiEraseSectors(Handle, kNvmBanksBytes, flash.FlashChipSize - kNvmBanksBytes);
}

// The NVM banks (the first 8 KB) are read back and written again in front
// of the image. The size is compared with the room above them, so a size
// near 4 GB cannot wrap the sum.
NAL_STATUS _NalAmbriWriteFlashImageAmbriL(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                          void (*Progress)(u32 Percent)) {
  NAL_FLASH_INFO flash = {};
  NalGetFlashInfo(Handle, &flash);
  if (Image == nullptr || flash.FlashChipSize < kNvmBanksBytes ||
      ImageSize > flash.FlashChipSize - kNvmBanksBytes) {
    return NAL_FLASH_BAD_IMAGE;
  }
  const u32 total = ImageSize + kNvmBanksBytes;
  auto* buffer = static_cast<u8*>(NalAllocateMemory(total, __FILE__, __LINE__));
  if (buffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  for (u32 i = 0; i < kNvmBanksBytes; i++) NalReadFlash8(Handle, i, &buffer[i]);
  std::memcpy(buffer + kNvmBanksBytes, Image, ImageSize);
  const NAL_STATUS status = NalGenericWriteFlashImage(Handle, buffer, total, Progress);
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalAmbriEraseFlashImageAmbriY(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = NAL_FLASH_WRITE_FAILED;
  const u32 eecd = Read(Handle, kEecd);
  Write(Handle, kEecd, eecd & ~kEecdFlashWriteField);
  Write(Handle, kFla, kFlaEraseStart);
  for (u32 poll = 0; poll < kErasePolls; poll++) {
    if (!(Read(Handle, kFla) & kFlaEraseBusy)) {
      status = NAL_SUCCESS;
      break;
    }
    NalDelayMilliseconds(1);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugBusy,
                  "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  }
  Write(Handle, kEecd, eecd);
  return status;
}

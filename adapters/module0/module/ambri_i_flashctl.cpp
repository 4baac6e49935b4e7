// The chipset flash controller of the chipset-integrated models (NAL MAC
// types 50 to 60): the public flash accessors and erases over the hardware
// code's platform-flash cycles, and the controller's software-sequencing
// cycles (opcode menu, cycle control, status) for byte access, erases,
// write enable and identification by read-ID opcodes.
#include <algorithm>

#include "ambr_AmbriO.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflash.h"
#include "nalos.h"

namespace {

constexpr u32 kSector = 4096;
constexpr u32 kCycleStatus = 0x90;
constexpr u32 kPrefixOpcodes = 0x94;
constexpr u32 kOpcodeTypes = 0x96;
constexpr u32 kOpcodeMenu = 0x98;
constexpr u8 kSwInProgress = 0x01, kSwDone = 0x04, kSwError = 0x08;
constexpr u32 kCtrlGo = 0x0002, kCtrlAtomic = 0x0004, kCtrlPrefixIndex = 0x0008;
constexpr u32 kCtrlOpcodeShift = 4, kCtrlOpcodeMask = 0x0070;
constexpr u32 kCtrlCountShift = 8, kCtrlCountMask = 0x0300;
constexpr u32 kCtrlDataCycle = 0x4000;
constexpr u32 kIdlePolls = 5000;  // 1 us apart
constexpr u32 kBytePolls = 5000;
constexpr u32 kErasePolls = 15000000;
constexpr u16 kMenuTypes = 0xFA6F;
constexpr u8 kIdOpcodes[] = {0x90, 0xAB, 0x15, 0x9F, 0xFF};
constexpr u32 kDescriptorSignature = 0x0FF0A55A;
constexpr u32 kDebugFlash = 0x80000;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// The window the cycles use; mapped on first use when the open did not.
struct ambr_hw* WindowHw(NAL_ADAPTER_HANDLE Handle) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->flash_address == nullptr) NalAmbriMapAndIdFlash(AdapterOf(Handle));
  return hw->flash_address != nullptr ? hw : nullptr;
}

// AmbriU and later write the flash only in dwords: narrower writes merge
// into the dwords they touch (a program only clears bits, so the bytes
// written again unchanged stay as they are).
s32 WriteThroughDwords(struct ambr_hw* hw, u32 offset, const u8* bytes, u32 count) {
  for (u32 done = 0; done < count;) {
    const u32 at = offset + done;
    const u32 aligned = at & ~3u;
    u32 dword = 0;
    s32 status = ambr_read_flash_data32_AmbriO(hw, aligned, &dword);
    if (status != AMBR_SUCCESS) return status;
    for (u32 byte = at - aligned; byte < 4 && done < count; byte++, done++) {
      dword = (dword & ~(0xFFu << (8 * byte))) | u32{bytes[done]} << (8 * byte);
    }
    status = ambr_write_flash_data32_AmbriO(hw, aligned, dword);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

bool DwordOnly(const struct ambr_hw* hw) {
  return hw->mac.type >= ambr_AmbriU;
}

// ---- Software-sequencing helpers ----

u8* Base(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetHw(Handle)->flash_address;
}

// Runs one software-sequencing cycle; fields are the control bits to set
// (besides go) after the given mask was cleared.
NAL_STATUS RunRecipe(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Clear, u32 Set, u32 Polls) {
  NAL_STATUS status = _NalAmbriWaitFlashCycleIdle(Handle);
  if (status != NAL_SUCCESS) return status;
  u32 control = 0;
  status = _NalAmbriReadFlashCycleControl(Handle, &control);
  if (status != NAL_SUCCESS) return status;
  control = (control & ~Clear) | Set;
  ambr_write_flash_reg32(Handle, Base(Handle), AMBR_FLASH_ADDR, Address & 0x00FFFFFF);
  status = _NalAmbriWriteFlashCycleControl(Handle, control);
  if (status != NAL_SUCCESS) return status;
  return _NalAmbriRunFlashCycle(Handle, Polls);
}

u32 OpcodeIndex(u32 Index) {
  return Index << kCtrlOpcodeShift;
}
u32 Count(u32 Bytes) {
  return (Bytes - 1) << kCtrlCountShift;
}
constexpr u32 kRecipeFields =
    kCtrlAtomic | kCtrlPrefixIndex | kCtrlOpcodeMask | kCtrlCountMask | kCtrlDataCycle;

void ProgramMenu(NAL_ADAPTER_HANDLE Handle, u8 IdOpcode, u8 SectorErase, u8 BlockErase) {
  const u32 menu[2] = {0x04030201u, u32{0x05} | u32{IdOpcode} << 8 | u32{SectorErase} << 16 |
                                              u32{BlockErase} << 24};
  // Index 0 write status, 1 program, 2 read, 3 write disable, 4 read status,
  // 5 read ID, 6 sector erase, 7 block erase.
  _NalAmbriWriteFlashOpcodeMenu(Handle, menu);
  _NalAmbriWriteFlashOpcodeTypes(Handle, kMenuTypes);
}

}  // namespace

// ---- Public flash operations ----

NAL_STATUS _NalAmbriReadFlash8AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr || ambr_read_flash_byte_AmbriO(hw, Offset, Value) != AMBR_SUCCESS) {
    return NAL_FLASH_READ_FAILED;
  }
  return NAL_SUCCESS;
}

// Offsets are byte offsets of the NVM region: the 2-byte cycles are reached
// by byte offset, and a dword is two of them, at offset and offset + 2.
NAL_STATUS _NalAmbriReadFlash16AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr || ambr_read_flash_data_AmbriO(hw, Offset, 2, Value) != AMBR_SUCCESS) {
    return NAL_FLASH_READ_FAILED;
  }
  return NAL_SUCCESS;
}

// A failing first half is the result: the second read does not hide it.
NAL_STATUS _NalAmbriReadFlash32AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_READ_FAILED;
  u16 low = 0, high = 0;
  if (ambr_read_flash_data_AmbriO(hw, Offset, 2, &low) != AMBR_SUCCESS ||
      ambr_read_flash_data_AmbriO(hw, Offset + 2, 2, &high) != AMBR_SUCCESS) {
    return NAL_FLASH_READ_FAILED;
  }
  *Value = u32{high} << 16 | low;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlash8AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_WRITE_FAILED;
  const s32 status = DwordOnly(hw) ? WriteThroughDwords(hw, Offset, &Value, 1)
                                   : ambr_write_flash_byte_AmbriO(hw, Offset, Value);
  return status == AMBR_SUCCESS ? NAL_SUCCESS : NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalAmbriWriteFlash16AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_WRITE_FAILED;
  const u8 bytes[2] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8)};
  const s32 status = DwordOnly(hw) ? WriteThroughDwords(hw, Offset, bytes, 2)
                                   : ambr_write_flash_data_AmbriO(hw, Offset, 2, Value);
  return status == AMBR_SUCCESS ? NAL_SUCCESS : NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalAmbriWriteFlash32AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_WRITE_FAILED;
  s32 status = AMBR_SUCCESS;
  if (DwordOnly(hw)) {
    const u8 bytes[4] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8),
                         static_cast<u8>(Value >> 16), static_cast<u8>(Value >> 24)};
    status = WriteThroughDwords(hw, Offset, bytes, 4);
  } else {
    status = ambr_write_flash_data_AmbriO(hw, Offset, 2, static_cast<u16>(Value));
    if (status == AMBR_SUCCESS) {
      status = ambr_write_flash_data_AmbriO(hw, Offset + 2, 2, static_cast<u16>(Value >> 16));
    }
  }
  return status == AMBR_SUCCESS ? NAL_SUCCESS : NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalAmbriEraseFlashImageAmbriO(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_WRITE_FAILED;
  const s32 first = ambr_erase_flash_bank_AmbriO(hw, 0);
  const s32 second = ambr_erase_flash_bank_AmbriO(hw, 1);
  return first == AMBR_SUCCESS && second == AMBR_SUCCESS ? NAL_SUCCESS : NAL_FLASH_WRITE_FAILED;
}

// Only the region asked is erased: the 4 KB sectors from the one holding
// Offset to the one holding its last byte, a bank the region covers whole
// through the bank erase, the rest by erase blocks.
NAL_STATUS _NalAmbriEraseFlashRegionAmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct ambr_hw* hw = WindowHw(Handle);
  if (hw == nullptr) return NAL_FLASH_WRITE_FAILED;
  const u64 start = Offset & ~u64{kSector - 1};
  const u64 end = (u64{Offset} + Size + kSector - 1) & ~u64{kSector - 1};
  if (end > adapter->FlashInfo.FlashSize || Size == 0) return NAL_INVALID_PARAMETER;
  const u64 bank_bytes = 2 * u64{hw->nvm.flash_bank_size};
  for (u32 bank = 0; bank < 2; bank++) {
    const u64 bank_start = bank * bank_bytes;
    const u64 bank_end = bank_start + bank_bytes;
    const u64 from = std::max(start, bank_start);
    const u64 to = std::min(end, bank_end);
    if (from >= to) continue;
    const s32 status = from == bank_start && to == bank_end
                           ? ambr_erase_flash_bank_AmbriO(hw, bank)
                           : ambr_erase_flash_range_AmbriO(hw, static_cast<u32>(from),
                                                           static_cast<u32>(to - from));
    if (status != AMBR_SUCCESS) return NAL_FLASH_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- Software sequencing: registers ----

NAL_STATUS _NalAmbriReadFlashCycleStatus(NAL_ADAPTER_HANDLE Handle, u8* Status) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Status == nullptr) return NAL_INVALID_PARAMETER;
  *Status = ambr_read_flash_reg8(Handle, Base(Handle), kCycleStatus);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlashCycleStatus(NAL_ADAPTER_HANDLE Handle, u8 Status) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  ambr_write_flash_reg8(Handle, Base(Handle), kCycleStatus, Status);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadFlashCycleControl(NAL_ADAPTER_HANDLE Handle, u32* Control) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Control == nullptr) return NAL_INVALID_PARAMETER;
  *Control = ambr_read_flash_reg32(Handle, Base(Handle), kCycleStatus) >> 8;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlashCycleControl(NAL_ADAPTER_HANDLE Handle, u32 Control) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  ambr_write_flash_reg32(Handle, Base(Handle), kCycleStatus, Control << 8);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlashOpcodeTypes(NAL_ADAPTER_HANDLE Handle, u16 Types) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  ambr_write_flash_reg16(Handle, Base(Handle), kOpcodeTypes, Types);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlashOpcodeMenu(NAL_ADAPTER_HANDLE Handle, const u32 Menu[2]) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Menu == nullptr) return NAL_INVALID_PARAMETER;
  ambr_write_flash_reg32(Handle, Base(Handle), kOpcodeMenu, Menu[0]);
  ambr_write_flash_reg32(Handle, Base(Handle), kOpcodeMenu + 4, Menu[1]);
  return NAL_SUCCESS;
}

// ---- Software sequencing: cycles ----

NAL_STATUS _NalAmbriWaitFlashCycleIdle(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u8 status = 0;
  _NalAmbriReadFlashCycleStatus(Handle, &status);
  bool idle = (status & kSwError) != 0;
  for (u32 i = 0; !idle && i < kIdlePolls; i++) {
    if (!(status & kSwInProgress)) {
      idle = true;
      break;
    }
    NalDelayMicroseconds(1);
    _NalAmbriReadFlashCycleStatus(Handle, &status);
  }
  if (!idle) return NAL_TIMEOUT_ERROR;
  _NalAmbriWriteFlashCycleStatus(Handle, static_cast<u8>(status | kSwDone | kSwError));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriRunFlashCycle(NAL_ADAPTER_HANDLE Handle, u32 Polls) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 control = 0;
  NAL_STATUS status = _NalAmbriReadFlashCycleControl(Handle, &control);
  if (status != NAL_SUCCESS) return status;
  _NalAmbriWriteFlashCycleControl(Handle, control | kCtrlGo);
  for (u32 i = 0; i < Polls; i++) {
    u8 cycle = 0;
    _NalAmbriReadFlashCycleStatus(Handle, &cycle);
    if (cycle & kSwError) return NAL_HARDWARE_FAILURE;
    if (cycle & kSwDone) return NAL_SUCCESS;
    NalDelayMicroseconds(1);
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAmbriReadFlashByteByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = RunRecipe(Handle, Offset, kRecipeFields,
                                      OpcodeIndex(2) | Count(1) | kCtrlDataCycle, kBytePolls);
  if (status == NAL_SUCCESS) {
    *Value = static_cast<u8>(ambr_read_flash_reg32(Handle, Base(Handle), AMBR_FLASH_DATA));
  }
  return status;
}

NAL_STATUS _NalAmbriWriteFlashByteByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  ambr_write_flash_reg32(Handle, Base(Handle), AMBR_FLASH_DATA, Value);
  return RunRecipe(Handle, Offset, kRecipeFields,
                   OpcodeIndex(1) | Count(1) | kCtrlDataCycle | kCtrlAtomic, kBytePolls);
}

NAL_STATUS _NalAmbriUnprotectSstFlash(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u8 status = 0;
  _NalAmbriReadFlashCycleStatus(Handle, &status);
  if (!(status & (kSwDone | kSwError))) return NAL_SUCCESS;
  NalDelayMilliseconds(1);
  ambr_write_flash_reg32(Handle, Base(Handle), AMBR_FLASH_DATA, status & 0x32);
  return RunRecipe(Handle, 0, kRecipeFields,
                   OpcodeIndex(0) | Count(1) | kCtrlDataCycle | kCtrlAtomic | kCtrlPrefixIndex,
                   kBytePolls);
}

NAL_STATUS _NalAmbriFlashWriteEnableByCycle(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if ((AdapterOf(Handle)->FlashInfo.Part.FlashId >> 8) == 0xBF) {
    return _NalAmbriUnprotectSstFlash(Handle);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriFlashWriteDisableByCycle(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return RunRecipe(Handle, 0, kCtrlOpcodeMask | kCtrlCountMask | kCtrlDataCycle, OpcodeIndex(3),
                   kBytePolls);
}

// A part description without a block size cannot be erased by blocks.
NAL_STATUS _NalAmbriEraseFlashByCycle(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_FLASH_PART& part = AdapterOf(Handle)->FlashInfo.Part;
  if (part.LargeBlockSize == 0) return NAL_INVALID_PARAMETER;
  const u32 blocks = part.FlashSize / part.LargeBlockSize;
  for (u32 i = 0; i < blocks; i++) {
    NAL_STATUS status = RunRecipe(
        Handle, i * part.LargeBlockSize, kCtrlOpcodeMask | kCtrlCountMask | kCtrlDataCycle | kCtrlAtomic | kCtrlPrefixIndex,
        OpcodeIndex(7) | kCtrlAtomic, kErasePolls);
    if (status == NAL_SUCCESS) status = _NalAmbriWaitFlashCycleIdle(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriEraseFlashRegionByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  _NalAmbriUnprotectSstFlash(Handle);
  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;
  const u64 end = u64{Offset} + Size;
  for (u64 at = Offset; at < end; at += kSector) {
    status = RunRecipe(Handle, static_cast<u32>(at),
                       kCtrlOpcodeMask | kCtrlDataCycle | kCtrlAtomic | kCtrlPrefixIndex,
                       OpcodeIndex(6) | kCtrlAtomic, kErasePolls);
    if (status != NAL_SUCCESS) return status;
  }
  return status;
}

// The JEDEC answer's first two bytes; an answer of two equal bytes (an SST
// part repeating its maker) is that maker's 0xEF form.
NAL_STATUS _NalAmbriReadFlashIdViaController(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (FlashId == nullptr) return NAL_INVALID_PARAMETER;
  if (_NalAmbriGetHw(Handle)->flash_address == nullptr) return NAL_FLASH_DOES_NOT_EXIST;
  const NAL_STATUS status = RunRecipe(Handle, 0, kRecipeFields,
                                      OpcodeIndex(5) | Count(3) | kCtrlDataCycle, kBytePolls);
  if (status != NAL_SUCCESS) return status;
  const u32 data = ambr_read_flash_reg32(Handle, Base(Handle), AMBR_FLASH_DATA);
  u16 id = static_cast<u16>((data & 0xFF) << 8 | ((data >> 8) & 0xFF));
  if (id != 0 && (id >> 8) == (id & 0xFF)) id = static_cast<u16>(0xEF00 | (id & 0xFF));
  *FlashId = id;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriIdFlashByOpcodes(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!NalAmbriIsChipsetMac(adapter->MacType) || Base(Handle) == nullptr) {
    return NAL_FLASH_BAD_IMAGE;
  }
  NAL_FLASH_PART* part = nullptr;
  u16 id = 0;
  u8 id_opcode = 0;
  bool found = false;
  for (u8 opcode : kIdOpcodes) {
    if (opcode == 0xFF) break;
    id_opcode = opcode;
    ProgramMenu(Handle, opcode, 0, 0);
    if (_NalAmbriReadFlashIdViaController(Handle, &id) != NAL_SUCCESS) continue;
    // Any id the core takes for a flash stops the search; one the part
    // table does not hold gets the generic part (and the 64 KB default).
    if (id != 0 && id != 0xFFFF && NalGetFlashSizeFromId(id, nullptr) == NAL_SUCCESS) {
      found = true;
      break;
    }
    NalDebugPrint(kDebugFlash, "FlashId 0x%04x is not recognized, trying another method to ID\n",
                  id);
  }
  if (!found) return NAL_FLASH_BAD_IMAGE;
  u16 lookup = id;
  _NalLookupFlashPartById(&lookup, &part);
  // The part is applied with its row's size (the core takes the size given).
  _NalSetFlashPartInfo(adapter, part, part->FlashSize);
  NAL_FLASH_INFO& flash = adapter->FlashInfo;
  ProgramMenu(Handle, id_opcode, flash.Part.SectorEraseOpcode, flash.Part.BlockEraseOpcode);
  ambr_write_flash_reg16(Handle, Base(Handle), kPrefixOpcodes, flash.Part.EnablePair);
  if (flash.Part.FlashSize == 0) {
    NalDebugPrint(kDebugFlash, "Flash 0x%04x not in table, setting size to 64k default\n", id);
    flash.Part.FlashSize = 0x10000;
  }
  return NAL_SUCCESS;
}

void _NalAmbriInstallSwSequencingFlashRoutines(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_INTERFACE& ops = AdapterOf(Handle)->NalInterface;
  ops.WriteFlash8 = _NalAmbriWriteFlashByteByCycle;
  ops.ReadFlash8 = _NalAmbriReadFlashByteByCycle;
  ops.EraseFlashImage = _NalAmbriEraseFlashByCycle;
  ops.EraseFlashRegion = _NalAmbriEraseFlashRegionByCycle;
  ops.FlashWriteEnable = _NalAmbriFlashWriteEnableByCycle;
  ops.FlashWriteDisable = _NalAmbriFlashWriteDisableByCycle;
}

NAL_STATUS _NalAmbriSizeFlashFromDescriptor(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Base(Handle) == nullptr) return NAL_FLASH_BAD_IMAGE;
  const u16 hw_status = ambr_read_flash_reg16(Handle, Base(Handle), AMBR_FLASH_STATUS);
  if (!(hw_status & AMBR_FLASH_STATUS_DESCRIPTOR_VALID)) {
    _NalAmbriInstallSwSequencingFlashRoutines(Handle);
  }
  u8 bytes[4] = {};
  for (u32 i = 0; i < 4; i++) {
    if (NalReadFlash8(Handle, i, &bytes[i]) != NAL_SUCCESS) return NAL_FLASH_BAD_IMAGE;
  }
  const u32 signature =
      bytes[0] | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
  if (signature != kDescriptorSignature) return NAL_FLASH_BAD_IMAGE;
  u8 section = 0, component = 0;
  if (NalReadFlash8(Handle, 4, &section) != NAL_SUCCESS ||
      NalReadFlash8(Handle, 5, &component) != NAL_SUCCESS) {
    return NAL_FLASH_BAD_IMAGE;
  }
  u8 first = 0;
  for (u32 i = 0; i < 3; i++) {
    u8 byte = 0;
    if (NalReadFlash8(Handle, u32{section} * 16 + i, &byte) != NAL_SUCCESS) {
      return NAL_FLASH_BAD_IMAGE;
    }
    if (i == 0) first = byte;
  }
  const u32 size = 0x80000u << (first & 7);
  NAL_FLASH_INFO& flash = AdapterOf(Handle)->FlashInfo;
  flash.FlashSize = size;
  flash.FlashChipSize = size;
  flash.Part.FlashSize = size;
  return NAL_SUCCESS;
}

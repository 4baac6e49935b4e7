// Bit-banged serial flash: SPI frames driven bit by bit through the clock,
// chip-select, data-out and data-in bits of the adapter's flash registers,
// the commands built on them, the erases and the chip identification.
#include "nalflashserial.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u8 kCmdWriteStatus = 0x01;
constexpr u8 kCmdByteWrite = 0x02;
constexpr u8 kCmdRead = 0x03;
constexpr u8 kCmdWriteDisable = 0x04;
constexpr u8 kCmdReadStatus = 0x05;
constexpr u8 kCmdWriteEnable = 0x06;
constexpr u8 kCmdEnableWriteStatus = 0x50;
constexpr u8 kCmdJedecId = 0x9F;
constexpr u8 kLegacyIdCommands[3] = {0x90, 0xAB, 0x15};

constexpr u8 kStatusBusy = 0x01;
constexpr u8 kStatusUnprotected = 0x02;
constexpr u8 kStatusProtected = 0xBE;

constexpr u32 kChipErasePolls = 600;
constexpr u32 kSectorErasePolls = 100;
constexpr u32 kErasePollMs = 100;
constexpr u32 kProgressEveryBytes = 50;

NAL_FLASH_INFO& Flash(NAL_ADAPTER_STRUCTURE* Adapter) {
  return Adapter->FlashInfo;
}

NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

void BeforeAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Flash(Adapter).BeforeAccess != nullptr) Flash(Adapter).BeforeAccess(Adapter);
}

void AfterAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Flash(Adapter).AfterAccess != nullptr) Flash(Adapter).AfterAccess(Adapter);
}

// Read-modify-write of a whole register: set or clear Mask; any other Level
// writes the register back unchanged.
void SetBits(NAL_ADAPTER_STRUCTURE* Adapter, u32 Register, u32 Mask, u32 Level) {
  u32 value = 0;
  NalReadMacRegister32(Adapter, Register, &value);
  if (Level == 1) {
    value |= Mask;
  } else if (Level == 0) {
    value &= ~Mask;
  }
  NalWriteMacRegister32(Adapter, Register, value);
}

void Select(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalSerialFlashSetChipSelect(Adapter, 0);
}

void Deselect(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalSerialFlashSetChipSelect(Adapter, 1);
}

// One reply byte, MSB first. The chip drives the first bit of a reply as
// soon as the command's last bit is clocked out, so that bit is sampled
// without a clock pulse; every later bit takes one pulse.
u8 ShiftInByte(NAL_ADAPTER_STRUCTURE* Adapter, bool FirstOfReply) {
  u8 byte = 0;
  for (int bit = 0; bit < 8; bit++) {
    const u32 in = (bit == 0 && FirstOfReply) ? _NalSerialFlashGetDataIn(Adapter)
                                              : _NalSerialFlashShiftInBit(Adapter);
    byte = static_cast<u8>(byte << 1 | (in & 1));
  }
  return byte;
}

// A frame of its own holding one command byte.
void SendCommand(NAL_ADAPTER_STRUCTURE* Adapter, u8 Command) {
  Select(Adapter);
  _NalSerialFlashShiftOutByte(Adapter, Command);
  Deselect(Adapter);
}

u8 ReadByteAt(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset) {
  Select(Adapter);
  _NalSerialFlashShiftOutByte(Adapter, kCmdRead);
  _NalSerialFlashShiftOutAddress(Adapter, Offset & 0xFFFFFF);
  const u8 value = ShiftInByte(Adapter, true);
  Deselect(Adapter);
  return value;
}

// Erase commands over [Offset, Offset + Size), one per Step, each followed
// by a busy poll. The end is computed in 64 bits so that a region at the top
// of the address space neither wraps nor loops.
NAL_STATUS EraseLoop(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset, u32 Size, u8 Opcode, u32 Step) {
  // A part without an erase size gives no step to advance by.
  if (Step == 0) return NAL_TIMEOUT_ERROR;
  NAL_STATUS status = NAL_TIMEOUT_ERROR;
  const u64 end = static_cast<u64>(Offset) + Size;
  for (u64 address = Offset; address < end; address += Step) {
    const u32 a = static_cast<u32>(address);
    NalDebugPrint(0x80000, "Erasing Sector cmd(%x) range %d-%d\n", Opcode, a, a + Step);
    _NalSerialFlashWriteEnable(Adapter);
    Select(Adapter);
    _NalSerialFlashShiftOutByte(Adapter, Opcode);
    _NalSerialFlashShiftOutAddress(Adapter, a & 0xFFFFFF);
    Deselect(Adapter);
    bool idle = false;
    for (u32 poll = 0; poll < kSectorErasePolls && !idle; poll++) {
      NalDelayMilliseconds(kErasePollMs);
      idle = (_NalSerialFlashReadStatusRegister(Adapter) & kStatusBusy) == 0;
    }
    if (!idle) {
      NalDebugPrint(0x880000, "Timeout error on erase\n");
      return NAL_TIMEOUT_ERROR;
    }
    status = NAL_SUCCESS;
    NalDebugPrint(0x80000, "Status Register = %08X\n", _NalSerialFlashReadStatusRegister(Adapter));
  }
  return status;
}

// The id a failed identification leaves to be recorded, when it is one.
bool IsRecordableId(u16 FlashId) {
  return FlashId != 0 && FlashId != 0xFE && FlashId != 0xFFFF;
}

}  // namespace

// ---- Line primitives ----

void _NalSerialFlashRaiseClock(NAL_ADAPTER_STRUCTURE* Adapter) {
  SetBits(Adapter, Flash(Adapter).ControlRegister, Flash(Adapter).ClockMask, 1);
  NalDelayMicroseconds(1);
}

void _NalSerialFlashLowerClock(NAL_ADAPTER_STRUCTURE* Adapter) {
  SetBits(Adapter, Flash(Adapter).ControlRegister, Flash(Adapter).ClockMask, 0);
  NalDelayMicroseconds(1);
}

void _NalSerialFlashSetChipSelect(NAL_ADAPTER_STRUCTURE* Adapter, u32 Level) {
  SetBits(Adapter, Flash(Adapter).ControlRegister, Flash(Adapter).ChipSelectMask, Level);
}

void _NalSerialFlashSetDataOut(NAL_ADAPTER_STRUCTURE* Adapter, u8 Level) {
  SetBits(Adapter, Flash(Adapter).DataRegister, Flash(Adapter).DataOutMask, Level);
}

u32 _NalSerialFlashGetDataIn(NAL_ADAPTER_STRUCTURE* Adapter) {
  u32 value = 0;
  NalReadMacRegister32(Adapter, Flash(Adapter).DataRegister, &value);
  return (value & Flash(Adapter).DataInMask) >> Flash(Adapter).DataInShift;
}

void _NalSerialFlashShiftOutBit(NAL_ADAPTER_STRUCTURE* Adapter, u8 Bit) {
  _NalSerialFlashSetDataOut(Adapter, Bit);
  _NalSerialFlashRaiseClock(Adapter);
  _NalSerialFlashLowerClock(Adapter);
}

u8 _NalSerialFlashShiftInBit(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalSerialFlashRaiseClock(Adapter);
  _NalSerialFlashLowerClock(Adapter);
  return static_cast<u8>(_NalSerialFlashGetDataIn(Adapter));
}

void _NalSerialFlashShiftOutByte(NAL_ADAPTER_STRUCTURE* Adapter, u8 Byte) {
  for (int bit = 7; bit >= 0; bit--) _NalSerialFlashShiftOutBit(Adapter, (Byte >> bit) & 1);
}

void _NalSerialFlashShiftOutAddress(NAL_ADAPTER_STRUCTURE* Adapter, u32 Address) {
  _NalSerialFlashShiftOutByte(Adapter, static_cast<u8>(Address >> 16));
  _NalSerialFlashShiftOutByte(Adapter, static_cast<u8>(Address >> 8));
  _NalSerialFlashShiftOutByte(Adapter, static_cast<u8>(Address));
}

// ---- Commands ----

u8 _NalSerialFlashReadStatusRegister(NAL_ADAPTER_STRUCTURE* Adapter) {
  Select(Adapter);
  _NalSerialFlashShiftOutByte(Adapter, kCmdReadStatus);
  const u8 status = ShiftInByte(Adapter, true);
  Deselect(Adapter);
  return status;
}

void _NalSerialFlashWriteEnable(NAL_ADAPTER_STRUCTURE* Adapter) {
  SendCommand(Adapter, kCmdWriteEnable);
  SendCommand(Adapter, kCmdWriteEnable);
}

void _NalSerialFlashWriteDisable(NAL_ADAPTER_STRUCTURE* Adapter) {
  SendCommand(Adapter, kCmdWriteDisable);
}

NAL_STATUS _NalSerialFlashRead8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  *Value = 0;
  BeforeAccess(adapter);
  *Value = ReadByteAt(adapter, Offset);
  AfterAccess(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalSerialFlashRead16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 low = 0;
  u8 high = 0;
  _NalSerialFlashRead8(Handle, Offset, &low);
  const NAL_STATUS status = _NalSerialFlashRead8(Handle, Offset + 1, &high);
  *Value = static_cast<u16>(high << 8 | low);
  return status;
}

NAL_STATUS _NalSerialFlashRead32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u16 low = 0;
  u16 high = 0;
  _NalSerialFlashRead16(Handle, Offset, &low);
  const NAL_STATUS status = _NalSerialFlashRead16(Handle, Offset + 2, &high);
  *Value = static_cast<u32>(high) << 16 | low;
  return status;
}

NAL_STATUS _NalSerialFlashWrite8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  Select(adapter);
  _NalSerialFlashShiftOutByte(adapter, kCmdByteWrite);
  _NalSerialFlashShiftOutAddress(adapter, Offset & 0xFFFFFF);
  _NalSerialFlashShiftOutByte(adapter, Value);
  Deselect(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalSerialFlashWrite16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  _NalSerialFlashWrite8(Handle, Offset, static_cast<u8>(Value));
  return _NalSerialFlashWrite8(Handle, Offset + 1, static_cast<u8>(Value >> 8));
}

NAL_STATUS _NalSerialFlashWrite32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < 4; i++) {
    status = _NalSerialFlashWrite8(Handle, Offset + i, static_cast<u8>(Value >> (8 * i)));
  }
  return status;
}

NAL_STATUS _NalSerialFlashWriteStatusRegister(NAL_ADAPTER_HANDLE Handle, u8 Unprotect) {
  NalDebugPrint(0x10200, "Entering _NalSerialFlashWriteStatusRegister - writing status register\n");
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  BeforeAccess(adapter);
  const bool aai = Flash(adapter).Part.WriteStrategy == NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM;
  SendCommand(adapter, aai ? kCmdEnableWriteStatus : kCmdWriteEnable);
  Select(adapter);
  _NalSerialFlashShiftOutByte(adapter, kCmdWriteStatus);
  _NalSerialFlashShiftOutByte(adapter, Unprotect == 1 ? kStatusUnprotected : kStatusProtected);
  Deselect(adapter);
  AfterAccess(adapter);
  return NAL_SUCCESS;
}

// ---- Erases ----

NAL_STATUS _NalSerialFlashEraseEntireFlash(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  const u8 chip_erase = Flash(adapter).Part.ChipEraseOpcode;
  // Without a chip erase opcode the erase goes by sectors, which for a part
  // that is not identified would come back here through the image erase.
  if (chip_erase == 0 && Flash(adapter).Identified != 1) return NAL_FLASH_DOES_NOT_EXIST;
  BeforeAccess(adapter);
  _NalSerialFlashWriteEnable(adapter);
  Select(adapter);
  if (chip_erase != 0) {
    _NalSerialFlashShiftOutByte(adapter, chip_erase);
  } else {
    _NalSerialFlashEraseForImage(Handle, Flash(adapter).Part.FlashSize);
  }
  Deselect(adapter);
  bool idle = false;
  for (u32 poll = 0; poll < kChipErasePolls && !idle; poll++) {
    NalDelayMilliseconds(kErasePollMs);
    idle = (_NalSerialFlashReadStatusRegister(adapter) & kStatusBusy) == 0;
  }
  AfterAccess(adapter);
  return idle ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalSerialFlashEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  return _NalSpiEraseSectors(Handle, Offset, Size);
}

NAL_STATUS _NalSpiEraseSectors(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_TIMEOUT_ERROR;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  const NAL_FLASH_PART& part = Flash(adapter).Part;
  const bool small = part.SmallSectorSize != 0;
  const u32 step = small ? part.SmallSectorSize : part.LargeBlockSize;
  const u8 opcode = small ? part.SectorEraseOpcode : part.BlockEraseOpcode;
  BeforeAccess(adapter);
  const NAL_STATUS status = EraseLoop(adapter, Offset, Size, opcode, step);
  AfterAccess(adapter);
  return status;
}

NAL_STATUS _NalSerialFlashEraseForImage(NAL_ADAPTER_HANDLE Handle, u32 Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  if (Flash(adapter).Identified != 1) {
    auto erase = adapter->NalInterface.EraseFlashImage;
    return erase != nullptr ? erase(Handle) : NAL_NOT_IMPLEMENTED;
  }
  const NAL_FLASH_PART& part = Flash(adapter).Part;
  const bool small =
      part.SectorEraseOpcode != 0 && (part.BlockEraseOpcode == 0 || Size <= part.SmallSectorSize);
  NalDebugPrint(0x80000, small ? "Running small sector erase\n" : "Running large sector erase\n");
  BeforeAccess(adapter);
  const NAL_STATUS status =
      small ? _NalSpiEraseRange(adapter, Size, part.SectorEraseOpcode, part.SmallSectorSize)
            : _NalSpiEraseRange(adapter, Size, part.BlockEraseOpcode, part.LargeBlockSize);
  AfterAccess(adapter);
  return status;
}

NAL_STATUS _NalSpiEraseRange(NAL_ADAPTER_STRUCTURE* Adapter, u32 Size, u8 Opcode, u32 Step) {
  return EraseLoop(Adapter, 0, Size, Opcode, Step);
}

// ---- Bulk read ----

NAL_STATUS _NalSerialFlashReadBlock(NAL_ADAPTER_HANDLE Handle, u32 Count, u8* Buffer, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress, u32 BasePercent) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  BeforeAccess(adapter);
  Select(adapter);
  _NalSerialFlashShiftOutByte(adapter, kCmdRead);
  _NalSerialFlashShiftOutAddress(adapter, Offset & 0xFFFFFF);
  for (u32 i = 0; i < Count; i++) {
    Buffer[i] = ShiftInByte(adapter, i == 0);
    if (Progress != nullptr && i != 0 && i % kProgressEveryBytes == 0) {
      Progress(static_cast<u8>((100 - BasePercent) * static_cast<u64>(i) / Count + BasePercent));
    }
  }
  Deselect(adapter);
  AfterAccess(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalSerialFlashReadBlock(NAL_ADAPTER_HANDLE Handle, u32 Count, u8* Buffer) {
  return _NalSerialFlashReadBlock(Handle, Count, Buffer, 0, nullptr, 0);
}

// ---- Identification ----

BOOLEAN _NalSerialFlashReadJedecId(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size, u16* FlashId,
                                   NAL_FLASH_PART** Part) {
  if (Adapter == nullptr || Size == nullptr || FlashId == nullptr || Part == nullptr) return FALSE;
  BeforeAccess(Adapter);
  Select(Adapter);
  _NalSerialFlashShiftOutByte(Adapter, kCmdJedecId);
  const u8 manufacturer = ShiftInByte(Adapter, true);
  const u8 memory_type = ShiftInByte(Adapter, false);
  const u8 capacity = ShiftInByte(Adapter, false);
  Deselect(Adapter);
  AfterAccess(Adapter);

  *FlashId = static_cast<u16>(manufacturer << 8 | memory_type);
  BOOLEAN found = _NalLookupFlashPartById(FlashId, Part);
  // One family id covers several sizes: the capacity code picks the row.
  if (found && *FlashId == 0x2020) {
    if (capacity == 0x10) {
      *FlashId = 0x20FC;
    } else if (capacity == 0x11) {
      *FlashId = 0x20FD;
    } else if (capacity >= 0x12 && capacity <= 0x17) {
      *FlashId = 0x20FE;
    }
    found = _NalLookupFlashPartById(FlashId, Part);
  }
  if (found && *FlashId == 0x2080 && capacity == 0x15) {
    *FlashId = 0x20FB;
    found = _NalLookupFlashPartById(FlashId, Part);
  }
  if ((*Part)->FlashSize != 0) {
    *Size = (*Part)->FlashSize;
  } else if (manufacturer == 0x1F) {
    *Size = static_cast<u32>(capacity) << 17;
  } else {
    // A code beyond the 32-bit range (an absent chip reads 0xFF) names no size.
    *Size = capacity < 32 ? 1u << capacity : 0;
  }
  return found;
}

BOOLEAN _NalSerialFlashReadLegacyId(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size, u16* FlashId,
                                    NAL_FLASH_PART** Part) {
  if (Adapter == nullptr || Size == nullptr || FlashId == nullptr || Part == nullptr) return FALSE;
  BOOLEAN found = FALSE;
  BeforeAccess(Adapter);
  for (const u8 command : kLegacyIdCommands) {
    Select(Adapter);
    _NalSerialFlashShiftOutByte(Adapter, command);
    if (command != 0x15) _NalSerialFlashShiftOutAddress(Adapter, 0);
    const u8 first = ShiftInByte(Adapter, true);
    const u8 second = ShiftInByte(Adapter, false);
    Deselect(Adapter);
    if (found) continue;
    u16 id = static_cast<u16>(first << 8 | second);
    NAL_FLASH_PART* part = nullptr;
    const BOOLEAN hit = _NalLookupFlashPartById(&id, &part);
    *FlashId = id;
    *Part = part;
    if (hit && id != NAL_FLASH_ID_GENERIC) {
      *Size = part->FlashSize;
      found = TRUE;
    }
  }
  AfterAccess(Adapter);
  AfterAccess(Adapter);
  return found;
}

NAL_STATUS _NalGenericIdentifyFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return NAL_FLASH_DOES_NOT_EXIST;
  u32 size = 0;
  u16 jedec_id = 0;
  NAL_FLASH_PART* part = nullptr;
  if (_NalSerialFlashReadJedecId(Adapter, &size, &jedec_id, &part)) {
    _NalSetFlashPartInfo(Adapter, part, size);
    return NAL_SUCCESS;
  }
  u16 legacy_id = 0;
  if (_NalSerialFlashReadLegacyId(Adapter, &size, &legacy_id, &part)) {
    _NalSetFlashPartInfo(Adapter, part, size);
    return NAL_SUCCESS;
  }
  const u16 id = IsRecordableId(jedec_id) ? jedec_id : legacy_id;
  if (IsRecordableId(id)) {
    Flash(Adapter).FlashId = id;
    Flash(Adapter).Part.FlashId = id;
  }
  return NAL_FLASH_DOES_NOT_EXIST;
}

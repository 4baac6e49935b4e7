// The Elvo flash: one controller command at a time through the window's
// flash command and data registers, over a 1 MiB serial NOR part.
#include "elvo_flash.h"

#include "elvo_i.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr char kElvoFlashPartName[] = "Numonyx M25P080";

bool IsAcceptedOpcode(u32 Opcode) {
  switch (Opcode) {
    case NAL_ELVO_FLASH_OP_WRITE_STATUS:
    case NAL_ELVO_FLASH_OP_PAGE_PROGRAM:
    case NAL_ELVO_FLASH_OP_READ_STATUS:
    case NAL_ELVO_FLASH_OP_WRITE_ENABLE:
    case NAL_ELVO_FLASH_OP_FAST_READ:
    case NAL_ELVO_FLASH_OP_CHIP_ERASE:
    case NAL_ELVO_FLASH_OP_BLOCK_ERASE:
      return true;
    default:
      return false;
  }
}

NAL_STATUS WriteEnable(NAL_ADAPTER_HANDLE Handle) {
  const NAL_STATUS status = _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_WRITE_ENABLE, 0);
  if (status != NAL_SUCCESS) NalDebugPrint(NAL_DEBUG_FLASH, "Failed to enable flash for write\n");
  return status;
}

// Walks a whole image in at most 100 steps; Transfer (flash offset, words)
// moves one step. The image starts at flash offset 0; a last 1 to 3 bytes
// beyond a multiple of 4 are not transferred.
template <typename Transfer>
NAL_STATUS StepImage(u32 Total, NAL_FLASH_PROGRESS_CALLBACK Progress, Transfer transfer) {
  const u32 words = Total / 4;
  u32 chunk = words / 100;
  u32 steps = 100;
  if (chunk == 0) {
    chunk = 1;
    steps = words;
  }
  u32 done = 0;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 remaining = steps; remaining >= 1; remaining--) {
    if (steps == 100 && remaining == 1) chunk = (Total - done) / 4;
    status = transfer(done, chunk);
    if (status != NAL_SUCCESS) return status;
    done += 4 * chunk;
    if (Progress != nullptr) Progress((100 - remaining) & 0xFF);
  }
  return status;
}

}  // namespace

NAL_STATUS _NalElvoWaitFlashCommandIdle(NAL_ADAPTER_HANDLE Handle, u32 Polls) {
  for (u32 i = 0; i < Polls; i++) {
    u32 value = 0;
    NalReadMacRegister32(Handle, NAL_ELVO_FLASH_COMMAND, &value);
    if ((value & NAL_ELVO_FLASH_BUSY) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(1);
  }
  NalDebugPrint(NAL_DEBUG_FLASH, "Flash command register busy timeout. Fatal flash controller error\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalElvoIssueFlashCommand(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u32 Address,
                                     u32 Polls) {
  NAL_STATUS status = _NalElvoWaitFlashCommandIdle(Handle, Polls);
  if (status != NAL_SUCCESS) return status;
  if (!IsAcceptedOpcode(Opcode)) return NAL_ELVO_FLASH_BAD_OPCODE;
  NalWriteMacRegister32(Handle, NAL_ELVO_FLASH_COMMAND, Opcode << 24 | (Address & 0xFFFFFF));
  return _NalElvoWaitFlashCommandIdle(Handle, Polls);
}

NAL_STATUS _NalElvoWaitFlashOperation(NAL_ADAPTER_HANDLE Handle, u32 Polls) {
  for (u32 i = 0; i < Polls; i++) {
    if (_NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_READ_STATUS, 0, Polls) ==
        NAL_SUCCESS) {
      u32 status = 0;
      NalReadMacRegister32(Handle, NAL_ELVO_FLASH_DATA, &status);
      if ((status & NAL_ELVO_FLASH_WRITE_IN_PROGRESS) == 0) return NAL_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  NalDebugPrint(NAL_DEBUG_FLASH, "Flash command is in progress. Fatal flash controller error\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalElvoPrepareFlashForWrite(NAL_ADAPTER_HANDLE Handle, u32 Polls) {
  bool recovered = false;
  bool idle = false;
  for (u32 attempt = 0; attempt < NAL_ELVO_FLASH_PREPARE_TRIES && !idle; attempt++) {
    for (u32 i = 0; i < Polls; i++) {
      u32 value = 0;
      NalReadMacRegister32(Handle, NAL_ELVO_FLASH_COMMAND, &value);
      if ((value & NAL_ELVO_FLASH_STATE_MASK) == NAL_ELVO_FLASH_STATE_IDLE) {
        idle = true;
        break;
      }
      NalDelayMicroseconds(1);
    }
    if (idle) break;
    recovered = true;
    NAL_STATUS status = _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_WRITE_ENABLE, 0, Polls);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_FLASH, "Failed to enable flash for write\n");
      return status;
    }
    status = _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_WRITE_STATUS, 0, Polls);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_FLASH, "Failed to write flash status register\n");
      return status;
    }
  }
  if (!idle) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Flash FIFO is not empty. Fatal flash controller error\n");
    return NAL_ELVO_FLASH_NOT_IDLE;
  }
  if (!recovered) return NAL_SUCCESS;
  NalWriteMacRegister32(Handle, NAL_ELVO_FLASH_DATA, 0);
  NAL_STATUS status = _NalElvoWaitFlashOperation(Handle, Polls);
  if (status != NAL_SUCCESS) return status;
  status = _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_WRITE_ENABLE, 0, Polls);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Failed to enable flash for write\n");
    return status;
  }
  return _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_WRITE_STATUS, 0, Polls);
}

NAL_STATUS _NalElvoReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalElvoIssueFlashCommand(Handle, NAL_ELVO_FLASH_OP_FAST_READ, Offset);
  if (status != NAL_SUCCESS) return status;
  return NalReadMacRegister32(Handle, NAL_ELVO_FLASH_DATA, Value);
}

NAL_STATUS _NalElvoReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 word = 0;
  const NAL_STATUS status = _NalElvoReadFlash32(Handle, Offset, &word);
  if (status == NAL_SUCCESS) *Value = static_cast<u8>(word >> (8 * (Offset % 4)));
  return status;
}

// The controller answers a read with the word at the offset rounded down to
// a multiple of 4, so the 16-bit value is the byte at the offset (low half)
// and the next one; at an offset of 3 mod 4 the next byte comes from the
// following word.
NAL_STATUS _NalElvoReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 word = 0;
  NAL_STATUS status = _NalElvoReadFlash32(Handle, Offset, &word);
  if (status != NAL_SUCCESS) return status;
  const u32 shift = 8 * (Offset % 4);
  u32 value = word >> shift;
  if (Offset % 4 == 3) {
    u32 next = 0;
    status = _NalElvoReadFlash32(Handle, Offset + 1, &next);
    if (status != NAL_SUCCESS) return status;
    value |= (next & 0xFF) << 8;
  }
  *Value = static_cast<u16>(value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoReadFlashDwords(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                   u32* Buffer) {
  for (u32 i = 0; i < Count; i++) {
    const NAL_STATUS status = _NalElvoReadFlash32(Handle, (Offset & 0xFFFFFC) + 4 * i, &Buffer[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWriteFlashDwords(NAL_ADAPTER_HANDLE Handle, const u32* Words, u32 Offset,
                                    u32 Count) {
  NAL_STATUS status = _NalElvoPrepareFlashForWrite(Handle);
  if (status != NAL_SUCCESS) return status;
  const u8 program = _NalHandleToStructurePtr(Handle)->FlashInfo.Part.ProgramOpcode;
  const u32 base = Offset & ~3u;
  for (u32 i = 0; i < Count; i++) {
    NalWriteMacRegister32(Handle, NAL_ELVO_FLASH_DATA, Words[i]);
    status = WriteEnable(Handle);
    if (status != NAL_SUCCESS) return status;
    // The program's own status is not examined: the wait for the part decides.
    _NalElvoIssueFlashCommand(Handle, program, base + 4 * i);
    status = _NalElvoWaitFlashOperation(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  return status;
}

NAL_STATUS _NalElvoEraseFlashSectors(NAL_ADAPTER_HANDLE Handle, u32 Length, u8 EraseOpcode,
                                     u32 BlockSize) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalElvoEraseFlashSectors...\n");
  // A description without a block size erases nothing it could name.
  if (BlockSize == 0) return NAL_FLASH_ID_UNKNOWN;
  const u32 blocks = static_cast<u32>((u64{Length} + BlockSize - 1) / BlockSize);
  NAL_STATUS status = NAL_TIMEOUT_ERROR;
  for (u32 i = 0; i < blocks; i++) {
    const u32 low = i * BlockSize;
    const u32 high = (i + 1) * BlockSize;
    NalDebugPrint(NAL_DEBUG_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", EraseOpcode, low, high);
    status = WriteEnable(Handle);
    if (status != NAL_SUCCESS) return status;
    status = _NalElvoIssueFlashCommand(Handle, EraseOpcode, low);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_FLASH, "Failed to erase Sector range %d-%d\n", low, high);
      return status;
    }
    status = _NalElvoWaitFlashOperation(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  return status;
}

NAL_STATUS _NalElvoGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  *Size = _NalHandleToStructurePtr(Handle)->FlashInfo.Part.FlashSize;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  if (FlashId == nullptr) return NAL_INVALID_PARAMETER;
  *FlashId = _NalHandleToStructurePtr(Handle)->FlashInfo.FlashId;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetFlashPartName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size) {
  const char* name = _NalHandleToStructurePtr(Handle)->FlashInfo.Part.Name;
  if (name == nullptr || name[0] == '\0') return NAL_INVALID_PARAMETER;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 length = 0;
  while (name[length] != '\0') length++;
  if (*Size > length && Buffer != nullptr) {
    NalStringCopySafe(Buffer, *Size, name, length);
    return NAL_SUCCESS;
  }
  *Size = length;
  return NAL_NOT_ENOUGH_SPACE;
}

NAL_STATUS _NalElvoIdentifyFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr || Adapter->MacType != NAL_ELVO_MAC_TYPE) return NAL_SUCCESS;
  NAL_FLASH_INFO& info = Adapter->FlashInfo;
  info.FlashId = NAL_ELVO_FLASH_ID;
  info.FlashSize = NAL_ELVO_FLASH_SIZE;
  info.FlashChipSize = NAL_ELVO_FLASH_SIZE;
  info.Part.FlashId = NAL_ELVO_FLASH_ID;
  info.Part.FlashSize = NAL_ELVO_FLASH_SIZE;
  info.Part.SmallSectorSize = 0;
  info.Part.LargeBlockSize = NAL_ELVO_FLASH_BLOCK_SIZE;
  info.Part.Name = kElvoFlashPartName;
  info.Part.WriteStrategy = NAL_FLASH_STRATEGY_PAGE_PROGRAM;
  info.Part.ChipEraseOpcode = NAL_ELVO_FLASH_OP_CHIP_ERASE;
  info.Part.SectorEraseOpcode = 0;
  info.Part.BlockEraseOpcode = NAL_ELVO_FLASH_OP_BLOCK_ERASE;
  info.Part.ReadOpcode = NAL_ELVO_FLASH_OP_FAST_READ;
  info.Part.ProgramOpcode = NAL_ELVO_FLASH_OP_PAGE_PROGRAM;
  info.Part.EnablePair = NAL_ELVO_FLASH_OP_WRITE_ENABLE;  // no status-write enable
  info.Part.Unprotect = 0;
  info.Identified = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoMapAndIdFlash(NAL_ADAPTER_HANDLE Handle, u32 InitFlags) {
  (void)InitFlags;
  return _NalElvoIdentifyFlash(_NalHandleToStructurePtr(Handle));
}

NAL_STATUS _NalElvoReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalElvoReadFlashImage ...\n");
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash = 0;
  NalGetFlashSize(Handle, &flash);
  if (Buffer == nullptr || *Size < flash) {
    *Size = flash;
    return NAL_NOT_ENOUGH_SPACE;
  }
  return StepImage(*Size, Progress, [&](u32 At, u32 Words) {
    return _NalElvoReadFlashDwords(Handle, At, Words, reinterpret_cast<u32*>(Buffer + At));
  });
}

NAL_STATUS _NalElvoWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                   NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalElvoWriteFlashImage...\n");
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_FLASH_INFO& info = _NalHandleToStructurePtr(Handle)->FlashInfo;
  const u8 erase = info.Part.BlockEraseOpcode;
  const u32 block = info.Part.LargeBlockSize;
  u32 flash = 0;
  NalGetFlashSize(Handle, &flash);
  // An empty image is refused as a bad one: there is nothing to erase or
  // program, and the flash stays as it is.
  if (Image == nullptr || Size > flash || Size == 0) return NAL_FLASH_BAD_IMAGE;
  if (info.Identified != 1 && (erase == 0 || Size <= info.Part.SmallSectorSize)) {
    return NAL_FLASH_ID_UNKNOWN;
  }
  NAL_STATUS status = _NalElvoEraseFlashSectors(Handle, Size, erase, block);
  if (status != NAL_SUCCESS) return status;
  return StepImage(Size, Progress, [&](u32 At, u32 Words) {
    return _NalElvoWriteFlashDwords(Handle, reinterpret_cast<const u32*>(Image + At), At, Words);
  });
}

NAL_STATUS _NalElvoEraseEntireFlashImage(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalElvoEraseEntireFlashImage ...\n");
  NAL_STATUS status = WriteEnable(Handle);
  if (status != NAL_SUCCESS) return status;
  status = _NalElvoIssueFlashCommand(
      Handle, _NalHandleToStructurePtr(Handle)->FlashInfo.Part.ChipEraseOpcode, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Failed to erase entire flash\n");
    return status;
  }
  return _NalElvoWaitFlashOperation(Handle);
}

void _NalElvoInstallFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                    u32 InitFlags) {
  (void)Adapter;
  (void)InitFlags;
  Ops.GetFlashSize = _NalElvoGetFlashSize;
  Ops.GetFlashId = _NalElvoGetFlashId;
  Ops.FlashPartName = _NalElvoGetFlashPartName;
  Ops.ReadFlash32 = _NalElvoReadFlash32;
  Ops.ReadFlash16 = _NalElvoReadFlash16;
  Ops.ReadFlash8 = _NalElvoReadFlash8;
  Ops.ReadFlashImage = _NalElvoReadFlashImage;
  Ops.WriteFlashImage = _NalElvoWriteFlashImage;
  Ops.EraseFlashImage = _NalElvoEraseEntireFlashImage;
  Ops.MapAndIdFlash = _NalElvoMapAndIdFlash;
}

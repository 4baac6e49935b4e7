// Flash reached through the device's firmware-assisted command interface:
// three MAC registers (control, data, byte count) through which the device
// reads, writes and erases flash on software's behalf, one dword at a time.
#include <algorithm>
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

const NAL_FLASH_INFO& Flash(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->FlashInfo;
}

constexpr u32 kReadyPolls = 10'000'000;
constexpr u32 kReadBurstDwords = 1023;
constexpr u32 kWriteBurstDwords = 64;
constexpr u32 kEraseChunk = 16384;
constexpr u32 kEraseChunkPauseMs = 10;
constexpr NAL_DEBUG_MASK kRegionMask = 0x880000;

u32 ReadControl(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0;
  NalReadMacRegister32(Handle, Flash(Handle).FirmwareControlRegister, &value);
  return value;
}

void ReportBurst(NAL_FLASH_PROGRESS_CALLBACK Progress, u32 Total, u32 Remaining) {
  if (Progress != nullptr && Total != 0) {
    Progress(static_cast<u32>(static_cast<u64>(Total - Remaining) * 100 / Total));
  }
}

// A read of sizeof(T) bytes stored into the caller's narrower value.
template <typename T>
NAL_STATUS ReadNarrow(NAL_ADAPTER_HANDLE Handle, u32 Offset, T* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = _NalFlswRead(Handle, Offset, sizeof(T), &value);
  if (status == NAL_SUCCESS) *Value = static_cast<T>(value);
  return status;
}

// A ready controller, or the failure of the wait with its message.
NAL_STATUS WaitUntilReady(NAL_ADAPTER_HANDLE Handle) {
  const NAL_STATUS status = _NalFlswWaitReady(Handle, nullptr);
  if (status != NAL_SUCCESS) NalDebugPrint(NAL_DEBUG_FLASH, "Flash not ready!\n");
  return status;
}

// The checks before a data transfer: a valid handle, a region inside the
// part (Valid carries the caller's own checks of its buffer and size) and a
// ready controller.
NAL_STATUS StartTransfer(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, bool Valid) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  const NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (!Valid || static_cast<u64>(Offset) + Size > size) return NAL_INVALID_PARAMETER;
  return WaitUntilReady(Handle);
}

}  // namespace

NAL_STATUS _NalFlswWaitReady(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Flag) {
  for (u32 poll = 0; poll < kReadyPolls; poll++) {
    const u32 control = ReadControl(Handle);
    if (Flag != nullptr) {
      *Flag = (control & NAL_FLSW_FLAG) != 0 && (control & NAL_FLSW_BUSY) == 0;
    }
    if ((control & NAL_FLSW_DONE) != 0 && (control & NAL_FLSW_BUSY) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(1);
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalFlswIssueCommand(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u32 Address) {
  if ((Opcode & ~NAL_FLSW_OPCODE_MASK) != 0 || (Address & ~NAL_FLSW_ADDRESS_MASK) != 0) {
    return NAL_INVALID_PARAMETER;
  }
  NalWriteMacRegister32(Handle, Flash(Handle).FirmwareControlRegister, Opcode | Address);
  if ((ReadControl(Handle) & NAL_FLSW_ACCEPTED) == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Hardware rejected opcode=%x, addr=%x\n", Opcode, Address);
    return NAL_INVALID_PARAMETER;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFlswSetByteCount(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  if (Count >= NAL_FLSW_MAX_COUNT) return NAL_INVALID_PARAMETER;
  return NalWriteMacRegister32(Handle, Flash(Handle).FirmwareCountRegister, Count);
}

NAL_STATUS _NalFlswRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Width, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  if (static_cast<u64>(Offset) + Width > size || Width > 4) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalFlswWaitReady(Handle, nullptr);
  if (status != NAL_SUCCESS) return status;
  status = _NalFlswSetByteCount(Handle, Width);
  if (status != NAL_SUCCESS) return status;
  status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_READ, Offset);
  if (status != NAL_SUCCESS) return status;
  _NalFlswWaitReady(Handle, nullptr);
  return NalReadMacRegister32(Handle, Flash(Handle).FirmwareDataRegister, Value);
}

NAL_STATUS _NalFlswWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Width, u32 Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  if (static_cast<u64>(Offset) + Width > size) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Error: Trying to write beyond Flash Size");
    return NAL_INVALID_PARAMETER;
  }
  if (Width > 4) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalFlswWaitReady(Handle, nullptr);
  if (status != NAL_SUCCESS) return status;
  NalAcquireFlashOwnership(Handle, TRUE);
  status = _NalFlswSetByteCount(Handle, Width);
  if (status == NAL_SUCCESS) status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_WRITE, Offset);
  if (status == NAL_SUCCESS) {
    _NalFlswWaitReady(Handle, nullptr);
    status = NalWriteMacRegister32(Handle, Flash(Handle).FirmwareDataRegister, Value);
  }
  if (status == NAL_SUCCESS) status = _NalFlswWaitReady(Handle, nullptr);
  NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalFlswReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return ReadNarrow(Handle, Offset, Value);
}

NAL_STATUS _NalFlswReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  return ReadNarrow(Handle, Offset, Value);
}

NAL_STATUS _NalFlswReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return _NalFlswRead(Handle, Offset, 4, Value);
}

NAL_STATUS _NalFlswWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return _NalFlswWrite(Handle, Offset, 1, Value);
}

NAL_STATUS _NalFlswWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  return _NalFlswWrite(Handle, Offset, 2, Value);
}

NAL_STATUS _NalFlswWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return _NalFlswWrite(Handle, Offset, 4, Value);
}

NAL_STATUS _NalFlashWriteEnableNone(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

NAL_STATUS NalFlswEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering NalFlswEraseFlashRegion\n");
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  // Every 4 KB sector holding a byte of the region.
  const u64 start = Offset / NAL_FLSW_SECTOR_SIZE * NAL_FLSW_SECTOR_SIZE;
  const u64 end = (static_cast<u64>(Offset) + Size + NAL_FLSW_SECTOR_SIZE - 1) /
                  NAL_FLSW_SECTOR_SIZE * NAL_FLSW_SECTOR_SIZE;
  if (end > size) {
    NalDebugPrint(NAL_DEBUG_FLASH,
                  "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n", Offset,
                  Size, size);
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = WaitUntilReady(Handle);
  if (status != NAL_SUCCESS) return status;
  for (u64 chunk = start; chunk < end && status == NAL_SUCCESS; chunk += kEraseChunk) {
    const u64 chunk_end = std::min<u64>(chunk + kEraseChunk, end);
    NalAcquireFlashOwnership(Handle, TRUE);
    for (u64 sector = chunk; sector < chunk_end; sector += NAL_FLSW_SECTOR_SIZE) {
      const u32 at = static_cast<u32>(sector);
      status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_ERASE_SECTOR, at);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(NAL_DEBUG_FLASH, "Cannot erase sector %08x\n", at);
        break;
      }
      status = _NalFlswWaitReady(Handle, nullptr);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(NAL_DEBUG_FLASH, "Sector erase timed out for sector %08x\n", at);
        break;
      }
    }
    NalReleaseFlashOwnership(Handle);
    if (chunk_end < end) NalDelayMilliseconds(kEraseChunkPauseMs);
  }
  return status;
}

NAL_STATUS _NalFlswReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u32* Buffer,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering _NalFlswReadFlashData\n");
  NAL_STATUS status = StartTransfer(Handle, Offset, Size, Buffer != nullptr && Size % 4 == 0);
  if (status != NAL_SUCCESS) return status;
  const u32 total = Size / 4;
  u32 remaining = total;
  u32 offset = Offset;
  // Callers hand byte buffers in as well: dwords are copied, never accessed
  // in place.
  u8* next = reinterpret_cast<u8*>(Buffer);
  while (remaining != 0) {
    const u32 burst = std::min(remaining, kReadBurstDwords);
    status = _NalFlswSetByteCount(Handle, 4 * burst);
    if (status == NAL_SUCCESS) status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_READ, offset);
    for (u32 i = 0; i < burst && status == NAL_SUCCESS; i++) {
      status = _NalFlswWaitReady(Handle, nullptr);
      u32 word = 0;
      if (status == NAL_SUCCESS) {
        status = NalReadMacRegister32(Handle, Flash(Handle).FirmwareDataRegister, &word);
        memcpy(next, &word, 4);
        next += 4;
        offset += 4;
      }
    }
    if (status != NAL_SUCCESS) break;
    remaining -= burst;
    if (remaining != 0) ReportBurst(Progress, total, remaining);
  }
  return status;
}

NAL_STATUS _NalFlswWriteFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u32* Data,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering _NalFlswWriteFlashData\n");
  NAL_STATUS status = StartTransfer(Handle, Offset, Size, Data != nullptr);
  if (status != NAL_SUCCESS) return status;
  const u32 total = Size / 4;
  u32 remaining = total;
  u32 offset = Offset;
  const u8* bytes = reinterpret_cast<const u8*>(Data);  // copied, as above
  const u8* next = bytes;
  while (remaining != 0 && status == NAL_SUCCESS) {
    const u32 burst = std::min(remaining, kWriteBurstDwords);
    status = _NalFlswSetByteCount(Handle, 4 * burst);
    if (status == NAL_SUCCESS) status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_WRITE, offset);
    if (status != NAL_SUCCESS) break;
    _NalFlswWaitReady(Handle, nullptr);
    NalAcquireFlashOwnership(Handle, TRUE);
    for (u32 i = 0; i < burst && status == NAL_SUCCESS; i++) {
      u32 word = 0;
      memcpy(&word, next, 4);
      next += 4;
      NalWriteMacRegister32(Handle, Flash(Handle).FirmwareDataRegister, word);
      offset += 4;
      status = _NalFlswWaitReady(Handle, nullptr);
    }
    NalReleaseFlashOwnership(Handle);
    remaining -= burst;
    if (status == NAL_SUCCESS && remaining != 0) ReportBurst(Progress, total, remaining);
  }
  // The last 1 to 3 bytes, one at a time.
  for (u32 i = total * 4; i < Size && status == NAL_SUCCESS; i++) {
    status = NalWriteFlash8(Handle, Offset + i, bytes[i]);
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  return status;
}

NAL_STATUS _NalFlswReadFlashImage(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering _NalFlswReadFlashImage\n");
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  if (Buffer != nullptr && *Size >= size) {
    return _NalFlswReadFlashData(Handle, 0, *Size, Buffer, Progress);
  }
  *Size = size;
  return NAL_NOT_ENOUGH_SPACE;
}

NAL_STATUS _NalFlswWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u32* Data, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering _NalFlswWriteFlashRegion\n");
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kRegionMask, "Flash size cannot be defined\n");
    return status;
  }
  if (Data == nullptr || Size == 0 || static_cast<u64>(Offset) + Size > size) {
    NalDebugPrint(kRegionMask, "Flash image doesn't fit flash device\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  status = NalEraseFlashRegion(Handle, Offset, Size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kRegionMask, "Flash region cannot be erased\n");
    return status;
  }
  status = _NalFlswWriteFlashData(Handle, Offset, Size, Data, Progress);
  if (status != NAL_SUCCESS) NalDebugPrint(kRegionMask, "Flash region cannot be written\n");
  return status;
}

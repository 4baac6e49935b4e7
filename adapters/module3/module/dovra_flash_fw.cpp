// The flash through the firmware (DovraD onwards): reads, writes and erases
// sent as host-interface commands, in chunks of at most 1 KB, each holding
// the flash ownership for its own duration unless the caller holds it.
#include <algorithm>
#include <cstring>

#include "dovra_flash_write.h"
#include "dovra_hic.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kDebugEntry = 0x10000;
constexpr NAL_DEBUG_MASK kDebugImage = 0x80000;
constexpr NAL_DEBUG_MASK kDebugFlash = 0x80000;
constexpr NAL_DEBUG_MASK kDebugRegion = 0x880000;

constexpr u8 kReadCommand = 0x30;
constexpr u8 kWriteCommand = 0x32;
constexpr u8 kEraseCommand = 0x35;
constexpr u8 kNoChecksum = 0xFF;
constexpr u32 kRequestBytes = 12;  // header, address, count, pad
constexpr u32 kChunkBytes = 1024;
constexpr u32 kReadTimeoutMs = 500;
constexpr u32 kWriteTimeoutMs = 500;
constexpr u32 kEraseTimeoutMs = 1000;
constexpr u8 kStatusDone = 1;

constexpr u32 kSectorBytes = 4096;
constexpr u32 kEraseWideSectors = 3;
constexpr u32 kErasePauseMs = 10;
constexpr u32 kWritesBetweenPauses = 10;
constexpr u32 kWritePauseMs = 8;

// The 1792-byte command window's buffer, filled with 0xFF and freed with
// its owner.
struct CommandBuffer {
  u32* words = _NalAllocateZeroed<u32>(DOVRA_HI_MAX_BLOCK_BYTE_LENGTH / 4);
  ~CommandBuffer() { _NalFreeAndClear(words); }
  u8* bytes() { return reinterpret_cast<u8*>(words); }
  // The header and the address; the caller adds the rest of the request.
  void Start(u8 Command, u32 LengthAfterHeader, u32 Address) {
    std::memset(words, 0xFF, DOVRA_HI_MAX_BLOCK_BYTE_LENGTH);
    u8* b = bytes();
    b[0] = Command;
    b[1] = static_cast<u8>(LengthAfterHeader >> 8);
    b[2] = static_cast<u8>(LengthAfterHeader);
    b[3] = kNoChecksum;
    for (u32 i = 0; i < 4; i++) b[4 + i] = static_cast<u8>(Address >> (24 - 8 * i));
  }
  // The byte count of a read or write and its two pad bytes.
  void Count(u32 Bytes) {
    u8* b = bytes();
    b[8] = static_cast<u8>(Bytes >> 8);
    b[9] = static_cast<u8>(Bytes);
    b[10] = 0;
    b[11] = 0;
  }
};

// Ownership for one command, unless the caller already holds it.
struct CommandOwnership {
  NAL_ADAPTER_HANDLE Handle;
  bool Taken = false;
  NAL_STATUS Take(BOOLEAN Write) {
    const NAL_FLASH_INFO& flash = _NalHandleToStructurePtr(Handle)->FlashInfo;
    if (Write ? flash.WriteOwnership : flash.ReadOwnership) return NAL_SUCCESS;
    const NAL_STATUS status = NalAcquireFlashOwnership(Handle, Write);
    Taken = status == NAL_SUCCESS;
    return status;
  }
  void GiveBack() {
    if (Taken) NalReleaseFlashOwnership(Handle);
    Taken = false;
  }
};

void Report(NAL_FLASH_PROGRESS_CALLBACK Progress, u32 Done, u32 Total) {
  if (Progress != nullptr && Total != 0)
    Progress(static_cast<u32>(static_cast<u64>(Done) * 100 / Total));
}

// A region [Offset, Offset + Bytes) inside the flash, or its status (1
// beyond it); the flash size query's failure is returned as it is.
NAL_STATUS CheckRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u64 Bytes, u32* FlashSize) {
  const NAL_STATUS status = NalGetFlashSize(Handle, FlashSize);
  if (status != NAL_SUCCESS) return status;
  return Offset + Bytes > *FlashSize ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
}

// The bytes [Offset, Offset + Count) through the aligned dwords that hold
// them, so the flash's last bytes stay reachable.
NAL_STATUS ReadNarrow(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count, u8* Out) {
  const u32 first = Offset & ~3u;
  const u64 end = (static_cast<u64>(Offset) + Count + 3) & ~u64{3};
  u8 dwords[8] = {};
  const NAL_STATUS status = _NalDovraHostIfReadFlashData(
      Handle, first, static_cast<u32>(std::min<u64>(end - first, sizeof dwords)), dwords, nullptr);
  if (status == NAL_SUCCESS) std::memcpy(Out, dwords + (Offset - first), Count);
  return status;
}

}  // namespace

NAL_STATUS _NalDovraHostIfReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes,
                                        u8* Buffer, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugEntry, "Entering _NalDovraHostIfReadFlashData\n");
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS) return status;
  if (Bytes % 4 != 0 || Offset + static_cast<u64>(Bytes) > flash_size) return NAL_INVALID_PARAMETER;
  if (Buffer == nullptr && Bytes != 0) return NAL_INVALID_PARAMETER;
  CommandBuffer command;
  if (command.words == nullptr) return NAL_NOT_ENOUGH_SPACE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  for (u32 done = 0; done < Bytes;) {
    const u32 chunk = std::min(kChunkBytes, Bytes - done);
    const u32 address = Offset + done;
    command.Start(kReadCommand, 6, address);
    command.Count(chunk);
    CommandOwnership ownership{Handle};
    status = ownership.Take(FALSE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Failed to obtain flash ownership!\n");
      return status;
    }
    const s32 sent = dovra_host_interface_command(hw, command.words, DOVRA_HI_MAX_BLOCK_BYTE_LENGTH,
                                                  kReadTimeoutMs, 1);
    ownership.GiveBack();
    if (sent != DOVRA_SUCCESS || (command.bytes()[2] & 0x0F) != kStatusDone) {
      NalDebugPrint(kDebugFlash, "Failed to read offset 0x%X, breaking!\n", address);
      return NAL_FLASH_READ_FAILED;
    }
    std::memcpy(Buffer + done, command.bytes() + DOVRA_HI_LONG_HEADER_LEN, chunk);
    Report(Progress, done, Bytes);
    done += chunk;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraHostIfWriteFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes,
                                         u8* Data, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  u32 flash_size = 0;
  NAL_STATUS status = CheckRegion(Handle, Offset, Bytes, &flash_size);
  if (status != NAL_SUCCESS) return status;
  if (Data == nullptr && Bytes != 0) return NAL_INVALID_PARAMETER;
  CommandBuffer command;
  if (command.words == nullptr) return NAL_NOT_ENOUGH_SPACE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  u32 commands = 0;
  for (u32 done = 0; done < Bytes;) {
    const u32 chunk = std::min(kChunkBytes, Bytes - done);
    const u32 address = Offset + done;
    command.Start(kWriteCommand, chunk + 8, address);
    command.Count(chunk);
    std::memcpy(command.bytes() + kRequestBytes, Data + done, chunk);
    CommandOwnership ownership{Handle};
    status = ownership.Take(TRUE);
    if (status != NAL_SUCCESS) return status;
    // The window takes whole dwords; the header's length tells the
    // firmware where the data ends.
    const u32 length = (chunk + kRequestBytes + 3) & ~3u;
    const s32 sent = dovra_host_interface_command(hw, command.words, length, kWriteTimeoutMs, 1);
    if (ownership.Taken) {
      ownership.GiveBack();
      if (++commands % kWritesBetweenPauses == 0) NalDelayMilliseconds(kWritePauseMs);
    }
    if (sent != DOVRA_SUCCESS || command.bytes()[2] != kStatusDone) {
      NalDebugPrint(kDebugFlash, "Failed to write sector 0x%X, breaking!\n", address);
      return NAL_FLASH_WRITE_FAILED;
    }
    Report(Progress, done, Bytes);
    done += chunk;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraHostIfEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes) {
  NalDebugPrint(kDebugEntry, "Entering _NalDovraHostIfEraseFlashRegion\n");
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS) return status;
  u64 start = Offset & ~u64{kSectorBytes - 1};
  const u64 end = (static_cast<u64>(Offset) + Bytes + kSectorBytes - 1) & ~u64{kSectorBytes - 1};
  if (end > flash_size) {
    NalDebugPrint(kDebugFlash, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                  Offset, Bytes, flash_size);
    return NAL_INVALID_PARAMETER;
  }
  CommandBuffer command;
  if (command.words == nullptr) return NAL_NOT_ENOUGH_SPACE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  while (start < end) {
    const u32 sectors = start + kEraseWideSectors * kSectorBytes < end ? kEraseWideSectors : 1;
    const u32 address = static_cast<u32>(start);
    command.Start(kEraseCommand, 5, address);
    std::memset(command.bytes() + 8, 0, 4);
    command.bytes()[8] = static_cast<u8>(sectors);
    CommandOwnership ownership{Handle};
    status = ownership.Take(TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Failed to obtain flash ownership!\n");
      return status;
    }
    const s32 sent =
        dovra_host_interface_command(hw, command.words, kRequestBytes, kEraseTimeoutMs, 1);
    ownership.GiveBack();
    if (sent != DOVRA_SUCCESS || command.bytes()[2] != kStatusDone) {
      NalDebugPrint(kDebugFlash, "Failed to erase region 0x%X, breaking!\n", address);
      return NAL_FLASH_WRITE_FAILED;
    }
    start += static_cast<u64>(sectors) * kSectorBytes;
    if (start < end) NalDelayMilliseconds(kErasePauseMs);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraHostIfReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Bytes,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugImage, "Entering _NalDovraHostIfReadFlashImage\n");
  if (Bytes == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash_size = 0;
  const NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS) return status;
  if (Buffer == nullptr || *Bytes < flash_size) {
    *Bytes = flash_size;
    return NAL_NOT_ENOUGH_SPACE;
  }
  return _NalDovraHostIfReadFlashData(Handle, 0, *Bytes, Buffer, Progress);
}

NAL_STATUS _NalDovraHostIfWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Bytes,
                                           u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugEntry, "Entering _NalDovraHostIfWriteFlashRegion\n");
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugRegion, "Flash size cannot be defined\n");
    return status;
  }
  if (Data == nullptr || Bytes == 0 || Offset + static_cast<u64>(Bytes) > flash_size) {
    NalDebugPrint(kDebugRegion, "Flash image doesn't fit flash device\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  status = NalEraseFlashRegion(Handle, Offset, Bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugRegion, "Flash region cannot be erased\n");
    return status;
  }
  status = _NalDovraHostIfWriteFlashData(Handle, Offset, Bytes, Data, Progress);
  if (status != NAL_SUCCESS) NalDebugPrint(kDebugRegion, "Flash region cannot be written\n");
  return status;
}

NAL_STATUS _NalDovraHostIfReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[4] = {};
  const NAL_STATUS status = _NalDovraHostIfReadFlashData(Handle, Offset, 4, bytes, nullptr);
  if (status == NAL_SUCCESS)
    *Value = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
             static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
  return status;
}

NAL_STATUS _NalDovraHostIfReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[2] = {};
  const NAL_STATUS status = ReadNarrow(Handle, Offset, 2, bytes);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(bytes[0] | bytes[1] << 8);
  return status;
}

NAL_STATUS _NalDovraHostIfReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return ReadNarrow(Handle, Offset, 1, Value);
}

NAL_STATUS _NalDovraHostIfWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  u8 bytes[4] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8), static_cast<u8>(Value >> 16),
                 static_cast<u8>(Value >> 24)};
  return _NalDovraHostIfWriteFlashData(Handle, Offset, 4, bytes, nullptr);
}

NAL_STATUS _NalDovraHostIfWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  u8 bytes[2] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8)};
  return _NalDovraHostIfWriteFlashData(Handle, Offset, 2, bytes, nullptr);
}

NAL_STATUS _NalDovraHostIfWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return _NalDovraHostIfWriteFlashData(Handle, Offset, 1, &Value, nullptr);
}

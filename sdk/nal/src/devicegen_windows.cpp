// Register spaces beside the adapter's main register window: the MSI-X table space, the
// AltRAM of the firmware-managed families and the side-band registers of the on-chip fabric.
// Dispatchers with bounds and capability checks in front of the slot.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kReadMask = 0x2;
constexpr NAL_DEBUG_MASK kWriteMask = 0x4;
constexpr NAL_DEBUG_MASK kSideBandReadMask = 0x80;
constexpr NAL_DEBUG_MASK kSideBandWriteMask = 0x100;

// Whether dword Index lies in the MSI-X space; the byte offset is taken in 64 bits so a large
// index cannot wrap into the space.
NAL_STATUS CheckMsixIndex(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  const u32 Size = NalGetMsixRegisterSpaceSize(Handle);
  if (Size == 0) {
    return NAL_NOT_IMPLEMENTED;
  }
  return u64{Index} * 4 < Size ? NAL_SUCCESS : NAL_INVALID_PARAMETER;
}

// The AltRAM size, 0 when it cannot be had.
u32 AltRamSize(NAL_ADAPTER_HANDLE Handle) {
  u32 Size = 0;
  if (NalGetAltRamSize(Handle, &Size) != NAL_SUCCESS) {
    return 0;
  }
  return Size;
}

// The checks every AltRAM operation makes after its entry line.
bool AltRamAccessAllowed(NAL_ADAPTER_HANDLE Handle, u32 Address, const void* Buffer) {
  const u32 Size = AltRamSize(Handle);
  return NAL_HANDLE_VALID(Handle) && Buffer != nullptr && Address < Size;
}

}  // namespace

// ---- MSI-X table space ----

NAL_STATUS NalReadMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const NAL_STATUS Status = CheckMsixIndex(Handle, Index);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMsixRegister32;
  return Slot != nullptr ? Slot(Handle, Index, Value) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalWriteMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const NAL_STATUS Status = CheckMsixIndex(Handle, Index);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const auto Slot = NalSlots(Handle).WriteMsixRegister32;
  return Slot != nullptr ? Slot(Handle, Index, Value) : NAL_NOT_IMPLEMENTED;
}

// ---- AltRAM ----

NAL_STATUS NalReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value) {
  NalDebugPrint(kReadMask, "Entering %s function, Address: %x\n", __func__, Address);
  if (!AltRamAccessAllowed(Handle, Address, Value)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadAltRam32;
  return Slot != nullptr ? Slot(Handle, Address, Value) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value) {
  NalDebugPrint(kWriteMask, "Entering %s function, Address: %x, Value: %x\n", __func__, Address,
                Value);
  if (!AltRamAccessAllowed(Handle, Address, &Value)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).WriteAltRam32;
  return Slot != nullptr ? Slot(Handle, Address, Value) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalReadAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer) {
  NalDebugPrint(kReadMask, "Entering %s function, Address: %x, BufferSize: %x\n", __func__, Address,
                Count);
  if (!AltRamAccessAllowed(Handle, Address, Buffer)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadAltRam;
  return Slot != nullptr ? Slot(Handle, Address, Count, Buffer) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalWriteAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer) {
  NalDebugPrint(kWriteMask, "Entering %s function, Address: %x, BufferSize: %x\n", __func__,
                Address, Count);
  if (!AltRamAccessAllowed(Handle, Address, Buffer)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).WriteAltRam;
  return Slot != nullptr ? Slot(Handle, Address, Count, Buffer) : NAL_NOT_IMPLEMENTED;
}

// ---- Side-band registers ----

NAL_STATUS NalReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS Status = NAL_FEATURE_NOT_SUPPORTED;
  if (NalIsSideBandAccessSupported(Handle)) {
    const auto Slot = NalSlots(Handle).ReadSbQuellRegister;
    Status = Slot != nullptr ? Slot(Handle, Offset, Target, Value) : NAL_NOT_IMPLEMENTED;
  }
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kSideBandReadMask, "Read SB QUELL Register offset 0x%08x = 0x%08x\n", Offset,
                  *Value);
  } else {
    NalDebugPrint(kSideBandReadMask, "FAILED to read SB QUELL Register offset 0x%08x\n", Offset);
  }
  return Status;
}

NAL_STATUS NalWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target, u32 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_STATUS Status = NAL_FEATURE_NOT_SUPPORTED;
  if (NalIsSideBandAccessSupported(Handle)) {
    const auto Slot = NalSlots(Handle).WriteSbQuellRegister;
    Status = Slot != nullptr ? Slot(Handle, Offset, Target, Value) : NAL_NOT_IMPLEMENTED;
  }
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kSideBandWriteMask, "Written SB QUELL Register offset 0x%08x = 0x%08x\n", Offset,
                  Value);
  } else {
    NalDebugPrint(kSideBandWriteMask, "FAILED to write SB QUELL Register offset 0x%08x\n", Offset);
  }
  return Status;
}

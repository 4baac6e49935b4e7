// Admin and control queue operations beyond the common shape, and a MAC
// register write through the admin queue for a family whose registers may
// only be reached through its firmware (the family's module record gives
// the write).
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalmodule.h"

namespace {

constexpr u32 kAqRegisterLimit = 0x400000;

// The command descriptor is required; a data buffer and its size go
// together.
bool CommandArgumentsValid(const void* Descriptor, u32 DescriptorSize, const void* Buffer,
                           u32 BufferSize) {
  return Descriptor != nullptr && DescriptorSize != 0 && (Buffer == nullptr) == (BufferSize == 0);
}

}  // namespace

// ---- Admin and control queues ----

NAL_STATUS NalReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                               void* Buffer, u32 BufferSize, u32* Pending) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (!CommandArgumentsValid(Descriptor, DescriptorSize, Buffer, BufferSize)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReceiveAdminQCmd;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, Pending);
}

NAL_STATUS NalSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                              u32 DescriptorSize, void* Buffer, u32 BufferSize, u8 Indirect) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (!CommandArgumentsValid(Descriptor, DescriptorSize, Buffer, BufferSize)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).SendControlQCmd;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, QueueType, Descriptor, DescriptorSize, Buffer, BufferSize, Indirect);
}

NAL_STATUS NalReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                 u32 DescriptorSize, void* Buffer, u32 BufferSize, u32* Pending) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (!CommandArgumentsValid(Descriptor, DescriptorSize, Buffer, BufferSize)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReceiveControlQCmd;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, QueueType, Descriptor, DescriptorSize, Buffer, BufferSize, Pending);
}

BOOLEAN NalIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  if (!NAL_HANDLE_VALID(Handle)) {
    NalDebugPrintSupport(0x800000, "NalIsControlQSupported", __LINE__,
                         "Adapter handle is invalid: %p\n", Handle);
    return FALSE;
  }
  const auto Slot = NalSlots(Handle).IsControlQSupported;
  return Slot != nullptr ? Slot(Handle, QueueType) : FALSE;
}

// ---- Register write through the admin queue ----

NAL_STATUS _NalWriteMacRegister32ViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset >= kAqRegisterLimit) {
    return NAL_INVALID_MAC_REGISTER;
  }
  if (NAL_HANDLE_VALID(Handle)) {
    const NAL_MODULE_FAMILY* Family =
        _NalGetModuleFamily(NalMacTypeModule(_NalHandleToStructurePtr(Handle)->MacType));
    NAL_STATUS Status = NAL_SUCCESS;
    if (Family != nullptr && Family->WriteRegisterViaAq != nullptr &&
        Family->WriteRegisterViaAq(Handle, Offset, Value, &Status)) {
      return Status;
    }
  }
  NalWriteMacRegister32(Handle, Offset, Value);
  return NAL_SUCCESS;
}

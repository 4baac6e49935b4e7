// Admin and control queue operations beyond the common shape, and a MAC
// register write through the admin queue for the family whose registers may
// only be reached through its firmware.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr u32 kAqRegisterLimit = 0x400000;

void PutLe16(u8* Bytes, u16 Value) {
  Bytes[0] = static_cast<u8>(Value);
  Bytes[1] = static_cast<u8>(Value >> 8);
}

void PutLe32(u8* Bytes, u32 Value) {
  for (int i = 0; i < 4; i++) {
    Bytes[i] = static_cast<u8>(Value >> (8 * i));
  }
}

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

int fenra_aq_debug_write_register(fenra_hw* Hw, u32 Register, u64 Value, void* CommandDetails) {
  (void)CommandDetails;
  if (Hw == nullptr || !NAL_HANDLE_VALID(Hw->Adapter)) {
    return -1;
  }
  const auto Send = NalSlots(Hw->Adapter).SendAdminQCmd;
  if (Send == nullptr) {
    return -1;
  }
  // Descriptor: flags, opcode, data length, return value, cookie, then
  // four parameter words; the register and the value in words 1 to 3.
  u8 Descriptor[FENRA_AQ_DESCRIPTOR_SIZE] = {};
  PutLe16(Descriptor + 2, FENRA_AQ_OPCODE_DEBUG_WRITE_REGISTER);
  PutLe32(Descriptor + 20, Register);
  PutLe32(Descriptor + 24, static_cast<u32>(Value >> 32));
  PutLe32(Descriptor + 28, static_cast<u32>(Value));
  return Send(Hw->Adapter, Descriptor, sizeof(Descriptor), nullptr, 0, 0) == NAL_SUCCESS ? 0 : 1;
}

NAL_STATUS _NalWriteMacRegister32ViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset >= kAqRegisterLimit) {
    return NAL_INVALID_MAC_REGISTER;
  }
  auto* Hw = static_cast<fenra_hw*>(NalGetHwStructurePtr(Handle));
  if (Hw != nullptr && NalGetFlashProgrammingMode(Handle) == NAL_FLASH_MODE_DIRECT &&
      Hw->DirectRegisterAccess != 1) {
    if (fenra_aq_debug_write_register(Hw, Offset, Value, nullptr) != 0) {
      return NAL_AQ_COMMAND_FAILED;
    }
    return NAL_SUCCESS;
  }
  NalWriteMacRegister32(Handle, Offset, Value);
  return NAL_SUCCESS;
}

// Single-byte commands to the manageability firmware through the host
// interface: a 256-byte buffer with a four-byte header whose checksum byte
// makes the header's bytes sum to 0.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalcodes.h"

namespace {

constexpr u32 kBufferBytes = 256;
constexpr u32 kHeaderBytes = 4;
constexpr u32 kChecksumByte = 3;
constexpr u8 kCommandStart = 0x00;
constexpr u8 kCommandSecond = 0x2F;

// A command buffer, dword-aligned for the hardware code.
union CommandBuffer {
  u32 Dwords[kBufferBytes / 4];
  u8 Bytes[kBufferBytes];
};

void BuildCommand(CommandBuffer* Buffer, u8 Command) {
  std::memset(Buffer, 0, sizeof(*Buffer));
  Buffer->Bytes[0] = Command;  // data length (byte 1) and byte 2 stay 0
  Buffer->Bytes[kChecksumByte] = _NalAmbriHostInterfaceChecksum(Buffer->Bytes, kHeaderBytes);
}

}  // namespace

u8 _NalAmbriHostInterfaceChecksum(const u8* Buffer, u16 Length) {
  u8 sum = 0;
  for (u16 i = 0; i < Length; i++) sum = static_cast<u8>(sum + Buffer[i]);
  return static_cast<u8>(0 - sum);
}

NAL_STATUS _NalAmbriHostInterfaceCommand(NAL_ADAPTER_STRUCTURE* Adapter, u8 Command) {
  struct ambr_hw* hw = &static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->Hw;
  if (!hw->mac.arc_subsystem_valid) return NAL_HOST_IF_COMMAND_FAILED;
  CommandBuffer buffer;
  BuildCommand(&buffer, Command);
  if (ambr_host_interface_command(hw, buffer.Dwords, kBufferBytes) != AMBR_SUCCESS) {
    return NAL_HOST_IF_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSendHostInterfaceSequence(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_STATUS status = _NalAmbriHostInterfaceCommand(Adapter, kCommandStart);
  if (status != NAL_SUCCESS) return status;
  CommandBuffer buffer;
  BuildCommand(&buffer, kCommandSecond);
  struct ambr_hw* hw = &static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->Hw;
  return static_cast<NAL_STATUS>(ambr_host_interface_command(hw, buffer.Dwords, kBufferBytes));
}

// Receive-side feature operations beyond the common shape: the offload mode
// the adapter structure keeps, the packet-buffer split that depends on it,
// the receive-pool settings and the UDP tunnel ports.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;

}  // namespace

// ---- Offload modes ----

u32 NalGetOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->OffloadMode.Supported : 0;
}

u32 NalGetOffloadMode(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->OffloadMode.Current : 0;
}

// The module enables the bits newly set and disables those newly cleared. A
// refused or failed change leaves no mode recorded, so a retry starts from
// no offloads.
NAL_STATUS NalSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_OFFLOAD_MODE& Offload = _NalHandleToStructurePtr(Handle)->OffloadMode;
  if ((Offload.Supported == 0 && Mode == 0) || Mode == Offload.Current) {
    return NAL_SUCCESS;
  }
  if ((Mode & ~Offload.Supported) != 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).SetOffloadMode;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Mode) : NAL_NOT_IMPLEMENTED;
  Offload.Current = Status == NAL_SUCCESS ? Mode : 0;
  return Status;
}

BOOLEAN NalIsOffloadModeSupported(NAL_ADAPTER_HANDLE Handle, u32 Mask) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return FALSE;
  }
  return (_NalHandleToStructurePtr(Handle)->OffloadMode.Supported & Mask) == Mask ? TRUE : FALSE;
}

BOOLEAN NalGetOffloadCapabilityBit17(NAL_ADAPTER_HANDLE Handle) {
  return NalIsOffloadModeSupported(Handle, 0x20000);
}

BOOLEAN NalIsOffloadModeEnabled(NAL_ADAPTER_HANDLE Handle, u32 Mask) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return FALSE;
  }
  return (_NalHandleToStructurePtr(Handle)->OffloadMode.Current & Mask) == Mask ? TRUE : FALSE;
}

// After the split the multiple-packet-buffers bit is set in (or cleared
// from) the offload mode; the other modes in force stay as they are. The
// answer of that change does not alter the result.
NAL_STATUS NalEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                          u32* BufferCount) {
  if (!NAL_HANDLE_VALID(Handle) || BufferCount == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).EnableMultiplePacketBuffers;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Enable, BufferCount);
  if (Status == NAL_SUCCESS) {
    const u32 Current = NalGetOffloadMode(Handle);
    NalSetOffloadMode(Handle, Enable ? Current | NAL_OFFLOAD_MULTIPLE_PACKET_BUFFERS
                                     : Current & ~NAL_OFFLOAD_MULTIPLE_PACKET_BUFFERS);
  }
  return Status;
}

// ---- Receive pools ----

NAL_STATUS NalSetRssQueueSettings(NAL_ADAPTER_HANDLE Handle, NAL_RSS_QUEUE_SETTINGS* Settings) {
  if (!NAL_HANDLE_VALID(Handle) || Settings == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  _NalHandleToStructurePtr(Handle)->RssQueueSettings = *Settings;
  return NAL_SUCCESS;
}

// ---- UDP tunnels ----

NAL_STATUS NalAddUdpTunnel(NAL_ADAPTER_HANDLE Handle, u16 Port, u8 TunnelType, u8* FilterIndex) {
  NalDebugPrint(kEntryMask, "Enter NalAddUdpTunnel function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).AddUdpTunnel;
  return Slot != nullptr ? Slot(Handle, Port, TunnelType, FilterIndex) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalDelUdpTunnel(NAL_ADAPTER_HANDLE Handle, u8 FilterIndex) {
  NalDebugPrint(kEntryMask, "Enter NalDelUdpTunnel function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).DelUdpTunnel;
  return Slot != nullptr ? Slot(Handle, FilterIndex) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalConfigureVxlanUdpPortHandle(NAL_ADAPTER_HANDLE Handle, u16 Port) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).ConfigureVxlanUdpPortHandle;
  return Slot != nullptr ? Slot(Handle, Port) : NAL_NOT_IMPLEMENTED;
}

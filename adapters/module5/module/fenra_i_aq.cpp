// The Fenra module's admin queue: bring-up and shutdown, commands from the
// library's callers, received events, UDP tunnel ports, capability
// discovery and the firmware version and status. In Tools AQ mode every use
// is bracketed by the Tools AQ acquire and release (fenra_i_toolsaq.cpp).
#include <cstring>

#include "fenra_i_aq.h"
#include "fenra_rss_alt.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kAqMask = 0x200;
constexpr u32 kPfAsqLength = 0x80200;
constexpr u32 kToolsAsqLength = 0x80240;
constexpr u32 kToolsArqLength = 0x802C0;
constexpr u32 kQueueInUse = 0xF0000000u;
constexpr u32 kQueueEnabled = 0x80000000u;
constexpr u32 kPfContext = 0x9C4F8;
constexpr u32 kDebugFirmware = 0x78E8C;
constexpr u16 kRetNoMemory = 9;  // firmware: the buffer is too small
constexpr u32 kInitFlagsAccess = 0xF0000000u;

u32 ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

// The shared-code result of a send as a NAL status, with its text.
NAL_STATUS SendResult(fenra_status status, const fenra_aq_desc& desc) {
  switch (status) {
    case FENRA_SUCCESS:
      return NAL_SUCCESS;
    case FENRA_ERR_ADMIN_QUEUE_TIMEOUT:
      NalDebugPrint(kAqMask, "ERROR: Send Admin Queue timeout\n");
      return NAL_AQ_COMMAND_TIMEOUT;
    case FENRA_ERR_ADMIN_QUEUE_ERROR:
      NalDebugPrint(kAqMask, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n", desc.retval);
      return NAL_AQ_COMMAND_FAILED;
    case FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR:
      NalDebugPrint(kAqMask, "ERROR: Admin Queue critical error (AQ retval: 0x%X)\n", desc.retval);
      return NAL_AQ_CRITICAL_ERROR;
    default:
      NalDebugPrint(kAqMask, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n", status);
      return NAL_AQ_SEND_COMMAND_FAILED;
  }
}

}  // namespace

NAL_STATUS _NalFenraInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries) {
  NalDebugPrint(0x10200, "Entering %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;

  if (record->AqRunning != 0) {
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize AQ - AQ is already running\n");
    return NAL_AQ_ALREADY_INITIALIZED;
  }
  if ((adapter->InitFlags & kInitFlagsAccess) == 0 || NalIsDriverlessMode()) {
    NalDebugPrint(kAqMask,
                  "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
    return NAL_AQ_INIT_FAILED;
  }
  // The ring sizes are 16-bit fields of the record.
  if (Entries == 0 || Entries > 0xFFFF) return NAL_INVALID_PARAMETER;
  if (hw->aq.tools_aq != 0) {
    if ((ReadRegister(Handle, kToolsAsqLength) & kQueueInUse) != 0) {
      NalDebugPrint(kAqMask, "ERROR: Failed to initialize Tools AQ - AQ is in use\n");
      return NAL_TOOLS_AQ_INIT_FAILED;
    }
    const u32 context = ReadRegister(Handle, kPfContext);
    (void)NalWriteMacRegister32(Handle, kPfContext, (context & ~0xFu) | (hw->pf_id & 0xFu));
  }

  hw->aq.num_arq_entries = static_cast<u16>(Entries);
  hw->aq.num_asq_entries = static_cast<u16>(Entries);
  const fenra_status status = fenra_init_adminq(hw);
  if (status != FENRA_SUCCESS) {
    // The Tools AQ was free when this bring-up began, so what it left there
    // is this adapter's; another owner's PF queue registers are never ours.
    if (hw->aq.tools_aq != 0) {
      (void)NalWriteMacRegister32(Handle, kToolsAsqLength, 0);
      (void)NalWriteMacRegister32(Handle, kToolsArqLength, 0);
    }
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n", status);
    return status == FENRA_ERR_FIRMWARE_API_VERSION ? NAL_AQ_API_VERSION_NOT_SUPPORTED
                                                     : NAL_AQ_INIT_FAILED;
  }
  NalDebugPrint(kAqMask, "Admin Queue initialized successfully\n");
  record->AqRunning = 1;
  record->AqOnce = 1;
  // The bring-up does not keep the Tools AQ.
  if (hw->aq.tools_aq != 0) (void)_NalFenraReleaseToolsAq(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraShutdownAdminQ(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (record->ToolsAqOwners > 0) {
    record->ToolsAqOwners = 1;
    (void)_NalFenraReleaseToolsAq(Handle);
  }
  if (record->AqRunning == 0) return NAL_SUCCESS;
  if (fenra_shutdown_adminq(&record->Hw) != FENRA_SUCCESS) {
    NalDebugPrint(kAqMask, "Failed to stop Admin Queue\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  record->AqRunning = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSendAdminQCommand(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                      u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                      u8 Asynchronous) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  const bool tools = hw->aq.tools_aq != 0;
  u32 length = 0;
  if (tools) {
    const NAL_STATUS acquired = _NalFenraAcquireToolsAq(Handle, 1);
    if (acquired != NAL_SUCCESS) return acquired;
    length = ReadRegister(Handle, kToolsAsqLength);
  } else {
    length = ReadRegister(Handle, kPfAsqLength);
  }

  NAL_STATUS status = NAL_FEATURE_NOT_ENABLED_IN_HW;
  fenra_aq_desc* desc = static_cast<fenra_aq_desc*>(Descriptor);
  if (desc == nullptr || DescriptorSize != FENRA_AQ_DESC_SIZE ||
      (Buffer != nullptr && BufferSize == 0) || (Buffer == nullptr && BufferSize != 0) ||
      BufferSize > 0xFFFF) {
    // The queue's buffer size is 16 bits: a larger one cannot be sent.
    status = NAL_INVALID_PARAMETER;
  } else if (record->AqRunning != 0 && (length & kQueueEnabled) != 0) {
    fenra_asq_cmd_details details = {};
    fenra_asq_cmd_details* with = nullptr;
    if (Asynchronous == 1) {
      details.cookie = desc->cookie_low;
      details.async = 1;
      details.postpone = 1;
      with = &details;
    }
    status = SendResult(
        fenra_aq_send_command(hw, desc, Buffer, static_cast<u16>(BufferSize), with), *desc);
  }
  if (tools) (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraCleanAdminQ(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS acquired = _NalFenraAcquireToolsAq(Handle, 1);
  if (acquired != NAL_SUCCESS) return acquired;
  (void)fenra_clean_asq(&record->Hw);
  (void)_NalFenraReleaseToolsAq(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u32* Pending) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Descriptor == nullptr || DescriptorSize != FENRA_AQ_DESC_SIZE) return NAL_INVALID_PARAMETER;
  // The queue is taken first, so a refused acquire leaves nothing behind.
  const NAL_STATUS acquired = _NalFenraAcquireToolsAq(Handle, 1);
  if (acquired != NAL_SUCCESS) return acquired;
  u8* message = static_cast<u8*>(NalAllocateMemory(NAL_FENRA_AQ_MESSAGE_SIZE, __FILE__, __LINE__));
  if (message == nullptr) {
    (void)_NalFenraReleaseToolsAq(Handle);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memset(message, 0, NAL_FENRA_AQ_MESSAGE_SIZE);

  fenra_arq_event_info event = {};
  event.buf_len = static_cast<u16>(NAL_FENRA_AQ_MESSAGE_SIZE);
  event.msg_buf = message;
  u16 pending = 0;
  NAL_STATUS status = NAL_SUCCESS;
  const fenra_status taken = fenra_clean_arq_element(&record->Hw, &event, &pending);
  if (taken == FENRA_ERR_ADMIN_QUEUE_NO_WORK) {
    status = NAL_NO_RECEIVE_PENDING;
  } else if (taken != FENRA_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  std::memcpy(Descriptor, &event.desc, FENRA_AQ_DESC_SIZE);
  if (Buffer != nullptr && BufferSize != 0) {
    const u32 copy = BufferSize < NAL_FENRA_AQ_MESSAGE_SIZE ? BufferSize : NAL_FENRA_AQ_MESSAGE_SIZE;
    std::memcpy(Buffer, message, copy);
  }
  if (Pending != nullptr) *Pending = pending;
  (void)_NalFenraReleaseToolsAq(Handle);
  NalFreeMemory(message, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalFenraAddUdpTunnel(NAL_ADAPTER_HANDLE Handle, u16 Port, u8 TunnelType,
                                 u8* FilterIndex) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (fenra_aq_add_udp_tunnel(&record->Hw, Port, TunnelType, FilterIndex, nullptr) !=
      FENRA_SUCCESS) {
    return NAL_CONFIGURATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraDelUdpTunnel(NAL_ADAPTER_HANDLE Handle, u8 FilterIndex) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (fenra_aq_del_udp_tunnel(&record->Hw, FilterIndex, nullptr) != FENRA_SUCCESS) {
    return NAL_CONFIGURATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraDiscoverCapabilities(NAL_ADAPTER_HANDLE Handle, u8 Device) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  const u32 list = Device != 0 ? FENRA_AQC_LIST_DEV_CAP : FENRA_AQC_LIST_FUNC_CAP;
  const NAL_STATUS acquired = _NalFenraAcquireToolsAq(Handle, 1);
  if (acquired != NAL_SUCCESS) return acquired;

  u16 size = static_cast<u16>(NAL_FENRA_CAPABILITY_BUFFER);
  NAL_STATUS result = NAL_SUCCESS;
  void* buffer = NalAllocateMemory(size, __FILE__, __LINE__);
  fenra_status status = FENRA_ERR_NO_MEMORY;
  u16 needed = 0;
  if (buffer != nullptr) {
    std::memset(buffer, 0, size);
    status = fenra_aq_discover_capabilities(hw, buffer, size, &needed, list, nullptr);
  }
  // Asked again only when the firmware said the buffer was too small and
  // named a larger size (through the base driver the written-back
  // descriptor is all there is to go by).
  const bool too_small = status == FENRA_ERR_ADMIN_QUEUE_ERROR &&
                         (hw->aq.asq_last_status == kRetNoMemory ||
                          _NalFenraIsBaseDriverMode(adapter)) &&
                         needed > size;
  if (status != FENRA_SUCCESS && too_small) {
    NalFreeMemory(buffer, __FILE__, __LINE__);
    size = needed;
    buffer = NalAllocateMemory(size, __FILE__, __LINE__);
    status = FENRA_ERR_NO_MEMORY;
    if (buffer != nullptr) {
      std::memset(buffer, 0, size);
      status = fenra_aq_discover_capabilities(hw, buffer, size, &needed, list, nullptr);
    }
  }
  if (status == FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR) {
    result = NAL_AQ_CRITICAL_ERROR;
  } else if (status != FENRA_SUCCESS) {
    result = NAL_AQ_COMMAND_FAILED;
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  if (buffer != nullptr) NalFreeMemory(buffer, __FILE__, __LINE__);
  return result;
}

NAL_STATUS _NalFenraGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS acquired = _NalFenraAcquireToolsAq(Handle, 1);
  if (acquired != NAL_SUCCESS) return acquired;
  const bool debug = (ReadRegister(Handle, kDebugFirmware) & 1) != 0;
  u16 fw_major = 0, fw_minor = 0, api_major = 0, api_minor = 0;
  u32 build = 0;
  NAL_STATUS result = NAL_SUCCESS;
  if (fenra_aq_get_firmware_version(&record->Hw, &fw_major, &fw_minor, &build, &api_major,
                                    &api_minor, nullptr) == FENRA_SUCCESS) {
    NalPrintStringFormatted(Buffer, 64, "FW:%d.%d API:%d.%d %s", fw_major, fw_minor, api_major,
                            api_minor, debug ? "DBG" : "");
  } else {
    Buffer[0] = '\0';
    NalDebugPrint(kAqMask, "Failed to fetch firmware version\n");
    result = NAL_AQ_COMMAND_FAILED;
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return result;
}

NAL_STATUS _NalFenraGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (Status == nullptr) return NAL_SUCCESS;
  bool running = record != nullptr && record->AqOnce != 0 && record->AqRunning != 0;
  if (!running && NalIsDriverlessMode()) {
    u16 word = 0;
    running = NalReadShadowRam16(Handle, 0, &word) == NAL_SUCCESS;
  }
  *Status = running ? 0 : 1;
  return NAL_SUCCESS;
}

// The admin-queue rows of the operations table: the firmware version and
// status always; the queue, tunnel, control-queue and API-check operations
// when the queue is the module's own; the send also through a base driver.
NAL_FENRA_INSTALLER(_NalFenraInstallAdminQOperations) {
  (void)Adapter;
  Ops.GetFirmwareStatus = _NalFenraGetFirmwareStatus;
  Ops.GetFirmwareVersionString = _NalFenraGetFirmwareVersionString;
  if (State.OwnAdminQ) {
    Ops.InitializeAdminQ = _NalFenraInitializeAdminQ;
    Ops.ShutdownAdminQ = _NalFenraShutdownAdminQ;
    Ops.SendAdminQCmd = _NalFenraSendAdminQCommand;
    Ops.CleanAdminQ = _NalFenraCleanAdminQ;
    Ops.ReceiveAdminQCmd = _NalFenraReceiveAdminQCmd;
    Ops.AddUdpTunnel = _NalFenraAddUdpTunnel;
    Ops.DelUdpTunnel = _NalFenraDelUdpTunnel;
    Ops.InitializeControlQ = _NalFenraInitializeControlQ;
    Ops.ShutdownControlQ = _NalFenraShutdownControlQ;
    Ops.SendControlQCmd = _NalFenraSendControlQCommand;
    Ops.CleanControlQ = _NalFenraCleanControlQ;
    Ops.ReceiveControlQCmd = _NalFenraReceiveControlQCmd;
    Ops.IsControlQSupported = _NalFenraIsControlQSupported;
    Ops.CheckFwApiSupport = _NalFenraCheckFwApiSupport;
  }
  if (State.BaseDriverChannel) Ops.SendAdminQCmd = _NalFenraSendAdminQCommand;
}

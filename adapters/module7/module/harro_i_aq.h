// The Harro module's control queues: the admin queue and the numbered
// control queues of the public operations, the Tools-queue ownership (the
// CSR mailbox or the admin queue's Tools register set), the capability
// refresh, the firmware API check of the open and the texts of the hardware
// code's status values and of the firmware's return codes.
#pragma once

#include "harro_hw.h"
#include "harro_i.h"
#include "naladapter.h"
#include "naltypes.h"

// ---- Registers ----

inline constexpr u32 NAL_HARRO_ASQ_LENGTH = 0x80200;  // the admin send queue's length
inline constexpr u32 NAL_HARRO_ARQ_LENGTH = 0x80280;  // and its receive queue's
inline constexpr u32 NAL_HARRO_TOOLS_ASQ_BASE_LOW = 0x80040;
inline constexpr u32 NAL_HARRO_TOOLS_ASQ_BASE_HIGH = 0x80140;
inline constexpr u32 NAL_HARRO_TOOLS_ASQ_LENGTH = 0x80240;
inline constexpr u32 NAL_HARRO_QUEUE_ENABLED = 0x80000000u;  // length bit 31
inline constexpr u32 NAL_HARRO_QUEUE_IN_USE = 0xF0000000u;   // length bits 28-31
inline constexpr u32 NAL_HARRO_TOOLS_MARK = 0xBABABABAu;     // the mailbox's owner mark
inline constexpr u32 NAL_HARRO_TOOLS_FREE = 0xFFFFFFFFu;     // and its free word

// The firmware API this module is written for.
inline constexpr u8 NAL_HARRO_SUPPORTED_API_MAJOR = 1;
inline constexpr u8 NAL_HARRO_SUPPORTED_API_MINOR = 5;

// The event buffer of a raw receive.
inline constexpr u32 NAL_HARRO_EVENT_BUFFER_SIZE = 4096;

// NAL control-queue types 1 to 8 (the admin queue is 1, and 3 on its
// regular registers).
inline constexpr u32 NAL_HARRO_CONTROLQ_TYPES = 8;

// ---- Tools queue ----

NAL_STATUS _NalHarroAcquireToolsAq(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReleaseToolsAq(NAL_ADAPTER_HANDLE Handle);
// Capability discovery with the Tools queue held.
NAL_STATUS _NalHarroRefreshCapabilities(NAL_ADAPTER_HANDLE Handle);

// ---- Admin queue ----

NAL_STATUS _NalHarroInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u16 Entries);
NAL_STATUS _NalHarroShutdownAdminQ(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                  void* Buffer, u16 BufferSize, BOOLEAN Details);
NAL_STATUS _NalHarroCleanAdminQ(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u16* Pending);

// ---- Control queues by NAL type ----

NAL_STATUS _NalHarroInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u16 Entries);
NAL_STATUS _NalHarroShutdownControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
NAL_STATUS _NalHarroSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                    u32 DescriptorSize, void* Buffer, u16 BufferSize,
                                    BOOLEAN Details);
NAL_STATUS _NalHarroCleanControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
NAL_STATUS _NalHarroReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                       u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                       u16* Pending);
BOOLEAN _NalHarroIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType);

// The slots' forms (u32 sizes and counts, u8 flags): range-checked, then
// the routines above.
NAL_STATUS _NalHarroInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries);
NAL_STATUS _NalHarroSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                  void* Buffer, u32 BufferSize, u8 Details);
NAL_STATUS _NalHarroReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u32* Pending);
NAL_STATUS _NalHarroInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u32 Entries);
NAL_STATUS _NalHarroSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                    u32 DescriptorSize, void* Buffer, u32 BufferSize, u8 Details);
NAL_STATUS _NalHarroReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                       u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                       u32* Pending);

// The record of a NAL type (null for a type without one), its hardware-code
// queue type (0 for none) and its running flag (_NalHarroControlQRunningFlag
// of harro_i.h: the admin queue's is ctlq_running[0], for types 1 and 3
// alike).
struct harro_ctl_q_info* _NalHarroGetControlQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
u32 _NalHarroGetHwControlQueueType(u32 QueueType);
BOOLEAN _NalHarroIsControlQRunning(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
// _NalHarroControlQRunningFlag: harro_i.h.
inline bool _NalHarroIsAdminQRunning(const harro_hw* Hw) {
  return Hw != nullptr && Hw->ctlq_running[0] != 0;
}

// ---- Firmware API ----

NAL_STATUS _NalHarroCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle);
// The result of the check for an API version (0 or one of three warnings).
NAL_STATUS _NalHarroFwApiVerdict(u8 Major, u8 Minor);

// ---- Texts ----

const char* harro_status_text(harro_status Status);
const char* harro_aq_error_text(u32 Code);
const char* _NalHarroGetAqLastErrorText(NAL_ADAPTER_HANDLE Handle);

// The Dovra module's statistics, packet-buffer and descriptor-cache
// windows, and bypass-controller operations (dovra_i_stats.cpp,
// dovra_i_fifo.cpp, dovra_i_bypass.cpp).
#pragma once

#include "dovra_i.h"
#include "nalapi_feat.h"

NAL_STATUS _NalDovraAGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalDovraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalDovraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);

u32 _NalDovraGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraGetFifoRegion(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* First, u32* End);
NAL_STATUS _NalDovraReadPacketBufferDword(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalDovraWritePacketBufferDword(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
NAL_STATUS _NalDovraAReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalDovraAWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
NAL_STATUS _NalDovraReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalDovraWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
u32 _NalDovraGetDescriptorCacheSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraGetDescriptorCacheRange(NAL_ADAPTER_HANDLE Handle, BOOLEAN Part, u32* First,
                                            u32* End);
NAL_STATUS _NalDovraAReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalDovraReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
// Internal memories behind the later models' indirect window: kind 1 is
// the receive descriptor cache (size in dwords).
u32 _NalDovraGetInternalMemorySize(NAL_ADAPTER_HANDLE Handle, u32 Kind);
NAL_STATUS _NalDovraReadInternalMemory(NAL_ADAPTER_HANDLE Handle, u32 Kind, u32 Index, u32* Value);
NAL_STATUS _NalDovraAEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                 u32* BufferCount);
NAL_STATUS _NalDovraEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount);
// The transmit queue that leads packet buffer Buffer (0-7) on DovraB on.
u32 _NalDovraPacketBufferTxQueue(u32 Buffer);
NAL_STATUS _NalDovraGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetMsixCauseMask(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraAGetSiliconInfo(NAL_ADAPTER_HANDLE Handle, NAL_SILICON_INFO* Info);
NAL_STATUS _NalDovraGetSiliconInfo(NAL_ADAPTER_HANDLE Handle, NAL_SILICON_INFO* Info);
NAL_STATUS _NalDovraSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context);

bool _NalDovraIsBypassDevice(u16 DeviceId);
// Open's bypass record (PCI function 1 of a bypass board only).
void _NalDovraInitializeBypass(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32 Action);
NAL_STATUS _NalDovraSetBypassWatchdogTimeout(NAL_ADAPTER_HANDLE Handle, u32 Code);
NAL_STATUS _NalDovraEnableBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalDovraGetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32* Action);
NAL_STATUS _NalDovraGetBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Enabled, u32* Timeout);
NAL_STATUS _NalDovraClearBypassLog(NAL_ADAPTER_HANDLE Handle);

// The Dovra time-sync clock and stamps, wake-up, custom tags, extended
// VLAN, interrupt throttling, VXLAN port and PCI I/O register-window check
// (dovra_i_timesync.cpp). The set-ups are also called by the offload mode.
#pragma once

#include "dovra_i.h"

NAL_STATUS _NalDovraSetupTimesync(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
NAL_STATUS _NalDovraSetDefaultTimesyncConfig(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period);
NAL_STATUS _NalDovraGetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalDovraSetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64 Time);
NAL_STATUS _NalDovraGetTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalDovraGetTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalDovraCheckTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraCheckTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraGetTimesyncRxSequenceId(NAL_ADAPTER_HANDLE Handle, u16* Id);
// Adjustment: a signed count in the u64 of the slot.
NAL_STATUS _NalDovraSetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Period, u64 Adjustment);
NAL_STATUS _NalDovraAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, s64 Delta);
NAL_STATUS _NalDovraAdjustTimesyncClockSlot(NAL_ADAPTER_HANDLE Handle, u32 Low, s32 High);
NAL_STATUS _NalDovraVerifyTimesyncTimestamps(NAL_ADAPTER_HANDLE Handle);

NAL_STATUS _NalDovraSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters);
NAL_STATUS _NalDovraClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);

// Seeds the pseudo-random source of the custom-tag values.
void _NalDovraSeedCustomTags(u32 Seed);
NAL_STATUS _NalDovraSetupCustomTags(NAL_ADAPTER_HANDLE Handle, u32 OffloadMode, u8 Enable);
NAL_STATUS _NalDovraGetCustomTagConfiguration(NAL_ADAPTER_HANDLE Handle, u32 Kind, u32* First,
                                              u32* Second, u32* A, u32* B, u32* C);
NAL_STATUS _NalDovraSetCustomTagConfiguration(NAL_ADAPTER_HANDLE Handle, u32 First, u32 Second);
NAL_STATUS _NalDovraEnableExtendedVlan(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);

NAL_STATUS _NalDovraSetInterruptThrottling(NAL_ADAPTER_HANDLE Handle, u32 Vector, u32 Interval);
NAL_STATUS _NalDovraConfigureVxlanUdpPort(NAL_ADAPTER_HANDLE Handle, u16 Port);

NAL_STATUS _NalDovraConfigurePciIoCsrWindow(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalDovraIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle);

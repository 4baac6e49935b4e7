// Feature operations (queues, filters, IPsec, time sync, link modes, wake-up, firmware and NVM
// configuration) whose dispatchers are written by hand.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
#include "nalflashserial.h"

// ---- Admin and control queues ----

// A data buffer and its size go together: both or neither.
NAL_STATUS NalReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                               void* Buffer, u32 BufferSize, u32* Pending);
NAL_STATUS NalSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                              u32 DescriptorSize, void* Buffer, u32 BufferSize, u8 Indirect);
NAL_STATUS NalReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                 u32 DescriptorSize, void* Buffer, u32 BufferSize, u32* Pending);
BOOLEAN NalIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType);

// ---- Receive addresses, offloads and the receive path ----

// The core's own offload-mode bit: several packet buffers.
inline constexpr u32 NAL_OFFLOAD_MULTIPLE_PACKET_BUFFERS = 0x00100000;

NAL_STATUS NalEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                          u32* BufferCount);
u32 NalGetOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
u32 NalGetOffloadMode(NAL_ADAPTER_HANDLE Handle);
BOOLEAN NalIsOffloadModeSupported(NAL_ADAPTER_HANDLE Handle, u32 Mask);
BOOLEAN NalIsOffloadModeEnabled(NAL_ADAPTER_HANDLE Handle, u32 Mask);
// TRUE when bit 17 (0x20000) of the adapter's offload-capability word is set.
BOOLEAN NalGetOffloadCapabilityBit17(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalSetRssQueueSettings(NAL_ADAPTER_HANDLE Handle, NAL_RSS_QUEUE_SETTINGS* Settings);
NAL_STATUS NalAddUdpTunnel(NAL_ADAPTER_HANDLE Handle, u16 Port, u8 TunnelType, u8* FilterIndex);
NAL_STATUS NalDelUdpTunnel(NAL_ADAPTER_HANDLE Handle, u8 FilterIndex);
NAL_STATUS _NalConfigureVxlanUdpPortHandle(NAL_ADAPTER_HANDLE Handle, u16 Port);

// ---- Tuple and Streamsort filter set-ups ----

// Filter kinds of NalGetMaxFilterCount.
inline constexpr u32 NAL_FILTER_KIND_TUPLE = 1;
inline constexpr u32 NAL_FILTER_KIND_STREAMSORT = 2;

NAL_STATUS NalSetTupleFilters(NAL_ADAPTER_HANDLE Handle, NAL_TUPLE_FILTER_CONFIG* Config,
                              BOOLEAN TakeEntries);
NAL_STATUS NalGetTupleFilters(NAL_ADAPTER_HANDLE Handle, NAL_TUPLE_FILTER_CONFIG* Config);
NAL_STATUS NalSetStreamsortFilters(NAL_ADAPTER_HANDLE Handle, NAL_STREAMSORT_FILTER_CONFIG* Config,
                                   BOOLEAN TakeEntries);
NAL_STATUS NalGetStreamsortFilters(NAL_ADAPTER_HANDLE Handle, NAL_STREAMSORT_FILTER_CONFIG* Config);

// ---- IPsec SA table and per-adapter values ----

NAL_STATUS NalSetIpSecSaTable(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA_TABLE* Table);
NAL_STATUS NalGetIpSecSaTable(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA_TABLE* Table);
void NalSetAdapterContext(NAL_ADAPTER_HANDLE Handle, void* Context);
void* NalGetAdapterContext(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalSetFeatureParameter(NAL_ADAPTER_HANDLE Handle, u32* Parameter);
NAL_STATUS NalGetFeatureParameter(NAL_ADAPTER_HANDLE Handle, u32* Parameter);
NAL_TRANSMIT_BUFFER_POOL* NalGetTransmitBufferPool(NAL_ADAPTER_HANDLE Handle);
NAL_TRANSMIT_BUFFER_ENTRY* NalGetTransmitBufferEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);
void NalSetKeepPacketBufferAllocation(NAL_ADAPTER_HANDLE Handle, u8 Keep);
NAL_STATUS NalGetAdapterMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS NalSetAdapterMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);

// ---- Time synchronisation ----

NAL_STATUS NalSetTimesyncTickPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period);
NAL_STATUS NalSetTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle, NAL_TIMESYNC_CONFIG* Config);
NAL_STATUS NalGetTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle, NAL_TIMESYNC_CONFIG* Config);
NAL_STATUS NalSetTimesyncMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS NalGetTimesyncMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS NalSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period);
NAL_STATUS NalGetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE* Period);
NAL_STATUS NalSetSdpPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Requested, BOOLEAN Enable);
// Brings both to the smaller exponent.
NAL_STATUS NalAlignTimeValueUnits(NAL_TIME_VALUE* A, NAL_TIME_VALUE* B);
// How many Unit fit into Quantity (0 for a zero unit).
u64 NalConvertTimeValueUnit(NAL_TIME_VALUE Unit, NAL_TIME_VALUE Quantity);
NAL_STATUS NalInvertTimeValue(u64 Value, s32 Exponent, u32 Spare, NAL_TIME_VALUE* Result);

// ---- Link modes, FEC and PHY interface ownership ----

inline constexpr u32 NAL_LINK_MODE_TABLE_ROWS = 128;
inline constexpr u32 NAL_LINK_MODE_NAME_SIZE = 128;
inline constexpr NAL_LINK_MODE NAL_LINK_MODE_UNKNOWN = 0;
inline constexpr NAL_LINK_MODE NAL_LINK_MODE_FIBER = 1;
inline constexpr NAL_LINK_MODE NAL_LINK_MODE_COPPER = 2;
inline constexpr NAL_LINK_MODE NAL_LINK_MODE_SERDES = 4;

// Registers Name for Code (the first registration of a code stands) and
// returns Code.
NAL_LINK_MODE NalMakeLinkModeCode(NAL_LINK_MODE Code, const char* Name);
// The registered name, NULL for a code never registered.
const char* NalGetLinkModeName(NAL_LINK_MODE Code);
NAL_LINK_MODE NalGetLinkMode(NAL_ADAPTER_HANDLE Handle);
// *Count: in, the capacity of Modes; out, the module's count. A call with a
// NULL array asks for the count (0xC86A0002).
NAL_STATUS NalGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count);
// A mode the adapter does not list is refused with 0xC86A2026.
NAL_STATUS NalSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode);
NAL_STATUS NalAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);

// ---- MAC addresses, NVM image checksums ----

// Address kinds of the NVM MAC-address operations known to the core.
inline constexpr u32 NAL_MAC_ADDRESS_KIND_PRIMARY = 0;
inline constexpr u32 NAL_MAC_ADDRESS_KIND_ALTERNATE = 1;

NAL_STATUS NalReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS NalWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS NalUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize);
NAL_STATUS NalVerifyEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize);
NAL_STATUS NalUpdateEepromChecksums(NAL_ADAPTER_HANDLE Handle);

// ---- Wake-up, energy saving and PHY control ----

NAL_STATUS NalReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data);
// Called while the adapter is being opened: the handle is not looked up.
BOOLEAN NalIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalApplyMphyNvmSettings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalApplyMphyGbeSettings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalSetMphyGbeMode(NAL_ADAPTER_HANDLE Handle);

// ---- Firmware information and host commands ----

NAL_STATUS NalGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);
NAL_STATUS NalGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);
NAL_STATUS NalGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS NalGetFirmwareLockdownSupport(NAL_ADAPTER_HANDLE Handle, u8* Supported);
NAL_STATUS NalGetFirmwareLockdownStatus(NAL_ADAPTER_HANDLE Handle, u8* Status);
// Length in bytes, a non-zero multiple of 4.
NAL_STATUS NalSendHostInterfaceCmd(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32 Length);

// ---- PHY ID NVM ----

BOOLEAN NalIsPhyIdNvmSupported(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalWritePhyIdNvmByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value);
NAL_STATUS NalReadPhyIdNvmByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value);
NAL_STATUS NalWritePhyIdNvm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                            NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalReadPhyIdNvm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                           NAL_FLASH_PROGRESS_CALLBACK Progress);

// ---- NVM verification and firmware update ----

// The failing-module answer of the whole-flash fallback of NalVerifyNvm.
inline constexpr u32 NAL_VERIFY_NVM_WHOLE_FLASH_MODULE = 0x26;

NAL_STATUS NalVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 StartOffset, u8* Image, u32 ImageSize,
                          u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailModule,
                        u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                              NAL_FLASH_MODULES Module, u32* FailOffset,
                              NAL_FLASH_PROGRESS_CALLBACK Progress);
u32 NalGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 FirstModules,
                                            u32 SecondModules);

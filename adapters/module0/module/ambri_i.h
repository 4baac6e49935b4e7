// The Ambri adapter module (module 0): the module's private data, the
// transmit and receive queue records, the family's NAL MAC types and the
// routines the operations installer puts in the adapter's table.
#pragma once

#include <cstddef>

#include "ambr_hw.h"
#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

// ---- NAL MAC types of the family (module 0: the model index alone) ----

inline constexpr NAL_MAC_TYPE NAL_AMBRI_MAC_NONE = 0;
inline constexpr NAL_MAC_TYPE NAL_AMBRIA = 1;
inline constexpr NAL_MAC_TYPE NAL_AMBRIB = 3;
inline constexpr NAL_MAC_TYPE NAL_AMBRIC = 6;
inline constexpr NAL_MAC_TYPE NAL_AMBRID = 7;
inline constexpr NAL_MAC_TYPE NAL_AMBRIE = 8;  // AmbriE and AmbriF
inline constexpr NAL_MAC_TYPE NAL_AMBRIG = 11;
inline constexpr NAL_MAC_TYPE NAL_AMBRIH = 13;
inline constexpr NAL_MAC_TYPE NAL_AMBRII = 20;  // AmbriI and AmbriJ
inline constexpr NAL_MAC_TYPE NAL_AMBRIK = 30;
inline constexpr NAL_MAC_TYPE NAL_AMBRIL = 31;  // AmbriL and AmbriM
inline constexpr NAL_MAC_TYPE NAL_AMBRIN = 40;
inline constexpr NAL_MAC_TYPE NAL_AMBRIO = 50;  // AmbriO .. AmbriT: 50 .. 55
inline constexpr NAL_MAC_TYPE NAL_AMBRIT = 55;
inline constexpr NAL_MAC_TYPE NAL_AMBRIU = 57;  // AmbriU .. AmbriX: 57 .. 60
inline constexpr NAL_MAC_TYPE NAL_AMBRIX = 60;
inline constexpr NAL_MAC_TYPE NAL_AMBRIY = 61;
inline constexpr NAL_MAC_TYPE NAL_AMBRIZ = 62;
inline constexpr NAL_MAC_TYPE NAL_AMBRIZ_VF = 63;
inline constexpr NAL_MAC_TYPE NAL_AMBRIAA = 64;
inline constexpr NAL_MAC_TYPE NAL_AMBRIAB = 65;
inline constexpr NAL_MAC_TYPE NAL_AMBRIAC = 67;  // also the AmbriAB virtual function
inline constexpr NAL_MAC_TYPE NAL_AMBRIAD = 68;
inline constexpr NAL_MAC_TYPE NAL_AMBRIAE = 69;
inline constexpr NAL_MAC_TYPE NAL_AMBRIAF = 70;

// Ranges the module branches on.
inline constexpr bool NalAmbriIsChipsetMac(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_AMBRIO && Mac <= NAL_AMBRIX;  // NVM in the platform's SPI flash
}
inline constexpr bool NalAmbriIsServerMac(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_AMBRIY;  // MSI-X and extended interrupt registers
}

inline constexpr u32 NAL_AMBRI_MODULE_NUMBER = 0;

// ---- InitFlags bits the module interprets ----

inline constexpr u32 NAL_AMBRI_INIT_CSR_PCI_IO =
    0x00000002;  // registers through the PCI I/O window
inline constexpr u32 NAL_AMBRI_INIT_CSR_PORT_IO = 0x00000004;  // registers through the I/O BAR
inline constexpr u32 NAL_AMBRI_INIT_CSR_MASK = 0x00000006;
inline constexpr u32 NAL_AMBRI_INIT_FLASH_PORT_IO = 0x00000200;  // flash through the I/O window
inline constexpr u32 NAL_AMBRI_INIT_FORCE_BASE_DRIVER = 0x00002000;
inline constexpr u32 NAL_AMBRI_INIT_BASE_DRIVER_IF_PRESENT = 0x00004000;
inline constexpr u32 NAL_AMBRI_INIT_PCI_COMMAND = 0x08000000;
inline constexpr u32 NAL_AMBRI_INIT_DRIVER_UNLOADED = 0x10000000;
inline constexpr u32 NAL_AMBRI_INIT_NVM_ACCESS = 0x20000000;
inline constexpr u32 NAL_AMBRI_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_AMBRI_INIT_TXRX = 0x80000000;  // implies NAL_AMBRI_INIT_FLASH

// ---- Queue records ----

// One transmit queue. The ring, the head write-back word and the
// per-descriptor table belong to the record; transmit buffers come from the
// adapter's transmit buffer pool.
typedef struct _AMBRI_TX_CONTROL {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  u32 DescriptorCount;       // a multiple of 8
  u32 Spare1;                // cleared by the ring set-up
  u32 NextAvailDesc;         // next descriptor software fills (the tail value)
  u32 ResourcesAvailable;
  u32 HeadOffset;  // register offset of the queue's head register
  u32 TailOffset;  // register offset of the queue's tail register
  u32 Spare2;
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;   // NULL: none
  u32 DescriptorType;                 // 0 legacy, 1 advanced/extended
  u32* BufferIndexTable;              // per descriptor: the pool buffer attached, 0xFFFFFFFF none
  u32 Spare3;
} AMBRI_TX_CONTROL;

// One receive queue; it owns its ring, shadow and buffers.
typedef struct _AMBRI_RX_CONTROL {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* DescriptorShadow;    // DescriptorCount 16-byte entries: the last completed form
  u32 DescriptorCount;       // a multiple of 8
  u32 NextToCheck;
  u32 ResourcesAvailable;
  u64* BufferPhysicalAddresses;
  void** BufferVirtualAddresses;
  u32 BufferCount;  // = DescriptorCount once buffers exist
  u32 HeadOffset;
  u32 TailOffset;
  u32 DescriptorType;  // 0 legacy, 1 advanced/extended
  u32 Spare;
} AMBRI_RX_CONTROL;

inline constexpr u32 NAL_AMBRI_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_AMBRI_BUFFER_NONE = 0xFFFFFFFF;

// ---- Module private data ----

// Loopback mode kept by the loopback routines, cleared by reset.
inline constexpr u32 NAL_AMBRI_LOOPBACK_NONE = 0;
inline constexpr u32 NAL_AMBRI_LOOPBACK_MAC = 1;
inline constexpr u32 NAL_AMBRI_LOOPBACK_PHY = 2;
inline constexpr u32 NAL_AMBRI_LOOPBACK_TRANSCEIVER = 3;
inline constexpr u32 NAL_AMBRI_LOOPBACK_EXTERNAL = 4;
inline constexpr u32 NAL_AMBRI_LOOPBACK_MPHY = 5;

inline constexpr u32 NAL_AMBRI_STATISTICS_COUNT = 84;

// One zeroed allocation per adapter (the adapter's PrivateData); the
// hardware record comes first, so PrivateData is also the `ambr_hw*`.
typedef struct _NAL_AMBRI_PRIVATE_DATA {
  struct ambr_hw Hw;
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;            // index into TxControls
  u32 CurrentRxQueue;            // index into RxControls
  AMBRI_TX_CONTROL* TxControls;  // TxQueueCount records; NULL: no queues
  AMBRI_RX_CONTROL* RxControls;  // RxQueueCount records; NULL: no queues
  u32 LoopbackMode;              // NAL_AMBRI_LOOPBACK_*
  u8 FlashIdentified;            // set once the flash size detection identified the flash
  u64 Statistics[NAL_AMBRI_STATISTICS_COUNT];
  // Kept beside the record: the extended-control word saved at open for
  // the Sorvane loopback of AmbriN (NULL: none saved) and a further
  // module buffer freed at release.
  u32* SavedExtendedControl;
  void* ModuleBuffer;
  u32 FlashMappedLength;  // bytes of the mapped flash window
} NAL_AMBRI_PRIVATE_DATA;
static_assert(offsetof(NAL_AMBRI_PRIVATE_DATA, Hw) == 0);

inline NAL_AMBRI_PRIVATE_DATA* _NalAmbriGetPrivateData(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_AMBRI_PRIVATE_DATA*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
inline struct ambr_hw* _NalAmbriGetHw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<struct ambr_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}

// ---- Open, release, model decision (module entry points) ----

NAL_STATUS _NalAmbriInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS _NalAmbriReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
// Image: the PCI configuration header (vendor 0, device 2, revision 8,
// subsystem vendor 44, subsystem 46). Hw NULL: a temporary record.
NAL_MAC_TYPE _NalAmbriGetMacIdFromPci(const PCI_DEVICE* Image, struct ambr_hw* Hw);
BOOLEAN _NalAmbriIsAdapterSupported(PCI_DEVICE* PciDevice);
BOOLEAN _NalAmbriSetMacTypeFromDevice(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriIsVirtualFunctionDevice(u16 DeviceId);
void _NalAmbriInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// ---- The installer's parts ----
//
// The operations table is filled by one installer (ambri_i_ops.cpp) that
// calls each area's own part; an area fills the slots of its routines under
// the conditions of the table (MAC type, init flags, what the open found).
#define NAL_AMBRI_INSTALLER(Name) \
  void Name(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, u32 InitFlags)

NAL_AMBRI_INSTALLER(_NalAmbriInstallPhyOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallLinkOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallTransmitReceiveOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallStatisticsOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallFilterOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallOffloadOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallTimesyncOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallNvmOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallFlashOperations);
NAL_AMBRI_INSTALLER(_NalAmbriInstallVirtualOperations);

// ---- Transmit and receive queues (built in ambri_txrx.cpp) ----
// Signatures are those of the operations-table slots they fill.

NAL_STATUS _NalAmbriAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize);
NAL_STATUS _NalAmbriAllocateFirstReceiveQueue(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize);
NAL_STATUS _NalAmbriFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalAmbriAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u32 DescriptorCount);
NAL_STATUS NalAmbriAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 BufferSize, AMBRI_TX_CONTROL* TxControl);
NAL_STATUS _NalAmbriAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 BufferSize, u32 Queue);
NAL_STATUS _NalAmbriFreeTransmitQueue(NAL_ADAPTER_HANDLE Handle, AMBRI_TX_CONTROL* TxControl);
u32 _NalAmbriGetTxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetRxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalAmbriGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalAmbriGetCurrentTxControl(NAL_ADAPTER_HANDLE Handle, AMBRI_TX_CONTROL* TxControl);
NAL_STATUS _NalAmbriGetTxControl(NAL_ADAPTER_HANDLE Handle, u32 Queue, AMBRI_TX_CONTROL* TxControl);
NAL_STATUS _NalAmbriGetCurrentRxControl(NAL_ADAPTER_HANDLE Handle, AMBRI_RX_CONTROL* RxControl);
NAL_STATUS _NalAmbriGetRxControl(NAL_ADAPTER_HANDLE Handle, u32 Queue, AMBRI_RX_CONTROL* RxControl);
void* _NalAmbriGetTransmitBufferAddress(NAL_ADAPTER_HANDLE Handle, u32 Queue);
void* _NalAmbriGetReceiveBufferAddress(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalAmbriResetTransmitBuffers(NAL_ADAPTER_HANDLE Handle);

// Ring set-up and queue control.
NAL_STATUS _NalAmbriSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
BOOLEAN _NalAmbriIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalAmbriSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalAmbriSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalAmbriSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
NAL_STATUS _NalAmbriSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
u32 _NalAmbriGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetTxDescriptorType(NAL_ADAPTER_HANDLE Handle);

// Transmit and receive paths.
NAL_STATUS _NalAmbriTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options);
NAL_STATUS _NalAmbriTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Timeout, u32* Options);
NAL_STATUS _NalAmbriTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Timeout,
                                                    u32 TransmitOption, u32* Descriptor);
NAL_STATUS _NalAmbriTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor);
NAL_STATUS _NalAmbriTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* Options,
                                                     u8* Descriptor);
NAL_STATUS _NalAmbriLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count);
NAL_STATUS _NalAmbriTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalAmbriReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* RxStatus);
NAL_STATUS NalAmbriReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                            u32* Size, u32* RxStatus, u8* Descriptor);
NAL_STATUS _NalAmbriReleaseReceiveDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue);

// Resource counting and offloads.
NAL_STATUS _NalAmbriGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
NAL_STATUS _NalAmbriSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit);
u32 _NalAmbriGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
NAL_STATUS _NalAmbriGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count);
NAL_STATUS _NalAmbriSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);

// Receive filters and packet counters (their own area).
NAL_STATUS _NalAmbriUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                         BOOLEAN Received);
u32 _NalAmbriGetHwStatFailures(NAL_ADAPTER_HANDLE Handle);
// Maximum packet size from the packet-buffer split.
NAL_STATUS _NalAmbriGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle);

// ---- Flash routines of the model groups (their own areas) ----

// AmbriK and AmbriL flash behind the register set.
NAL_STATUS _NalAmbriSetFlashOpcodesInRegisterSet(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriGetConfiguredQuenbyFlashIdAndSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size,
                                                      u16* FlashId);
NAL_STATUS _NalAmbriGetQuenbyFlashIdAndSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size,
                                            u16* FlashId);
NAL_STATUS _NalAmbriIdFlashFromRegisterSet(NAL_ADAPTER_STRUCTURE* Adapter);
// AmbriAD and AmbriAF: the install of their flash and flash-module routines
// (ambri_i_flashmod.cpp), and the image update and verify routines it names.
void _NalAmbriInstallFlashRoutinesAmbriAD(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriInstallFlashRoutinesAmbriAF(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriADEraseFlashmage(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriWriteFlashImageAmbriAD(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                           void (*Progress)(u32 Percent));
// In the shared-image slot of the whole-image boards: the image written
// whole with the given flags.
NAL_STATUS _NalAmbriADWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      u32 Flags, void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriADWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                              u32 Flags, void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAFWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                              u32 Flags, void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriADVerifyProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u32 StartOffset,
                                                u8* Image, u32 ImageSize, u32* FailOffset,
                                                void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAFVerifyProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u32 StartOffset,
                                                u8* Image, u32 ImageSize, u32* FailOffset,
                                                void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriADUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 OffsetInModule, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalAmbriAFUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 OffsetInModule, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalAmbriADVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                u32* FailModule, u32* FailOffset, void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAFVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                u32* FailModule, u32* FailOffset, void (*Progress)(u32 Percent));
// Slot routines of the flash groups.
NAL_STATUS _NalAmbriEraseFlashImageAmbriK(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriEraseFlashImageAmbriL(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriEraseFlashImageAmbriY(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriWriteFlashImageAmbriL(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                          void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriEraseFlashImageAmbriO(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriEraseFlashRegionAmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalAmbriReadFlash8AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalAmbriReadFlash16AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalAmbriReadFlash32AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalAmbriWriteFlash8AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalAmbriWriteFlash16AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalAmbriWriteFlash32AmbriO(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);

// ---- Feature defaults set at open (their own areas) ----

NAL_STATUS _NalAmbriSetDefaultMacshieldConfig(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetDefaultTimesyncConfig(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriSetDefaultTupleFilters(NAL_ADAPTER_HANDLE Handle);

// ---- Hardware identification record ----

// Decoded from the 64-bit identification word of the server models; each
// field holds its bits in reverse order. Field7 and Field8 are 7-bit
// sign-and-magnitude numbers. Filled whole into the core's 40-byte record.
typedef struct _AMBRI_HARDWARE_ID_RECORD {
  u32 Valid;  // 1: decoded and plausible (Field2 in 6..12)
  u64 RawValue;
  u8 Field1;           // bits 0-1
  u8 Field2;           // bits 2-5
  u8 Field3;           // bits 6-11
  u32 Field4;          // bits 12-21
  u32 Field5;          // the upper 10 bits of the reversed bits 22-35
  u8 Field6;           // the lower 4 bits of that reversed value
  u8 Field7Magnitude;  // bits 36-42
  u8 Field7Sign;
  u8 Field8Magnitude;  // bits 43-49
  u8 Field8Sign;
  u8 Field9;  // bit 50
} AMBRI_HARDWARE_ID_RECORD;
static_assert(sizeof(AMBRI_HARDWARE_ID_RECORD) == 40);

// The slot of NalGetHardwareInfoRecord: Record is the caller's 40 bytes.
NAL_STATUS _NalAmbriGetHardwareIdRecord(NAL_ADAPTER_HANDLE Handle, u8* Record);

// ---- Time synchronisation (ambri_i_timesync.cpp) ----
// The slots' routines of the models with IEEE 1588 support (NAL MAC types
// 31, 52, 62 and 64 up); "AA" from type 64, "AD" from type 68.

NAL_STATUS _NalAmbriGetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalAmbriSetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64 Time);
NAL_STATUS _NalAmbriGetTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalAmbriGetTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time);
NAL_STATUS _NalAmbriCheckTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriCheckTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetTimesyncRxSequenceId(NAL_ADAPTER_HANDLE Handle, u16* SequenceId);
NAL_STATUS _NalAmbriAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, u32 OffsetLow, s32 OffsetHigh);
NAL_STATUS _NalAmbriADAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, u32 OffsetLow, s32 OffsetHigh);
NAL_STATUS _NalAmbriSetTimesyncTargetTime(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriResetTimesyncTarget(NAL_ADAPTER_HANDLE Handle, BOOLEAN PinOutput);
// Adjustment is a signed number in the slot's unsigned word.
NAL_STATUS _NalAmbriSetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Base, u64 Adjustment);
NAL_STATUS _NalAmbriAASetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Base, u64 Adjustment);
NAL_STATUS _NalAmbriSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period);
NAL_STATUS _NalAmbriAASetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period);
NAL_STATUS _NalAmbriVerifyTimesyncTimestamps(NAL_ADAPTER_HANDLE Handle);

// ---- Macshield and IPsec security associations (ambri_i_ipsec.cpp) ----

// The Macshield settings are the core's NAL_MACSHIELD_CONFIG (naladapter.h).

// _NalAmbriConfigureMacshield, _NalAmbriConfigureIpSec and
// _NalAmbriGetMacshieldTransmitMode are declared with the offload routines
// (ambri_txrx.h), _NalAmbriSetDefaultMacshieldConfig with the defaults.
void _NalAmbriSetIpSecEnable(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive);
u32 _NalAmbriGetMaxIpSecSaCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetUsedIpSecSaCount(NAL_ADAPTER_HANDLE Handle);
// A routine of another area the Macshield set-up calls.
NAL_STATUS _NalAmbriEnableJumboWorkaround(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---- EEE, K1 and hardware workarounds (ambri_i_eee.cpp) ----

NAL_STATUS _NalAmbriSetEeeSetting(NAL_ADAPTER_HANDLE Handle, u32 Setting, u32 Value);
NAL_STATUS _NalAmbriGetEeeSetting(NAL_ADAPTER_HANDLE Handle, u32 Setting, u32* Value);
NAL_STATUS _NalAmbriSetEeeDefaults(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriACGetEeeAdvertisement(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Advertised);
NAL_STATUS _NalAmbriEnableEee(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriEnableK1(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// K1 of the chipset-integrated models under the PHY lock (the hardware
// routine expects it held).
s32 _NalAmbriConfigureK1Locked(struct ambr_hw* Hw, bool Enable);
NAL_STATUS _NalAmbriConfigureFifoAccess(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
void _NalAmbriInitTarn3PhyForAmbriN(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriApplyStartWorkaround(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriInitializeHardwareBits(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriPulseHostInterfaceControl(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Chipset flash controller: software sequencing (ambri_i_flashctl.cpp) ----

NAL_STATUS _NalAmbriReadFlashCycleStatus(NAL_ADAPTER_HANDLE Handle, u8* Status);
NAL_STATUS _NalAmbriWriteFlashCycleStatus(NAL_ADAPTER_HANDLE Handle, u8 Status);
NAL_STATUS _NalAmbriReadFlashCycleControl(NAL_ADAPTER_HANDLE Handle, u32* Control);
NAL_STATUS _NalAmbriWriteFlashCycleControl(NAL_ADAPTER_HANDLE Handle, u32 Control);
NAL_STATUS _NalAmbriWriteFlashOpcodeTypes(NAL_ADAPTER_HANDLE Handle, u16 Types);
NAL_STATUS _NalAmbriWriteFlashOpcodeMenu(NAL_ADAPTER_HANDLE Handle, const u32 Menu[2]);
NAL_STATUS _NalAmbriWaitFlashCycleIdle(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriRunFlashCycle(NAL_ADAPTER_HANDLE Handle, u32 Polls);
NAL_STATUS _NalAmbriReadFlashByteByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalAmbriWriteFlashByteByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalAmbriUnprotectSstFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFlashWriteEnableByCycle(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFlashWriteDisableByCycle(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriEraseFlashByCycle(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriEraseFlashRegionByCycle(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalAmbriReadFlashIdViaController(NAL_ADAPTER_HANDLE Handle, u16* FlashId);
NAL_STATUS _NalAmbriIdFlashByOpcodes(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriInstallSwSequencingFlashRoutines(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSizeFlashFromDescriptor(NAL_ADAPTER_HANDLE Handle);

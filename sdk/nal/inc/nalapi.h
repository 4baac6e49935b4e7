// The adapter library's public per-adapter operations. Each dispatches
// through one slot of the adapter's operations table (nalops.def): handle
// check, argument checks, then the family's slot function, whose status is
// passed through unchanged.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
#include "naldevice.h"

// ---- Operations in the common shape (one per NAL_OP row) ----

#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args) \
  Ret Nal##Member(NAL_ADAPTER_HANDLE Handle NAL_OP_PARAMS Params);
#include "nalops.def"

// ---- Lifecycle, reset hooks and identity ----

NAL_STATUS NalStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind);
NAL_STATUS NalResetPhy(NAL_ADAPTER_HANDLE Handle);
NAL_MAC_TYPE NalGetMacType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalGetPciIds(NAL_ADAPTER_HANDLE Handle, NAL_PCI_IDS* PciIds);
NAL_STATUS NalGetAdapterDeviceInformation(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalGetPciIdsFromDevice(NAL_DEVICE* Device, NAL_PCI_IDS* PciIds);
// TRUE when a scanned device matches the image and a module claims it.
BOOLEAN NalIsPciDeviceSupported(PCI_DEVICE* PciDevice);
// TRUE when the image's device ID is one of the five of nalids::kFixedSetDeviceIds.
BOOLEAN NalIsDeviceIdInFixedSet(PCI_DEVICE* PciDevice);
NAL_STATUS NalApplyPciIdsToPciDevice(PCI_DEVICE* PciDevice, NAL_PCI_IDS* PciIds);
BOOLEAN NalIsSideBandAccessSupported(NAL_ADAPTER_HANDLE Handle);
u32 NalGetExternalPhyNvmType(NAL_ADAPTER_HANDLE Handle);

// ---- Registers ----

NAL_STATUS NalReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS NalReadMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS NalReadMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS NalWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS NalWriteMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS NalWriteMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
void NalGetIoBaseAddressFromDevice(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE* Device, u32* IoBase);

// ---- PHY ----

NAL_STATUS NalReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS NalReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16* Value);
NAL_STATUS NalWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS NalWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Value);
NAL_STATUS NalReadMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS NalWriteMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value, u8 Flag);
NAL_STATUS NalGetPhyIdHighWord(NAL_ADAPTER_HANDLE Handle, u16* High);

// ---- Transmit and receive ----

// Polls used by the transmit-and-confirm operations for a time-out of 0.
inline constexpr u32 NAL_DEFAULT_CONFIRM_POLLS = 500;

NAL_STATUS NalSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS NalSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS NalTransmitData(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32* Options);
NAL_STATUS NalTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Timeout,
                                     u32* Options);
NAL_STATUS NalTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                              u32 Size, u32 Timeout, u32 TransmitOption,
                                              u32* Descriptor);
NAL_STATUS NalReceiveData(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u32* RxStatus);
NAL_STATUS NalGetTransmitResourceCount(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS NalGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32* Count);

NAL_STATUS NalTransmitDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                  u32* Options);
NAL_STATUS NalTransmitDataOnQueueAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                            u32 Size, u32 Timeout, u32* Options);
NAL_STATUS NalTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                               u32 Size, u32* Options, u8* Descriptor);
NAL_STATUS NalTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor);
NAL_STATUS NalReceiveDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                 u32* RxStatus);
NAL_STATUS NalReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                              u32* Size, u32* RxStatus, u8* Descriptor);
NAL_STATUS NalGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
NAL_STATUS NalGetReceiveResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
NAL_STATUS NalTransmitDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                        u32* Options, u8* Descriptor);
NAL_STATUS NalTransmitDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Descriptor);
NAL_STATUS NalReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                       u32* RxStatus, u8* Descriptor);
NAL_STATUS NalFlushReceiveQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS NalLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                          u32 PacketSize, u32* Count);
NAL_STATUS NalTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                              u32 PacketSize, u32* Count);
NAL_STATUS NalGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle, u32* Size);

// ---- Queue selection ----

NAL_STATUS NalSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS NalSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS NalGetReceiveQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record);
NAL_STATUS NalGetTransmitQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record);
NAL_RESOURCE_CALCULATION_METHOD NalGetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                                BOOLEAN Transmit);

// ---- Link ----

NAL_STATUS NalResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                        NAL_LINK_STATE* State);

// ---- Shadow RAM and EEPROM ----

NAL_STATUS NalReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS NalReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count, u16* Buffer);
NAL_STATUS NalWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS NalWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count, u16* Buffer);
NAL_STATUS NalEraseEeprom(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalReadPbaNumber(NAL_ADAPTER_HANDLE Handle, u32* PbaNumber);
NAL_STATUS NalReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS NalWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
NAL_EEPROM_INFO* NalGetEepromInfoPointer(NAL_ADAPTER_HANDLE Handle);

// ---- Flash identity and modules ----

NAL_STATUS NalGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInBytes);
// A bad handle returns 0 and writes nothing: callers test the handle first
// (or preset *SizeInBytes) before they take the size.
NAL_STATUS NalGetFlashChipSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInBytes);
NAL_STATUS NalGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId);
NAL_STATUS NalGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo);
NAL_STATUS NalUpdateFlashImageChecksum(NAL_ADAPTER_HANDLE Handle, u8* Block);
NAL_STATUS NalReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              u32 OffsetInModule, u8* Buffer, u32 BufferSize);
NAL_STATUS NalUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Buffer,
                                u32 BufferSize);
NAL_STATUS NalUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Buffer,
                                  u32 BufferSize, u32 Flags);

// ---- FIFO, interrupts, LEDs ----

NAL_STATUS NalGetMsixCapability(NAL_ADAPTER_HANDLE Handle, u32* VectorMask, u64* TableBarAddress,
                                u32* TableOffset, u32* CapabilityOffset, BOOLEAN* Present);
NAL_STATUS NalGetMsiCapability(NAL_ADAPTER_HANDLE Handle, u32* CapabilityOffset, BOOLEAN* Present);
NAL_STATUS NalGetHardwareInfoRecord(NAL_ADAPTER_HANDLE Handle, u8* Record);
inline constexpr u32 NAL_HARDWARE_INFO_RECORD_SIZE = 40;
NAL_STATUS NalBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);

// ---- Statistics, bookkeeping, OS hooks ----

u32 NalGetLanPortNumber(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalGetAdapterInitFlags(NAL_ADAPTER_HANDLE Handle, NAL_INIT_FLAGS* InitFlags);
void* NalGetHwStructurePtr(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalSetResetDelay(NAL_ADAPTER_HANDLE Handle, u32 Milliseconds);
NAL_STATUS NalRegisterAdapterCallback(NAL_ADAPTER_HANDLE Handle, NAL_EVENT_CALLBACK_FUNC Callback,
                                      u32 Index, void* Context);
NAL_STATUS NalUnregisterAdapterCallback(NAL_ADAPTER_HANDLE Handle, u32 Index);
NAL_STATUS NalSetAdapterRecord(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS NalGetAdapterRecord(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS NalInitializeInterrupts(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalUninitializeInterrupts(NAL_ADAPTER_HANDLE Handle);
BOOLEAN NalHasInterruptOccurred(NAL_ADAPTER_HANDLE Handle);
BOOLEAN NalIsDriverlessMode();
NAL_STATUS NalEnablePciDevice(NAL_DEVICE_LOCATION* Location, BOOLEAN EnableIoSpace);
void* NalAllocateDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, u32 Size, u32 Alignment,
                                 u64* PhysicalAddress, const char* File, u32 Line);
void NalFreeDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, void* Address, const char* File, u32 Line);

// ---- Generic register and configuration-space access (family code) ----

NAL_STATUS _NalGenericReadMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalGenericWriteMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
NAL_STATUS _NalGenericGetMsixCapability(NAL_ADAPTER_HANDLE Handle, u32* VectorMask,
                                        u64* TableBarAddress, u32* TableOffset,
                                        u32* CapabilityOffset, BOOLEAN* Present);
NAL_STATUS _NalGenericGetMsiCapability(NAL_ADAPTER_HANDLE Handle, u32* CapabilityOffset,
                                       BOOLEAN* Present);
NAL_STATUS _NalReadCsrThroughConfigSpace(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalWriteCsrThroughConfigSpace(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
u32 NalReadMacRegister32Value(NAL_ADAPTER_HANDLE Handle, u32 Offset);
u64 NalReadMacRegister64(NAL_ADAPTER_HANDLE Handle, u32 Offset);
u16 _NalReadPciExWord(NAL_ADAPTER_HANDLE Handle, u32 ByteOffset);
void _NalWritePciExWord(NAL_ADAPTER_HANDLE Handle, u32 ByteOffset, u16 Value);

// ---- Register write through the admin queue ----

// Offsets from 0x400000 on are refused. The write goes through the admin
// queue when the adapter's module record has a WriteRegisterViaAq that
// takes it (its answer is then the result); otherwise it is written
// directly and the answer is success.
NAL_STATUS _NalWriteMacRegister32ViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);

// ---- Further groups, one header each ----

#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"

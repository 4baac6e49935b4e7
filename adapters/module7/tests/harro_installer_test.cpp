// The Harro installer's account of the operations table (the slot check
// of nal_slot_rows.h): for each combination of adapter flags, flash
// programming mode, flash window and base-driver access, every slot of the
// groups that apply is filled when its routine is built, and no other slot
// is. Routines of other areas not built yet leave their slots out of the
// account (their slots stay empty).
#include <cstring>

#include "harro_family.h"
#include "harro_i.h"
#include "nal_slot_rows.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalmodule.h"

// Routines of the module's other files; weak until they are built.
NAL_STATUS _NalHarroBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs)
    __attribute__((weak));
NAL_STATUS _NalHarroGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer)
    __attribute__((weak));
NAL_STATUS _NalHarroFindPfaSubmoduleOffsetInBuffer(NAL_ADAPTER_HANDLE Handle, u16 SubmoduleType,
                                                   u16* Pfa, u16 PfaWords, u32* Offset)
    __attribute__((weak));
NAL_STATUS _NalHarroValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Module, u8* Image,
                                           u32 ImageSize) __attribute__((weak));
NAL_STATUS _NalHarroFindPfaSubmoduleOffset(NAL_ADAPTER_HANDLE Handle, u16 SubmoduleType, u16* Image,
                                           u32 ImageSize, u32* Offset) __attribute__((weak));
NAL_STATUS _NalHarroGetPfaSubmoduleLength(NAL_ADAPTER_HANDLE Handle, u16 SubmoduleType, u16* Image,
                                          u32 ImageSize, u16* Length) __attribute__((weak));
NAL_STATUS _NalHarroGetPfaSubmoduleList(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize,
                                        u32* Count, u32* Types) __attribute__((weak));
NAL_STATUS _NalHarroReadPfaModule(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize,
                                  u16* PfaWords, u16* Words) __attribute__((weak));
NAL_STATUS _NalHarroFindPfaSubmoduleInBuffer(NAL_ADAPTER_HANDLE Handle, u16 SubmoduleType, u16* Pfa,
                                             u16 PfaWords, u16** Data, u16* Length)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteActivate(NAL_ADAPTER_HANDLE Handle, u32 Flags) __attribute__((weak));
NAL_STATUS _NalHarroGetFwLog(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) __attribute__((weak));
NAL_STATUS _NalHarroSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters) __attribute__((weak));
NAL_STATUS _NalHarroClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) __attribute__((weak));
NAL_STATUS _NalHarroGetFwLockdownSupport(NAL_ADAPTER_HANDLE Handle, u8* Supported)
    __attribute__((weak));
NAL_STATUS _NalHarroGetFwLockdownStatus(NAL_ADAPTER_HANDLE Handle, u8* Status)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size)
    __attribute__((weak));
NAL_STATUS _NalHarroReadFpxPackageSelected(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size)
    __attribute__((weak));
NAL_STATUS _NalHarroGetFpxPackageInfo(NAL_ADAPTER_HANDLE Handle, NAL_FPX_PACKAGE_INFO* Info)
    __attribute__((weak));
NAL_STATUS _NalHarroGetFpxPackageInfoFromBuffer(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size,
                                                NAL_FPX_PACKAGE_INFO* Info) __attribute__((weak));
NAL_STATUS _NalHarroTestFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size)
    __attribute__((weak));
NAL_FLASH_MODE _NalHarroGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroGetFlashImageType(u8* Buffer, u32 Size, u32* Type) __attribute__((weak));
BOOLEAN _NalHarroIsOptInSupported(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 FirstModules,
                                                  u32 SecondModules) __attribute__((weak));
NAL_STATUS _NalHarroActivateNewFirmware(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroIsPendingUpdate(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Pending)
    __attribute__((weak));
NAL_STATUS _NalHarroIsEomDone(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Done) __attribute__((weak));
NAL_STATUS _NalHarroPrepareUpdate(NAL_ADAPTER_HANDLE Handle, NAL_PREPARE_UPDATE_INFO* Info,
                                  u8* Image, u8* ComponentResponse, u8* ComponentResponseCode,
                                  u32 ImageSize, u8 WholeImage, u32 UpdateFlags)
    __attribute__((weak));
NAL_STATUS _NalHarroSetAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address)
    __attribute__((weak));
NAL_STATUS _NalHarroReadAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u8* MacAddress)
    __attribute__((weak));
NAL_STATUS _NalHarroInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 RingLength)
    __attribute__((weak));
NAL_STATUS _NalHarroShutdownAdminQ(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                  void* Buffer, u32 BufferSize, u8 Indirect) __attribute__((weak));
NAL_STATUS _NalHarroCleanAdminQ(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize, u32* Pending)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count)
    __attribute__((weak));
NAL_STATUS _NalHarroReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                  u16* Count) __attribute__((weak));
NAL_STATUS _NalHarroWriteNvmConfigEx(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count)
    __attribute__((weak));
NAL_STATUS _NalHarroReadNvmConfigEx(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                    u16* Count) __attribute__((weak));
NAL_STATUS _NalHarroSaveFactorySettings(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u32 RingLength)
    __attribute__((weak));
NAL_STATUS _NalHarroShutdownControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType)
    __attribute__((weak));
NAL_STATUS _NalHarroSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                    u32 DescriptorSize, void* Buffer, u32 BufferSize, u8 Indirect)
    __attribute__((weak));
NAL_STATUS _NalHarroCleanControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType) __attribute__((weak));
NAL_STATUS _NalHarroReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                       u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                       u32* Pending) __attribute__((weak));
BOOLEAN _NalHarroIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType)
    __attribute__((weak));
NAL_STATUS _NalHarroSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address)
    __attribute__((weak));
NAL_STATUS _NalHarroReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress)
    __attribute__((weak));
NAL_STATUS _NalHarroGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords)
    __attribute__((weak));
NAL_STATUS _NalHarroGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer)
    __attribute__((weak));
NAL_STATUS _NalHarroGetNvmVersionStringFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageSize, char* Buffer) __attribute__((weak));
NAL_STATUS _NalHarroReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) __attribute__((weak));
NAL_STATUS _NalHarroWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) __attribute__((weak));
NAL_STATUS _NalHarroReadPartNumberString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* BufferSize)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer) __attribute__((weak));
NAL_STATUS _NalHarroVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 SizeInWords,
                                        BOOLEAN WriteMacAddress, u16* CurrentImage)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 SizeInWords, BOOLEAN WriteMacAddress,
                                              BOOLEAN KeepSharedWords, u16* CurrentImage)
    __attribute__((weak));
NAL_STATUS _NalHarroReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address)
    __attribute__((weak));
NAL_STATUS _NalHarroReadMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address,
                                          u32 Index) __attribute__((weak));
NAL_STATUS _NalHarroWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address)
    __attribute__((weak));
NAL_STATUS _NalHarroGetNetlistVersionString(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize,
                                            char* Buffer) __attribute__((weak));
NAL_STATUS _NalHarroSpiWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address,
                                              u32 Index) __attribute__((weak));
NAL_STATUS _NalHarroSpiUpdateChecksum(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroSpiWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                         u32 Flags, void (*Progress)(u32 Percent))
    __attribute__((weak));
NAL_STATUS _NalHarroWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address,
                                           u32 Index) __attribute__((weak));
NAL_STATUS _NalHarroUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess)
    __attribute__((weak));
NAL_STATUS _NalHarroReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroReadFlashImageByPages(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* BufferSize,
                                          void (*Progress)(u32 Percent)) __attribute__((weak));
BOOLEAN _NalHarroIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module)
    __attribute__((weak));
BOOLEAN _NalHarroIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module)
    __attribute__((weak));
NAL_STATUS _NalHarroGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image, u32 ImageSize,
                                                 u32* SizeInBytes) __attribute__((weak));
NAL_STATUS _NalHarroGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize) __attribute__((weak));
NAL_STATUS _NalHarroSpiReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroSpiReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroSpiReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroSpiGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInBytes)
    __attribute__((weak));
NAL_STATUS _NalHarroSpiEraseFlashImage(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroSpiWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                       void (*Progress)(u32 Percent)) __attribute__((weak));
NAL_STATUS _NalHarroGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* SizeInBytes) __attribute__((weak));
NAL_STATUS _NalHarroGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u8* WordOffset) __attribute__((weak));
NAL_STATUS _NalHarroGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* OffsetInBytes) __attribute__((weak));
NAL_STATUS _NalHarroReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                    u32 OffsetInModule, u8* Buffer, u32 BufferSize)
    __attribute__((weak));
NAL_STATUS _NalHarroUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 OffsetInModule, u8* Buffer, u32 BufferSize)
    __attribute__((weak));
NAL_STATUS _NalHarroUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 OffsetInModule, u8* Buffer, u32 BufferSize, u32 Flags)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                            u32 Flags, void (*Progress)(u32 Percent))
    __attribute__((weak));
NAL_STATUS _NalHarroVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailModule,
                              u32* FailOffset, void (*Progress)(u32 Percent)) __attribute__((weak));
NAL_STATUS _NalHarroReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value)
    __attribute__((weak));
NAL_STATUS _NalHarroGetAltRamSize(NAL_ADAPTER_HANDLE Handle, u32* Size) __attribute__((weak));
NAL_STATUS _NalHarroGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize) __attribute__((weak));
NAL_STATUS _NalHarroAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 BufferSize) __attribute__((weak));
NAL_STATUS _NalHarroFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue)
    __attribute__((weak));
NAL_STATUS _NalHarroGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count)
    __attribute__((weak));
NAL_STATUS _NalHarroGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count)
    __attribute__((weak));
NAL_STATUS _NalHarroGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record)
    __attribute__((weak));
NAL_STATUS _NalHarroGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record)
    __attribute__((weak));
NAL_STATUS _NalHarroGetTransmitQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Record) __attribute__((weak));
NAL_STATUS _NalHarroGetReceiveQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Record) __attribute__((weak));
NAL_STATUS _NalHarroSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) __attribute__((weak));
u32 _NalHarroGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) __attribute__((weak));
NAL_STATUS _NalHarroSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) __attribute__((weak));
NAL_STATUS _NalHarroDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) __attribute__((weak));
BOOLEAN _NalHarroIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit)
    __attribute__((weak));
u32 _NalHarroGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit)
    __attribute__((weak));
NAL_STATUS _NalHarroSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit) __attribute__((weak));
NAL_STATUS _NalHarroGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count)
    __attribute__((weak));
NAL_STATUS _NalHarroGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count) __attribute__((weak));
NAL_STATUS _NalHarroSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable)
    __attribute__((weak));
NAL_STATUS _NalHarroSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) __attribute__((weak));
NAL_STATUS _NalHarroTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count)
    __attribute__((weak));
NAL_STATUS _NalHarroLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count) __attribute__((weak));
NAL_STATUS _NalHarroTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options) __attribute__((weak));
NAL_STATUS _NalHarroTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor)
    __attribute__((weak));
NAL_STATUS _NalHarroTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Timeout, u32* Options)
    __attribute__((weak));
NAL_STATUS _NalHarroTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* Options,
                                                     u8* Descriptor) __attribute__((weak));
NAL_STATUS _NalHarroTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Timeout,
                                                    u32 TransmitOption, u32* Descriptor)
    __attribute__((weak));
NAL_STATUS _NalHarroReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* RxStatus) __attribute__((weak));
NAL_STATUS _NalHarroReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32* Size, u32* RxStatus,
                                                    u8* Descriptor) __attribute__((weak));
NAL_STATUS _NalHarroGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize)
    __attribute__((weak));
NAL_STATUS _NalHarroUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                         BOOLEAN Received) __attribute__((weak));
NAL_STATUS _NalHarroClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_LINK_MODE _NalHarroGetLinkMode(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetMediaType(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
u32 _NalHarroGetSfpType(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities)
    __attribute__((weak));
NAL_STATUS _NalHarroSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Flags) __attribute__((weak));
BOOLEAN _NalHarroHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalHarroResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State) __attribute__((weak));
NAL_STATUS _NalHarroGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State)
    __attribute__((weak));
NAL_STATUS _NalHarroGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings)
    __attribute__((weak));
NAL_STATUS _NalHarroReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                        u16* Value) __attribute__((weak));
NAL_STATUS _NalHarroWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                         u16 Value) __attribute__((weak));
NAL_STATUS _NalHarroGetFecMode(NAL_ADAPTER_HANDLE Handle, u32* FecMode) __attribute__((weak));
NAL_STATUS _NalHarroGetFecCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities)
    __attribute__((weak));
NAL_STATUS _NalHarroSetFecMode(NAL_ADAPTER_HANDLE Handle, u32 FecMode) __attribute__((weak));
NAL_STATUS _NalHarroReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                u8* Value) __attribute__((weak));
NAL_STATUS _NalHarroWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                 u8 Value) __attribute__((weak));
NAL_STATUS _NalHarroReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8* Value)
    __attribute__((weak));
NAL_STATUS _NalHarroWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 Value)
    __attribute__((weak));
NAL_STATUS _NalHarroReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value) __attribute__((weak));
NAL_STATUS _NalHarroWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value) __attribute__((weak));

namespace {

struct Entry {
  u32 slot;
  bool built;
};
template <typename F>
bool Built(F* Routine) {
  return Routine != nullptr;
}

// Always, first group:
const std::vector<Entry> kGroupAlways = {
    {NAL_SLOT_InstallFamily, Built(_NalHarroInstallInterface)},
    {NAL_SLOT_InitializeAdapter, Built(_NalHarroInitializeAdapter)},
    {NAL_SLOT_ReleaseAdapter, Built(_NalHarroReleaseAdapter)},
    {NAL_SLOT_StartAdapter, Built(_NalHarroStartAdapter)},
    {NAL_SLOT_StopAdapter, Built(_NalHarroStopAdapter)},
    {NAL_SLOT_ResetAdapter, Built(_NalHarroResetAdapter)},
    {NAL_SLOT_ResetAdapterEx, Built(_NalHarroResetAdapterEx)},
    {NAL_SLOT_GetModuleNumber, Built(_NalHarroGetModuleNumber)},
    {NAL_SLOT_GetRegisterBaseAddress, Built(_NalHarroGetRegisterBaseAddress)},
    {NAL_SLOT_ReadMacRegister32, Built(_NalHarroReadMacRegister32)},
    {NAL_SLOT_WriteMacRegister32, Built(_NalHarroWriteMacRegister32)},
    {NAL_SLOT_ReadMsixRegister32, Built(_NalGenericReadMsixRegister32)},
    {NAL_SLOT_WriteMsixRegister32, Built(_NalGenericWriteMsixRegister32)},
    {NAL_SLOT_SetInterrupts, Built(_NalHarroSetInterrupts)},
    {NAL_SLOT_GetFirmwareStatus, Built(_NalHarroGetFirmwareStatus)},
    {NAL_SLOT_BlinkAdapterLeds, Built(_NalHarroBlinkAdapterLeds)},
    {NAL_SLOT_BlinkAdapterLedsEx, Built(_NalHarroBlinkAdapterLeds)},
    {NAL_SLOT_GetFirmwareRecoveryMode, Built(_NalHarroGetFirmwareRecoveryMode)},
    {NAL_SLOT_GetFirmwareVersionString, Built(_NalHarroGetFirmwareVersionString)},
    {NAL_SLOT_FindPfaSubmoduleOffsetInBuffer, Built(_NalHarroFindPfaSubmoduleOffsetInBuffer)},
    {NAL_SLOT_ValidateImageForUpdate, Built(_NalHarroValidateImageForUpdate)},
    {NAL_SLOT_FindPfaSubmoduleOffset, Built(_NalHarroFindPfaSubmoduleOffset)},
    {NAL_SLOT_GetPfaSubmoduleLength, Built(_NalHarroGetPfaSubmoduleLength)},
    {NAL_SLOT_GetPfaSubmoduleList, Built(_NalHarroGetPfaSubmoduleList)},
    {NAL_SLOT_ReadPfa, Built(_NalHarroReadPfaModule)},
    {NAL_SLOT_FindPfaSubmoduleInBuffer, Built(_NalHarroFindPfaSubmoduleInBuffer)},
    {NAL_SLOT_WriteActivate, Built(_NalHarroWriteActivate)},
    {NAL_SLOT_GetFwLog, Built(_NalHarroGetFwLog)},
    {NAL_SLOT_SetWakeUpFilters, Built(_NalHarroSetWakeUpFilters)},
    {NAL_SLOT_ClearWakeUpStatus, Built(_NalHarroClearWakeUpStatus)},
    {NAL_SLOT_GetWakeUpStatus, Built(_NalHarroGetWakeUpStatus)},
    {NAL_SLOT_GetFirmwareLockdownSupport, Built(_NalHarroGetFwLockdownSupport)},
    {NAL_SLOT_GetFirmwareLockdownStatus, Built(_NalHarroGetFwLockdownStatus)},
    {NAL_SLOT_GetMsiCapability, Built(_NalGenericGetMsiCapability)},
    {NAL_SLOT_WriteFpxPackage, Built(_NalHarroWriteFpxPackage)},
    {NAL_SLOT_ReadFpxPackageSelected, Built(_NalHarroReadFpxPackageSelected)},
    {NAL_SLOT_GetFpxPackageInfo, Built(_NalHarroGetFpxPackageInfo)},
    {NAL_SLOT_GetFpxPackageInfoFromBuffer, Built(_NalHarroGetFpxPackageInfoFromBuffer)},
    {NAL_SLOT_TestFpxPackage, Built(_NalHarroTestFpxPackage)},
    {NAL_SLOT_GetFlashProgrammingMode, Built(_NalHarroGetFlashProgrammingMode)},
    {NAL_SLOT_FlashImageType, Built(_NalHarroGetFlashImageType)},
    {NAL_SLOT_IsOptInSupported, Built(_NalHarroIsOptInSupported)},
    {NAL_SLOT_UpdateMinimalSecurityRevision, Built(_NalHarroUpdateMinimalSecurityRevision)},
    {NAL_SLOT_ActivateNewFirmware, Built(_NalHarroActivateNewFirmware)},
    {NAL_SLOT_IsPendingUpdate, Built(_NalHarroIsPendingUpdate)},
    {NAL_SLOT_IsEomDone, Built(_NalHarroIsEomDone)},
    {NAL_SLOT_PrepareUpdate, Built(_NalHarroPrepareUpdate)},
};

// Any of the adapter-flag bits 0xF0000000, flash programming mode not 4:
const std::vector<Entry> kGroupAqMac = {
    {NAL_SLOT_SetAdapterMacAddress, Built(_NalHarroSetAdapterMacAddressAq)},
    {NAL_SLOT_ReadAdapterMacAddress, Built(_NalHarroReadAdapterMacAddressAq)},
};

// Any of the adapter-flag bits 0xF0000000:
const std::vector<Entry> kGroupAq = {
    {NAL_SLOT_InitializeAdminQ, Built(_NalHarroInitializeAdminQ)},
    {NAL_SLOT_ShutdownAdminQ, Built(_NalHarroShutdownAdminQ)},
    {NAL_SLOT_SendAdminQCmd, Built(_NalHarroSendAdminQCmd)},
    {NAL_SLOT_CleanAdminQ, Built(_NalHarroCleanAdminQ)},
    {NAL_SLOT_ReceiveAdminQCmd, Built(_NalHarroReceiveAdminQCmd)},
    {NAL_SLOT_WriteNvmFeatureConfig, Built(_NalHarroWriteNvmConfig)},
    {NAL_SLOT_ReadNvmFeatureConfig, Built(_NalHarroReadNvmConfig)},
    {NAL_SLOT_WriteNvmImmediateConfig, Built(_NalHarroWriteNvmConfigEx)},
    {NAL_SLOT_ReadNvmImmediateConfig, Built(_NalHarroReadNvmConfigEx)},
    {NAL_SLOT_SaveFactorySettings, Built(_NalHarroSaveFactorySettings)},
    {NAL_SLOT_CheckFwApiSupport, Built(_NalHarroCheckFwApiSupport)},
    {NAL_SLOT_InitializeControlQ, Built(_NalHarroInitializeControlQ)},
    {NAL_SLOT_ShutdownControlQ, Built(_NalHarroShutdownControlQ)},
    {NAL_SLOT_SendControlQCmd, Built(_NalHarroSendControlQCmd)},
    {NAL_SLOT_CleanControlQ, Built(_NalHarroCleanControlQ)},
    {NAL_SLOT_ReceiveControlQCmd, Built(_NalHarroReceiveControlQCmd)},
    {NAL_SLOT_IsControlQSupported, Built(_NalHarroIsControlQSupported)},
};

// Adapter flag 0x20000000:
const std::vector<Entry> kGroupShadowRam = {
    {NAL_SLOT_SetAdapterMacAddress, Built(_NalHarroSetAdapterMacAddress)},
    {NAL_SLOT_ReadAdapterMacAddress, Built(_NalHarroReadAdapterMacAddress)},
    {NAL_SLOT_GetShadowRamSize, Built(_NalHarroGetShadowRamSize)},
    {NAL_SLOT_GetNvmVersionString, Built(_NalHarroGetNvmVersionString)},
    {NAL_SLOT_GetNvmVersionStringFromImage, Built(_NalHarroGetNvmVersionStringFromImage)},
    {NAL_SLOT_ReadETrackId, Built(_NalHarroReadETrackId)},
    {NAL_SLOT_WriteETrackId, Built(_NalHarroWriteETrackId)},
    {NAL_SLOT_ReadPbaString, Built(_NalHarroReadPartNumberString)},
    {NAL_SLOT_WriteShadowRam16, Built(_NalHarroWriteShadowRam16)},
    {NAL_SLOT_ReadShadowRam16, Built(_NalHarroReadShadowRam16)},
    {NAL_SLOT_ReadShadowRamBuffer16, Built(_NalHarroReadShadowRamBuffer16)},
    {NAL_SLOT_VerifyShadowRamSwChecksum, Built(_NalHarroVerifyShadowRamSwChecksum)},
    {NAL_SLOT_CalculateShadowRamSwChecksum, Built(_NalHarroCalculateShadowRamSwChecksum)},
    {NAL_SLOT_WriteShadowRamImage, Built(_NalHarroWriteShadowRamImage)},
    {NAL_SLOT_WriteSharedShadowRamImage, Built(_NalHarroWriteSharedShadowRamImage)},
    {NAL_SLOT_ReadMacAddressFromEeprom, Built(_NalHarroReadMacAddressFromEeprom)},
    {NAL_SLOT_ReadMacAddressByIndex, Built(_NalHarroReadMacAddressByIndex)},
    {NAL_SLOT_WriteMacAddressToEeprom, Built(_NalHarroWriteMacAddressToEeprom)},
    {NAL_SLOT_GetNetlistVersionString, Built(_NalHarroGetNetlistVersionString)},
};

// Adapter flag 0x20000000, flash programming mode 4:
const std::vector<Entry> kGroupShadowRamBlank = {
    {NAL_SLOT_WriteMacAddressByIndex, Built(_NalHarroSpiWriteMacAddressByIndex)},
    {NAL_SLOT_UpdateShadowRamSwChecksum, Built(_NalHarroSpiUpdateChecksum)},
    {NAL_SLOT_WriteSharedFlashImageEx, Built(_NalHarroSpiWriteFlashImageEx)},
};

// Adapter flag 0x20000000, other flash programming modes:
const std::vector<Entry> kGroupShadowRamOther = {
    {NAL_SLOT_WriteMacAddressByIndex, Built(_NalHarroWriteMacAddressByIndex)},
    {NAL_SLOT_UpdateShadowRamSwChecksum, Built(_NalHarroUpdateShadowRamSwChecksum)},
};

// Adapter flag 0x40000000:
const std::vector<Entry> kGroupFlash = {
    {NAL_SLOT_AcquireFlashOwnership, Built(_NalHarroAcquireFlashOwnership)},
    {NAL_SLOT_ReleaseFlashOwnership, Built(_NalHarroReleaseFlashOwnership)},
    {NAL_SLOT_ReadFlashImage, Built(_NalHarroReadFlashImageByPages)},
    {NAL_SLOT_VerifyFlash, Built(_NalGenericVerifyFlashImage)},
    {NAL_SLOT_IsFlashModuleSupported, Built(_NalHarroIsFlashModuleSupported)},
    {NAL_SLOT_IsFlashModuleSigned, Built(_NalHarroIsFlashModuleSigned)},
    {NAL_SLOT_GetFlashModuleSizeFromBuffer,
     Built<NAL_STATUS(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8*, u32, u32*)>(
         _NalHarroGetFlashModuleSizeFromBuffer)},
    {NAL_SLOT_GetModuleFromComboImage,
     Built<NAL_STATUS(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8*, u32, u8**, u32*)>(
         _NalHarroGetModuleFromComboImage)},
};

// Adapter flag 0x40000000, flash window mapped:
const std::vector<Entry> kGroupFlashWindow = {
    {NAL_SLOT_ReadFlash8, Built(_NalMemMappedReadFlash8)},
    {NAL_SLOT_ReadFlash16, Built(_NalMemMappedReadFlash16)},
    {NAL_SLOT_ReadFlash32, Built(_NalMemMappedReadFlash32)},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiReads = {
    {NAL_SLOT_ReadFlash8, Built(_NalHarroSpiReadFlash8)},
    {NAL_SLOT_ReadFlash16, Built(_NalHarroSpiReadFlash16)},
    {NAL_SLOT_ReadFlash32, Built(_NalHarroSpiReadFlash32)},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 0:
const std::vector<Entry> kGroupFlashAqReads = {
    {NAL_SLOT_ReadFlash8, Built(_NalHarroReadFlash8)},
    {NAL_SLOT_ReadFlash16, Built(_NalHarroReadFlash16)},
    {NAL_SLOT_ReadFlash32, Built(_NalHarroReadFlash32)},
};

// Adapter flag 0x40000000, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiImage = {
    {NAL_SLOT_GetFlashSize, Built(_NalHarroSpiGetFlashSize)},
    {NAL_SLOT_EraseFlashImage, Built(_NalHarroSpiEraseFlashImage)},
    {NAL_SLOT_WriteFlashImage, Built(_NalHarroSpiWriteFlashImage)},
    {NAL_SLOT_WriteFlashImageEx, Built(_NalHarroSpiWriteFlashImageEx)},
};

// Adapter flag 0x40000000, flash programming mode 0 or 1:
const std::vector<Entry> kGroupFlashModules = {
    {NAL_SLOT_GetFlashModuleSize, Built(_NalHarroGetFlashModuleSize)},
    {NAL_SLOT_GetFlashModulePointerOffset, Built(_NalHarroGetFlashModulePointerOffset)},
    {NAL_SLOT_GetFlashModuleOffset, Built(_NalHarroGetFlashModuleOffset)},
    {NAL_SLOT_ReadFlashModule, Built(_NalHarroReadFlashModule)},
    {NAL_SLOT_UpdateFlashModule, Built(_NalHarroUpdateFlashModule)},
    {NAL_SLOT_UpdateFlashModuleEx, Built(_NalHarroUpdateFlashModuleEx)},
    {NAL_SLOT_WriteSharedFlashImageEx, Built(_NalHarroWriteSharedFlashImageEx)},
    {NAL_SLOT_VerifyNvm, Built(_NalHarroVerifyNvm)},
    {NAL_SLOT_VerifyNvmModule, Built(_NalGenericVerifyNvmModule)},
    {NAL_SLOT_SaveFactorySettings, Built(_NalHarroSaveFactorySettings)},
};

// AltRAM group (step 5):
const std::vector<Entry> kGroupAltRam = {
    {NAL_SLOT_ReadAltRam32, Built(_NalHarroReadAltRam32)},
    {NAL_SLOT_WriteAltRam32, Built(_NalHarroWriteAltRam32)},
    {NAL_SLOT_GetAltRamSize, Built(_NalHarroGetAltRamSize)},
};

// Base-driver register access (step 6):
const std::vector<Entry> kGroupBaseDriver = {
    {NAL_SLOT_ReadMacRegister32, Built(_NalBaseDriverReadRegister32)},
    {NAL_SLOT_WriteMacRegister32, Built(_NalBaseDriverWriteRegister32)},
};

// Base-driver register access with adapter flag 0x40000000:
const std::vector<Entry> kGroupBaseDriverFlash = {
    {NAL_SLOT_ReadFlash8, Built(_NalHarroReadFlash8)},
    {NAL_SLOT_ReadFlash16, Built(_NalHarroReadFlash16)},
    {NAL_SLOT_ReadFlash32, Built(_NalHarroReadFlash32)},
};

// Adapter flag 0x80000000:
const std::vector<Entry> kGroupTxRx = {
    {NAL_SLOT_GetMaximumPacketSize, Built(_NalHarroGetMaximumPacketSize)},
    {NAL_SLOT_AllocateTransmitResources, Built(_NalHarroAllocateTransmitResources)},
    {NAL_SLOT_AllocateReceiveResources, Built(_NalHarroAllocateReceiveResources)},
    {NAL_SLOT_FreeTransmitResources, Built(_NalHarroFreeTransmitResources)},
    {NAL_SLOT_FreeReceiveResources, Built(_NalHarroFreeReceiveResources)},
    {NAL_SLOT_FreeReceiveResourcesPerQueue, Built(_NalHarroFreeReceiveResourcesPerQueue)},
    {NAL_SLOT_GetTransmitDescriptorRingSize, Built(_NalHarroGetTransmitDescriptorRingSize)},
    {NAL_SLOT_GetReceiveDescriptorRingSize, Built(_NalHarroGetReceiveDescriptorRingSize)},
    {NAL_SLOT_GetTransmitQueueInfo, Built(_NalHarroGetTransmitQueueStructure)},
    {NAL_SLOT_GetReceiveQueueInfo, Built(_NalHarroGetReceiveQueueStructure)},
    {NAL_SLOT_GetTransmitQueueInfoOnQueue, Built(_NalHarroGetTransmitQueueStructureOnQueue)},
    {NAL_SLOT_GetReceiveQueueInfoOnQueue, Built(_NalHarroGetReceiveQueueStructureOnQueue)},
    {NAL_SLOT_SetRxDescriptorType, Built(_NalHarroSetRxDescriptorType)},
    {NAL_SLOT_GetRxDescriptorType, Built(_NalHarroGetRxDescriptorType)},
    {NAL_SLOT_GetTxQueueCount, Built(_NalHarroGetTxQueueCount)},
    {NAL_SLOT_GetRxQueueCount, Built(_NalHarroGetRxQueueCount)},
    {NAL_SLOT_GetCurrentTxQueue, Built(_NalHarroGetCurrentTxQueue)},
    {NAL_SLOT_GetCurrentRxQueue, Built(_NalHarroGetCurrentRxQueue)},
    {NAL_SLOT_SetCurrentTxQueue, Built(_NalHarroSetCurrentTxQueue)},
    {NAL_SLOT_SetCurrentRxQueue, Built(_NalHarroSetCurrentRxQueue)},
    {NAL_SLOT_DisableRxQueue, Built(_NalHarroDisableRxQueue)},
    {NAL_SLOT_IsQueueEnabled, Built(_NalHarroIsQueueEnabled)},
    {NAL_SLOT_GetSupportedResourceCalculationMethods,
     Built(_NalHarroGetSupportedResourceCalculationMethods)},
    {NAL_SLOT_SetResourceCalculationMethod, Built(_NalHarroSetResourceCalculationMethod)},
    {NAL_SLOT_GetTransmitResourceCountOnQueue, Built(_NalGenericGetTransmitResourceCountOnQueue)},
    {NAL_SLOT_GetReceiveResourceCountOnQueue, Built(_NalHarroGetReceiveResourceCount)},
    {NAL_SLOT_GetTransmitDescriptorCountOnQueue, Built(_NalHarroGetTransmitDescriptorCountOnQueue)},
    {NAL_SLOT_SetTransmitUnit, Built(_NalHarroSetTransmitUnit)},
    {NAL_SLOT_SetReceiveUnit, Built(_NalHarroSetReceiveUnit)},
    {NAL_SLOT_TransmitPackets, Built(_NalHarroTransmitPackets)},
    {NAL_SLOT_LoadPackets, Built(_NalHarroLoadPackets)},
    {NAL_SLOT_TransmitDataOnQueue, Built(_NalHarroTransmitData)},
    {NAL_SLOT_TransmitDescriptorOnQueue, Built(_NalHarroTransmitDescriptorOnQueue)},
    {NAL_SLOT_TransmitDataOnQueueAndConfirm, Built(_NalHarroTransmitDataAndConfirm)},
    {NAL_SLOT_TransmitDataAndDescriptorOnQueue, Built(_NalHarroTransmitDataAndDescriptorOnQueue)},
    {NAL_SLOT_TransmitDataOnQueueAndConfirmEx, Built(_NalHarroTransmitDataOnQueueAndConfirmEx)},
    {NAL_SLOT_ReceiveDataOnQueue, Built(_NalHarroReceiveData)},
    {NAL_SLOT_ReceiveDataAndDescriptorOnQueue, Built(_NalHarroReceiveDataAndDescriptorOnQueue)},
    {NAL_SLOT_GetMaximumPacketSize, Built(_NalHarroGetMaximumPacketSize)},
    {NAL_SLOT_GetAdapterStatistics, Built(_NalHarroGetAdapterStatistics)},
    {NAL_SLOT_UpdatePacketCounters, Built(_NalHarroUpdatePacketCounters)},
    {NAL_SLOT_ClearAdapterStatistics, Built(_NalHarroClearAdapterStatistics)},
    {NAL_SLOT_GetLinkMode, Built(_NalHarroGetLinkMode)},
    {NAL_SLOT_GetMediaType, Built(_NalHarroGetMediaType)},
    {NAL_SLOT_GetSfpType, Built(_NalHarroGetSfpType)},
    {NAL_SLOT_GetLinkCapabilities, Built(_NalHarroGetLinkCapabilities)},
    {NAL_SLOT_SetPromiscuousMode, Built(_NalHarroSetPromiscuousMode)},
    {NAL_SLOT_HasLinkStatusChanged, Built(_NalHarroHasLinkStatusChanged)},
};

// Always, last group:
const std::vector<Entry> kGroupLink = {
    {NAL_SLOT_ResetLink, Built(_NalHarroResetLink)},
    {NAL_SLOT_GetLinkState, Built(_NalHarroGetLinkState)},
    {NAL_SLOT_GetLinkSettings, Built(_NalHarroGetLinkSettings)},
    {NAL_SLOT_ReadPhyRegister16, Built(_NalHarroReadPhyRegister16)},
    {NAL_SLOT_WritePhyRegister16, Built(_NalHarroWritePhyRegister16)},
    {NAL_SLOT_ReadPhyRegister16Ex, Built(_NalHarroReadPhyRegister16Ex)},
    {NAL_SLOT_WritePhyRegister16Ex, Built(_NalHarroWritePhyRegister16Ex)},
    {NAL_SLOT_GetFecMode, Built(_NalHarroGetFecMode)},
    {NAL_SLOT_GetFecCapabilities, Built(_NalHarroGetFecCapabilities)},
    {NAL_SLOT_SetFecMode, Built(_NalHarroSetFecMode)},
    {NAL_SLOT_ReadI2CByte, Built(_NalHarroReadI2CByte)},
    {NAL_SLOT_WriteI2CByte, Built(_NalHarroWriteI2CByte)},
    {NAL_SLOT_ReadI2CEeprom8, Built(_NalHarroReadI2CEeprom8)},
    {NAL_SLOT_WriteI2CEeprom8, Built(_NalHarroWriteI2CEeprom8)},
    {NAL_SLOT_ReadSbQuellRegister, Built(_NalHarroReadSbQuellRegister)},
    {NAL_SLOT_WriteSbQuellRegister, Built(_NalHarroWriteSbQuellRegister)},
};

struct Case {
  const char* name;
  u32 adapter_flags;
  u32 argument_flags;
  bool window;
};

const Case kCases[] = {
    {"zero", 0, 0, false},
    {"adminq", 0x10000000, 0x10000000, false},
    {"nvm", 0x60000000, 0x60000000, false},
    {"nvm_window", 0x60000000, 0x60000000, true},
    {"flash_only_window", 0x40000000, 0x40000000, true},
    {"txrx", 0x80000000, 0x80000000, false},
    {"base_driver_flash", 0x40000000, 0x2000 | 0x40000000, true},
};

class HarroInstallerTest : public naltest::FamilyAdapterTest<harrofamily::Traits>,
                           public testing::WithParamInterface<Case> {};

void Add(std::vector<naltest::SlotRow>& Rows, const char* Area, const std::vector<Entry>& Group) {
  naltest::SlotRow row{Area, {}, {}};
  for (const Entry& e : Group) {
    if (e.built) row.slots.push_back(e.slot);
  }
  Rows.push_back(row);
}

TEST_P(HarroInstallerTest, SlotsOfTheCase) {
  const Case& c = GetParam();
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  uintptr_t mapped = 0;
  if (c.window) {
    mapped = _NalMapWindow(a->RegisterPhysicalAddress + (16u << 20), 0x1000);
    a->FlashInfo.VirtualAddress = mapped;
    a->FlashInfo.FlashSize = 0x1000;
  }
  a->InitFlags = c.adapter_flags;
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, c.argument_flags);

  const u32 mode = NalGetFlashProgrammingMode(handle());
  const u32 flags = c.adapter_flags;
  std::vector<naltest::SlotRow> rows;
  Add(rows, "first group", kGroupAlways);
  if (flags & 0xF0000000) {
    if (mode != 4) Add(rows, "admin-queue MAC address", kGroupAqMac);
    Add(rows, "admin and control queues", kGroupAq);
  }
  if (flags & 0x20000000) {
    Add(rows, "shadow RAM", kGroupShadowRam);
    Add(rows, "shadow RAM by mode", mode == 4 ? kGroupShadowRamBlank : kGroupShadowRamOther);
  }
  const bool base_driver = (c.argument_flags & 0x2000) != 0;
  if (flags & 0x40000000) {
    Add(rows, "flash", kGroupFlash);
    if (base_driver) {
      Add(rows, "flash reads through the admin queue", kGroupBaseDriverFlash);
    } else if (c.window) {
      Add(rows, "flash reads through the window", kGroupFlashWindow);
    } else if (mode == 4 || mode == 1) {
      Add(rows, "flash reads through SPI", kGroupFlashSpiReads);
    } else {
      Add(rows, "flash reads through the admin queue", kGroupFlashAqReads);
    }
    if (mode == 4 || mode == 1) Add(rows, "SPI image", kGroupFlashSpiImage);
    if (mode == 0 || mode == 1) Add(rows, "modules", kGroupFlashModules);
  }
  if (flags != 0) Add(rows, "AltRAM", kGroupAltRam);
  if (base_driver) Add(rows, "base-driver registers", kGroupBaseDriver);
  if (flags & 0x80000000) Add(rows, "transmit and receive", kGroupTxRx);
  Add(rows, "link", kGroupLink);

  // Slots a later group replaces keep the later routine: the first
  // group's register rows give way to the base driver's.
  std::vector<u32> optional;
  if (base_driver) optional = {NAL_SLOT_ReadMacRegister32, NAL_SLOT_WriteMacRegister32};
  // An admin-queue read not built leaves the window's read in its slot.
  if (base_driver && (flags & 0x40000000)) {
    for (const Entry& e : kGroupBaseDriverFlash) {
      if (!e.built) optional.push_back(e.slot);
    }
  }
  naltest::ExpectInstalledSlots(a->NalInterface, c.name, rows, optional);
  if (base_driver) {
    EXPECT_EQ(a->NalInterface.ReadMacRegister32, _NalBaseDriverReadRegister32);
  }
  a->FlashInfo.VirtualAddress = 0;
  _NalUnmapWindow(mapped, a->RegisterPhysicalAddress + (16u << 20), 0x1000);
  // The adapter is released with the table of an open with InitFlags 0.
  a->InitFlags = 0;
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, 0);
}

INSTANTIATE_TEST_SUITE_P(Installer, HarroInstallerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

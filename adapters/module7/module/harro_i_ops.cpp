// The Harro operations installer: fills the adapter's operations table in
// eight groups, by the adapter's InitFlags word, the flash programming mode,
// the flash window and the register access path. A later store to a slot
// replaces an earlier one; slots no group fills keep the core's empty entry
// (not implemented). The open runs it twice: with what the InitFlags tell,
// then once the flash programming mode and the flash window are known.
#include <type_traits>

#include "harro_i.h"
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

// Stores Routine in Slot unless it is absent (a weak routine not built).
template <typename Slot>
void Store(Slot& Entry, std::type_identity_t<Slot> Routine) {
  if (Routine != nullptr) Entry = Routine;
}

// The flash programming modes the installer tells apart.
constexpr u32 kModeBlank = 4;
constexpr u32 kModeDebug = 1;

// 1. Every adapter.
void InstallAlways(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.InstallFamily = NalAnyFunc(_NalHarroInstallInterface);
  Ops.InitializeAdapter = NalAnyFunc(_NalHarroInitializeAdapter);
  Store(Ops.ReleaseAdapter, _NalHarroReleaseAdapter);
  Store(Ops.StartAdapter, _NalHarroStartAdapter);
  Store(Ops.StopAdapter, _NalHarroStopAdapter);
  Store(Ops.ResetAdapter, _NalHarroResetAdapter);
  Store(Ops.ResetAdapterEx, _NalHarroResetAdapterEx);
  Store(Ops.GetModuleNumber, _NalHarroGetModuleNumber);
  Store(Ops.GetRegisterBaseAddress, _NalHarroGetRegisterBaseAddress);
  Store(Ops.ReadMacRegister32, _NalHarroReadMacRegister32);
  Store(Ops.WriteMacRegister32, _NalHarroWriteMacRegister32);
  Store(Ops.ReadMsixRegister32, _NalGenericReadMsixRegister32);
  Store(Ops.WriteMsixRegister32, _NalGenericWriteMsixRegister32);
  Store(Ops.SetInterrupts, _NalHarroSetInterrupts);
  Store(Ops.GetFirmwareStatus, _NalHarroGetFirmwareStatus);
  Store(Ops.BlinkAdapterLeds, _NalHarroBlinkAdapterLeds);
  Store(Ops.BlinkAdapterLedsEx, _NalHarroBlinkAdapterLeds);
  Store(Ops.GetFirmwareRecoveryMode, _NalHarroGetFirmwareRecoveryMode);
  Store(Ops.GetFirmwareVersionString, _NalHarroGetFirmwareVersionString);
  Store(Ops.FindPfaSubmoduleOffsetInBuffer, _NalHarroFindPfaSubmoduleOffsetInBuffer);
  Store(Ops.ValidateImageForUpdate, _NalHarroValidateImageForUpdate);
  Store(Ops.FindPfaSubmoduleOffset, _NalHarroFindPfaSubmoduleOffset);
  Store(Ops.GetPfaSubmoduleLength, _NalHarroGetPfaSubmoduleLength);
  Store(Ops.GetPfaSubmoduleList, _NalHarroGetPfaSubmoduleList);
  Store(Ops.ReadPfa, _NalHarroReadPfaModule);
  Store(Ops.FindPfaSubmoduleInBuffer, _NalHarroFindPfaSubmoduleInBuffer);
  Store(Ops.WriteActivate, _NalHarroWriteActivate);
  Store(Ops.GetFwLog, _NalHarroGetFwLog);
  Store(Ops.SetWakeUpFilters, _NalHarroSetWakeUpFilters);
  Store(Ops.ClearWakeUpStatus, _NalHarroClearWakeUpStatus);
  Store(Ops.GetWakeUpStatus, _NalHarroGetWakeUpStatus);
  Store(Ops.GetFirmwareLockdownSupport, _NalHarroGetFwLockdownSupport);
  Store(Ops.GetFirmwareLockdownStatus, _NalHarroGetFwLockdownStatus);
  Store(Ops.GetMsiCapability, _NalGenericGetMsiCapability);
  Store(Ops.WriteFpxPackage, _NalHarroWriteFpxPackage);
  Store(Ops.ReadFpxPackageSelected, _NalHarroReadFpxPackageSelected);
  Store(Ops.GetFpxPackageInfo, _NalHarroGetFpxPackageInfo);
  Store(Ops.GetFpxPackageInfoFromBuffer, _NalHarroGetFpxPackageInfoFromBuffer);
  Store(Ops.TestFpxPackage, _NalHarroTestFpxPackage);
  Store(Ops.GetFlashProgrammingMode, _NalHarroGetFlashProgrammingMode);
  Store(Ops.FlashImageType, _NalHarroGetFlashImageType);
  Store(Ops.IsOptInSupported, _NalHarroIsOptInSupported);
  Store(Ops.UpdateMinimalSecurityRevision, _NalHarroUpdateMinimalSecurityRevision);
  Store(Ops.ActivateNewFirmware, _NalHarroActivateNewFirmware);
  Store(Ops.IsPendingUpdate, _NalHarroIsPendingUpdate);
  Store(Ops.IsEomDone, _NalHarroIsEomDone);
  Store(Ops.PrepareUpdate, _NalHarroPrepareUpdate);
}

// 2. Admin and control queues (any of the adapter flags 0xF0000000).
void InstallAdminQ(NAL_ADAPTER_INTERFACE& Ops, u32 Mode) {
  if (Mode != kModeBlank) {
    Store(Ops.SetAdapterMacAddress, _NalHarroSetAdapterMacAddressAq);
    Store(Ops.ReadAdapterMacAddress, _NalHarroReadAdapterMacAddressAq);
  }
  Store(Ops.InitializeAdminQ, _NalHarroInitializeAdminQ);
  Store(Ops.ShutdownAdminQ, _NalHarroShutdownAdminQ);
  Store(Ops.SendAdminQCmd, _NalHarroSendAdminQCmd);
  Store(Ops.CleanAdminQ, _NalHarroCleanAdminQ);
  Store(Ops.ReceiveAdminQCmd, _NalHarroReceiveAdminQCmd);
  Store(Ops.WriteNvmFeatureConfig, _NalHarroWriteNvmConfig);
  Store(Ops.ReadNvmFeatureConfig, _NalHarroReadNvmConfig);
  Store(Ops.WriteNvmImmediateConfig, _NalHarroWriteNvmConfigEx);
  Store(Ops.ReadNvmImmediateConfig, _NalHarroReadNvmConfigEx);
  Store(Ops.SaveFactorySettings, _NalHarroSaveFactorySettings);
  Store(Ops.CheckFwApiSupport, _NalHarroCheckFwApiSupport);
  Store(Ops.InitializeControlQ, _NalHarroInitializeControlQ);
  Store(Ops.ShutdownControlQ, _NalHarroShutdownControlQ);
  Store(Ops.SendControlQCmd, _NalHarroSendControlQCmd);
  Store(Ops.CleanControlQ, _NalHarroCleanControlQ);
  Store(Ops.ReceiveControlQCmd, _NalHarroReceiveControlQCmd);
  Store(Ops.IsControlQSupported, _NalHarroIsControlQSupported);
}

// 3. Shadow RAM (adapter flag 0x20000000).
void InstallShadowRam(NAL_ADAPTER_INTERFACE& Ops, u32 Mode) {
  Store(Ops.SetAdapterMacAddress, _NalHarroSetAdapterMacAddress);
  Store(Ops.ReadAdapterMacAddress, _NalHarroReadAdapterMacAddress);
  Store(Ops.GetShadowRamSize, _NalHarroGetShadowRamSize);
  Store(Ops.GetNvmVersionString, _NalHarroGetNvmVersionString);
  Store(Ops.GetNvmVersionStringFromImage, _NalHarroGetNvmVersionStringFromImage);
  // NalIsShadowRamPointerWord: the table has no slot of its own.
  Store(Ops.ReadETrackId, _NalHarroReadETrackId);
  Store(Ops.WriteETrackId, _NalHarroWriteETrackId);
  Store(Ops.ReadPbaString, _NalHarroReadPartNumberString);
  Store(Ops.WriteShadowRam16, _NalHarroWriteShadowRam16);
  Store(Ops.ReadShadowRam16, _NalHarroReadShadowRam16);
  Store(Ops.ReadShadowRamBuffer16, _NalHarroReadShadowRamBuffer16);
  Store(Ops.VerifyShadowRamSwChecksum, _NalHarroVerifyShadowRamSwChecksum);
  Store(Ops.CalculateShadowRamSwChecksum, _NalHarroCalculateShadowRamSwChecksum);
  Store(Ops.WriteShadowRamImage, _NalHarroWriteShadowRamImage);
  Store(Ops.WriteSharedShadowRamImage, _NalHarroWriteSharedShadowRamImage);
  Store(Ops.ReadMacAddressFromEeprom, _NalHarroReadMacAddressFromEeprom);
  Store(Ops.ReadMacAddressByIndex, _NalHarroReadMacAddressByIndex);
  Store(Ops.WriteMacAddressToEeprom, _NalHarroWriteMacAddressToEeprom);
  Store(Ops.GetNetlistVersionString, _NalHarroGetNetlistVersionString);
  if (Mode == kModeBlank) {
    Store(Ops.WriteMacAddressByIndex, _NalHarroSpiWriteMacAddressByIndex);
    Store(Ops.UpdateShadowRamSwChecksum, _NalHarroSpiUpdateChecksum);
    Store(Ops.WriteSharedFlashImageEx, _NalHarroSpiWriteFlashImageEx);
  } else {
    Store(Ops.WriteMacAddressByIndex, _NalHarroWriteMacAddressByIndex);
    Store(Ops.UpdateShadowRamSwChecksum, _NalHarroUpdateShadowRamSwChecksum);
  }
}

// The flash reads through the admin queue.
void InstallAqFlashReads(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ReadFlash8, _NalHarroReadFlash8);
  Store(Ops.ReadFlash16, _NalHarroReadFlash16);
  Store(Ops.ReadFlash32, _NalHarroReadFlash32);
}

// 4. Flash (adapter flag 0x40000000).
void InstallFlash(NAL_ADAPTER_INTERFACE& Ops, u32 Mode, bool FlashMapped) {
  Store(Ops.AcquireFlashOwnership, _NalHarroAcquireFlashOwnership);
  Store(Ops.ReleaseFlashOwnership, _NalHarroReleaseFlashOwnership);
  Store(Ops.ReadFlashImage, _NalHarroReadFlashImageByPages);
  Store(Ops.VerifyFlash, _NalGenericVerifyFlashImage);
  Store(Ops.IsFlashModuleSupported, _NalHarroIsFlashModuleSupported);
  Store(Ops.IsFlashModuleSigned, _NalHarroIsFlashModuleSigned);
  Store(Ops.GetFlashModuleSizeFromBuffer, _NalHarroGetFlashModuleSizeFromBuffer);
  Store(Ops.GetModuleFromComboImage, _NalHarroGetModuleFromComboImage);
  if (FlashMapped) {
    Store(Ops.ReadFlash8, _NalMemMappedReadFlash8);
    Store(Ops.ReadFlash16, _NalMemMappedReadFlash16);
    Store(Ops.ReadFlash32, _NalMemMappedReadFlash32);
  } else if (Mode == kModeBlank || Mode == kModeDebug) {
    Store(Ops.ReadFlash8, _NalHarroSpiReadFlash8);
    Store(Ops.ReadFlash16, _NalHarroSpiReadFlash16);
    Store(Ops.ReadFlash32, _NalHarroSpiReadFlash32);
  } else {
    InstallAqFlashReads(Ops);
  }
  if (Mode == kModeBlank || Mode == kModeDebug) {
    Store(Ops.GetFlashSize, _NalHarroSpiGetFlashSize);
    Store(Ops.EraseFlashImage, _NalHarroSpiEraseFlashImage);
    Store(Ops.WriteFlashImage, _NalHarroSpiWriteFlashImage);
    Store(Ops.WriteFlashImageEx, _NalHarroSpiWriteFlashImageEx);
  }
  if (Mode == 0 || Mode == kModeDebug) {
    Store(Ops.GetFlashModuleSize, _NalHarroGetFlashModuleSize);
    Store(Ops.GetFlashModulePointerOffset, _NalHarroGetFlashModulePointerOffset);
    Store(Ops.GetFlashModuleOffset, _NalHarroGetFlashModuleOffset);
    Store(Ops.ReadFlashModule, _NalHarroReadFlashModule);
    Store(Ops.UpdateFlashModule, _NalHarroUpdateFlashModule);
    Store(Ops.UpdateFlashModuleEx, _NalHarroUpdateFlashModuleEx);
    Store(Ops.WriteSharedFlashImageEx, _NalHarroWriteSharedFlashImageEx);
    Store(Ops.VerifyNvm, _NalHarroVerifyNvm);
    Store(Ops.VerifyNvmModule, _NalGenericVerifyNvmModule);
    Store(Ops.SaveFactorySettings, _NalHarroSaveFactorySettings);
  }
}

// 5. AltRAM.
void InstallAltRam(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ReadAltRam32, _NalHarroReadAltRam32);
  Store(Ops.WriteAltRam32, _NalHarroWriteAltRam32);
  Store(Ops.GetAltRamSize, _NalHarroGetAltRamSize);
}

// 6. Register access through the base driver.
void InstallBaseDriverAccess(NAL_ADAPTER_INTERFACE& Ops, u32 AdapterFlags) {
  Store(Ops.ReadMacRegister32, _NalBaseDriverReadRegister32);
  Store(Ops.WriteMacRegister32, _NalBaseDriverWriteRegister32);
  if (AdapterFlags & NAL_HARRO_INIT_FLASH) InstallAqFlashReads(Ops);
}

// 7. Transmit, receive and link queries (adapter flag 0x80000000).
void InstallTxRx(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.GetMaximumPacketSize, _NalHarroGetMaximumPacketSize);
  Store(Ops.AllocateTransmitResources, _NalHarroAllocateTransmitResources);
  Store(Ops.AllocateReceiveResources, _NalHarroAllocateReceiveResources);
  Store(Ops.FreeTransmitResources, _NalHarroFreeTransmitResources);
  Store(Ops.FreeReceiveResources, _NalHarroFreeReceiveResources);
  Store(Ops.FreeReceiveResourcesPerQueue, _NalHarroFreeReceiveResourcesPerQueue);
  Store(Ops.GetTransmitDescriptorRingSize, _NalHarroGetTransmitDescriptorRingSize);
  Store(Ops.GetReceiveDescriptorRingSize, _NalHarroGetReceiveDescriptorRingSize);
  Store(Ops.GetTransmitQueueInfo, _NalHarroGetTransmitQueueStructure);
  Store(Ops.GetReceiveQueueInfo, _NalHarroGetReceiveQueueStructure);
  Store(Ops.GetTransmitQueueInfoOnQueue, _NalHarroGetTransmitQueueStructureOnQueue);
  Store(Ops.GetReceiveQueueInfoOnQueue, _NalHarroGetReceiveQueueStructureOnQueue);
  Store(Ops.SetRxDescriptorType, _NalHarroSetRxDescriptorType);
  Store(Ops.GetRxDescriptorType, _NalHarroGetRxDescriptorType);
  Store(Ops.GetTxQueueCount, _NalHarroGetTxQueueCount);
  Store(Ops.GetRxQueueCount, _NalHarroGetRxQueueCount);
  Store(Ops.GetCurrentTxQueue, _NalHarroGetCurrentTxQueue);
  Store(Ops.GetCurrentRxQueue, _NalHarroGetCurrentRxQueue);
  Store(Ops.SetCurrentTxQueue, _NalHarroSetCurrentTxQueue);
  Store(Ops.SetCurrentRxQueue, _NalHarroSetCurrentRxQueue);
  Store(Ops.DisableRxQueue, _NalHarroDisableRxQueue);
  Store(Ops.IsQueueEnabled, _NalHarroIsQueueEnabled);
  Store(Ops.GetSupportedResourceCalculationMethods,
        _NalHarroGetSupportedResourceCalculationMethods);
  Store(Ops.SetResourceCalculationMethod, _NalHarroSetResourceCalculationMethod);
  Store(Ops.GetTransmitResourceCountOnQueue, _NalGenericGetTransmitResourceCountOnQueue);
  Store(Ops.GetReceiveResourceCountOnQueue, _NalHarroGetReceiveResourceCount);
  Store(Ops.GetTransmitDescriptorCountOnQueue, _NalHarroGetTransmitDescriptorCountOnQueue);
  Store(Ops.SetTransmitUnit, _NalHarroSetTransmitUnit);
  Store(Ops.SetReceiveUnit, _NalHarroSetReceiveUnit);
  Store(Ops.TransmitPackets, _NalHarroTransmitPackets);
  Store(Ops.LoadPackets, _NalHarroLoadPackets);
  Store(Ops.TransmitDataOnQueue, _NalHarroTransmitData);
  Store(Ops.TransmitDescriptorOnQueue, _NalHarroTransmitDescriptorOnQueue);
  Store(Ops.TransmitDataOnQueueAndConfirm, _NalHarroTransmitDataAndConfirm);
  Store(Ops.TransmitDataAndDescriptorOnQueue, _NalHarroTransmitDataAndDescriptorOnQueue);
  Store(Ops.TransmitDataOnQueueAndConfirmEx, _NalHarroTransmitDataOnQueueAndConfirmEx);
  Store(Ops.ReceiveDataOnQueue, _NalHarroReceiveData);
  Store(Ops.ReceiveDataAndDescriptorOnQueue, _NalHarroReceiveDataAndDescriptorOnQueue);
  Store(Ops.GetMaximumPacketSize, _NalHarroGetMaximumPacketSize);
  Store(Ops.GetAdapterStatistics, _NalHarroGetAdapterStatistics);
  Store(Ops.UpdatePacketCounters, _NalHarroUpdatePacketCounters);
  Store(Ops.ClearAdapterStatistics, _NalHarroClearAdapterStatistics);
  Store(Ops.GetLinkMode, _NalHarroGetLinkMode);
  Store(Ops.GetMediaType, _NalHarroGetMediaType);
  Store(Ops.GetSfpType, _NalHarroGetSfpType);
  Store(Ops.GetLinkCapabilities, _NalHarroGetLinkCapabilities);
  Store(Ops.SetPromiscuousMode, _NalHarroSetPromiscuousMode);
  Store(Ops.HasLinkStatusChanged, _NalHarroHasLinkStatusChanged);
}

// 8. Link, PHY, FEC, I2C and side band: every adapter.
void InstallLink(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ResetLink, _NalHarroResetLink);
  Store(Ops.GetLinkState, _NalHarroGetLinkState);
  Store(Ops.GetLinkSettings, _NalHarroGetLinkSettings);
  Store(Ops.ReadPhyRegister16, _NalHarroReadPhyRegister16);
  Store(Ops.WritePhyRegister16, _NalHarroWritePhyRegister16);
  Store(Ops.ReadPhyRegister16Ex, _NalHarroReadPhyRegister16Ex);
  Store(Ops.WritePhyRegister16Ex, _NalHarroWritePhyRegister16Ex);
  Store(Ops.GetFecMode, _NalHarroGetFecMode);
  Store(Ops.GetFecCapabilities, _NalHarroGetFecCapabilities);
  Store(Ops.SetFecMode, _NalHarroSetFecMode);
  Store(Ops.ReadI2CByte, _NalHarroReadI2CByte);
  Store(Ops.WriteI2CByte, _NalHarroWriteI2CByte);
  Store(Ops.ReadI2CEeprom8, _NalHarroReadI2CEeprom8);
  Store(Ops.WriteI2CEeprom8, _NalHarroWriteI2CEeprom8);
  Store(Ops.ReadSbQuellRegister, _NalHarroReadSbQuellRegister);
  Store(Ops.WriteSbQuellRegister, _NalHarroWriteSbQuellRegister);
}

}  // namespace

void _NalHarroInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  if (Adapter == nullptr) return;
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  harro_hw* hw = static_cast<harro_hw*>(Adapter->PrivateData);

  InstallAlways(ops);
  const u32 mode = NalGetFlashProgrammingMode(Adapter);
  const u32 flags = Adapter->InitFlags;

  if (flags & NAL_HARRO_INIT_AQ_USERS) InstallAdminQ(ops, mode);
  if (flags & NAL_HARRO_INIT_EEPROM) InstallShadowRam(ops, mode);
  if (flags & NAL_HARRO_INIT_FLASH) InstallFlash(ops, mode, Adapter->FlashInfo.VirtualAddress != 0);
  const bool tools_in_csr = hw != nullptr && hw->tools_aq_in_csr;
  if (flags != 0 && (!NalIsDriverlessMode() || tools_in_csr)) InstallAltRam(ops);
  if ((InitFlags & NAL_HARRO_INIT_FORCE_BASE_DRIVER) ||
      ((InitFlags & NAL_HARRO_INIT_BASE_DRIVER_ALLOWED) && Adapter->BaseDriverPresent &&
       NalIsDriverlessMode())) {
    if (hw != nullptr) hw->base_driver_reg_access = 1;
    InstallBaseDriverAccess(ops, flags);
  }
  if (flags & NAL_HARRO_INIT_TXRX) InstallTxRx(ops);
  InstallLink(ops);
}

// The Fenra module's admin-queue services and the small operations beside
// them: the module's own admin queue, the Tools AQ shared between owners,
// the base-driver pass-through, the firmware's state, wake-up, FCoE, RSS
// and the switch configuration.
#pragma once

#include "fenra_hw.h"
#include "fenra_i.h"
#include "naladapter.h"
#include "nalapi_feat.h"
#include "naltypes.h"

// ---- Admin queue (fenra_i_aq.cpp) ----

NAL_STATUS _NalFenraInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries);
NAL_STATUS _NalFenraShutdownAdminQ(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraSendAdminQCommand(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                      u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                      u8 Asynchronous);
NAL_STATUS _NalFenraCleanAdminQ(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u32* Pending);
NAL_STATUS _NalFenraAddUdpTunnel(NAL_ADAPTER_HANDLE Handle, u16 Port, u8 TunnelType,
                                 u8* FilterIndex);
NAL_STATUS _NalFenraDelUdpTunnel(NAL_ADAPTER_HANDLE Handle, u8 FilterIndex);
// Device (non-zero) or function capabilities into fenra_hw.
NAL_STATUS _NalFenraDiscoverCapabilities(NAL_ADAPTER_HANDLE Handle, u8 Device);
// At least 64 bytes.
NAL_STATUS _NalFenraGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);
NAL_STATUS _NalFenraGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);

inline constexpr u32 NAL_FENRA_AQ_MESSAGE_SIZE = 4096;
inline constexpr u32 NAL_FENRA_CAPABILITY_BUFFER = 0x600;

// ---- Tools AQ and the services around the queue (fenra_i_toolsaq.cpp) ----

// The AQ is reached through the OS base driver: driverless with a channel.
BOOLEAN _NalFenraIsBaseDriverMode(const NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraAcquireToolsAq(NAL_ADAPTER_HANDLE Handle, u8 SetPfContext);
NAL_STATUS _NalFenraReleaseToolsAq(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraWaitForEmpReset(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraGetToolsAqFields(NAL_ADAPTER_HANDLE Handle, u8** Acquired, s32** OwnerCount);
BOOLEAN _NalFenraAreMacRegistersAccessible(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraWaitForAqEvent(NAL_ADAPTER_HANDLE Handle, u16 Opcode, u64 TimeoutMs,
                                   void* Descriptor, u32 DescriptorSize);
NAL_STATUS _NalFenraCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle);
const char* _NalFenraStatusToString(s32 Status);

NAL_STATUS _NalFenraInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u32 Entries);
NAL_STATUS _NalFenraSendControlQCommand(NAL_ADAPTER_HANDLE Handle, u32 QueueType,
                                        void* Descriptor, u32 DescriptorSize, void* Buffer,
                                        u32 BufferSize, u8 Asynchronous);
NAL_STATUS _NalFenraShutdownControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
NAL_STATUS _NalFenraCleanControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType);
NAL_STATUS _NalFenraReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType,
                                       void* Descriptor, u32 DescriptorSize, void* Buffer,
                                       u32 BufferSize, u32* Pending);
BOOLEAN _NalFenraIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType);

inline constexpr u32 NAL_FENRA_CONTROLQ_ADMIN = 1;
inline constexpr u32 NAL_FENRA_SUPPORTED_API_MAJOR = 1;
inline constexpr u32 NAL_FENRA_SUPPORTED_API_MINOR = 10;

// ---- Base driver (fenra_i_basedriver.cpp) ----

NAL_STATUS _NalFenraBaseDriverExecuteAqCommand(NAL_ADAPTER_HANDLE Handle, fenra_aq_desc* Desc,
                                               void* Buffer, u16* BufferSize, u8 LongCommand);
NAL_STATUS _NalFenraBaseDriverGetDescriptor(NAL_ADAPTER_HANDLE Handle, u16 Opcode,
                                            u32 ReceiveMode, u8* Block, u16* BlockSize);
NAL_STATUS _NalFenraInitializeBaseDriverMode(NAL_ADAPTER_STRUCTURE* Adapter);

inline constexpr u32 NAL_FENRA_BD_WRITE_BACK = 1;
inline constexpr u32 NAL_FENRA_BD_EVENT = 2;

// The wait for the base driver's previous operation (fenra_flash_module.cpp).
NAL_STATUS _NalFenraBaseDriverWaitForCompletion(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs,
                                                u32 PollIntervalUs);

// ---- Small operations (fenra_i_misc.cpp) ----

NAL_STATUS _NalFenraSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters);
NAL_STATUS _NalFenraClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Reasons);
NAL_STATUS _NalFenraEnableRxFcoeFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalFenraReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size);
NAL_STATUS _NalFenraGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
BOOLEAN _NalFenraIsFirmwareInRecoveryMode(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 FilterKind);
NAL_STATUS _NalFenraConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 FilterIndex,
                                 u16 EtherType, BOOLEAN Enable);
NAL_STATUS _NalFenraEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount);
u32 _NalFenraGetMsixVectorMask(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
NAL_STATUS _NalFenraAcquirePhyFlashOwnershipStub(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReleasePhyFlashOwnershipStub(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraResetPhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraGetFirmwareVersionFromFlash(NAL_ADAPTER_HANDLE Handle, u32* Version);
NAL_STATUS _NalFenraGetFirmwareVersionFromImage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                u32 ImageSize, u32* Version);
NAL_STATUS _NalFenraTestRegisterAccess(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraProgramRssByRegisters(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraProgramRssByAq(NAL_ADAPTER_HANDLE Handle);

// One page of the LAN host memory cache as _NalFenraReadHmcPage copies it:
// Buffer and BufferSize are the caller's, the rest is written.
struct NAL_FENRA_HMC_PAGE {
  void* Buffer;
  u32 SdIndex;
  u32 PdIndex;
  u32 SdCount;
  u32 PageKind;  // NAL_FENRA_HMC_PAGE_NONE, _DIRECT or _PAGED
  u32 BufferSize;
  u64 PageSize;
  u8 DescriptorByte;  // the low byte of the backing page's entry type
  u8 Present;
};
inline constexpr u32 NAL_FENRA_HMC_PAGE_NONE = 0;
inline constexpr u32 NAL_FENRA_HMC_PAGE_DIRECT = 1;
inline constexpr u32 NAL_FENRA_HMC_PAGE_PAGED = 2;
NAL_STATUS _NalFenraReadHmcPage(NAL_ADAPTER_HANDLE Handle, u32 SdIndex, u32 PdIndex,
                                NAL_FENRA_HMC_PAGE* Page);

// Routines of later areas that these operations call; weak until built.
// The NVM code's flat-layout test (fenra_eeprom.cpp).
NAL_STATUS _NalFenraIsNvmFlat(NAL_ADAPTER_HANDLE Handle, u8* Flat, u16* Image, u32 ImageBytes);
// The Qelt PHY reset (fenra_external_phy_qelt_fw.cpp).
NAL_STATUS _NalFenraQeltResetPhyEx(NAL_ADAPTER_HANDLE Handle, u16 Mask);

inline constexpr u32 NAL_FENRA_FW_STATE_REGISTER = 0x83048;
inline constexpr u32 NAL_FENRA_RESET_STATUS = 0xB8188;

// ---- RSS and switch configuration (fenra_i_switch.cpp) ----

NAL_STATUS _NalFenraGetSwitchConfiguration(NAL_ADAPTER_HANDLE Handle);
// The walk of one 512-byte switch-configuration answer into the record (the
// main VSI's parameters asked of the firmware).
NAL_STATUS _NalFenraParseSwitchConfiguration(NAL_FENRA_ADAPTER_INTERFACE* Record,
                                             const u8* Answer);
NAL_STATUS _NalFenraGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize);
NAL_STATUS _NalFenraSetupRss(NAL_ADAPTER_HANDLE Handle, u8 Enable);
u32 _NalFenraGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);

// The module's RSS hash key, the same for every adapter: the families'
// sample key, the one the library's RSS test computes its hashes with.
inline constexpr u32 NAL_FENRA_RSS_KEY_BYTES = 40;
inline constexpr const u8 (&kNalFenraRssKey)[NAL_FENRA_RSS_KEY_BYTES] = NAL_RSS_SAMPLE_KEY;
inline constexpr u32 NAL_FENRA_RSS_QUEUES = 8;
inline constexpr u32 NAL_FENRA_RSS_TABLE_MAX = 512;  // entries the table registers hold
inline constexpr u32 NAL_FENRA_SWITCH_BUFFER = 512;
inline constexpr u32 NAL_FENRA_SWITCH_HEADER = 16;
inline constexpr u32 NAL_FENRA_SWITCH_ELEMENT = 16;

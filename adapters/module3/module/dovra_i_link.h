// The Dovra module's link, PHY, I2C, LED, port-identity, side-band and
// firmware-service operations and its link modes: the routines the link
// area's installer part puts into the operations table, and the ones other
// areas of the module call.
#pragma once

#include "dovra_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"

// ---- Device kinds the link area treats apart ----

bool _NalDovraIsEf10GTDevice(u16 DeviceId);       // DovraE/DovraF 10GBASE-T, outside PHY
bool _NalDovraIsESfpCortinaDevice(u16 DeviceId);  // DovraE SFP with the Cortina PHY on I2C
bool _NalDovraIsFSfpCortinaDevice(u16 DeviceId);  // DovraF SFP with the Cortina PHY on MDIO
bool _NalDovraIsB4PortDevice(u16 DeviceId);
bool _NalDovraIsF1GConnDevice(u16 DeviceId);

// ---- Link reset, state and queries ----

NAL_STATUS NalDovraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State);
NAL_STATUS NalDovraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalDovraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalDovraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalDovraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetMediaType(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetSfpType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraGetSupportedPhysicalLayer(NAL_ADAPTER_HANDLE Handle, u64* Mask);
NAL_STATUS _NalDovraGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value);
NAL_STATUS _NalDovraSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value);
NAL_STATUS _NalDovraSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// The NAL media type of a `dovra_media_type` (0xFFFF for one without).
u32 _NalDovraNalMediaType(u32 DovraMediaType);
// The NalGetSfpType answer for an SFP type the hardware code recorded.
u32 _NalDovraSfpClass(u32 SfpType);
// The hardware code's physical-layer mask with its five bits moved to the
// adapter library's positions.
u64 _NalDovraMapPhysicalLayer(u64 HardwareMask);

// ---- PHY, I2C, LED and port identity ----

u32 _NalDovraGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address);
NAL_STATUS _NalDovraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);
NAL_STATUS _NalDovraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalDovraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalDovraReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16* Value);
NAL_STATUS _NalDovraWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                         u16 Value);
NAL_STATUS _NalDovraGetPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version);
NAL_STATUS _NalDovraReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                u8* Value);
NAL_STATUS _NalDovraWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                 u8 Value);
NAL_STATUS _NalDovraReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value);
NAL_STATUS _NalDovraWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value);
NAL_STATUS _NalDovraReadI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Register, u16* Value,
                                    u8 DeviceAddress);
NAL_STATUS _NalDovraWriteI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Register, u16 Value,
                                     u8 DeviceAddress);
NAL_STATUS _NalDovraReadI2CByteOnChannel(NAL_ADAPTER_HANDLE Handle, u32 Channel, u32 Register,
                                         u8* Value);
NAL_STATUS _NalDovraWriteI2CByteOnChannel(NAL_ADAPTER_HANDLE Handle, u32 Channel, u32 Register,
                                          u8 Value);
NAL_STATUS _NalDovraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress);
NAL_STATUS _NalDovraSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address);
u32 _NalDovraGetReceiveAddressCount(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraReadPbaNumber(NAL_ADAPTER_HANDLE Handle, u32* PbaNumber);
NAL_STATUS _NalDovraReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size);
NAL_STATUS _NalDovraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalDovraBlinkLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);

// ---- PHY, side-band and firmware services ----

NAL_STATUS _NalDovraReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value);
NAL_STATUS _NalDovraWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value);
BOOLEAN _NalDovraCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
NAL_STATUS _NalDovraEfTCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
NAL_STATUS _NalDovraReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data);
// Text: at least 64 characters.
NAL_STATUS _NalDovraGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalDovraGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Corrupted);
NAL_STATUS _NalDovraWriteAquantiaPhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                              u32 ImageSize, u32 PageOffset);
NAL_STATUS _NalDovraReadAquantiaPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                              void (*Progress)(u32 Percent));

// ---- Link modes (DovraA and DovraB) ----

NAL_LINK_MODE _NalDovraGetLinkMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode);
// Modes: room for 15 codes.
NAL_STATUS _NalDovraGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count);

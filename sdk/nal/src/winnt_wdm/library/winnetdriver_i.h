// Device-setup lookups and the resource-list parser shared by the Windows
// layer's device and network-driver code.
#pragma once

#include "naldevice.h"
#include "naltypes.h"
#include "osl/devsetup.h"

// Parses a resource list (the layout of osl/devsetup.h) into the record's
// resources and interrupt; never reads past Size (a list that claims more
// descriptors than it holds ends there).
void _NalParseResourceList(const u8* List, u32 Size, NAL_DEVICE* Device);

// 0 when the set holds the element whose instance id is "PCI\" followed by
// InstanceText (letter case ignored), 1 otherwise.
NAL_STATUS _NalFindDeviceInfoByInstanceId(const char* InstanceText, osl::DevInfoSet Set,
                                          osl::DevInfoData* Element);
// A value of the element's driver key; 0 or 0xC86A2002.
NAL_STATUS _NalReadDriverRegistryValueString(osl::DevInfoSet Set, const osl::DevInfoData& Element,
                                             const char* Name, u32 Size, char* Buffer);
NAL_STATUS _NalReadDriverRegistryValueStringByCfgMgr32(u32 DeviceInstance, const char* Name,
                                                       u32 Size, char* Buffer);

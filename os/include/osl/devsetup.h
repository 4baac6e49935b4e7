// Device setup and the configuration manager: the present devices of the
// PCI enumerator, their instance ids and registry properties, the devices
// that registered a device interface class, device-node status, and the
// binary resource-list format of the device registry.
//
// Everything is generated from the machine's PCI functions (the simulated
// machine, or this host's with the setting MACHINE=host) each time it is
// asked, so it always agrees with the machine. The same functions appear in
// the registry (osl/registry.h) under these live subtrees of
// HKEY_LOCAL_MACHINE:
//   System\CurrentControlSet\Enum\PCI\<device>\<instance>
//       "DeviceDesc", "LocationInformation" ("PCI bus B, device D, function F"),
//       "HardwareID", "CompatibleIDs" (with CC_ccss), "Service", "Driver"
//       (network functions); Control\"AllocConfig" while a driver runs the
//       device; LogConf\"BootConfig" always
//   Hardware\Resourcemap\PnP Manager\PnpManager
//       "\Device\NTPNP_PCInnnn.Raw" / ".Translated" per function with a driver
//   System\CurrentControlSet\Control\Class\{4D36E972-...}\nnnn
//       "DriverDesc", "NetCfgInstanceId", "MatchingDeviceId"
//   System\CurrentControlSet\Control\Network\{4D36E972-...}\<id>\Connection
//       "Name", "PnpInstanceID"
//   System\CurrentControlSet\Control\DeviceClasses\{ad498944-...}
//       \##?#PCI#<device>#<instance>#{ad498944-...}\#<id>  "SymbolicLink"
// These subtrees are answered from the machine on every lookup (keys of the
// registry file under them are replaced); writes under them are refused with
// kErrAccessDenied, and they are never saved to the registry file.
//
// Instance ids: "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssuuuu&REV_rr\SS:BB:DD.F"
// (ssss the subsystem id, uuuu the subsystem vendor id; the instance part is
// the location in hexadecimal, as the kernel driver names interfaces).
#pragma once

#include <cstdint>
#include <string>

#include "osl/registry.h"

namespace osl {

// Classes, as text.
inline constexpr char kNetAdapterClassGuid[] = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kNetLanInterfaceGuid[] = "{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// ---- Resource lists (values AllocConfig, BootConfig, *.Raw, *.Translated) ----
//
// Little-endian, no padding:
//   u32 count of full descriptors, then each full descriptor:
//     u32 interface type (5 = PCI), u32 bus number, u16 version (1),
//     u16 revision (1), u32 count of partial descriptors, then each partial
//     descriptor (16 bytes): u8 type, u8 share disposition, u16 flags,
//     12 bytes of data:
//       port (1) / memory (3): u64 start, u32 length
//       interrupt (2):         u32 level, u32 vector, u32 affinity
inline constexpr uint32_t kResListFullHeaderSize = 16;
inline constexpr uint32_t kResListPartialSize = 16;
inline constexpr uint32_t kResListInterfacePci = 5;
enum ResourceType : uint8_t { kResPort = 1, kResInterrupt = 2, kResMemory = 3 };
enum ResourceShare : uint8_t { kResShareDeviceExclusive = 1, kResShareShared = 3 };
// Flags: memory kResFlagReadWrite (+ kResFlagPrefetchable), port kResFlagIo,
// interrupt kResFlagLevel.
enum ResourceFlags : uint16_t {
  kResFlagReadWrite = 0x0000,
  kResFlagPrefetchable = 0x0004,
  kResFlagIo = 0x0001,
  kResFlagLevel = 0x0000,
};

// ---- Device-information sets ----

using DevInfoSet = uintptr_t;  // 0 = none
inline constexpr DevInfoSet kInvalidDevInfoSet = ~static_cast<DevInfoSet>(0);

enum DevSetFlags : uint32_t {
  kDigcPresent = 0x02,          // only devices present now
  kDigcAllClasses = 0x04,       // every class (the class argument is ignored)
  kDigcDeviceInterface = 0x10,  // the class argument is an interface class
};

// An element of a set. size must be kDevInfoDataSize when it is passed in.
inline constexpr uint32_t kDevInfoDataSize = 28;
struct DevInfoData {
  uint32_t size = 0;
  std::string class_guid;  // the device's setup class
  uint32_t devinst = 0;    // configuration-manager handle of the device node
};

// The devices of a class (or of every class with kDigcAllClasses), of the
// enumerator when it is not empty ("PCI"), or that registered the interface
// class with kDigcDeviceInterface (for the LAN interface class: every
// network function a driver is installed for, disabled ones included).
// kInvalidDevInfoSet with LastError kErrInvalidParameter (no class and not
// all classes, or an enumerator other than "PCI").
DevInfoSet SetupGetClassDevs(const std::string& class_guid, const std::string& enumerator,
                             uint32_t flags);
// False (kErrInvalidHandle) for a set that is not open.
bool SetupDestroyDeviceInfoList(DevInfoSet set);
// The element at index; false with kErrNoMoreItems past the end,
// kErrInvalidUserBuffer when data->size is not kDevInfoDataSize.
bool SetupEnumDeviceInfo(DevInfoSet set, uint32_t index, DevInfoData* data);
// The element's instance id when it fits with its terminator in
// buffer_chars characters; else false with kErrInsufficientBuffer and
// *required (when not null) set to the size needed.
bool SetupGetDeviceInstanceId(DevInfoSet set, const DevInfoData& data, uint32_t buffer_chars,
                              std::string* id, uint32_t* required = nullptr);

enum DeviceProperty : uint32_t {
  kSpdrpDeviceDesc = 0x00,
  kSpdrpHardwareId = 0x01,     // multi-string
  kSpdrpCompatibleIds = 0x02,  // multi-string
  kSpdrpService = 0x04,
  kSpdrpClassGuid = 0x08,
  kSpdrpDriver = 0x09,  // the driver key below Control\Class
  kSpdrpFriendlyName = 0x0C,
  kSpdrpLocationInformation = 0x0D,
};
// A registry property of the element; false with kErrInvalidData when the
// device has none, kErrInsufficientBuffer when it does not fit buffer_bytes
// (*required then holds the size).
bool SetupGetDeviceRegistryProperty(DevInfoSet set, const DevInfoData& data,
                                    DeviceProperty property, uint32_t buffer_bytes, RegValue* value,
                                    uint32_t* required = nullptr);

enum DevRegKeyKind : uint32_t { kDiregDevice = 1, kDiregDriver = 2 };
// Opens the element's driver key (Control\Class\...) or device key (its
// instance key below Enum\PCI).
// Returns 0 or a system error (kErrFileNotFound: no driver key).
uint32_t SetupOpenDevRegKey(DevInfoSet set, const DevInfoData& data, DevRegKeyKind kind,
                            uint32_t access, RegKeyHandle* key);

// ---- Configuration manager ----

// Results of the configuration manager's calls.
enum ConfigRet : uint32_t {
  kCrSuccess = 0x00,
  kCrInvalidPointer = 0x03,
  kCrNoSuchDevnode = 0x0D,
  kCrNoSuchRegistryKey = 0x2E,
};
// Device-node status bits and problem numbers.
enum DevNodeStatus : uint32_t {
  kDnDriverLoaded = 0x00000002,
  kDnStarted = 0x00000008,
  kDnHasProblem = 0x00000400,
};
enum DevNodeProblem : uint32_t {
  kProblemFailedInstall = 28,  // no driver is installed
  kProblemDisabled = 22,
};

// A running device: kDnDriverLoaded | kDnStarted, problem 0; a disabled one:
// kDnHasProblem, problem 22; one without a driver: kDnHasProblem, 28.
// kCrNoSuchDevnode when the device is gone from the machine.
uint32_t CmGetDevNodeStatus(uint32_t devinst, uint32_t* status, uint32_t* problem);
// The device node of an instance id (case-insensitive).
uint32_t CmLocateDevNode(const std::string& instance_id, uint32_t* devinst);
// The device node's software (driver) key; kCrNoSuchRegistryKey when it has
// none.
uint32_t CmOpenDevNodeSoftwareKey(uint32_t devinst, uint32_t access, RegKeyHandle* key);

}  // namespace osl

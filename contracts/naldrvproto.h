// Wire format of the requests between the adapter library and its kernel
// driver. Shared by the library's senders and the driver's decoder.
//
// A request is one device-control call whose input buffer holds a 16-byte
// header and the payload; the driver writes its results into the same buffer.
// Every field is fixed-width little-endian; addresses the process uses travel
// in 32-bit fields, so the driver hands out addresses below 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "naldevids.h"

namespace naldrv {

// Device-control code: device type, access, function, transfer method.
constexpr uint32_t ControlCode(uint32_t device_type, uint32_t function, uint32_t method,
                               uint32_t access) {
  return device_type << 16 | access << 14 | function << 2 | method;
}
inline constexpr uint32_t kMethodNeither = 3;
inline constexpr uint32_t kAccessAny = 0;

inline constexpr uint32_t kOsRequest = ControlCode(nalids::kVendorId, 0x801, kMethodNeither, kAccessAny);
inline constexpr uint32_t kPciRequest = ControlCode(nalids::kVendorId, 0x802, kMethodNeither, kAccessAny);
inline constexpr uint32_t kBookkeepingRequest =
    ControlCode(nalids::kVendorId, 0x804, kMethodNeither, kAccessAny);

inline constexpr char kDeviceName[] = "\\\\.\\NAL_1_4";
inline constexpr char kServiceName[] = "NAL";
inline constexpr char kServiceDisplayName[] = "Nal Service ";

inline constexpr size_t kLocationSize = 264;   // NAL_DEVICE_LOCATION
inline constexpr size_t kMaxPayload = 67328;   // the PCI device list
inline constexpr size_t kHeaderSize = 16;
inline constexpr uint32_t kMaxListedDevices = 255;

#pragma pack(push, 1)

struct Header {
  uint32_t function_id;
  uint32_t reserved0;
  uint32_t payload_size;
  uint32_t reserved1;
};
static_assert(sizeof(Header) == kHeaderSize);

// A request as the senders build it: header and room for the largest payload.
struct Request {
  Header header;
  uint8_t payload[kMaxPayload];
};

// ---- OS request code (function 0x801) ----
enum OsFunction : uint32_t {
  kOsDriverVersion = 0,
  kOsPortRead8 = 1, kOsPortRead16 = 2, kOsPortRead32 = 3,
  kOsPortWrite8 = 7, kOsPortWrite16 = 8, kOsPortWrite32 = 9,
  kOsRegisterRead8 = 13, kOsRegisterRead16 = 14, kOsRegisterRead32 = 15,
  kOsRegisterWrite8 = 19, kOsRegisterWrite16 = 20, kOsRegisterWrite32 = 21,
  kOsMapMemory = 25,
  kOsUnmapMemory = 26,
  kOsQuery64 = 27,
  kOsDelay = 36,
  kOsPhysicalAddress = 37,
  kOsAllocateDma = 38,
  kOsFreeDma = 39,
  kOsDriverOp1a = 40, kOsDriverOp1b = 41,
  kOsDriverOp3 = 42,
  kOsDebugText = 47,
  kOsKernelFill = 48,
  kOsCopyKernelToUser = 49, kOsCopyKernelToKernel = 50, kOsCopyUserToKernel = 51,
  kOsDriverDebugMode = 54,
  kOsAllocateDmaProcess = 55,
  kOsFreeDmaProcess = 56,
  kOsMapMemoryProcess = 57,
  kOsUnmapMemoryProcess = 58,
  kOsPhysicalAddressProcess = 59,
};

struct DriverVersion {  // 0, size 8
  uint32_t status;      // out, preset 0xC86A8021
  uint8_t version[4];   // out, preset 0: the four parts in memory order
};
static_assert(sizeof(DriverVersion) == 8);

struct PortRead {  // 1-3, size 16
  uint32_t value;  // out, preset 0
  uint32_t pad0;
  uint32_t port;   // in
  uint32_t pad1;
};
static_assert(sizeof(PortRead) == 16);

struct PortWrite {  // 7-9, size 16
  uint8_t result;   // out, preset 0; nonzero = done
  uint8_t pad0[3];
  uint32_t port;    // in
  uint32_t value;   // in
  uint32_t pad1;
};
static_assert(sizeof(PortWrite) == 16);

struct RegisterRead {  // 13-15, size 16
  uint32_t value;      // out, preset 0
  uint32_t pad0;
  uint32_t address;    // in: inside a window from request 25
  uint32_t pad1;
};
static_assert(sizeof(RegisterRead) == 16);

struct RegisterWrite {  // 19-21, size 16
  uint8_t result;       // out, preset 0; nonzero = done
  uint8_t pad0[3];
  uint32_t address;     // in
  uint32_t value;       // in
  uint32_t pad1;
};
static_assert(sizeof(RegisterWrite) == 16);

struct MapMemory {        // 25/26 and 57/58, size 24, zeroed
  uint32_t status;        // out, preset 1
  uint32_t virtual_address;  // 25/57 out; 26/58 in
  uint32_t physical_low;  // in
  uint32_t physical_high; // in
  uint32_t length;        // in; the driver may rewrite it
  uint32_t process_id;    // in, 57/58 only
};
static_assert(sizeof(MapMemory) == 24);

struct Query64 {  // 27, size 8
  uint64_t value;
};
static_assert(sizeof(Query64) == 8);

struct Delay {  // 36, size 4
  uint32_t microseconds;
};
static_assert(sizeof(Delay) == 4);

struct PhysicalAddress {     // 37 and 59, size 16
  uint64_t physical_address; // out, preset 0
  uint32_t virtual_address;  // in
  uint32_t process_id;       // in, 59 only
};
static_assert(sizeof(PhysicalAddress) == 16);

struct AllocateDma {          // 38 and 55, size 32
  uint32_t virtual_address;   // out, preset 0 (0 = failed)
  uint32_t size;              // in
  uint32_t alignment;         // in
  uint32_t pad0;
  uint64_t physical_address;  // out, preset 0
  uint32_t process_id;        // in, 55 only
  uint32_t pad1;
};
static_assert(sizeof(AllocateDma) == 32);

struct FreeDma {             // 39 and 56, size 8
  uint32_t virtual_address;  // in
  uint32_t process_id;       // in, 56 only
};
static_assert(sizeof(FreeDma) == 8);

struct DriverOp1 {  // 40, 41, size 8
  uint32_t status;
  uint32_t argument;
};
static_assert(sizeof(DriverOp1) == 8);

struct DriverOp3 {  // 42, size 16
  uint32_t status;
  uint32_t arguments[3];
};
static_assert(sizeof(DriverOp3) == 16);

struct DebugText {  // 47, size 204
  uint32_t status;  // out, preset 0xC86A800B
  char text[200];   // in, NUL-terminated, at most 199 characters
};
static_assert(sizeof(DebugText) == 204);

struct KernelFill {   // 48, size 12
  uint32_t value;
  uint32_t destination;  // in and out
  uint32_t count;
};
static_assert(sizeof(KernelFill) == 12);

struct KernelCopy {   // 49-51, size 12
  uint32_t source;
  uint32_t destination;  // in and out
  uint32_t count;
};
static_assert(sizeof(KernelCopy) == 12);

struct DriverDebugMode {  // 54, size 1
  uint8_t on;
};
static_assert(sizeof(DriverDebugMode) == 1);

// ---- PCI request code (function 0x802) ----
enum PciFunction : uint32_t {
  kPciQuery16 = 1,
  kPciDeviceList = 2,
  kPciConfigSpace = 3,
  kPciReadConfig = 4,
  kPciWriteConfig = 5,
  kPciWriteConfigMasked = 6,
  kPciPermitDevice = 7,
};

struct PciQuery16 {  // 1, size 2
  uint16_t value;
};
static_assert(sizeof(PciQuery16) == 2);

struct PciDeviceList {  // 2, size 67,328, zeroed
  uint32_t status;      // out, preset 0
  uint16_t count;       // in: capacity (at most 255); out: number of devices
  uint16_t pad0;
  uint8_t locations[kMaxListedDevices][kLocationSize];  // out
};
static_assert(sizeof(PciDeviceList) == kMaxPayload);

struct PciConfigSpace {          // 3, size 536
  uint32_t status;               // out, preset 0
  uint32_t pad0;
  uint8_t location[kLocationSize];  // in
  uint32_t argument;             // in
  uint8_t config[256];           // out, preset 0
  uint32_t pad1;
};
static_assert(sizeof(PciConfigSpace) == 536);
static_assert(offsetof(PciConfigSpace, argument) == 272);
static_assert(offsetof(PciConfigSpace, config) == 276);

struct PciConfigDword {          // 4 and 5, size 280
  uint32_t status;               // out, preset 0
  uint32_t pad0;
  uint8_t location[kLocationSize];  // in
  uint32_t dword_index;          // in
  uint32_t value;                // 4: out, preset 0; 5: in
};
static_assert(sizeof(PciConfigDword) == 280);
static_assert(offsetof(PciConfigDword, dword_index) == 272);

struct PciConfigMasked {         // 6, size 288
  uint32_t status;               // out, preset 0
  uint32_t pad0;
  uint8_t location[kLocationSize];  // in
  uint32_t dword_index;          // in
  uint8_t byte_mask;             // in: bit n = byte lane n
  uint8_t pad1[3];
  uint32_t value;                // in: the bytes to write in their lanes
  uint32_t pad2;
};
static_assert(sizeof(PciConfigMasked) == 288);
static_assert(offsetof(PciConfigMasked, byte_mask) == 276);
static_assert(offsetof(PciConfigMasked, value) == 280);

struct PciPermit {               // 7, size 272
  uint32_t status;               // out, preset 0xC86A2017
  uint32_t pad0;
  uint8_t location[kLocationSize];  // in
};
static_assert(sizeof(PciPermit) == 272);

// ---- Bookkeeping request code (function 0x804) ----
enum BookkeepingFunction : uint32_t {
  kBkRegisterEntry = 1,
  kBkEntryName = 2,
  kBkNewEntry = 3,
  kBkReleaseEntry = 4,
  kBkReferenceCount = 6,
  kBkMarkInUse = 7,
  kBkQueryLocation = 8,
};

struct BkRegisterEntry {     // 1, size 272
  uint32_t entry;            // in
  uint32_t pad0;
  uint32_t packed_location;  // in: first word of the location
  uint8_t pad1[260];
};
static_assert(sizeof(BkRegisterEntry) == 272);

struct BkEntryName {  // 2, size 264, zeroed
  uint32_t entry;     // in
  char text[260];     // out, NUL-terminated
};
static_assert(sizeof(BkEntryName) == 264);

struct BkEntry {   // 3 (out, preset 0) and 4 (in), size 4
  uint32_t entry;
};
static_assert(sizeof(BkEntry) == 4);

struct BkReferenceCount {  // 6, size 4
  uint32_t count;          // out, preset 0
};
static_assert(sizeof(BkReferenceCount) == 4);

struct BkMarkInUse {               // 7, size 272
  uint8_t location[kLocationSize];  // in
  uint8_t result;                  // out, preset 0; nonzero = granted
  uint8_t in_use;                  // in
  uint8_t pad[6];
};
static_assert(sizeof(BkMarkInUse) == 272);

struct BkQueryLocation {           // 8, size 272
  uint8_t location[kLocationSize];  // in
  uint8_t result;                  // out, preset 0
  uint8_t pad[7];
};
static_assert(sizeof(BkQueryLocation) == 272);

#pragma pack(pop)

}  // namespace naldrv

// The kernel-driver channel and the request senders.
#include "winnaldriver_i.h"

#include <atomic>
#include <cstring>

#include "naldrvproto.h"
#include "osl/device.h"

namespace {

std::atomic<NAL_DRIVER_HANDLE> Global_DriverHandle{NAL_INVALID_DRIVER_HANDLE};

#pragma pack(push, 1)
// One request on the wire: the header, then the function's payload.
template <typename PAYLOAD>
struct NAL_IOCTL_REQUEST {
  naldrv::Header Header;
  PAYLOAD Payload;
};
#pragma pack(pop)

// A request with the header filled and every payload byte zero; senders
// then set their in-fields and presets.
template <typename PAYLOAD>
NAL_IOCTL_REQUEST<PAYLOAD> _NalNewRequest(u32 FunctionId) {
  NAL_IOCTL_REQUEST<PAYLOAD> Request;
  std::memset(&Request, 0, sizeof(Request));
  Request.Header.function_id = FunctionId;
  Request.Header.payload_size = sizeof(PAYLOAD);
  return Request;
}

// Sends the request when the channel is open; the driver writes its results
// into the same buffer. The call's own result is not used.
template <typename PAYLOAD>
void _NalSendRequest(u32 Code, NAL_IOCTL_REQUEST<PAYLOAD>* Request) {
  NAL_DRIVER_HANDLE Handle = Global_DriverHandle.load(std::memory_order_acquire);
  if (Handle == NAL_INVALID_DRIVER_HANDLE) return;
  u32 Returned = 0;
  osl::DeviceControl(Handle, Code, Request, sizeof(*Request), nullptr, 0, &Returned);
}

u32 _NalWidthFunction(u32 Width, u32 Function8) {
  return Function8 + (Width == 8 ? 0 : Width == 16 ? 1 : 2);
}

void _NalCopyLocation(u8* Destination, const NAL_DEVICE_LOCATION& Location) {
  std::memcpy(Destination, &Location, sizeof(Location));
}

}  // namespace

NAL_DRIVER_HANDLE _NalGetDriverHandle() {
  return Global_DriverHandle.load();
}

void _NalSetDriverHandle(NAL_DRIVER_HANDLE Handle) {
  Global_DriverHandle.store(Handle);
}

BOOLEAN _NalIsDriverChannelOpen() {
  return Global_DriverHandle.load() != NAL_INVALID_DRIVER_HANDLE ? TRUE : FALSE;
}

// ---- OS requests ----

NAL_STATUS _NalDriverGetVersion(u8 Version[4]) {
  auto Request = _NalNewRequest<naldrv::DriverVersion>(naldrv::kOsDriverVersion);
  Request.Payload.status = 0xC86A8021;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  std::memcpy(Version, Request.Payload.version, 4);
  return Request.Payload.status;
}

u32 _NalDriverReadPort(u32 Width, u32 Port) {
  auto Request = _NalNewRequest<naldrv::PortRead>(_NalWidthFunction(Width, naldrv::kOsPortRead8));
  Request.Payload.port = Port;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.value;
}

BOOLEAN _NalDriverWritePort(u32 Width, u32 Port, u32 Value) {
  auto Request = _NalNewRequest<naldrv::PortWrite>(_NalWidthFunction(Width, naldrv::kOsPortWrite8));
  Request.Payload.port = Port;
  Request.Payload.value = Value;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.result != 0 ? TRUE : FALSE;
}

u32 _NalDriverReadRegister(u32 Width, u32 Address) {
  auto Request =
      _NalNewRequest<naldrv::RegisterRead>(_NalWidthFunction(Width, naldrv::kOsRegisterRead8));
  Request.Payload.address = Address;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.value;
}

BOOLEAN _NalDriverWriteRegister(u32 Width, u32 Address, u32 Value) {
  auto Request =
      _NalNewRequest<naldrv::RegisterWrite>(_NalWidthFunction(Width, naldrv::kOsRegisterWrite8));
  Request.Payload.address = Address;
  Request.Payload.value = Value;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.result != 0 ? TRUE : FALSE;
}

namespace {

NAL_STATUS _NalSendMapRequest(u32 Function, u32 PhysicalLow, u32 PhysicalHigh, u32* Length,
                              u32 ProcessId, u32* VirtualAddress) {
  auto Request = _NalNewRequest<naldrv::MapMemory>(Function);
  Request.Payload.status = 1;
  Request.Payload.physical_low = PhysicalLow;
  Request.Payload.physical_high = PhysicalHigh;
  Request.Payload.length = *Length;
  Request.Payload.process_id = ProcessId;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  *VirtualAddress = Request.Payload.virtual_address;
  *Length = Request.Payload.length;
  return Request.Payload.status;
}

NAL_STATUS _NalSendUnmapRequest(u32 Function, u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh,
                                u32 Length, u32 ProcessId) {
  auto Request = _NalNewRequest<naldrv::MapMemory>(Function);
  Request.Payload.status = 1;
  Request.Payload.virtual_address = VirtualAddress;
  Request.Payload.physical_low = PhysicalLow;
  Request.Payload.physical_high = PhysicalHigh;
  Request.Payload.length = Length;
  Request.Payload.process_id = ProcessId;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.status;
}

}  // namespace

NAL_STATUS _NalDriverMapMemory(u32 PhysicalLow, u32 PhysicalHigh, u32* Length,
                               u32* VirtualAddress) {
  return _NalSendMapRequest(naldrv::kOsMapMemory, PhysicalLow, PhysicalHigh, Length, 0,
                            VirtualAddress);
}

NAL_STATUS _NalDriverUnmapMemory(u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh,
                                 u32 Length) {
  return _NalSendUnmapRequest(naldrv::kOsUnmapMemory, VirtualAddress, PhysicalLow, PhysicalHigh,
                              Length, 0);
}

NAL_STATUS _NalDriverMapMemoryProcess(u32 PhysicalLow, u32 PhysicalHigh, u32* Length, u32 ProcessId,
                                      u32* VirtualAddress) {
  return _NalSendMapRequest(naldrv::kOsMapMemoryProcess, PhysicalLow, PhysicalHigh, Length,
                            ProcessId, VirtualAddress);
}

NAL_STATUS _NalDriverUnmapMemoryProcess(u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh,
                                        u32 Length, u32 ProcessId) {
  return _NalSendUnmapRequest(naldrv::kOsUnmapMemoryProcess, VirtualAddress, PhysicalLow,
                              PhysicalHigh, Length, ProcessId);
}

u64 _NalDriverQuery64() {
  auto Request = _NalNewRequest<naldrv::Query64>(naldrv::kOsQuery64);
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.value;
}

void _NalDriverDelay(u32 Microseconds) {
  auto Request = _NalNewRequest<naldrv::Delay>(naldrv::kOsDelay);
  Request.Payload.microseconds = Microseconds;
  _NalSendRequest(naldrv::kOsRequest, &Request);
}

namespace {

u64 _NalSendPhysicalAddressRequest(u32 Function, u32 VirtualAddress, u32 ProcessId) {
  auto Request = _NalNewRequest<naldrv::PhysicalAddress>(Function);
  Request.Payload.virtual_address = VirtualAddress;
  Request.Payload.process_id = ProcessId;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.physical_address;
}

u32 _NalSendAllocateDmaRequest(u32 Function, u32 Size, u32 Alignment, u32 ProcessId,
                               u64* PhysicalAddress) {
  auto Request = _NalNewRequest<naldrv::AllocateDma>(Function);
  Request.Payload.size = Size;
  Request.Payload.alignment = Alignment;
  Request.Payload.process_id = ProcessId;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  *PhysicalAddress = Request.Payload.physical_address;
  return Request.Payload.virtual_address;
}

void _NalSendFreeDmaRequest(u32 Function, u32 VirtualAddress, u32 ProcessId) {
  auto Request = _NalNewRequest<naldrv::FreeDma>(Function);
  Request.Payload.virtual_address = VirtualAddress;
  Request.Payload.process_id = ProcessId;
  _NalSendRequest(naldrv::kOsRequest, &Request);
}

}  // namespace

u64 _NalDriverGetPhysicalAddress(u32 VirtualAddress) {
  return _NalSendPhysicalAddressRequest(naldrv::kOsPhysicalAddress, VirtualAddress, 0);
}

u64 _NalDriverGetPhysicalAddressProcess(u32 VirtualAddress, u32 ProcessId) {
  return _NalSendPhysicalAddressRequest(naldrv::kOsPhysicalAddressProcess, VirtualAddress,
                                        ProcessId);
}

u32 _NalDriverAllocateDma(u32 Size, u32 Alignment, u64* PhysicalAddress) {
  return _NalSendAllocateDmaRequest(naldrv::kOsAllocateDma, Size, Alignment, 0, PhysicalAddress);
}

u32 _NalDriverAllocateDmaProcess(u32 Size, u32 Alignment, u32 ProcessId, u64* PhysicalAddress) {
  return _NalSendAllocateDmaRequest(naldrv::kOsAllocateDmaProcess, Size, Alignment, ProcessId,
                                    PhysicalAddress);
}

void _NalDriverFreeDma(u32 VirtualAddress) {
  _NalSendFreeDmaRequest(naldrv::kOsFreeDma, VirtualAddress, 0);
}

void _NalDriverFreeDmaProcess(u32 VirtualAddress, u32 ProcessId) {
  _NalSendFreeDmaRequest(naldrv::kOsFreeDmaProcess, VirtualAddress, ProcessId);
}

NAL_STATUS _NalDriverOperation1(u32 Function, u32 Argument) {
  auto Request = _NalNewRequest<naldrv::DriverOp1>(Function);
  Request.Payload.argument = Argument;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.status;
}

NAL_STATUS _NalDriverOperation3(u32 Argument0, u32 Argument1, u32 Argument2) {
  auto Request = _NalNewRequest<naldrv::DriverOp3>(naldrv::kOsDriverOp3);
  Request.Payload.arguments[0] = Argument0;
  Request.Payload.arguments[1] = Argument1;
  Request.Payload.arguments[2] = Argument2;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.status;
}

NAL_STATUS _NalDriverDebugText(const char* Text) {
  auto Request = _NalNewRequest<naldrv::DebugText>(naldrv::kOsDebugText);
  Request.Payload.status = 0xC86A800B;
  if (Text != nullptr) {
    std::strncpy(Request.Payload.text, Text, sizeof(Request.Payload.text) - 1);
  }
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.status;
}

u32 _NalDriverKernelFill(u32 Value, u32 Destination, u32 Count) {
  auto Request = _NalNewRequest<naldrv::KernelFill>(naldrv::kOsKernelFill);
  Request.Payload.value = Value;
  Request.Payload.destination = Destination;
  Request.Payload.count = Count;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.destination;
}

u32 _NalDriverKernelCopy(u32 Function, u32 Source, u32 Destination, u32 Count) {
  auto Request = _NalNewRequest<naldrv::KernelCopy>(Function);
  Request.Payload.source = Source;
  Request.Payload.destination = Destination;
  Request.Payload.count = Count;
  _NalSendRequest(naldrv::kOsRequest, &Request);
  return Request.Payload.destination;
}

void _NalDriverSetDebugMode(BOOLEAN On) {
  auto Request = _NalNewRequest<naldrv::DriverDebugMode>(naldrv::kOsDriverDebugMode);
  Request.Payload.on = On ? 1 : 0;
  _NalSendRequest(naldrv::kOsRequest, &Request);
}

// ---- PCI requests ----

u16 _NalDriverPciQuery16() {
  auto Request = _NalNewRequest<naldrv::PciQuery16>(naldrv::kPciQuery16);
  _NalSendRequest(naldrv::kPciRequest, &Request);
  return Request.Payload.value;
}

NAL_STATUS _NalDriverGetPciDeviceList(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  auto Request = _NalNewRequest<naldrv::PciDeviceList>(naldrv::kPciDeviceList);
  u32 Capacity = *Count < naldrv::kMaxListedDevices ? *Count : naldrv::kMaxListedDevices;
  Request.Payload.count = static_cast<u16>(Capacity);
  _NalSendRequest(naldrv::kPciRequest, &Request);
  NAL_STATUS Status = Request.Payload.status;
  if (Status == 0) {
    u32 Returned = Request.Payload.count < Capacity ? Request.Payload.count : Capacity;
    for (u32 i = 0; i < Returned; i++) {
      std::memcpy(&Locations[i], Request.Payload.locations[i], sizeof(NAL_DEVICE_LOCATION));
    }
    *Count = Returned;
  }
  return Status;
}

NAL_STATUS _NalDriverGetPciConfigSpace(NAL_DEVICE_LOCATION Location, u32 Argument, u8* Config) {
  auto Request = _NalNewRequest<naldrv::PciConfigSpace>(naldrv::kPciConfigSpace);
  _NalCopyLocation(Request.Payload.location, Location);
  Request.Payload.argument = Argument;
  _NalSendRequest(naldrv::kPciRequest, &Request);
  if (Request.Payload.status == 0) {
    std::memcpy(Config, Request.Payload.config, sizeof(Request.Payload.config));
  }
  return Request.Payload.status;
}

NAL_STATUS _NalDriverReadPciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value) {
  auto Request = _NalNewRequest<naldrv::PciConfigDword>(naldrv::kPciReadConfig);
  _NalCopyLocation(Request.Payload.location, Location);
  Request.Payload.dword_index = DwordIndex;
  _NalSendRequest(naldrv::kPciRequest, &Request);
  *Value = Request.Payload.status == 0 ? Request.Payload.value : 0xFFFFFFFF;
  return Request.Payload.status;
}

NAL_STATUS _NalDriverWritePciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value) {
  auto Request = _NalNewRequest<naldrv::PciConfigDword>(naldrv::kPciWriteConfig);
  _NalCopyLocation(Request.Payload.location, Location);
  Request.Payload.dword_index = DwordIndex;
  Request.Payload.value = Value;
  _NalSendRequest(naldrv::kPciRequest, &Request);
  return Request.Payload.status;
}

NAL_STATUS _NalDriverWritePciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                            u8 ByteEnables, u32 Value) {
  auto Request = _NalNewRequest<naldrv::PciConfigMasked>(naldrv::kPciWriteConfigMasked);
  _NalCopyLocation(Request.Payload.location, Location);
  Request.Payload.dword_index = DwordIndex;
  Request.Payload.byte_mask = ByteEnables;
  Request.Payload.value = Value;
  _NalSendRequest(naldrv::kPciRequest, &Request);
  return Request.Payload.status;
}

NAL_STATUS _NalDriverPermitPciDevice(NAL_DEVICE_LOCATION Location) {
  auto Request = _NalNewRequest<naldrv::PciPermit>(naldrv::kPciPermitDevice);
  Request.Payload.status = 0xC86A2017;
  _NalCopyLocation(Request.Payload.location, Location);
  _NalSendRequest(naldrv::kPciRequest, &Request);
  return Request.Payload.status;
}

// ---- Bookkeeping requests ----

void _NalDriverRegisterAdapterEntry(u32 Entry, u32 PackedLocation) {
  auto Request = _NalNewRequest<naldrv::BkRegisterEntry>(naldrv::kBkRegisterEntry);
  Request.Payload.entry = Entry;
  Request.Payload.packed_location = PackedLocation;
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
}

void _NalDriverGetAdapterEntryName(u32 Entry, char* Text, u32 TextSize) {
  auto Request = _NalNewRequest<naldrv::BkEntryName>(naldrv::kBkEntryName);
  Request.Payload.entry = Entry;
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
  if (Text == nullptr || TextSize == 0) return;
  size_t Length = strnlen(Request.Payload.text, sizeof(Request.Payload.text));
  if (Length >= TextSize) Length = TextSize - 1;
  std::memcpy(Text, Request.Payload.text, Length);
  Text[Length] = '\0';
}

u32 _NalDriverNewAdapterEntry() {
  auto Request = _NalNewRequest<naldrv::BkEntry>(naldrv::kBkNewEntry);
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
  return Request.Payload.entry;
}

void _NalDriverReleaseAdapterEntry(u32 Entry) {
  auto Request = _NalNewRequest<naldrv::BkEntry>(naldrv::kBkReleaseEntry);
  Request.Payload.entry = Entry;
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
}

u32 _NalDriverGetReferenceCount() {
  auto Request = _NalNewRequest<naldrv::BkReferenceCount>(naldrv::kBkReferenceCount);
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
  return Request.Payload.count;
}

BOOLEAN _NalDriverMarkAdapterInUse(NAL_DEVICE_LOCATION Location, BOOLEAN InUse) {
  auto Request = _NalNewRequest<naldrv::BkMarkInUse>(naldrv::kBkMarkInUse);
  _NalCopyLocation(Request.Payload.location, Location);
  Request.Payload.in_use = InUse ? 1 : 0;
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
  return Request.Payload.result != 0 ? TRUE : FALSE;
}

BOOLEAN _NalDriverQueryAdapterLocation(NAL_DEVICE_LOCATION Location) {
  auto Request = _NalNewRequest<naldrv::BkQueryLocation>(naldrv::kBkQueryLocation);
  _NalCopyLocation(Request.Payload.location, Location);
  _NalSendRequest(naldrv::kBookkeepingRequest, &Request);
  return Request.Payload.result != 0 ? TRUE : FALSE;
}

// The channel to the kernel driver and one sender per request of its
// protocol (naldrvproto.h).
//
// A sender presets the request's out-fields, sends it when the channel is
// open and returns what the driver left there; with the channel closed the
// caller gets the presets. A failed device-control call is not detected.
#pragma once

#include "naldevice.h"
#include "naltypes.h"

// The handle of the driver's device; invalid (all ones) while not connected.
typedef uintptr_t NAL_DRIVER_HANDLE;
inline constexpr NAL_DRIVER_HANDLE NAL_INVALID_DRIVER_HANDLE = ~static_cast<uintptr_t>(0);

NAL_DRIVER_HANDLE _NalGetDriverHandle();
void _NalSetDriverHandle(NAL_DRIVER_HANDLE Handle);
BOOLEAN _NalIsDriverChannelOpen();

// ---- OS requests ----

// Status (preset 0xC86A8021) and the four version bytes in memory order.
NAL_STATUS _NalDriverGetVersion(u8 Version[4]);
u32 _NalDriverReadPort(u32 Width, u32 Port);
BOOLEAN _NalDriverWritePort(u32 Width, u32 Port, u32 Value);
// Width is 8, 16 or 32.
u32 _NalDriverReadRegister(u32 Width, u32 Address);
BOOLEAN _NalDriverWriteRegister(u32 Width, u32 Address, u32 Value);
// Status (preset 1); *VirtualAddress gets the returned address whatever the
// status and *Length the length as the driver left it.
NAL_STATUS _NalDriverMapMemory(u32 PhysicalLow, u32 PhysicalHigh, u32* Length, u32* VirtualAddress);
NAL_STATUS _NalDriverUnmapMemory(u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh, u32 Length);
NAL_STATUS _NalDriverMapMemoryProcess(u32 PhysicalLow, u32 PhysicalHigh, u32* Length, u32 ProcessId,
                                      u32* VirtualAddress);
NAL_STATUS _NalDriverUnmapMemoryProcess(u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh,
                                        u32 Length, u32 ProcessId);
u64 _NalDriverQuery64();
void _NalDriverDelay(u32 Microseconds);
u64 _NalDriverGetPhysicalAddress(u32 VirtualAddress);
u64 _NalDriverGetPhysicalAddressProcess(u32 VirtualAddress, u32 ProcessId);
// The virtual address (0 = failed); *PhysicalAddress gets the physical one.
u32 _NalDriverAllocateDma(u32 Size, u32 Alignment, u64* PhysicalAddress);
u32 _NalDriverAllocateDmaProcess(u32 Size, u32 Alignment, u32 ProcessId, u64* PhysicalAddress);
void _NalDriverFreeDma(u32 VirtualAddress);
void _NalDriverFreeDmaProcess(u32 VirtualAddress, u32 ProcessId);
// Function is 40 or 41.
NAL_STATUS _NalDriverOperation1(u32 Function, u32 Argument);
NAL_STATUS _NalDriverOperation3(u32 Argument0, u32 Argument1, u32 Argument2);
// At most 199 characters of Text are sent. Status preset 0xC86A800B.
NAL_STATUS _NalDriverDebugText(const char* Text);
// The destination field after the call.
u32 _NalDriverKernelFill(u32 Value, u32 Destination, u32 Count);
// Function is 49 (kernel to user), 50 (kernel to kernel) or 51 (user to kernel).
u32 _NalDriverKernelCopy(u32 Function, u32 Source, u32 Destination, u32 Count);
void _NalDriverSetDebugMode(BOOLEAN On);

// ---- PCI requests ----

u16 _NalDriverPciQuery16();
// *Count: in, the capacity (at most 255 are asked for); out, the number of
// records copied. Status preset 0.
NAL_STATUS _NalDriverGetPciDeviceList(NAL_DEVICE_LOCATION* Locations, u32* Count);
// Status preset 0; on 0 the 256 bytes are copied to Config.
NAL_STATUS _NalDriverGetPciConfigSpace(NAL_DEVICE_LOCATION Location, u32 Argument, u8* Config);
// Status preset 0; *Value is the dword on 0 and 0xFFFFFFFF otherwise.
NAL_STATUS _NalDriverReadPciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value);
NAL_STATUS _NalDriverWritePciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value);
NAL_STATUS _NalDriverWritePciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                            u8 ByteEnables, u32 Value);
// Status preset 0xC86A2017.
NAL_STATUS _NalDriverPermitPciDevice(NAL_DEVICE_LOCATION Location);

// ---- Bookkeeping requests ----

void _NalDriverRegisterAdapterEntry(u32 Entry, u32 PackedLocation);
// The entry's name into Text (NUL-terminated, bounded by TextSize).
void _NalDriverGetAdapterEntryName(u32 Entry, char* Text, u32 TextSize);
u32 _NalDriverNewAdapterEntry();
void _NalDriverReleaseAdapterEntry(u32 Entry);
u32 _NalDriverGetReferenceCount();
BOOLEAN _NalDriverMarkAdapterInUse(NAL_DEVICE_LOCATION Location, BOOLEAN InUse);
BOOLEAN _NalDriverQueryAdapterLocation(NAL_DEVICE_LOCATION Location);

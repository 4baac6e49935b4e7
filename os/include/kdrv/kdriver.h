// The kernel-driver stand-in: loaded by the service-control stand-in when
// the driver's service starts, it registers the device "\\.\NAL_1_4" and
// serves the adapter library's request protocol (naldrvproto.h) from the
// machine chosen by the setting DIAG_MACHINE:
//   sim (default)  the simulated machine (sim::Machine::Current(), taken at
//                  load: install another machine only while unloaded);
//   host           this host's PCI bus through sysfs, read-only. The device
//                  list and configuration reads work (what the "config" file
//                  gives: 4 KiB or 256 bytes for root, 64 bytes otherwise;
//                  zeros beyond); configuration writes, register access,
//                  mapping, DMA and the driver's fill and copies are refused
//                  (status 0xC86A8009 where the payload has a status, else
//                  the sender's presets). The clock runs in real time while
//                  this machine is loaded.
//
// What the driver answers, beyond the wire format:
// - Every request that fails makes the device-control call return FALSE.
//   A buffer shorter than the header, a payload larger than the buffer or an
//   unknown request code leave the buffer untouched. An unknown function id
//   gets 0xC86A2018 in its payload's first word; a payload too short for its
//   function gets 0xC86A0002 in its status field, if it has one.
// - Driver version 1.4.0.11. No I/O port space: port reads give 0, writes 0.
// - Mapping (25/57): RAM maps to its own host address; device registers get
//   a window, an inaccessible address range below 4 GiB that only register
//   requests reach (at most 256 windows; 0xC86A2013 beyond). A range that no
//   single region holds: 0xC86A8004. Unmap (26/58) of an address that is not
//   a window of that process (0 for the plain requests): 0xC86A8005.
// - Register requests outside every window: value 0, result 0.
// - DMA (38/39 for process 0, 55/56 per process id): blocks from the
//   machine's arena, below 4 GiB; freed only by their own process id.
// - Physical address (37/59), fill and copies (48-51): RAM only; a range
//   leaving RAM gives physical address 0 or destination 0.
// - 27 answers the clock's time in nanoseconds; 40, 41 and 42 do nothing
//   and answer 0xC86A0003; PCI 1 answers the number of PCI functions.
// - Debug text (47) goes to the debugger output; an unterminated text is
//   refused with 0xC86A800B. The debug mode (54) is recorded (testing.h).
// - PCI locations are read from the packed word (reserved bits 16-23
//   ignored). No function there: 0xC86A4002; dword index 1024 or more:
//   0xC86A4003. The device list (2) fills the packed word of each record
//   (the rest zero), in bus order, at most min(capacity, 255) records or as
//   many as the payload holds, and reports the number of functions found.
//   Permit (7): 0 for the vendor ids nalids::kVendorId and kElvoVendorId,
//   0xC86A8029 for every other location.
// - Bookkeeping: entries are numbered from 1 (at most 1024; a released
//   number is handed out again). An entry's name (2) is empty until a
//   location is registered on it (1), then the interface path
//   "\??\PCI#VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr#SS:BB:DD.F#{ad498944-
//   762f-11d0-8dcb-00c04fc3358c}" (hex, from the function's configuration
//   space). In-use marks (7) are granted when the location is free (or when
//   freeing); the query (8) reads them. The reference count (6) is the
//   number of open handles of the device plus testing::AddReferenceUsers.
#pragma once

#include <cstdint>
#include <string>

#include "osl/errors.h"

namespace kdrv {

// System errors of LoadDriver besides the OS stand-in's (osl/errors.h).
inline constexpr uint32_t kErrBadImage = osl::kErrBadImage;  // not an image of this driver
// The simulated machine failed to start.
inline constexpr uint32_t kErrMachineUnavailable = osl::kErrDllInitFailed;

// Loads the driver from its image file (driver name "nal"); 0 or a system
// error: kErrFileNotFound (no file), kErrBadImage (not a driver image, or
// another driver's), kErrInvalidParameter (unknown DIAG_MACHINE),
// kErrMachineUnavailable (the reason goes to the debugger output),
// kErrServiceAlreadyRunning (loaded already).
uint32_t LoadDriver(const std::string& image_path);
// Unregisters the device and releases everything the driver holds: the
// mappings, the DMA memory of every process, the adapter bookkeeping.
void UnloadDriver();
bool IsDriverLoaded();

}  // namespace kdrv

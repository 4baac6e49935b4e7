// Library start and end, and the kernel driver's service, channel and
// version checks.
#pragma once

#include "naltypes.h"

// Prepares the library for use: clears its process-wide tables, takes the
// debug mask from the environment or the registry, checks the operating
// system and connects to the kernel driver. Call once before any other
// service; calling it again repeats every step.
NAL_STATUS NalInitializeOs();
// Disconnects from the kernel driver; always 0.
NAL_STATUS NalExitOs();

// ---- Kernel-driver service and channel ----

// The driver file version this library needs (the device name carries it
// too), and the full version quoted as expected.
inline constexpr u32 NAL_BQ_DRIVER_MAJOR_VERSION = 1;
inline constexpr u32 NAL_BQ_DRIVER_MINOR_VERSION = 4;
inline constexpr u32 NAL_BQ_DRIVER_BUILD_VERSION = 0;
inline constexpr u32 NAL_BQ_DRIVER_REVISION_VERSION = 11;

// Administrator check, service install and start, device open:
// 0, 0xC86A8009 (not an administrator) or 0xC86A2015 (device not opened).
NAL_STATUS _NalConnectToDriver();
// 0, or 0xC86A2016 when other users hold the driver or the close fails.
NAL_STATUS _NalDisconnectFromDriver();
BOOLEAN InstallAndStartService();
void _NalStopAndDeleteDriverService();
BOOLEAN _NalIsUserAdministrator();
NAL_STATUS NalCheckAdministratorPrivileges();

// The path of the driver file for this system into Path (at least 260
// characters); TRUE when the operating-system check passed.
BOOLEAN _NalGetBqDriverFilePath(char* Path, u32 PathSize);
BOOLEAN _NalIsBqDriverFileVersionCorrect(const char* Path);
// "major.minor.build.revision" of the driver file into Version (at least 24
// characters).
NAL_STATUS _NalGetBqDriverFileVersion(char* Version);
BOOLEAN _NalIsBqDriverVersionCorrect();
BOOLEAN NalIsBqDriverInstalled();
BOOLEAN NalIsBqDriverLoaded();
BOOLEAN NalIsBqDriverConnected();
// The running driver's version "a.b.c.d": 0, or 0xC86A0003 when the driver
// does not answer.
NAL_STATUS NalGetBqDriverVersion(char* Buffer, u32 BufferSize);
u32 _NalGetBqDriverReferenceCount();

// Driver services of other platforms: not implemented here (0xC86A0003).
NAL_STATUS _NalLoadBqDriver();
NAL_STATUS _NalUnloadBqDriver();
NAL_STATUS _NalReloadBqDriver();
NAL_STATUS _NalConnectToBqDriver();
NAL_STATUS _NalDisconnectFromBqDriver();
NAL_STATUS _NalPrintBqDriverLogs();
NAL_STATUS _NalIncrementBqDriverReferenceCounter();
NAL_STATUS _NalDecrementBqDriverReferenceCounter();

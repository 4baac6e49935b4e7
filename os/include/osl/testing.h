// Hooks for tests: fault injection and inspection of the stand-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osl::testing {

// Administrator check answer: -1 = real (root or CAP_SYS_ADMIN), 0 = no, 1 = yes.
void ForceAdministrator(int answer);
// Tokens opened from now on carry the administrators group marked
// deny-only (a filtered administrator): no member of it.
void ForceAdminGroupDenyOnly(bool on);
// Debugger output captured since the last call, and cleared.
std::string TakeDebuggerOutput();
// OS version and processor architecture answered by the OS information.
void SetOsVersion(uint32_t major, uint32_t minor, uint32_t platform, bool fails = false,
                  uint32_t product_type = 1);
void SetProcessorArchitecture(uint32_t arch);
void SetNativeProcessorArchitecture(uint32_t arch);
// The processor list answered (one mask per core; empty = a list of 0
// bytes), or a failure other than kErrInsufficientBuffer.
void SetLogicalProcessors(const std::vector<uint32_t>& core_masks, bool fails = false);
// Service control: the next n starts of a service fail with the error.
void FailServiceStarts(const std::string& name, int n, uint32_t error);
// Network driver (osl/netdrv.h). guid "" means every port, oid 0 every OID.
// The next `count` queries (-1: all) by the route fail with the error.
enum class OidRoute { kAny, kGlobalStats, kVendorRequest };
void FailNetworkOid(const std::string& guid, uint32_t oid, OidRoute route, uint32_t error,
                    int count = -1);
// The port's 32-bit answer to an OID from now on, in place of the port's.
void SetNetworkOidAnswer(const std::string& guid, uint32_t oid, uint32_t answer);
// What the driver did on a port: whether it has let the port go, and the
// stop and start requests it carried out (vendor OIDs and WMI).
struct NetworkDriverState {
  bool stopped = false;
  int stops = 0;
  int starts = 0;
};
NetworkDriverState GetNetworkDriverState(const std::string& guid);
// WMI (osl/wmi.h): the next `count` calls of the step answer the result.
enum class WmiStep {
  kInitializeSecurity,
  kCreateLocator,
  kConnectServer,
  kSetProxyBlanket,
  kGetClass,
  kGetMethod,
  kSpawnInstance,
  kPut,
  kExecMethod,
};
void FailWmiStep(WmiStep step, uint32_t result, int count = 1);
// Device registry (osl/devsetup.h): from now on the resource map's
// ".Translated" lists give every memory range at its raw start plus the
// offset, as on a system whose host bridge translates bus addresses; ports
// and interrupts stay as they are. 0 (the initial value): equal lists.
void SetTranslatedResourceOffset(uint64_t offset);
// Resets every stand-in to its initial state: services (running drivers
// are unloaded), devices, open handles, the registry (read again from its
// file on next use), captured output, restart records, the network driver's and WMI's state, and
// every override above. Settings (osl::SetSetting) are kept.
void ResetAll();

// A directory of this process for the files of a test or a fuzz target,
// "<temp>/<name>.<pid>", made on the first call; it and what it holds are
// removed when the process exits normally.
std::string ScratchDirectory(const std::string& name);

}  // namespace osl::testing

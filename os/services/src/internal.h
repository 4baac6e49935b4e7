// Shared inside the OS-services stand-in: the kernel-object handle table,
// text helpers and the per-module resets that testing::ResetAll runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "osl/handle.h"

namespace osl {
class DeviceObject;
}

namespace osl::internal {

// A kernel object named by a handle. CloseHandle calls Close once when the
// handle is closed; objects that CloseHandle must not close (service
// handles) say so.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual void Close() {}
  virtual bool ClosedByCloseHandle() const { return true; }
};

// Handles are never reused, so a stale handle cannot reach a newer object.
Handle InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(Handle h);
// Removes the handle and returns its object (null when not open).
std::shared_ptr<KernelObject> RemoveHandle(Handle h);
// Grows after every removal of a handle from the table: what a thread looked
// up for a handle stays what the handle names while the count is unchanged
// (read the count before the lookup).
uint64_t HandleRemovals();

template <typename T>
std::shared_ptr<T> LookupHandleAs(Handle h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

// ASCII case folding, as the OS compares key, service and device names.
std::string FoldCase(std::string s);
bool EqualNoCase(const std::string& a, const std::string& b);
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The network driver (netdrv.cpp): its device of that name, or null; and
// WMI's stop or start of the driver on the port of that friendly name (a
// component-model result).
std::shared_ptr<DeviceObject> OpenNetworkDevice(const std::string& name);
uint32_t NetworkDriverStopStart(const std::string& instance_name, bool stop);

// Per-module resets (testing::ResetAll).
void ResetHandles();
void ResetRegistry();
void ResetServices();
void ResetDevices();
void ResetSystem();
void ResetSecurity();
void ResetDeviceSetup();
void ResetNetworkDriver();
void ResetWmi();

}  // namespace osl::internal

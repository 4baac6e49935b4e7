// Device open and device control: a device name ("\\.\NAME") is answered by
// the driver that registered it when its service started.
#pragma once

#include <cstdint>
#include <string>

#include "osl/handle.h"

namespace osl {

// One loaded driver's device. Control handles one device-control call on
// the buffer in place; it returns the call's own result (setting LastError
// when false). Opened and Closed follow the handles of the device, so the
// driver can keep its reference count. Calls may come from several threads.
class DeviceObject {
 public:
  virtual ~DeviceObject() = default;
  virtual bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
                       uint32_t* returned) = 0;
  virtual void Opened() {}
  virtual void Closed() {}
};

// Registers or removes the device of a loaded driver (by the driver loader).
// Names compare case-insensitively; registering a name again replaces the
// device. UnregisterDevice waits for calls in progress on the device, so the
// driver may destroy it on return; handles still open on it then fail with
// kErrDeviceNotConnected and their close calls no Closed.
void RegisterDevice(const std::string& name, DeviceObject* device);
void UnregisterDevice(const std::string& name);

enum FileAccess : uint32_t { kAccessNone = 0, kAccessRead = 1, kAccessWrite = 2 };
enum FileShare : uint32_t { kShareRead = 1, kShareWrite = 2 };

// Opens an existing device; kInvalidHandle (kErrFileNotFound) when none.
// The handle is closed with CloseHandle.
Handle OpenDevice(const std::string& name, uint32_t access, uint32_t share);
// False with kErrInvalidHandle for a handle that is not an open device.
bool DeviceControl(Handle device, uint32_t code, void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* returned);

}  // namespace osl

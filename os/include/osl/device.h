// Device open and device control: a device name ("\\.\NAME") is answered by
// the driver that registered it when its service started.
#pragma once

#include <cstdint>
#include <string>

#include "osl/handle.h"

namespace osl {

// One loaded driver's device. Control handles one device-control call on
// the buffer in place; it returns the call's own result.
class DeviceObject {
 public:
  virtual ~DeviceObject() = default;
  virtual bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
                       uint32_t* returned) = 0;
  virtual void Opened() {}
  virtual void Closed() {}
};

// Registers or removes the device of a loaded driver (by the driver loader).
void RegisterDevice(const std::string& name, DeviceObject* device);
void UnregisterDevice(const std::string& name);

enum FileAccess : uint32_t { kAccessNone = 0, kAccessRead = 1, kAccessWrite = 2 };
enum FileShare : uint32_t { kShareRead = 1, kShareWrite = 2 };

// Opens an existing device; kInvalidHandle (kErrFileNotFound) when none.
Handle OpenDevice(const std::string& name, uint32_t access, uint32_t share);
bool DeviceControl(Handle device, uint32_t code, void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* returned);

}  // namespace osl

// The service-control stand-in: create, open, start, stop and delete services.
// Starting a kernel-driver service loads the kernel-driver stand-in from the
// service's file, which must exist and carry a driver image record; the
// loaded driver then answers device opens of its device name.
// Results follow the OS: handles are 0 on failure, with LastError() set.
#pragma once

#include <cstdint>
#include <string>

#include "osl/handle.h"

namespace osl {

enum ServiceType : uint32_t { kServiceKernelDriver = 1 };
enum ServiceStart : uint32_t { kServiceDemandStart = 3 };
enum ServiceErrorControl : uint32_t { kServiceErrorNormal = 1 };
enum ServiceControl : uint32_t { kServiceControlStop = 1 };
enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,  // while the driver loads
  kServiceStopPending = 3,   // while the driver unloads
  kServiceRunning = 4,
};

Handle OpenServiceManager(uint32_t access);
// Service names compare case-insensitively. No access rights are checked.
// Fails with kErrServiceExists when a service of that name exists,
// kErrServiceMarkedForDelete when it exists but is marked for deletion, and
// kErrInvalidParameter for an empty name or file, or a type other than a
// kernel driver.
Handle CreateService(Handle manager, const std::string& name, const std::string& display_name,
                     uint32_t access, uint32_t type, uint32_t start, uint32_t error_control,
                     const std::string& binary_path);
Handle OpenService(Handle manager, const std::string& name, uint32_t access);
// Fails with kErrServiceAlreadyRunning (1056) when running (or starting),
// kErrServiceMarkedForDelete, an injected error (testing.h), or the
// loader's error when the driver file is missing or not a driver image.
// The file name may use backslashes.
bool StartService(Handle service);
// Stop: unloads the driver. kErrServiceNotActive when not running;
// *state_out gets the state.
bool ControlService(Handle service, uint32_t control, uint32_t* state_out);
// Marks the service for deletion; it goes once it is stopped and its last
// handle is closed.
bool DeleteService(Handle service);
// Closes manager and service handles (CloseHandle does not).
bool CloseServiceHandle(Handle h);

// State of a service by name: 0 when there is none.
uint32_t QueryServiceState(const std::string& name);

}  // namespace osl

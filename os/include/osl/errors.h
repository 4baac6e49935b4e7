// System error numbers of the OS-services stand-in, and the calling thread's
// last error. The values the library quotes keep their documented numbers.
#pragma once

#include <cstdint>

namespace osl {

enum Error : uint32_t {
  kErrSuccess = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrInvalidData = 13,
  kErrWriteFault = 29,
  kErrNotSupported = 50,
  kErrInvalidParameter = 87,
  kErrInsufficientBuffer = 122,
  kErrModNotFound = 126,
  kErrProcNotFound = 127,
  kErrBadImage = 193,
  kErrMoreData = 234,
  kErrNoMoreItems = 259,
  kErrNoToken = 1008,
  kErrServiceAlreadyRunning = 1056,
  kErrServiceDisabled = 1058,
  kErrServiceDoesNotExist = 1060,
  kErrServiceNotActive = 1062,
  kErrServiceExists = 1073,
  kErrServiceMarkedForDelete = 1072,
  kErrDllInitFailed = 1114,
  kErrDeviceNotConnected = 1167,
  kErrNoSuchPrivilege = 1313,
  kErrPrivilegeNotHeld = 1314,
  kErrTimeout = 1460,
  kErrInvalidUserBuffer = 1784,
  kErrResourceTypeNotFound = 1813,
};

uint32_t LastError();
void SetLastError(uint32_t error);

}  // namespace osl

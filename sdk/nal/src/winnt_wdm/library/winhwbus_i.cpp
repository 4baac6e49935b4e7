// PCI configuration requests to the kernel driver: dword reads and writes,
// masked writes, byte-granular access and the driver's permission to work
// with a device.
#include "nalcodes.h"
#include "naldevice.h"
#include "nalpci.h"
#include "winnaldriver_i.h"

NAL_STATUS _NalReadPciConfig32Os(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return _NalDriverReadPciConfig32(Location, DwordIndex, Value);
}

NAL_STATUS _NalWritePciConfig32Os(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value) {
  return _NalDriverWritePciConfig32(Location, DwordIndex, Value);
}

NAL_STATUS _NalWritePciConfig32MaskedOs(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                        u8 ByteEnables, u32 Value) {
  return _NalDriverWritePciConfig32Masked(Location, DwordIndex, ByteEnables, Value);
}

NAL_STATUS _NalPermitPciDevice(NAL_DEVICE_LOCATION Location) {
  return _NalDriverPermitPciDevice(Location);
}

NAL_STATUS _NalReadPciConfigBytesOs(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer) {
  if (Buffer == nullptr && ByteCount != 0) return NAL_INVALID_PARAMETER;
  u32 Done = 0;
  while (Done < ByteCount) {
    u32 Offset = ByteOffset + Done;
    u32 Lane = Offset % 4;
    u32 Stretch = 4 - Lane < ByteCount - Done ? 4 - Lane : ByteCount - Done;
    u32 Dword = 0;
    NAL_STATUS Status = _NalReadPciConfig32Os(Location, Offset / 4, &Dword);
    if (Status != NAL_SUCCESS) return Status;
    for (u32 i = 0; i < Stretch; i++) Buffer[Done + i] = static_cast<u8>(Dword >> ((Lane + i) * 8));
    Done += Stretch;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalWritePciConfigBytesOs(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                     u8* Buffer) {
  if (Buffer == nullptr && ByteCount != 0) return NAL_INVALID_PARAMETER;
  u32 Done = 0;
  while (Done < ByteCount) {
    u32 Offset = ByteOffset + Done;
    u32 Lane = Offset % 4;
    u32 Stretch = 4 - Lane < ByteCount - Done ? 4 - Lane : ByteCount - Done;
    u32 Dword = 0;
    for (u32 i = 0; i < Stretch; i++)
      Dword |= static_cast<u32>(Buffer[Done + i]) << ((Lane + i) * 8);
    u8 Enables = static_cast<u8>(((1u << Stretch) - 1) << Lane);
    NAL_STATUS Status = _NalWritePciConfig32MaskedOs(Location, Offset / 4, Enables, Dword);
    if (Status != NAL_SUCCESS) return Status;
    Done += Stretch;
  }
  return NAL_SUCCESS;
}

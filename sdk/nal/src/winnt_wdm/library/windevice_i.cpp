// Devices as the operating system reports them: the device-ID override
// table and the translated-resources probe.
#include <cstring>

#include "naldevice.h"

NAL_DEVICE_ID_OVERRIDE Global_DeviceIdOverrideTable[NAL_MAX_DEVICE_ID_OVERRIDES];

u8 Global_UsesTranslatedResources = 0;

void _NalClearDeviceIdOverrides() {
  std::memset(Global_DeviceIdOverrideTable, 0, sizeof(Global_DeviceIdOverrideTable));
}

// The machines this layer runs on report raw resources: the kernel driver
// hands out the devices' own bus addresses.
BOOLEAN _NalIsSystemUsingTranslatedResources() {
  return FALSE;
}

// Stand-ins for the parts of the EEPROM and flash area that have not joined
// the module yet: the word slots, the MAC address from words 0 to 2, no
// flash.
#include "bexo_i.h"
#include "nalcodes.h"

NAL_STATUS _NalBexoReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress) {
  if (MacAddress == nullptr) return NAL_INVALID_PARAMETER;
  for (u32 word = 0; word < 3; ++word) {
    u16 value = 0;
    const NAL_STATUS status = _NalBexoReadEeprom16(Handle, word, &value);
    if (status != NAL_SUCCESS) return status;
    MacAddress[2 * word] = static_cast<u8>(value);
    MacAddress[2 * word + 1] = static_cast<u8>(value >> 8);
  }
  return NAL_SUCCESS;
}

void _NalBexoInstallEepromOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.ReadShadowRam16 = _NalBexoReadEeprom16;
  Ops.WriteShadowRam16 = _NalBexoWriteEeprom16;
  Ops.ReadAdapterMacAddress = _NalBexoReadAdapterMacAddress;
}

NAL_STATUS _NalBexoDetectFlash(NAL_ADAPTER_HANDLE) {
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalBexoMapAndIdFlash(NAL_ADAPTER_HANDLE) {
  return NAL_NOT_IMPLEMENTED;
}

void _NalBexoUnmapFlash(NAL_ADAPTER_HANDLE) {}

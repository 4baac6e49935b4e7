// Stand-ins for the EEPROM and flash area until its routines join the
// module: no EEPROM size, no MAC address, no flash.
#include "bexo_i.h"
#include "nalcodes.h"

void _NalBexoInstallEepromOperations(NAL_ADAPTER_INTERFACE&) {}

u16 _NalBexoGetEepromSize(NAL_ADAPTER_HANDLE) {
  return 0;
}

NAL_STATUS _NalBexoReadAdapterMacAddress(NAL_ADAPTER_HANDLE, u8*) {
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalBexoDetectFlash(NAL_ADAPTER_HANDLE) {
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalBexoMapAndIdFlash(NAL_ADAPTER_HANDLE) {
  return NAL_NOT_IMPLEMENTED;
}

void _NalBexoUnmapFlash(NAL_ADAPTER_HANDLE) {}

// The Elvo PHY side: identification from the EEPROM, MDIO frames, the PHY
// start-up and reset, link state, link reset and loopback.
#include "elvo_i.h"

#include "nalcodes.h"

void _NalElvoInstallPhyOperations(NAL_ADAPTER_INTERFACE&) {}

NAL_STATUS _NalElvoInitializePhy(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoResetPhy(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

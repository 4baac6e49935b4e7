// The Elvo EEPROM: word access through the window's command and data
// registers.
#include "elvo_eeprom.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// Polls the command register until the start bit clears; the last value
// read is printed when it never does.
NAL_STATUS WaitEepromCommand(NAL_ADAPTER_HANDLE Handle, u32 Busy) {
  u32 value = 0;
  for (u32 i = 0; i < NAL_ELVO_EEPROM_POLLS; i++) {
    NalReadMacRegister32(Handle, NAL_ELVO_EEPROM_COMMAND, &value);
    if ((value & Busy) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(10);
  }
  NalDebugPrint(NAL_DEBUG_EEPROM, "Eeprom command is in progress, Read Command: 0x%x\n", value);
  return NAL_TIMEOUT_ERROR;
}

}  // namespace

NAL_STATUS _NalElvoReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16* Value) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoReadEeprom16 ...\n");
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Word >= NAL_ELVO_EEPROM_WORDS) {
    NalDebugPrint(NAL_DEBUG_EEPROM, "Invalid word offset: 0x%x\n", Word);
    return NAL_EEPROM_BAD_INDEX;
  }
  NalWriteMacRegister32(Handle, NAL_ELVO_EEPROM_COMMAND, Word | NAL_ELVO_EEPROM_READ);
  const NAL_STATUS status = WaitEepromCommand(Handle, NAL_ELVO_EEPROM_READ);
  if (status != NAL_SUCCESS) return status;
  u32 data = 0;
  NalReadMacRegister32(Handle, NAL_ELVO_EEPROM_DATA, &data);
  *Value = static_cast<u16>(data);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Value) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoWriteEeprom16 ...\n");
  if (Word >= NAL_ELVO_EEPROM_WORDS) {
    NalDebugPrint(NAL_DEBUG_EEPROM, "Invalid word offset: 0x%x\n", Word);
    return NAL_EEPROM_BAD_INDEX;
  }
  NalWriteMacRegister32(Handle, NAL_ELVO_EEPROM_DATA, Value);
  NalWriteMacRegister32(Handle, NAL_ELVO_EEPROM_COMMAND, Word | NAL_ELVO_EEPROM_WRITE);
  return WaitEepromCommand(Handle, NAL_ELVO_EEPROM_WRITE);
}

void _NalElvoInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                     u32 InitFlags) {
  (void)Adapter;
  (void)InitFlags;
  Ops.ReadShadowRam16 = _NalElvoReadEeprom16;
  Ops.WriteShadowRam16 = _NalElvoWriteEeprom16;
}

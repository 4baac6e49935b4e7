// The Cirra module's EEPROM operations: the size, word read and write
// (from and to the device), the checksum calculation and update, the image
// write and the MAC address from the hardware record's image.
#include "cirra_i.h"

#include <algorithm>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"

NAL_STATUS _NalCirraGetShadowRamSize(NAL_ADAPTER_HANDLE, u32* Words) {
  if (Words == nullptr) return NAL_INVALID_PARAMETER;
  *Words = CIRR_EEPROM_WORDS;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset >= CIRR_EEPROM_WORDS) return NAL_EEPROM_BAD_INDEX;
  *Value = cirr_read_eeprom(NalCirraHw(Handle), static_cast<u16>(Offset));
  return NAL_SUCCESS;
}

// A part that never signals the end of its write cycle is reported.
NAL_STATUS _NalCirraWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (Offset >= CIRR_EEPROM_WORDS) return NAL_EEPROM_BAD_INDEX;
  return cirr_write_eeprom(NalCirraHw(Handle), static_cast<u16>(Offset), Value)
             ? NAL_SUCCESS
             : NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalCirraCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  u16 sum = 0;
  for (u32 i = 0; i < CIRR_EEPROM_CHECKSUM_WORD; ++i) {
    u16 word = 0;
    _NalCirraReadShadowRam16(Handle, i, &word);
    sum = static_cast<u16>(sum + word);
  }
  *Checksum = static_cast<u16>(CIRR_EEPROM_SUM - sum);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  return cirr_update_eeprom_checksum(NalCirraHw(Handle)) ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalCirraWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN WriteMac, u16* Current) {
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  const u32 last = std::min(Words, size);
  for (u32 i = WriteMac == TRUE ? 0 : 3; i < last; ++i) {
    if (Current != nullptr && Current[i] == Image[i]) continue;
    const NAL_STATUS status = NalWriteShadowRam16(Handle, i, Image[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return NalUpdateEepromChecksums(Handle);
}

NAL_STATUS _NalCirraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac) {
  if (Mac == nullptr) return NAL_INVALID_PARAMETER;
  cirr_get_ee_mac_addr(NalCirraHw(Handle), Mac);
  return NAL_SUCCESS;
}

void _NalCirraInstallEepromOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.ReadAdapterMacAddress = _NalCirraReadAdapterMacAddress;
  Ops.GetShadowRamSize = _NalCirraGetShadowRamSize;
  Ops.ReadShadowRam16 = _NalCirraReadShadowRam16;
  Ops.WriteShadowRam16 = _NalCirraWriteShadowRam16;
  Ops.UpdateShadowRamSwChecksum = _NalCirraUpdateShadowRamSwChecksum;
  Ops.CalculateShadowRamSwChecksum = _NalCirraCalculateShadowRamSwChecksum;
  Ops.WriteShadowRamImage = _NalCirraWriteShadowRamImage;
  Ops.WriteShadowRamImageToBuffer = _NalGenericWriteShadowRamImageToBuffer;
}

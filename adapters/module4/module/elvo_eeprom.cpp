// The Elvo EEPROM: word access through the window's command and data
// registers, the section chain, the section-2 checksum and signatures, the
// image writes and the MAC address.
#include "elvo_eeprom.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalapi_gen.h"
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

u16 Section2Word(NAL_ADAPTER_HANDLE Handle, u32 Word) {
  return static_cast<u16>(_NalElvoGetEepromSectionStartOffset(Handle, 2) + Word);
}

}  // namespace

NAL_STATUS _NalElvoParseEepromSections(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_EEPROM_SECTIONS* table = &NalElvoRecord(Handle)->Eeprom;
  if (table->Parsed != 0) return NAL_SUCCESS;
  table->Parsed = 1;
  table->SizeInWords = NAL_ELVO_EEPROM_WORDS;
  // A failed read leaves the value last read (0 before the first).
  u16 value = 0;
  u16* start = table->SectionStart;
  if (start[0] == 0) {
    NalReadShadowRam16(Handle, 0, &value);
    u32 n = value & 0x7F;
    if (value & 0x80) n *= 2;
    start[0] = static_cast<u16>(4 * n + 1);
  }
  u32 sum = 0;
  for (u32 k = 0; k < 3; k++) {
    if (start[k + 1] != 0) continue;
    NalReadShadowRam16(Handle, start[k] + 1u, &value);
    const u32 length = (value & 0xFFu) * 4;
    const u32 copies = (value >> 8) + 1u;
    sum += length;
    start[k + 1] = static_cast<u16>(start[k] + length * copies);
  }
  if (start[4] == 0) {
    NalReadShadowRam16(Handle, start[3] + 1u, &value);
    sum += (value & 0xFFu) * 4;
    start[4] = static_cast<u16>(start[3] + sum);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Words) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoGetEepromSize ...\n");
  if (Words == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ELVO_EEPROM_SECTIONS* table = &NalElvoRecord(Handle)->Eeprom;
  if (table->SizeInWords == 0) _NalElvoParseEepromSections(Handle);
  *Words = NAL_ELVO_EEPROM_WORDS;
  return NAL_SUCCESS;
}

u16 _NalElvoGetEepromSectionStartOffset(NAL_ADAPTER_HANDLE Handle, u16 Section) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoGetEepromSectionStartOffset ...\n");
  if (Section < 1 || Section > NAL_ELVO_EEPROM_SECTION_COUNT) return 0;
  NAL_ELVO_EEPROM_SECTIONS* table = &NalElvoRecord(Handle)->Eeprom;
  if (table->SectionStart[Section - 1] == 0) _NalElvoParseEepromSections(Handle);
  return table->SectionStart[Section - 1];
}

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

NAL_STATUS _NalElvoCalculateEepromSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Sum) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoCalculateEepromSwChecksum ...\n");
  u16 sum = 0;
  for (u32 i = 0; i < NAL_ELVO_EEPROM_CHECKSUM_WORD; i++) {
    u16 word = 0;
    const NAL_STATUS status = NalReadShadowRam16(Handle, Section2Word(Handle, i), &word);
    if (status != NAL_SUCCESS) return status;
    sum = static_cast<u16>(sum + word);
  }
  if (Sum != nullptr) *Sum = sum;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoUpdateEepromSwSignature(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoUpdateEepromSwSignature ...\n");
  return NalWriteShadowRam16(Handle, Section2Word(Handle, NAL_ELVO_EEPROM_SIGNATURE_WORD),
                             NAL_ELVO_EEPROM_SIGNATURES[1]);
}

NAL_STATUS _NalElvoUpdateEepromSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoUpdateEepromSwChecksum ...\n");
  _NalElvoUpdateEepromSwSignature(Handle);
  u16 probe = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, 0, &probe);
  if (status != NAL_SUCCESS) return status;
  u16 sum = 0;
  status = NalCalculateShadowRamSwChecksum(Handle, &sum);
  // A sum that could not be computed is not written over the stored one.
  if (status != NAL_SUCCESS) return status;
  return NalWriteShadowRam16(Handle, Section2Word(Handle, NAL_ELVO_EEPROM_CHECKSUM_WORD), sum);
}

NAL_STATUS _NalElvoVerifyEepromChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoVerifyEepromChecksum ...\n");
  u16 word = 0;
  if (NalReadShadowRam16(Handle, 0, &word) != NAL_SUCCESS) return NAL_EEPROM_READ_FAILED;
  u16 sum = 0;
  u16 stored = 0;
  if (_NalElvoCalculateEepromSwChecksum(Handle, &sum) != NAL_SUCCESS ||
      NalReadShadowRam16(Handle, Section2Word(Handle, NAL_ELVO_EEPROM_CHECKSUM_WORD), &stored) !=
          NAL_SUCCESS) {
    return NAL_EEPROM_READ_FAILED;
  }
  return sum == stored ? NAL_SUCCESS : NAL_EEPROM_ASF_CRC_CALC_FAILED;
}

NAL_STATUS _NalElvoVerifyEepromSignature(NAL_ADAPTER_HANDLE Handle, u16 Section) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoVerifyEepromSignature ...\n");
  const u16 expected = (Section >= 1 && Section <= NAL_ELVO_EEPROM_SECTION_COUNT)
                           ? NAL_ELVO_EEPROM_SIGNATURES[Section - 1]
                           : 0;
  u16 word = 0;
  const NAL_STATUS status = NalReadShadowRam16(
      Handle, _NalElvoGetEepromSectionStartOffset(Handle, Section) + NAL_ELVO_EEPROM_SIGNATURE_WORD,
      &word);
  if (status != NAL_SUCCESS) return NAL_EEPROM_BAD_IMAGE;
  return word == expected ? NAL_SUCCESS : NAL_EEPROM_BAD_IMAGE;
}

NAL_STATUS _NalElvoWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoWriteMacAddressToImage ...\n");
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  for (u32 i = 0; i < 3; i++) {
    const u32 at = Section2Word(Handle, NAL_ELVO_EEPROM_MAC_WORD + i);
    // Only words that lie inside the caller's image are taken over.
    if (at >= Words) continue;
    u16 word = 0;
    if (NalReadShadowRam16(Handle, at, &word) == NAL_SUCCESS) Image[at] = word;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWriteEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                    BOOLEAN ImageMac, u16* CurrentImage) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoWriteEepromImage\n");
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (ImageMac != TRUE) _NalElvoWriteMacAddressToImage(Handle, Image, Words);
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  const u32 count = Words < size ? Words : size;
  for (u32 i = 0; i < count; i++) {
    if (CurrentImage != nullptr && CurrentImage[i] == Image[i]) continue;
    // A failed word is left as it is; the next words are still written.
    NalWriteShadowRam16(Handle, i, Image[i]);
  }
  return NalUpdateShadowRamSwChecksum(Handle);
}

NAL_STATUS _NalElvoWriteEepromImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                            BOOLEAN ImageMac, u16* Buffer, u32 BufferWords) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoWriteEepromImageToBuffer\n");
  if (Handle == 0) return NAL_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return NAL_EEPROM_BAD_IMAGE;
  if (ImageMac != TRUE) _NalElvoWriteMacAddressToImage(Handle, Image, Words);
  const u32 count = Words < BufferWords ? Words : BufferWords;
  for (u32 i = 0; i < count; i++) Buffer[i] = Image[i];
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoReadAdapterMacAddress ...\n");
  if (Mac == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalElvoVerifyEepromSignature(Handle, 2);
  if (status != NAL_SUCCESS) return status;
  for (u32 i = 0; i < 3; i++) {
    u16 word = 0;
    NalReadShadowRam16(Handle, Section2Word(Handle, NAL_ELVO_EEPROM_MAC_WORD + i), &word);
    Mac[2 * i] = static_cast<u8>(word >> 8);
    Mac[2 * i + 1] = static_cast<u8>(word);
  }
  Mac[5] = static_cast<u8>(Mac[5] + NalElvoRecord(Handle)->Port);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Mac) {
  NalDebugPrint(NAL_DEBUG_EEPROM, "Entering function _NalElvoWriteMacAddressToEeprom ...\n");
  if (Index != 0) return NAL_FEATURE_NOT_SUPPORTED;
  if (Mac == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < 3; i++) {
    status = NalWriteShadowRam16(Handle, Section2Word(Handle, NAL_ELVO_EEPROM_MAC_WORD + i),
                                 static_cast<u16>(Mac[2 * i] << 8 | Mac[2 * i + 1]));
  }
  return status;
}

void _NalElvoInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                     u32 InitFlags) {
  (void)Adapter;
  (void)InitFlags;
  Ops.GetShadowRamSize = _NalElvoGetEepromSize;
  Ops.ReadShadowRam16 = _NalElvoReadEeprom16;
  Ops.WriteShadowRam16 = _NalElvoWriteEeprom16;
  Ops.CalculateShadowRamSwChecksum = _NalElvoCalculateEepromSwChecksum;
  Ops.UpdateShadowRamSwChecksum = _NalElvoUpdateEepromSwChecksum;
  Ops.WriteShadowRamImage = _NalElvoWriteEepromImage;
  Ops.WriteShadowRamImageToBuffer = _NalElvoWriteEepromImageToBuffer;
  Ops.ReadAdapterMacAddress = _NalElvoReadAdapterMacAddress;
  Ops.WriteMacAddressToEeprom = _NalElvoWriteMacAddressToEeprom;
}

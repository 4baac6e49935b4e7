// Generic EEPROM word access, section and module checksums and EEPROM size
// detection, shared by the families that keep checksummed sections in their
// EEPROM or shadow RAM.
//
// An NVM view is (handle, image, image size in words): a null image means the
// device's shadow RAM; otherwise the caller's buffer of 16-bit words. Every
// index and size is in 16-bit words unless named a byte offset. Check
// routines store the computed checksum when Update is 1 and compare it
// otherwise.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

NAL_STATUS _NalGenericReadEepromWord(NAL_ADAPTER_HANDLE Handle, u32 Index, u16* Image,
                                     u32 ImageSizeInWords, u16* Value);
NAL_STATUS _NalGenericWriteEepromWord(NAL_ADAPTER_HANDLE Handle, u32 Index, u16* Image,
                                      u32 ImageSizeInWords, u16 Value);

// CRC-8 over the 367-byte section at ByteStart, checked against the high
// byte of ChecksumWord.
NAL_STATUS _NalGenericCalculateSectionCrc8(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                           u32 ImageSizeInWords, u32 ByteStart, u8* Crc);
NAL_STATUS _NalGenericCheckSectionChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 ImageSizeInWords, u16 ChecksumWord,
                                               u32 ByteStart, u8 Update);

// The 16-bit sum over words 256-400 and the section named by word 0xF8.
NAL_STATUS _NalGenericCalculateSectionChecksum16(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageSizeInWords, u16 SectionStart, u16* Sum);
NAL_STATUS _NalGenericCheckSectionChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 ImageSizeInWords, u32 Unused1, u32 Unused2,
                                               u8 Update);

// A module whose first word holds its length (low byte) and CRC-8 (high byte).
NAL_STATUS _NalGenericCalculateModuleChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSizeInWords, u32 PointerWord, u8* Crc,
                                                  u16* ModuleStart);
NAL_STATUS _NalGenericCheckModuleChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageSizeInWords, u32 PointerWord, u8 Update);

// A module of length word, checksum word, then the data words.
NAL_STATUS _NalGenericCalculateModuleChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSizeInWords, u16 PointerWord, u8* Crc,
                                                  u16* ModuleStart);
NAL_STATUS _NalGenericCheckModuleChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageSizeInWords, u16 PointerWord, u8 Update);

// A firmware section whose first word is its length and whose CRC-8 sits in
// the high byte of the word after it.
NAL_STATUS _NalGenericCalculateFirmwareChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                    u32 ImageSizeInWords, u16 SectionStart, u8* Crc,
                                                    u16* SectionEnd);
NAL_STATUS _NalGenericCheckFirmwareChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                u32 ImageSizeInWords, u16 SectionStart, u8 Update);

// Finds the size of an EEPROM that ignores its higher address bits, stores it
// as the adapter's NVM size and in *SizeInWords. Leaves the EEPROM unchanged.
void _NalGenericDetectEepromSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* SizeInWords);

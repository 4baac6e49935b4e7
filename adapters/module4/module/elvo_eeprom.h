// The Elvo module's EEPROM: 1,024 words reached one at a time through the
// window's EEPROM command and data registers, laid out as a chain of five
// sections (section 2: the MAC address, the PHY configuration and the
// software checksum).
#pragma once

#include "elvo_i.h"

inline constexpr u32 NAL_ELVO_EEPROM_READ = 0x10000;   // start / busy
inline constexpr u32 NAL_ELVO_EEPROM_WRITE = 0x20000;  // start / busy
inline constexpr u32 NAL_ELVO_EEPROM_WORDS = 1024;
// Polls of a word access, 10 us apart.
inline constexpr u32 NAL_ELVO_EEPROM_POLLS = 100000;

inline constexpr u32 NAL_ELVO_EEPROM_SECTION_COUNT = 5;

// Section signatures, section 1 first.
inline constexpr u16 NAL_ELVO_EEPROM_SIGNATURES[NAL_ELVO_EEPROM_SECTION_COUNT] = {0x5746, 0x5753, 0x414D,
                                                                            0x4F52, 0x464E};
// Section 2 word offsets.
inline constexpr u32 NAL_ELVO_EEPROM_SIGNATURE_WORD = 2;
inline constexpr u32 NAL_ELVO_EEPROM_MAC_WORD = 5;  // three words, first byte high
inline constexpr u32 NAL_ELVO_EEPROM_CHECKSUM_WORD = 63;

NAL_STATUS _NalElvoGetEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Words);
// Builds the section table once per adapter; always 0.
NAL_STATUS _NalElvoParseEepromSections(NAL_ADAPTER_HANDLE Handle);
// The start word of section 1 to 5; 0 for another number.
u16 _NalElvoGetEepromSectionStartOffset(NAL_ADAPTER_HANDLE Handle, u16 Section);
NAL_STATUS _NalElvoReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16* Value);
NAL_STATUS _NalElvoWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Value);
NAL_STATUS _NalElvoCalculateEepromSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Sum);
NAL_STATUS _NalElvoUpdateEepromSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoUpdateEepromSwSignature(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoVerifyEepromChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoVerifyEepromSignature(NAL_ADAPTER_HANDLE Handle, u16 Section);
NAL_STATUS _NalElvoWriteEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                    BOOLEAN ImageMac, u16* CurrentImage);
NAL_STATUS _NalElvoWriteEepromImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                            BOOLEAN ImageMac, u16* Buffer, u32 BufferWords);
// Copies the adapter's MAC words into those of the image's Words words
// that hold them.
NAL_STATUS _NalElvoWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
NAL_STATUS _NalElvoReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac);
NAL_STATUS _NalElvoWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Mac);

// The EEPROM and MAC-address slots of the operations table.
void _NalElvoInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                     u32 InitFlags);

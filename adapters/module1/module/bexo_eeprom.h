// The Bexo module's serial EEPROM: a Microwire part of 64 or 256 words
// driven bit by bit through the EEPROM control register (offset 14), its
// sizing, word access, checksum word, image writes, section checksum, MAC
// address and NVM version text; and the flash write enable.
//
// The size found by _NalBexoGetEepromSize is kept in the adapter's
// EepromInfo (SizeInWords, WordAddressBits); word access is refused until
// the part has been sized.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

inline constexpr u8 NAL_BEXO_EEPROM_SK = 0x01;
inline constexpr u8 NAL_BEXO_EEPROM_CS = 0x02;
inline constexpr u8 NAL_BEXO_EEPROM_DI = 0x04;
inline constexpr u8 NAL_BEXO_EEPROM_DO = 0x08;

// Microwire frames: start bit and opcode (3 bits), then the address.
inline constexpr u16 NAL_BEXO_EEPROM_READ_OPCODE = 0x6;
inline constexpr u16 NAL_BEXO_EEPROM_WRITE_OPCODE = 0x5;
// Polls of a ready wait, 10 us each.
inline constexpr u32 NAL_BEXO_EEPROM_READY_POLLS = 200000;

inline constexpr u16 NAL_BEXO_EEPROM_CHECKSUM_TARGET = 0xBABA;
inline constexpr u32 NAL_BEXO_EEPROM_FEATURE_WORD = 3;
inline constexpr u16 NAL_BEXO_EEPROM_FEATURE_AUTO_MDIX = 0x0080;
inline constexpr u16 NAL_BEXO_EEPROM_FEATURE_FLASH_LOM = 0x0800;
inline constexpr u32 NAL_BEXO_EEPROM_VERSION_WORD = 8;
inline constexpr u32 NAL_BEXO_EEPROM_SECTION_CHECKSUM_WORD = 247;
inline constexpr u32 NAL_BEXO_EEPROM_SECTION_START_BYTE = 128;

// Bit-level helpers (the control register through NalReadMacRegister8 and
// NalWriteMacRegister8; the two clock helpers write 0x01 and 0x00 outright).
void _NalBexoEepromSelect(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromRaiseClock(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromShiftOut(NAL_ADAPTER_HANDLE Handle, u16 Value, u32 Bits);
u16 _NalBexoEepromShiftIn(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromStandby(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromCleanup(NAL_ADAPTER_HANDLE Handle);
// TRUE once DO reads 1 within the polls.
BOOLEAN _NalBexoEepromWaitReady(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromClockHigh(NAL_ADAPTER_HANDLE Handle);
void _NalBexoEepromClockLow(NAL_ADAPTER_HANDLE Handle);

// Sizes the part (64 or 256 words) and stores the size; 1 for NULL.
NAL_STATUS _NalBexoGetEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Words);
NAL_STATUS _NalBexoReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16* Value);
NAL_STATUS _NalBexoWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Value);
NAL_STATUS _NalBexoCalculateEepromChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalBexoUpdateEepromChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoWriteEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                    BOOLEAN IncludeMac, u16* Current);
// 1 when the device's table row has generation 5 or later, else 0.
u32 _NalBexoGetEepromSectionChecksumType(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
NAL_STATUS _NalBexoUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                             BOOLEAN Update);
// "major.minor.build" of words 8 and 9, at most 64 bytes with the NUL.
NAL_STATUS _NalBexoGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalBexoReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress);
// TRUE when word 13 reads with bit 15 set and bit 14 clear.
BOOLEAN _NalBexoIsEepromWordSet(NAL_ADAPTER_HANDLE Handle);

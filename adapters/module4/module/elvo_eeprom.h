// The Elvo module's EEPROM: 1,024 words reached one at a time through the
// window's EEPROM command and data registers, laid out as a chain of five
// sections (section 2: the MAC address, the PHY configuration and the
// software checksum).
#pragma once

#include "naladapter.h"

inline constexpr u32 NAL_ELVO_EEPROM_COMMAND = 0x20;
inline constexpr u32 NAL_ELVO_EEPROM_DATA = 0x24;
inline constexpr u32 NAL_ELVO_EEPROM_READ = 0x10000;   // start / busy
inline constexpr u32 NAL_ELVO_EEPROM_WRITE = 0x20000;  // start / busy
inline constexpr u32 NAL_ELVO_EEPROM_WORDS = 1024;
// Polls of a word access, 10 us apart.
inline constexpr u32 NAL_ELVO_EEPROM_POLLS = 100000;

NAL_STATUS _NalElvoReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16* Value);
NAL_STATUS _NalElvoWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Value);

// The EEPROM and MAC-address slots of the operations table.
void _NalElvoInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                     u32 InitFlags);

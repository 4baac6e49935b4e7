// CRC-32 (IEEE 802.3) and CRC-32C (Castagnoli) of the test frames: the
// diagnostic frame's data CRC, the Ethernet frame check sequence and the
// SCTP checksum.
#pragma once

#include "naltypes.h"

// The two reflected tables, 256 entries each.
extern const u32 (&ZaroCrc32Table)[256];   // polynomial 0xEDB88320
extern const u32 (&ZaroCrc32cTable)[256];  // polynomial 0x82F63B78

// One table step per byte: crc = (crc >> 8) ^ Table[(crc ^ byte) & 0xFF].
// Neither the start value nor the result is complemented here. Reserved is
// not read.
u32 _ZaroCrc32Update(const u32* Table, u32 Crc, const u8* Data, u32 Length, u32 Reserved = 0);

// The complemented CRC-32 from 0xFFFFFFFF ("abc" gives 0x352441C2, nothing
// gives 0). Uses carry-less multiply where the processor has it, with the
// table's results on every input.
u32 _ZaroCalculateCrc32(const u8* Data, u32 Length);

// The complemented CRC-32C with its four bytes reversed ("abc": CRC
// 0x364B3FB7 returned as 0xB73F4B36), so that storing it as a host word and
// converting that to big-endian puts the CRC on the wire least significant
// byte first.
// Uses the processor's CRC32 instruction where it has it, with the table's
// results on every input.
u32 _ZaroCalculateCrc32c(const u8* Data, u16 Length);

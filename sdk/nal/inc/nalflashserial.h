// Bit-banged serial (SPI) flash access: the four SPI lines are bits of two
// MAC registers named in the adapter's flash description (NAL_FLASH_INFO).
// Family modules install the handle routines in their flash slots or call
// them from their own flash code.
#pragma once

#include "naladapter.h"
#include "nalflash.h"
#include "naltypes.h"

// ---- Line primitives (adapter structure) ----

void _NalSerialFlashRaiseClock(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalSerialFlashLowerClock(NAL_ADAPTER_STRUCTURE* Adapter);
// 1 deselects (mask set), 0 selects; other values rewrite the register as is.
void _NalSerialFlashSetChipSelect(NAL_ADAPTER_STRUCTURE* Adapter, u32 Level);
void _NalSerialFlashSetDataOut(NAL_ADAPTER_STRUCTURE* Adapter, u8 Level);
u32 _NalSerialFlashGetDataIn(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalSerialFlashShiftOutBit(NAL_ADAPTER_STRUCTURE* Adapter, u8 Bit);
u8 _NalSerialFlashShiftInBit(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalSerialFlashShiftOutByte(NAL_ADAPTER_STRUCTURE* Adapter, u8 Byte);
// The 24-bit address of a command, high byte first.
void _NalSerialFlashShiftOutAddress(NAL_ADAPTER_STRUCTURE* Adapter, u32 Address);

// ---- Commands ----

u8 _NalSerialFlashReadStatusRegister(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalSerialFlashWriteEnable(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalSerialFlashWriteDisable(NAL_ADAPTER_STRUCTURE* Adapter);

NAL_STATUS _NalSerialFlashRead8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalSerialFlashRead16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalSerialFlashRead32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
// One byte-write command each; the caller enables writes and waits.
NAL_STATUS _NalSerialFlashWrite8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalSerialFlashWrite16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalSerialFlashWrite32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// Status byte 0x02 (unprotected) when Unprotect is 1, else 0xBE.
NAL_STATUS _NalSerialFlashWriteStatusRegister(NAL_ADAPTER_HANDLE Handle, u8 Unprotect);

// ---- Erases ----

NAL_STATUS _NalSerialFlashEraseEntireFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalSerialFlashEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalSpiEraseSectors(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
// Erases [0, Size) ahead of an image write, by sectors or blocks.
NAL_STATUS _NalSerialFlashEraseForImage(NAL_ADAPTER_HANDLE Handle, u32 Size);
NAL_STATUS _NalSpiEraseRange(NAL_ADAPTER_STRUCTURE* Adapter, u32 Size, u8 Opcode, u32 Step);

// ---- Bulk read ----

NAL_STATUS _NalSerialFlashReadBlock(NAL_ADAPTER_HANDLE Handle, u32 Count, u8* Buffer, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress, u32 BasePercent);
NAL_STATUS _NalSerialFlashReadBlock(NAL_ADAPTER_HANDLE Handle, u32 Count, u8* Buffer);

// ---- Identification ----

BOOLEAN _NalSerialFlashReadJedecId(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size, u16* FlashId,
                                   NAL_FLASH_PART** Part);
BOOLEAN _NalSerialFlashReadLegacyId(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size, u16* FlashId,
                                    NAL_FLASH_PART** Part);
// 0 with the part applied, or 0xC86A200D.
NAL_STATUS _NalGenericIdentifyFlash(NAL_ADAPTER_STRUCTURE* Adapter);

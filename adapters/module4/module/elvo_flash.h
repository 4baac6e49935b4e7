// The Elvo module's flash: the serial flash part behind the window's flash
// controller (command register 0x28, data register 0x2C), its description,
// the reads of each width, the whole-image read and write and the erases.
#pragma once

#include "elvo_i.h"
#include "nalflash.h"
#include "nalmodule.h"

inline constexpr u32 NAL_ELVO_FLASH_BUSY = 0x1;
inline constexpr u32 NAL_ELVO_FLASH_STATE_MASK = 0x6;
inline constexpr u32 NAL_ELVO_FLASH_STATE_IDLE = 0x2;
inline constexpr u32 NAL_ELVO_FLASH_WRITE_IN_PROGRESS = 0x1;

inline constexpr u32 NAL_ELVO_FLASH_OP_WRITE_STATUS = 0x01;
inline constexpr u32 NAL_ELVO_FLASH_OP_PAGE_PROGRAM = 0x02;
inline constexpr u32 NAL_ELVO_FLASH_OP_READ_STATUS = 0x05;
inline constexpr u32 NAL_ELVO_FLASH_OP_WRITE_ENABLE = 0x06;
inline constexpr u32 NAL_ELVO_FLASH_OP_FAST_READ = 0x0B;
inline constexpr u32 NAL_ELVO_FLASH_OP_CHIP_ERASE = 0xC7;
inline constexpr u32 NAL_ELVO_FLASH_OP_BLOCK_ERASE = 0xD8;

inline constexpr u16 NAL_ELVO_FLASH_ID = 0x2020;
inline constexpr u32 NAL_ELVO_FLASH_SIZE = 0x100000;
inline constexpr u32 NAL_ELVO_FLASH_BLOCK_SIZE = 0x10000;
inline constexpr u32 NAL_ELVO_FLASH_PREPARE_TRIES = 8;
// The bound of every wait: polls (or read-status rounds) 1 us apart.
inline constexpr u32 NAL_ELVO_FLASH_POLLS = 10000000;

// Statuses of the controller routine.
inline constexpr NAL_STATUS NAL_ELVO_FLASH_BAD_OPCODE = static_cast<NAL_STATUS>(-24);
inline constexpr NAL_STATUS NAL_ELVO_FLASH_NOT_IDLE = static_cast<NAL_STATUS>(-25);

// ---- The public operations' routines ----
NAL_STATUS _NalElvoGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalElvoGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId);
NAL_STATUS _NalElvoGetFlashPartName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size);
NAL_STATUS _NalElvoReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalElvoReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalElvoReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalElvoReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalElvoWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                   NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalElvoEraseEntireFlashImage(NAL_ADAPTER_HANDLE Handle);

// Fills the adapter's flash description for a MAC type 0x40001 adapter;
// changes nothing for any other. Always 0.
NAL_STATUS _NalElvoIdentifyFlash(NAL_ADAPTER_STRUCTURE* Adapter);
// The map-and-identify slot: the part description (no flash window to map).
NAL_STATUS _NalElvoMapAndIdFlash(NAL_ADAPTER_HANDLE Handle, u32 InitFlags);

// The flash slots of the operations table.
void _NalElvoInstallFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                                    u32 InitFlags);

// ---- The controller protocol (Polls bounds each wait; the routines above
// use NAL_ELVO_FLASH_POLLS) ----
NAL_STATUS _NalElvoWaitFlashCommandIdle(NAL_ADAPTER_HANDLE Handle,
                                        u32 Polls = NAL_ELVO_FLASH_POLLS);
NAL_STATUS _NalElvoIssueFlashCommand(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u32 Address,
                                     u32 Polls = NAL_ELVO_FLASH_POLLS);
NAL_STATUS _NalElvoWaitFlashOperation(NAL_ADAPTER_HANDLE Handle,
                                      u32 Polls = NAL_ELVO_FLASH_POLLS);
NAL_STATUS _NalElvoPrepareFlashForWrite(NAL_ADAPTER_HANDLE Handle,
                                        u32 Polls = NAL_ELVO_FLASH_POLLS);
NAL_STATUS _NalElvoEraseFlashSectors(NAL_ADAPTER_HANDLE Handle, u32 Length, u8 EraseOpcode,
                                     u32 BlockSize);
NAL_STATUS _NalElvoReadFlashDwords(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                   u32* Buffer);
NAL_STATUS _NalElvoWriteFlashDwords(NAL_ADAPTER_HANDLE Handle, const u32* Words, u32 Offset,
                                    u32 Count);

// The transmit/receive engine's shared pieces: the process-wide random
// generator, the node's random data table, register-script lines and the
// receive-queue counters.
#pragma once

#include "nalos.h"
#include "zaroapi.h"

// ---- Random generator ----
//
// One process-wide generator for every random choice of the engine and the
// packet builder: values 0 to 32767, seeded once per process from the clock
// unless a seed was set (so a failing run can be repeated).

void _ZaroSeedRandomGenerator();
void _ZaroSetRandomSeed(u32 Seed);
u32 _ZaroRandom();

// Sets the node's 256-byte table to a permutation of 0..255: the identity
// first when IdentityFirst is 1, then 1,024 random swaps.
void _ZaroInitializeRandomDataTable(ADAPTER_NODE* Node, u8 IdentityFirst);

// ---- Register scripts ----

inline constexpr u32 ZARO_SCRIPT_READ = 1;
inline constexpr u32 ZARO_SCRIPT_COMPARE = 2;
inline constexpr u32 ZARO_SCRIPT_WRITE = 3;
inline constexpr u32 ZARO_SCRIPT_DELAY = 4;

// One parsed line; the node's RegisterScript points to the first.
struct _ZARO_REGISTER_SCRIPT_LINE {
  u32 Command;
  u32 MemoryType;
  u32 Offset;
  u32 Value;
  u32 Mask;
  u32 LineNumber;
  ZARO_REGISTER_SCRIPT_LINE* Next;
};

// Appends a line; 0xC86A2013 when it cannot be allocated.
ZARO_STATUS _ZaroAddRegisterScriptLine(ADAPTER_NODE* Node, u32 Command, u32 MemoryType, u32 Offset, u32 Value,
                                       u32 Mask, u32 LineNumber);
// Frees every line and leaves RegisterScript NULL.
ZARO_STATUS _ZaroFreeRegisterScript(ADAPTER_NODE* Node);

// ---- Receive-queue counters ----

// 16 bytes per receive queue of the node.
typedef struct _ZARO_RX_QUEUE_COUNTER {
  u64 FramesReceived;
  u8 InUse;
  u8 Reserved[7];
} ZARO_RX_QUEUE_COUNTER;
static_assert(sizeof(ZARO_RX_QUEUE_COUNTER) == 16);

// Zeroes the frame counts of the node's receive queues (the in-use flags stay).
ZARO_STATUS _ZaroClearRxQueueCounters(ADAPTER_NODE* Node);

// ---- Test start, queue selection, link and callback ----

// Prepares the adapter for a test: reset or start, link reset, offloads,
// link state, units. 1 when the offload mode could not be set.
ZARO_STATUS _ZaroStartAdapterForTest(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u8 EnableUnits);
// Transmit 1 selects the transmit queue, any other value the receive queue.
void _ZaroSelectTestQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8 Transmit);
// Frames waiting on the queue, 0 after the time-out.
u32 _ZaroWaitForReceivedPackets(ADAPTER_NODE* Node, u32 Queue, u32 TimeoutMs);
BOOLEAN _ZaroCheckForValidLinkState(ADAPTER_NODE* Node);
void _ZaroDetermineAndRunTxRxCallback(ADAPTER_NODE* Node);
// Zeroes the settings and lets the family fill them (slot 7).
ZARO_STATUS _ZaroGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);

// ---- Register test tables, register scripts, memory and FIFO checks ----
//
// The routines taking an AdapterHandleHolder read the adapter handle it
// points to; a node can be passed, the handle being its first field.

inline constexpr ZARO_STATUS ZARO_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_EEPROM_TEST_FAILED = 0xC86B8006;
inline constexpr ZARO_STATUS ZARO_FIFO_TEST_FAILED = 0xC86B8009;
inline constexpr ZARO_STATUS ZARO_SCRIPT_SYNTAX_ERROR = 0xC86B8016;
inline constexpr ZARO_STATUS ZARO_EEPROM_UNCONFIGURED = 0x486B7019;

inline constexpr u32 ZARO_MEMORY_CSR = 1;
inline constexpr u32 ZARO_MEMORY_PHY = 2;
inline constexpr u32 ZARO_MEMORY_FIFO = 3;
inline constexpr u32 ZARO_MEMORY_EEPROM = 4;
inline constexpr u32 ZARO_MEMORY_FLASH = 5;
inline constexpr u32 ZARO_MEMORY_PCI = 6;
inline constexpr u32 ZARO_MEMORY_MSIX = 7;

typedef struct _ZARO_REGISTER_TEST_ENTRY {
  u32 Offset;
  u32 Mask;  // bits that are checked
  u32 Expected;
  u32 ReadValue;
  u32 WriteValue;
  u32 WriteMask;  // 0: Mask applies
  u16 DelayMicroseconds;
  u8 WriteFirst;
  u8 Passed;  // a row holding 1 is not read again
} ZARO_REGISTER_TEST_ENTRY;
static_assert(sizeof(ZARO_REGISTER_TEST_ENTRY) == 28);

typedef struct _ZARO_MEMORY_TEST_ENTRY {
  u32 StartOffset;
  u32 ReadMask;
  u32 WriteMask;
  u32 Count;  // 32-bit registers, 4 bytes apart
} ZARO_MEMORY_TEST_ENTRY;

ZARO_STATUS _ZaroCheckRegisterTestTable(NAL_ADAPTER_HANDLE* AdapterHandleHolder, ZARO_REGISTER_TEST_ENTRY* Rows,
                                        u32 Count, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroParseRegisterScript(ADAPTER_NODE* Node, NAL_FILE File, u32* ErrorLine);
ZARO_STATUS _ZaroRunRegisterScript(ADAPTER_NODE* Node, u32* FailOffset, u32* FailValue, u32* FailLine);
BOOLEAN _ZaroBitsMatch(u32 Read, u32 Expected, u32 Mask, u32 Width);
u32 _ZaroMergeBits(u32 Old, u32 New, u32 Mask, u32 Width);

// Error counts (0 = pass).
u32 _ZaroMemoryPatternTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 StartOffset, u32 ReadMask, u32 WriteMask,
                           u32 Count, ZARO_EVENT* Stop);
u32 _ZaroBlockMemoryTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 StartOffset, u32 Value, u32 ReadMask,
                         u32 Count, u32 Stride, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFifoPatternTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 DwordCount, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericFifoTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroTestEepromChecksum(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u16 ChecksumWordOffset);

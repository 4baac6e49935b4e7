// The transmit/receive engine: lock-step, the transmit and receive loops and
// their threads, same-packet and custom-blast transmission, frame acceptance,
// verification and counting, and the helpers the lock-step calls per frame.
#pragma once

#include "nalos.h"
#include "zaroapi.h"
#include "zarotxrx.h"

// ---- Status codes of the engine ----
//
// Besides the adapter library's (nalcodes.h) and the packet builder's
// ZARO_PACKET_FAILED_VALIDATION (0x486B701A, zaropacket.h; the test
// entries' header has it too, so this header includes neither).

inline constexpr ZARO_STATUS ZARO_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_VLAN_VALIDATION_FAILED = 0x486B7020;
inline constexpr ZARO_STATUS ZARO_TRANSMIT_FAILURE = 0xC86B7004;
inline constexpr ZARO_STATUS ZARO_LINK_TEST_FAILED = 0xC86B8007;
inline constexpr ZARO_STATUS ZARO_SENDER_TEST_FAILED = 0xC86B8008;

// Debug masks of the engine's messages.
inline constexpr u32 ZARO_ENGINE_DEBUG_ENTRY = 0x10000;
inline constexpr u32 ZARO_ENGINE_DEBUG_TXRX = 0x100000;
inline constexpr u32 ZARO_ENGINE_DEBUG_ERROR = 0x900000;
inline constexpr u32 ZARO_ENGINE_DEBUG_LOOP = 0x18;
inline constexpr u32 ZARO_ENGINE_DEBUG_LINK = 0x2000;

// The stop flag is polled by worker threads while another thread sets it.
inline bool ZaroStopRequested(ZARO_EVENT* Stop) {
  return __atomic_load_n(Stop, __ATOMIC_ACQUIRE) == ZARO_STOP_REQUESTED;
}
inline void ZaroSetEvent(ZARO_EVENT* Event, u32 Value) {
  __atomic_store_n(Event, Value, __ATOMIC_RELEASE);
}

// Phases of the node's TestRunning word while the engine runs.
inline constexpr u32 ZARO_RUNNING_LINK = 2;
inline constexpr u32 ZARO_RUNNING_SEARCHING = 3;
inline constexpr u32 ZARO_RUNNING_RESPONDER_FOUND = 4;
inline constexpr u32 ZARO_RUNNING_TRANSMIT = 5;
inline constexpr u32 ZARO_RUNNING_RECEIVE = 6;
inline constexpr u32 ZARO_RUNNING_TXRX = 7;

// Counters are printed as 32-bit values.
inline u32 ZaroLow32(u64 Value) {
  return static_cast<u32>(Value);
}

// Lock-step receive attempts per frame.
inline constexpr u32 ZARO_LOCKSTEP_RECEIVE_ATTEMPTS = 500;

// Transmit options word handed to the send: 1, bit 1 for a copy followed by
// another of the same burst, bit 2 and bits 16-31 for VLAN insertion.
inline constexpr u32 ZARO_TX_OPTION_DEFAULT = 1;
inline constexpr u32 ZARO_TX_OPTION_MORE_COPIES = 0x2;
inline constexpr u32 ZARO_TX_OPTION_INSERT_VLAN = 0x4;
// Receive descriptor status: bit 1 a CRC error; bits 16-31 the stripped tag.
inline constexpr u32 ZARO_RX_STATUS_CRC_ERROR = 0x2;

// ---- Per-queue records (the node's VfMacRecords) ----

// One record per queue or pool, 264 bytes; frames to MacAddress are accepted
// on the record's queue.
typedef struct _ZARO_VF_MAC_RECORD {
  u8* TransmitBuffer;  // 16,384 bytes, threaded lock-step only
  u8* ReceiveBuffer;   // 16,384 bytes, threaded lock-step only
  u8 MacAddress[6];
  u8 Reserved1[2];
  u64 PacketsReceived;
  u64 PacketsTransmitted;  // only the first record's is counted
  u8 Reserved2[224];
} ZARO_VF_MAC_RECORD;
static_assert(sizeof(ZARO_VF_MAC_RECORD) == 264);

// ---- Thread contexts ----

// Transmit thread of the transmit/receive loop.
typedef struct _ZARO_TX_THREAD_CONTEXT {
  ADAPTER_NODE* Node;
  ZARO_TXRX_PARAMETERS* Params;
  u64 PacketsToSend;
  u32 Spare1;
  u8* Buffer;
  u32 Spare2;
  ZARO_EVENT* Stop;
  u8* DestinationAddress;
  u16 DataLength;
  u8 Spare3[2];
  u8* Data;
  u32 Status;
} ZARO_TX_THREAD_CONTEXT;

// Receive thread of the transmit/receive loop and the same-packet test.
typedef struct _ZARO_RX_THREAD_CONTEXT {
  ADAPTER_NODE* Node;
  ZARO_TXRX_PARAMETERS* Params;
  u32 Spare[3];
  u8* ExpectedFrame;
  u32 ExpectedLength;
  u8* Buffer;
  u32 Spare2;
  ZARO_EVENT* Stop;
  u32 Status;
  u32 Spare3;
} ZARO_RX_THREAD_CONTEXT;

// Transmit thread of the same-packet test.
typedef struct _ZARO_SAME_PACKET_THREAD_CONTEXT {
  ADAPTER_NODE* Node;
  ZARO_TXRX_PARAMETERS* Params;
  u64 PacketsLeft;
  u32 FramesPerCall;
  u32 Spare[2];
  ZARO_EVENT* Stop;
  u32 Status;
} ZARO_SAME_PACKET_THREAD_CONTEXT;

// One worker of the threaded lock-step.
typedef struct _ZARO_TXRX_THREAD_CONTEXT {
  ADAPTER_NODE* Node;
  ZARO_TXRX_PARAMETERS* Params;
  u8* DestinationAddress;
  u32 QueueIndex;
  u32 DataLength;  // low 16 bits used
  u8* Data;
  u32 Spare;
  NAL_THREAD Thread;
  ZARO_EVENT* StopFlag;
  u32 Result;
} ZARO_TXRX_THREAD_CONTEXT;

// ---- Frame send and receive polling ----

ZARO_STATUS _ZaroSendOnePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue,
                               u8* Frame, u32 Length, u32* TransmitOptions);
// *Size: the buffer size on entry, the frame length on success.
ZARO_STATUS _ZaroPollForAndReceivePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         u32 Queue, u8* Buffer, u32* Size, ZARO_EVENT* Stop,
                                         u32* DescriptorStatus);

// ---- Lock-step ----

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStep(ADAPTER_NODE* Node,
                                                       ZARO_TXRX_PARAMETERS* Params,
                                                       u8* DestinationAddress, u16 DataLength,
                                                       u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroRunSenderLockStep(ADAPTER_NODE* Node, u32 PacketCount, void* Reserved,
                                   u16 DataLength, u8* Data, u32 PacketFormat,
                                   u8* DestinationAddress, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroTestSenderLockStep(ADAPTER_NODE* Node, u32 PacketCount,
                                    NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                    u32 PacketFormat, ZARO_EVENT* Stop);

// ---- Transmit and receive loops and threads ----

ZARO_STATUS _ZaroTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                          u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u16 DataLength, u8* Data,
                         ZARO_EVENT* Stop);
ZARO_STATUS _ZaroTransmitAndReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    u8* Destination, u16 DataLength, u8* Data, ZARO_EVENT* Stop);
u32 _ZaroTransmitThread(void* Context);  // ZARO_TX_THREAD_CONTEXT
u32 _ZaroReceiveThread(void* Context);   // ZARO_RX_THREAD_CONTEXT
ZARO_STATUS _ZaroGenericTestTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* Reserved, u8* Destination, u16 DataLength,
                                     u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* Reserved, u16 DataLength, u8* Data,
                                    ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestTransmitPackets(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                            ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord);
ZARO_STATUS _ZaroGenericTestCountReceivedPackets(ADAPTER_NODE* Node,
                                                 NAL_LINK_SETTINGS* LinkSettings,
                                                 ZARO_TXRX_PARAMETERS* Params,
                                                 ZARO_EVENT* PhaseWord);
ZARO_STATUS _ZaroGenericTestContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                              u8* DestinationBuffer, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestLineLoopback(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                         ZARO_EVENT* Stop);
ZARO_STATUS _ZaroWaitForBridgeGroupFrame(ADAPTER_NODE* Node, u32 TimeoutMs, u8* Found,
                                         ZARO_EVENT* Stop, u32 Unused);
ZARO_STATUS _ZaroRunFamilyLoopback(ADAPTER_NODE* Node, void* Argument1, void* Argument2,
                                   void* Argument3, void* Argument4, void* Argument5);

// ---- Same-packet and custom-blast transmission ----

ZARO_STATUS _ZaroGenericTransmitAndReceiveSamePacket(ADAPTER_NODE* Node,
                                                     ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                                                     u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTransmitSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           u8* Destination, u16 DataLength, u8* Data,
                                           ZARO_EVENT* Stop);
u32 _ZaroSamePacketTransmitThread(void* Context);  // ZARO_SAME_PACKET_THREAD_CONTEXT
ZARO_STATUS _ZaroGenericTestCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, u8* Destination,
                                        char* PacketFilePath, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroCustomBlastTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     u8* Destination, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestTransmitAndReceiveSamePacket(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         NAL_LINK_SETTINGS* Reserved,
                                                         u8* Destination, u16 DataLength, u8* Data,
                                                         ZARO_EVENT* Stop);
// Family slot 1 (0xC86A0003 when empty).
ZARO_STATUS ZaroTransmitAndReceiveSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                             u8* Destination, u16 DataLength, u8* Data,
                                             ZARO_EVENT* Stop);

// ---- Frame acceptance, verification and counting ----

BOOLEAN _ZaroIsPacketForThisAdapter(ADAPTER_NODE* Node, u8* Frame, ZARO_TXRX_PARAMETERS* Params,
                                    u32 Queue);
BOOLEAN _ZaroIsPacketForThisAdapterDefaultQueue(ADAPTER_NODE* Node, u8* Frame,
                                                ZARO_TXRX_PARAMETERS* Params);
// Compares from byte 44 every (100 / Percentage)th byte.
BOOLEAN _ZaroComparePacketData(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize, u8* Expected,
                               u32 ExpectedSize, u32 Percentage);
BOOLEAN _ZaroComparePacketDataFull(ADAPTER_NODE* Node, u32 PacketFormat, u8* Received,
                                   u32 ReceivedSize, u8* Expected, u32 ExpectedSize);
BOOLEAN _ZaroCheckPacketDataCrc(ADAPTER_NODE* Node, u32 PacketFormat, u8* Frame, u32 Size);
BOOLEAN _ZaroVerifyReceivedPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Received,
                                  u32 ReceivedSize, u8* Expected, u32 ExpectedSize);
ZARO_STATUS _ZaroCountTransmittedPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
BOOLEAN _ZaroIsDiagnosticFrame(u8* Frame);
// The same for a received frame of Length bytes: FALSE when the frame ends
// before its diagnostic block does.
BOOLEAN _ZaroIsReceivedDiagnosticFrame(u8* Frame, u32 Length);
ZARO_STATUS _ZaroUpdateThroughputStatistics(ADAPTER_NODE* Node);

// ---- Extended lock-step and per-queue lock-step threads ----

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepEx(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         u8* DestinationAddress, u16 DataLength,
                                                         u8* Data, ZARO_EVENT* StopFlag);
// Count zeroed contexts and the node's per-queue records with their buffers;
// NULL (nothing left allocated) on failure. Initialises *Lock in every case.
ZARO_TXRX_THREAD_CONTEXT* _ZaroAllocateThreadContexts(ADAPTER_NODE* Node, NAL_SPIN_LOCK* Lock,
                                                      u32 Count);
void _ZaroFreeThreadContexts(ADAPTER_NODE* Node, ZARO_TXRX_THREAD_CONTEXT* Contexts, u32 Count);
// Starts one thread per context and returns when all have ended.
ZARO_STATUS _ZaroCreateTxRxThreads(NAL_THREAD_FUNC StartRoutine, ZARO_TXRX_THREAD_CONTEXT* Contexts,
                                   u32 Count);
u32 _ZaroGenericTransmitReceiveThread(void* Context);  // ZARO_TXRX_THREAD_CONTEXT
void _ZaroSumThreadCounters(ADAPTER_NODE* Node, u32 Count);

// ---- Offload and manageability-tolerant lock-step, feature-test helpers ----

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload(ADAPTER_NODE* Node,
                                                                    ZARO_TXRX_PARAMETERS* Params,
                                                                    u8* DestinationAddress,
                                                                    u16 DataLength, u8* Data,
                                                                    ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance(ADAPTER_NODE* Node,
                                                                       ZARO_TXRX_PARAMETERS* Params,
                                                                       u8* DestinationAddress,
                                                                       u16 DataLength, u8* Data,
                                                                       ZARO_EVENT* StopFlag);
BOOLEAN _ZaroIsTxOffloadVerifyNeeded(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
BOOLEAN _ZaroComparePacketDataFromStart(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize,
                                        u8* Expected, u32 ExpectedSize, u32 Percentage);
BOOLEAN _ZaroComparePacketDataFromOffset(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize,
                                         u8* Expected, u32 ExpectedSize, u32 StartOffset);
ZARO_STATUS _ZaroResetLinkForTest(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
// *VlanId: the previous frame's id on entry (0 at the start of a test).
ZARO_STATUS _ZaroGetNextTxVlanTag(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  u32* TransmitOptions, u32* VlanId);
ZARO_STATUS _ZaroCheckRxVlanTag(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                u32 TransmitOptions, u32 DescriptorStatus, u32 VlanId, u32 Status);
ZARO_STATUS _ZaroSetIpSec(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 FrameNumber);
// _ZaroApplyTupleFilterToPacket is the packet builder's (zaropacket.h).

// ---- Built with the link tests ----

// The library's link wait (family slot 81 replaces it).
BOOLEAN _ZaroWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs, u8 IgnoreLink);

// ---- Pieces the engine's routines share ----

// TRUE for a packet target of 0 or 0xFFFFFFFF (no target).
BOOLEAN _ZaroHasNoPacketTarget(u64 Target);
// The parameter dump and the lock-step's opening lines with the routine's name.
void _ZaroPrintLockStepIntro(ZARO_TXRX_PARAMETERS* Params, const char* Name);
// A receive attempt of a lock-step that found nothing: Format (with the
// attempt and the attempt count) is printed; the first attempt gives
// 0xC86B7014 (missing), a later one 0x486B701A with counter 23 up by one
// (frames came, none was ours).
ZARO_STATUS _ZaroLockStepTimedOut(ADAPTER_NODE* Node, const char* Format, u32 Attempt);
// The done checks after a lock-step frame: the receive phase once counter 16
// reached PacketsToReceive (*RxDone keeps it), the transmit phase once
// counter 19 less SentAtStart reached PacketsToSend. TRUE when both are done.
BOOLEAN _ZaroLockStepDone(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u64 SentAtStart,
                          bool* RxDone);
// The closing statistics of the plain and the manageability-tolerant lock-step.
void _ZaroPrintLockStepFinish(const char* Name, ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              ZARO_STATUS Result);
// A 16,384-byte (or Size) buffer of the library's allocator, NULL on failure.
inline u8* ZaroAllocateBuffer(u32 Size = ZARO_PACKET_BUFFER_SIZE) {
  return static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__));
}
inline void ZaroFreeBuffer(void* Memory) {
  if (Memory != nullptr) NalFreeMemory(Memory, __FILE__, __LINE__);
}
// The lock-step's lines for a frame that did not match.
void _ZaroPrintNotOurs(u32 Received, u32 Accepted, ZARO_STATUS Status, bool WithStatus);

// ---- Routines of the sender/responder, multi-adapter, multi-queue and
// time-to-link tests (their own sources), declared here for the test
// entries. ----

ZARO_STATUS _ZaroSendCommandPacket(ADAPTER_NODE* Node, u8* Destination, u32 Code, u8* Data,
                                   u32 DataLength);
ZARO_STATUS _ZaroFindResponder(ADAPTER_NODE* Node, u8* ResponderAddress,
                               NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestPeerSenderResponder(ADAPTER_NODE* Node, ADAPTER_NODE* Peer,
                                                ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestDualAdapterSenderResponder(ADAPTER_NODE* Node, ADAPTER_NODE* Responder,
                                                       ZARO_TXRX_PARAMETERS* Params,
                                                       NAL_LINK_SETTINGS* LinkSettings,
                                                       u16 DataLength, u8* Data, ZARO_EVENT* Stop,
                                                       u32 Unused);
ZARO_STATUS _ZaroCountedTransmitter(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                    ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord);
ZARO_STATUS _ZaroCountedReceiver(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord,
                                 void* StatisticsRecord);
ZARO_STATUS _ZaroRunMultipleAdapterTxRx(ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                        ZARO_EVENT* Stop);
ZARO_STATUS _ZaroLaunchMultipleAdapterExternalLoopback(ZARO_TXRX_PARAMETERS* Params,
                                                       u32 LoopbackArgument, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericMultiQueueReceive(ADAPTER_NODE* Node, ZARO_EVENT* StopFlag);
// Milliseconds to a stable link, 0xFFFFFFFF when none was obtained.
u32 _ZaroGenericTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings,
                               ZARO_EVENT* StopFlag);

// The engine's feature tests: the sender/responder protocol between two
// adapters, the time-sync exchange, the multi-adapter tests, checksum,
// VLAN, receive-pool, DCE and multi-queue tests, the MSI test and the MSI and
// MSI-X helpers, the IPsec and Macshield tests, the time-to-link measurement
// and the PHY register and copper cable tests. The routines the test entries
// call are declared in zaroengine.h.
#pragma once

#include "nalos.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"
#include "zarotxrx.h"

// ---- Status codes ----

inline constexpr ZARO_STATUS ZARO_RESPONDER_NOT_FOUND = 0x486B7001;
inline constexpr ZARO_STATUS ZARO_RESPONDER_FOUND = 0x486B7018;
inline constexpr ZARO_STATUS ZARO_TOO_MANY_MISSING_PACKETS = 0x886B700B;
inline constexpr ZARO_STATUS ZARO_BUFFER_ALLOCATION_FAILED = 0xC86B7012;
inline constexpr ZARO_STATUS ZARO_NO_COMMON_LINK_SPEED = 0xC86B701F;
inline constexpr ZARO_STATUS ZARO_HW_CONFIGURATION_FAILURE = 0xC86B7024;
inline constexpr ZARO_STATUS ZARO_INTERRUPT_TEST_FAILED = 0xC86B8002;

// The command frame's packet-count code (8-byte count as data).
inline constexpr u32 ZARO_COMMAND_PACKET_COUNT = 5;
// Bytes of the statistics record the get-statistics command answers with.
inline constexpr u32 ZARO_IEEE_STATISTICS_SIZE = 48;

// How long the counted transmitter waits for the receiver's count frame.
inline constexpr u32 ZARO_COUNT_FRAME_TIMEOUT_MS = 60000;

// ---- Sender and responder ----

ZARO_STATUS _ZaroSearchForResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    u8* Destination, u8* ResponderAddress, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroTransmitToResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     u8* ResponderAddress, u32 Unused, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDetermineSenderResults(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroGenericTestSender(ADAPTER_NODE* Node, u32 PacketCount,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop);
ZARO_STATUS _ZaroRespondToSender(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Unused,
                                 ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
BOOLEAN _ZaroRelinkBothAdapters(ADAPTER_NODE* Node, ADAPTER_NODE* Peer, NAL_LINK_SETTINGS* Settings,
                                ZARO_EVENT* Stop);

// ---- Time sync ----

// The time-sync test record: a traffic record followed by the exchange's
// settings, time stamps and counters.
struct _ZARO_TIMESYNC_PARAMETERS {
  ZARO_TXRX_PARAMETERS TxRx;
  u32 TimesyncMode;  // 0 master, else slave
  u8 Reserved1[4];
  NAL_TIME_VALUE ClockPeriod;
  NAL_TIME_VALUE SdpPeriod;
  u8 SdpEnabled;  // 1: re-arm the target time on every pass and before each Sync or Delay_Req
  u8 Reserved2[7];
  NAL_TIME_VALUE SyncInterval;
  u32 AdjustmentBufferSize;
  u8 Reserved3;
  u8 NoClockAdjust;
  u8 Reserved4[2];
  u64 CurrentClock;
  u64 TxTimestamp;
  u64 RxTimestamp;
  s64 MeanPathDelay;
  u64 SyncSent;
  u64 FollowUpSent;
  u64 DelayReqSent;
  u64 DelayRespSent;
  u64 SyncReceived;
  u64 FollowUpReceived;
  u64 DelayReqReceived;
  u64 DelayRespReceived;
  u64 T1;
  u64 T2;
  u64 T3;
  u64 T4;
  u16 SequenceId;
  u8 Reserved5[2];
  // AdjustmentBufferSize entries, allocated by every run of the slave test
  // (what the record held before is not looked at); the caller frees it.
  struct _ZARO_TIMESYNC_ADJUSTMENT* AdjustmentBuffer;
  u32 AdjustmentCount;
};

typedef struct _ZARO_TIMESYNC_ADJUSTMENT {
  s64 Offset;
  u64 T1;
} ZARO_TIMESYNC_ADJUSTMENT;
static_assert(sizeof(ZARO_TIMESYNC_ADJUSTMENT) == 16);

inline constexpr u8 ZARO_PTP_SYNC = 0;
inline constexpr u8 ZARO_PTP_DELAY_REQ = 1;
inline constexpr u8 ZARO_PTP_FOLLOW_UP = 8;
inline constexpr u8 ZARO_PTP_DELAY_RESP = 9;

ZARO_STATUS _ZaroSendTimesyncPacket(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                    u8 MessageType, u16 SequenceId, u64 Timestamp);
ZARO_STATUS _ZaroGenericTestTimesyncMasterMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                               ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericTestTimesyncSlaveMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                              ZARO_EVENT* Stop);

// ---- Multi-adapter ----

ZARO_STATUS _ZaroGenericMultipleAdapterTxRx(ZARO_TXRX_PARAMETERS* Params, u16 DataLength, u8* Data,
                                            ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGenericMultiTransmitAndReceiveLockStep(ZARO_TXRX_PARAMETERS* Params,
                                                        ZARO_EVENT* Stop);

// ---- Checksum, VLAN, pools, DCE ----

ZARO_STATUS _ZaroGenericTestTxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestRxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestVlan(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                 NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestVlanEnabledOnly(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroSetupQuepartPools(ADAPTER_NODE* Node, u8* BaseAddress, u32 PoolCount, u8 Enable);
ZARO_STATUS _ZaroGenericSetupQuepartForTest(ADAPTER_NODE* Node, u32* PoolCount, u32* Pools,
                                            u32* QueuesPerPool, u8* QueueIndexScaled, u8 Enable);
ZARO_STATUS _ZaroGenericTestQuepart(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestDce(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// ---- MSI and MSI-X ----

ZARO_STATUS _ZaroGenericTestMsiInterrupt(ADAPTER_NODE* Node, u32 IcrOffset, u32 IcsOffset,
                                         u32 ImcOffset, u32 ImsOffset, u8 CauseEnabled[32]);
// UseMsi 1 selects MSI, 0 MSI-X; Enable 1 switches on, any other value
// restores the saved Message Control dwords.
ZARO_STATUS _ZaroSetPciMsiMode(ADAPTER_NODE* Node, u8 UseMsi, u8 Enable, u32* SavedMsi,
                               u32* SavedMsix);
// The MSI capability's address and data dwords as a test found them, before
// it aimed the message at the node's test page.
struct ZARO_MSI_TARGET {
  u32 Index;  // the capability's dword index
  u32 Saved[3];
};
// Saves the capability's address (low, high) and data dwords at Location and
// writes the test page's address and Data in their place.
void _ZaroAimMsiAtTestPage(ADAPTER_NODE* Node, NAL_DEVICE_LOCATION Location, u32 Data,
                           ZARO_MSI_TARGET* Target);
// Writes the saved dwords back.
void _ZaroRestoreMsiTarget(NAL_DEVICE_LOCATION Location, const ZARO_MSI_TARGET* Target);
// Setup 1 saves the table (16 bytes per vector) and aims every vector at its
// slot of the test page; any other value writes the saved table back.
void _ZaroSetupMsixTableForTest(ADAPTER_NODE* Node, u32* SavedTable, u8 Setup);

// ---- IPsec and Macshield ----

ZARO_STATUS _ZaroGenericTestMacshield(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestIpSec(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestIpSecTso(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// ---- PHY registers and cable ----

ZARO_STATUS _ZaroGenericTestPhyRegisters(ADAPTER_NODE* Node, ZARO_REGISTER_TEST_ENTRY* Rows,
                                         u32 Count, ZARO_EVENT* StopFlag);
// Distances[0..3]: worst-reflection distances of pairs D, C, B, A in metres.
BOOLEAN _ZaroRunCableDiagnosticsAq(ADAPTER_NODE* Node, u32 Distances[4], u8* CableGood);

// ---- Shared by the feature tests ----

// The family's default test settings with loopback off, handed to the link
// reset: how the feature tests leave the link.
void _ZaroRestoreDefaultLink(ADAPTER_NODE* Node);

// ---- Receive filters, offload features of the later families, power ----

inline constexpr ZARO_STATUS ZARO_TRANSMIT_FAILED = 0xC86B700C;
inline constexpr ZARO_STATUS ZARO_UNEXPECTED_PACKETS = 0xC86B7022;
inline constexpr ZARO_STATUS ZARO_NOT_COALESCED = 0xC86B7023;
inline constexpr ZARO_STATUS ZARO_TIMESTAMP_CHECK_FAILED = 0xC86B8017;
inline constexpr ZARO_STATUS ZARO_WAKE_UP_CAUSE_UNEXPECTED = 0xC86B8020;
inline constexpr ZARO_STATUS ZARO_NO_LOW_POWER_IDLE = 0xC86B8022;
inline constexpr ZARO_STATUS ZARO_FLASH_SECURITY_FAILED = 0xC86B8029;

// Congestion notification: frames of EtherType 0x8886 through EtherType
// filter FilterIndex on every receive queue; the CM tag on transmit.
ZARO_STATUS _ZaroGenericTestBcnRx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  u32 FilterIndex, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestBcnTx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// Station addresses and promiscuous modes; five-tuple and Streamsort
// steering. StopFlag of the receive-address test is not read.
ZARO_STATUS _ZaroGenericTestRxFilters(ADAPTER_NODE* Node, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestTupleFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestStreamsort(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroSetupStreamsortFilters(ADAPTER_NODE* Node, NAL_STREAMSORT_FILTER_CONFIG* Config);

// Receive-side coalescing.
ZARO_STATUS _ZaroGenericTestRsc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// SR-IOV: two virtual functions, their traffic, the mailbox and a frame
// between them.
ZARO_STATUS _ZaroGenericTestIov(ADAPTER_NODE* Node, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroTestIovMailbox(ADAPTER_NODE* PfNode, ADAPTER_NODE* VfNode, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroTestIovTwoVfTxRx(ADAPTER_NODE* Vf1, ADAPTER_NODE* Vf2, ZARO_EVENT* StopFlag);

// Receive-side scaling over the table of test flows.
inline constexpr u32 ZARO_RSS_TEST_VECTORS = 88;
extern const ZARO_RSS_TEST_VECTOR kZaroRssTestVectors[ZARO_RSS_TEST_VECTORS];
ZARO_STATUS _ZaroGenericTestRssOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// FCoE CRC insertion and receive redirection.
ZARO_STATUS _ZaroGenericTestFcoeTxRxFeatures(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                             NAL_LINK_SETTINGS* LinkSettings,
                                             ZARO_EVENT* StopFlag);

// NVGRE and VXLAN steering and inner checksum offloads.
ZARO_STATUS _ZaroGenericTestNvgreFiltering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestVxlanFiltering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestNvgreOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestVxlanOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// SCTP CRC insertion on transmit and its check on receive (family slot 13
// judges).
ZARO_STATUS _ZaroGenericTestSctpTxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestSctpRxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
// The families' SCTP verdicts on one received frame (their slot-13
// routines), 0 or 0x486B701A: the transmit check of the CRC the adapter
// inserted (its four bytes at CrcField, most significant first), which
// passes when it is the expected one and the frame's CRC-error bit is
// clear; the receive check of the CRC-error bit by pass (0: a good frame,
// clear; 1: a corrupted one, set).
ZARO_STATUS _ZaroJudgeSctpTxCrc(const u8* CrcField, BOOLEAN CrcError, u32 ExpectedCrc);
ZARO_STATUS _ZaroJudgeSctpRxCrcError(BOOLEAN CrcError, u32 Pass);

// Wake-up causes of three frames; time stamps of 256 frames.
ZARO_STATUS ZaroTestWakeUpFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);
ZARO_STATUS _ZaroGenericTestTimesyncSupport(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag);

// Energy Efficient Ethernet in PHY loopback (LinkSettings may be NULL) and
// the flash programming mode.
typedef struct _ZARO_EEE_CALLBACK_CONTEXT {
  ADAPTER_NODE* Node;
  ZARO_EVENT* StopFlag;
  ZARO_STATUS* Status;
  u32 Reserved;
  u64 Elapsed;  // milliseconds of traffic, in callback periods
  u8 Stopped;   // 1 once the callback has stopped the traffic
} ZARO_EEE_CALLBACK_CONTEXT;
ZARO_STATUS ZaroGenericTestEee(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* StopFlag);
void ZaroEeeTestCallback(void* Context);  // ZARO_EEE_CALLBACK_CONTEXT
ZARO_STATUS ZaroGenericTestFlashSecurity(ADAPTER_NODE* Node);

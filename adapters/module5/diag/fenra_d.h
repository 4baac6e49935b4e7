// The Fenra family's diagnostic test set: the routines the installer puts
// in an adapter node's family test table, the routines of the set that fill
// no slot, and the helpers the set's files share.
#pragma once

#include "fenra_i.h"
#include "nalapi.h"
#include "naldevids.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarofeatures.h"
#include "zarotxrx.h"

// ---- Status codes of the test set ----

inline constexpr ZARO_STATUS ZARO_FENRA_NOT_ENOUGH_SPACE = 0xC86A0002;
inline constexpr ZARO_STATUS ZARO_FENRA_NOT_IMPLEMENTED = 0xC86A0003;
inline constexpr ZARO_STATUS ZARO_FENRA_AQ_COMMAND_FAILED = 0xC86A0A02;
inline constexpr ZARO_STATUS ZARO_FENRA_INVALID_HANDLE = 0xC86A2001;
inline constexpr ZARO_STATUS ZARO_FENRA_NO_LINK = 0xC86A2008;
inline constexpr ZARO_STATUS ZARO_FENRA_NO_MEMORY = 0xC86A2013;
inline constexpr ZARO_STATUS ZARO_FENRA_FEATURE_NOT_SUPPORTED = 0xC86A2026;
inline constexpr ZARO_STATUS ZARO_FENRA_TEST_CANCELLED = 0x486B6004;
inline constexpr ZARO_STATUS ZARO_FENRA_INIT_FAILED = 0xC86B6009;
inline constexpr ZARO_STATUS ZARO_FENRA_CABLE_DIAGNOSTIC_FAILED = 0xC86B6010;
inline constexpr ZARO_STATUS ZARO_FENRA_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_FENRA_PACKET_FAILED_VALIDATION = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_FENRA_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_FENRA_WRONG_VLAN_TAG = 0x486B7020;
inline constexpr ZARO_STATUS ZARO_FENRA_UNEXPECTED_PACKET = 0xC86B7022;
inline constexpr ZARO_STATUS ZARO_FENRA_HW_CONFIGURATION_FAILED = 0xC86B7024;
inline constexpr ZARO_STATUS ZARO_FENRA_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_FENRA_INTERRUPT_TEST_FAILED = 0xC86B8002;
inline constexpr ZARO_STATUS ZARO_FENRA_EEPROM_TEST_FAILED = 0xC86B8006;
inline constexpr ZARO_STATUS ZARO_FENRA_FIFO_TEST_FAILED = 0xC86B8009;
inline constexpr ZARO_STATUS ZARO_FENRA_FLASH_TEST_FAILED = 0xC86B8015;
inline constexpr ZARO_STATUS ZARO_FENRA_WAKE_UP_FAILED = 0xC86B8020;
inline constexpr ZARO_STATUS ZARO_FENRA_ALARM_TEST_FAILED = 0xC86B8021;
inline constexpr ZARO_STATUS ZARO_FENRA_IOV_TEST_FAILED = 0xC86B8031;
inline constexpr ZARO_STATUS ZARO_FENRA_AUTOLOAD_FAILED = 0xC86B8032;

// Debug print categories.
inline constexpr u32 ZARO_FENRA_DEBUG_ENTRY = 0x10000;
inline constexpr u32 ZARO_FENRA_DEBUG = 0x100000;
inline constexpr u32 ZARO_FENRA_DEBUG_FAIL = 0x800000;
inline constexpr u32 ZARO_FENRA_DEBUG_ERROR = 0x900000;

// The module's statistics block as NalGetAdapterStatistics copies it:
// 104 u64 counters.
inline constexpr u32 ZARO_FENRA_STATISTICS_SIZE = 832;
inline constexpr u32 ZARO_FENRA_STATISTICS_COUNTERS = ZARO_FENRA_STATISTICS_SIZE / 8;

// Loopback modes of NAL_LINK_SETTINGS as the set names them.
inline constexpr u32 ZARO_FENRA_LOOPBACK_NONE = 0;
inline constexpr u32 ZARO_FENRA_LOOPBACK_MAC = 1;
inline constexpr u32 ZARO_FENRA_LOOPBACK_PHY = 2;
inline constexpr u32 ZARO_FENRA_LOOPBACK_EXTERNAL = 4;
inline constexpr u32 ZARO_FENRA_LOOPBACK_SWITCH = 6;
inline constexpr u32 ZARO_FENRA_LOOPBACK_PCS_PHY = 7;

// Bit 28 of the node's init flags: a driverless open that still offers
// the tests.
inline constexpr u32 ZARO_FENRA_INIT_DRIVERLESS_TESTS = 0x10000000;

// The family wait for link's time-outs (ms).
inline constexpr u32 ZARO_FENRA_LINK_WAIT_MS = 20000;
inline constexpr u32 ZARO_FENRA_LONG_LINK_WAIT_MS = 120000;

// The seven counters of the statistics summary.
typedef struct _ZARO_FENRA_STATISTICS_SUMMARY {
  u64 Counter[7];
} ZARO_FENRA_STATISTICS_SUMMARY;

// A 16-byte receive descriptor as the SCTP CRC check takes it (its four
// dwords in the order the slot hands them).
typedef struct _ZARO_FENRA_RX_DESCRIPTOR {
  u32 Word[4];
} ZARO_FENRA_RX_DESCRIPTOR;

// ---- Device groups (on the adapter's PCI device ID) ----

bool _ZaroFenraIsQeltPhyDevice(u16 DeviceId);
bool _ZaroFenraIsAquantiaPhyDevice(u16 DeviceId);  // FenraA and FenraB
bool _ZaroFenraIsFenraAAquantiaPhyDevice(u16 DeviceId);
bool _ZaroFenraIsPhyLoopbackDevice(u16 DeviceId);
bool _ZaroFenraIsPcsLoopbackDevice(u16 DeviceId);
bool _ZaroFenraIsNoExternalLoopbackDevice(u16 DeviceId);
bool _ZaroFenraIsLongLinkWaitDevice(u16 DeviceId);

// ---- Small helpers shared by the set's files ----

NAL_FENRA_ADAPTER_INTERFACE* _ZaroFenraInterface(ADAPTER_NODE* Node);
struct fenra_hw* _ZaroFenraHw(ADAPTER_NODE* Node);
u16 _ZaroFenraDeviceId(ADAPTER_NODE* Node);
inline constexpr auto& _ZaroFenraMacType = _ZaroNodeMacType;
inline constexpr auto& _ZaroFenraReadRegister = _ZaroNodeReadRegister;
inline constexpr auto& _ZaroFenraWriteRegister = _ZaroNodeWriteRegister;

// ---- Installer and its small routines ----

ZARO_STATUS _ZaroFenraInstallTests(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
ZARO_STATUS _ZaroFenraSetDefaultLoopbackMode(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroFenraAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraGetTransmittedBytes(ADAPTER_NODE* Node, u64* Value);
ZARO_STATUS _ZaroFenraGetReceivedBytes(ADAPTER_NODE* Node, u64* Value);
ZARO_STATUS _ZaroFenraCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
// Record: ZARO_FENRA_STATISTICS_SUMMARY.
ZARO_STATUS _ZaroFenraGetStatisticsSummary(ADAPTER_NODE* Node, void* Record);
// TRUE when link was seen (or the link is ignored).
BOOLEAN _ZaroFenraWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs, u8 IgnoreLink);
ZARO_STATUS _ZaroFenraNotImplemented(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestIov(ADAPTER_NODE* Node, u32 Unused);

// ---- EEPROM, register and PHY-register tests (fenra_d_regs.cpp) ----

ZARO_STATUS _ZaroFenraTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraTestRegisters(ADAPTER_NODE* Node, u32* Result, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestRegistersViaAq(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraTestPhyRegisters(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
void _ZaroFenraSetPhyRegisterTestEntry(u16 Device, u16 Register, u16 Expected, u16 Mask,
                                       u16 WriteValue, u8 WriteFirst,
                                       ZARO_REGISTER_TEST_ENTRY* Entry);

// ---- NVM autoload and shadow RAM (fenra_d_nvm.cpp) ----

ZARO_STATUS _ZaroFenraTestShadowRam(ADAPTER_NODE* Node);
// Fills no slot.
ZARO_STATUS _ZaroFenraTestResetAndCheckNvmAutoLoad(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraVerifyNvmAutoLoad(NAL_ADAPTER_HANDLE Handle, u32 ResetType);
ZARO_STATUS _ZaroFenraVerifyNvmAutoLoadModule(NAL_ADAPTER_HANDLE Handle, u16 PointerWord);

// ---- Interrupts (fenra_d_intr.cpp) ----

ZARO_STATUS _ZaroFenraTestAdapterInterrupt(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraTestAdapterMsiXInterrupts(ADAPTER_NODE* Node);

// ---- Loopback tests (fenra_d_loop.cpp) ----

// The loopback core, also slot 0 through _ZaroFamilyLoopbackSlot.
ZARO_STATUS _ZaroFenraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                  NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                                  u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                      NAL_LINK_SETTINGS* LinkSettings,
                                                      u16 DataLength, u8* Data, ZARO_EVENT* Stop,
                                                      u32 LoopbackMode);
ZARO_STATUS _ZaroFenraTestSwitchLoopback(ADAPTER_NODE* Node,
                                                            ZARO_TXRX_PARAMETERS* Params,
                                                            NAL_LINK_SETTINGS* LinkSettings,
                                                            u16 DataLength, u8* Data,
                                                            ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestMacLoopback(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         NAL_LINK_SETTINGS* LinkSettings,
                                                         u16 DataLength, u8* Data,
                                                         ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestPhyLoopback(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         NAL_LINK_SETTINGS* LinkSettings,
                                                         u16 DataLength, u8* Data,
                                                         ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestPcsPhyLoopback(ADAPTER_NODE* Node,
                                                            ZARO_TXRX_PARAMETERS* Params,
                                                            NAL_LINK_SETTINGS* LinkSettings,
                                                            u16 DataLength, u8* Data,
                                                            ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestTransceiverLoopback(ADAPTER_NODE* Node,
                                                                 ZARO_TXRX_PARAMETERS* Params,
                                                                 NAL_LINK_SETTINGS* LinkSettings,
                                                                 u16 DataLength, u8* Data,
                                                                 ZARO_EVENT* Stop);
// Phy: 1 for the PHY loopback test, 0 for the MAC loopback test.
ZARO_STATUS _ZaroFenraPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Phy,
                                                                   ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraPreconfiguredLoopbackTsoTest(ADAPTER_NODE* Node, u8 Phy,
                                                                      ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node,
                                                                          u8 Phy, u8 Tso,
                                                                          ZARO_EVENT* Stop);

// ---- External loopback (fenra_d_extlb.cpp) ----

// Counts: one u32 per speed; Message: the caller's 80-character buffer or
// null.
ZARO_STATUS _ZaroFenraExternalLoopbackTest(ADAPTER_NODE* Node, void* Counts,
                                                              char* Message, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraExternalLoopbackAtSpeed(ADAPTER_NODE* Node, u32 SpeedBit,
                                                                 u32 PacketCount, char* Message,
                                                                 ZARO_EVENT* Stop);

// ---- Lock-step transmit and receive (fenra_d_lockstep.cpp; fills no slot) ----

ZARO_STATUS _ZaroFenraTestTransmitAndReceiveLockStep(
    ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* DestinationAddress, u16 DataLength,
    u8* Data, ZARO_EVENT* Stop);

// ---- Filter and offload helpers (fenra_d_filters.cpp) ----

ZARO_STATUS _ZaroFenraCheckSctpCrc(ADAPTER_NODE* Node,
                                                      ZARO_FENRA_RX_DESCRIPTOR Descriptor,
                                                      u32 ExpectedCrc, u8* Frame, u8 Pass);
ZARO_STATUS _ZaroFenraCheckIpv4RxChecksum(ADAPTER_NODE* Node,
                                                             ZARO_TXRX_PARAMETERS* Params,
                                                             u32 Unused, u8* ChecksumGood);
ZARO_STATUS _ZaroFenraConfigureFiltersForTunneledPackets(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraRemoveFiltersForTunneledPackets(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraSetupQuepartForTest(ADAPTER_NODE* Node, u32* Pools,
                                                             u32* MacAddresses,
                                                             u32* QueuesPerPool,
                                                             u8* QueueByPool, u8 SetUp);
ZARO_STATUS _ZaroFenraTestWakeUpFilters(ADAPTER_NODE* Node,
                                                           ZARO_TXRX_PARAMETERS* Params,
                                                           NAL_LINK_SETTINGS* LinkSettings,
                                                           ZARO_EVENT* Stop);
ZARO_STATUS _ZaroFenraTestPortVlan(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                      NAL_LINK_SETTINGS* LinkSettings,
                                                      ZARO_EVENT* Stop);

// ---- Protocol-engine and iWARP loopback tests (fenra_d_pe.cpp) ----

ZARO_STATUS _ZaroFenraPreconfiguredPeBasicTest(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraPreconfiguredIwarpLoopbackTest(ADAPTER_NODE* Node);

// ---- Virtual-function tests (fenra_d_vf.cpp) ----

ZARO_STATUS _ZaroFenraTestIovMailbox(ADAPTER_NODE* Node, u32 Unused);
// Fills no slot.
ZARO_STATUS _ZaroFenraTestVfToVfCommunication(ADAPTER_NODE* Node,
                                                                 ZARO_EVENT* Stop);

// ---- Admin queue and backpressure (fenra_d_aq.cpp), cable and PHY temperature
// (fenra_d_phy.cpp) ----

// Fills no slot.
ZARO_STATUS _ZaroFenraTestAdminQueue(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraGetCableQualityAq(ADAPTER_NODE* Node, u32* CableStatus,
                                                           ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroFenraTestPhyTemperatureAlarm(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroFenraTestBackpressure(ADAPTER_NODE* Node);

// ---- Interrupt and external-loopback helpers ----

inline constexpr ZARO_STATUS ZARO_FENRA_INVALID_PARAMETER = 1;
inline constexpr ZARO_STATUS ZARO_FENRA_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;

// The dynamic control of MSI-X vector v: PFINT_DYN_CTL0 (0x38480) for
// vector 0, 0x34800 + 4 x (v - 1) for the others; 5 (enable and software
// interrupt) triggers it and the hardware clears it.
u32 _ZaroFenraVectorControlRegister(u32 Vector);

// The caller's message buffer of the external loopback (characters).
inline constexpr u32 ZARO_FENRA_MESSAGE_SIZE = 80;
// The speed bit of the external loopback in Mb/s (0 for no known bit).
u32 _ZaroFenraSpeedBitToMbps(u32 SpeedBit);

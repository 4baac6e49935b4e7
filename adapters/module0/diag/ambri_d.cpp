// The Ambri test-set installer, the loopback adapters it installs and the
// small accessors the test set's files share.
#include "ambri_d.h"

#include "ambri_i_priv.h"
#include "naldebug.h"
#include "nalos.h"

// Module routines that come with the Ambri module's later areas. Referenced
// weakly: until a routine is linked the test set answers as the module would
// without it.
NAL_STATUS _NalAmbriHostInterfaceCommand(NAL_ADAPTER_STRUCTURE* Adapter, u8 Command)
    __attribute__((weak));
BOOLEAN _NalAmbriIsNvmInFlash(NAL_ADAPTER_STRUCTURE* Adapter) __attribute__((weak));
BOOLEAN _NalAmbriHasSfpModule(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalAmbriWriteMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value)
    __attribute__((weak));
NAL_STATUS _NalAmbriReadMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value)
    __attribute__((weak));

// Library routines installed by role; referenced weakly so that a slot stays
// empty while its routine is not part of the library.
ZARO_STATUS _ZaroGenericTestLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* Reserved, u8* Destination, u16 DataLength,
                                     u8* Data, ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* Reserved, u16 DataLength, u8* Data,
                                    ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTransmitAndReceiveSamePacket(ADAPTER_NODE* Node,
                                                     ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                                                     u16 DataLength, u8* Data, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTransmitSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           u8* Destination, u16 DataLength, u8* Data,
                                           ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTimesyncMasterMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                               ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTimesyncSlaveMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                              ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestRxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestVlan(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                 NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestVlanEnabledOnly(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestQuepart(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestDce(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestMacshield(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestIpSec(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestIpSecTso(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestBcnTx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTimesyncSupport(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS ZaroTestWakeUpFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestRxFilters(ADAPTER_NODE* Node, ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS ZaroGenericTestFlashSecurity(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestRssOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS ZaroGenericTestEee(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestBcnRx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 FilterIndex,
                                  ZARO_EVENT* Stop) __attribute__((weak));
ZARO_STATUS _ZaroGenericTestSctpTxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestSctpRxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));
ZARO_STATUS _ZaroGenericTestTupleFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop)
    __attribute__((weak));

// ---- Shared accessors ----

struct ambr_hw* _ZaroAmbriHw(ADAPTER_NODE* Node) {
  return static_cast<struct ambr_hw*>(NalGetHwStructurePtr(Node->AdapterHandle));
}

u32 _ZaroAmbriPhyType(ADAPTER_NODE* Node) {
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  return hw != nullptr ? static_cast<u32>(hw->phy.type) : 0;
}

u8 _ZaroAmbriPciRevision(ADAPTER_NODE* Node) {
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  return hw != nullptr ? hw->revision_id : 0;
}

u16 _ZaroAmbriPciDeviceId(ADAPTER_NODE* Node) {
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  return hw != nullptr ? hw->device_id : 0;
}

// The hardware record carries no flag for the six special devices yet; no
// adapter counts as one until it does.
BOOLEAN _ZaroAmbriIsSpecialDevice(ADAPTER_NODE*) {
  return FALSE;
}

NAL_STATUS _ZaroAmbriInitPhyParams(ADAPTER_NODE* Node) {
  return _NalAmbriInitPhyParams(Node->AdapterHandle);
}

NAL_STATUS _ZaroAmbriHostInterfaceCommand(ADAPTER_NODE* Node, u8 Command) {
  if (_NalAmbriHostInterfaceCommand == nullptr) return ZARO_AMBRI_HOST_INTERFACE_FAILED;
  return _NalAmbriHostInterfaceCommand(_NalHandleToStructurePtr(Node->AdapterHandle), Command);
}

BOOLEAN _ZaroAmbriIsNvmInFlash(ADAPTER_NODE* Node) {
  if (_NalAmbriIsNvmInFlash != nullptr)
    return _NalAmbriIsNvmInFlash(_NalHandleToStructurePtr(Node->AdapterHandle));
  const NAL_MAC_TYPE mac = _ZaroAmbriMacType(Node);
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  return (mac == NAL_AMBRIK || mac == NAL_AMBRIL) && hw != nullptr &&
         hw->nvm.type == ambr_nvm_flash_hw;
}

void _ZaroAmbriSetPba(ADAPTER_NODE* Node, u32 Mode) {
  _NalAmbriSetPba(Node->AdapterHandle, Mode);
}

u32 _ZaroAmbriGetLinkCapabilities(ADAPTER_NODE* Node) {
  u32 speeds = 0x2F;
  _NalAmbriGetLinkCapabilities(Node->AdapterHandle, &speeds);
  return speeds;
}

BOOLEAN _ZaroAmbriHasSfpModule(ADAPTER_NODE* Node) {
  return _NalAmbriHasSfpModule != nullptr ? _NalAmbriHasSfpModule(Node->AdapterHandle) : FALSE;
}

void _ZaroAmbriWriteIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (_NalAmbriWriteMacRegisterIndirect != nullptr)
    _NalAmbriWriteMacRegisterIndirect(Handle, Offset, Value);
  else
    NalWriteMacRegister32(Handle, Offset, Value);
}

u32 _ZaroAmbriReadIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  if (_NalAmbriReadMacRegisterIndirect != nullptr)
    _NalAmbriReadMacRegisterIndirect(Handle, Offset, &value);
  else
    NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

// ---- Loopback adapters ----

ZARO_STATUS _ZaroAmbriTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                      ZARO_EVENT* Stop) {
  return _ZaroAmbriTestLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                                NAL_AMBRI_LOOPBACK_MAC);
}

ZARO_STATUS _ZaroAmbriTestPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                      ZARO_EVENT* Stop) {
  return _ZaroAmbriTestLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                                NAL_AMBRI_LOOPBACK_PHY);
}

ZARO_STATUS _ZaroAmbriTestTcvrLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                       ZARO_EVENT* Stop) {
  return _ZaroAmbriTestLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                                NAL_AMBRI_LOOPBACK_TRANSCEIVER);
}

ZARO_STATUS _ZaroAmbriPreconfiguredLoopback(ADAPTER_NODE* Node, u32 Mode, ZARO_EVENT* Stop) {
  return _ZaroAmbriPerformPreconfiguredLoopbackTest(Node, static_cast<u8>(Mode), FALSE, Stop);
}

ZARO_STATUS _ZaroAmbriPreconfiguredExtendedLoopback(ADAPTER_NODE* Node, u32 Mode,
                                                    ZARO_EVENT* Stop) {
  return _ZaroAmbriPerformPreconfiguredLoopbackTest(Node, static_cast<u8>(Mode), TRUE, Stop);
}

namespace {

ZARO_STATUS AmbriFifoTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  return _ZaroGenericFifoTest(&Node->AdapterHandle, Stop);
}

ZARO_STATUS AmbriUpdateThroughput(ADAPTER_NODE* Node) {
  return _ZaroUpdateThroughputStatistics(Node);
}

ZARO_STATUS AmbriSetLoopbackSpeed(ADAPTER_NODE* Node, u32 Speed, ZARO_TXRX_PARAMETERS*) {
  return _ZaroAmbriSetLoopbackSpeed(Node, Speed);
}

ZARO_STATUS AmbriGetIeeeStatistics(ADAPTER_NODE* Node, void* Record) {
  return _ZaroAmbriGetIeeeStatistics(Node, static_cast<u64*>(Record));
}

ZARO_STATUS AmbriOpenHook(ADAPTER_NODE* Node, u32 InitFlags) {
  return _ZaroAmbriSetMediaClass(Node, InitFlags);
}

// The slot's argument is not used: the compare routine sets its own
// broadcast destination.
ZARO_STATUS AmbriContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32,
                                   ZARO_EVENT* Stop) {
  u8 destination[6] = {};
  return _ZaroGenericTestContinuousCompare(Node, Params, destination, Stop);
}

ZARO_STATUS AmbriTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE* VfNode, ZARO_EVENT* Stop) {
  return _ZaroAmbriTestIovMailbox(Node, VfNode, Stop);
}

// The cable-quality and TDR choice fills only the PHY power-down and
// link-disconnect slots here; the cable routines come with the cable set.
void InstallPhyTests(ZARO_FAMILY_TESTS& t) {
  t.ZaroFuncTestPhyPowerDown = _ZaroAmbriTestPhyPowerDown;
  t.ZaroFuncTestPhyLinkDisconnect = _ZaroAmbriTestPhyLinkDisconnect;
}

}  // namespace

ZARO_STATUS _ZaroAmbriInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);

  u32 media = 0xFFFF;
  NAL_INIT_FLAGS init_flags = 0;
  NalGetAdapterInitFlags(handle, &init_flags);
  if (init_flags & NAL_AMBRI_INIT_TXRX) {
    _ZaroAmbriInitPhyParams(Node);
    media = NalGetMediaType(handle);
  }
  const u32 phy = _ZaroAmbriPhyType(Node);

  t.ZaroFuncLoopback = _ZaroAmbriLoopbackSlot;
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroGenericTransmitAndReceiveSamePacket;
  t.ZaroFuncTransmit = _ZaroGenericTransmitSamePacket;
  t.ZaroFuncSetupExternalLoopback = AmbriSetLoopbackSpeed;
  t.ZaroFuncCountTransmittedPacket = _ZaroAmbriCountTransmittedPackets;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroAmbriAllocateStatisticsBuffer;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroAmbriGetDefaultLinkSettings;
  t.ZaroFuncGetStatisticsSummary = AmbriGetIeeeStatistics;
  t.ZaroFuncCheckRxChecksumDescriptor = _ZaroAmbriTestIpv4RxChecksum;
  t.ZaroFuncOpenHook = AmbriOpenHook;
  t.ZaroFuncTestIovMailbox = AmbriTestIovMailbox;
  if (mac >= NAL_AMBRIAA) t.ZaroFuncCheckSctpCrc = _ZaroAmbriTestSctpCrc;
  if (mac == NAL_AMBRIAA || mac == NAL_AMBRIAB)
    t.ZaroFuncSetupTupleFilters = _ZaroAmbriSetupFiveTupleFilter;
  t.ZaroFuncTestLoopback = _ZaroAmbriTestLoopback;
  t.ZaroFuncTestPhyLoopback = _ZaroAmbriTestPhyLoopback;
  if (mac != NAL_AMBRIC) t.ZaroFuncTestMacLoopback = _ZaroAmbriTestMacLoopback;
  if (media != 0)
    t.ZaroFuncTestTcvrLoopback =
        mac == NAL_AMBRIE ? _ZaroAmbriTestPhyLoopback : _ZaroAmbriTestTcvrLoopback;
  t.ZaroFuncTestAdapterRegisters =
      mac >= NAL_AMBRIY ? _ZaroAmbriYTestRegisters : _ZaroAmbriTestRegisters;
  t.ZaroFuncTestAdapterInterrupt = _ZaroAmbriTestInterrupt;
  t.ZaroFuncTestFifo = AmbriFifoTest;
  t.ZaroFuncTestLink = _ZaroGenericTestLink;
  t.ZaroFuncTestTransmit = _ZaroGenericTestTransmit;
  t.ZaroFuncTestReceive = _ZaroGenericTestReceive;
  t.ZaroFuncTestSpeedTransmit = _ZaroGenericTestTransmitPackets;
  t.ZaroFuncTestSpeedReceive = _ZaroGenericTestCountReceivedPackets;
  t.ZaroFuncTestTransmitAndReceive = _ZaroGenericTestTransmitAndReceiveSamePacket;
  t.ZaroFuncTestSender = _ZaroGenericTestSender;
  t.ZaroFuncTestResponder = _ZaroRespondToSender;
  if (mac != NAL_AMBRIAE && !(mac == NAL_AMBRIAD && NalGetFlashProgrammingMode(handle) == 2))
    t.ZaroFuncTestEeprom = _ZaroAmbriTestEeprom;
  if (NalIsOffloadModeSupported(handle, 0x8010000) == TRUE) {
    t.ZaroFuncTestTimesyncMaster = _ZaroGenericTestTimesyncMasterMode;
    t.ZaroFuncTestTimesyncSlave = _ZaroGenericTestTimesyncSlaveMode;
  }
  t.ZaroFuncTestTransmitAndReceiveLockStep = _ZaroGenericTestTransmitAndReceiveLockStep;
  t.ZaroFuncTestContinuousCompare = AmbriContinuousCompare;
  t.ZaroFuncTestFirmwareInterface = _ZaroAmbriTestFirmwareInterface;
  t.ZaroFuncTestRvx = _ZaroAmbriTestRvx;
  t.ZaroFuncGetRvxStatus = _ZaroAmbriGetRvxStatus;
  t.ZaroFuncPreconfiguredLoopbackTest = _ZaroAmbriPreconfiguredLoopback;
  t.ZaroFuncPreconfiguredExtendedLoopbackTest = _ZaroAmbriPreconfiguredExtendedLoopback;
  if (mac >= NAL_AMBRIO) t.ZaroFuncTestAdditional = _ZaroAmbriTestAddressFilters;
  t.ZaroFuncTestTxChecksumOffload = _ZaroGenericTestTxChecksum;
  if (NalAmbriIsChipsetMac(mac))
    t.ZaroFuncTestVlan = _ZaroGenericTestVlanEnabledOnly;
  else if (mac >= NAL_AMBRII)
    t.ZaroFuncTestVlan = _ZaroGenericTestVlan;
  t.ZaroFuncSetupQuepartForTest = _ZaroGenericSetupQuepartForTest;
  if (mac <= NAL_AMBRIAC) t.ZaroFuncTestQuepart = _ZaroGenericTestQuepart;
  t.ZaroFuncTestDce = _ZaroGenericTestDce;
  t.ZaroFuncTestRxChecksumOffload = _ZaroGenericTestRxChecksum;
  t.ZaroFuncTestMacshield = _ZaroGenericTestMacshield;
  t.ZaroFuncTestIpSec = _ZaroGenericTestIpSec;
  t.ZaroFuncTestIpSecTso = _ZaroGenericTestIpSecTso;
  t.ZaroFuncTestBcnRxFilters = _ZaroGenericTestBcnRx;
  t.ZaroFuncTestBcnTx = _ZaroGenericTestBcnTx;
  t.ZaroFuncTestTimesync = _ZaroGenericTestTimesyncSupport;
  if (mac >= NAL_AMBRIAA) {
    t.ZaroFuncTestWakeUpFilters = ZaroTestWakeUpFilters;
    t.ZaroFuncTestSctpTxCrc = _ZaroGenericTestSctpTxCrc;
    t.ZaroFuncTestSctpRxCrc = _ZaroGenericTestSctpRxCrc;
  }
  t.ZaroFuncTestRxFilters = _ZaroGenericTestRxFilters;
  if (mac == NAL_AMBRIAD) t.ZaroFuncTestFlashSecurity = ZaroGenericTestFlashSecurity;
  t.ZaroFuncUpdateThroughput = AmbriUpdateThroughput;
  t.ZaroFuncGetTransmittedByteCount = _ZaroAmbriGetTransmittedOctets;
  t.ZaroFuncGetReceivedByteCount = _ZaroAmbriGetReceivedOctets;
  t.ZaroFuncGetSupportedTests = _ZaroAmbriGetSupportedTests;
  t.ZaroFuncTestExternalLoopback =
      mac == NAL_AMBRIAF ? _ZaroAmbriAFTestExternalLoopback : _ZaroAmbriTestExternalLoopback;
  if (mac == NAL_AMBRIAA || mac == NAL_AMBRIAB)
    t.ZaroFuncTestTupleFilters = _ZaroGenericTestTupleFilters;
  if (mac >= NAL_AMBRIAA) t.ZaroFuncTestRss = _ZaroGenericTestRssOffload;
  t.ZaroFuncTestMsixInterrupts = _ZaroAmbriTestMsix;
  if (mac == NAL_AMBRIAB || mac == NAL_AMBRIAC)
    t.ZaroFuncTestOverheatingAlarm = _ZaroAmbriTestOverheatingAlarms;
  if (mac >= NAL_AMBRIAB) t.ZaroFuncTestEee = ZaroGenericTestEee;
  if (mac == NAL_AMBRIAD || mac == NAL_AMBRIAF) {
    t.ZaroFuncTestShadowRam = _ZaroAmbriADTestShadowRam;
    t.ZaroFuncTestDmac = _ZaroAmbriADTestDmac;
    t.ZaroFuncTestQav = _ZaroAmbriADQavTestsEngine;
  }
  t.ZaroFuncGetGeneralStatistics = _ZaroAmbriGetStatisticsSummary;

  // Cable cases on copper: the tarn PHYs also get the PHY tests; every
  // other case chooses only cable-quality and TDR routines.
  if (media == 0 && (phy == ambr_phy_tarn_2 || phy == ambr_phy_tarn_3)) InstallPhyTests(t);
  if (phy == ambr_phy_wex) InstallPhyTests(t);
  return 0;
}

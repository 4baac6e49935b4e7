// The Dovra test-set installer and the small accessors the test set's
// files share.
#include "dovra_d.h"

#include "nalos.h"

// ---- Shared accessors ----

struct dovra_hw* _ZaroDovraHw(ADAPTER_NODE* Node) {
  return static_cast<struct dovra_hw*>(NalGetHwStructurePtr(Node->AdapterHandle));
}

u32 _ZaroDovraPhyType(ADAPTER_NODE* Node) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  return hw != nullptr ? hw->phy.type : dovra_phy_unknown;
}

u16 _ZaroDovraDeviceId(ADAPTER_NODE* Node) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  return hw != nullptr ? hw->device_id : 0;
}

BOOLEAN _ZaroDovraIsFpgaPlatform(ADAPTER_NODE* Node) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  return hw != nullptr && hw->mac.emulation_mode ? TRUE : FALSE;
}

u64 _ZaroDovraStatisticsEntry(ADAPTER_NODE* Node, u32 Index) {
  auto* data = static_cast<NAL_DOVRA_PRIVATE_DATA*>(NalGetHwStructurePtr(Node->AdapterHandle));
  return data != nullptr && Index < NAL_DOVRA_STATISTICS_COUNT ? data->Statistics[Index] : 0;
}

namespace {

// Stores a routine the build may lack (a weak reference): its slot then
// stays empty.
template <typename Slot, typename Routine>
void Store(Slot& slot, Routine* routine) {
  if (routine != nullptr) slot = routine;
}

// The custom-blast slot carries the packet file's path as its data pointer.
ZARO_STATUS DovraCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* Destination, u8* Data,
                             ZARO_EVENT* Stop) {
  return _ZaroGenericTestCustomBlast(Node, Params, LinkSettings, Destination,
                                     reinterpret_cast<char*>(Data), Stop);
}

// The continuous-compare slot's argument is not used: the compare routine
// sets its own broadcast destination.
ZARO_STATUS DovraContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32,
                                   ZARO_EVENT* Stop) {
  u8 destination[6] = {};
  return _ZaroGenericTestContinuousCompare(Node, Params, destination, Stop);
}

// The five physical-layer bits that give a serial link its cable-quality
// routine: KR, LR, LRM, SR, SFP+ copper and active direct attach.
constexpr u32 kSerialLinkLayers = 0x800 | 0x10 | 0x20 | 0x40 | 0x8 | 0x2000;

void InstallPhyTypeBranch(ADAPTER_NODE* Node, ZARO_FAMILY_TESTS& t) {
  const u32 phy = _ZaroDovraPhyType(Node);
  switch (phy) {
    case dovra_phy_tn:
    case dovra_phy_aq:
    case dovra_phy_ext_t:
    case dovra_phy_fw:
    case dovra_phy_ext_1g_t:
      if (phy == dovra_phy_tn) Store(t.ZaroFuncGetCableQuality, _ZaroDovraGetCableQuality);
      if (phy == dovra_phy_aq || phy == dovra_phy_ext_t)
        Store(t.ZaroFuncGetCableQuality, _ZaroDovraGetCableQualityAq);
      Store(t.ZaroFuncTestPhyLoopback, _ZaroDovraTestPhyLoopback);
      Store(t.ZaroFuncTestFamilyHardware, _ZaroDovraTestOverheatingAlarm);
      break;
    default: {
      u64 layers = 0;
      NalGetSupportedPhysicalLayer(Node->AdapterHandle, &layers);
      if (static_cast<u32>(layers) & kSerialLinkLayers)
        Store(t.ZaroFuncGetCableQuality, _ZaroDovraGetCableQualitySerialLink);
      break;
    }
  }
}

}  // namespace

ZARO_STATUS _ZaroDovraInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);

  // The transmit/receive engine, throughput, EEPROM, interrupts, loopbacks,
  // link and FIFO: every model.
  t.ZaroFuncTestTransmit = _ZaroGenericTestTransmit;
  t.ZaroFuncTestCustomBlast = DovraCustomBlast;
  t.ZaroFuncTestReceive = _ZaroGenericTestReceive;
  t.ZaroFuncTestSpeedTransmit = _ZaroGenericTestTransmitPackets;
  t.ZaroFuncTestSpeedReceive = _ZaroGenericTestCountReceivedPackets;
  t.ZaroFuncTestTransmitAndReceive = _ZaroGenericTestTransmitAndReceiveSamePacket;
  t.ZaroFuncTestSender = _ZaroGenericTestSender;
  t.ZaroFuncTestResponder = _ZaroRespondToSender;
  t.ZaroFuncUpdateThroughput = _ZaroUpdateThroughputStatistics;
  t.ZaroFuncGetTransmittedByteCount = _ZaroDovraGetFirstRateCounter;
  t.ZaroFuncGetReceivedByteCount = _ZaroDovraGetSecondRateCounter;
  Store(t.ZaroFuncTestEeprom, _ZaroDovraTestEeprom);
  Store(t.ZaroFuncTestAdapterInterrupt, _ZaroDovraTestAdapterInterrupt);
  Store(t.ZaroFuncTestMsixInterrupts, _ZaroDovraTestAdapterMsiXInterrupts);
  t.ZaroFuncOpenHook = _ZaroDovraInitializeMediaClass;
  t.ZaroFuncTestTransmitAndReceiveLockStep = _ZaroGenericTestTransmitAndReceiveLockStep;
  t.ZaroFuncTestContinuousCompare = DovraContinuousCompare;
  t.ZaroFuncGetSupportedTests = _ZaroDovraGetSupportedTests;
  Store(t.ZaroFuncTestMacLoopback, _ZaroDovraTestMacLoopback);
  Store(t.ZaroFuncTestLoopback, _ZaroDovraLoopbackWithMode);
  Store(t.ZaroFuncTestTcvrLoopback, _ZaroDovraTestTcvrLoopback);
  t.ZaroFuncTestLink = _ZaroGenericTestLink;
  Store(t.ZaroFuncTestFifo, _ZaroDovraTestFifo);
  Store(t.ZaroFuncPreconfiguredLoopbackTest, _ZaroDovraPreconfiguredLoopback);
  Store(t.ZaroFuncPreconfiguredExtendedLoopbackTest, _ZaroDovraPreconfiguredLoopbackWithTso);
  Store(t.ZaroFuncTestExternalLoopback, _ZaroDovraExternalLoopbackTest);

  if (NalIsOffloadModeSupported(handle, 0x8010000) == TRUE) {
    t.ZaroFuncTestTimesyncMaster = _ZaroGenericTestTimesyncMasterMode;
    t.ZaroFuncTestTimesyncSlave = _ZaroGenericTestTimesyncSlaveMode;
  }

  // Register test, DCE and receive queues by model.
  if (mac < NAL_DOVRAB) {
    Store(t.ZaroFuncTestAdapterRegisters, _ZaroDovraTestAdapterRegistersA);
    t.ZaroFuncTestDce = _ZaroGenericTestDce;
    Store(t.ZaroFuncTestRxQueues, _ZaroDovraTestMultipleRxQueuesA);
  } else {
    if (mac == NAL_DOVRAB) {
      Store(t.ZaroFuncTestAdapterRegisters, _ZaroDovraTestAdapterRegistersB);
    } else {
      Store(t.ZaroFuncTestAdapterRegisters, _ZaroDovraTestAdapterRegistersC);
      Store(t.ZaroFuncTestShadowRam, _ZaroDovraTestShadowRam);
    }
    Store(t.ZaroFuncTestDce, _ZaroDovraTestDceArbiter);
    Store(t.ZaroFuncTestRxQueues, _ZaroDovraTestMultipleRxQueues);
  }

  t.ZaroFuncTestTxChecksumOffload = _ZaroGenericTestTxChecksum;
  t.ZaroFuncTestVlan = _ZaroGenericTestVlan;
  t.ZaroFuncTestQuepart = _ZaroGenericTestQuepart;
  t.ZaroFuncTestRxChecksumOffload = _ZaroGenericTestRxChecksum;
  if (mac < NAL_DOVRAD) Store(t.ZaroFuncTestNfs, _ZaroDovraTestNfsPacketType);
  t.ZaroFuncTestRxFilters = _ZaroGenericTestRxFilters;
  Store(t.ZaroFuncTestIovMailbox, _ZaroDovraTestIovMailbox);

  // The PHY-side slots need an adapter opened for traffic on real silicon.
  if ((Node->InitFlags & ZARO_DOVRA_INIT_TXRX) != 0 && _ZaroDovraIsFpgaPlatform(Node) != TRUE)
    InstallPhyTypeBranch(Node, t);

  Store(t.ZaroFuncLoopback, _ZaroDovraLoopbackSlot);
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroGenericTransmitAndReceiveSamePacket;
  t.ZaroFuncTransmit = _ZaroGenericTransmitSamePacket;
  t.ZaroFuncCustomBlastTransmit = _ZaroCustomBlastTransmit;
  t.ZaroFuncCountTransmittedPacket = _ZaroDovraUpdatePacketCounters;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroDovraAllocateStatisticsBuffer;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroDovraGetDefaultLinkSettings;
  t.ZaroFuncGetStatisticsSummary = _ZaroDovraGetHardwareStatistics;
  Store(t.ZaroFuncCheckRxChecksumDescriptor, _ZaroDovraCheckRxIpv4Checksum);
  Store(t.ZaroFuncTestFanFailureAlarm, _ZaroDovraTestFanFailureAlarm);
  Store(t.ZaroFuncCheckSctpCrc, _ZaroDovraCheckSctpCrc);
  t.ZaroFuncSetupQuepartForTest = _ZaroGenericSetupQuepartForTest;

  if (mac >= NAL_DOVRAB) {
    t.ZaroFuncTestTimesync = _ZaroGenericTestTimesyncSupport;
    t.ZaroFuncTestIpSec = _ZaroGenericTestIpSec;
    t.ZaroFuncTestIpSecTso = _ZaroGenericTestIpSecTso;
    t.ZaroFuncTestMacshield = _ZaroGenericTestMacshield;
    t.ZaroFuncTestBcnRxFilters = _ZaroGenericTestBcnRx;
    if (mac < NAL_DOVRAF) t.ZaroFuncTestBcnTx = _ZaroGenericTestBcnTx;
    t.ZaroFuncTestSctpTxCrc = _ZaroGenericTestSctpTxCrc;
    t.ZaroFuncTestSctpRxCrc = _ZaroGenericTestSctpRxCrc;
    t.ZaroFuncTestRsc = _ZaroGenericTestRsc;
    Store(t.ZaroFuncTestFcoeTxCrc, _ZaroDovraTestFcoeTxCrcOffload);
    t.ZaroFuncTestRss = _ZaroGenericTestRssOffload;
    t.ZaroFuncTestFcoe = _ZaroGenericTestFcoeTxRxFeatures;
    t.ZaroFuncTestStreamsort = _ZaroGenericTestStreamsort;
    Store(t.ZaroFuncTestMemoryEcc, _ZaroDovraTestFifoEcc);
    if (mac < NAL_DOVRAD) {
      t.ZaroFuncTestTupleFilters = _ZaroGenericTestTupleFilters;
      Store(t.ZaroFuncSetupTupleFilters, _ZaroDovraSetupTupleFilters);
    }
    if (mac == NAL_DOVRAE) Store(t.ZaroFuncTestNvmAutoload, _ZaroDovraVerifyNvmAutoload);
    t.ZaroFuncTestIov = _ZaroGenericTestIov;
    t.ZaroFuncTestWakeUpFilters = ZaroTestWakeUpFilters;
  }

  if (mac >= NAL_DOVRAD) {
    Store(t.ZaroFuncTestDmac, _ZaroDovraTestDmac);
    t.ZaroFuncTestNvgreFiltering = _ZaroGenericTestNvgreFiltering;
    t.ZaroFuncTestNvgreOffload = _ZaroGenericTestNvgreOffload;
    t.ZaroFuncTestVxlanFiltering = _ZaroGenericTestVxlanFiltering;
    t.ZaroFuncTestVxlanOffload = _ZaroGenericTestVxlanOffload;
    Store(t.ZaroFuncSetCloudFilters, _ZaroDovraSetupCloudFilter);
    t.ZaroFuncTestTimesync = _ZaroDovraTestTimesync;
  }

  Store(t.ZaroFuncTestMemoryShorts, _ZaroDovraTestFifoShorts);
  t.ZaroFuncGetGeneralStatistics = _ZaroDovraGetStatisticsSummary;
  return NAL_SUCCESS;
}

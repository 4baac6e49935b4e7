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

// The custom-blast slot carries the packet file's path as its data pointer.
ZARO_STATUS DovraCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* Destination, u8* Data,
                             ZARO_EVENT* Stop) {
  return _ZaroGenericTestCustomBlast(Node, Params, LinkSettings, Destination,
                                     reinterpret_cast<char*>(Data), Stop);
}

// The five physical-layer bits that give a serial link its cable-quality
// routine: KR, LR, LRM, SR, SFP+ copper and active direct attach.
constexpr u32 kSerialLinkLayers = 0x800 | 0x10 | 0x20 | 0x40 | 0x8 | 0x2000;

void InstallPhyTypeBranch(ADAPTER_NODE* Node, ZARO_FAMILY_TESTS& t) {
  // DovraC and DovraD identify their PHY on its first use, which the open
  // has not made yet: have it identified now, or the branch would judge an
  // unknown PHY and leave the PHY loopback the supported list offers empty.
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  if (hw != nullptr && hw->phy.type == dovra_phy_unknown) (void)dovra_identify_phy(hw);
  const u32 phy = _ZaroDovraPhyType(Node);
  switch (phy) {
    case dovra_phy_tn:
    case dovra_phy_aq:
    case dovra_phy_ext_t:
    case dovra_phy_fw:
    case dovra_phy_ext_1g_t:
      if (phy == dovra_phy_tn) t.ZaroFuncGetCableQuality = _ZaroDovraGetCableQuality;
      if (phy == dovra_phy_aq || phy == dovra_phy_ext_t)
        t.ZaroFuncGetCableQuality = _ZaroDovraGetCableQualityAq;
      t.ZaroFuncTestPhyLoopback = _ZaroDovraTestPhyLoopback;
      t.ZaroFuncTestFamilyHardware = _ZaroDovraTestOverheatingAlarm;
      break;
    default: {
      u64 layers = 0;
      NalGetSupportedPhysicalLayer(Node->AdapterHandle, &layers);
      if (static_cast<u32>(layers) & kSerialLinkLayers)
        t.ZaroFuncGetCableQuality = _ZaroDovraGetCableQualitySerialLink;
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

  u32 generic = ZARO_GENERIC_VLAN | ZARO_GENERIC_QUEPART;
  if (mac < NAL_DOVRAB) generic |= ZARO_GENERIC_DCE;
  if (mac >= NAL_DOVRAB) {
    generic |= ZARO_GENERIC_TIMESYNC | ZARO_GENERIC_IPSEC | ZARO_GENERIC_MACSHIELD |
               ZARO_GENERIC_BCN_RX | ZARO_GENERIC_SCTP | ZARO_GENERIC_RSS | ZARO_GENERIC_WAKE_UP;
    if (mac < NAL_DOVRAF) generic |= ZARO_GENERIC_BCN_TX;
    if (mac < NAL_DOVRAD) generic |= ZARO_GENERIC_TUPLE_FILTERS;
  }
  _ZaroInstallGenericTests(Node, generic);

  // Custom blast, rate counters, EEPROM, interrupts, loopbacks and FIFO:
  // every model.
  t.ZaroFuncTestCustomBlast = DovraCustomBlast;
  t.ZaroFuncGetTransmittedByteCount = _ZaroDovraGetFirstRateCounter;
  t.ZaroFuncGetReceivedByteCount = _ZaroDovraGetSecondRateCounter;
  t.ZaroFuncTestEeprom = _ZaroDovraTestEeprom;
  t.ZaroFuncTestAdapterInterrupt = _ZaroDovraTestAdapterInterrupt;
  t.ZaroFuncTestMsixInterrupts = _ZaroDovraTestAdapterMsiXInterrupts;
  t.ZaroFuncOpenHook = _ZaroDovraInitializeMediaClass;
  t.ZaroFuncGetSupportedTests = _ZaroDovraGetSupportedTests;
  t.ZaroFuncTestMacLoopback = _ZaroDovraTestMacLoopback;
  t.ZaroFuncTestLoopback = _ZaroDovraLoopbackWithMode;
  t.ZaroFuncTestTcvrLoopback = _ZaroDovraTestTcvrLoopback;
  t.ZaroFuncTestFifo = _ZaroDovraTestFifo;
  t.ZaroFuncPreconfiguredLoopbackTest = _ZaroDovraPreconfiguredLoopback;
  t.ZaroFuncPreconfiguredExtendedLoopbackTest = _ZaroDovraPreconfiguredLoopbackWithTso;
  t.ZaroFuncTestExternalLoopback = _ZaroDovraExternalLoopbackTest;

  // Register test, DCE and receive queues by model.
  if (mac < NAL_DOVRAB) {
    t.ZaroFuncTestAdapterRegisters = _ZaroDovraTestAdapterRegistersA;
    t.ZaroFuncTestRxQueues = _ZaroDovraTestMultipleRxQueuesA;
  } else {
    if (mac == NAL_DOVRAB) {
      t.ZaroFuncTestAdapterRegisters = _ZaroDovraTestAdapterRegistersB;
    } else {
      t.ZaroFuncTestAdapterRegisters = _ZaroDovraTestAdapterRegistersC;
      t.ZaroFuncTestShadowRam = _ZaroDovraTestShadowRam;
    }
    t.ZaroFuncTestDce = _ZaroDovraTestDceArbiter;
    t.ZaroFuncTestRxQueues = _ZaroDovraTestMultipleRxQueues;
  }

  if (mac < NAL_DOVRAD) t.ZaroFuncTestNfs = _ZaroDovraTestNfsPacketType;
  t.ZaroFuncTestIovMailbox = _ZaroDovraTestIovMailbox;

  // The PHY-side slots need an adapter opened for traffic on real silicon.
  if ((Node->InitFlags & ZARO_DOVRA_INIT_TXRX) != 0 && _ZaroDovraIsFpgaPlatform(Node) != TRUE)
    InstallPhyTypeBranch(Node, t);

  t.ZaroFuncLoopback = _ZaroDovraLoopbackSlot;
  t.ZaroFuncCustomBlastTransmit = _ZaroCustomBlastTransmit;
  t.ZaroFuncCountTransmittedPacket = _ZaroDovraUpdatePacketCounters;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroDovraAllocateStatisticsBuffer;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroDovraGetDefaultLinkSettings;
  t.ZaroFuncGetStatisticsSummary = _ZaroDovraGetHardwareStatistics;
  t.ZaroFuncCheckRxChecksumDescriptor = _ZaroDovraCheckRxIpv4Checksum;
  t.ZaroFuncTestFanFailureAlarm = _ZaroDovraTestFanFailureAlarm;
  t.ZaroFuncCheckSctpCrc = _ZaroDovraCheckSctpCrc;

  if (mac >= NAL_DOVRAB) {
    t.ZaroFuncTestRsc = _ZaroGenericTestRsc;
    t.ZaroFuncTestFcoeTxCrc = _ZaroDovraTestFcoeTxCrcOffload;
    t.ZaroFuncTestFcoe = _ZaroGenericTestFcoeTxRxFeatures;
    t.ZaroFuncTestStreamsort = _ZaroGenericTestStreamsort;
    t.ZaroFuncTestMemoryEcc = _ZaroDovraTestFifoEcc;
    if (mac < NAL_DOVRAD) t.ZaroFuncSetupTupleFilters = _ZaroDovraSetupTupleFilters;
    if (mac == NAL_DOVRAE) t.ZaroFuncTestNvmAutoload = _ZaroDovraVerifyNvmAutoload;
    t.ZaroFuncTestIov = _ZaroGenericTestIov;
  }

  if (mac >= NAL_DOVRAD) {
    t.ZaroFuncTestDmac = _ZaroDovraTestDmac;
    t.ZaroFuncTestNvgreFiltering = _ZaroGenericTestNvgreFiltering;
    t.ZaroFuncTestNvgreOffload = _ZaroGenericTestNvgreOffload;
    t.ZaroFuncTestVxlanFiltering = _ZaroGenericTestVxlanFiltering;
    t.ZaroFuncTestVxlanOffload = _ZaroGenericTestVxlanOffload;
    t.ZaroFuncSetCloudFilters = _ZaroDovraSetupCloudFilter;
    // The supported list offers the NVM security test from DovraD on, the
    // models whose module tells the flash programming mode it judges.
    t.ZaroFuncTestFlashSecurity = ZaroGenericTestFlashSecurity;
    // The family's own time-sync test replaces the generic one.
    t.ZaroFuncTestTimesync = _ZaroDovraTestTimesync;
  }

  t.ZaroFuncTestMemoryShorts = _ZaroDovraTestFifoShorts;
  t.ZaroFuncGetGeneralStatistics = _ZaroDovraGetStatisticsSummary;
  return NAL_SUCCESS;
}

// The Ambri test-set installer and the small accessors the test set's
// files share.
#include "ambri_d.h"
#include "ambri_d_cable.h"

#include "ambri_i_priv.h"
#include "naldebug.h"
#include "nalos.h"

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
  return _NalAmbriHostInterfaceCommand(_NalHandleToStructurePtr(Node->AdapterHandle), Command);
}

BOOLEAN _ZaroAmbriIsNvmInFlash(ADAPTER_NODE* Node) {
  return _NalAmbriIsNvmInFlash(_NalHandleToStructurePtr(Node->AdapterHandle));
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
  return _NalAmbriHasSfpModule(Node->AdapterHandle);
}

void _ZaroAmbriWriteIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  _NalAmbriWriteMacRegisterIndirect(Handle, Offset, Value);
}

u32 _ZaroAmbriReadIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  _NalAmbriReadMacRegisterIndirect(Handle, Offset, &value);
  return value;
}

namespace {

ZARO_STATUS AmbriFifoTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  return _ZaroGenericFifoTest(&Node->AdapterHandle, Stop);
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

ZARO_STATUS AmbriTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE* VfNode, ZARO_EVENT* Stop) {
  return _ZaroAmbriTestIovMailbox(Node, VfNode, Stop);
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

  u32 generic = ZARO_GENERIC_DCE | ZARO_GENERIC_MACSHIELD | ZARO_GENERIC_IPSEC |
                ZARO_GENERIC_BCN_RX | ZARO_GENERIC_BCN_TX | ZARO_GENERIC_TIMESYNC;
  if (mac >= NAL_AMBRII) generic |= ZARO_GENERIC_VLAN;
  if (mac <= NAL_AMBRIAC) generic |= ZARO_GENERIC_QUEPART;
  if (mac >= NAL_AMBRIAA) generic |= ZARO_GENERIC_WAKE_UP | ZARO_GENERIC_SCTP | ZARO_GENERIC_RSS;
  if (mac == NAL_AMBRIAA || mac == NAL_AMBRIAB) generic |= ZARO_GENERIC_TUPLE_FILTERS;
  _ZaroInstallGenericTests(Node, generic);
  // The chipset-integrated MACs test only VLAN-enabled frames.
  if (NalAmbriIsChipsetMac(mac)) t.ZaroFuncTestVlan = _ZaroGenericTestVlanEnabledOnly;

  t.ZaroFuncLoopback = _ZaroAmbriLoopbackSlot;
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
  if (mac != NAL_AMBRIAE && !(mac == NAL_AMBRIAD && NalGetFlashProgrammingMode(handle) == 2))
    t.ZaroFuncTestEeprom = _ZaroAmbriTestEeprom;
  t.ZaroFuncTestFirmwareInterface = _ZaroAmbriTestFirmwareInterface;
  t.ZaroFuncTestRvx = _ZaroAmbriTestRvx;
  t.ZaroFuncGetRvxStatus = _ZaroAmbriGetRvxStatus;
  t.ZaroFuncPreconfiguredLoopbackTest = _ZaroAmbriPreconfiguredLoopback;
  t.ZaroFuncPreconfiguredExtendedLoopbackTest = _ZaroAmbriPreconfiguredExtendedLoopback;
  if (mac >= NAL_AMBRIO) t.ZaroFuncTestAdditional = _ZaroAmbriTestAddressFilters;
  if (mac == NAL_AMBRIAD) t.ZaroFuncTestFlashSecurity = ZaroGenericTestFlashSecurity;
  t.ZaroFuncGetTransmittedByteCount = _ZaroAmbriGetTransmittedOctets;
  t.ZaroFuncGetReceivedByteCount = _ZaroAmbriGetReceivedOctets;
  t.ZaroFuncGetSupportedTests = _ZaroAmbriGetSupportedTests;
  t.ZaroFuncTestExternalLoopback =
      mac == NAL_AMBRIAF ? _ZaroAmbriAFTestExternalLoopback : _ZaroAmbriTestExternalLoopback;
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

  _ZaroAmbriInstallCableTests(Node, media, phy);
  return 0;
}

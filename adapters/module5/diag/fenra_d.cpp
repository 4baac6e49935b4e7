// The Fenra test-set installer, its device groups and the small routines it
// installs that are not tests of their own: the supported-test list, the
// default loopback mode and link settings, the statistics buffer and
// counters, and the family wait for link.
#include "fenra_d.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "nalflash.h"
#include "nalos.h"

namespace {

namespace ids = nalids::fenra;

// N is deduced from the array itself, so the search covers the whole group and a new id in the
// table needs no change here. The order of ids within a group does not matter.
template <size_t N>
bool IsIn(u16 DeviceId, const u16 (&Group)[N]) {
  return std::find(std::begin(Group), std::end(Group), DeviceId) != std::end(Group);
}

constexpr u32 kLinkDebug = 0x2000;
// What the default link settings advertise when the adapter cannot tell its
// link capabilities: 10 Gb/s.
constexpr u32 kFallbackAdvertised = 0x80;

// Counters of the module's statistics block (u64 index).
constexpr u32 kVsiRxBytes = 92;
constexpr u32 kVsiTxBytes = 98;
// Three counters make up one packet total. _ZaroFenraCountTransmittedPackets adds them, so
// readings of 5, 2 and 1 give 8.
constexpr u32 kVsiTxPackets[3] = {99, 100, 101};

// Reads the copy held in the adapter record and does not refresh it. A missing record or an index
// past the block answers 0, which a caller cannot tell from a counter that really stands at 0.
u64 ModuleCounter(ADAPTER_NODE* Node, u32 Index) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _ZaroFenraInterface(Node);
  return record != nullptr && Index < NAL_FENRA_STATISTICS_COUNT
             ? record->Statistics.Counters[Index]
             : 0;
}

// Only the exact value 1 counts as enabled. A node without a hardware record answers false and is
// treated as unpartitioned.
bool NparEnabled(ADAPTER_NODE* Node) {
  struct fenra_hw* hw = _ZaroFenraHw(Node);
  return hw != nullptr && hw->dev_caps.npar_enable == 1;
}

bool Flex10Enabled(ADAPTER_NODE* Node) {
  struct fenra_hw* hw = _ZaroFenraHw(Node);
  return hw != nullptr && hw->dev_caps.flex10_enable == 1;
}

// ---- Slot adapters: the table's shapes around the set's own ----

ZARO_STATUS OpenHookSlot(ADAPTER_NODE* Node, u32) {
  return _ZaroFenraSetDefaultLoopbackMode(Node);
}

// The descriptor's four dwords in the order the slot hands them.
ZARO_STATUS CheckSctpCrcSlot(ADAPTER_NODE* Node, u32 Word0, u32 Word1, u32 Word2, u32 Word3,
                             u32 ExpectedCrc, u8* Frame, u32 Pass) {
  // The outer braces build the structure and the inner ones its dword array, so Word0 must stay
  // first. Pass is narrowed to its low eight bits: 256 would arrive as 0.
  const ZARO_FENRA_RX_DESCRIPTOR descriptor = {{Word0, Word1, Word2, Word3}};
  return _ZaroFenraCheckSctpCrc(Node, descriptor, ExpectedCrc, Frame, static_cast<u8>(Pass));
}

// The slot's stop flag takes the place of the u32 the check does not read.
ZARO_STATUS CheckIpv4RxChecksumSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    ZARO_EVENT*, u8* ChecksumGood) {
  return _ZaroFenraCheckIpv4RxChecksum(Node, Params, 0, ChecksumGood);
}

// The library's kind (0 MAC, 1 PHY) is the test's PHY flag.
ZARO_STATUS PreconfiguredLoopbackSlot(ADAPTER_NODE* Node, u32 Kind, ZARO_EVENT* Stop) {
  return _ZaroFenraPreconfiguredLoopbackTest(Node, static_cast<u8>(Kind), Stop);
}

ZARO_STATUS PreconfiguredLoopbackTsoSlot(ADAPTER_NODE* Node, u32 Kind, ZARO_EVENT* Stop) {
  return _ZaroFenraPreconfiguredLoopbackTsoTest(Node, static_cast<u8>(Kind), Stop);
}

// The stop event is dropped here, so a stop request made through this slot does not reach the
// backpressure test.
ZARO_STATUS BackpressureSlot(ADAPTER_NODE* Node, ZARO_EVENT*) {
  return _ZaroFenraTestBackpressure(Node);
}

ZARO_STATUS IovSlot(ADAPTER_NODE* Node, ZARO_EVENT*) { return _ZaroFenraTestIov(Node, 0); }

// Carries a yes or no in a status type: 1 means link and 0 means none. That is the opposite sense
// of the other routines here, where 1 reports a bad argument, so a caller must not test this
// result as a status.
ZARO_STATUS WaitForLinkSlot(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs, u8 IgnoreLink) {
  return _ZaroFenraWaitForLink(Node, Stop, TimeoutMs, IgnoreLink) == TRUE ? 1 : 0;
}

// The u32 and the pointer the slot hands over are ignored, so the same filter set is configured
// whatever the caller passes. The removal slot below works the same way.
ZARO_STATUS ConfigureCloudFiltersSlot(ADAPTER_NODE* Node, u32, void*) {
  return _ZaroFenraConfigureFiltersForTunneledPackets(Node);
}

ZARO_STATUS RemoveCloudFiltersSlot(ADAPTER_NODE* Node, u32, void*) {
  return _ZaroFenraRemoveFiltersForTunneledPackets(Node);
}

// The generic routines of the frame engine's further entries that take a
// generic routine directly.
ZARO_STATUS CustomBlastSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                            NAL_LINK_SETTINGS* LinkSettings, u8* Destination, u8* Data,
                            ZARO_EVENT* Stop) {
  // Only the pointer type changes for the generic routine. The bytes are not copied, so Data must
  // stay valid for the whole call.
  return _ZaroGenericTestCustomBlast(Node, Params, LinkSettings, Destination,
                                     reinterpret_cast<char*>(Data), Stop);
}

}  // namespace

// ---- Device groups ----

bool _ZaroFenraIsQeltPhyDevice(u16 DeviceId) { return IsIn(DeviceId, ids::kQeltPhy); }

bool _ZaroFenraIsAquantiaPhyDevice(u16 DeviceId) { return IsIn(DeviceId, ids::kAquantiaPhy); }

// Both conditions are needed: the Aquantia group alone may hold ids of another MAC type, and only
// those of type 1 get the cable quality slot in the installer.
bool _ZaroFenraIsFenraAAquantiaPhyDevice(u16 DeviceId) {
  return _ZaroFenraIsAquantiaPhyDevice(DeviceId) && nalids::FenraMacTypeOf(DeviceId) == 1;
}

bool _ZaroFenraIsPhyLoopbackDevice(u16 DeviceId) { return IsIn(DeviceId, ids::kPhyLoopback); }

bool _ZaroFenraIsPcsLoopbackDevice(u16 DeviceId) { return IsIn(DeviceId, ids::kPcsLoopback); }

bool _ZaroFenraIsNoExternalLoopbackDevice(u16 DeviceId) {
  return IsIn(DeviceId, ids::kNoExternalLoopback);
}

bool _ZaroFenraIsLongLinkWaitDevice(u16 DeviceId) { return DeviceId == ids::kLongLinkWait; }

// ---- Shared accessors ----

NAL_FENRA_ADAPTER_INTERFACE* _ZaroFenraInterface(ADAPTER_NODE* Node) {
  // The hardware, device id and counter helpers all come through this check, so a null node or one
  // without an adapter handle ends in their fallback values and not in a bad access.
  if (Node == nullptr || Node->AdapterHandle == nullptr) return nullptr;
  return _NalFenraGetAdapterInterface(Node->AdapterHandle);
}

// The pointer leads into the adapter record and is not a copy, so it must not be kept beyond the
// life of that record.
struct fenra_hw* _ZaroFenraHw(ADAPTER_NODE* Node) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _ZaroFenraInterface(Node);
  return record != nullptr ? &record->Hw : nullptr;
}

// Answers 0 when there is no hardware record. The group checks then simply look up 0, with no
// error raised.
u16 _ZaroFenraDeviceId(ADAPTER_NODE* Node) {
  struct fenra_hw* hw = _ZaroFenraHw(Node);
  return hw != nullptr ? hw->device_id : 0;
}

// ---- Installer ----

ZARO_STATUS _ZaroFenraInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  // The groups and the partitioning are read before anything is stored.
  const u16 device = _ZaroFenraDeviceId(Node);
  const bool npar = NparEnabled(Node);
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;

  // Must come before the assignments below. Both work on the same node, and the family's own
  // entries have to be the last ones written to the slots they share.
  _ZaroInstallGenericTests(Node, ZARO_GENERIC_VLAN | ZARO_GENERIC_QUEPART | ZARO_GENERIC_DCE |
                                     ZARO_GENERIC_SCTP | ZARO_GENERIC_RSS);

  t.ZaroFuncLoopback = _ZaroFamilyLoopbackSlot<_ZaroFenraLoopback>;
  t.ZaroFuncCustomBlastTransmit = _ZaroCustomBlastTransmit;
  t.ZaroFuncTestCustomBlast = CustomBlastSlot;
  t.ZaroFuncCountTransmittedPacket = _ZaroFenraCountTransmittedPackets;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroFenraAllocateStatisticsBuffer;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroFenraGetDefaultLinkSettings;
  t.ZaroFuncCheckRxChecksumDescriptor = CheckIpv4RxChecksumSlot;
  t.ZaroFuncOpenHook = OpenHookSlot;
  t.ZaroFuncCheckSctpCrc = CheckSctpCrcSlot;
  t.ZaroFuncSetupQuepartForTest = _ZaroFenraSetupQuepartForTest;
  t.ZaroFuncTestLoopback = _ZaroFenraTestLoopback;
  t.ZaroFuncTestPhyLoopback = _ZaroFenraTestPhyLoopback;
  t.ZaroFuncTestMacLoopback = _ZaroFenraTestMacLoopback;
  t.ZaroFuncTestSwitchLoopback = _ZaroFenraTestSwitchLoopback;
  t.ZaroFuncTestTcvrLoopback = _ZaroFenraTestTransceiverLoopback;
  t.ZaroFuncTestAdapterRegisters = _ZaroFenraTestRegisters;
  t.ZaroFuncTestAdapterInterrupt = _ZaroFenraTestAdapterInterrupt;
  // On a partitioned adapter the responder slot is emptied, so this has to stay after the generic
  // install or a routine placed there would survive.
  if (npar) t.ZaroFuncTestResponder = nullptr;
  t.ZaroFuncTestEeprom = _ZaroFenraTestEeprom;
  t.ZaroFuncTestTimesyncMaster = _ZaroGenericTestTimesyncMasterMode;
  t.ZaroFuncTestTimesyncSlave = _ZaroGenericTestTimesyncSlaveMode;
  // Other devices keep whatever the slot held after the generic install; nothing clears it here.
  if (_ZaroFenraIsFenraAAquantiaPhyDevice(device))
    t.ZaroFuncGetCableQuality = _ZaroFenraGetCableQualityAq;
  t.ZaroFuncPreconfiguredLoopbackTest = PreconfiguredLoopbackSlot;
  t.ZaroFuncPreconfiguredExtendedLoopbackTest = PreconfiguredLoopbackTsoSlot;
  t.ZaroFuncTestPortVlan = _ZaroFenraTestPortVlan;
  t.ZaroFuncTestRxQueues = _ZaroFenraNotImplemented;
  t.ZaroFuncTestIov = IovSlot;
  t.ZaroFuncTestWakeUpFilters = _ZaroFenraTestWakeUpFilters;
  t.ZaroFuncTestFlashSecurity = ZaroGenericTestFlashSecurity;
  t.ZaroFuncGetTransmittedByteCount = _ZaroFenraGetTransmittedBytes;
  t.ZaroFuncGetReceivedByteCount = _ZaroFenraGetReceivedBytes;
  t.ZaroFuncGetSupportedTests = _ZaroFenraGetSupportedTests;
  t.ZaroFuncTestExternalLoopback = _ZaroFenraExternalLoopbackTest;
  t.ZaroFuncWaitForLink = WaitForLinkSlot;
  t.ZaroFuncTestFcoe = _ZaroGenericTestFcoeTxRxFeatures;
  t.ZaroFuncTestMsixInterrupts = _ZaroFenraTestAdapterMsiXInterrupts;
  t.ZaroFuncTestNvgreFiltering = _ZaroGenericTestNvgreFiltering;
  t.ZaroFuncTestNvgreOffload = _ZaroGenericTestNvgreOffload;
  t.ZaroFuncTestVxlanFiltering = _ZaroGenericTestVxlanFiltering;
  t.ZaroFuncTestVxlanOffload = _ZaroGenericTestVxlanOffload;
  t.ZaroFuncTestPeBasic = _ZaroFenraPreconfiguredPeBasicTest;
  t.ZaroFuncTestIwarpLoopback = _ZaroFenraPreconfiguredIwarpLoopbackTest;
  t.ZaroFuncTestShadowRam = _ZaroFenraTestShadowRam;
  t.ZaroFuncSetCloudFilters = ConfigureCloudFiltersSlot;
  // Despite its name this slot removes the tunnel filters, while ZaroFuncSetCloudFilters above
  // configures them. Swapping the two would reverse both operations.
  t.ZaroFuncSetCloudFiltersEx = RemoveCloudFiltersSlot;
  t.ZaroFuncGetGeneralStatistics = _ZaroFenraGetStatisticsSummary;

  // Last, the Qelt-PHY devices' HW-alarm, FIFO and PCS PHY loopback slots.
  if (_ZaroFenraIsQeltPhyDevice(device)) {
    t.ZaroFuncTestOverheatingAlarm = _ZaroFenraTestPhyTemperatureAlarm;
    t.ZaroFuncTestFifo = BackpressureSlot;
    t.ZaroFuncTestPcsPhyLoopback = _ZaroFenraTestPcsPhyLoopback;
  }
  return NAL_SUCCESS;
}

// ---- Supported tests ----

ZARO_STATUS _ZaroFenraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  // A null TestIds is accepted only together with a count of 0. A count of 10 with no array
  // answers 1 before anything is read from the adapter.
  if (Node == nullptr || Count == nullptr || (TestIds == nullptr && *Count != 0)) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // Count works both ways: its incoming value goes into the list here, and Finish receives the
  // pointer on every later return.
  ZARO_TEST_ID_LIST list{TestIds, *Count, 0};

  // In driverless mode the node must have asked for these tests through its init flag. Otherwise
  // the list is finished with nothing added.
  if (NalIsDriverlessMode() == TRUE && (Node->InitFlags & ZARO_FENRA_INIT_DRIVERLESS_TESTS) == 0)
    return list.Finish(Count);

  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  const u16 device = _ZaroFenraDeviceId(Node);
  const bool npar = NparEnabled(Node);

  // Ids are added in a fixed order. For example, a partitioned NAL_FENRAA adapter without Flex10,
  // with PHY reset allowed, no flash address and the default loopback mode gets 1, 3, 55, 49, 4,
  // 56, 31, 19, 20, 21, 41, 57, 58, 59, 60, 66, 23, 22.
  list.Add({1, 3, 55, 49});
  NAL_FLASH_INFO flash = {};
  if (NalGetFlashInfo(handle, &flash) == NAL_SUCCESS &&
      ((static_cast<u64>(flash.PhysicalAddressHigh) << 32) | flash.PhysicalAddressLow) != 0)
    list.Add(63);
  if (!npar) list.Add(11);
  list.Add(4);

  // Flex10 or a blocked PHY reset withholds this whole block, not just 56. What remains is the
  // short list above and, on NAL_FENRAB, 62 at the end.
  if (!Flex10Enabled(Node) && NalCheckIfPhyResetIsBlocked(handle) != TRUE) {
    list.Add(56);
    // The external loopback and wake-up groups are decided on the device
    // record of the node's location.
    NAL_DEVICE record = {};
    const bool have_record = NalGetDeviceInformation(Node->DeviceLocation, &record) == NAL_SUCCESS;
    if (!npar) {
      if (mac == NAL_FENRAA) list.Add(5);
      // The group test is negated, so a zeroed record could pass it. Requiring have_record keeps 8
      // off the list when the lookup failed.
      if (have_record && !_ZaroFenraIsNoExternalLoopbackDevice(record.DeviceId)) list.Add(8);
      if (_ZaroFenraIsPhyLoopbackDevice(device)) list.Add(6);
      if (_ZaroFenraIsPcsLoopbackDevice(device)) list.Add(65);
      if (_ZaroFenraIsQeltPhyDevice(device)) list.Add({47, 2});
      list.Add(12);
    }
    if (mac == NAL_FENRAA) list.Add(31);
    list.Add({19, 20, 21, 41});
    // This reads the node's current loopback mode, so the answer depends on
    // _ZaroFenraSetDefaultLoopbackMode having run and changes if the mode is changed later.
    if (Node->LoopbackMode != ZARO_FENRA_LOOPBACK_SWITCH && mac != NAL_FENRAB &&
        record.DeviceId != ids::kFenraAMarrowdalePhy &&
        record.SubsystemVendorId != ids::kWakeUpExcludedSubsystemVendor)
      list.Add(46);
    list.Add({57, 58, 59, 60, 66, 23, 22});
  }
  // Stands outside the block above so that Flex10 and a blocked PHY reset do not remove it.
  if (mac == NAL_FENRAB) list.Add(62);
  return list.Finish(Count);
}

// ---- Default loopback mode and link settings ----

ZARO_STATUS _ZaroFenraSetDefaultLoopbackMode(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  // Any one of the three conditions selects switch loopback; MAC loopback is left for an
  // unpartitioned adapter without Flex10 on another MAC type.
  const bool switch_mode =
      NalGetMacType(Node->AdapterHandle) == NAL_FENRAB || NparEnabled(Node) || Flex10Enabled(Node);
  Node->LoopbackMode = switch_mode ? ZARO_FENRA_LOOPBACK_SWITCH : ZARO_FENRA_LOOPBACK_MAC;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFenraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr || Settings == nullptr) return 1;
  // Clearing comes first because the capability query and the assignments below fill only some
  // fields, and the rest must not keep the caller's old bytes.
  std::memset(Settings, 0, sizeof(*Settings));
  Settings->Size = sizeof(NAL_LINK_SETTINGS);
  Settings->AutoNegEnabled = 1;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->ForcedSpeedDuplex = 0xFFFF;
  Settings->LoopbackMode = ZARO_FENRA_LOOPBACK_NONE;
  Settings->Reserved1 = 1;
  u32 capabilities = 0;
  // A failed query is not passed on: the caller still gets NAL_SUCCESS, with the fallback speed
  // advertised and a debug message as the only trace.
  if (NalGetLinkCapabilities(Node->AdapterHandle, &capabilities) == NAL_SUCCESS) {
    Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
  } else {
    Settings->AutoNegAdvertisedSpeedDuplex = kFallbackAdvertised;
    NalDebugPrint(kLinkDebug, "ERROR: Could not get default AN Link Speed, set it to 10Gb.\n");
  }
  return NAL_SUCCESS;
}

// ---- Statistics ----

// A failed allocation leaves the buffer null and is reported (0xC86A2013),
// as every family's slot answers it.
ZARO_STATUS _ZaroFenraAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  // The buffer belongs to the node and is the one _ZaroFenraGetStatisticsSummary reads into, so
  // both must use the same size constant.
  Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_FENRA_STATISTICS_SIZE, __FILE__, __LINE__);
  if (Node->AdapterStatisticsBuffer == nullptr) return ZARO_FENRA_NO_MEMORY;
  std::memset(Node->AdapterStatisticsBuffer, 0, ZARO_FENRA_STATISTICS_SIZE);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFenraGetTransmittedBytes(ADAPTER_NODE* Node, u64* Value) {
  // The value 1 is returned only for null arguments. A node without an adapter record gives
  // NAL_SUCCESS and a count of 0.
  if (Node == nullptr || Value == nullptr) return 1;
  *Value = ModuleCounter(Node, kVsiTxBytes);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFenraGetReceivedBytes(ADAPTER_NODE* Node, u64* Value) {
  if (Node == nullptr || Value == nullptr) return 1;
  *Value = ModuleCounter(Node, kVsiRxBytes);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFenraCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  if (Node == nullptr) return 1;
  // The update comes before the sum because ModuleCounter only reads what the record already
  // holds.
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  u64 sent = 0;
  for (u32 index : kVsiTxPackets) sent += ModuleCounter(Node, index);
  // The total is stored, not added, so calling this twice does not count packets twice.
  Node->HardwareStats.PacketsTransmitted = sent;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFenraGetStatisticsSummary(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  auto* summary = static_cast<ZARO_FENRA_STATISTICS_SUMMARY*>(Record);
  *summary = {};
  // The summary is already zeroed at this point, so a missing buffer or a failed read leaves zeros
  // and no stale figures. _ZaroFenraAllocateStatisticsBuffer has to have succeeded earlier, or
  // this answers 1.
  auto* block = static_cast<u64*>(Node->AdapterStatisticsBuffer);
  if (block == nullptr) return 1;
  if (NalGetAdapterStatistics(Node->AdapterHandle, reinterpret_cast<u8*>(block),
                              ZARO_FENRA_STATISTICS_SIZE) != NAL_SUCCESS)
    return ZARO_FENRA_TEST_CANCELLED;
  summary->Counter[0] = block[96];
  summary->Counter[1] = block[13];
  summary->Counter[2] = block[15];
  summary->Counter[3] = block[1] + block[2] + block[3];
  summary->Counter[4] = block[7] + block[8] + block[9];
  summary->Counter[5] = block[93] + block[94] + block[95];
  // The highest index used is 101, so the statistics size must cover at least 102 counters of 8
  // bytes, 816 bytes in all.
  summary->Counter[6] = block[99] + block[100] + block[101];
  return NAL_SUCCESS;
}

// ---- Wait for link ----

BOOLEAN _ZaroFenraWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs, u8 IgnoreLink) {
  // Checked before Node, so even a null node answers TRUE here. The five seconds are waited in
  // full, without looking at Stop.
  if (IgnoreLink == 1) {
    NalDelayMilliseconds(5000);
    return TRUE;
  }
  if (Node == nullptr) return FALSE;
  u32 timeout = TimeoutMs;
  // A timeout of 0 means the family default and not an immediate return; one device id gets the
  // longer default.
  if (timeout == 0) {
    timeout = _ZaroFenraIsLongLinkWaitDevice(_ZaroFenraDeviceId(Node)) ? ZARO_FENRA_LONG_LINK_WAIT_MS
                                                                       : ZARO_FENRA_LINK_WAIT_MS;
  }
  const u64 start = NalGetTimeStamp();
  // Kept at 1 or more because the loop divides by it.
  const u64 per_ms = std::max<u64>(NalGetTimeStampsPerMillisecond(), 1);
  BOOLEAN link = FALSE;
  // Time is measured from the time stamp, not by counting rounds, so slow callbacks use up the
  // timeout too. With 250 ms and quick callbacks, rounds start near 0, 100 and 200 ms and the
  // check near 300 ms ends the wait. A stop request ends it as well and is reported as no link.
  while (link != TRUE && (Stop == nullptr || *Stop != 1) &&
         (NalGetTimeStamp() - start) / per_ms < timeout) {
    NalDelayMilliseconds(100);
    // Runs in each round so that the node's transmit and receive callback is still served while
    // the link is awaited.
    _ZaroDetermineAndRunTxRxCallback(Node);
    link = _ZaroCheckForValidLinkState(Node);
  }
  if (link != TRUE) return FALSE;
  // A found link is given one more second before TRUE is returned. Together with the delay that
  // opens each round, even a link that is already up takes at least 1100 ms.
  NalDelayMilliseconds(1000);
  return TRUE;
}

// ---- Small entries ----

ZARO_STATUS _ZaroFenraNotImplemented(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS*, NAL_LINK_SETTINGS*,
                                     ZARO_EVENT*) {
  // Installed for the receive queue test, so calling that slot gives a definite status where a
  // null pointer would crash.
  return ZARO_FENRA_NOT_IMPLEMENTED;
}

ZARO_STATUS _ZaroFenraTestIov(ADAPTER_NODE* Node, u32 Unused) {
  return _ZaroFenraTestIovMailbox(Node, Unused);
}

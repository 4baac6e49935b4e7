// The Cirra test set: its installer, the loopback and MAC loopback tests,
// the register test, the interrupt tests, the EEPROM test, the supported
// list, the default link settings and the statistics hooks.
#include "cirra_d.h"

#include <cstring>

#include "cirra_txrx.h"
#include "nalflash.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

const ZARO_CIRRA_REGISTER_ROW _ZaroCirraRegisterTable[ZARO_CIRRA_REGISTER_ROWS] = {
    {0x138, 0x0000FFFF, 0xFFFFFFFF, 1},   {0x118, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x11C, 0xFFFFFFFF, 0xFFFFFFFF, 1},   {0x120, 0x000FFF80, 0x000FFFFF, 1},
    {0x128, 0x0000FFFF, 0x0000FFFF, 1},   {0x130, 0x0000FFFF, 0x0000FFFF, 1},
    {0x200, 0xFFFFFFFF, 0xFFFFFFFF, 128}, {0x400, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x110, 0x0000FFF8, 0x0000FFF8, 1},   {0x108, 0x8000FFF8, 0x8000FFF8, 1},
    {0x608, 0xFFFFFFF0, 0xFFFFFFFF, 1},   {0x60C, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x610, 0x000FFF80, 0x000FFFFF, 1},   {0x618, 0x0000FFFF, 0x0000FFFF, 1},
    {0x620, 0x0000FFFF, 0x0000FFFF, 1},   {0x628, 0x0000FFFF, 0x0000FFFF, 1},
    {0x640, 0x0000FFFF, 0x0000FFFF, 1},
};

namespace {

// The causes the interrupt test raises: bits 0-4, 6 and 7, and bit 9 on the
// family's MAC type (every Cirra adapter).
constexpr u32 kCauses = 0x0DF;
constexpr u32 kCauseBit9 = 0x200;
constexpr NAL_MAC_TYPE kCirraMacType = 0x20001;
constexpr u32 kTestEeprom = 1, kTestRegister = 3, kTestInterrupt = 4, kTestNetwork = 12,
              kTestMacLoopback = 5, kTestLink = 11, kTestFlash = 63;

NAL_ADAPTER_HANDLE HandleOf(ADAPTER_NODE* Node) {
  return Node->AdapterHandle;
}

void MaskAllInterrupts(NAL_ADAPTER_HANDLE Handle) {
  NalWriteMacRegister32(Handle, ZARO_CIRRA_IMC, 0xFFFFFFFF);
  NalDelayMilliseconds(10);
  u32 discard = 0;
  NalReadMacRegister32(Handle, ZARO_CIRRA_ICR, &discard);
}

u64 NodeStatistic(ADAPTER_NODE* Node, u32 Index) {
  const u64* block = static_cast<const u64*>(Node->AdapterStatisticsBuffer);
  return block != nullptr ? block[Index] : 0;
}

}  // namespace

ZARO_STATUS _ZaroCirraInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  // The library's frame engine, link, transmit, receive, sender, responder,
  // lock-step and throughput slots.
  _ZaroInstallGenericTests(Node, 0);
  // The shared routines the family does not offer stay empty.
  t.ZaroFuncTestSpeedTransmit = nullptr;
  t.ZaroFuncTestSpeedReceive = nullptr;
  t.ZaroFuncTestContinuousCompare = nullptr;
  t.ZaroFuncTestTxChecksumOffload = nullptr;
  t.ZaroFuncTestRxChecksumOffload = nullptr;
  t.ZaroFuncTestRxFilters = nullptr;
  t.ZaroFuncSetupQuepartForTest = nullptr;
  t.ZaroFuncTestTimesyncMaster = nullptr;
  t.ZaroFuncTestTimesyncSlave = nullptr;

  t.ZaroFuncLoopback = _ZaroFamilyLoopbackSlot<_ZaroCirraLoopback>;
  t.ZaroFuncCountTransmittedPacket = _ZaroCirraCountTransmittedPackets;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroCirraAllocateStatisticsBuffer;
  t.ZaroFuncOpenHook = _ZaroCirraSetMediaClass;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroCirraGetDefaultLinkSettings;
  t.ZaroFuncGetStatisticsSummary = _ZaroCirraGetIeeeStats;
  t.ZaroFuncTestMacLoopback = _ZaroCirraMacLoopback;
  t.ZaroFuncTestAdapterRegisters = _ZaroCirraRegisterTest;
  t.ZaroFuncTestAdapterInterrupt = _ZaroCirraInterruptTest;
  t.ZaroFuncTestEeprom = _ZaroCirraEepromTest;
  t.ZaroFuncGetTransmittedByteCount = _ZaroCirraGetTransmitByteCount;
  t.ZaroFuncGetReceivedByteCount = _ZaroCirraGetReceiveByteCount;
  t.ZaroFuncGetSupportedTests = _ZaroCirraGetSupportedTests;
  return 0;
}

ZARO_STATUS _ZaroCirraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr || LinkSettings == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = HandleOf(Node);
  NAL_LINK_STATE state{};
  state.Size = NAL_LINK_RECORD_SIZE;
  NalResetLink(handle, LinkSettings, &state);
  ZaroClearAdapterStatistics(Node);
  if (state.LoopbackMode != LinkSettings->LoopbackMode) return ZARO_CIRRA_LOOPBACK_FAILED;
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  const ZARO_STATUS status = _ZaroGenericTestTransmitAndReceiveLockStep(
      Node, Params, Node->MacAddress, DataLength, Data, Stop);
  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  if (status == 0 && Node->HardwareStats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_CIRRA_DEBUG, "_ZaroCirraLoopback: Zero packets sent\n");
    return ZARO_CIRRA_NO_PACKET_SENT;
  }
  return status;
}

ZARO_STATUS _ZaroCirraMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                  ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = HandleOf(Node);
  NalClearAdapterStatistics(handle);
  // An adapter whose hardware did not initialise has its units off: a run
  // would wait out every frame, so the test ends with the start's status.
  const NAL_STATUS started = NalStartAdapter(handle);
  if (started != NAL_SUCCESS) {
    NalStopAdapter(handle);
    return started;
  }
  // Without settings the adapter's own, every word of them (the module
  // fills the record whole).
  NAL_LINK_SETTINGS local{};
  NAL_LINK_SETTINGS* settings = LinkSettings;
  if (settings == nullptr) {
    local.Size = NAL_LINK_RECORD_SIZE;
    NalGetLinkSettings(handle, &local);
    settings = &local;
  }
  settings->LoopbackMode = ZARO_CIRRA_LOOPBACK_MAC;
  const ZARO_STATUS status = _ZaroCirraLoopback(Node, Params, settings, DataLength, Data, Stop);
  settings->LoopbackMode = 0;
  NalResetLink(handle, settings, nullptr);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroCirraRegisterTest(ADAPTER_NODE* Node, u32* FailingRegister, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = HandleOf(Node);
  NalStopAdapter(handle);
  u32 errors = 0;
  u32 failing = 0xFFFFFFFF;
  for (u32 i = 0; i < ZARO_CIRRA_REGISTER_ROWS; ++i) {
    const ZARO_CIRRA_REGISTER_ROW& row = _ZaroCirraRegisterTable[i];
    errors += _ZaroMemoryPatternTest(&Node->AdapterHandle, row.Register, row.CompareMask,
                                     row.WriteMask, row.Count, Stop);
    if (errors != 0) {
      failing = row.Register;
      NalDebugPrint(ZARO_CIRRA_DEBUG, "Register Test Failing, Loop index: %d, Register: %08X\n",
                    i, row.Register);
      break;
    }
  }
  if (FailingRegister != nullptr) *FailingRegister = failing;
  NalResetAdapter(handle);
  return errors != 0 ? ZARO_CIRRA_REGISTER_TEST_FAILED : 0;
}

ZARO_STATUS _ZaroCirraInterruptTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = HandleOf(Node);
  MaskAllInterrupts(handle);
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Resetting Adapter\n");
  NalResetAdapter(handle);
  u32 causes = kCauses;
  if (_ZaroNodeMacType(Node) == kCirraMacType) causes |= kCauseBit9;
  ZARO_STATUS status = 0;
  for (u32 bit = 0; bit < 32 && status == 0; ++bit) {
    const u32 value = 1u << bit;
    if (!(causes & value)) continue;
    MaskAllInterrupts(handle);
    NalDebugPrint(ZARO_CIRRA_DEBUG, "Pass %d, Setting ICS for bit %x\n", bit, value);
    NalWriteMacRegister32(handle, ZARO_CIRRA_ICS, value);
    NalDelayMilliseconds(10);
    u32 read = 0;
    NalReadMacRegister32(handle, ZARO_CIRRA_ICR, &read);
    NalDebugPrint(ZARO_CIRRA_DEBUG, "Pass %d, Read ICR: %x\n", bit, read);
    if (!(read & value)) {
      status = ZARO_CIRRA_INTERRUPT_TEST_FAILED;
    } else {
      NalDelayMilliseconds(10);
    }
  }
  MaskAllInterrupts(handle);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroCirraEepromTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  return _ZaroTestEepromChecksum(&Node->AdapterHandle, ZARO_CIRRA_CHECKSUM_WORD);
}

ZARO_STATUS _ZaroCirraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids) {
  if (Node == nullptr || Count == nullptr) return 1;
  ZARO_TEST_ID_LIST list{Ids, Ids == nullptr ? 0 : *Count, 0};
  list.Add({kTestEeprom, kTestRegister, kTestInterrupt, kTestNetwork, kTestMacLoopback,
            kTestLink});
  NAL_FLASH_INFO info = {};
  if (NalGetFlashInfo(HandleOf(Node), &info) == NAL_SUCCESS &&
      (info.PhysicalAddressLow != 0 || info.PhysicalAddressHigh != 0)) {
    list.Add(kTestFlash);
  }
  return list.Finish(Count);
}

ZARO_STATUS _ZaroCirraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  (void)Node;
  if (Settings == nullptr) return 1;
  Settings->AutoNegEnabled = TRUE;
  Settings->AutoNegAdvertisedSpeedDuplex = 0x80;
  Settings->AutoNegAdvertisedFlowControl = 1;
  Settings->ForcedSpeedDuplex = 0;
  Settings->LoopbackMode = 0;
  return 0;
}

ZARO_STATUS _ZaroCirraCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  (void)Params;
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(HandleOf(Node), TRUE, FALSE);
  Node->HardwareStats.PacketsTransmitted =
      NalCirraHw(HandleOf(Node))->statistics[NAL_CIRRA_STAT_TX_PACKETS];
  return 0;
}

ZARO_STATUS _ZaroCirraGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = NodeStatistic(Node, ZARO_CIRRA_STAT_TX_BYTES);
  return 0;
}

ZARO_STATUS _ZaroCirraGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = NodeStatistic(Node, ZARO_CIRRA_STAT_RX_BYTES);
  return 0;
}

ZARO_STATUS _ZaroCirraGetIeeeStats(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  u64* buffer = static_cast<u64*>(
      NalAllocateMemory(ZARO_CIRRA_REGISTER_STATISTICS_SIZE, __FILE__, __LINE__));
  if (buffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  const NAL_STATUS status = NalGetAdapterStatistics(HandleOf(Node), reinterpret_cast<u8*>(buffer),
                                                    ZARO_CIRRA_REGISTER_STATISTICS_SIZE);
  ZARO_CIRRA_IEEE_STATS stats{buffer[2], buffer[22], buffer[25]};
  std::memcpy(Record, &stats, sizeof(stats));
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroCirraAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  if (Node->AdapterStatisticsBuffer == nullptr) {
    Node->AdapterStatisticsBuffer =
        NalAllocateMemory(ZARO_CIRRA_STATISTICS_SIZE, __FILE__, __LINE__);
    if (Node->AdapterStatisticsBuffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return 0;
}

ZARO_STATUS _ZaroCirraSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags) {
  (void)InitFlags;
  if (Node == nullptr) return 1;
  Node->LoopbackMode = ZARO_CIRRA_MEDIA_CLASS;
  return 0;
}

BOOLEAN _ZaroCirraInterruptPropagationTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return FALSE;
  NAL_ADAPTER_HANDLE handle = HandleOf(Node);
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Initializing Interrupts\n");
  if (NalInitializeInterrupts(handle) != NAL_SUCCESS) return FALSE;
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Beginning Interrupt Propogation Test\n");
  NalWriteMacRegister32(handle, ZARO_CIRRA_IMC, 0xFFFFFFFF);
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Setting 1 Interrupt\n");
  NalWriteMacRegister32(handle, ZARO_CIRRA_IMS, 1);
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Causing 1 interrupt\n");
  NalWriteMacRegister32(handle, ZARO_CIRRA_ICS, 1);
  NalDelayMilliseconds(10);
  u32 discard = 0;
  NalReadMacRegister32(handle, ZARO_CIRRA_ICR, &discard);
  const BOOLEAN propagated = NalHasInterruptOccurred(handle);
  NalDebugPrint(ZARO_CIRRA_DEBUG, propagated ? "Interrupt HAS been propagated to the system\n"
                                             : "Interrupt has not been propagated to the system\n");
  NalUninitializeInterrupts(handle);
  NalDebugPrint(ZARO_CIRRA_DEBUG, "Masking off all interrupts on the adapter\n");
  MaskAllInterrupts(handle);
  return propagated;
}

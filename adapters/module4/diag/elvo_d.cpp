// The Elvo test set's installer, its supported-test list, the EEPROM test
// and the node bookkeeping routines.
#include "elvo_d.h"

#include "elvo_eeprom.h"
#include "elvo_i.h"
#include "elvo_queues.h"
#include "nalflash.h"
#include "naldebug.h"
#include "nalmemory.h"

namespace {

ZARO_STATUS PhyLoopbackSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                            NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                            ZARO_EVENT* Stop) {
  return _ZaroElvoPhyLoopback(Node, Params, LinkSettings, DataLength, Data, Stop);
}

}  // namespace

u32 _ZaroElvoPhyType(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return 0;
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Node->AdapterHandle);
  if (record->PhyType == 0) _NalElvoIdentifyPhy(Node->AdapterHandle);
  return record->PhyType;
}

BOOLEAN _ZaroElvoIsExternalPhy(ADAPTER_NODE* Node) {
  if (_ZaroElvoPhyType(Node) == 0) return FALSE;
  return NalElvoRecord(Node->AdapterHandle)->ExternalPhy != 0 ? TRUE : FALSE;
}

u64 _ZaroElvoStatistic(ADAPTER_NODE* Node, u32 Index) {
  if (Node == nullptr || Node->AdapterHandle == nullptr || Index >= NAL_ELVO_STATISTICS_COUNT) {
    return 0;
  }
  return NalElvoRecord(Node->AdapterHandle)->Statistics[Index];
}

u32 _ZaroElvoNicQueuePair(ADAPTER_NODE* Node) {
  return _NalElvoNicBase(Node->AdapterHandle);
}

ZARO_STATUS _ZaroElvoInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  // The frame engine, transmit family, sender, lock-step, throughput and
  // the other shared traffic slots.
  _ZaroInstallGenericTests(Node, 0);

  t.ZaroFuncLoopback = _ZaroFamilyLoopbackSlot<_ZaroElvoLoopback>;
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroElvoTransmitAndReceiveSamePacket;
  t.ZaroFuncCountTransmittedPacket = _ZaroElvoCountTransmittedPackets;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroElvoAllocateStatisticsBuffer;
  t.ZaroFuncOpenHook = _ZaroElvoSetMediaClass;
  if ((Node->InitFlags & ZARO_ELVO_INIT_TXRX) != 0) t.ZaroFuncTestPhyLoopback = PhyLoopbackSlot;
  t.ZaroFuncTestEeprom = _ZaroElvoEepromTest;
  t.ZaroFuncGetTransmittedByteCount = _ZaroElvoGetTransmitByteCount;
  t.ZaroFuncGetReceivedByteCount = _ZaroElvoGetReceiveByteCount;
  t.ZaroFuncGetSupportedTests = _ZaroElvoGetSupportedTests;
  t.ZaroFuncPreconfiguredLoopbackTest = _ZaroElvoPreconfiguredLoopback;
  t.ZaroFuncTestExternalLoopback = _ZaroElvoExternalLoopback;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids) {
  if (Node == nullptr || Count == nullptr) return 1;
  ZARO_TEST_ID_LIST list{Ids, Ids == nullptr ? 0 : *Count, 0};
  if (_ZaroElvoIsExternalPhy(Node) == TRUE) list.Add({6, 17});
  if (_ZaroElvoPhyType(Node) == 1) list.Add(8);
  NAL_FLASH_INFO info = {};
  if (NalGetFlashInfo(Node->AdapterHandle, &info) == NAL_SUCCESS &&
      (info.PhysicalAddressLow != 0 || info.PhysicalAddressHigh != 0)) {
    list.Add(63);
  }
  list.Add({1, 12});
  return list.Finish(Count);
}

ZARO_STATUS _ZaroElvoEepromTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ELVO_DEBUG, "Verifying EEPROM Checksum\n");
  if (_NalElvoVerifyEepromChecksum(handle) != NAL_SUCCESS) return ZARO_ELVO_EEPROM_TEST_FAILED;
  NalDebugPrint(ZARO_ELVO_DEBUG, "EEPROM Checksum check passed\n");
  NalDebugPrint(ZARO_ELVO_DEBUG, "Validating EEPROM signature\n");
  for (u16 section = 1; section <= NAL_ELVO_EEPROM_SECTION_COUNT; section++) {
    if (_NalElvoVerifyEepromSignature(handle, section) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ELVO_DEBUG_ERROR, "EEPROM Signature check failed\n");
      return ZARO_ELVO_EEPROM_TEST_FAILED;
    }
  }
  NalDebugPrint(ZARO_ELVO_DEBUG, "EEPROM Signature check passed\n");
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  if (Node->AdapterStatisticsBuffer == nullptr) {
    Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_ELVO_STATISTICS_SIZE, __FILE__, __LINE__);
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags) {
  if (Node == nullptr) return 1;
  if ((InitFlags & ZARO_ELVO_INIT_TXRX) != 0) {
    Node->LoopbackMode = ZaroIsTestSupported(Node, 6) == TRUE ? ZARO_ELVO_MEDIA_CLASS_PHY
                                                              : ZARO_ELVO_MEDIA_CLASS_OTHER;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  (void)Params;
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  Node->HardwareStats.PacketsTransmitted = _ZaroElvoStatistic(Node, ZARO_ELVO_STAT_TX_PACKETS);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroElvoStatistic(Node, ZARO_ELVO_STAT_TX_BYTES);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroElvoGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroElvoStatistic(Node, ZARO_ELVO_STAT_RX_BYTES);
  return NAL_SUCCESS;
}

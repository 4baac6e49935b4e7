// The Bexo test set's installer, its supported-test list and media class,
// the counters, the register self-test, the interrupt tests, the EEPROM and
// modem tests, the security-engine query and the IPsec record reading.
#include "bexo_d.h"

#include <cstring>

#include "bexo_i.h"
#include "nalflash.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr u32 kRegisterTries = 100;
constexpr u32 kInterruptPolls = 100;
constexpr u32 kMacTypeCableF = 0x1000F;
constexpr u32 kMacTypeCable10 = 0x10010;
constexpr u32 kSelfTestRevision = 8;
constexpr u32 kStatisticsCounters = 16;
// Accumulators of the module's statistics block the responder reads.
constexpr u32 kReceivedFrames = 9;
constexpr u32 kCrcErrors = 10;
constexpr u32 kResourceDrops = 13;

NAL_BEXO_ADAPTER* Record(ADAPTER_NODE* Node) {
  return static_cast<NAL_BEXO_ADAPTER*>(NalGetHwStructurePtr(Node->AdapterHandle));
}

u8 ReadCsr8(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u8 value = 0;
  NalReadMacRegister8(Handle, Offset, &value);
  return value;
}

// A pending interrupt shows in the acknowledge byte.
bool IsInterruptPending(NAL_ADAPTER_HANDLE Handle) {
  NalDelayMicroseconds(20);
  return ReadCsr8(Handle, NAL_BEXO_SCB_ACK) != 0;
}

}  // namespace

ZARO_STATUS _ZaroBexoInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  _ZaroInstallGenericTests(Node, 0);

  t.ZaroFuncLoopback = _ZaroFamilyLoopbackSlot<_ZaroBexoLoopback>;
  t.ZaroFuncOpenHook = _ZaroBexoSetMediaClass;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroBexoAllocateStatisticsBuffer;
  t.ZaroFuncTestPhyLoopback = _ZaroBexoTestPhyLoopback;
  t.ZaroFuncTestMacLoopback = _ZaroBexoTestMacLoopback;
  t.ZaroFuncTestAdapterRegisters = _ZaroBexoTestAdapterRegisters;
  t.ZaroFuncTestAdapterInterrupt = _ZaroBexoTestInterrupt;
  t.ZaroFuncTestEeprom = _ZaroBexoTestEeprom;
  t.ZaroFuncTestModem = _ZaroBexoTestModem;
  t.ZaroFuncTestExternalLoopback = _ZaroBexoExternalLoopbackTest;
  // Both preconfigured slots: the supported list offers test 18, which
  // reaches the extended one.
  t.ZaroFuncPreconfiguredLoopbackTest =
      _ZaroFamilyPreconfiguredLoopback<_ZaroBexoPreconfiguredLoopbackTest, 0>;
  t.ZaroFuncPreconfiguredExtendedLoopbackTest =
      _ZaroFamilyPreconfiguredLoopback<_ZaroBexoPreconfiguredLoopbackTest, 1>;
  t.ZaroFuncGetSupportedTests = _ZaroBexoGetSupportedTests;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroBexoGetDefaultLinkSettings;
  t.ZaroFuncCountTransmittedPacket = _ZaroBexoCountTransmittedPackets;
  t.ZaroFuncGetStatisticsSummary = _ZaroBexoGetReceiveStatistics;
  t.ZaroFuncGetTransmittedByteCount = _ZaroBexoGetTransmitByteCount;
  t.ZaroFuncGetReceivedByteCount = _ZaroBexoGetReceiveByteCount;
  t.ZaroFuncCheckPhyStatus = _ZaroBexoIsSecurityType;
  const NAL_MAC_TYPE mac = NalGetMacType(Node->AdapterHandle);
  if (mac == kMacTypeCableF || mac == kMacTypeCable10) {
    t.ZaroFuncGetCableQuality = _ZaroOrlaGetCableQuality;
    t.ZaroFuncTestTdr = _ZaroOrlaTdrTest;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids) {
  if (Node == nullptr || Count == nullptr) return 1;
  ZARO_TEST_ID_LIST list{Ids, Ids == nullptr ? 0 : *Count, 0};
  list.Add({1, 3, 4, 12, 6, 5, 18, 11});
  NAL_FLASH_INFO info = {};
  if (NalGetFlashInfo(Node->AdapterHandle, &info) == NAL_SUCCESS && info.FlashId != 0) {
    list.Add(63);
  }
  list.Add({15, 8});
  const NAL_MAC_TYPE mac = NalGetMacType(Node->AdapterHandle);
  if (mac == kMacTypeCable10 || mac == kMacTypeCableF) list.Add(13);
  // The full count, also when it exceeds the caller's buffer.
  *Count = list.Count;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags) {
  if (Node == nullptr) return 1;
  if ((InitFlags & 0x80000000) == 0) return NAL_SUCCESS;
  if (NalGetMediaType(Node->AdapterHandle) != 0) {
    Node->LoopbackMode = ZARO_BEXO_MEDIA_CLASS_FIBER;
  } else if (_NalBexoIsAlternatePhy(Node->AdapterHandle)) {
    Node->LoopbackMode = ZARO_BEXO_MEDIA_CLASS_ALTERNATE;
  } else {
    Node->LoopbackMode = ZARO_BEXO_MEDIA_CLASS_COPPER;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr || Settings == nullptr) return 1;
  Settings->AutoNegEnabled = 1;
  Settings->AutoNegAdvertisedSpeedDuplex = 15;
  Settings->AutoNegAdvertisedFlowControl = 1;
  Settings->ForcedSpeedDuplex = 0;
  Settings->LoopbackMode = 0;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  NAL_BEXO_ADAPTER* record = Record(Node);
  if (record == nullptr) return 1;
  Node->HardwareStats.PacketsTransmitted = record->Statistics.Counters[0];
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  NAL_BEXO_ADAPTER* record = Record(Node);
  if (record == nullptr) return 1;
  *Count = record->Statistics.TransmittedBytes;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  NAL_BEXO_ADAPTER* record = Record(Node);
  if (record == nullptr) return 1;
  *Count = record->Statistics.ReceivedBytes;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoGetReceiveStatistics(ADAPTER_NODE* Node, void* Out) {
  if (Node == nullptr || Out == nullptr) return 1;
  auto* block =
      static_cast<u64*>(NalAllocateMemory(ZARO_BEXO_STATISTICS_SIZE, __FILE__, __LINE__));
  if (block == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  const ZARO_STATUS status = NalGetAdapterStatistics(
      Node->AdapterHandle, reinterpret_cast<u8*>(block), ZARO_BEXO_STATISTICS_SIZE);
  const u64 three[3] = {block[kReceivedFrames], block[kCrcErrors], block[kResourceDrops]};
  std::memcpy(Out, three, sizeof(three));
  NalFreeMemory(block, __FILE__, __LINE__);
  static_assert(kResourceDrops < kStatisticsCounters);
  return status;
}

ZARO_STATUS _ZaroBexoAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  if (Node->AdapterStatisticsBuffer == nullptr) {
    Node->AdapterStatisticsBuffer =
        NalAllocateMemory(ZARO_BEXO_STATISTICS_SIZE, __FILE__, __LINE__);
    if (Node->AdapterStatisticsBuffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoTestAdapterRegisters(ADAPTER_NODE* Node, u32*, ZARO_EVENT*) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZaroClearAdapterStatistics(Node);
  NalBexoStopAdapter(handle);
  u8* host = static_cast<u8*>(NalAllocateMemory(8, __FILE__, __LINE__));
  u64 physical = 0;
  u8* area = static_cast<u8*>(
      NalAllocateDeviceDmaMemory(handle, 8, 16, &physical, __FILE__, __LINE__));
  ZARO_STATUS status = 1;
  if (host != nullptr && area != nullptr) {
    const u8 revision = _NalHandleToStructurePtr(handle)->RevisionId;
    for (u32 tries = 0; tries < kRegisterTries; tries++) {
      NalWriteMacRegister32(handle, NAL_BEXO_PORT, NAL_BEXO_PORT_SELECTIVE_RESET);
      NalDelayMicroseconds(20);
      _NalBexoSetInterrupts(handle, FALSE);
      if (revision < kSelfTestRevision) {
        status = NAL_SUCCESS;
        break;
      }
      const u32 pattern[2] = {0, 0xFFFFFFFF};
      std::memcpy(area, pattern, sizeof(pattern));
      NalWriteMacRegister32(handle, NAL_BEXO_PORT,
                            static_cast<u32>(physical) | NAL_BEXO_PORT_SELF_TEST);
      NalDelayMilliseconds(20);
      _NalBexoSetInterrupts(handle, FALSE);
      std::memcpy(host, area, 8);
      u32 signature = 0;
      u32 result = 0;
      std::memcpy(&signature, host, 4);
      std::memcpy(&result, host + 4, 4);
      NalDebugPrint(ZARO_BEXO_DEBUG,
                    "_ZaroBexoTestAdapterRegisters: The RomSignature is 0x%X and Result is 0x%X\n",
                    signature, result);
      if (signature != 0 && result == 0) {
        status = NAL_SUCCESS;
        break;
      }
      status = ZARO_BEXO_REGISTER_TEST_FAILED;
      NalResetAdapter(handle);
    }
  }
  if (host != nullptr) NalFreeMemory(host, __FILE__, __LINE__);
  if (area != nullptr) NalFreeDeviceDmaMemory(handle, area, __FILE__, __LINE__);
  NalResetAdapter(handle);
  NalStopAdapter(handle);
  return status;
}

BOOLEAN _ZaroBexoIsInterruptRegistered(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetInterrupts(handle, FALSE);
  const u8 saved = ReadCsr8(handle, NAL_BEXO_SCB_INT_CONTROL);
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_ACK, 0xFF);
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_INT_CONTROL,
                       static_cast<u8>(saved | NAL_BEXO_INT_MASK | NAL_BEXO_INT_SOFTWARE));
  bool seen = false;
  for (u32 i = 0; i < kInterruptPolls && !seen; i++) {
    NalDelayMicroseconds(20);
    seen = IsInterruptPending(handle);
  }
  if (seen) {
    NalDebugPrint(ZARO_BEXO_DEBUG, "Interrupt has been registered by the adapter\n");
  } else {
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "Interrupt has not been registered by the adapter\n");
  }
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_INT_CONTROL, saved);
  NalSetInterrupts(handle, FALSE);
  return seen ? TRUE : FALSE;
}

ZARO_STATUS _ZaroBexoTestInterrupt(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZaroClearAdapterStatistics(Node);
  NalBexoStartAdapter(Node->AdapterHandle);
  const ZARO_STATUS status =
      _ZaroBexoIsInterruptRegistered(Node) ? NAL_SUCCESS : ZARO_BEXO_INTERRUPT_TEST_FAILED;
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

BOOLEAN _ZaroBexoTestInterruptPropagation(ADAPTER_NODE* Node) {
  if (Node == nullptr) return FALSE;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetInterrupts(handle, FALSE);
  if (NalInitializeInterrupts(handle) != NAL_SUCCESS) return FALSE;
  NalDebugPrint(ZARO_BEXO_DEBUG, "Beginning Interrupt Propogation Test\n");
  const u8 saved = ReadCsr8(handle, NAL_BEXO_SCB_INT_CONTROL);
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_INT_CONTROL,
                       static_cast<u8>((saved | NAL_BEXO_INT_SOFTWARE) & ~NAL_BEXO_INT_MASK));
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_ACK, 0xFF);
  bool seen = false;
  for (u32 i = 0; i < kInterruptPolls && !seen; i++) {
    NalDelayMicroseconds(100);
    seen = IsInterruptPending(handle);
  }
  NalDebugPrint(seen ? ZARO_BEXO_DEBUG : ZARO_BEXO_DEBUG_ERROR,
                seen ? "Interrupt has been propagated to the system\n"
                     : "Interrupt has not been propagated to the system\n");
  NalWriteMacRegister8(handle, NAL_BEXO_SCB_INT_CONTROL, saved);
  NalSetInterrupts(handle, FALSE);
  NalUninitializeInterrupts(handle);
  return seen ? TRUE : FALSE;
}

ZARO_STATUS _ZaroBexoTestEeprom(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  u32 words = 0;
  NalGetShadowRamSize(Node->AdapterHandle, &words);
  if (words == 0) return NAL_EEPROM_BAD_INDEX;
  return _ZaroTestEepromChecksum(&Node->AdapterHandle, static_cast<u16>(words - 1));
}

ZARO_STATUS _ZaroBexoTestModem(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  u16 word = 0;
  const NAL_STATUS status = NalReadShadowRam16(Node->AdapterHandle, 10, &word);
  if (status != NAL_SUCCESS) return status;
  return (word & 1) != 0 ? NAL_SUCCESS : ZARO_BEXO_NO_MODEM;
}

BOOLEAN _ZaroBexoIsSecurityType(ADAPTER_NODE* Node, u32 Kind) {
  if (Node == nullptr) return FALSE;
  const u32 type = (ReadCsr8(Node->AdapterHandle, NAL_BEXO_GENERAL_STATUS) >> 4) & 3;
  if (Kind == 1) return type == 2 ? TRUE : FALSE;
  if (Kind == 3) return type == 3 ? TRUE : FALSE;
  return FALSE;
}

// ---- IPsec known-answer records ----

namespace {

// A u16 at *Offset, advanced; false past the end.
bool TakeU16(const u8* Table, u32 Size, u32* Offset, u16* Value) {
  if (*Offset > Size || Size - *Offset < 2) return false;
  *Value = static_cast<u16>(Table[*Offset] | Table[*Offset + 1] << 8);
  *Offset += 2;
  return true;
}

// A length in [1, Max] and its bytes at *Offset, advanced.
bool TakeBlock(const u8* Table, u32 Size, u32* Offset, u16 Max, u16* Length, const u8** Bytes) {
  if (!TakeU16(Table, Size, Offset, Length)) return false;
  if (*Length == 0 || *Length > Max || Size - *Offset < *Length) return false;
  *Bytes = Table + *Offset;
  *Offset += *Length;
  return true;
}

}  // namespace

ZARO_STATUS _ZaroBexoReadIpSecHeader(const u8* Table, u32 Size, u16* AdapterType, u16* Records) {
  if (Table == nullptr || AdapterType == nullptr || Records == nullptr) return 1;
  u32 offset = 0;
  if (!TakeU16(Table, Size, &offset, AdapterType) || !TakeU16(Table, Size, &offset, Records)) {
    return 1;
  }
  NalDebugPrint(ZARO_BEXO_DEBUG, "AdapterType=%d\n", *AdapterType);
  NalDebugPrint(ZARO_BEXO_DEBUG, "NumTests=%d\n", *Records);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoReadIpSecTestRecord(const u8* Table, u32 Size, u32* Offset,
                                         ZARO_BEXO_IPSEC_RECORD* Record) {
  if (Table == nullptr || Offset == nullptr || Record == nullptr) return 1;
  ZARO_BEXO_IPSEC_RECORD r = {};
  u32 at = *Offset;
  u16 length = 0;
  const u8* text = nullptr;
  // The description must fit the record buffer with its NUL.
  if (!TakeBlock(Table, Size, &at, ZARO_BEXO_IPSEC_DESCRIPTION_MAX - 1, &length, &text) ||
      !TakeU16(Table, Size, &at, &r.TestType) || r.TestType > 3 ||
      !TakeBlock(Table, Size, &at, 128, &r.KeyLength, &r.Key)) {
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "Invalid data doesn't allow runnung IPSec test.\n");
    return 1;
  }
  std::memcpy(r.Description, text, length);
  r.Description[length] = '\0';
  if (r.TestType <= 1 && !TakeU16(Table, Size, &at, &r.EncryptedOffset)) {
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "Invalid data doesn't allow runnung IPSec test.\n");
    return 1;
  }
  if (!TakeBlock(Table, Size, &at, 32, &r.BlockLength, &r.Block) ||
      !TakeBlock(Table, Size, &at, 106, &r.FrameLength, &r.Frame) ||
      (r.TestType <= 1 && r.EncryptedOffset >= r.FrameLength)) {
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "Invalid data doesn't allow runnung IPSec test.\n");
    return 1;
  }
  NalDebugPrint(ZARO_BEXO_DEBUG, "Description Length = %d\n", length);
  NalDebugPrint(ZARO_BEXO_DEBUG, "Description = %s\n", r.Description);
  NalDebugPrint(ZARO_BEXO_DEBUG, "Test Type = %d\n", r.TestType);
  NalDebugPrint(ZARO_BEXO_DEBUG, "ReadSize = %d\n", at - *Offset);
  if (r.TestType <= 1) NalDebugPrint(ZARO_BEXO_DEBUG, "EncryptedOffset at %d\n", r.EncryptedOffset);
  *Record = r;
  *Offset = at;
  return NAL_SUCCESS;
}

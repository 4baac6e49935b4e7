// Small Ambri routines: the node's media class, the IPv4 receive-checksum
// and SCTP CRC checks, the PF-to-VF mailbox test, the five-tuple filter
// set-up, the statistics summary, the flash-NVM configuration check and
// the circuit-breaker register test.
#include <cstring>

#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kSctpChecksumOffset = 42;

struct CircuitBreakerRow {
  u32 First;
  u32 Count;
  u32 Expected55;
  u32 ExpectedAA;
};

constexpr CircuitBreakerRow kCircuitBreakerRows[18] = {
    {0xA87C, 1, 0x5, 0xB},
    {0xAC7C, 1, 0x5, 0xB},
    {0xA040, 32, 0x1001, 0x2},
    {0xA0C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA800, 31, 0x1010155, 0x202022A},
    {0xA8C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA940, 31, 0x15, 0x8000002A},
    {0xA9C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAA40, 31, 0x55, 0xAA},
    {0xAAC0, 31, 0x15, 0x2A},
    {0xAB40, 31, 0x555, 0xAAA},
    {0xAC00, 31, 0x1010155, 0x202022A},
    {0xACC0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAD40, 31, 0x15, 0x8000002A},
    {0xADC0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAE40, 31, 0x55, 0xAA},
    {0xAEC0, 31, 0x15, 0x2A},
    {0xAF40, 31, 0x555, 0xAAA},
};

}  // namespace

ZARO_STATUS _ZaroAmbriSetMediaClass(ADAPTER_NODE* Node, u32 Request) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  u32 media_class = ZARO_LOOPBACK_PHY;
  if (static_cast<s32>(Request) < 0) {
    const u32 media = NalGetMediaType(handle);
    if (ZaroIsTestSupported(Node, 6) != TRUE)
      media_class = ZARO_LOOPBACK_MAC;
    else if (media == 0)
      media_class = NalGetLinkMode(handle) == NalMakeLinkModeCode(3, "SGMII") ? ZARO_LOOPBACK_MAC
                                                                              : ZARO_LOOPBACK_PHY;
    else
      media_class =
          (mac == NAL_AMBRIC || mac == NAL_AMBRIE) ? ZARO_LOOPBACK_PHY : ZARO_LOOPBACK_TRANSCEIVER;
  }
  if (_ZaroAmbriIsSpecialDevice(Node)) media_class = ZARO_LOOPBACK_PHY;
  if (mac >= 53 && mac <= 60) media_class = ZARO_LOOPBACK_MAC;
  Node->LoopbackMode = media_class;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriTestIpv4RxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         ZARO_EVENT*, u8* ChecksumGood) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 queue = NalGetCurrentRxQueue(handle);
  auto* buffer = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
  if (buffer == nullptr) return NAL_NOT_ENOUGH_SPACE;
  memset(buffer, 0, ZARO_PACKET_BUFFER_SIZE);

  ZARO_STATUS status = ZARO_AMBRI_PACKET_NOT_RECEIVED;
  u8 descriptor[16] = {};
  if (_ZaroWaitForReceivedPackets(Node, queue, 200) != 0) {
    for (;;) {
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 rx_status = 0;
      if (NalReceiveDataAndDescriptorOnQueue(handle, queue, buffer, &size, &rx_status,
                                             descriptor) != NAL_SUCCESS)
        break;
      if (_ZaroIsPacketForThisAdapter(Node, buffer, Params, queue) == TRUE) {
        if ((descriptor[12] & 0x40) == 0) {
          NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                        "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
          status = ZARO_AMBRI_OFFLOAD_CHECK_FAILED;
        } else {
          if (ChecksumGood != nullptr) *ChecksumGood = (descriptor[13] & 0x40) == 0 ? TRUE : FALSE;
          status = NAL_SUCCESS;
        }
        break;
      }
    }
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroAmbriTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE*, ZARO_EVENT*) {
  NalDebugPrint(ZARO_AMBRI_DEBUG, "\n_ZaroAmbriTestIovMailbox Testing VF Mailbox\n");
  NalDebugPrint(ZARO_AMBRI_DEBUG, " Sending message 0xDEADBEEF from PF to VF0\n");
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  u32 message = 0xDEADBEEF;
  u32 received = 0;
  if (hw != nullptr) ambr_write_mbx(hw, &message, 1, 0);
  NalDebugPrint(ZARO_AMBRI_DEBUG, " Receiving message on VF\n");
  if (hw != nullptr) ambr_read_mbx(hw, &received, 1, 0);
  if (received == 0xDEADBEEF) {
    NalDebugPrint(ZARO_AMBRI_DEBUG, " Mail sent successfully\n");
    return NAL_SUCCESS;
  }
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                " Message was not correct. Received nothing or 0x%08x instead of 0xDEADBEEF\n",
                received);
  return ZARO_AMBRI_PACKET_NOT_RECEIVED;
}

ZARO_STATUS _ZaroAmbriTestSctpCrc(ADAPTER_NODE* Node, u32 Word0, u32, u32 Word2, u32, u32 Expected,
                                  u8* Frame, u32 Pass) {
  if (_ZaroAmbriMacType(Node) < NAL_AMBRIAA) return ZARO_AMBRI_OFFLOAD_CHECK_FAILED;
  if ((Word0 & 0x400) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "SCTP packet is not recognized.\n");
    return ZARO_AMBRI_OFFLOAD_CHECK_FAILED;
  }
  const bool crc_error = (Word2 & 0x20000000) != 0;
  if (NalGetOffloadMode(Node->AdapterHandle) == 0x200000)
    return _ZaroJudgeSctpTxCrc(Frame + kSctpChecksumOffset, crc_error ? TRUE : FALSE, Expected);
  if ((Word2 & 0x20) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "TestPass 0: SCTP Rx Checksum wasn't enabled.\n");
    return ZARO_AMBRI_OFFLOAD_CHECK_FAILED;
  }
  return _ZaroJudgeSctpRxCrcError(crc_error ? TRUE : FALSE, Pass);
}

ZARO_STATUS _ZaroAmbriSetupFiveTupleFilter(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 count = NalGetMaxFilterCount(handle, 1);
  u32 queues = NalGetRxQueueCount(handle);
  if (queues == 0) queues = 1;
  Config->ProtocolMask = 7;
  for (u32 i = 0; i < count && Config->Filters != nullptr; ++i) {
    NAL_TUPLE_FILTER& f = Config->Filters[i];
    const u32 priority = i % 7 + 1;
    u8 mask = 0;
    if (priority == 1 || priority == 4 || priority == 5 || priority == 6) mask = 0x10;
    if (priority == 2 || priority == 3) mask = 0x08;
    u8 kind = static_cast<u8>(i % 3);
    if (priority == 3) kind = 2;
    if (priority == 2 || priority == 6) kind = 1;
    if (priority == 1) kind = 0;
    f.SourceAddress = i + 1;
    f.DestinationAddress = 0x101 + i;
    f.DestinationPort = static_cast<u16>(i + 1);
    f.Protocol = kind;
    f.Queue = static_cast<u8>(i % queues);
    f.QueueQualifier = mask;
    f.Flags[0] = static_cast<u8>(priority);
    f.Flags[1] = 1;  // enable
  }
  Config->Enable = 1;  // replace: the adapter clears its filters first
  return NalSetTupleFilters(handle, Config, 1);
}

ZARO_STATUS _ZaroAmbriGetStatisticsSummary(ADAPTER_NODE* Node, void* Summary) {
  if (Node == nullptr || Summary == nullptr) return 1;
  auto* words = static_cast<u32*>(Summary);
  NalKernelMemset(words, 0, 14 * sizeof(u32));
  auto* buffer = static_cast<u64*>(ZaroGetAdapterStatisticsBuffer(Node));
  if (buffer == nullptr ||
      NalGetAdapterStatistics(Node->AdapterHandle, reinterpret_cast<u8*>(buffer),
                              ZARO_AMBRI_STATISTICS_SIZE) != NAL_SUCCESS)
    return ZARO_AMBRI_TEST_CANCELLED;
  constexpr u32 kEntries[7] = {50, 0, 2, 26, 29, 42, 43};
  for (u32 i = 0; i < 7; ++i) {
    words[2 * i] = static_cast<u32>(buffer[kEntries[i]]);
    words[2 * i + 1] = static_cast<u32>(buffer[kEntries[i]] >> 32);
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriCheckEepromConfiguration(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u16 word12 = 0;
  NalReadShadowRam16(handle, 0x12, &word12);
  if ((word12 & 0x7E00) != 0x7E00) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "EEPROM configuration check failed (word 0x12 had invalid siguature of 7E)\n");
    return ZARO_EEPROM_UNCONFIGURED;
  }
  NAL_EEPROM_INFO* info = NalGetEepromInfoPointer(handle);
  if (info == nullptr || info->Type != 2) return NAL_SUCCESS;
  if (NalGetMacType(handle) != NAL_AMBRIK && (word12 & 0x80) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "EEPROM configuration check failed (word 0x12 must be set to load FLOP from NVM "
                  "(bit 7) for flash "
                  "based EEPROMs.)\n");
    return ZARO_EEPROM_UNCONFIGURED;
  }
  NAL_FLASH_INFO flash = {};
  NalGetFlashInfo(handle, &flash);
  u16 word11 = 0;
  NalReadShadowRam16(handle, 0x11, &word11);
  if ((word11 >> 8) != flash.Part.SectorEraseOpcode) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "EEPROM configuration check failed (word 0x11 has incorrect sector erase opcode. "
                  "Part requires "
                  "0x%02x, 11h has 0x%02x)\n",
                  flash.Part.SectorEraseOpcode, word11 >> 8);
    return ZARO_EEPROM_UNCONFIGURED;
  }
  const u32 sector = flash.Part.SmallSectorSize;
  const u16 size_bits = word12 & 0xC;
  if ((sector == 256 && size_bits != 0) || (sector == 4096 && size_bits != 0x4)) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "EEPROM configuration check failed (Sector size not match. Sector size: %d, word "
                  "12h: 0x%04x)\n",
                  sector, word12);
    return ZARO_EEPROM_UNCONFIGURED;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriYTestCircuitBreakerRegisters(ADAPTER_NODE* Node) {
  ZARO_STATUS result = ZARO_REGISTER_TEST_FAILED;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering Gigabit AmbriY Circuit Breaker Register Test\n");
  u32 enables = _ZaroAmbriReadRegister(Node, 0x5B84);
  const bool exception = _ZaroAmbriPciDeviceId(Node) == nalids::kAmbriFilterExceptionDeviceId;
  if (exception) {
    _ZaroAmbriWriteRegister(Node, 0xA000, _ZaroAmbriReadRegister(Node, 0xA000) | 3);
    enables |= 0x8;
  }
  if ((_ZaroAmbriReadRegister(Node, 0xA000) & 3) == 3 && (enables & 0x8) != 0) {
    bool ok = true;
    for (u32 pattern = 0; pattern < 2 && ok; ++pattern) {
      const u32 value = pattern == 0 ? 0x55555555 : 0xAAAAAAAA;
      for (const CircuitBreakerRow& row : kCircuitBreakerRows) {
        const u32 expected = pattern == 0 ? row.Expected55 : row.ExpectedAA;
        for (u32 k = 0; k < row.Count && ok; ++k) {
          const u32 offset = row.First + 4 * k;
          _ZaroAmbriWriteRegister(Node, offset, value);
          const u32 read = _ZaroAmbriReadRegister(Node, offset);
          if (read != expected) {
            NalDebugPrint(
                ZARO_AMBRI_DEBUG_ERROR,
                "Offset 0x%08x not expected value. Expected = 0x%08x, Register = 0x%08x\n", offset,
                expected, read);
            ok = false;
          }
        }
        if (!ok) break;
      }
    }
    if (ok) result = NAL_SUCCESS;
  }
  if (exception) _ZaroAmbriWriteRegister(Node, 0xA000, _ZaroAmbriReadRegister(Node, 0xA000) & ~3u);
  return result;
}

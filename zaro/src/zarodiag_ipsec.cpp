// IPsec and Macshield offload tests: frames protected by the adapter must
// come back flagged as processed and equal to what was sent (outside the
// integrity value the hardware fills in); the TSO variant compares each
// segment with a software segmentation.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kSegmentBufferSize = 18252;
constexpr u32 kMaxSegments = 32;
constexpr u32 kMacshieldFrames = 100;
constexpr u32 kIpSecFrames = 1500;
constexpr u32 kIntegrityValueSize = 16;

constexpr u32 kOffloadTso = 0x2000;
constexpr u32 kOffloadMacshield = 0x4000;
constexpr u32 kOffloadIpSec = 0x8000;
constexpr u32 kRxMacshieldProcessed = 0x1000;
constexpr u32 kRxIpSecProcessed = 0x10000;

void* Allocate(u32 Size) {
  return NalAllocateMemory(Size, __FILE__, __LINE__);
}

void Free(void* Memory) {
  if (Memory != nullptr) NalFreeMemory(Memory, __FILE__, __LINE__);
}

// A 16-byte key per SA, distinct per row: a mix of the row index.
void FillTestKey(u32 Row, u32 Key[4]) {
  u32 x = (Row + 1) * 0x9E3779B9u;
  for (u32 i = 0; i < 4; i++) {
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    Key[i] = x ^ (Row << 8 | i);
  }
}

void FillSaTable(NAL_IPSEC_SA* Rows, u32 Count, bool AhOnly) {
  for (u32 i = 0; i < Count; i++) {
    NAL_IPSEC_SA& sa = Rows[i];
    FillTestKey(i, sa.Key);
    sa.Salt = AhOnly ? 2 * i + 1 : 2 * i;
    sa.IpAddress[3] = Count == 256 ? i + 1 : (i & 127) + 1;
    sa.Spi = i + 1;
    sa.Mode = AhOnly ? 0 : i % 3;
    sa.TcpSequence = i + 1;
    sa.SequenceCounter = i + 1;
  }
}

ZARO_STATUS InstallSaTable(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA* Rows, u32 Count) {
  NAL_IPSEC_SA_TABLE table{};
  table.Sa = Rows;
  table.SaCount = static_cast<u16>(Count);
  table.TransmitEnable = 1;
  table.ReceiveEnable = 1;
  table.ClearTables = 1;
  table.DoNotProgram = 0;
  return NalSetIpSecSaTable(Handle, &table);
}

void DumpReceived(u8* Frame, u32 Size, u32 Mask) {
  if (Size == 0) return;
  NalDebugPrint(Mask, "Received Packet:\n");
  _ZaroDumpPacket(Frame, static_cast<u16>(Size));
}

// The ESP check: a difference only in the trailing integrity value passes.
bool EspFrameMatches(ADAPTER_NODE* Node, u8* Sent, u32 Length, u8* Received, u32 Size,
                     bool Report) {
  if (_ZaroComparePacketData(Node, Received, Size, Sent, Length, 100)) return true;
  if (Size >= kIntegrityValueSize && Node->BadPacket.FirstBadOffset >= Size - kIntegrityValueSize) {
    if (Report) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                    "Even though the packet match failed, it was expected and is at the expected "
                    "location of ICV "
                    "field which is updated by HW and we don't compute the value in SW \n");
    }
    return true;
  }
  return false;
}

u32 TransportOffset(u8* Frame) {
  u32 type = 0;
  u64 signature = 0;
  return _ZaroGetIpv4PayloadOffset(Frame, &type, &signature);
}

// Starts an IPsec run: offloads off, adapter started and linked, the test SA
// table installed, then the run's offloads on. Returns the offload mode
// found at the start.
u32 StartIpSecRun(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, NAL_LINK_SETTINGS* LinkSettings,
                  ZARO_EVENT* StopFlag, NAL_IPSEC_SA* Rows, u32 Count, bool AhOnly,
                  const char* Message, u32 Offloads) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 saved_mode = NalGetOffloadMode(handle);
  NalSetOffloadMode(handle, 0);
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%s", Message);
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  FillSaTable(Rows, Count, AhOnly);
  InstallSaTable(handle, Rows, Count);
  NalSetOffloadMode(handle, Offloads);
  Params->EnableOffloads = Offloads;
  return saved_mode;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestMacshield(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != 1) {
    NalResetAdapter(handle);
  } else {
    NalStartAdapter(handle);
  }
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  u8* tx = static_cast<u8*>(Allocate(kFrameSize));
  u8* rx = static_cast<u8*>(Allocate(kFrameSize));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Starting MacSec Support in HW test\n");
  const u32 saved_mode = NalGetOffloadMode(handle);
  NalSetOffloadMode(handle, 0);
  NalSetOffloadMode(handle, kOffloadMacshield);
  ZARO_STATUS result = NAL_SUCCESS;
  if (tx == nullptr || rx == nullptr) {
    result = NAL_NOT_ENOUGH_SPACE;
  } else {
    u32 options = ZARO_TX_OPTION_DEFAULT;
    for (u32 n = 0; n < kMacshieldFrames; n++) {
      u32 descriptor = 0;
      const u16 length =
          _ZaroBuildOffloadTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Packet to be Tx'd: \n");
      _ZaroDumpPacket(tx, length);
      _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
      memset(rx, 0, kFrameSize);
      u32 size = kFrameSize;
      result = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                            StopFlag, &descriptor);
      if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "No packet received in Macshield offload test.\n");
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
      const u32 received = result == NAL_SUCCESS ? size : 0;
      if ((descriptor & kRxMacshieldProcessed) == 0) {
        DumpReceived(rx, received, ZARO_ENGINE_DEBUG_TXRX);
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Macshield offload failure.\n");
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
      if (!_ZaroComparePacketDataFromStart(Node, tx, length, rx, received, 100)) {
        DumpReceived(rx, received, ZARO_ENGINE_DEBUG_ERROR);
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Macshield offload failure: Packet Match failed.\n");
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
    }
  }
  NalSetOffloadMode(handle, saved_mode);
  NalStopAdapter(handle);
  Free(tx);
  Free(rx);
  return result;
}

ZARO_STATUS _ZaroGenericTestIpSec(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 sa_count = NalGetMaxIpSecSaCount(handle);
  const u32 table_size = sa_count * static_cast<u32>(sizeof(NAL_IPSEC_SA));
  auto* rows = static_cast<NAL_IPSEC_SA*>(table_size != 0 ? Allocate(table_size) : nullptr);
  u8* tx = static_cast<u8*>(Allocate(kFrameSize));
  u8* rx = static_cast<u8*>(Allocate(kFrameSize));
  ZARO_STATUS result = NAL_SUCCESS;
  if (rows == nullptr || tx == nullptr || rx == nullptr) {
    result = NAL_NOT_ENOUGH_SPACE;
  } else {
    memset(rows, 0, table_size);
    const u32 saved_mode =
        StartIpSecRun(Node, Params, LinkSettings, StopFlag, rows, sa_count, false,
                      "Starting IpSec Support in HW test\n", kOffloadIpSec);
    u32 options = ZARO_TX_OPTION_DEFAULT;
    for (u32 n = 0; n < kIpSecFrames; n++) {
      u32 descriptor = 0;
      _ZaroSetIpSec(Node, Params, n);
      NAL_IPSEC_SA current{};
      NalGetCurrentIpSecSa(handle, &current);
      const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
      _ZaroDumpPacket(tx, length);
      _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
      memset(rx, 0, kFrameSize);
      u32 size = kFrameSize;
      result = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                            StopFlag, &descriptor);
      if (result == NAL_SUCCESS) _ZaroDumpPacket(rx, static_cast<u16>(size));
      if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "No packet received in Ipsec offload test.\n");
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
      if ((descriptor & kRxIpSecProcessed) == 0) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "IpSec offload failure.\n");
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %08X\n", descriptor);
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
      result = NAL_SUCCESS;
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "IpSec Packet recognized.\n");
      const bool matches = current.Mode != 0
                               ? EspFrameMatches(Node, tx, length, rx, size, true)
                               : _ZaroComparePacketDataFromOffset(Node, tx, length, rx, size,
                                                                  TransportOffset(rx)) == TRUE;
      if (!matches) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "IpSec offload failure.\n");
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
    }
    NalSetOffloadMode(handle, saved_mode);
    Params->EnableOffloads = saved_mode;
  }
  NalStopAdapter(handle);
  Free(tx);
  Free(rx);
  Free(rows);
  return result;
}

ZARO_STATUS _ZaroGenericTestIpSecTso(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 sa_count = NalGetMaxIpSecSaCount(handle);
  const u32 table_size = sa_count * static_cast<u32>(sizeof(NAL_IPSEC_SA));
  auto* rows = static_cast<NAL_IPSEC_SA*>(table_size != 0 ? Allocate(table_size) : nullptr);
  u8* segments = static_cast<u8*>(Allocate(kSegmentBufferSize));
  u32* lengths = static_cast<u32*>(Allocate(kMaxSegments * sizeof(u32)));
  u8* tx = static_cast<u8*>(Allocate(kFrameSize));
  u8* rx = static_cast<u8*>(Allocate(kFrameSize));
  ZARO_STATUS result = NAL_SUCCESS;
  u32 saved_mode = 0;
  if (rows == nullptr || segments == nullptr || lengths == nullptr || tx == nullptr ||
      rx == nullptr) {
    result = NAL_NOT_ENOUGH_SPACE;
  } else {
    memset(rows, 0, table_size);
    saved_mode =
        StartIpSecRun(Node, Params, LinkSettings, StopFlag, rows, sa_count, true,
                      "Starting IpSec  and TSO Support in HW test\n", kOffloadIpSec | kOffloadTso);
    u32 options = ZARO_TX_OPTION_DEFAULT;
    for (u32 n = 0; n < kIpSecFrames && result == NAL_SUCCESS; n++) {
      _ZaroSetIpSec(Node, Params, n);
      const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
      u32 count = 0;
      memset(lengths, 0, kMaxSegments * sizeof(u32));
      _ZaroSegmentTcpPacket(Node, tx, length, segments, lengths, &count);
      if (count > kMaxSegments) count = kMaxSegments;
      u32 remaining = count;
      _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
      for (;;) {
        u32 descriptor = 0;
        memset(rx, 0, kFrameSize);
        u32 size = kFrameSize;
        result = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                              StopFlag, &descriptor);
        if (result == ZARO_PACKET_NOT_RECEIVED) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "No packet received in TX checksum offload test.\n");
          result = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
        if ((descriptor & kRxIpSecProcessed) == 0) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "IpSec offload  along with TSo failure.\n");
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
          result = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
        result = NAL_SUCCESS;
        NAL_IPSEC_SA current{};
        NalGetCurrentIpSecSa(handle, &current);
        const u32 payload = TransportOffset(rx);
        bool matched = false;
        if (current.Mode != 0) {
          if (!EspFrameMatches(Node, tx, length, rx, size, false)) {
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "IpSec offload along with TSo failure.\n");
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
            result = ZARO_PACKET_FAILED_VALIDATION;
            break;
          }
          matched = true;
        } else {
          if (payload >= kIntegrityValueSize && payload <= size)
            memset(rx + payload - kIntegrityValueSize, 0, kIntegrityValueSize);
          if (count > 0) {
            const u32 k = count - remaining;
            u32 start = 0;
            for (u32 j = 0; j < k; j++) start += lengths[j];
            matched = start + lengths[k] <= kSegmentBufferSize &&
                      _ZaroComparePacketDataFromStart(Node, rx, size, segments + start, lengths[k],
                                                      Params->PacketVerifyPercentage) == TRUE;
          } else {
            matched = _ZaroComparePacketDataFromStart(Node, rx, size, tx, length,
                                                      Params->PacketVerifyPercentage) == TRUE;
            if (!matched) {
              NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "IpSec offload along with Tso failure.\n");
              NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Receive Flags %d\n", descriptor);
              result = ZARO_PACKET_FAILED_VALIDATION;
              break;
            }
          }
        }
        if (matched) {
          if (remaining < 2) break;
          remaining--;
        }
      }
    }
    NalSetOffloadMode(handle, saved_mode);
  }
  Free(rows);
  Free(segments);
  Free(lengths);
  Free(tx);
  Free(rx);
  Params->EnableOffloads = saved_mode;
  NalStopAdapter(handle);
  return result;
}

// Frame acceptance, data compare and data CRC checks, the transmit counter
// with its family hook, and the throughput figures.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zarocrc.h"
#include "zaroengine.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kFirstComparedByte = 44;  // addresses, type and the diagnostic block stay out
constexpr u32 kDataCrcOffset = 44;
constexpr u32 kDataCrcFormatMin = 0xFF020000;
constexpr u8 kNoAddress[6] = {};
constexpr char kDiagnosticText[] = "ADAPTER DIAGNOSTIC";
// The block at 14: four zero bytes and the text.
constexpr u32 kDiagnosticBlockEnd = 14 + 4 + sizeof(kDiagnosticText) - 1;

bool SameAddress(const u8* A, const u8* B) {
  return memcmp(A, B, 6) == 0;
}

ZARO_VF_MAC_RECORD* Records(ADAPTER_NODE* Node) {
  return static_cast<ZARO_VF_MAC_RECORD*>(Node->VfMacRecords);
}

// Compares bytes Start, Start + Step, ... below the smaller size; a mismatch
// is stored in the node's bad-packet record.
BOOLEAN CompareFrom(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize, u8* Expected,
                    u32 ExpectedSize, u32 Start, u32 Step) {
  const u32 length = ReceivedSize < ExpectedSize ? ReceivedSize : ExpectedSize;
  ZARO_BAD_PACKET_INFO& bad = Node->BadPacket;
  // Every byte compared: a block compare finds equal frames at once; the
  // loop below then finds the first difference of an unequal one.
  if (Step == 1 &&
      (Start >= length || memcmp(Received + Start, Expected + Start, length - Start) == 0))
    Start = length;
  for (u32 i = Start; i < length; i += Step) {
    if (Received[i] == Expected[i]) continue;
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Packet fails check\n");
    Node->HardwareStats.PacketsFailedValidation++;
    // Only what fits the copy areas is kept (a frame is at most their size).
    const u32 kept = length < ZARO_PACKET_BUFFER_SIZE ? length : ZARO_PACKET_BUFFER_SIZE;
    bad.Stored = 1;
    bad.FirstBadOffset = i;
    bad.ComparedLength = length;
    memset(bad.ReceivedPacket, 0, sizeof(bad.ReceivedPacket));
    memset(bad.ExpectedPacket, 0, sizeof(bad.ExpectedPacket));
    memcpy(bad.ReceivedPacket, Received, kept);
    memcpy(bad.ExpectedPacket, Expected, kept);
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Corrupted packet stored. Bad offset %d\n", i);
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Compare size %d\n", length);
    return FALSE;
  }
  Node->HardwareStats.DataComparesPassed++;
  bad.Stored = 0;
  return TRUE;
}

u32 PercentageStep(u32 Percentage) {
  if (Percentage == 0 || Percentage > 100) Percentage = 100;
  return 100 / Percentage;
}

}  // namespace

BOOLEAN _ZaroIsPacketForThisAdapter(ADAPTER_NODE* Node, u8* Frame, ZARO_TXRX_PARAMETERS* Params,
                                    u32 Queue) {
  if (Node == nullptr || Frame == nullptr || Params == nullptr) return FALSE;
  BOOLEAN accepted = FALSE;
  if (SameAddress(Frame, Node->MacAddress)) {
    accepted = TRUE;
  } else if (Node->VfMacRecords != nullptr && SameAddress(Frame, Records(Node)[Queue].MacAddress)) {
    accepted = TRUE;
  } else {
    if (Params->AcceptBroadcastPackets == 1) {
      if (SameAddress(Frame, kZaroBroadcastAddress)) {
        accepted = TRUE;
      } else {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                      "Allow broadcast is true, packet is not broadcast.\n");
      }
    }
    if (!accepted) accepted = NalIsReceiveAddressPresent(Node->AdapterHandle, Frame, Queue);
  }
  if (!accepted) {
    const u8* f = Frame;
    const u8* m = Node->MacAddress;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Dest Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Source Address: "
                  "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
                  f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Expected    Packet header: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n", m[0],
                  m[1], m[2], m[3], m[4], m[5]);
    return FALSE;
  }
  const u8* expected = Params->ExpectedSourceAddress;
  if (Params->RestrictToExpectedSource == 1 && !SameAddress(expected, kNoAddress) &&
      !SameAddress(Frame + 6, expected)) {
    const u8* s = Frame + 6;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Packet rejected because from an unknown source\n");
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Source Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Expected Address: "
                  "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
                  s[0], s[1], s[2], s[3], s[4], s[5], expected[0], expected[1], expected[2],
                  expected[3], expected[4], expected[5]);
    return FALSE;
  }
  return TRUE;
}

BOOLEAN _ZaroIsPacketForThisAdapterDefaultQueue(ADAPTER_NODE* Node, u8* Frame,
                                                ZARO_TXRX_PARAMETERS* Params) {
  return _ZaroIsPacketForThisAdapter(Node, Frame, Params, 0);
}

BOOLEAN _ZaroComparePacketData(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize, u8* Expected,
                               u32 ExpectedSize, u32 Percentage) {
  if (Node == nullptr || Received == nullptr || Expected == nullptr) return FALSE;
  return CompareFrom(Node, Received, ReceivedSize, Expected, ExpectedSize, kFirstComparedByte,
                     PercentageStep(Percentage));
}

BOOLEAN _ZaroComparePacketDataFromStart(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize,
                                        u8* Expected, u32 ExpectedSize, u32 Percentage) {
  if (Node == nullptr || Received == nullptr || Expected == nullptr) return FALSE;
  return CompareFrom(Node, Received, ReceivedSize, Expected, ExpectedSize, 0,
                     PercentageStep(Percentage));
}

BOOLEAN _ZaroComparePacketDataFromOffset(ADAPTER_NODE* Node, u8* Received, u32 ReceivedSize,
                                         u8* Expected, u32 ExpectedSize, u32 StartOffset) {
  if (Node == nullptr || Received == nullptr || Expected == nullptr) return FALSE;
  return CompareFrom(Node, Received, ReceivedSize, Expected, ExpectedSize, StartOffset, 1);
}

BOOLEAN _ZaroComparePacketDataFull(ADAPTER_NODE* Node, u32 /*PacketFormat*/, u8* Received,
                                   u32 ReceivedSize, u8* Expected, u32 ExpectedSize) {
  return _ZaroComparePacketData(Node, Received, ReceivedSize, Expected, ExpectedSize, 100);
}

BOOLEAN _ZaroCheckPacketDataCrc(ADAPTER_NODE* Node, u32 PacketFormat, u8* Frame, u32 Size) {
  if (PacketFormat < kDataCrcFormatMin) return TRUE;
  if (Node == nullptr || Frame == nullptr) return FALSE;
  bool match = false;
  if (Size >= kDataCrcOffset + 4) {
    u8 stored[4];
    memcpy(stored, Frame + kDataCrcOffset, 4);
    memset(Frame + kDataCrcOffset, 0, 4);
    const u32 crc = _ZaroCalculateCrc32(Frame, Size);
    memcpy(Frame + kDataCrcOffset, stored, 4);
    match = crc == ZaroLoadBig32(stored);
  }
  if (match) {
    Node->HardwareStats.DataCrcMatches++;
    return TRUE;
  }
  Node->HardwareStats.DataCrcMismatches++;
  return FALSE;
}

BOOLEAN _ZaroVerifyReceivedPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Received,
                                  u32 ReceivedSize, u8* Expected, u32 ExpectedSize) {
  if (Node == nullptr || Params == nullptr || Received == nullptr) return FALSE;
  Node->HardwareStats.PacketsReceived++;
  BOOLEAN passed = TRUE;
  if (Params->VerifyReceiveData == 1 && Expected != nullptr &&
      !_ZaroComparePacketDataFull(Node, Params->PacketFormat, Received, ReceivedSize, Expected,
                                  ExpectedSize)) {
    passed = FALSE;
  }
  if (passed && Params->VerifyPacketDataCrc == 1 &&
      !_ZaroCheckPacketDataCrc(Node, Params->PacketFormat, Received, ReceivedSize)) {
    passed = FALSE;
  }
  if (passed) {
    Node->HardwareStats.PacketsPassedVerification++;
  } else {
    Node->HardwareStats.PacketsFailedVerification++;
  }
  return passed;
}

ZARO_STATUS _ZaroCountTransmittedPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr) return 1;
  const auto hook = Node->FamilyTests.ZaroFuncCountTransmittedPacket;
  if (Params->UseZaroHardwareStats == 1 && hook != nullptr) {
    const ZARO_STATUS status = hook(Node, Params);
    if (status != NAL_NOT_IMPLEMENTED) return status;
  }
  if (Node->VfMacRecords != nullptr) Records(Node)[0].PacketsTransmitted++;
  Node->HardwareStats.PacketsTransmitted++;
  return NAL_SUCCESS;
}

BOOLEAN _ZaroIsDiagnosticFrame(u8* Frame) {
  if (Frame == nullptr) return FALSE;
  const u8* block = Frame + 14;
  return block[0] == 0 && block[1] == 0 && block[2] == 0 && block[3] == 0 &&
                 memcmp(block + 4, kDiagnosticText, sizeof(kDiagnosticText) - 1) == 0
             ? TRUE
             : FALSE;
}

BOOLEAN _ZaroIsReceivedDiagnosticFrame(u8* Frame, u32 Length) {
  return Length >= kDiagnosticBlockEnd ? _ZaroIsDiagnosticFrame(Frame) : FALSE;
}

ZARO_STATUS _ZaroUpdateThroughputStatistics(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_HARDWARE_STATS& s = Node->HardwareStats;
  s.ThroughputTimeStamp = NalGetTimeStamp();
  if (Node->FamilyTests.ZaroFuncGetTransmittedByteCount != nullptr)
    Node->FamilyTests.ZaroFuncGetTransmittedByteCount(Node, &s.TxBytes);
  if (Node->FamilyTests.ZaroFuncGetReceivedByteCount != nullptr)
    Node->FamilyTests.ZaroFuncGetReceivedByteCount(Node, &s.RxBytes);
  s.TotalThroughputMbps = 0;
  const u64 tx_delta = s.TxBytes - s.PreviousTxBytes;
  const u64 rx_delta = s.RxBytes - s.PreviousRxBytes;
  const u64 time_delta = s.ThroughputTimeStamp - s.PreviousThroughputTimeStamp;
  if (time_delta == 0) return NAL_SUCCESS;
  // Single precision, as the figures have always been computed.
  const float per_second = static_cast<float>(NalGetTimeStampsPerMillisecond()) * 1000.0f;
  const float elapsed = static_cast<float>(time_delta);
  s.TxThroughputBps = static_cast<u64>(static_cast<float>(tx_delta) * per_second / elapsed) << 3;
  s.RxThroughputBps = static_cast<u64>(static_cast<float>(rx_delta) * per_second / elapsed) << 3;
  s.TxThroughputMbps = s.TxThroughputBps >> 20;
  s.RxThroughputMbps = s.RxThroughputBps >> 20;
  s.TotalThroughputMbps = s.TxThroughputMbps + s.RxThroughputMbps;
  s.PreviousTxBytes = s.TxBytes;
  s.PreviousRxBytes = s.RxBytes;
  s.PreviousThroughputTimeStamp = s.ThroughputTimeStamp;
  return NAL_SUCCESS;
}

// SCTP CRC-32C offload: frames whose CRC the adapter is to insert, and
// frames with a correct and then a corrupted CRC whose receive verdict the
// family judges (slot 13) from the received frame and its descriptor.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kFramesPerPass = 100;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kEthernetLength = 14;
constexpr u32 kCrcBehindIp = 28;  // a 20-byte IPv4 header and 8 bytes of the common header

// The frame format by the switch tag of the offloads.
u32 SctpFormat(u32 Offloads) {
  if (Offloads & ZARO_TAG_CTSL2) return 0xFF310001;
  if (Offloads & ZARO_TAG_SIA) return 0xFF340001;
  return 0xFF0C0001;
}

struct SctpRun {
  ADAPTER_NODE* Node;
  ZARO_TXRX_PARAMETERS* Params;
  ZARO_EVENT* StopFlag;
  u8* Tx;
  u8* Rx;
  u32 Descriptor[4];
};

// Takes the waiting frames until one is this node's; 0x486B701A when none is.
ZARO_STATUS ReceiveOne(SctpRun& Run, bool Transmit) {
  NAL_ADAPTER_HANDLE handle = Run.Node->AdapterHandle;
  Run.Node->TestRunning = ZARO_RUNNING_RECEIVE;
  memset(Run.Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  const u32 waiting = _ZaroWaitForReceivedPackets(Run.Node, 0, kReceiveWaitMs);
  bool found = false;
  for (u32 j = 1; j <= waiting && !found; j++) {
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    u32 flags = 0;
    memset(Run.Descriptor, 0, sizeof(Run.Descriptor));
    const NAL_STATUS status = NalReceiveDataAndDescriptorOnQueue(
        handle, 0, Run.Rx, &size, &flags, reinterpret_cast<u8*>(Run.Descriptor));
    NalDebugPrint(kDebugTest,
                  Transmit ? "\nRxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n"
                           : "RxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n",
                  Run.Descriptor[1], Run.Descriptor[0], Run.Descriptor[3], Run.Descriptor[2]);
    if (status != NAL_SUCCESS) {
      if (!Transmit) NalDebugPrint(kDebugTest, "No packet received \n");
      break;
    }
    if (_ZaroIsPacketForThisAdapter(Run.Node, Run.Rx, Run.Params, 0)) {
      NalDebugPrint(kDebugTest, "Received Packet: \n");
      _ZaroDumpPacket(Run.Rx, static_cast<u16>(size));
      found = true;
    }
  }
  if (waiting == 0) {
    NalDebugPrint(kDebugTest, Transmit ? "No Packet in SCTP CRC offload test\n"
                                       : "No packet received \n");
  }
  if (found) return NAL_SUCCESS;
  NalDebugPrint(kDebugError, "No packet received in SCTP Tx checksum offload test.\n");
  return ZARO_PACKET_FAILED_VALIDATION;
}

ZARO_STATUS Judge(SctpRun& Run, u32 Expected, u32 Pass) {
  const auto check = Run.Node->FamilyTests.ZaroFuncCheckSctpCrc;
  if (check == nullptr) return NAL_NOT_IMPLEMENTED;
  return check(Run.Node, Run.Descriptor[0], Run.Descriptor[1], Run.Descriptor[2],
               Run.Descriptor[3], Expected, Run.Rx, Pass);
}

u16 BuildFrame(SctpRun& Run) {
  memset(Run.Tx, 0, ZARO_PACKET_BUFFER_SIZE);
  memset(Run.Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  const u16 length = _ZaroBuildTestPacket(Run.Node, Run.Params, nullptr, 0, nullptr, Run.Tx);
  if (length == 0) NalDebugPrint(kDebugError, "SCTP Tx Packet was not created. Aborting.\n");
  return length;
}

ZARO_STATUS Send(SctpRun& Run, u16 Length) {
  Run.Node->TestRunning = ZARO_RUNNING_TRANSMIT;
  u32 options = ZARO_TX_OPTION_DEFAULT;
  const ZARO_STATUS status =
      _ZaroSendOnePacket(Run.Node, Run.Params, NalGetCurrentTxQueue(Run.Node->AdapterHandle),
                         Run.Tx, Length, &options);
  _ZaroDumpPacket(Run.Tx, Length);
  return status;
}

// The set-up both tests share; the buffers come with it.
ZARO_STATUS StartSctp(SctpRun& Run, NAL_LINK_SETTINGS* LinkSettings, bool Transmit) {
  ADAPTER_NODE* node = Run.Node;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (Transmit)
    NalDebugPrint(kDebugTest, "Starting SCTP TX CRC offload (Checksum insertion) test.\n");
  _ZaroStartAdapterForTest(node, Run.Params, LinkSettings, 1);
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  _ZaroResetLinkForTest(node, LinkSettings);
  _ZaroWaitForLink(node, Run.StopFlag, 0, Run.Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, node->MacAddress);
  node->TestRunning = 1;
  if (!Transmit) NalDebugPrint(kDebugTest, "Starting SCTP RX CRC offload test.\n");
  Run.Tx = ZaroAllocateBuffer();
  Run.Rx = ZaroAllocateBuffer();
  if (Run.Tx == nullptr || Run.Rx == nullptr) {
    NalDebugPrint(kDebugError, "Not enough space for TxPacket or RxBuffer.\n");
    return NAL_NOT_ENOUGH_SPACE;
  }
  Run.Params->PacketFormat = SctpFormat(Run.Params->EnableOffloads);
  return NAL_SUCCESS;
}

void FinishSctp(SctpRun& Run) {
  NalSetOffloadMode(Run.Node->AdapterHandle, 0);
  ZaroFreeBuffer(Run.Tx);
  ZaroFreeBuffer(Run.Rx);
  NalStopAdapter(Run.Node->AdapterHandle);
}

}  // namespace

ZARO_STATUS _ZaroJudgeSctpTxCrc(const u8* CrcField, BOOLEAN CrcError, u32 ExpectedCrc) {
  const u32 crc = ZaroLoadBig32(CrcField);
  NalDebugPrint(kDebugTest, "\nPacketChecksum in Rx'd buffer = %08X\n", crc);
  if (CrcError != TRUE && crc == ExpectedCrc) {
    NalDebugPrint(kDebugTest, "SCTP Tx CRC offload passed.\n");
    return NAL_SUCCESS;
  }
  NalDebugPrint(kDebugError, "SCTP CRC offload failed.\n");
  NalDebugPrint(kDebugError, "Checksum = %08X.  Expected checksum = %08X.\n", crc, ExpectedCrc);
  return ZARO_PACKET_FAILED_VALIDATION;
}

ZARO_STATUS _ZaroJudgeSctpRxCrcError(BOOLEAN CrcError, u32 Pass) {
  const bool set = CrcError == TRUE;
  if (Pass == 1) {
    NalDebugPrint(set ? kDebugTest : kDebugError,
                  set ? "TestPass1: SCTP CRC error bit set passed.\n"
                      : "TestPass1: SCTP CRC error bit set failed.\n");
    return set ? NAL_SUCCESS : ZARO_PACKET_FAILED_VALIDATION;
  }
  NalDebugPrint(set ? kDebugError : kDebugTest,
                set ? "TestPass 0: SCTP CRC error bit not set failed.\n"
                    : "TestPass 0: SCTP CRC error bit not set passed.\n");
  return set ? ZARO_PACKET_FAILED_VALIDATION : NAL_SUCCESS;
}

ZARO_STATUS _ZaroGenericTestSctpTxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  SctpRun run{Node, Params, StopFlag, nullptr, nullptr, {}};
  ZARO_STATUS result = StartSctp(run, LinkSettings, true);
  for (u32 n = 0; n < kFramesPerPass && result == NAL_SUCCESS; n++) {
    const u16 length = BuildFrame(run);
    if (length == 0) {
      result = ZARO_PACKET_FAILED_VALIDATION;
      break;
    }
    u16 position = 0;
    const u32 expected = _ZaroCalculateSctpCrc(Node, run.Tx, &position, length, TRUE);
    NalDebugPrint(kDebugTest, "\nExpectedChecksum = 0x%08X\n", expected);
    Send(run, length);
    result = ReceiveOne(run, true);
    if (result == NAL_SUCCESS) result = Judge(run, expected, 0);
  }
  FinishSctp(run);
  return result;
}

ZARO_STATUS _ZaroGenericTestSctpRxCrc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  SctpRun run{Node, Params, StopFlag, nullptr, nullptr, {}};
  ZARO_STATUS result = StartSctp(run, LinkSettings, false);
  for (u32 pass = 0; pass < 2 && result == NAL_SUCCESS; pass++) {
    NalDebugPrint(kDebugTest, "Testing SCTP RX CRC offload: Test Pass - %d.\n", pass);
    for (u32 n = 0; n < kFramesPerPass && result == NAL_SUCCESS; n++) {
      const u16 length = BuildFrame(run);
      if (length == 0) {
        result = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
      const u32 offloads = Params->EnableOffloads;
      const u32 ip = (offloads & (ZARO_TAG_CTSL2 | ZARO_TAG_SIA)) != 0
                         ? _ZaroGetOffloadHeaderOffset(Node, offloads & ZARO_TAG_CTSL2
                                                                 ? ZARO_TAG_CTSL2
                                                                 : ZARO_TAG_SIA)
                         : kEthernetLength;
      const u32 crc_at = ip + kCrcBehindIp;
      if (pass == 1 && crc_at < length) run.Tx[crc_at]++;
      Send(run, length);
      result = ReceiveOne(run, false);
      if (result == NAL_SUCCESS) result = Judge(run, 0, pass);
    }
  }
  FinishSctp(run);
  return result;
}

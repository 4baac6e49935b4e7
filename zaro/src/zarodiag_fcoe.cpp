// FCoE: the adapter inserts the FC CRC and the trailer of frames sent
// without them, and its receive redirection spreads frames over eight
// queues by the low bits of an exchange identifier.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kFcoeQueues = 8;
constexpr u32 kTestedQueues = 7;
constexpr u32 kFramesPerPass = 1000;
constexpr u32 kTrailer = 8;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kExchangeContext = 0x800000;  // F_CTL: the frame comes from the exchange responder
constexpr u16 kContextFlags = 0x80;
// The first and second pass's frame formats (start-of-frame 0x0D, 0x0E).
constexpr u32 kPassFormats[2] = {0x17, 0x0B};

constexpr NAL_MAC_TYPE kDovraC = 0x30003;
constexpr NAL_MAC_TYPE kDovraD = 0x30004;

// The redirection modes an adapter runs, in order (0 legacy, 1 default),
// and whether the legacy-mode call is made.
struct Modes {
  u32 Count;
  u32 Mode[2];
  bool Call;
};

Modes ModesOf(const NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == kDovraC && Adapter->RevisionId >= 1) return {2, {0, 1}, true};
  if (mac >= kDovraD) return {1, {1, 0}, false};  // DovraD and later, Fenra
  return {1, {0, 0}, mac == kDovraC};
}

// Takes the frames waiting on the queue until one is this node's.
ZARO_STATUS ReceiveOnQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue, u8* Rx) {
  const u32 waiting = _ZaroWaitForReceivedPackets(Node, Queue, kReceiveWaitMs);
  for (u32 n = 0; n < waiting; n++) {
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    u8 descriptor[16] = {};
    if (NalReceiveDataAndDescriptorOnQueue(Node->AdapterHandle, Queue, Rx, &size, nullptr,
                                           descriptor) != NAL_SUCCESS) {
      return ZARO_PACKET_NOT_RECEIVED;
    }
    if (_ZaroIsPacketForThisAdapter(Node, Rx, Params, Queue)) return NAL_SUCCESS;
  }
  return ZARO_PACKET_NOT_RECEIVED;
}

// One frame of the pass for queue Queue, sent without its CRC and trailer.
ZARO_STATUS TestFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Pass, u32 Mode,
                      u32 Queue, u8* Build, u8* Tx, u8* Rx) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 format = kPassFormats[Pass];
  Params->PacketFormat = ZaroMakePacketFormat(format, 1);
  _ZaroClearPacketHeaders(Node);
  ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, format);
  if (slot == nullptr || slot->Type != format) return ZARO_PACKET_FAILED_VALIDATION;
  slot->FcCrc = 0;
  slot->AppendFcs = 0;
  ZARO_FCOE_HEADER& h = slot->Header.Fcoe;
  if (Pass == 0) {
    h.TypeFctl |= kExchangeContext;
    h.OxId = static_cast<u16>(h.OxId | Queue);
  } else {
    h.TypeFctl &= ~kExchangeContext;
    if (Mode == 0) {
      h.RxId = static_cast<u16>(h.RxId | Queue);
    } else {
      h.OxId = static_cast<u16>(h.OxId | Queue);
    }
  }
  u32 crc = 0;
  const u16 size = _ZaroBuildFcoePacket(Node, Params, &crc, Build);
  if (size <= kTrailer) return ZARO_PACKET_FAILED_VALIDATION;
  _NalHandleToStructurePtr(handle)->TransmitContext.Flags = kContextFlags;
  memset(Tx, 0, ZARO_PACKET_BUFFER_SIZE);
  memcpy(Tx, Build, size - kTrailer);
  u32 options = ZARO_TX_OPTION_DEFAULT;
  _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, size - kTrailer, &options);
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  if (ReceiveOnQueue(Node, Params, Queue, Rx) != NAL_SUCCESS) {
    NalDebugPrint(kDebugError,
                  "_ZaroGenericTestFcoeTxRxFeatures: No packet received in FCoE Rx Filter Test.\n "
                  "FCoE Redirector did not forward to correct queue, or packet went to wrong "
                  "queue.\n");
    return ZARO_PACKET_NOT_RECEIVED;
  }
  // The CRC as the trailer holds it, least significant byte first.
  const u32 trailer_order = __builtin_bswap32(crc);
  u8 expected[4];
  for (u32 b = 0; b < 4; b++) expected[b] = static_cast<u8>(trailer_order >> (8 * b));
  const u8* field = Rx + size - kTrailer;
  if (memcmp(expected, field, 4) == 0) return NAL_SUCCESS;
  NalDebugPrint(kDebugError, "\n_ZaroGenericTestFcoeTxRxFeatures: Fcoe Crc does not match.\n");
  for (u32 b = 0; b < 4; b++) {
    NalDebugPrint(kDebugError, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", b, expected[b],
                  size - kTrailer, b, field[b]);
  }
  return ZARO_PACKET_FAILED_VALIDATION;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestFcoeTxRxFeatures(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                             NAL_LINK_SETTINGS* LinkSettings,
                                             ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  Node->TestRunning = 1;
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 0);
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
  NalDebugPrint(kDebugTest, "Starting FCoE test\n");
  for (u32 q = 0; q < kFcoeQueues; q++) NalSetCurrentRxQueue(handle, q);
  ZARO_STATUS result = NalEnableRxFcoeFiltering(handle, TRUE);
  u8* build = ZaroAllocateBuffer();
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  // Nothing is sent without the buffers.
  if (result == NAL_SUCCESS && (build == nullptr || tx == nullptr || rx == nullptr))
    result = NAL_NOT_ENOUGH_SPACE;
  const Modes modes = ModesOf(_NalHandleToStructurePtr(handle));
  for (u32 m = 0; m < modes.Count && result == NAL_SUCCESS; m++) {
    const u32 mode = modes.Mode[m];
    if (modes.Call) NalSetFcoeLegacyMode(handle, mode == 0 ? TRUE : FALSE);
    if (mode == 0 && modes.Call) NalDebugPrint(kDebugTest, "Testing FCoE in LEGACY mode.\n");
    if (mode == 1 && modes.Call) NalDebugPrint(kDebugTest, "Testing FCoE in default mode.\n");
    Node->TestRunning = ZARO_RUNNING_TXRX;
    for (u32 pass = 0; pass < 2 && result == NAL_SUCCESS; pass++) {
      for (u32 k = 0; k < kFramesPerPass && result == NAL_SUCCESS; k++) {
        result = TestFrame(Node, Params, pass, mode, k % kTestedQueues, build, tx, rx);
      }
    }
  }
  Node->TestRunning = 0;
  for (u32 q = 1; q < kFcoeQueues; q++) {
    NalFreeReceiveResourcesPerQueue(handle, q);
    NalDisableRxQueue(handle, q);
  }
  NalEnableRxFcoeFiltering(handle, FALSE);
  ZaroFreeBuffer(build);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  return result;
}

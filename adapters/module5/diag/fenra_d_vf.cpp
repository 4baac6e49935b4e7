// The Fenra virtual-function tests: a ten-byte message from VF 0 to the PF
// and back through the PF-VF mailbox, and eight frames from VF 1 to VF 2
// through the PF's MAC loopback.
//
// Both tests release every VF they opened on every path once it is open.
// The mailbox's receive buffer is kMailboxBytes long; the receive
// operations take its capacity in their length word.
#include <array>
#include <cstring>

#include "fenra_d.h"
#include "fenra_i_link.h"
#include "fenra_vf.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalprivate.h"
#include "zaroentries.h"
#include "zaropacket.h"
#include "zarotxrx.h"

namespace {

// Two entry points open virtual functions on the PF, run one exchange and return 0 or a failure
// status. The mailbox test sends the same bytes from VF to PF and then back, checking each arrival
// before going on. The traffic test sets the loopback mode, opens two VFs and gives the second the
// frames' address. It then asks the VFs for their queue numbers, but transmits and receives on
// those queues through the PF's handle. The helpers never release a VF: they return a status, and
// the entry point that opened the VF releases it.
constexpr ZARO_STATUS kIovFailed = 0xC86B8031;
constexpr ZARO_STATUS kNotReceived = 0xC86B7014;
constexpr u32 kMask = 0x100000;
constexpr u32 kErrorMask = 0x900000;
constexpr u32 kCountMask = 0x100018;
constexpr u32 kOpenFlags = 0xFF000000;
constexpr u16 kMailboxBytes = 64;
constexpr u8 kMessage[10] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
constexpr u32 kFrames = 8;
constexpr u32 kFrameBytes = 16384;
constexpr u8 kPayload[8] = {1, 1, 2, 3, 5, 8, 13, 21};
// This one address serves three times: as destination and source of the frames, and as the MAC
// address given to VF 2. The frames and VF 2's record must keep the same value.
constexpr u8 kAddress[6] = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};
constexpr u32 kWaitMs = 200;
constexpr u32 kMinimumFrame = 60;
constexpr u32 kMacLoopback = 1;

bool IsTheMessage(const u8* Buffer, u16 Length) {
  // The length is compared first, so a longer message that merely starts with the right ten bytes
  // fails, and a shorter one fails without its stale tail being looked at.
  return Length == sizeof(kMessage) && std::memcmp(Buffer, kMessage, sizeof(kMessage)) == 0;
}

// The mailbox steps after VF 0 opened; 0 or the failure's status.
ZARO_STATUS ExchangeMessages(NAL_ADAPTER_HANDLE Pf, NAL_VF_HANDLE* Vf) {
  u8 message[sizeof(kMessage)];
  std::memcpy(message, kMessage, sizeof(message));
  std::array<u8, kMailboxBytes> received{};
  if (_NalSendMessageFromVfToPf(Vf, message, sizeof(message)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: failed to send message from VF to PF");
    return kIovFailed;
  }
  // The length goes in as the buffer's capacity, 64, and comes out as the size of the message,
  // which must then be 10.
  u16 length = kMailboxBytes;
  if (_NalReceiveMessageFromVf(Pf, received.data(), &length) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: PF failed to receive message from VF");
    return kIovFailed;
  }
  if (!IsTheMessage(received.data(), length)) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: Incorrect message received from VF");
    return kIovFailed;
  }
  // The PF's copy of the message is wiped, because the reply carries the same ten bytes and
  // leftovers would pass for it.
  received.fill(0);
  if (_NalSendMessageFromPfToVf(Pf, 0, message, sizeof(message)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: failed to send message from PF to VF");
    return kIovFailed;
  }
  // After the first receive this holds 10, so the full capacity has to be set again.
  length = kMailboxBytes;
  if (_NalReceiveMessageFromPf(Vf, received.data(), &length) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: VF failed to receive message from PF");
    return kIovFailed;
  }
  if (!IsTheMessage(received.data(), length)) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: Incorrect message received from PF");
    return kIovFailed;
  }
  return 0;
}

// Frames and receive buffers of the VF-to-VF test.
struct Buffers {
  // The slots start as null, so the destructor never hands over an uninitialised pointer when
  // Allocate stops halfway.
  std::array<u8*, kFrames> tx{};
  std::array<u8*, kFrames> rx{};
  ~Buffers() {
    for (u8* b : tx) NalFreeMemory(b, __FILE__, __LINE__);
    for (u8* b : rx) NalFreeMemory(b, __FILE__, __LINE__);
  }
  // On false, the buffers already obtained stay in the arrays and the destructor frees them. A
  // full set is 16 buffers of 16384 bytes, 256 KiB.
  bool Allocate() {
    for (u32 i = 0; i < kFrames; i++) {
      tx[i] = static_cast<u8*>(NalAllocateMemory(kFrameBytes, __FILE__, __LINE__));
      rx[i] = static_cast<u8*>(NalAllocateMemory(kFrameBytes, __FILE__, __LINE__));
      if (tx[i] == nullptr || rx[i] == nullptr) return false;
      std::memset(tx[i], 0, kFrameBytes);
      std::memset(rx[i], 0, kFrameBytes);
    }
    return true;
  }
};

// The traffic steps once both VFs are open; 0 or the failure's status.
ZARO_STATUS SendVfToVf(ADAPTER_NODE* Node, NAL_VF_HANDLE* From, NAL_VF_HANDLE* To) {
  NAL_ADAPTER_HANDLE pf = Node->AdapterHandle;
  ZARO_TXRX_PARAMETERS params{};
  params.ContinueOnMissingPacket = 1;
  params.VerifyReceiveData = 1;
  // A frame size of 0 would build empty frames: the smallest Ethernet frame
  // carries the payload.
  params.PacketSize = kMinimumFrame;
  Buffers buffers;
  if (!buffers.Allocate()) return kIovFailed;
  u8 destination[6];
  u8 payload[sizeof(kPayload)];
  std::memcpy(destination, kAddress, sizeof(destination));
  std::memcpy(payload, kPayload, sizeof(payload));
  std::array<u16, kFrames> sizes{};
  for (u32 i = 0; i < kFrames; i++) {
    // The size returned here is used twice: as the length to transmit and as the length the
    // receive side expects for the same index.
    sizes[i] = _ZaroBuildTestPacket(Node, &params, destination, sizeof(payload), payload,
                                    buffers.tx[i]);
    // Offset 6 is the source address of an Ethernet header, just after the six destination bytes.
    std::memcpy(buffers.tx[i] + 6, kAddress, sizeof(kAddress));
  }
  u32 tx_queue = 0, rx_queue = 0;
  if (_NalVfGetCurrentTxQueue(From, &tx_queue) != NAL_SUCCESS ||
      _NalVfGetCurrentRxQueue(To, &rx_queue) != NAL_SUCCESS) {
    // Without its queue a VF has nothing to send or receive on.
    NalDebugPrint(kMask, "_ZaroFenraTestVfToVfCommunication: no queue of the virtual adapters\n");
    return kIovFailed;
  }
  // With one queue pair on both ends, the frames would prove nothing about traffic between two
  // VFs.
  if (tx_queue == rx_queue) {
    NalDebugPrint(kMask,
                  "_ZaroFenraTestVfToVfCommunication: Transmit and receive queues belong to the "
                  "same QP!\n");
    return kIovFailed;
  }
  ZARO_STATUS result = 0;
  for (u32 i = 0; i < kFrames; i++) {
    u32 flags = 1;
    const NAL_STATUS sent = NalTransmitDataOnQueue(pf, tx_queue, buffers.tx[i], sizes[i], &flags);
    if (sent != NAL_SUCCESS) {
      NalDebugPrint(kMask, "_ZaroFenraTestVfToVfCommunication: Failed to send packet #%u using TQ:%u",
                    i, tx_queue);
      // A failed send ends the sending but not the test: frames already sent are still collected.
      // If the third send fails and two frames arrive, the count check below replaces this status
      // with kIovFailed; if none arrive, kNotReceived is returned.
      result = sent;
      break;
    }
  }
  const u32 waiting = _ZaroWaitForReceivedPackets(Node, rx_queue, kWaitMs);
  if (waiting == 0) {
    NalDebugPrint(kErrorMask, "_ZaroFenraTestVfToVfCommunication: No packet received \n");
    return kNotReceived;
  }
  if (waiting != kFrames) {
    NalDebugPrint(kCountMask,
                  "_ZaroFenraTestVfToVfCommunication: Incorrect number of packets received\n");
    result = kIovFailed;
  }
  // The count is capped at the eight receive buffers: 11 waiting frames give 8, while 3 give 3.
  const u32 count = waiting < kFrames ? waiting : kFrames;
  for (u32 i = 0; i < count; i++) {
    // The length is both capacity and result, so it is set afresh for each frame.
    u32 length = kFrameBytes;
    u32 status = 0;
    // Frame i is held against sizes[i], which relies on the frames arriving in the order sent.
    if (NalReceiveDataOnQueue(pf, rx_queue, buffers.rx[i], &length, &status) != NAL_SUCCESS ||
        length != sizes[i]) {
      NalDebugPrint(kCountMask,
                    "_ZaroFenraTestVfToVfCommunication: Incorrect received packet length\n");
      return kIovFailed;
    }
  }
  for (u32 i = 0; i < count; i++) {
    if (std::memcmp(buffers.rx[i], buffers.tx[i], 8) != 0) {
      NalDebugPrint(kMask, "_ZaroFenraTestVfToVfCommunication: Incorrect packet data received\n");
      return kIovFailed;
    }
  }
  // This can still be a failure although the frames read were good, since a send error or a wrong
  // count is kept in result.
  return result;
}

// VF 2 takes the frames' address: its filter carries the address its
// record holds when its transmit resources are allocated, so they are made
// again once the address is in (without it no frame could reach VF 2).
bool TakeAddress(NAL_VF_HANDLE* Vf) {
  std::memcpy(reinterpret_cast<NAL_FENRA_VF_ADAPTER*>(Vf)->MacAddress, kAddress, sizeof(kAddress));
  // The old resources must be freed before new ones are made, and a failed free skips the
  // allocation. On false the VF is still open and the caller releases it.
  return _NalVfFreeTransmitResources(Vf) == NAL_SUCCESS &&
         _NalVfAllocateTransmitResources(Vf, 1, 0) == NAL_SUCCESS;
}

}  // namespace

ZARO_STATUS _ZaroFenraTestIovMailbox(ADAPTER_NODE* Node, u32) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kIovFailed;
  NAL_ADAPTER_HANDLE pf = Node->AdapterHandle;
  NAL_VF_HANDLE* vf = nullptr;
  if (_NalVfInitializeAdapter(pf, 0, &vf, kOpenFlags) != NAL_SUCCESS || vf == nullptr) {
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: failed to initialize virtual adapter");
    return kIovFailed;
  }
  ZARO_STATUS status = ExchangeMessages(pf, vf);
  // VF 0 is released whichever step ended the test.
  if (_NalVfReleaseAdapter(vf) != NAL_SUCCESS && status == 0) {
    // A failed release is reported only after a good exchange; otherwise the exchange's own status
    // is kept.
    NalDebugPrint(kMask, "_ZaroFenraTestIovMailbox: failed to release virtual adapter");
    status = kIovFailed;
  }
  return status;
}

ZARO_STATUS _ZaroFenraTestVfToVfCommunication(ADAPTER_NODE* Node, ZARO_EVENT*) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kIovFailed;
  NAL_ADAPTER_HANDLE pf = Node->AdapterHandle;
  // Loopback is set before any frame is sent, so that VF 1's frames can turn back towards VF 2
  // inside the MAC.
  _NalFenraSetLoopbackMode(pf, kMacLoopback);
  NAL_VF_HANDLE* first = nullptr;
  NAL_VF_HANDLE* second = nullptr;
  if (_NalVfInitializeAdapter(pf, 1, &first, kOpenFlags) != NAL_SUCCESS || first == nullptr) {
    NalDebugPrint(kMask,
                  "_ZaroFenraTestVfToVfCommunication: failed to initialize virtual adapter #1");
    // Returning directly is possible only here, while no VF is open; later failures set result and
    // go on to the releases.
    return kIovFailed;
  }
  ZARO_STATUS result = 0;
  if (_NalVfInitializeAdapter(pf, 2, &second, kOpenFlags) != NAL_SUCCESS || second == nullptr) {
    NalDebugPrint(kMask,
                  "_ZaroFenraTestVfToVfCommunication: failed to initialize virtual adapter #2");
    // Null marks VF 2 as not open, so the release at the end passes it over.
    second = nullptr;
    result = kIovFailed;
  } else if (!TakeAddress(second)) {
    NalDebugPrint(kMask,
                  "_ZaroFenraTestVfToVfCommunication: failed to initialize virtual adapter #2");
    result = kIovFailed;
  } else {
    result = SendVfToVf(Node, first, second);
  }
  if (_NalVfReleaseAdapter(first) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroFenraTestVfToVfCommunication: failed to release virtual adapter");
    // Unlike in the mailbox test, a failed release replaces an earlier status, even kNotReceived.
    result = kIovFailed;
  }
  if (second != nullptr && _NalVfReleaseAdapter(second) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_ZaroGenericTestVfToVfCommunication: failed to release virtual adapter");
    result = kIovFailed;
  }
  return result;
}

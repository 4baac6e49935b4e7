// Checksum offload tests: the adapter inserts IPv4, TCP and UDP checksums
// (compared with the software ones after the loopback), and judges correct
// and corrupted IPv4 header checksums on receive.
#include <cstring>
#include <initializer_list>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugAllocation = 0x800000;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kRunningTxRx = 7;

constexpr u32 kOffloadIpv4 = 0x1;
constexpr u32 kOffloadTcp = 0x4;
constexpr u32 kOffloadUdp = 0x8;
constexpr u32 kTagCtsl2 = 0x10000000;
constexpr u32 kTagCtsl3 = 0x20000000;
constexpr u32 kTagSia = 0x40000000;

constexpr u32 kRxTcpUdpChecksumError = 0x20;
constexpr u32 kRxIpv4ChecksumError = 0x40;
constexpr u32 kTxOptionCorruptChecksum = 0x10;

// The values index kLines in RunTxPass, so their order must stay the same as the order of the
// messages there.
enum class Pass { kIpv4, kTcp, kUdp };

// One frame format for each offload kind. SelectFormat picks the row by pass and the member by the
// tag bits in EnableOffloads.
struct PassFormats {
  u32 Plain, Ctsl2, Ctsl3, Sia;
};

constexpr PassFormats kIpv4Formats = {0xFF1F0001, 0xFF2D0001, 0xFF2E0001, 0xFF2F0001};
constexpr PassFormats kTcpFormats = {0xFF060001, 0xFF130001, 0xFF140001, 0xFF150001};
constexpr PassFormats kUdpFormats = {0xFF080001, 0xFF300001, 0xFF320001, 0xFF330001};

// The frame format of a pass and the tag bit it adds to the offload mode.
// The IPv4 pass recognises the CTSL3 and SIA kinds only as the whole value.
u32 SelectFormat(Pass Which, u32 EnableOffloads, u32* TagBit) {
  const PassFormats& f = Which == Pass::kIpv4  ? kIpv4Formats
                         : Which == Pass::kTcp ? kTcpFormats
                                               : kUdpFormats;
  *TagBit = 0;
  // CTSL2 is tested first and as a single bit, so it wins over the other kinds: 0x30000000 gives
  // the Ctsl2 format and the tag 0x10000000 in each pass.
  if ((EnableOffloads & kTagCtsl2) != 0) {
    *TagBit = kTagCtsl2;
    return f.Ctsl2;
  }
  // With 0x20000001 the TCP and UDP passes take the Ctsl3 format, while the IPv4 pass finds no
  // exact match and falls through to Plain with a zero tag.
  const bool ctsl3 =
      Which == Pass::kIpv4 ? EnableOffloads == kTagCtsl3 : (EnableOffloads & kTagCtsl3) != 0;
  if (ctsl3) {
    *TagBit = kTagCtsl3;
    return f.Ctsl3;
  }
  // SIA has to be the whole value in each pass, so 0x40000001 ends in the Plain format.
  if (EnableOffloads == kTagSia) {
    *TagBit = kTagSia;
    return f.Sia;
  }
  return f.Plain;
}

// Brings the adapter up for either test. The reset is left out only when DontResetAdapter is
// exactly 1. Transmit and receive are switched on last, after the link wait, and the address read
// into Node->MacAddress is the one both tests hand to the packet builder.
void PrepareAdapter(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != 1) NalResetAdapter(handle);
  NalStartAdapter(handle);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
}

// Undoes PrepareAdapter and the offload mode the tests set. Both tests come through here after a
// failure too, so no pass has to clean up the adapter itself.
void FinishAdapter(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  _ZaroRestoreDefaultLink(Node);
  NalSetOffloadMode(handle, 0);
  NalStopAdapter(handle);
}

u8* Allocate() {
  return static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
}

// Accepts null, which lets the tests free their buffers without checking which allocation
// succeeded.
void Free(u8* Buffer) {
  if (Buffer != nullptr) NalFreeMemory(Buffer, __FILE__, __LINE__);
}

// One pass of the transmit test: every frame leaves with its checksum to be
// filled and must come back with the one computed in software.
ZARO_STATUS RunTxPass(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, Pass Which, u32* Offloads,
                      u8* Tx, u8* Rx, ZARO_EVENT* StopFlag) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetOffloadMode(handle, 0);
  static const char* const kLines[] = {"Testing IPv4 TX checksum offload.\n",
                                       "Testing IPv4/TCP TX checksum offload.\n",
                                       "Testing IPv4/UDP TX checksum offload.\n"};
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%s", kLines[static_cast<int>(Which)]);
  // Offloads belongs to the caller and gathers bits from pass to pass. Without tags the modes are
  // 0x1 for IPv4, 0x5 for TCP and 0xD for UDP.
  if (Which == Pass::kTcp) *Offloads |= kOffloadTcp;
  if (Which == Pass::kUdp) *Offloads |= kOffloadUdp;
  u32 tag = 0;
  // This writes to the caller's Params, and the packet builder is given the same structure, so the
  // format must be set before the frame loop.
  Params->PacketFormat = SelectFormat(Which, Params->EnableOffloads, &tag);
  *Offloads |= tag;
  NalSetOffloadMode(handle, *Offloads);
  Node->TestRunning = kRunningTxRx;
  for (u64 n = 0; n < Params->PacketsToSend; n++) {
    // The frame is built anew on each turn, because the steps below change the buffer.
    const u16 length = _ZaroBuildOffloadTestPacket(Node, Params, Node->MacAddress, 0, nullptr, Tx);
    u32 l4_length = length;
    // For CTSL3 the length given to the TCP and UDP calculations leaves out the MAC header: a
    // 64-byte frame with a 14-byte header gives 50. The comparison keeps the unsigned subtraction
    // from wrapping when the header length is not below the frame length.
    if ((*Offloads & kTagCtsl3) != 0) {
      NAL_TRANSMIT_CONTEXT context{};
      NalGetTransmitContext(handle, &context);
      if (context.MacHeaderLength < l4_length) l4_length -= context.MacHeaderLength;
    }
    const u32 headers =
        Node->PacketHeaders != nullptr ? _ZaroGetPacketHeaderCount(Node->PacketHeaders) : 0;
    // The software checksum is worked out between the two conversions. Both must get the same
    // header count, so that the frame is back in network order before it is sent.
    _ZaroConvertHeadersToHostOrder(Node, headers, Tx);
    u16 offset = 0;
    u16 expected = 0;
    if (Which == Pass::kIpv4) {
      expected = _ZaroCalculateIpv4HeaderChecksum(Node, Tx, &offset);
    } else if (Which == Pass::kTcp) {
      expected = _ZaroCalculateTcpChecksum(Node, Tx, &offset, 0, l4_length);
    } else {
      expected = _ZaroCalculateUdpChecksum(Node, Tx, &offset, l4_length, 0);
    }
    _ZaroConvertHeadersToNetworkOrder(Node, headers, Tx);
    // The offset indexes two bytes in both Tx and Rx, so the second one must fit as well. Adding
    // 1u widens the sum: an offset of 0xFFFF gives 0x10000 and is refused instead of wrapping to
    // 0.
    if (offset + 1u >= kFrameSize) return ZARO_PACKET_FAILED_VALIDATION;
    // The IPv4 field is cleared so that the expected value can't simply travel round the loopback;
    // the adapter has to insert it.
    if (Which == Pass::kIpv4) {
      Tx[offset] = 0;
      Tx[offset + 1] = 0;
    }
    u32 options = ZARO_TX_OPTION_DEFAULT;
    _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, length, &options);
    // Clearing the buffer keeps bytes of the previous frame from passing as the new one. The size
    // and descriptor are set afresh for the same reason, since the poll gets pointers to them.
    memset(Rx, 0, kFrameSize);
    u32 size = kFrameSize;
    u32 descriptor = 0;
    const ZARO_STATUS polled = _ZaroPollForAndReceivePacket(
        Node, Params, NalGetCurrentRxQueue(handle), Rx, &size, StopFlag, &descriptor);
    if (polled == ZARO_PACKET_NOT_RECEIVED) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "No packet received in TX checksum offload test.\n");
      return ZARO_PACKET_FAILED_VALIDATION;
    }
    // The checksum is compared high byte first: for 0xB1E6, Rx[offset] must be 0xB1 and the next
    // byte 0xE6. Either receive error bit fails the frame, whichever pass is running.
    if ((descriptor & (kRxTcpUdpChecksumError | kRxIpv4ChecksumError)) != 0 ||
        Rx[offset] != (expected >> 8) || Rx[offset + 1] != (expected & 0xFF)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "TX Checksum offload failure.\n");
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "Checksum = 0x%02X%02X.  Expected checksum = 0x%04X.\n", Rx[offset],
                    Rx[offset + 1], expected);
      return ZARO_PACKET_FAILED_VALIDATION;
    }
  }
  return NAL_SUCCESS;
}

}  // namespace

// Runs the IPv4, TCP and UDP passes in turn over one pair of buffers. Null arguments return 1
// before the adapter is touched; after PrepareAdapter, each path leads through FinishAdapter.
ZARO_STATUS _ZaroGenericTestTxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 0);
  PrepareAdapter(Node, Params, LinkSettings, StopFlag);
  u8* tx = Allocate();
  u8* rx = Allocate();
  ZARO_STATUS result = NAL_SUCCESS;
  if (tx == nullptr || rx == nullptr) {
    NalDebugPrint(kDebugAllocation, "Can't allocate Tx or Rx packet buffer.\n");
    result = ZARO_BUFFER_ALLOCATION_FAILED;
  } else {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Starting TX checksum offload (checksum insertion) test.\n");
    // Declared outside the loop so that later passes keep the bits of earlier ones.
    u32 offloads = kOffloadIpv4;
    for (Pass pass : {Pass::kIpv4, Pass::kTcp, Pass::kUdp}) {
      result = RunTxPass(Node, Params, pass, &offloads, tx, rx, StopFlag);
      // The first failing pass ends the test, and its status is what the caller gets.
      if (result != NAL_SUCCESS) break;
    }
  }
  FinishAdapter(Node);
  Free(tx);
  Free(rx);
  return result;
}

// Sends good frames in pass 0 and frames with a spoiled IPv4 header checksum in pass 1. The
// family's descriptor check tells how the adapter judged each one, so no receive buffer is needed
// here.
ZARO_STATUS _ZaroGenericTestRxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != 1) NalResetAdapter(handle);
  NalSetRxDescriptorType(handle, 0);
  // The reset has already been done above, before the descriptor type was set. The copy stops
  // PrepareAdapter from resetting again and leaves the caller's Params unchanged.
  ZARO_TXRX_PARAMETERS no_reset = *Params;
  no_reset.DontResetAdapter = 1;
  PrepareAdapter(Node, &no_reset, LinkSettings, StopFlag);
  NalSetPromiscuousMode(handle, 0);
  // Frames left in the queue would otherwise be judged in place of the first test frame.
  NalFlushReceiveQueue(handle, NalGetCurrentRxQueue(handle));
  u8* tx = Allocate();
  ZARO_STATUS status = NAL_SUCCESS;
  if (tx == nullptr) {
    status = NAL_NOT_ENOUGH_SPACE;
  } else {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Starting RX checksum offload test to see if valid/invalid checksums are "
                  "identified correctly.\n");
    NalSetOffloadMode(handle, Params->EnableOffloads);
    Node->TestRunning = kRunningTxRx;
    u32 options = ZARO_TX_OPTION_DEFAULT;
    // A break below leaves only the frame loop; the status check here is what then keeps pass 1
    // from starting.
    for (u32 pass = 0; pass < 2 && status == NAL_SUCCESS; pass++) {
      for (u64 n = 0; n < Params->PacketsToSend; n++) {
        const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
        if (pass == 1) {
          u16 offset = 0;
          // Called only for the offset of the checksum field; the computed value is dropped.
          _ZaroCalculateIpv4HeaderChecksum(Node, tx, &offset);
          // Adding one always changes the byte, even when it wraps from 0xFF to 0x00, so the
          // checksum no longer matches the header.
          if (offset + 1u < kFrameSize) tx[offset + 1]++;
          options |= kTxOptionCorruptChecksum;
        }
        _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
        // Starts at zero, so a check that succeeds without setting it fails pass 0.
        u8 valid = 0;
        const auto slot = Node->FamilyTests.ZaroFuncCheckRxChecksumDescriptor;
        status = slot != nullptr ? slot(Node, Params, StopFlag, &valid) : NAL_NOT_IMPLEMENTED;
        if (status == ZARO_PACKET_NOT_RECEIVED) {
          NalDebugPrint(kDebugAllocation, "No packet received in IPV4 checksum test.\n");
          break;
        }
        if (status == ZARO_PACKET_FAILED_VALIDATION) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
          break;
        }
        // Success from the slot only means that a verdict was obtained. The verdict itself is in
        // valid: pass 0 needs it nonzero, and pass 1 fails when it is 1.
        if (status == NAL_SUCCESS && pass == 0 && valid == 0) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n");
          status = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
        if (status == NAL_SUCCESS && pass == 1 && valid == 1) {
          NalDebugPrint(
              ZARO_ENGINE_DEBUG_ERROR,
              "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n");
          status = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
      }
    }
  }
  FinishAdapter(Node);
  Free(tx);
  return status;
}

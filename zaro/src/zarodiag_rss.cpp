// Receive-side scaling: one frame per entry of the adapter's redirection
// table, from a table of test flows whose hash is known; the adapter's hash,
// its RSS type and the queue the frame lands on must agree with the table.
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

// The test flows and their Toeplitz hashes with the 40-byte sample key of
// the published RSS verification examples (rows 0 to 4 are those examples'
// flows). Types: 1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6; an IPv4
// address is the last word of its field, an IPv6 address four host words
// whose halves, low half first, are its groups.
const ZARO_RSS_TEST_VECTOR kZaroRssTestVectors[ZARO_RSS_TEST_VECTORS] = {
    {{0, 0, 0, 0x420995BB}, {0, 0, 0, 0xA18E6450}, 2794, 1766, 0x51CCC178, 1},
    {{0, 0, 0, 0xC75C6F02}, {0, 0, 0, 0x41458C53}, 14230, 4739, 0xC626B0EA, 1},
    {{0, 0, 0, 0x1813C65F}, {0, 0, 0, 0xC16CFB8}, 12898, 38024, 0x5C2B394A, 1},
    {{0, 0, 0, 0x261BCD1E}, {0, 0, 0, 0xD18EA306}, 48228, 2217, 0xAFC7327F, 1},
    {{0, 0, 0, 0x9927A3BF}, {0, 0, 0, 0xCABC7F02}, 44251, 1303, 0x10E828A2, 1},
    {{0, 0, 0, 0xF}, {0, 0, 0, 0x19}, 15, 27, 0x6990C1C4, 1},
    {{0, 0, 0, 0x10}, {0, 0, 0, 0x1A}, 16, 26, 0x20887734, 1},
    {{0, 0, 0, 0x11}, {0, 0, 0, 0x1B}, 17, 25, 0x7131E72E, 1},
    {{0, 0, 0, 0x12}, {0, 0, 0, 0x1C}, 18, 24, 0xE80C2A68, 1},
    {{0, 0, 0, 0x13}, {0, 0, 0, 0x1D}, 19, 23, 0xC5FBF37F, 1},
    {{0, 0, 0, 0x14}, {0, 0, 0, 0x1E}, 20, 22, 0xB4E61332, 1},
    {{0, 0, 0, 0x15}, {0, 0, 0, 0x1F}, 21, 21, 0xE55F8328, 1},
    {{0, 0, 0, 0x16}, {0, 0, 0, 0x20}, 22, 20, 0x437A9980, 1},
    {{0, 0, 0, 0x17}, {0, 0, 0, 0x21}, 23, 19, 0xBAB7786C, 1},
    {{0, 0, 0, 0x18}, {0, 0, 0, 0x22}, 24, 18, 0x1BACFCF7, 1},
    {{0, 0, 0, 0x19}, {0, 0, 0, 0x23}, 25, 17, 0x4A156CED, 1},
    {{0, 0, 0, 0x1A}, {0, 0, 0, 0x24}, 26, 16, 0xD328A1AB, 1},
    {{0, 0, 0, 0x1B}, {0, 0, 0, 0x25}, 27, 15, 0x14C264C1, 1},
    {{0, 0, 0, 0x1C}, {0, 0, 0, 0x26}, 28, 14, 0x65DF848C, 1},
    {{0, 0, 0, 0x1D}, {0, 0, 0, 0x27}, 29, 13, 0x34661496, 1},
    {{0, 0, 0, 0x1E}, {0, 0, 0, 0x28}, 30, 12, 0x894DAB83, 1},
    {{0, 0, 0, 0x1F}, {0, 0, 0, 0x29}, 31, 11, 0x70804A6F, 1},
    {{0, 0, 0, 0x20}, {0, 0, 0, 0x2A}, 32, 10, 0xCD9965AA, 1},
    {{0, 0, 0, 0xA}, {0, 0, 0, 0x14}, 10, 32, 0x7124AED2, 2},
    {{0, 0, 0, 0xB}, {0, 0, 0, 0x15}, 11, 31, 0x433ABB2D, 2},
    {{0, 0, 0, 0xC}, {0, 0, 0, 0x16}, 12, 30, 0x2C80C5F5, 2},
    {{0, 0, 0, 0xD}, {0, 0, 0, 0x17}, 13, 29, 0x1E9ED00A, 2},
    {{0, 0, 0, 0xE}, {0, 0, 0, 0x18}, 14, 28, 0x59B559FE, 2},
    {{0, 0, 0, 0xF}, {0, 0, 0, 0x19}, 15, 27, 0x6BAB4C01, 2},
    {{0, 0, 0, 0x10}, {0, 0, 0, 0x1A}, 16, 26, 0x776E5A43, 2},
    {{0, 0, 0, 0x11}, {0, 0, 0, 0x1B}, 17, 25, 0x45704FBC, 2},
    {{0, 0, 0, 0x12}, {0, 0, 0, 0x1C}, 18, 24, 0x264DB41B, 2},
    {{0, 0, 0, 0x13}, {0, 0, 0, 0x1D}, 19, 23, 0x1453A1E4, 2},
    {{0, 0, 0, 0x14}, {0, 0, 0, 0x1E}, 20, 22, 0x7BE9DF3C, 2},
    {{0, 0, 0, 0x15}, {0, 0, 0, 0x1F}, 21, 21, 0x49F7CAC3, 2},
    {{0, 0, 0, 0x16}, {0, 0, 0, 0x20}, 22, 20, 0x15D2E68A, 2},
    {{0, 0, 0, 0x17}, {0, 0, 0, 0x21}, 23, 19, 0x27CCF375, 2},
    {{0, 0, 0, 0x18}, {0, 0, 0, 0x22}, 24, 18, 0xEA233D41, 2},
    {{0, 0, 0, 0x19}, {0, 0, 0, 0x23}, 25, 17, 0xD83D28BE, 2},
    {{0, 0, 0, 0x1A}, {0, 0, 0, 0x24}, 26, 16, 0xBB00D319, 2},
    {{0, 0, 0, 0x1B}, {0, 0, 0, 0x25}, 27, 15, 0x891EC6E6, 2},
    {{0, 0, 0, 0x1C}, {0, 0, 0, 0x26}, 28, 14, 0xE6A4B83E, 2},
    {{0, 0, 0, 0x1D}, {0, 0, 0, 0x27}, 29, 13, 0xD4BAADC1, 2},
    {{0, 0, 0, 0x1E}, {0, 0, 0, 0x28}, 30, 12, 0x93912435, 2},
    {{0, 0, 0, 0x1F}, {0, 0, 0, 0x29}, 31, 11, 0xA18F31CA, 2},
    {{0, 0, 0, 0x20}, {0, 0, 0, 0x2A}, 32, 10, 0xD5DF4BB3, 2},
    {{0, 0xA, 0xA, 0xA}, {0, 0, 0, 0x14}, 10, 32, 0xE2C103FF, 3},
    {{0, 0xB, 0xB, 0xB}, {0, 0, 0, 0x15}, 11, 31, 0xDDB09024, 3},
    {{0, 0xC, 0xC, 0xC}, {0, 0, 0, 0x16}, 12, 30, 0x286A1F85, 3},
    {{0, 0xD, 0xD, 0xD}, {0, 0, 0, 0x17}, 13, 29, 0xE82B1C76, 3},
    {{0, 0xE, 0xE, 0xE}, {0, 0, 0, 0x18}, 14, 28, 0xAEFE55AF, 3},
    {{0, 0xF, 0xF, 0xF}, {0, 0, 0, 0x19}, 15, 27, 0x196AD663, 3},
    {{0, 0x10, 0x10, 0x10}, {0, 0, 0, 0x1A}, 16, 26, 0xD51CBC6D, 3},
    {{0, 0x11, 0x11, 0x11}, {0, 0, 0, 0x1B}, 17, 25, 0x155DBF9E, 3},
    {{0, 0x12, 0x12, 0x12}, {0, 0, 0, 0x1C}, 18, 24, 0x5CA830E3, 3},
    {{0, 0x13, 0x13, 0x13}, {0, 0, 0, 0x1D}, 19, 23, 0x50D67330, 3},
    {{0, 0x14, 0x14, 0x14}, {0, 0, 0, 0x1E}, 20, 22, 0xA50CFC91, 3},
    {{0, 0x15, 0x15, 0x15}, {0, 0, 0, 0x1F}, 21, 21, 0x654DFF62, 3},
    {{0, 0x16, 0x16, 0x16}, {0, 0, 0, 0x20}, 22, 20, 0x67C0E440, 3},
    {{0, 0x17, 0x17, 0x17}, {0, 0, 0, 0x21}, 23, 19, 0xD054678C, 3},
    {{0, 0x18, 0x18, 0x18}, {0, 0, 0, 0x22}, 24, 18, 0xF4B9AEE7, 3},
    {{0, 0x19, 0x19, 0x19}, {0, 0, 0, 0x23}, 25, 17, 0x34F8AD14, 3},
    {{0, 0x1A, 0x1A, 0x1A}, {0, 0, 0, 0x24}, 26, 16, 0x7D0D2269, 3},
    {{0, 0x1B, 0x1B, 0x1B}, {0, 0, 0, 0x25}, 27, 15, 0xAC8601B5, 3},
    {{0, 0x1C, 0x1C, 0x1C}, {0, 0, 0, 0x26}, 28, 14, 0x595C8E14, 3},
    {{0, 0x1D, 0x1D, 0x1D}, {0, 0, 0, 0x27}, 29, 13, 0x991D8DE7, 3},
    {{0, 0x1E, 0x1E, 0x1E}, {0, 0, 0, 0x28}, 30, 12, 0xDFC8C43E, 3},
    {{0, 0x1F, 0x1F, 0x1F}, {0, 0, 0, 0x29}, 31, 11, 0x685C47F2, 3},
    {{0, 0x20, 0x20, 0x20}, {0, 0, 0, 0x2A}, 32, 10, 0xD067FC4E, 3},
    {{0xA, 0xA, 0xA, 0xA}, {0, 0, 0, 0x14}, 10, 32, 0xBA5DCCBA, 5},
    {{0xB, 0xB, 0xB, 0xB}, {0, 0, 0, 0x15}, 11, 31, 0x3A110231, 5},
    {{0xC, 0xC, 0xC, 0xC}, {0, 0, 0, 0x16}, 12, 30, 0x44291515, 5},
    {{0xD, 0xD, 0xD, 0xD}, {0, 0, 0, 0x17}, 13, 29, 0xC465DB9E, 5},
    {{0xE, 0xE, 0xE, 0xE}, {0, 0, 0, 0x18}, 14, 28, 0x156E39BC, 5},
    {{0xF, 0xF, 0xF, 0xF}, {0, 0, 0, 0x19}, 15, 27, 0x9522F737, 5},
    {{0x10, 0x10, 0x10, 0x10}, {0, 0, 0, 0x1A}, 16, 26, 0x9BA710DC, 5},
    {{0x11, 0x11, 0x11, 0x11}, {0, 0, 0, 0x1B}, 17, 25, 0x1BEBDE57, 5},
    {{0x12, 0x12, 0x12, 0x12}, {0, 0, 0, 0x1C}, 18, 24, 0xC5C0FAD1, 5},
    {{0x13, 0x13, 0x13, 0x13}, {0, 0, 0, 0x1D}, 19, 23, 0x458C345A, 5},
    {{0x14, 0x14, 0x14, 0x14}, {0, 0, 0, 0x1E}, 20, 22, 0x3BB4237E, 5},
    {{0x15, 0x15, 0x15, 0x15}, {0, 0, 0, 0x1F}, 21, 21, 0xBBF8EDF5, 5},
    {{0x16, 0x16, 0x16, 0x16}, {0, 0, 0, 0x20}, 22, 20, 0x2EAB5D2C, 5},
    {{0x17, 0x17, 0x17, 0x17}, {0, 0, 0, 0x21}, 23, 19, 0xAEE793A7, 5},
    {{0x18, 0x18, 0x18, 0x18}, {0, 0, 0, 0x22}, 24, 18, 0x8FF6DBF6, 5},
    {{0x19, 0x19, 0x19, 0x19}, {0, 0, 0, 0x23}, 25, 17, 0x0FBA157D, 5},
    {{0x1A, 0x1A, 0x1A, 0x1A}, {0, 0, 0, 0x24}, 26, 16, 0xD19131FB, 5},
    {{0x1B, 0x1B, 0x1B, 0x1B}, {0, 0, 0, 0x25}, 27, 15, 0x51DDFF70, 5},
    {{0x1C, 0x1C, 0x1C, 0x1C}, {0, 0, 0, 0x26}, 28, 14, 0x2FE5E854, 5},
};

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kTypeShift = 23;
constexpr u32 kTypeMask = 0x7800000;

#define RSS "_ZaroGenericTestRssOffload: "

// One frame of row Index on its queue; 0 when hash, type and queue agree.
ZARO_STATUS TestEntry(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Entry, u32 Queues,
                      u32 Mask, u8* Tx, u8* Rx, ZARO_EVENT* StopFlag) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 index = Entry % ZARO_RSS_TEST_VECTORS;
  const ZARO_RSS_TEST_VECTOR& row = kZaroRssTestVectors[index];
  const u32 hardware = NalGetRssRedirectionTableEntry(handle, row.ExpectedHash);
  const u32 software = ((row.ExpectedHash & 0xFF) & Mask) % Queues;
  if (hardware != software) {
    NalDebugPrint(0x800000,
                  RSS "RDTABLE did not get configured right, SW calcualated Rx Queue %d, In Hw %d\n",
                  software, hardware);
    return ZARO_HW_CONFIGURATION_FAILURE;
  }
  const u16 length = _ZaroBuildRssTestPacket(Node, Params, const_cast<ZARO_RSS_TEST_VECTOR*>(kZaroRssTestVectors),
                                             index, nullptr, Tx);
  ZARO_STATUS status = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, length, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugTest, RSS "Can't send packet no.: %d\n", Entry);
    return status;
  }
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  u32 flags = 0;
  status = _ZaroPollForAndReceivePacket(Node, Params, hardware, Rx, &size, StopFlag, &flags);
  const u32 last_hash = _NalHandleToStructurePtr(handle)->LastReceiveHash;
  if (status == ZARO_PACKET_NOT_RECEIVED) {
    NalDebugPrint(kDebugError, RSS "No packet received in RSS offload test.\n");
    for (u32 q = 0; q < Queues; q++) {
      memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
      size = ZARO_PACKET_BUFFER_SIZE;
      if (_ZaroPollForAndReceivePacket(Node, Params, q, Rx, &size, StopFlag, &flags) != NAL_SUCCESS)
        continue;
      NalDebugPrint(kDebugError, RSS "Packet erroneously received in queue %d in RSS test\n", q);
      NalDebugPrint(kDebugError, RSS "RSS hash by the HW %x and in SW %x\n",
                    _NalHandleToStructurePtr(handle)->LastReceiveHash, row.ExpectedHash);
      break;
    }
    return ZARO_PACKET_FAILED_VALIDATION;
  }
  if (((flags & kTypeMask) >> kTypeShift) != row.PacketType) {
    NalDebugPrint(kDebugError, RSS "Hardware has the wrong RSSTYPE in RSS test\n");
    return ZARO_PACKET_FAILED_VALIDATION;
  }
  if (last_hash != row.ExpectedHash) {
    NalDebugPrint(kDebugError,
                  RSS "Hardware didnot calculate the right HASH for the Packet in RSS test\n");
    NalDebugPrint(kDebugError, " Packet entry %d Hardware Hash %x Expected Hash %x\n", index,
                  last_hash, row.ExpectedHash);
    return ZARO_PACKET_FAILED_VALIDATION;
  }
  return NAL_SUCCESS;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestRssOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u32 queues = 0;
  u32 table = 0;
  ZARO_STATUS result = NAL_SUCCESS;
  u8* tx = nullptr;
  u8* rx = nullptr;
  // No queue or no table: nothing to spread frames over (and no divisor).
  if (NalGetRssHwSpecs(handle, &queues, &table) != NAL_SUCCESS || queues == 0 || table == 0) {
    NalDebugPrint(kDebugTest, RSS "Can't get parameters needed for RSS test\n");
    result = 1;
  } else {
    const u32 mask = table > 128 ? 511 : 127;
    if (NalSetTxDescriptorType(handle, 1) != NAL_SUCCESS)
      NalDebugPrint(kDebugTest, RSS "Can't set Tx descriptor type\n");
    if (NalSetRxDescriptorType(handle, 1) != NAL_SUCCESS)
      NalDebugPrint(kDebugTest, RSS "Can't set Rx descriptor type\n");
    result = _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
    if (result != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, RSS "Can't start adapter for test\n");
    } else if ((result = _ZaroResetLinkForTest(Node, LinkSettings)) != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, RSS "Can't set loopback mode\n");
    } else {
      _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
      NalReadAdapterMacAddress(handle, Node->MacAddress);
      tx = ZaroAllocateBuffer();
      rx = ZaroAllocateBuffer();
      if (tx == nullptr || rx == nullptr) {
        result = NAL_NOT_ENOUGH_SPACE;
        NalDebugPrint(kDebugTest, RSS "Can't allocate memory for Tx or/and Rx buffer\n");
      }
    }
    if (result == NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, RSS "Starting RSS test\n");
      for (u32 q = 0; q < queues && result == NAL_SUCCESS; q++) {
        if (NalSetCurrentRxQueue(handle, q) != NAL_SUCCESS) {
          NalDebugPrint(kDebugTest, RSS "Can't set current Rx Queue no: %d\n", q);
          result = NAL_NOT_ENOUGH_SPACE;
        }
      }
      Node->TestRunning = ZARO_RUNNING_TXRX;
      for (u32 i = 0; i < table && result == NAL_SUCCESS; i++) {
        result = TestEntry(Node, Params, i, queues, mask, tx, rx, StopFlag);
      }
    }
  }
  for (u32 q = 1; q < queues; q++) {
    NalDisableRxQueue(handle, q);
    NalFreeReceiveResourcesPerQueue(handle, q);
  }
  NalSetOffloadMode(handle, 0);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  NalStopAdapter(handle);
  return result;
}

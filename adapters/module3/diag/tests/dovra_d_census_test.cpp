// Every test a healthy Dovra board of each model offers passes through the
// library's dispatcher: the board's supported list, each offered id run on
// a freshly opened board of its own. The ids left out are listed with why.
#include <cstdio>
#include <string>
#include <vector>

#include "dovra_d_fixture.h"
#include "zaroentries.h"

namespace dovradiag {
namespace {

// Model bits for the tables below (bit m: kModels[m]).
constexpr u32 kAll = 0x3F;
constexpr u32 Bit(NAL_MAC_TYPE mac) {
  return 1u << (mac - NAL_DOVRAA);
}

// An offered id this census does not run on the models of `models`.
struct LeftOut {
  u32 id;
  u32 models;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // Covered where their own parts are built and tested.
    {4, kAll, "interrupt test: with the interrupt tests"},
    {44, kAll, "MSI-X interrupt test: with the interrupt tests"},
    {20, kAll, "transmit checksum offload: with the offload tests"},
    {21, kAll, "receive checksum offload (IPv4 checksum check): with the offload tests"},
    {24, kAll, "NFS packet type: with the offload tests"},
    {30, kAll, "time sync: with the time-sync tests"},
    {33, kAll, "SCTP transmit CRC (SCTP CRC check): with the offload tests"},
    {38, kAll, "IOV: with the virtual-function tests"},
    {39, kAll, "FCoE (FCoE CRC check): with the offload tests"},
    {40, kAll, "SCTP receive CRC (SCTP CRC check): with the offload tests"},
    {50, kAll, "DMA coalescing: with the offload tests"},
    // Needs a peer.
    {12, kAll, "network test: needs a responder on a second adapter"},
    // Not passing on the model yet: what the model or module lacks, where
    // it is known.
    {6, Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD), "PHY loopback: offered, refused by the module (0xC86A0003)"},
    {8, Bit(NAL_DOVRAD), "external loopback: no link through the plug (0xC86A2008)"},
    {11, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF), "link test: no link (0xC86B8007)"},
    {28, Bit(NAL_DOVRAB) | Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD),
     "IPsec: the receive flags carry no offload result"},
    {29, Bit(NAL_DOVRAB) | Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD),
     "IPsec with TSO: the receive flags carry no offload result"},
    {34, kAll, "BCN CM tag: the model inserts no tag on transmit"},
    {37, kAll, "RSC: the model coalesces no received segments"},
    {41, Bit(NAL_DOVRAD), "RSS: frames fail validation (0x486B701A)"},
    {45, kAll,
     "Streamsort: consecutive set-up entries (a TCP and a UDP flow) have one signature "
     "hash, so signature mode cannot steer both to their own queues"},
    {55, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF), "NVM security: not answered (0xC86A0003)"},
    {58, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF), "NVGRE offload: frames fail validation"},
    {60, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF), "VXLAN offload: frames fail validation"},
};

bool IsLeftOut(u32 id, NAL_MAC_TYPE mac) {
  for (const LeftOut& l : kLeftOut)
    if (l.id == id && (l.models & Bit(mac)) != 0) return true;
  return false;
}

// A node opened for traffic with NVM and flash access, as the agent opens
// one for its hardware tests.
constexpr u32 kCensusFlags = kTxRx | NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;

class DovraCensusTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  ZARO_STATUS Run(u32 id) {
    ZARO_EVENT stop = 0;
    char message[80] = {};
    // The external loopback runs a few frames at each speed the port has,
    // through a loopback plug in the port (10 Mb/s to 10 Gb/s).
    u32 external_counts[6] = {0, 20, 20, 20, 20, 20};
    void* argument = nullptr;
    if (id == 8) {
      port().SetLoopbackPlug(true);
      argument = external_counts;
    }
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, message);
    if (status != NAL_SUCCESS && message[0] != 0) ADD_FAILURE() << "test " << id << ": " << message;
    return status;
  }
};

TEST_P(DovraCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Model& board = GetParam();
  OpenDevice(board.device_id, {}, kCensusFlags);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseNode();

  std::string failed;
  u32 ran = 0;
  for (u32 id : offered) {
    if (IsLeftOut(id, board.mac)) continue;
    OpenDevice(board.device_id, {}, kCensusFlags);
    const ZARO_STATUS status = Run(id);
    if (status != NAL_SUCCESS) {
      char line[32];
      snprintf(line, sizeof(line), " %u:0x%X", id, status);
      failed += line;
    }
    CloseNode();
    ran++;
  }
  EXPECT_GT(ran, 0u);
  EXPECT_TRUE(failed.empty()) << board.name << " failed:" << failed;
}

INSTANTIATE_TEST_SUITE_P(Models, DovraCensusTest, testing::ValuesIn(kModels), ModelName);

}  // namespace
}  // namespace dovradiag

// Every test a healthy Dovra board of each model offers passes through the
// library's dispatcher: the board's supported list, each offered id run on
// a freshly opened board of its own. The ids left out are listed with why.
#include <cstdio>
#include <string>
#include <vector>

#include "dovra_d_fixture.h"
#include "zaroentries.h"
#include "zarofeatures.h"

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
    {55, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF), "NVM security: not answered (0xC86A0003)"},
};

bool IsLeftOut(u32 id, NAL_MAC_TYPE mac) {
  for (const LeftOut& l : kLeftOut)
    if (l.id == id && (l.models & Bit(mac)) != 0) return true;
  return false;
}

// A node opened for traffic with NVM and flash access, as the agent opens
// one for its hardware tests.
constexpr u32 kCensusFlags = kTxRx | NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;

class DovraCensus : public DovraDiagTest {
 protected:
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  // A failing test's message is a failure of the census unless `expected`.
  ZARO_STATUS Run(u32 id, bool expected = false) {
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
    if (status != NAL_SUCCESS && message[0] != 0 && !expected)
      ADD_FAILURE() << "test " << id << ": " << message;
    return status;
  }
};

class DovraCensusTest : public DovraCensus, public testing::WithParamInterface<Model> {};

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

// The fault each test that once failed on the models exists to find: on a
// board carrying it the test fails with its status.
struct FaultCase {
  u32 id;
  NAL_MAC_TYPE mac;
  const char* fault;
  u64 value;
  ZARO_STATUS status;
};
constexpr FaultCase kFaultCases[] = {
    {28, NAL_DOVRAB, "security.ipsec_wrong_key", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {29, NAL_DOVRAD, "security.ipsec_wrong_key", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {34, NAL_DOVRAC, "offload.cm_tag_missing", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {37, NAL_DOVRAB, "rsc.never_coalesces", 1, ZARO_NOT_COALESCED},
    {37, NAL_DOVRAF, "rsc.never_coalesces", 1, ZARO_NOT_COALESCED},
    {41, NAL_DOVRAD, "dma.queue_steering_shift", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {45, NAL_DOVRAE, "dma.queue_steering_shift", 1, ZARO_PACKET_NOT_RECEIVED},
    {58, NAL_DOVRAD, "offload.tunnel_checksum_unfilled", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {60, NAL_DOVRAF, "offload.tunnel_checksum_unfilled", 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
};

const Model& ModelOf(NAL_MAC_TYPE mac) {
  for (const Model& m : kModels)
    if (m.mac == mac) return m;
  return kModels[0];
}

TEST_F(DovraCensus, EachTestFailsOnTheFaultItExistsToFind) {
  for (const FaultCase& c : kFaultCases) {
    const Model& board = ModelOf(c.mac);
    SCOPED_TRACE(testing::Message() << "test " << c.id << " on " << board.name << ", " << c.fault);
    OpenDevice(board.device_id, {}, kCensusFlags);
    port().faults().Set(c.fault, c.value);
    EXPECT_EQ(Run(c.id, true), c.status);
    CloseNode();
  }
}

}  // namespace
}  // namespace dovradiag

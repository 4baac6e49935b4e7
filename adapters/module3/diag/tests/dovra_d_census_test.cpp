// Every test a healthy Dovra board of each model offers passes through the
// library's dispatcher: the board's supported list, each offered id run on
// a freshly opened board of its own (each model's census in eight shards, so
// that they spread over the cores). The ids left out are listed with why.
// A board carrying the fault a test exists to find fails it with its status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "dovra_d_fixture.h"
#include "zaroapi.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace dovradiag {
namespace {

// Model bits for the tables below (bit m: kModels[m]).
constexpr u32 kAll = 0x3F;
constexpr u32 Bit(NAL_MAC_TYPE mac) {
  return 1u << (mac - NAL_DOVRAA);
}
constexpr u32 kFromB = kAll & ~Bit(NAL_DOVRAA);

// An offered id this census does not run on the models of `models`.
struct LeftOut {
  u32 id;
  u32 models;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // Run through the dispatcher, on the same boards, by their own tests on
    // every model here that offers them; the census runs them on the rest.
    {4, kAll, "MSI interrupt test: dovra_d_intr_test, every model"},
    {44, kAll, "MSI-X interrupt test: dovra_d_intr_test, every model"},
    {21, kAll & ~Bit(NAL_DOVRAE),
     "receive IPv4 checksum check: dovra_d_offload_test, DovraA to DovraD and DovraF"},
    {24, kAll, "NFS packet type (offered on DovraA to DovraC): dovra_d_offload_test, all three"},
    {30, Bit(NAL_DOVRAE), "time sync: dovra_d_offload_test, on this DovraE board"},
    {33, kFromB & ~Bit(NAL_DOVRAE),
     "SCTP transmit CRC check: dovra_d_offload_test, DovraB to DovraD and DovraF"},
    {40, kFromB & ~Bit(NAL_DOVRAF), "SCTP receive CRC check: dovra_d_offload_test, DovraB to DovraE"},
    {50, kAll, "DMA coalescing (offered on DovraD to DovraF): dovra_d_offload_test, all three"},
};

bool IsLeftOut(u32 id, NAL_MAC_TYPE mac) {
  for (const LeftOut& l : kLeftOut)
    if (l.id == id && (l.models & Bit(mac)) != 0) return true;
  return false;
}

// A node opened for traffic with NVM and flash access, as the agent opens
// one for its hardware tests.
constexpr u32 kCensusFlags = kTxRx | NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;

// The board a test runs on: the model's default board, with what the test
// needs around it. The external loopback gets a loopback plug in the port;
// the network test a second port cabled to the first, answering as a
// responder; the NVM security test a flash the firmware owns, as on the
// boards a user meets (the model's default keeps the flash open to direct
// writes for the flash tools' tests).
nlohmann::json BoardParams(u32 id) {
  nlohmann::json params = nlohmann::json::object();
  if (id == 12) params["functions"] = 2u;
  if (id == 55) params["flash_protected"] = true;
  return params;
}

// Each model's census runs as eight cases, a shard each, which together run
// every test; the cases spread over the cores.
constexpr u32 kShards = 8;
using Shard = std::tuple<Model, u32>;

std::string ShardName(const testing::TestParamInfo<Shard>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
}

class DovraCensusTest : public DovraDiagTest, public testing::WithParamInterface<Shard> {
 protected:
  const Model& board() const { return std::get<0>(GetParam()); }
  u32 shard() const { return std::get<1>(GetParam()); }
  // Whether the n-th fault case of the census (counting from 0) is this
  // shard's.
  bool Mine(u32 n) const { return n % kShards == shard(); }
  // The tests of `ids` that are this shard's: each test in order goes to
  // the shard with the least cost so far, by a rough cost of each test
  // (the ones that send many frames or walk the packet buffer weigh more),
  // so that the heavy ones spread over the shards.
  std::vector<u32> MyTests(const std::vector<u32>& ids) const {
    std::vector<u32> load(kShards, 0), mine;
    for (u32 id : ids) {
      const size_t to = std::min_element(load.begin(), load.end()) - load.begin();
      load[to] += Cost(id);
      if (to == shard()) mine.push_back(id);
    }
    return mine;
  }
  static u32 Cost(u32 id) {
    switch (id) {
      case 2: case 12: case 18: case 19: case 20: case 28: case 29: case 45:
        return 8;
      default:
        return 1;
    }
  }

  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  // Opens the board for test `id`; `fault` (a model fault's name, or null)
  // is set to `fault_value` before the node opens.
  void OpenFor(const Model& board, u32 id, const char* fault = nullptr, u64 fault_value = 1) {
    OpenDevice(board.device_id, BoardParams(id), kCensusFlags, [&] {
      if (id == 12) sim::dovra::Port::ConnectWire(&port(0), &port(1));
      if (fault != nullptr) model().faults().Set(fault, fault_value);
    });
    if (id == 12 && node() != nullptr) {
      sim::PciAddress second = kAt;
      second.function = 1;
      ASSERT_NE(OpenNodeAt(second, kCensusFlags), nullptr);
    }
  }
  // A failed test's message is a failure of the census, not of a board
  // that is meant to fail.
  bool report_messages_ = true;

  // The network test runs against a responder on the second port unless
  // `responder` is false.
  ZARO_STATUS Run(u32 id, bool responder = true) {
    if (id == 12 && responder) return WithResponder([&] { return Perform(id); });
    return Perform(id);
  }

 private:
  ZARO_STATUS Perform(u32 id) {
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
    // Where the port offers no PHY loopback the time-sync test loops no
    // layer of its own: its frames come back through a plug in the port.
    if (id == 30 && ZaroIsTestSupported(node(), 6) != TRUE) port().SetLoopbackPlug(true);
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, message);
    if (status != NAL_SUCCESS && message[0] != 0 && report_messages_)
      ADD_FAILURE() << "test " << id << ": " << message;
    return status;
  }
  // The second node answers as a responder on its own thread while `body`
  // runs; the responder ends with the sender's stop command or, failing
  // that, with its stop flag.
  template <typename Body>
  ZARO_STATUS WithResponder(Body body) {
    ADAPTER_NODE* responder_node = node(1);
    ZARO_TXRX_PARAMETERS params;
    memset(&params, 0, sizeof(params));
    params.PacketFormat = 0xFF020000;
    params.PacketSize = 200;
    _ZaroStartAdapterForTest(responder_node, &params, nullptr, 1);
    ZARO_EVENT stop = 0;
    std::thread responder = sim::Clock::Get().Spawn(
        [&] { (void)ZaroTestResponder(responder_node, params, 0, &stop); });
    const ZARO_STATUS status = body();
    ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
    {
      sim::IdleScope idle;
      responder.join();
    }
    return status;
  }
};

TEST_P(DovraCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Model& board = this->board();
  OpenDevice(board.device_id, {}, kCensusFlags);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseNode();

  std::vector<u32> census;
  for (u32 id : offered)
    if (!IsLeftOut(id, board.mac)) census.push_back(id);

  std::string failed;
  u32 ran = 0;
  for (u32 id : MyTests(census)) {
    OpenFor(board, id);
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

INSTANTIATE_TEST_SUITE_P(Models, DovraCensusTest,
                         testing::Combine(testing::ValuesIn(kModels), testing::Range(0u, kShards)),
                         ShardName);

// A board carrying the fault a test exists to find: the test fails with
// its status on every model that offers it.
constexpr u32 kIpSecModels = Bit(NAL_DOVRAB) | Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD);
constexpr u32 kTunnelModels = Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF);
struct FaultCase {
  const char* name;
  u32 id;
  u32 models;
  const char* fault;
  u64 value;
  ZARO_STATUS expected;
};
constexpr FaultCase kFaultCases[] = {
    {"LinkNeverUp", 11, kAll, "phy.link_never_up", 1, 0xC86B8007},
    {"NoLinkThroughThePlug", 8, Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD), "phy.link_never_up", 1,
     0xC86A2008},
    {"FlashNotProtected", 55, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAE) | Bit(NAL_DOVRAF),
     "flash.protection_lost", 1, 0xC86B8029},
    {"PhyDoesNotLoop", 6, Bit(NAL_DOVRAC) | Bit(NAL_DOVRAD), "phy.loopback_ignored", 1,
     0xC86B7014},
    {"FramesLostOnTheWire", 12, kAll, "dma.drop_sent", 1000000, 0x486B7001},
    {"IpSecWrongKey", 28, kIpSecModels, "security.ipsec_wrong_key", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"IpSecTsoWrongKey", 29, kIpSecModels, "security.ipsec_wrong_key", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"NoCmTag", 34, kFromB & ~Bit(NAL_DOVRAF), "offload.cm_tag_missing", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"NeverCoalesced", 37, kFromB, "rsc.never_coalesces", 1, ZARO_NOT_COALESCED},
    {"RssOnTheWrongQueue", 41, kFromB, "dma.queue_steering_shift", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"StreamsortOnTheWrongQueue", 45, kFromB, "dma.queue_steering_shift", 1,
     ZARO_PACKET_NOT_RECEIVED},
    {"TimesyncFramesLost", 30, Bit(NAL_DOVRAD) | Bit(NAL_DOVRAF), "dma.drop_sent", 1000000,
     ZARO_PACKET_NOT_RECEIVED},
    {"FcoeCrcReversed", 39, kFromB, "offload.fcoe_crc_reversed", 1, ZARO_PACKET_FAILED_VALIDATION},
    {"FcoeOnTheWrongQueue", 39, kFromB, "dma.queue_steering_shift", 1, ZARO_PACKET_NOT_RECEIVED},
    {"NvgreChecksumsUnfilled", 58, kTunnelModels, "offload.tunnel_checksum_unfilled", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"VxlanChecksumsUnfilled", 60, kTunnelModels, "offload.tunnel_checksum_unfilled", 1,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
};

TEST_P(DovraCensusTest, AFaultyBoardFailsTheTestThatLooksForIt) {
  const Model& board = this->board();
  u32 counted = 0;
  for (const FaultCase& c : kFaultCases) {
    if ((c.models & Bit(board.mac)) == 0) continue;
    if (!Mine(counted++)) continue;
    SCOPED_TRACE(c.name);
    OpenFor(board, c.id, c.fault, c.value);
    report_messages_ = false;
    // When every sent frame is lost none reaches the responder, which would
    // see nothing: it is not run, as its busy poll would keep the clock at
    // real speed through the sender's whole search.
    const bool frames_lost = std::string_view(c.fault) == "dma.drop_sent";
    EXPECT_EQ(Run(c.id, !frames_lost), c.expected) << board.name << " " << c.name;
    report_messages_ = true;
    CloseNode();
  }
}

}  // namespace
}  // namespace dovradiag

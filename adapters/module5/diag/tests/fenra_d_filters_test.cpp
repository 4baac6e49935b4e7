// The Fenra filter and offload steps on the Fenra model: the SCTP CRC and
// IPv4 receive-checksum descriptor checks on intact and corrupted frames,
// the cloud filter of the tunnel tests, the Quepart filters steering each
// pool to its queue, the wake-up filter test and the port VLAN test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "fenra_ptype.h"
#include "naldevids.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_switch.h"

namespace fenra_d_filters_test {
namespace {

namespace ids = nalids::fenra;

constexpr u32 kTxRx = 0xFF000000;  // the agent's flags for a traffic test's node
constexpr u16 kQelt = ids::kDefaultBoard;
constexpr ZARO_STATUS kFailedValidation = 0x486B701A;

class FenraFiltersTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void Open(u16 device_id = kQelt) {
    OpenDevice(device_id, nlohmann::json::object(), kTxRx);
  }
  sim::fenra::VsiRecord MainVsi() {
    return sim::fenra::SwitchOf(model()).Vsi(
        _NalFenraGetAdapterInterface(node()->AdapterHandle)->MainVsi.seid);
  }
};

// ---- SCTP CRC check ----

// The second quadword of a written-back descriptor: status, errors, type.
ZARO_FENRA_RX_DESCRIPTOR Descriptor(u32 status, u32 errors, u32 type) {
  const u64 q = u64{status} | u64{errors} << 19 | u64{type} << 30;
  return {{0, 0, static_cast<u32>(q), static_cast<u32>(q >> 32)}};
}

// The first packet type whose row the SCTP check accepts (bits 18-19), and
// one it does not.
u32 TypeWhere(bool accepted) {
  for (u32 t = 0; t < FENRA_PTYPE_TABLE_SIZE; ++t)
    if (((fenra_ptype_table.rows[t] & (3u << 18)) != 0) == accepted) return t;
  return 0;
}

struct SctpCase {
  const char* name;
  bool tx_offload;  // offload mode bit 21: the transmit check
  u32 status, errors;
  bool accepted_type;
  u32 frame_crc;
  u8 pass;
  ZARO_STATUS expected;
};
constexpr u32 kCrc = 0x12345678;
constexpr SctpCase kSctpCases[] = {
    {"RxIntactPass0", false, 3, 0, true, 0, 0, NAL_SUCCESS},
    {"RxIntactWithErrorBitPass0", false, 3, 0x10, true, 0, 0, kFailedValidation},
    {"RxCorruptedPass1", false, 3, 0x08, true, 0, 1, NAL_SUCCESS},
    {"RxCorruptedNoErrorBitPass1", false, 3, 0, true, 0, 1, kFailedValidation},
    {"NotSctpType", false, 3, 0, false, 0, 0, kFailedValidation},
    {"StatusBitMissing", false, 1, 0, true, 0, 0, kFailedValidation},
    {"TxCrcMatches", true, 3, 0, true, kCrc, 0, NAL_SUCCESS},
    {"TxCrcDiffers", true, 3, 0, true, kCrc ^ 1, 0, kFailedValidation},
    {"TxCrcMatchesWithErrorBit", true, 3, 0x20, true, kCrc, 0, kFailedValidation},
    {"TxNotSctpTypeBeforeAnyCrc", true, 3, 0, false, kCrc, 0, kFailedValidation},
};

TEST_F(FenraFiltersTest, SctpCrcCheckTable) {
  Open();
  const u32 base_mode = NalGetOffloadMode(node()->AdapterHandle);
  for (const SctpCase& c : kSctpCases) {
    SCOPED_TRACE(c.name);
    NalSetOffloadMode(node()->AdapterHandle, c.tx_offload ? base_mode | 0x200000 : base_mode & ~0x200000u);
    ASSERT_EQ((NalGetOffloadMode(node()->AdapterHandle) & 0x200000) != 0, c.tx_offload);
    u8 frame[64] = {};
    frame[42] = static_cast<u8>(c.frame_crc >> 24);
    frame[43] = static_cast<u8>(c.frame_crc >> 16);
    frame[44] = static_cast<u8>(c.frame_crc >> 8);
    frame[45] = static_cast<u8>(c.frame_crc);
    EXPECT_EQ(_ZaroFenraCheckSctpCrc(node(), Descriptor(c.status, c.errors, TypeWhere(c.accepted_type)),
                                     kCrc, frame, c.pass),
              c.expected);
  }
}

// ---- Cloud filters and Quepart ----

TEST_F(FenraFiltersTest, CloudFilterIsAddedToTheMainVsiAndRemoved) {
  Open();
  EXPECT_EQ(_ZaroFenraConfigureFiltersForTunneledPackets(node()), NAL_SUCCESS);
  ASSERT_EQ(MainVsi().cloud_filters.size(), 1u);
  const std::vector<uint8_t> f = MainVsi().cloud_filters[0];
  ASSERT_GE(f.size(), 42u);
  EXPECT_EQ(f[6], 0xFF);
  EXPECT_EQ(f[11], 0xFF);
  EXPECT_EQ(f[30] | f[31] << 8, 0x008A);
  EXPECT_EQ(f[40] | f[41] << 8, 1);
  EXPECT_EQ(_ZaroFenraRemoveFiltersForTunneledPackets(node()), NAL_SUCCESS);
  EXPECT_TRUE(MainVsi().cloud_filters.empty());
}

TEST_F(FenraFiltersTest, RefusedCloudFilterIsAHardwareConfigurationFailure) {
  Open();
  model().faults().Set("aq.answer", 0x025Cu | 14u << 16 | 1ull << 32);
  EXPECT_EQ(_ZaroFenraConfigureFiltersForTunneledPackets(node()), 0xC86B7024u);
}

TEST_F(FenraFiltersTest, QuepartSetUpSteersTenDerivedAddressesAndCleanUpRemovesThem) {
  Open();
  // The library's Quepart test starts the adapter before the set-up.
  ASSERT_EQ(NalStartAdapter(node()->AdapterHandle), NAL_SUCCESS);
  const size_t before = MainVsi().macvlan.size();
  u32 pools = 0, macs = 0, per_pool = 0;
  u8 by_pool = 0;
  ASSERT_EQ(_ZaroFenraSetupQuepartForTest(node(), &pools, &macs, &per_pool, &by_pool, 1),
            NAL_SUCCESS);
  EXPECT_EQ(pools, 10u);
  EXPECT_EQ(macs, 10u);
  EXPECT_EQ(per_pool, 1u);
  EXPECT_EQ(by_pool, 1);
  u8 mac[6] = {};
  ASSERT_EQ(NalReadAdapterMacAddress(node()->AdapterHandle, mac), NAL_SUCCESS);
  const std::vector<sim::fenra::MacVlanFilter> filters = MainVsi().macvlan;
  ASSERT_EQ(filters.size(), before + 10);
  for (u32 p = 0; p < 10; ++p) {
    u8 derived[6];
    NalDeriveMacAddress(mac, p, derived);
    bool found = false;
    for (const auto& f : filters) {
      if (memcmp(f.mac.data(), derived, 6) != 0) continue;
      found = true;
      EXPECT_EQ(f.vlan, 1) << p;
      EXPECT_EQ(f.queue, p) << p;
    }
    EXPECT_TRUE(found) << "pool " << p;
  }
  EXPECT_EQ(_ZaroFenraSetupQuepartForTest(node(), &pools, &macs, &per_pool, &by_pool, 0),
            NAL_SUCCESS);
  EXPECT_EQ(MainVsi().macvlan.size(), before);
  EXPECT_EQ(NalGetCurrentRxQueue(node()->AdapterHandle), 0u);
}

// ---- Wake-up and port VLAN tests ----

ZARO_TXRX_PARAMETERS WakeUpParams() {
  ZARO_TXRX_PARAMETERS p = {};
  p.PacketSize = 1008;
  p.ClearStatsCounts = 1;
  p.AcceptBroadcastPackets = 1;
  return p;
}

TEST_F(FenraFiltersTest, WakeUpTestSeesTheStatusAndFailsWhenItNeverSets) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "status never sets" : "healthy");
    Open();
    if (fault) model().faults().Set("filters.wake_status_never_sets");
    ZARO_TXRX_PARAMETERS p = WakeUpParams();
    ZARO_EVENT stop = 0;
    EXPECT_EQ(_ZaroFenraTestWakeUpFilters(node(), &p, nullptr, &stop),
              fault ? 0xC86B8020u : NAL_SUCCESS);
    // The selection 11 was programmed and the enables switched on.
    EXPECT_EQ(regs().Peek(0x6B400), 11u);
    EXPECT_EQ(regs().Peek(0xB8080) & 1, 1u);
    CloseMachine();
  }
}

TEST_F(FenraFiltersTest, WakeUpStatusStaysUntilClearedByOnes) {
  Open();
  NAL_ADAPTER_HANDLE h = node()->AdapterHandle;
  ZARO_TXRX_PARAMETERS p = WakeUpParams();
  ZARO_EVENT stop = 0;
  ASSERT_EQ(_ZaroFenraTestWakeUpFilters(node(), &p, nullptr, &stop), NAL_SUCCESS);
  u32 reasons = 0;
  ASSERT_EQ(NalGetWakeUpStatus(h, &reasons), NAL_SUCCESS);
  EXPECT_EQ(reasons & 2, 2u) << "a read does not clear the status";
  ASSERT_EQ(NalClearWakeUpStatus(h), NAL_SUCCESS);
  reasons = 0;
  ASSERT_EQ(NalGetWakeUpStatus(h, &reasons), NAL_SUCCESS);
  EXPECT_EQ(reasons, 0u);
}

// A status left from an earlier frame does not pass a test whose own frame
// sets nothing: the test clears it before sending.
TEST_F(FenraFiltersTest, WakeUpTestClearsAnEarlierStatusFirst) {
  Open();
  ZARO_TXRX_PARAMETERS p = WakeUpParams();
  ZARO_EVENT stop = 0;
  ASSERT_EQ(_ZaroFenraTestWakeUpFilters(node(), &p, nullptr, &stop), NAL_SUCCESS);
  model().faults().Set("filters.wake_status_never_sets");
  p = WakeUpParams();
  EXPECT_EQ(_ZaroFenraTestWakeUpFilters(node(), &p, nullptr, &stop), 0xC86B8020u);
}

class FenraPortVlanTest : public FenraFiltersTest {
 protected:
  ZARO_STATUS PortVlan() {
    ZARO_TXRX_PARAMETERS p = {};
    p.PacketSize = 128;
    p.VerifyReceiveData = 1;
    ZARO_EVENT stop = 0;
    return _ZaroFenraTestPortVlan(node(), &p, nullptr, &stop);
  }
};

TEST_F(FenraPortVlanTest, HealthyBoardPassesEveryIdAndItsNegativeCases) {
  Open();
  EXPECT_EQ(PortVlan(), NAL_SUCCESS);
}

// Filters that take a frame whatever its VLAN: the first negative case
// (id 50) receives the frame of the changed tag; with the first frame's
// tag wrong as well, that frame fails its tag check.
struct VlanFault {
  const char* name;
  bool wrong_tag;
  ZARO_STATUS expected;
};
constexpr VlanFault kVlanFaults[] = {
    {"WrongTag", true, 0x486B7020},
    {"UnexpectedFrame", false, 0xC86B7022},
};

TEST_F(FenraPortVlanTest, WrongTagAndUnexpectedFrameFailTheTest) {
  for (const VlanFault& f : kVlanFaults) {
    SCOPED_TRACE(f.name);
    Open();
    model().faults().Set("lanq.vlan_filter_ignored");
    if (f.wrong_tag) model().faults().Set("lanq.pvid_plus_one", 1);
    EXPECT_EQ(PortVlan(), f.expected);
    // The VLAN set-up of the failing id is released.
    EXPECT_EQ(_NalFenraGetAdapterInterface(node()->AdapterHandle)->VlanFiltering, 0);
    CloseMachine();
  }
}

}  // namespace
}  // namespace fenra_d_filters_test

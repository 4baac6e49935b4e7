// The feature tests the Ambri set gives its model groups, through the
// library's one entry on a simulated adapter opened for traffic: each
// passes on the healthy model and fails with its status once the model
// carries the fault the test exists to find, and leaves the adapter as the
// test's lifecycle says (checked in the model).
#include <functional>
#include <ostream>

#include "ambr_phy.h"
#include "ambri_d_fixture.h"
#include "sim/models/ambri_dma.h"
#include "sim/models/ambri_eee.h"
#include "sim/models/ambri_phy.h"
#include "sim/models/ambri_rxfilter.h"
#include "sim/models/ambri_timesync.h"
#include "sim/models/ambri_vf.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace ambridiag {
namespace {

using sim::ambri::PhyConfig;

PhyConfig PhyOf(ambr_mac_type type) {
  if (type == ambr_AmbriAF) return PhyConfig::AmbriPhyF(AMBR_PHY_ID_AMBRIPHYF);
  return PhyConfig::Tarn(AMBR_PHY_ID_TARN);
}

using Fault = std::function<void(sim::AmbriDevice&)>;

// A fault of the receive filters, by name.
Fault Filters(const char* fault, uint64_t value = 1) {
  return [fault, value](sim::AmbriDevice& m) { m.faults().Set(fault, value); };
}

// What the model must hold after the test.
using Check = std::function<void(sim::AmbriDevice&, ADAPTER_NODE*)>;

// Receive address 0 holds the station address, 1 to 5 no valid address,
// and neither promiscuous mode is on. The test ends with the adapter
// stopped, whose receive-unit disable takes the valid bit of entries 0 to
// 14; the next enable gives entry 0 its valid bit back.
void StationAddressRestored(sim::AmbriDevice& m, ADAPTER_NODE* node) {
  sim::RegisterFile& r = m.registers();
  const u32 low = r.Peek(0x5400), high = r.Peek(0x5404);
  const u8* mac = node->MacAddress;
  EXPECT_EQ(low, static_cast<u32>(mac[0] | mac[1] << 8 | mac[2] << 16 | mac[3] << 24));
  EXPECT_EQ(high & 0xFFFF, static_cast<u32>(mac[4] | mac[5] << 8));
  EXPECT_EQ(r.Peek(sim::ambri::kRctl) & 0x18, 0u) << "promiscuous";
  ASSERT_EQ(NalSetReceiveUnit(node->AdapterHandle, TRUE), NAL_SUCCESS);
  EXPECT_NE(r.Peek(0x5404) & 0x80000000, 0u) << "station address valid again";
  EXPECT_EQ(r.Peek(0x5404) & 0xFFFF, high & 0xFFFF);
  for (u32 k = 1; k < 6; k++) {
    const u32 entry_low = r.Peek(0x5400 + 8 * k);
    const u32 entry_high = r.Peek(0x5404 + 8 * k);
    EXPECT_TRUE((entry_high & 0x80000000) == 0 || (entry_low == 0 && (entry_high & 0xFFFF) == 0))
        << "entry " << k;
  }
  ASSERT_EQ(NalSetReceiveUnit(node->AdapterHandle, FALSE), NAL_SUCCESS);
}

// No EtherType or five-tuple filter left on, no CM tagging, no RSS.
void FiltersOff(sim::AmbriDevice& m, ADAPTER_NODE*) {
  sim::RegisterFile& r = m.registers();
  for (u32 n = 1; n < 8; n++) EXPECT_EQ(r.Peek(sim::ambri::kEtherTypeFilter + 4 * n), 0u) << n;
  if (r.HasRegisterAt(sim::ambri::kTupleControl)) {
    for (u32 n = 0; n < 8; n++) {
      EXPECT_EQ(r.Peek(sim::ambri::kTupleControl + 4 * n) & 0x100, 0u) << n;
    }
  }
  EXPECT_EQ(r.Peek(0x0018) & 0x20000000, 0u) << "CM tagging";
  EXPECT_EQ(r.Peek(sim::ambri::kMrqc) & 0x7, 0u) << "RSS";
}

// The EEE test leaves EEE as it found it: off, so no LPI enable is set.
void EeeRestored(sim::AmbriDevice& m, ADAPTER_NODE*) {
  EXPECT_EQ(m.registers().Peek(sim::ambri::kEeeLpiControl) & 0x70000, 0u) << "LPI enables";
}

// The SR-IOV test switches its functions off again: none enabled, BAR 1
// back with the physical function.
void FunctionsSwitchedOff(sim::AmbriDevice& m, ADAPTER_NODE*) {
  ASSERT_NE(m.vf(), nullptr);
  EXPECT_EQ(m.vf()->enabled_vfs(), 0u);
  EXPECT_NE(m.function().ConfigRead32(0x14), 0u) << "BAR 1";
  EXPECT_EQ(m.function().ConfigRead32(0x168) & 1, 0u) << "VF enable";
}

// Every traffic test ends with the adapter stopped: both units off.
void UnitsOff(sim::AmbriDevice& m) {
  EXPECT_EQ(m.registers().Peek(sim::ambri::kRctl) & 0x2, 0u) << "receive unit";
  EXPECT_EQ(m.registers().Peek(sim::ambri::kTxCtrl) & 0x2, 0u) << "transmit unit";
}

// The traffic tests that end with the adapter stopped: not the flash
// security test (no traffic), nor the SR-IOV test, which leaves the physical
// function as its functions left it (their units switch the PF's on).
bool StopsTheAdapter(u32 test) {
  return test != 55 && test != 38;
}

struct Case {
  const char* name;
  ambr_mac_type type;
  u32 test;
  Fault fault;
  ZARO_STATUS faulty;
  Check after = nullptr;
  bool default_board = false;  // the default machine's board parameters
  const char* faulty_params = nullptr;  // model parameters of the faulty run (JSON)
  // Virtual time per real time in the faulty run while its traffic keeps a
  // thread busy (the EEE test waits 30 s for an LPI exit that never comes).
  double faulty_clock_rate = 1.0;
};


void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Fault kStaleLatch = [](sim::AmbriDevice& m) { m.faults().Set("timesync.latch_never_fills"); };
const Fault kCorruptInsertion = [](sim::AmbriDevice& m) {
  m.faults().Set("dma.checksum_insertion");
};
const Fault kUnprotectedFlash = nullptr;  // the board's parameters carry it
const Fault kLpiNeverEntered = [](sim::AmbriDevice& m) { m.faults().Set("eee.never_entered"); };
const Fault kLpiNeverLeft = [](sim::AmbriDevice& m) { m.faults().Set("eee.never_left"); };
const Fault kVfReceiveStuckOff = [](sim::AmbriDevice& m) {
  m.faults().Set("vf.receive_queue_stuck_off");
};

const Case kCases[] = {
    // Time-sync support on the groups with the offload.
    {"AmbriZ_Timesync", ambr_AmbriZ, 30, kStaleLatch, ZARO_TIMESTAMP_CHECK_FAILED},
    {"AmbriAA_Timesync", ambr_AmbriAA, 30, kStaleLatch, ZARO_TIMESTAMP_CHECK_FAILED},
    {"AmbriAD_Timesync", ambr_AmbriAD, 30, kStaleLatch, ZARO_TIMESTAMP_CHECK_FAILED},
    // Receive addresses on every descriptor layout and address table.
    {"AmbriB_RxFilters", ambr_AmbriB, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriI_RxFilters", ambr_AmbriI, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriO_RxFilters", ambr_AmbriO, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriY_RxFilters", ambr_AmbriY, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriZ_RxFilters", ambr_AmbriZ, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored, true},
    {"AmbriAA_RxFilters", ambr_AmbriAA, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriAD_RxFilters", ambr_AmbriAD, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    {"AmbriAF_RxFilters", ambr_AmbriAF, 31, Filters("rxfilter.open_addresses"),
     ZARO_UNEXPECTED_PACKETS, StationAddressRestored},
    // Five-tuple filters.
    {"AmbriAA_Tuple", ambr_AmbriAA, 32, Filters("rxfilter.wrong_queue"), ZARO_PACKET_NOT_RECEIVED,
     FiltersOff},
    {"AmbriAB_Tuple", ambr_AmbriAB, 32, Filters("rxfilter.wrong_queue"), ZARO_PACKET_NOT_RECEIVED,
     FiltersOff},
    // SCTP CRC insertion and receive verdicts.
    {"AmbriAA_SctpTx", ambr_AmbriAA, 33, kCorruptInsertion, ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    {"AmbriAD_SctpTx", ambr_AmbriAD, 33, kCorruptInsertion, ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    {"AmbriAF_SctpTx", ambr_AmbriAF, 33, kCorruptInsertion, ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    {"AmbriAA_SctpRx", ambr_AmbriAA, 40, Filters("rxfilter.bad_crc_unflagged"),
     ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    {"AmbriAD_SctpRx", ambr_AmbriAD, 40, Filters("rxfilter.good_crc_flagged"),
     ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    {"AmbriAF_SctpRx", ambr_AmbriAF, 40, Filters("rxfilter.bad_crc_unflagged"),
     ZARO_AMBRI_OFFLOAD_CHECK_FAILED},
    // Congestion notification on the default machine's board.
    {"AmbriZ_BcnTx", ambr_AmbriZ, 34, Filters("rxfilter.no_cm_tag"), ZARO_PACKET_FAILED_VALIDATION,
     FiltersOff, true},
    {"AmbriZ_BcnTxShifted", ambr_AmbriZ, 34, Filters("rxfilter.cm_tag_shifted"),
     ZARO_PACKET_FAILED_VALIDATION, FiltersOff, true},
    {"AmbriZ_BcnRxFilter4", ambr_AmbriZ, 35, Filters("rxfilter.wrong_queue"),
     ZARO_PACKET_FAILED_VALIDATION, FiltersOff, true},
    {"AmbriZ_BcnRxAllFilters", ambr_AmbriZ, 36, Filters("rxfilter.wrong_index"),
     ZARO_PACKET_FAILED_VALIDATION, FiltersOff, true},
    // RSS.
    {"AmbriAA_Rss", ambr_AmbriAA, 41, Filters("rxfilter.wrong_hash"), ZARO_PACKET_FAILED_VALIDATION,
     FiltersOff},
    {"AmbriAB_Rss", ambr_AmbriAB, 41, Filters("rxfilter.wrong_type"), ZARO_PACKET_FAILED_VALIDATION,
     FiltersOff},
    {"AmbriAD_Rss", ambr_AmbriAD, 41, Filters("rxfilter.wrong_queue"),
     ZARO_PACKET_FAILED_VALIDATION, FiltersOff},
    {"AmbriAF_Rss", ambr_AmbriAF, 41, Filters("rxfilter.wrong_hash"), ZARO_PACKET_FAILED_VALIDATION,
     FiltersOff},
    // Wake-up causes: an exact-address cause on the broadcast passes.
    {"AmbriAA_WakeUp", ambr_AmbriAA, 46, Filters("rxfilter.extra_wake_causes", sim::ambri::kWakeExact),
     ZARO_WAKE_UP_CAUSE_UNEXPECTED},
    {"AmbriAD_WakeUp", ambr_AmbriAD, 46, Filters("rxfilter.extra_wake_causes", sim::ambri::kWakeExact),
     ZARO_WAKE_UP_CAUSE_UNEXPECTED},
    {"AmbriAF_WakeUp", ambr_AmbriAF, 46,
     Filters("rxfilter.extra_wake_causes", sim::ambri::kWakeBroadcast), ZARO_WAKE_UP_CAUSE_UNEXPECTED},
    // NVM security: a write-protected flash passes, an open one fails.
    {"AmbriAD_NvmSecurity", ambr_AmbriAD, 55, kUnprotectedFlash, ZARO_FLASH_SECURITY_FAILED},
    // EEE on the copper boards with EEE settings, in PHY loopback.
    {"AmbriAB_Eee", ambr_AmbriAB, 48, kLpiNeverEntered, ZARO_NO_LOW_POWER_IDLE, EeeRestored},
    {"AmbriAD_Eee", ambr_AmbriAD, 48, kLpiNeverLeft, ZARO_NO_LOW_POWER_IDLE, EeeRestored, false,
     nullptr, 25.0},
    {"AmbriAE_Eee", ambr_AmbriAE, 48, kLpiNeverEntered, ZARO_NO_LOW_POWER_IDLE, EeeRestored},
    {"AmbriAF_Eee", ambr_AmbriAF, 48, kLpiNeverLeft, ZARO_NO_LOW_POWER_IDLE, EeeRestored, false,
     nullptr, 25.0},
    // SR-IOV on the default machine's AmbriZ and its virtual functions.
    {"AmbriZ_Iov", ambr_AmbriZ, 38, kVfReceiveStuckOff, NAL_TRANSMIT_TIMEOUT,
     FunctionsSwitchedOff, true},
    {"AmbriZ_IovOneFunction", ambr_AmbriZ, 38, nullptr, ZARO_FEATURE_NOT_SUPPORTED,
     FunctionsSwitchedOff, true, R"({"total_vfs": 1})"},
};

class FeatureEntryTest : public AmbriDiagTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    _ZaroSetRandomSeed(2024);
  }
  void TearDown() override {
    AmbriDiagTest::TearDown();
    sim::Clock::Get().SetRealRate(1.0);
  }

  void Open(bool faulty) {
    const Case& c = GetParam();
    nlohmann::json params = c.default_board ? DefaultBoardParams() : nlohmann::json::object();
    if (!c.default_board) params["nvm_image"] = "configured";
    if (c.test == 55) params["flash_protected"] = !faulty;
    if (faulty && c.faulty_params) params.update(nlohmann::json::parse(c.faulty_params));
    if (faulty) sim::Clock::Get().SetRealRate(c.faulty_clock_rate);
    OpenDevice(AMBR_DEV_ID(c.type, 0), params,
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
                 // The chipset groups keep the PHY the fixture puts behind
                 // their interconnect.
                 const bool chipset = c.type >= ambr_AmbriO && c.type <= ambr_AmbriX;
                 if (!c.default_board && !chipset) {
                   bus_.AddPhy(PhyOf(c.type));
                   model().AttachPhy(&bus_);
                 }
                 if (faulty && c.fault) c.fault(model());
               });
    // The Ambri set does not install the SR-IOV test; the test puts the
    // library's routine into its slot, and the set's own mailbox routine
    // answers the slot the routine calls.
    if (c.test == 38) slots().ZaroFuncTestIov = _ZaroGenericTestIov;
  }
  ZARO_STATUS Run() {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, GetParam().test, &stop, nullptr, message);
    EXPECT_EQ(stop, 0u);
    return status;
  }

 private:
  sim::ambri::PhyBusModel bus_;
};

TEST_P(FeatureEntryTest, PassesOnAHealthyModel) {
  Open(false);
  EXPECT_EQ(Run(), NAL_SUCCESS);
  if (StopsTheAdapter(GetParam().test)) UnitsOff(model());
  if (GetParam().after) GetParam().after(model(), node());
}

TEST_P(FeatureEntryTest, FailsWithItsStatusOnAFaultyModel) {
  Open(true);
  EXPECT_EQ(Run(), GetParam().faulty);
  if (StopsTheAdapter(GetParam().test)) UnitsOff(model());
  if (GetParam().after) GetParam().after(model(), node());
}

INSTANTIATE_TEST_SUITE_P(Groups, FeatureEntryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ambridiag

// Two simulated Ambri adapters cabled to each other: a machine with two
// adapters of one model group, their DMA engines joined by the simulated
// wire, each opened through the library's real open as a diagnostics node
// prepared for traffic (the Ambri test set fills its family test table).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "ambr_hw.h"
#include "ambr_phy.h"
#include "ambri_family.h"
#include "family_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_dma.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"
#include "zaroapi.h"
#include "zaroapi_entries_responder.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace ambriwire {

// The family's adapter and a second one of the same board beside it.
struct Traits : ambrifamily::Traits {
  static constexpr sim::PciAddress kSecondAt{0, 0, 7, 0};
};
inline constexpr sim::PciAddress kFirstAt = Traits::kAt;
inline constexpr sim::PciAddress kSecondAt = Traits::kSecondAt;

// Copper boards of the model groups whose hardware code is whole, each
// with the PHY its group drives.
enum class PhyKind { kTarn, kAmbriPhyD };
struct Group {
  const char* name;
  u16 device_id;
  PhyKind phy;
};
inline constexpr Group kAmbriI{"AmbriI", AMBR_DEV_ID(ambr_AmbriI, 0), PhyKind::kTarn};
inline constexpr Group kAmbriN{"AmbriN", AMBR_DEV_ID(ambr_AmbriN, 0), PhyKind::kAmbriPhyD};

inline sim::ambri::PhyConfig PhyOf(PhyKind kind) {
  using sim::ambri::PhyConfig;
  if (kind == PhyKind::kTarn) return PhyConfig::Tarn(AMBR_PHY_ID_TARN);
  PhyConfig c = PhyConfig::M88(AMBR_PHY_ID_AMBRIPHYD);
  c.page_selects = {{.address = -1, .reg = 22, .shift = 0}, {.address = -1, .reg = 29, .shift = 0}};
  return c;
}
inline std::string GroupName(const testing::TestParamInfo<Group>& info) {
  return info.param.name;
}
inline void PrintTo(const Group& group, std::ostream* os) {
  *os << group.name;
}

// Read the MAC address at open and prepare the node for traffic.
inline constexpr u32 kTrafficInitFlags = ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC;

class AmbriWireTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    _ZaroSetRandomSeed(2024);
  }

  // The machine with both adapters of the group, cabled, and both nodes open.
  void Start(const Group& group) {
    StartMachine(nlohmann::json{{"device_id", group.device_id}}, [&](sim::SimMachine&) {
      for (auto* bus : {&bus_a_, &bus_b_}) bus->AddPhy(PhyOf(group.phy));
      ModelA().AttachPhy(&bus_a_);
      ModelB().AttachPhy(&bus_b_);
    });
    if (!started()) return;
    sim::ambri::AmbriDma::Connect(&ModelA().dma(), &ModelB().dma());
    ASSERT_NE(OpenNodeAt(kFirstAt, kTrafficInitFlags), nullptr);
    ASSERT_NE(OpenNodeAt(kSecondAt, kTrafficInitFlags), nullptr);
  }

  void TearDown() override {
    ZaroClearMultiAdapterList();
    CloseMachine();
    if (has_model()) {
      ModelA().AttachPhy(nullptr);
      ModelB().AttachPhy(nullptr);
    }
    FamilyAdapterTest::TearDown();
  }

  ADAPTER_NODE* A() { return node(0); }
  ADAPTER_NODE* B() { return node(1); }
  sim::AmbriDevice& ModelA() { return model(0); }
  sim::AmbriDevice& ModelB() { return model(1); }
  sim::ambri::PhyBusModel& PhyBusA() { return bus_a_; }

  // The port's link as the MAC and its copper PHY see it: down is a cable
  // with nobody at its far end.
  void SetLink(sim::AmbriDevice& model, bool up) {
    model.SetLink(up);
    sim::ambri::LinkPartner partner;
    partner.connected = up;
    (&model == &ModelA() ? bus_a_ : bus_b_).phy().SetPartner(partner);
  }

  // A traffic record for short runs: verified diagnostic frames of 200
  // bytes, the counters cleared when a test starts.
  static ZARO_TXRX_PARAMETERS Traffic(u64 packets) {
    ZARO_TXRX_PARAMETERS p;
    memset(&p, 0, sizeof(p));
    p.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    p.PacketSize = 200;
    p.PacketsToSend = packets;
    p.PacketsToReceive = packets;
    p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    p.TxPacketPacingDisabled = 1;
    p.ClearStatsCounts = 1;
    p.CustomProtocolInfo.UseDefaultHeaderValues = 1;
    return p;
  }

  // One test id through the library's entry.
  ZARO_STATUS Perform(ADAPTER_NODE* node, u32 test_id) {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    return ZaroPerformDiagnosticTest(node, nullptr, 0, test_id, &stop, nullptr, message);
  }

 private:
  sim::ambri::PhyBusModel bus_a_;
  sim::ambri::PhyBusModel bus_b_;
};

}  // namespace ambriwire

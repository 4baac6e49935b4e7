// The Gallo hardware code on the simulated endpoint: bus information, the
// MSI-X count and ARI from configuration space, the PF reset against the
// model's DMA engine and its faults, the switch-manager mailbox against the
// simulated switch manager, and a VF talking to the PF side of its mailbox
// through the endpoint's shared mailbox memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "family_fixture.h"
#include "gallo_hw.h"
#include "nal_test_support.h"
#include "naladapter.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/gallo.h"

namespace gallo_model_hw_test {

// Runs the Gallo hardware code against a simulated endpoint placed at kAt. Each test starts a
// machine from a Config, builds PF or VF records whose register slots lead to that function's
// BAR0, and then checks return codes, record fields and what the simulated switch manager
// received. Mailbox tests must also run the process operation repeatedly, because a request
// returns before its answer is in. Records depend on the running machine and its adapter
// structures, so they are rebuilt after every restart.
constexpr sim::PciAddress kAt{0, 0, 0x12, 0};

// Register slots of the hardware code's adapter structures reach the
// function's BAR0 (register indices).
sim::MmioTarget* g_bars[8] = {};
// The slot is a plain function pointer and can carry no state, so the function number is baked in
// as N and selects the BAR; the handle is ignored. Registers are 32 bits wide, so index 3 becomes
// byte offset 12, widened to u64 first so that the multiplication cannot wrap.
template <int N>
NAL_STATUS Read(NAL_ADAPTER_HANDLE, u32 reg, u32* value) {
  *value = static_cast<u32>(g_bars[N]->Read(u64{reg} * 4, 4));
  return NAL_SUCCESS;
}
template <int N>
NAL_STATUS Write(NAL_ADAPTER_HANDLE, u32 reg, u32 value) {
  g_bars[N]->Write(u64{reg} * 4, 4, value);
  return NAL_SUCCESS;
}

class GalloModelHw : public naltest::NalTest {
 protected:
  // Builds the machine on virtual time and installs it before the OS layer is initialised. The
  // device is added while the machine is still owned here; device_ is a non-owning pointer that
  // stays in use after ownership moves to Install. started_ is set only once initialisation
  // succeeds, so Stop never exits a layer that did not come up.
  void Start(const sim::gallo::Config& config = {}) {
    sim::Clock::Get().SetVirtual(true);
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    device_ = &sim::AddGallo(*machine, kAt, config);
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  // Frees the adapter structures before leaving the OS layer. A second call finds an empty list
  // and a cleared flag and does nothing, which lets TearDown follow a test that has already
  // stopped. A gallo_hw from before the call still points at a freed adapter through back and must
  // not be used again.
  void Stop() {
    for (auto* a : adapters_) _NalFreeAdapterStructure(a);
    adapters_.clear();
    if (started_) NalExitOs();
    started_ = false;
  }
  void TearDown() override {
    Stop();
    NalTest::TearDown();
  }

  // A record on function `function` (0 the PF, n + 1 VF n), filled as the
  // module fills it, with its operations.
  template <int N>
  std::unique_ptr<gallo_hw> Record(u16 device_id) {
    // Function 0 is the PF, so VF numbers are shifted by one: Record<2> reaches VF 1, and its
    // config needs at least two VFs.
    sim::PciDevice* fn = N == 0 ? device_->pf() : device_->vf(N - 1);
    EXPECT_NE(fn, nullptr);
    g_bars[N] = fn->bar_target(0);
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(N);
    a->DeviceLocation = naltest::LocationOf(at);
    a->NalInterface.ReadMacRegister32 = Read<N>;
    a->NalInterface.WriteMacRegister32 = Write<N>;
    adapters_.push_back(a);
    auto hw = std::make_unique<gallo_hw>();
    std::memset(hw.get(), 0, sizeof(gallo_hw));
    hw->back = a;
    hw->hw_addr = reinterpret_cast<u8*>(a);
    hw->vendor_id = nalids::kVendorId;
    hw->device_id = device_id;
    // EXPECT rather than ASSERT, because the fatal form needs a void function and this one returns
    // the record.
    EXPECT_EQ(gallo_init_shared_code(hw.get()), GALLO_SUCCESS);
    return hw;
  }
  std::unique_ptr<gallo_hw> Pf() { return Record<0>(nalids::gallo::kPfDeviceIds[1]); }

  sim::GalloDevice& device() { return *device_; }
  void SetFault(const char* name) {
    device_->faults().Set(name);
  }

 private:
  sim::GalloDevice* device_ = nullptr;
  bool started_ = false;
  std::vector<NAL_ADAPTER_STRUCTURE*> adapters_;
};

TEST_F(GalloModelHw, BusInformationFromConfigurationSpace) {
  struct Case {
    uint8_t speed, width, max_speed, max_width;
    u32 bus_speed, bus_width, cap_speed, cap_width;
    bool slot_ok;
  };
  // Speeds go in as link codes and come out as rates: 1, 2 and 3 give 2500, 5000 and 8000. The
  // slot counts as appropriate only when the link runs at the full capability; the last row has
  // the full width of 2 but 5000 against 8000, so it is refused.
  const Case cases[] = {
      {3, 8, 3, 8, 8000, 8, 8000, 8, true},
      {1, 1, 3, 8, 2500, 1, 8000, 8, false},
      {2, 4, 2, 4, 5000, 4, 5000, 4, true},
      {2, 2, 3, 2, 5000, 2, 8000, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus_speed);
    sim::gallo::Config config;
    config.pcie_speed = c.speed;
    config.pcie_width = c.width;
    config.pcie_max_speed = c.max_speed;
    config.pcie_max_width = c.max_width;
    Start(config);
    auto pf = Pf();
    ASSERT_EQ(gallo_get_bus_info(pf.get()), GALLO_SUCCESS);
    EXPECT_EQ(pf->bus.speed, c.bus_speed);
    EXPECT_EQ(pf->bus.width, c.bus_width);
    EXPECT_EQ(pf->bus_caps.speed, c.cap_speed);
    EXPECT_EQ(pf->bus_caps.width, c.cap_width);
    // These codes sit one above the PCI Express field encoding, in which 256 bytes is 1 and 512
    // bytes is 2.
    EXPECT_EQ(pf->bus.payload, 2u);       // 256 bytes in use
    EXPECT_EQ(pf->bus_caps.payload, 3u);  // 512 bytes supported
    EXPECT_EQ(gallo_is_slot_appropriate(pf.get()), c.slot_ok);
    Stop();
  }
}

TEST_F(GalloModelHw, MsixCountAndAriFromConfigurationSpace) {
  sim::gallo::Config config;
  config.ari = true;
  Start(config);
  auto pf = Pf();
  EXPECT_EQ(pf->max_msix_vectors, 256);
  ASSERT_EQ(gallo_get_bus_info(pf.get()), GALLO_SUCCESS);
  ASSERT_EQ(gallo_init_hw(pf.get()), GALLO_SUCCESS);
  EXPECT_EQ(pf->total_vfs, 64);
  EXPECT_EQ(pf->itr_scale, 0);
  Stop();
  Start();
  auto plain = Pf();
  ASSERT_EQ(gallo_init_hw(plain.get()), GALLO_SUCCESS);
  // Without ARI a device has eight function numbers, and the PF takes one, which leaves 7 VFs
  // against 64 above.
  EXPECT_EQ(plain->total_vfs, 7);
}

TEST_F(GalloModelHw, AVfCountsTheVectorsOfItsOwnTable) {
  sim::gallo::Config config;
  config.vfs = 2;
  Start(config);
  auto vf = Record<2>(nalids::gallo::kVfDeviceId);
  // 64 for the VF against the 256 the PF reports, so a count taken from the PF's table would fail
  // here.
  EXPECT_EQ(gallo_get_pcie_msix_count_generic(vf.get()), 64);
}

TEST_F(GalloModelHw, ResetAgainstTheDmaEngine) {
  Start();
  auto pf = Pf();
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_SUCCESS);
  // The fault is set after a clean reset has passed on the same record, so the changed result
  // comes from the fault alone.
  SetFault("core.dma_busy");
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_ERR_DMA_PENDING);
  Stop();
  Start();
  pf = Pf();
  SetFault("core.reset_never_completes");
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_ERR_RESET_FAILED);
  Stop();
  // Queues whose enable never clears: counted, the reset still goes on.
  Start();
  pf = Pf();
  ASSERT_EQ(gallo_init_hw(pf.get()), GALLO_SUCCESS);
  // Sets the enable bit of transmit queue 9 directly in BAR0, so that the reset finds a queue it
  // has to disable and the fault has something to hold.
  g_bars[0]->Write(u64{gallo_reg::Tx(9, gallo_reg::kTxdctl)} * 4, 4, gallo_reg::kTxdctlEnable);
  SetFault("queue.enable_never_clears");
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_SUCCESS);
  EXPECT_EQ(pf->reset_while_pending, 1u);
}

// Passes of the switch-manager mailbox, as the host-state poll runs them.
void Poll(gallo_hw* hw, int passes = 8) {
  for (int i = 0; i < passes; ++i) {
    hw->mbx.ops.process(hw, &hw->mbx);
    NalDelayMicroseconds(100);
  }
}

TEST_F(GalloModelHw, SwitchManagerConnectsAndAnswers) {
  Start();
  auto pf = Pf();
  ASSERT_EQ(pf->mbx.ops.connect(pf.get(), &pf->mbx), GALLO_SUCCESS);
  Poll(pf.get());
  ASSERT_EQ(pf->mbx.state, GALLO_STATE_OPEN);
  EXPECT_TRUE(device().SwitchManagerConnected());

  // Success here only means that the request was queued; the map appears in the record after the
  // polling that follows.
  ASSERT_EQ(gallo_request_lport_map_pf(pf.get()), GALLO_SUCCESS);
  Poll(pf.get());
  EXPECT_EQ(pf->dglort_map, 0xFF007000u);

  ASSERT_EQ(gallo_update_lport_state_pf(pf.get(), 0x7002, 2, true), GALLO_SUCCESS);
  const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(gallo_update_uc_addr(pf.get(), 0x7002, mac, 0x8009, true, 0), GALLO_SUCCESS);
  Poll(pf.get());
  const auto got = device().SwitchManagerReceived();
  // Guards the indexing from the end, since size() - 2 would wrap on a shorter list. Counting from
  // the back skips whatever the manager received earlier.
  ASSERT_GE(got.size(), 3u);
  const auto& create = got[got.size() - 2];
  EXPECT_EQ(create.id, GALLO_PF_MSG_ID_LPORT_CREATE);
  ASSERT_NE(create.Find(GALLO_PF_ATTR_ID_PORT), nullptr);
  // The shift binds tighter than the or: 2 goes into the upper half and 0x7002 into the lower,
  // giving 0x00027002.
  EXPECT_EQ(create.Find(GALLO_PF_ATTR_ID_PORT)->words.at(0), 2u << 16 | 0x7002);
  const auto& rule = got.back();
  EXPECT_EQ(rule.id, GALLO_PF_MSG_ID_MAC_FWD_RULE);
  ASSERT_NE(rule.Find(GALLO_PF_ATTR_ID_MAC_UPDATE), nullptr);
  // The last four address bytes, 22 33 44 55, form the first word with the earliest byte highest;
  // 02 11 are not part of it.
  EXPECT_EQ(rule.Find(GALLO_PF_ATTR_ID_MAC_UPDATE)->words.at(0), 0x22334455u);
  EXPECT_EQ(pf->sm_error.status, 0);
  EXPECT_EQ(pf->mbx.stats.rx_parse_err, 0u);

  // An update-PVID from the manager for a glort of the function.
  device().SwitchManagerSendUpdatePvid(0x7002, 55);
  Poll(pf.get());
  EXPECT_EQ(pf->default_vid, 55);

  // The host state is ready once the switch is and the map is known.
  g_bars[0]->Write(u64{gallo_reg::Tx(0, gallo_reg::kTxdctl)} * 4, 4, gallo_reg::kTxdctlEnable);
  // Starts false, so a call that succeeds without writing the flag still fails the check.
  bool ready = false;
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_TRUE(ready);
}

TEST_F(GalloModelHw, SwitchManagerFaults) {
  Start();
  auto pf = Pf();
  SetFault("mailbox.sm_never_connects");
  // Connect succeeds even though the manager never answers; only the state after polling shows
  // whether the mailbox opened.
  ASSERT_EQ(pf->mbx.ops.connect(pf.get(), &pf->mbx), GALLO_SUCCESS);
  Poll(pf.get());
  EXPECT_NE(pf->mbx.state, GALLO_STATE_OPEN);
  Stop();

  Start();
  pf = Pf();
  SetFault("mailbox.sm_error_replies");
  ASSERT_EQ(pf->mbx.ops.connect(pf.get(), &pf->mbx), GALLO_SUCCESS);
  Poll(pf.get());
  ASSERT_EQ(pf->mbx.state, GALLO_STATE_OPEN);
  // The map is written by hand, so the test needs no answer from a manager that replies with
  // errors.
  pf->dglort_map = 0xFF007000;
  ASSERT_EQ(gallo_update_xcast_mode_pf(pf.get(), 0x7001, 1), GALLO_SUCCESS);
  Poll(pf.get());
  // The send itself succeeded; the manager's refusal arrives later through the mailbox and is kept
  // in the record.
  EXPECT_EQ(pf->sm_error.status, -1);
}

TEST_F(GalloModelHw, VfTalksToThePfThroughTheSharedMemory) {
  sim::gallo::Config config;
  config.vfs = 2;
  Start(config);
  auto pf = Pf();
  ASSERT_EQ(gallo_init_hw(pf.get()), GALLO_SUCCESS);
  ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), 2, 8), GALLO_SUCCESS);
  auto vf = Record<2>(nalids::gallo::kVfDeviceId);  // VF 1
  ASSERT_EQ(gallo_init_hw(vf.get()), GALLO_SUCCESS);
  EXPECT_EQ(vf->max_queues, 16);

  gallo_vf_info info{};
  std::memset(&info, 0, sizeof(info));
  info.vf_idx = 1;
  // The final 1 is the VF index. It must match info.vf_idx and the function behind Record<2>, or
  // the two ends would not share a mailbox.
  ASSERT_EQ(gallo_pfvf_mbx_init(pf.get(), &info.mbx, gallo_iov_msg_data_pf, 1), GALLO_SUCCESS);
  ASSERT_EQ(vf->mbx.ops.connect(vf.get(), &vf->mbx), GALLO_SUCCESS);
  ASSERT_EQ(info.mbx.ops.connect(pf.get(), &info.mbx), GALLO_SUCCESS);
  // Each round runs the VF end first and then the PF end, so one call carries traffic both ways.
  auto pump = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      vf->mbx.ops.process(vf.get(), &vf->mbx);
      info.mbx.ops.process(pf.get(), &info.mbx);
    }
  };
  pump(10);
  ASSERT_EQ(vf->mbx.state, GALLO_STATE_OPEN);
  ASSERT_EQ(info.mbx.state, GALLO_STATE_OPEN);
  // The first mask sets bits 1 to 11; the second adds bits 13 to 23, giving 0xFFEFFE and a larger
  // message.
  for (u32 mask : {0xFFEu, 0xFFEu | 0xFFEu << 12}) {
    u32 msg[256] = {};
    gallo_tlv_msg_test_create(msg, mask);
    // 99 is a marker: without a reply it would stay, and the check for 0 would fail.
    vf->mbx.test_result = 99;
    ASSERT_EQ(vf->mbx.ops.enqueue_tx(vf.get(), &vf->mbx, msg), GALLO_SUCCESS);
    pump(40);
    EXPECT_EQ(vf->mbx.test_result, 0);
  }
  // The PF's default address reaches the VF.
  const u8 mac[6] = {0x02, 0x55, 0x44, 0x33, 0x22, 0x11};
  // The address and VLAN must be in info before the call, which takes them from there to the VF.
  std::memcpy(info.mac, mac, 6);
  info.sw_vid = 3;
  ASSERT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &info), GALLO_SUCCESS);
  pump(10);
  EXPECT_EQ(std::memcmp(vf->perm_addr, mac, 6), 0);
  EXPECT_EQ(vf->default_vid, 3);
}

}  // namespace gallo_model_hw_test

// The test bed of the default-VSI, promiscuous, maintenance, recipe and
// advanced-rule tests: PF 0 of the model with its admin queue up, one port
// record read from the firmware's switch configuration, the switch record
// with its recipe table, VSIs added by handle, and (for the recipes) a
// package of switch field vectors loaded. Everything is released at the end
// so that the sanitizer's leak check covers the code's own lists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_switch_adv.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_recipe.h"
#include "sim/models/harro_switch.h"

namespace harro_switch_adv_bed {

using harrofamily::HarroTest;

// A u16 in network order.
inline u16 Be(u16 v) {
  const u8 b[2] = {static_cast<u8>(v >> 8), static_cast<u8>(v)};
  u16 r;
  std::memcpy(&r, b, 2);
  return r;
}

// A lookup of one header: word index -> value (stored in network order),
// each given word fully masked.
inline harro_adv_lkup_elem Lookup(u32 type, const std::map<int, u16>& words) {
  harro_adv_lkup_elem e;
  std::memset(&e, 0, sizeof(e));
  e.type = type;
  for (const auto& [j, v] : words) {
    e.h_u[j] = Be(v);
    e.m_u[j] = 0xFFFF;
  }
  return e;
}

// A receive rule forwarding to the VSI of the handle.
inline harro_adv_rule_info RuleInfo(u16 handle, u32 tun = HARRO_NON_TUN) {
  harro_adv_rule_info i;
  std::memset(&i, 0, sizeof(i));
  i.tun_type = tun;
  i.fltr_act = HARRO_FWD_TO_VSI;
  i.vsi_handle = handle;
  i.rx = 1;
  i.flags_info = HARRO_FLTR_RX;
  return i;
}

// A switch field vector with the outer MAC and IPv4 destination words and
// a single free word (6): too few result slots for a chain.
inline sim::harro::FpxFieldVector OneFreeWordVector() {
  sim::harro::FpxFieldVector full(48, sim::harro::FpxFvWord{2, 40});
  full[0] = {};
  full[1] = {1, 0};
  full[2] = {1, 2};
  full[3] = {1, 4};
  full[4] = {32, 16};
  full[5] = {32, 18};
  full[6] = {};  // the one free word
  return full;
}

class HarroSwitchBed : public HarroTest {
 protected:
  void Start(const nlohmann::json& params = {}) {
    Release();
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    harro_hw* h = hw();
    h->port_info = static_cast<harro_port_info*>(harro_malloc(h, sizeof(harro_port_info)));
    ASSERT_NE(h->port_info, nullptr);
    h->num_port_info = 1;
    h->num_ports = 1;
    h->port_info[0].hw = h;
    ASSERT_EQ(harro_get_initial_sw_cfg(h), HARRO_SUCCESS);
    ASSERT_EQ(harro_alloc_switch_info(h), HARRO_SUCCESS);
    ASSERT_EQ(harro_init_hw_tables(h), HARRO_SUCCESS);
    h->evb_veb = 1;
    (void)TakeLog();
  }

  void TearDown() override {
    Release();
    HarroTest::TearDown();
  }

  // What Start made, released (before a table's next case restarts).
  void Release() {
    harro_hw* h = started() ? hw() : nullptr;
    if (h != nullptr) {
      harro_free_switch_info(h);
      harro_clear_all_vsi_ctx(h);
      harro_free_hw_tables(h);
      harro_free_package_copy(h);
      harro_free(h, h->port_info);
      h->port_info = nullptr;
    }
  }

  // Adds a VSI under the handle (the firmware picks its number).
  u16 AddVsi(u16 handle) {
    harro_vsi_ctx ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.alloc_from_pool = 1;
    EXPECT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
    return harro_get_hw_vsi_num(hw(), handle);
  }

  // Loads a package whose switch block has these field vectors.
  void LoadPackage(const std::vector<sim::harro::FpxFieldVector>& vectors) {
    sim::harro::FpxPackageBuilder b;
    b.Metadata({1, 0, 0, 0}, "switch test pkg").HarroSegment({1, 0, 0, 0}, "switch seg");
    std::vector<sim::harro::FpxLabel> labels = {{10, "TNL_VXLAN_PF0"}, {20, "TNL_GENEVE_PF0"}};
    std::vector<sim::harro::FpxBoostEntry> boost(2);
    boost[0].addr = 10;
    boost[1].addr = 20;
    b.Labels(sim::harro::kFpxLabelSection, labels).Boost(boost);
    b.NewBuffer().FieldVectors(0, 0, vectors);
    const std::vector<uint8_t> pkg = b.Build();
    ASSERT_EQ(harro_copy_and_load_package(hw(), pkg.data(), static_cast<u32>(pkg.size())),
              HARRO_SUCCESS);
    (void)TakeLog();
  }

  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model().FindPart("switch"));
  }
  sim::harro::RecipeControl& recipes() {
    return *dynamic_cast<sim::harro::RecipeControl*>(model().FindPart("recipe"));
  }

  // The commands of one opcode the firmware took since the last TakeLog.
  static std::vector<sim::aq::LoggedCommand> Of(const std::vector<sim::aq::LoggedCommand>& log,
                                                uint16_t opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : log) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }

  // The rules of the firmware's table with this recipe.
  std::vector<sim::harro::SwitchRule> RulesOf(uint16_t recipe) {
    std::vector<sim::harro::SwitchRule> out;
    for (const auto& r : sw().Rules()) {
      if (r.recipe == recipe) out.push_back(r);
    }
    return out;
  }

  // The software entries of a recipe's rule list.
  std::vector<harro_fltr_mgmt_list_entry*> Entries(u8 recipe) {
    std::vector<harro_fltr_mgmt_list_entry*> out;
    harro_list_head* head = harro_rule_list(hw(), recipe);
    for (harro_list_head* n = head->next; n != head; n = n->next) {
      out.push_back(HARRO_LIST_ENTRY(n, harro_fltr_mgmt_list_entry, list_entry));
    }
    return out;
  }

  // A filter description for the VSI's handle.
  static harro_fltr_info Filter(u32 lkup, u16 handle, u16 flag = HARRO_FLTR_TX) {
    harro_fltr_info f;
    std::memset(&f, 0, sizeof(f));
    f.lkup_type = lkup;
    f.fltr_act = HARRO_FWD_TO_VSI;
    f.flag = flag;
    f.src_id = HARRO_SRC_ID_VSI;
    f.vsi_handle = handle;
    return f;
  }
  static harro_fltr_info Mac(u16 handle, std::vector<u8> mac) {
    harro_fltr_info f = Filter(HARRO_SW_LKUP_MAC, handle);
    std::memcpy(f.l_data.mac.mac_addr, mac.data(), 6);
    return f;
  }
  static harro_fltr_info Vlan(u16 handle, u16 vid) {
    harro_fltr_info f = Filter(HARRO_SW_LKUP_VLAN, handle);
    f.l_data.vlan.vlan_id = vid;
    return f;
  }

  // Runs one of the module's list operations on a single filter.
  harro_status One(harro_status (*op)(harro_hw*, harro_list_head*), const harro_fltr_info& f) {
    harro_fltr_list_entry e;
    std::memset(&e, 0, sizeof(e));
    e.fltr_info = f;
    harro_list_head head;
    harro_list_init(&head);
    harro_list_add_tail(&e.list_entry, &head);
    return op(hw(), &head);
  }
};

}  // namespace harro_switch_adv_bed

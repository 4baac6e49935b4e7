// The Harro transmit scheduler against the device model's scheduler: the
// layer rules and properties, the port tree from a default topology, node
// placement, moves, frees and element updates, VSI and queue-group nodes,
// aggregators, and the rate-limit profiles with their replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "sim/models/harro_sched.h"

namespace harro_sched_test {
namespace {

using harrofamily::HarroTest;
using sim::harro::SchedElement;
using sim::harro::SchedTopology;
namespace fw = sim::harro;

// Packs a fault value for the model: the opcode in bits 0-15, the return value in 16-31 and the
// count from bit 32 up. Answer(0x0401, 16) is 0x100100401. The operands are widened before
// shifting, since a 32-bit value cannot be shifted by 32.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

// Keeps the order of the log, so a comparison with a list checks the sequence of commands and
// their number as well as their kinds.
std::vector<u16> Opcodes(const std::vector<sim::aq::LoggedCommand>& log) {
  std::vector<u16> out;
  for (const auto& c : log) out.push_back(c.desc.opcode());
  return out;
}

// Ties two trees together: the driver's copy, reached through pi(), and the model's firmware tree,
// reached through sched(). Elements are matched by TEID, and most tests compare both sides after
// an operation. The log is drained before a step whose commands matter.
class HarroSchedTest : public HarroTest {
 protected:
  // The machine, the admin queue and one port record ready for the
  // scheduler (the port's tree is not built yet).
  void Start(const nlohmann::json& params = {}) {
    // Start may run several times within one test, as in the failure loops. The earlier port must
    // be released while its hardware record can still be used, before the machine is started
    // again.
    ReleasePort();
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    harro_hw* r = hw();
    r->txrx_enabled = 1;
    // The port record is allocated with harro_malloc because ReleasePort hands it back through
    // harro_free.
    r->port_info = static_cast<harro_port_info*>(harro_malloc(r, sizeof(harro_port_info)));
    ASSERT_NE(r->port_info, nullptr);
    r->num_port_info = 1;
    r->num_ports = 1;
    pi()->hw = r;
    pi()->lport = 0;
    // The aggregator list needs a valid empty head before anything walks it, and that includes the
    // cleanup in ReleasePort when a test ends early.
    harro_list_init(&r->agg_list);
    // The layer record must be there before a port is built, as it supplies the number of layers,
    // the children per node and the profile limits. The burst size is set next because rate-limit
    // profiles take it over.
    ASSERT_EQ(harro_sched_query_res_alloc(r), HARRO_SUCCESS);
    ASSERT_EQ(harro_cfg_rl_burst_size(r, HARRO_DFLT_BURST_SIZE), HARRO_SUCCESS);
  }
  void StartPort(const SchedTopology& topology = {}, const nlohmann::json& params = {}) {
    Start(params);
    // A test's own topology has to be in the model before harro_sched_init_port asks for it. An
    // empty argument keeps the model's built-in default.
    if (!topology.empty()) sched().SetDefaultTopology(0, topology);
    ASSERT_EQ(harro_sched_init_port(pi()), HARRO_SUCCESS);
    (void)TakeLog();
  }

  void TearDown() override {
    // The port goes first, since its release still needs the hardware record and the machine that
    // the base class takes down.
    ReleasePort();
    HarroTest::TearDown();
  }
  // Everything the scheduler and the test allocated for the port.
  void ReleasePort() {
    // The conditions make the call harmless before the first Start, after a failed start and when
    // the port is already gone.
    if (started() && hw() != nullptr && hw()->port_info != nullptr) {
      harro_hw* r = hw();
      // The port record is freed last because the steps before it still work on the port:
      // aggregators, then the tree and the layer record, then the VSI contexts. Clearing the
      // pointer afterwards turns a second call into a no-op.
      harro_sched_clear_agg(r);
      harro_sched_cleanup_all(r);
      for (u16 h = 0; h < HARRO_MAX_VSI; h++) FreeVsi(h);
      harro_free(r, r->port_info);
      r->port_info = nullptr;
    }
  }

  harro_port_info* pi() { return hw()->port_info; }
  fw::SchedControl& sched() { return *dynamic_cast<fw::SchedControl*>(model().FindPart("sched")); }

  // A VSI context record in the table (the switch code's add does this).
  void AddVsi(u16 handle) {
    // The slot is overwritten without a look at its old content, so a handle should be added once
    // and then released through FreeVsi before it is used again.
    auto* ctx = static_cast<harro_vsi_ctx*>(harro_malloc(hw(), sizeof(harro_vsi_ctx)));
    ASSERT_NE(ctx, nullptr);
    hw()->vsi_ctx[handle] = ctx;
  }
  void FreeVsi(u16 handle) {
    harro_vsi_ctx* ctx = hw()->vsi_ctx[handle];
    if (ctx == nullptr) return;
    // The per-class queue arrays are reachable through the context alone, so they are freed before
    // it. Classes that got no queues have a null entry.
    for (auto* q : ctx->lan_q_ctx) {
      if (q != nullptr) harro_free(hw(), q);
    }
    harro_free(hw(), ctx);
    hw()->vsi_ctx[handle] = nullptr;
  }
  // Needs a handle that AddVsi has filled, because the context pointer is followed without a
  // check.
  harro_sched_vsi_info& vsi(u16 handle) { return hw()->vsi_ctx[handle]->sched; }

  harro_sched_node* tc(u8 n = 0) { return harro_sched_get_tc_node(pi(), n); }

  // Nodes of the class's sibling chain on a layer.
  std::vector<harro_sched_node*> Chain(u8 layer, u8 tc_num = 0) {
    // Follows the driver's own sibling links from the head of the class and layer, in creation
    // order. It says nothing about the firmware's tree, which tests check through sched().
    std::vector<harro_sched_node*> out;
    for (harro_sched_node* n = pi()->sib_head[tc_num][layer]; n != nullptr; n = n->sibling) {
      out.push_back(n);
    }
    return out;
  }
  size_t NodesOnLayer(harro_sched_node* node, u8 layer) {
    // Counts the node itself and then its whole subtree. A null node counts 0, so a missing class
    // or VSI node can be passed in.
    if (node == nullptr) return 0;
    size_t n = node->tx_sched_layer == layer ? 1 : 0;
    for (u8 i = 0; i < node->num_children; i++) n += NodesOnLayer(node->children[i], layer);
    return n;
  }
  // A queue leaf under a node, placed by the firmware and mirrored.
  u32 AddLeaf(harro_sched_node* parent) {
    // The model creates the leaf and picks its TEID; the second step enters the same element in
    // the driver's copy. Both are needed, because driver lookups search the copy while the model
    // answers queries from its own tree.
    u32 teid = 0;
    std::array<uint8_t, 16> data{};
    EXPECT_EQ(sched().AddLeaf(parent->info.node_teid, data, &teid), 0);
    // No more than the two TEIDs are filled in. The node still ends up with the leaf type, as
    // FindsNodesByTeid checks, so the remaining data does not come from this record.
    harro_sched_elem e = {};
    e.parent_teid = parent->info.node_teid;
    e.node_teid = teid;
    EXPECT_EQ(harro_sched_add_node(pi(), static_cast<u8>(parent->tx_sched_layer + 1), &e),
              HARRO_SUCCESS);
    return teid;
  }
  // Adds n generic nodes under a parent.
  std::vector<harro_sched_node*> AddUnder(harro_sched_node* parent, u16 n) {
    u16 added = 0;
    u32 first = 0;
    EXPECT_EQ(harro_sched_add_elems(pi(), tc(), parent, static_cast<u8>(parent->tx_sched_layer + 1),
                                    n, &added, &first),
              HARRO_SUCCESS);
    // New nodes are appended to the parent's children, so the last n are the ones just added. The
    // parent must have n places free: with 5 children and n = 2 the result is children 5 and 6
    // after the add.
    std::vector<harro_sched_node*> out;
    for (u8 i = static_cast<u8>(parent->num_children - n); i < parent->num_children; i++) {
      out.push_back(parent->children[i]);
    }
    return out;
  }
};

// ---- Layer properties and rules ----

TEST_F(HarroSchedTest, BuiltInLayersAndTheLayerRules) {
  Start();
  harro_hw* r = hw();
  EXPECT_EQ(r->num_tx_sched_layers, 9);
  EXPECT_EQ(r->num_tx_sched_phys_layers, 9);
  EXPECT_EQ(r->max_cgds, 8);
  // Eight entries are checked for nine layers, as the lowest layer holds leaves and has no
  // children.
  for (int i = 0; i < 8; i++) EXPECT_EQ(r->max_children[i], 8) << i;
  const u16 nodes[9] = {21, 64, 128, 256, 512, 1024, 2048, 4096, 16384};
  const u16 cir[9] = {21, 32, 32, 32, 64, 128, 256, 512, 1024};
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    // The array is indexed from 0 while layer_num counts from 1. The rest of the scheduler's layer
    // arguments use the index.
    EXPECT_EQ(r->layer_info[i].layer_num, i + 1);
    EXPECT_EQ(r->layer_info[i].max_device_nodes, nodes[i]);
    EXPECT_EQ(r->layer_info[i].max_pf_nodes, nodes[i]);
    EXPECT_EQ(r->layer_info[i].max_sibl_grp_sz, 8);
    EXPECT_EQ(r->layer_info[i].max_cir_rl_profiles, cir[i]);
    EXPECT_EQ(r->layer_info[i].max_eir_rl_profiles, cir[i]);
    EXPECT_EQ(r->layer_info[i].max_srl_profiles, 21);
  }
  // A second call keeps the record it has.
  harro_sched_layer_info* before = r->layer_info;
  // The value is changed by hand so that a fresh query would be noticed: it would put the original
  // 32 back.
  r->layer_info[3].max_cir_rl_profiles = 7;
  EXPECT_EQ(harro_sched_query_res_alloc(r), HARRO_SUCCESS);
  EXPECT_EQ(r->layer_info, before);
  EXPECT_EQ(r->layer_info[3].max_cir_rl_profiles, 7);

  struct Case {
    u8 entry;
    u8 agg, vsi, qgrp;
  };
  // With nine layers the natural places are 3 for aggregators, 5 for VSIs and 7 for queue groups.
  // An entry point below such a place pushes it down: entry 4 moves the aggregator from 3 to 4,
  // and entry 6 moves aggregator and VSI both to 6.
  for (const Case& c : {Case{2, 3, 5, 7}, Case{6, 6, 6, 7}, Case{4, 4, 5, 7}}) {
    SCOPED_TRACE(c.entry);
    r->sw_entry_point_layer = c.entry;
    EXPECT_EQ(harro_sched_get_agg_layer(r), c.agg);
    EXPECT_EQ(harro_sched_get_vsi_layer(r), c.vsi);
    EXPECT_EQ(harro_sched_get_qgrp_layer(r), c.qgrp);
  }
}

// ---- Port initialisation ----

TEST_F(HarroSchedTest, PortFromTheBuiltInDefaultTopology) {
  Start();
  ASSERT_EQ(harro_sched_init_port(pi()), HARRO_SUCCESS);
  EXPECT_EQ(pi()->port_state, HARRO_SCHED_PORT_STATE_READY);
  EXPECT_EQ(hw()->sw_entry_point_layer, 2);
  // The last node is the generic node above the default leaf (layer 7).
  const u32 root = sched().Root(0);
  const auto all = sched().Elements(0);
  // What remains is the root and the class node. Nodes from the entry point down are rebuilt by
  // the driver later, as VSIs and aggregators are configured.
  EXPECT_EQ(all.size(), 2u) << "the default leaf and the nodes from the entry point are gone";
  ASSERT_NE(pi()->root, nullptr);
  EXPECT_EQ(pi()->root->info.node_teid, root);
  ASSERT_EQ(pi()->root->num_children, 1);
  harro_sched_node* tc_node = pi()->root->children[0];
  EXPECT_EQ(tc_node->info.data.elem_type, HARRO_SCHED_ELEM_TC);
  EXPECT_EQ(tc_node->num_children, 0);
  // TEIDs run in creation order: root, class, then layers 2-8.
  EXPECT_EQ(pi()->last_node_teid, root + 7);
}

TEST_F(HarroSchedTest, DefaultNodesBelowTheEntryPointAreRemoved) {
  // Root, class, two generic nodes, the entry point and a leaf.
  StartPort({{fw::kElemRoot, fw::kElemTc, fw::kElemGeneric, fw::kElemGeneric, fw::kElemEntryPoint,
              fw::kElemLeaf}});
  const u32 root = sched().Root(0);
  EXPECT_EQ(hw()->sw_entry_point_layer, 4);
  // The TEIDs are root + 0 to root + 5 in creation order and the leaf has the last one, so the
  // node above it is root + 4. The value is kept even though that element is removed during the
  // initialisation.
  EXPECT_EQ(pi()->last_node_teid, root + 4) << "the entry point's TEID";
  harro_sched_node* node = pi()->root;
  std::vector<u8> types;
  while (node != nullptr) {
    types.push_back(node->info.data.elem_type);
    // Following the first child is enough here, because the topology has a single branch.
    node = node->num_children != 0 ? node->children[0] : nullptr;
  }
  EXPECT_EQ(types, (std::vector<u8>{1, 2, 3, 3}));
  EXPECT_EQ(sched().Elements(0).size(), 4u);
  EXPECT_FALSE(sched().Element(root + 4).has_value());
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
}

TEST_F(HarroSchedTest, DefaultTopologyAnswerCounts) {
  Start();
  // Builds one branch of the answer: a 16-bit little-endian element count at byte 4 and 24-byte
  // elements from byte 8 on. The TEIDs are 0x50 plus the index, so an expected value names a
  // position directly.
  auto branch = [](std::vector<u8>& buf, unsigned b, u16 elems, u8 last_type) {
    u8* at = buf.data() + b * HARRO_SCHED_BRANCH_SIZE;
    at[4] = static_cast<u8>(elems);
    at[5] = static_cast<u8>(elems >> 8);
    // A branch has room for nine elements. The second condition lets a test claim ten without
    // writing beyond the branch.
    for (u16 j = 0; j < elems && j < 9; j++) {
      harro_sched_elem e = {};
      e.node_teid = 0x50 + j;
      e.data.elem_type = j + 1 == elems ? last_type : HARRO_SCHED_ELEM_GENERIC;
      harro_sched_put_elem(at + 8 + j * 24, &e);
    }
  };
  struct Case {
    const char* name;
    u8 branches;
    u16 first, second;
    u8 last_type;
    harro_status status;
    u32 last_teid;
  };
  // The result is the last element of the first branch that is not a leaf. Five elements have
  // TEIDs 0x50 to 0x54, so a closing leaf gives 0x53 and a closing generic node 0x54. Nine with a
  // leaf end at 0x58 and give 0x57.
  const Case cases[] = {
      {"no branch", 0, 3, 3, 3, HARRO_ERR_INVALID_PARAMETER, 0},
      {"nine branches", 9, 3, 3, 3, HARRO_ERR_INVALID_PARAMETER, 0},
      {"empty first branch", 1, 0, 3, 3, HARRO_ERR_INVALID_PARAMETER, 0},
      {"ten elements", 1, 10, 3, 3, HARRO_ERR_INVALID_PARAMETER, 0},
      {"ten elements in the second branch", 2, 3, 10, 3, HARRO_ERR_INVALID_PARAMETER, 0},
      {"last a leaf", 1, 5, 3, HARRO_SCHED_ELEM_LEAF, HARRO_SUCCESS, 0x53},
      {"last generic", 1, 5, 3, HARRO_SCHED_ELEM_GENERIC, HARRO_SUCCESS, 0x54},
      {"two with a leaf", 1, 2, 3, HARRO_SCHED_ELEM_LEAF, HARRO_SUCCESS, 0x51},
      {"eight branches of nine", 8, 9, 9, HARRO_SCHED_ELEM_LEAF, HARRO_SUCCESS, 0x57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> buf(HARRO_SCHED_TOPO_BUF_SIZE);
    branch(buf, 0, c.first, c.last_type);
    // The other seven branches are filled whatever the claimed number is. The ten-element case
    // shows that a later branch is checked as well, not just the one that supplies the result.
    for (unsigned b = 1; b < 8; b++) branch(buf, b, c.second, HARRO_SCHED_ELEM_GENERIC);
    u32 last = 0;
    EXPECT_EQ(harro_sched_check_dflt_topo(hw(), buf.data(), static_cast<u16>(buf.size()),
                                          c.branches, &last),
              c.status);
    if (c.status == HARRO_SUCCESS) {
      EXPECT_EQ(last, c.last_teid);
    }
  }
  // Branches that do not fit the buffer given are refused.
  std::vector<u8> small(HARRO_SCHED_BRANCH_SIZE);
  // One branch fits the buffer while two are claimed, so the size check must refuse before the
  // second is read.
  branch(small, 0, 3, 3);
  EXPECT_EQ(
      harro_sched_check_dflt_topo(hw(), small.data(), static_cast<u16>(small.size()), 2, nullptr),
      HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, PortInitialisationFailuresLeaveNoTree) {
  struct Case {
    const char* name;
    const char* fault;
    uint64_t value;
    harro_status status;
  };
  // A refused command and a short answer give different codes: the first is an admin-queue error,
  // the second a successful command that delivered fewer elements than asked for.
  const Case cases[] = {
      {"topology refused", "aq.answer", Answer(0x0400, 12), HARRO_ERR_AQ_ERROR},
      {"element query refused", "aq.answer", Answer(0x0404, 2), HARRO_ERR_AQ_ERROR},
      {"element query short", "sched.short_count", 0x0404, HARRO_ERR_WRONG_CONFIGURATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // The fault is set after Start, which sends commands of its own. For sched.short_count the
    // value is the bare opcode whose answer falls short.
    model().faults().Set(c.fault, c.value);
    EXPECT_EQ(harro_sched_init_port(pi()), c.status);
    EXPECT_EQ(pi()->root, nullptr);
    EXPECT_EQ(pi()->port_state, 0);
  }
  Start();
  EXPECT_EQ(harro_sched_init_port(nullptr), HARRO_ERR_INVALID_PARAMETER);
  // With transmit and receive turned off, the initialisation reports success but sends no command
  // and builds no tree, so callers must not take success as proof that a root exists.
  hw()->txrx_enabled = 0;
  (void)TakeLog();
  EXPECT_EQ(harro_sched_init_port(pi()), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(pi()->root, nullptr);
}

// ---- Adding, finding, freeing ----

TEST_F(HarroSchedTest, AddingMoreThanAParentHoldsSpillsToItsSibling) {
  StartPort();
  std::vector<harro_sched_node*> pair = AddUnder(tc(), 2);
  ASSERT_EQ(pair.size(), 2u);
  ASSERT_EQ(Chain(2), pair) << "the sibling chain of layer 2 in creation order";
  // Five children leave three places under the first node. Of the ten nodes asked for next, three
  // go there and seven go to the sibling, which ends at 8 and 7 children.
  AddUnder(pair[0], 5);
  u32 first = 0;
  u16 added = 0;
  ASSERT_EQ(harro_sched_add_nodes_to_layer(pi(), tc(), pair[0], 3, 10, &first, &added),
            HARRO_SUCCESS);
  EXPECT_EQ(added, 10);
  EXPECT_EQ(pair[0]->num_children, 8);
  EXPECT_EQ(pair[1]->num_children, 7);
  EXPECT_EQ(first, pair[0]->children[5]->info.node_teid) << "the first added";
  EXPECT_EQ(Chain(3).size(), 15u);
  // The model's element must list the same seven children, or the two trees would have drifted
  // apart.
  EXPECT_EQ(sched().Element(pair[1]->info.node_teid)->children.size(), 7u);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));

  // No room under the class node itself, no sibling, or above the entry point.
  EXPECT_EQ(harro_sched_add_nodes_to_layer(pi(), tc(), tc(), 2, 7, &first, &added),
            HARRO_ERR_WRONG_CONFIGURATION);
  // This node already has 7 of 8 children and ends its sibling chain, so two more cannot be
  // placed.
  EXPECT_EQ(harro_sched_add_nodes_to_layer(pi(), tc(), pair[1], 3, 2, &first, &added),
            HARRO_ERR_INVALID_PARAMETER);
  // Layer 1 lies above the entry point on layer 2, which is outside the part of the tree the
  // driver may build in. The next call shows that asking for no nodes is a success that adds none.
  EXPECT_EQ(harro_sched_add_nodes_to_layer(pi(), tc(), tc(), 1, 1, &first, &added),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_sched_add_nodes_to_layer(pi(), tc(), tc(), 2, 0, &first, &added), HARRO_SUCCESS);
  EXPECT_EQ(added, 0);
}

TEST_F(HarroSchedTest, AddFailuresChangeNothing) {
  StartPort();
  struct Case {
    const char* fault;
    uint64_t value;
  };
  // The firmware either refuses the add or reports fewer elements than requested. In both cases
  // the copy must stay as it was, with no child under the class node and no entry in the sibling
  // chain.
  for (const Case& c : {Case{"aq.answer", Answer(0x0401, 16)}, Case{"sched.short_count", 0x0401}}) {
    SCOPED_TRACE(c.fault);
    model().faults().Set(c.fault, c.value);
    u16 added = 0;
    u32 first = 0;
    EXPECT_EQ(harro_sched_add_elems(pi(), tc(), tc(), 2, 1, &added, &first),
              HARRO_ERR_WRONG_CONFIGURATION);
    EXPECT_EQ(tc()->num_children, 0);
    EXPECT_EQ(Chain(2).size(), 0u);
  }
  // A parent the copy does not know.
  harro_sched_elem e = {};
  // The copy has no node with this parent TEID, so there is nothing to attach the new node to.
  e.parent_teid = 0x7777;
  e.node_teid = 0x7778;
  EXPECT_EQ(harro_sched_add_node(pi(), 2, &e), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, AFullParentTakesNoFurtherNodeInTheCopy) {
  StartPort();
  std::vector<harro_sched_node*> eight = AddUnder(tc(), 8);
  ASSERT_EQ(tc()->num_children, 8);
  // The firmware holds one more element (a larger firmware sibling group)
  // than the copy has room for: the copy refuses it instead of writing past
  // the children.
  harro_sched_elem e = {};
  e.parent_teid = tc()->info.node_teid;
  // An existing TEID is used so that the firmware knows the element. The full parent is then the
  // reason for the refusal, not an unknown element.
  e.node_teid = eight[7]->info.node_teid;
  EXPECT_EQ(harro_sched_add_node(pi(), 2, &e), HARRO_ERR_MAX_LIMIT);
  EXPECT_EQ(tc()->num_children, 8);
}

TEST_F(HarroSchedTest, FreeingDeletesGenericNodesButNeverLeavesOrClassNodes) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 1);
  std::vector<harro_sched_node*> b = AddUnder(a[0], 2);
  const u32 leaf = AddLeaf(b[1]);
  // The TEIDs are saved now because freeing a[0] also frees the nodes below it; afterwards the
  // pointers in a and b must not be followed.
  const u32 ta = a[0]->info.node_teid, tb0 = b[0]->info.node_teid, tb1 = b[1]->info.node_teid;
  (void)TakeLog();
  // The leaf is the transmit-queue code's to disable: firmware leaves it.
  harro_free_sched_node(pi(), a[0]);
  std::vector<u32> deleted;
  for (const auto& c : TakeLog()) {
    // Each delete command in this log carries one TEID, little-endian in bytes 8-11 of its buffer.
    ASSERT_EQ(c.desc.opcode(), 0x040F);
    deleted.push_back(
        static_cast<u32>(c.buffer[8] | c.buffer[9] << 8 | c.buffer[10] << 16 | c.buffer[11] << 24));
  }
  EXPECT_EQ(deleted, (std::vector<u32>{tb0, tb1, ta})) << "bottom-up, never the leaf";
  EXPECT_EQ(tc()->num_children, 0);
  EXPECT_TRUE(Chain(2).empty());
  EXPECT_TRUE(Chain(3).empty());
  // The driver's copy has lost the leaf together with its subtree, but the firmware's element
  // remains until the queue is disabled.
  EXPECT_TRUE(sched().Element(leaf).has_value());

  const u32 class_teid = tc()->info.node_teid;
  // Freeing a class node takes it out of the copy and sends nothing, as the firmware's element
  // came with the default topology and is not the driver's to delete.
  harro_free_sched_node(pi(), tc());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(sched().Element(class_teid).has_value());
  EXPECT_EQ(pi()->root->num_children, 0);
}

TEST_F(HarroSchedTest, FindsNodesByTeid) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 2);
  std::vector<harro_sched_node*> b = AddUnder(a[1], 3);
  const u32 leaf = AddLeaf(b[2]);
  EXPECT_EQ(harro_sched_find_node_by_teid(pi()->root, b[2]->info.node_teid), b[2]);
  harro_sched_node* leaf_node = harro_sched_find_node_by_teid(pi()->root, leaf);
  ASSERT_NE(leaf_node, nullptr);
  EXPECT_EQ(leaf_node->info.data.elem_type, HARRO_SCHED_ELEM_LEAF);
  // The search covers the subtree of the node it is given. b[0] hangs under a[1], so a search from
  // a[0] finds nothing even though the node exists in the tree.
  EXPECT_EQ(harro_sched_find_node_by_teid(a[0], b[0]->info.node_teid), nullptr);
  EXPECT_EQ(harro_sched_get_node(pi(), 0x12345), nullptr);
  EXPECT_TRUE(harro_sched_has_leaf(a[1]));
  EXPECT_FALSE(harro_sched_has_leaf(a[0]));
  EXPECT_TRUE(harro_sched_find_node_in_subtree(hw(), a[1], leaf_node));
  EXPECT_FALSE(harro_sched_find_node_in_subtree(hw(), a[0], leaf_node));
  // The default topology provides a single class, so a lookup for class 3 yields null and callers
  // have to check for that.
  EXPECT_EQ(harro_sched_get_tc_node(pi(), 3), nullptr);
}

// ---- Moves, priorities, updates ----

TEST_F(HarroSchedTest, MovesFillAParentToItsMaximum) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 2);
  AddUnder(a[0], 6);
  std::vector<harro_sched_node*> b = AddUnder(a[1], 3);
  // The move takes an array of TEIDs, so each value is kept in a variable whose address can be
  // passed as a list of one.
  const u32 t0 = b[0]->info.node_teid, t1 = b[1]->info.node_teid, t2 = b[2]->info.node_teid;
  ASSERT_EQ(harro_sched_move_nodes(pi(), a[0], 1, &t0), HARRO_SUCCESS) << "6 + 1";
  ASSERT_EQ(harro_sched_move_nodes(pi(), a[0], 1, &t1), HARRO_SUCCESS) << "7 + 1 fills it";
  EXPECT_EQ(harro_sched_move_nodes(pi(), a[0], 1, &t2), HARRO_ERR_AQ_FULL) << "8 + 1";
  EXPECT_EQ(a[0]->num_children, 8);
  EXPECT_EQ(b[1]->parent, a[0]);
  // The parent pointer and the parent TEID stored in the element record must change together. If
  // one lagged behind, a later command would name the wrong parent.
  EXPECT_EQ(b[1]->info.parent_teid, a[0]->info.node_teid);
  EXPECT_EQ(sched().Element(t1)->parent, a[0]->info.node_teid);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));

  // A firmware that moves nothing leaves the copy alone.
  model().faults().Set("sched.short_count", 0x0408);
  // The node now sits under a[0], so this asks for a move back. The command succeeds but reports
  // no moved element, and the copy must follow the report rather than the request.
  const u32 back = t1;
  EXPECT_EQ(harro_sched_move_nodes(pi(), a[1], 1, &back), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(b[1]->parent, a[0]);
  const u32 missing = 0x9999;
  // A TEID the copy does not hold is refused, and so is an empty list.
  EXPECT_EQ(harro_sched_move_nodes(pi(), a[1], 1, &missing), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_sched_move_nodes(pi(), a[1], 0, &missing), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, SiblingPriorityAndElementUpdates) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 1);
  a[0]->info.data.generic = 0x31;  // other bits of the generic byte stay
  ASSERT_EQ(harro_sched_cfg_sibl_node_prio(pi(), a[0], 5), HARRO_SUCCESS);
  // The priority occupies bits 1-3: 5 shifted by one is 0x0A, and 0x31 combined with it gives
  // 0x3B, so bits 0, 4 and 5 survive.
  EXPECT_EQ(a[0]->info.data.generic, 0x3B);
  EXPECT_EQ(sched().Element(a[0]->info.node_teid)->generic, 0x3B);
  // The firmware gets the record without parent, type and flags.
  a[0]->info.data.flags = 0x44;
  (void)TakeLog();
  ASSERT_EQ(harro_sched_cfg_sibl_node_prio(pi(), a[0], 9), HARRO_SUCCESS);
  // Priority 9 shifted by one is 0x12, of which the mask 0x0E keeps 0x02. The old priority bits
  // are cleared first, so 0x3B becomes 0x31 and then 0x33.
  EXPECT_EQ(a[0]->info.data.generic, 0x33) << "priority 9 keeps bits 1-3 only";
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0403);
  // Bytes 0 and 1 belong to the parent TEID, byte 8 is the element type and byte 11 the flags.
  // They are blanked in the command buffer alone; the check after this one shows that the node
  // keeps its flags.
  EXPECT_EQ(log[0].buffer[0] | log[0].buffer[1] | log[0].buffer[8] | log[0].buffer[11], 0);
  EXPECT_EQ(a[0]->info.data.flags, 0x44);

  for (const char* fault : {"aq.answer", "sched.short_count"}) {
    SCOPED_TRACE(fault);
    model().faults().Set(fault, std::string(fault) == "aq.answer" ? Answer(0x0403, 2) : 0x0403);
    EXPECT_EQ(harro_sched_cfg_sibl_node_prio(pi(), a[0], 2), HARRO_ERR_WRONG_CONFIGURATION);
    // Priority 2 would have turned the byte into 0x35. It stays 0x33 because the copy takes over a
    // new value only after the firmware has confirmed it.
    EXPECT_EQ(a[0]->info.data.generic, 0x33);
  }

  // Queue priorities: leaves only.
  std::vector<harro_sched_node*> b = AddUnder(a[0], 1);
  const u32 leaf = AddLeaf(b[0]);
  // The second entry is the leaf's parent, a generic node. The count of 1 stays clear of it and
  // succeeds; the count of 2 reaches it and fails.
  const u32 queues[2] = {leaf, b[0]->info.node_teid};
  const u8 prio[2] = {3, 4};
  EXPECT_EQ(harro_cfg_q_prio(pi(), 1, queues, prio), HARRO_SUCCESS);
  EXPECT_EQ(sched().Element(leaf)->generic & 0x0E, 3 << 1);
  EXPECT_EQ(harro_cfg_q_prio(pi(), 2, queues, prio), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_cfg_q_prio(pi(), 0, queues, prio), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, SuspendResumeAndRemoveCountMismatches) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 2);
  const u32 teids[2] = {a[0]->info.node_teid, a[1]->info.node_teid};
  ASSERT_EQ(harro_sched_suspend_resume_elems(hw(), 2, teids, true), HARRO_SUCCESS);
  EXPECT_TRUE(sched().Element(teids[1])->suspended);
  // 0x040A is the resume command, which the call with false sends. Reporting fewer elements than
  // the two requested must make it fail although the command itself went through.
  model().faults().Set("sched.short_count", 0x040A);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_EQ(harro_sched_suspend_resume_elems(hw(), 2, teids, false), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_NE(naltest::TakeDebugText().find("suspend/resume failed\n"), std::string::npos);
  // A removal the firmware did not report is not taken for one.
  model().faults().Set("sched.short_count", 0x040F);
  // The element is passed by TEID and the class node as its parent. A short report counts as a
  // failure, since the element may still exist in the firmware.
  EXPECT_EQ(harro_sched_remove_elems(hw(), tc(), 1, &teids[0]), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_NE(naltest::TakeDebugText().find("remove node failed FW error"), std::string::npos);
}

TEST_F(HarroSchedTest, ClearingThePortFreesItsTreeAndProfiles) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 1);
  // A profile is created first so that the clearing has something to free in the profile list as
  // well as in the tree. The node is on layer 2, hence list 2.
  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_MIN_BW, 10000), HARRO_SUCCESS);
  ASSERT_EQ(sched().Profiles().size(), 1u);
  harro_sched_clear_port(pi());
  EXPECT_EQ(pi()->root, nullptr);
  EXPECT_EQ(pi()->port_state, 0);
  EXPECT_TRUE(harro_list_empty(&pi()->rl_prof_list[2]));
  // Twice is harmless; the cleanup frees the layer record and zeroes the counts.
  harro_sched_clear_port(pi());
  // The whole cleanup must also cope with a port that was cleared before, as here.
  harro_sched_cleanup_all(hw());
  EXPECT_EQ(hw()->layer_info, nullptr);
  EXPECT_EQ(hw()->num_tx_sched_layers, 0);
  EXPECT_EQ(hw()->max_cgds, 0);
}

// ---- VSI and queue-group nodes ----

TEST_F(HarroSchedTest, VsiNodesGrowWithTheQueueCountAndNeverShrink) {
  StartPort();
  AddVsi(1);
  // Eight queues need exactly one queue group, since a group node holds eight leaves. The last
  // argument enables the VSI.
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  // One node on every layer from the entry point to the VSI layer, one on
  // layer 6 and one queue group.
  for (u8 layer = 2; layer <= 7; layer++) EXPECT_EQ(NodesOnLayer(tc(), layer), 1u) << int{layer};
  harro_sched_node* vsi_node = vsi(1).vsi_node[0];
  ASSERT_NE(vsi_node, nullptr);
  EXPECT_EQ(vsi_node->tx_sched_layer, 5);
  EXPECT_EQ(vsi_node->vsi_handle, 1);
  EXPECT_EQ(vsi(1).max_lanq[0], 8);
  // The queue contexts are allocated along with the nodes, one entry per queue of the maximum, and
  // the two counts must agree.
  EXPECT_EQ(hw()->vsi_ctx[1]->num_lan_q_entries[0], 8);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));

  // 20 queues: three queue groups in all under the one layer-6 node.
  hw()->vsi_ctx[1]->lan_q_ctx[0][3].q_handle = 77;
  // 20 queues round up to three groups of eight. One exists already, so two are added. The queue
  // contexts grow from 8 to 20 entries, and the marker 77 shows that the old entries are carried
  // over.
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 20, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  EXPECT_EQ(NodesOnLayer(vsi_node, 6), 1u);
  EXPECT_EQ(NodesOnLayer(vsi_node, 7), 3u);
  EXPECT_EQ(vsi(1).max_lanq[0], 20);
  EXPECT_EQ(hw()->vsi_ctx[1]->num_lan_q_entries[0], 20);
  EXPECT_EQ(hw()->vsi_ctx[1]->lan_q_ctx[0][3].q_handle, 77) << "the entries are kept";
  // Fewer queues change nothing.
  (void)TakeLog();
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 4, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(vsi(1).max_lanq[0], 20);

  // Disable suspends the node; enable resumes it without adding nodes.
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 20, HARRO_SCHED_NODE_OWNER_LAN, false), HARRO_SUCCESS);
  // Disabling sends a single suspend command and leaves the nodes in place. That is why the later
  // enable is a single resume that adds no elements.
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0409}));
  EXPECT_TRUE(sched().Element(vsi_node->info.node_teid)->suspended);
  // in_use mirrors the suspended state in the driver's copy; it decides whether a later enable has
  // to send a resume.
  EXPECT_EQ(vsi_node->in_use, 0);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 20, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x040A}));
  EXPECT_FALSE(sched().Element(vsi_node->info.node_teid)->suspended);
  EXPECT_EQ(vsi_node->in_use, 1);

  // A second VSI shares the support nodes: only its own node is added.
  AddVsi(2);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 2, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  EXPECT_EQ(NodesOnLayer(tc(), 4), 1u);
  // The node counts rise on the VSI layer but not on layer 4, where the support node still has
  // room for another child. The two VSI nodes therefore share one parent.
  EXPECT_EQ(NodesOnLayer(tc(), 5), 2u);
  EXPECT_EQ(vsi(2).vsi_node[0]->parent, vsi_node->parent);

  // Without a class node or a VSI record.
  EXPECT_EQ(harro_sched_cfg_vsi(pi(), 1, 3, 8, HARRO_SCHED_NODE_OWNER_LAN, true),
            HARRO_ERR_INVALID_PARAMETER);
  // Handle 9 has no context in the table, which is refused in the same way as the missing class 3
  // above.
  EXPECT_EQ(harro_sched_cfg_vsi(pi(), 9, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true),
            HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, QueueParentsAndVsiRemoval) {
  StartPort();
  AddVsi(1);
  // 16 queues give two queue groups, so one can be filled while the other remains free.
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 16, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  harro_sched_node* first = harro_sched_get_free_qparent(pi(), 1, 0, HARRO_SCHED_NODE_OWNER_LAN);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->tx_sched_layer, 7);
  std::vector<u32> leaves;
  // Eight leaves are the most a group node can hold, so the next search has to move on to the
  // second group.
  for (int i = 0; i < 8; i++) leaves.push_back(AddLeaf(first));
  harro_sched_node* second = harro_sched_get_free_qparent(pi(), 1, 0, HARRO_SCHED_NODE_OWNER_LAN);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "a full queue group is passed over";
  // Queue groups belong to an owner. Asking with owner 1 finds none, although the LAN owner's
  // second group still has room.
  EXPECT_EQ(harro_sched_get_free_qparent(pi(), 1, 0, 1), nullptr) << "another owner";
  EXPECT_EQ(harro_sched_get_free_qparent(pi(), 1, 1, 0), nullptr) << "no node in the class";

  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  // The removal looks for leaves before it deletes anything. With queues still attached it reports
  // the VSI as in use and leaves its node intact.
  EXPECT_EQ(harro_rm_vsi_lan_cfg(pi(), 1), HARRO_ERR_IN_USE);
  EXPECT_NE(naltest::TakeDebugText().find("VSI has leaf nodes in TC 0\n"), std::string::npos);
  EXPECT_NE(vsi(1).vsi_node[0], nullptr);

  // The queues disabled (the transmit-queue code frees their leaves).
  for (u32 leaf : leaves) {
    // Freeing a leaf in the copy sends no delete command, so the model's element is removed
    // separately. Without the second step the firmware's queue group would still hold leaves when
    // the VSI is removed.
    harro_free_sched_node(pi(), harro_sched_find_node_by_teid(pi()->root, leaf));
    ASSERT_EQ(sched().RemoveLeaf(leaf), 0);
  }
  // The TEID is read before the removal frees the node, because it is needed afterwards to ask the
  // model about it.
  const u32 vsi_teid = vsi(1).vsi_node[0]->info.node_teid;
  ASSERT_EQ(harro_rm_vsi_lan_cfg(pi(), 1), HARRO_SUCCESS);
  EXPECT_EQ(vsi(1).vsi_node[0], nullptr);
  // The maximum returns to 0, so a later configuration counts as growth and creates queue groups
  // again.
  EXPECT_EQ(vsi(1).max_lanq[0], 0);
  EXPECT_FALSE(sched().Element(vsi_teid).has_value());
  EXPECT_EQ(NodesOnLayer(tc(), 5), 0u);
  EXPECT_EQ(NodesOnLayer(tc(), 4), 1u) << "the support nodes stay";
  EXPECT_EQ(harro_rm_vsi_lan_cfg(pi(), 5), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroSchedTest, ChildNodeCountsPerQueueCount) {
  Start();
  // No port is initialised in this test, so the entry point that the layer calculation depends on
  // is set by hand.
  hw()->sw_entry_point_layer = 2;
  struct Case {
    u16 queues, layer6, layer7;
  };
  // Each layer rounds up by eight: 65 queues need 9 groups, and 9 groups need 2 nodes above them.
  // No queues still yield one node per layer. Layer 5 stays 0 because the VSI node itself is not
  // part of the count.
  for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{8, 1, 1}, Case{9, 1, 2}, Case{20, 1, 3},
                        Case{64, 1, 8}, Case{65, 2, 9}}) {
    SCOPED_TRACE(c.queues);
    u16 nodes[HARRO_SCHED_MAX_LAYERS] = {};
    harro_sched_calc_vsi_child_nodes(hw(), c.queues, nodes);
    EXPECT_EQ(nodes[7], c.layer7);
    EXPECT_EQ(nodes[6], c.layer6);
    EXPECT_EQ(nodes[5], 0);
  }
}

// ---- Aggregators ----

class HarroAggTest : public HarroSchedTest {
 protected:
  // Two classes: the second branch is its class node alone (the DCB code
  // numbers the classes).
  void StartTwoClasses() {
    // The second branch shares the root with the first and adds a class node, so the root has two
    // children. Its class number is then set by hand, which lets lookups tell the two classes
    // apart.
    SchedTopology topo = fw::DefaultSchedTopology();
    topo.push_back({fw::kElemRoot, fw::kElemTc});
    StartPort(topo);
    ASSERT_EQ(pi()->root->num_children, 2);
    pi()->root->children[1]->tc_num = 1;
    ASSERT_EQ(harro_cfg_agg(pi(), HARRO_DFLT_AGG_ID, HARRO_AGG_TYPE_AGG, 0x3), HARRO_SUCCESS);
  }
  // Creates the context and enables the VSI with 8 queues in the classes of the bitmap; 0x2 means
  // class 1 alone. It adds the context itself, so a test calls it once per handle.
  void EnableVsi(u16 handle, u8 classes) {
    AddVsi(handle);
    for (u8 t = 0; t < 2; t++) {
      if (classes & (1u << t)) {
        ASSERT_EQ(harro_sched_cfg_vsi(pi(), handle, t, 8, HARRO_SCHED_NODE_OWNER_LAN, true),
                  HARRO_SUCCESS);
      }
    }
  }
  harro_sched_node* AggNode(u32 id, u8 t) { return harro_sched_get_agg_node(pi(), tc(t), id); }
  // Searches the whole subtree, because a VSI node is not a direct child of its aggregator: an
  // intermediate node on layer 4 lies between layers 3 and 5.
  bool Under(harro_sched_node* base, harro_sched_node* node) {
    return harro_sched_find_node_in_subtree(hw(), base, node);
  }
};

TEST_F(HarroAggTest, AggregatorClassesAndTheirVsis) {
  StartTwoClasses();
  // Both classes are enabled before aggregator 5 exists, so the VSI starts out below the default
  // aggregator in each of them.
  EnableVsi(1, 0x3);
  harro_sched_node* dflt0 = AggNode(HARRO_DFLT_AGG_ID, 0);
  ASSERT_NE(dflt0, nullptr) << "the VSIs' support node is the default aggregator's";
  EXPECT_EQ(dflt0->tx_sched_layer, 3);

  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x3), HARRO_SUCCESS);
  harro_sched_agg_info* agg = harro_find_agg(hw(), 5);
  ASSERT_NE(agg, nullptr);
  EXPECT_EQ(agg->tc_bitmap, 0x3u);
  // tc_bitmap tells which classes are set up now, and replay_tc_bitmap which ones a reset has to
  // bring back. A successful configuration updates both.
  EXPECT_EQ(agg->replay_tc_bitmap, 0x3u);
  harro_sched_node* agg0 = AggNode(5, 0);
  ASSERT_NE(agg0, nullptr);
  ASSERT_NE(AggNode(5, 1), nullptr);
  EXPECT_EQ(agg0->tx_sched_layer, 3);

  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 1, 0x3), HARRO_SUCCESS);
  EXPECT_TRUE(Under(agg0, vsi(1).vsi_node[0]));
  EXPECT_TRUE(Under(AggNode(5, 1), vsi(1).vsi_node[1]));
  // The VSI record remembers its aggregator's node per class, which is the pointer used when
  // limits are reset through the VSI. A move has to update it.
  EXPECT_EQ(vsi(1).ag_node[0], agg0);
  harro_sched_agg_vsi_info* entry = harro_find_agg_vsi(agg, 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tc_bitmap, 0x3u);
  EXPECT_EQ(entry->replay_tc_bitmap, 0x3u);
  EXPECT_EQ(harro_find_agg_of_vsi(hw(), 1), agg);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));

  // Class 0 leaves the aggregator: its VSIs go back to the default one and
  // its node goes.
  const u32 agg0_teid = agg0->info.node_teid;
  // The bitmap states the classes to keep, not those to drop: going from 0x3 to 0x2 removes class
  // 0. The VSI must be moved out before the node is deleted, since its own node hangs below.
  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x2), HARRO_SUCCESS);
  EXPECT_EQ(agg->tc_bitmap, 0x2u);
  EXPECT_EQ(AggNode(5, 0), nullptr);
  EXPECT_FALSE(sched().Element(agg0_teid).has_value());
  EXPECT_TRUE(Under(dflt0, vsi(1).vsi_node[0]));
  // The VSI's entry in the aggregator's list loses class 0 too but survives, because class 1 is
  // still there.
  EXPECT_EQ(entry->tc_bitmap, 0x2u);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
}

TEST_F(HarroAggTest, MovesCreateIntermediateNodesAndGoBackToTheDefault) {
  StartTwoClasses();
  EnableVsi(1, 0x2);
  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x2), HARRO_SUCCESS);
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 1, 0x2), HARRO_SUCCESS);
  harro_sched_node* agg_node = AggNode(5, 1);
  ASSERT_EQ(agg_node->num_children, 1);
  // This is the layer 4 node between the aggregator on layer 3 and the VSI node on layer 5, the
  // one whose eight places limit how many VSIs fit below it.
  harro_sched_node* mid = agg_node->children[0];
  // Seven more nodes fill the intermediate node (nodes the list does not
  // know, as VSIs of another owner would be).
  AddUnder(mid, 7);
  // One VSI node and the seven added ones make eight, so the next VSI cannot be placed here.
  ASSERT_EQ(mid->num_children, 8);

  EnableVsi(2, 0x2);
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 2, 0x2), HARRO_SUCCESS);
  EXPECT_EQ(agg_node->num_children, 2) << "a new intermediate node";
  EXPECT_EQ(vsi(2).vsi_node[1]->parent, agg_node->children[1]);

  // Back to the default aggregator: the class bit goes, and with it the
  // entry.
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), HARRO_DFLT_AGG_ID, 2, 0x2), HARRO_SUCCESS);
  // Membership in the default aggregator is not recorded as an entry, so after the move the VSI is
  // found in the tree but in no aggregator's list.
  EXPECT_TRUE(Under(AggNode(HARRO_DFLT_AGG_ID, 1), vsi(2).vsi_node[1]));
  EXPECT_EQ(harro_find_agg_vsi(harro_find_agg(hw(), 5), 2), nullptr);
  EXPECT_EQ(harro_find_agg_of_vsi(hw(), 2), nullptr);

  // The aggregator's node still holds nodes: removal is refused.
  EXPECT_EQ(harro_rm_agg_cfg(pi(), 5), HARRO_ERR_IN_USE);
  EXPECT_NE(harro_find_agg(hw(), 5), nullptr);
  EXPECT_EQ(harro_rm_agg_cfg(pi(), 6), HARRO_ERR_DOES_NOT_EXIST);
  // Class 1 still has nodes below the aggregator, while class 0 was never configured for it; the
  // two refusals differ accordingly.
  EXPECT_EQ(harro_sched_rm_agg_node(pi(), 5, 1), HARRO_ERR_IN_USE);
  EXPECT_EQ(harro_sched_rm_agg_node(pi(), 5, 0), HARRO_ERR_DOES_NOT_EXIST);
  // Aggregator 7 has no record, so there is no target to move to. A VSI cannot create its
  // aggregator by moving.
  EXPECT_EQ(harro_move_vsi_to_agg(pi(), 7, 2, 0x2), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroAggTest, RemovingAnAggregatorMovesItsVsisAndFreesIt) {
  StartTwoClasses();
  EnableVsi(1, 0x3);
  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x3), HARRO_SUCCESS);
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 1, 0x3), HARRO_SUCCESS);
  // The VSI's nodes go back under the default aggregator in both classes before the aggregator's
  // own nodes and its record are deleted. Pointers to that record are invalid from here on.
  ASSERT_EQ(harro_rm_agg_cfg(pi(), 5), HARRO_SUCCESS);
  EXPECT_EQ(harro_find_agg(hw(), 5), nullptr);
  EXPECT_EQ(AggNode(5, 0), nullptr);
  EXPECT_EQ(AggNode(5, 1), nullptr);
  EXPECT_TRUE(Under(AggNode(HARRO_DFLT_AGG_ID, 0), vsi(1).vsi_node[0]));
  EXPECT_TRUE(Under(AggNode(HARRO_DFLT_AGG_ID, 1), vsi(1).vsi_node[1]));
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
}

TEST_F(HarroAggTest, ReplayPutsAggregatorsAndVsisBack) {
  StartTwoClasses();
  EnableVsi(1, 0x3);
  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x3), HARRO_SUCCESS);
  // The limits cover class 1 with a different kind on each level, a committed rate on the
  // aggregator and an excess rate on the VSI, so the two can be told apart after the replay.
  ASSERT_EQ(harro_cfg_agg_bw_lmt_per_tc(pi(), 5, 1, HARRO_RL_MIN_BW, 30000), HARRO_SUCCESS);
  // The aggregator exists in both classes but the VSI joins it in class 1 alone. The replay has to
  // restore exactly that split.
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 1, 0x2), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_vsi_bw_lmt_per_tc(pi(), 1, 1, HARRO_RL_MAX_BW, 40000), HARRO_SUCCESS);

  // A reset: the firmware and the copy start again from the topology.
  harro_sched_clear_port(pi());
  for (u16 h : {u16{1}}) {
    // Clearing the port has freed the tree, so the saved node pointers would dangle. The queue
    // maximum is reset so that the nodes are created again, while the bandwidth records stay
    // because the replay reads them.
    for (auto*& n : vsi(h).vsi_node) n = nullptr;
    for (auto*& n : vsi(h).ag_node) n = nullptr;
    for (auto& m : vsi(h).max_lanq) m = 0;
  }
  sched().ResetPort(0);
  ASSERT_EQ(harro_sched_init_port(pi()), HARRO_SUCCESS);
  // The rebuilt tree has fresh class nodes, so the number of the second class has to be assigned
  // again before anything is looked up in it.
  pi()->root->children[1]->tc_num = 1;
  for (u8 t = 0; t < 2; t++) {
    // The VSI's nodes are created first, under the default aggregator; the replay then moves them.
    // It has nothing to move if this step is left out.
    ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, t, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  }
  harro_sched_replay_agg_vsi_preinit(hw());
  EXPECT_EQ(harro_find_agg(hw(), 5)->tc_bitmap, 0u);
  // Restores the aggregator with its limits and then the VSI's membership and limits. The
  // pre-initialisation cleared the active bitmaps, so the classes count as not yet set up.
  ASSERT_EQ(harro_replay_vsi_agg(hw(), 1), HARRO_SUCCESS);
  harro_sched_node* agg1 = AggNode(5, 1);
  ASSERT_NE(agg1, nullptr);
  ASSERT_NE(AggNode(5, 0), nullptr);
  EXPECT_TRUE(Under(agg1, vsi(1).vsi_node[1]));
  // Class 0 of aggregator 5 has its node back, but the VSI stays below the default one there, as
  // before the reset.
  EXPECT_FALSE(Under(AggNode(5, 0), vsi(1).vsi_node[0]));
  EXPECT_NE(agg1->info.data.cir_profile_id, 0) << "the aggregator's limit";
  EXPECT_NE(vsi(1).vsi_node[1]->info.data.eir_profile_id, 0) << "the VSI's limit";
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
  // Running the aggregator replay once more, with its classes already present, must succeed as
  // well.
  EXPECT_EQ(harro_sched_replay_agg(hw()), HARRO_SUCCESS);
}

// ---- Rate limits ----

TEST(HarroSchedRl, BurstSizes) {
  struct Case {
    u32 bytes;
    harro_status status;
    u16 stored;
  };
  // Up to 131008 bytes the size is stored in units of 64: 15360 / 64 = 240, and 2047 units are the
  // limit. Larger sizes set bit 0x800 and count units of 1024: 200000 rounds to 195, which is
  // 0xC3, giving 0x8C3.
  const Case cases[] = {
      {15360, HARRO_SUCCESS, 240},
      {200000, HARRO_SUCCESS, 0x8C3},
      {64, HARRO_SUCCESS, 1},
      {95, HARRO_SUCCESS, 1},
      {96, HARRO_SUCCESS, 2},
      {131008, HARRO_SUCCESS, 2047},
      {131040, HARRO_SUCCESS, 0x800 | 128},
      {0x1FFC00, HARRO_SUCCESS, 0x800 | 2047},
      {63, HARRO_ERR_INVALID_PARAMETER, 0x1234},
      {0x1FFC01, HARRO_ERR_INVALID_PARAMETER, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    harro_hw hw = {};
    // The marker shows that a refused size leaves the stored value as it was. The valid range is
    // 64 to 0x1FFC00, which is 2047 * 1024.
    hw.max_burst_size = 0x1234;
    EXPECT_EQ(harro_cfg_rl_burst_size(&hw, c.bytes), c.status);
    EXPECT_EQ(hw.max_burst_size, c.stored);
  }
}

TEST(HarroSchedRl, ProfilesFromBandwidths) {
  struct Case {
    u32 bw;
    harro_status status;
    u16 multiplier, wake_up, encoding;
  };
  // The multiplier follows the bandwidth, scaled down by a power of two as the encoding falls from
  // 15. 40000 is 80 times 500: 147 * 80 = 11760, divided by 64 is about 184, and 15 - 6 gives
  // encoding 9.
  const Case cases[] = {
      {499, HARRO_ERR_INVALID_PARAMETER, 0, 0, 0},
      {500, HARRO_SUCCESS, 147, 0x8000 | 7136, 15},
      {40000, HARRO_SUCCESS, 184, 0x8000 | 89, 9},
      {4000000, HARRO_SUCCESS, 143, 456, 2},
      {100000000, HARRO_SUCCESS, 897, 18, 0},
      {100000001, HARRO_ERR_INVALID_PARAMETER, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bw);
    harro_rl_prof_elem p = {};
    EXPECT_EQ(harro_sched_bw_to_rl_profile(c.bw, &p), c.status);
    if (c.status != HARRO_SUCCESS) continue;
    EXPECT_EQ(p.rl_multiply, c.multiplier);
    // Bit 15 marks a wake-up value held as a whole number, such as 89 for 40000. Faster rates use
    // a fraction in 512ths: a hundred times that rate needs about 0.89, which is stored as 456.
    EXPECT_EQ(p.wake_up_calc, c.wake_up);
    EXPECT_EQ(p.rl_encode, c.encoding);
  }
}

TEST_F(HarroSchedTest, NodesOfOneBandwidthShareAProfile) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 2);
  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_MIN_BW, 10000), HARRO_SUCCESS);
  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[1], HARRO_RL_MIN_BW, 10000), HARRO_SUCCESS);
  // Profile lists are indexed by the node's layer, here 2, while the level in the profile counts
  // from 1 and is therefore 3.
  ASSERT_FALSE(harro_list_empty(&pi()->rl_prof_list[2]));
  harro_rl_prof_info* prof =
      HARRO_LIST_ENTRY(pi()->rl_prof_list[2].next, harro_rl_prof_info, list_entry);
  // An entry whose next link is the list head is the last one. Being also the first, it is the
  // single profile in the list.
  EXPECT_EQ(prof->list_entry.next, &pi()->rl_prof_list[2]) << "one profile";
  // The second node found the same type and bandwidth and took another reference instead of
  // creating a profile. The count decides when the profile may be removed.
  EXPECT_EQ(prof->prof_id_ref, 2);
  EXPECT_EQ(prof->profile.level, 3);
  // 240 is the stored form of 15360 bytes. The profile takes it from the burst size that Start
  // configured.
  EXPECT_EQ(prof->profile.max_burst_size, 240);
  EXPECT_EQ(a[0]->info.data.cir_profile_id, prof->profile.profile_id);
  const auto profiles = sched().Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].max_burst, 240);

  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_MIN_BW, HARRO_SCHED_DFLT_BW),
            HARRO_SUCCESS);
  // Returning to the default bandwidth unbinds the node and gives back one reference. Profile id 0
  // stands for no profile, and the firmware keeps the shared one for the other node.
  EXPECT_EQ(prof->prof_id_ref, 1);
  EXPECT_EQ(a[0]->info.data.cir_profile_id, 0);
  EXPECT_EQ(sched().Profiles().size(), 1u);
  // Another bandwidth for the second node: the old profile goes with its
  // last user.
  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[1], HARRO_RL_MIN_BW, 20000), HARRO_SUCCESS);
  // The second node has moved to a new profile, which drops the last reference to the old one.
  // prof must not be read from here on.
  const auto now = sched().Profiles();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, a[1]->info.data.cir_profile_id);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));

  // Bandwidths without an encoding, a failed add.
  EXPECT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_MIN_BW, 499),
            HARRO_ERR_INVALID_PARAMETER);
  // The profile add is refused by the firmware, and the caller sees this as an invalid parameter
  // rather than an admin-queue error. The node must not refer to a profile that was not created.
  model().faults().Set("aq.answer", Answer(0x0410, 16));
  EXPECT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_MIN_BW, 30000),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(a[0]->info.data.cir_profile_id, 0);
}

TEST_F(HarroSchedTest, SharedAndExcessLimitsExcludeEachOther) {
  StartPort();
  AddVsi(1);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  harro_sched_node* node = vsi(1).vsi_node[0];
  ASSERT_EQ(harro_cfg_vsi_bw_lmt_per_tc(pi(), 1, 0, HARRO_RL_MAX_BW, 20000), HARRO_SUCCESS);
  EXPECT_NE(node->info.data.eir_profile_id, 0);
  // The recorded kinds show what a replay would restore. The plain comparison, without a mask,
  // proves that no other kind has been recorded on the way.
  EXPECT_EQ(vsi(1).bw_info[0].kinds, HARRO_BW_KIND_EIR);
  EXPECT_EQ(vsi(1).bw_info[0].eir_bw, 20000u);

  ASSERT_EQ(harro_cfg_vsi_bw_shared_lmt(pi(), 1, 30000), HARRO_SUCCESS);
  // The shared limit takes the place of the excess one on the node, in the record and in the
  // firmware: the section bit changes over, the recorded excess amount returns to 0 and its
  // profile is deleted.
  EXPECT_TRUE(node->info.data.valid_sections & HARRO_SCHED_VALID_SHARED);
  EXPECT_FALSE(node->info.data.valid_sections & HARRO_SCHED_VALID_EIR);
  EXPECT_EQ(vsi(1).bw_info[0].kinds, HARRO_BW_KIND_SHARED);
  EXPECT_EQ(vsi(1).bw_info[0].eir_bw, 0u);
  EXPECT_EQ(vsi(1).bw_info[0].shared_bw, 30000u);
  const auto profiles = sched().Profiles();
  ASSERT_EQ(profiles.size(), 1u) << "the excess-rate profile went";
  EXPECT_EQ(profiles[0].type, HARRO_RL_PROF_TYPE_SHARED);
  // An excess limit written straight onto a shared node is refused.
  EXPECT_EQ(harro_sched_cfg_node_bw_lmt(hw(), node, HARRO_RL_MAX_BW, 0),
            HARRO_ERR_WRONG_CONFIGURATION);
  // Setting an excess limit again takes the shared one away first.
  ASSERT_EQ(harro_cfg_vsi_bw_lmt_per_tc(pi(), 1, 0, HARRO_RL_MAX_BW, 25000), HARRO_SUCCESS);
  // The order matters: as the refusal above shows, an excess limit cannot be written while the
  // shared section is valid, so the shared profile has to come off first.
  EXPECT_FALSE(node->info.data.valid_sections & HARRO_SCHED_VALID_SHARED);
  // No shared limit is left at this point. Taking it away again succeeds and leaves the excess
  // limit and its record alone.
  ASSERT_EQ(harro_cfg_vsi_bw_no_shared_lmt(pi(), 1), HARRO_SUCCESS);
  EXPECT_EQ(vsi(1).bw_info[0].kinds, HARRO_BW_KIND_EIR);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
}

TEST_F(HarroSchedTest, SharedProfileLayers) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 2);
  std::vector<harro_sched_node*> b = AddUnder(a[0], 1);
  // The layer with shared profiles is looked for in the order own layer, one below, one above.
  // Setting the limits to 0 one after another walks through that order until 0xFF reports that
  // none is left.
  EXPECT_EQ(harro_sched_get_rl_prof_layer(pi(), HARRO_RL_SHARED, 2), 2);
  hw()->layer_info[2].max_srl_profiles = 0;
  EXPECT_EQ(harro_sched_get_rl_prof_layer(pi(), HARRO_RL_SHARED, 2), 3) << "the layer below";
  hw()->layer_info[3].max_srl_profiles = 0;
  EXPECT_EQ(harro_sched_get_rl_prof_layer(pi(), HARRO_RL_SHARED, 2), 1) << "the layer above";
  hw()->layer_info[1].max_srl_profiles = 0;
  EXPECT_EQ(harro_sched_get_rl_prof_layer(pi(), HARRO_RL_SHARED, 2), 0xFF);
  // The layers run from 0 to 8, so 9 is out of range and is refused for a committed rate too.
  EXPECT_EQ(harro_sched_get_rl_prof_layer(pi(), HARRO_RL_MIN_BW, 9), 0xFF);
  // Layers 1 and 3 get profiles again but layer 2 does not, so a shared limit on a layer 2 node
  // has to go to the layer below.
  hw()->layer_info[1].max_srl_profiles = 21;
  hw()->layer_info[3].max_srl_profiles = 21;
  // A node with one child carries its child's shared profile there.
  ASSERT_EQ(harro_sched_set_node_bw_lmt(pi(), a[0], HARRO_RL_SHARED, 30000), HARRO_SUCCESS);
  EXPECT_TRUE(b[0]->info.data.valid_sections & HARRO_SCHED_VALID_SHARED);
  EXPECT_FALSE(a[0]->info.data.valid_sections & HARRO_SCHED_VALID_SHARED);
  // Level 4 corresponds to layer 3, which confirms that the profile was made for the child's layer
  // and not for that of the node named in the call.
  EXPECT_EQ(sched().Profiles().at(0).level, 4);
  // A node without children has no node below to carry it.
  EXPECT_EQ(harro_sched_set_node_bw_lmt(pi(), a[1], HARRO_RL_SHARED, 30000),
            HARRO_ERR_WRONG_CONFIGURATION);
}

TEST_F(HarroSchedTest, ReplayOrderAndRecordsOnlyOfAcceptedSettings) {
  StartPort();
  std::vector<harro_sched_node*> a = AddUnder(tc(), 1);
  harro_sched_bw_info info = {};
  harro_set_clear_prio(&info, 3);
  harro_set_clear_cir_bw(&info, 10000);
  harro_set_clear_cir_bw_alloc(&info, 5);
  harro_set_clear_eir_bw(&info, 20000);
  harro_set_clear_eir_bw_alloc(&info, 6);
  (void)TakeLog();
  // The first update is compared with the state before the replay and each later one with its
  // predecessor, so a step shows which field it changed.
  harro_sched_elem before = a[0]->info;
  ASSERT_EQ(harro_sched_replay_node_bw(pi(), a[0], &info), HARRO_SUCCESS);
  // What each configure changed, in order.
  std::vector<std::string> steps;
  for (const auto& c : TakeLog()) {
    // A profile has to exist before a node can refer to it, so its add command must come ahead of
    // the matching update.
    if (c.desc.opcode() == 0x0410) steps.push_back("profile");
    if (c.desc.opcode() != 0x0403) continue;
    harro_sched_elem e = {};
    // Update commands leave out parent, type and flags. The comparisons below use none of these
    // fields, so the blanks do not appear as steps.
    harro_sched_get_elem(c.buffer.data(), &e);
    if (e.data.generic != before.data.generic) steps.push_back("prio");
    if (e.data.cir_profile_id != before.data.cir_profile_id) steps.push_back("cir");
    if (e.data.cir_weight != before.data.cir_weight) steps.push_back("cir weight");
    if (e.data.eir_profile_id != before.data.eir_profile_id) steps.push_back("eir");
    if (e.data.eir_weight != before.data.eir_weight) steps.push_back("eir weight");
    before = e;
  }
  // The settings are sent one at a time: priority first, then the committed rate and its weight,
  // then the excess rate and its weight. The two weights need no profile.
  EXPECT_EQ(steps, (std::vector<std::string>{"prio", "profile", "cir", "cir weight", "profile",
                                             "eir", "eir weight"}));
  EXPECT_EQ(a[0]->info.data.generic & 0x0E, 3 << 1);

  // Recording: the traffic-class node's settings, kept only when accepted.
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi(), 0, HARRO_RL_MIN_BW, 50000), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_tc_node_bw_alloc(pi(), 0, HARRO_RL_MIN_BW, 4), HARRO_SUCCESS);
  EXPECT_EQ(pi()->tc_node_bw[0].kinds, HARRO_BW_KIND_CIR | HARRO_BW_KIND_CIR_WT);
  // The update command is refused after the profile for the new limit has been prepared. The
  // record must stay free of the excess kind, or a replay would apply a setting that had been
  // turned down.
  model().faults().Set("aq.answer", Answer(0x0403, 2));
  EXPECT_EQ(harro_cfg_tc_node_bw_lmt(pi(), 0, HARRO_RL_MAX_BW, 60000),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(pi()->tc_node_bw[0].kinds, HARRO_BW_KIND_CIR | HARRO_BW_KIND_CIR_WT);
  // Classes run from 0 to 7, so 8 is the first one refused. An unknown kind of limit is refused as
  // well.
  EXPECT_EQ(harro_cfg_tc_node_bw_lmt(pi(), 8, HARRO_RL_MIN_BW, 50000), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_cfg_tc_node_bw_lmt(pi(), 0, HARRO_RL_UNKNOWN, 50000),
            HARRO_ERR_INVALID_PARAMETER);

  // After a reset the class node gets them back.
  harro_sched_clear_port(pi());
  sched().ResetPort(0);
  ASSERT_EQ(harro_sched_init_port(pi()), HARRO_SUCCESS);
  // The settings come from the port record, which outlives the tree that harro_sched_clear_port
  // frees. The new class node starts without them until this call.
  ASSERT_EQ(harro_sched_replay_tc_node_bw(pi()), HARRO_SUCCESS);
  const auto fw_tc = sched().Element(tc()->info.node_teid);
  EXPECT_NE(fw_tc->cir_id, 0);
  EXPECT_EQ(fw_tc->cir_weight, 4);
}

TEST_F(HarroSchedTest, QueueLimitsGoToTheLeafAndItsContext) {
  StartPort();
  AddVsi(1);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  harro_sched_node* parent = harro_sched_get_free_qparent(pi(), 1, 0, HARRO_SCHED_NODE_OWNER_LAN);
  const u32 leaf = AddLeaf(parent);
  // The entry is filled by hand, as no queue is really enabled here. A queue limit finds the entry
  // by handle and then the leaf by its TEID, so both have to be set.
  harro_q_ctx& q = hw()->vsi_ctx[1]->lan_q_ctx[0][2];
  q.q_handle = 2;
  q.q_teid = leaf;
  ASSERT_EQ(harro_cfg_q_bw_lmt(pi(), 1, 0, 2, HARRO_RL_MIN_BW, 5000), HARRO_SUCCESS);
  EXPECT_EQ(q.bw_info.kinds, HARRO_BW_KIND_CIR);
  EXPECT_EQ(q.bw_info.cir_bw, 5000u);
  EXPECT_NE(sched().Element(leaf)->cir_id, 0);
  // Queue leaves are on layer 8, the last one, which makes the profile's level 9.
  EXPECT_EQ(sched().Profiles().at(0).level, 9);
  // The class has 8 queue entries with handles 0 to 7, so handle 8 lies outside the array and must
  // be refused before any entry is read.
  EXPECT_EQ(harro_cfg_q_bw_lmt(pi(), 1, 0, 8, HARRO_RL_MIN_BW, 5000), HARRO_ERR_INVALID_PARAMETER)
      << "past the class's entries";
  // The TEID now names the queue group above the leaf. A queue limit placed there would slow the
  // other queues of that group, so the type of the node is checked.
  q.q_teid = parent->info.node_teid;
  EXPECT_EQ(harro_cfg_q_bw_lmt(pi(), 1, 0, 2, HARRO_RL_MIN_BW, 5000), HARRO_ERR_INVALID_PARAMETER)
      << "not a leaf";
  q.q_teid = leaf;
  ASSERT_EQ(harro_cfg_q_bw_dflt_lmt(pi(), 1, 0, 2, HARRO_RL_MIN_BW), HARRO_SUCCESS);
  EXPECT_EQ(q.bw_info.kinds, 0u);
  EXPECT_TRUE(sched().Profiles().empty());
  // The record is written by hand to show that the replay works from it alone: the leaf has no
  // limit at this point and gains an excess profile.
  q.bw_info.kinds = HARRO_BW_KIND_EIR;
  q.bw_info.eir_bw = 7000;
  ASSERT_EQ(harro_sched_replay_q_bw(pi(), &q), HARRO_SUCCESS);
  EXPECT_NE(sched().Element(leaf)->eir_id, 0);
}

TEST_F(HarroAggTest, WeightsPrioritiesAndAggregatorNodeLimits) {
  StartTwoClasses();
  EnableVsi(1, 0x3);
  // VSI 2 exists in class 0 alone and is not moved, so it stays below the default aggregator. The
  // priority test further down relies on that.
  EnableVsi(2, 0x1);
  ASSERT_EQ(harro_cfg_agg(pi(), 5, HARRO_AGG_TYPE_AGG, 0x3), HARRO_SUCCESS);
  ASSERT_EQ(harro_move_vsi_to_agg(pi(), 5, 1, 0x3), HARRO_SUCCESS);

  // Weights per class of the bitmap, recorded per class.
  const u8 weights[8] = {3, 4, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(harro_cfg_vsi_bw_alloc(pi(), 1, 0x2, HARRO_RL_MAX_BW, weights), HARRO_SUCCESS);
  // Weights are indexed by class number, not by position among the selected classes: bitmap 0x2
  // takes weights[1], which is 4.
  EXPECT_EQ(vsi(1).vsi_node[1]->info.data.eir_weight, 4);
  EXPECT_EQ(vsi(1).vsi_node[0]->info.data.eir_weight, 1) << "class 0 not in the bitmap";
  EXPECT_EQ(vsi(1).bw_info[1].kinds, HARRO_BW_KIND_EIR_WT);
  ASSERT_EQ(harro_cfg_agg_bw_alloc(pi(), 5, 0x3, HARRO_RL_MIN_BW, weights), HARRO_SUCCESS);
  EXPECT_EQ(AggNode(5, 0)->info.data.cir_weight, 3);
  // The same weights are also kept in the aggregator's record per class, where a replay finds
  // them.
  EXPECT_EQ(harro_find_agg(hw(), 5)->bw_info[1].cir_weight, 4);
  EXPECT_EQ(harro_cfg_agg_bw_alloc(pi(), 9, 0x3, HARRO_RL_MIN_BW, weights),
            HARRO_ERR_INVALID_PARAMETER);

  // Priorities of the VSIs under an aggregator's node of the class.
  const u16 handles[2] = {1, 2};
  const u8 prio[2] = {6, 2};
  EXPECT_EQ(harro_cfg_vsi_prio(pi(), 5, 2, handles, prio, 0), HARRO_ERR_INVALID_PARAMETER)
      << "VSI 2 is not under aggregator 5";
  // The failing call named VSI 1 as well, with the same priority; here it stands alone and is
  // accepted. The node gets 6 shifted into bits 1-3, which is 0x0C, and the record keeps the plain
  // 6.
  ASSERT_EQ(harro_cfg_vsi_prio(pi(), 5, 1, handles, prio, 0), HARRO_SUCCESS);
  EXPECT_EQ(vsi(1).vsi_node[0]->info.data.generic & 0x0E, 6 << 1);
  EXPECT_EQ(vsi(1).bw_info[0].priority, 6);
  EXPECT_TRUE(vsi(1).bw_info[0].kinds & HARRO_BW_KIND_PRIO);

  // Limits on the aggregator's node of a class it has; back to default
  // through the VSI's aggregator node.
  EXPECT_EQ(harro_cfg_agg_bw_lmt_per_tc(pi(), 5, 2, HARRO_RL_MIN_BW, 9000),
            HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_cfg_agg_bw_lmt_per_tc(pi(), 5, 0, HARRO_RL_MIN_BW, 9000), HARRO_SUCCESS);
  EXPECT_NE(AggNode(5, 0)->info.data.cir_profile_id, 0);
  // A shared limit has no class argument and is applied in the classes the aggregator has, which
  // the check on class 1 shows.
  ASSERT_EQ(harro_cfg_agg_bw_shared_lmt(pi(), 5, 12000), HARRO_SUCCESS);
  EXPECT_TRUE(AggNode(5, 1)->info.data.valid_sections & HARRO_SCHED_VALID_SHARED);
  // The nodes are reached through the aggregator pointers saved in the VSI's record. The reset
  // affects the aggregator's nodes, and so any other VSI below them.
  ASSERT_EQ(harro_reset_vsi_agg_node_bw(pi(), 1), HARRO_SUCCESS);
  for (u8 t = 0; t < 2; t++) {
    SCOPED_TRACE(t);
    const harro_sched_elem_info& d = AggNode(5, t)->info.data;
    EXPECT_EQ(d.cir_profile_id, 0);
    EXPECT_FALSE(d.valid_sections & HARRO_SCHED_VALID_SHARED);
  }
  // VSI 3 has no context, so there is no saved aggregator node to start from.
  EXPECT_EQ(harro_reset_vsi_agg_node_bw(pi(), 3), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(harro_sched_check_node(hw(), pi()->root));
}

TEST_F(HarroSchedTest, NodesByIdAndType) {
  StartPort();
  AddVsi(1);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  harro_sched_node* qgrp = harro_sched_get_free_qparent(pi(), 1, 0, HARRO_SCHED_NODE_OWNER_LAN);
  const u32 leaf = AddLeaf(qgrp);
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), 1, HARRO_AGG_TYPE_NODE_VSI, 0),
            vsi(1).vsi_node[0]);
  // The meaning of the id depends on the type: a VSI handle, an aggregator id or a queue's TEID.
  // For a queue group the id is the TEID of a queue in it, and the result is that leaf's parent.
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), leaf, HARRO_AGG_TYPE_NODE_QG, 0), qgrp);
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), leaf, HARRO_AGG_TYPE_NODE_Q, 0)->info.node_teid,
            leaf);
  // No aggregator has been configured in this test. Id 0 still finds a node on layer 3, the
  // support node created on the way to the VSI.
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), 0, HARRO_AGG_TYPE_NODE_AGG, 0)->tx_sched_layer,
            3);
  // Class 1 does not exist on this port, and 7 is no known type; both give null rather than some
  // other node.
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), 1, HARRO_AGG_TYPE_NODE_VSI, 1), nullptr);
  EXPECT_EQ(harro_sched_get_node_by_id_type(pi(), 1, 7, 0), nullptr);
}

TEST_F(HarroSchedTest, VsiPlacementFailures) {
  StartPort();
  AddVsi(1);
  // The firmware adds the support node but reports none: -12, the VSI gets
  // no node.
  model().faults().Set("sched.short_count", 0x0401);
  EXPECT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true),
            HARRO_ERR_WRONG_CONFIGURATION);
  // The pointer is still null, so nobody can use a half-placed VSI. The next call, without a
  // fault, places it in full.
  EXPECT_EQ(vsi(1).vsi_node[0], nullptr);
  ASSERT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, true), HARRO_SUCCESS);
  harro_sched_node* node = vsi(1).vsi_node[0];
  // A queue-group add the firmware refuses leaves the maximum as it was.
  model().faults().Set("aq.answer", Answer(0x0401, 16));
  EXPECT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 20, HARRO_SCHED_NODE_OWNER_LAN, true),
            HARRO_ERR_WRONG_CONFIGURATION);
  // Had the maximum been raised to 20, a repeated request would look like no growth and the
  // missing queue groups would not be added.
  EXPECT_EQ(vsi(1).max_lanq[0], 8);
  // A refused suspend keeps the node in use.
  model().faults().Set("aq.answer", Answer(0x0409, 2));
  EXPECT_EQ(harro_sched_cfg_vsi(pi(), 1, 0, 8, HARRO_SCHED_NODE_OWNER_LAN, false),
            HARRO_ERR_AQ_ERROR);
  // The flag follows the firmware: the element is still running, so marking it unused would make
  // the copy disagree with it.
  EXPECT_EQ(node->in_use, 1);
  EXPECT_FALSE(sched().Element(node->info.node_teid)->suspended);
}

}  // namespace
}  // namespace harro_sched_test

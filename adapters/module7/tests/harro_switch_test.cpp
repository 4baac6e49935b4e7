// Harro VSI table and VSI commands, switch configuration, switch resources,
// destination rules and thresholds against the device model. This program's
// allocator refuses allocations of one chosen size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "harro_common.h"
#include "harro_switch_bed.h"
#include "nal_test_support.h"
#include "nalos.h"

namespace {
// Zero means that no size is refused. The value is shared between the allocator below and
// RefuseAllocations, and stays in force until it is set again.
std::atomic<u32> g_refused_size{0};
}  // namespace

// The match is on the exact byte count, so a test picks out one allocation by giving the sizeof of
// the object it wants to fail, and other sizes still succeed. Every request of that size fails,
// not just the first. Memory comes back zeroed because of calloc.
void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (Size != 0 && Size == g_refused_size.load()) return nullptr;
  return std::calloc(1, Size);
}

namespace harro_switch_bed {
// Call it with zero to end the refusals. Choose a size that nothing else in the exercised path
// asks for, or an earlier allocation fails instead of the intended one.
void RefuseAllocations(u32 size) {
  g_refused_size = size;
}
}  // namespace harro_switch_bed

namespace harro_switch_test {
namespace {

using harro_switch_bed::RefuseAllocations;
using harro_switch_bed::SwitchTest;

// Packs an injected firmware answer into one value: opcode in bits 0 to 15, return code in bits 16
// to 31, count from bit 32 up. Answer(0x0210, 16) gives 0x100100210. Both upper fields are widened
// to 64 bits before the shift, since a 32-bit shift by 32 would be undefined.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

// ---- VSIs ----

TEST_F(SwitchTest, HandleBoundAndTheTable) {
  Start();
  struct Case {
    const char* name;
    u16 handle;
    harro_status add, update, free;
  };
  // The pair straddles the bound of the handle table: 767 works through add, update and free,
  // while 768 is turned down by each of them.
  const Case cases[] = {
      {"last handle", 767, HARRO_SUCCESS, HARRO_SUCCESS, HARRO_SUCCESS},
      {"one past", 768, HARRO_ERR_INVALID_PARAMETER, HARRO_ERR_INVALID_PARAMETER,
       HARRO_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harro_vsi_ctx ctx = {};
    ctx.alloc_from_pool = 1;
    // A non-zero pattern shows that the property block reached the model, as an untouched block
    // would read back as zero there.
    std::memset(ctx.info.raw, 0x5A, sizeof(ctx.info.raw));
    EXPECT_EQ(harro_add_vsi(hw(), c.handle, &ctx, nullptr), c.add);
    const bool valid = c.add == HARRO_SUCCESS;
    EXPECT_EQ(harro_is_vsi_valid(hw(), c.handle), valid);
    EXPECT_EQ(harro_get_vsi_ctx(hw(), c.handle) != nullptr, valid);
    if (valid) {
      EXPECT_EQ(harro_get_hw_vsi_num(hw(), c.handle), ctx.vsi_num);
      EXPECT_EQ(sw().Vsi(ctx.vsi_num)->props[0], 0x5A) << "the property block went along";
      EXPECT_EQ(ctx.vsis_allocd, 2) << "with the PF's default VSI";
      // Used and free numbers add up to 768: the default VSI and this one make 2, which leaves
      // 766.
      EXPECT_EQ(ctx.vsis_unallocated, 766);
    }
    // This context is zeroed on purpose. Its vsi_num of 0 is not the one just added, so the update
    // has to take the number from the record stored under the handle.
    harro_vsi_ctx other = {};
    EXPECT_EQ(harro_update_vsi(hw(), c.handle, &other, nullptr), c.update);
    if (valid) {
      EXPECT_EQ(other.vsi_num, ctx.vsi_num) << "the stored number was used";
    }
    EXPECT_EQ(harro_free_vsi(hw(), c.handle, &other, false, nullptr), c.free);
    EXPECT_FALSE(harro_is_vsi_valid(hw(), c.handle));
    // For handle 768 the list must be empty, so the handle is checked before a command is sent.
    // For 767 it holds exactly the add, the update and the free, in that order.
    const std::vector<u16> ops = Opcodes();
    const std::vector<u16> expected =
        valid ? std::vector<u16>{0x0210, 0x0211, 0x0213} : std::vector<u16>{};
    EXPECT_EQ(ops, expected);
  }
}

// A second add on a handle in use sends a new add but reuses the existing record: the pointer
// stays valid, the number is replaced and the other fields are left alone.
TEST_F(SwitchTest, AddAgainKeepsTheRecordAndTakesTheNumber) {
  Start();
  const u16 first = AddVsi(3);
  harro_vsi_ctx* saved = harro_get_vsi_ctx(hw(), 3);
  ASSERT_NE(saved, nullptr);
  saved->flags = 0x77;  // a field of the record the second add must not touch
  harro_vsi_ctx again = {};
  // With alloc_from_pool left at zero, the add asks for this particular number and does not draw
  // one from the pool.
  again.vsi_num = 700;
  ASSERT_EQ(harro_add_vsi(hw(), 3, &again, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(harro_get_vsi_ctx(hw(), 3), saved);
  EXPECT_EQ(saved->vsi_num, 700);
  EXPECT_EQ(saved->flags, 0x77);
  // The default VSI, the first number and 700 make three. The first VSI stays allocated in the
  // model, so replacing the number in the record does not free the old one.
  EXPECT_EQ(again.vsis_allocd, 3);
  EXPECT_TRUE(sw().Vsi(first).has_value());

  // A refused add leaves the table as it was.
  model().faults().Set("aq.answer", Answer(0x0210, 16));
  harro_vsi_ctx refused = {};
  refused.alloc_from_pool = 1;
  EXPECT_EQ(harro_add_vsi(hw(), 4, &refused, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(harro_get_vsi_ctx(hw(), 4), nullptr);
}

// Uses the harro_aq_ calls directly with numbers rather than handles, to check that counts in the
// caller's context are written on success and left alone when the command fails.
TEST_F(SwitchTest, AnswerFieldsOnlyOnSuccess) {
  Start();
  harro_vsi_ctx ctx = {};
  ctx.alloc_from_pool = 1;
  ASSERT_EQ(harro_aq_add_vsi(hw(), &ctx, nullptr), HARRO_SUCCESS);
  const u16 num = ctx.vsi_num;
  harro_vsi_ctx probe = {};
  probe.vsi_num = num;
  ASSERT_EQ(harro_aq_update_vsi(hw(), &probe, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(probe.vsis_allocd, 2);
  EXPECT_EQ(probe.vsis_unallocated, 766);

  // Makes the update, the read and the free fail in turn. The 0x1111 and 0x2222 markers would be
  // overwritten if the answer were copied out before its status was checked.
  for (const u16 op : {0x0211, 0x0212, 0x0213}) {
    SCOPED_TRACE(op);
    model().faults().Set("aq.answer", Answer(op, 2));
    harro_vsi_ctx failed = {};
    failed.vsi_num = num;
    failed.vsis_allocd = 0x1111;
    failed.vsis_unallocated = 0x2222;
    const harro_status status = op == 0x0211   ? harro_aq_update_vsi(hw(), &failed, nullptr)
                                : op == 0x0212 ? harro_aq_get_vsi_params(hw(), &failed, nullptr)
                                               : harro_aq_free_vsi(hw(), &failed, false, nullptr);
    EXPECT_EQ(status, HARRO_ERR_AQ_ERROR);
    EXPECT_EQ(failed.vsi_num, num);
    EXPECT_EQ(failed.vsis_allocd, 0x1111);
    EXPECT_EQ(failed.vsis_unallocated, 0x2222);
  }
  // The refused free in the loop left the VSI in place, and its injected answer has been used up,
  // so this free goes through. Only the default VSI remains, hence a count of 1.
  ASSERT_EQ(harro_aq_free_vsi(hw(), &probe, false, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(probe.vsis_allocd, 1);
}

TEST_F(SwitchTest, FreeSendsTheKeepFlag) {
  Start();
  // The keep round comes first. It frees the VSI a second time without the flag, so the next round
  // does not start with handle 9 or its number still taken.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    const u16 num = AddVsi(9);
    (void)TakeLog();
    harro_vsi_ctx ctx = {};
    ASSERT_EQ(harro_free_vsi(hw(), 9, &ctx, keep, nullptr), HARRO_SUCCESS);
    const std::vector<sim::aq::LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // The number travels with bit 15 set, so VSI 5 would be sent as 0x8005. The keep flag is a
    // separate word at offset 18.
    EXPECT_EQ(log[0].desc.Get16(16), 0x8000 | num);
    EXPECT_EQ(log[0].desc.Get16(18), keep ? 1 : 0);
    EXPECT_EQ(sw().Vsi(num).has_value(), keep);
    // The driver's record goes in both rounds; the flag decides just whether the model still holds
    // the number.
    EXPECT_EQ(harro_get_vsi_ctx(hw(), 9), nullptr);
    if (keep) {
      // The kept number comes back when named again.
      harro_vsi_ctx named = {};
      // The driver has already forgotten the number, so the caller must supply it here to get the
      // same VSI back.
      named.vsi_num = num;
      ASSERT_EQ(harro_add_vsi(hw(), 9, &named, nullptr), HARRO_SUCCESS);
      ASSERT_EQ(harro_free_vsi(hw(), 9, &named, false, nullptr), HARRO_SUCCESS);
    }
  }
}

TEST_F(SwitchTest, FailedRecordCopyFreesTheFirmwareVsi) {
  Start();
  // The size is that of the record the driver keeps per handle, so the add command succeeds and
  // the failure comes afterwards. Without the cleanup the firmware would hold a VSI that no handle
  // refers to.
  RefuseAllocations(sizeof(harro_vsi_ctx));
  harro_vsi_ctx ctx = {};
  ctx.alloc_from_pool = 1;
  EXPECT_EQ(harro_add_vsi(hw(), 5, &ctx, nullptr), HARRO_ERR_NO_MEMORY);
  RefuseAllocations(0);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].desc.opcode(), 0x0213);
  // ctx.vsi_num was filled from the add's answer even though the call as a whole failed, so it can
  // identify the VSI that was given back.
  EXPECT_EQ(log[1].desc.Get16(16), 0x8000 | ctx.vsi_num);
  EXPECT_EQ(log[1].desc.Get16(18), 0) << "not kept";
  EXPECT_FALSE(sw().Vsi(ctx.vsi_num).has_value());
  EXPECT_EQ(harro_get_vsi_ctx(hw(), 5), nullptr);
}

TEST_F(SwitchTest, ParamsAndQueueContextsAndTearDown) {
  Start();
  harro_vsi_ctx ctx = {};
  ctx.alloc_from_pool = 1;
  std::memset(ctx.info.raw, 0x3C, sizeof(ctx.info.raw));
  ASSERT_EQ(harro_add_vsi(hw(), 1, &ctx, nullptr), HARRO_SUCCESS);
  harro_vsi_ctx read = {};
  read.vsi_num = ctx.vsi_num;
  ASSERT_EQ(harro_aq_get_vsi_params(hw(), &read, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(read.info.raw[127], 0x3C);
  EXPECT_EQ(read.vsi_num, ctx.vsi_num);

  harro_vsi_ctx* saved = harro_get_vsi_ctx(hw(), 1);
  // Slots 2 and 7 are filled and those around them left empty, so the release has to step over
  // null entries and not stop at the first one. The arrays come from harro_malloc because the
  // driver frees them.
  saved->lan_q_ctx[2] = static_cast<harro_q_ctx*>(harro_malloc(hw(), 4 * sizeof(harro_q_ctx)));
  saved->lan_q_ctx[7] = static_cast<harro_q_ctx*>(harro_malloc(hw(), sizeof(harro_q_ctx)));
  harro_free_vsi_qctx(hw(), 1);
  EXPECT_EQ(saved->lan_q_ctx[2], nullptr);
  EXPECT_EQ(saved->lan_q_ctx[7], nullptr);
  AddVsi(767);
  // Handles 1 and 767 are both in use here, so the sweep must reach the last entry of the table
  // and cope with the empty ones between.
  harro_clear_all_vsi_ctx(hw());
  for (u16 h : {1, 767}) EXPECT_EQ(harro_get_vsi_ctx(hw(), h), nullptr);
  harro_clear_vsi_ctx(hw(), 1);  // nothing left: nothing done
}

// ---- Switch configuration ----

TEST_F(SwitchTest, InitialConfigurationFillsThePortsAndTheDefaultVsi) {
  struct Case {
    const char* name;
    const char* fault;
    bool multi;
    harro_status status;
    u16 fw_vsi;
    u16 commands;
  };
  // A failing configuration must leave fw_vsi_num at HARRO_DFLT_VSI_INVAL, not at a half-read
  // value. The command count shows that a split answer is fetched with a second query. The same
  // two-port fault fails or succeeds depending on multi-port mode.
  const Case cases[] = {
      {"one answer", nullptr, false, HARRO_SUCCESS, 0, 1},
      {"split answer", "switch.cfg_split", false, HARRO_SUCCESS, 0, 2},
      {"two ports on a single-port device", "switch.cfg_two_ports", false,
       HARRO_ERR_WRONG_CONFIGURATION, HARRO_DFLT_VSI_INVAL, 1},
      {"no default VSI", "switch.cfg_no_vsi", false, HARRO_ERR_WRONG_CONFIGURATION,
       HARRO_DFLT_VSI_INVAL, 1},
      {"multi-port, two ports in two records", "switch.cfg_two_ports", true, HARRO_SUCCESS, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh. The expected command counts and statuses rely on no fault being
    // left over from the case before: a split answer still in force would make the third case send
    // two commands.
    Start();
    if (c.multi) {
      // The mode and the port count have to be in place before the query, as they decide whether a
      // second port record is accepted.
      hw()->multi_port_mode = 1;
      SetPorts(2);
    }
    if (c.fault != nullptr) model().faults().Set(c.fault);
    NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
    // Throws away text printed earlier, so the messages searched below come from this query alone.
    naltest::TakeDebugText();
    EXPECT_EQ(harro_get_initial_sw_cfg(hw()), c.status);
    const std::string text = naltest::TakeDebugText();
    NalSetDebugPrintMask(0);
    EXPECT_EQ(hw()->fw_vsi_num, c.fw_vsi);
    EXPECT_EQ(Opcodes().size(), c.commands);
    if (c.status == HARRO_SUCCESS) {
      const harro_port_info& pi = hw()->port_info[0];
      EXPECT_EQ(pi.lport, 0);
      EXPECT_EQ(pi.pf_vf_num, 0);
      EXPECT_EQ(pi.own_lport, 0);
      EXPECT_EQ(pi.dflt_vsi_num, HARRO_DFLT_VSI_INVAL);
      EXPECT_EQ((pi.port_flags & HARRO_PORT_FLAG_LPORT_VALID) != 0, c.multi);
      EXPECT_EQ(pi.port_flags & HARRO_PORT_FLAG_IS_VF, 0);
      if (c.multi) {
        EXPECT_EQ(hw()->port_info[1].lport, 1) << "the second port's record";
      }
    }
    // The message checks are tied to the case names, so renaming a row in the table without
    // changing these strings would silently skip them.
    if (std::string(c.name) == "two ports on a single-port device") {
      EXPECT_NE(text.find("more ports than expected"), std::string::npos);
    }
    if (std::string(c.name) == "no default VSI") {
      EXPECT_NE(text.find("physical port and/or default VSI not found"), std::string::npos);
    }
  }
}

TEST_F(SwitchTest, PortRecordOfEachElementType) {
  Start();
  harro_port_info pi = {};
  pi.hw = hw();
  // Bits already set must survive, because the function adds its VF flag to port_flags and does
  // not assign the whole field.
  pi.port_flags = 0x07;  // the DCBX status bits stay
  // The port number is cut to its low byte, so 0x105 becomes 0x05. Element type 1 also leaves
  // own_lport invalid, whereas the port in the initial configuration gets its own number there.
  harro_init_port_info(&pi, 0x105, 1, 3, 0x12, true);
  EXPECT_EQ(pi.lport, 0x05);
  EXPECT_EQ(pi.sw_id, 3);
  EXPECT_EQ(pi.pf_vf_num, 0x12);
  EXPECT_EQ(pi.own_lport, HARRO_LPORT_INVAL);
  EXPECT_EQ(pi.port_flags, 0x07 | HARRO_PORT_FLAG_IS_VF);
  const harro_port_info before = pi;
  // Every argument differs from the first call, and the VF flag is now false, so a write to any of
  // these fields would show up in the comparison.
  harro_init_port_info(&pi, 9, 2, 4, 5, false);
  EXPECT_EQ(std::memcmp(&pi, &before, sizeof(pi)), 0) << "a VSI element fills no port";
}

TEST_F(SwitchTest, ConfigurationDump) {
  Start();
  model().faults().Set("switch.cfg_split");
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_EQ(harro_dump_sw_cfg(hw()), HARRO_SUCCESS);
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  for (const char* line :
       {"element[0]\n", "\tphy_port = 0\n", "\tvsi_num = 0\n", "\tswid = 0\n", "\tpf_id = 0\n"}) {
    // The search proves that each line is present, not the order or the number of elements
    // printed.
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// ---- Resources ----

TEST_F(SwitchTest, ResourceWrappersAskForTheirTypes) {
  Start();
  struct Case {
    const char* name;
    std::function<harro_status(u16*)> call;
    u16 type_word;
  };
  // The last column is the first word of the request: the resource type, with 0x80 added for the
  // recipe. Large actions of 3 and 4 share type 12. The lookup type picks between a VSI list, type
  // 3, and a prune list, type 4.
  const Case cases[] = {
      {"counter", [&](u16* id) { return harro_alloc_counter(hw(), id); }, 1},
      {"recipe", [&](u16* id) { return harro_alloc_recipe_id(hw(), id); }, 0x85},
      {"large action 1", [&](u16* id) { return harro_alloc_large_action(hw(), 1, id); }, 10},
      {"large action 2", [&](u16* id) { return harro_alloc_large_action(hw(), 2, id); }, 11},
      {"large action 3", [&](u16* id) { return harro_alloc_large_action(hw(), 3, id); }, 12},
      {"large action 4", [&](u16* id) { return harro_alloc_large_action(hw(), 4, id); }, 12},
      {"VSI list of MAC",
       [&](u16* id) { return harro_alloc_free_vsi_list(hw(), id, HARRO_SW_LKUP_MAC, 0x0208); }, 3},
      {"VSI list of lookup 11",
       [&](u16* id) {
         return harro_alloc_free_vsi_list(hw(), id, HARRO_SW_LKUP_ADV_VSI_LIST, 0x0208);
       },
       3},
      {"prune list",
       [&](u16* id) { return harro_alloc_free_vsi_list(hw(), id, HARRO_SW_LKUP_VLAN, 0x0208); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u16 id = 0xFFFF;
    ASSERT_EQ(c.call(&id), HARRO_SUCCESS);
    const std::vector<sim::aq::LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), 0x0208);
    EXPECT_EQ(log[0].desc.Get16(16), 1);
    // The request for one resource is 6 bytes long, with the type in the first two, low byte
    // first, and the count after it. The refused size further down depends on this length.
    ASSERT_EQ(log[0].buffer.size(), 6u);
    EXPECT_EQ(log[0].buffer[0] | log[0].buffer[1] << 8, c.type_word);
    EXPECT_EQ(log[0].buffer[2], 1) << "one resource";
    // The mask drops the 0x80 flag to get the pool number, so the recipe's 0x85 is looked up in
    // pool 5.
    const std::vector<u16> in_use = sw().PoolInUse(c.type_word & 0x7F);
    EXPECT_NE(std::find(in_use.begin(), in_use.end(), id), in_use.end()) << "the firmware's id";
  }
  u16 id = 0;
  // Both values lie just outside the accepted 1 to 4. They and the unsupported lookup type must
  // fail before any command is sent, which the empty log confirms.
  for (u16 n : {0, 5})
    EXPECT_EQ(harro_alloc_large_action(hw(), n, &id), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_alloc_free_vsi_list(hw(), &id, HARRO_SW_LKUP_DFLT, 0x0208),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());

  // Freeing carries the id; a list freed goes back to the pool.
  u16 list = 0;
  ASSERT_EQ(harro_alloc_free_vsi_list(hw(), &list, HARRO_SW_LKUP_VLAN, 0x0208), HARRO_SUCCESS);
  ASSERT_EQ(harro_alloc_free_vsi_list(hw(), &list, HARRO_SW_LKUP_VLAN, 0x0209), HARRO_SUCCESS);
  const std::vector<u16> lists = sw().PoolInUse(4);
  EXPECT_EQ(std::find(lists.begin(), lists.end(), list), lists.end());

  // A dry pool fails the allocation; the buffer itself may be refused.
  model().faults().Set("switch.pool_dry", 0x100 | 1);
  EXPECT_EQ(harro_alloc_counter(hw(), &id), HARRO_ERR_AQ_ERROR);
  model().faults().Clear("switch.pool_dry");
  // 6 bytes is the request buffer seen in the log above. Freeing builds the same buffer, so it can
  // run out of memory too and then fails before reaching the firmware.
  RefuseAllocations(6);
  EXPECT_EQ(harro_alloc_counter(hw(), &id), HARRO_ERR_NO_MEMORY);
  EXPECT_EQ(harro_free_counter(hw(), 0), HARRO_ERR_NO_MEMORY);
}

TEST_F(SwitchTest, SwitchIdAndItsCounter) {
  Start();
  u16 sw_id = 0, counter = 0xFFFF;
  // The first flag asks for a statistics counter, which takes a second command after the one for
  // the switch id.
  ASSERT_EQ(harro_alloc_sw(hw(), true, true, &sw_id, &counter), HARRO_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  // Type 7 with the 0x80 flag is the switch id, and type 0 without it is the counter, so the flag
  // is not passed on to the counter's request.
  EXPECT_EQ(log[0].buffer[0], 0x87);
  EXPECT_EQ(log[1].buffer[0], 0x00);
  EXPECT_EQ(sw().PoolInUse(0), (std::vector<uint16_t>{counter}));

  ASSERT_EQ(harro_alloc_sw(hw(), false, false, &sw_id, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(TakeLog().size(), 1u) << "no counter without statistics";

  // A counter the pool cannot give leaves no switch id behind.
  const size_t ids = sw().PoolInUse(7).size();
  model().faults().Set("switch.pool_dry", 0x100 | 0);
  EXPECT_EQ(harro_alloc_sw(hw(), true, false, &sw_id, &counter), HARRO_ERR_AQ_ERROR);
  model().faults().Clear("switch.pool_dry");
  EXPECT_EQ(sw().PoolInUse(7).size(), ids);

  (void)TakeLog();
  // Free: the second failure is the result, else the first's.
  struct Case {
    const char* name;
    u16 sw_id, counter;
    harro_status status;
  };
  const u16 first = sw().PoolInUse(7).front();
  const Case cases[] = {
      {"both freed", first, sw().PoolInUse(0).front(), HARRO_SUCCESS},
      {"both unknown", 6, 15, HARRO_ERR_AQ_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(harro_free_sw(hw(), c.sw_id, c.counter), c.status);
    EXPECT_EQ(TakeLog().size(), 2u) << "the counter is freed whatever the switch id did";
  }
}

TEST_F(SwitchTest, InventoryQueriesCheckTheirBuffers) {
  Start();
  std::vector<u8> buf(1280);
  u16 entries = 0;
  EXPECT_EQ(harro_aq_get_res_alloc(hw(), &entries, nullptr, 1280, nullptr), HARRO_ERR_BAD_POINTER);
  // One byte under the 1280 the query demands, which pins the minimum exactly.
  EXPECT_EQ(harro_aq_get_res_alloc(hw(), &entries, buf.data(), 1279, nullptr),
            HARRO_ERR_INVALID_SIZE);
  ASSERT_EQ(harro_aq_get_res_alloc(hw(), &entries, buf.data(), 1280, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(entries, 6);

  u16 id = 0;
  // Two counters are needed so that a query with room for one entry has something left to continue
  // with.
  ASSERT_EQ(harro_alloc_counter(hw(), &id), HARRO_SUCCESS);
  ASSERT_EQ(harro_alloc_counter(hw(), &id), HARRO_SUCCESS);
  (void)TakeLog();
  u16 desc_id = 0;
  // An entry takes 2 bytes, so 10 entries need 20. A buffer of 40 does not match the count and is
  // refused even though it is large enough.
  EXPECT_EQ(harro_aq_get_res_descs(hw(), 10, buf.data(), 40, 1, false, &desc_id, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_get_res_descs(hw(), 10, nullptr, 20, 1, false, &desc_id, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  // Room for a single entry. desc_id goes in as the starting point, 0, and comes back as 1 because
  // another counter follows.
  ASSERT_EQ(harro_aq_get_res_descs(hw(), 1, buf.data(), 2, 0x81, true, &desc_id, nullptr),
            HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0x81);
  EXPECT_EQ(desc_id, 1) << "the id to continue from";
  ASSERT_EQ(harro_aq_get_res_descs(hw(), 10, buf.data(), 20, 1, false, &desc_id, nullptr),
            HARRO_SUCCESS);
  // Continuing from 1 gives the second counter, id 1, as the first entry. The returned 0 says that
  // the listing has reached its end.
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(desc_id, 0);
}

// ---- Destination rules and thresholds ----

TEST_F(SwitchTest, DestinationRules) {
  Start();
  // The second field becomes bit 15 of the word sent: {5, 1, 0} gives 0x8005, stored as 05 80, and
  // {6, 0, 0} gives 06 00. The model then lists just VSI 5 for the rule.
  const harro_dest_rule_entry entries[] = {{5, 1, 0}, {6, 0, 0}};
  // The none value asks the firmware to choose an id, which is written back here and used by the
  // update and the delete below.
  u16 rule_id = HARRO_DEST_RULE_ID_NONE;
  ASSERT_EQ(harro_aq_add_update_dest_rule(hw(), 1, 9, 2, entries, nullptr, &rule_id),
            HARRO_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get16(16), 0) << "no id asked for";
  EXPECT_EQ(log[0].desc.Get16(18), 1);
  EXPECT_EQ(log[0].desc.Get16(20), 2);
  EXPECT_EQ(log[0].desc.Get16(22), 9);
  EXPECT_EQ(log[0].desc.flags() & 0x0400, 0) << "no read flag";
  EXPECT_EQ(log[0].buffer, (std::vector<uint8_t>{0x05, 0x80, 0x06, 0x00}));
  EXPECT_EQ(sw().DestRule(rule_id)->vsis, (std::vector<uint16_t>{5}));

  // An update names the rule.
  ASSERT_EQ(harro_aq_add_update_dest_rule(hw(), 6, 9, 0, nullptr, nullptr, &rule_id),
            HARRO_SUCCESS);
  // Bit 0x80 marks the id as given, which tells an update of rule 0 apart from a request for a new
  // rule, sent as 0.
  EXPECT_EQ(TakeLog()[0].desc.Get16(16), 0x80 | rule_id);

  struct Bad {
    const char* name;
    u16 type;
    u16 count;
    const harro_dest_rule_entry* entries;
    harro_status status;
  };
  const harro_dest_rule_entry far[] = {{768, 1, 0}};
  // Each row breaks one rule: type 1 needs entries, type 7 must have none, type 3 is not accepted,
  // and a VSI index must stay below 768. The empty log afterwards shows that they are caught
  // before sending.
  const Bad bads[] = {
      {"type 1 without entries", 1, 0, nullptr, HARRO_ERR_INVALID_PARAMETER},
      {"type 7 with entries", 7, 2, entries, HARRO_ERR_INVALID_PARAMETER},
      {"type 3", 3, 2, entries, HARRO_ERR_OUT_OF_RANGE},
      {"VSI index 768", 2, 1, far, HARRO_ERR_OUT_OF_RANGE},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    u16 id = HARRO_DEST_RULE_ID_NONE;
    EXPECT_EQ(harro_aq_add_update_dest_rule(hw(), b.type, 0, b.count, b.entries, nullptr, &id),
              b.status);
  }
  EXPECT_TRUE(TakeLog().empty());

  // 64 is refused without asking the firmware, since the log taken after the next call begins with
  // that call's own delete.
  EXPECT_EQ(harro_aq_delete_dest_rule(hw(), 64, false, nullptr), HARRO_ERR_OUT_OF_RANGE);
  ASSERT_EQ(harro_aq_delete_dest_rule(hw(), rule_id, true, nullptr), HARRO_SUCCESS);
  log = TakeLog();
  EXPECT_EQ(log[0].desc.Get16(16), 0x80 | rule_id);
  EXPECT_EQ(log[0].desc.Get16(20), 1);
  EXPECT_TRUE(sw().DestRule(rule_id).has_value()) << "kept";
}

TEST_F(SwitchTest, ThresholdsAreMaskedBothWays) {
  Start();
  // Thresholds are 19 bits wide. 0xFFFFFFFF is cut to 0x7FFFF, and 0x80001 loses bit 19 and
  // becomes 1. The third value is a full 32-bit mask and passes unchanged.
  ASSERT_EQ(harro_aq_set_switch_thresholds(hw(), 0xFFFFFFFF, 0x80001, 0xDEADBEEF, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(TakeLog()[0].desc.Get32(16), 0x7FFFFu);
  u32 first = 0, second = 0, mask = 0;
  ASSERT_EQ(harro_aq_get_switch_thresholds(hw(), &first, &second, &mask, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(first, 0x7FFFFu);
  EXPECT_EQ(second, 0x00001u);
  EXPECT_EQ(mask, 0xDEADBEEFu);
  // The outputs are optional: a caller may pass null for the values it does not want.
  EXPECT_EQ(harro_aq_get_switch_thresholds(hw(), nullptr, &second, nullptr, nullptr),
            HARRO_SUCCESS);
}

// ---- The switch record ----

TEST_F(SwitchTest, SwitchRecordAndItsRecipeTable) {
  Start();
  harro_switch_info* sw_info = hw()->switch_info;
  ASSERT_NE(sw_info, nullptr);
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    EXPECT_EQ(sw_info->recp_list[i].root_rid, i);
    EXPECT_TRUE(harro_list_empty(&sw_info->recp_list[i].filt_rules));
  }
  // Entries left on the lists are freed with the record (the leak check
  // of the sanitizer run watches them).
  auto* m = static_cast<harro_fltr_mgmt_list_entry*>(
      harro_malloc(hw(), sizeof(harro_fltr_mgmt_list_entry)));
  // The entry belongs to the switch record once it is linked, and so does the VSI list map added
  // below; the test must not free either itself.
  harro_list_add_head(&m->list_entry, &sw_info->recp_list[1].filt_replay_rules);
  const u16 handles[] = {1};
  ASSERT_NE(harro_add_vsi_list_map(hw(), handles, 1, 4), nullptr);
  harro_free_switch_info(hw());
  // Look at the pointer through hw() from here on, as sw_info still holds the address of the freed
  // record.
  EXPECT_EQ(hw()->switch_info, nullptr);
  harro_free_switch_info(hw());  // nothing left: nothing done

  // The recipe table is one allocation, so this size makes the setup fail at that step. The failed
  // call must not leave switch_info pointing at a record without its table.
  RefuseAllocations(HARRO_MAX_NUM_RECIPES * sizeof(harro_sw_recipe));
  EXPECT_EQ(harro_alloc_switch_info(hw()), HARRO_ERR_NO_MEMORY);
  EXPECT_EQ(hw()->switch_info, nullptr);
}

}  // namespace
}  // namespace harro_switch_test

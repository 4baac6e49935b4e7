// Harro device identification and hardware initialisation against the
// device model: the MAC type of every device group, the order of the
// bring-up in the model's access trace, the reset waits and their bounds,
// the firmware commands of the bring-up, the register defaults and the port
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "sim/models/harro_link.h"

namespace harro_init_test {
namespace {

using harrofamily::HarroTest;

// A test tells the reset kinds apart by which of these two registers the trace shows written:
// kPfReset for the PF reset, kResetTrigger for the core, global and EMP resets.
constexpr u32 kPfReset = 0x91000;
constexpr u32 kResetTrigger = 0xB8190;

// The offsets of the register writes in a trace.
std::vector<u32> Writes(const std::vector<sim::AccessRecord>& trace) {
  // The trace order is kept and reads are dropped, so front() of the result is the first write of
  // the bring-up even if registers were read before it.
  std::vector<u32> out;
  for (const sim::AccessRecord& r : trace) {
    if (r.kind == sim::AccessKind::kMmioWrite) out.push_back(r.offset);
  }
  return out;
}

// The opcodes stay in log order and repeats are kept, so tests can compare positions for the order
// of commands and count an opcode to see a retry.
std::vector<u16> Opcodes(const std::vector<sim::aq::LoggedCommand>& log) {
  std::vector<u16> out;
  for (const auto& c : log) out.push_back(c.desc.opcode());
  return out;
}

// Tests change fields of hw() or the model between Start() and harro_init_hw(), so that the
// bring-up under test already runs with them.
class HarroInitTest : public HarroTest {
 protected:
  // A failed ASSERT here leaves only Start(), not the calling test. The Trace() result is thrown
  // away so that what a test reads later begins after the machine's own start-up accesses.
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    ASSERT_TRUE(started());
    model().function(0).SetTracing(true);
    (void)Trace();
  }
  // The result of the cast is dereferenced at once, so the model must have a part named "caps"
  // that implements CapsControl.
  sim::harro::CapsControl& caps() {
    return *dynamic_cast<sim::harro::CapsControl*>(model().FindPart("caps"));
  }
};

// ---- MAC type ----

struct MacCase {
  // vendor and device are the input written into the hardware record; the remaining fields are
  // what harro_set_mac_type() must return or leave in it.
  const char* name;
  u16 vendor;
  u16 device;
  harro_status status;
  harro_mac_type mac;
  u8 multi_port;
  u8 emulation;
};

// One started machine serves all the cases, because the IDs are written straight into the hardware
// record rather than read from the device.
TEST_F(HarroInitTest, MacTypeOfEveryGroup) {
  Start();
  // Two outcomes are easily confused: an unknown device ID of the known vendor succeeds with
  // HARRO_MAC_UNKNOWN, while a foreign vendor gives the same MAC type together with an error. The
  // multi-port IDs share HARRO_MAC_BC and differ only in multi_port_mode.
  const MacCase cases[] = {
      {"single", nalids::kVendorId, nalids::harro::kSingleId, 0, HARRO_MAC_SINGLE, 0, 1},
      {"HarroA first run", nalids::kVendorId, nalids::harro::kHarroA[0], 0, HARRO_MAC_A, 0, 0},
      {"HarroA second run", nalids::kVendorId, nalids::harro::kHarroA[5], 0, HARRO_MAC_A, 0, 0},
      {"HarroBC", nalids::kVendorId, nalids::harro::kHarroBC[13], 0, HARRO_MAC_BC, 0, 0},
      {"multi-port", nalids::kVendorId, nalids::harro::kMultiPort[5], 0, HARRO_MAC_BC, 1, 0},
      {"maker's unknown ID", nalids::kVendorId, 0x1234, 0, HARRO_MAC_UNKNOWN, 0, 0},
      {"foreign vendor", static_cast<u16>(nalids::kVendorId + 1), nalids::harro::kHarroBC[0],
       HARRO_ERR_DEVICE_NOT_SUPPORTED, HARRO_MAC_UNKNOWN, 0, 0},
  };
  for (const MacCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The IDs must be written after the reset of the record and before the call, as they are the
    // input that decides the type.
    ResetRecord();
    hw()->vendor_id = c.vendor;
    hw()->device_id = c.device;
    EXPECT_EQ(harro_set_mac_type(hw()), c.status);
    EXPECT_EQ(hw()->mac_type, c.mac);
    EXPECT_EQ(hw()->multi_port_mode, c.multi_port);
    EXPECT_EQ(hw()->emulation, c.emulation);
  }
}

// The vendor check has to come before the reset. Both the register trace and the command log must
// be empty, which works because Start() has already dropped the accesses of the start-up.
TEST_F(HarroInitTest, ForeignVendorStopsBeforeAnyRegisterAccess) {
  Start();
  hw()->vendor_id = static_cast<u16>(nalids::kVendorId + 1);
  EXPECT_EQ(harro_init_hw(hw()), HARRO_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(TakeLog().empty());
}

// ---- The bring-up ----

TEST_F(HarroInitTest, ResetComesFirstThenQueuesNvmCapsAndPorts) {
  Start();
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  const std::vector<u32> writes = Writes(Trace());
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), kPfReset) << "the PF reset is the first hardware action";
  // A device outside multi-port mode takes the PF reset alone, so the trigger register is not
  // written at any point of the bring-up.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), kResetTrigger), 0);
  // The firmware saw the PXE clear, then the device list, then the function list.
  const std::vector<u16> ops = Opcodes(TakeLog());
  // std::find gives the first occurrence, so a repeated opcode does not disturb the order check.
  // The ASSERT_NE lines are needed before the comparisons: a missing 0x000A would leave func at
  // end(), and dev < func would then pass wrongly.
  const auto pxe = std::find(ops.begin(), ops.end(), 0x0110);
  const auto dev = std::find(ops.begin(), ops.end(), 0x000B);
  const auto func = std::find(ops.begin(), ops.end(), 0x000A);
  ASSERT_NE(pxe, ops.end());
  ASSERT_NE(dev, ops.end());
  ASSERT_NE(func, ops.end());
  EXPECT_LT(pxe, dev);
  EXPECT_LT(dev, func);
  // 512 << 6 is 32768 words.
  EXPECT_EQ(hw()->nvm.sr_words, 512u << 6) << "the NVM geometry";
  EXPECT_NE(hw()->port_info, nullptr);
  EXPECT_EQ(hw()->num_ports, 1);
  // Each port record points back to its hardware structure, and the first one stands for the
  // single port here.
  EXPECT_EQ(hw()->port_info[0].hw, hw());
  EXPECT_EQ(hw()->evb_veb, 1);
  // Bit 20 has the value 0x100000.
  EXPECT_NE(hw()->ena_lports & (1u << 20), 0u);
  // The test has to pass in builds with and without the switch part. Without it the bring-up still
  // succeeds, but fw_vsi_num is 0xFF and switch_not_built records the omission.
  if (harro_hw_switch_part_built()) {
    EXPECT_EQ(hw()->fw_vsi_num, 0) << "PF 0's default VSI from the switch configuration";
    EXPECT_EQ(hw()->switch_not_built, 0);
    EXPECT_NE(hw()->switch_info, nullptr);
  } else {
    EXPECT_EQ(hw()->fw_vsi_num, 0xFF);
    EXPECT_EQ(hw()->switch_not_built, 1) << "the switch steps are not linked in";
  }
  // The same check is made on both sides of harro_deinit_hw(): it must hold while the queues are
  // up and fail once they are down, so a result that is constant would be noticed.
  EXPECT_TRUE(harro_ctrlq_send_alive(hw(), &hw()->adminq));
  harro_deinit_hw(hw());
  EXPECT_EQ(hw()->port_info, nullptr);
  EXPECT_EQ(hw()->switch_info, nullptr);
  EXPECT_FALSE(harro_ctrlq_send_alive(hw(), &hw()->adminq));
}

// The device ID decides between the PF and the core reset, and no_reset_at_init suppresses both.
// Each case starts its own machine, because the ID is a start parameter here and not a field set
// by hand.
TEST_F(HarroInitTest, ResetKindFollowsTheMode) {
  struct Case {
    const char* name;
    u16 device;
    bool skip;
    u32 first_write;  // 0: no reset write
  };
  const Case cases[] = {
      {"PF reset", nalids::harro::kHarroBC[0], false, kPfReset},
      {"core reset in multi-port mode", nalids::harro::kMultiPort[0], false, kResetTrigger},
      {"no reset at init", nalids::harro::kHarroBC[0], true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({{"device_id", c.device}});
    hw()->no_reset_at_init = c.skip ? 1 : 0;
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    const std::vector<u32> writes = Writes(Trace());
    // This also matters for the case without a reset: the bring-up still writes other registers,
    // so the two zero counts below do not come from an empty trace.
    ASSERT_FALSE(writes.empty());
    if (c.first_write != 0) {
      EXPECT_EQ(writes.front(), c.first_write);
    } else {
      EXPECT_EQ(std::count(writes.begin(), writes.end(), kPfReset), 0);
      EXPECT_EQ(std::count(writes.begin(), writes.end(), kResetTrigger), 0);
    }
    harro_deinit_hw(hw());
  }
}

// With both Tools fields set on revision 1, the bring-up has to send its commands through the CSR
// path and leave the admin queue alone.
TEST_F(HarroInitTest, ToolsQueueOnRevisionOneRunsWithoutTheQueues) {
  Start({{"revision", 1}});
  hw()->tools_aq_mode = 1;
  hw()->tools_aq_in_csr = 1;
  // The list of 57 equal elements replaces the model's own before the bring-up. The count of two
  // for 0x000A further down is the first request and its retry.
  std::vector<sim::harro::CapElement> list(57, sim::harro::CapElement{0x0047, 1});
  caps().SetList(false, list);
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  // A send queue count of 0 is the sign, here and in the failure tests, that the admin queue is
  // not up.
  EXPECT_EQ(hw()->adminq.sq.count, 0) << "the admin queue is not brought up";
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  // Without this check an empty log would let the loop over the commands pass without testing
  // anything.
  ASSERT_FALSE(log.empty());
  for (const auto& c : log) EXPECT_EQ(c.set, sim::harro::kSetCsr) << c.desc.opcode();
  const std::vector<u16> ops = Opcodes(log);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x0110), 0) << "no PXE clear in Tools mode";
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x000A), 2)
      << "the CSR path's return code 9 asks for the retry";
  EXPECT_EQ(model().Record(0).pf_context, 0) << "the Tools queue was claimed";
  // The same register holds 0x80000001 after harro_set_hw_defaults() outside Tools mode, as
  // HardwareDefaultsByMode shows, so 0 means the write was left out.
  EXPECT_EQ(regs().Peek(0x2300F8), 0u) << "no queue defaults in Tools mode";
  harro_deinit_hw(hw());
}

// Recovery mode is a success with a shortened bring-up: no device list is requested and port_info
// stays null, so callers cannot take HARRO_SUCCESS as proof of port records. The queues do stay up
// and still need harro_deinit_hw().
TEST_F(HarroInitTest, RecoveryModeStopsAfterTheNvmStep) {
  Start();
  hw()->recovery_mode = 1;
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->port_info, nullptr);
  const std::vector<u16> ops = Opcodes(TakeLog());
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x000B), 0);
  EXPECT_TRUE(harro_ctrlq_send_alive(hw(), &hw()->adminq)) << "the queues stay up";
  harro_deinit_hw(hw());
}

// The blank state is found after the queues are up, so harro_init_hw() has to take them down
// itself before it returns the error. That is why no harro_deinit_hw() follows.
TEST_F(HarroInitTest, BlankNvmShutsTheQueuesDownAgain) {
  Start();
  model().faults().Set("nvm.blank", 1);
  EXPECT_EQ(harro_init_hw(hw()), HARRO_ERR_NVM_BLANK_MODE);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
  EXPECT_EQ(regs().Peek(0x80200), 0u) << "admin send length cleared";
  EXPECT_EQ(hw()->port_info, nullptr);
}

// Every case must fail with HARRO_ERR_RESET_FAILED, neither giving up early nor waiting past its
// bound.
TEST_F(HarroInitTest, ResetThatNeverCompletesFailsWithinItsBound) {
  struct Case {
    const char* fault;
    u16 device;
    // Both ends are included. For reset.busy_stuck the limit is 10 + 10 = 20 polls of 100 ms, so
    // the wait must last from 2000 to 2100 ms.
    u64 min_ms;
    u64 bound_ms;
  };
  // 0xB8180 limit (10) + 10 polls of 100 ms; the reset processes wait and
  // the PF reset wait by elapsed time.
  const Case cases[] = {
      {"reset.busy_stuck", nalids::harro::kMultiPort[0], 20 * 100, 20 * 100 + 100},
      {"reset.never_done", nalids::harro::kMultiPort[0], HARRO_RESET_DONE_LIMIT_MS,
       2000 + HARRO_RESET_DONE_LIMIT_MS + 200},
      {"reset.half_done", nalids::harro::kMultiPort[0], HARRO_RESET_DONE_LIMIT_MS,
       2000 + HARRO_RESET_DONE_LIMIT_MS + 200},
      {"reset.pf_stuck", nalids::harro::kHarroBC[0], HARRO_PF_RESET_LIMIT_MS,
       HARRO_PF_RESET_LIMIT_MS + 10},
  };
  // The device goes with the fault: multi-port IDs take the core reset and reach its waits, while
  // reset.pf_stuck needs an ID that takes the PF reset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Start({{"device_id", c.device}});
    model().faults().Set(c.fault, 1);
    const u64 start = NowNs();
    {
      // Time moves by the waits alone, so the bound holds however loaded the host is.
      sim::WaitsOnlyScope waits_only;
      EXPECT_EQ(harro_init_hw(hw()), HARRO_ERR_RESET_FAILED);
    }
    // The division cuts off the fraction, so a wait of 1999.9 ms counts as 1999 and fails a
    // minimum of 2000.
    const u64 waited_ms = (NowNs() - start) / 1000000;
    EXPECT_GE(waited_ms, c.min_ms);
    EXPECT_LE(waited_ms, c.bound_ms);
    EXPECT_EQ(hw()->adminq.sq.count, 0) << "no queue was brought up";
  }
}

TEST_F(HarroInitTest, RequestResetKinds) {
  Start();
  ResetRecord();
  // 0 and 5 are no reset kinds. They must be refused before the trigger register is touched, which
  // the empty trace confirms.
  EXPECT_EQ(harro_request_reset(hw(), 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_request_reset(hw(), 5), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Trace().empty()) << "an unknown request touches no register";
  for (u32 kind : {HARRO_RESET_CORER, HARRO_RESET_GLOBR, HARRO_RESET_EMPR}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(harro_request_reset(hw(), kind), HARRO_SUCCESS);
    // The trace is taken anew in each pass, so the write found below belongs to this kind and not
    // to the one before.
    const std::vector<sim::AccessRecord> trace = Trace();
    const auto trigger = std::find_if(trace.begin(), trace.end(), [](const sim::AccessRecord& r) {
      return r.kind == sim::AccessKind::kMmioWrite && r.offset == kResetTrigger;
    });
    ASSERT_NE(trigger, trace.end());
    // The low three bits carry the kind. The core and global resets write their own constant,
    // while HARRO_RESET_EMPR is translated to 0x4.
    EXPECT_EQ(trigger->value & 0x7, kind == HARRO_RESET_EMPR ? 0x4u : kind);
  }
  EXPECT_EQ(harro_request_reset(hw(), HARRO_RESET_PFR), HARRO_SUCCESS);
}

// With lports set to 3 the bring-up finds four ports, and each must get its own address in both
// the LAN and the permanent field.
TEST_F(HarroInitTest, MultiPortAddressesFollowTheLogicalPorts) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}, {"lports", 3}});
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  ASSERT_EQ(hw()->num_ports, 4);
  for (u8 i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // Only the last byte varies: port 0 expects DE AD BE EF 00 01 and port 3 expects DE AD BE EF
    // 00 04.
    const u8 want[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, static_cast<u8>(i + 1)};
    EXPECT_EQ(std::memcmp(hw()->port_info[i].mac_lan_addr, want, 6), 0);
    EXPECT_EQ(std::memcmp(hw()->port_info[i].mac_perm_addr, want, 6), 0);
  }
  // Record 4 exists although only four ports are in use, since a multi-port device has more
  // records than ports here. A first byte of 0 instead of 0xDE shows that the address loop stopped
  // in time.
  EXPECT_EQ(hw()->port_info[4].mac_lan_addr[0], 0) << "records past the ports untouched";
  EXPECT_EQ(hw()->evb_veb, 0);
  harro_deinit_hw(hw());
}

// The reported port count is device input and may exceed the records allocated. It is cut to 1 on
// a single-port device and to 21 on a multi-port one, so 3 becomes 1 and 25 becomes 21.
TEST_F(HarroInitTest, PortCountNeverExceedsTheRecords) {
  struct Case {
    const char* name;
    u16 device;
    u32 lports;
    u8 ports;
  };
  const Case cases[] = {
      {"single-port device reporting three ports", nalids::harro::kHarroBC[0], 3, 1},
      {"multi-port device reporting 25 ports", nalids::harro::kMultiPort[0], 25, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({{"device_id", c.device}});
    // The list has to be replaced after Start() and before harro_init_hw(), which derives the port
    // count from it.
    caps().SetList(false, {{0x0072, c.lports, 0x7}});
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    EXPECT_EQ(hw()->num_ports, c.ports);
    EXPECT_LE(hw()->num_ports, hw()->num_port_info);
    // The loop runs over num_ports, so the check just above is also what keeps its index within
    // the records.
    for (u8 i = 0; i < hw()->num_ports; i++) EXPECT_EQ(hw()->port_info[i].hw, hw());
    harro_deinit_hw(hw());
  }
}

// The 0x0603 command is expected when a multi-port device is brought up with txrx_enabled set.
TEST_F(HarroInitTest, MultiPortTxRxSendsTheMacConfiguration) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}});
  hw()->txrx_enabled = 1;
  // A valid entry-point layer, as the scheduler's layer query reports it
  // (the query overwrites it where the scheduler is linked in).
  hw()->sw_entry_point_layer = 2;
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  const auto mac = std::find_if(log.begin(), log.end(), [](const sim::aq::LoggedCommand& c) {
    return c.desc.opcode() == 0x0603;
  });
  ASSERT_NE(mac, log.end());
  // The value is compared as 16 bits taken at position 16 of the logged descriptor.
  EXPECT_EQ(mac->desc.Get16(16), 0x2600);
  harro_deinit_hw(hw());
}

TEST_F(HarroInitTest, MacConfigFailureUndoesTheBringUp) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}});
  hw()->txrx_enabled = 1;
  // A valid entry-point layer, as the scheduler's layer query reports it
  // (the query overwrites it where the scheduler is linked in).
  hw()->sw_entry_point_layer = 2;
  // The fault value packs three fields: the opcode in the low 16 bits, 8 from bit 16 and 1 from
  // bit 32, giving 0x100080603. The uint64_t casts are needed because shifting a 32-bit int by 32
  // is undefined.
  model().faults().Set("aq.answer", 0x0603 | uint64_t{8} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(harro_init_hw(hw()), HARRO_ERR_AQ_ERROR);
  // The command fails late, when ports and queues already exist, so harro_init_hw() must release
  // all of them itself; the caller gets an error and nothing to clean up.
  EXPECT_EQ(hw()->port_info, nullptr);
  EXPECT_EQ(hw()->switch_info, nullptr);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
}

TEST_F(HarroInitTest, CapabilityFailureShutsTheQueuesDown) {
  Start();
  // Packed as in the test above, this time for the device list command 0x000B: 0x1000D000B.
  model().faults().Set("aq.answer", 0x000B | uint64_t{13} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(harro_init_hw(hw()), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->port_info, nullptr);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
}

// ---- Register defaults and granularity ----

TEST_F(HarroInitTest, HardwareDefaultsByMode) {
  // full_regs follows txrx alone and queue_regs follows tools alone, which is why the third case
  // has the first group written and the second left out.
  struct Case {
    const char* name;
    u8 txrx;
    u8 tools;
    bool full_regs;
    bool queue_regs;
  };
  const Case cases[] = {
      {"plain", 0, 0, false, true},
      {"Tx/Rx", 1, 0, true, true},
      {"Tx/Rx with Tools queue", 1, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // Both registers start with all bits set so that cleared bits become visible; from a zeroed
    // register the clearing could not be seen.
    regs().Poke(0xFC0B8, 0xFFFFFFFF);
    regs().Poke(0x52054, 0xFFFFFFFF);
    hw()->txrx_enabled = c.txrx;
    hw()->tools_aq_mode = c.tools;
    // The function is called directly, without harro_init_hw(), so the values below come from it
    // and not from other bring-up steps.
    harro_set_hw_defaults(hw());
    // 0xFFFFDFFF is all ones with bit 13 cleared, so the register is changed by read and write
    // back, not overwritten.
    EXPECT_EQ(regs().Peek(0xFC0B8), c.full_regs ? 0xFFFFDFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(regs().Peek(0x2D2D68), c.full_regs ? 0x10200400u : 0u);
    EXPECT_EQ(regs().Peek(0x2D2DA8), c.full_regs ? 8u : 0u);
    EXPECT_EQ(regs().Peek(0x2300F8), c.queue_regs ? 0x80000001u : 0u);
    EXPECT_EQ(regs().Peek(0x2300FC), c.queue_regs ? 0x80000002u : 0u);
    // 0xFFE3FC3F is all ones with bits 6 to 9 and 18 to 20 cleared; the other bits must survive.
    EXPECT_EQ(regs().Peek(0x52054), c.queue_regs ? 0xFFE3FC3Fu : 0xFFFFFFFFu);
  }
}

// Field values 0, 1 and 2 all give 2 and 4, and only 3 doubles them to 4 and 8.
TEST_F(HarroInitTest, InterruptGranularity) {
  const struct {
    u8 field;
    u8 itr;
    u8 intrl;
  } cases[] = {{0, 2, 4}, {1, 2, 4}, {2, 2, 4}, {3, 4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field));
    Start({{"irq_granularity", c.field}});
    harro_read_irq_granularity(hw());
    EXPECT_EQ(hw()->itr_gran, c.itr);
    EXPECT_EQ(hw()->intrl_gran, c.intrl);
  }
}

// ---- Firmware commands ----

TEST_F(HarroInitTest, VersionDriverVersionPfContextAndPxe) {
  // The commands are tested on their own, so the admin queue is brought up by hand in place of
  // harro_init_hw().
  Start();
  InitAdminQueue();
  sim::harro::FirmwareVersion v;
  // No two firmware fields share a value, and neither do two API fields, so fields swapped within
  // a group would be noticed.
  v.fw_build = 0xA1B2C3D4;
  v.fw_branch = 1;
  v.fw_major = 2;
  v.fw_minor = 3;
  v.fw_patch = 4;
  v.api_branch = 5;
  v.api_major = 1;
  v.api_minor = 6;
  v.api_patch = 7;
  model().SetVersion(v);
  ASSERT_EQ(harro_aq_get_firmware_version(hw(), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(hw()->fw_build, 0xA1B2C3D4u);
  EXPECT_EQ(hw()->fw_branch, 1);
  EXPECT_EQ(hw()->fw_maj_ver, 2);
  EXPECT_EQ(hw()->fw_min_ver, 3);
  EXPECT_EQ(hw()->fw_patch, 4);
  EXPECT_EQ(hw()->api_branch, 5);
  EXPECT_EQ(hw()->api_maj_ver, 1);
  EXPECT_EQ(hw()->api_min_ver, 6);
  EXPECT_EQ(hw()->api_patch, 7);

  EXPECT_EQ(harro_aq_send_driver_version(hw(), nullptr, nullptr), HARRO_ERR_INVALID_PARAMETER);
  harro_driver_ver dv = {9, 8, 7, 6, {}};
  // The 14 bytes are 9 of name, the byte 0x80 and 4 of tail, without the terminator; the rest of
  // the array is zero from the initialiser. The tail must not begin with a hex digit, which the
  // compiler would read as part of the \x escape.
  std::memcpy(dv.driver_string, "harro-drv\x80tail", 14);
  ASSERT_EQ(harro_aq_send_driver_version(hw(), &dv, nullptr), HARRO_SUCCESS);
  sim::harro::FunctionRecord r = model().Record(0);
  EXPECT_EQ(r.driver_version, (std::array<uint8_t, 4>{9, 8, 7, 6}));
  EXPECT_EQ(r.driver_name, "harro-drv") << "the text stops at the first byte of 128 or more";

  // The whole array is filled with no terminating zero, so only the command's own limit can end
  // the text.
  std::memset(dv.driver_string, 'x', sizeof(dv.driver_string));
  ASSERT_EQ(harro_aq_send_driver_version(hw(), &dv, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(model().Record(0).driver_name.size(), 32u) << "at most 32 characters";

  ASSERT_EQ(harro_aq_set_pf_context(hw(), 5, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(model().Record(0).pf_context, 5);
  harro_aq_clear_pxe(hw());
  EXPECT_EQ(model().Record(0).clear_pxe, 2);
}

// ---- Port records ----

TEST_F(HarroInitTest, PortLookups) {
  Start();
  // The lookups need nothing but the record fields, so three local records stand in for a full
  // bring-up.
  harro_port_info ports[3] = {};
  ports[0].lport = 4;
  ports[1].lport = 7;
  ports[2].lport = 9;
  hw()->port_info = ports;
  hw()->num_port_info = 3;
  // One less than num_port_info on purpose: the record with lport 9 exists but lies outside the
  // ports in use, so it must not be found.
  hw()->num_ports = 2;
  EXPECT_EQ(harro_find_port_info(hw(), 7), &ports[1]);
  EXPECT_EQ(harro_find_port_info(hw(), 9), nullptr) << "beyond the ports in use";
  EXPECT_EQ(harro_find_port_info(hw(), 5), nullptr);

  // 0x100004 has bits 2 and 20 set. The index counts set bits from the lowest, so 0 gives port 2
  // and 1 gives port 20.
  hw()->ena_lports = 0x100004;
  EXPECT_EQ(harro_port_index_to_number(hw(), 0), 2);
  EXPECT_EQ(harro_port_index_to_number(hw(), 1), 20);
  EXPECT_EQ(harro_port_index_to_number(hw(), 2), -1) << "not below the number of ports";
  // Raising the count lets index 2 past the range check, so the second way to reach -1 is tested:
  // the mask runs out of set bits.
  hw()->num_ports = 5;
  EXPECT_EQ(harro_port_index_to_number(hw(), 2), -1) << "no third enabled port";
  // The pointer refers to a local array, so it must be cleared before the test returns and the
  // fixture is torn down.
  hw()->port_info = nullptr;
  hw()->num_port_info = 0;
}

}  // namespace
}  // namespace harro_init_test

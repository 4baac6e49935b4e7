// Harro shared resources, switch-resource commands and capability lists
// against the device model: holders on another PF or outside the PFs, the
// global configuration lock's answers, the capability parse of each element
// kind and the buffer retry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_nvm.h"
#include "sim/models/harro_link.h"

namespace harro_caps_test {
namespace {

using harrofamily::HarroTest;
using sim::harro::CapElement;

// Packs a canned firmware answer into the one number that the "aq.answer" fault takes: opcode in
// bits 0-15, return value in bits 16-31, and from bit 32 how many commands get it. Answer(0x0008,
// 12, 1000) gives 0x000003E8000C0008. The casts to 64 bits come before the shifts because a 32-bit
// value can't be shifted by 32.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

class HarroCapsTest : public HarroTest {
 protected:
  // Brings up the machine and the admin queue, then drops what the setup logged, so the log sizes
  // checked in the tests count just the commands the test itself causes.
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    (void)TakeLog();
  }
  // The part must exist under this name and implement the interface, since the result of the cast
  // is dereferenced directly. The same holds for resources().
  sim::harro::CapsControl& caps() {
    return *dynamic_cast<sim::harro::CapsControl*>(model().FindPart("caps"));
  }
  sim::harro::ResourceControl& resources() {
    return *dynamic_cast<sim::harro::ResourceControl*>(model().FindPart("resource"));
  }
};

// ---- Resources ----

// A release that timed out is sent again, at most the send time-out's
// count of times; one the firmware refused is not. The sends show in the
// send tail (a stalled queue takes nothing more, so the log has one).
TEST_F(HarroCapsTest, ReleaseRetriesOnlyATimeOut) {
  // The fault to inject with its value, and how many times the release must then be sent in total,
  // the first send included.
  struct Case {
    const char* name;
    const char* fault;
    uint64_t value;
    u32 sends;
  };
  // With 4 retries a release that keeps timing out is sent 1 + 4 = 5 times.
  const u32 retries = 4;
  const Case cases[] = {
      {"time-out", "aq.no_answer", 1, 1 + retries},
      {"refused", "aq.answer", Answer(0x0009, 12, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts the machine anew, because the time-out case leaves the queue with commands
    // that were never answered.
    Start();
    hw()->adminq.sq_cmd_timeout = retries;  // short polls, few retries
    // Read before the release, so that the commands sent during the setup drop out of the
    // difference taken below.
    const u32 tail = harro_rd32(hw(), 0x80400);
    model().faults().Set(c.fault, c.value);
    harro_release_res(hw(), HARRO_NVM_RES_ID);
    EXPECT_EQ((harro_rd32(hw(), 0x80400) - tail) & 0x3FF, c.sends);
  }
}

// PF 1 takes the NVM resource and never releases it. PF 0 can therefore succeed only when the
// model ends the hold after res_hold_ms, which makes the time waited the real result of this test.
TEST_F(HarroCapsTest, AcquireWaitsOutAHolderOnAnotherPf) {
  Start({{"functions", 2}, {"res_hold_ms", 300}});
  // Start prepares function 0 alone; the second PF needs its own open and its own admin queue
  // before it can send a request.
  OpenFunction(1);
  InitAdminQueue(1);
  ASSERT_EQ(harro_acquire_res(hw(1), HARRO_NVM_RES_ID, HARRO_RES_WRITE, HARRO_NVM_TIMEOUT),
            HARRO_SUCCESS);
  const u64 start = NowNs();
  {
    sim::WaitsOnlyScope waits_only;  // time moves by the waits alone
    EXPECT_EQ(harro_acquire_res(hw(0), HARRO_NVM_RES_ID, HARRO_RES_READ, HARRO_NVM_TIMEOUT),
              HARRO_SUCCESS);
  }
  // Whole milliseconds, rounded down. The hold began slightly before the start time was read, so
  // the lower limit is 290 and not 300; the upper one leaves room for the pause between two
  // retries.
  const u64 waited_ms = (NowNs() - start) / 1000000;
  EXPECT_GE(waited_ms, 290u) << "granted only once the other PF's hold ran out";
  EXPECT_LE(waited_ms, 400u);
  // Asks the model who owns the resource, so a success returned without a real grant would show.
  EXPECT_TRUE(resources().HeldBy(HARRO_NVM_RES_ID, 0));
  harro_release_res(hw(0), HARRO_NVM_RES_ID);
  EXPECT_FALSE(resources().HeldBy(HARRO_NVM_RES_ID, 0));
}

// The PF that holds a resource asking for it again gets it at once, with a
// fresh hold; only another owner's hold is waited out.
TEST_F(HarroCapsTest, TheHolderAskingAgainGetsItAtOnce) {
  Start();
  ASSERT_EQ(harro_acquire_res(hw(), HARRO_NVM_RES_ID, HARRO_RES_WRITE, HARRO_NVM_TIMEOUT),
            HARRO_SUCCESS);
  (void)TakeLog();
  // The log was emptied just before, so the size checked below covers the second request and not
  // the first.
  const u64 start = NowNs();
  {
    sim::WaitsOnlyScope waits_only;  // time moves by the waits alone
    EXPECT_EQ(harro_acquire_res(hw(), HARRO_NVM_RES_ID, HARRO_RES_WRITE, HARRO_NVM_TIMEOUT),
              HARRO_SUCCESS);
  }
  EXPECT_LT((NowNs() - start) / 1000000, 100u) << "no wait for its own hold";
  EXPECT_EQ(TakeLog().size(), 1u) << "one request, no retry";
  EXPECT_TRUE(resources().HeldBy(HARRO_NVM_RES_ID, 0));
}

TEST_F(HarroCapsTest, AcquireRetriesOnlyWithinTheReturnedTime) {
  Start();
  // Busy on every request; the answer keeps the 200 ms asked for as the
  // time left, so the retries end after about 200 ms.
  model().faults().Set("aq.answer", Answer(0x0008, 12, 1000));
  // The injected answer is good for 1000 commands, far more than the 21 expected, so it can't run
  // out and let a late retry succeed.
  const u64 start = NowNs();
  {
    sim::WaitsOnlyScope waits_only;  // time moves by the waits alone
    EXPECT_EQ(harro_acquire_res(hw(), HARRO_CHANGE_LOCK_RES_ID, HARRO_RES_WRITE, 200),
              HARRO_ERR_AQ_ERROR);
  }
  const u64 waited_ms = (NowNs() - start) / 1000000;
  EXPECT_GE(waited_ms, 190u);
  EXPECT_LE(waited_ms, 300u);
  // 200 ms divided by 10 ms makes 20 retries, and the first request comes on top.
  EXPECT_EQ(TakeLog().size(), 21u) << "the request and 20 retries 10 ms apart";
  // The caller gets a general error code; the firmware's own return value, 12 here, stays readable
  // in the queue's last status.
  EXPECT_EQ(hw()->adminq.sq_last_status, 12u);
}

// For the global configuration lock the request has three outcomes, told apart by the return code
// together with the timeout argument. That argument goes both ways: it carries the hold time asked
// for in, and the firmware's time out.
TEST_F(HarroCapsTest, GlobalLockStatuses) {
  Start();
  u32 timeout = 60000;
  // 0: acquired, with the hold time.
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE, 0, &timeout,
                             nullptr),
            HARRO_SUCCESS);
  // The firmware's hold time replaces the 60000 passed in, so a caller must go by the returned
  // value.
  EXPECT_EQ(timeout, 3000u);
  // Read from the logged command, which still shows what was sent although the variable has been
  // overwritten by now.
  EXPECT_EQ(TakeLog().back().desc.Get32(20), 60000u) << "the hold time asked for";
  // 1: not acquired, retry within the returned time (held by another owner).
  harro_release_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID);
  // An owner outside the PFs holds the lock for 800 ms, so the request is refused without a second
  // function being opened.
  resources().HoldForeign(HARRO_GLOBAL_CFG_LOCK_RES_ID, 800);
  // Set again before each request, since the call before has overwritten it.
  timeout = 60000;
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE, 0, &timeout,
                             nullptr),
            HARRO_ERR_AQ_ERROR);
  // The time left of the foreign hold: above 0 because it has not run out, and no more than the
  // 800 ms it began with.
  EXPECT_GT(timeout, 0u);
  EXPECT_LE(timeout, 800u);
  // A hold time of 0 ends the foreign hold, so that the next answer comes from the no-work fault
  // and not from a busy lock.
  resources().HoldForeign(HARRO_GLOBAL_CFG_LOCK_RES_ID, 0);
  // 2: no work to do.
  model().faults().Set("resource.global_no_work", 1);
  timeout = 60000;
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE, 0, &timeout,
                             nullptr),
            HARRO_ERR_AQ_NO_WORK);
  (void)TakeLog();
  // The retrying call must hand the no-work result on as it is and not take it for a busy lock.
  // The fault set once above still applies here, so its value 1 is a switch and not a count.
  EXPECT_EQ(harro_acquire_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE,
                              HARRO_GLOBAL_CFG_LOCK_TIMEOUT),
            HARRO_ERR_AQ_NO_WORK);
  EXPECT_EQ(TakeLog().size(), 1u) << "no work is not retried";
}

// Without a completion there is no status to read, so the request must report an error and also
// set the timeout to 0. A caller that looks at either one then can't believe it holds the lock.
TEST_F(HarroCapsTest, GlobalLockWithoutCompletionIsNoGrant) {
  Start();
  // The queue down: the request never reaches the firmware.
  harro_shutdown_ctrlq(hw(), HARRO_CTL_Q_ADMIN);
  // Starts above zero, so that the 0 checked afterwards proves the call wrote it.
  u32 timeout = 60000;
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE, 0, &timeout,
                             nullptr),
            HARRO_ERR_AQ_EMPTY);
  EXPECT_EQ(timeout, 0u);
  // A firmware that never answers.
  InitAdminQueue();
  model().faults().Set("aq.no_answer", 1);
  timeout = 60000;
  // For this lock the queue's own error comes through: EMPTY when the queue is down, TIMEOUT when
  // no answer arrives. The NVM resource gives AQ_ERROR in both situations, as the next test shows.
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_GLOBAL_CFG_LOCK_RES_ID, HARRO_RES_WRITE, 0, &timeout,
                             nullptr),
            HARRO_ERR_AQ_TIMEOUT);
  EXPECT_EQ(timeout, 0u);
  // The unanswered request must not have taken the lock in the model either.
  EXPECT_FALSE(resources().HeldBy(HARRO_GLOBAL_CFG_LOCK_RES_ID, 0));
}

TEST_F(HarroCapsTest, NvmWithoutCompletionIsNotWaitedFor) {
  Start();
  // A firmware that never answers: one request, about one virtual second,
  // not the 360 s hold time asked for.
  model().faults().Set("aq.no_answer", 1);
  const u64 start = NowNs();
  EXPECT_EQ(harro_acquire_res(hw(), HARRO_NVM_RES_ID, HARRO_RES_READ, HARRO_NVM_TIMEOUT),
            HARRO_ERR_AQ_ERROR);
  // The limit lies far below the 360 s hold time, so a retry loop running on the time asked for
  // would fail here.
  EXPECT_LE((NowNs() - start) / 1000000, 1500u);
  EXPECT_EQ(TakeLog().size(), 1u);
  // The queue down: refused at once.
  harro_shutdown_ctrlq(hw(), HARRO_CTL_Q_ADMIN);
  u32 timeout = HARRO_NVM_TIMEOUT;
  EXPECT_EQ(harro_aq_req_res(hw(), HARRO_NVM_RES_ID, HARRO_RES_READ, 0, &timeout, nullptr),
            HARRO_ERR_AQ_ERROR);
  // No time is left to wait in, which matches the single request seen above.
  EXPECT_EQ(timeout, 0u);
}

// Checks where each argument lands in the descriptor: resource id at byte 16, access type at 18,
// timeout at 20 and resource number at 24. The release uses the same places for the id and the
// number.
TEST_F(HarroCapsTest, RequestAndReleaseLayout) {
  Start();
  u32 timeout = 1234;
  ASSERT_EQ(harro_aq_req_res(hw(), HARRO_CHANGE_LOCK_RES_ID, HARRO_RES_READ, 5, &timeout,
                             nullptr),
            HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_release_res(hw(), HARRO_CHANGE_LOCK_RES_ID, 5, nullptr), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0008);
  // The whole flags word is compared, so an extra bit would fail the test, such as the 0x0400 that
  // the command with a buffer carries in the next test.
  EXPECT_EQ(log[0].desc.flags(), 0x2000);
  EXPECT_EQ(log[0].desc.Get16(16), HARRO_CHANGE_LOCK_RES_ID);
  EXPECT_EQ(log[0].desc.Get16(18), HARRO_RES_READ);
  EXPECT_EQ(log[0].desc.Get32(20), 1234u);
  EXPECT_EQ(log[0].desc.Get32(24), 5u);
  EXPECT_EQ(log[1].desc.opcode(), 0x0009);
  EXPECT_EQ(log[1].desc.Get16(16), HARRO_CHANGE_LOCK_RES_ID);
  EXPECT_EQ(log[1].desc.Get32(24), 5u);
}

// Bad buffers are refused before anything is sent. Good ones are compared byte by byte, because
// the firmware reads them as little-endian 16-bit words: type, count, then the ids.
TEST_F(HarroCapsTest, SwitchResourceBuffers) {
  Start();
  EXPECT_EQ(harro_aq_alloc_free_res(hw(), 4, nullptr, 8, 0x0208, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  // Six bytes are too few for four ids of two bytes each, which need 8.
  u8 small[6] = {};
  EXPECT_EQ(harro_aq_alloc_free_res(hw(), 4, small, sizeof(small), 0x0208, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());

  // A canned success completes the command, so the test depends on the bytes sent and not on what
  // the model has to hand out.
  model().faults().Set("aq.answer", Answer(0x0208, 0));
  u16 ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  ASSERT_EQ(harro_alloc_switch_res(hw(), 0x12, 3, true, ids), HARRO_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.flags() & 0x0400, 0x0400);
  EXPECT_EQ(log[0].desc.Get16(16), 1u) << "one entry";
  // Two words of header and three ids: 4 + 3 * 2 = 10 bytes.
  ASSERT_EQ(log[0].buffer.size(), 10u);
  // The first word is the type with two flag bits added, 0x3012, sent as the bytes 0x12 and 0x30.
  // The free below sends the type without them.
  EXPECT_EQ(log[0].buffer[0] | log[0].buffer[1] << 8, 0x12 | 0x2000 | 0x1000);
  EXPECT_EQ(log[0].buffer[2], 3);

  model().faults().Set("aq.answer", Answer(0x0209, 0));
  const u16 free_ids[2] = {0x0102, 0x0304};
  ASSERT_EQ(harro_free_switch_res(hw(), 0x12, 2, free_ids), HARRO_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get16(16), 2u) << "the count as the number of entries";
  // Type 0x0012, count 2, then 0x0102 and 0x0304, each with its low byte first.
  EXPECT_EQ(log[0].buffer, (std::vector<uint8_t>{0x12, 0, 2, 0, 0x02, 0x01, 0x04, 0x03}));
}

// ---- Capabilities ----

struct CapCase {
  const char* name;
  bool device;
  CapElement element;
  std::function<bool(const harro_hw&)> check;
};

TEST_F(HarroCapsTest, EachElementKindLandsInItsField) {
  // Some cases pin down rules and not just places: the 802.1Qbh flag needs the number to be
  // exactly 1, so 2 gives 0; a pending update is set by the element's presence, with no number
  // given; the CSR protection word takes its low half from the number and its high half from the
  // logical id.
  const CapCase cases[] = {
      {"switching mode", true, {0x0001, 3},
       [](const harro_hw& h) { return h.dev_caps.common_cap.switching_mode == 3; }},
      {"management", false, {0x0002, 2, 7},
       [](const harro_hw& h) {
         return h.func_caps.common_cap.mgmt_mode == 2 &&
                h.func_caps.common_cap.mgmt_protocols_mctp == 7;
       }},
      {"os2bmc", true, {0x0004, 1},
       [](const harro_hw& h) { return h.dev_caps.common_cap.os2bmc == 1; }},
      {"valid functions", true, {0x0005, 0x0B},
       [](const harro_hw& h) {
         // 0x0B is binary 1011: three bits set, so three functions, although the highest one is
         // function 3.
         return h.dev_caps.common_cap.valid_functions == 0x0B && h.dev_caps.num_funcs == 3;
       }},
      {"wake-on-LAN proxy", false, {0x0008, 4, 9, 0x5},
       [](const harro_hw& h) {
         const auto& c = h.func_caps.common_cap;
         // 0x5 has bits 0 and 2 set and bit 1 clear, so two of the flags must be 1 and the one
         // between them 0.
         return c.num_wol_proxy_fltr == 4 && c.wol_proxy_vsi_seid == 9 && c.apm_wol_support == 1 &&
                c.acpi_prog_mthd == 0 && c.proxy_support == 1;
       }},
      {"802.1Qbg", true, {0x0015, 1},
       [](const harro_hw& h) { return h.dev_caps.common_cap.evb_802_1_qbg == 1; }},
      {"802.1Qbh not 1", true, {0x0016, 2},
       [](const harro_hw& h) { return h.dev_caps.common_cap.evb_802_1_qbh == 0; }},
      {"VSIs of the host", true, {0x0017, 640},
       [](const harro_hw& h) { return h.dev_caps.num_vsi_allocd_to_host == 640; }},
      {"DCB", false, {0x0018, 1, 0x3, 8},
       [](const harro_hw& h) {
         const auto& c = h.func_caps.common_cap;
         return c.dcb == 1 && c.active_tc_bitmap == 3 && c.maxtc == 8;
       }},
      {"iSCSI", true, {0x0022, 1},
       [](const harro_hw& h) { return h.dev_caps.common_cap.iscsi == 1; }},
      {"RSS", false, {0x0040, 512, 6},
       [](const harro_hw& h) {
         return h.func_caps.common_cap.rss_table_size == 512 &&
                h.func_caps.common_cap.rss_table_entry_width == 6;
       }},
      {"receive queues", false, {0x0041, 64, 0, 128},
       [](const harro_hw& h) {
         // The first queue's index comes from the physical id, the fourth value; the transmit
         // queues and the MSI-X vectors work the same way.
         return h.func_caps.common_cap.num_rxq == 64 && h.func_caps.common_cap.rxq_first_id == 128;
       }},
      {"transmit queues", false, {0x0042, 32, 0, 96},
       [](const harro_hw& h) {
         return h.func_caps.common_cap.num_txq == 32 && h.func_caps.common_cap.txq_first_id == 96;
       }},
      {"MSI-X vectors", false, {0x0043, 65, 0, 7},
       [](const harro_hw& h) {
         return h.func_caps.common_cap.num_msix_vectors == 65 &&
                h.func_caps.common_cap.msix_vector_first_id == 7;
       }},
      {"time sync of the device", true, {0x0046, 0x0700008D, 0x11, 0x22},
       [](const harro_hw& h) {
         const auto& d = h.dev_caps;
         // 0x0700008D has the low byte 1000 1101: bits 0-2 give 5, bit 3 is set, bits 4-6 give 0
         // and bit 7 is set. The top byte 0x07 sets bits 24, 25 and 26.
         return d.ts_field_a == 5 && d.ts_field_b == 0 && d.ts_bit3 == 1 && d.ts_bit7 == 1 &&
                d.ts_bit24 == 1 && d.ts_bit25 == 1 && d.ts_bit26 == 1 && d.ts_logical == 0x11 &&
                d.ts_physical == 0x22 && d.common_cap.ieee_1588 == 1;
       }},
      {"time sync of the function", false, {0x0046, 0x01150015},
       [](const harro_hw& h) {
         const auto& f = h.func_caps;
         // The low half 0x0015 sets bits 0, 2 and 4. The high half 0x0115 sets bits 16 and 18,
         // read together as 5, and bits 20 and 24.
         return f.ts_bit0 == 1 && f.ts_bit1 == 0 && f.ts_bit2 == 1 && f.ts_bit4 == 1 &&
                f.ts_bits16_18 == 5 && f.ts_bit20 == 1 && f.ts_bit24 == 1 &&
                f.common_cap.ieee_1588 == 1;
       }},
      {"max MTU", true, {0x0047, 9728},
       [](const harro_hw& h) { return h.dev_caps.common_cap.max_mtu == 9728; }},
      {"NVM update pending", true, {0x0049},
       [](const harro_hw& h) { return h.dev_caps.common_cap.nvm_update_pending_nvm == 1; }},
      {"option-ROM update pending", true, {0x004B},
       [](const harro_hw& h) { return h.dev_caps.common_cap.nvm_update_pending_orom == 1; }},
      {"netlist update pending", true, {0x004D},
       [](const harro_hw& h) { return h.dev_caps.common_cap.nvm_update_pending_netlist == 1; }},
      {"0x48 ignored", true, {0x0048, 1},
       [](const harro_hw& h) {
         // An id next to the three update ids must not set one of their flags.
         const auto& c = h.dev_caps.common_cap;
         return c.nvm_update_pending_nvm == 0 && c.nvm_update_pending_orom == 0 &&
                c.nvm_update_pending_netlist == 0;
       }},
      {"LED pin", false, {0x0061, 1, 0, 11},
       [](const harro_hw& h) {
         // The physical id is the pin and so the array index, while led_pin_num counts the pins
         // accepted. Pin 11 is the last one taken: the next case shows 12 left out of the count.
         return h.func_caps.common_cap.led[11] == 1 && h.func_caps.common_cap.led_pin_num == 1;
       }},
      {"LED pin 12 ignored", false, {0x0061, 1, 0, 12},
       [](const harro_hw& h) { return h.func_caps.common_cap.led_pin_num == 0; }},
      {"SDP pin", true, {0x0062, 1, 0, 7},
       [](const harro_hw& h) {
         return h.dev_caps.common_cap.sdp[7] == 1 && h.dev_caps.common_cap.sdp_pin_num == 1;
       }},
      {"SDP pin 8 ignored", true, {0x0062, 1, 0, 8},
       [](const harro_hw& h) { return h.dev_caps.common_cap.sdp_pin_num == 0; }},
      {"CSR write protection", true, {0x0064, 0x89ABCDEF, 0x01234567},
       [](const harro_hw& h) { return h.dev_caps.common_cap.wr_csr_prot == 0x0123456789ABCDEFull; }},
      {"inline IPsec", false, {0x0070, 1},
       [](const harro_hw& h) { return h.func_caps.common_cap.inline_ipsec == 1; }},
      {"logical ports", true, {0x0072, 6, 0x00110022},
       [](const harro_hw& h) {
         return h.num_lports == 6 && h.ena_lports == 0x00110022 && h.port_mask == 0x3;
       }},
      {"NVM management flags", true, {0x0080, 0x0B},
       [](const harro_hw& h) {
         const auto& c = h.dev_caps.common_cap;
         // 0x0B sets bits 0, 1 and 3, one for each of the three flags.
         return c.sec_rev_disabled == 1 && c.update_disabled == 1 && c.nvm_unified_update == 1;
       }},
      {"firmware lockdown", true, {0x00F2, 1, 0x2},
       [](const harro_hw& h) {
         const auto& c = h.dev_caps.common_cap;
         // 0x2 has bit 0 clear and bit 1 set, which keeps lockdown support and lockdown status
         // apart.
         return c.mgmt_cem == 1 && c.fw_lockdown_support == 0 && c.fw_lockdown_status == 1;
       }},
  };
  Start();
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left in the record, so a check can't pass on an old value. The
    // admin queue has to be set up again after it.
    ResetRecord();
    InitAdminQueue();
    caps().SetList(c.device, {c.element});
    EXPECT_EQ(harro_read_caps(hw(), c.device ? HARRO_AQC_OPC_LIST_DEV_CAPS
                                             : HARRO_AQC_OPC_LIST_FUNC_CAPS),
              HARRO_SUCCESS);
    EXPECT_TRUE(c.check(*hw()));
    caps().SetList(c.device, {});
  }
}

// The guarantee is 768 VSIs shared evenly among the device's functions: 0x3 has two, so 384 each.
// 0x107 has bits 0, 1, 2 and 8; the last is not counted, which leaves 768 / 3 = 256. With no
// function the result is 0 and nothing is divided.
TEST_F(HarroCapsTest, GuaranteedVsisFollowTheDeviceFunctions) {
  const struct {
    u32 valid;
    u32 guar;
  } cases[] = {{0x0, 0}, {0x1, 768}, {0x3, 384}, {0x107, 256}};
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valid);
    ResetRecord();
    InitAdminQueue();
    caps().SetList(true, {{0x0005, c.valid}});
    // The number 16 in the function's own element must not turn up as the guarantee.
    caps().SetList(false, {{0x0017, 16}});
    ASSERT_EQ(harro_discover_caps(hw()), HARRO_SUCCESS);
    EXPECT_EQ(hw()->func_caps.guar_num_vsi, c.guar) << "only bits 0-7 count";
  }
}

TEST_F(HarroCapsTest, MaxTcCappedWithMoreThanFourFunctions) {
  Start();
  // 0x1F means five functions, one above the limit, so the 8 classes in both lists are cut to 4.
  caps().SetList(true, {{0x0005, 0x1F}, {0x0018, 1, 0xFF, 8}});
  caps().SetList(false, {{0x0018, 1, 0xFF, 8}});
  ASSERT_EQ(harro_discover_caps(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->dev_caps.common_cap.maxtc, 4u);
  EXPECT_EQ(hw()->func_caps.common_cap.maxtc, 4u);
  // Without the reset the 4 from the first half would still be in the record.
  ResetRecord();
  InitAdminQueue();
  // Just the device list changes, to four functions; the function list set above still offers 8.
  caps().SetList(true, {{0x0005, 0x0F}, {0x0018, 1, 0xFF, 8}});
  ASSERT_EQ(harro_discover_caps(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->func_caps.common_cap.maxtc, 8u) << "four functions keep the firmware's value";
}

TEST_F(HarroCapsTest, UnknownIdSkippedAndTheNextParsed) {
  Start();
  // Two unknown ids stand before a known one, so the parser has to step over each by a whole
  // element to reach the MTU.
  caps().SetList(true, {{0x0100, 5}, {0x00F3, 5}, {0x0047, 1500}});
  ASSERT_EQ(harro_read_caps(hw(), HARRO_AQC_OPC_LIST_DEV_CAPS), HARRO_SUCCESS);
  EXPECT_EQ(hw()->dev_caps.common_cap.max_mtu, 1500u);
}

TEST_F(HarroCapsTest, TooSmallABufferIsReadAgainWithTheNeededCount) {
  Start();
  // The 57 elements share one id, and a later element overwrites an earlier one. Only the last
  // carries 4000, so finding that value proves the list was parsed to its end.
  std::vector<CapElement> list(57, CapElement{0x0047, 1});
  list.back().number = 4000;
  caps().SetList(false, list);
  ASSERT_EQ(harro_read_caps(hw(), HARRO_AQC_OPC_LIST_FUNC_CAPS), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  // The first try has room for 40 elements of 32 bytes, 1280 in all; the second is sized by the
  // count the firmware returned, 57 * 32 = 1824.
  EXPECT_EQ(log[0].desc.datalen(), 40u * 32u);
  EXPECT_EQ(log[1].desc.datalen(), 57u * 32u);
  EXPECT_EQ(hw()->func_caps.common_cap.max_mtu, 4000u);

  // "Too small" with no usable count: the firmware's failure, no retry
  // with an empty buffer.
  model().faults().Set("aq.answer", Answer(0x000A, 9, 2));
  // The answer was prepared for two commands, so a wrong retry would meet it too and show as a
  // second entry in the log.
  EXPECT_EQ(harro_read_caps(hw(), HARRO_AQC_OPC_LIST_FUNC_CAPS), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(TakeLog().size(), 1u);
  // One of the two answers is still unused; a count of 0 withdraws it before the next step.
  model().faults().Set("aq.answer", Answer(0x000A, 9, 0));
  // Another failure is not retried.
  model().faults().Set("aq.answer", Answer(0x000A, 13, 1));
  EXPECT_EQ(harro_read_caps(hw(), HARRO_AQC_OPC_LIST_FUNC_CAPS), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(TakeLog().size(), 1u);
}

TEST_F(HarroCapsTest, OversizedReturnedCountIsBounded) {
  Start();
  caps().SetList(true, {{0x0047, 1500}});
  model().faults().Set("caps.count_overrun", 1000);
  // Room for two elements while the list has one, so the inflated count points far past the end of
  // the buffer.
  u8 buf[2 * HARRO_CAP_ELEMENT_SIZE] = {};
  u32 count = 0;
  ASSERT_EQ(harro_aq_get_caps_list(hw(), buf, sizeof(buf), &count, HARRO_AQC_OPC_LIST_DEV_CAPS,
                                   nullptr),
            HARRO_SUCCESS);
  // The count is cut to what fits, 64 / 32 = 2, and the one real element is still parsed.
  EXPECT_EQ(count, 2u) << "no more elements than the buffer holds";
  EXPECT_EQ(hw()->dev_caps.common_cap.max_mtu, 1500u);
  // This opcode is neither of the two list commands, so it is refused as a parameter error.
  EXPECT_EQ(harro_aq_get_caps_list(hw(), buf, sizeof(buf), &count, 0x000C, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
}

// Uses the lists the model builds by itself, with no SetList: two functions give the mask 0x3 and
// 768 / 2 = 384 guaranteed VSIs.
TEST_F(HarroCapsTest, TheModelsOwnListsParse) {
  Start({{"functions", 2}});
  ASSERT_EQ(harro_discover_caps(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->dev_caps.common_cap.valid_functions, 0x3u);
  EXPECT_EQ(hw()->dev_caps.num_funcs, 2u);
  EXPECT_EQ(hw()->func_caps.guar_num_vsi, 384u);
  EXPECT_EQ(hw()->num_lports, 1);
  EXPECT_EQ(hw()->func_caps.common_cap.led_pin_num, 4u);
  // Nothing is checked here; the call just runs the printing code over a filled record.
  harro_print_caps(hw());
}

}  // namespace
}  // namespace harro_caps_test

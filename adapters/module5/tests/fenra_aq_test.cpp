// The Fenra admin queue against the device model's firmware: bring-up,
// shutdown, disable and resume on the PF and Tools register sets, the send
// with its return codes, time-outs and refusals, the reclaim and its
// callbacks, events, the feature flags and the descriptor dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fenra_family.h"
#include "fenra_hw.h"
#include "nal_test_support.h"
#include "naldebug.h"
#include "sim/clock.h"

namespace {
namespace fenra_aq_test {

using fenrafamily::Board;
using fenrafamily::FenraTest;

constexpr u64 kMs = 1000000;
// A register the model keeps whatever is written (the Tools receive
// queue's base-high, unused while the PF set runs).
constexpr u32 kScratch = 0x801C0;

class FenraAqTest : public FenraTest {
 protected:
  fenra_status SendDebugWrite(u32 reg, u32 value, fenra_asq_cmd_details* details = nullptr) {
    return fenra_aq_debug_write_register(hw(), reg, value, details);
  }
  u32 Reg(u32 offset, unsigned fn = 0) { return static_cast<u32>(regs(fn).Peek(offset)); }
  void ArmAnswer(u16 opcode, u16 retval, u32 count) {
    model().faults().Set("aq.answer", opcode | u64{retval} << 16 | u64{count} << 32);
  }
};

class FenraAqBoardTest : public FenraAqTest, public testing::WithParamInterface<Board> {};

// Every board brings both queues up on the PF set, reads the versions and
// sets the flags, gives the NVM back, and tears the queues down with the
// unloading shutdown.
TEST_P(FenraAqBoardTest, InitialisesAndShutsDown) {
  const Board& board = GetParam();
  StartMachine(board);
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  EXPECT_EQ(hw()->mac_type, board.mac);
  hw()->aq.nvm_update_state = 7;
  hw()->aq.nvm_release_on_done = 1;
  ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(hw()->aq.nvm_update_state, 0u) << "the module's NVM-update fields cleared";
  EXPECT_EQ(hw()->aq.nvm_release_on_done, 0);

  const fenra_adminq_info& aq = hw()->aq;
  EXPECT_EQ(aq.asq.count, 32);
  EXPECT_EQ(aq.arq.count, 32);
  EXPECT_EQ(aq.fw_maj_ver, 6);
  EXPECT_EQ(aq.fw_min_ver, 1);
  EXPECT_EQ(aq.fw_build, 0x0001ABCDu);
  EXPECT_EQ(aq.api_maj_ver, 1);
  EXPECT_EQ(aq.api_min_ver, 10);
  EXPECT_EQ(aq.asq_cmd_timeout,
            fenra_is_long_timeout_device(board.device_id) ? 40000000u : 500000u);
  const u64 common = 0x8 | 0x20 | 0x40 | 0x80;
  EXPECT_EQ(hw()->flags, board.mac == FENRA_MAC_A ? common | 0x2 | 0x4 | 0x10
                                                  : common | 0x1 | 0x4 | 0x10);
  EXPECT_EQ(Reg(0x80200), 32u | 0x80000000u);
  EXPECT_EQ(Reg(0x80000), static_cast<u32>(aq.asq.desc_buf.pa));
  EXPECT_EQ(Reg(0x80100), static_cast<u32>(aq.asq.desc_buf.pa >> 32));
  EXPECT_EQ(Reg(0x80280), 32u | 0x80000000u);
  EXPECT_EQ(Reg(0x80080), static_cast<u32>(aq.arq.desc_buf.pa));
  EXPECT_EQ(Reg(0x80480), 31u) << "every receive buffer posted";
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().desc.opcode(), FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(log.back().desc.opcode(), FENRA_AQC_OPC_RELEASE_RESOURCE);
  EXPECT_EQ(log.back().desc.Get16(16), 1) << "the NVM resource";
  for (const auto& c : log) {
    if (c.desc.opcode() == FENRA_AQC_OPC_REQUEST_RESOURCE) {
      EXPECT_EQ(c.desc.Get16(18), 1) << "the identification words are only read";
    }
  }

  EXPECT_EQ(fenra_shutdown_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(model().Record(0).shutdowns, 1u);
  EXPECT_TRUE(model().Record(0).unloading);
  EXPECT_EQ(aq.asq.count, 0);
  EXPECT_EQ(aq.arq.count, 0);
  for (u32 offset : {0x80000u, 0x80100u, 0x80200u, 0x80300u, 0x80400u, 0x80080u, 0x80280u}) {
    EXPECT_EQ(Reg(offset), 0u) << std::hex << offset;
  }
  EXPECT_EQ(fenra_shutdown_asq(hw()), FENRA_ERR_NOT_READY) << "shut down twice";
  EXPECT_EQ(fenra_shutdown_arq(hw()), FENRA_ERR_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraAqBoardTest, testing::ValuesIn(fenrafamily::kBoards),
                         fenrafamily::BoardName);

// Each function of a four-port board runs its own queues; the firmware
// answers each on its own function.
TEST_F(FenraAqTest, FunctionsRunTheirOwnQueues) {
  StartMachine(fenrafamily::kBoards[1]);
  OpenFunction(3);
  InitQueues(0);
  InitQueues(3);
  TakeLog();
  ASSERT_EQ(fenra_aq_debug_write_register(hw(3), kScratch, 0x1234, nullptr), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_debug_write_register(hw(0), kScratch, 0x5678, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(Reg(kScratch, 3), 0x1234u);
  EXPECT_EQ(Reg(kScratch, 0), 0x5678u);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].function, 3u);
  EXPECT_EQ(log[1].function, 0u);
}

// The receive buffers are posted with the large-buffer flag above 512
// bytes only; on the emulation platform every command waits 10 ms after
// it is posted.
TEST_F(FenraAqTest, ReceiveFlagsAndTheEmulationWait) {
  for (u16 size : {u16{512}, u16{513}}) {
    StartMachine();
    hw()->aq.arq_buf_size = size;
    InitQueues();
    const auto* ring = static_cast<const fenra_aq_desc*>(hw()->aq.arq.desc_buf.va);
    EXPECT_EQ(ring[5].flags, size > 512 ? 0x1200 : 0x1000) << size;
    EXPECT_EQ(ring[5].datalen, size);
    CloseMachine();
  }
  for (u16 device : {nalids::fenra::kEmulation[0], fenrafamily::kBoards[0].device_id}) {
    StartMachine(nlohmann::json{{"device_id", device}});
    InitQueues();
    hw()->emulation_platform = fenra_is_emulation_device(device) ? 1 : 0;
    // Time moves by the waits alone, however loaded the host is.
    sim::WaitsOnlyScope waits_only;
    const u64 start = NowNs();
    ASSERT_EQ(SendDebugWrite(kScratch, 1), FENRA_SUCCESS);
    if (hw()->emulation_platform) {
      EXPECT_GE(NowNs() - start, 10 * kMs);
    } else {
      EXPECT_LT(NowNs() - start, 1 * kMs);
    }
    CloseMachine();
  }
}

// The Tools register set: chosen by the record's flag, left programmed at
// shutdown, and no queue-shutdown command sent.
TEST_F(FenraAqTest, ToolsQueueUsesItsRegistersAndStaysProgrammed) {
  StartMachine();
  hw()->aq.tools_aq = 1;
  InitQueues();
  EXPECT_EQ(hw()->aq.asq.len, 0x80240u);
  EXPECT_EQ(Reg(0x80240), 32u | 0x80000000u);
  EXPECT_EQ(Reg(0x80200), 0u) << "the PF set untouched";
  EXPECT_EQ(Reg(0x804C0), 31u);
  TakeLog();
  ASSERT_EQ(SendDebugWrite(0x2000, 7), FENRA_SUCCESS);
  EXPECT_EQ(TakeLog().at(0).set, sim::fenra::kToolsSet);
  const u32 ring = static_cast<u32>(hw()->aq.asq.desc_buf.pa);
  EXPECT_EQ(fenra_shutdown_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(model().Record(0).shutdowns, 0u);
  EXPECT_EQ(Reg(0x80240), 32u | 0x80000000u);
  EXPECT_EQ(Reg(0x80040), ring);
  EXPECT_EQ(Reg(0x802C0), 32u | 0x80000000u) << "the receive queue too";
  EXPECT_EQ(Reg(0x804C0), 31u);
}

TEST_F(FenraAqTest, InitialisationRefusesMissingSizesAndASecondQueue) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  for (u16 fenra_adminq_info::*size :
       {&fenra_adminq_info::num_arq_entries, &fenra_adminq_info::num_asq_entries,
        &fenra_adminq_info::arq_buf_size, &fenra_adminq_info::asq_buf_size}) {
    ResetRecord();
    hw()->aq.*size = 0;
    EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_CONFIG);
    EXPECT_EQ(hw()->aq.asq.count, 0);
  }
  ResetRecord();
  InitQueues();
  EXPECT_EQ(fenra_init_asq(hw()), FENRA_ERR_NOT_READY);
  EXPECT_EQ(fenra_init_arq(hw()), FENRA_ERR_NOT_READY);
}

// A firmware with API major 2 is refused and both queues are down, unless
// the bypass flag is set.
TEST_F(FenraAqTest, ApiMajorTwoIsRefusedUnlessBypassed) {
  StartMachine(nlohmann::json{{"api_major", 2u}, {"api_minor", 0u}});
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_FIRMWARE_API_VERSION);
  EXPECT_EQ(hw()->aq.asq.count, 0);
  EXPECT_EQ(hw()->aq.arq.count, 0);
  EXPECT_EQ(Reg(0x80200), 0u);
  EXPECT_EQ(Reg(0x80280), 0u);
  ResetRecord();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  hw()->aq.bypass_api_check = 1;
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(hw()->aq.api_maj_ver, 2);
}

// Ten unanswered version requests: -54 after ten 100 ms pauses, each try
// on rewound queues; both queues down after.
TEST_F(FenraAqTest, TenVersionTimeoutsGiveUp) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  model().faults().Set("aq.no_answer", UINT64_MAX);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  const u64 start = NowNs();
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_ADMIN_QUEUE_TIMEOUT);
  EXPECT_GE(NowNs() - start, 10 * (500 + 100) * kMs);
  EXPECT_LT(NowNs() - start, 11 * (500 + 100) * kMs);
  const auto log = TakeLog();
  EXPECT_EQ(log.size(), 10u);
  for (const auto& c : log) EXPECT_EQ(c.desc.opcode(), FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(hw()->aq.asq.count, 0);
  EXPECT_EQ(hw()->aq.arq.count, 0);
}

// A version request that times out once is retried on the resumed queues.
TEST_F(FenraAqTest, OneVersionTimeoutIsRetried) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  model().faults().Set("aq.no_answer", 1);
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(hw()->aq.api_min_ver, 10);
}

// A version request that fails otherwise than by a time-out ends the
// initialisation at once with its status.
TEST_F(FenraAqTest, VersionErrorIsNotRetried) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  ArmAnswer(FENRA_AQC_OPC_GET_VERSION, 7, 1);
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(TakeLog().size(), 1u);
  EXPECT_EQ(hw()->aq.asq.count, 0);
}

// A refused NVM lock skips the identification words without failing the
// bring-up; the NVM resource is given back all the same.
TEST_F(FenraAqTest, RefusedNvmLockIsNotReported) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  model().faults().Set("resource.denied", UINT64_MAX);
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(hw()->nvm.eetrack, 0u);
  const auto log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().desc.opcode(), FENRA_AQC_OPC_RELEASE_RESOURCE);
  EXPECT_EQ(log.back().desc.Get16(16), 1);
}

// Both queues give back every DMA block at shutdown, and a bring-up that
// runs out of DMA memory at any allocation leaves none behind.
TEST_F(FenraAqTest, QueuesGiveBackTheirMemory) {
  StartMachine();
  sim::DmaArena& dma = model().machine()->dma();
  const size_t before = dma.BlocksInUse();
  InitQueues();
  EXPECT_EQ(dma.BlocksInUse(), before + 2 + 2 * 32u) << "two rings and their buffers";
  ASSERT_EQ(fenra_allocate_virt_mem(hw(), &hw()->aq.nvm_buff, 64), FENRA_SUCCESS);
  EXPECT_EQ(fenra_shutdown_adminq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(dma.BlocksInUse(), before);
  EXPECT_EQ(hw()->aq.nvm_buff.va, nullptr) << "the NVM-update buffer freed";
  // Allocation order: send ring, its 32 buffers, receive ring, its buffers.
  for (u32 succeed : {0u, 1u, 2u, 32u, 33u, 34u, 50u, 65u}) {
    ResetRecord();
    ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
    dma.FailAfter(succeed);
    EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_NO_MEMORY) << succeed;
    dma.ClearFaults();
    EXPECT_EQ(dma.BlocksInUse(), before) << succeed;
    EXPECT_EQ(hw()->aq.asq.count, 0);
    EXPECT_EQ(hw()->aq.arq.count, 0);
  }
}

TEST_F(FenraAqTest, BaseRegisterThatLosesItsValueFailsTheQueue) {
  StartMachine();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  model().faults().Set("aq.base_low_lost");
  EXPECT_EQ(fenra_init_adminq(hw()), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw()->aq.asq.count, 0);
  EXPECT_EQ(hw()->aq.asq.desc_buf.va, nullptr) << "nothing stays allocated";
  fenra_adminq_init_regs(hw());
  EXPECT_EQ(fenra_init_asq(hw()), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(fenra_init_arq(hw()), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw()->aq.arq.count, 0);
}

// The send with and without a buffer: the answer fields and the buffer come
// back, the descriptor carries the buffer's size and DMA address.
TEST_F(FenraAqTest, SendsWithAndWithoutABuffer) {
  StartMachine();
  InitQueues();
  TakeLog();
  ASSERT_EQ(SendDebugWrite(kScratch, 0xCAFE), FENRA_SUCCESS);
  u64 value = 0;
  ASSERT_EQ(fenra_aq_debug_read_register(hw(), kScratch, &value, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(value, 0xCAFEu);

  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DRIVER_VERSION);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  char name[] = "fenra-test";
  const u16 index = hw()->aq.asq.next_to_use;
  ASSERT_EQ(fenra_aq_send_command(hw(), &desc, name, 10, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(desc.datalen, 10);
  EXPECT_EQ(model().Record(0).driver_name, "fenra-test");
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].desc.address(), hw()->aq.asq.r_array[index].pa);
  EXPECT_EQ(log[2].desc.datalen(), 10);
}

// Every return-code mapping: 0 success, 12 not ready, any other code an
// admin-queue error with its low 8 bits kept as the last status.
TEST_F(FenraAqTest, MapsFirmwareReturnCodes) {
  StartMachine();
  InitQueues();
  struct Case {
    u16 retval;
    fenra_status status;
    u32 last;
  };
  for (const Case& c : {Case{0, FENRA_SUCCESS, 0}, Case{12, FENRA_ERR_NOT_READY, 12},
                        Case{0x0105, FENRA_ERR_ADMIN_QUEUE_ERROR, 5},
                        Case{3, FENRA_ERR_ADMIN_QUEUE_ERROR, 3},
                        Case{8, FENRA_ERR_ADMIN_QUEUE_ERROR, 8}}) {
    ArmAnswer(FENRA_AQC_OPC_DEBUG_WRITE_REG, c.retval, 1);
    EXPECT_EQ(SendDebugWrite(kScratch, 1), c.status) << c.retval;
    EXPECT_EQ(hw()->aq.asq_last_status, c.last) << c.retval;
  }
}

// A head that never moves: -54 after the send time-out (40 s on the
// long-time-out devices), -66 when the length register reports a critical
// error.
TEST_F(FenraAqTest, TimesOutOrReportsACriticalError) {
  struct Case {
    u16 device_id;
    const char* fault;
    fenra_status status;
    u64 wait_ms;
  };
  for (const Case& c :
       {Case{fenrafamily::kBoards[0].device_id, "aq.no_answer", FENRA_ERR_ADMIN_QUEUE_TIMEOUT, 500},
        Case{nalids::fenra::kLongTimeout[0], "aq.no_answer", FENRA_ERR_ADMIN_QUEUE_TIMEOUT, 40000},
        Case{fenrafamily::kBoards[0].device_id, "aq.critical_error",
             FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR, 500}}) {
    StartMachine(nlohmann::json{{"device_id", c.device_id}});
    InitQueues();
    model().faults().Set(c.fault, 1);
    // Time moves by the waits alone, however loaded the host is.
    sim::WaitsOnlyScope waits_only;
    const u64 start = NowNs();
    EXPECT_EQ(SendDebugWrite(kScratch, 1), c.status) << c.fault;
    EXPECT_GE(NowNs() - start, c.wait_ms * kMs);
    EXPECT_LT(NowNs() - start, c.wait_ms * kMs * 102 / 100 + 10 * kMs);
    EXPECT_EQ(hw()->aq.asq_last_status, 0u);
    CloseFunction(0);
    CloseMachine();
  }
}

// Refusals before anything is posted: not initialised, head overrun, a
// buffer one byte too large, postpone without asynchronous.
TEST_F(FenraAqTest, RefusesBeforePosting) {
  StartMachine();
  EXPECT_EQ(SendDebugWrite(kScratch, 1), FENRA_ERR_QUEUE_EMPTY);
  InitQueues();
  TakeLog();
  const u32 tail = Reg(0x80400);

  std::vector<u8> big(hw()->aq.asq_buf_size + 1u);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, 0x0701);
  EXPECT_EQ(fenra_aq_send_command(hw(), &desc, big.data(), static_cast<u16>(big.size()), nullptr),
            FENRA_ERR_INVALID_SIZE);
  fenra_asq_cmd_details postpone = {};
  postpone.postpone = 1;
  EXPECT_EQ(SendDebugWrite(kScratch, 1, &postpone), FENRA_ERR_PARAM);
  model().faults().Set("aq.head_overrun", 1);
  EXPECT_EQ(SendDebugWrite(kScratch, 1), FENRA_ERR_ADMIN_QUEUE_FULL);
  const u16 ntc = hw()->aq.asq.next_to_clean;
  EXPECT_EQ(fenra_clean_asq(hw()), 30) << "a head outside the ring reclaims nothing";
  EXPECT_EQ(hw()->aq.asq.next_to_clean, ntc);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Reg(0x80400), tail);
}

// An asynchronous command is not waited for: an unanswered one returns
// success at once, without a time-out.
TEST_F(FenraAqTest, AsynchronousCommandIsNotWaitedFor) {
  StartMachine();
  InitQueues();
  model().faults().Set("aq.no_answer", 1);
  fenra_asq_cmd_details async = {};
  async.async = 1;
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  const u64 start = NowNs();
  EXPECT_EQ(SendDebugWrite(kScratch, 5, &async), FENRA_SUCCESS);
  EXPECT_LT(NowNs() - start, 1 * kMs);
  EXPECT_EQ(hw()->aq.asq_last_status, 0u);
}

// Postponed commands fill the ring without a tail write; the last free
// descriptor is never used, and the queue is full at 31. A tail write
// sends them all and the reclaim frees the ring again.
TEST_F(FenraAqTest, PostponedCommandsFillTheQueue) {
  StartMachine();
  InitQueues();
  TakeLog();
  fenra_asq_cmd_details postponed = {};
  postponed.async = 1;
  postponed.postpone = 1;
  const u16 start = hw()->aq.asq.next_to_use;
  for (int i = 0; i < 31; i++) {
    ASSERT_EQ(SendDebugWrite(kScratch, i, &postponed), FENRA_SUCCESS) << i;
  }
  EXPECT_EQ(SendDebugWrite(kScratch, 1, &postponed), FENRA_ERR_ADMIN_QUEUE_FULL);
  EXPECT_TRUE(TakeLog().empty());
  fenra_wr32(hw(), hw()->aq.asq.tail, hw()->aq.asq.next_to_use);
  EXPECT_EQ(TakeLog().size(), 31u);
  EXPECT_EQ(Reg(kScratch), 30u);
  EXPECT_EQ(fenra_clean_asq(hw()), 31);
  EXPECT_EQ(hw()->aq.asq.next_to_clean, static_cast<u16>((start + 31) % 32));
}

// The free count when next-to-use and next-to-clean meet is the ring less
// one, wherever they meet.
TEST_F(FenraAqTest, FreeCountAfterReclaim) {
  StartMachine();
  InitQueues();
  while (hw()->aq.asq.next_to_use != 5) ASSERT_EQ(SendDebugWrite(kScratch, 1), FENRA_SUCCESS);
  EXPECT_EQ(fenra_clean_asq(hw()), 31);
  EXPECT_EQ(hw()->aq.asq.next_to_clean, 5);
}

// Completion callbacks run at the reclaim with the written-back descriptor;
// the write-back area and the cookie of the details.
TEST_F(FenraAqTest, DetailsCallbackWriteBackAndCookie) {
  StartMachine();
  InitQueues();
  TakeLog();
  static std::vector<fenra_aq_desc> seen;
  seen.clear();
  fenra_aq_desc written_back = {};
  fenra_asq_cmd_details details = {};
  details.callback = [](fenra_hw*, fenra_aq_desc* d) { seen.push_back(*d); };
  details.cookie = 0x1122334455667788ull;
  details.wb_desc = &written_back;
  details.flags_ena = 0x0100;
  details.flags_dis = FENRA_AQ_FLAG_SI;
  ArmAnswer(FENRA_AQC_OPC_DEBUG_WRITE_REG, 7, 1);
  EXPECT_EQ(SendDebugWrite(kScratch, 1, &details), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(written_back.retval, 7);
  EXPECT_TRUE(seen.empty());
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get32(8), 0x11223344u);
  EXPECT_EQ(log[0].desc.Get32(12), 0x55667788u);
  EXPECT_EQ(log[0].desc.flags(), 0x0100);
  EXPECT_EQ(fenra_clean_asq(hw()), 31);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].opcode, FENRA_AQC_OPC_DEBUG_WRITE_REG);
  EXPECT_EQ(seen[0].retval, 7);
  EXPECT_EQ(fenra_clean_asq(hw()), 31);
  EXPECT_EQ(seen.size(), 1u) << "a reclaimed entry's callback runs once";

  // A zero cookie leaves the descriptor's own cookie words alone; a flag
  // both cleared and set ends up set.
  fenra_asq_cmd_details no_cookie = {};
  no_cookie.flags_dis = 0x0400;
  no_cookie.flags_ena = 0x0400;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DEBUG_WRITE_REG);
  desc.cookie_high = 0xAABB;
  desc.cookie_low = 0xCCDD;
  ASSERT_EQ(fenra_aq_send_command(hw(), &desc, nullptr, 0, &no_cookie), FENRA_SUCCESS);
  const auto sent = TakeLog();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].desc.Get32(8), 0xAABBu);
  EXPECT_EQ(sent[0].desc.Get32(12), 0xCCDDu);
  EXPECT_EQ(sent[0].desc.flags(), 0x2400);
}

// Disable turns both queues off in the hardware; resume rewinds and
// reprograms them, and the queue works again.
TEST_F(FenraAqTest, DisableAndResume) {
  StartMachine();
  InitQueues();
  ASSERT_EQ(SendDebugWrite(kScratch, 1), FENRA_SUCCESS);
  const u64 start = NowNs();
  fenra_adminq_disable(hw());
  EXPECT_GE(NowNs() - start, 2 * kMs);
  EXPECT_EQ(Reg(0x80200), 0u);
  EXPECT_EQ(Reg(0x80280), 0u);
  EXPECT_FALSE(fenra_check_asq_alive(hw()));
  fenra_resume_aq(hw());
  EXPECT_EQ(hw()->aq.asq.next_to_use, 0);
  EXPECT_EQ(hw()->aq.arq.next_to_clean, 0);
  EXPECT_TRUE(fenra_check_asq_alive(hw()));
  EXPECT_EQ(Reg(0x80480), 31u);
  EXPECT_EQ(SendDebugWrite(kScratch, 9), FENRA_SUCCESS);
  EXPECT_EQ(Reg(kScratch), 9u);
}

// ---- Events ----

class FenraAqEventTest : public FenraAqTest {
 protected:
  void Post(u16 opcode, std::vector<u8> message, u16 flags = 0, bool full_length = false) {
    sim::aq::Event event;
    event.desc.set_opcode(opcode);
    event.desc.set_flags(flags);
    event.desc.set_retval(static_cast<u16>(opcode & 0xFF));
    event.message = std::move(message);
    event.report_full_length = full_length;
    firmware().PostEvent(0, sim::fenra::kPfSet, std::move(event));
  }
  fenra_status Take(fenra_arq_event_info& e, u16* pending) {
    return fenra_clean_arq_element(hw(), &e, pending);
  }
};

TEST_F(FenraAqEventTest, NoneThenThreePending) {
  StartMachine();
  fenra_arq_event_info e = {};
  u16 pending = 99;
  EXPECT_EQ(Take(e, &pending), FENRA_ERR_QUEUE_EMPTY);
  EXPECT_EQ(pending, 99) << "no pending count without a queue";
  InitQueues();
  u8 buffer[64] = {};
  e.msg_buf = buffer;
  e.buf_len = sizeof(buffer);
  EXPECT_EQ(Take(e, &pending), FENRA_ERR_ADMIN_QUEUE_NO_WORK);
  EXPECT_EQ(pending, 0);
  // Only the head's low ten bits count.
  model().faults().Set("aq.arq_head_high_bits", 0xFFFFFC00);
  EXPECT_EQ(Take(e, &pending), FENRA_ERR_ADMIN_QUEUE_NO_WORK);
  Post(0x0703, {1, 2, 3});
  Post(0x0704, {4});
  Post(0x0705, {});
  EXPECT_EQ(Take(e, &pending), FENRA_SUCCESS);
  EXPECT_EQ(e.desc.opcode, 0x0703);
  EXPECT_EQ(e.msg_len, 3);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(pending, 2);
  EXPECT_EQ(hw()->aq.arq_last_status, 0x03);
  EXPECT_EQ(Take(e, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(e.desc.opcode, 0x0704);
  EXPECT_EQ(Take(e, &pending), FENRA_SUCCESS);
  EXPECT_EQ(e.msg_len, 0);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(Take(e, &pending), FENRA_ERR_ADMIN_QUEUE_NO_WORK);
}

// An error event is delivered with -53 and its buffer re-posted; more
// events than the ring holds wrap through the re-posted entries.
TEST_F(FenraAqEventTest, ErrorEventIsDeliveredAndRepostedAcrossTheWrap) {
  StartMachine();
  InitQueues();
  u8 buffer[16] = {};
  fenra_arq_event_info e = {};
  e.msg_buf = buffer;
  e.buf_len = sizeof(buffer);
  Post(0x0701, {9}, FENRA_AQ_FLAG_ERR);
  EXPECT_EQ(Take(e, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(e.desc.opcode, 0x0701);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(Reg(0x80480), 0u) << "the entry handed back";
  for (int i = 0; i < 40; i++) {
    Post(static_cast<u16>(0x0800 + i), {static_cast<u8>(i)});
    ASSERT_EQ(Take(e, nullptr), FENRA_SUCCESS) << i;
    EXPECT_EQ(e.desc.opcode, 0x0800 + i);
    EXPECT_EQ(buffer[0], i);
    EXPECT_EQ(e.desc.datalen, 1);
  }
  EXPECT_EQ(firmware().PendingEvents(0, sim::fenra::kPfSet), 0u);
}

// A long event into a short buffer copies what the buffer holds; a length
// the firmware reports beyond the receive buffer size copies no more than
// that buffer held.
TEST_F(FenraAqEventTest, LongEventsAreCut) {
  StartMachine();
  hw()->aq.arq_buf_size = 64;
  InitQueues();
  std::vector<u8> message(40);
  for (size_t i = 0; i < message.size(); i++) message[i] = static_cast<u8>(i + 1);
  u8 buffer[200];
  std::memset(buffer, 0xEE, sizeof(buffer));
  fenra_arq_event_info e = {};
  e.msg_buf = buffer;
  e.buf_len = 16;
  Post(0x0703, message);
  EXPECT_EQ(Take(e, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(e.msg_len, 16);
  EXPECT_EQ(buffer[15], 16);
  EXPECT_EQ(buffer[16], 0xEE);

  std::memset(buffer, 0xEE, sizeof(buffer));
  e.buf_len = sizeof(buffer);
  message.assign(100, 0x5A);
  Post(0x0703, message, 0, true);
  EXPECT_EQ(Take(e, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(e.desc.datalen, 100) << "the firmware's full length";
  EXPECT_EQ(e.msg_len, 64);
  EXPECT_EQ(buffer[63], 0x5A);
  EXPECT_EQ(buffer[64], 0xEE) << "nothing beyond the receive buffer";
}

// Resume after events were taken rewinds the receive side too: the
// firmware starts again at entry 0 and the next event is received.
TEST_F(FenraAqEventTest, ResumeRewindsTheReceiveQueue) {
  StartMachine();
  InitQueues();
  u8 buffer[16] = {};
  fenra_arq_event_info e = {};
  e.msg_buf = buffer;
  e.buf_len = sizeof(buffer);
  for (u8 i = 0; i < 3; i++) {
    Post(0x0703, {i});
    ASSERT_EQ(Take(e, nullptr), FENRA_SUCCESS);
  }
  ASSERT_EQ(hw()->aq.arq.next_to_clean, 3);
  fenra_adminq_disable(hw());
  fenra_resume_aq(hw());
  EXPECT_EQ(hw()->aq.arq.next_to_clean, 0);
  EXPECT_EQ(hw()->aq.arq.next_to_use, 0);
  Post(0x0704, {0x42});
  u16 pending = 99;
  EXPECT_EQ(Take(e, &pending), FENRA_SUCCESS);
  EXPECT_EQ(e.desc.opcode, 0x0704);
  EXPECT_EQ(buffer[0], 0x42);
  EXPECT_EQ(pending, 0);
}

// ---- Feature flags ----

TEST(FenraFeatureFlags, ByMacTypeAndApiVersion) {
  struct Case {
    fenra_mac_type mac;
    u16 major, minor;
    u64 flags;
  };
  const Case cases[] = {
      {FENRA_MAC_A, 1, 4, 0},
      {FENRA_MAC_A, 1, 5, 0x8},
      {FENRA_MAC_A, 1, 6, 0x8},
      {FENRA_MAC_A, 1, 7, 0x2 | 0x4 | 0x8 | 0x10},
      {FENRA_MAC_A, 1, 8, 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80},
      {FENRA_MAC_A, 1, 9, 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80},
      {FENRA_MAC_A, 2, 0, 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80},
      {FENRA_MAC_B, 1, 0, 0x1 | 0x8},
      {FENRA_MAC_B, 1, 6, 0x1 | 0x8 | 0x10},
      {FENRA_MAC_B, 1, 8, 0x1 | 0x8 | 0x10 | 0x20 | 0x80},
      {FENRA_MAC_B, 1, 9, 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80},
      {FENRA_MAC_B, 2, 0, 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80},
      {FENRA_MAC_A_VF, 1, 9, 0x8 | 0x20 | 0x40 | 0x80},
      {FENRA_MAC_GENERIC, 1, 7, 0x8},
  };
  for (const Case& c : cases) {
    fenra_hw hw = {};
    hw.mac_type = c.mac;
    hw.aq.api_maj_ver = c.major;
    hw.aq.api_min_ver = c.minor;
    hw.flags = 0xFFFF0000;
    fenra_set_hw_flags(&hw);
    EXPECT_EQ(hw.flags, c.flags) << c.mac << " " << c.major << "." << c.minor;
  }
}

TEST(FenraRegisterSets, ByMacTypeAndToolsFlag) {
  fenra_hw hw = {};
  hw.mac_type = FENRA_MAC_B_VF;
  hw.aq.tools_aq = 1;
  fenra_adminq_init_regs(&hw);
  EXPECT_EQ(hw.aq.asq.tail, 0x8400u) << "a virtual function ignores the Tools flag";
  EXPECT_EQ(hw.aq.arq.bal, 0x6C00u);
  hw.mac_type = FENRA_MAC_B;
  fenra_adminq_init_regs(&hw);
  EXPECT_EQ(hw.aq.asq.tail, 0x80440u);
  EXPECT_EQ(hw.aq.arq.head, 0x803C0u);
  hw.aq.tools_aq = 0;
  fenra_adminq_init_regs(&hw);
  EXPECT_EQ(hw.aq.asq.bah, 0x80100u);
  EXPECT_EQ(hw.aq.arq.len, 0x80280u);
}

// ---- Descriptor dump ----

// The dump prints full rows, then the rest as one row padded with zeros;
// a buffer shorter than a row is one padded row and nothing beyond it is
// read. Nothing is printed unless the record's mask meets the category.
TEST(FenraDescriptorDump, RowsAndShortBuffers) {
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  fenra_hw hw = {};
  hw.debug_mask = 0xFFFFFFFF;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, 0x0107);
  desc.datalen = 24;
  std::vector<u8> bytes(20);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<u8>(0xA0 + i);
  naltest::TakeDebugText();
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_COMMAND, &desc, bytes.data(), 20);
  std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("AQ CMD: opcode 0x0107, flags 0x2000, datalen 0x0018, retval 0x0000"),
            std::string::npos);
  EXPECT_NE(text.find("\t0x0000  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t0x0010  B0 B1 B2 B3 00 00 00 00 00 00 00 00 00 00 00 00\n"),
            std::string::npos);

  // Five bytes: one padded row (a heap buffer of exactly five bytes, so an
  // overread shows under the sanitizer).
  auto five = std::make_unique<u8[]>(5);
  for (int i = 0; i < 5; i++) five[i] = static_cast<u8>(i + 1);
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_COMMAND, &desc, five.get(), 5);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\t0x0000  01 02 03 04 05 00 00 00 00 00 00 00 00 00 00 00\n"),
            std::string::npos);
  EXPECT_EQ(text.find("0x0010"), std::string::npos);

  // Sixteen bytes: one full row.
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_COMMAND, &desc, bytes.data(), 16);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\t0x0000  A0 A1"), std::string::npos);
  EXPECT_EQ(text.find("0x0010  "), std::string::npos);

  // The descriptor lines only, without the buffer category.
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_DESCRIPTOR, &desc, bytes.data(), 20);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\taddr (h,l)"), std::string::npos);
  EXPECT_EQ(text.find("AQ CMD Buffer"), std::string::npos);
  // The record's mask gates the buffer rows as much as the category does.
  hw.debug_mask = FENRA_DEBUG_AQ_DESCRIPTOR;
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_COMMAND, &desc, bytes.data(), 20);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\taddr (h,l)"), std::string::npos);
  EXPECT_EQ(text.find("AQ CMD Buffer"), std::string::npos);
  hw.debug_mask = 0;
  fenra_debug_aq(&hw, FENRA_DEBUG_AQ_COMMAND, &desc, bytes.data(), 20);
  EXPECT_EQ(naltest::TakeDebugText().find("AQ CMD"), std::string::npos);
  NalSetDebugPrintMask(0);
}

}  // namespace fenra_aq_test
}  // namespace

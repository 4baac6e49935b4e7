// Harro sideband access, the alternate structure, the RSS table and key
// commands and the wrapping counters against the device model.
#include <gtest/gtest.h>

#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "sim/models/harro_common_fw.h"

namespace harro_common_sb_test {
namespace {

using harrofamily::HarroTest;
namespace hm = sim::harro;

// Each test calls Start() first, then drives the code through hw() and checks two sides: the
// returned status and outputs, and what the model recorded, read with TakeLog(), common() or
// regs().
class HarroCommonSb : public HarroTest {
 protected:
  // Brings up the admin queue and then the sideband queue. The log is emptied last, so a later
  // TakeLog() counts only the test's own commands. The return type has to stay void because the
  // ASSERT_ macros return from the enclosing function.
  void Start() {
    StartMachine();
    ASSERT_TRUE(started());
    InitAdminQueue();
    ASSERT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_SB), HARRO_SUCCESS);
    (void)TakeLog();
  }
  // The reference is to the model's own part, so a call such as SetAltResetNeeded() changes what
  // the running model answers next.
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  }
};

TEST_F(HarroCommonSb, SidebandWriteAndReadThroughTheSidebandQueue) {
  Start();
  harro_sbq_msg_input w = {0x03, HARRO_SBQ_MSG_OPCODE_WRITE, 0x1234, 0x00ABCDEF, 0x89ABCDEF};
  ASSERT_EQ(harro_sbq_rw_reg(hw(), &w), HARRO_SUCCESS);
  // The 48-bit address is the high word shifted left by 16 plus the low half: 0x00ABCDEF << 16 |
  // 0x1234 = 0x00ABCDEF1234.
  EXPECT_EQ(common().SidebandValue(0x03, 0x00ABCDEF1234ull), 0x89ABCDEFu);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].set, hm::kSetSideband);
  EXPECT_EQ(log[0].desc.opcode(), 0x0C00);
  EXPECT_EQ(log[0].desc.flags() & 0x2400, 0x0400) << "flags 0x0400 only, no 0x2000";
  EXPECT_EQ(log[0].desc.Get16(16), 16);
  // The first byte is the destination 0x03. From byte 6 on come the low address half, the high
  // address word and the data, each least significant byte first, so 0x1234 is sent as 0x34, 0x12.
  const std::vector<u8> sent = {0x03, 0,    1,    0x40, 0x0F, 0,    0x34, 0x12,
                                0xEF, 0xCD, 0xAB, 0,    0xEF, 0xCD, 0xAB, 0x89};
  EXPECT_EQ(log[0].buffer, sent);

  harro_sbq_msg_input r = {0x03, HARRO_SBQ_MSG_OPCODE_READ, 0x1234, 0x00ABCDEF, 0};
  ASSERT_EQ(harro_sbq_send_msg(hw(), &r, false), HARRO_SUCCESS);
  EXPECT_EQ(r.data, 0x89ABCDEFu) << "completion bytes 4-7";
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  // A read carries no data word, so the message is 16 - 4 = 12 bytes, and both the length in the
  // descriptor and the buffer shrink with it.
  EXPECT_EQ(log[0].desc.Get16(16), 12);
  EXPECT_EQ(log[0].buffer.size(), 12u);

  // A failed read leaves the request's data as it was.
  harro_sbq_msg_input bad = {0x07, HARRO_SBQ_MSG_OPCODE_READ, 0, 0, 0xDEADBEEF};
  EXPECT_EQ(harro_sbq_rw_reg(hw(), &bad), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(bad.data, 0xDEADBEEFu);
}

TEST_F(HarroCommonSb, AlternateStructureReadWriteFinish) {
  Start();
  ASSERT_EQ(harro_aq_alternate_write(hw(), 7, 0x1111, 9, 0x2222), HARRO_SUCCESS);
  // HARRO_ALT_ADDR_NONE as the second address turns the command into a single write; 0x4444 then
  // belongs to no address.
  ASSERT_EQ(harro_aq_alternate_write(hw(), 8, 0x3333, HARRO_ALT_ADDR_NONE, 0x4444), HARRO_SUCCESS);
  EXPECT_EQ(common().AltValue(8), 0x3333u);
  u32 v0 = 0, v1 = 0xAAAA;
  // A null second output returns only the first value.
  ASSERT_EQ(harro_aq_alternate_read(hw(), 9, &v0, 7, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(v0, 0x2222u);
  // The addresses are now in the opposite order to the read above. Each output follows its own
  // address argument: 7 gives 0x1111 and 9 gives 0x2222.
  ASSERT_EQ(harro_aq_alternate_read(hw(), 7, &v0, 9, &v1), HARRO_SUCCESS);
  EXPECT_EQ(v0, 0x1111u);
  EXPECT_EQ(v1, 0x2222u);
  (void)TakeLog();
  // Only the second output may be null. A null first output is refused before any command is sent,
  // which the empty log shows.
  EXPECT_EQ(harro_aq_alternate_read(hw(), 7, nullptr, 9, &v1), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  // A refused read leaves the outputs alone.
  v0 = 5;
  EXPECT_EQ(harro_aq_alternate_read(hw(), 4096, &v0, HARRO_ALT_ADDR_NONE, nullptr),
            HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(v0, 5u);

  // Starts at 7, neither 0 nor 1, so both checks below prove that the call wrote the output.
  u8 reset_needed = 7;
  EXPECT_EQ(harro_aq_alternate_finish(hw(), 1, nullptr), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_aq_alternate_finish(hw(), 1, &reset_needed), HARRO_SUCCESS);
  EXPECT_EQ(reset_needed, 0);
  common().SetAltResetNeeded(true);
  ASSERT_EQ(harro_aq_alternate_finish(hw(), 1, &reset_needed), HARRO_SUCCESS);
  EXPECT_EQ(reset_needed, 1);
  ASSERT_EQ(harro_aq_alternate_reset(hw()), HARRO_SUCCESS);
  // Address 7 held 0x1111 until the reset, so a zero here shows that the reset cleared it.
  EXPECT_EQ(common().AltValue(7), 0u);
}

TEST_F(HarroCommonSb, RssLookupTableSizeCodes) {
  Start();
  struct Case {
    const char* name;
    u8 type;
    u16 size;
    u8 global_index;
    bool set;
    harro_status status;
    u16 flags;  // descriptor bytes 18-19 as sent
  };
  // In the expected flags the table type sits in the lowest two bits, the size code starts at bit
  // 2 (128 is 0, 512 is 1, 2048 is 2) and the global index at bit 4. For global 512 with index 3
  // that is 0x02 | 0x04 | 0x30 = 0x36. Refused rows carry 0, which is not compared.
  const Case cases[] = {
      {"PF 2048 set", HARRO_LUT_PF, 2048, 0, true, HARRO_SUCCESS, 0x0009},
      {"PF 512 set", HARRO_LUT_PF, 512, 0, true, HARRO_SUCCESS, 0x0005},
      {"PF 128 set", HARRO_LUT_PF, 128, 0, true, HARRO_SUCCESS, 0x0001},
      {"global 512 index 3", HARRO_LUT_GLOBAL, 512, 3, true, HARRO_SUCCESS, 0x0036},
      {"global 2048", HARRO_LUT_GLOBAL, 2048, 0, true, HARRO_ERR_INVALID_PARAMETER, 0},
      {"PF 100", HARRO_LUT_PF, 100, 0, true, HARRO_ERR_INVALID_PARAMETER, 0},
      {"VSI 64 set: no size code", HARRO_LUT_VSI, 64, 0, true, HARRO_SUCCESS, 0x0000},
      {"PF 2048 get: no size code", HARRO_LUT_PF, 2048, 0, false, HARRO_SUCCESS, 0x0001},
      {"type 3", 3, 128, 0, true, HARRO_ERR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> lut(c.size, 0x5A);
    (void)TakeLog();
    EXPECT_EQ(harro_aq_rss_lut(hw(), 0x1F3, c.type, lut.data(), c.size, c.global_index, c.set),
              c.status);
    const std::vector<sim::aq::LoggedCommand> log = TakeLog();
    // Bad arguments are refused before anything is sent, so there is no log entry to inspect for
    // these rows.
    if (c.status != HARRO_SUCCESS) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), c.set ? 0x0B03 : 0x0B05);
    // The VSI number goes out with bit 15 set: 0x8000 | 0x1F3 = 0x81F3.
    EXPECT_EQ(log[0].desc.Get16(16), 0x81F3);
    EXPECT_EQ(log[0].desc.Get16(18), c.flags);
    // Only a set passes table bytes to the firmware, so only a set carries the RD flag.
    EXPECT_EQ((log[0].desc.flags() & HARRO_AQ_FLAG_RD) != 0, c.set);
  }
  // The PF table comes back as set.
  std::vector<u8> pf(2048);
  for (u32 i = 0; i < pf.size(); i++) pf[i] = static_cast<u8>(i % 64);
  ASSERT_EQ(harro_aq_rss_lut(hw(), 0, HARRO_LUT_PF, pf.data(), 2048, 0, true), HARRO_SUCCESS);
  // Starts zeroed, so it can match the pattern only if the get filled it.
  std::vector<u8> got(2048);
  ASSERT_EQ(harro_aq_rss_lut(hw(), 0, HARRO_LUT_PF, got.data(), 2048, 0, false), HARRO_SUCCESS);
  EXPECT_EQ(got, pf);
}

TEST_F(HarroCommonSb, RssKeyRoundTrip) {
  Start();
  harro_aqc_get_set_rss_keys key;
  for (u32 i = 0; i < sizeof(key); i++) reinterpret_cast<u8*>(&key)[i] = static_cast<u8>(i * 3);
  ASSERT_EQ(harro_aq_rss_key(hw(), 0x7FF, &key, true), HARRO_SUCCESS);
  EXPECT_EQ(TakeLog().at(0).desc.Get16(16), 0x83FF) << "VSI & 0x3FF with the valid bit";
  harro_aqc_get_set_rss_keys back = {};
  // The set above masked 0x7FF down to 0x3FF, so this get addresses the same VSI and must return
  // the same key.
  ASSERT_EQ(harro_aq_rss_key(hw(), 0x3FF, &back, false), HARRO_SUCCESS);
  EXPECT_EQ(std::memcmp(&key, &back, sizeof(key)), 0);
}

TEST_F(HarroCommonSb, WrappingCounters) {
  Start();
  sim::RegisterFile& r = regs();
  struct Case {
    const char* name;
    bool wide;
    u64 first, second;
    // The expected increase is the second reading minus the first, modulo the counter's width. For
    // the 40-bit wrap, 16 - (2^40 - 16) modulo 2^40 is 32.
    u64 added;
  };
  const Case cases[] = {
      {"40-bit wrap", true, (u64{1} << 40) - 16, 16, 32},
      {"40-bit forward", true, 0x20, 0x1000000020ull, 0x1000000000ull},
      {"40-bit high bits ignored", true, 5, (u64{0xFF} << 40) | 9, 4},
      {"32-bit wrap", false, 0xFFFFFFF0u, 0x10, 0x20},
      {"32-bit same", false, 42, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 reg = c.wide ? hm::kStat40 : hm::kStat32;
    // A wide counter spans two registers, the low word at reg and the high word at reg + 4. The
    // full upper word is written, so bits above 40 do reach the register in the row that expects
    // them to be ignored.
    auto put = [&](u64 v) {
      r.Poke(reg, static_cast<u32>(v));
      if (c.wide) r.Poke(reg + 4, static_cast<u32>(v >> 32));
    };
    // The total starts at 1000 rather than 0, which tells adding to it apart from overwriting it.
    u64 prev = 0, stat = 1000;
    put(c.first);
    if (c.wide) {
      harro_extend_counter40(hw(), reg, false, &prev, &stat);
    } else {
      harro_extend_counter32(hw(), reg, false, &prev, &stat);
    }
    EXPECT_EQ(stat, 1000u) << "not loaded: only the reading is kept";
    put(c.second);
    if (c.wide) {
      harro_extend_counter40(hw(), reg, true, &prev, &stat);
    } else {
      harro_extend_counter32(hw(), reg, true, &prev, &stat);
    }
    EXPECT_EQ(stat, 1000u + c.added);
    // The reading is kept cut to 40 bits, ready for the next difference: (0xFF << 40) | 9 is
    // stored as 9.
    EXPECT_EQ(prev, c.wide ? c.second & ((u64{1} << 40) - 1) : c.second);
  }
}

}  // namespace
}  // namespace harro_common_sb_test

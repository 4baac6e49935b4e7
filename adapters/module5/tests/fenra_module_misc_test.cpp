// The Fenra module's small operations and its switch and RSS services on a
// Fenra adapter opened through the library's real open on the model:
// wake-up filters and status, FCoE filtering, the part-number string, the
// firmware's recovery state and version, the register-access probe, the
// fixed answers, the switch configuration the open reads and the RSS
// set-up through registers (FenraA) and the admin queue (FenraB).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fenra_family.h"
#include "fenra_i_aq.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/fenra_platform.h"
#include "sim/models/fenra_switch.h"

namespace {
namespace fenra_module_misc_test {

constexpr u32 kOwnAq = 0x10000000;
constexpr u32 kNvm = 0x20000000;
constexpr u64 kMs = 1000000;
const u16 kFenraA = fenrafamily::kBoards[0].device_id;
const u16 kFenraB = fenrafamily::kBoards[2].device_id;

class FenraModuleMiscTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void OpenBoard(u32 flags, nlohmann::json params = nlohmann::json::object(), u32 fn = 0) {
    if (!params.contains("device_id")) params["device_id"] = kFenraA;
    // The model's numbers are unsigned.
    for (auto& [key, value] : params.items()) {
      if (value.is_number_integer()) value = value.template get<uint64_t>();
    }
    StartMachine(params);
    ASSERT_EQ(Open(flags, fn), NAL_SUCCESS);
    TakeLog();
  }
  NAL_FENRA_ADAPTER_INTERFACE& rec() { return *_NalFenraGetAdapterInterface(handle()); }
  sim::RegisterFile& file(unsigned fn) { return model().registers(fn); }
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
};

// ---- Wake-up ----

TEST_F(FenraModuleMiscTest, WakeUpFiltersOfThisPf) {
  OpenBoard(kOwnAq, {{"functions", 2}}, 1);
  struct Case {
    u32 filters, selection;
  };
  for (const Case& c : {Case{0xF00FF, 11}, Case{5, 1}, Case{2, 2}, Case{1, 1}}) {
    ASSERT_EQ(NalSetWakeUpFilters(handle(), c.filters), NAL_SUCCESS);
    EXPECT_EQ(file(1).Peek(0x6B404), c.selection) << std::hex << c.filters;
  }
  EXPECT_EQ(file(1).Peek(0xB8084) & 1, 1u);
  EXPECT_EQ(file(1).Peek(0x6B204) & 0x20, 0x20u);
  EXPECT_EQ(file(1).Peek(0x6C800) & 1, 1u);
  EXPECT_EQ(file(1).Peek(0x6B400), 0u) << "PF 0's register is not this PF's";
}

TEST_F(FenraModuleMiscTest, WakeUpStatusReasonsAndClear) {
  OpenBoard(kOwnAq);
  struct Case {
    u32 status, before, after;
  };
  const Case cases[] = {{0x5, 0x10, 0x11}, {0x6, 0, 2}, {0x7, 0, 3}, {0x3, 0x10, 0x10}};
  for (const Case& c : cases) {
    regs().Poke(0x6B600, c.status);
    u32 reasons = c.before;
    EXPECT_EQ(NalGetWakeUpStatus(handle(), &reasons), NAL_SUCCESS) << c.status;
    EXPECT_EQ(reasons, c.after) << c.status;
  }
  EXPECT_EQ(_NalFenraGetWakeUpStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
  regs().Poke(0x6B600, 0x7);
  ASSERT_EQ(NalClearWakeUpStatus(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x6B600), 0u);
}

// ---- FCoE ----

TEST_F(FenraModuleMiscTest, FcoeFilteringOnAndOff) {
  OpenBoard(kOwnAq, {{"functions", 2}}, 1);
  ASSERT_EQ(rec().MainVsi.vsi_number, 1);
  ASSERT_EQ(NalEnableRxFcoeFiltering(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(file(1).Peek(0x1C0AC0) & 0x40000, 0u);
  EXPECT_EQ(file(1).Peek(0x245980) & 0x30, 0x30u);
  EXPECT_EQ(file(1).Peek(0x269BA4), 0u);
  EXPECT_EQ(file(1).Peek(0x245700), 0u);
  EXPECT_EQ(file(1).Peek(0x206004), 0x800u) << "the main VSI's register";

  EXPECT_EQ(NalEnableRxFcoeFiltering(handle(), FALSE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(file(1).Peek(0x245980) & 0x30, 0u);
  EXPECT_EQ(file(1).Peek(0x206004), 0x800u) << "disabling clears only the hash types";
}

// Without a main VSI there is no per-VSI register to set: refused, and
// nothing written.
TEST_F(FenraModuleMiscTest, FcoeWithoutAMainVsiIsRefused) {
  OpenBoard(kOwnAq);
  rec().MainVsi.seid = 0;
  EXPECT_EQ(NalEnableRxFcoeFiltering(handle(), TRUE), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(regs().Peek(0x1C0AC0) & 0x40000, 0u);
  EXPECT_EQ(regs().Peek(0x269BA4), 0x4u);
}

// A main VSI whose number is past the per-VSI registers: refused, and
// nothing written (its register would lie beyond the array).
TEST_F(FenraModuleMiscTest, FcoeWithAVsiNumberPastTheRegistersIsRefused) {
  OpenBoard(kOwnAq);
  ASSERT_NE(rec().MainVsi.seid, 0);
  for (u16 number : {u16{384}, u16{0xFFFF}}) {
    rec().MainVsi.vsi_number = number;
    EXPECT_EQ(NalEnableRxFcoeFiltering(handle(), TRUE), NAL_CONFIGURATION_FAILED) << number;
    EXPECT_EQ(regs().Peek(0x1C0AC0) & 0x40000, 0u) << number;
  }
}

// ---- Part number, recovery state, firmware version, probe ----

TEST_F(FenraModuleMiscTest, PartNumberUnderNvmOwnership) {
  OpenBoard(kNvm);
  static int held = 0;
  held = 0;
  adapter()->NalInterface.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) {
    held++;
    return NAL_SUCCESS;
  };
  adapter()->NalInterface.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE) {
    held--;
    return NAL_SUCCESS;
  };
  u8 text[32] = {};
  u32 size = sizeof(text);
  ASSERT_EQ(NalReadPbaString(handle(), text, &size), NAL_SUCCESS);
  EXPECT_GT(std::strlen(reinterpret_cast<char*>(text)), 0u);
  EXPECT_EQ(held, 0) << "given back";

  adapter()->NalInterface.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) {
    return NAL_TIMEOUT_ERROR;
  };
  EXPECT_EQ(NalReadPbaString(handle(), text, &size), NAL_TIMEOUT_ERROR);
}

TEST_F(FenraModuleMiscTest, RecoveryModeFromTheFirmwareState) {
  OpenBoard(kOwnAq);
  struct Case {
    u32 code, mode;
  };
  const Case cases[] = {{0x0B, 1}, {0x30, 1}, {0x0C, 2}, {0x31, 2}, {0x32, 3},
                        {0x33, 4}, {0x00, 0}, {0x34, 0}, {0x0A, 0}};
  for (const Case& c : cases) {
    sim::fenra::PlatformOf(model()).SetFirmwareState(static_cast<uint8_t>(c.code));
    u32 mode = 99;
    ASSERT_EQ(NalGetFirmwareRecoveryMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, c.mode) << std::hex << c.code;
    EXPECT_EQ(_NalFenraIsFirmwareInRecoveryMode(handle()), c.mode != 0);
  }
}

// Without flash access the flash-module read is not installed: the version
// is the one the admin queue reported.
TEST_F(FenraModuleMiscTest, FirmwareVersionWithoutFlashAccess) {
  OpenBoard(kOwnAq, {{"fw_major", 7}, {"fw_minor", 2}});
  u32 version = 0;
  ASSERT_EQ(_NalFenraGetFirmwareVersionFromFlash(handle(), &version), NAL_SUCCESS);
  EXPECT_EQ(version, 0x00070002u);
}

TEST_F(FenraModuleMiscTest, RegisterAccessProbe) {
  OpenBoard(kOwnAq);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  EXPECT_EQ(_NalFenraTestRegisterAccess(handle()), NAL_SUCCESS);
  sim::RegisterFault fail;
  fail.fail = true;
  regs().InjectFault(NAL_FENRA_RESET_STATUS, fail);
  const u64 start = NowNs();
  EXPECT_EQ(_NalFenraTestRegisterAccess(handle()), NAL_REGISTERS_NOT_ACCESSIBLE);
  EXPECT_GE(NowNs() - start, 3850 * kMs) << "10 x i^2 ms before each of the 11 reads";
  regs().InjectFault(NAL_FENRA_RESET_STATUS, sim::RegisterFault{});
}

TEST_F(FenraModuleMiscTest, FixedAnswers) {
  OpenBoard(kOwnAq);
  EXPECT_EQ(NalGetMaxFilterCount(handle(), 1), 0u);
  EXPECT_EQ(NalConfigureBcn(handle(), 0, 0, 0x8808, TRUE), NAL_NOT_IMPLEMENTED);
  u32 count = 0;
  EXPECT_EQ(NalEnableMultiplePacketBuffers(handle(), TRUE, &count), NAL_NOT_IMPLEMENTED);
  BOOLEAN hot = FALSE;
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_NalFenraGetMsixVectorMask(handle()), 0xFFFFFFFFu);
  EXPECT_EQ(_NalFenraAcquirePhyFlashOwnershipStub(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraReleasePhyFlashOwnershipStub(handle()), NAL_SUCCESS);
}

// ---- Switch configuration ----

TEST_F(FenraModuleMiscTest, OpenReadsTheSwitchConfiguration) {
  OpenBoard(kOwnAq, {{"functions", 2}}, 1);
  EXPECT_EQ(rec().MacSeid, 3u);
  EXPECT_EQ(rec().PfSeid, 17u);
  EXPECT_EQ(rec().MainVsiSeid, 513u);
  EXPECT_EQ(rec().MainVsi.seid, 513);
  EXPECT_EQ(rec().MainVsi.uplink_seid, 3);
  EXPECT_EQ(rec().MainVsi.vsi_number, 1);
  EXPECT_EQ(rec().VebPresent, 0);
  ASSERT_NE(rec().SwitchConfiguration, nullptr);
  EXPECT_EQ(fenra_get_le16(static_cast<u8*>(rec().SwitchConfiguration)), 3);

  // A VEB: its seid and the PF seid known by then.
  u16 veb = 0;
  ASSERT_EQ(fenra_aq_add_veb(&rec().Hw, 3, 513, 1, false, &veb, false, nullptr), FENRA_SUCCESS);
  ASSERT_EQ(_NalFenraGetSwitchConfiguration(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().VebPresent, 1);
  EXPECT_EQ(rec().VebSeid, veb);
  EXPECT_EQ(rec().VebPfSeid, 17);
}

// A reported count beyond the 31 elements the answer buffer holds: the walk
// and the saved copy stop at the buffer's end.
TEST_F(FenraModuleMiscTest, ReportedCountIsBoundedByTheBuffer) {
  OpenBoard(kOwnAq);
  model().faults().Set("switch.reported_overrun", 200);
  ASSERT_EQ(_NalFenraGetSwitchConfiguration(handle()), NAL_SUCCESS);
  ASSERT_NE(rec().SwitchConfiguration, nullptr);
  EXPECT_EQ(fenra_get_le16(static_cast<u8*>(rec().SwitchConfiguration)), 31);
  EXPECT_EQ(rec().MainVsiSeid, 512u);
}

// An answer whose count claims more elements than the 512 bytes hold: the
// walk and the saved copy stop at the 31 there are.
TEST_F(FenraModuleMiscTest, ParsedCountIsBoundedByTheAnswer) {
  OpenBoard(kOwnAq);
  std::vector<u8> answer(NAL_FENRA_SWITCH_BUFFER, 0);
  fenra_put_le16(answer.data(), 40);
  fenra_put_le16(answer.data() + 2, 40);
  u8* last = answer.data() + NAL_FENRA_SWITCH_HEADER + NAL_FENRA_SWITCH_ELEMENT * 30;
  last[0] = 1;  // a MAC element
  fenra_put_le16(last + 2, 0x123);
  ASSERT_EQ(_NalFenraParseSwitchConfiguration(&rec(), answer.data()), NAL_SUCCESS);
  EXPECT_EQ(rec().MacSeid, 0x123u);
  ASSERT_NE(rec().SwitchConfiguration, nullptr);
  EXPECT_EQ(fenra_get_le16(static_cast<u8*>(rec().SwitchConfiguration)), 31);
}

TEST_F(FenraModuleMiscTest, SwitchConfigurationFailures) {
  OpenBoard(kOwnAq);
  // A failed VSI read: the seids are still stored.
  rec().MacSeid = 0;
  model().faults().Set("aq.answer", u64{0x0212} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalFenraGetSwitchConfiguration(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(rec().MacSeid, 2u);
  EXPECT_EQ(rec().MainVsiSeid, 512u);
  model().faults().Set("aq.answer", u64{0x0200} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalFenraGetSwitchConfiguration(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_NE(rec().SwitchConfiguration, nullptr) << "the last copy stays";
}

// ---- RSS ----

TEST_F(FenraModuleMiscTest, RssSpecsAndRedirectionEntries) {
  OpenBoard(kOwnAq);
  u32 queues = 0, size = 0;
  ASSERT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), NAL_SUCCESS);
  EXPECT_EQ(queues, 8u);
  EXPECT_EQ(size, 512u);
  regs().Poke(0x240080, 0x44332211);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 5), 0x22u) << "byte 1 of the second register";
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 512 + 7), 0x44u) << "modulo 512";

  rec().Hw.func_caps.rss = 0;
  queues = size = 77;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(queues, 77u);
  EXPECT_EQ(NalSetupRss(handle(), TRUE), NAL_NOT_IMPLEMENTED);
}

TEST_F(FenraModuleMiscTest, RssThroughRegistersOnFenraA) {
  OpenBoard(kOwnAq);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(regs().Peek(0x1C0AC0) & 0x10000, 0u) << "the 512-entry table";
  EXPECT_EQ(regs().Peek(0x244800), fenra_get_le32(kNalFenraRssKey));
  EXPECT_EQ(regs().Peek(0x244800 + 128 * 9), fenra_get_le32(kNalFenraRssKey + 36));
  EXPECT_EQ(regs().Peek(0x244800 + 128 * 10), 0u) << "zeros after the 40-byte key";
  for (u32 n : {0u, 1u, 127u}) {
    const u32 b = (4 * n) & 7;
    EXPECT_EQ(regs().Peek(0x240000 + 128 * n), b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24)
        << n;
  }
  EXPECT_EQ(regs().Peek(0x245900), 0x80000000u);
  EXPECT_EQ(regs().Peek(0x245980), 0x7A1Eu);
  const sim::fenra::VsiRecord vsi = sim::fenra::SwitchOf(model()).Vsi(512);
  const u16 mapping = static_cast<u16>(vsi.properties[62] | vsi.properties[63] << 8);
  EXPECT_EQ(mapping & 0x0FFF, 3u << 9) << "8 queues from queue 0";

  ASSERT_EQ(NalSetupRss(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x245900), 0u);
  EXPECT_EQ(regs().Peek(0x245980), 0u);
  EXPECT_EQ(regs().Peek(0x244800), fenra_get_le32(kNalFenraRssKey)) << "only the enables change";
}

// A table reported larger than the 512 entries of the registers is written
// up to them; the key registers that follow stay the key.
TEST_F(FenraModuleMiscTest, LargeReportedTableStopsAtTheRegisters) {
  OpenBoard(kOwnAq, {{"caps_rss_table_size", 2048}});
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x1C0AC0) & 0x10000, 0u);
  EXPECT_EQ(regs().Peek(0x244800), fenra_get_le32(kNalFenraRssKey));
  EXPECT_EQ(regs().Peek(0x244800 + 128 * 12), 0u);
}

TEST_F(FenraModuleMiscTest, RssThroughTheAdminQueueOnFenraB) {
  OpenBoard(kOwnAq, {{"device_id", kFenraB}});
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  bool key = false, lut = false;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() == 0x0B02) {
      key = true;
      ASSERT_GE(c.buffer.size(), 52u);
      EXPECT_EQ(std::memcmp(c.buffer.data(), kNalFenraRssKey, 40), 0);
    }
    if (c.desc.opcode() == 0x0B03) {
      lut = true;
      ASSERT_EQ(c.buffer.size(), 512u);
      EXPECT_EQ(c.buffer[9], 1);
    }
  }
  EXPECT_TRUE(key);
  EXPECT_TRUE(lut);
  EXPECT_EQ(regs().Peek(0x244800), 0u) << "no key registers on this path";
  // The PF table the firmware took is the one the redirection entries read.
  for (const u32 index : {0u, 5u, 9u, 511u}) {
    EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), index), index & 7) << index;
  }

  model().faults().Set("aq.answer", u64{0x0B03} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(NalSetupRss(handle(), TRUE), NAL_AQ_COMMAND_FAILED);
}

}  // namespace fenra_module_misc_test
}  // namespace

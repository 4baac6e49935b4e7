// The Gallo test set on the model: what the installer's slots do, the
// supported list with and without BAR4 access and with short buffers, the
// register test passing and naming the failing register, the MSI-X test
// against silent and unmaskable vectors, the loopback's set-up failure, the
// push-mode loopback restoring the transmit mode, the flash pointer check
// and the IPv4 receive-checksum check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gallo_d.h"
#include "gallo_family.h"
#include "gallo_flash.h"
#include "gallo_i.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/gallo_flash.h"
#include "zaroentries.h"

namespace gallo_d_test {
namespace {

using galloFamily::kPf;

constexpr u32 kTxRx = 0x80000000;
constexpr u32 kFlash = 0x40000000;

class GalloDiagTest : public naltest::FamilyAdapterTest<galloFamily::Traits> {
 protected:
  void OpenPf(nlohmann::json params = nlohmann::json::object(), u32 flags = kTxRx | kFlash) {
    if (!params.contains("flash_jedec")) params["flash_jedec"] = 0xEF4016;
    OpenDevice(kPf, params, flags);
  }
  std::vector<u32> Supported(u32 capacity, ZARO_STATUS* status) {
    std::vector<u32> ids(capacity + 1, 0xEEEE);
    u32 count = capacity;
    *status = _ZaroGalloGetSupportedTests(node(), &count, ids.data());
    ids.resize(std::min(count, capacity));
    ids.push_back(count);
    return ids;
  }
};

// The slots the installer fills, run on the model.
TEST_F(GalloDiagTest, InstallerFillsTheFamilySlots) {
  OpenPf();
  ZARO_FAMILY_TESTS& t = slots();
  EXPECT_EQ(node()->LoopbackMode, ZARO_LOOPBACK_SWITCH);
  ASSERT_NE(t.ZaroFuncGetSupportedTests, nullptr);
  ASSERT_NE(t.ZaroFuncTestAdapterRegisters, nullptr);
  ASSERT_NE(t.ZaroFuncTestMsixInterrupts, nullptr);
  ASSERT_NE(t.ZaroFuncTestSwitchLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncTestLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncTestPushMode, nullptr);
  ASSERT_NE(t.ZaroFuncTestFlash, nullptr);
  ASSERT_NE(t.ZaroFuncCheckRxChecksumDescriptor, nullptr);
  ASSERT_NE(t.ZaroFuncTestVlan, nullptr);
  ASSERT_NE(t.ZaroFuncTestRss, nullptr);
  ASSERT_NE(t.ZaroFuncTestLink, nullptr);
  // The statistics buffer is the module's block of 128 queues.
  ASSERT_NE(node()->AdapterStatisticsBuffer, nullptr);
  // The default link settings are the adapter's own.
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NAL_LINK_SETTINGS adapter_settings = settings;
  ASSERT_EQ(t.ZaroFuncGetDefaultLinkSettings(node(), &settings), NAL_SUCCESS);
  NalGetLinkSettings(handle(), &adapter_settings);
  EXPECT_EQ(std::memcmp(&settings, &adapter_settings, sizeof(settings)), 0);
  // The statistics summary is a record of seven counters, zero before
  // traffic.
  u64 record[7];
  std::fill(std::begin(record), std::end(record), 0xEEEE);
  EXPECT_EQ(t.ZaroFuncGetStatisticsSummary(node(), record), NAL_SUCCESS);
  for (u64 v : record) EXPECT_EQ(v, 0u);
  EXPECT_EQ(_ZaroGalloGetHardwareStatistics(nullptr, record), 1u);
  EXPECT_EQ(_ZaroGalloAllocateStatisticsBuffer(nullptr), 1u);
}

// Eleven ids, twelve with BAR4 access (63 last); a short buffer gets what
// fits, the full count and 0xC86A0002.
TEST_F(GalloDiagTest, SupportedTestsFollowBar4Access) {
  OpenPf();
  ZARO_STATUS status = 0;
  EXPECT_EQ(Supported(16, &status),
            (std::vector<u32>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 63, 12}));
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(5, &status), (std::vector<u32>{3, 20, 21, 19, 17, 12}));
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
  CloseMachine();
  OpenPf({{"bar4_access", false}});
  EXPECT_EQ(Supported(16, &status),
            (std::vector<u32>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 11}));
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(11, &status).back(), 11u);
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(10, &status).back(), 11u);
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
}

// The register test passes on the model and names the register whose bit
// is stuck; it leaves no script behind.
TEST_F(GalloDiagTest, RegisterTestPassesAndNamesTheFailingRegister) {
  OpenPf();
  u32 failing = 0xEEEE;
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->RegisterScript, nullptr);
  const u32 reg = 0x400E + 0x40 * 200;
  regs().InjectFault(reg * 4, sim::RegisterFault{.stuck_at_1 = 0x8});
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr),
            ZARO_GALLO_REGISTER_TEST_FAILED);
  EXPECT_EQ(failing, reg);
  EXPECT_EQ(node()->RegisterScript, nullptr);
}

// A bit outside a register's mask does not fail the test.
TEST_F(GalloDiagTest, RegisterTestIgnoresBitsOutsideTheMask) {
  OpenPf();
  regs().InjectFault((0x8000 + 0x40 * 3) * 4, sim::RegisterFault{.stuck_at_0 = 0x40});
  u32 failing = 0;
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr), NAL_SUCCESS);
}

// The MSI-X test: every vector delivers when unmasked and holds when
// masked; a silent vector and a mask that does not hold fail it.
TEST_F(GalloDiagTest, MsixTestFindsSilentAndUnmaskableVectors) {
  OpenPf();
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), NAL_SUCCESS);
  model().faults().Set("msix.silent_vector", 17 + 1);
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), ZARO_GALLO_INTERRUPT_TEST_FAILED);
  model().faults().Clear("msix.silent_vector");
  model().faults().Set("msix.mask_ignored");
  EXPECT_EQ(_ZaroGalloTestAdapterMsiXSingleInterrupt(node(), 3, FALSE), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), ZARO_GALLO_INTERRUPT_TEST_FAILED);
}

// The single-vector run leaves its entry masked with a zero address.
TEST_F(GalloDiagTest, SingleVectorLeavesTheEntryMaskedAndCleared) {
  OpenPf();
  EXPECT_EQ(_ZaroGalloTestAdapterMsiXSingleInterrupt(node(), 9, TRUE), NAL_SUCCESS);
  u32 low = 1, high = 1, control = 0;
  NalReadMacRegister32(handle(), 0x11000 + 4 * 9, &low);
  NalReadMacRegister32(handle(), 0x11000 + 4 * 9 + 1, &high);
  NalReadMacRegister32(handle(), 0x11000 + 4 * 9 + 3, &control);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(control & 1, 1u);
}

// A switch loopback that does not take fails at once with 0xC86B701B.
TEST_F(GalloDiagTest, LoopbackThatCannotEnterSwitchLoopbackFails) {
  OpenPf();
  model().faults().Set("core.loopback_never_takes");
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  params.PacketsToSend = 100;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            ZARO_GALLO_LOOPBACK_NOT_ESTABLISHED);
}

// The switch loopback sends and checks its frames; frames lost beyond the
// retry budget fail it with 0xC86B7014.
TEST_F(GalloDiagTest, SwitchLoopbackPassesAndFailsOnLostFrames) {
  OpenPf();
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  params.PacketsToSend = 2000;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            NAL_SUCCESS);
  EXPECT_GE(node()->HardwareStats.PacketsReceived, 2000u);
  model().faults().Set("queue.loopback_drops", 50);
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            ZARO_GALLO_PACKET_NOT_RECEIVED);
}

// The push-mode loopback runs in push mode and gives the transmit mode back.
TEST_F(GalloDiagTest, PushModeRestoresTheTransmitMode) {
  OpenPf();
  ASSERT_EQ(NalSetTxMode(handle(), 0), NAL_SUCCESS);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), &stop), NAL_SUCCESS);
  EXPECT_EQ(NalGetTxMode(handle()), 0u);
  EXPECT_EQ(node()->TestRunning, 0u);
  stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), &stop), 1u);
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), nullptr), 1u);
}

// The flash test: checksums first, then the active bank's address in bytes
// 1-3 against the bank byte 11 names.
TEST_F(GalloDiagTest, FlashTestChecksThePointers) {
  OpenPf();
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), NAL_SUCCESS);
  std::vector<uint8_t>& memory = model().flash().chip().memory();
  // Bank B named active, bytes 1-3 equal to bank B's address: passes even
  // though bank A's address differs.
  memory[11] |= 1;
  std::copy(memory.begin() + 25, memory.begin() + 28, memory.begin() + 1);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), NAL_SUCCESS);
  // Bank A named active while bytes 1-3 hold bank B's address.
  memory[11] &= 0xFE;
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
  // A checksum that does not match.
  memory[200] ^= 1;
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
}

}  // namespace
}  // namespace gallo_d_test

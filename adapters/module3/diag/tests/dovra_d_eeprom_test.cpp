// The Dovra NVM tests on simulated adapters: the EEPROM test with its write
// test, the shadow-RAM commit test and the DovraE NVM autoload check, each
// passing on a healthy model and failing with its status on a faulty one.
#include "dovra_d_fixture.h"

namespace dovradiag {
namespace {

constexpr u32 kPxeWord = 0x30;
// A node opened with NVM and flash access, as the agent opens one.
constexpr u32 kNvmFlags = NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;

// The operations-table slots of the opened adapter (stand-ins for the
// module's NVM operations where a test needs a failing one).
NAL_ADAPTER_INTERFACE& Ops(NAL_ADAPTER_HANDLE handle) {
  return _NalHandleToStructurePtr(handle)->NalInterface;
}

// An NVM image kind or EEC presence case and the EEPROM test's status.
struct EepromCase {
  const char* name;
  nlohmann::json params;
  ZARO_STATUS status;
};

const EepromCase kEepromCases[] = {
    {"Healthy", nlohmann::json::object(), NAL_SUCCESS},
    {"BadChecksum", {{"nvm_image", "bad-checksum"}}, ZARO_DOVRA_EEPROM_TEST_FAILED},
    {"Unconfigured", {{"nvm_image", "unconfigured"}}, ZARO_DOVRA_EEPROM_UNCONFIGURED},
    {"NvmNotPresent", {{"nvm_present", false}}, ZARO_DOVRA_EEPROM_TEST_FAILED},
};

class EepromTest : public DovraDiagTest,
                   public testing::WithParamInterface<std::tuple<Model, EepromCase>> {};

TEST_P(EepromTest, StatusFollowsTheImage) {
  const auto& [board, c] = GetParam();
  OpenDevice(board.device_id, c.params, kNvmFlags);
  ASSERT_NE(slots().ZaroFuncTestEeprom, nullptr);
  const u16 pxe = model().nvm().words()[kPxeWord];
  EXPECT_EQ(slots().ZaroFuncTestEeprom(node()), c.status);
  // The write test of a shadow RAM leaves the PXE word as it found it.
  EXPECT_EQ(model().nvm().words()[kPxeWord], pxe);
}

INSTANTIATE_TEST_SUITE_P(Models, EepromTest,
                         testing::Combine(testing::ValuesIn(kModels),
                                          testing::ValuesIn(kEepromCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

class EepromDetailTest : public DovraDiagTest {};

// The EEC presence bit may set a moment after the first read (the other
// port's autoload): 100 us later it passes, later than that it fails (time
// moving by the test's waits only, so the window does not take in the real
// time between the two reads).
TEST_F(EepromDetailTest, PresenceBitIsReadAgainAfter100Microseconds) {
  struct Case {
    uint64_t after_ns;
    ZARO_STATUS status;
  };
  for (const Case& c : {Case{100'000, NAL_SUCCESS}, Case{1'000'000, ZARO_DOVRA_EEPROM_TEST_FAILED}}) {
    OpenDevice(nalids::dovra::kCCopper[0], {}, kNvmFlags);
    model().SetNvmPresentAfterNs(c.after_ns);
    ZARO_STATUS status;
    {
      sim::WaitsOnlyScope waits_only;
      status = slots().ZaroFuncTestEeprom(node());
    }
    EXPECT_EQ(status, c.status) << c.after_ns;
    CloseNode();
  }
}

// The write test runs on a flash-backed shadow RAM only: the SPI EEPROM of
// DovraA is not written, DovraD's firmware gets the two PXE-word writes.
TEST_F(EepromDetailTest, WriteTestRunsOnShadowRamOnly) {
  OpenDevice(nalids::dovra::kACopper, {}, kNvmFlags);
  const u32 cycles = model().nvm_write_cycles();
  EXPECT_EQ(slots().ZaroFuncTestEeprom(node()), NAL_SUCCESS);
  EXPECT_EQ(model().nvm_write_cycles(), cycles);
  CloseNode();

  OpenDevice(nalids::dovra::kDBackplane, {}, kNvmFlags);
  EXPECT_EQ(slots().ZaroFuncTestEeprom(node()), NAL_SUCCESS);
  u32 pxe_writes = 0;
  for (const std::vector<uint8_t>& c : port().host_commands())
    pxe_writes += c.size() > 7 && c[0] == 0x33 && c[7] == 2 * kPxeWord;
  EXPECT_EQ(pxe_writes, 2u);
}

// A firmware section whose checksums do not hold fails the test as the
// software checksum does (the module's section check stands in here).
TEST_F(EepromDetailTest, BadFirmwareSectionFails) {
  OpenDevice(nalids::dovra::kCCopper[0], {}, kNvmFlags);
  Ops(handle()).UpdateEepromImageChecksum = [](NAL_ADAPTER_HANDLE, u16*, u32, BOOLEAN) {
    return static_cast<NAL_STATUS>(0xC86A2042);
  };
  EXPECT_EQ(slots().ZaroFuncTestEeprom(node()), ZARO_DOVRA_EEPROM_TEST_FAILED);
  Ops(handle()).UpdateEepromImageChecksum = [](NAL_ADAPTER_HANDLE, u16*, u32, BOOLEAN) {
    return static_cast<NAL_STATUS>(NAL_SUCCESS);
  };
  EXPECT_EQ(slots().ZaroFuncTestEeprom(node()), NAL_SUCCESS);
}

// The write test on the shadow RAM: a word that does not take fails, and a
// kept word that cannot be read is never written over.
u32 g_writes = 0;

TEST_F(EepromDetailTest, WriteTestFailsOnAWordThatDoesNotTake) {
  OpenDevice(nalids::dovra::kDBackplane, {}, kNvmFlags);
  EXPECT_EQ(_ZaroDovraTestEepromWrite(node()), NAL_SUCCESS);
  g_writes = 0;
  Ops(handle()).WriteShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16) {
    if (offset == kPxeWord) g_writes++;
    return static_cast<NAL_STATUS>(NAL_SUCCESS);
  };
  EXPECT_EQ(_ZaroDovraTestEepromWrite(node()), ZARO_DOVRA_EEPROM_TEST_FAILED);
  EXPECT_EQ(g_writes, 2u);  // the test value, then the kept value
}

TEST_F(EepromDetailTest, WriteTestNeverWritesAWordItCouldNotRead) {
  OpenDevice(nalids::dovra::kCCopper[0], {}, kNvmFlags);
  g_writes = 0;
  Ops(handle()).ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32, u16* value) {
    *value = 0;
    return static_cast<NAL_STATUS>(NAL_EEPROM_BAD_INDEX);
  };
  Ops(handle()).WriteShadowRam16 = [](NAL_ADAPTER_HANDLE, u32, u16) {
    g_writes++;
    return static_cast<NAL_STATUS>(NAL_SUCCESS);
  };
  EXPECT_EQ(_ZaroDovraTestEepromWrite(node()), ZARO_DOVRA_EEPROM_TEST_FAILED);
  EXPECT_EQ(g_writes, 0u);
}

// ---- Shadow RAM commit (DovraC and later) ----

const Model kShadowRamModels[] = {
    {"DovraC", nalids::dovra::kCCopper[0], NAL_DOVRAC},
    {"DovraD", nalids::dovra::kDBackplane, NAL_DOVRAD},
    {"DovraE", nalids::dovra::kEKr, NAL_DOVRAE},
    {"DovraF", nalids::dovra::kFKr, NAL_DOVRAF},
};

class ShadowRamTest : public DovraDiagTest, public testing::WithParamInterface<Model> {};

TEST_P(ShadowRamTest, CommitsTwiceAndComesBackToItsBank) {
  OpenDevice(GetParam().device_id, {}, kNvmFlags);
  ASSERT_NE(slots().ZaroFuncTestShadowRam, nullptr);
  const u32 commits = model().flash_commits();
  const u32 eec = dovra_mval(hw(), DOVRA_MV_EEC);
  const u64 bank = regs().Read(eec, 4) & (1u << 25);
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 49, nullptr, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(model().flash_commits(), commits + 2);
  EXPECT_EQ(regs().Read(eec, 4) & (1u << 25), bank);
}

TEST_P(ShadowRamTest, CommitThatNeverFinishesFails) {
  OpenDevice(GetParam().device_id, {}, kNvmFlags);
  model().faults().Set("flash.commit_never_done");
  EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), ZARO_DOVRA_FLASH_TEST_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Models, ShadowRamTest, testing::ValuesIn(kShadowRamModels), ModelName);

TEST_F(EepromDetailTest, DovraCPreviousCommitStillPendingFails) {
  OpenDevice(nalids::dovra::kCCopper[0], {}, kNvmFlags);
  model().faults().Set("flash.commit_never_done");
  model().StartForeignCommit();
  const u32 commits = model().flash_commits();
  EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), ZARO_DOVRA_FLASH_TEST_FAILED);
  EXPECT_EQ(model().flash_commits(), commits);
}

TEST_F(EepromDetailTest, InvalidFirmwareFailsBeforeCommitting) {
  OpenDevice(nalids::dovra::kDBackplane, {}, kNvmFlags);
  model().SetFwsm(0);
  const u32 commits = model().flash_commits();
  EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), ZARO_DOVRA_FLASH_TEST_FAILED);
  EXPECT_EQ(model().flash_commits(), commits);
}

// ---- NVM autoload (DovraE) ----

TEST_F(EepromDetailTest, AutoloadChecksFwsmAndTheFirmwareResetCount) {
  struct Case {
    uint32_t fwsm;
    uint32_t resets;
    ZARO_STATUS status;
  };
  const Case cases[] = {
      {0x8000, 1, NAL_SUCCESS},
      // Bits outside 0x0DF88040 do not count.
      {0xF207FFBF, 1, NAL_SUCCESS},
      {0x0000, 1, ZARO_DOVRA_REGISTER_TEST_FAILED},
      {0x8040, 1, ZARO_DOVRA_REGISTER_TEST_FAILED},
      {0x8000, 0, ZARO_DOVRA_REGISTER_TEST_FAILED},
      {0x8000, 2, ZARO_DOVRA_REGISTER_TEST_FAILED},
  };
  OpenDevice(nalids::dovra::kEKr, {}, kNvmFlags);
  ASSERT_NE(slots().ZaroFuncTestNvmAutoload, nullptr);
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 64, nullptr, nullptr, nullptr),
            NAL_SUCCESS);
  for (const Case& c : cases) {
    model().SetFwsm(c.fwsm);
    model().SetFirmwareResetCount(c.resets);
    EXPECT_EQ(slots().ZaroFuncTestNvmAutoload(node(), nullptr), c.status)
        << std::hex << c.fwsm << " " << c.resets;
  }
}

TEST_F(EepromDetailTest, AutoloadIsDovraEOnly) {
  OpenDevice(nalids::dovra::kDBackplane, {}, kNvmFlags);
  EXPECT_EQ(slots().ZaroFuncTestNvmAutoload, nullptr);
  EXPECT_EQ(_ZaroDovraVerifyNvmAutoload(node(), nullptr), ZARO_DOVRA_TEST_NOT_SUPPORTED);
}

}  // namespace
}  // namespace dovradiag

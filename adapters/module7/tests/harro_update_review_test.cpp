// Review tests of the module update and validation code, through the
// module's open and its operations table on the device model: the
// activation each single-module update asks for, the reset wait's CSR
// enable bit, and the branches the update tests left open.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_i.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_nvm.h"

namespace harro_update_review_test {
namespace {

namespace h = sim::harro;

class HarroUpdateReview : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  void Start(nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = nalids::harro::kHarroBC[0];
    StartMachine(params);
    ASSERT_TRUE(started());
    ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM | NAL_HARRO_INIT_FLASH), NAL_SUCCESS);
  }
  h::Nvm& nvm() { return h::NvmOf(model()); }
  harro_hw* hw() { return _NalHarroGetHw(handle()); }
};

// Each module's update activates that module with command value 2: the
// activation byte is 0x02 with the module's bit (3 NVM, 4 option ROM,
// 5 netlist).
TEST_F(HarroUpdateReview, SingleModuleUpdateActivatesItsModule) {
  struct Case {
    NAL_FLASH_MODULES module;
    u8 activation;
  };
  for (const Case& c : {Case{14, 0x0A}, Case{7, 0x12}, Case{13, 0x22}}) {
    SCOPED_TRACE(c.module);
    Start();
    std::vector<u8> data(0x1000, 0x5A);
    ASSERT_EQ(NalUpdateFlashModule(handle(), c.module, data.data(), static_cast<u32>(data.size())),
              NAL_SUCCESS);
    const h::NvmActivity activity = h::NvmActivityOf(model());
    EXPECT_EQ(activity.activations, 1u);
    EXPECT_EQ(activity.activate_flags, c.activation);
    CloseMachine();
  }
}

// With the Tools queue in CSR the reset is complete only once 0x82044 bit
// 0 is back; a CSR window that stays off times out (on the virtual clock).
TEST_F(HarroUpdateReview, ResetWaitNeedsTheCsrWindowBack) {
  Start();
  hw()->tools_aq_in_csr = 1;
  EXPECT_EQ(_NalHarroWaitForResetCompletion(handle()), NAL_SUCCESS);
  model().faults().Set("csr.disabled", 1);
  EXPECT_EQ(_NalHarroWaitForResetCompletion(handle()), NAL_ADAPTER_RESET_FAILED);
  hw()->tools_aq_in_csr = 0;
  EXPECT_EQ(_NalHarroWaitForResetCompletion(handle()), NAL_SUCCESS) << "the window not asked";
  model().faults().Set("csr.disabled", 0);
}

// Flag 0x100 applies the early-build workaround only for the whole early
// version text: another 1.7 firmware (API 1.7) writes with the default
// command value 6, the workaround's 0 never.
TEST_F(HarroUpdateReview, EarlyBuildCheckNeedsTheWholeVersionText) {
  Start({{"flash_size", 0x100000}});
  std::vector<u8> image = nvm().FlashBytes(0, 0x100000);
  model().firmware().ClearLog();
  const NAL_STATUS s =
      NalWriteSharedFlashImageEx(handle(), image.data(), 0x100000, 0x100 | 0x20000, nullptr);
  EXPECT_TRUE(s == NAL_SUCCESS || s == 0x086A2057u || s == 0x086A2058u) << std::hex << s;
  unsigned writes = 0;
  for (const auto& c : model().firmware().Log()) {
    if (c.desc.opcode() != 0x0703) continue;
    EXPECT_EQ(c.desc.Get8(19) & 0x06, 0x06);
    writes++;
  }
  EXPECT_GT(writes, 0u);
}

// A firmware that disabled the security-revision check (device capability
// 0x0080 bit 0) accepts an image whose NVM revision is below the device's;
// with the check on the same image is refused.
TEST_F(HarroUpdateReview, FirmwareThatDisabledTheRevisionCheckAcceptsALowerRevision) {
  Start();
  std::vector<u8> image = nvm().FlashBytes(0, nvm().flash_bytes());
  u32 at = 0, bytes = 0;
  ASSERT_TRUE(nvm().ModuleRange(0x42, &at, &bytes));
  ASSERT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  u32 revision = 0;
  std::memcpy(&revision, image.data() + at + 40, 4);
  ASSERT_GT(revision, 0u) << "the model's NVM module carries a revision";
  revision--;
  std::memcpy(image.data() + at + 40, &revision, 4);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), static_cast<u32>(image.size())),
            NAL_LOWER_SECURITY_REVISION);
  auto& caps = *dynamic_cast<h::CapsControl*>(model().FindPart("caps"));
  std::vector<h::CapElement> list = caps.List(true, 0);
  for (h::CapElement& e : list) {
    if (e.id == 0x0080) e.number |= 0x1;
  }
  caps.SetList(true, list);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  caps.SetList(true, {});
}

// With opt-in (firmware 2.1) a minimum-revision submodule of 4 words is
// too short: both the validation and the raise refuse it with 0xC86A2FFE.
TEST_F(HarroUpdateReview, MinimumRevisionSubmoduleOfFourWordsIsRefused) {
  Start({{"fw_major", 2}, {"fw_minor", 1}});
  h::NvmImage layout;
  for (h::PfaRecord& r : layout.pfa_records) {
    if (r.type == 0x130) r.value = {0x0000, 0x0001, 0x0000, 0x0001};
  }
  nvm().Configure(layout, nvm().flash_bytes());
  std::vector<u8> image = nvm().FlashBytes(0, nvm().flash_bytes());
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), static_cast<u32>(image.size())),
            NAL_MIN_SEC_REV_NOT_UPDATED);
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 1u << 14, 0), NAL_MIN_SEC_REV_NOT_UPDATED);
}

// The firmware's security answers are the return codes 24 to 28, both ends
// included; the codes beside them are failed loads.
TEST_F(HarroUpdateReview, FpxSecurityAnswersAreTheCodes24To28) {
  Start();
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  struct Case {
    uint64_t code;
    NAL_STATUS result;
  };
  for (const Case& c : {Case{24, NAL_FPX_SECURITY_ERROR}, Case{28, NAL_FPX_SECURITY_ERROR},
                        Case{23, NAL_FPX_NOT_LOADED}, Case{29, NAL_FPX_NOT_LOADED}}) {
    SCOPED_TRACE(c.code);
    model().faults().Set("fpx.security", c.code);
    EXPECT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), static_cast<u32>(pkg.size())),
              c.result);
  }
  model().faults().Set("fpx.security", 0);
}

// The read-back stops before a later buffer whose first section is
// metadata only (type bit 31): neither it nor the buffers after it are
// read back.
TEST_F(HarroUpdateReview, FpxReadBackStopsBeforeAMetadataOnlyBuffer) {
  Start();
  h::FpxPackageBuilder::Layout at;
  std::vector<uint8_t> pkg = h::DefaultFpxPackage()
                                 .NewBuffer()
                                 .Section(0x80000010, std::vector<uint8_t>(16, 0x11))
                                 .NewBuffer()
                                 .Section(0x00000010, std::vector<uint8_t>(16, 0x22))
                                 .Build(&at);
  ASSERT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), static_cast<u32>(pkg.size())),
            NAL_SUCCESS);
  model().firmware().ClearLog();
  std::vector<uint8_t> copy = pkg;
  ASSERT_EQ(_NalHarroReadFpxPackageSelected(handle(), copy.data(), static_cast<u32>(copy.size())),
            NAL_SUCCESS);
  unsigned uploads = 0;
  for (const auto& c : model().firmware().Log()) uploads += c.desc.opcode() == 0x0C41;
  ASSERT_GE(at.buffers.size(), 3u);
  EXPECT_GT(uploads, 0u);
  EXPECT_LE(uploads, at.buffers.size() - 2);
}

// The factory-settings pointer's bit 15 is not part of its 4 KB unit
// count: with a protected flash the marker is read through the admin
// queue at (pointer AND 0x7FFF) x 4096 + 4.
TEST_F(HarroUpdateReview, EomMarkerPointerWithoutBit15ThroughTheAdminQueue) {
  Start({{"flash_window", false}});
  nvm().SetWord(HARRO_SR_FACTORY_SETTINGS_PTR, 0x8100);
  const u8 marker[2] = {static_cast<u8>(HARRO_EOM_MARKER), static_cast<u8>(HARRO_EOM_MARKER >> 8)};
  nvm().WriteFlash(0x100 * 4096 + 4, marker);
  BOOLEAN done = FALSE;
  ASSERT_EQ(NalIsEomDone(handle(), &done), NAL_SUCCESS);
  EXPECT_EQ(done, TRUE);
}

// Without the device capability of the new update commands nothing is
// sent, whatever the flags ask.
TEST_F(HarroUpdateReview, PrepareUpdateWithoutTheCapabilitySendsNothing) {
  StartMachine({{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_TRUE(started());
  auto& caps = *dynamic_cast<h::CapsControl*>(model().FindPart("caps"));
  std::vector<h::CapElement> list = caps.List(true, 0);
  for (h::CapElement& e : list) {
    if (e.id == 0x0080) e.number &= ~0x8u;
  }
  caps.SetList(true, list);
  ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM | NAL_HARRO_INIT_FLASH), NAL_SUCCESS);
  std::vector<u8> data(64, 1), component(64, 2);
  NAL_PREPARE_UPDATE_INFO info = {};
  info.PackageData = data.data();
  info.PackageDataLength = 64;
  info.Component[0].Pass = 1;
  info.Component[0].Buffer = component.data();
  info.Component[0].Length = 64;
  u8 response = 0, code = 0;
  model().firmware().ClearLog();
  EXPECT_EQ(NalPrepareUpdate(handle(), &info, nullptr, &response, &code, 0, 0, 0x400000),
            NAL_SUCCESS);
  for (const auto& c : model().firmware().Log()) {
    EXPECT_NE(c.desc.opcode(), 0x070A);
    EXPECT_NE(c.desc.opcode(), 0x070B);
  }
  caps.SetList(true, {});
}

// An NVM module too short to hold the shadow-RAM words at byte 704 is
// refused before anything is read from it.
TEST_F(HarroUpdateReview, UpdateWorkaroundRefusesAModuleShorterThanItsPfaOffset) {
  Start();
  for (u32 size : {2u, 700u, 704u}) {
    SCOPED_TRACE(size);
    std::vector<u8> module(size, 0xFF);
    EXPECT_EQ(_NalHarroApplyUpdateWorkaround(handle(), module.data(), size), NAL_EEPROM_BAD_IMAGE);
  }
}

}  // namespace
}  // namespace harro_update_review_test

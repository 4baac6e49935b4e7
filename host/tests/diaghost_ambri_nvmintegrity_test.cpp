// The NVM integrity test (64) end to end on the default machine: the agent
// offers it only on the AmbriAD board whose flash holds its signed firmware
// and not on the AmbriZ, it passes there through diaghost, and it fails with
// the agent's message when the firmware image in the flash has one flipped
// bit, is signed by another key, or carries a key other than the built-in
// one. The image check itself is asked beside diaghost, so each flash is
// seen to fail the check it was made to fail.
#include <algorithm>
#include <memory>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "icl.h"
#include "module_builder.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/models/ambri_flash.h"

namespace {

using diaghostambri::DiagHostAmbriTest;
using diaghostambri::json;

constexpr sim::PciAddress kAmbriAdAt{0, 0, 0x0A, 0};
constexpr char kAmbriAd[] = "{5E7C0000-0000-0000-0A00-000000000000}";
constexpr NAL_FLASH_MODULES kFirmwareModule = 20;
// The flash is signed with icl/testdata/key1.pem, the AmbriAD MAC type's
// built-in key; key 2 is another of the project's test keys.
constexpr int kOtherKey = 2;

// What the image check answers for the firmware module.
struct Checks {
  NAL_STATUS manifest, key, signature;
};

class DiagHostNvmIntegrityTest : public DiagHostAmbriTest {
 protected:
  void InstallMachine() override {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildDefaultMachine();
    ad_ = machine->ModelAt<sim::AmbriDevice>(kAmbriAdAt);
    sim::Machine::Install(std::move(machine));
  }

  // The signed image in the flash's firmware area.
  std::vector<u8> Image() {
    const std::vector<u8>& chip = ad_->flash().memory();
    const auto at = chip.begin() + sim::ambri::kSignedFlashFirmwareAt;
    return std::vector<u8>(at, at + sim::ambri::SignedFirmwareSize());
  }
  void PutImage(const std::vector<u8>& image) {
    std::copy(image.begin(), image.end(),
              ad_->flash().memory().begin() + sim::ambri::kSignedFlashFirmwareAt);
  }

  // The three checks on the adapter, with the library opened for them alone.
  Checks Check() {
    Checks c = {1, 1, 1};
    EXPECT_EQ(NalInitializeOs(), NAL_SUCCESS);
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(0, 0, kAmbriAdAt.device, 0);
    NAL_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(NalInitializeAdapter(location, nullptr, &handle, 0x60000000), NAL_SUCCESS);
    ICL_ADAPTER_CONTEXT* icl = nullptr;
    if (handle && IclInitializeAdapterCtx(handle, TRUE, &icl) == ICL_SUCCESS) {
      c = {IclVerifyModuleManifest(icl, kFirmwareModule), IclVerifyPublicKey(icl, kFirmwareModule),
           IclVerifySignature(icl, kFirmwareModule)};
      IclReleaseAdapterCtx(icl);
    }
    if (handle) NalReleaseAdapter(handle);
    NalExitOs();
    return c;
  }

  bool Offers64(const char* adapter) {
    const std::vector<uint32_t> tests = Offered(adapter);
    return std::find(tests.begin(), tests.end(), 64u) != tests.end();
  }

  // Test 64 fails with the agent's failure entry.
  void ExpectTest64Fails() {
    EXPECT_EQ(Verdict(64, kAmbriAd), "refused");
    const json& entries = last_run()["result"]["entries"];
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["code"], "0x05000041");
    EXPECT_EQ(entries.back()["message"], "Failed");
  }

  sim::AmbriDevice* ad_ = nullptr;
};

TEST_F(DiagHostNvmIntegrityTest, OfferedOnlyOnTheSignedFlashAndPassesThere) {
  ASSERT_NE(ad_, nullptr);
  EXPECT_TRUE(Offers64(kAmbriAd));
  EXPECT_FALSE(Offers64(diaghostambri::kAdapter)) << "the AmbriZ has no signed modules";

  const Checks good = Check();
  EXPECT_EQ(good.manifest, ICL_SUCCESS);
  EXPECT_EQ(good.key, ICL_SUCCESS);
  EXPECT_EQ(good.signature, ICL_SUCCESS);
  EXPECT_EQ(Verdict(64, kAmbriAd), "passed");
  const json& entries = last_run()["result"]["entries"];
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back()["code"], "0x05000040");
}

TEST_F(DiagHostNvmIntegrityTest, FailsWithTheAgentsMessageOnEachBrokenImage) {
  ASSERT_NE(ad_, nullptr);
  const std::vector<u8> signed_image = Image();
  struct Case {
    const char* name;
    void (*make)(std::vector<u8>&);
    bool key_fails;  // else the signature fails
  } cases[] = {
      {"one flipped bit", [](std::vector<u8>& m) { m[2000] ^= 0x10; }, false},
      {"signed by another key", [](std::vector<u8>& m) { icl_test::Resign(m, false, kOtherKey); },
       false},
      {"another key in the header",
       [](std::vector<u8>& m) {
         const std::vector<u8> key = icl_test::PublicKeyBytes(kOtherKey);
         std::copy(key.begin(), key.end(), m.begin() + 128);
         icl_test::Resign(m, false, kOtherKey);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = signed_image;
    c.make(image);
    PutImage(image);
    const Checks seen = Check();
    EXPECT_EQ(seen.manifest, ICL_SUCCESS);
    EXPECT_EQ(seen.key, c.key_fails ? ICL_VERIFICATION_FAILED : ICL_SUCCESS);
    EXPECT_EQ(seen.signature, c.key_fails ? ICL_SUCCESS : ICL_VERIFICATION_FAILED);
    EXPECT_TRUE(Offers64(kAmbriAd)) << "the test runs and reports the broken image";
    ExpectTest64Fails();
  }
  PutImage(signed_image);
  EXPECT_EQ(Verdict(64, kAmbriAd), "passed");
}

}  // namespace

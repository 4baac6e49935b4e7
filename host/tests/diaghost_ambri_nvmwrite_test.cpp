// Whole-image writes on the default machine's AmbriZ end to end: a factory
// image written keeping the configuration leaves the adapter's MAC address
// and protected blocks in place and the agent's hardware tests pass through
// diaghost; an image without the configuration signatures written as is
// fails the EEPROM test.
#include <memory>
#include <vector>

#include "ambri_i.h"
#include "diaghost_ambri_fixture.h"
#include "nalapi.h"
#include "nallibrary.h"
#include "nalopen.h"

namespace {

using diaghostambri::DiagHostAmbriTest;
using diaghostambri::kAmbriAt;

class DiagHostAmbriNvmWriteTest : public DiagHostAmbriTest {
 protected:
  void InstallMachine() override {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildDefaultMachine();
    z_ = machine->ModelAt<sim::AmbriDevice>(kAmbriAt);
    sim::Machine::Install(std::move(machine));
  }
  std::vector<uint16_t>& nvm() { return z_->nvm().words(); }

  // Writes the image through the library opened for this write alone, so
  // diaghost then opens it afresh; the write's status.
  NAL_STATUS Write(std::vector<uint16_t> image, bool keep_config) {
    EXPECT_EQ(NalInitializeOs(), NAL_SUCCESS);
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(0, 0, kAmbriAt.device, 0);
    NAL_ADAPTER_HANDLE handle = nullptr;
    NAL_STATUS status =
        NalInitializeAdapter(location, nullptr, &handle, NAL_AMBRI_INIT_NVM_ACCESS);
    if (status == NAL_SUCCESS) {
      const u32 words = static_cast<u32>(image.size());
      status = keep_config ? NalWriteShadowRamImageKeepConfig(handle, image.data(), words, TRUE,
                                                              nullptr, 0xFFFFFFFF, nullptr, 0)
                           : NalWriteShadowRamImage(handle, image.data(), words, TRUE, nullptr);
      NalReleaseAdapter(handle);
    }
    NalExitOs();
    return status;
  }

  sim::AmbriDevice* z_ = nullptr;
};

TEST_F(DiagHostAmbriNvmWriteTest, AFactoryImageKeepingTheConfigurationPassesTheHardwareTests) {
  ASSERT_NE(z_, nullptr);
  const std::vector<uint16_t> before = nvm();
  // A factory image: another board's MAC address and configuration blocks
  // (words 0x30 to 0x36 and 0x38 to 0x3B), the same defaults elsewhere.
  std::vector<uint16_t> image = before;
  for (uint32_t at : {0u, 1u, 2u, 0x30u, 0x31u, 0x36u, 0x38u, 0x3Bu})
    image[at] = static_cast<uint16_t>(0xA500 + at);
  ASSERT_EQ(Write(image, true), NAL_SUCCESS);
  for (uint32_t at : {0u, 1u, 2u, 0x30u, 0x31u, 0x36u, 0x38u, 0x3Bu})
    EXPECT_EQ(nvm()[at], before[at]) << std::hex << at;
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u, 18u})
    EXPECT_EQ(Verdict(test), "passed") << "test " << test;
}

TEST_F(DiagHostAmbriNvmWriteTest, AnImageWithoutTheConfigurationSignaturesFailsTheEepromTest) {
  ASSERT_NE(z_, nullptr);
  EXPECT_EQ(Verdict(1), "passed");
  std::vector<uint16_t> image = nvm();
  for (uint32_t at : {0x0Au, 0x12u, 0x13u}) image[at] &= 0x3FFF;
  ASSERT_EQ(Write(image, false), NAL_SUCCESS);
  EXPECT_EQ(nvm()[0x0A] & 0xC000, 0);
  EXPECT_EQ(Verdict(1), "failed");
}

}  // namespace

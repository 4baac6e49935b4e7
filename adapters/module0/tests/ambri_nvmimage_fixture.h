// The test bed of the Ambri module's NVM image and identity operations: one
// Ambri adapter of a chosen group with an NVM image the test writes into
// the model, opened with NVM access.
#pragma once

#include <string>
#include <vector>

#include "ambri_module_fixture.h"
#include "ambri_nvm.h"
#include "nalapi_feat.h"
#include "nalotp.h"

namespace ambrimodule {

class AmbriNvmImageTest : public AmbriModuleTest {
 protected:
  // The group's adapter with an image of the model's size: words as given
  // over a background of 0xFFFF, the MAC address 02:7E:57:00:06:00 unless
  // the words name one.
  void OpenWithWords(ambr_mac_type type, const std::vector<std::pair<u32, u16>>& words,
                     nlohmann::json params = {}, u32 flags = NAL_AMBRI_INIT_NVM_ACCESS) {
    params["device_id"] = DeviceIdOf(type);
    StartMachine(params);
    std::vector<u16> image(model().nvm().words().size(), 0xFFFF);
    image[0] = 0x7E02;
    image[1] = 0x0057;
    image[2] = 0x0006;
    image[0x21] = 0;  // no port swap
    for (const auto& [at, value] : words) image.at(at) = value;
    model().LoadNvm(image);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  std::vector<u16>& nvm() { return model().nvm().words(); }
  u16 Word(u32 at) { return nvm().at(at); }
};

}  // namespace ambrimodule

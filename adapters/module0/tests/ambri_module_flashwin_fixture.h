// The test bed of the Ambri flash window tests: the module's test bed with
// a restart for tables of cases that each need their own machine.
#pragma once

#include "ambri_module_fixture.h"

namespace ambrimodule {

// Flash identification with the NVM set up (its words limit the size).
inline constexpr u32 kFlashInit = NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_NVM_ACCESS;

class AmbriFlashFixture : public AmbriModuleTest {
 protected:
  // A fresh machine for the next case of a table: the adapter opened for
  // the last case is released and the library stopped first.
  void Restart(const nlohmann::json& params) {
    if (handle() != nullptr) {
      NalReleaseAdapter(handle());
      NalExitOs();
    }
    StartMachine(params);
  }
  void Restart(u16 device_id) { Restart(nlohmann::json{{"device_id", device_id}}); }
};

}  // namespace ambrimodule

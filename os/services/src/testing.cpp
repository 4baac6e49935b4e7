// testing::ResetAll: every module of the stand-in back to its initial state.
#include "osl/testing.h"

#include "internal.h"
#include "pnp.h"

namespace osl::testing {

void ResetAll() {
  internal::ResetServices();  // unloads a running driver, which removes its device
  internal::ResetDevices();
  internal::ResetHandles();
  internal::ResetRegistry();
  internal::ResetSystem();
  internal::ResetSecurity();
  internal::ResetDeviceSetup();
  internal::ResetPnp();
  internal::ResetNetworkDriver();
  internal::ResetWmi();
}

}  // namespace osl::testing

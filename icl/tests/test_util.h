// Shared pieces of the image-check tests: a fake adapter with signed
// modules, and the library's debug output.
#pragma once

#include <string>

#include "fake_core.h"
#include "icl.h"
#include "module_builder.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/testing.h"

namespace icl_test {

// Switches every debug category on and drops what was printed so far.
inline void CaptureDebugOutput() {
  NalSetDebugPrintMask(0xFFFFFFFF);
  osl::testing::TakeDebuggerOutput();
}

inline std::string TakeDebugOutput() {
  return osl::testing::TakeDebuggerOutput();
}

// An adapter of NAL MAC type 68 (key entry 1) with two signed modules (7
// with a trailing header, 20 with a leading one) and an unsigned module 3.
inline FakeAdapter AdapterWithSignedModules() {
  FakeAdapter adapter;
  adapter.mac_type = 68;
  adapter.flash[7] = BuildModule(Spec(8192, true, 1, 7));
  adapter.flash[20] = BuildModule(Spec(4096, false, 1, 20));
  adapter.flash[3] = std::vector<u8>(2048, 0x33);
  adapter.signed_modules = {7, 20};
  return adapter;
}

}  // namespace icl_test

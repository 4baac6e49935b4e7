// The test bed of the Fenra test set: a simulated machine with one Fenra
// board of a chosen device ID and model parameters (faults included),
// opened as a diagnostics node through the library's real open (the
// installer fills its family test table). The model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "fenra_i.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/fenra.h"

namespace fenradiag {

// Init flags of a node opened for traffic (the admin queue runs); as the
// agent opens one for its hardware tests (traffic, NVM and flash access,
// the PF's own admin queue, the loopback set-up); and with NVM and flash
// access through the Tools AQ.
inline constexpr u32 kTxRx = 0x80000000;
inline constexpr u32 kNodeFlags = 0xFF000000;
inline constexpr u32 kToolsAqFlags = kTxRx | NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;

// A model fault switched on before the node opens; name null: none.
struct Fault {
  const char* name = nullptr;
  u64 value = 1;
};

class FenraDiagTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  // The board opened as the agent opens a node unless the flags say
  // otherwise, with the fault on.
  void OpenBoard(u16 device_id, nlohmann::json params = nlohmann::json::object(),
                 u32 init_flags = kNodeFlags, Fault fault = {},
                 const std::function<void()>& before_open = {}) {
    OpenDevice(device_id, std::move(params), init_flags, [&] {
      if (fault.name != nullptr) model().faults().Set(fault.name, fault.value);
      if (before_open) before_open();
    });
  }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  NAL_FENRA_ADAPTER_INTERFACE* record() { return _NalFenraGetAdapterInterface(handle()); }
  struct fenra_hw* hw() { return _NalFenraGetHw(handle()); }
  // A test of the dispatcher on the node.
  ZARO_STATUS Perform(u32 test_id, void* argument = nullptr, char* message = nullptr) {
    ZARO_EVENT stop = 0;
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, test_id, &stop, argument, message);
  }
};

}  // namespace fenradiag

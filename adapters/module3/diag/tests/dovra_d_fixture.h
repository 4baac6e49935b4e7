// The test bed of the Dovra test set: a simulated machine with one Dovra
// adapter of a chosen device ID and model parameters (faults included),
// opened as a diagnostics node through the library's real open (the
// installer fills its family test table). The model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "dovra_d.h"
#include "dovra_family.h"
#include "dovra_hw.h"
#include "dovra_i.h"
#include "family_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace dovradiag {

inline constexpr sim::PciAddress kAt = dovrafamily::Traits::kAt;

// Init flags of a node opened for traffic.
inline constexpr u32 kTxRx = 0x80000000;

using dovrafamily::kModels;
using dovrafamily::Model;
using dovrafamily::ModelName;

// A single PCI function unless the model parameters say otherwise.
class DovraDiagTest : public naltest::FamilyAdapterTest<dovrafamily::OneFunctionTraits> {
 protected:
  // Closes the node and the library; a test may open another node after.
  void CloseNode() { CloseMachine(); }

  struct dovra_hw* hw() {
    return _NalDovraGetHw(handle());
  }
  sim::dovra::Port& port(u32 index = 0) { return model().port(index); }
  sim::RegisterFile& regs(u32 index = 0) { return model().registers(index); }
  // The frames port 0 has sent since the last call.
  u64 SentFrames() {
    const u64 now = port().dma_counters().tx_frames;
    const u64 sent = now - sent_mark_;
    sent_mark_ = now;
    return sent;
  }

 private:
  u64 sent_mark_ = 0;
};

}  // namespace dovradiag

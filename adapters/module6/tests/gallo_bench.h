// A register bench for the Gallo hardware code: a PF and up to 64 VFs as
// adapter structures whose register slots reach one register space, with
// the PF/VF mailbox memory shared as the endpoint shares it (a VF's 0x20 to
// 0x2F are the PF's 0x18000 + 16 n to + 15) and the switch manager's half
// of the switch-manager mailbox played by a second record in the tests.
// Registers read as written unless a test gives a register a reader; VF
// registers of queues the VF does not own read all ones.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gallo_hw.h"
#include "naladapter.h"
#include "naldevids.h"
#include "nalos.h"

namespace gallo_bench {

struct Space {
  std::map<u32, u32> regs;
  std::map<u32, std::function<u32(u32)>> readers;  // register -> value from the stored one
  std::vector<std::pair<u32, u32>> writes;
  bool trace = false;

  u32 Read(u32 reg) {
    const auto stored = regs.count(reg) ? regs[reg] : 0u;
    const auto reader = readers.find(reg);
    return reader != readers.end() ? reader->second(stored) : stored;
  }
  void Write(u32 reg, u32 value) {
    regs[reg] = value;
    if (trace) writes.emplace_back(reg, value);
  }
};

// Which function an adapter structure stands for.
struct Function {
  Space* space = nullptr;
  int vf = -1;  // -1: the PF
  u32 vf_queues = 0;
  u32 vf_first_queue = 0;
};

inline std::map<NAL_ADAPTER_STRUCTURE*, Function>& Functions() {
  static std::map<NAL_ADAPTER_STRUCTURE*, Function> functions;
  return functions;
}

// A VF's register index in the PF's space, or ~0 when it reads all ones.
inline u32 VfToPf(const Function& f, u32 reg) {
  if (reg >= 0x20 && reg < 0x30) return gallo_reg::kMbxMem + 16u * f.vf + (reg - 0x20);
  if (reg == 0x10) return 0x100000u + f.vf;  // the VF's own control register
  if (reg < 0x40) return 0x200000u + 0x40u * f.vf + reg;
  const bool tx = reg >= gallo_reg::kTxBase && reg < gallo_reg::kTxBase + 0x40 * 256;
  const bool rx = reg >= gallo_reg::kRxBase && reg < gallo_reg::kRxBase + 0x40 * 256;
  if (tx || rx) {
    const u32 base = tx ? gallo_reg::kTxBase : gallo_reg::kRxBase;
    const u32 q = (reg - base) / 0x40;
    if (q >= f.vf_queues) return ~0u;
    return base + 0x40 * (f.vf_first_queue + q) + (reg - base) % 0x40;
  }
  return 0x300000u + 0x100000u * f.vf + reg;
}

inline NAL_STATUS BenchRead(NAL_ADAPTER_HANDLE handle, u32 reg, u32* value) {
  const Function& f = Functions().at(static_cast<NAL_ADAPTER_STRUCTURE*>(handle));
  if (f.vf >= 0) reg = VfToPf(f, reg);
  *value = reg == ~0u ? 0xFFFFFFFFu : f.space->Read(reg);
  return NAL_SUCCESS;
}

inline NAL_STATUS BenchWrite(NAL_ADAPTER_HANDLE handle, u32 reg, u32 value) {
  const Function& f = Functions().at(static_cast<NAL_ADAPTER_STRUCTURE*>(handle));
  if (f.vf >= 0) reg = VfToPf(f, reg);
  if (reg != ~0u) f.space->Write(reg, value);
  return NAL_SUCCESS;
}

// The bench: one register space, a PF record and VF records on it.
class Bench : public ::testing::Test {
 protected:
  Space space;

  void TearDown() override {
    for (auto* a : adapters_) {
      Functions().erase(a);
      _NalFreeAdapterStructure(a);
    }
    adapters_.clear();
  }

  NAL_ADAPTER_STRUCTURE* NewAdapter(Function f) {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = BenchRead;
    a->NalInterface.WriteMacRegister32 = BenchWrite;
    f.space = &space;
    Functions()[a] = f;
    adapters_.push_back(a);
    return a;
  }

  // A record as the module fills it, without its operations.
  std::unique_ptr<gallo_hw> NewRecord(u16 device_id, NAL_ADAPTER_STRUCTURE* a) {
    auto hw = std::make_unique<gallo_hw>();
    std::memset(hw.get(), 0, sizeof(gallo_hw));
    hw->back = a;
    hw->hw_addr = reinterpret_cast<u8*>(a);  // any non-null mapping
    hw->vendor_id = nalids::kVendorId;
    hw->device_id = device_id;
    return hw;
  }

  std::unique_ptr<gallo_hw> NewPf() {
    auto hw = NewRecord(nalids::gallo::kPfDeviceIds[0], NewAdapter({}));
    EXPECT_EQ(gallo_init_shared_code(hw.get()), GALLO_SUCCESS);
    hw->max_queues = 128;
    return hw;
  }

  std::unique_ptr<gallo_hw> NewVf(int vf, u32 first_queue, u32 queues) {
    Function f;
    f.vf = vf;
    f.vf_first_queue = first_queue;
    f.vf_queues = queues;
    auto hw = NewRecord(nalids::gallo::kVfDeviceId, NewAdapter(f));
    EXPECT_EQ(gallo_init_shared_code(hw.get()), GALLO_SUCCESS);
    return hw;
  }

 private:
  std::vector<NAL_ADAPTER_STRUCTURE*> adapters_;
};

}  // namespace gallo_bench

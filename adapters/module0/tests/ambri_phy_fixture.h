// The test bed of the Ambri PHY code: the Ambri adapter of the fixture with
// a PHY bus attached to its MDIC and I2CCMD registers, the record's PHY
// table filled with the generic operations and a PHY lock that counts.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ambr_phy.h"
#include "ambri_fixture.h"
#include "sim/models/ambri_phy.h"

namespace ambriphytest {

using sim::ambri::Phy;
using sim::ambri::PhyConfig;

// The PHY lock of the tests: counts takes and gives, can refuse.
struct Lock {
  int taken = 0;
  int released = 0;
  s32 refuse = AMBR_SUCCESS;
};
inline Lock g_lock;

inline s32 CountingAcquire(struct ambr_hw*) {
  if (g_lock.refuse != AMBR_SUCCESS) return g_lock.refuse;
  g_lock.taken++;
  return AMBR_SUCCESS;
}
inline void CountingRelease(struct ambr_hw*) {
  g_lock.released++;
}

class PhyTest : public ambritest::AmbriTest {
 protected:
  // The adapter with one PHY; the record's PHY at the PHY's first address.
  Phy& Start(const PhyConfig& config, ambr_phy_type type = ambr_phy_unknown) {
    StartMachine();
    phy_ = &bus_.AddPhy(config);
    model().AttachPhy(&bus_);
    hw()->mac.type = ambr_AmbriZ;
    ambr_init_phy_ops_generic(hw());
    hw()->phy.ops.acquire = CountingAcquire;
    hw()->phy.ops.release = CountingRelease;
    hw()->phy.addr = config.addresses.front();
    hw()->phy.id = config.id & ~AMBR_PHY_REVISION_MASK;
    hw()->phy.revision = config.id & AMBR_PHY_REVISION_MASK;
    hw()->phy.type = type;
    g_lock = Lock{};
    return *phy_;
  }

  // The read and write slots (plain, locked and page variants alike).
  void UseRegs(s32 (*read)(struct ambr_hw*, u32, u16*), s32 (*write)(struct ambr_hw*, u32, u16)) {
    hw()->phy.ops.read_reg = read;
    hw()->phy.ops.write_reg = write;
  }

  void TearDown() override {
    if (phy_ != nullptr) model().AttachPhy(nullptr);
    ambritest::AmbriTest::TearDown();
  }

  // The MDIC cycles the PHYs saw since the last call.
  std::vector<sim::ambri::PhyBusModel::Access> Cycles() { return bus_.TakeAccesses(); }

  // The MAC register writes since tracing began, as (offset, value).
  void Trace(bool on) { model().function().SetTracing(on); }
  std::vector<std::pair<u32, u32>> MacWrites() {
    std::vector<std::pair<u32, u32>> writes;
    for (const sim::AccessRecord& r : model().function().TakeTrace())
      if (r.kind == sim::AccessKind::kMmioWrite && r.bar == sim::ambri::kRegisterBar)
        writes.emplace_back(r.offset, static_cast<u32>(r.value));
    return writes;
  }

  sim::ambri::PhyBusModel bus_;
  Phy* phy_ = nullptr;
};

// A write cycle (address, register, value) as the PHYs saw it.
inline sim::ambri::PhyBusModel::Access W(u8 address, u8 reg, u16 value) {
  return {address, reg, true, value};
}
inline sim::ambri::PhyBusModel::Access R(u8 address, u8 reg, u16 value) {
  return {address, reg, false, value};
}

// Only the write cycles.
inline std::vector<sim::ambri::PhyBusModel::Access> Writes(
    const std::vector<sim::ambri::PhyBusModel::Access>& cycles) {
  std::vector<sim::ambri::PhyBusModel::Access> writes;
  for (const auto& c : cycles)
    if (c.write) writes.push_back(c);
  return writes;
}

}  // namespace ambriphytest

namespace sim::ambri {
inline void PrintTo(const PhyBusModel::Access& a, std::ostream* os) {
  *os << (a.write ? "W " : "R ") << int(a.address) << "." << int(a.reg) << "=0x" << std::hex
      << a.value << std::dec;
}
}  // namespace sim::ambri

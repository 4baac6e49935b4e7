// The test bed of the virtual functions: the Ambri fixture's AmbriZ with
// SR-IOV switched on from configuration space, BAR 1's range lent to the
// functions' windows, and the PF's pools programmed the way the enable does.
#pragma once

#include <vector>

#include "ambri_fixture.h"
#include "sim/models/ambri_vf.h"

namespace ambritest {

inline constexpr u32 kSriovControl = 0x168, kSriovNumVfs = 0x170, kSriovVfBar0 = 0x184,
                     kSriovVfBar3 = 0x190, kSriovPageSize = 0x180;
inline constexpr u32 kVfWindow = 0x4000;

// The address the PF's pool v is given (the PF's address with byte 2 + v).
inline std::vector<u8> PoolAddress(u32 v) {
  return {0x02, 0x7E, static_cast<u8>(0x57 + v), 0x00, 0x00, 0x30};
}

class AmbriVfTest : public AmbriTest {
 protected:
  // Switches count functions on (windows at BAR 1's old address) and gives
  // pool v of the PF's receive address v its address.
  void EnableFunctions(u32 count) {
    sim::PciDevice& f = model().function();
    bar1_ = static_cast<u32>(f.BarAddress(1));
    f.ConfigWrite32(kSriovVfBar0, bar1_);
    f.ConfigWrite32(kSriovVfBar3, bar1_ + count * kVfWindow);
    f.ConfigWrite32(0x14, 0);
    f.ConfigWrite32(kSriovNumVfs, count);
    f.ConfigWrite32(kSriovControl, 0x19);
    for (u32 v = 0; v < count; v++) {
      const std::vector<u8> a = PoolAddress(v);
      regs().Write(0x5400 + 8 * v, 4, a[0] | a[1] << 8 | a[2] << 16 | u32{a[3]} << 24);
      regs().Write(0x5404 + 8 * v, 4, a[4] | a[5] << 8 | 0x80000000u | 1u << (18 + v));
    }
  }
  sim::ambri::VfPart& vf() { return *model().vf(); }
  u32 bar1() const { return bar1_; }

 private:
  u32 bar1_ = 0;
};

}  // namespace ambritest

/*
 * Emulates the cable test of a PHY through vendor device 0x1E. TdrWritten starts a run on the
 * port's cable when the start bit is written, and TdrRead derives everything else from that run
 * and the time passed in: the start bit reads as set while the run is busy, and results are served
 * once it has ended. The two register layouts are chosen by the PHY kind. A false return means the
 * register was not answered here and leaves the output untouched.
 */
#include "sim/models/dovra_tdr.h"

#include "sim/models/dovra_phy.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kVendor = 0x1E;
constexpr uint16_t kTnControl = 0, kTnStart = 0x1000, kTnCodes = 17, kTnLengthA = 18;
constexpr uint16_t kAqControl = 0xC470, kAqStart = 0x0010, kAqCodes = 0xC800, kAqPairA = 0xC801;

}  // namespace

bool Phy::TdrRead(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t* value) const {
  if (device != kVendor) return false;
  const bool busy = tdr_.Busy(now_ns);
  if (config_.kind == PhyKind::kTn) {
    if (reg == kTnControl) {
      const uint16_t stored = Get(kVendor, kTnControl);
      *value = static_cast<uint16_t>(busy ? stored | kTnStart : stored & ~kTnStart);
      return true;
    }
    if (busy || tdr_.runs == 0) return false;
    if (reg == kTnCodes) {
      *value = tdr_.codes;
      return true;
    }
    if (reg >= kTnLengthA && reg < kTnLengthA + 4) {
      *value = tdr_.lengths[reg - kTnLengthA];
      return true;
    }
    return false;
  }
  if (config_.kind != PhyKind::kCopper && config_.kind != PhyKind::kExtT) return false;
  if (reg == kAqControl) {
    const uint16_t stored = Get(kVendor, kAqControl);
    *value = static_cast<uint16_t>(busy ? stored | kAqStart : stored & ~kAqStart);
    return true;
  }
  if (busy || tdr_.runs == 0) return false;
  if (reg == kAqCodes) {
    *value = tdr_.codes;
    return true;
  }
  // The pairs sit at even distances from 0xC801, so 0xC805 gives (5 - 1) / 2 = 2, the third pair.
  // The length goes into the upper byte; the cast drops what exceeds 16 bits.
  if (reg >= kAqPairA && reg < kAqPairA + 8 && (reg - kAqPairA) % 2 == 0) {
    *value = static_cast<uint16_t>(tdr_.lengths[(reg - kAqPairA) / 2] << 8);
    return true;
  }
  return false;
}

void Phy::TdrWritten(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t value) {
  if (device != kVendor) return;
  if (config_.kind == PhyKind::kTn && reg == kTnControl && (value & kTnStart)) {
    tdr_.Start(now_ns, cable_, true);
  } else if ((config_.kind == PhyKind::kCopper || config_.kind == PhyKind::kExtT) &&
             reg == kAqControl && (value & kAqStart)) {
    tdr_.Start(now_ns, cable_, false);
  }
}

}  // namespace sim::dovra

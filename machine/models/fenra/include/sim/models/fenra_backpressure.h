// The MAC's backpressure check of the Qelt-PHY boards (the boards' FIFO
// test), in each function's register file:
//   0x88108  GPIO pin 2's control (the phy part's row): bits 0-1 a port,
//            bit 3 excluded. The function's check bit is bit 2 (0x4) when
//            bits 0-1 name the function's port and bit 3 is clear, else
//            bit 12 (0x1000).
//   0x8817C  backpressure signal (read-only; the GPIO status register, whose
//            pins 16 and 17 the outside-PHY part drives): the check bit reads 1 while
//            the MAC holds backpressure; it drops when the burst that
//            raised it is through, so it reads as before the burst.
//   0x88180  backpressure control: a write that carries the function's
//            check bit arms the check (the written bits do not read back);
//            once armed, the check bit reads 1 after the MAC saw
//            backpressure, until the next write.
// Backpressure: a transmit tail write that hands the engine at least
// kBackpressureBurst descriptors while the port's traffic loops back in the
// Qelt PHY (PMA loopback 1.0 bit 0 or PCS loopback 3.0 bit 14), the transmit
// queue filling faster than the looped-back line drains it.
// Faults: backpressure.none (the MAC never sees backpressure),
// backpressure.signal_stuck (the signal stays active after a burst).
#pragma once

#include <cstdint>

#include "sim/models/fenra.h"

namespace sim::fenra {

inline constexpr uint32_t kBackpressurePort = 0x88108, kBackpressureSignal = 0x8817C,
                          kBackpressureControl = 0x88180;
inline constexpr uint32_t kBackpressureBurst = 16;

class BackpressureControl {
 public:
  virtual ~BackpressureControl() = default;
  // The transmit engine's report of one tail write of function fn through
  // the PHY loopback (under fn's file lock).
  virtual void Burst(HookContext& ctx, unsigned fn, uint32_t descriptors) = 0;
  virtual uint32_t bursts() = 0;  // backpressure events seen, for tests
};

// Null on a model without the part.
BackpressureControl* FindBackpressure(FenraDevice& device);

}  // namespace sim::fenra

// The Calvane capture of the tarn PHYs: in its TDR mode the PHY sends a
// pulse down one channel (pair) of the cable and streams the sampled echo
// to the MAC as received frames.
//
// Registers (tarn offsets; an offset above 31 is page offset >> 5, register
// offset & 31, as the module's page select writes it):
//   0x1F70 bit 0   the TDR engine: while set the PHY has no link (register
//                  17 bit 10 reads 0), unless the link_stays_up fault is on
//   0x1FB6         bits 14:12 read 1 (the TDR block ready), unless the
//                  never_ready fault is on
//   0x4012         bits 15 and 13 select the capture, bits 11:10 the channel
//   0xB9 bit 0     a write with it set pulses the selected channel while the
//                  engine is on; the echo arrives as frames of at most
//                  kFrameBytes bytes (the receive path filters them as any
//                  frame: the set-up's promiscuous bits let them in)
// Every other set-up register is kept as written.
//
// A capture: noise around the DC level (seeded generator, at most 2 either
// way), the marker byte 127, the DC level at marker + 5 to marker + 14, and
// the window of 251 samples from marker + 19: the near pulse in samples 0
// to 4, and for a fault at d metres a reflection at the window index k
// (from 5 on) whose distance 0.8144 k - 1.547 is nearest d: a peak well
// above the open reference for an open, a dip well below the short
// reference for a short, a peak below the open threshold for a mismatch,
// and none for a terminated pair.
// Faults: no marker in the capture, a DC level out of range (110), and
// captures that disagree (good, open, short in turn at the same distance).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/cable.h"

namespace sim::ambri {

class CalvaneCapture {
 public:
  static constexpr uint32_t kFrameBytes = 320;
  static constexpr uint32_t kCaptureBytes = 640;
  static constexpr uint32_t kMarkerAt = 24;
  static constexpr uint32_t kWindow = 251;

  struct Faults {
    bool no_marker = false;
    bool dc_out_of_range = false;
    bool disagree = false;
    bool never_ready = false;
    bool link_stays_up = false;
  };

  void SetSeed(uint32_t seed) { seed_ = seed; }
  void SetDcLevel(int dc) { dc_ = dc; }
  Faults& faults() { return faults_; }
  const Faults& faults() const { return faults_; }
  uint32_t pulses() const { return pulses_; }

  // The capture of one pulse for the echo the cable gives, as frames.
  std::vector<std::vector<uint8_t>> Pulse(const CableEcho& echo);

  // The window index whose distance is nearest the metres (5 to 250).
  static uint32_t IndexFor(uint32_t metres);
  // The window position's distance in metres.
  static double DistanceOf(uint32_t index);

 private:
  uint32_t seed_ = 1;
  int dc_ = 4;
  Faults faults_;
  uint32_t pulses_ = 0;
};

}  // namespace sim::ambri

// The serial link's signal device behind DovraB's banked analog registers
// (the I2C channels): the measurement sequence ends with channel 1 byte
// 0x42 = 0xA9, after which bytes 0x5E (low) and 0x5F (bits 5:0, high) hold
// the 14-bit sample A and byte 0x86 bits 6:0 the level B, so that
// 10 log10(4 B^2 / A) is the scripted level in decibels (A rounded up: the
// figure never exceeds it, and lies within 0.01 dB of it). Without a level
// the sample and the level read 0; scripted raw bytes are presented as they
// are.
#include <algorithm>
#include <cmath>

#include "sim/models/dovra.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kChannel = 1;
constexpr uint8_t kControl = 0x42, kMeasure = 0xA9;
constexpr uint8_t kSampleLow = 0x5E, kSampleHigh = 0x5F, kLevel = 0x86;
constexpr uint32_t kLevelValue = 127;

}  // namespace

void Port::SerialSignalWritten(uint8_t bank, uint8_t reg, uint8_t value) {
  if (bank != kChannel || reg != kControl || value != kMeasure) return;
  auto at = [&](uint8_t r) -> uint8_t& { return banked_analog_[static_cast<uint16_t>(kChannel << 8 | r)]; };
  if (signal_bytes_) {
    at(kSampleLow) = (*signal_bytes_)[0];
    at(kSampleHigh) = (*signal_bytes_)[1];
    at(kLevel) = (*signal_bytes_)[2];
    return;
  }
  uint32_t sample = 0;
  uint32_t level = 0;
  if (signal_db_) {
    level = kLevelValue;
    const double a = 4.0 * level * level / std::pow(10.0, *signal_db_ / 10.0);
    sample = static_cast<uint32_t>(std::clamp(std::ceil(a - 1e-9), 1.0, 16383.0));
  }
  at(kSampleLow) = static_cast<uint8_t>(sample);
  at(kSampleHigh) = static_cast<uint8_t>((at(kSampleHigh) & 0xC0) | (sample >> 8 & 0x3F));
  at(kLevel) = static_cast<uint8_t>((at(kLevel) & 0x80) | level);
}

}  // namespace sim::dovra

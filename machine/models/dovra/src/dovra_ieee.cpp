// The serial-link test registers of a Dovra port (the "ieee" part): the
// two words of the custom transmit pattern and the serial lane control,
// plain storage the IEEE test modes program and tests read back. The
// pattern enable (link control 0x42A0 bit 0) and the pattern select
// (0x42B8 bits 31:29) are kept by the PHY and link parts that own those
// registers; the serial device's bytes on the I2C channels are DovraB's
// banked analog registers (Port::analog).
#include "dovra_parts.h"

namespace sim::dovra {

namespace {

constexpr RegisterSpec kIeeeRows[] = {
    {.offset = kSerialPatternLow, .name = "SERIAL_PATTERN_LO", .writable = 0xFFFFFFFF},
    {.offset = kSerialPatternHigh, .name = "SERIAL_PATTERN_HI", .writable = 0xFFFFFFFF},
    {.offset = kSerialLaneControl, .name = "SERIAL_LANE_CTL", .writable = 0xFFFFFFFF},
};

}  // namespace

void AddIeeeRows(std::vector<RegisterSpec>& rows) {
  rows.insert(rows.end(), std::begin(kIeeeRows), std::end(kIeeeRows));
}

}  // namespace sim::dovra

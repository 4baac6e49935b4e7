// The Harro board's SPI flash controller and flash window (part "spi"),
// over the NVM's flash array (sim/models/harro_nvm.h).
//
// Registers (each PF's file; every PF reaches the one flash):
//   0x9DE74  bit 3 set at power-up when the flash window is exposed in BAR
//            0 at 16 MB (param flash_window, default on), clear when the
//            flash is protected (the register stays read-write)
//   0xB7020  command: a write starts the operation of 0xB70F4; bit 31
//            reads set for kSpiBusyNs (kSpiEraseBusyNs for an erase) of
//            virtual time
//   0xB7024  completion status: bit 31 error (a range outside the flash,
//            a fault), bit 30 data-size mismatch (a length that is no
//            multiple of 4, above 64 or crossing a 64-byte page, or write
//            data that does not match the length)
//   0xB70F4  operation: 0x11000 read, 0x21000 write, 0x41000 4 KB sector
//            erase
//   0xB70F8  flash byte address; 0xB70FC length in bytes
//   0xB7100  write data: each write queues one dword
//   0xB7300  read data: each read takes the next dword of the last read
//   0xB6138  bit 0 read-write (set by the module around debug-mode writes)
// A write programs bits from 1 to 0 only (the flash ANDs the data in); an
// erase sets the sector's bytes to 0xFF.
//
// Param flash_blank: the whole flash array starts erased (all 0xFF), so no
// bank is valid and 0xB6108 bit 6 reads clear.
//
// Faults: spi.error (value n: the next n operations end with status bit
// 31; all ones: every one), spi.size_mismatch (the same with bit 30),
// spi.busy (bit 31 of 0xB7020 never clears).
//
// The netlist module's layout (WriteNetlistLayout): word 3 holds n, the
// version words start at b = 2n + 6: b+2/b+3 the major dword, b+4/b+5 the
// minor dword, b+6 the type, b+7 the revision, b+8/b+9 the customer
// dword, b+24/b+25 the hash dword, b+47 the variant. The default board's
// netlist module carries kNetlistDefault.
#pragma once

#include <cstdint>

namespace sim {
class HarroDevice;
}

namespace sim::harro {

class Nvm;

inline constexpr uint32_t kSpiCommand = 0xB7020;
inline constexpr uint32_t kSpiStatus = 0xB7024;
inline constexpr uint32_t kSpiOperation = 0xB70F4;
inline constexpr uint32_t kSpiAddress = 0xB70F8;
inline constexpr uint32_t kSpiLength = 0xB70FC;
inline constexpr uint32_t kSpiWriteData = 0xB7100;
inline constexpr uint32_t kSpiReadData = 0xB7300;
inline constexpr uint32_t kSpiDebugWrite = 0xB6138;
inline constexpr uint32_t kFlashWindowControl = 0x9DE74;
inline constexpr uint32_t kFlashWindowExposed = 1u << 3;
inline constexpr uint32_t kSpiOpRead = 0x11000, kSpiOpWrite = 0x21000, kSpiOpErase = 0x41000;
inline constexpr uint32_t kSpiBusy = 1u << 31;
inline constexpr uint32_t kSpiStatusError = 1u << 31, kSpiStatusMismatch = 1u << 30;
inline constexpr uint32_t kSpiPage = 64;
inline constexpr uint64_t kSpiBusyNs = 20'000;
inline constexpr uint64_t kSpiEraseBusyNs = 200'000;

struct NetlistVersion {
  uint16_t n = 4;  // word 3
  uint32_t major = 0x2;
  uint32_t minor = 0x31;
  uint16_t type = 0x5;
  uint16_t revision = 0x7;
  uint32_t customer = 0xC0FFEE;
  uint16_t variant = 0xA;
  uint32_t hash = 0x1234ABCD;
};
inline constexpr NetlistVersion kNetlistDefault{};
// The text the module makes of kNetlistDefault.
inline constexpr const char kNetlistDefaultText[] = "2.31.7-5.C0FFEE.A.1234ABCD";

// Writes the layout into the netlist module (pointer word 0x46) of the
// NVM's flash; false when the module has no range.
bool WriteNetlistLayout(Nvm& nvm, const NetlistVersion& version);

// The count of SPI operations (read, write, erase) the board's controller
// ran, for tests.
struct SpiActivity {
  uint64_t reads = 0, writes = 0, erases = 0;
};
SpiActivity SpiActivityOf(HarroDevice& device);

}  // namespace sim::harro

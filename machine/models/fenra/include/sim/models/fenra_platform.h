// The Fenra model's platform part: what the adapter module's open and its
// small operations rely on beside the firmware's commands.
//
// PCI resources of each function:
//   BAR 0    the register file (absent with param `bar0_mappable` false:
//            the registers are then reached through the window below)
//   BAR 3    the 32 KB MSI-X window (the table of caps_msix_vectors entries
//            at 0, the pending bits at 0x4000), with its capability
//   0xA0     the MSI capability (one vector, 64-bit address, per-vector
//            mask), placed past the register window below
//   0x98     configuration dword 0x26: the register offset, bit 31 enables
//            the window
//   0x9C     configuration dword 0x27: a read or write reaches the register
//            at that offset with bus semantics (a tail write runs the
//            firmware); param `csr_probe` "zero" or "ones" makes a read of
//            0x1C0AB4 through the window answer 0 or all ones
//
// Registers of each function:
//   0xBE480  read-write, reset 0x2000 (bit 13 set)
//   0x1E2140 bits 16-31 the maximum frame with its CRC (reset 9728, the
//            firmware's own; a MAC configuration 0x0603 sets it)
//   0x83048  bits 16-23 the firmware state (param `fw_state`, SetFirmwareState)
//   0x9C4F8  bits 0-3 read-write: the PF context of a Tools AQ set-up
//   0xBE708  side-band command and status: bits 0-15 offset, 16 port
//            parity, 28-30 target block, 31 busy. A write starts a command
//            that is busy for kSidebandBusyNs; when it ends, a data write
//            made after the command stores the data register's value in
//            the target block's register, otherwise the register's value
//            is loaded into the data register. A parity bit that is not
//            the function's port number modulo 2 ends the command with
//            error bit 18 and nothing done.
//   0xBE70C  side-band data
//
// Faults: platform.sideband_always_busy (the busy bit never clears),
// platform.sideband_slow (value us: every command is busy that long),
// platform.sideband_error (value 1-3: every command ends with those error
// bits 18-19, nothing done).
#pragma once

#include <cstdint>
#include <mutex>

#include "sim/models/fenra.h"

namespace sim {
class MessageInterrupts;
}

namespace sim::fenra {

inline constexpr int kMsixBar = 3;
inline constexpr uint32_t kMsixBarSize = 32768;
inline constexpr uint32_t kMsixPbaOffset = 0x4000;
inline constexpr uint32_t kMsiCapability = 0xA0;
inline constexpr uint32_t kCsrWindowAddress = 0x98;
inline constexpr uint32_t kCsrWindowData = 0x9C;
inline constexpr uint32_t kCsrWindowEnable = 0x80000000u;
inline constexpr uint32_t kCsrProbeRegister = 0x1C0AB4;

inline constexpr uint32_t kMiscControl = 0xBE480;
inline constexpr uint32_t kMaxFrame = 0x1E2140;
inline constexpr uint32_t kFirmwareStatus = 0x83048;
inline constexpr uint32_t kPfContext = 0x9C4F8;
inline constexpr uint32_t kSidebandCommand = 0xBE708;
inline constexpr uint32_t kSidebandData = 0xBE70C;
inline constexpr uint32_t kSidebandBusy = 0x80000000u;
inline constexpr uint64_t kSidebandBusyNs = 2000;

class PlatformControl {
 public:
  virtual ~PlatformControl() = default;
  virtual void SetFirmwareState(uint8_t code) = 0;
  // A register of a side-band target block (0-7), shared by the functions.
  virtual uint32_t SidebandRegister(unsigned target, uint16_t offset) = 0;
  virtual void SetSidebandRegister(unsigned target, uint16_t offset, uint32_t value) = 0;
  // Function fn's Tools AQ as another owner leaves it: its send and
  // receive rings programmed at an address of that owner (not the host's),
  // both enabled with 32 entries. The queue is whoever programmed its base.
  virtual void ArmToolsQueueOfAnotherOwner(unsigned fn) = 0;
  // Function fn's MSI and MSI-X delivery and the lock its ...Locked calls
  // expect (the interrupts part raises the vectors).
  virtual MessageInterrupts& Interrupts(unsigned fn) = 0;
  virtual std::mutex& InterruptsLock() = 0;
};
inline constexpr uint64_t kAnotherOwnersRing = 0x7E570000000ull;

PlatformControl& PlatformOf(FenraDevice& device);

}  // namespace sim::fenra

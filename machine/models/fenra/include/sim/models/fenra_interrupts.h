// The Fenra model's interrupt part: the PF interrupt block of each function.
//
//   0x38780  PFINT_ICR0, the cause register, cleared by a read: bit 0 an
//            interrupt was raised, bit 31 a software interrupt
//   0x38480  PFINT_DYN_CTL0, vector 0's dynamic control (read-write)
//   0x34800 + 4 x (v - 1)  vector v's dynamic control (v = 1 to 128; the
//            rows are the reset part's quiesce array)
//
// A write to a dynamic control with bit 0 (enable) and bit 2 (trigger)
// raises a software interrupt on its vector and the hardware clears the
// control to 0; the trigger without the enable is dropped (bit 2 cleared).
// Vector 0's software interrupt sets PFINT_ICR0 bits 0 and 31. The message
// goes out through MSI-X when the capability has it on (vector v's table
// entry: its data to its address, held while masked), otherwise vector 0
// sends the MSI message (the capability at 0xA0: its data to its address,
// when MSI is on).
//
// Faults: interrupts.cause_never_shows (no cause bit), interrupts.
// control_never_cleared (the control keeps the trigger),
// interrupts.msi_silent (no MSI message), interrupts.vector_silent (value:
// mask of vectors 0-63 that deliver nothing), interrupts.vector_wrong_data
// (value: mask of vectors whose data arrives with bit 0 flipped).
#pragma once

#include <cstdint>

namespace sim::fenra {

inline constexpr uint32_t kPfIntIcr0 = 0x38780;
inline constexpr uint32_t kPfIntDynCtl0 = 0x38480;
inline constexpr uint32_t kPfIntDynCtlN = 0x34800;
inline constexpr uint32_t kIcr0Interrupt = 1u << 0;
inline constexpr uint32_t kIcr0SoftwareInterrupt = 1u << 31;
inline constexpr uint32_t kDynCtlEnable = 1u << 0;
inline constexpr uint32_t kDynCtlTrigger = 1u << 2;

}  // namespace sim::fenra

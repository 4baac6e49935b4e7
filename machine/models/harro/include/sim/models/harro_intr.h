// The Harro model's interrupt part ("intr"): the PF interrupt block of each
// function and the status and identity registers the register test reads.
//
//   0x16CA00  PFINT_ICR0, the cause register, cleared by a read: bit 0 an
//             interrupt was raised, bit 31 a software interrupt
//   0x160000  PFINT_DYN_CTL0, vector 0's dynamic control (read-write); a
//             write with bit 2 (the trigger) raises a software interrupt:
//             PFINT_ICR0 bits 0 and 31 set, the MSI message (the
//             capability's data to its address, when MSI is on) sent, and
//             the control cleared to 0
//   0x0B8100  PRTGEN_STATUS, read-only 1 (bit 0: the port is enabled)
//   0x09DA00  PFPCI_STATUS1, read-only 1 (bit 0: the function is enabled)
//   0x09DEC8  GLPCI_VENDORID, read-only, the vendor ID (nalids::kVendorId)
//   0x1E30E0  PRTMAC_HSEC_CTL_RX_ENABLE, read-only 1 (receive enabled)
//   0x088000  PFGEN_STATE, bits 0-3 read-write
//
// Faults: intr.no_interrupt (no cause bit, no message), intr.extra_cause
// (value: further PFINT_ICR0 bits a software interrupt sets),
// intr.control_stuck (PFINT_DYN_CTL0 keeps the value written),
// intr.cause_kept (a read leaves the causes set), intr.no_message (no MSI
// message), intr.state_stuck (value: PFGEN_STATE bits that stay 0),
// intr.wrong_read_only (value: the offset of a read-only register above,
// read with bit 0 inverted).
#pragma once

#include <cstdint>

namespace sim::harro {

inline constexpr uint32_t kPfIntIcr0 = 0x16CA00;
inline constexpr uint32_t kPfIntDynCtl0 = 0x160000;
inline constexpr uint32_t kIcr0Interrupt = 1u << 0;
inline constexpr uint32_t kIcr0SoftwareInterrupt = 1u << 31;
inline constexpr uint32_t kDynCtlTrigger = 1u << 2;

inline constexpr uint32_t kPrtGenStatus = 0xB8100;
inline constexpr uint32_t kPfPciStatus1 = 0x9DA00;
inline constexpr uint32_t kGlPciVendorId = 0x9DEC8;
inline constexpr uint32_t kPrtMacHsecCtlRxEnable = 0x1E30E0;
inline constexpr uint32_t kPfGenState = 0x88000;
inline constexpr uint32_t kPfGenStateWritable = 0xF;
inline constexpr uint32_t kReadOnlyTestRegisters[] = {kPrtGenStatus, kPfPciStatus1, kGlPciVendorId,
                                                      kPrtMacHsecCtlRxEnable};

}  // namespace sim::harro

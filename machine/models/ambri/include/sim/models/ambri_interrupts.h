// The interrupts of the Ambri adapter model, kept by its DMA engine
// (ambri_dma.h), which raises the causes of its rings and links.
//
// Interrupt causes (read-to-clear ICR), cause set (of the causes the
// model group has, CauseSetBits), mask set and clear; a
// cause that becomes pending while unmasked writes the MSI message data to
// the MSI address when MSI is enabled and the vector not masked (MSI-X
// off).
//
// MSI-X (the groups of MsixTableSize, their table in BAR 3 when the model
// declares it: entries at 0, pending bits at 0x2000; vector control starts
// masked). With MSI-X enabled a cause becomes a message on a vector, the
// entry's data written to its address: on AmbriL and AmbriM the causes of
// ICR bits 20-24 go to the vector in their 4-bit IVAR field (bit 3 valid),
// as they are set while unmasked in IMS; from AmbriY on the extended causes
// (EICR, read-to-clear and write-1-to-clear, set by EICS, masked by
// EIMS/EIMC) go, with GPIE bit 4, each to the vector of its bit number, else
// to the vectors whose MSIXBM entry holds the bit, and any unmasked ICR
// cause raises EICR bit 31. A vector masked in its vector control keeps the
// message pending (the PBA bit and PBACL) until it is unmasked; a message
// sent clears the EICR bits of its causes that EIAC names.
#pragma once

#include <cstdint>

namespace sim::ambri {

inline constexpr uint32_t kIcr = 0x00C0;
inline constexpr uint32_t kIcs = 0x00C8;
inline constexpr uint32_t kIms = 0x00D0;

// Interrupt causes.
inline constexpr uint32_t kCauseTxDone = 0x01;   // a report-status descriptor was written back
inline constexpr uint32_t kCauseLink = 0x04;     // link status change
inline constexpr uint32_t kCauseRxMiss = 0x40;   // a frame found no descriptor
inline constexpr uint32_t kCauseRxTimer = 0x80;  // a frame was received

// MSI-X: the BAR of the table, its size and the pending bits' offset; the
// extended interrupt registers.
inline constexpr int kMsixBar = 3;
inline constexpr uint32_t kMsixBarSize = 0x4000;
inline constexpr uint32_t kMsixPbaOffset = 0x2000;
inline constexpr uint32_t kIvar = 0x00E4;
inline constexpr uint32_t kGpie = 0x1514;
inline constexpr uint32_t kEics = 0x1520;
inline constexpr uint32_t kEims = 0x1524;
inline constexpr uint32_t kEimc = 0x1528;
inline constexpr uint32_t kEiac = 0x152C;
inline constexpr uint32_t kEicr = 0x1580;
inline constexpr uint32_t kMsixBm = 0x1600;  // + 4 v
inline constexpr uint32_t kPbacl = 0x5B68;
inline constexpr uint32_t kMsixMaxVectors = 10;

// The MSI-X table size of the model group of a device ID (0: no MSI-X):
// AmbriL and AmbriM 5, AmbriY to AmbriAC 10, AmbriAD and later 5.
uint32_t MsixTableSize(uint16_t device_id);

// The interrupt causes a cause-set (ICS) write latches into ICR on the
// model group of a device ID; the other ICS bits are not implemented and
// read 0 in ICR (the causes the engine raises itself always latch):
//   AmbriA  0-8
//   AmbriB, AmbriC  0-4, 6, 7, 9, 10
//   AmbriK to AmbriM  0-2, 4, 6, 7, 9, 15-18 (no bit 3), and on AmbriL and
//             AmbriM the MSI-X causes 20-24
//   AmbriO to AmbriQ  0-7, 9, 12, 15-21
//   AmbriY  0-4, 6, 7, 9-14, 18, 20-26, 28
//   AmbriZ  0, 2-9, 11-15, 18, 20, 22-26, 28, 30 (no bit 1)
//   the other groups  0-4, 6, 7, 9, 10, 12, 15, 16
//   a device ID outside the family's blocks  every bit
uint32_t CauseSetBits(uint16_t device_id);

}  // namespace sim::ambri

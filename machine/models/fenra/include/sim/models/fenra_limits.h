// Sizes of the Fenra model's per-function register arrays, and the largest
// counts its capability lists may report for them.
#pragma once

#include <cstdint>

namespace sim::fenra {

// Queue pairs and MSI-X vectors a function's capabilities may report: the
// per-queue and per-vector register arrays hold that many.
inline constexpr uint32_t kMaxQueuePairs = 1536;
inline constexpr uint32_t kMaxMsixVectors = 129;
// The two counts of GLPCI_CNF2 (they size register loops of the quiesce).
inline constexpr uint32_t kCountA = 130;
inline constexpr uint32_t kCountB = 130;

}  // namespace sim::fenra

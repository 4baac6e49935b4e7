// The protocol engine's statistics block: 9 counters of 32 bits and 26 of
// 64 bits per function, read at the mapped register base, each kept as its
// last raw value and a running total that survives counter resets; and the
// protocol-engine register tuning.
#include "fenriw_hmc.h"

namespace {

// The 32-bit counters take slots 0 to 8 of the per-slot arrays and the 64-bit ones slots 9 to 34,
// so a change to this count moves the 64-bit slots.
constexpr u32 k32Count = 9;
constexpr u32 k64Count = 26;
static_assert(k32Count + k64Count == FENRIW_STAT_COUNT);
// The 64-bit counter without a register: left unread (its total stays 0).
constexpr u32 kNoRegister64 = 15;

// Register offsets for function 0 in the PF and the VF bank; further functions follow 4 bytes
// apart for a 32-bit counter and 8 bytes apart for a 64-bit one.
struct Bases {
  u32 pf;
  u32 vf;
};
constexpr Bases k32Bases[k32Count] = {
    {0x10600, 0x18600}, {0x10700, 0x18700}, {0x12E00, 0x1AE00}, {0x11200, 0x19200},
    {0x11300, 0x19300}, {0x12F00, 0x1AF00}, {0x13600, 0x1B600}, {0x13200, 0x1B200},
    {0x13300, 0x1B300},
};
constexpr Bases k64Bases[k64Count] = {
    {0x10200, 0x18200}, {0x10400, 0x18400}, {0x10800, 0x18800}, {0x10C00, 0x18C00},
    {0x11A00, 0x19A00}, {0x11C00, 0x19C00}, {0x11E00, 0x19E00}, {0x12200, 0x1A200},
    {0x10E00, 0x18E00}, {0x11000, 0x19000}, {0x11400, 0x19400}, {0x11800, 0x19800},
    {0x12400, 0x1A400}, {0x12600, 0x1A600}, {0x12800, 0x1A800}, {0, 0},
    {0x13000, 0x1B000}, {0x13400, 0x1B400}, {0x13E00, 0x1BE00}, {0x14000, 0x1C000},
    {0x13C00, 0x1BC00}, {0x14400, 0x1C400}, {0x14600, 0x1C600}, {0x14200, 0x1C200},
    {0x14800, 0x1C800}, {0x14A00, 0x1CA00},
};

// A reading below the last one means the counter was reset or wrapped: the
// new reading itself is added.
u64 Account(fenriw_dev_pestat* stats, u32 slot, u64 raw) {
  const u64 last = stats->last_read[slot];
  // With a last value of 100, a reading of 130 adds 30, while a reading of 7 adds 7.
  stats->stat_value[slot] += raw >= last ? raw - last : raw;
  stats->last_read[slot] = raw;
  return stats->stat_value[slot];
}

u64 Raw32(fenriw_dev_pestat* stats, u32 index) {
  u32 value = 0;
  fenriw_rd32_direct(stats->hw->hw_addr, stats->stat_offset[index], &value);
  return value;
}

u64 Raw64(fenriw_dev_pestat* stats, u32 counter) {
  u64 value = 0;
  fenriw_rd64_direct(stats->hw->hw_addr, stats->stat_offset[k32Count + counter], &value);
  return value;
}

bool Readable(const fenriw_dev_pestat* stats) {
  return stats != nullptr && stats->hw != nullptr;
}

}  // namespace

// Stores the offsets for one function, then takes the present readings as the baseline, so counts
// made before this call stay out of the totals. The offsets must be in place before the first raw
// read, which uses them. stat_value is not cleared here.
u32 fenriw_hw_stats_init(fenriw_dev_pestat* stats, u8 fcn_idx, fenriw_hw* hw, u8 is_pf) {
  if (stats == nullptr || hw == nullptr) return 0;
  stats->hw = hw;
  for (u32 i = 0; i < k32Count; i++) {
    stats->stat_offset[i] = (is_pf ? k32Bases[i].pf : k32Bases[i].vf) + 4u * fcn_idx;
  }
  for (u32 i = 0; i < k64Count; i++) {
    const u32 base = is_pf ? k64Bases[i].pf : k64Bases[i].vf;
    // For PF function 3, counter 0 lies at 0x10200 + 24 = 0x10218.
    stats->stat_offset[k32Count + i] = i == kNoRegister64 ? 0 : base + 8u * fcn_idx;
  }
  u64 last = 0;
  for (u32 i = 0; i < k64Count; i++) {
    // Its stored offset is 0, so a read would take whatever lies at the register base for a
    // counter.
    if (i == kNoRegister64) continue;
    last = stats->last_read[k32Count + i] = Raw64(stats, i);
  }
  for (u32 i = 0; i < k32Count; i++) last = stats->last_read[i] = Raw32(stats, i);
  // The result is the low half of the last reading taken, 32-bit counter 8, and not a status: 0
  // comes back for null arguments and for a zero reading alike.
  return static_cast<u32>(last);
}

void fenriw_hw_stat_read_32(fenriw_dev_pestat* stats, u32 index, u64* value) {
  if (!Readable(stats) || index >= k32Count || value == nullptr) return;
  *value = Account(stats, index, Raw32(stats, index));
}

// The index counts within the 64-bit group, so index 0 is slot 9. A refused call leaves *value as
// it was.
void fenriw_hw_stat_read_64(fenriw_dev_pestat* stats, u32 index, u64* value) {
  if (!Readable(stats) || index >= k64Count || value == nullptr) return;
  *value = index == kNoRegister64 ? stats->stat_value[k32Count + index]
                                  : Account(stats, k32Count + index, Raw64(stats, index));
}

void fenriw_hw_stat_read_all(fenriw_dev_pestat* stats, u64* values) {
  if (!Readable(stats) || values == nullptr) return;
  for (u32 i = 0; i < k32Count; i++) fenriw_hw_stat_read_32(stats, i, &values[i]);
  for (u32 i = 0; i < k64Count; i++) fenriw_hw_stat_read_64(stats, i, &values[k32Count + i]);
}

// The array is scratch: the call serves to fold the current readings into stat_value and
// last_read.
void fenriw_hw_stat_refresh_all(fenriw_dev_pestat* stats) {
  u64 values[FENRIW_STAT_COUNT];
  fenriw_hw_stat_read_all(stats, values);
}

void fenriw_tune_pe_registers(fenriw_sc_dev* dev) {
  if (dev == nullptr || dev->hw == nullptr) return;
  fenriw_hw* hw = dev->hw;
  const u32 r4640 = fenriw_rd32(hw, 0x1E4640);
  const u32 r2400 = fenriw_rd32(hw, 0x1E2400);
  fenriw_wr32_reg(hw, 0x1E4640, r4640 | 1u << 3);
  // Clears bits 2 and 4 to 11, then sets bits 1 and 3; bit 0 and bits 12 up keep their values.
  // 0xFFF becomes 0x00B.
  fenriw_wr32_reg(hw, 0x1E2400, (r2400 & ~0xFF4u) | 1u << 1 | 1u << 3);
  fenriw_wr32_reg(hw, 0x1E4580, (fenriw_rd32(hw, 0x1E4580) & ~0xFFFFu) | 0xFFFF);
  fenriw_wr32_reg(hw, 0x1E4600, (fenriw_rd32(hw, 0x1E4600) & ~0xFFFFu) | 0x7FFF);
  constexpr u32 kLow20 = 0xFFFFF;
  const u32 group1[] = {0xAC580, 0xAC480, 0xAC830};
  u32 values1[3];
  for (u32 i = 0; i < 3; i++) values1[i] = fenriw_rd32(hw, group1[i]);
  // Only the low 20 bits are replaced, and the three old values are read before the group's first
  // write.
  for (u32 i = 0; i < 3; i++) fenriw_wr32_reg(hw, group1[i], (values1[i] & ~kLow20) | 0x800);
  const u32 group2[] = {0xAC6A0, 0xAC5A0, 0xAC834};
  u32 values2[3];
  for (u32 i = 0; i < 3; i++) values2[i] = fenriw_rd32(hw, group2[i]);
  for (u32 i = 0; i < 3; i++) fenriw_wr32_reg(hw, group2[i], (values2[i] & ~kLow20) | 0x200);
  fenriw_wr32_reg(hw, 0x1C0980, (fenriw_rd32(hw, 0x1C0980) & ~0xFFu) | 0xFF);
}

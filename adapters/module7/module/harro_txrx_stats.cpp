// The Harro adapter statistics: 101 counters in the record, refreshed from
// the port counters (p = the physical port) and the VSI counters (v = the
// adapter's VSI) by group, less the raw readings the last clear took.
#include <cstring>

#include "harro_i.h"
#include "harro_osdep.h"
#include "harro_stats.h"
#include "nalcodes.h"

namespace {

constexpr u8 P = 0, V = 1;  // indexed by the port or by the VSI
constexpr u8 kPair = 1, kSingle = 0;

constexpr harro_stat_reg Reg(u8 index, u8 group, u8 pair, u8 per_vsi, u32 base) {
  return {index, group, pair, per_vsi, base, per_vsi == V && pair == kSingle ? 4u : 8u};
}

// The registers of one counter each: the listed ones, then the runs of
// counters whose registers follow 0x40 apart.
struct Run {
  u8 first, count, group, pair;
  u32 base;
};
constexpr harro_stat_reg kListed[] = {
    // Receive refresh.
    Reg(0, HARRO_STAT_RX, kPair, P, 0x00380000),
    Reg(1, HARRO_STAT_RX, kPair, P, 0x00381300),
    Reg(2, HARRO_STAT_RX, kPair, P, 0x00381340),
    Reg(3, HARRO_STAT_RX, kPair, P, 0x00381380),
    Reg(87, HARRO_STAT_RX, kPair, V, 0x003B0000),
    Reg(88, HARRO_STAT_RX, kPair, V, 0x003B2000),
    Reg(89, HARRO_STAT_RX, kPair, V, 0x003B4000),
    Reg(90, HARRO_STAT_RX, kPair, V, 0x003B6000),
    Reg(91, HARRO_STAT_RX, kSingle, V, 0x00294C04),
    // Transmit refresh.
    Reg(6, HARRO_STAT_TX, kPair, P, 0x00380B40),
    Reg(7, HARRO_STAT_TX, kPair, P, 0x003811C0),
    Reg(8, HARRO_STAT_TX, kPair, P, 0x00381200),
    Reg(9, HARRO_STAT_TX, kPair, P, 0x00381240),
    Reg(93, HARRO_STAT_TX, kPair, V, 0x00300000),
    Reg(94, HARRO_STAT_TX, kPair, V, 0x0030A000),
    Reg(95, HARRO_STAT_TX, kPair, V, 0x0030C000),
    Reg(96, HARRO_STAT_TX, kPair, V, 0x0030E000),
    Reg(98, HARRO_STAT_TX, kSingle, V, 0x00312000),
    // Full read only.
    Reg(23, HARRO_STAT_FULL, kSingle, P, 0x00381140),
    Reg(24, HARRO_STAT_FULL, kSingle, P, 0x00381180),
    Reg(15, HARRO_STAT_FULL, kSingle, P, 0x00380100),
    Reg(16, HARRO_STAT_FULL, kSingle, P, 0x003801C0),
    Reg(17, HARRO_STAT_FULL, kSingle, P, 0x00380180),
    Reg(18, HARRO_STAT_FULL, kSingle, P, 0x00380040),
    Reg(19, HARRO_STAT_FULL, kSingle, P, 0x00380080),
    Reg(20, HARRO_STAT_FULL, kSingle, P, 0x00380140),
    Reg(21, HARRO_STAT_FULL, kSingle, P, 0x00380280),
    Reg(22, HARRO_STAT_FULL, kSingle, P, 0x003802C0),
    Reg(72, HARRO_STAT_FULL, kSingle, P, 0x00380200),
    Reg(73, HARRO_STAT_FULL, kSingle, P, 0x00380AC0),
    Reg(74, HARRO_STAT_FULL, kSingle, P, 0x00380240),
    Reg(75, HARRO_STAT_FULL, kSingle, P, 0x00380B00),
    Reg(83, HARRO_STAT_FULL, kSingle, P, 0x003800C0),
};
constexpr Run kRuns[] = {
    {65, 7, HARRO_STAT_RX, kPair, 0x00380900},      // 65..71
    {76, 7, HARRO_STAT_TX, kPair, 0x00380B80},      // 76..82
    {25, 8, HARRO_STAT_FULL, kSingle, 0x00380300},  // 25..32
    {33, 8, HARRO_STAT_FULL, kSingle, 0x00380500},  // 33..40
    {41, 8, HARRO_STAT_FULL, kSingle, 0x00380D40},  // 41..48
    {49, 8, HARRO_STAT_FULL, kSingle, 0x00380F40},  // 49..56
    {57, 8, HARRO_STAT_FULL, kSingle, 0x00380700},  // 57..64
};
constexpr u32 CountAll() {
  u32 n = sizeof(kListed) / sizeof(kListed[0]);
  for (const Run& r : kRuns) n += r.count;
  return n;
}
constexpr u32 kRegisterCount = CountAll();

struct Table {
  harro_stat_reg regs[kRegisterCount];
};
constexpr Table Build() {
  Table t{};
  u32 n = 0;
  for (const harro_stat_reg& r : kListed) t.regs[n++] = r;
  for (const Run& run : kRuns) {
    for (u32 i = 0; i < run.count; i++) {
      t.regs[n++] =
          Reg(static_cast<u8>(run.first + i), run.group, run.pair, P, run.base + 0x40 * i);
    }
  }
  return t;
}
constexpr Table kTable = Build();
constexpr const harro_stat_reg (&kRegisters)[kRegisterCount] = kTable.regs;

u8 PortNumber(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<u8>(_NalHarroGetPhysicalPortNumber(Handle) & 0x7);
}

// One counter's reading.
u64 ReadCounter(harro_hw* hw, const harro_stat_reg& r, u8 port) {
  const u32 at = r.base + r.stride * (r.per_vsi ? hw->vsi_num : port);
  u64 value = harro_rd32(hw, at);
  if (r.pair) value |= static_cast<u64>(harro_rd32(hw, at + 4)) << 32;
  return value;
}

// The counters of one group into the statistics block.
void Refresh(NAL_ADAPTER_HANDLE Handle, harro_hw* hw, u8 group) {
  const u8 port = PortNumber(Handle);
  for (const harro_stat_reg& r : kRegisters) {
    if (r.group != group) continue;
    hw->hw_stats[r.index] =
        harro_stat_value(ReadCounter(hw, r, port), hw->hw_stats_baseline[r.index]);
  }
}

}  // namespace

const harro_stat_reg* harro_stat_registers(u32* count) {
  if (count != nullptr) *count = sizeof(kRegisters) / sizeof(kRegisters[0]);
  return kRegisters;
}

NAL_STATUS _NalHarroUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Transmit) Refresh(Handle, hw, HARRO_STAT_TX);
  if (Receive) Refresh(Handle, hw, HARRO_STAT_RX);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (BufferSize < HARRO_HW_STATS_SIZE) return NAL_NOT_ENOUGH_SPACE;
  if (Buffer == nullptr) return 1;
  Refresh(Handle, hw, HARRO_STAT_TX);
  Refresh(Handle, hw, HARRO_STAT_RX);
  Refresh(Handle, hw, HARRO_STAT_FULL);
  std::memcpy(Buffer, hw->hw_stats, HARRO_HW_STATS_SIZE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  std::memset(hw->hw_stats, 0, HARRO_HW_STATS_SIZE);
  std::memset(hw->hw_stats_baseline, 0, HARRO_HW_STATS_SIZE);
  // With a zero baseline the read gives the raw readings.
  const NAL_STATUS status = _NalHarroGetAdapterStatistics(
      Handle, reinterpret_cast<u8*>(hw->hw_stats_baseline), HARRO_HW_STATS_SIZE);
  std::memset(hw->hw_stats, 0, HARRO_HW_STATS_SIZE);
  return status;
}

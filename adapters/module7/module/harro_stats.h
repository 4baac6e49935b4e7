// The Harro module's adapter statistics (HARRO_HW_STATS: 101 counters kept
// in the record, read from the port and VSI counter registers) and its VSI
// services: the adapter's VSI with its default-VSI settings, the
// promiscuous mode and the default link settings.
#pragma once

#include "harro_hw.h"
#include "naladapter.h"
#include "naltypes.h"

// ---- Statistics ----

inline constexpr u32 HARRO_HW_STATS_COUNT = 101;
inline constexpr u32 HARRO_HW_STATS_SIZE = HARRO_HW_STATS_COUNT * sizeof(u64);
// The counters the test set reads.
inline constexpr u32 HARRO_STAT_VSI_RX_BYTES = 87;
inline constexpr u32 HARRO_STAT_VSI_TX_BYTES = 93;
inline constexpr u32 HARRO_STAT_VSI_TX_UNICAST = 94;
inline constexpr u32 HARRO_STAT_VSI_TX_MULTICAST = 95;
inline constexpr u32 HARRO_STAT_VSI_TX_BROADCAST = 96;

// Which refresh reads a counter.
enum harro_stat_group : u8 { HARRO_STAT_RX = 1, HARRO_STAT_TX = 2, HARRO_STAT_FULL = 3 };

// One counter's register: a pair (low, high at +4) or a single 32-bit
// register at base + stride x p (the port) or base + stride x v (the VSI).
struct harro_stat_reg {
  u8 index;
  u8 group;    // harro_stat_group
  u8 pair;     // 1: 64-bit pair, 0: single register
  u8 per_vsi;  // 1: indexed by the VSI number, 0: by the port number
  u32 base;
  u32 stride;
};
// Every counter the module reads (the indices not listed stay 0).
const harro_stat_reg* harro_stat_registers(u32* count);

// The value of a counter from its reading and its baseline. A reading
// below its baseline means the counter restarted (wrapped or reset since
// the clear): the reading itself is what was counted since.
inline u64 harro_stat_value(u64 reading, u64 baseline) {
  return reading >= baseline ? reading - baseline : reading;
}

NAL_STATUS _NalHarroUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive);
NAL_STATUS _NalHarroGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalHarroClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);

// ---- VSI, promiscuous mode and link defaults (harro_vsi.cpp) ----

// The wanted VSI promiscuous bits of the public mode bits 0-2.
inline constexpr u8 HARRO_PROMISC_MODE_BITS[3] = {0x03, 0x0C, 0x30};
u8 _NalHarroPromiscuousBits(u32 Mode);

NAL_STATUS _NalHarroSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalHarroSetupVsi(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroDeinitializeVsi(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);

// The VSI properties block as the set-up writes it.
inline constexpr u32 HARRO_VSI_PROP_VALID_SECTIONS = 0;  // u16
inline constexpr u32 HARRO_VSI_PROP_SW_ID = 2;
inline constexpr u32 HARRO_VSI_PROP_SW_FLAGS = 3;
inline constexpr u32 HARRO_VSI_PROP_SW_FLAGS2 = 4;
inline constexpr u32 HARRO_VSI_PROP_VLAN_FLAGS = 8;
inline constexpr u16 HARRO_VSI_PROP_SECTIONS = 0x0005;  // switch and VLAN sections valid

static_assert(sizeof(static_cast<harro_hw*>(nullptr)->hw_stats) == HARRO_HW_STATS_SIZE);
static_assert(sizeof(static_cast<harro_hw*>(nullptr)->hw_stats_baseline) == HARRO_HW_STATS_SIZE);

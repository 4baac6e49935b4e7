// Fenra PF reset and register set-up: the PF software reset with its waits
// for a global reset and for the firmware, the quiesce before a stop, the
// transmit queue pre-configuration, the post-autoload set-up, the PBA
// string and the PCI Express bus information.
#pragma once

#include "fenra_hw.h"

inline constexpr u32 FENRA_GLGEN_RSTAT = 0xB8188;    // bits 0-1: a reset in progress
inline constexpr u32 FENRA_GLGEN_RSTCTL = 0xB8180;   // bits 0-5: global reset delay
inline constexpr u32 FENRA_GLNVM_ULD = 0xB6008;      // bit 3 core done, bit 4 global done
inline constexpr u32 FENRA_PFGEN_CTRL = 0x92400;     // bit 0: PF software reset
inline constexpr u32 FENRA_GLGEN_EMULATION = 0x78E8C;  // bit 1 set before a PF reset on emulation
inline constexpr u32 FENRA_PFLAN_QALLOC = 0x1C0400;  // bit 31 valid, first 0-10, last 16-26
inline constexpr u32 FENRA_GLPCI_CNF2 = 0xBE494;     // counts A (bits 2-12) and B (13-23)
inline constexpr u32 FENRA_PF_RANGE2 = 0x1C0500;     // bit 31 valid, first 0-7, last 8-15
inline constexpr u32 FENRA_GLLAN_TXPRE_QDIS = 0xE6500;  // + 4 x block of 128 queues

inline constexpr u32 FENRA_GLGEN_RSTAT_DEVSTATE_MASK = 0x3;
inline constexpr u32 FENRA_GLGEN_RSTCTL_GRSTDEL_MASK = 0x3F;
inline constexpr u32 FENRA_GLNVM_ULD_CORER_DONE = 0x1u << 3;
inline constexpr u32 FENRA_GLNVM_ULD_GLOBR_DONE = 0x1u << 4;
inline constexpr u32 FENRA_PFGEN_CTRL_PFSWR = 0x1;
inline constexpr u32 FENRA_GLLAN_TXPRE_QDIS_QINDX_MASK = 0x7FF;
inline constexpr u32 FENRA_GLLAN_TXPRE_QDIS_SET_QDIS = 0x1u << 30;
inline constexpr u32 FENRA_GLLAN_TXPRE_QDIS_CLEAR_QDIS = 0x1u << 31;

fenra_status fenra_pf_reset(struct fenra_hw* hw);
fenra_status fenra_poll_globr(struct fenra_hw* hw, u32 retry_limit);
void fenra_clear_hw(struct fenra_hw* hw);
void fenra_tx_queue_predisable(struct fenra_hw* hw, u32 queue, bool enable);
fenra_status fenra_configure_hw(struct fenra_hw* hw);
fenra_status fenra_read_pba_string(struct fenra_hw* hw, u8* pba_num, u32 pba_num_size);
void fenra_set_bus_info_from_link_status(struct fenra_hw* hw, u16 link_status);

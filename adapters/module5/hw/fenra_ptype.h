// The receive packet-type decoding table of the Fenra family: one row per
// packet type the receive descriptors report, with the layers the type
// stands for, and its self-check.
#pragma once

#include "naltypes.h"

// Row fields (bit positions of a row).
inline constexpr u32 FENRA_PTYPE_TYPE_MASK = 0xFF;  // bits 0-7: the row's index
inline constexpr u32 FENRA_PTYPE_KNOWN = 1u << 8;
inline constexpr u32 FENRA_PTYPE_OUTER_IP = 1u << 9;
inline constexpr u32 FENRA_PTYPE_OUTER_IPV6 = 1u << 10;  // clear: IPv4
inline constexpr u32 FENRA_PTYPE_OUTER_FRAG = 1u << 11;
inline constexpr u32 FENRA_PTYPE_TUNNEL_SHIFT = 12;      // bits 12-14
inline constexpr u32 FENRA_PTYPE_TUNNEL_END_SHIFT = 15;  // bits 15-16
inline constexpr u32 FENRA_PTYPE_TUNNEL_END_FRAG = 1u << 17;
inline constexpr u32 FENRA_PTYPE_INNER_PROT_SHIFT = 18;     // bits 18-21
inline constexpr u32 FENRA_PTYPE_PAYLOAD_LAYER_SHIFT = 22;  // bits 22-24

inline constexpr u32 FENRA_PTYPE_TABLE_SIZE = 256;

// Row n decodes packet type n.
struct fenra_ptype_rows {
  u32 rows[FENRA_PTYPE_TABLE_SIZE];
};
extern const fenra_ptype_rows fenra_ptype_table;

// Prints the table's size and every row whose packet-type byte differs from
// its index.
void fenra_internally_validate_ptype_table();

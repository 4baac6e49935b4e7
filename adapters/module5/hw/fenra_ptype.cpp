// The receive packet-type table, laid out by its rule: a few link-layer
// rows, then two ranges (outer IPv4, outer IPv6) of one layout each: a
// block without tunnel, then the tunnel types with their end protocols.
#include "fenra_ptype.h"

#include "nalapi.h"

namespace {

// Link-layer rows with payload layer 1.
constexpr u32 kLinkRows[] = {1, 3, 6, 7, 10};

constexpr u32 Known(u32 type) {
  return type | FENRA_PTYPE_KNOWN;
}
constexpr u32 Payload(u32 layer) {
  return layer << FENRA_PTYPE_PAYLOAD_LAYER_SHIFT;
}
constexpr u32 Inner(u32 protocol) {
  return protocol << FENRA_PTYPE_INNER_PROT_SHIFT;
}

// Seven rows under one outer and tunnel part; the first is the fragmented
// one (outer fragment without tunnel, tunnel-end fragment with one), the
// fourth is unknown.
constexpr void FillBlock(u32* t, u32& row, u32 head, bool tunnel) {
  const u32 frag = tunnel ? FENRA_PTYPE_TUNNEL_END_FRAG : FENRA_PTYPE_OUTER_FRAG;
  t[row] = Known(row) | head | frag | Payload(2);
  t[row + 1] = Known(row + 1) | head | Payload(2);
  t[row + 2] = Known(row + 2) | head | Inner(1) | Payload(3);
  t[row + 3] = row + 3;
  t[row + 4] = Known(row + 4) | head | Inner(2) | Payload(3);
  t[row + 5] = Known(row + 5) | head | Inner(3) | Payload(3);
  t[row + 6] = Known(row + 6) | head | Inner(4) | Payload(3);
  row += 7;
}

constexpr u32 Tunnel(u32 type, u32 end_protocol) {
  return (type << FENRA_PTYPE_TUNNEL_SHIFT) | (end_protocol << FENRA_PTYPE_TUNNEL_END_SHIFT);
}

// One outer-IP range: 66 rows from `row`.
constexpr void FillOuter(u32* t, u32 row, u32 outer) {
  FillBlock(t, row, outer, false);
  FillBlock(t, row, outer | Tunnel(1, 1), true);
  FillBlock(t, row, outer | Tunnel(1, 2), true);
  for (u32 type = 2; type <= 4; type++) {
    t[row] = Known(row) | outer | Tunnel(type, 0) | Payload(2);
    row++;
    FillBlock(t, row, outer | Tunnel(type, 1), true);
    FillBlock(t, row, outer | Tunnel(type, 2), true);
  }
}

constexpr fenra_ptype_rows BuildTable() {
  fenra_ptype_rows p{};
  u32* t = p.rows;
  for (u32 n = 0; n < FENRA_PTYPE_TABLE_SIZE; n++) t[n] = n;  // unknown unless set below
  for (u32 n : kLinkRows) t[n] = Known(n) | Payload(1);
  t[2] = Known(2) | Inner(5) | Payload(1);
  t[11] = Known(11) | Payload(0);
  for (u32 n = 12; n <= 21; n++) t[n] = Known(n) | Payload(2);
  FillOuter(t, 22, FENRA_PTYPE_OUTER_IP);
  FillOuter(t, 88, FENRA_PTYPE_OUTER_IP | FENRA_PTYPE_OUTER_IPV6);
  return p;
}

}  // namespace

constexpr fenra_ptype_rows fenra_ptype_table = BuildTable();

void fenra_internally_validate_ptype_table() {
  NalDebugPrint(0x40, "%s: internally_validate_ptype_table\n", __func__);
  NalDebugPrint(0x40, "%s: Table size:  0x%x\n", __func__, FENRA_PTYPE_TABLE_SIZE);
  for (u32 n = 0; n < FENRA_PTYPE_TABLE_SIZE; n++) {
    if ((fenra_ptype_table.rows[n] & FENRA_PTYPE_TYPE_MASK) != n) {
      NalDebugPrint(0x40, "%s: Row 0x%X contains ptype 0x%X\n", __func__, n,
                    fenra_ptype_table.rows[n] & FENRA_PTYPE_TYPE_MASK);
    }
  }
}

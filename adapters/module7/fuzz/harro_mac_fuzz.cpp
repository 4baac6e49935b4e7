// Feeds arbitrary MAC-address answers (0x0107) to the walk that files them
// into the port records, single-port or multi-port, with any count the
// firmware may claim. The walk must read no entry beyond the buffer, write
// no record beyond those allocated, and leave every record not enabled in
// the enabled-ports bitmap untouched.
//
// Input: byte 0 bit 0 multi-port, byte 1 the claimed count, bytes 2-5 the
// enabled-ports bitmap, byte 6 the records' logical-number step; then the
// answer's entries (8 bytes each: port, type, address).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const bool multi = (data[0] & 1) != 0;
  const u8 claimed = data[1];
  u32 ena = 0;
  std::memcpy(&ena, data + 2, 4);
  const u8 step = data[6];
  const size_t answer = size - 7;
  if (answer > 0xFFFF) return 0;
  // The answer alone on the heap, so a read past it shows.
  auto buf = std::make_unique<u8[]>(answer + 1);
  std::memcpy(buf.get(), data + 7, answer);

  auto hw = std::make_unique<harro_hw>();
  std::memset(hw.get(), 0, sizeof(harro_hw));
  hw->multi_port_mode = multi ? 1 : 0;
  hw->ena_lports = ena;
  const u8 records = multi ? HARRO_MAX_PORTS_MULTI : 1;
  std::vector<harro_port_info> ports(records);
  for (u8 i = 0; i < records; i++) {
    std::memset(&ports[i], 0, sizeof(harro_port_info));
    ports[i].hw = hw.get();
    ports[i].lport = static_cast<u8>(i * step);
  }
  hw->port_info = ports.data();
  hw->num_port_info = records;
  harro_store_mac_entries(hw.get(), buf.get(), static_cast<u16>(answer), claimed);

  if (multi) {
    for (u8 i = 0; i < records; i++) {
      if ((ena >> i) & 1) continue;
      for (u8 b : ports[i].mac_lan_addr) {
        if (b != 0) __builtin_trap();
      }
    }
  }
  for (const harro_port_info& p : ports) {
    if (std::memcmp(p.mac_lan_addr, p.mac_perm_addr, 6) != 0) __builtin_trap();
  }
  return 0;
}

// Feeds arbitrary PHY-abilities answers, link-speed codes and AltRAM words
// to the module's readers of them. The link capabilities must be trimmed
// (never 100 Mb/s; with 100 Gb/s none of 1, 2.5, 5 or 10 Gb/s) and hold
// only speeds of the PHY-type groups; the FEC capabilities always hold 1
// and only 1, 4 and 8; the FEC mode is one of 1, 2, 4 and 8; the link mode
// of the answer's types has a name; a link-speed code gives no speed or
// one; the alternate MAC address is the dwords' bytes, valid with bit 31.
//
// Input: up to 560 bytes of the abilities answer (the rest zero), then 2
// bytes of a link-speed code and 8 bytes of two AltRAM dwords (missing
// bytes are zero).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "nalapi_feat.h"
#include "nalcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto caps = std::make_unique<harro_aqc_get_phy_caps_data>();
  std::memset(caps.get(), 0, sizeof(*caps));
  const size_t n = size < HARRO_PHY_CAPS_SIZE ? size : HARRO_PHY_CAPS_SIZE;
  std::memcpy(caps->raw, data, n);
  uint8_t rest[10] = {};
  if (size > HARRO_PHY_CAPS_SIZE) {
    const size_t extra = size - HARRO_PHY_CAPS_SIZE;
    std::memcpy(rest, data + HARRO_PHY_CAPS_SIZE, extra < sizeof(rest) ? extra : sizeof(rest));
  }

  constexpr u32 kGroups = 0x8 | 0x20 | 0x400 | 0x800 | 0x80 | 0x1000 | 0x200 | 0x2000 | 0x4000;
  const u32 link = _NalHarroLinkCapabilitiesOf(caps.get());
  if ((link & ~kGroups) != 0 || (link & 0x8) != 0) __builtin_trap();
  if ((link & 0x4000) != 0 && (link & 0xCA8) != 0) __builtin_trap();

  const u32 fec = _NalHarroFecCapabilitiesOf(caps.get());
  if ((fec & 1) == 0 || (fec & ~0xDu) != 0) __builtin_trap();
  const u32 mode = _NalHarroFecModeOf(caps.get());
  if (mode != 1 && mode != 2 && mode != 4 && mode != 8) __builtin_trap();
  (void)_NalHarroIsLenientOf(caps.get());

  u64 low = 0, high = 0;
  for (int i = 7; i >= 0; i--) {
    low = low << 8 | caps->raw[HARRO_PHY_CAPS_TYPE_LOW + i];
    high = high << 8 | caps->raw[HARRO_PHY_CAPS_TYPE_HIGH + i];
  }
  if (NalGetLinkModeName(_NalHarroLinkModeOfPhyTypes(low, high)) == nullptr) __builtin_trap();

  const u32 speed = _NalHarroSpeedOfLinkSpeed(static_cast<u16>(rest[0] | rest[1] << 8));
  if ((speed & (speed - 1)) != 0) __builtin_trap();

  u32 words[2];
  std::memcpy(words, rest + 2, sizeof(words));
  u8 mac[6];
  const NAL_STATUS status = _NalHarroAltRamMacOf(words[0], words[1], mac);
  if (std::memcmp(mac, rest + 2, 4) != 0 || std::memcmp(mac + 4, rest + 6, 2) != 0) {
    __builtin_trap();
  }
  const bool valid = (words[1] & 0x80000000u) != 0;
  if ((status == NAL_SUCCESS) != valid) __builtin_trap();
  return 0;
}

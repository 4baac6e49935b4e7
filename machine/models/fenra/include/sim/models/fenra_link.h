// The Fenra model's link and MAC part: the MAC-side registers the module's
// link, flow-control and loopback code programs, and the register view of
// the link.
//
// Registers of each function (p a port, 0-3; a register "+ 4p" is an array
// of four, one per port, as the firmware's debug register commands reach
// them at the register plus 4 x port):
//   0x1E2420 + 4p  link status of port p (read-only): bit 30 link up, bits
//                  27-29 the speed (FenraA: 0 100M, 1 1G, 2 10G, 3 40G,
//                  4 20G; FenraB: 0 100M, 1 1G, 2 2.5G, 3 5G, 4 10G; 7 a
//                  speed of neither list); while the external PHY of the
//                  port holds its PHY loopback (4.0xC444 bit 11) bits 28
//                  and 30 are set whatever the link. A port the board
//                  lacks reads 0.
//   0x1E4640 + 4p, 0x1E2400 + 4p, 0x1C0980 + 4p  flow control (pause
//                  transmit, receive, refresh), plain 32-bit registers.
//   0x8C260 + 4p   MAC configuration (reset 0x20000300: bit 29, mode 3).
//   0x1E2000 + 4p  bit 15 MAC loopback (A); 0x1E3050 + 4p bit 0 MAC
//                  loopback (B).
//   0x8E040, 0x8E044  loopback control of ports 0 and 1 (bits 0-2).
//   0xA4038  lane-register select; 0xA403C the data of the selected lane
//                  register (one store per select value, reset 0).
//   0x1E24E0 + 4p bit 1, 0x1E3550 + 4p bit 0  line loopback.
#pragma once

#include <cstdint>

namespace sim {
class FenraDevice;
}

namespace sim::fenra {

inline constexpr uint32_t kLinkStatusReg = 0x1E2420;
inline constexpr uint32_t kLinkStatusUp = 1u << 30;
inline constexpr unsigned kLinkStatusSpeedShift = 27;
inline constexpr uint32_t kLinkStatusPhyLoopback = 1u << 28 | 1u << 30;
inline constexpr uint32_t kPauseTxReg = 0x1E4640, kPauseRxReg = 0x1E2400, kPauseRefreshReg = 0x1C0980;
inline constexpr uint32_t kMacConfigReg = 0x8C260;
inline constexpr uint32_t kMacConfigReset = 0x20000300;
inline constexpr uint32_t kMacLoopbackA = 0x1E2000, kMacLoopbackB = 0x1E3050;
inline constexpr uint32_t kPortLoopback0 = 0x8E040, kPortLoopback1 = 0x8E044;
inline constexpr uint32_t kLaneSelect = 0xA4038, kLaneData = 0xA403C;
inline constexpr uint32_t kLineLoopbackA = 0x1E24E0, kLineLoopbackB = 0x1E3550;

// Lane register `reg` of function fn as the window holds it (0 until
// written): the IEEE tests' pattern words, length, PRBS selection and lane
// mask.
uint32_t LaneRegister(FenraDevice& device, unsigned fn, uint32_t reg);

}  // namespace sim::fenra

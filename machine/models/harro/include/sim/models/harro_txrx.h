// The Harro model's LAN transmit and receive path (part "txrx",
// src/harro_txrx_part.cpp): transmit queues, completion queues, receive
// queues, the routing of each frame and the statistics counters.
//
// Transmit (per PF, q < 2048): the queue is the one the firmware added with
// 0x0C30 under id q (part "common" keeps its packed context: base 57 bits
// at 0 in 128-byte units, port 3 at 57, source VSI 10 at 80, write-back
// mode 1 at 101, completion queue id 9 at 105, length 13 at 135). A write
// of the tail kTxTail + 4q sends the descriptors from the head kTxHead + 4q
// up to the tail: type 0 data (buffer at qword 0, size qword 1 bits 34-47,
// bit 4 end of packet), type 1 context (skipped). A descriptor with report
// status (bit 5) is written back with type 15; with write-back mode 1 each
// packet (a data descriptor with end of packet or report status) gets an
// entry of the queue's completion queue instead (below). The head follows.
// kTxEnabled bit 0 reads 1 while the PF has a LAN transmit queue.
//
// Completion queues (id < 512; plain storage of part "common"): base low
// kCqBaseLow + 4id, high kCqBaseHigh + 4id, length kCqLength + 4id,
// generation bit 0 of kCqGeneration + 4id, port binding kCqPort + 4id,
// cache entries kCqCache + 0x800k + 4id (k < 16). A packet completes at the
// second read of the generation after it was sent (the first read after a
// transmit always shows the generation before it): it flips
// the generation and its entry goes to cache entry 0, the older entries one
// down (the oldest is dropped): bits 0-13
// the transmit queue id, 15 the new generation, 16-28 the descriptor
// index, 29-31 type 1.
//
// Receive (per PF, q < 2048): the context at kRxqCtx (part "common": base
// 57 bits at 32 in 128-byte units, length 13 at 89, buffer size 7 at 102 in
// 128-byte units, descriptor size 1 at 116). kRxControl + 4q bit 0 asks to
// enable, bit 2 shows it kRxEnableNs later (fault "txrx.rx_never_enables").
// kRxTail + 4q is the tail: the hardware owns the descriptors from its head
// up to the tail. A frame is written into the buffer of the head
// descriptor (cut to the buffer size) and the descriptor written back:
// qword 1 bit 0 done, bit 1 end of packet, bits 38-63 the length (16-byte
// and 32-byte forms alike). kRxQueueInit + 4q is plain storage.
//
// Routing: a frame sent on a port returns to that port's receive side when
// the port's MAC loopback is on; otherwise it leaves the port (kept for
// tests: `Sent`). Without link it goes nowhere; with link it comes back
// when the port has an external loopback plug (sim/models/harro_link.h),
// else the connected peer port receives it (`ConnectPorts`, as a frame
// from the wire: `Receive`), else it is dropped. A frame
// received on a port reaches the VSIs of the switch rules it matches
// (part "switch"): a receive MAC rule (recipe 1 or 2) of its destination, a
// promiscuous rule (recipe 3 or 9) of its class (unicast, multicast,
// broadcast: the rule header's destination gives the class), the
// default-VSI rule (recipe 5 or 10). Each VSI's PF gets it on its lowest
// enabled receive queue; no rule or no queue: the frame is dropped
// (`Dropped`). Faults "txrx.loopback_drop" (n frames lost in MAC loopback),
// "txrx.loopback_corrupt" (n frames with their last byte flipped in MAC
// loopback), "txrx.plug_drop" (n frames lost through the plug),
// "txrx.rx_never_enables".
//
// Statistics (read-only to the host; 64-bit counters as low/high register
// pairs, or single 32-bit registers); p the port (< 8), v the VSI (< 768):
//   receive per port: bytes kRxBytes, unicast kRxUnicast, multicast
//   kRxMulticast, broadcast kRxBroadcast (+ 8p); size bins kRxSize + 0x40b
//   + 8p (b = 0: 64 bytes, 1: 65-127, 2: 128-255, 3: 256-511, 4: 512-1023,
//   5: 1024-1522, 6: larger)
//   transmit per port: kTxBytes, kTxUnicast, kTxMulticast, kTxBroadcast,
//   kTxSize (+ 8p, bins as above)
//   receive per VSI: kVsiRxBytes, kVsiRxUnicast, kVsiRxMulticast,
//   kVsiRxBroadcast (+ 8v); kVsiRxDiscards + 4v (single)
//   transmit per VSI: kVsiTxBytes, kVsiTxUnicast, kVsiTxMulticast,
//   kVsiTxBroadcast (+ 8v); kVsiTxErrors + 4v (single)
//   port singles: kPortSingles (each + 8p), read as 0
// Frame sizes count the bytes as sent or received (no CRC). Port 0's
// receive byte pair (0x380000) is part "common"'s plain pair: it counts
// nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {
class HarroDevice;
}

namespace sim::harro {

inline constexpr uint32_t kTxHead = 0xE0000, kTxTail = 0x2C0000, kTxEnabled = 0xBC82C;
inline constexpr uint32_t kCqBaseLow = 0xF0800, kCqBaseHigh = 0xF1000, kCqLength = 0xF1800,
                          kCqGeneration = 0xF2000, kCqPort = 0xF2800, kCqCache = 0xF3800;
inline constexpr uint32_t kCqCacheStride = 0x800, kCqCacheEntries = 16, kCqIds = 512;
inline constexpr uint32_t kRxControl = 0x120000, kRxTail = 0x290000, kRxQueueInit = 0x292000;
inline constexpr uint32_t kLanQueues = 2048;
inline constexpr uint64_t kRxEnableNs = 2'000'000;

// Port counters (pairs, + 8p).
inline constexpr uint32_t kRxBytes = 0x380000, kRxUnicast = 0x381300, kRxMulticast = 0x381340,
                          kRxBroadcast = 0x381380, kRxSize = 0x380900;
inline constexpr uint32_t kTxBytes = 0x380B40, kTxUnicast = 0x3811C0, kTxMulticast = 0x381200,
                          kTxBroadcast = 0x381240, kTxSize = 0x380B80;
inline constexpr unsigned kSizeBins = 7;
inline constexpr unsigned kStatPorts = 8;
// VSI counters (pairs, + 8v; singles + 4v).
inline constexpr uint32_t kVsiRxBytes = 0x3B0000, kVsiRxUnicast = 0x3B2000,
                          kVsiRxMulticast = 0x3B4000, kVsiRxBroadcast = 0x3B6000,
                          kVsiRxDiscards = 0x294C04;
inline constexpr uint32_t kVsiTxBytes = 0x300000, kVsiTxUnicast = 0x30A000,
                          kVsiTxMulticast = 0x30C000, kVsiTxBroadcast = 0x30E000,
                          kVsiTxErrors = 0x312000;
inline constexpr unsigned kStatVsis = 768;
// Port single counters (+ 8p) this model keeps at 0; 0x380100 (part
// "common") is one of them.
inline constexpr uint32_t kPortSingles[] = {0x381140, 0x381180, 0x3801C0, 0x380180, 0x380040,
                                            0x380080, 0x380140, 0x380280, 0x3802C0, 0x380200,
                                            0x380AC0, 0x380240, 0x380B00, 0x3800C0};
// Port single counter blocks of 8 (+ 0x40 k + 8p).
inline constexpr uint32_t kPortSingleBlocks[] = {0x380300, 0x380500, 0x380D40, 0x380F40, 0x380700};

class TxrxControl {
 public:
  virtual ~TxrxControl() = default;
  // A frame arriving from the wire at a port.
  virtual void Receive(unsigned port, const std::vector<uint8_t>& frame) = 0;
  // The frames that left a port to the wire, oldest first (the newest 256
  // are kept; cleared by the call).
  virtual std::vector<std::vector<uint8_t>> Sent(unsigned port) = 0;
  // Frames received that reached no receive queue.
  virtual uint64_t Dropped() = 0;
  // One direction of a wire: what leaves `port` reaches peer's peer_port
  // (null: nothing connected). The peer outlives the connection.
  virtual void ConnectWire(unsigned port, TxrxControl* peer, unsigned peer_port) = 0;
};

// Connects two ports' wires both ways (the ports of one device or two).
void ConnectPorts(HarroDevice& a, unsigned port_a, HarroDevice& b, unsigned port_b);

}  // namespace sim::harro

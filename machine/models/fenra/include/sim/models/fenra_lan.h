// The Fenra model's LAN side: the host memory cache (HMC) that holds the
// queue contexts, the transmit and receive queues, the frame path between
// them (offloads, routing, receive filters, RSS, write-back), and the
// controls tests reach it with (LanOf).
//
// HMC part ("hmc", fenra_hmc_part.cpp), registers of each function (f the
// PF id, which is the function's index):
//   0xC2004 log2 Tx context size (7), 0xC2008 LAN queue maximum (1536),
//   0xC200C log2 Rx context size (5), 0xC2010 log2 FCoE context size (6),
//   0xC2014 FCoE context maximum (256), 0xC2018 log2 FCoE filter size (6):
//   read-only (tests may Poke them); 0xC20D0 (the FCoE filter maximum) is
//   the reset part's.
//   0xC6200/0xC6300 + 4f Tx base (512-byte units) / count, 0xC6400/0xC6500
//   Rx, 0xC6600/0xC6700 FCoE contexts, 0xC6800/0xC6900 FCoE filters.
//   0xC0200 SD data high, 0xC0100 SD data low (bit 0 valid, bit 1 direct,
//   bits 2-11 the backing-page count, bits 12-31 the address), 0xC0000 SD
//   command (bit 31 write, bits 0-11 the SD index): a write with bit 31
//   stores the data words as that SD of the function's table. 0xC0300 PD
//   invalidate (kept, counted).
//   An object index resolves to host memory: offset = base x 512 + size x
//   index; its SD = offset / 2 MB must be valid; a direct SD's backing page
//   + offset mod 2 MB (inside its page count x 4 KB), or a paged SD's page
//   descriptor (offset / 4 KB) mod 512 of its PD page (8 bytes, bit 0
//   valid) + offset mod 4 KB. Anything else (an index at or beyond the
//   count, an SD never written or invalid, an invalid page descriptor,
//   memory outside the machine) is a model error: the queue does not
//   enable and the error is listed (LanControl::TakeErrors).
//
// LAN queue part ("lanq", fenra_lanq_part.cpp), q the PF-relative queue:
//   0x100000 + 4q Tx enable, 0x120000 + 4q Rx enable: bit 0 request, bit 2
//   status; the status follows the request kQueueSwitchNs later (either
//   way). The queue's context is read from the HMC when its enable takes
//   effect, never per frame: a context rewritten on an enabled queue is not
//   seen until the queue is disabled and enabled again.
//   Tx context: head bits 0-12, base bits 32-88 (x 128), time sync bit 90,
//   head write-back enable bit 160, length bits 161-173 (descriptors),
//   head write-back address bits 192-255. Rx context: head bits 0-12, base
//   bits 32-88 (x 128), length bits 89-101 (descriptors), data buffer
//   bits 102-108 (x 128), 32-byte descriptors bit 116, CRC strip bit 117,
//   maximum frame bits 174-187.
//   0x104000 + 4q Tx queue control (the regtest part's), 0xE4000 + 4q Tx
//   head (the device moves it; software may write it while the queue is
//   disabled), 0x108000 + 4q Tx tail, 0x128000 + 4q Rx tail. 0x256BE0 bit
//   31 store bad packets. 0x1E2000 + 4p bit 10 and 0x1E3560 + 4p bit 3,
//   the receive offload enables, are stored (the link part holds 0x1E2000).
//
// Transmit: a tail write on an enabled queue takes the descriptors from
// the head to the tail. Data descriptors (bits 64-67 type 0): address bits
// 0-63, end of packet 68, report status 69, insert CRC 70, insert VLAN 71
// (tag bits 112-127), IP type 73-74 (1 IPv6, 2 IPv4, 3 IPv4 with header
// checksum), L4 type 76-77 (1 TCP, 2 SCTP, 3 UDP), MAC header length
// 80-86 (x 2), IP header length 87-93 (x 4), L4 header length 94-97
// (x 4), buffer size 98-111; a frame's buffers are gathered up to end of
// packet and its offload fields taken from its first data descriptor.
// Context descriptors (type 1) apply to the next frame: outer IP type 0-1
// (3: IPv4 with its header checksum), outer IP header length 2-8 (x 4),
// tunnelling type 9-10, tunnel length 12-18 (x 2), segmentation 68, payload
// length 94-111, MSS 114-127. In a tunnelled frame the MAC header length
// is the outer one and the inner IP header starts after the outer IP header
// and the tunnel (the inner MAC header included in the tunnel length).
// Checksums add to what the checksum field holds (the pseudo-header sum
// software seeds); SCTP gets its CRC-32c. A descriptor with report status
// gets type 0xF once done; the head register moves, and with head
// write-back the head is stored at its address.
//
// Routing of a frame sent by function fn: switch loopback first (a VSI of
// fn with local loopback, 0x4000 in switch_id, or on a VEB with allow
// loopback, whose MAC/VLAN filters take the frame's destination: received
// by that VSI); then the port's loopbacks (MAC: firmware loopback mode 1,
// 0x1E2000 + 4p bit 15 on FenraA, 0x1E3050 + 4p bit 0 on FenraB; PHY: the
// firmware modes 5 and 6, the Marrowdale PHY loopback 4.0xC444 bit 11, the
// Qelt PMA and PCS loopbacks 1.0x0000 bit 0 and 3.0x0000 bit 14, the
// Marrowdale external loopback 1.0xE400 bit 15; external: firmware mode 8
// on FenraB, or a loopback plug, param `loopback_plug`): the frame comes back to fn's receive side; otherwise the wire
// (a connected port, or nothing). Frames from outside reach the port
// through LanControl (InjectFromWire, a connected port's sink).
//
// Receive on the main VSI (seid 512 + fn) or the VSI the switch chose:
// CRC (a bad frame is dropped unless store-bad-packets is on, then it
// carries error bit 0), the maximum frame (MAC configuration and the
// queue's context), the port VLAN (VSI properties byte 10: bits 0-1 accept
// tagged / untagged (0: both), bit 2 insert the port VLAN id on transmit,
// bits 3-4 3: leave tags, otherwise strip them into the descriptor; flags
// 0, as the firmware creates a VSI, leave tags), then the destination:
// broadcast with promiscuous flag 0x4, multicast with 0x2 or a filter,
// unicast with 0x1 or a filter; a filter matches on the MAC address and the
// VLAN (0 untagged), the VLAN ignored with flag 0x4; flag 0x8 sends it to
// the element's queue, as does any filter of a VSI the PF added (a VF's);
// LLDP frames (0x88CC) reach the main VSI whatever its filters. Otherwise RSS (0x245900/0x245980 hash enables,
// key 0x244800 and table 0x240000, or the firmware's key and table for the
// VSI) picks the queue among the VSI's (properties word 62), else the
// VSI's first queue (properties word 62: bits 0-8 the first queue, bits
// 9-11 log2 of the count). The queue must be enabled with descriptors enough
// (software owns the descriptors from the tail to the head - 1), else the
// frame is missed. Write-back (16 or 32 bytes): bits 16-31 first VLAN tag,
// 32-63 RSS hash, 64 done, 65 end of packet, 66 first tag present, 76-77
// filter status (3 with a hash), 83-90 errors (0 CRC, 3 IP checksum, 4 L4
// checksum, 5 outer IP checksum), 94-101 packet type, 102-115 length; in
// the 32-byte form 128 second tag present, 176-191 the second tag. With
// tags stripped the first tag is the outer one; a 32-byte descriptor also
// takes the inner one as the second tag. Receive checks IPv4 header
// checksums and TCP, UDP and SCTP checksums of unfragmented IPv4 frames
// (error bits 3 and 4). Stripping the CRC (context bit 117) is the usual
// case; without it the 4 FCS bytes follow the frame in its buffers.
//
// Faults: lanq.queue_never_enables (value q + 1, or UINT64_MAX: every
// queue), lanq.drop (the next n frames sent are lost), lanq.corrupt (the
// next n received have their last byte inverted), lanq.mis_tag (the next n
// stripped tags are reported one more), lanq.crc_errors (the next n frames
// sent arrive with a bad CRC), lanq.rx_errors (error bits every write-back
// carries), lanq.plug_fails_at (link-speed bits of the PHY configuration
// at which the loopback plug returns nothing), lanq.pvid_plus_one (the next
// n inserted port VLAN tags one more), lanq.vlan_filter_ignored (MAC/VLAN
// filters take their address on any VLAN), lanq.partner_lldp (an LLDP frame of the link partner ahead of
// each of the next n frames the port receives).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/models/fenra.h"

namespace sim::fenra {

inline constexpr uint64_t kQueueSwitchNs = 100'000;

// A port another device's frames come from and go to.
class WireSink {
 public:
  virtual ~WireSink() = default;
  // A frame arriving from the wire (without its FCS; fcs_good false for a
  // frame whose FCS was wrong).
  virtual void FromWire(std::span<const uint8_t> frame, bool fcs_good) = 0;
};

class LanControl {
 public:
  virtual ~LanControl() = default;
  // Model errors since the last call (an object the HMC cannot resolve, a
  // ring outside memory), one line each.
  virtual std::vector<std::string> TakeErrors() = 0;
  // A frame the link partner sends to function fn's port (without FCS).
  virtual void InjectFromWire(unsigned fn, std::span<const uint8_t> frame) = 0;
  // Frames function fn sent out on the wire since the last call (kept
  // only while no sink is connected; at most 64).
  virtual std::vector<std::vector<uint8_t>> TakeWireFrames(unsigned fn) = 0;
  // Connects fn's wire to sink (null: nothing).
  virtual void ConnectWire(unsigned fn, WireSink* sink) = 0;
  // The sink that delivers into function fn's receive side.
  virtual WireSink& Port(unsigned fn) = 0;
};

LanControl& LanOf(FenraDevice& device);

// Statistics part ("stats", fenra_stats_part.cpp): the port counters
// (+ 8 x port) and VSI counters (+ 8 x VSI number) of the statistics
// table, the same in every function's file. Pairs (low, high + 4) are 48
// bits, read low first (the low read latches the high half); singles are
// 32 bits; both wrap at their width. The frame path counts, bytes with the
// 4-byte FCS: port received 0x300000 bytes, 0x3005A0/0x3005C0/0x3005E0
// unicast/multicast/broadcast, 0x300480 + 0x20 i the size buckets (64,
// 127, 255, 511, 1023, larger); transmitted 0x300680, 0x3009C0/0x3009E0/
// 0x300A00, 0x3006A0 + 0x20 i; CRC errors 0x300080; VSI received 0x358000,
// 0x36C000/0x36CC00/0x36D800, frames missed for want of a descriptor or an
// enabled queue 0x310000 (the main VSI's); VSI transmitted 0x328000,
// 0x33C000/0x33CC00/0x33D800. Every other counter keeps what a test sets.
// Fault stats.crc_errors (value n): every port's CRC-error counter counts
// n more.
class StatsControl {
 public:
  virtual ~StatsControl() = default;
  // The counter whose (low) register is at offset (MachineError for no
  // counter there); values are cut to the counter's width.
  virtual void SetCounter(uint32_t offset, uint64_t value) = 0;
  virtual uint64_t CounterValue(uint32_t offset) = 0;
};
StatsControl& StatsOf(FenraDevice& device);

// Time-sync part ("timesync", fenra_timesync_part.cpp), per function:
// 0x1E4200 bit 31 time sync (transmit stamps), 0x85020 bit 31 receive
// stamps; the clock 0x1E4100 / 0x1E4120 (ns; the low read latches the high
// half, a write of the high half sets the clock to it and the low half
// written before) advances by increment / 2^32 ns every 3.2 ns of virtual
// time, the increment 0x1E4040 / 0x1E4060 (bits 0-5 of the high word; reset
// 3.2 x 2^32, the clock at the virtual rate); 0x1E4280 adjusts the clock by
// bits 0-30, subtracting with bit 31. A frame sent on a queue whose context
// has the time-sync bit latches the transmit stamp (0x1E4220 bit 4,
// 0x1E41C0 / 0x1E41E0) while time sync is on and no stamp is latched; a
// received frame of EtherType 0x88F7 latches the lowest free receive latch
// n (0x85140 bit n, 0x850C0 + 32 n / 0x85040 + 32 n) while receive stamps
// are on. Reading a latch's high register releases it.
class TimesyncControl {
 public:
  virtual ~TimesyncControl() = default;
  virtual uint64_t Clock(unsigned fn) = 0;
};
TimesyncControl& TimesyncControlOf(FenraDevice& device);

}  // namespace sim::fenra

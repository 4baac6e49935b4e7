// The receive filters of the Ambri server models that the module's filter,
// RSS, congestion-notification and wake-up routines program: a part of
// AmbriDevice.
//
// Registers (every one reads back what was written unless noted):
//   0x59E0 + 4n, n < 8  five-tuple filter control (bits 0-7 protocol, bit 8
//             enable, bits 16-18 queue, bit 28 protocol bypass)
//   0x5A80 + 4n  port filter (bits 0-15 destination port in network byte
//             order, bit 17 port bypass, bits 29-31 priority)
//   0x5AA0 + 4n  port filter extension (bits 0-11 size threshold, bit 12,
//             bit 19)
//   0x5CB0 + 4n  EtherType filter (bits 0-15 EtherType, bits 16-19 queue:
//             AmbriZ's 16 queues, bits 26-31 control, bit 31 the enable)
//   0x5C00    RSS redirection table, 32 dwords of four 8-bit entries
//   0x5C80    RSS key, 10 dwords (key byte k in bits 8 (k mod 4) of dword
//             k / 4)
//   0x35A4, 0xB200  congestion-notification control and EtherType
//   0x5808    wake-up filter control
//   0x5810    wake-up status: bits written 1 clear
// A device reset brings every one back to 0 with the rest of the file.
//
// Behaviour (receive side, from the DMA engine for every frame it stores;
// the layers behind up to two VLAN tags):
//   EtherType filters (AmbriZ): the lowest enabled filter naming the
//     frame's EtherType steers it to its queue; an extended or advanced
//     descriptor shows the match in its first dword (bit 15, the filter
//     index in bits 4-6).
//   Five-tuple filters (AmbriAA, AmbriAB): an enabled filter matches an
//     IPv4 frame of its protocol (or any, with the protocol bypass) to its
//     port (or any, with the port bypass); of the filters that match, the
//     highest priority (the lowest index among equals) steers the frame to
//     its queue.
//   RSS (AmbriAA and later, MRQC mode bits 0-2 at 2): the Toeplitz hash
//     with the key over the source and destination addresses (and ports for
//     TCP) of the hash types MRQC enables (bit 16 IPv4/TCP, 17 IPv4, 20
//     IPv6, 21 IPv6/TCP); the queue is the redirection entry (hash AND 0x7F,
//     its low four bits); the descriptor's first dword bits 0-3 get the
//     type (1 IPv4/TCP, 2 IPv4, 3 IPv6/TCP, 5 IPv6), its second dword the
//     hash.
//   SCTP (AmbriAA and later): an IPv4 SCTP frame sets bit 10 of the first
//     dword; with the receive offload (RXCSUM bit 11) the CRC-32C is
//     checked: third dword bit 5, and bit 29 when it is wrong.
//   Wake-up (AmbriAA and later): every frame that reaches the MAC raises,
//     of the causes armed in 0x5808, MAG (bit 1) for a magic packet (six
//     0xFF bytes then the station address 16 times, anywhere in the
//     frame), EX (bit 2) for a destination that a valid receive address
//     holds, MC (bit 3) for a multicast and BC (bit 4) for a broadcast
//     destination.
// Transmit side (AmbriZ): with CTRL_EXT bit 29, the BCN control's bits 0-1
// and the congestion EtherType 0x8886 in 0xB200 bits 16-31, every frame
// sent gets the 4-byte CM tag 0x88, 0x86, 0x00 and the one's complement of
// its transmit queue's number behind its VLAN tag (behind the addresses
// when untagged).
//
// Faults (each makes its test fail): a steered frame one queue further or
// with the next filter index; no CM tag, or the tag one byte later; a wrong
// RSS hash, type or queue; a bad SCTP CRC not flagged, a good one flagged;
// a wake-up cause raised for a frame that does not carry it; a unicast or
// multicast frame to an address no receive address holds let through.
//
// Locking: the filter state is mirrored by write hooks into the part's own
// leaf lock, so the DMA engine may classify frames from a peer's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kTupleControl = 0x59E0;
inline constexpr uint32_t kTuplePort = 0x5A80;
inline constexpr uint32_t kTupleExtension = 0x5AA0;
inline constexpr uint32_t kTupleFilters = 8;
inline constexpr uint32_t kEtherTypeFilter = 0x5CB0;
inline constexpr uint32_t kEtherTypeFilters = 8;
inline constexpr uint32_t kRssTable = 0x5C00;
inline constexpr uint32_t kRssTableDwords = 32;
inline constexpr uint32_t kRssKey = 0x5C80;
inline constexpr uint32_t kRssKeyDwords = 10;
inline constexpr uint32_t kBcnControl = 0x35A4;
inline constexpr uint32_t kBcnEtherType = 0xB200;
inline constexpr uint32_t kWakeUpFilterControl = 0x5808;
inline constexpr uint32_t kWakeUpStatus = 0x5810;

// Wake-up causes.
inline constexpr uint32_t kWakeMagic = 0x2, kWakeExact = 0x4, kWakeMulticast = 0x8,
                          kWakeBroadcast = 0x10;

struct RxFilterFaults {
  bool wrong_queue = false;    // a steered frame lands one queue further
  bool wrong_index = false;    // the EtherType match shows the next filter
  bool no_cm_tag = false;
  bool cm_tag_shifted = false;  // the CM tag one byte later
  bool wrong_hash = false;
  bool wrong_type = false;
  bool bad_crc_unflagged = false;
  bool good_crc_flagged = false;
  uint32_t extra_wake_causes = 0;  // raised whatever the frame
  bool open_addresses = false;     // unprogrammed addresses let through
};

class RxFilterPart : public ModelPart {
 public:
  std::string_view Name() const override { return "rxfilter"; }
  void AddFaults(FaultRegistry& faults) override;
  // What the filters make of a received frame.
  struct Verdict {
    bool steered = false;
    uint32_t queue = 0;
    uint32_t dword0 = 0, dword1 = 0, dword2 = 0;  // descriptor bits of the last descriptor
  };

  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // Attaches the mirroring hooks.
  // The model group, and the hook told of every EtherType filter write
  // (the time-sync block reads filter 0); given before Attach.
  void Configure(uint16_t device_id, std::function<void(uint32_t index, uint32_t value)> ether_type_written) {
    device_id_ = device_id;
    ether_type_written_ = std::move(ether_type_written);
  }
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;

  // Receive side (called under the DMA engine's lock). mrqc and rxcsum are
  // the engine's copies of those registers.
  Verdict Classify(std::span<const uint8_t> frame, uint32_t mrqc, uint32_t rxcsum) const;
  // A frame reached the MAC: exact tells that a valid receive address holds
  // its destination, station is receive address 0.
  void Arrived(std::span<const uint8_t> frame, bool exact, const uint8_t station[6]);
  bool AdmitsUnprogrammed() const;
  // Transmit side (under the register file's lock): the CM tag of a frame
  // sent on queue q, inserted when the set-up asks for it.
  void TagSent(HookContext& ctx, std::vector<uint8_t>& frame, uint32_t q) const;

  uint32_t wake_status() const;

 private:
  // Faults (named in AddFaults).
  void SetFaults(const RxFilterFaults& faults);

  uint16_t device_id_ = 0;
  std::function<void(uint32_t, uint32_t)> ether_type_written_;
  mutable std::mutex mu_;
  bool z_ = false, aa_ = false, tuple_ = false;
  uint32_t ether_type_[kEtherTypeFilters] = {};
  uint32_t tuple_control_[kTupleFilters] = {};
  uint32_t tuple_port_[kTupleFilters] = {};
  uint32_t rss_table_[kRssTableDwords] = {};
  uint32_t rss_key_[kRssKeyDwords] = {};
  uint32_t wake_filters_ = 0;
  uint32_t wake_status_ = 0;
  RxFilterFaults faults_;
  // faults_.open_addresses, read by every frame without the lock.
  std::atomic<bool> open_addresses_{false};
  // The congestion-tag registers, held once attached (null where none).
  Register* ctrl_ext_ = nullptr;
  Register* bcn_control_ = nullptr;
  Register* bcn_ether_type_ = nullptr;
};

}  // namespace sim::ambri

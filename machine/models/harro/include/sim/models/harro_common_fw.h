// The Harro firmware's sideband, alternate-structure, RSS, counter, context,
// LAN transmit-queue and DCB/LLDP state (part "common"; the part's source is
// src/harro_common_fw.cpp). Tests reach it through CommonControl:
//   auto& c = *dynamic_cast<sim::harro::CommonControl*>(model().FindPart("common"));
//
// Sideband queue (set kSetSideband): 0x0C00, the message in the indirect
// buffer: byte 0 destination, 2 opcode (0 read, 1 write), 3 flags, 4 byte
// enables (writes), 6-7 address low, 8-11 address high, 12-15 data. The
// destinations kSbDestinations hold sparse 32-bit spaces; another
// destination is answered with return code 2. A read's data comes back at
// bytes 4-7 of the buffer; a write's completion is the message as sent.
//
// Alternate structure: 2048 dwords; 0x0900 write (16 address 0, 20 value 0,
// 24 address 1, 28 value 1; address 1 = 0xFFFFFFFF: none), 0x0902 read
// (values back at 20 and 28), 0x0904 finish (answer byte 16 bit 1 when a
// reset is needed: SetAltResetNeeded), 0x0906 zeroes the structure. An
// address at or above 2048 (other than the second's "none") gives return
// code 14.
//
// RSS: 0x0B02/0x0B04 set/get a VSI's 52-byte key (16-17: VSI & 0x3FF with
// bit 15 valid); 0x0B03/0x0B05 set/get a lookup table (16-17: VSI & 0x1FF
// with bit 15; 18-19: type bits 0-1 (0 VSI, 1 PF, 2 global), size code bits
// 2-3 (0 128, bit 2 512, bit 3 2048 entries; 2048 only for PF), global
// index bits 4-7). A set's buffer must be the code's size for the PF and
// global types (VSI tables: 1 to 128 entries), else return code 14; a
// missing valid bit, type 3 or a bad code give 14 too. Gets return the
// stored table (zeros when none).
//
// Counters (read-only to the host; tests Poke): a 40-bit counter at
// kStat40 (low dword) and kStat40 + 4 (bits 32-39), a 32-bit counter at
// kStat32, and the per-VSI receive error counters kVsiRxErrors + 4v (v <
// 768; low 16 bits the first, high 16 the second error count), writable.
//
// Context register arrays (plain storage): receive kRxqCtx + i * 0x2000 +
// 4q (q < 2048, 8 words), completion kCqCtx + i * 0x800 + 4q (q < 512, 22
// words), transmit doorbell kTxdbCtx + i * 0x400 + 4q (q < 256, 5 words).
//
// LAN transmit queues: 0x0C30 add (groups: u32 parent TEID, u8 count, 3
// reserved, per queue 48 bytes: u16 id, 2 reserved, u32 TEID written back,
// 22 bytes of context, 2 reserved, 16 bytes of element information); each
// queue gets a leaf TEID under its parent and its packed context is kept.
// Queue ids are per PF (the id of the PF's tail register kTxTail + 4q):
// an id the same PF already holds gives return code 13 (also injectable:
// "common.txq_exists"). 0x0C31 disable (byte 16 bit 0 VM reset with the
// VM/VF number in 18-19 bits 0-9, byte 17 groups; groups of u32 parent,
// u8 n, 1 reserved, n u16 ids, 2 more bytes for even n): the queues leave
// the table (a VM reset without a buffer drops the VM's count only).
// 0x0C32 move/reconfigure: accepted; answer byte 17 = the count.
//
// DCB and LLDP:
//   0x0A00 get MIB: byte 16 bits 0-1 MIB type (0 local, 1 remote), bits
//          2-3 bridge type; the frame into the buffer (cut to it), 18-19
//          the local length, 20-21 the remote length; no remote frame:
//          return code 2
//   0x0A01 change events: byte 16 bit 0 = the events are off
//   0x0A02/0x0A04 add/delete a TLV, 0x0A03 update: accepted (datalen kept)
//   0x0A05 stop (byte 16 bits 0-1 kept), 0x0A06 start (byte 16 kept)
//   0x0A07 the 32-byte CEE summary in CEE mode; return code 2 in IEEE mode
//   0x0A08 set the local MIB: the local frame becomes the Ethernet header
//          followed by the buffer's TLVs (bytes 18-19 the length)
//   0x0A09 byte 16 bit 0 asks; answer byte 16 = 1 while the agent is on
//   0x0301 answer byte 16 = byte 16; 0x0302 answer byte 16 = the last 0x0301
//          value; 0x0303 answer byte 16 = byte 16 (above 2: code 14);
//          0x0306 accepted (bytes 16-17 kept)
//   kDcbxStatus (0x83020) bits 0-2 the DCBX status (param dcbx_status,
//          default 2: done), read-only to the host.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim::harro {

inline constexpr uint16_t kOpSideband = 0x0C00;
inline constexpr uint8_t kSbDestinations[] = {0x02, 0x03, 0x05};
inline constexpr uint16_t kOpAltWrite = 0x0900, kOpAltRead = 0x0902, kOpAltFinish = 0x0904,
                          kOpAltReset = 0x0906;
inline constexpr uint32_t kAltDwords = 2048;
inline constexpr uint16_t kOpRssSetKey = 0x0B02, kOpRssSetLut = 0x0B03, kOpRssGetKey = 0x0B04,
                          kOpRssGetLut = 0x0B05;
inline constexpr uint32_t kRssKeySize = 52;
inline constexpr uint32_t kStat40 = 0x380000, kStat32 = 0x380100;
inline constexpr uint32_t kVsiRxErrors = 0x295804;
inline constexpr uint32_t kRxqCtx = 0x280000, kCqCtx = 0xF0800, kTxdbCtx = 0x2D0000;
inline constexpr uint16_t kOpAddTxq = 0x0C30, kOpDisTxq = 0x0C31, kOpMoveTxq = 0x0C32;
inline constexpr uint32_t kDcbxStatus = 0x83020;
inline constexpr uint16_t kOpLldpGetMib = 0x0A00, kOpLldpEvents = 0x0A01, kOpLldpAddTlv = 0x0A02,
                          kOpLldpUpdateTlv = 0x0A03, kOpLldpDelTlv = 0x0A04, kOpLldpStop = 0x0A05,
                          kOpLldpStart = 0x0A06, kOpCeeCfg = 0x0A07, kOpLldpSetMib = 0x0A08,
                          kOpLldpAgent = 0x0A09;
inline constexpr uint16_t kOpDcb0301 = 0x0301, kOpDcb0302 = 0x0302, kOpDcb0303 = 0x0303,
                          kOpDcb0306 = 0x0306;

// One LAN transmit queue the firmware holds.
struct TxQueue {
  uint16_t id = 0;
  uint32_t parent_teid = 0;
  uint32_t teid = 0;
  unsigned function = 0;
  std::array<uint8_t, 22> context{};
  std::array<uint8_t, 16> element{};
};

// An IEEE DCB configuration for building LLDP frames.
struct LldpIeee {
  uint8_t willing = 0, max_tcs = 8;
  std::array<uint8_t, 8> prio_tc{};   // traffic class per priority
  std::array<uint8_t, 8> tc_bw{100};  // percent per class
  std::array<uint8_t, 8> tsa{2, 2, 2, 2, 2, 2, 2, 2};
  uint8_t pfc_cap = 8, pfc_enable = 0;
  struct App {
    uint16_t protocol;
    uint8_t priority, selector;
  };
  std::vector<App> apps;
};

class CommonControl {
 public:
  virtual ~CommonControl() = default;

  // Sideband spaces and the alternate structure.
  virtual std::optional<uint32_t> SidebandValue(uint8_t dest, uint64_t address) = 0;
  virtual void SetSidebandValue(uint8_t dest, uint64_t address, uint32_t value) = 0;
  virtual uint32_t AltValue(uint32_t address) = 0;
  virtual void SetAltValue(uint32_t address, uint32_t value) = 0;
  virtual void SetAltResetNeeded(bool on) = 0;

  // RSS: a VSI's key, a table by type (0 VSI by VSI number, 1 PF by
  // function, 2 global by index).
  virtual std::vector<uint8_t> RssKey(uint16_t vsi) = 0;
  virtual std::vector<uint8_t> RssLut(uint8_t type, uint16_t which) = 0;

  // PF fn's LAN transmit queues by id (ids are per PF).
  virtual std::map<uint16_t, TxQueue> TxQueues(unsigned fn = 0) = 0;
  // The TEID a new leaf gets next (the scheduler firmware's numbering
  // takes over once it is there).
  virtual void SetNextLeafTeid(uint32_t teid) = 0;

  // LLDP frames (the whole frame, Ethernet header included); an empty
  // remote frame means none.
  virtual void SetLocalMib(const std::vector<uint8_t>& frame) = 0;
  virtual void SetRemoteMib(const std::vector<uint8_t>& frame) = 0;
  virtual std::vector<uint8_t> LocalMib() = 0;
  // CEE mode answers 0x0A07 with the summary; IEEE mode with code 2.
  virtual void SetCeeSummary(const std::optional<std::array<uint8_t, 32>>& summary) = 0;
  // Events on (0x0A01 bit 0 clear), the agent's state (0x0A05 / 0x0A06).
  virtual bool LldpEventsOn() = 0;
  virtual bool LldpAgentOn() = 0;
};

// A frame of the IEEE TLVs of cfg (ETS configuration, ETS recommendation,
// PFC, applications when there are any), header and end TLV included.
std::vector<uint8_t> BuildIeeeLldpFrame(const LldpIeee& cfg);

}  // namespace sim::harro

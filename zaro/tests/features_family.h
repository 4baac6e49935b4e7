// The library's test family for the feature tests of the later families:
// a port of the software wire (features_wire.h), looped to itself, whose
// adapter behaves as the tests expect of hardware that has them. Written
// from what the tests observe of the adapter, not from the tests:
//
//   EtherType filters (NalConfigureBcn): a frame whose EtherType (behind its
//     VLAN tags) an enabled filter names lands on the filter's queue with
//     the filter's index in receive flag bits 20-22.
//   CM tag (offload 0x80000): every frame sent gets 88 86 00 and the one's
//     complement of its transmit queue behind its VLAN tag.
//   Five-tuple filters (offload 0x4000000, the core's stored set-up): a
//     frame matching an enabled entry's protocol, addresses and ports lands
//     on its queue (an entry whose field mask is 15 matches the protocol
//     alone); a frame matching none lands on its protocol's queue.
//   Streamsort filters (offload 0x2000000): a frame matching an entry's
//     flow type, addresses and ports lands on its queue, others on the
//     default queue.
//   RSS (offload 0x1000000): the Toeplitz hash (the published sample key)
//     over IPv4, IPv4/TCP, IPv6, IPv6/TCP behind the switch tags the
//     offload names; queue = (hash AND 0x7F) mod the queue count; the type
//     in receive flag bits 23-26 and descriptor word 0, the hash in word 1
//     and the adapter's last-receive-hash field.
//   Receive-side coalescing (offload 0x20000): consecutive TCP segments of
//     one flow are merged; a merged frame carries its segment count in
//     descriptor word 0 bits 17-20; contexts flush when the receive queues
//     are looked at.
//   FCoE: a frame sent 8 bytes short of the adapter's FCoE frame length gets
//     the FC CRC and the trailer; with receive filtering on, a frame lands
//     on queue (OX_ID AND 7), in legacy mode (RX_ID AND 7) unless its
//     F_CTL says it comes from the exchange responder.
//   Cloud filters (family slots 104/105) and a UDP tunnel port: NVGRE and
//     VXLAN frames land on queue 1. Tunnelled frames' inner checksums are
//     filled on transmit for the offloads of the mode, and judged on receive
//     whatever the mode: receive flag 0x40 for a bad inner IPv4 checksum,
//     0x20 for a bad inner TCP, UDP or SCTP check value.
//   SCTP: the CRC-32C filled on transmit (offload 0x200000); a received
//     SCTP frame marked (descriptor word 0 bit 10) and, with offload
//     0x400000, judged (word 2 bit 5 checked, bit 29 bad), behind the
//     switch tags of the offloads.
//   Custom tag configuration of the CTSL2, CTSL3 and SIA tags; interrupt
//     throttling; EEE settings with low power idle once the transmit side
//     has been idle 100 us (virtual time).
//   Virtual functions: SupportedVfs of them, enabled and disabled on
//     request (the VF-to-VF traffic runs between two ports of the wire).
//   Wake-up: every frame that reaches the MAC raises, of the causes armed,
//     0x2 for a magic packet (six 0xFF bytes then the station address 16
//     times, anywhere in the frame), 0x4 for the station address or a
//     receive-address entry as destination, 0x8 for a group and 0x10 for
//     the broadcast destination; the status collects them until cleared.
// Each behaviour has a fault that makes its test fail (Faults).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "features_wire.h"
#include "sim/clock.h"
#include "zarocrc.h"
#include "zarofeatures.h"

namespace wiretest {

// The published RSS sample key and an independent Toeplitz hash.
inline constexpr u8 kRssKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
                                   0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
                                   0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
                                   0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};
inline u32 Toeplitz(const std::vector<u8>& Input) {
  u32 hash = 0;
  for (size_t i = 0; i < Input.size(); i++) {
    for (int bit = 0; bit < 8; bit++) {
      if (!(Input[i] & (0x80 >> bit))) continue;
      const size_t at = i * 8 + bit;  // the key's bits at..at+31
      u32 window = 0;
      for (int k = 0; k < 32; k++) {
        const size_t b = at + k;
        window = window << 1 | ((kRssKey[b / 8] >> (7 - b % 8)) & 1);
      }
      hash ^= window;
    }
  }
  return hash;
}

inline u16 Get16(const std::vector<u8>& F, size_t At) {
  return static_cast<u16>(F[At] << 8 | F[At + 1]);
}
inline u32 Get32(const std::vector<u8>& F, size_t At) {
  return static_cast<u32>(Get16(F, At)) << 16 | Get16(F, At + 2);
}
inline void Put16(std::vector<u8>& F, size_t At, u32 V) {
  F[At] = static_cast<u8>(V >> 8);
  F[At + 1] = static_cast<u8>(V);
}
inline u16 OnesComplement(const u8* Bytes, size_t Length, u32 Sum = 0) {
  for (size_t i = 0; i + 1 < Length; i += 2) Sum += static_cast<u32>(Bytes[i] << 8 | Bytes[i + 1]);
  if (Length & 1) Sum += static_cast<u32>(Bytes[Length - 1]) << 8;
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return static_cast<u16>(~Sum);
}
inline u32 Crc32Of(const u8* Bytes, size_t Length, u32 Polynomial) {
  u32 crc = 0xFFFFFFFF;
  for (size_t i = 0; i < Length; i++) {
    crc ^= Bytes[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ ((crc & 1) ? Polynomial : 0);
  }
  return ~crc;
}

struct FamilyFaults {
  bool EtherTypeWrongQueue = false;
  bool EtherTypeWrongIndex = false;
  bool NoCmTag = false;
  bool CmTagShifted = false;  // the tag one byte later
  bool CmTagOverwrites = false;  // the tag written over the frame's bytes, not inserted
  bool TupleWrongQueue = false;
  bool StreamsortWrongQueue = false;
  bool StreamsortToDefault = false;  // Streamsort frames land on the default queue
  bool RssWrongHash = false;
  bool RssWrongType = false;
  bool RssWrongQueue = false;
  bool RssTypeHighBit = false;  // the RSS type reported with its bit 3 (status bit 26) set
  bool NoCoalescing = false;
  u32 ReportedMergeCount = 0;  // the merged count a merged frame reports (0: its own)
  bool CoalescedCorrupt = false;  // one payload byte of a merged frame inverted
  u32 FirstMergedCorruptAt = 0;    // this byte of the first merged frame inverted (0: none)
  bool FcCrcWrong = false;
  bool FcoeWrongQueue = false;
  bool TunnelsToQueue0 = false;
  bool NoInnerChecksums = false;
  u32 InnerFillsDropped = 0;  // offload bits the inner fill ignores (0x1 IPv4, 0x4 TCP, 0x8 UDP)
  bool NoChecksumFlags = false;
  u32 ChecksumFlagsDropped = 0;  // receive flags (0x20, 0x40) never reported
  bool SctpNoCrcInsertion = false;
  bool SctpBadCrcUnflagged = false;
  bool SctpGoodCrcFlagged = false;
  bool LpiNeverEntered = false;
  bool LpiNeverLeft = false;
  bool LpiLatchedLow = false;  // the first LPI read after EEE is enabled reads 0
  bool LpiNeverReturns = false;      // no low power idle once a frame was sent
  bool LpiReadFailsOutside = false;  // the LPI read fails while out of low power idle
  bool OpenAddresses = false;      // frames to unprogrammed addresses let through
  int IgnoredEntry = -1;           // a receive-address entry the filters never match
  bool PromiscuousIgnored = false;  // promiscuous modes set but without effect
  u32 ExtraWakeCauses = 0;  // wake-up causes raised by every frame, armed or not
};

// Where the layers of a frame are, behind the switch tags of the mode.
struct Layers {
  bool Ip = false;
  bool V6 = false;
  size_t L3 = 0;
  size_t L4 = 0;
  size_t End = 0;  // the IP packet's end
  u8 Protocol = 0;
  u16 EtherType = 0;
};

class FeatureFamily {
 public:
  static constexpr u32 kEtherTypeFilters = 8;
  static constexpr u16 kVxlanDefaultPort = 4789;

  explicit FeatureFamily(Port& Of, u32 Queues = 8, NAL_MAC_TYPE MacType = 0x30004)
      : port_(Of) {
    Instance() = this;
    port_.peer = &port_;
    port_.queues = Queues;
    NAL_ADAPTER_STRUCTURE* a = port_.adapter.operator->();
    a->MacType = MacType;
    // Every offload; the switch-tag capabilities (bits 28-30) only where a
    // test sets the tag registers up.
    a->OffloadMode.Supported = 0x8FFFFFFF;
    NAL_ADAPTER_INTERFACE& s = port_.adapter.slots();
    s.SetOffloadMode = [](NAL_ADAPTER_HANDLE, u32) { return NAL_SUCCESS; };
    s.GetMaxFilterCount = [](NAL_ADAPTER_HANDLE, u32 Kind) {
      return Kind == 0 ? kEtherTypeFilters : Kind == 1 ? F().TupleFilters : F().StreamsortFilters;
    };
    s.ConfigureBcn = [](NAL_ADAPTER_HANDLE, u8 Queue, u8 Filter, u16 EtherType, BOOLEAN Enable) {
      F().etype_[Filter % kEtherTypeFilters] = {Enable == TRUE, EtherType, Queue};
      return NAL_SUCCESS;
    };
    s.GetRssHwSpecs = [](NAL_ADAPTER_HANDLE h, u32* Queues, u32* Table) {
      *Queues = P(h).queues;
      *Table = F().RssTable;
      return NAL_SUCCESS;
    };
    s.GetRssRedirectionTableEntry = [](NAL_ADAPTER_HANDLE h, u32 Hash) {
      return (Hash & 0x7F) % P(h).queues;
    };
    s.EnableRxFcoeFiltering = [](NAL_ADAPTER_HANDLE, BOOLEAN Enable) {
      F().fcoe_filtering_ = Enable == TRUE;
      return NAL_SUCCESS;
    };
    s.SetFcoeLegacyMode = [](NAL_ADAPTER_HANDLE, BOOLEAN Legacy) {
      F().fcoe_legacy_ = Legacy == TRUE;
      F().LegacyModeCalls.push_back(Legacy == TRUE);
      return NAL_SUCCESS;
    };
    s.AddUdpTunnel = [](NAL_ADAPTER_HANDLE, u16 UdpPort, u8, u8* Index) {
      F().tunnel_port_ = UdpPort;
      if (Index != nullptr) *Index = 3;
      return NAL_SUCCESS;
    };
    s.DelUdpTunnel = [](NAL_ADAPTER_HANDLE, u8 Index) {
      if (Index != 3) return NAL_INVALID_PARAMETER;
      F().tunnel_port_ = 0;
      return NAL_SUCCESS;
    };
    s.GetCustomTagConfiguration = [](NAL_ADAPTER_HANDLE, u32 Kind, u32* First, u32* Second,
                                     u32* S0, u32* S1, u32* S2) {
      const TagRegisters& t = F().tags_[Kind];
      *First = t.First;
      *Second = t.Second;
      *S0 = t.Shift[0];
      if (S1 != nullptr) *S1 = t.Shift[1];
      if (S2 != nullptr) *S2 = t.Shift[2];
      return NAL_SUCCESS;
    };
    s.SetCustomTagConfiguration = [](NAL_ADAPTER_HANDLE, u32 First, u32 Second) {
      F().tags_[ZARO_TAG_SIA].First = First;
      F().tags_[ZARO_TAG_SIA].Second = Second;
      return NAL_SUCCESS;
    };
    s.EnableExtendedVlan = [](NAL_ADAPTER_HANDLE, BOOLEAN) { return NAL_SUCCESS; };
    s.SetInterruptThrottling = [](NAL_ADAPTER_HANDLE, u32, u32 Interval) {
      F().Throttle = Interval;
      return NAL_SUCCESS;
    };
    s.GetEeeSetting = [](NAL_ADAPTER_HANDLE, u32 Index, u32* Value) {
      if (Index == 7 && F().Faults.LpiReadFailsOutside && !F().InLowPowerIdle())
        return NAL_TIMEOUT_ERROR;
      *Value = Index == 7 ? (F().InLowPowerIdle() ? 1 : 0) : F().eee_[Index % 8];
      if (Index == 7 && F().lpi_latched_) *Value = 0;
      if (Index == 7) F().lpi_latched_ = false;
      return NAL_SUCCESS;
    };
    s.SetEeeSetting = [](NAL_ADAPTER_HANDLE, u32 Index, u32 Value) {
      F().eee_[Index % 8] = Value;
      return NAL_SUCCESS;
    };
    s.SetEeeDefaults = [](NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; };
    s.EnableEee = [](NAL_ADAPTER_HANDLE, BOOLEAN Enable) {
      for (u32 i : {1u, 2u, 3u}) F().eee_[i] = Enable == TRUE ? 1 : 0;
      F().lpi_latched_ = Enable == TRUE && F().Faults.LpiLatchedLow;
      return NAL_SUCCESS;
    };
    s.LoadPackets = [](NAL_ADAPTER_HANDLE, u32, u8*, u32, u32, u32* Count) {
      if (*Count == 0xFFFFFFFF) *Count = 64;
      return NAL_SUCCESS;
    };
    // The bulk path of a paced link: each call takes 1 ms of wire time.
    s.TransmitPackets = [](NAL_ADAPTER_HANDLE, u32, u8*, u32, u32, u32* Count) {
      F().last_transmit_ns_ = sim::Clock::Get().NowNs();
      NalDelayMicroseconds(1000);
      F().last_transmit_ns_ = sim::Clock::Get().NowNs();
      if (*Count == 0xFFFFFFFF) *Count = 1;
      return NAL_SUCCESS;
    };
    s.SetAdapterMacAddress = [](NAL_ADAPTER_HANDLE, u32 Index, u8* Address) {
      if (Index >= kAddressEntries || Address == nullptr) return NAL_INVALID_PARAMETER;
      memcpy(F().addresses_[Index], Address, 6);
      return NAL_SUCCESS;
    };
    s.SetPromiscuousMode = [](NAL_ADAPTER_HANDLE, u32 Mode) {
      F().promiscuous_ = Mode;
      F().PromiscuousModes.push_back(Mode);
      return NAL_SUCCESS;
    };
    s.SetRxDescriptorType = [](NAL_ADAPTER_HANDLE, u32 Type) {
      F().rx_descriptor_type_ = Type;
      F().DescriptorTypes.emplace_back('r', Type);
      return NAL_SUCCESS;
    };
    s.SetTxDescriptorType = [](NAL_ADAPTER_HANDLE, u32 Type) {
      F().DescriptorTypes.emplace_back('t', Type);
      return NAL_SUCCESS;
    };
    // Time stamps: with the time-sync offload on, a stamp of the last frame
    // sent and of the last frame received.
    s.VerifyTimesyncTimestamps = [](NAL_ADAPTER_HANDLE h) {
      const bool on = (F().Mode() & 0x10000) != 0;
      return on && P(h).tx_stamp != 0 && P(h).rx_stamp != 0 ? NAL_SUCCESS
                                                             : NAL_REGISTER_CHECK_FAILED;
    };
    s.GetNumOfSupportedVfs = [](NAL_ADAPTER_HANDLE) { return F().SupportedVfs; };
    s.EnableVirtualDevices = [](NAL_ADAPTER_HANDLE, u32 Count, BOOLEAN Enable) {
      F().VfEnableCalls.emplace_back(Count, Enable == TRUE);
      if (F().VfEnableStatus != NAL_SUCCESS) return F().VfEnableStatus;
      F().enabled_vfs_ = Enable == TRUE ? Count : 0;
      return NAL_SUCCESS;
    };
    s.SetWakeUpFilters = [](NAL_ADAPTER_HANDLE, u32 Filters) {
      F().wake_filters_ = Filters;
      return NAL_SUCCESS;
    };
    s.ClearWakeUpStatus = [](NAL_ADAPTER_HANDLE) {
      F().wake_status_ = 0;
      return NAL_SUCCESS;
    };
    s.GetWakeUpStatus = [](NAL_ADAPTER_HANDLE, u32* Status) {
      *Status = F().wake_status_;
      F().WakeUpReads.push_back(*Status);
      return NAL_SUCCESS;
    };
    port_.transmit_model = [](Port& Self, u32 Queue, Frame& F) { Family(Self).Send(Queue, F); };
    port_.receive_model = [](Port& Self, const Frame& F) { Family(Self).Arrive(F); };
    port_.settle_model = [](Port& Self) { Family(Self).FlushCoalesced(); };
  }
  ~FeatureFamily() {
    if (Instance() == this) Instance() = nullptr;
  }

  // ---- What tests set and look at ----
  FamilyFaults Faults;
  // Receive addresses: with FilterAddresses a frame arrives only when its
  // destination is in one of the entries (all zero: none) or a promiscuous
  // mode lets it in (1 unicast, 2 multicast, 3 both).
  static constexpr u32 kAddressEntries = 6;
  bool FilterAddresses = false;
  std::vector<u32> PromiscuousModes;  // every mode set, in order
  u32 TupleFilters = 4;
  u32 StreamsortFilters = 6;
  u32 RssTable = 128;
  u32 SupportedVfs = 2;
  u32 Throttle = 0;
  u32 CloudFilterCalls = 0;
  std::vector<bool> LegacyModeCalls;  // every FCoE legacy-mode call
  std::vector<std::pair<u32, bool>> VfEnableCalls;  // (count, enable) of every VF call
  NAL_STATUS VfEnableStatus = NAL_SUCCESS;
  std::vector<u32> WakeUpReads;  // the wake-up status at every read
  std::vector<std::pair<char, u32>> DescriptorTypes;  // ('t' or 'r', type) of every call

  bool CloudFiltersOn() const { return cloud_filters_; }
  u16 TunnelPort() const { return tunnel_port_; }
  bool FcoeFilteringOn() const { return fcoe_filtering_; }
  bool FcoeLegacy() const { return fcoe_legacy_; }
  u32 EnabledVfs() const { return enabled_vfs_; }
  bool EtherTypeFilterOn(u32 Index) const { return etype_[Index].On; }
  const u8* Address(u32 Index) const { return addresses_[Index]; }
  u32 Promiscuous() const { return promiscuous_; }
  u32 WakeUpFilters() const { return wake_filters_; }
  u32 WakeUpStatus() const { return wake_status_; }
  void SetTagRegisters(u32 Kind, u32 First, u32 Second, std::array<u32, 3> Shifts) {
    tags_[Kind] = {First, Second, {Shifts[0], Shifts[1], Shifts[2]}};
  }
  u32 Mode() const { return NalGetOffloadMode(port_.adapter.handle()); }

  // The family's slots of the node's table: cloud filters (the Argument 1
  // of slot 104 sets them, slot 105 clears them), the judge of the SCTP
  // tests, five-tuple test filters, the mailbox.
  static ZARO_STATUS SetCloudFilters(ADAPTER_NODE* Node, u32, void*) {
    Family(P(Node->AdapterHandle)).cloud_filters_ = true;
    Family(P(Node->AdapterHandle)).CloudFilterCalls++;
    return NAL_SUCCESS;
  }
  static ZARO_STATUS ClearCloudFilters(ADAPTER_NODE* Node, u32, void*) {
    Family(P(Node->AdapterHandle)).cloud_filters_ = false;
    return NAL_SUCCESS;
  }
  static ZARO_STATUS CheckSctpCrc(ADAPTER_NODE* Node, u32 W0, u32, u32 W2, u32, u32 Expected,
                                  u8* Frame, u32 Pass) {
    if ((W0 & 0x400) == 0) return ZARO_PACKET_FAILED_VALIDATION;
    const bool bad = (W2 & 0x20000000) != 0;
    FeatureFamily& f = Family(P(Node->AdapterHandle));
    if (f.Mode() & 0x200000) {
      // The CRC field of the frame as received, read as the builder's
      // expected value is (its bytes in wire order).
      const Layers l = f.Parse(std::vector<u8>(Frame, Frame + ZARO_PACKET_BUFFER_SIZE));
      const u32 field = static_cast<u32>(Frame[l.L4 + 8]) << 24 | Frame[l.L4 + 9] << 16 |
                        Frame[l.L4 + 10] << 8 | Frame[l.L4 + 11];
      return !bad && field == Expected ? NAL_SUCCESS : ZARO_PACKET_FAILED_VALIDATION;
    }
    if ((W2 & 0x20) == 0) return ZARO_PACKET_FAILED_VALIDATION;
    return bad == (Pass == 1) ? NAL_SUCCESS : ZARO_PACKET_FAILED_VALIDATION;
  }
  // Test filters of the five-tuple test: entry i is a flow of protocol
  // i mod 3 to queue (i + 1) mod queues; the last one masks every field.
  static ZARO_STATUS SetupTupleFilters(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config) {
    NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const u32 count = NalGetMaxFilterCount(h, 1);
    Config->ProtocolMask = 7;
    for (u32 p = 0; p < 3; p++) Config->ProtocolQueue[p] = (p + 2) % P(h).queues;
    for (u32 i = 0; i < count; i++) {
      NAL_TUPLE_FILTER& e = Config->Filters[i];
      e.SourceAddress = 0x0A000001 + i;
      e.DestinationAddress = 0x0A000101 + i;
      e.SourcePort = static_cast<u16>(3000 + i);
      e.DestinationPort = static_cast<u16>(4000 + i);
      e.Protocol = static_cast<u8>(i % 3);
      e.Queue = static_cast<u8>((i + 1) % P(h).queues);
      e.QueueQualifier = i + 1 == count ? 15 : 0;
      e.Flags[1] = 1;
    }
    return NalSetTupleFilters(h, Config, TRUE);
  }

  static FeatureFamily& Family(Port& Of) {
    (void)Of;
    return F();
  }

  // ---- Low power idle ----
  bool InLowPowerIdle() const {
    if (Faults.LpiNeverEntered) return false;
    if (eee_[1] == 0 || eee_[2] == 0 || eee_[3] == 0) return false;
    if (Faults.LpiNeverLeft) return true;
    if (Faults.LpiNeverReturns && last_transmit_ns_ != 0) return false;
    return sim::Clock::Get().NowNs() - last_transmit_ns_ >= 100'000;
  }

  // Where the layers are behind the tags of the offload mode, or of the
  // tag bits given.
  Layers Parse(const std::vector<u8>& F) const { return ParseFrom(F, 0, Mode()); }
  Layers ParseTagged(const std::vector<u8>& F, u32 TagBits) const { return ParseFrom(F, 0, TagBits); }

 private:
  struct EtherTypeFilter {
    bool On = false;
    u16 EtherType = 0;
    u32 Queue = 0;
  };
  struct TagRegisters {
    u32 First = 0;
    u32 Second = 0;
    u32 Shift[3] = {};
  };
  struct Coalescing {
    Frame Head;
    u32 Segments = 0;
    u32 NextSequence = 0;
    u32 Queue = 0;
  };

  static FeatureFamily*& Instance() {
    static FeatureFamily* family = nullptr;
    return family;
  }
  static FeatureFamily& F() { return *Instance(); }

  u32 TagField(u32 Kind, u32 Mask, int Shift) const {
    const TagRegisters& t = tags_.count(Kind) ? tags_.at(Kind) : TagRegisters{};
    const u32 source = Kind == ZARO_TAG_CTSL3 ? t.Second : t.First;
    return t.Shift[Shift] >= 32 ? 0 : (source & Mask) >> t.Shift[Shift];
  }

  // The layers from the Ethernet-level header at At (no tag parsing for an
  // inner frame: Mode 0).
  Layers ParseFrom(const std::vector<u8>& F, size_t At, u32 ModeBits) const {
    Layers l;
    if (F.size() < At + 14) return l;
    size_t at = At + 12;
    while (at + 4 <= F.size() && Get16(F, at) == 0x8100) at += 4;
    u16 type = Get16(F, at);
    size_t l3 = at + 2;
    if (ModeBits & ZARO_TAG_CTSL2) {
      const u32 words = std::min<u32>(TagField(ZARO_TAG_CTSL2, 0x7C0000, 0), 31);
      l3 = at + 2 + 2 * words + 2;
      type = Get16(F, l3 - 2);
    } else if (ModeBits & ZARO_TAG_SIA) {
      const u32 skip = std::min<u32>(TagField(ZARO_TAG_SIA, 0x7C0000, 0), 29);
      const bool trailer = TagField(ZARO_TAG_SIA, 0x20000, 2) == 0;
      size_t behind = at + 2;
      if (type != 0x8847) behind += (type == 0x86DD ? 40 : 20) + 4;
      l3 = behind + 2 * skip + (trailer ? 2 : 0);
      type = trailer ? Get16(F, l3 - 2) : 0x0800;
    }
    l.EtherType = type;
    l.L3 = l3;
    if (type == 0x0800 && F.size() >= l3 + 20) {
      l.Ip = true;
      l.Protocol = F[l3 + 9];
      l.L4 = l3 + (F[l3] & 0xF) * 4;
      l.End = std::min<size_t>(l3 + Get16(F, l3 + 2), F.size());
    } else if (type == 0x86DD && F.size() >= l3 + 40) {
      l.Ip = l.V6 = true;
      l.Protocol = F[l3 + 6];
      l.L4 = l3 + 40;
      l.End = std::min<size_t>(l.L4 + Get16(F, l3 + 4), F.size());
    }
    if (l.Ip && l.Protocol == 50 && (ModeBits & ZARO_TAG_CTSL3) && l.L4 + 16 <= F.size()) {
      const u32 words = std::min<u32>(TagField(ZARO_TAG_CTSL3, 0x780000, 0), 15);
      l.Protocol = words != 0 ? F[l.L4 + 16] : 6;
      l.L4 += 16 + 4 * words;
    }
    return l;
  }

  // The inner frame of a tunnel: its offset, 0 when the frame is none.
  size_t TunnelInner(const std::vector<u8>& F, const Layers& L) const {
    if (!L.Ip || L.V6) return 0;
    if (L.Protocol == 47 && L.L4 + 8 <= L.End) return L.L4 + 8;
    if (L.Protocol == 17 && L.L4 + 16 <= L.End) {
      const u16 port = Get16(F, L.L4 + 2);
      if ((port == tunnel_port_ || port == kVxlanDefaultPort) && F[L.L4 + 8] == 0x08)
        return L.L4 + 16;
    }
    return 0;
  }

  // The inner checksums of a tunnelled frame: filled (Fill) or judged.
  u32 InnerChecks(std::vector<u8>& F, size_t Inner, bool Fill, u32 FillMode) const {
    const Layers in = ParseFrom(F, Inner, 0);
    u32 errors = 0;
    if (!in.Ip || in.V6) return 0;
    const size_t ihl = in.L4 - in.L3;
    if (Fill && (FillMode & 0x1)) {
      Put16(F, in.L3 + 10, 0);
      Put16(F, in.L3 + 10, OnesComplement(&F[in.L3], ihl));
    }
    if (OnesComplement(&F[in.L3], ihl) != 0) errors |= 0x40;
    const size_t length = in.End - in.L4;
    if (in.Protocol == 6 || in.Protocol == 17) {
      const size_t field = in.L4 + (in.Protocol == 6 ? 16 : 6);
      if (field + 2 > in.End) return errors;
      u32 pseudo = 0;
      for (size_t b = 12; b < 20; b += 2) pseudo += Get16(F, in.L3 + b);
      pseudo += in.Protocol + static_cast<u32>(length);
      if (Fill && (FillMode & (in.Protocol == 6 ? 0x4 : 0x8))) {
        Put16(F, field, 0);
        Put16(F, field, OnesComplement(&F[in.L4], length, pseudo));
      }
      const bool unused = in.Protocol == 17 && Get16(F, field) == 0;
      if (!unused && OnesComplement(&F[in.L4], length, pseudo) != 0) errors |= 0x20;
    } else if (in.Protocol == 132 && in.L4 + 12 <= in.End) {
      if (Fill && (FillMode & 0x200000)) PutSctpCrc(F, in.L4, in.End);
      if (!SctpCrcGood(F, in.L4, in.End)) errors |= 0x20;
    }
    return errors;
  }

  // A VXLAN frame's outer UDP checksum, when it carries one, covers the
  // inner checksums just filled: the offload writes it again.
  static void RefreshOuterUdpChecksum(std::vector<u8>& F, const Layers& L) {
    if (L.Protocol != 17 || L.L4 + 8 > L.End || Get16(F, L.L4 + 6) == 0) return;
    u32 pseudo = 0;
    for (size_t b = 12; b < 20; b += 2) pseudo += Get16(F, L.L3 + b);
    const size_t length = L.End - L.L4;
    pseudo += 17 + static_cast<u32>(length);
    Put16(F, L.L4 + 6, 0);
    u16 sum = OnesComplement(&F[L.L4], length, pseudo);
    Put16(F, L.L4 + 6, sum == 0 ? 0xFFFF : sum);
  }

  static u32 SctpCrc(std::vector<u8> Packet) {
    Packet[8] = Packet[9] = Packet[10] = Packet[11] = 0;
    return Crc32Of(Packet.data(), Packet.size(), 0x82F63B78);
  }
  static void PutSctpCrc(std::vector<u8>& F, size_t L4, size_t End) {
    const u32 crc = SctpCrc(std::vector<u8>(F.begin() + L4, F.begin() + End));
    for (int b = 0; b < 4; b++) F[L4 + 8 + b] = static_cast<u8>(crc >> (8 * b));
  }
  static bool SctpCrcGood(const std::vector<u8>& F, size_t L4, size_t End) {
    const u32 crc = SctpCrc(std::vector<u8>(F.begin() + L4, F.begin() + End));
    for (int b = 0; b < 4; b++) {
      if (F[L4 + 8 + b] != static_cast<u8>(crc >> (8 * b))) return false;
    }
    return true;
  }

  // ---- Transmit ----
  void Send(u32 Queue, Frame& Fr) {
    std::vector<u8>& f = Fr.bytes;
    const u32 mode = Mode();
    last_transmit_ns_ = sim::Clock::Get().NowNs();
    const NAL_ADAPTER_STRUCTURE* a = port_.adapter.operator->();
    // FCoE: the FC CRC and the trailer of a frame sent without them, when
    // the transmit context asks for the FCoE offload (flags 0x80).
    if (f.size() >= 18 && Get16(f, 12) == 0x8100 && Get16(f, 16) == 0x8906 &&
        f.size() + 8 == a->FcoeFrameLength && (a->TransmitContext.Flags & 0x80) != 0) {
      u32 crc = Crc32Of(&f[32], f.size() - 32, 0xEDB88320);
      if (Faults.FcCrcWrong) crc ^= 1;
      for (int b = 0; b < 4; b++) f.push_back(static_cast<u8>(crc >> (8 * b)));
      for (u8 b : {0x42, 0, 0, 0}) f.push_back(b);
    }
    Layers l = Parse(f);
    const size_t inner = TunnelInner(f, l);
    if (inner != 0 && !Faults.NoInnerChecksums) {
      InnerChecks(f, inner, true, mode & ~Faults.InnerFillsDropped);
      RefreshOuterUdpChecksum(f, l);
    }
    if (inner == 0 && l.Ip && l.Protocol == 132 && (mode & 0x200000) && !Faults.SctpNoCrcInsertion &&
        l.L4 + 12 <= l.End) {
      PutSctpCrc(f, l.L4, l.End);
    }
    // The CM tag behind the VLAN tag.
    if ((mode & 0x80000) && !Faults.NoCmTag && f.size() >= 16) {
      const size_t at = (Get16(f, 12) == 0x8100 ? 16 : 12) + (Faults.CmTagShifted ? 1 : 0);
      const u8 tag[4] = {0x88, 0x86, 0x00, static_cast<u8>(~Queue)};
      if (Faults.CmTagOverwrites) {
        std::copy(tag, tag + 4, f.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
      }
    }
  }

  // ---- Receive ----
  bool AddressAdmits(const std::vector<u8>& F) const {
    if (F.size() < 6 || Faults.OpenAddresses) return true;
    static constexpr u8 kNone[6] = {};
    for (u32 i = 0; i < kAddressEntries; i++) {
      if (static_cast<int>(i) == Faults.IgnoredEntry || memcmp(addresses_[i], kNone, 6) == 0)
        continue;
      if (memcmp(addresses_[i], F.data(), 6) == 0) return true;
    }
    const bool multicast = (F[0] & 1) != 0;
    return !Faults.PromiscuousIgnored && (promiscuous_ & (multicast ? 2 : 1)) != 0;
  }

  // The wake-up causes a frame raises, armed or not.
  u32 WakeCauses(const std::vector<u8>& F) const {
    if (F.size() < 6) return 0;
    const u8* station = port_.node->MacAddress;
    static constexpr u8 kNone[6] = {};
    static constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    u32 causes = 0;
    bool exact = memcmp(F.data(), station, 6) == 0;
    for (u32 i = 0; i < kAddressEntries; i++) {
      if (memcmp(addresses_[i], kNone, 6) != 0 && memcmp(addresses_[i], F.data(), 6) == 0)
        exact = true;
    }
    if (exact) causes |= 0x4;
    if (F[0] & 1) causes |= 0x8;
    if (memcmp(F.data(), kBroadcast, 6) == 0) causes |= 0x10;
    for (size_t at = 0; at + 102 <= F.size(); at++) {
      bool magic = memcmp(&F[at], kBroadcast, 6) == 0;
      for (size_t r = 0; magic && r < 16; r++) magic = memcmp(&F[at + 6 + 6 * r], station, 6) == 0;
      if (magic) {
        causes |= 0x2;
        break;
      }
    }
    return causes;
  }

  void Arrive(const Frame& In) {
    wake_status_ |= (WakeCauses(In.bytes) & wake_filters_) | Faults.ExtraWakeCauses;
    if (FilterAddresses && !AddressAdmits(In.bytes)) return;
    Frame fr = In;
    std::vector<u8>& f = fr.bytes;
    const u32 mode = Mode();
    u32 queue = 0;
    bool steered = false;
    const Layers l = Parse(f);
    // EtherType filters.
    for (u32 i = 0; i < kEtherTypeFilters && !steered; i++) {
      if (!etype_[i].On || etype_[i].EtherType != l.EtherType) continue;
      queue = etype_[i].Queue + (Faults.EtherTypeWrongQueue ? 1 : 0);
      fr.status |= ((i + (Faults.EtherTypeWrongIndex ? 1 : 0)) & 7) << 20;
      steered = true;
    }
    // FCoE redirection.
    if (!steered && fcoe_filtering_ && l.EtherType == 0x8906 && f.size() >= 52) {
      const bool responder = (f[41] & 0x80) != 0;
      const u16 id = fcoe_legacy_ && !responder ? Get16(f, 50) : Get16(f, 48);
      queue = (id & 7) + (Faults.FcoeWrongQueue ? 1 : 0);
      steered = true;
    }
    // Tunnels: cloud filters, their checksum verdicts.
    const size_t inner = TunnelInner(f, l);
    if (inner != 0) {
      if (!Faults.NoChecksumFlags)
        fr.status |= InnerChecks(f, inner, false, 0) & ~Faults.ChecksumFlagsDropped;
      if (!steered && cloud_filters_ && !Faults.TunnelsToQueue0) {
        queue = 1;
        steered = true;
      }
    }
    // Five-tuple and Streamsort filters.
    if (!steered && l.Ip && !l.V6 && (mode & 0x4000000)) {
      queue = TupleQueue(f, l) + (Faults.TupleWrongQueue ? 1 : 0);
      steered = true;
    }
    if (!steered && l.Ip && !l.V6 && (mode & 0x2000000)) {
      queue = Faults.StreamsortToDefault
                  ? port_.adapter->StreamSortFilterConfig.DefaultQueue
                  : StreamsortQueue(f, l) + (Faults.StreamsortWrongQueue ? 1 : 0);
      steered = true;
    }
    // RSS.
    if (!steered && l.Ip && (mode & 0x1000000)) {
      std::vector<u8> input;
      const size_t addresses = l.V6 ? 12 : 12;
      const size_t address_at = l.V6 ? l.L3 + 8 : l.L3 + addresses;
      const size_t address_bytes = l.V6 ? 32 : 8;
      input.assign(f.begin() + address_at, f.begin() + address_at + address_bytes);
      const bool tcp = l.Protocol == 6 && l.L4 + 4 <= f.size();
      if (tcp) input.insert(input.end(), f.begin() + l.L4, f.begin() + l.L4 + 4);
      u32 hash = Toeplitz(input);
      if (Faults.RssWrongHash) hash ^= 0x100;
      u32 type = l.V6 ? (tcp ? 3 : 5) : (tcp ? 1 : 2);
      if (Faults.RssWrongType) type ^= 1;
      if (Faults.RssTypeHighBit) type |= 8;
      queue = (hash & 0x7F) % port_.queues + (Faults.RssWrongQueue ? 1 : 0);
      fr.status |= type << 23;
      fr.descriptor[0] |= type;
      fr.descriptor[1] = hash;
      port_.adapter->LastReceiveHash = hash;
    }
    // SCTP frames are marked; the receive offload also gives the CRC verdict.
    if (inner == 0 && l.Ip && l.Protocol == 132 && l.L4 + 12 <= l.End) {
      fr.descriptor[0] |= 0x400;
      if (mode & 0x400000) {
        bool bad = !SctpCrcGood(f, l.L4, l.End);
        if (Faults.SctpBadCrcUnflagged) bad = false;
        if (Faults.SctpGoodCrcFlagged) bad = true;
        fr.descriptor[2] |= 0x20 | (bad ? 0x20000000u : 0u);
      }
    }
    queue %= kQueues;
    // Receive-side coalescing of TCP segments.
    if ((mode & 0x20000) && !Faults.NoCoalescing && l.Ip && !l.V6 && l.Protocol == 6) {
      Coalesce(fr, l, queue);
      return;
    }
    port_.rx[queue].push_back(fr);
  }

  u32 TupleQueue(const std::vector<u8>& F, const Layers& L) const {
    const NAL_TUPLE_FILTER_CONFIG& c = port_.adapter->TupleFilterConfig;
    const int kind = L.Protocol == 6 ? 0 : L.Protocol == 17 ? 1 : L.Protocol == 132 ? 2 : -1;
    if (kind < 0) return 0;
    const u32 count = TupleFilters;
    for (u32 i = 0; c.Filters != nullptr && i < count; i++) {
      const NAL_TUPLE_FILTER& e = c.Filters[i];
      if (e.Flags[1] != 1 || e.Protocol != kind || e.QueueQualifier == 15) continue;
      if (Get32(F, L.L3 + 12) == e.SourceAddress && Get32(F, L.L3 + 16) == e.DestinationAddress &&
          Get16(F, L.L4) == e.SourcePort && Get16(F, L.L4 + 2) == e.DestinationPort) {
        return e.Queue;
      }
    }
    return c.ProtocolQueue[kind];
  }

  u32 StreamsortQueue(const std::vector<u8>& F, const Layers& L) const {
    const NAL_STREAMSORT_FILTER_CONFIG& c = port_.adapter->StreamSortFilterConfig;
    const int kind = L.Protocol == 6 ? 0 : L.Protocol == 17 ? 1 : L.Protocol == 132 ? 2 : -1;
    for (u32 i = 0; kind >= 0 && c.Filters != nullptr && i < StreamsortFilters; i++) {
      const NAL_STREAMSORT_FILTER& e = c.Filters[i];
      // Action 0 adds the filter; 1 removes it.
      if (e.Action != 0 || (e.FlowType & 3) != kind) continue;
      if (Get32(F, L.L3 + 12) == e.SourceAddress[NAL_STREAMSORT_IPV4_WORD] &&
          Get32(F, L.L3 + 16) == e.DestinationAddress[NAL_STREAMSORT_IPV4_WORD] &&
          Get16(F, L.L4) == e.SourcePort && Get16(F, L.L4 + 2) == e.DestinationPort) {
        return e.Queue;
      }
    }
    return c.DefaultQueue;
  }

  // A flow's context takes the segment that continues it; any other
  // segment of the flow flushes it first.
  void Coalesce(const Frame& Fr, const Layers& L, u32 Queue) {
    const std::vector<u8>& f = Fr.bytes;
    std::vector<u8> key(f.begin() + L.L3 + 12, f.begin() + L.L3 + 20);
    key.insert(key.end(), f.begin() + L.L4, f.begin() + L.L4 + 4);
    const size_t header = L.L4 + (f[L.L4 + 12] >> 4) * 4u;
    const u32 sequence = Get32(f, L.L4 + 4);
    const u32 payload = static_cast<u32>(L.End - header);
    auto it = contexts_.find(key);
    if (it != contexts_.end() && it->second.NextSequence == sequence) {
      Coalescing& c = it->second;
      c.Head.bytes.insert(c.Head.bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(header),
                          f.begin() + static_cast<std::ptrdiff_t>(L.End));
      c.Segments++;
      c.NextSequence = sequence + payload;
      return;
    }
    if (it != contexts_.end()) Flush(it->second);
    Coalescing c;
    c.Head = Fr;
    c.Head.bytes.resize(L.End);
    c.Segments = 1;
    c.NextSequence = sequence + payload;
    c.Queue = Queue;
    contexts_[key] = c;
    order_.push_back(key);
  }

  void Flush(Coalescing& C) {
    if (C.Segments == 0) return;
    Frame out = C.Head;
    if (C.Segments > 1) {
      std::vector<u8>& f = out.bytes;
      const Layers l = ParseFrom(f, 0, 0);
      Put16(f, l.L3 + 2, static_cast<u32>(f.size() - l.L3));
      Put16(f, l.L3 + 10, 0);
      Put16(f, l.L3 + 10, OnesComplement(&f[l.L3], l.L4 - l.L3));
      if (Faults.CoalescedCorrupt) f.back() ^= 0xFF;
      if (Faults.FirstMergedCorruptAt != 0 && !merged_ && Faults.FirstMergedCorruptAt < f.size())
        f[Faults.FirstMergedCorruptAt] ^= 0xFF;
      merged_ = true;
      // Only an advanced descriptor has the field of the merged count.
      const u32 count = Faults.ReportedMergeCount != 0 ? Faults.ReportedMergeCount : C.Segments;
      if (rx_descriptor_type_ == 1) out.descriptor[0] |= (std::min<u32>(count, 15) & 0xF) << 17;
    }
    port_.rx[C.Queue].push_back(out);
    C.Segments = 0;
  }

 public:
  void FlushCoalesced() {
    for (const std::vector<u8>& key : order_) {
      auto it = contexts_.find(key);
      if (it != contexts_.end()) Flush(it->second);
    }
    contexts_.clear();
    order_.clear();
  }

 private:
  Port& port_;
  EtherTypeFilter etype_[kEtherTypeFilters];
  std::map<u32, TagRegisters> tags_;
  bool fcoe_filtering_ = false;
  bool fcoe_legacy_ = false;
  bool cloud_filters_ = false;
  u16 tunnel_port_ = 0;
  u32 enabled_vfs_ = 0;
  u32 eee_[8] = {};
  u8 addresses_[kAddressEntries][6] = {};
  u32 rx_descriptor_type_ = 0;
  bool merged_ = false;  // a merged frame was handed to a queue
  u32 promiscuous_ = 0;
  u32 wake_filters_ = 0;
  bool lpi_latched_ = false;  // the next LPI read gives 0
  u32 wake_status_ = 0;
  u64 last_transmit_ns_ = 0;
  std::map<std::vector<u8>, Coalescing> contexts_;
  std::vector<std::vector<u8>> order_;
};

}  // namespace wiretest

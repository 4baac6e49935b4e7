// Dovra receive classifiers: five-tuple filters, Streamsort flow steering,
// receive-side scaling, the congestion-notification EtherType filter and
// FCoE receive filtering; the filter counts, the receive-address test per
// queue, and the PF's side of the VF mailbox.
#include <cstring>

#include "dovra_i_filters.h"
#include "dovra_mbx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpciexp.h"

using namespace dovra_rx;

namespace {

// Five-tuple filter i: source address, destination address, ports,
// control (protocol, priority, mask, enables) and the queue field.
constexpr u32 kTupleSource = 0xE000;
constexpr u32 kTupleDestination = 0xE200;
constexpr u32 kTuplePorts = 0xE400;
constexpr u32 kTupleControl = 0xE600;
constexpr u32 kTupleQueue = 0xE800;
constexpr u32 kTupleQueueField = 0x0FE00000;  // bits 21-27
constexpr u32 kTupleControlPool = 0x40000000;
constexpr u32 kTupleControlEnable = 0x80000000;
constexpr u8 kTupleRemove = 1;

constexpr u32 kSsortHash = 0xEE28;
constexpr u32 kSsortCommand = 0xEE2C;
constexpr u32 kSsortRemove = 2;
constexpr u32 kSsortCloudMode = 0x400000;
constexpr u32 kSsortControl = 3;  // the packet-buffer allocation the set-up asks for

// RSS.
constexpr u32 kRssTable = 0x5C00;
constexpr u32 kRssTableHigh = 0xEE00;  // + 4i for registers 32-127 (DovraD on)
constexpr u32 kRssKey = 0x5C80;
constexpr u32 kMrqc = 0x5818;
constexpr u32 kMrqcRssEnable = 0x1;
constexpr u32 kMrqcRssFields = 0x338000;
constexpr u32 kRxCsum = 0x5000;
constexpr u32 kRxCsumRss = 0x2000;
constexpr u32 kRssTableSize = 128;
constexpr u32 kRssDefaultQueues = 16;
constexpr u32 kRssSettleMs = 100;

// EtherType filters and congestion notification.
constexpr u32 kEtherTypeFilter = 0x5128;
constexpr u32 kEtherTypeQueue = 0xEC00;
constexpr u32 kBcnEtherTypeRegister = 0x8B00;
constexpr u32 kBcnControl = 0x4A90;
constexpr u16 kBcnEtherType = 0x8886;
constexpr u32 kBcnEtherTypeOn = 0x88860000;
constexpr u32 kBcnControlKept = 0x7FFFFF00;
constexpr u32 kBcnControlOn = 0xFF;
constexpr u32 kEtherTypeFilterBcn = 0x90008886;
constexpr u32 kEtherTypeFilterOther = 0x80008886;
constexpr u32 kEtherTypeQueueEnable = 0x80000000;
constexpr u32 kEtherTypeQueueField = 0x007F0000;  // bits 16-22

// FCoE.
constexpr u32 kFcoeControl = 0xED00;
constexpr u32 kFcoeQueueMap = 0xED10;
constexpr u32 kFcoeEtherTypeFilter = 0x5130;
constexpr u32 kFcoeEtherTypeQueue = 0xEC08;
constexpr u32 kFcoeEtherTypeOn = 0x88008906;
constexpr u32 kFcoeEtherTypeOffMask = 0x77FF76F9;
constexpr u32 kFcoeEtherTypeQueueCleared = 0x84000000;  // bits 26 and 31

// The PF mailbox.
constexpr u32 kMailboxPolls = 1000;
constexpr u32 kMailboxPollMs = 5;
constexpr u32 kVfsPerEventRegister = 16;

constexpr u32 kExtendedConfigVfDword = 91;  // byte 0x16C: TotalVFs in bits 16-31

constexpr NAL_DEBUG_MASK kFilterMask = 0x10000;


u16 Swap16(u16 Value) {
  return static_cast<u16>(Value << 8 | Value >> 8);
}

// ---- Five-tuple filters ----

void ClearTupleFilter(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  Update(Handle, kTupleQueue + 4 * Index, 0, kTupleQueueField);
  Write(Handle, kTupleControl + 4 * Index, 0);
  Write(Handle, kTupleSource + 4 * Index, 0);
  Write(Handle, kTupleDestination + 4 * Index, 0);
  Write(Handle, kTuplePorts + 4 * Index, 0);
}

// Entry fields beyond the queue: mask (the qualifier byte), priority,
// enable and remove (Flags[0..2]).
void ProgramTupleFilter(NAL_ADAPTER_HANDLE Handle, u32 Index, const NAL_TUPLE_FILTER& Entry) {
  Write(Handle, kTupleSource + 4 * Index, __builtin_bswap32(Entry.SourceAddress));
  Write(Handle, kTupleDestination + 4 * Index, __builtin_bswap32(Entry.DestinationAddress));
  Write(Handle, kTuplePorts + 4 * Index,
        Swap16(Entry.SourcePort) | static_cast<u32>(Swap16(Entry.DestinationPort)) << 16);
  u32 control = (Entry.Protocol & 0x3u) | (Entry.Flags[0] & 0x7u) << 2 |
                (Entry.QueueQualifier & 0x1Fu) << 25 | kTupleControlPool;
  if (Entry.Flags[1] == 1) control |= kTupleControlEnable;
  Write(Handle, kTupleControl + 4 * Index, control);
  Update(Handle, kTupleQueue + 4 * Index, (Entry.Queue & 0x7Fu) << 21, kTupleQueueField);
}

// ---- Streamsort ----

constexpr u8 kFlowTypes[][2] = {{0, 2},     {1, 1},     {2, 3},     {10, 0x12},
                                {11, 0x11}, {12, 0x13}, {13, 0x10}};

u8 FlowTypeOf(u8 Kind) {
  for (const auto& row : kFlowTypes) {
    if (row[0] == Kind) return row[1];
  }
  return 0;
}

void Dwords(const dovra_ssort_input& Input, u32 Words[14]) {
  std::memcpy(Words, &Input, 14 * sizeof(u32));
}
u32 CommonWord(const u32 Words[14]) {
  u32 common = 0;
  for (u32 i = 1; i < 14; i++) common ^= Words[i];
  return common;
}

// Folds one entry into the set-up's input and mask records: a non-zero
// field is written to the input, a zero one is left out of the mask.
void FoldEntry(const NAL_STREAMSORT_FILTER& Entry, dovra_ssort_input& Input,
               dovra_ssort_input& Mask) {
  Input.flow_type = FlowTypeOf(Entry.FlowType);
  const u32 address_a = Entry.SourceAddress[NAL_STREAMSORT_IPV4_WORD];
  const u32 address_b = Entry.DestinationAddress[NAL_STREAMSORT_IPV4_WORD];
  if (address_a != 0) {
    Input.address_2[0] = __builtin_bswap32(address_a);
  } else {
    Mask.address_2[0] = 0;
  }
  if (address_b != 0) {
    Input.address_1[0] = __builtin_bswap32(address_b);
  } else {
    Mask.address_1[0] = 0;
  }
  Input.port_1 = Swap16(Entry.SourcePort);
  Input.port_2 = Swap16(Entry.DestinationPort);
  if (Entry.FlexBytes != 0) {
    Input.flex_bytes = Swap16(Entry.FlexBytes);
  } else {
    Mask.flex_bytes = 0;
  }
  // The cloud fields: the inner MAC's first byte, the tunnel type (bytes
  // 50-51) and the TNI/VNI (bytes 52-55).
  const u8 inner_mac = Entry.TunnelType;
  const u16 tunnel_type = static_cast<u16>(Entry.TunnelId[0] >> 16);
  const u32 tni = Entry.TunnelId[1];
  if (inner_mac != 0) {
    Input.inner_mac[0] = inner_mac;
  } else {
    Mask.inner_mac[0] = 0;
  }
  if (tunnel_type != 0) {
    Input.tunnel_type = Swap16(tunnel_type);
  } else {
    Mask.tunnel_type = 0;
  }
  if (tni != 0) {
    Input.tni_vni = __builtin_bswap32(tni);
  } else {
    Mask.tni_vni = 0;
  }
  if (Entry.FlowType == 13) {
    Mask.port_1 = 0;
    Mask.port_2 = 0;
  }
}

}  // namespace

NAL_STATUS _NalDovraSetupTupleFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  NalDebugPrint(kFilterMask, "In function _NalDovraSetupTupleFilters\n");
  const u32 count = _NalDovraGetMaxFilterCount(Handle, NAL_FILTER_KIND_TUPLE);
  const NAL_TUPLE_FILTER_CONFIG& config = _NalHandleToStructurePtr(Handle)->TupleFilterConfig;
  if (!Enable) {
    for (u32 i = 0; i < count; i++) ClearTupleFilter(Handle, i);
    return NAL_SUCCESS;
  }
  if (config.Filters == nullptr) return NAL_INITIALIZATION_FAILED;
  if (config.Enable == 1) {  // the clear-all flag
    for (u32 i = 0; i < count; i++) ClearTupleFilter(Handle, i);
  }
  for (u32 i = 0; i < count; i++) {
    const NAL_TUPLE_FILTER& entry = config.Filters[i];
    const u8 remove = entry.Flags[2];
    if (remove == 0 && entry.SourceAddress != 0) {
      ProgramTupleFilter(Handle, i, entry);
    } else if (remove == kTupleRemove) {
      ClearTupleFilter(Handle, i);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetDefaultTupleFilters(NAL_ADAPTER_HANDLE Handle) {
  _NalSetDefaultTupleFilterSet(Handle);
  return NAL_SUCCESS;
}

void _NalDovraRemoveStreamsortFilter(NAL_ADAPTER_HANDLE Handle, struct dovra_ssort_input* Input,
                                     u16 SoftIndex, u8 Perfect) {
  u32 hash = 0;
  if (Perfect) {
    // The bucket hash is worked out on a copy: the set-up's input record
    // keeps its fields for the entries after this one.
    dovra_ssort_input copy = *Input;
    dovra_ssort_input zero_mask = {};
    dovra_ssort_compute_bucket_hash_DovraB(&copy, &zero_mask);
    hash = static_cast<u32>(SoftIndex) << 16 | copy.bkt_hash;
  } else {
    u32 words[14];
    Dwords(*Input, words);
    hash = dovra_ssort_compute_signature_hash_DovraB(words[0], CommonWord(words));
  }
  Write(Handle, kSsortHash, hash);
  Write(Handle, kSsortCommand, kSsortRemove);
}

NAL_STATUS _NalDovraSetupStreamsortFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  NalDebugPrint(kFilterMask, "In function _NalDovraSetupStreamsortFilters\n");
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  const NAL_STREAMSORT_FILTER_CONFIG& config =
      _NalHandleToStructurePtr(Handle)->StreamSortFilterConfig;
  if (!Enable) {
    dovra_reinit_ssort_tables_DovraB(hw);
    return NAL_SUCCESS;
  }
  if (config.Filters == nullptr) return NAL_INITIALIZATION_FAILED;
  const bool perfect = config.PerfectMatch == 1;
  const bool cloud = config.Filters[0].FilterMode == kSsortCloudMode;
  if (config.Reinitialize == 1) dovra_reinit_ssort_tables_DovraB(hw);
  if (perfect) {
    dovra_init_ssort_perfect_DovraB(hw, kSsortControl, cloud);
  } else {
    dovra_init_ssort_signature_DovraB(hw, kSsortControl);
  }

  dovra_ssort_input input = {};
  dovra_ssort_input mask;
  std::memset(&mask, 0xFF, sizeof(mask));
  mask.pool = 0;
  mask.vlan_id = 0;
  mask.bkt_hash = 0;
  const u32 count = _NalDovraGetMaxFilterCount(Handle, NAL_FILTER_KIND_STREAMSORT);
  for (u32 i = 0; i < count; i++) {
    const NAL_STREAMSORT_FILTER& entry = config.Filters[i];
    FoldEntry(entry, input, mask);
    if (entry.Action == 0) {
      if (perfect) {
        // The hardware code works on its own copies: the masked input it
        // leaves behind is not the set-up's record.
        dovra_ssort_input in = input;
        dovra_ssort_input in_mask = mask;
        dovra_ssort_add_perfect_filter_DovraB(hw, &in, &in_mask, static_cast<u16>(i), entry.Queue,
                                              cloud);
      } else {
        u32 words[14];
        Dwords(input, words);
        dovra_ssort_add_signature_filter_DovraB(hw, words[0], CommonWord(words), entry.Queue);
      }
    } else if (entry.Action == 1) {
      _NalDovraRemoveStreamsortFilter(Handle, &input, static_cast<u16>(i), perfect);
    }
  }
  return NAL_SUCCESS;
}

// ---- RSS ----

NAL_STATUS _NalDovraGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize) {
  if (QueueCount == nullptr || TableSize == nullptr) return NAL_INVALID_PARAMETER;
  *QueueCount = 0;
  if (MacType(Handle) == NAL_DOVRAA) return NAL_SUCCESS;
  const NAL_RSS_QUEUE_SETTINGS& settings = _NalHandleToStructurePtr(Handle)->RssQueueSettings;
  NAL_STATUS status = NAL_SUCCESS;
  if ((settings.PoolMode & 0xFF) == 1 && settings.QueuesPerPool != 0) {
    if (settings.QueuesPerPool == 2 || settings.QueuesPerPool == 4) {
      *QueueCount = settings.QueuesPerPool;
    } else {
      status = NAL_INVALID_PARAMETER;
    }
  } else {
    *QueueCount = kRssDefaultQueues;
  }
  *TableSize = kRssTableSize;
  return status;
}

NAL_STATUS _NalDovraFillRssRedirectionTable(NAL_ADAPTER_HANDLE Handle) {
  u32 queues = 0;
  u32 table_size = 0;
  NalGetRssHwSpecs(Handle, &queues, &table_size);
  const u32 registers = MacType(Handle) >= NAL_DOVRAD ? 128 : 32;
  for (u32 i = 0; i < registers; i++) {
    u32 value = 0;
    // Without RSS queues every entry names queue 0.
    for (u32 j = 0; j < 4 && queues != 0; j++) value |= (((4 * i + j) % queues) & 0xF) << (8 * j);
    Write(Handle, i < 32 ? kRssTable + 4 * i : kRssTableHigh + 4 * i, value);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetupRss(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  if (!Enable) {
    Update(Handle, kMrqc, 0, kMrqcRssEnable);
    Update(Handle, kRxCsum, 0, kRxCsumRss);
    return NAL_SUCCESS;
  }
  _NalDovraFillRssRedirectionTable(Handle);
  NalDelayMilliseconds(kRssSettleMs);
  u32 mrqc = Read(Handle, kMrqc);
  const u32 low = mrqc & 0xFFFF;
  if (low != 10 && low != 11) mrqc |= kMrqcRssEnable;
  Write(Handle, kMrqc, mrqc | kMrqcRssFields);
  for (u32 i = 0; i < sizeof(NAL_RSS_SAMPLE_KEY) / 4; i++) {
    const u8* b = &NAL_RSS_SAMPLE_KEY[4 * i];
    Write(Handle, kRssKey + 4 * i,
          static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
              static_cast<u32>(b[3]) << 24);
  }
  Update(Handle, kRxCsum, kRxCsumRss, 0);
  return NAL_SUCCESS;
}

u32 _NalDovraGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  return (Read(Handle, kRssTable + (Index & 0x7C)) >> (8 * (Index & 3))) & 0xF;
}

// ---- Congestion notification ----

NAL_STATUS _NalDovraConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 Filter, u16 EtherType,
                                 BOOLEAN Enable) {
  const u32 queues = NalGetRxQueueCount(Handle);
  const u32 filters = _NalDovraGetMaxFilterCount(Handle, 0);
  if (MacType(Handle) < NAL_DOVRAB || queues == 0 || filters == 0) return NAL_NOT_IMPLEMENTED;
  const u32 q = Queue % queues;
  const u32 f = Filter % filters;
  if (!Enable) {
    Write(Handle, kBcnEtherTypeRegister, 0);
    Write(Handle, kBcnControl, 0);
    Write(Handle, kEtherTypeFilter + 4 * f, 0);
    return NAL_SUCCESS;
  }
  if (EtherType == kBcnEtherType) {
    Update(Handle, kBcnEtherTypeRegister, kBcnEtherTypeOn, 0);
    Update(Handle, kBcnControl, kBcnControlOn, ~kBcnControlKept);
    NalDebugPrint(kFilterMask, "Queue %d and filter %d for BCN\n", q, f);
    Write(Handle, kEtherTypeFilter + 4 * f, kEtherTypeFilterBcn);
  } else {
    Write(Handle, kEtherTypeFilter + 4 * f, kEtherTypeFilterOther);
  }
  Update(Handle, kEtherTypeQueue + 4 * f, kEtherTypeQueueEnable | q << 16, kEtherTypeQueueField);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetupBcnFilter(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  if (MacType(Handle) == NAL_DOVRAA) return Enable ? NAL_FEATURE_NOT_SUPPORTED : NAL_SUCCESS;
  if (Enable) {
    Write(Handle, kBcnControl, (Read(Handle, kBcnControl) & kBcnControlKept) | kBcnControlOn);
    Update(Handle, kBcnEtherTypeRegister, kBcnEtherTypeOn, 0);
  } else {
    Write(Handle, kBcnControl, Read(Handle, kBcnControl) & kBcnControlKept);
  }
  return NAL_SUCCESS;
}

u32 _NalDovraGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 Kind) {
  if (MacType(Handle) == NAL_DOVRAA) return 0;
  switch (Kind) {
    case 0:
      return 8;
    case NAL_FILTER_KIND_TUPLE:
      return 128;
    case NAL_FILTER_KIND_STREAMSORT:
      return 8191;
    default:
      return 0;
  }
}

// ---- Receive address per queue ----

BOOLEAN _NalDovraIsReceiveAddressPresent(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Queue) {
  if (Address == nullptr) return FALSE;
  u32 queues_per_pool = 0;
  BOOLEAN by_division = FALSE;
  NalGetQuepartCapabilities(Handle, nullptr, &queues_per_pool, &by_division);
  // Without queues in a pool no entry belongs to a queue.
  if (queues_per_pool == 0) return FALSE;
  const bool dovra_a = MacType(Handle) == NAL_DOVRAA;
  const u32 count = NalGetReceiveAddressCount(Handle);
  for (u32 i = 0; i < count; i++) {
    u8 entry[6] = {};
    u64 pools = 0;
    BOOLEAN valid = FALSE;
    NalGetReceiveAddress(Handle, i, entry, &pools, &valid);
    if (!valid) continue;
    bool belongs = false;
    if (dovra_a) {
      belongs = pools == Queue || pools == Queue % queues_per_pool;
    } else {
      const u32 pool = by_division ? Queue / queues_per_pool : Queue % queues_per_pool;
      belongs = pool < 64 && (pools >> pool & 1) != 0;
    }
    if (belongs && std::memcmp(entry, Address, sizeof(entry)) == 0) return TRUE;
  }
  return FALSE;
}

// ---- FCoE ----

NAL_STATUS _NalDovraSetFcoeLegacyMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Legacy) {
  if (Legacy == 1) {
    NalDebugPrint(kFilterMask, "Testing FCoE in LEGACY mode.");
    Write(Handle, kFcoeControl, 3);
  } else {
    Write(Handle, kFcoeControl, 1);
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalDovraEnableRxFcoeFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kFilterMask, "Entering NalDovraEnableRxFcoeFiltering\n");
  const u32 entries = MacType(Handle) >= NAL_DOVRAD ? 64 : 8;
  if (Enable) {
    for (u32 i = 0; i < entries; i++) {
      const NAL_STATUS status = NalWriteMacRegister32(Handle, kFcoeQueueMap + 4 * i, i % 8);
      if (status != NAL_SUCCESS) return status;
    }
    Write(Handle, kFcoeEtherTypeFilter, kFcoeEtherTypeOn);
    Update(Handle, kFcoeEtherTypeQueue, 0, kFcoeEtherTypeQueueCleared);
    Write(Handle, kFcoeControl, 1);
  } else {
    for (u32 i = 0; i < entries; i++) Write(Handle, kFcoeQueueMap + 4 * i, 0);
    Write(Handle, kFcoeEtherTypeFilter, Read(Handle, kFcoeEtherTypeFilter) & kFcoeEtherTypeOffMask);
    Update(Handle, kFcoeControl, 0, 1);
  }
  return NAL_SUCCESS;
}

// ---- PF mailbox ----

NAL_STATUS _NalDovraSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr) return NAL_INVALID_PARAMETER;
  const s32 result =
      dovra_write_mbx(_NalDovraGetHw(Handle), Message->Data, Message->Size, Message->MailboxId);
  return result == DOVRA_SUCCESS ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}

// Waits for the VF's request bit, then reads its message. Each event
// register holds 16 VFs (request bits 0-15), so VF v is bit v mod 16 of
// register v / 16, the layout the hardware code's mailbox uses.
NAL_STATUS _NalDovraReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                          NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr) return NAL_INVALID_PARAMETER;
  const u32 vf = Message->MailboxId;
  const u32 event_register = DOVRA_MBVFICR + 4 * (vf / kVfsPerEventRegister);
  const u32 request = 1u << (vf % kVfsPerEventRegister);
  for (u32 i = 0; i < kMailboxPolls; i++) {
    if (Read(Handle, event_register) & request) {
      const s32 result =
          dovra_read_mbx(_NalDovraGetHw(Handle), Message->Data, Message->Size, Message->MailboxId);
      return result == DOVRA_SUCCESS ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
    }
    NalDelayMilliseconds(kMailboxPollMs);
  }
  return NAL_TIMEOUT_ERROR;
}

u32 _NalDovraGetNumOfSupportedVfs(NAL_ADAPTER_HANDLE Handle) {
  if (MacType(Handle) == NAL_DOVRAA) return 0;
  u32 value = 0;
  if (NalReadPciExConfigDword(_NalHandleToStructurePtr(Handle)->DeviceLocation,
                              kExtendedConfigVfDword, &value) != NAL_SUCCESS) {
    return 0;
  }
  return value >> 16;
}

// ---- Slots ----

NAL_DOVRA_INSTALLER(_NalDovraInstallFilterOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetRssHwSpecs = _NalDovraGetRssHwSpecs;
  Ops.SetupRss = _NalDovraSetupRss;
  Ops.GetRssRedirectionTableEntry = _NalDovraGetRssRedirectionTableEntry;
  Ops.ConfigureBcn = _NalDovraConfigureBcn;
  Ops.GetMaxFilterCount = _NalDovraGetMaxFilterCount;
  Ops.IsReceiveAddressPresent = _NalDovraIsReceiveAddressPresent;
  Ops.SetReceiveAddress = _NalDovraSetReceiveAddress;
  Ops.GetReceiveAddress = _NalDovraGetReceiveAddress;
  Ops.IsVlanIdEnabled = _NalDovraIsVlanIdEnabled;
  Ops.EnableVlanFiltering = _NalDovraEnableVlanFiltering;
  // A DovraA of revision 0 takes its pools from the revision-0 path.
  if (!(mac == NAL_DOVRAA && Adapter->RevisionId == 0)) Ops.SetQuepartMode = _NalDovraSetQuepartMode;
  Ops.GetQuepartCapabilities = _NalDovraGetQuepartCapabilities;
  Ops.SetPromiscuousMode = _NalDovraSetPromiscuousMode;
  Ops.SetStoreBadPacket = _NalDovraSetStoreBadPacket;
  Ops.ClearQueueControlFlags =
      mac == NAL_DOVRAA ? _NalDovraDovraAClearQueueControlFlags : _NalDovraClearQueueControlFlags;
  if (mac >= NAL_DOVRAB) {
    Ops.SendMessageToVirtualDevice = _NalDovraSendMailboxMessage;
    Ops.ReceiveMessageFromVirtualDevice = _NalDovraReceiveMailboxMessage;
    Ops.GetNumOfSupportedVfs = _NalDovraGetNumOfSupportedVfs;
    Ops.EnableRxFcoeFiltering = NalDovraEnableRxFcoeFiltering;
    Ops.SetFcoeLegacyMode = _NalDovraSetFcoeLegacyMode;
  }
}

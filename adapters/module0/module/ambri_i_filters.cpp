// Ambri receive filters of the server models: five-tuple filters, receive-
// side scaling, the congestion-notification set-up of AmbriZ, the EtherType
// filters and the wake-up filter registers; the station-address table, the
// filter counts and the transmit-context record of every model.
#include <cstring>

#include "ambri_i_priv.h"
#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

// Five-tuple filter n: control, port filter and its extension.
constexpr u32 kTupleControl = 0x59E0;
constexpr u32 kTuplePort = 0x5A80;
constexpr u32 kTupleExtension = 0x5AA0;
constexpr u32 kTupleControlEnable = 0x100;
constexpr u32 kTupleControlProtocolBypass = 0x10000000;
constexpr u32 kTuplePortBypass = 0x20000;
constexpr u32 kTuplePortKept = 0x0FFC0000;       // bits 18-27
constexpr u32 kTuplePortClearKept = 0x0FFE0000;  // bits 17-27
constexpr u32 kTupleExtensionSet = 0x1000 | 0xFFF | 0x80000;
constexpr u32 kTupleExtensionClear = 0x7FFFF;  // bits 0-18
constexpr u8 kFlagPortBypass = 0x08;
constexpr u8 kFlagProtocolBypass = 0x10;
constexpr u8 kTupleActionProgram = 0;
constexpr u8 kTupleActionClear = 1;

// RSS: the redirection table (128 four-bit entries, four per dword), the key
// and the enables in the multiple-receive-queue and checksum controls.
constexpr u32 kRssTable = 0x5C00;
constexpr u32 kRssTableDwords = 32;
constexpr u32 kRssTableSize = 128;
constexpr u32 kRssKey = 0x5C80;
constexpr u32 kMrqcRssEnable = 0x2;
constexpr u32 kMrqcRssOn = 0x00330002;  // RSS on and its hash types
constexpr u32 kRxCsumRss = 0x2000;
constexpr u32 kRssSettleMs = 100;

// Congestion notification of AmbriZ.
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kCtrlExtBcn = 0x20000000;
constexpr u32 kBcnControl = 0x35A4;
constexpr u32 kBcnControlBits = 0x80000003;  // bits 0-1 and 31
constexpr u32 kBcnControlOn = 3;
constexpr u32 kBcnEtherTypeRegister = 0xB200;
constexpr u32 kBcnEtherTypeOn = 0x88860000;
constexpr u16 kBcnEtherType = 0x8886;
constexpr u32 kEtherTypeFilter = 0x5CB0;
constexpr u32 kEtherTypeBcnControl = 0xB400;    // queue enable, priority tag, BCN
constexpr u32 kEtherTypeQueueControl = 0xA400;  // queue enable, priority tag

// Wake-up filter control and status (write 1 to clear).
constexpr u32 kWakeUpFilterControl = 0x5808;
constexpr u32 kWakeUpStatus = 0x5810;

constexpr u32 kFilterCount = 8;
constexpr u32 kServerStationAddresses = 24;
constexpr u32 kStationAddresses = 8;

// The protocol numbers of the tuple entries' kinds (0 TCP, 1 UDP, 2 SCTP).
constexpr u32 kProtocolNumbers[] = {6, 17, 132};

void ClearTupleFilter(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  NalWriteMacRegister32(Handle, kTupleControl + 4 * Index, 0);
  _NalAmbriUpdateMacRegister(Handle, kTuplePort + 4 * Index, 0, ~kTuplePortClearKept);
  _NalAmbriUpdateMacRegister(Handle, kTupleExtension + 4 * Index, 0, kTupleExtensionClear);
}

void ProgramTupleFilter(NAL_ADAPTER_HANDLE Handle, u32 Index, const NAL_TUPLE_FILTER& Entry) {
  const u8 flags = Entry.QueueQualifier;
  const u8 priority = Entry.Flags[0];
  const u8 enable = Entry.Flags[1];

  u32 control = nalreg::Read(Handle, kTupleControl + 4 * Index) & ~kTupleControlProtocolBypass;
  if (Entry.Protocol < sizeof(kProtocolNumbers) / sizeof(kProtocolNumbers[0])) {
    control |= kProtocolNumbers[Entry.Protocol];
  }
  if (flags & kFlagProtocolBypass) control |= kTupleControlProtocolBypass;
  if (enable == 1) control |= kTupleControlEnable;
  control |= static_cast<u32>(Entry.Queue) << 16;
  NalWriteMacRegister32(Handle, kTupleControl + 4 * Index, control);

  const u16 port = Entry.DestinationPort;
  u32 port_filter = nalreg::Read(Handle, kTuplePort + 4 * Index) & kTuplePortKept;
  port_filter |= static_cast<u32>(static_cast<u16>(port << 8 | port >> 8));
  port_filter |= static_cast<u32>(priority) << 29;
  if (flags & kFlagPortBypass) port_filter |= kTuplePortBypass;
  NalWriteMacRegister32(Handle, kTuplePort + 4 * Index, port_filter);

  _NalAmbriUpdateMacRegister(Handle, kTupleExtension + 4 * Index, kTupleExtensionSet, 0);
}

}  // namespace

// ---- Five-tuple filters ----

NAL_STATUS _NalAmbriSetupTupleFilters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(0x10000, "In function _NalAmbriSetupTupleFilters\n");
  const u32 count = NalGetMaxFilterCount(Handle, NAL_FILTER_KIND_TUPLE);
  const NAL_TUPLE_FILTER_CONFIG& config = _NalHandleToStructurePtr(Handle)->TupleFilterConfig;
  if (Enable == FALSE) {
    for (u32 i = 0; i < count; i++) ClearTupleFilter(Handle, i);
    return NAL_SUCCESS;
  }
  if (Enable != TRUE || config.Filters == nullptr) return NAL_INITIALIZATION_FAILED;
  if (config.Enable == 1) {  // the clear-all flag
    for (u32 i = 0; i < count; i++) ClearTupleFilter(Handle, i);
  }
  for (u32 i = 0; i < count; i++) {
    const NAL_TUPLE_FILTER& entry = config.Filters[i];
    const u8 action = entry.Flags[2];
    if (action == kTupleActionProgram && entry.DestinationPort != 0) {
      ProgramTupleFilter(Handle, i, entry);
    } else if (action == kTupleActionClear) {
      ClearTupleFilter(Handle, i);
    }
  }
  return NAL_SUCCESS;
}

void _NalAmbriSetDefaultTupleFilters(NAL_ADAPTER_HANDLE Handle) {
  _NalSetDefaultTupleFilterSet(Handle);
}

// ---- Receive-side scaling ----

NAL_STATUS _NalAmbriGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize) {
  if (QueueCount == nullptr || TableSize == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  *QueueCount = 0;
  if ((adapter->RssQueueSettings.PoolMode & 0xFF) != 0) return NAL_SUCCESS;
  const NAL_MAC_TYPE mac = adapter->MacType;
  *QueueCount = mac == NAL_AMBRIAD || mac == NAL_AMBRIAF ? 4 : mac == NAL_AMBRIAE ? 2 : 8;
  *TableSize = kRssTableSize;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriEnableRss(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable == FALSE) {
    _NalAmbriUpdateMacRegister(Handle, NAL_AMBRI_MRQC, 0, kMrqcRssEnable);
    _NalAmbriUpdateMacRegister(Handle, NAL_AMBRI_RXCSUM, 0, kRxCsumRss);
    return NAL_SUCCESS;
  }
  u32 queues = 0;
  u32 table_size = 0;
  NalGetRssHwSpecs(Handle, &queues, &table_size);
  // With no RSS queues (receive pools take them) every entry names queue 0.
  if (queues == 0) queues = 1;
  for (u32 i = 0; i < kRssTableDwords; i++) {
    u32 dword = 0;
    for (u32 j = 0; j < 4; j++) dword |= (((4 * i + j) % queues) & 15) << (8 * j);
    NalWriteMacRegister32(Handle, kRssTable + 4 * i, dword);
  }
  NalDelayMilliseconds(kRssSettleMs);
  _NalAmbriUpdateMacRegister(Handle, NAL_AMBRI_MRQC, kMrqcRssOn, 0);
  for (u32 i = 0; i < sizeof(NAL_RSS_SAMPLE_KEY) / 4; i++) {
    const u8* b = &NAL_RSS_SAMPLE_KEY[4 * i];
    NalWriteMacRegister32(Handle, kRssKey + 4 * i,
                          static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 |
                              static_cast<u32>(b[2]) << 16 | static_cast<u32>(b[3]) << 24);
  }
  _NalAmbriUpdateMacRegister(Handle, NAL_AMBRI_RXCSUM, kRxCsumRss, 0);
  return NAL_SUCCESS;
}

u32 _NalAmbriGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  const u32 dword = nalreg::Read(Handle, kRssTable + (Index & 0x7C));
  return (dword >> (8 * (Index & 3))) & 0xF;
}

// ---- Congestion notification and EtherType filters ----

NAL_STATUS _NalAmbriEnableBcn(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (_NalHandleToStructurePtr(Handle)->MacType != NAL_AMBRIZ) {
    return Enable ? NAL_FEATURE_NOT_SUPPORTED : NAL_SUCCESS;
  }
  if (Enable) {
    _NalAmbriUpdateMacRegister(Handle, kCtrlExt, kCtrlExtBcn, 0);
    _NalAmbriUpdateMacRegister(Handle, kBcnControl, kBcnControlOn, kBcnControlBits);
    _NalAmbriUpdateMacRegister(Handle, kBcnEtherTypeRegister, kBcnEtherTypeOn, 0);
  } else {
    _NalAmbriUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtBcn);
    _NalAmbriUpdateMacRegister(Handle, kBcnControl, 0, kBcnControlBits);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 Filter, u16 EtherType,
                                 BOOLEAN Enable) {
  const u32 queues = NalGetRxQueueCount(Handle);
  const u32 filters = NalGetMaxFilterCount(Handle, 0);
  if (_NalHandleToStructurePtr(Handle)->MacType != NAL_AMBRIZ || queues == 0 || filters == 0) {
    return NAL_NOT_IMPLEMENTED;
  }
  const u32 filter_register = kEtherTypeFilter + 4 * (Filter % filters);
  if (!Enable) {
    NalWriteMacRegister32(Handle, kBcnEtherTypeRegister, 0);
    NalWriteMacRegister32(Handle, kBcnControl, 0);
    NalWriteMacRegister32(Handle, filter_register, 0);
    return NAL_SUCCESS;
  }
  const u32 queue = Queue % queues;
  if (EtherType == kBcnEtherType) {
    NalWriteMacRegister32(Handle, kBcnEtherTypeRegister, kBcnEtherTypeOn | 1);
    NalWriteMacRegister32(Handle, kBcnControl, kBcnControlOn);
    NalDebugPrint(0x100000, "Queue %d and filter %d for BCN\n", Queue, Filter);
    NalWriteMacRegister32(Handle, filter_register,
                          (queue + kEtherTypeBcnControl) << 16 | kBcnEtherType);
  } else {
    NalWriteMacRegister32(Handle, filter_register,
                          (queue + kEtherTypeQueueControl) << 16 | EtherType);
  }
  return NAL_SUCCESS;
}

u32 _NalAmbriGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 Kind) {
  if (Kind == 0) return kFilterCount;
  if (Kind == NAL_FILTER_KIND_TUPLE) {
    return _NalHandleToStructurePtr(Handle)->MacType >= NAL_AMBRIAA ? kFilterCount : 0;
  }
  return 0;
}

// ---- Wake-up filters ----

NAL_STATUS _NalAmbriSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters) {
  return NalWriteMacRegister32(Handle, kWakeUpFilterControl, Filters);
}

NAL_STATUS _NalAmbriClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle) {
  return NalWriteMacRegister32(Handle, kWakeUpStatus, 0xFFFFFFFF);
}

NAL_STATUS _NalAmbriGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  if (Status == nullptr) return NAL_INVALID_PARAMETER;
  return NalReadMacRegister32(Handle, kWakeUpStatus, Status);
}

// ---- Station addresses ----

NAL_STATUS _NalAmbriSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  const u32 entries =
      mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA ? kServerStationAddresses : kStationAddresses;
  if (Address == nullptr || Index >= entries) return NAL_INVALID_PARAMETER;
  // A model's refusal (an entry it does not have, one its firmware locks)
  // is reported.
  return ambr_rar_set(_NalAmbriGetHw(Handle), Address, Index) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_CONFIGURATION_FAILED;
}

BOOLEAN _NalAmbriIsReceiveAddressPresent(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Pool) {
  if (Address == nullptr) return FALSE;
  u32 queues_per_pool = 0;
  NalGetQuepartCapabilities(Handle, nullptr, &queues_per_pool, nullptr);
  const u32 count = NalGetReceiveAddressCount(Handle);
  for (u32 i = 0; i < count; i++) {
    u8 entry[6] = {};
    u64 entry_pool = 0;
    BOOLEAN valid = FALSE;
    if (NalGetReceiveAddress(Handle, i, entry, &entry_pool, &valid) != NAL_SUCCESS || !valid) {
      continue;
    }
    // Without pool queues only the pool itself matches.
    const bool pool_matches =
        entry_pool == Pool || (queues_per_pool != 0 && entry_pool == Pool % queues_per_pool);
    if (pool_matches && std::memcmp(entry, Address, sizeof(entry)) == 0) return TRUE;
  }
  return FALSE;
}

u32 _NalAmbriGetReceiveAddressCount(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetHw(Handle)->mac.rar_entry_count;
}

// ---- Transmit context ----

NAL_STATUS _NalAmbriSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  if (Context == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  // The fields that change from packet to packet do not count as a change.
  NAL_TRANSMIT_CONTEXT last = adapter->TransmitContext;
  last.Flags = Context->Flags;
  last.Changed = Context->Changed;
  if (adapter->MacType >= NAL_AMBRIY) {
    last.PayloadLength = Context->PayloadLength;
    last.IpChecksumOffset = Context->IpChecksumOffset;
  }
  adapter->TransmitContext = *Context;
  if (std::memcmp(&last, Context, sizeof(last)) != 0) adapter->TransmitContext.Changed = 1;
  return NAL_SUCCESS;
}

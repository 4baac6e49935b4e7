// Dovra transmit offloads: context descriptors, offload mode, and the
// receive security and RSS readers.
#include "dovra_txrx_offload.h"

#include "dovra_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// NAL_TRANSMIT_CONTEXT flag bits.
constexpr u32 kFlagIp = 0x1 | 0x2;
constexpr u32 kFlagL4 = 0x10;
constexpr u32 kFlagL4Second = 0x20;
constexpr u32 kFlagIpSecChecksum = 0x200;
constexpr u32 kFlagTunnel = 0x800;
constexpr u32 kFlagTunnelOther = 0x1000;

// Context descriptor word 2.
constexpr u32 kCtxIpv4 = 0x400, kCtxTcp = 0x800, kCtxSctp = 0x1000, kCtxEsp = 0x2000,
              kCtxEncrypt = 0x4000, kCtxFcoe = 0x8000;
constexpr u32 kCtxType = 0x200000 | 0x20000000;  // context, advanced
// Data descriptor word 2 and word 3.
constexpr u32 kDataMacshield = 0x40000, kDataTimestamp = 0x80000, kDataInsertFcs = 0x2000000,
              kDataSegment = 0x80000000;
constexpr u32 kOptUseContext = 0x80, kOptIp = 0x100, kOptL4 = 0x200, kOptIpSec = 0x400;

constexpr u32 kMacControlCrc = 0x1, kMacControlPad = 0x400;

u32* Words(u8* Descriptor) {
  return reinterpret_cast<u32*>(Descriptor);
}

void PrintLine(u32 Mask, const char* Format, const u32* w) {
  NalDebugPrint(Mask, Format, w[1], w[0], w[3], w[2]);
}

void CommonContext(u32* c, const NAL_TRANSMIT_CONTEXT& t) {
  c[0] |= static_cast<u32>(t.MacHeaderLength) << 9 | (t.IpHeaderLength & 0xFF);
  c[2] |= kCtxType;
}

// The MAC type is DovraB or later: every offload builder needs it.
bool HasOffloads(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType >= NAL_DOVRAB;
}
bool IsPhysicalOffloadMac(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAB && Mac < NAL_DOVRA_VF;
}

NAL_STATUS Segmentation(const NAL_TRANSMIT_CONTEXT& t, u32* d, u32* c) {
  if (d != nullptr) {
    d[2] |= kDataSegment | kDataInsertFcs;
    d[3] |= kOptIp | kOptL4 | static_cast<u32>(t.PayloadLength) << 14;
  }
  if (c != nullptr) {
    c[3] |= t.SegmentSize << 16 | static_cast<u32>(t.L4HeaderLength) << 8;
    if (t.Ipv4 == 1) c[2] |= kCtxIpv4;
    if (t.L4Type == 1) c[2] |= kCtxTcp;
    CommonContext(c, t);
  }
  return NAL_SUCCESS;
}

NAL_STATUS Sctp(NAL_ADAPTER_HANDLE Handle, u32 Mode, const NAL_TRANSMIT_CONTEXT& t, u32* d,
                u32* c) {
  NalDebugPrint(0x100000, "In SetupSctpCrcOffload function\n");
  if (!HasOffloads(Handle)) return NAL_NOT_IMPLEMENTED;
  if (c != nullptr) {
    if (t.Ipv4 == 1) c[2] |= kCtxIpv4;
    c[2] |= kCtxSctp;
    CommonContext(c, t);
    PrintLine(0x100000, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", c);
  }
  if (d != nullptr) {
    d[3] |= kOptL4;
    if (Mode & NAL_DOVRA_OFFLOAD_IP_CHECKSUM) d[3] |= kOptIp;
    d[2] |= kDataInsertFcs;
    PrintLine(0x100000, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", d);
  }
  return NAL_SUCCESS;
}

NAL_STATUS Checksums(u32 Mode, const NAL_TRANSMIT_CONTEXT& t, u32* d, u32* c) {
  if (d != nullptr) {
    if (Mode & (NAL_DOVRA_OFFLOAD_L4_CHECKSUM | NAL_DOVRA_OFFLOAD_L4_CHECKSUM2)) d[3] |= kOptL4;
    if (Mode & NAL_DOVRA_OFFLOAD_IP_CHECKSUM) d[3] |= kOptIp;
    if (Mode & NAL_DOVRA_OFFLOAD_TAG_IPSEC) d[3] |= kOptIpSec;
    d[2] |= kDataInsertFcs;
  }
  if (c != nullptr) {
    if (t.Ipv4 == 1) c[2] |= kCtxIpv4;
    if (t.L4Type == 1) {
      c[2] |= kCtxTcp;
    } else if (t.L4Type != 0) {
      c[2] |= kCtxSctp;
    }
    CommonContext(c, t);
    if (Mode & NAL_DOVRA_OFFLOAD_TAG_IPSEC) {
      NalDebugPrint(0x38, "Setting up IPSec in descriptor for CTSL3 header\n");
      c[2] |= t.IpSecTrailerLength | kCtxEsp;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS IpSec(NAL_ADAPTER_HANDLE Handle, const NAL_TRANSMIT_CONTEXT& t, u32* d, u32* c) {
  if (!IsPhysicalOffloadMac(_NalHandleToStructurePtr(Handle)->MacType)) return NAL_NOT_IMPLEMENTED;
  if (d == nullptr || c == nullptr) return NAL_INVALID_PARAMETER;
  d[3] |= kOptIpSec;
  c[2] = t.Ipv4 == 1 ? c[2] | kCtxIpv4 : c[2] & ~kCtxIpv4;
  c[2] = t.L4Type == 1 ? c[2] | kCtxTcp : c[2] & ~kCtxTcp;
  CommonContext(c, t);
  NAL_IPSEC_SA sa = {};
  c[1] |= NalGetCurrentIpSecSa(Handle, &sa);
  c[2] |= t.IpSecTrailerLength;
  if (sa.Mode == 2) {
    c[2] |= kCtxEncrypt | kCtxEsp;
  } else if (sa.Mode == 1) {
    c[2] = (c[2] | kCtxEsp) & ~kCtxEncrypt;
  } else {
    c[2] &= ~(kCtxEsp | kCtxEncrypt);
  }
  return NAL_SUCCESS;
}

NAL_STATUS Fcoe(NAL_ADAPTER_HANDLE Handle, const NAL_TRANSMIT_CONTEXT& t, u32* d, u32* c) {
  NalDebugPrint(0x100000, "In SetupFcoeCrcOffload function\n");
  if (!HasOffloads(Handle)) return NAL_NOT_IMPLEMENTED;
  const u16 length = static_cast<u16>(t.FcoeLength - 8);
  if (c != nullptr) {
    c[2] |= kCtxFcoe;
    c[0] |= (length & 0x1FFu) | 0x3800;
    c[1] |= 0x5400;
    c[2] |= kCtxType;
    PrintLine(0x100000, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", c);
  }
  if (d != nullptr) {
    d[2] |= 0x22000000 | 0x1000000 | 0x300000 | t.PayloadLength;
    d[3] |= kOptUseContext | static_cast<u32>(length) << 14;
    PrintLine(0x100000, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", d);
  }
  return NAL_SUCCESS;
}

bool IsAdvancedTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  const DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  return tx != nullptr && tx->DescriptorType == 1;
}

}  // namespace

NAL_STATUS _NalDovraSetupOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                            u8* Context, BOOLEAN* ContextNeeded) {
  BOOLEAN ignored = FALSE;
  BOOLEAN& needed = ContextNeeded != nullptr ? *ContextNeeded : ignored;
  needed = TRUE;
  if (!IsAdvancedTxQueue(Handle, Queue)) return NAL_NOT_IMPLEMENTED;
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  const u32 m = adapter->OffloadMode.Current;
  const NAL_TRANSMIT_CONTEXT& t = adapter->TransmitContext;
  const u32 f = t.Flags;
  u32* d = Data != nullptr ? Words(Data) : nullptr;
  u32* c = Context != nullptr ? Words(Context) : nullptr;
  NAL_STATUS status = NAL_NOT_IMPLEMENTED;

  if ((m & (NAL_DOVRA_OFFLOAD_SEGMENTATION | NAL_DOVRA_OFFLOAD_RX_COALESCE)) && (f & kFlagL4)) {
    status = Segmentation(t, d, c);
  } else if ((m & NAL_DOVRA_OFFLOAD_SCTP) && (f & (kFlagL4 | kFlagL4Second))) {
    status = Sctp(Handle, m, t, d, c);
  } else if (((m & NAL_DOVRA_OFFLOAD_TAG_IPSEC) && (f & kFlagIpSecChecksum)) ||
             ((m & NAL_DOVRA_OFFLOAD_L4_CHECKSUM) && (f & kFlagL4)) ||
             ((m & NAL_DOVRA_OFFLOAD_L4_CHECKSUM2) && (f & kFlagL4Second)) ||
             ((m & NAL_DOVRA_OFFLOAD_IP_CHECKSUM) && (f & kFlagIp))) {
    status = Checksums(m, t, d, c);
  }

  if ((m & NAL_DOVRA_OFFLOAD_MACSHIELD) && _NalDovraGetMacshieldTransmitMode(Handle) != 0) {
    NalDebugPrint(0x20, "Enabling MacSec in Hw\n");
    needed = FALSE;
    if (mac < NAL_DOVRAB) {
      status = NAL_NOT_IMPLEMENTED;
    } else {
      if (d != nullptr) d[2] |= kDataMacshield;
      NalDebugPrint(0x20, "Tx Desc in SetupMacSecInDesc function: ");
      if (Data != nullptr) _NalPrintDescriptor(Data, 0);
      status = NAL_SUCCESS;
    }
  } else if (m & NAL_DOVRA_OFFLOAD_IPSEC) {
    NalDebugPrint(0x20, "Setting up Ipsec offload in descriptor\n");
    status = IpSec(Handle, t, d, c);
  }

  if (m & NAL_DOVRA_OFFLOAD_TIMESYNC) {
    needed = FALSE;
    NalDebugPrint(0x20, "Setting up Timesync offload in descriptor\n");
    if (mac < NAL_DOVRAB) {
      status = NAL_NOT_IMPLEMENTED;
    } else {
      if (d != nullptr) {
        d[2] |= kDataTimestamp;
        PrintLine(0x20, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", d);
      }
      status = NAL_SUCCESS;
    }
  }

  if (m & NAL_DOVRA_OFFLOAD_BCN) {
    if (mac < NAL_DOVRAB) {
      status = NAL_NOT_IMPLEMENTED;
    } else {
      if (d != nullptr) d[3] |= kOptUseContext;
      NalDebugPrint(0x20, "Tx Desc: ");
      if (Data != nullptr) _NalPrintDescriptor(Data, 0);
      status = NAL_SUCCESS;
    }
    if (c != nullptr) c[2] |= kCtxType;
  }

  if (m & NAL_DOVRA_OFFLOAD_FCOE) {
    NalDebugPrint(0x100000, "Setting up Fcoe CRC offload in descriptor\n");
    status = Fcoe(Handle, t, d, c);
  }

  if ((f & (kFlagTunnel | kFlagTunnelOther)) &&
      (m & (NAL_DOVRA_OFFLOAD_IP_CHECKSUM | NAL_DOVRA_OFFLOAD_L4_CHECKSUM |
            NAL_DOVRA_OFFLOAD_L4_CHECKSUM2 | NAL_DOVRA_OFFLOAD_SCTP))) {
    if (d != nullptr) {
      if (mac == NAL_DOVRAF) {
        d[2] |= (f & kFlagTunnel) ? 0x4010000u : 0x4000000u;
      } else {
        d[2] |= (f & kFlagTunnel) ? 0x30000u : 0x20000u;
      }
    }
    if (c != nullptr) {
      c[1] |= static_cast<u32>(t.OuterIpHeaderLength) << 16 |
              static_cast<u32>(t.TunnelHeaderLength) << 24;
    }
  }
  return status;
}

// Switching the offload mode: the features of the bits added are switched
// on, then those of the bits removed off, each status replacing the last.
// Bits whose removal changes no register leave the status as it is; a mode
// change that only removes bits starts from success, so the new mode is
// stored.
NAL_STATUS _NalDovraSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  const u32 current = NalGetOffloadMode(Handle);
  const u32 added = Mode & ~current;
  const u32 removed = current & ~Mode;
  // IPsec and Macshield exclude each other: refused before anything changes.
  if ((added & NAL_DOVRA_OFFLOAD_IPSEC) && (Mode & NAL_DOVRA_OFFLOAD_MACSHIELD)) {
    return NAL_INITIALIZATION_FAILED;
  }
  auto run = [](auto* Routine, auto... Arguments) -> NAL_STATUS {
    return Routine != nullptr ? Routine(Arguments...) : NAL_NOT_IMPLEMENTED;
  };
  auto macControl = [Handle](u32 Bits) {
    u32 value = 0;
    NalReadMacRegister32(Handle, NAL_DOVRA_MAC_CONTROL, &value);
    NalWriteMacRegister32(Handle, NAL_DOVRA_MAC_CONTROL, value | Bits);
    NalDelayMilliseconds(10);
  };
  NAL_STATUS status = NAL_SUCCESS;

  if (added != 0) {
    status = NAL_FEATURE_NOT_SUPPORTED;
    if (added & NAL_DOVRA_OFFLOAD_SEGMENTATION) {
      macControl(kMacControlPad | kMacControlCrc);
      status = NAL_SUCCESS;
    }
    if (added & (NAL_DOVRA_OFFLOAD_IP_CHECKSUM | NAL_DOVRA_OFFLOAD_L4_CHECKSUM |
                 NAL_DOVRA_OFFLOAD_L4_CHECKSUM2 | NAL_DOVRA_OFFLOAD_SCTP)) {
      macControl(kMacControlCrc);
      status = NAL_SUCCESS;
    }
    if (added & NAL_DOVRA_OFFLOAD_RX_CHECKSUMS) status = NAL_SUCCESS;
    if (added & NAL_DOVRA_OFFLOAD_RX_COALESCE) status = _NalDovraSetupReceiveCoalescing(Handle);
    if (added & NAL_DOVRA_OFFLOAD_MACSHIELD) status = run(_NalDovraSetupMacshield, Handle, 0, 1);
    if (added & NAL_DOVRA_OFFLOAD_IPSEC) status = run(_NalDovraSetupIpSec, Handle, 0, 1);
    if (added & (NAL_DOVRA_OFFLOAD_TUPLE | NAL_DOVRA_OFFLOAD_TUPLE2)) {
      status = run(_NalDovraSetupTupleFilters, Handle, 1);
      NalResetAdapter(Handle);
      status = run(_NalDovraSetupTupleFilters, Handle, 1);
    }
    if (added & NAL_DOVRA_OFFLOAD_BCN) status = run(_NalDovraSetupBcnFilter, Handle, 1);
    if (added & NAL_DOVRA_OFFLOAD_QUEUE_SELECT) status = NAL_SUCCESS;
    if (added & NAL_DOVRA_OFFLOAD_FCOE) {
      if (mac >= NAL_DOVRAB) {
        macControl(kMacControlCrc);
        status = NAL_SUCCESS;
      } else {
        status = NAL_FEATURE_NOT_SUPPORTED;
      }
    }
    if (added & NAL_DOVRA_OFFLOAD_TIMESYNC) status = run(_NalDovraSetupTimesync, Handle, 0, 1);
    if (added & NAL_DOVRA_OFFLOAD_RSS) status = run(_NalDovraSetupRss, Handle, 1);
    if (added & NAL_DOVRA_OFFLOAD_STREAMSORT) {
      status = run(_NalDovraSetupStreamsortFilters, Handle, 1);
    }
    if (added & NAL_DOVRA_OFFLOAD_CUSTOM_TAGS) {
      status = run(_NalDovraSetupCustomTags, Handle, Mode, 1);
    }
  }

  if (removed & NAL_DOVRA_OFFLOAD_RX_CHECKSUMS) status = NAL_SUCCESS;
  if (removed & NAL_DOVRA_OFFLOAD_RX_COALESCE) status = NAL_SUCCESS;
  if (removed & NAL_DOVRA_OFFLOAD_MACSHIELD) status = run(_NalDovraSetupMacshield, Handle, 0, 0);
  if (removed & NAL_DOVRA_OFFLOAD_IPSEC) status = run(_NalDovraSetupIpSec, Handle, 0, 0);
  if (removed & NAL_DOVRA_OFFLOAD_TIMESYNC) status = run(_NalDovraSetupTimesync, Handle, 0, 0);
  if (removed & (NAL_DOVRA_OFFLOAD_TUPLE | NAL_DOVRA_OFFLOAD_TUPLE2)) {
    status = run(_NalDovraSetupTupleFilters, Handle, 0);
  }
  if (removed & NAL_DOVRA_OFFLOAD_BCN) status = run(_NalDovraSetupBcnFilter, Handle, 0);
  if (removed & NAL_DOVRA_OFFLOAD_RSS) status = run(_NalDovraSetupRss, Handle, 0);
  if (removed & NAL_DOVRA_OFFLOAD_STREAMSORT) {
    status = run(_NalDovraSetupStreamsortFilters, Handle, 0);
  }
  if (removed & NAL_DOVRA_OFFLOAD_CUSTOM_TAGS) {
    status = run(_NalDovraSetupCustomTags, Handle, Mode, 0);
  }
  return status;
}

// Mode 0x20000: receive coalescing on queue 0 with interrupts off.
NAL_STATUS _NalDovraSetupReceiveCoalescing(NAL_ADAPTER_HANDLE Handle) {
  if (_NalHandleToStructurePtr(Handle)->MacType < NAL_DOVRAB) return NAL_FEATURE_NOT_SUPPORTED;
  auto change = [Handle](u32 Offset, u32 Clear, u32 Set) {
    u32 value = 0;
    NalReadMacRegister32(Handle, Offset, &value);
    NalWriteMacRegister32(Handle, Offset, (value & ~Clear) | Set);
  };
  NalSetInterrupts(Handle, FALSE);
  change(0x900, 0, 0x80);
  change(0x102C, 0, 0x1);
  change(0x12000, 0x2, 0x1);
  change(NAL_DOVRA_MAC_CONTROL, 0, 0x2);
  change(0x2100, 0, 0x2000000);
  change(0x2F00, 0x80, 0);
  change(0x5480, 0, 0x110);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetRxIpSecStatus(NAL_ADAPTER_HANDLE Handle, u32, const u8* Descriptor,
                                     u32* Flags) {
  if (!IsPhysicalOffloadMac(_NalHandleToStructurePtr(Handle)->MacType) || Descriptor == nullptr ||
      Flags == nullptr) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  const u32* w = reinterpret_cast<const u32*>(Descriptor);
  if (!(w[2] & 0x20000) || !(w[0] & 0x3000)) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  *Flags |= (w[2] & 0x8000000) ? 0x20000u : (w[2] & 0x10000000) ? 0x40000u : 0x10000u;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetRxMacshieldStatus(NAL_ADAPTER_HANDLE Handle, u32, const u8* Descriptor,
                                         u32* Flags) {
  if (!IsPhysicalOffloadMac(_NalHandleToStructurePtr(Handle)->MacType) || Descriptor == nullptr ||
      Flags == nullptr) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  const u32* w = reinterpret_cast<const u32*>(Descriptor);
  if (!(w[2] & 0x20000)) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  NalDebugPrint(0x100020, "RxDescriptor: \n");
  NalDebugPrint(0x100020, "LowPart: %08X, %08X\n", w[1], w[0]);
  NalDebugPrint(0x100020, "HighPart: %08X, %08X\n", w[3], w[2]);
  NalDebugPrint(0x100000, "StatusError = %08X\n", w[2]);
  *Flags |= (w[2] & 0x8000000) ? 0x2000u : (w[2] & 0x10000000) ? 0x4000u : 0x1000u;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetRxRssStatus(NAL_ADAPTER_HANDLE Handle, u32, const u8* Descriptor,
                                   u32* Flags) {
  if (!IsPhysicalOffloadMac(_NalHandleToStructurePtr(Handle)->MacType) || Descriptor == nullptr ||
      Flags == nullptr) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  const u32* w = reinterpret_cast<const u32*>(Descriptor);
  const u32 type = w[0] & 0xF;
  if (type == 0) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  *Flags |= type << 23;
  _NalHandleToStructurePtr(Handle)->LastReceiveHash = w[1];
  return NAL_SUCCESS;
}

// The offload, bulk-transmit and revision-0 slots of a physical function.
NAL_DOVRA_INSTALLER(_NalDovraInstallOffloadOperations) {
  (void)InitFlags;
  Ops.SetOffloadMode = _NalDovraSetOffloadMode;
  Ops.AllocateTxBlastResources = _NalDovraAllocateTxBlastResources;
  Ops.LoadPackets = _NalDovraLoadPackets;
  Ops.LoadPacket = _NalDovraLoadPacket;
  Ops.TransmitPackets = _NalDovraTransmitPackets;
  Ops.TransmitLoadedPacketsOnQueue = _NalDovraTransmitLoadedPacketsOnQueue;
  if (Adapter->MacType == NAL_DOVRAA && Adapter->RevisionId == 0) {
    _NalDovraInstallDovraARev0Operations(Ops);
  }
}

// Ambri offload modes: the hardware switches a change of the offload mode
// turns on or off, and the offload fields and context descriptors of each
// packet sent with extended or advanced descriptors.
#include <cstring>

#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kModeIpChecksum = 0x1;
constexpr u32 kModeTcpChecksum = 0x4;
constexpr u32 kModeRxChecksum10 = 0x10;
constexpr u32 kModeRxChecksum20 = 0x20;
constexpr u32 kModeRxChecksum40 = 0x40;
constexpr u32 kModeRxChecksum80 = 0x80;
constexpr u32 kModeSegmentation = 0x2000;
constexpr u32 kModeMacshield = 0x4000;
constexpr u32 kModeIpSec = 0x8000;
constexpr u32 kModeTimesync = 0x10000;
constexpr u32 kModeTuple = 0x40000;
constexpr u32 kModeBcn = 0x80000;
constexpr u32 kModeSctp = 0x200000;
constexpr u32 kModeRxOffload = 0x400000;
constexpr u32 kModeRss = 0x1000000;
constexpr u32 kModeTuple2 = 0x4000000;

constexpr u32 kFlagsIpv4 = 0x3;
constexpr u32 kFlagsTcp = 0x10;
constexpr u32 kFlagsUdp = 0x20;

u32* Dwords(u8* Descriptor) {
  return reinterpret_cast<u32*>(Descriptor);
}

void ChangeRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Clear, u32 Set) {
  NalAmbriWriteRegister(Handle, Offset, (NalAmbriReadRegister(Handle, Offset) & ~Clear) | Set);
}

// Register 0x5000's receive checksum bits and the segmentation enable bit of
// the transmit control.
void SetRxCsumBit8(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0, 0x100);
}
void ClearRxCsumBit8(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0x100, 0);
}
void SetRxCsumBit9(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0, 0x200);
}
void ClearRxCsumBit9(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0x200, 0);
}
void SetRxCsumBit10(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0, 0x400);
}
void ClearRxCsumBit10(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0x400, 0);
}
void SetRxCsumBit11(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0, 0x800);
}
void ClearRxCsumBit11(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_RXCSUM, 0x800, 0);
}
void SetSegmentationEnable(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_AMBRI_TCTL, 0, 0x8);
}

template <typename Routine, typename... Args>
NAL_STATUS RunFeature(Routine* Function, Args... Arguments) {
  return Function != nullptr ? Function(Arguments...) : NAL_NOT_IMPLEMENTED;
}

void PrintDescriptor(const char* Label, u8* Descriptor) {
  const u32* d = Dwords(Descriptor);
  NalDebugPrint(0x20, "%s", Label);
  NalDebugPrint(0x20, "Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", d[1], d[0], d[3], d[2]);
}

bool IsMacshieldModel(NAL_MAC_TYPE Mac) {
  return (Mac >= 52 && Mac <= 55) || (Mac >= 57 && Mac <= 60);
}

}  // namespace

NAL_STATUS _NalAmbriSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType < NAL_AMBRII) return NAL_FEATURE_NOT_SUPPORTED;
  const u32 current = NalGetOffloadMode(Handle);
  const u32 on = Mode & ~current;
  const u32 off = current & ~Mode;
  NAL_STATUS status = NAL_SUCCESS;

  if (on & kModeSegmentation) SetSegmentationEnable(Handle);
  if (on & (kModeRxChecksum40 | kModeRxChecksum80)) SetRxCsumBit9(Handle);
  if (on & kModeRxChecksum10) SetRxCsumBit8(Handle);
  if (on & kModeRxChecksum20) SetRxCsumBit10(Handle);
  if (on & kModeRxOffload) {
    NalDebugPrint(0x100000, "Checksum offload mode enabled\n");
    SetRxCsumBit11(Handle);
  }
  if (on & kModeMacshield) status = RunFeature(_NalAmbriConfigureMacshield, Handle, FALSE, TRUE);
  if (on & kModeIpSec) {
    if (Mode & kModeMacshield) return NAL_FEATURE_NOT_SUPPORTED;
    status = RunFeature(_NalAmbriConfigureIpSec, Handle, FALSE, TRUE);
  }
  if (on & kModeTimesync) status = RunFeature(_NalAmbriEnableTimesync, Handle, FALSE, TRUE);
  if (on & kModeBcn) status = RunFeature(_NalAmbriEnableBcn, Handle, TRUE);
  if (on & kModeRss) status = RunFeature(_NalAmbriEnableRss, Handle, TRUE);
  if (on & (kModeTuple2 | kModeTuple))
    status = RunFeature(_NalAmbriSetupTupleFilters, Handle, TRUE);

  if (off & (kModeRxChecksum40 | kModeRxChecksum80)) ClearRxCsumBit9(Handle);
  if (off & kModeRxChecksum10) ClearRxCsumBit8(Handle);
  if (off & kModeRxChecksum20) ClearRxCsumBit10(Handle);
  if (off & kModeRxOffload) ClearRxCsumBit11(Handle);
  if (off & kModeMacshield) status = RunFeature(_NalAmbriConfigureMacshield, Handle, FALSE, FALSE);
  if (off & kModeIpSec) status = RunFeature(_NalAmbriConfigureIpSec, Handle, FALSE, FALSE);
  if (off & kModeTimesync) status = RunFeature(_NalAmbriEnableTimesync, Handle, FALSE, FALSE);
  if (off & kModeBcn) status = RunFeature(_NalAmbriEnableBcn, Handle, FALSE);
  if (off & kModeRss) status = RunFeature(_NalAmbriEnableRss, Handle, FALSE);
  if (off & (kModeTuple2 | kModeTuple)) {
    status = RunFeature(_NalAmbriSetupTupleFilters, Handle, FALSE);
  }
  return status;
}

NAL_STATUS _NalAmbriBuildOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                            u8* Context, BOOLEAN* ContextNeeded) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  if (data->TxControls == nullptr || Queue >= data->TxQueueCount ||
      data->TxControls[Queue].DescriptorType != 1) {
    return NAL_SUCCESS;
  }
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 mode = adapter->OffloadMode.Current;
  const u32 flags = adapter->TransmitContext.Flags;
  NAL_STATUS status = NAL_SUCCESS;

  const bool wants = (mode & (kModeSegmentation | kModeTcpChecksum | kModeIpChecksum | kModeSctp));
  const bool tcp_ok = !(mode & (kModeSegmentation | kModeTcpChecksum)) || (flags & kFlagsTcp);
  const bool sctp_ok = !(mode & kModeSctp) || (flags & (kFlagsTcp | kFlagsUdp));
  const bool ip_ok = !(mode & kModeIpChecksum) || (flags & kFlagsIpv4);
  if (wants && flags != 0 && tcp_ok && sctp_ok && ip_ok) {
    status = _NalAmbriBuildChecksumContext(Handle, Queue, Data, Context, ContextNeeded);
  }
  if ((mode & kModeMacshield) && _NalAmbriGetMacshieldTransmitMode(Handle) != 0) {
    *ContextNeeded = FALSE;
    status = _NalAmbriSetMacshieldTransmitBits(Handle, Queue, Data);
  } else if (mode & kModeIpSec) {
    status = _NalAmbriBuildIpSecContext(Handle, Queue, Data, Context);
    if (status == NAL_SUCCESS) *ContextNeeded = TRUE;
  }
  if (mode & kModeTimesync) {
    *ContextNeeded = FALSE;
    status = _NalAmbriSetTimesyncTransmitBits(Handle, Queue, Data);
  }
  if (mode & kModeBcn) {
    status = _NalAmbriSetBcnTransmitBits(Handle, Queue, Data, Context);
    if (status == NAL_SUCCESS) *ContextNeeded = TRUE;
  }
  return status;
}

NAL_STATUS _NalAmbriBuildChecksumContext(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                         u8* Context, BOOLEAN* ContextNeeded) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (NalAmbriIsServerMac(mac)) {
    return _NalAmbriBuildAdvancedContext(Handle, Queue, Data, Context, ContextNeeded);
  }
  if (mac >= NAL_AMBRII) {
    const NAL_STATUS status =
        _NalAmbriBuildLegacyContext(Handle, Queue, Data, Context, ContextNeeded);
    if (status == NAL_SUCCESS) *ContextNeeded = TRUE;
    return status;
  }
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalAmbriBuildAdvancedContext(NAL_ADAPTER_HANDLE Handle, u32, u8* Data, u8* Context,
                                         BOOLEAN* ContextNeeded) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 mode = adapter->OffloadMode.Current;
  const NAL_TRANSMIT_CONTEXT& c = adapter->TransmitContext;
  const bool segmentation = mode & kModeSegmentation;
  *ContextNeeded = FALSE;
  u32* d = Dwords(Data);
  d[2] |= 0x2000000;
  d[3] |= 0x200;
  if (segmentation || (mode & (kModeTcpChecksum | kModeIpChecksum))) d[3] |= 0x100;
  if (segmentation) {
    d[2] |= 0x80000000;
    d[3] |= static_cast<u32>(c.PayloadLength) << 14;
  }
  NalDebugPrint(0x38, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", d[1], d[0], d[3],
                d[2]);
  if (Context == nullptr) return NAL_SUCCESS;
  *ContextNeeded = TRUE;
  u32* x = Dwords(Context);
  if (c.Ipv4 == 1) x[2] |= 0x400;
  if (c.L4Type == 1) x[2] |= 0x800;
  if (c.L4Type == 2) x[2] |= 0x1000;
  x[2] |= 0x200000 | 0x20000000;
  x[0] |= static_cast<u32>(c.MacHeaderLength) << 9 | (c.IpHeaderLength & 0xFF);
  if (segmentation) {
    x[3] |= c.SegmentSize << 16 | static_cast<u32>(c.L4HeaderLength) << 8;
    if (c.Snap == 1) x[2] |= 0x200;
  }
  NalDebugPrint(0x38, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", x[1], x[0],
                x[3], x[2]);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriBuildLegacyContext(NAL_ADAPTER_HANDLE Handle, u32, u8* Data, u8* Context,
                                       BOOLEAN*) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (mac < NAL_AMBRII || mac > NAL_AMBRIX) return NAL_NOT_IMPLEMENTED;
  const u32 mode = adapter->OffloadMode.Current;
  const NAL_TRANSMIT_CONTEXT& c = adapter->TransmitContext;
  const bool segmentation = mode & kModeSegmentation;
  u32* d = Dwords(Data);
  d[2] |= 0x2000000;
  if (segmentation) d[2] |= 0x4000000;
  d[2] |= 0x9000000 | 0x20000000 | 0x100000;
  d[3] |= 0x100;
  if (segmentation || (mode & kModeTcpChecksum)) d[3] |= 0x200;
  if (Context == nullptr) return NAL_SUCCESS;
  u32* x = Dwords(Context);
  if (c.Ipv4 == 1) x[2] |= 0x2000000;
  if (c.L4Type == 1) x[2] |= 0x1000000;
  x[2] |= 0x20000000;
  const u32 mac_length = c.MacHeaderLength;
  x[0] |= mac_length | (mac_length + c.IpChecksumOffset) << 8 |
          (mac_length + c.IpHeaderLength - 1) << 16;
  x[1] |= (c.L4Offset & 0xFFu) | (c.ChecksumOffset & 0xFFu) << 8;
  if (segmentation) {
    x[2] |= 0x4000000 | c.PayloadLength;
    x[3] |= c.SegmentSize << 16 | (c.L4HeaderLength + mac_length + c.IpHeaderLength) << 8;
    if (c.Snap == 1) x[2] |= 0x40000000;
  }
  NalDebugPrint(0x20, "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", x[1], x[0], x[3],
                x[2]);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetMacshieldTransmitBits(NAL_ADAPTER_HANDLE Handle, u32, u8* Data) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  u32* d = Dwords(Data);
  if (mac == NAL_AMBRIZ) {
    d[2] |= 0x40000;
  } else if (IsMacshieldModel(mac)) {
    d[2] |= 0x10000000;
  } else {
    return NAL_NOT_IMPLEMENTED;
  }
  PrintDescriptor("Tx Desc: ", Data);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriBuildIpSecContext(NAL_ADAPTER_HANDLE Handle, u32, u8* Data, u8* Context) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType != NAL_AMBRIZ) return NAL_NOT_IMPLEMENTED;
  if (Data == nullptr || Context == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_TRANSMIT_CONTEXT& c = adapter->TransmitContext;
  Dwords(Data)[3] |= 0x400;
  u32* x = Dwords(Context);
  if (c.Ipv4 == 1) x[2] |= 0x400;
  if (c.L4Type == 1) x[2] |= 0x800;
  x[2] |= 0x200000 | 0x20000000;
  x[0] |= static_cast<u32>(c.MacHeaderLength) << 9 | (c.IpHeaderLength & 0xFF);
  NAL_IPSEC_SA sa = {};
  x[1] |= NalGetCurrentIpSecSa(Handle, &sa);
  x[2] |= c.IpSecTrailerLength;
  if (sa.Mode == 2) {
    x[2] |= 0x6000;
  } else if (sa.Mode == 1) {
    x[2] = (x[2] | 0x2000) & ~0x4000u;
  } else {
    x[2] &= ~0x6000u;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTimesyncTransmitBits(NAL_ADAPTER_HANDLE Handle, u32, u8* Data) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  u32* d = Dwords(Data);
  if (mac >= NAL_AMBRIZ) {
    d[2] |= 0x80000;
  } else if (mac == 52 || mac == NAL_AMBRIL) {
    d[3] |= 0x10;
  } else {
    return NAL_NOT_IMPLEMENTED;
  }
  NalDebugPrint(0x20, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", d[1], d[0],
                d[3], d[2]);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetBcnTransmitBits(NAL_ADAPTER_HANDLE Handle, u32, u8* Data, u8* Context) {
  NAL_STATUS status = NAL_NOT_IMPLEMENTED;
  if (_NalHandleToStructurePtr(Handle)->MacType == NAL_AMBRIZ) {
    Dwords(Data)[3] |= 0x80;
    PrintDescriptor("Tx Desc: ", Data);
    status = NAL_SUCCESS;
  }
  if (Context != nullptr) Dwords(Context)[2] |= 0x200000 | 0x20000000;
  return status;
}

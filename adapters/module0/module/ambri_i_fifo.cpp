// The Ambri packet FIFO and descriptor-cache windows: one family member per
// model group (direct window, AmbriZ line window, AmbriAA and AmbriAD line
// windows), and the largest packet the packet-buffer split allows.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kPba = 0x1000;
constexpr u32 kRxPbs = 0x2404;
constexpr u32 kTxPbs = 0x3404;
constexpr u32 kThirdPbs = 0x3004;
constexpr u32 kFifoPage = 0x3400;
constexpr u32 kFifoDirectWindow = 0x10000;
constexpr u32 kFifoAddress = 0x3100;
constexpr u32 kFifoData = 0x3110;
constexpr u32 kFifoReadLine = 0x40000000;
constexpr u32 kFifoWriteLine = 0x80000000;
constexpr u32 kRxDescCachePage = 0x25FC;
constexpr u32 kTxDescCachePage = 0x35FC;
constexpr u32 kRxDescCacheWindow = 0x6000;
constexpr u32 kTxDescCacheWindow = 0x7000;
constexpr u32 kPortEnables = 0x5B30;
constexpr u32 kAARegion4End = 37376;  // dwords

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

// Reads one dword of a 16-byte line through the line window.
NAL_STATUS ReadLine(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Index, u32* Value) {
  NalWriteMacRegister32(Handle, kFifoAddress, Address | kFifoReadLine);
  return NalReadMacRegister32(Handle, kFifoData + (Index & 3) * 4, Value);
}

// Loads the line, replaces one dword and stores the line back.
NAL_STATUS WriteLine(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Index, u32 Value) {
  NalWriteMacRegister32(Handle, kFifoAddress, Address | kFifoReadLine);
  NalWriteMacRegister32(Handle, kFifoData + (Index & 3) * 4, Value);
  return NalWriteMacRegister32(Handle, kFifoAddress, Address | kFifoWriteLine);
}

// ---- Models below AmbriAA other than AmbriZ: the split of 0x1000 in KB ----

void PbaSplit(NAL_ADAPTER_HANDLE Handle, u32* Rx, u32* Tx) {
  const u32 pba = nalreg::Read(Handle, kPba);
  *Rx = (pba & 0x3FF) * 1024;
  *Tx = (pba >> 16) * 1024;
}

// ---- AmbriZ: three parts, each register holding two fields that add ----

struct ZParts {
  u32 rx, tx, third;
};

ZParts ZSizes(NAL_ADAPTER_HANDLE Handle) {
  const u32 rx = nalreg::Read(Handle, kRxPbs);
  const u32 tx = nalreg::Read(Handle, kTxPbs);
  const u32 third = nalreg::Read(Handle, kThirdPbs);
  return {((rx & 0x7F) + ((rx >> 16) & 0x7F)) * 1024, ((tx & 0x3F) + ((tx >> 16) & 0x3F)) * 1024,
          ((third & 0x1F) + ((third >> 16) & 0x1F)) * 1024};
}

// The line-window address of byte offset B; false beyond the FIFO.
bool ZAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Address) {
  const ZParts p = ZSizes(Handle);
  const u64 b = u64{Index} * 4;
  if (b >= u64{p.rx} + p.tx + p.third) return false;
  u32 part = 1;
  u32 in_part = 0;
  if (b < p.rx) {
    part = 0;
    in_part = static_cast<u32>(b) & ~15u;
  } else if (b >= u64{p.rx} + p.tx) {
    part = 2;
    in_part = static_cast<u32>(b) - (p.rx + p.tx);
  } else {
    in_part = (static_cast<u32>(b) - p.rx) & ~15u;
  }
  *Address = (in_part & 0xFFFF) | part << 19;
  return true;
}

// ---- AmbriAA group: coded sizes ----

constexpr u32 kAARxKb[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};
constexpr u32 kAATxKb[] = {20, 40, 80, 1, 2, 4, 8, 16, 19, 38, 76};

u32 Decode(const u32 (&Table)[11], u32 Code) {
  return Code < 11 ? Table[Code] * 1024 : 0;
}

u32 AARx(NAL_ADAPTER_HANDLE Handle) {
  return Decode(kAARxKb, nalreg::Read(Handle, kRxPbs));
}
u32 AATx(NAL_ADAPTER_HANDLE Handle) {
  return Decode(kAATxKb, nalreg::Read(Handle, kTxPbs));
}

void AASelectAndRead(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Field, u32 Index, u32* Value,
                     NAL_STATUS* Status) {
  *Status = ReadLine(Handle, (Address & 0x3FFFF) | Field << 19, Index, Value);
}

// ---- AmbriAD group: four parts in memory order 0, 4, 1, 3 ----

struct ADPart {
  u32 region, bytes;
};

void ADParts(NAL_ADAPTER_HANDLE Handle, ADPart (&Parts)[4]) {
  const u32 rx = nalreg::Read(Handle, kRxPbs);
  const u32 tx = nalreg::Read(Handle, kTxPbs);
  const u32 tx_sum = (tx & 0x3F) + ((tx >> 6) & 0x3F) + ((tx >> 12) & 0x3F) + ((tx >> 18) & 0x3F);
  Parts[0] = {0, (rx & 0x3F) * 1024};
  Parts[1] = {4, ((rx >> 6) & 0x3F) * 1024};
  Parts[2] = {1, tx_sum * 1024};
  Parts[3] = {3, ((tx >> 24) & 0x3F) * 1024};
}

bool ADInFifo(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  ADPart parts[4];
  ADParts(Handle, parts);
  u64 total = 0;
  for (const ADPart& p : parts) total += p.bytes;
  return u64{Index} * 4 < total;
}

}  // namespace

// ---- Below AmbriAA, not AmbriZ ----

NAL_STATUS _NalAmbriGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                       u32* End) {
  u32 rx = 0, tx = 0;
  PbaSplit(Handle, &rx, &tx);
  rx /= 1024;
  tx /= 1024;
  *Start = Region == 0 ? 0 : rx;
  *End = Region == 0 ? rx : rx + tx;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Index >= NalGetFifoSize(Handle) / 4) return NAL_INVALID_PARAMETER;
  if (MacOf(Handle) == NAL_AMBRIY) {
    NalWriteMacRegister32(Handle, kFifoPage, (Index * 4) >> 12);
    return NalReadMacRegister32(Handle, kFifoDirectWindow + ((Index * 4) & 0xFFF), Value);
  }
  return NalReadMacRegister32(Handle, kFifoDirectWindow + Index * 4, Value);
}

NAL_STATUS _NalAmbriWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  if (Index >= NalGetFifoSize(Handle) / 4) return NAL_INVALID_PARAMETER;
  if (MacOf(Handle) != NAL_AMBRIY) {
    return NalWriteMacRegister32(Handle, kFifoDirectWindow + Index * 4, Value);
  }
  // The paged window stores whole 16-byte lines: read the line, then write
  // all four dwords back with the target one replaced.
  const u32 page = (Index * 4) >> 12;
  NalWriteMacRegister32(Handle, kFifoPage, page);
  const u32 offset = Index * 4 - page * 4096;
  const u32 line = offset & ~15u;
  u32 words[4] = {};
  for (u32 k = 0; k < 4; ++k) {
    if (line + 4 * k == offset) {
      words[k] = Value;
    } else {
      NalReadMacRegister32(Handle, kFifoDirectWindow + line + 4 * k, &words[k]);
    }
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 k = 0; k < 4; ++k) {
    status = NalWriteMacRegister32(Handle, kFifoDirectWindow + line + 4 * k, words[k]);
  }
  return status;
}

// ---- AmbriZ ----

u32 _NalAmbriZGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  const ZParts p = ZSizes(Handle);
  return p.rx + p.tx + p.third;
}

NAL_STATUS _NalAmbriZGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                        u32* End) {
  const ZParts p = ZSizes(Handle);
  if (Region == 0) {
    *Start = 0;
    *End = p.rx;
  } else if (Region == 2) {
    *Start = p.rx + p.tx;
    *End = p.rx + p.tx + p.third;
  } else {
    *Start = p.rx;
    *End = p.rx + p.tx;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriZReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  u32 address = 0;
  if (Value == nullptr || !ZAddress(Handle, Index, &address)) return NAL_INVALID_PARAMETER;
  return ReadLine(Handle, address, Index, Value);
}

NAL_STATUS _NalAmbriZWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  u32 address = 0;
  if (!ZAddress(Handle, Index, &address)) return NAL_INVALID_PARAMETER;
  return WriteLine(Handle, address, Index, Value);
}

// ---- AmbriAA, AmbriAB, AmbriAC ----

u32 _NalAmbriAAGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  return AARx(Handle) + AATx(Handle);
}

NAL_STATUS _NalAmbriAAGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                         u32* End) {
  const u32 rx = AARx(Handle);
  const u32 tx = AATx(Handle);
  if (Region == 0) {
    *Start = 0;
    *End = rx / 4;
  } else if (Region == 4) {
    constexpr u32 kPortWord[4] = {0x13, 0x93, 0xD3, 0x113};
    constexpr u32 kEnableBit[4] = {1u << 2, 1u << 8, 1u << 12, 1u << 16};
    const u32 enables = nalreg::Read(Handle, kPortEnables);
    u32 used = 0;
    for (u32 port = 0; port < 4; ++port) {
      if (!(enables & kEnableBit[port])) continue;
      u16 word = 0;
      ambr_read_nvm(_NalAmbriGetHw(Handle), static_cast<u16>(kPortWord[port]), 1, &word);
      used += Decode(kAARxKb, (word >> 8) & 0xF);
    }
    *Start = used / 4;
    *End = kAARegion4End;
  } else {
    *Start = rx / 4;
    *End = rx / 4 + tx / 4;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriAAReadFifoRegion32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Region,
                                       u32* Value) {
  if (Value == nullptr || u64{Index} * 4 >= _NalAmbriAAGetFifoSize(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 port = NalGetLanPortNumber(Handle);
  const u32 byte = Index * 4;
  u32 address = 0;
  u32 field = 0;
  if (Region == 0) {
    address = AARx(Handle) * port + (byte & ~15u);
  } else if (Region == 4) {
    address = byte & ~15u;
  } else {
    address = AATx(Handle) * port + ((byte - AARx(Handle)) & ~15u);
    field = Region;
  }
  NAL_STATUS status = NAL_SUCCESS;
  AASelectAndRead(Handle, address, field, Index, Value, &status);
  return status;
}

NAL_STATUS _NalAmbriAAReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  const u32 region = u64{Index} * 4 < AARx(Handle) ? 0 : 1;
  return _NalAmbriAAReadFifoRegion32(Handle, Index, region, Value);
}

NAL_STATUS _NalAmbriAAWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  if (u64{Index} * 4 >= _NalAmbriAAGetFifoSize(Handle)) return NAL_INVALID_PARAMETER;
  const u32 port = _NalAmbriGetHw(Handle)->bus.func;
  const u32 byte = Index * 4;
  const u32 rx = AARx(Handle);
  u32 address = 0;
  u32 field = 0;
  if (byte < rx) {
    address = rx * port + (byte & ~15u);
  } else {
    address = AATx(Handle) * port + ((byte - rx) & ~15u);
    field = 1;
  }
  return WriteLine(Handle, (address & 0x3FFFF) | field << 19, Index, Value);
}

// ---- AmbriAD, AmbriAE, AmbriAF ----

u32 _NalAmbriADGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  ADPart parts[4];
  ADParts(Handle, parts);
  u32 total = 0;
  for (const ADPart& p : parts) total += p.bytes;
  return total;
}

NAL_STATUS _NalAmbriADGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                         u32* End) {
  ADPart parts[4];
  ADParts(Handle, parts);
  u32 start = 0;
  for (const ADPart& p : parts) {
    if (p.region == Region) {
      *Start = start;
      *End = start + p.bytes;
      return NAL_SUCCESS;
    }
    start += p.bytes;
  }
  *Start = start;
  *End = start;
  return NAL_SUCCESS;
}

// An index beyond the four parts is refused without any access, as the
// other groups do.
NAL_STATUS _NalAmbriADReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (Value == nullptr || !ADInFifo(Handle, Index)) return NAL_INVALID_PARAMETER;
  ReadLine(Handle, (Index * 4) & 0x3FFF0, Index, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  if (!ADInFifo(Handle, Index)) return NAL_INVALID_PARAMETER;
  WriteLine(Handle, (Index * 4) & 0x3FFF0, Index, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADReadFifoRegion32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  ReadLine(Handle, (Index * 4) & 0x3FFF0, Index, Value);
  return NAL_SUCCESS;
}

// ---- Descriptor cache (AmbriY and later) ----

namespace {

void DescriptorCachePerQueue(NAL_MAC_TYPE Mac, u32* Tx, u32* Rx) {
  if (Mac == NAL_AMBRIY) {
    *Tx = *Rx = 1024;
  } else if (Mac == NAL_AMBRIZ) {
    *Tx = *Rx = 512;
  } else if (Mac >= NAL_AMBRIAA) {
    *Tx = 384;
    *Rx = 256;
  } else {
    *Tx = *Rx = 0;
  }
}

u32 RxCacheBytes(NAL_ADAPTER_HANDLE Handle) {
  u32 tx = 0, rx = 0;
  DescriptorCachePerQueue(MacOf(Handle), &tx, &rx);
  return NalGetRxQueueCount(Handle) * rx;
}

}  // namespace

u32 _NalAmbriGetDescriptorCacheSize(NAL_ADAPTER_HANDLE Handle) {
  u32 tx = 0, rx = 0;
  DescriptorCachePerQueue(MacOf(Handle), &tx, &rx);
  return NalGetTxQueueCount(Handle) * tx + NalGetRxQueueCount(Handle) * rx;
}

NAL_STATUS _NalAmbriGetDescriptorCacheRange(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit, u32* Start,
                                            u32* End) {
  if (Start == nullptr || End == nullptr) return NAL_INVALID_PARAMETER;
  const u32 rx_end = RxCacheBytes(Handle) / 4;
  if (!Transmit) {
    *Start = 0;
    *End = rx_end;
  } else {
    *Start = rx_end;
    *End = _NalAmbriGetDescriptorCacheSize(Handle) / 4;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (Value == nullptr || Index >= _NalAmbriGetDescriptorCacheSize(Handle) / 4) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 rx_end = RxCacheBytes(Handle) / 4;
  const bool transmit = Index >= rx_end;
  const u32 page_reg = transmit ? kTxDescCachePage : kRxDescCachePage;
  const u32 window = transmit ? kTxDescCacheWindow : kRxDescCacheWindow;
  if (transmit) Index -= rx_end;
  const u32 page_value = nalreg::Read(Handle, page_reg) & ~3u;
  if (MacOf(Handle) >= NAL_AMBRIAA) Index += NalGetLanPortNumber(Handle) * 768;
  NalWriteMacRegister32(Handle, page_reg, page_value | ((Index / 1024) & 3));
  NalReadMacRegister32(Handle, window + (Index % 1024) * 4, Value);
  return NAL_SUCCESS;
}

// ---- Maximum packet size ----

NAL_STATUS _NalAmbriGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  const bool chipset = mac >= 50 && mac <= 60;
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  bool jumbo = false;
  if (chipset) jumbo = (nalreg::Read(Handle, 0x2008) & 0x1FFF) != 0;
  adapter->MaximumPacketSize = largest < 16367 ? largest : 16367;
  if (mac < NAL_AMBRIZ) {
    const u32 pba = nalreg::Read(Handle, kPba);
    const u16 rx = static_cast<u16>((pba & 0x3FF) * 1024);
    const u16 tx = static_cast<u16>((pba >> 16) * 1024);
    NalDebugPrint(0x200, "RxPba is 0x%x, TxPba is 0x%x\n", rx, tx);
    const u32 limit = jumbo ? tx : (tx < rx ? tx : rx);
    // A part of 0 KB (or one the 16-bit numbers cannot hold) leaves no
    // room for a packet: the limit does not wrap below zero.
    if (limit < adapter->MaximumPacketSize)
      adapter->MaximumPacketSize = limit > 17 ? limit - 17 : 0;
  }
  if (mac >= 50 && adapter->MaximumPacketSize > 9216) adapter->MaximumPacketSize = 9216;
  if (chipset && _NalAmbriGetHw(Handle)->phy.type == ambr_phy_orla &&
      adapter->MaximumPacketSize > 1500) {
    adapter->MaximumPacketSize = 1500;
  }
  return NAL_SUCCESS;
}

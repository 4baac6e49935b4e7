// DovraA of PCI revision 0: its rings hold every descriptor, and the
// hardware's write-backs, with every bit complemented. These variants
// invert a copy before reading a field and a built descriptor before
// writing it; the rest is the ordinary path.
#include <cstring>

#include "dovra_txrx_offload.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

void _NalDovraDovraARev0NormalForm(NalDovraDescriptor& Descriptor) {
  if ((Descriptor.Word[1] & 0xFF000000) != 0xFF000000) return;
  NalDebugPrint(0x18, "Inverting RX descriptor because buffer address starting in FF detected.");
  _NalDovraInvertDescriptor(Descriptor);
}

NAL_STATUS _NalDovraDovraARev0LoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                          u32 TotalSize, u32 PacketSize, u32* Count) {
  return _NalDovraLoadPacketsInForm(Handle, Queue, Packets, TotalSize, PacketSize, Count, true);
}

NAL_STATUS _NalDovraDovraARev0TransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                              u32 TotalSize, u32 PacketSize, u32* Count) {
  return _NalDovraTransmitPacketsInForm(Handle, Queue, Packets, TotalSize, PacketSize, Count,
                                        true);
}

// Quepart on this revision assigns no receive addresses to pools: the
// filter control's pool bits 8-9 cleared, 0x581C bit 0 set and bit 1
// cleared, 0x2F00 bit 5 set; off clears 0x581C bit 0 and 0x2F00 bit 5.
NAL_STATUS _NalDovraDovraARev0SetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  auto change = [Handle](u32 Offset, u32 Clear, u32 Set) {
    u32 value = 0;
    NalReadMacRegister32(Handle, Offset, &value);
    NalWriteMacRegister32(Handle, Offset, (value & ~Clear) | Set);
  };
  if (Enable) {
    change(0x5080, 0x300, 0);
    change(0x581C, 0x2, 0x1);
    change(0x2F00, 0, 0x20);
  } else {
    change(0x581C, 0x1, 0);
    change(0x2F00, 0x20, 0);
  }
  return NAL_SUCCESS;
}

void _NalDovraInstallDovraARev0Operations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.LoadPackets = _NalDovraDovraARev0LoadPackets;
  Ops.TransmitPackets = _NalDovraDovraARev0TransmitPackets;
  Ops.SetQuepartMode = _NalDovraDovraARev0SetQuepartMode;
}

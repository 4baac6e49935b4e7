// The FCoE test frame: a VLAN-tagged Ethernet frame of EtherType 0x8906 with
// the encapsulation header, the Fibre Channel frame header, the long form's
// command block, the data pattern and the trailer with the FC CRC and the
// end-of-frame code. One header slot of the stack, built by its own routine.
#include <initializer_list>

#include "nalapi.h"
#include "naldebug.h"
#include "zarocrc.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kLongSlot = 128;   // 120 header bytes and the 8-byte trailer
constexpr u32 kShortSlot = 64;   // 56 and 8
constexpr u32 kTrailer = 8;
constexpr u32 kFcHeaderStart = 32;
constexpr u8 kEndOfFrame = 0x42;

bool IsLongForm(ZARO_PACKET_HEADER_TYPE Type) {
  return Type == ZARO_HEADER_FCOE_CMD_SOF0E || Type == ZARO_HEADER_FCOE_CMD_SOF0D;
}

// The header part of a frame at Frame in either byte order: the Ethernet
// and encapsulation fields, the FC header and, when the payload reaches it
// whole, the payload word at offset 120 (the trailer is never touched).
void ConvertHeader(u8* Frame, u32 PayloadEnd) {
  for (u32 offset : {12u, 14u, 16u}) ZaroSwap16At(Frame + offset);
  for (u32 offset : {18u, 22u, 26u}) ZaroSwap32At(Frame + offset);
  for (u32 offset : {32u, 36u, 40u, 52u}) ZaroSwap32At(Frame + offset);
  for (u32 offset : {46u, 48u, 50u}) ZaroSwap16At(Frame + offset);
  if (PayloadEnd >= 124) ZaroSwap32At(Frame + 120);
}

}  // namespace

void _ZaroInitFcoeHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot,
                         ZARO_PACKET_HEADER_TYPE Type) {
  ZARO_FCOE_HEADER& h = Slot->Header.Fcoe;
  memcpy(h.Destination, kZaroBroadcastAddress, 6);
  memcpy(h.Source, Node->MacAddress, 6);
  h.Tpid = ZARO_ETHERTYPE_VLAN;
  h.TagControl = 0x0001;
  h.EtherType = ZARO_ETHERTYPE_FCOE;
  const bool long_form = IsLongForm(Type);
  h.StartOfFrame =
      (Type == ZARO_HEADER_FCOE_CMD_SOF0E || Type == ZARO_HEADER_FCOE_SOF0E) ? 0x0E : 0x0D;
  h.RctlDid = 0x06000022;
  h.CsctlSid = 0x00000011;
  h.TypeFctl = 0x00290000;
  h.SeqId = 0xFF;
  h.DfCtl = long_form ? 3 : 0;
  h.SeqCnt = static_cast<u16>(Node->PacketHeaders->PacketSequence - 1);
  h.OxId = 0x0250;
  h.RxId = 0x0350;
  h.Parameter = 0;
  if (long_form) {
    // Command block bytes 56..60 and 115..119 of the frame are 1.
    memset(h.Command, 1, 5);
    memset(h.Command + 59, 1, 5);
  }
  Slot->FcCrc = 1;
  Slot->AppendFcs = 0;
  Slot->LongForm = long_form ? 1 : 0;
  Slot->Length = long_form ? kLongSlot : kShortSlot;
}

void _ZaroCopyFcoeHeader(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset) {
  const bool long_form = Slot->LongForm == 1;
  Slot->Length = long_form ? kLongSlot : kShortSlot;
  if (long_form) Slot->Header.Fcoe.DfCtl = 3;
  const u32 header = Slot->Length - kTrailer;
  memcpy(Frame + *Offset, Slot->Header.Bytes, header);
  *Offset += header;
}

u16 _ZaroBuildFcoePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32* FcCrc, u8* Buffer) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Params == nullptr || Buffer == nullptr) return 0;
  ZARO_PACKET_HEADER* slot = &slots[0];
  if (slot->Type != ZARO_HEADER_FCOE_CMD_SOF0E && slot->Type != ZARO_HEADER_FCOE_SOF0E &&
      slot->Type != ZARO_HEADER_FCOE_CMD_SOF0D && slot->Type != ZARO_HEADER_FCOE_SOF0D) {
    return 0;
  }
  const u32 minimum = IsLongForm(slot->Type) ? kLongSlot : kShortSlot;
  slot->LongForm = IsLongForm(slot->Type) ? 1 : 0;

  // The frame, its pad and the frame check sequence stored behind it stay
  // inside the buffer.
  u32 size;
  if (Params->GenerateRandomPacketSize != 1) {
    size = Params->PacketSize;
    if (minimum > size) Params->PacketSize = size = minimum;
    if (size > ZARO_MAX_FRAME_SIZE) Params->PacketSize = size = ZARO_MAX_FRAME_SIZE;
  } else {
    size = _ZaroGetRandomPacketSize(Params);
    if (size <= minimum) {
      Params->MinRandomPacketSize = minimum;
      size = minimum;
    }
  }
  const u32 payload = size - minimum;
  const u32 header = minimum - kTrailer;
  const u32 pad = (4 - (header + payload) % 4) % 4;

  u32 offset = 0;
  _ZaroCopyFcoeHeader(slot, Buffer, &offset);
  _ZaroFillPacketData(Node, Params->PacketFormat, Buffer + header, static_cast<u16>(payload),
                      nullptr, 0);
  memset(Buffer + header + payload, 0, pad);
  size += pad;
  const u32 end = header + payload + pad;
  memset(Buffer + end, 0, kTrailer);
  Buffer[end + 4] = kEndOfFrame;
  slot->Length = minimum + payload + pad;

  ConvertHeader(Buffer, header + payload);

  const u32 crc = _ZaroCalculateCrc32(Buffer + kFcHeaderStart, size - 40);
  if (slot->FcCrc == 1) {
    for (u32 b = 0; b < 4; b++) Buffer[end + b] = static_cast<u8>(crc >> (8 * b));
  }
  if (FcCrc != nullptr) *FcCrc = __builtin_bswap32(crc);
  if (slot->AppendFcs == 1) {
    const u32 fcs = _ZaroCalculateCrc32(Buffer, size);
    for (u32 b = 0; b < 4; b++) Buffer[size + b] = static_cast<u8>(fcs >> (8 * b));
  }
  if (Node->AdapterHandle != nullptr && _NalIsHandleValid(Node->AdapterHandle)) {
    _NalHandleToStructurePtr(Node->AdapterHandle)->FcoeFrameLength = static_cast<u16>(size);
  }
  return static_cast<u16>(size);
}

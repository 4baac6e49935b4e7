// The RPC call and reply headers of the stack: the messages that make a
// test frame look like file-service traffic to port 2049. Credential and
// verifier bodies are padded to a multiple of 4 bytes on the wire.
#include "naldebug.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kCallWords[5] = {0, 2, 100963, 4, 38};
constexpr u32 kReplyWords[3] = {0, 1, 0};
constexpr u32 kCallArguments = 24;  // zero bytes behind a call
constexpr u32 kReplyResults = 12;   // zero bytes behind a reply
constexpr u32 kRecordMark = 4;

bool TcpOutside(ADAPTER_NODE* Node, u32 Index) {
  return ZaroSlotType(Node, static_cast<s64>(Index) + 1) == ZARO_HEADER_TCP;
}

bool BodyFits(u32 Length) {
  return Length < ZARO_RPC_BODY_SIZE;
}

// Writes the body of Length bytes and its zero pad.
void PutBody(const u8* Body, u32 Length, u8* Out) {
  memcpy(Out, Body, Length);
  memset(Out + Length, 0, ZaroRpcPaddedLength(Length) - Length);
}

ZARO_STATUS CopyMessage(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset, u32* Copied,
                        bool Call) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Frame == nullptr || Copied == nullptr) return 1;
  ZARO_PACKET_HEADER* slot = &slots[Index];
  *Copied = 0;
  // The body lengths bound the copy always; the fixed words are checked
  // only with the preset-lengths flag, the other way round from the other
  // header types.
  if (Call) {
    const ZARO_RPC_CALL_HEADER& h = slot->Header.RpcCall;
    if (!BodyFits(h.CredentialLength) || !BodyFits(h.VerifierLength)) return 1;
    if (Node->PacketHeaders->PresetLengths && memcmp(h.Words, kCallWords, sizeof(kCallWords)) != 0)
      return 1;
  } else {
    const ZARO_RPC_REPLY_HEADER& h = slot->Header.RpcReply;
    if (!BodyFits(h.VerifierLength)) return 1;
    if (Node->PacketHeaders->PresetLengths && h.Words[1] != 1) return 1;
  }
  const u32 length = static_cast<u32>(_ZaroGetRpcHeaderLength(Node, slot->Type, slot, Index)) +
                     (Call ? kCallArguments : kReplyResults);
  if (Offset + length > ZARO_PACKET_BUFFER_SIZE) return ZARO_OUT_OF_RESOURCES;
  u32 at = Offset;
  if (TcpOutside(Node, Index)) {
    memset(Frame + at, 0, kRecordMark);
    at += kRecordMark;
  }
  if (Call) {
    _ZaroSerializeRpcCall(slot, Frame, &at);
    memset(Frame + at, 0, kCallArguments);
    at += kCallArguments;
  } else {
    _ZaroSerializeRpcReply(slot, Frame, &at);
    memset(Frame + at, 0, kReplyResults);
    at += kReplyResults;
  }
  *Copied = at - Offset;
  return NAL_SUCCESS;
}

}  // namespace

void _ZaroInitRpcCallHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot) {
  ZARO_RPC_CALL_HEADER& h = Slot->Header.RpcCall;
  memcpy(h.Words, kCallWords, sizeof(kCallWords));
  h.CredentialLength = 0;
  h.VerifierLength = 0;
  Slot->Type = ZARO_HEADER_RPC_CALL;
  Slot->Length = _ZaroGetRpcHeaderLength(Node, ZARO_HEADER_RPC_CALL, Slot,
                                         static_cast<u32>(Slot - ZaroSlots(Node))) +
                 kCallArguments;
}

void _ZaroInitRpcReplyHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot) {
  ZARO_RPC_REPLY_HEADER& h = Slot->Header.RpcReply;
  memcpy(h.Words, kReplyWords, sizeof(kReplyWords));
  h.VerifierLength = 0;
  h.AcceptStatus = 0;
  Slot->Type = ZARO_HEADER_RPC_REPLY;
  Slot->Length = _ZaroGetRpcHeaderLength(Node, ZARO_HEADER_RPC_REPLY, Slot,
                                         static_cast<u32>(Slot - ZaroSlots(Node))) +
                 kReplyResults;
}

u16 _ZaroGetRpcHeaderLength(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type,
                            ZARO_PACKET_HEADER* Slot, u32 Index) {
  if (Slot == nullptr || Index >= ZARO_MAX_PACKET_HEADERS - 1) return 0;
  const u32 mark = TcpOutside(Node, Index) ? kRecordMark : 0;
  if (Type == ZARO_HEADER_RPC_CALL) {
    const ZARO_RPC_CALL_HEADER& h = Slot->Header.RpcCall;
    if (!BodyFits(h.CredentialLength) || !BodyFits(h.VerifierLength)) return 0;
    return static_cast<u16>(28 + ZaroRpcPaddedLength(h.CredentialLength) +
                            ZaroRpcPaddedLength(h.VerifierLength) + mark);
  }
  if (Type == ZARO_HEADER_RPC_REPLY) {
    const ZARO_RPC_REPLY_HEADER& h = Slot->Header.RpcReply;
    if (!BodyFits(h.VerifierLength)) return 0;
    return static_cast<u16>(20 + ZaroRpcPaddedLength(h.VerifierLength) + mark);
  }
  return 0;
}

void _ZaroSerializeRpcCall(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset) {
  const ZARO_RPC_CALL_HEADER& h = Slot->Header.RpcCall;
  u8* out = Frame + *Offset;
  memcpy(out, h.Words, sizeof(h.Words));
  out += sizeof(h.Words);
  ZaroStore32(out, h.CredentialLength);
  PutBody(Slot->Data, h.CredentialLength, out + 4);
  out += 4 + ZaroRpcPaddedLength(h.CredentialLength);
  ZaroStore32(out, h.VerifierLength);
  PutBody(Slot->Data + ZARO_RPC_BODY_SIZE, h.VerifierLength, out + 4);
  out += 4 + ZaroRpcPaddedLength(h.VerifierLength);
  *Offset = static_cast<u32>(out - Frame);
}

void _ZaroSerializeRpcReply(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset) {
  const ZARO_RPC_REPLY_HEADER& h = Slot->Header.RpcReply;
  u8* out = Frame + *Offset;
  memcpy(out, h.Words, sizeof(h.Words));
  out += sizeof(h.Words);
  ZaroStore32(out, h.VerifierLength);
  PutBody(Slot->Data, h.VerifierLength, out + 4);
  out += 4 + ZaroRpcPaddedLength(h.VerifierLength);
  ZaroStore32(out, h.AcceptStatus);
  out += 4;
  *Offset = static_cast<u32>(out - Frame);
}

ZARO_STATUS _ZaroCopyRpcCallHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                   u32* Copied) {
  return CopyMessage(Node, Index, Frame, Offset, Copied, true);
}

ZARO_STATUS _ZaroCopyRpcReplyHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                    u32* Copied) {
  return CopyMessage(Node, Index, Frame, Offset, Copied, false);
}

// The byte-order pass of an RPC slot: the record mark when TCP is outside,
// the fixed and length words, the accept status; the zero argument or
// result bytes stay as they are. Only the message's own bytes are touched.
void _ZaroConvertRpcSlot(ADAPTER_NODE* Node, u32 Index, u8* Frame) {
  ZARO_PACKET_HEADER* slot = &ZaroSlots(Node)[Index];
  u8* at = Frame;
  if (TcpOutside(Node, Index)) {
    ZaroSwap32At(at);
    at += kRecordMark;
  }
  // The body lengths as the slot holds them (host order): the frame's own
  // words may already be converted.
  if (slot->Type == ZARO_HEADER_RPC_CALL) {
    const ZARO_RPC_CALL_HEADER& h = slot->Header.RpcCall;
    if (!BodyFits(h.CredentialLength) || !BodyFits(h.VerifierLength)) return;
    for (u32 w = 0; w < 6; w++) ZaroSwap32At(at + 4 * w);
    at += 24 + ZaroRpcPaddedLength(h.CredentialLength);
    ZaroSwap32At(at);
  } else {
    const ZARO_RPC_REPLY_HEADER& h = slot->Header.RpcReply;
    if (!BodyFits(h.VerifierLength)) return;
    for (u32 w = 0; w < 4; w++) ZaroSwap32At(at + 4 * w);
    at += 16 + ZaroRpcPaddedLength(h.VerifierLength);
    ZaroSwap32At(at);
  }
}

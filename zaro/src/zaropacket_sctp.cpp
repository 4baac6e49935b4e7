// The SCTP header of the stack and its chunks: defaults, the chunk builders
// and templates, the copy that consumes the chunks, the byte-order pass over
// the chunks of a frame and the walk over a received frame's chunks.
//
// Chunk length fields count the chunk header and the value, never the pad
// bytes to the next multiple of 4 behind it.
#include <initializer_list>

#include "naldebug.h"
#include "zarodiag.h"
#include "zaropacket_internal.h"

namespace {

constexpr u16 kSourcePort = 1022;
constexpr u16 kDestinationPort = 1021;
constexpr u16 kRpcPort = 2049;
constexpr u32 kCommonHeaderLength = 12;
constexpr u32 kDataChunkHeaderLength = 16;
constexpr u32 kChunkHeaderLength = 4;
constexpr u8 kTypePad = 132;
constexpr u32 kDebugChunks = 0x100020;

u32 PaddedLength(u32 Length) {
  return (Length + 3) & ~3u;
}

// The first SCTP slot of the stack, NULL when there is none.
ZARO_PACKET_HEADER* FirstSctpSlot(ADAPTER_NODE* Node) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr) return nullptr;
  for (u32 i = 0; i < ZARO_MAX_PACKET_HEADERS && slots[i].Type != ZARO_HEADER_NONE; i++) {
    if (slots[i].Type == ZARO_HEADER_SCTP) return &slots[i];
  }
  return nullptr;
}

// One field of a chunk to convert: its offset and width in bytes.
struct Field {
  u8 Offset;
  u8 Width;
};

void SwapField(u8* Chunk, const Field& F) {
  if (F.Width == 2) ZaroSwap16At(Chunk + F.Offset);
  if (F.Width == 4) ZaroSwap32At(Chunk + F.Offset);
}

// Fields behind the length word, by chunk type.
void ConvertFields(u8* Chunk, u8 Type, u32 Length) {
  static constexpr Field kData[] = {{4, 4}, {8, 2}, {10, 2}, {12, 4}};
  static constexpr Field kInit[] = {{4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 4}};
  static constexpr Field kSack[] = {{4, 4},  {8, 4},  {12, 2}, {14, 2}, {16, 2},
                                    {18, 2}, {20, 2}, {22, 2}, {24, 4}, {28, 4}};
  static constexpr Field kShutdown[] = {{4, 4}};
  auto each = [&](const Field* Fields, u32 Count) {
    for (u32 i = 0; i < Count; i++) {
      if (Fields[i].Offset + Fields[i].Width <= Length) SwapField(Chunk, Fields[i]);
    }
  };
  // A parameter or cause header (two 16-bit words) and eight 32-bit words.
  auto block = [&](u32 At, bool Header) {
    u32 words_at = At;
    if (Header) {
      for (u32 half : {At, At + 2}) {
        if (half + 2 <= Length) ZaroSwap16At(Chunk + half);
      }
      words_at += 4;
    }
    for (u32 w = 0; w < 8; w++) {
      u32 offset = words_at + 4 * w;
      if (offset + 4 <= Length) ZaroSwap32At(Chunk + offset);
    }
  };
  switch (Type) {
    case 0:
      each(kData, 4);
      break;
    case 1:
    case 2:
      each(kInit, 5);
      break;
    case 3:
      each(kSack, 10);
      break;
    case 4:
    case 5:
      block(4, true);
      break;
    case 6:
    case 9:
      block(4, true);
      block(40, true);
      break;
    case 7:
      each(kShutdown, 1);
      break;
    case 10:
      block(4, false);
      break;
    default:
      break;  // the length word only
  }
}

// Writes a chunk header in host order.
void PutChunkHeader(u8* Chunk, u8 Type, u8 Flags, u16 Length) {
  Chunk[0] = Type;
  Chunk[1] = Flags;
  ZaroStore16(Chunk + 2, Length);
}

}  // namespace

void _ZaroInitSctpHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot) {
  ZARO_SCTP_HEADER& h = Slot->Header.Sctp;
  u32 index = static_cast<u32>(Slot - ZaroSlots(Node));
  ZARO_PACKET_HEADER_TYPE inside = index == 0 ? ZARO_HEADER_NONE : ZaroSlotType(Node, index - 1);
  h.SourcePort = inside == ZARO_HEADER_RPC_REPLY ? kRpcPort : kSourcePort;
  h.DestinationPort = inside == ZARO_HEADER_RPC_CALL ? kRpcPort : kDestinationPort;
  h.VerificationTag = _ZaroRandom();
  h.Checksum = 0;
  Slot->PadToMinimum = 1;
  Slot->AppendFcs = 0;
  Slot->ComputeChecksum = 1;
  Slot->ChunkCount = 0;
  Slot->ChunkLength = 0;
  Slot->FrameChunkCount = 0;
  Slot->Length = kCommonHeaderLength;
}

u8 _ZaroGetSctpChunkType(u32 Kind) {
  if (Kind <= 14) return static_cast<u8>(Kind);
  if (Kind == 15) return kTypePad;
  if (Kind == 16) return 254;
  return 255;
}

ZARO_STATUS _ZaroAddSctpChunk(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8 Flags,
                              u32 Kind, const u8* Data, u16 DataLength) {
  ZARO_PACKET_HEADER* slot = FirstSctpSlot(Node);
  if (slot == nullptr || Params == nullptr) return 1;
  s32 length;
  if (Data == nullptr && Params->GenerateRandomPacketSize == 1) {
    length = _ZaroGetRandomPacketSize(Params);
  } else if (Params->GenerateRandomPacketSize != 1) {
    length = static_cast<s32>(Params->PacketSize) - 62;
  } else {
    length = DataLength;
  }
  if (length < 2) length = 2;
  const u8 type = _ZaroGetSctpChunkType(Kind);
  const bool bare = Kind == 8 || Kind == 11 || Kind == 14;
  const u32 header = type == 0 ? kDataChunkHeaderLength : kChunkHeaderLength;
  const u32 data_length = bare ? 0 : static_cast<u32>(length);
  const u32 chunk_length = header + data_length;
  const u32 size = PaddedLength(chunk_length);

  // The chunk must fit the chunk area, the 16-bit total and, with the
  // common header, a frame buffer.
  const u32 total = slot->ChunkLength + size;
  if (slot->ChunkCount >= ZARO_MAX_SCTP_CHUNKS || total > 0xFFFF || total > ZARO_HEADER_DATA_SIZE ||
      kCommonHeaderLength + total > ZARO_MAX_FRAME_SIZE) {
    NalDebugPrint(ZARO_DEBUG_FAILURE, "SCTP chunk of %u bytes does not fit behind %u bytes\n", size,
                  slot->ChunkLength);
    return ZARO_OUT_OF_RESOURCES;
  }

  u8* chunk = slot->Data + slot->ChunkLength;
  memset(chunk, 0, size);
  PutChunkHeader(chunk, type, Flags, static_cast<u16>(chunk_length));
  if (data_length != 0) {
    u8* value = chunk + header;
    if (Data != nullptr) {
      memcpy(value, Data, data_length < DataLength ? data_length : DataLength);
    } else {
      _ZaroFillPacketData(Node, Params->PacketFormat, value, static_cast<u16>(data_length), nullptr,
                          0);
    }
  }
  if (type == 0) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "ChunkOffset = %d, SctpFeatures->TotalChunkLength = %d\n",
                  slot->ChunkLength, slot->ChunkLength);
    NalDebugPrint(kDebugChunks, "Padding bytes = %d\n", size - chunk_length);
  }
  slot->ChunkLength = static_cast<u16>(total);
  slot->Length += size;
  slot->ChunkCount++;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroCopySctpHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                u32* Copied) {
  ZARO_PACKET_HEADER* slot = &ZaroSlots(Node)[Index];
  const u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  if (count > 1) {
    // The first SCTP slot sits directly inside an IP or IPsec header.
    u32 first = 0;
    while (first < count && ZaroSlotType(Node, first) != ZARO_HEADER_SCTP) first++;
    ZARO_PACKET_HEADER_TYPE outside = ZaroSlotType(Node, first + 1);
    if (outside != ZARO_HEADER_IPV4 && outside != ZARO_HEADER_IPV6 && outside != ZARO_HEADER_AH &&
        outside != ZARO_HEADER_ESP) {
      return ZARO_PACKET_FAILED_VALIDATION;
    }
  }
  u8* out = Frame + Offset;
  memcpy(out, &slot->Header.Sctp, kCommonHeaderLength);
  u32 chunks = slot->ChunkCount != 0 ? slot->ChunkLength : 0;
  if (Offset + kCommonHeaderLength + chunks > ZARO_PACKET_BUFFER_SIZE) return ZARO_OUT_OF_RESOURCES;
  memcpy(out + kCommonHeaderLength, slot->Data, chunks);
  // Record the chunks of this frame for the byte-order pass, then consume them.
  slot->FrameChunkCount = 0;
  for (u32 at = 0; at + kChunkHeaderLength <= chunks;) {
    const u16 length = ZaroLoad16(slot->Data + at + 2);
    if (length < kChunkHeaderLength || slot->FrameChunkCount >= ZARO_MAX_SCTP_CHUNKS) break;
    slot->FrameChunkLengths[slot->FrameChunkCount++] = length;
    at += PaddedLength(length);
  }
  memset(slot->Data, 0, chunks);
  slot->ChunkLength = 0;
  slot->ChunkCount = 0;
  *Copied = kCommonHeaderLength + chunks;
  return NAL_SUCCESS;
}

void _ZaroConvertSctpChunk(u8* Chunk, u8 Type, u32 Length) {
  if (Chunk == nullptr || Length < kChunkHeaderLength) return;
  ZaroSwap16At(Chunk + 2);
  ConvertFields(Chunk, Type, Length);
}

// The common header and the chunks the last copy put into the frame, each
// stepped over by its padded length and never beyond the slot.
void _ZaroConvertSctpSlot(ZARO_PACKET_HEADER* Slot, u8* Frame) {
  _ZaroSwapSctpCommonHeader(Frame);
  u32 at = kCommonHeaderLength;
  for (u32 i = 0; i < Slot->FrameChunkCount; i++) {
    const u32 length = Slot->FrameChunkLengths[i];
    if (at + length > Slot->Length) break;
    _ZaroConvertSctpChunk(Frame + at, Frame[at], length);
    at += PaddedLength(length);
  }
}

void _ZaroAddSctpPadChunk(ZARO_PACKET_HEADER* Slot, u32 Offset, u8* Frame, u32* FrameLength) {
  if (Slot == nullptr || Frame == nullptr || FrameLength == nullptr) return;
  u32 frame_length = *FrameLength;
  if (Slot->PadToMinimum == 1 && frame_length < 64) frame_length = 64;
  *FrameLength = frame_length;
  const s64 n = static_cast<s64>(frame_length) - (static_cast<s64>(Offset) + Slot->Length) -
                static_cast<s64>(kChunkHeaderLength);
  if (n <= 0) return;
  const u32 chunk_length = static_cast<u32>(n) + kChunkHeaderLength;
  const u32 size = PaddedLength(chunk_length);
  const u32 end = Offset + Slot->Length + size;
  if (end > ZARO_MAX_FRAME_SIZE || Slot->ChunkCount >= ZARO_MAX_SCTP_CHUNKS ||
      Slot->FrameChunkCount >= ZARO_MAX_SCTP_CHUNKS || Slot->Length + size > 0xFFFF) {
    return;
  }
  u8* chunk = Frame + Offset + Slot->Length;
  memset(chunk, 0, size);
  PutChunkHeader(chunk, kTypePad, 0, static_cast<u16>(chunk_length));
  Slot->Length += size;
  Slot->ChunkCount++;
  Slot->FrameChunkLengths[Slot->FrameChunkCount++] = static_cast<u16>(chunk_length);
  *FrameLength = end;
}

u16 _ZaroGetSctpPayloadOffset(const u8* Frame, u32 FrameLength, u32 L4Offset) {
  if (Frame == nullptr || FrameLength > ZARO_PACKET_BUFFER_SIZE || L4Offset >= FrameLength) {
    return 0;
  }
  const u32 room = FrameLength - L4Offset;
  u32 at = kCommonHeaderLength;
  // The first chunk is skipped whatever its type; the following ones while
  // they are of types 0 to 15, 254 or 255. Any other chunk (a PAD chunk
  // among them) is where the payload starts.
  for (bool first = true; at + 4 < room; first = false) {
    const u8* chunk = Frame + L4Offset + at;
    const u8 type = chunk[0];
    const bool known = type <= 15 || type == 254 || type == 255;
    if (!first && !known) break;
    const u32 length = ZaroLoadBig16(chunk + 2);
    if (length < kChunkHeaderLength) break;
    at += PaddedLength(length);
  }
  return static_cast<u16>(at < room ? at : room);
}

u32 _ZaroMakeSctpInitChunk(u8* Buffer) {
  if (Buffer == nullptr) return 0;
  memset(Buffer, 0, 20);
  Buffer[0] = 1;
  ZaroStoreBig16(Buffer + 2, 20);
  ZaroStoreBig32(Buffer + 4, 0x09080705);  // initiate tag
  ZaroStoreBig32(Buffer + 8, 512);         // a_rwnd
  ZaroStoreBig16(Buffer + 12, 1);          // outbound streams
  ZaroStoreBig16(Buffer + 14, 1);          // inbound streams
  return 20;
}

u32 _ZaroMakeSctpShutdownCompleteChunk(u8* Buffer) {
  if (Buffer == nullptr) return 0;
  Buffer[0] = 14;
  Buffer[1] = 1;
  ZaroStoreBig16(Buffer + 2, 4);
  return 4;
}

u32 _ZaroMakeSctpDataChunk(u8* Buffer, u16 DataLength) {
  if (Buffer == nullptr) return 0;
  memset(Buffer, 0, kDataChunkHeaderLength);
  Buffer[0] = 0;
  Buffer[1] = 7;
  ZaroStoreBig16(Buffer + 2, static_cast<u16>(kDataChunkHeaderLength + DataLength));
  for (u32 i = 0; i < DataLength; i++) Buffer[kDataChunkHeaderLength + i] = static_cast<u8>(_ZaroRandom());
  return kDataChunkHeaderLength + DataLength;
}

// The switch tags of the stack: the SIA and CTSL2 tags in place of the
// outer Ethernet header, the CTSL3 tag between an IP header and the
// transport header. Their sizes and EtherTypes come from the adapter's
// custom tag configuration. The SIA and CTSL2 slots hold their wire bytes in
// final order; the CTSL3 slot holds host words for the byte-order pass.
#include "nalapi.h"
#include "naldebug.h"
#include "zarodiag.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kDebugError = 0x900000;
constexpr u32 kMaxCtsl2Words = 31;
constexpr u32 kMaxCtsl3Words = 15;
constexpr u32 kMaxSiaSkipWords = 29;
constexpr u16 kMpls = 0x8847;
constexpr u16 kMplsMulticast = 0x8848;
constexpr u32 kCtsl3Constant = 0x02DA5487;
constexpr u16 kOuterVlanId = 30;
constexpr u16 kVlanId = 100;

struct TagConfiguration {
  u32 First = 0;
  u32 Second = 0;
  u32 Shift[3] = {};
};

TagConfiguration ReadConfiguration(NAL_ADAPTER_HANDLE Handle, u32 Kind) {
  TagConfiguration c;
  if (Handle != nullptr) {
    NalGetCustomTagConfiguration(Handle, Kind, &c.First, &c.Second, &c.Shift[0], &c.Shift[1],
                                 &c.Shift[2]);
  }
  return c;
}

NAL_ADAPTER_HANDLE HandleOf(ADAPTER_NODE* Node) {
  return Node != nullptr ? Node->AdapterHandle : nullptr;
}

// 0, 1 or 2 VLAN tags, at random; two tags switch on the double-VLAN parsing.
u32 DrawVlanTags(ADAPTER_NODE* Node) {
  const u32 tags = _ZaroRandom() % 3;
  if (HandleOf(Node) != nullptr) NalEnableExtendedVlan(HandleOf(Node), tags == 2 ? TRUE : FALSE);
  return tags;
}

// Addresses (the node's first, the destination second) and the VLAN tags;
// returns the bytes written.
u32 PutAddressesAndTags(ADAPTER_NODE* Node, u8* Out, u32 Tags) {
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): the header init refuses a null node
  memcpy(Out, Node->MacAddress, 6);
  memcpy(Out + 6, kZaroBroadcastAddress, 6);
  u32 at = 12;
  for (u32 t = 0; t < Tags; t++) {
    ZaroStoreBig16(Out + at, ZARO_ETHERTYPE_VLAN);
    ZaroStoreBig16(Out + at + 2, Tags == 2 && t == 0 ? kOuterVlanId : kVlanId);
    at += 4;
  }
  return at;
}

// 16-bit values 0, 1, 2, ... in little-endian order.
void PutCountingWords(u8* Out, u32 Count) {
  for (u32 i = 0; i < Count; i++) {
    Out[2 * i] = static_cast<u8>(i);
    Out[2 * i + 1] = static_cast<u8>(i >> 8);
  }
}

// The offset of the VLAN-tag EtherType behind the addresses of a tag slot.
u32 TagsEnd(const u8* Bytes) {
  u32 at = 12;
  while (at < 20 && ZaroLoadBig16(Bytes + at) == ZARO_ETHERTYPE_VLAN) at += 4;
  return at;
}

// The outermost IP slot inside Index, -1 when none.
s64 OuterIpSlot(ADAPTER_NODE* Node, u32 Index) {
  for (s64 i = static_cast<s64>(Index) - 1; i >= 0; i--) {
    ZARO_PACKET_HEADER_TYPE t = ZaroSlotType(Node, i);
    if (t == ZARO_HEADER_IPV4 || t == ZARO_HEADER_IPV6) return i;
  }
  return -1;
}

bool IsIpKind(u16 Kind) {
  return Kind == ZARO_ETHERTYPE_IPV4 || Kind == ZARO_ETHERTYPE_IPV6;
}

}  // namespace

ZARO_STATUS _ZaroGetCtsl2TagConfiguration(NAL_ADAPTER_HANDLE Handle, u32* CommandLength,
                                          u16* EtherType) {
  TagConfiguration c = ReadConfiguration(Handle, ZARO_TAG_CTSL2);
  if (CommandLength != nullptr) *CommandLength = ZaroShiftRight(c.First & 0x7C0000, c.Shift[0]);
  if (EtherType != nullptr) *EtherType = static_cast<u16>(c.Second);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGetCtsl3TagConfiguration(NAL_ADAPTER_HANDLE Handle, u32* CommandLength,
                                          u8* TagByte, u32* TagWord) {
  TagConfiguration c = ReadConfiguration(Handle, ZARO_TAG_CTSL3);
  if (CommandLength != nullptr) *CommandLength = ZaroShiftRight(c.Second & 0x780000, c.Shift[0]);
  if (TagByte != nullptr) *TagByte = static_cast<u8>(c.Second);
  if (TagWord != nullptr) *TagWord = c.First;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGetSiaTagConfiguration(NAL_ADAPTER_HANDLE Handle, u8* MplsMulticast,
                                        u8* NoTrailer, u32* SkipLength) {
  TagConfiguration c = ReadConfiguration(Handle, ZARO_TAG_SIA);
  if (MplsMulticast != nullptr)
    *MplsMulticast = static_cast<u8>(ZaroShiftRight(c.First & 0x10000, c.Shift[1]));
  if (NoTrailer != nullptr)
    *NoTrailer = static_cast<u8>(ZaroShiftRight(c.First & 0x20000, c.Shift[2]));
  if (SkipLength != nullptr) *SkipLength = ZaroShiftRight(c.First & 0x7C0000, c.Shift[0]);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroSetSiaTagConfiguration(NAL_ADAPTER_HANDLE Handle, u16 VlanId, u16 EtherType,
                                        u16 Value) {
  TagConfiguration c = ReadConfiguration(Handle, ZARO_TAG_SIA);
  const u32 second =
      (c.Second & 0xF0000000) | ((static_cast<u32>(VlanId) << 16 | EtherType) & 0x0FFFFFFF);
  const u32 first = (c.First & 0xFFFF0000) | Value;
  return NalSetCustomTagConfiguration(Handle, first, second);
}

void _ZaroInitCtsl2Header(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index) {
  u32 words = 0;
  u16 ether_type = 0;
  _ZaroGetCtsl2TagConfiguration(HandleOf(Node), &words, &ether_type);
  if (words > kMaxCtsl2Words) {
    NalDebugPrint(kDebugError,
                  "Error: CTSL2 CMD Tag Length exceed the maximum allowed. Set it to zero to "
                  "prevent a crash\n");
    NalDebugPrint(kDebugError, "CmdTagLength = %d\n", words);
    words = 0;
  }
  const u32 tags = DrawVlanTags(Node);
  u8* out = Slot->Header.Bytes;
  u32 at = PutAddressesAndTags(Node, out, tags);
  ZaroStoreBig16(out + at, ether_type);
  at += 2;
  PutCountingWords(out + at, words);
  at += 2 * words;
  ZaroStoreBig16(out + at, _ZaroGetInnerHeaderKind(Node, Index));
  Slot->Length = at + 2;
  Slot->AppendFcs = 0;
}

void _ZaroInitCtsl3Header(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index) {
  u32 words = 0;
  u8 tag_byte = 0;
  u32 tag_word = 0;
  _ZaroGetCtsl3TagConfiguration(HandleOf(Node), &words, &tag_byte, &tag_word);
  if (words > kMaxCtsl3Words) {
    NalDebugPrint(kDebugError,
                  "Error: CTSL3 CMD Tag Length exceed the maximum allowed. Set it to zero to "
                  "prevent a crash\n");
    NalDebugPrint(kDebugError, "CmdTagLength = %d,\n", words);
    words = 0;
  }
  u8* out = Slot->Header.Bytes;
  ZaroStore32(out, tag_word);
  ZaroStore32(out + 4, kCtsl3Constant);
  const u64 value = static_cast<u64>(static_cast<u32>(tag_byte) << 24) << 32 | kCtsl3Constant;
  memcpy(out + 8, &value, 8);
  for (u32 w = 0; w < words; w++) {
    const u32 word = w == 0 ? static_cast<u32>(_ZaroGetInnerHeaderKind(Node, Index)) << 24 | 1 : w;
    ZaroStore32(out + 16 + 4 * w, word);
  }
  Slot->Length = 16 + 4 * words;
}

void _ZaroInitSiaHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index) {
  u8 mpls_multicast = 0;
  u8 no_trailer = 0;
  u32 skip = 0;
  _ZaroGetSiaTagConfiguration(HandleOf(Node), &mpls_multicast, &no_trailer, &skip);
  if (skip > kMaxSiaSkipWords) {
    NalDebugPrint(kDebugError,
                  "Error: SIA Skip Length exceed the maximum allowed. Set it to zero to prevent "
                  "a crash\n");
    NalDebugPrint(kDebugError, "SiaSkipLength = %d\n", skip);
    skip = 0;
  }
  const u32 tags = DrawVlanTags(Node);
  const u16 inner = _ZaroGetInnerHeaderKind(Node, Index);
  const u16 ether_type = mpls_multicast ? inner : kMpls;
  u8* out = Slot->Header.Bytes;
  u32 at = PutAddressesAndTags(Node, out, tags);
  ZaroStoreBig16(out + at, ether_type);
  at += 2;
  if (mpls_multicast) {
    // Room for the copy of the IP header (written by the copy, when the
    // header's fields are final) and the multicast label word.
    const s64 ip = OuterIpSlot(Node, Index);
    at += (ip >= 0 && ZaroSlotType(Node, ip) == ZARO_HEADER_IPV6) ? 40 : 20;
    ZaroStoreBig32(out + at, kMplsMulticast);
    at += 4;
  }
  PutCountingWords(out + at, skip);
  at += 2 * skip;
  if (!no_trailer) {
    ZaroStoreBig16(out + at, inner);
    at += 2;
  }
  Slot->Length = at;
  Slot->AppendFcs = 0;
  if (HandleOf(Node) != nullptr) {
    _ZaroSetSiaTagConfiguration(HandleOf(Node), tags != 0 ? kVlanId : 0, ether_type,
                                mpls_multicast ? kMplsMulticast : 0);
  }
}

ZARO_STATUS _ZaroCopySwitchTagHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                     u32* Copied) {
  ZARO_PACKET_HEADER* slot = &ZaroSlots(Node)[Index];
  const u8* bytes = slot->Header.Bytes;
  *Copied = 0;
  if (slot->Length > ZARO_HEADER_FIELD_SIZE || Offset + slot->Length > ZARO_PACKET_BUFFER_SIZE)
    return ZARO_OUT_OF_RESOURCES;
  u8* out = Frame + Offset;
  switch (slot->Type) {
    case ZARO_HEADER_CTSL2:
      if (!IsIpKind(_ZaroGetInnerHeaderKind(Node, Index))) return ZARO_UNSUPPORTED_HEADER;
      break;
    case ZARO_HEADER_CTSL3: {
      bool ip_outside = false;
      for (u32 i = Index + 1; i < ZARO_MAX_PACKET_HEADERS; i++) {
        ZARO_PACKET_HEADER_TYPE t = ZaroSlotType(Node, i);
        ip_outside = ip_outside || t == ZARO_HEADER_IPV4 || t == ZARO_HEADER_IPV6;
      }
      if (!ip_outside) return ZARO_UNSUPPORTED_HEADER;
      break;
    }
    case ZARO_HEADER_SIA: {
      const u32 type_at = TagsEnd(bytes);
      const u16 ether_type = ZaroLoadBig16(bytes + type_at);
      if (ether_type != kMpls && !IsIpKind(ether_type)) return ZARO_UNSUPPORTED_HEADER;
      memcpy(out, bytes, slot->Length);
      if (IsIpKind(ether_type)) {
        // The multicast form carries the outermost IP header once more, as
        // it goes on the wire, with GRE as its protocol.
        const s64 ip = OuterIpSlot(Node, Index);
        const bool v6 = ether_type == ZARO_ETHERTYPE_IPV6;
        const u32 length = v6 ? 40 : 20;
        u8* copy = out + type_at + 2;
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): ip >= 0: the slots exist
        if (ip >= 0) memcpy(copy, ZaroSlots(Node)[ip].Header.Bytes, length);
        if (v6) {
          _ZaroSwapIpv6Header(copy);
          copy[6] = 47;
        } else {
          _ZaroSwapIpv4Header(copy);
          copy[8] = 255;
          copy[9] = 47;
        }
      }
      *Copied = slot->Length;
      return NAL_SUCCESS;
    }
    default:
      return NAL_NOT_IMPLEMENTED;
  }
  memcpy(out, bytes, slot->Length);
  *Copied = slot->Length;
  return NAL_SUCCESS;
}

void _ZaroConvertCtsl3Slot(ZARO_PACKET_HEADER* Slot, u8* Frame) {
  if (Slot->Length < 16) return;
  ZaroSwap32At(Frame);
  ZaroSwap32At(Frame + 4);
  ZaroSwap64At(Frame + 8);
  const u32 words = (Slot->Length - 16) / 4;
  for (u32 w = 0; w < words; w++) ZaroSwap32At(Frame + 16 + 4 * w);
}

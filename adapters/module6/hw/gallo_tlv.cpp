// The Gallo TLV messages: building and reading attributes, parsing a
// message against a handler table, the handler tables of the switch-manager
// and PF/VF protocols, the handlers and the self-test message.
#include <cstring>

#include "gallo_hw.h"
#include "naldebug.h"

namespace {

// Rounds up to a whole dword: 6 becomes 8, while 0 and 8 stay as they are.
constexpr u32 Round4(u32 len) { return (len + 3) & ~3u; }

// The word after the used area of a container (message or nest).
u32* ContainerEnd(u32* container) {
  return container + 1 + gallo_tlv_dwords(gallo_tlv_len(*container));
}

// Grows the container's length field by the bytes of one appended attribute.
void Grow(u32* container, u32 bytes) {
  *container += bytes << GALLO_TLV_LEN_SHIFT;
}

}  // namespace

// ---- Building ----

gallo_status gallo_tlv_msg_init(u32* msg, u16 msg_id) {
  // The header carries the message flag and the id with a length of zero. Each later append finds
  // its place from that length, so this must run before any put on the buffer.
  if (msg == nullptr) return GALLO_ERR_PARAM;
  *msg = GALLO_TLV_FLAGS_MSG | msg_id;
  return GALLO_SUCCESS;
}

// Appends the text with its terminator. "gallo" gives len 6, fills two data dwords and grows the
// message by 12 bytes: 4 for the attribute header and 8 for the padded data. The header keeps the
// exact 6, which the validator needs to find the terminator.
gallo_status gallo_tlv_attr_put_null_string(u32* msg, u16 attr_id, const unsigned char* string) {
  if (msg == nullptr || string == nullptr) return GALLO_ERR_PARAM;
  const u32 len = static_cast<u32>(std::strlen(reinterpret_cast<const char*>(string))) + 1;
  // A length above 0xFFF is refused before anything is written, so a failed call leaves the
  // message as it was.
  if (len > 0xFFF) return GALLO_ERR_PARAM;
  u32* attr = ContainerEnd(msg);
  attr[0] = attr_id | len << GALLO_TLV_LEN_SHIFT;
  u32* data = attr + 1;
  // Clearing the padded size first keeps stale buffer contents out of the bytes after the
  // terminator.
  std::memset(data, 0, Round4(len));
  std::memcpy(data, string, len);
  Grow(msg, 4 + Round4(len));
  return GALLO_SUCCESS;
}

// The stated length is 6, the MAC alone, yet 8 data bytes are used: the VLAN travels in the two
// bytes that padding to a dword would occupy. MAC 12:34:56:78:9A:BC with VLAN 0xFED becomes the
// dwords 0x78563412 and 0x0FEDBC9A.
gallo_status gallo_tlv_attr_put_mac_vlan(u32* msg, u16 attr_id, const u8* mac, u16 vlan) {
  if (msg == nullptr || mac == nullptr) return GALLO_ERR_PARAM;
  u32* attr = ContainerEnd(msg);
  attr[0] = attr_id | 6u << GALLO_TLV_LEN_SHIFT;
  attr[1] = static_cast<u32>(mac[0]) | static_cast<u32>(mac[1]) << 8 |
            static_cast<u32>(mac[2]) << 16 | static_cast<u32>(mac[3]) << 24;
  attr[2] = static_cast<u32>(mac[4]) | static_cast<u32>(mac[5]) << 8 | static_cast<u32>(vlan) << 16;
  // One header dword plus two data dwords. It equals 4 + Round4(6), the step the parser computes
  // from the stated length, so both sides agree on where the next attribute starts.
  Grow(msg, 12);
  return GALLO_SUCCESS;
}

// The attribute is a bare header of length zero; being present means true. There is no way to send
// false except by leaving it out.
gallo_status gallo_tlv_attr_put_bool(u32* msg, u16 attr_id) {
  if (msg == nullptr) return GALLO_ERR_PARAM;
  *ContainerEnd(msg) = attr_id;
  Grow(msg, 4);
  return GALLO_SUCCESS;
}

// Appends an integer of 1, 2, 4 or 8 bytes; other widths are refused. The short widths still
// occupy a full data dword, while the header states the true width, which the reader must ask for
// exactly.
gallo_status gallo_tlv_attr_put_value(u32* msg, u16 attr_id, s64 value, u32 len) {
  if (msg == nullptr) return GALLO_ERR_PARAM;
  if (len != 1 && len != 2 && len != 4 && len != 8) return GALLO_ERR_PARAM;
  u32* attr = ContainerEnd(msg);
  attr[0] = attr_id | len << GALLO_TLV_LEN_SHIFT;
  const u64 bits = static_cast<u64>(value);
  // Eight bytes are handled apart because the mask below would shift a 64-bit one by 64, which is
  // undefined.
  if (len == 8) {
    attr[1] = static_cast<u32>(bits);
    attr[2] = static_cast<u32>(bits >> 32);
  } else {
    // Masking drops the sign extension of negative values: -18 with len 1 is stored as 0xEE, not
    // 0xFFFFFFEE, so the padding bytes stay zero.
    attr[1] = static_cast<u32>(bits & ((1ull << (8 * len)) - 1));
  }
  Grow(msg, 4 + Round4(len));
  return GALLO_SUCCESS;
}

// Copies the words as they stand, so the caller supplies them in little-endian order. The length
// must be a non-zero multiple of 4; 0xFFC is the largest such value within the 0xFFF limit used
// for strings.
gallo_status gallo_tlv_attr_put_le_struct(u32* msg, u16 attr_id, const void* le_struct, u32 len) {
  if (msg == nullptr || le_struct == nullptr || len == 0 || (len % 4) != 0 || len > 0xFFC) {
    return GALLO_ERR_PARAM;
  }
  u32* attr = ContainerEnd(msg);
  attr[0] = attr_id | len << GALLO_TLV_LEN_SHIFT;
  std::memcpy(attr + 1, le_struct, len);
  Grow(msg, 4 + len);
  return GALLO_SUCCESS;
}

// Opens a nest at the end of the message without growing the message. The returned pointer is
// itself a container, to be passed as msg to the put functions. Until gallo_tlv_attr_nest_stop
// runs, nothing may be appended to the outer message, as it would land on the nest's header.
u32* gallo_tlv_attr_nest_start(u32* msg, u16 attr_id) {
  if (msg == nullptr) return nullptr;
  u32* attr = ContainerEnd(msg);
  *attr = attr_id;
  return attr;
}

// Finds the open nest again as the header just past the message's end and takes it in. A nest
// holding one 12-byte attribute adds 16 bytes, its own header included. An empty nest adds
// nothing, so it vanishes from the message and the next append overwrites its header.
gallo_status gallo_tlv_attr_nest_stop(u32* msg) {
  if (msg == nullptr) return GALLO_ERR_PARAM;
  const u32 len = gallo_tlv_len(*ContainerEnd(msg));
  if (len != 0) Grow(msg, 4 + len);
  return GALLO_SUCCESS;
}

// ---- Reading ----

gallo_status gallo_tlv_attr_get_value(const u32* attr, void* value, u32 len) {
  // The requested width must equal the stated one, so a value is neither truncated nor widened. A
  // null attribute, which is how the parser marks an absent one, also ends here as
  // GALLO_ERR_PARAM; handlers rely on that for required attributes.
  if (attr == nullptr || value == nullptr) return GALLO_ERR_PARAM;
  if (gallo_tlv_len(*attr) != len) return GALLO_ERR_PARAM;
  const u32 bytes = (len == 8 || len == 4 || len == 2) ? len : 1;
  std::memcpy(value, attr + 1, bytes);
  return GALLO_SUCCESS;
}

// The length must match exactly, which keeps the copy within the caller's len bytes. An absent
// attribute (null) is an error and leaves the output untouched.
gallo_status gallo_tlv_attr_get_le_struct(const u32* attr, void* le_struct, u32 len) {
  if (attr == nullptr || le_struct == nullptr) return GALLO_ERR_PARAM;
  if (gallo_tlv_len(*attr) != len) return GALLO_ERR_PARAM;
  std::memcpy(le_struct, attr + 1, (len / 4) * 4);
  return GALLO_SUCCESS;
}

// Reverses gallo_tlv_attr_put_mac_vlan. It does not look at the length and reads two data dwords,
// so the attribute must already have passed validation as GALLO_TLV_MAC_ADDR.
gallo_status gallo_tlv_attr_get_mac_vlan(const u32* attr, u8* mac, u16* vlan) {
  if (attr == nullptr || mac == nullptr || vlan == nullptr) return GALLO_ERR_PARAM;
  mac[0] = static_cast<u8>(attr[1]);
  mac[1] = static_cast<u8>(attr[1] >> 8);
  mac[2] = static_cast<u8>(attr[1] >> 16);
  mac[3] = static_cast<u8>(attr[1] >> 24);
  mac[4] = static_cast<u8>(attr[2]);
  mac[5] = static_cast<u8>(attr[2] >> 8);
  *vlan = static_cast<u16>(attr[2] >> 16);
  return GALLO_SUCCESS;
}

// Copies as many bytes as the attribute states, terminator included. The caller's buffer must hold
// the largest length its attribute table allows.
gallo_status gallo_tlv_attr_get_null_string(const u32* attr, unsigned char* string) {
  if (attr == nullptr || string == nullptr) return GALLO_ERR_PARAM;
  std::memcpy(string, attr + 1, gallo_tlv_len(*attr));
  return GALLO_SUCCESS;
}

// ---- Parsing ----

gallo_status gallo_tlv_attr_validate(const u32* attr, const gallo_tlv_attr* tlv_attr) {
  // The table must be in ascending id order and close with an end marker, since the scan below
  // stops at the first entry whose id is not smaller than the one sought.
  if (attr == nullptr || tlv_attr == nullptr) return GALLO_ERR_PARAM;
  // The message flag belongs to the outermost header; an attribute carrying it is malformed.
  if ((*attr & GALLO_TLV_FLAGS_MSG) != 0) return GALLO_ERR_PARAM;
  const u32 id = *attr & 0xFFFF;
  const u32 len = gallo_tlv_len(*attr);
  while (tlv_attr->id < id) ++tlv_attr;
  // An id without a table entry gets its own status, so that the parser can skip the attribute
  // instead of rejecting the whole message.
  if (tlv_attr->id != id) return GALLO_NOT_IMPLEMENTED;
  switch (tlv_attr->type) {
    case GALLO_TLV_NULL_STRING: {
      // The table length is an upper bound for strings, whereas integers and structures must match
      // theirs exactly. Refusing zero also keeps the len - 1 below from wrapping.
      if (len == 0 || len > tlv_attr->len) return GALLO_ERR_PARAM;
      const auto* bytes = reinterpret_cast<const u8*>(attr + 1);
      return bytes[len - 1] == 0 ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    }
    case GALLO_TLV_MAC_ADDR:
      return len == 6 ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    case GALLO_TLV_BOOL:
      return len == 0 ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    case GALLO_TLV_UNSIGNED:
    case GALLO_TLV_SIGNED:
      return len == tlv_attr->len ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    case GALLO_TLV_LE_STRUCT:
      return (len % 4) == 0 && len == tlv_attr->len ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    // The nest's table length is not consulted and its contents are not examined; whoever uses the
    // nest has to run gallo_tlv_attr_parse on it.
    case GALLO_TLV_NESTED:
      return (len % 4) == 0 ? GALLO_SUCCESS : GALLO_ERR_PARAM;
    default:
      return GALLO_ERR_PARAM;
  }
}

// Walks a container, a message or a nest, and files each known attribute in results under its id.
// The results array needs GALLO_TLV_MAX_ID slots. Its pointers refer into the message buffer, so
// they are good only while that buffer is unchanged. If an id appears twice, the later one wins.
gallo_status gallo_tlv_attr_parse(u32* attr, u32** results, const gallo_tlv_attr* tlv_attr) {
  if (attr == nullptr || results == nullptr) return GALLO_ERR_PARAM;
  // Clearing the slots first is what lets a handler treat null as "attribute absent".
  for (u32 i = 0; i < GALLO_TLV_MAX_ID; ++i) results[i] = nullptr;
  // Without a table nothing is checked and slot 0 gets the container itself, which is where
  // gallo_tlv_msg_error reads the message id.
  if (tlv_attr == nullptr) {
    results[0] = attr;
    return GALLO_SUCCESS;
  }
  const u32 len = gallo_tlv_len(*attr);
  u32 offset = 0;
  while (offset < len) {
    // Each attribute must lie whole inside its container before anything of
    // it is read.
    if (len - offset < 4) return GALLO_ERR_PARAM;
    u32* next = attr + 1 + offset / 4;
    const u32 id = *next & 0xFFFF;
    // The id becomes an index into results below, so it must be bounded here. Unlike an unknown id
    // within range, this ends the parse.
    if (id >= GALLO_TLV_MAX_ID) return GALLO_NOT_IMPLEMENTED;
    const u32 size = 4 + Round4(gallo_tlv_len(*next));
    // The padded size has to fit in what is left. With len 12 and offset 0, a stated length of 6
    // needs 4 + 8 = 12 and fits; a stated length of 9 needs 16 and is refused before its data is
    // touched.
    if (size > len - offset) return GALLO_ERR_PARAM;
    const gallo_status status = gallo_tlv_attr_validate(next, tlv_attr);
    if (status == GALLO_ERR_PARAM) return status;
    // An unknown attribute reaches this point with its slot still null and is stepped over.
    if (status == GALLO_SUCCESS) results[id] = next;
    offset += size;
  }
  return offset == len ? GALLO_SUCCESS : GALLO_ERR_PARAM;
}

// Looks up the message id, parses the attributes against the matching entry's table and calls its
// handler. As with attributes, the scan depends on ascending ids and an end marker, which
// gallo_mbx_validate_handlers checks.
gallo_status gallo_tlv_msg_parse(gallo_hw* hw, u32* msg, gallo_mbx_info* mbx,
                                 const gallo_msg_data* data) {
  if (msg == nullptr || data == nullptr || (*msg & GALLO_TLV_FLAGS_MSG) == 0) {
    return GALLO_ERR_PARAM;
  }
  const u32 id = *msg & 0xFFFF;
  while (data->id < id) ++data;
  // An unknown id moves on to the end marker, whose handler is then called like any other. In the
  // tables here that is gallo_tlv_msg_error.
  if (data->id != id) {
    while (data->id != GALLO_TLV_TABLE_END) ++data;
  }
  u32* results[GALLO_TLV_MAX_ID];
  const gallo_status status = gallo_tlv_attr_parse(msg, results, data->attr);
  if (status < 0) return status;
  return data->func(hw, results, mbx);
}

// Serves as the end marker's handler. The marker has no attribute table, so slot 0 holds the
// message header; in an entry with a table, slot 0 would be an attribute with id 0 or null.
gallo_status gallo_tlv_msg_error(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)hw;
  (void)mbx;
  const u32 id = results[0] != nullptr ? (*results[0] & 0xFFFF) : 0;
  NalDebugPrint(0x40, "%s: Unknown message ID %u\n", __func__, id);
  return GALLO_NOT_IMPLEMENTED;
}

namespace {

// Accepts a null table, or one with strictly ascending ids below GALLO_TLV_MAX_ID up to the end
// marker. The flag for the first entry is needed because an id of 0 is legal there and would fail
// a comparison with the initial 0.
bool ValidAttrTable(const gallo_tlv_attr* attr) {
  if (attr == nullptr) return true;
  u32 previous = 0;
  bool first = true;
  for (;; ++attr) {
    if (attr->id == GALLO_TLV_TABLE_END) return true;
    if (attr->id >= GALLO_TLV_MAX_ID) return false;
    if (!first && attr->id <= previous) return false;
    previous = attr->id;
    first = false;
  }
}

}  // namespace

// Checks a handler table for what gallo_tlv_msg_parse takes for granted. A null table passes.
gallo_status gallo_mbx_validate_handlers(const gallo_msg_data* data) {
  if (data == nullptr) return GALLO_SUCCESS;
  u32 previous = 0;
  bool first = true;
  for (;; ++data) {
    // Tested before the end marker is recognised, because the marker's handler is called for
    // unknown ids and must exist too.
    if (data->func == nullptr) return GALLO_ERR_PARAM;
    if (!ValidAttrTable(data->attr)) return GALLO_ERR_PARAM;
    if (data->id == GALLO_TLV_TABLE_END) return GALLO_SUCCESS;
    if (!first && data->id <= previous) return GALLO_ERR_PARAM;
    previous = data->id;
    first = false;
  }
}

// ---- Self-test ----

namespace {

constexpr unsigned char kTestString[] = "gallo";
constexpr u8 kTestMac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr u16 kTestVlan = 0xFED;
constexpr u8 kTestU8 = 0x87;
constexpr u16 kTestU16 = 0x8765;
constexpr u32 kTestU32 = 0x87654321;
constexpr u64 kTestU64 = 0xFEDCBA9876543210ull;
constexpr s8 kTestS8 = -18;
constexpr s16 kTestS16 = -4660;
constexpr s32 kTestS32 = static_cast<s32>(0xFEDCA988u);
constexpr s64 kTestS64 = static_cast<s64>(0xEDCBA98765432110ull);
constexpr u32 kTestStruct[2] = {0x12345678, 0x9ABCDEF0};

enum : u32 {
  kTestString_ = 1,
  kTestMac_,
  kTestU8_,
  kTestU16_,
  kTestU32_,
  kTestU64_,
  kTestS8_,
  kTestS16_,
  kTestS32_,
  kTestS64_,
  kTestStruct_,
};

// Reads as many bytes as T has and compares. An attribute of another width fails as
// GALLO_ERR_PARAM, a wrong value as GALLO_ERR_INVALID_VALUE.
template <typename T>
gallo_status CheckValue(const u32* attr, T expected) {
  T value{};
  const gallo_status status = gallo_tlv_attr_get_value(attr, &value, sizeof(T));
  if (status != GALLO_SUCCESS) return status;
  return value == expected ? GALLO_SUCCESS : GALLO_ERR_INVALID_VALUE;
}

// Checks the test attributes of one level and the nests below it, at most
// GALLO_TLV_TEST_MAX_DEPTH levels deep.
gallo_status CheckTestAttrs(u32** results, u32 depth) {
  gallo_status status = GALLO_SUCCESS;
  for (u32 id = kTestString_; id <= kTestStruct_ && status == GALLO_SUCCESS; ++id) {
    const u32* attr = results[id];
    // A test message may carry any subset of the attributes, so absence is no failure.
    if (attr == nullptr) continue;
    switch (id) {
      case kTestString_: {
        // The test table admits strings of up to 80 bytes with their terminator, and the copy
        // takes the full stated length; the buffer must not become smaller than that limit.
        unsigned char text[80 + 4] = {};
        status = gallo_tlv_attr_get_null_string(attr, text);
        // Six bytes cover "gallo" and its terminator, so a longer string with the same start is
        // caught.
        if (status == GALLO_SUCCESS && std::memcmp(text, kTestString, 6) != 0) {
          status = GALLO_ERR_INVALID_VALUE;
        }
        break;
      }
      case kTestMac_: {
        u8 mac[6] = {};
        u16 vlan = 0;
        status = gallo_tlv_attr_get_mac_vlan(attr, mac, &vlan);
        if (status == GALLO_SUCCESS &&
            (std::memcmp(mac, kTestMac, 6) != 0 || vlan != kTestVlan)) {
          status = GALLO_ERR_INVALID_VALUE;
        }
        break;
      }
      case kTestU8_:
        status = CheckValue<u8>(attr, kTestU8);
        break;
      case kTestU16_:
        status = CheckValue<u16>(attr, kTestU16);
        break;
      case kTestU32_:
        status = CheckValue<u32>(attr, kTestU32);
        break;
      case kTestU64_:
        status = CheckValue<u64>(attr, kTestU64);
        break;
      case kTestS8_:
        status = CheckValue<s8>(attr, kTestS8);
        break;
      case kTestS16_:
        status = CheckValue<s16>(attr, kTestS16);
        break;
      case kTestS32_:
        status = CheckValue<s32>(attr, kTestS32);
        break;
      case kTestS64_:
        status = CheckValue<s64>(attr, kTestS64);
        break;
      case kTestStruct_: {
        u32 words[2] = {};
        status = gallo_tlv_attr_get_le_struct(attr, words, 8);
        if (status == GALLO_SUCCESS && std::memcmp(words, kTestStruct, 8) != 0) {
          status = GALLO_ERR_INVALID_VALUE;
        }
        break;
      }
      default:
        break;
    }
  }
  if (status != GALLO_SUCCESS || results[GALLO_TEST_MSG_NESTED] == nullptr) return status;
  // Each level puts another results array on the stack, so the depth, which the sender decides,
  // has to be bounded before recursing.
  if (depth + 1 >= GALLO_TLV_TEST_MAX_DEPTH) return GALLO_ERR_PARAM;
  u32* nested[GALLO_TLV_MAX_ID];
  status = gallo_tlv_attr_parse(results[GALLO_TEST_MSG_NESTED], nested, gallo_tlv_msg_test_attr);
  if (status != GALLO_SUCCESS) return status;
  return CheckTestAttrs(nested, depth + 1);
}

}  // namespace

// Used for the message and again for each nest in it. New entries must keep the ids ascending.
const gallo_tlv_attr gallo_tlv_msg_test_attr[] = {
    {kTestString_, GALLO_TLV_NULL_STRING, 80, {}},
    {kTestMac_, GALLO_TLV_MAC_ADDR, 6, {}},
    {kTestU8_, GALLO_TLV_UNSIGNED, 1, {}},
    {kTestU16_, GALLO_TLV_UNSIGNED, 2, {}},
    {kTestU32_, GALLO_TLV_UNSIGNED, 4, {}},
    {kTestU64_, GALLO_TLV_UNSIGNED, 8, {}},
    {kTestS8_, GALLO_TLV_SIGNED, 1, {}},
    {kTestS16_, GALLO_TLV_SIGNED, 2, {}},
    {kTestS32_, GALLO_TLV_SIGNED, 4, {}},
    {kTestS64_, GALLO_TLV_SIGNED, 8, {}},
    {kTestStruct_, GALLO_TLV_LE_STRUCT, 8, {}},
    {GALLO_TEST_MSG_NESTED, GALLO_TLV_NESTED, 0, {}},
    {GALLO_TEST_MSG_RESULT, GALLO_TLV_SIGNED, 4, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};

// Bit n of attr_flags selects the attribute with id n. The target can be a message or an open
// nest, since both grow in the same way.
void gallo_tlv_msg_test_generate_data(u32* msg, u32 attr_flags) {
  if (attr_flags & (1u << kTestString_)) gallo_tlv_attr_put_null_string(msg, kTestString_, kTestString);
  if (attr_flags & (1u << kTestMac_)) gallo_tlv_attr_put_mac_vlan(msg, kTestMac_, kTestMac, kTestVlan);
  if (attr_flags & (1u << kTestU8_)) gallo_tlv_attr_put_value(msg, kTestU8_, kTestU8, 1);
  if (attr_flags & (1u << kTestU16_)) gallo_tlv_attr_put_value(msg, kTestU16_, kTestU16, 2);
  if (attr_flags & (1u << kTestU32_)) gallo_tlv_attr_put_value(msg, kTestU32_, kTestU32, 4);
  if (attr_flags & (1u << kTestU64_)) {
    gallo_tlv_attr_put_value(msg, kTestU64_, static_cast<s64>(kTestU64), 8);
  }
  if (attr_flags & (1u << kTestS8_)) gallo_tlv_attr_put_value(msg, kTestS8_, kTestS8, 1);
  if (attr_flags & (1u << kTestS16_)) gallo_tlv_attr_put_value(msg, kTestS16_, kTestS16, 2);
  if (attr_flags & (1u << kTestS32_)) gallo_tlv_attr_put_value(msg, kTestS32_, kTestS32, 4);
  if (attr_flags & (1u << kTestS64_)) gallo_tlv_attr_put_value(msg, kTestS64_, kTestS64, 8);
  if (attr_flags & (1u << kTestStruct_)) {
    gallo_tlv_attr_put_le_struct(msg, kTestStruct_, kTestStruct, 8);
  }
}

// The low bits of attr_flags choose the attributes of the message itself; the bits from
// GALLO_TEST_MSG_NESTED upward, shifted down, choose those of one nest. If only the bit
// GALLO_TEST_MSG_NESTED is set there, the shifted value is 1, which selects nothing, and the empty
// nest is dropped.
void gallo_tlv_msg_test_create(u32* msg, u32 attr_flags) {
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_TEST);
  gallo_tlv_msg_test_generate_data(msg, attr_flags);
  if ((attr_flags >> GALLO_TEST_MSG_NESTED) == 0) return;
  u32* nest = gallo_tlv_attr_nest_start(msg, GALLO_TEST_MSG_NESTED);
  gallo_tlv_msg_test_generate_data(nest, attr_flags >> GALLO_TEST_MSG_NESTED);
  gallo_tlv_attr_nest_stop(msg);
}

// Handles both halves of the exchange. A message with a result is the peer's verdict and is stored
// without an answer, which keeps two ends from replying to each other endlessly. Otherwise the
// attributes are checked and the outcome is sent back, failures included; the return value is that
// of the sending, not of the check.
gallo_status gallo_tlv_msg_test(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  if (results[GALLO_TEST_MSG_RESULT] != nullptr) {
    return gallo_tlv_attr_get_value(results[GALLO_TEST_MSG_RESULT], &mbx->test_result, 4);
  }
  const gallo_status result = CheckTestAttrs(results, 0);
  // Three dwords are used: the message header, the attribute header and the 4-byte result.
  u32 reply[4] = {};
  gallo_tlv_msg_init(reply, GALLO_VF_MSG_ID_TEST);
  gallo_tlv_attr_put_value(reply, GALLO_TEST_MSG_RESULT, result, 4);
  if (mbx->ops.enqueue_tx == nullptr) return GALLO_NOT_IMPLEMENTED;
  return mbx->ops.enqueue_tx(hw, mbx, reply);
}

// ---- Handlers of the switch-manager protocol (PF) ----

namespace {

// The 28 bytes are the seven words that gallo_msg_err_pf unpacks; the two sizes have to change
// together.
const gallo_tlv_attr kErrAttr[] = {
    {GALLO_PF_ATTR_ID_ERR, GALLO_TLV_LE_STRUCT, 28, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};
const gallo_tlv_attr kLportMapAttr[] = {
    {GALLO_PF_ATTR_ID_ERR, GALLO_TLV_LE_STRUCT, 28, {}},
    {GALLO_PF_ATTR_ID_LPORT_MAP, GALLO_TLV_UNSIGNED, 4, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};
const gallo_tlv_attr kPvidAttr[] = {
    {GALLO_PF_ATTR_ID_UPDATE_PVID, GALLO_TLV_UNSIGNED, 4, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};
const gallo_tlv_attr kMacVlanAttr[] = {
    {GALLO_MAC_VLAN_ATTR_VLAN, GALLO_TLV_UNSIGNED, 4, {}},
    {GALLO_MAC_VLAN_ATTR_FLAGS, GALLO_TLV_BOOL, 0, {}},
    {GALLO_MAC_VLAN_ATTR_MAC, GALLO_TLV_MAC_ADDR, 6, {}},
    {GALLO_MAC_VLAN_ATTR_DEFAULT_MAC, GALLO_TLV_MAC_ADDR, 6, {}},
    {GALLO_MAC_VLAN_ATTR_MULTICAST, GALLO_TLV_MAC_ADDR, 6, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};
const gallo_tlv_attr kLportStateAttr[] = {
    {GALLO_LPORT_STATE_ATTR_DISABLE, GALLO_TLV_BOOL, 0, {}},
    {GALLO_LPORT_STATE_ATTR_XCAST_MODE, GALLO_TLV_UNSIGNED, 1, {}},
    {GALLO_LPORT_STATE_ATTR_READY, GALLO_TLV_BOOL, 0, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};

// The lowest bit of the first byte marks group addresses, broadcast among them. The all-zero
// address is refused as well, so a zeroed field counts as "no address".
bool IsValidUnicast(const u8* mac) {
  if (mac[0] & 1) return false;
  for (int i = 0; i < 6; ++i) {
    if (mac[i] != 0) return true;
  }
  return false;
}

}  // namespace

// Entries must stay in ascending id order with the end marker last.
const gallo_msg_data gallo_pf_msg_data[] = {
    {GALLO_PF_MSG_ID_XCAST_MODES, kErrAttr, gallo_msg_err_pf},
    {GALLO_PF_MSG_ID_MAC_FWD_RULE, kErrAttr, gallo_msg_err_pf},
    {GALLO_PF_MSG_ID_LPORT_MAP, kLportMapAttr, gallo_msg_lport_map_pf},
    {GALLO_PF_MSG_ID_LPORT_CREATE, kErrAttr, gallo_msg_err_pf},
    {GALLO_PF_MSG_ID_LPORT_DELETE, kErrAttr, gallo_msg_err_pf},
    {GALLO_PF_MSG_ID_UPDATE_PVID, kPvidAttr, gallo_msg_update_pvid_pf},
    {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error},
};

const gallo_msg_data gallo_iov_msg_data_pf[] = {
    {GALLO_VF_MSG_ID_TEST, gallo_tlv_msg_test_attr, gallo_tlv_msg_test},
    {GALLO_VF_MSG_ID_MSIX, nullptr, gallo_iov_msg_msix_pf},
    {GALLO_VF_MSG_ID_MAC_VLAN, kMacVlanAttr, gallo_iov_msg_mac_vlan_pf},
    {GALLO_VF_MSG_ID_LPORT_STATE, kLportStateAttr, gallo_iov_msg_lport_state_pf},
    {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error},
};

const gallo_msg_data gallo_vf_msg_data[] = {
    {GALLO_VF_MSG_ID_TEST, gallo_tlv_msg_test_attr, gallo_tlv_msg_test},
    {GALLO_VF_MSG_ID_MAC_VLAN, kMacVlanAttr, gallo_msg_mac_vlan_vf},
    {GALLO_VF_MSG_ID_LPORT_STATE, kLportStateAttr, gallo_msg_lport_state_vf},
    {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error},
};

// Word 0 is the status, and words 1-2, 3-4 and 5-6 are the three entries. If the attribute is
// absent or has another size, hw->sm_error keeps its earlier contents.
gallo_status gallo_msg_err_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)mbx;
  u32 words[7] = {};
  const gallo_status status =
      gallo_tlv_attr_get_le_struct(results[GALLO_PF_ATTR_ID_ERR], words, sizeof(words));
  if (status != GALLO_SUCCESS) return status;
  for (int i = 0; i < 3; ++i) {
    hw->sm_error.entry[i].a = words[1 + 2 * i];
    hw->sm_error.entry[i].b = words[2 + 2 * i];
  }
  hw->sm_error.status = static_cast<s32>(words[0]);
  return GALLO_SUCCESS;
}

gallo_status gallo_msg_lport_map_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)mbx;
  u32 value = 0;
  const gallo_status status =
      gallo_tlv_attr_get_value(results[GALLO_PF_ATTR_ID_LPORT_MAP], &value, 4);
  if (status != GALLO_SUCCESS) return status;
  const u32 mask = value >> 16;
  const u32 glort = value & 0xFFFF;
  // The mask must be a run of ones reaching bit 15, and the glort may have no bits outside it.
  // Adding the lowest set bit tests the run: 0xFF00 + 0x0100 = 0x10000, whose low 16 bits are
  // zero, so it passes; 0x0FF0 + 0x0010 = 0x1000 is refused.
  if (mask == 0 || (glort & ~mask) != 0 || (((mask & (0u - mask)) + mask) & 0xFFFF) != 0) {
    return GALLO_ERR_PARAM;
  }
  hw->dglort_map = value;
  return GALLO_SUCCESS;
}

gallo_status gallo_msg_update_pvid_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)mbx;
  u32 value = 0;
  const gallo_status status =
      gallo_tlv_attr_get_value(results[GALLO_PF_ATTR_ID_UPDATE_PVID], &value, 4);
  if (status != GALLO_SUCCESS) return status;
  // The low half of the word is the glort and the high half the VLAN id, which must fit in 12
  // bits. Both are checked before default_vid changes.
  const u16 glort = static_cast<u16>(value);
  const u32 pvid = value >> 16;
  if (!gallo_dglort_in_range(hw, glort) || pvid >= 4096) return GALLO_ERR_PARAM;
  hw->default_vid = static_cast<u16>(pvid);
  return GALLO_SUCCESS;
}

// ---- Handlers of the PF/VF protocol, PF side ----

s32 gallo_iov_select_vid(const gallo_vf_info* vf, u16 vlan) {
  if (vlan == 0) return vf->pf_vid != 0 ? vf->pf_vid : vf->sw_vid;
  if (vf->pf_vid != 0 && vlan != vf->pf_vid) return GALLO_ERR_PARAM;
  return vlan;
}

// The low four bits of vf_flags say which modes the VF may use. A mode that is not allowed falls
// back in the order 2, 0, 1, 3, and 4 means nothing fits. With only modes 0 and 1 allowed (bits
// 0x3), a request for 2 gives 0.
u8 gallo_iov_supported_xcast_mode_pf(const gallo_vf_info* vf, u8 mode) {
  const u8 caps = vf->vf_flags & 0xF;
  auto allowed = [caps](u8 m) { return (caps & (1u << m)) != 0; };
  switch (mode) {
    case 3:
      return allowed(3) ? 3 : 4;
    case 2:
      if (allowed(2)) return 2;
      [[fallthrough]];
    case 0:
      if (allowed(0)) return 0;
      [[fallthrough]];
    case 1:
      if (allowed(1)) return 1;
      return allowed(3) ? 3 : 4;
    default:
      return 4;
  }
}

gallo_status gallo_iov_msg_msix_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)results;
  // The cast holds only if the mailbox is the first member of a gallo_vf_info, so these PF-side
  // handlers must not be registered on any other mailbox.
  auto* vf = reinterpret_cast<gallo_vf_info*>(mbx);
  if (hw->iov_ops.assign_int_moderator == nullptr) return GALLO_NOT_IMPLEMENTED;
  return hw->iov_ops.assign_int_moderator(hw, vf->vf_idx);
}

gallo_status gallo_iov_msg_mac_vlan_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  auto* vf = reinterpret_cast<gallo_vf_info*>(mbx);
  // Values of 16 and up mean that a bit of the upper half is set, which
  // gallo_iov_msg_lport_state_pf does when it makes the port active. Address and VLAN requests are
  // refused until then.
  if (vf->vf_flags < 16) return GALLO_ERR_PARAM;
  gallo_status err = GALLO_SUCCESS;
  if (results[GALLO_MAC_VLAN_ATTR_VLAN] != nullptr) {
    u32 vid = 0;
    err = gallo_tlv_attr_get_value(results[GALLO_MAC_VLAN_ATTR_VLAN], &vid, 4);
    if (err != GALLO_SUCCESS) return err;
    // Bit 15 asks for removal and is stripped before use: 0x8064 removes VLAN 100, 0x0064 adds it.
    const bool set = (vid & 0x8000) == 0;
    vid &= ~0x8000u;
    // A value with anything in the upper 16 bits is not a plain VLAN id and goes to
    // gallo_update_vlan whole. It is refused when pf_vid is set, as it cannot be matched against
    // that one VLAN.
    if (vid < 0x10000) {
      const s32 choice = gallo_iov_select_vid(vf, static_cast<u16>(vid));
      if (choice < 0) return choice;
      vid = static_cast<u32>(choice);
    } else if (vf->pf_vid != 0) {
      return GALLO_ERR_PARAM;
    }
    err = gallo_update_vlan(hw, vid, vf->vsi, set);
  }
  // The parts run in sequence and stop at the first failure; updates already made by an earlier
  // part are not rolled back.
  if (err == GALLO_SUCCESS && results[GALLO_MAC_VLAN_ATTR_MAC] != nullptr) {
    u8 mac[6] = {};
    u16 vlan = 0;
    err = gallo_tlv_attr_get_mac_vlan(results[GALLO_MAC_VLAN_ATTR_MAC], mac, &vlan);
    if (err != GALLO_SUCCESS) return err;
    // Once the VF has a valid address of its own in vf->mac, it may add or remove only that one.
    if (IsValidUnicast(vf->mac) && std::memcmp(vf->mac, mac, 6) != 0) return GALLO_ERR_PARAM;
    const bool set = (vlan & 0x8000) == 0;
    const s32 choice = gallo_iov_select_vid(vf, vlan & 0x7FFF);
    if (choice < 0) return choice;
    err = gallo_update_uc_addr(hw, vf->glort, mac, static_cast<u16>(choice), set, 0);
  }
  if (err == GALLO_SUCCESS && results[GALLO_MAC_VLAN_ATTR_MULTICAST] != nullptr) {
    u8 mac[6] = {};
    u16 vlan = 0;
    err = gallo_tlv_attr_get_mac_vlan(results[GALLO_MAC_VLAN_ATTR_MULTICAST], mac, &vlan);
    if (err != GALLO_SUCCESS) return err;
    // The bits 0x70 stand for active modes 0, 1 and 2. A port that is merely enabled, or in mode
    // 3, has 0x80 and may not add multicast addresses.
    if ((vf->vf_flags & 0x70) == 0) return GALLO_ERR_PARAM;
    const bool set = (vlan & 0x8000) == 0;
    const s32 choice = gallo_iov_select_vid(vf, vlan & 0x7FFF);
    if (choice < 0) return choice;
    err = gallo_update_mc_addr(hw, vf->glort, mac, static_cast<u16>(choice), set);
  }
  return err;
}

// Handles three requests: a mode change, a disable, and an enable when neither of those attributes
// is present. A mode takes precedence over a disable in the same message. The upper half of
// vf_flags records the active mode as one bit, and zero there means the port is down; the lower
// half holds the allowed modes and is preserved.
gallo_status gallo_iov_msg_lport_state_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  auto* vf = reinterpret_cast<gallo_vf_info*>(mbx);
  if ((vf->vf_flags & GALLO_VF_FLAG_ENABLED) == 0) return GALLO_ERR_PARAM;
  gallo_status err = GALLO_SUCCESS;
  u8 mode_bits = 0;
  if (results[GALLO_LPORT_STATE_ATTR_XCAST_MODE] != nullptr) {
    u8 mode = 0;
    if (gallo_tlv_attr_get_value(results[GALLO_LPORT_STATE_ATTR_XCAST_MODE], &mode, 1) !=
        GALLO_SUCCESS) {
      return GALLO_ERR_PARAM;
    }
    mode = gallo_iov_supported_xcast_mode_pf(vf, mode);
    // Mode 2 gives 0x40 and mode 3 gives 0x80. Mode 4 shifts out of the byte and gives 0, which
    // the code below takes as a port to switch off.
    mode_bits = static_cast<u8>((1u << (4 + mode)) & 0xFF);
    // The hardware call is skipped when this mode is already active.
    if ((vf->vf_flags & mode_bits) == 0 && hw->mac_ops.update_xcast_mode != nullptr) {
      err = hw->mac_ops.update_xcast_mode(hw, vf->glort, mode);
    }
  } else if (results[GALLO_LPORT_STATE_ATTR_DISABLE] == nullptr) {
    // An enable request: bring the port back from scratch.
    if (vf->vf_flags >= 16 && hw->mac_ops.update_lport_state != nullptr) {
      err = hw->mac_ops.update_lport_state(hw, vf->glort, 1, false);
      // Clearing the active bits makes the comparison further down see a port that is off, so that
      // it is switched on again.
      if (err == GALLO_SUCCESS) vf->vf_flags &= 0xF;
    }
    if (hw->iov_ops.configure_rate != nullptr) {
      (void)hw->iov_ops.configure_rate(hw, vf->vf_idx, vf->rate);
    }
    mode_bits = 0x80;
    if (err == GALLO_SUCCESS) {
      // Exactly two dwords: the message header and the bare header of the boolean.
      u32 reply[2] = {};
      gallo_tlv_msg_init(reply, GALLO_VF_MSG_ID_LPORT_STATE);
      gallo_tlv_attr_put_bool(reply, GALLO_LPORT_STATE_ATTR_READY);
      if (mbx->ops.enqueue_tx != nullptr) err = mbx->ops.enqueue_tx(hw, mbx, reply);
    }
  }
  // Calls the hardware only when the port goes from off to on or back. Going from 0x8F to mode 2
  // keeps it on, so only the flags change, to 0x4F.
  if (err == GALLO_SUCCESS && (vf->vf_flags >= 16) != (mode_bits != 0) &&
      hw->mac_ops.update_lport_state != nullptr) {
    err = hw->mac_ops.update_lport_state(hw, vf->glort, 1, mode_bits != 0);
  }
  // The flags are committed last and only on success, so after a failure the port does not count
  // as being in the new mode.
  if (err == GALLO_SUCCESS) vf->vf_flags = static_cast<u8>(mode_bits | (vf->vf_flags & 0xF));
  return err;
}

// ---- Handlers of the PF/VF protocol, VF side ----

gallo_status gallo_msg_mac_vlan_vf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)mbx;
  // Checked here because the parser accepts a message without this attribute, and the handler has
  // nothing to apply then.
  if (results[GALLO_MAC_VLAN_ATTR_DEFAULT_MAC] == nullptr) return GALLO_ERR_PARAM;
  u8 mac[6] = {};
  u16 vlan = 0;
  const gallo_status status =
      gallo_tlv_attr_get_mac_vlan(results[GALLO_MAC_VLAN_ATTR_DEFAULT_MAC], mac, &vlan);
  if (status != GALLO_SUCCESS) return status;
  std::memcpy(hw->perm_addr, mac, 6);
  // The VLAN word packs two things: the low 12 bits are the default VLAN and bit 15 is the
  // override flag. 0x8064 gives VLAN 100 with the override on.
  hw->default_vid = vlan & 0xFFF;
  hw->vlan_override = (vlan & 0x8000) != 0;
  return GALLO_SUCCESS;
}

gallo_status gallo_msg_lport_state_vf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx) {
  (void)mbx;
  // Same layout as in gallo_msg_lport_map_pf, mask above glort. Ready gives mask 0xFFFF with glort
  // 0; any other state message gives mask 0, a value that handler would refuse as a map.
  hw->dglort_map = results[GALLO_LPORT_STATE_ATTR_READY] != nullptr ? 0xFFFF0000u : 0xFFFFu;
  return GALLO_SUCCESS;
}

// The Gallo TLV messages: the builders' wire layout, the readers, the
// parse errors, the handler-table checks and the self-test message.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_hw.h"

namespace gallo_tlv_test {

constexpr u32 Hdr(u32 id, u32 len) { return id | len << 20; }

TEST(GalloTlv, BuildersLayTheAttributesOnTheWire) {
  u32 msg[64] = {};
  ASSERT_EQ(gallo_tlv_msg_init(msg, 0x123), GALLO_SUCCESS);
  EXPECT_EQ(msg[0], 0x10123u);

  // An 8-byte value: header, low word, high word; 12 bytes on the wire.
  ASSERT_EQ(gallo_tlv_attr_put_value(msg, 6, static_cast<s64>(0xFEDCBA9876543210ull), 8), 0);
  EXPECT_EQ(msg[1], Hdr(6, 8));
  EXPECT_EQ(msg[2], 0x76543210u);
  EXPECT_EQ(msg[3], 0xFEDCBA98u);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 12u);

  // A 1-byte value is masked to 8 bits and takes 8 bytes.
  ASSERT_EQ(gallo_tlv_attr_put_value(msg, 7, -18, 1), 0);
  EXPECT_EQ(msg[4], Hdr(7, 1));
  EXPECT_EQ(msg[5], 0xEEu);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 20u);

  // A string whose length with its end byte passes the 12-bit length field
  // is refused and leaves the message alone.
  {
    std::vector<unsigned char> long_string(4096, 'g');
    long_string.back() = 0;  // 4,095 characters: 4,096 bytes with the end
    std::vector<u32> big(1100, 0);
    gallo_tlv_msg_init(big.data(), 5);
    EXPECT_EQ(gallo_tlv_attr_put_null_string(big.data(), 1, long_string.data()), GALLO_ERR_PARAM);
    EXPECT_EQ(gallo_tlv_len(big[0]), 0u);
  }
  // "gallo": length 6, 12 bytes, zero padded.
  ASSERT_EQ(gallo_tlv_attr_put_null_string(msg, 1, reinterpret_cast<const unsigned char*>("gallo")), 0);
  EXPECT_EQ(msg[6], Hdr(1, 6));
  EXPECT_EQ(std::memcmp(&msg[7], "gallo\0\0\0", 8), 0);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 32u);

  // MAC with VLAN: length 6 in the header, 12 bytes in all.
  const u8 mac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  ASSERT_EQ(gallo_tlv_attr_put_mac_vlan(msg, 2, mac, 0xFED), 0);
  EXPECT_EQ(msg[9], Hdr(2, 6));
  EXPECT_EQ(msg[10], 0x78563412u);
  EXPECT_EQ(msg[11], 0x0FEDBC9Au);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 44u);

  // A flag is a bare header.
  ASSERT_EQ(gallo_tlv_attr_put_bool(msg, 9), 0);
  EXPECT_EQ(msg[12], 9u);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 48u);

  // A structure of whole words.
  const u32 words[2] = {0x11111111, 0x22222222};
  ASSERT_EQ(gallo_tlv_attr_put_le_struct(msg, 11, words, 8), 0);
  EXPECT_EQ(msg[13], Hdr(11, 8));
  EXPECT_EQ(msg[15], 0x22222222u);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 60u);

  // Bad arguments are refused and leave the message as it was.
  const u32 before = msg[0];
  EXPECT_EQ(gallo_tlv_attr_put_value(msg, 3, 1, 3), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_put_le_struct(msg, 3, words, 6), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_put_le_struct(msg, 3, words, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_put_mac_vlan(msg, 3, nullptr, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_put_value(nullptr, 3, 1, 4), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_nest_start(nullptr, 3), nullptr);
  EXPECT_EQ(msg[0], before);
}

TEST(GalloTlv, NestsGrowTheMessageOnlyWhenTheyHoldSomething) {
  u32 msg[16] = {};
  gallo_tlv_msg_init(msg, 0);
  u32* nest = gallo_tlv_attr_nest_start(msg, 12);
  ASSERT_EQ(nest, &msg[1]);
  ASSERT_EQ(gallo_tlv_attr_nest_stop(msg), 0);
  EXPECT_EQ(gallo_tlv_len(msg[0]), 0u);

  nest = gallo_tlv_attr_nest_start(msg, 12);
  gallo_tlv_attr_put_value(nest, 5, 0x87654321, 4);
  ASSERT_EQ(gallo_tlv_attr_nest_stop(msg), 0);
  EXPECT_EQ(msg[1], Hdr(12, 8));
  EXPECT_EQ(gallo_tlv_len(msg[0]), 12u);
}

TEST(GalloTlv, ReadersCheckTheLength) {
  u32 msg[16] = {};
  gallo_tlv_msg_init(msg, 1);
  gallo_tlv_attr_put_value(msg, 4, 0x8765, 2);
  u16 v16 = 0;
  u32 v32 = 0;
  EXPECT_EQ(gallo_tlv_attr_get_value(&msg[1], &v16, 2), 0);
  EXPECT_EQ(v16, 0x8765);
  EXPECT_EQ(gallo_tlv_attr_get_value(&msg[1], &v32, 4), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_tlv_attr_get_value(nullptr, &v32, 4), GALLO_ERR_PARAM);
  u32 words[2] = {};
  EXPECT_EQ(gallo_tlv_attr_get_le_struct(&msg[1], words, 8), GALLO_ERR_PARAM);

  const u8 mac[6] = {2, 4, 6, 8, 10, 12};
  gallo_tlv_attr_put_mac_vlan(msg, 2, mac, 0x8123);
  u8 got[6] = {};
  u16 vlan = 0;
  EXPECT_EQ(gallo_tlv_attr_get_mac_vlan(&msg[3], got, &vlan), 0);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
  EXPECT_EQ(vlan, 0x8123);
}

const gallo_tlv_attr kTable[] = {
    {0, GALLO_TLV_NULL_STRING, 8, {}}, {1, GALLO_TLV_MAC_ADDR, 6, {}},
    {2, GALLO_TLV_BOOL, 0, {}},        {3, GALLO_TLV_UNSIGNED, 4, {}},
    {4, GALLO_TLV_SIGNED, 2, {}},      {5, GALLO_TLV_LE_STRUCT, 8, {}},
    {6, GALLO_TLV_NESTED, 0, {}},      {7, 9, 4, {}},
    {GALLO_TLV_TABLE_END, 0, 0, {}},
};

struct ValidateCase {
  const char* name;
  std::vector<u32> attr;  // header and data
  gallo_status expected;
};

TEST(GalloTlv, ValidationByKind) {
  const ValidateCase cases[] = {
      {"string ok", {Hdr(0, 3), 0x00006968}, GALLO_SUCCESS},
      {"string unterminated", {Hdr(0, 3), 0x00636968}, GALLO_ERR_PARAM},
      {"string empty", {Hdr(0, 0)}, GALLO_ERR_PARAM},
      {"string over the maximum", {Hdr(0, 9), 0x61616161, 0x61616161, 0}, GALLO_ERR_PARAM},
      {"mac ok", {Hdr(1, 6), 0, 0}, GALLO_SUCCESS},
      {"mac of 8", {Hdr(1, 8), 0, 0}, GALLO_ERR_PARAM},
      {"flag ok", {Hdr(2, 0)}, GALLO_SUCCESS},
      {"flag with data", {Hdr(2, 4), 0}, GALLO_ERR_PARAM},
      {"unsigned ok", {Hdr(3, 4), 0}, GALLO_SUCCESS},
      {"unsigned short", {Hdr(3, 2), 0}, GALLO_ERR_PARAM},
      {"signed ok", {Hdr(4, 2), 0}, GALLO_SUCCESS},
      {"signed long", {Hdr(4, 4), 0}, GALLO_ERR_PARAM},
      {"struct ok", {Hdr(5, 8), 0, 0}, GALLO_SUCCESS},
      {"struct short", {Hdr(5, 4), 0}, GALLO_ERR_PARAM},
      {"nest ok", {Hdr(6, 4), Hdr(2, 0)}, GALLO_SUCCESS},
      {"nest odd", {Hdr(6, 2), 0}, GALLO_ERR_PARAM},
      {"unknown kind", {Hdr(7, 4), 0}, GALLO_ERR_PARAM},
      {"message bit", {Hdr(3, 4) | GALLO_TLV_FLAGS_MSG, 0}, GALLO_ERR_PARAM},
      {"id not in the table", {Hdr(9, 4), 0}, GALLO_NOT_IMPLEMENTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gallo_tlv_attr_validate(c.attr.data(), kTable), c.expected);
  }
}

TEST(GalloTlv, ParseFindsAttributesAndRefusesOverruns) {
  u32* results[32];
  // Known attributes land in their entries, a later one replaces an earlier
  // one, an unknown one is skipped.
  std::vector<u32> msg = {GALLO_TLV_FLAGS_MSG | 0x5, Hdr(3, 4), 1, Hdr(9, 0), Hdr(3, 4), 2};
  msg[0] |= 20u << 20;
  ASSERT_EQ(gallo_tlv_attr_parse(msg.data(), results, kTable), GALLO_SUCCESS);
  ASSERT_NE(results[3], nullptr);
  EXPECT_EQ(results[3], &msg[4]);
  EXPECT_EQ(results[9], nullptr);

  // The last attribute runs past the message length.
  std::vector<u32> overrun = {GALLO_TLV_FLAGS_MSG | 4u << 20, Hdr(3, 4), 1};
  EXPECT_EQ(gallo_tlv_attr_parse(overrun.data(), results, kTable), GALLO_ERR_PARAM);
  // The same with nothing after the message: the attribute's value is not
  // read (the buffer ends where the message does).
  std::vector<u32> tight = {GALLO_TLV_FLAGS_MSG | 4u << 20, Hdr(3, 4)};
  EXPECT_EQ(gallo_tlv_attr_parse(tight.data(), results, kTable), GALLO_ERR_PARAM);
  // A string, whose check reads its last byte, past the message's end.
  std::vector<u32> tight_string = {GALLO_TLV_FLAGS_MSG | 4u << 20, Hdr(0, 4)};
  EXPECT_EQ(gallo_tlv_attr_parse(tight_string.data(), results, kTable), GALLO_ERR_PARAM);
  // A length that stops inside an attribute header.
  std::vector<u32> ragged = {GALLO_TLV_FLAGS_MSG | 10u << 20, Hdr(3, 4), 1, Hdr(2, 0)};
  EXPECT_EQ(gallo_tlv_attr_parse(ragged.data(), results, kTable), GALLO_ERR_PARAM);
  // The same whatever the ID of the word the two last bytes begin: too short
  // for a header, it is not read as one.
  std::vector<u32> ragged_high = {GALLO_TLV_FLAGS_MSG | 10u << 20, Hdr(3, 4), 1, Hdr(40, 0)};
  EXPECT_EQ(gallo_tlv_attr_parse(ragged_high.data(), results, kTable), GALLO_ERR_PARAM);
  // An attribute ID of 32 or more stops the walk with what was found.
  std::vector<u32> high = {GALLO_TLV_FLAGS_MSG | 12u << 20, Hdr(3, 4), 7, Hdr(40, 0)};
  EXPECT_EQ(gallo_tlv_attr_parse(high.data(), results, kTable), GALLO_NOT_IMPLEMENTED);
  EXPECT_EQ(results[3], &high[1]);
  // An invalid attribute ends the parse.
  std::vector<u32> bad = {GALLO_TLV_FLAGS_MSG | 8u << 20, Hdr(3, 2), 7};
  EXPECT_EQ(gallo_tlv_attr_parse(bad.data(), results, kTable), GALLO_ERR_PARAM);
  // Without a table the message itself is entry 0.
  EXPECT_EQ(gallo_tlv_attr_parse(bad.data(), results, nullptr), GALLO_SUCCESS);
  EXPECT_EQ(results[0], bad.data());
  EXPECT_EQ(gallo_tlv_attr_parse(nullptr, results, kTable), GALLO_ERR_PARAM);
}

// A handler that records what it saw.
u32 g_seen_id = 0;
u32* g_seen_entry3 = nullptr;
gallo_status Record(gallo_hw*, u32** results, gallo_mbx_info*) {
  g_seen_id = results[0] ? (*results[0] & 0xFFFF) : 0xFFFF;
  g_seen_entry3 = results[3];
  return 42;
}

const gallo_tlv_attr kSmall[] = {{3, GALLO_TLV_UNSIGNED, 4, {}}, {GALLO_TLV_TABLE_END, 0, 0, {}}};
const gallo_msg_data kHandlers[] = {
    {1, kSmall, Record},
    {7, nullptr, Record},
    {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error},
};

TEST(GalloTlv, MessageParseDispatchesByID) {
  gallo_hw hw{};
  u32 msg[8] = {};
  gallo_tlv_msg_init(msg, 1);
  gallo_tlv_attr_put_value(msg, 3, 9, 4);
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, nullptr, kHandlers), 42);
  EXPECT_EQ(g_seen_entry3, &msg[1]);

  gallo_tlv_msg_init(msg, 7);
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, nullptr, kHandlers), 42);
  EXPECT_EQ(g_seen_id, 7u);

  // An ID missing from the table reaches the error handler with the
  // message as entry 0.
  gallo_tlv_msg_init(msg, 5);
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, nullptr, kHandlers), GALLO_NOT_IMPLEMENTED);

  // A parse error comes back without calling the handler.
  g_seen_id = 0;
  gallo_tlv_msg_init(msg, 1);
  msg[0] |= 8u << 20;
  msg[1] = Hdr(3, 2);
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, nullptr, kHandlers), GALLO_ERR_PARAM);
  EXPECT_EQ(g_seen_id, 0u);
  // No header bit.
  msg[0] = 1;
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, nullptr, kHandlers), GALLO_ERR_PARAM);
}

TEST(GalloTlv, HandlerTablesAreChecked) {
  const gallo_tlv_attr descending[] = {
      {3, 3, 4, {}}, {2, 3, 4, {}}, {GALLO_TLV_TABLE_END, 0, 0, {}}};
  const gallo_tlv_attr too_high[] = {{32, 3, 4, {}}, {GALLO_TLV_TABLE_END, 0, 0, {}}};
  const gallo_msg_data no_handler[] = {{1, nullptr, nullptr},
                                       {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error}};
  const gallo_msg_data bad_attrs[] = {{1, descending, Record},
                                      {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error}};
  const gallo_msg_data high_attrs[] = {{1, too_high, Record},
                                       {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error}};
  const gallo_msg_data unordered[] = {{2, nullptr, Record},
                                      {2, nullptr, Record},
                                      {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error}};
  const gallo_msg_data no_closing_handler[] = {{1, nullptr, Record},
                                               {GALLO_TLV_TABLE_END, nullptr, nullptr}};
  EXPECT_EQ(gallo_mbx_validate_handlers(nullptr), GALLO_SUCCESS);
  EXPECT_EQ(gallo_mbx_validate_handlers(kHandlers), GALLO_SUCCESS);
  EXPECT_EQ(gallo_mbx_validate_handlers(gallo_pf_msg_data), GALLO_SUCCESS);
  EXPECT_EQ(gallo_mbx_validate_handlers(gallo_iov_msg_data_pf), GALLO_SUCCESS);
  EXPECT_EQ(gallo_mbx_validate_handlers(gallo_vf_msg_data), GALLO_SUCCESS);
  EXPECT_EQ(gallo_mbx_validate_handlers(no_handler), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_mbx_validate_handlers(bad_attrs), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_mbx_validate_handlers(high_attrs), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_mbx_validate_handlers(unordered), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_mbx_validate_handlers(no_closing_handler), GALLO_ERR_PARAM);
  // An attribute ID listed twice is out of order as well.
  const gallo_tlv_attr repeated[] = {
      {2, 3, 4, {}}, {2, 3, 4, {}}, {GALLO_TLV_TABLE_END, 0, 0, {}}};
  const gallo_msg_data repeated_attrs[] = {{1, repeated, Record},
                                           {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error}};
  EXPECT_EQ(gallo_mbx_validate_handlers(repeated_attrs), GALLO_ERR_PARAM);
}

// The self-test answers through the mailbox's transmit: capture it.
std::vector<u32> g_sent;
gallo_status Capture(gallo_hw*, gallo_mbx_info*, const u32* msg) {
  g_sent.assign(msg, msg + gallo_tlv_msg_dwords(*msg));
  return GALLO_SUCCESS;
}

s32 RunSelfTest(u32* msg) {
  gallo_hw hw{};
  gallo_mbx_info mbx{};
  mbx.ops.enqueue_tx = Capture;
  g_sent.clear();
  const gallo_msg_data table[] = {
      {0, gallo_tlv_msg_test_attr, gallo_tlv_msg_test},
      {GALLO_TLV_TABLE_END, nullptr, gallo_tlv_msg_error},
  };
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, msg, &mbx, table), GALLO_SUCCESS);
  if (g_sent.size() != 3) {
    ADD_FAILURE() << "no answer";
    return 1;
  }
  EXPECT_EQ(g_sent[0], GALLO_TLV_FLAGS_MSG | 8u << 20);
  EXPECT_EQ(g_sent[1], Hdr(13, 4));
  // The answer, parsed on the other side, stores the result.
  gallo_mbx_info peer{};
  peer.test_result = 12345;
  EXPECT_EQ(gallo_tlv_msg_parse(&hw, g_sent.data(), &peer, table), GALLO_SUCCESS);
  EXPECT_EQ(peer.test_result, static_cast<s32>(g_sent[2]));
  return static_cast<s32>(g_sent[2]);
}

TEST(GalloTlv, SelfTestRoundTripsAtSeveralMasks) {
  for (u32 mask : {0x0u, 0x2u, 0xFFEu, 0x3Eu, 0xFFEu | (0xFFEu << 12), 0x1000u | (0x40u << 12)}) {
    SCOPED_TRACE(mask);
    u32 msg[256] = {};
    gallo_tlv_msg_test_create(msg, mask);
    EXPECT_EQ(RunSelfTest(msg), 0);
  }
}

TEST(GalloTlv, SelfTestReportsAWrongValue) {
  u32 msg[64] = {};
  gallo_tlv_msg_test_create(msg, 1u << 5);
  ASSERT_EQ(msg[1], Hdr(5, 4));
  msg[2] ^= 1;
  EXPECT_EQ(RunSelfTest(msg), GALLO_ERR_INVALID_VALUE);

  // A wrong value inside the nest is found too.
  gallo_tlv_msg_test_create(msg, (1u << 3) << 12);
  ASSERT_EQ(msg[1], Hdr(12, 8));
  msg[3] ^= 0x80;
  EXPECT_EQ(RunSelfTest(msg), GALLO_ERR_INVALID_VALUE);

  // A string other than "gallo".
  gallo_tlv_msg_test_create(msg, 1u << 1);
  msg[2] = 0x6C6C6168;  // "hall"
  EXPECT_EQ(RunSelfTest(msg), GALLO_ERR_INVALID_VALUE);
}

TEST(GalloTlv, SelfTestBoundsTheNestingDepth) {
  // Nests inside nests, as deep as a full message allows: the check stops
  // at its depth bound and answers with an error instead of recursing.
  std::vector<u32> msg(1024, 0);
  const u32 depth = 400;
  msg[0] = GALLO_TLV_FLAGS_MSG | (4 * depth) << 20;
  for (u32 i = 1; i <= depth; ++i) msg[i] = Hdr(12, 4 * (depth - i));
  EXPECT_EQ(RunSelfTest(msg.data()), GALLO_ERR_PARAM);

  // A few levels are checked in full.
  std::vector<u32> shallow = {GALLO_TLV_FLAGS_MSG | 16u << 20, Hdr(12, 12), Hdr(12, 8), Hdr(5, 4),
                               0x87654321};
  EXPECT_EQ(RunSelfTest(shallow.data()), 0);
}

}  // namespace gallo_tlv_test

// The FCoE frame, the RPC call and reply and the SCTP header with its
// chunks, checked by the independent decoder: layouts, lengths, the FC CRC
// and the CRC-32C, and the bounds the builders keep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> LayerNames(const DecodedFrame& Decoded) {
  std::vector<std::string> names;
  for (const DecodedLayer& layer : Decoded.Layers) names.push_back(layer.Name);
  return names;
}

// ---- FCoE ----

using FcoeTest = PacketTest;

TEST_F(FcoeTest, FormatsCarryTheirLayoutAndAValidFcCrc) {
  struct Case {
    uint32_t Format;
    uint32_t Size;
    uint16_t Expected;  // frame size: payload padded to 4
    uint8_t Sof;
    bool Long;
  };
  const Case cases[] = {
      {11, 66, 68, 0x0E, false}, {23, 66, 68, 0x0D, false},  {11, 200, 200, 0x0E, false},
      {10, 200, 200, 0x0E, true}, {22, 131, 132, 0x0D, true}, {22, 128, 128, 0x0D, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.Format << " size " << c.Size);
    const uint16_t size = Build(c.Format, c.Size, 0);
    ASSERT_EQ(size, c.Expected);
    const DecodedFrame d = DecodeFrame(frame(), size);
    EXPECT_THAT(d.Errors, IsEmpty());
    EXPECT_THAT(LayerNames(d), ElementsAre("vlan", "fcoe", "fc"));
    EXPECT_EQ(Be16(frame() + 14), 0x0001);  // the VLAN tag
    EXPECT_EQ(d.Fields.at("fcoe.sof"), c.Sof);
    EXPECT_EQ(d.Fields.at("fcoe.eof"), 0x42u);
    EXPECT_EQ(d.Fields.at("fc.r_ctl"), 0x06u);
    EXPECT_EQ(d.Fields.at("fc.d_id"), 0x000022u);
    EXPECT_EQ(d.Fields.at("fc.s_id"), 0x000011u);
    EXPECT_EQ(d.Fields.at("fc.type"), 0x00u);
    EXPECT_EQ(d.Fields.at("fc.f_ctl"), 0x290000u);
    EXPECT_EQ(d.Fields.at("fc.seq_id"), 0xFFu);
    EXPECT_EQ(d.Fields.at("fc.df_ctl"), c.Long ? 3u : 0u);
    EXPECT_EQ(d.Fields.at("fc.ox_id"), 0x0250u);
    EXPECT_EQ(d.Fields.at("fc.rx_id"), 0x0350u);
    for (uint32_t b = 18; b < 31; b++) EXPECT_EQ(frame()[b], 0) << b;
    if (c.Long) {
      // The command block: bytes 56..60 and 115..119 are 1, the rest 0.
      for (uint32_t b = 56; b < 120; b++) {
        EXPECT_EQ(frame()[b], (b <= 60 || b >= 115) ? 1 : 0) << b;
      }
    }
  }
}

TEST_F(FcoeTest, WorkedSizeOfTheShortForm) {
  // PacketSize 66: payload 2, pad 2, trailer at 60, CRC over bytes 32..59.
  ASSERT_EQ(Build(11, 66, 5), 68);
  EXPECT_EQ(frame()[56], 0xFF);
  EXPECT_EQ(frame()[57], 0xFF);
  EXPECT_EQ(frame()[58], 0);
  EXPECT_EQ(frame()[59], 0);
  const uint32_t crc = BitwiseCrc(frame() + 32, 28, 0xEDB88320);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 60, frame() + 68),
              ElementsAre(crc & 0xFF, (crc >> 8) & 0xFF, (crc >> 16) & 0xFF, crc >> 24, 0x42, 0,
                          0, 0));
  EXPECT_EQ(area()->Slots[0].Length, 68u) << "the slot's length covers the frame";
}

// The long form's DF_CTL is 3 from the slot's defaults on, and the copy
// writes 3 whatever the slot came to hold.
TEST_F(FcoeTest, LongFormCarriesDfCtl3) {
  for (ZARO_PACKET_HEADER_TYPE type : {ZARO_HEADER_FCOE_CMD_SOF0D, ZARO_HEADER_FCOE_SOF0D}) {
    _ZaroClearPacketHeaders(node());
    ZARO_PACKET_HEADER* s = _ZaroAddPacketHeader(node(), type);
    const bool long_form = type == ZARO_HEADER_FCOE_CMD_SOF0D;
    EXPECT_EQ(s->Header.Fcoe.DfCtl, long_form ? 3 : 0) << type;
    s->Header.Fcoe.DfCtl = 0;
    u32 offset = 0;
    _ZaroCopyFcoeHeader(s, frame(), &offset);
    EXPECT_EQ(offset, long_form ? 120u : 56u);
    EXPECT_EQ(frame()[45], long_form ? 3 : 0) << type;
  }
}

TEST_F(FcoeTest, SizeBelowTheFormIsRaisedAndWrittenBack) {
  EXPECT_EQ(Build(11, 40), 64);
  EXPECT_EQ(params_.PacketSize, 64u);
  EXPECT_EQ(Build(10, 100), 128);
  EXPECT_EQ(params_.PacketSize, 128u);
  params_.GenerateRandomPacketSize = 1;
  params_.MinRandomPacketSize = 20;
  params_.MaxRandomPacketSize = 30;
  EXPECT_EQ(Build(23, 0), 64);
  EXPECT_EQ(params_.MinRandomPacketSize, 64u);
}

TEST_F(FcoeTest, SequenceCountFollowsThePacketSequence) {
  std::vector<uint64_t> counts;
  for (int i = 0; i < 3; i++) {
    const uint16_t size = Build(23, 100);
    counts.push_back(DecodeFrame(frame(), size).Fields.at("fc.seq_cnt"));
  }
  EXPECT_THAT(counts, ElementsAre(0, 1, 2));
  EXPECT_EQ(area()->PacketSequence, 4u);
}

// The word at offset 120 is converted with the header when it is payload,
// so the counting pattern reads backwards there; a trailer there is left.
TEST_F(FcoeTest, PayloadWordAtOffset120) {
  ASSERT_EQ(Build(11, 200, 0), 200);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 116, frame() + 128),
              ElementsAre(60, 61, 62, 63, 67, 66, 65, 64, 68, 69, 70, 71));
  // Header part 56, payload 66: the trailer lies at 124, and the payload
  // word 120..123 is not whole payload; nothing past 121 is payload.
  ASSERT_EQ(Build(11, 66 + 64, 0), 132);
  EXPECT_THAT(DecodeFrame(frame(), 132).Errors, IsEmpty());
  EXPECT_EQ(frame()[120], 64);
  EXPECT_EQ(frame()[121], 65);
  EXPECT_EQ(frame()[128], 0x42);
}

TEST_F(FcoeTest, AppendedFrameCheckSequenceStaysInsideTheBuffer) {
  params_.EnableCustomProtocolInfo = 1;
  for (uint32_t size : {80u, 60000u}) {
    _ZaroClearPacketHeaders(node());
    ZARO_PACKET_HEADER* s = _ZaroAddPacketHeader(node(), ZARO_HEADER_FCOE_SOF0E);
    ASSERT_EQ(s->Type, ZARO_HEADER_FCOE_SOF0E);
    s->AppendFcs = 1;
    params_.PacketFormat = ZaroMakePacketFormat(11, 1);
    params_.PacketSize = size;
    u32 crc = 0;
    const uint16_t built = _ZaroBuildFcoePacket(node(), &params_, &crc, frame());
    ASSERT_NE(built, 0);
    EXPECT_LE(built + 4u, ZARO_PACKET_BUFFER_SIZE);
    const uint32_t fcs = BitwiseCrc(frame(), built, 0xEDB88320);
    EXPECT_EQ(frame()[built], fcs & 0xFF);
    EXPECT_EQ(frame()[built + 3], fcs >> 24);
    // The out value is the FC CRC with its bytes reversed.
    const uint32_t fc = frame()[built - 8] | frame()[built - 7] << 8 | frame()[built - 6] << 16 |
                        static_cast<uint32_t>(frame()[built - 5]) << 24;
    EXPECT_EQ(crc, __builtin_bswap32(fc));
  }
  EXPECT_EQ(params_.PacketSize, ZARO_MAX_FRAME_SIZE);
}

TEST_F(FcoeTest, FcCrcLeftToTheAdapterWhenAsked) {
  params_.EnableCustomProtocolInfo = 1;
  _ZaroClearPacketHeaders(node());
  ZARO_PACKET_HEADER* s = _ZaroAddPacketHeader(node(), ZARO_HEADER_FCOE_SOF0D);
  s->FcCrc = 0;
  params_.PacketFormat = ZaroMakePacketFormat(23, 1);
  params_.PacketSize = 100;
  u32 crc = 0;
  ASSERT_EQ(_ZaroBuildFcoePacket(node(), &params_, &crc, frame()), 100);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 92, frame() + 96), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(__builtin_bswap32(crc), BitwiseCrc(frame() + 32, 60, 0xEDB88320));
}

// ---- RPC ----

using RpcTest = PacketTest;

TEST_F(RpcTest, DefaultCallAndReplyOverUdp) {
  uint16_t size = Build(39, 0);
  DecodedFrame d = DecodeFrame(frame(), size);
  EXPECT_THAT(d.Errors, IsEmpty());
  EXPECT_THAT(LayerNames(d), ElementsAre("eth", "ipv4", "udp", "rpc_call"));
  EXPECT_EQ(Be16(frame() + 36), 2049);
  EXPECT_EQ(size, 14 + 20 + 8 + 52);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 42, frame() + 62),
              ElementsAre(0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0x8A, 0x63, 0, 0, 0, 4, 0, 0, 0, 0x26));

  size = Build(40, 0);
  d = DecodeFrame(frame(), size);
  EXPECT_THAT(d.Errors, IsEmpty());
  EXPECT_THAT(LayerNames(d), ElementsAre("eth", "ipv4", "udp", "rpc_reply"));
  EXPECT_EQ(Be16(frame() + 34), 2049);
  EXPECT_EQ(size, 14 + 20 + 8 + 32);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 42, frame() + 50), ElementsAre(0, 0, 0, 0, 0, 0, 0, 1));
}

// Call and reply over UDP and TCP with bodies of 0 to 4 bytes: the bodies
// are padded to 4 with zeros on the wire, the accept status and the zero
// argument or result bytes follow, and the library's parser finds the
// payload behind the message (built over a buffer full of 0xEE).
TEST_F(RpcTest, BodiesArePaddedOverUdpAndTcp) {
  for (ZARO_PACKET_HEADER_TYPE type : {ZARO_HEADER_RPC_CALL, ZARO_HEADER_RPC_REPLY}) {
    for (ZARO_PACKET_HEADER_TYPE transport : {ZARO_HEADER_UDP, ZARO_HEADER_TCP}) {
      for (uint32_t body = 0; body <= 4; body++) {
        SCOPED_TRACE(testing::Message() << "type " << type << " transport " << transport
                                        << " body " << body);
        _ZaroClearPacketHeaders(node());
        ZARO_PACKET_HEADER* rpc = _ZaroAddPacketHeader(node(), type);
        ASSERT_EQ(rpc->Type, type);
        if (type == ZARO_HEADER_RPC_CALL) {
          rpc->Header.RpcCall.CredentialLength = body;
          rpc->Header.RpcCall.VerifierLength = body;
          memset(rpc->Data, 0xC1, body);
          memset(rpc->Data + ZARO_RPC_BODY_SIZE, 0xF1, body);
        } else {
          rpc->Header.RpcReply.VerifierLength = body;
          rpc->Header.RpcReply.AcceptStatus = 0x01020304;
          memset(rpc->Data, 0xF1, body);
        }
        for (ZARO_PACKET_HEADER_TYPE t : {transport, ZARO_HEADER_IPV4, ZARO_HEADER_ETHERNET})
          _ZaroAddPacketHeader(node(), t);
        memset(frame(), 0xEE, ZARO_PACKET_BUFFER_SIZE);
        params_.PacketFormat = 0xFF370000;
        params_.PacketSize = 0;
        const uint16_t size = _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
        ASSERT_NE(size, 0);
        const uint32_t padded = (body + 3) & ~3u;
        const uint32_t message =
            type == ZARO_HEADER_RPC_CALL ? 52 + 2 * padded : 32 + padded;
        const uint32_t mark = transport == ZARO_HEADER_TCP ? 4 : 0;
        EXPECT_EQ(rpc->Length, message + mark);
        const DecodedFrame d = DecodeFrame(frame(), size);
        EXPECT_THAT(d.Errors, IsEmpty());
        EXPECT_EQ(d.PayloadOffset, size);
        const uint32_t l4 = 34;
        const uint32_t port_at = type == ZARO_HEADER_RPC_CALL ? l4 + 2 : l4;
        EXPECT_EQ(Be16(frame() + port_at), 2049);
        if (mark != 0) {
          EXPECT_EQ(d.Fields.at("rpc.mark"), 0u);
        }
        const uint32_t body_at = l4 + (transport == ZARO_HEADER_TCP ? 20 : 8) + mark +
                                 (type == ZARO_HEADER_RPC_CALL ? 24 : 16);
        for (uint32_t b = 0; b < padded; b++) {
          EXPECT_EQ(frame()[body_at + b],
                    b < body ? (type == ZARO_HEADER_RPC_CALL ? 0xC1 : 0xF1) : 0)
              << b;
        }
        // Behind the (last) body: the reply's accept status, then the zeros.
        uint32_t tail_at = body_at + padded;
        if (type == ZARO_HEADER_RPC_CALL) {
          tail_at += 4 + padded;
        } else {
          EXPECT_EQ(Be32(frame() + tail_at), 0x01020304u);
          tail_at += 4;
        }
        const uint32_t zeros = type == ZARO_HEADER_RPC_CALL ? 24 : 12;
        EXPECT_EQ(tail_at + zeros, size);
        for (uint32_t b = 0; b < zeros; b++) EXPECT_EQ(frame()[tail_at + b], 0) << b;
        if (mark != 0) {
          for (uint32_t b = 0; b < 4; b++) EXPECT_EQ(frame()[l4 + 20 + b], 0) << b;
        }
        u64 signature = 0;
        EXPECT_EQ(_ZaroGetPacketHeaderSignature(frame(), size, &signature), size);
        EXPECT_EQ(signature & 0xFF, type);
      }
    }
  }
}

TEST_F(RpcTest, BodyLengthsAreBoundedWhateverTheFlag) {
  for (uint8_t preset : {0, 1}) {
    for (ZARO_PACKET_HEADER_TYPE type : {ZARO_HEADER_RPC_CALL, ZARO_HEADER_RPC_REPLY}) {
      _ZaroClearPacketHeaders(node());
      ZARO_PACKET_HEADER* rpc = _ZaroAddPacketHeader(node(), type);
      if (type == ZARO_HEADER_RPC_CALL) {
        rpc->Header.RpcCall.VerifierLength = 400;
      } else {
        rpc->Header.RpcReply.VerifierLength = 0x10000;
      }
      for (ZARO_PACKET_HEADER_TYPE t : {ZARO_HEADER_UDP, ZARO_HEADER_IPV4, ZARO_HEADER_ETHERNET})
        _ZaroAddPacketHeader(node(), t);
      area()->PresetLengths = preset;
      u32 copied = 0;
      EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 42, &copied), 1u) << type;
      EXPECT_EQ(copied, 0u);
    }
  }
  // With the flag the call's fixed words are checked too.
  _ZaroClearPacketHeaders(node());
  ZARO_PACKET_HEADER* rpc = _ZaroAddPacketHeader(node(), ZARO_HEADER_RPC_CALL);
  rpc->Header.RpcCall.Words[2] = 100003;
  u32 copied = 0;
  area()->PresetLengths = 0;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 42, &copied), 0u);
  area()->PresetLengths = 1;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 42, &copied), 1u);
  // And the reply's second word.
  _ZaroClearPacketHeaders(node());
  rpc = _ZaroAddPacketHeader(node(), ZARO_HEADER_RPC_REPLY);
  rpc->Header.RpcReply.Words[1] = 2;
  area()->PresetLengths = 0;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 42, &copied), 0u);
  area()->PresetLengths = 1;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 42, &copied), 1u);
}

// The copy writes every byte of the message itself (the stack builder
// zeroes the frame first; a direct copy does not): over TCP the zero
// record mark, the bodies' zero pads, the zero arguments or results.
TEST_F(RpcTest, CopyWritesEveryByteOfTheMessage) {
  for (ZARO_PACKET_HEADER_TYPE type : {ZARO_HEADER_RPC_CALL, ZARO_HEADER_RPC_REPLY}) {
    SCOPED_TRACE(type);
    _ZaroClearPacketHeaders(node());
    ZARO_PACKET_HEADER* rpc = _ZaroAddPacketHeader(node(), type);
    const bool call = type == ZARO_HEADER_RPC_CALL;
    if (call) {
      rpc->Header.RpcCall.CredentialLength = 1;
      rpc->Header.RpcCall.VerifierLength = 1;
    } else {
      rpc->Header.RpcReply.VerifierLength = 1;
    }
    memset(rpc->Data, 0xC1, 1);
    memset(rpc->Data + ZARO_RPC_BODY_SIZE, 0xC1, 1);
    for (ZARO_PACKET_HEADER_TYPE t : {ZARO_HEADER_TCP, ZARO_HEADER_IPV4, ZARO_HEADER_ETHERNET})
      _ZaroAddPacketHeader(node(), t);
    memset(frame(), 0xEE, ZARO_PACKET_BUFFER_SIZE);
    u32 copied = 0;
    ASSERT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 100, &copied), 0u);
    const u32 length = call ? 4 + 52 + 4 + 4 : 4 + 32 + 4;
    EXPECT_EQ(copied, length);
    // Every byte is the message's: the 0xC1 body bytes and the non-zero
    // fixed words aside, zeros; nothing outside it is touched.
    std::vector<u32> ones;
    for (u32 b = 0; b < length; b++) {
      if (frame()[100 + b] == 0xC1) ones.push_back(b);
      EXPECT_NE(frame()[100 + b], 0xEE) << b;
    }
    EXPECT_EQ(ones, (call ? std::vector<u32>{28, 36} : std::vector<u32>{20}));
    EXPECT_EQ(frame()[99], 0xEE);
    EXPECT_EQ(frame()[100 + length], 0xEE);
  }
}

// No slot from index 7 on has a length (nothing lies outside the last).
TEST_F(RpcTest, LengthOfTheLastSlotsIsZero) {
  _ZaroClearPacketHeaders(node());
  ZARO_PACKET_HEADER* rpc = _ZaroAddPacketHeader(node(), ZARO_HEADER_RPC_CALL);
  EXPECT_EQ(_ZaroGetRpcHeaderLength(node(), ZARO_HEADER_RPC_CALL, rpc, ZARO_MAX_PACKET_HEADERS - 2),
            28u);
  for (u32 index : {ZARO_MAX_PACKET_HEADERS - 1, ZARO_MAX_PACKET_HEADERS}) {
    EXPECT_EQ(_ZaroGetRpcHeaderLength(node(), ZARO_HEADER_RPC_CALL, rpc, index), 0u) << index;
    EXPECT_EQ(_ZaroGetRpcHeaderLength(node(), ZARO_HEADER_RPC_REPLY, rpc, index), 0u) << index;
  }
}

// ---- SCTP ----

class SctpTest : public PacketTest {
 protected:
  // IPv4/SCTP stacked, the chunks added between the SCTP header and the rest.
  ZARO_PACKET_HEADER* StackSctp() {
    _ZaroClearPacketHeaders(node());
    return _ZaroAddPacketHeader(node(), ZARO_HEADER_SCTP);
  }
  uint16_t Finish() {
    _ZaroAddPacketHeader(node(), ZARO_HEADER_IPV4);
    _ZaroAddPacketHeader(node(), ZARO_HEADER_ETHERNET);
    params_.PacketFormat = 0xFF370000;
    return _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
  }
};

TEST_F(SctpTest, FrameFormatCarriesOneDataChunk) {
  for (uint32_t format : {12u, 38u}) {
    const uint16_t size = Build(format, 100);
    const DecodedFrame d = DecodeFrame(frame(), size);
    EXPECT_THAT(d.Errors, IsEmpty()) << format;
    EXPECT_THAT(LayerNames(d), ElementsAre("eth", "ipv4", "sctp"));
    ASSERT_EQ(d.Chunks.size(), 1u);
    EXPECT_EQ(d.Chunks[0].Type, 0);
    EXPECT_EQ(d.Chunks[0].Flags, 7);
    EXPECT_EQ(d.Chunks[0].Length, 16 + 38);  // PacketSize - 62 data bytes
    EXPECT_EQ(d.Fields.at("sctp.srcport"), 1022u);
    EXPECT_EQ(d.Fields.at("sctp.dstport"), 1021u);
    EXPECT_EQ(size, 14 + 20 + 12 + 16 + 40);
  }
}

TEST_F(SctpTest, DataChunkLengthCountsItsHeaderNotItsPad) {
  ZARO_PACKET_HEADER* sctp = StackSctp();
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  params_.GenerateRandomPacketSize = 1;
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, data, 5), 0u);
  EXPECT_EQ(sctp->Length, 12u + 24u);
  EXPECT_EQ(sctp->ChunkLength, 24u);
  params_.GenerateRandomPacketSize = 0;
  const uint16_t size = Finish();
  const DecodedFrame d = DecodeFrame(frame(), size);
  EXPECT_THAT(d.Errors, IsEmpty());
  ASSERT_EQ(d.Chunks.size(), 1u);
  EXPECT_EQ(d.Chunks[0].Length, 21);
  const uint8_t* chunk = frame() + d.Chunks[0].Offset;
  EXPECT_THAT(std::vector<uint8_t>(chunk + 16, chunk + 24), ElementsAre(1, 2, 3, 4, 5, 0, 0, 0));
}

TEST_F(SctpTest, DataLengthFromThePacketSize) {
  struct Case {
    uint32_t PacketSize;
    uint16_t Data;
  };
  for (Case c : {Case{60, 2}, Case{63, 2}, Case{64, 2}, Case{65, 3}, Case{1000, 938}}) {
    StackSctp();
    params_.PacketSize = c.PacketSize;
    ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, nullptr, 0), 0u);
    const DecodedFrame d = DecodeFrame(frame(), Finish());
    ASSERT_EQ(d.Chunks.size(), 1u) << c.PacketSize;
    EXPECT_EQ(d.Chunks[0].Length, 16 + c.Data) << c.PacketSize;
  }
}

// A stack's chunks go into one frame: built again, the frame has none. (The
// stack is the SCTP header alone: a stored IPv4 checksum would refuse the
// second build.)
TEST_F(SctpTest, TheStacksChunksGoIntoOneFrame) {
  params_.PacketSize = 100;
  ZARO_PACKET_HEADER* sctp = StackSctp();
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, nullptr, 0), 0u);
  params_.PacketFormat = 0xFF370000;
  params_.PacketSize = 0;
  EXPECT_EQ(_ZaroBuildPacket(node(), &params_, nullptr, 0, frame()), 12 + 56);
  EXPECT_EQ(frame()[12], 0);         // the DATA chunk
  EXPECT_EQ(Be16(frame() + 14), 54);  // its length, in network order
  EXPECT_EQ(sctp->ChunkCount, 0u);
  // The size is still the stack's before the rebuild; no chunk is in it.
  EXPECT_EQ(_ZaroBuildPacket(node(), &params_, nullptr, 0, frame()), 12 + 56);
  EXPECT_EQ(sctp->Length, 12u);
  EXPECT_EQ(sctp->FrameChunkCount, 0u);
  for (u32 b = 12; b < 12 + 56; b++) EXPECT_EQ(frame()[b], 0) << b;
}

// Chunks of every type and odd lengths through the byte-order pass: each
// chunk's length and fields arrive in network order, nothing of the pad
// or of the next chunk is touched.
TEST_F(SctpTest, ChunksOfOddLengthsThroughTheByteOrderPass) {
  StackSctp();
  params_.GenerateRandomPacketSize = 1;
  std::vector<uint8_t> value(41);
  for (size_t i = 0; i < value.size(); i++) value[i] = static_cast<uint8_t>(i + 1);
  struct Added {
    uint32_t Kind;
    uint16_t Length;  // of the value
  };
  const Added added[] = {{1, 17}, {3, 33}, {4, 41}, {6, 7},  {7, 3}, {9, 39}, {10, 5},
                         {8, 0},  {11, 5}, {14, 9}, {15, 9}, {0, 1}};
  for (const Added& a : added)
    ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 0x5, a.Kind, value.data(), a.Length), 0u);
  params_.GenerateRandomPacketSize = 0;
  const uint16_t size = Finish();
  const DecodedFrame d = DecodeFrame(frame(), size);
  EXPECT_THAT(d.Errors, IsEmpty());
  ASSERT_EQ(d.Chunks.size(), std::size(added));
  for (size_t i = 0; i < std::size(added); i++) {
    const DecodedChunk& c = d.Chunks[i];
    const bool bare = added[i].Kind == 8 || added[i].Kind == 11 || added[i].Kind == 14;
    const uint16_t header = added[i].Kind == 0 ? 16 : 4;
    const uint16_t length = bare ? 4 : header + std::max<uint16_t>(added[i].Length, 2);
    EXPECT_EQ(c.Type, _ZaroGetSctpChunkType(added[i].Kind)) << i;
    EXPECT_EQ(c.Length, length) << i;
    // The pad bytes behind the value stay zero.
    for (uint32_t b = length; b < ((length + 3u) & ~3u); b++)
      EXPECT_EQ(frame()[c.Offset + b], 0) << i << " pad " << b;
  }
  // An INIT's initiate tag (value bytes 1..4) arrives byte-swapped as the
  // 32-bit field it is; the 3-byte SHUTDOWN value has no whole field and
  // stays as given.
  const uint8_t* init = frame() + d.Chunks[0].Offset;
  EXPECT_THAT(std::vector<uint8_t>(init + 4, init + 8), ElementsAre(4, 3, 2, 1));
  const uint8_t* shutdown = frame() + d.Chunks[4].Offset;
  EXPECT_THAT(std::vector<uint8_t>(shutdown + 4, shutdown + 8), ElementsAre(1, 2, 3, 0));
}

// The chunk kinds a caller passes and the chunk types they become.
TEST(SctpKinds, KindsMapToTheirChunkTypes) {
  for (uint32_t kind = 0; kind <= 14; kind++) EXPECT_EQ(_ZaroGetSctpChunkType(kind), kind);
  EXPECT_EQ(_ZaroGetSctpChunkType(15), 132);
  EXPECT_EQ(_ZaroGetSctpChunkType(16), 254);
  for (uint32_t kind : {17u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(_ZaroGetSctpChunkType(kind), 255) << kind;
}

// Control chunks of their full length through the byte-order pass: every
// field the chunk type names arrives with its bytes reversed (the value
// was given in host order), every other byte as given.
TEST_F(SctpTest, EveryFieldOfTheControlChunksIsConverted) {
  struct Field {
    uint32_t Offset;
    uint32_t Width;
  };
  auto words = [](uint32_t From, uint32_t Count) {
    std::vector<Field> f;
    for (uint32_t w = 0; w < Count; w++) f.push_back({From + 4 * w, 4});
    return f;
  };
  auto join = [](std::vector<Field> A, const std::vector<Field>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  };
  struct Chunk {
    uint32_t Kind;
    uint16_t Value;  // value bytes behind the 4-byte header
    std::vector<Field> Fields;
  };
  const std::vector<Field> cause1 = join({{4, 2}, {6, 2}}, words(8, 8));
  const std::vector<Field> cause2 = join({{40, 2}, {42, 2}}, words(44, 8));
  const Chunk chunks[] = {
      {1, 16, {{4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 4}}},
      {2, 16, {{4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 4}}},
      {3, 28, {{4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}, {24, 4}, {28, 4}}},
      {4, 36, cause1},
      {5, 36, cause1},
      {6, 72, join(cause1, cause2)},
      {9, 72, join(cause1, cause2)},
      {7, 4, {{4, 4}}},
      {10, 32, words(4, 8)},
  };
  for (const Chunk& c : chunks) {
    SCOPED_TRACE(c.Kind);
    StackSctp();
    params_.GenerateRandomPacketSize = 1;
    std::vector<uint8_t> value(c.Value);
    for (size_t i = 0; i < value.size(); i++) value[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 0, c.Kind, value.data(), c.Value), 0u);
    params_.GenerateRandomPacketSize = 0;
    const uint16_t size = Finish();
    ASSERT_EQ(size, 34 + 12 + 4 + c.Value);
    // The chunk as given (host order), then each named field reversed.
    std::vector<uint8_t> expected(4 + c.Value);
    expected[0] = static_cast<uint8_t>(c.Kind);
    const uint16_t length = static_cast<uint16_t>(4 + c.Value);
    memcpy(&expected[2], &length, 2);
    memcpy(&expected[4], value.data(), c.Value);
    std::reverse(expected.begin() + 2, expected.begin() + 4);
    for (const Field& f : c.Fields) {
      ASSERT_LE(f.Offset + f.Width, expected.size());
      std::reverse(expected.begin() + f.Offset, expected.begin() + f.Offset + f.Width);
    }
    EXPECT_THAT(std::vector<uint8_t>(frame() + 46, frame() + size), ElementsAreArray(expected));
  }
}

// The SCTP header sits directly inside an IP header or an IPsec header;
// inside anything else the copy refuses it.
TEST_F(SctpTest, TheHeaderOutsideMustBeIpOrIpsec) {
  struct Case {
    ZARO_PACKET_HEADER_TYPE Outside;
    ZARO_STATUS Status;
  };
  for (Case c : {Case{ZARO_HEADER_IPV4, NAL_SUCCESS}, Case{ZARO_HEADER_IPV6, NAL_SUCCESS},
                 Case{ZARO_HEADER_AH, NAL_SUCCESS}, Case{ZARO_HEADER_ESP, NAL_SUCCESS},
                 Case{ZARO_HEADER_UDP, ZARO_PACKET_FAILED_VALIDATION},
                 Case{ZARO_HEADER_ETHERNET, ZARO_PACKET_FAILED_VALIDATION}}) {
    SCOPED_TRACE(c.Outside);
    _ZaroClearPacketHeaders(node());
    ASSERT_EQ(_ZaroAddPacketHeader(node(), ZARO_HEADER_SCTP)->Type, ZARO_HEADER_SCTP);
    _ZaroAddPacketHeader(node(), c.Outside);
    u32 copied = 0;
    EXPECT_EQ(_ZaroCopyPacketHeader(node(), 0, frame(), 54, &copied), c.Status);
    EXPECT_EQ(copied, c.Status == NAL_SUCCESS ? 12u : 0u);
  }
}

TEST_F(SctpTest, PadChunkFillsTheFrame) {
  ZARO_PACKET_HEADER* sctp = StackSctp();
  const uint8_t data[2] = {9, 9};
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, data, 2), 0u);
  const uint16_t size = Finish();
  ASSERT_EQ(size, 14 + 20 + 12 + 20);
  // Frame offset 34 is the SCTP slot; fill up to 90 bytes.
  u32 length = 90;
  _ZaroAddSctpPadChunk(sctp, 34, frame(), &length);
  // N = 90 - (34 + 32) - 4 = 20; the PAD chunk's length field 24, no pad.
  EXPECT_EQ(length, 90u);
  EXPECT_EQ(sctp->Length, 32u + 24u);
  EXPECT_EQ(frame()[66], 132);
  EXPECT_EQ(Be16(frame() + 68), 0x1800);  // host order until the byte-order pass
  EXPECT_EQ(sctp->ChunkCount, 1u);
  // A frame already full gets no chunk (N is signed), but the raise to 64.
  u32 full = 60;
  _ZaroAddSctpPadChunk(sctp, 34, frame(), &full);
  EXPECT_EQ(full, 64u);
  EXPECT_EQ(sctp->Length, 56u);
  // N = 94 - (34 + 56) - 4 = 0: no chunk either.
  u32 exact = 94;
  _ZaroAddSctpPadChunk(sctp, 34, frame(), &exact);
  EXPECT_EQ(exact, 94u);
  EXPECT_EQ(sctp->Length, 56u);
  EXPECT_EQ(sctp->ChunkCount, 1u);
}

TEST_F(SctpTest, ChunksThatDoNotFitAreRefused) {
  ZARO_PACKET_HEADER* sctp = StackSctp();
  // Two chunks of 9,000 bytes would not fit a frame buffer.
  std::vector<uint8_t> big(9000, 0xAB);
  params_.GenerateRandomPacketSize = 1;
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 1, big.data(), 9000), 0u);
  EXPECT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 1, big.data(), 9000), ZARO_OUT_OF_RESOURCES);
  EXPECT_EQ(sctp->ChunkCount, 1u);
  EXPECT_EQ(sctp->ChunkLength, 9004u);
  // No SCTP header: nothing happens.
  _ZaroClearPacketHeaders(node());
  _ZaroAddPacketHeader(node(), ZARO_HEADER_UDP);
  EXPECT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, big.data(), 10), 1u);
}

TEST_F(SctpTest, PayloadOffsetWalksTheChunks) {
  StackSctp();
  params_.GenerateRandomPacketSize = 1;
  const uint8_t data[6] = {};
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, data, 6), 0u);
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 0, 4, data, 6), 0u);
  params_.GenerateRandomPacketSize = 0;
  const uint16_t size = Finish();
  // 12 + 24 (DATA, 22 padded) + 12 (HEARTBEAT, 10 padded) behind the IP header.
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), size, 34), 48);
  u64 signature = 0;
  EXPECT_EQ(_ZaroGetPacketHeaderSignature(frame(), size, &signature), size);
  // A chunk of an unknown type after the first ends the walk there.
  frame()[34 + 36] = 200;
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), size, 34), 36);
  // A length below 4 ends it too, without stepping back.
  frame()[34 + 36] = 4;
  frame()[34 + 38] = 0;
  frame()[34 + 39] = 1;
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), size, 34), 36);
  // The walk needs at least 5 bytes behind a chunk's start: a bare
  // 4-byte chunk that ends the frame is where the payload starts.
  frame()[34 + 36] = 8;
  frame()[34 + 38] = 0;
  frame()[34 + 39] = 4;
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), 34 + 40, 34), 36);
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), 34 + 41, 34), 40);
}

// A PAD chunk is no chunk the walk steps over: the payload starts at it.
// Types 0 to 15, 254 and 255 behind the first chunk are stepped over.
TEST_F(SctpTest, PayloadOffsetStopsAtAPadChunk) {
  ZARO_PACKET_HEADER* sctp = StackSctp();
  params_.GenerateRandomPacketSize = 1;
  const uint8_t data[6] = {};
  ASSERT_EQ(_ZaroAddSctpChunk(node(), &params_, 7, 0, data, 6), 0u);
  params_.GenerateRandomPacketSize = 0;
  const uint16_t size = Finish();
  ASSERT_EQ(size, 34 + 12 + 24);
  // DATA (22, padded 24), then a PAD chunk filling the frame to 90 bytes.
  u32 length = 90;
  _ZaroAddSctpPadChunk(sctp, 34, frame(), &length);
  ASSERT_EQ(frame()[34 + 36], 132);
  EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), length, 34), 36);
  for (uint8_t type : {uint8_t{15}, uint8_t{254}, uint8_t{255}}) {
    frame()[34 + 36] = type;
    EXPECT_EQ(_ZaroGetSctpPayloadOffset(frame(), length, 34), 56) << int{type};
  }
}

// The byte-order pass of a DATA chunk converts every field behind its
// type and flags: the length, the TSN, the stream identifier, the stream
// sequence number and the payload protocol identifier.
TEST_F(SctpTest, DataChunkFieldsAreConvertedWhole) {
  uint8_t chunk[20] = {};
  chunk[1] = 7;
  auto host16 = [&](uint32_t At, uint16_t Value) { memcpy(chunk + At, &Value, 2); };
  auto host32 = [&](uint32_t At, uint32_t Value) { memcpy(chunk + At, &Value, 4); };
  host16(2, 20);
  host32(4, 0x01020304);   // TSN
  host16(8, 0x0506);       // stream identifier
  host16(10, 0x0708);      // stream sequence number
  host32(12, 0x090A0B0C);  // payload protocol identifier
  _ZaroConvertSctpChunk(chunk, 0, 20);
  EXPECT_EQ(Be16(chunk + 2), 20);
  EXPECT_EQ(Be32(chunk + 4), 0x01020304u);
  EXPECT_EQ(Be16(chunk + 8), 0x0506);
  EXPECT_EQ(Be16(chunk + 10), 0x0708);
  EXPECT_EQ(Be32(chunk + 12), 0x090A0B0Cu);
}

// An RPC message inside SCTP gives the SCTP header port 2049 on its side:
// a reply as the source, a call as the destination.
TEST_F(SctpTest, RpcInsideTakesPort2049) {
  struct Case {
    ZARO_PACKET_HEADER_TYPE Inside;
    uint16_t Source;
    uint16_t Destination;
  };
  for (Case c : {Case{ZARO_HEADER_RPC_REPLY, 2049, 1021}, Case{ZARO_HEADER_RPC_CALL, 1022, 2049},
                 Case{ZARO_HEADER_NONE, 1022, 1021}}) {
    SCOPED_TRACE(c.Inside);
    _ZaroClearPacketHeaders(node());
    if (c.Inside != ZARO_HEADER_NONE) _ZaroAddPacketHeader(node(), c.Inside);
    ZARO_PACKET_HEADER* sctp = _ZaroAddPacketHeader(node(), ZARO_HEADER_SCTP);
    ASSERT_EQ(sctp->Type, ZARO_HEADER_SCTP);
    const uint16_t size = Finish();
    ASSERT_NE(size, 0);
    EXPECT_EQ(Be16(frame() + 34), c.Source);
    EXPECT_EQ(Be16(frame() + 36), c.Destination);
  }
}

TEST_F(SctpTest, ChunkTemplatesUseTheStandardLengths) {
  uint8_t chunk[64] = {};
  EXPECT_EQ(_ZaroMakeSctpInitChunk(chunk), 20u);
  EXPECT_THAT(std::vector<uint8_t>(chunk, chunk + 20),
              ElementsAre(1, 0, 0, 20, 0x09, 0x08, 0x07, 0x05, 0, 0, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(_ZaroMakeSctpShutdownCompleteChunk(chunk), 4u);
  EXPECT_THAT(std::vector<uint8_t>(chunk, chunk + 4), ElementsAre(14, 1, 0, 4));
  EXPECT_EQ(_ZaroMakeSctpDataChunk(chunk, 9), 25u);
  EXPECT_EQ(chunk[1], 7);
  EXPECT_EQ(Be16(chunk + 2), 25);
}

}  // namespace
}  // namespace packet_test

// The checksum offload tests over a loopback whose adapter inserts the
// checksums the offload mode asks for and judges received IPv4 checksums,
// and over adapters that get either wrong.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "zarofeatures.h"

namespace {

using enginetest::Frame;

// The mode set last. The loopback reads it as each frame is delivered, so it decides which
// checksums that frame gets.
u32 g_offloads = 0;
NAL_STATUS SetOffload(NAL_ADAPTER_HANDLE, u32 Mode) {
  g_offloads = Mode;
  return NAL_SUCCESS;
}
NAL_STATUS Ok(NAL_ADAPTER_HANDLE, u32) {
  return NAL_SUCCESS;
}

// One's complement sum of big-endian words, not complemented: callers invert it to insert a
// checksum, or compare it with 0xFFFF to verify one.
u16 Sum(const u8* Data, size_t Length, u32 Start) {
  u32 sum = Start;
  for (size_t i = 0; i + 1 < Length; i += 2) sum += static_cast<u32>(Data[i] << 8 | Data[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero: 0x12 adds 0x1200.
  if (Length % 2 != 0) sum += static_cast<u32>(Data[Length - 1] << 8);
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<u16>(sum);
}

// What the adapter does to an IPv4 frame (Ethernet II, IPv4 at 14): fills
// the header checksum, and the TCP or UDP checksum over the pseudo-header.
void InsertChecksums(std::vector<u8>& f, u32 Offloads) {
  const size_t ip = 14;
  // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  const size_t header = (f[ip] & 0x0F) * 4u;
  if ((Offloads & 0x1) != 0) {
    // The field lies inside the summed range, so an old value left in it would spoil the result.
    f[ip + 10] = f[ip + 11] = 0;
    const u16 c = static_cast<u16>(~Sum(&f[ip], header, 0));
    f[ip + 10] = static_cast<u8>(c >> 8);
    f[ip + 11] = static_cast<u8>(c);
  }
  const u8 protocol = f[ip + 9];
  const size_t l4 = ip + header;
  const size_t total = static_cast<size_t>(f[ip + 2] << 8 | f[ip + 3]);
  // Taken from the IP total length, not the frame size, to keep Ethernet padding out: a total of
  // 40 gives 20 bytes, though a 60-byte frame has 26 behind the header.
  const size_t l4_length = ip + total - l4;
  // Zero means no TCP or UDP checksum to insert; a real field offset always lies behind the
  // headers.
  size_t at = 0;
  if (protocol == 6 && (Offloads & 0x4) != 0) at = l4 + 16;
  if (protocol == 17 && (Offloads & 0x8) != 0) at = l4 + 6;
  if (at == 0) return;
  f[at] = f[at + 1] = 0;
  // Both addresses, the protocol and the length. The sum may exceed 16 bits, as the next Sum call
  // folds it.
  u32 pseudo = Sum(&f[ip + 12], 8, 0) + protocol + static_cast<u32>(l4_length);
  u16 c = static_cast<u16>(~Sum(&f[l4], l4_length, pseudo));
  // In UDP over IPv4 a zero field means no checksum, so a computed zero is sent as 0xFFFF.
  if (protocol == 17 && c == 0) c = 0xFFFF;
  f[at] = static_cast<u8>(c >> 8);
  f[at + 1] = static_cast<u8>(c);
}

bool Ipv4HeaderValid(const Frame& f) {
  const size_t header = (f.bytes[14] & 0x0F) * 4u;
  return Sum(&f.bytes[14], header, 0) == 0xFFFF;
}

// Family slot 10 over the loopback: takes the next frame and judges it as
// the descriptor would (or the opposite, for the faulty adapter).
bool g_judge_inverted = false;
ZARO_STATUS CheckRxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* Stop,
                            u8* Valid) {
  std::vector<u8> buffer(ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  const ZARO_STATUS s =
      _ZaroPollForAndReceivePacket(Node, Params, 0, buffer.data(), &size, Stop, nullptr);
  // When no frame comes, the verdict is left unwritten.
  if (s != NAL_SUCCESS) return s;
  Frame f{std::vector<u8>(buffer.begin(), buffer.begin() + size), 0};
  const bool valid = Ipv4HeaderValid(f);
  *Valid = (valid != g_judge_inverted) ? 1 : 0;
  return NAL_SUCCESS;
}

class ChecksumTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The globals outlive the fixture, so a mode or an inverted judge from an earlier test must be
    // undone here.
    g_offloads = 0;
    g_judge_inverted = false;
    adapter_->OffloadMode.Supported = 0xFFFFFFFF;
    adapter_.slots().SetOffloadMode = SetOffload;
    adapter_.slots().SetTxDescriptorType = Ok;
    adapter_.slots().SetRxDescriptorType = Ok;
    node_->FamilyTests.ZaroFuncCheckRxChecksumDescriptor = CheckRxChecksum;
    params_.PacketsToSend = 5;
    params_.VerifyReceiveData = 0;
    loop_.deliver = [this](u32 n, Frame& f, std::deque<Frame>& q) {
      // Frames without more than 34 bytes, an Ethernet and a minimal IPv4 header, are left alone
      // because InsertChecksums does not check lengths. The mask drops offloads the test has asked
      // for, which makes the adapter faulty.
      if (f.bytes.size() > 14 + 20) InsertChecksums(f.bytes, g_offloads & fault_mask_);
      if (n == bad_status_frame_) f.status |= 0x20;
      q.push_back(f);
    };
  }
  u32 fault_mask_ = 0xFFFFFFFF;  // offloads the adapter really carries out
  u32 bad_status_frame_ = 0xFFFFFFFF;
};

TEST_F(ChecksumTest, InsertedChecksumsMatchTheSoftwareOnes) {
  EXPECT_EQ(_ZaroGenericTestTxChecksum(node(), &params_, nullptr, &stop_), 0u);
  // Three passes of PacketsToSend, 5 frames each.
  EXPECT_EQ(loop_.sent.size(), 15u);
  EXPECT_EQ(params_.PacketFormat, 0xFF080001u) << "the UDP pass ran last";
  EXPECT_EQ(g_offloads, 0u) << "offloads are off at the end";
}

TEST_F(ChecksumTest, TransmitFaultsFail) {
  struct Case {
    const char* name;
    u32 mask;
    u32 bad_status;
    size_t sent;
  } cases[] = {
      {"no IPv4 header checksum inserted", ~0x1u, 0xFFFFFFFF, 1},
      {"no TCP checksum inserted", ~0x4u, 0xFFFFFFFF, 6},
      {"descriptor reports a checksum error", 0xFFFFFFFF, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_mask_ = c.mask;
    bad_status_frame_ = c.bad_status;
    loop_.sent.clear();
    EXPECT_EQ(_ZaroGenericTestTxChecksum(node(), &params_, nullptr, &stop_),
              ZARO_PACKET_FAILED_VALIDATION);
    // The test ends at the first bad frame. A missing IPv4 checksum shows in frame 1, a missing
    // TCP checksum only after the 5 frames of the first pass, and a bad status on index 2 at the
    // third frame.
    EXPECT_EQ(loop_.sent.size(), c.sent);
  }
}

TEST_F(ChecksumTest, TagKindsChooseTheFrameFormats) {
  params_.PacketsToSend = 0;
  struct Case {
    u32 enable;
    u32 last_format;
  } cases[] = {{0x20000000, 0xFF320001},
               {0x60000000, 0xFF320001},
               {0x40000000, 0xFF330001},
               {0, 0xFF080001}};
  for (const Case& c : cases) {
    params_.EnableOffloads = c.enable;
    EXPECT_EQ(_ZaroGenericTestTxChecksum(node(), &params_, nullptr, &stop_), 0u);
    // 0x60000000 has both tag bits set and gives the format of 0x20000000 alone, so that bit takes
    // precedence.
    EXPECT_EQ(params_.PacketFormat, c.last_format) << std::hex << c.enable;
  }
}

TEST_F(ChecksumTest, ReceiveJudgementOfValidAndCorruptedChecksums) {
  params_.PacketFormat = ZaroMakePacketFormat(0x1F, 1);
  EXPECT_EQ(_ZaroGenericTestRxChecksum(node(), &params_, nullptr, &stop_), 0u);
  // Twice PacketsToSend: five frames for each of the two kinds of checksum.
  EXPECT_EQ(loop_.sent.size(), 10u);
  // The frames stay the same and only the verdict flips, so the failure shows that the test relies
  // on the slot's judgement.
  g_judge_inverted = true;
  EXPECT_EQ(_ZaroGenericTestRxChecksum(node(), &params_, nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  node_->FamilyTests.ZaroFuncCheckRxChecksumDescriptor = nullptr;
  EXPECT_EQ(_ZaroGenericTestRxChecksum(node(), &params_, nullptr, &stop_), NAL_NOT_IMPLEMENTED);
}

}  // namespace

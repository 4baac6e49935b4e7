// CRC-32, CRC-32C and the Internet checksums of frames being built.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "packet_decoder.h"
#include "zarocrc.h"
#include "zaropacket.h"

namespace packet_test {
namespace {

const uint8_t kAbc[] = {'a', 'b', 'c'};
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(PacketCrc, WorkedValues) {
  EXPECT_EQ(_ZaroCalculateCrc32(kAbc, 3), 0x352441C2u);
  EXPECT_EQ(_ZaroCalculateCrc32(kDigits, 9), 0xCBF43926u);
  EXPECT_EQ(_ZaroCalculateCrc32(kAbc, 0), 0u);
  EXPECT_EQ(_ZaroCalculateCrc32c(kAbc, 3), 0xB73F4B36u);  // CRC 0x364B3FB7, bytes reversed
  EXPECT_EQ(_ZaroCalculateCrc32c(kDigits, 9), 0x839206E3u);
  EXPECT_EQ(ZaroCrc32Table[1], 0x77073096u);
  EXPECT_EQ(ZaroCrc32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(ZaroCrc32cTable[1], 0xF26B8303u);
  // The table step keeps neither start nor end complemented.
  EXPECT_EQ(~_ZaroCrc32Update(ZaroCrc32Table, 0xFFFFFFFF, kAbc, 3, 99), 0x352441C2u);
}

// The fast paths against the table-driven form and a bitwise CRC, on random
// lengths at every alignment: CRC-32's carry-less folding, and CRC-32C's
// instruction path (three streams on long buffers, one on the rest) over
// every length past two three-stream blocks, then up to 16 KB.
TEST(PacketCrc, FastPathsMatchTableOnRandomInput) {
  struct Case {
    const char* Name;
    const uint32_t* Table;
    uint32_t Polynomial;
    size_t MaxLength;
    int SequentialRounds;
    uint32_t (*Fast)(const uint8_t*, size_t);  // the CRC, not reversed
  };
  const Case cases[] = {
      {"CRC-32", ZaroCrc32Table, 0xEDB88320, 9000, 200,
       [](const uint8_t* p, size_t n) { return _ZaroCalculateCrc32(p, static_cast<uint32_t>(n)); }},
      {"CRC-32C", ZaroCrc32cTable, 0x82F63B78, 16384, 800,
       [](const uint8_t* p, size_t n) {
         return __builtin_bswap32(_ZaroCalculateCrc32c(p, static_cast<uint16_t>(n)));
       }},
  };
  for (const Case& c : cases) {
    std::mt19937 random(20261227);
    std::vector<uint8_t> data(c.MaxLength + 16);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    for (int round = 0; round < 2000; round++) {
      size_t offset = random() % 16;
      size_t length =
          round < c.SequentialRounds ? static_cast<size_t>(round) : random() % (c.MaxLength + 1);
      const uint8_t* p = data.data() + offset;
      uint32_t table = ~_ZaroCrc32Update(c.Table, 0xFFFFFFFF, p, static_cast<uint32_t>(length));
      ASSERT_EQ(c.Fast(p, length), table) << c.Name << ": " << length << " at " << offset;
      if (round % 50 == 0) {
        ASSERT_EQ(table, BitwiseCrc(p, length, c.Polynomial)) << c.Name << ": " << length;
      }
    }
    uint8_t zeros[256] = {};
    EXPECT_EQ(c.Fast(zeros, 256), BitwiseCrc(zeros, 256, c.Polynomial)) << c.Name;
  }
}

TEST(PacketCrc, Crc32cMatchesBitwiseForm) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(3000);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  for (size_t length : {0u, 1u, 63u, 64u, 1514u, 3000u}) {
    EXPECT_EQ(_ZaroCalculateCrc32c(data.data(), static_cast<uint16_t>(length)),
              __builtin_bswap32(BitwiseCrc(data.data(), length, 0x82F63B78)));
  }
}

// A host-order frame as the builder holds it before the byte-order pass:
// an Ethernet II header, then an IPv4 header of host words.
struct HostFrame {
  uint8_t Bytes[128] = {};
  void Store16(size_t At, uint16_t Value) { memcpy(Bytes + At, &Value, 2); }
  void Store32(size_t At, uint32_t Value) { memcpy(Bytes + At, &Value, 4); }
  uint16_t Load16(size_t At) const {
    uint16_t value;
    memcpy(&value, Bytes + At, 2);
    return value;
  }
  void Ipv4(uint16_t Total, uint16_t Fragment, uint8_t Ttl, uint8_t Protocol, uint32_t Source,
            uint32_t Destination) {
    Store16(12, 0x0800);
    Store16(14, 0x4500);
    Store16(16, Total);
    Store16(20, Fragment);
    Store16(22, static_cast<uint16_t>(Ttl << 8 | Protocol));
    Store32(26, Source);
    Store32(30, Destination);
  }
};

TEST(PacketChecksum, Ipv4HeaderWorkedValue) {
  HostFrame f;
  f.Ipv4(0x0073, 0x4000, 0x40, 0x11, 0xC0A80001, 0xC0A800C7);
  uint16_t position = 0;
  EXPECT_EQ(_ZaroCalculateIpv4HeaderChecksum(nullptr, f.Bytes, &position), 0xB861);
  EXPECT_EQ(position, 24);
}

TEST(PacketChecksum, UdpSumOfZeroIsSentAsAllOnes) {
  // Source 0.0.0.0, destination chosen so the whole sum is 0xFFFF.
  HostFrame f;
  f.Ipv4(28, 0, 64, 17, 0, 0);
  f.Store16(34, 0);  // ports
  f.Store16(36, 0);
  f.Store16(38, 8);  // UDP length
  // Pseudo-header 17 + 8 and header length 8: 33; make the address sum the rest.
  f.Store32(30, 0xFFFF - 33);
  uint16_t position = 0;
  EXPECT_EQ(_ZaroCalculateUdpChecksum(nullptr, f.Bytes, &position, 42, 0), 0xFFFF);
  EXPECT_EQ(position, 40);
}

TEST(PacketChecksum, TcpModesDifferInLengthAndComplement) {
  HostFrame f;
  f.Ipv4(46, 0, 64, 6, 0x0A000001, 0x0A000002);
  f.Store16(34, 1021);
  f.Store16(36, 1022);
  f.Store16(46, 0x5010);
  f.Store16(48, 0xFFFF);
  for (int i = 54; i < 60; i++) f.Bytes[i] = static_cast<uint8_t>(i);
  uint16_t position = 0;
  uint16_t with_length = _ZaroCalculateTcpChecksum(nullptr, f.Bytes, &position, 1, 60);
  uint16_t without_length = _ZaroCalculateTcpChecksum(nullptr, f.Bytes, &position, 2, 60);
  EXPECT_EQ(position, 50);
  // Pseudo-header: address halves and the protocol, then the 26-byte segment.
  uint32_t pseudo = 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 6;
  EXPECT_EQ(without_length, pseudo);
  EXPECT_EQ(with_length, pseudo + 26);
  // Mode 0 is the full checksum, complemented: the frame in network order
  // then sums to all ones.
  uint16_t full = _ZaroCalculateTcpChecksum(nullptr, f.Bytes, &position, 0, 60);
  f.Store16(50, full);
  uint8_t wire[26];
  memcpy(wire, f.Bytes + 34, 26);
  for (int at : {0, 2, 12, 14, 16}) std::swap(wire[at], wire[at + 1]);
  EXPECT_EQ(InternetChecksum(wire, 26, pseudo + 26), 0);
}

}  // namespace
}  // namespace packet_test

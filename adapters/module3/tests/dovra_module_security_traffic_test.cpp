// Frames through the security engines in MAC loopback: Macshield and IPsec
// set up through the public operations, frames sent with the descriptor
// fields the offload mode asks for, and what comes back (checked and
// decrypted, or left as it arrived) with the receive write-back's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dovra_module_rings_fixture.h"
#include "dovra_txrx_offload.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "naldevids.h"

namespace {

using dovrarings::kAdvanced;

constexpr u32 kMacshieldMode = 0x4000, kIpSecMode = 0x8000;
constexpr u32 kProcessed = 1u << 17, kAuthFailed = 1u << 27, kForeign = 1u << 28;
constexpr u32 kAh = 1u << 12, kEsp = 1u << 13;
constexpr u32 kSpi = 0x1234;
constexpr u8 kDestination[4] = {192, 0, 2, 7};
constexpr size_t kIcv = 16;

struct WriteBack {
  u32 word0, word2;
  u8 raw[16];
};

class SecurityTrafficTest : public dovrarings::DovraRingsTest {
 protected:
  void SetUp() override {
    DovraRingsTest::SetUp();
    Bring(nalids::dovra::kBBackplane[0], kAdvanced, kAdvanced);
    MacLoopback();
  }

  // Sends f and takes the frame back with its write-back words.
  std::vector<u8> RoundTrip(std::vector<u8> f, WriteBack& wb) {
    EXPECT_EQ(Send(f), NAL_SUCCESS);
    std::memset(wb.raw, 0, sizeof(wb.raw));
    std::vector<u8> back = Take(nullptr, wb.raw);
    std::memcpy(&wb.word0, wb.raw, 4);
    std::memcpy(&wb.word2, wb.raw + 8, 4);
    return back;
  }
  // What a receive reader makes of the write-back.
  using Reader = NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32, const u8*, u32*);
  u32 ReaderFlags(Reader reader, const WriteBack& wb) {
    u32 flags = 0;
    EXPECT_EQ(reader(handle(), 0, wb.raw, &flags), NAL_SUCCESS);
    return flags;
  }
  // Installs the SAs (transmit and receive on, hardware tables cleared)
  // with SA 0 the one frames are sent under.
  void InstallSas(std::vector<NAL_IPSEC_SA>& sas) {
    NAL_IPSEC_SA_TABLE table = {};
    table.Sa = sas.data();
    table.SaCount = static_cast<u16>(sas.size());
    table.TransmitEnable = 1;
    table.ReceiveEnable = 1;
    table.ClearTables = 1;
    ASSERT_EQ(NalSetIpSecSaTable(handle(), &table), NAL_SUCCESS);
    NAL_IPSEC_SA selected = {};
    ASSERT_EQ(NalSetCurrentIpSecSa(handle(), 0, &selected), NAL_SUCCESS);
  }
  void UseContext(u32 mode) {
    NAL_TRANSMIT_CONTEXT& t = adapter()->TransmitContext;
    t = {};
    t.Flags = 0x10;
    t.MacHeaderLength = 14;
    t.IpHeaderLength = 20;
    t.Ipv4 = 1;
    t.IpSecTrailerLength = kIcv;
    ASSERT_EQ(NalSetOffloadMode(handle(), mode), NAL_SUCCESS);
  }
};

// ---- Macshield ----

NAL_MACSHIELD_CONFIG MacshieldConfig(NAL_ADAPTER_HANDLE handle, u32 tx_key, u32 rx_key,
                                     u32 tx_mode) {
  NAL_MACSHIELD_CONFIG c = {};
  u8 mac[6] = {};
  NalReadAdapterMacAddress(handle, mac);
  c.Sci[0] = static_cast<u32>(mac[0]) | mac[1] << 8 | mac[2] << 16 | static_cast<u32>(mac[3]) << 24;
  c.Sci[1] = static_cast<u32>(mac[4]) | mac[5] << 8;
  for (u32 i = 0; i < 4; i++) {
    c.TxKey[i] = tx_key * 0x01010101u + i;
    c.RxKey[i] = rx_key * 0x01010101u + i;
  }
  c.TxWord[0] = 1;
  c.TxOption = 1;
  c.RxOption = 1;
  c.PacketNumberThreshold = 0xFFFFFF;
  c.RxValidationMode = 2;
  c.TxMode = tx_mode;
  c.AddSci = 1;
  return c;
}

TEST_F(SecurityTrafficTest, MacshieldFramesComeBackCheckedOrFlagged) {
  struct Case {
    const char* name;
    u32 tx_key, rx_key, tx_mode;
    u32 sci_change;  // added to the receive SCI's low word
    u32 bits;        // write-back word 2 bits 17, 27, 28
    u32 flags;       // the receive reader's answer
    bool plain;      // the sent frame comes back as it was
  };
  const Case cases[] = {
      {"encrypted", 0x11, 0x11, 2, 0, kProcessed, 0x1000, true},
      {"integrity only", 0x11, 0x11, 1, 0, kProcessed, 0x1000, true},
      {"wrong key", 0x11, 0x22, 2, 0, kProcessed | kAuthFailed, 0x2000, false},
      {"another sender", 0x11, 0x11, 2, 1, kProcessed | kForeign, 0x4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
    NAL_MACSHIELD_CONFIG config = MacshieldConfig(handle(), c.tx_key, c.rx_key, c.tx_mode);
    config.Sci[0] += c.sci_change;
    ASSERT_EQ(NalSetAdapterRecord(handle(), reinterpret_cast<u8*>(&config)), NAL_SUCCESS);
    UseContext(kMacshieldMode);
    const std::vector<u8> f = Frame(120, 3);
    const u32 slot = TxQueue().NextToUse;
    WriteBack wb;
    const std::vector<u8> back = RoundTrip(f, wb);
    // One data descriptor with the Macshield bit, no context.
    u32 w2;
    std::memcpy(&w2, static_cast<u8*>(TxQueue().RingVirtualAddress) + 16 * slot + 8, 4);
    EXPECT_EQ(w2 & 0x40000, 0x40000u);
    EXPECT_EQ(TxQueue().NextToUse, slot + 1);
    EXPECT_EQ(wb.word2 & (kProcessed | kAuthFailed | kForeign), c.bits);
    EXPECT_EQ(wb.word0 & (kAh | kEsp), 0u);
    if (c.plain) {
      EXPECT_EQ(back, f);
    } else {
      // Left as it arrived: the tag, the SCI and the integrity value around
      // the encrypted frame.
      ASSERT_EQ(back.size(), f.size() + 16 + kIcv);
      EXPECT_EQ(back[12] << 8 | back[13], 0x88E5);
      EXPECT_FALSE(std::equal(f.begin() + 12, f.end(), back.begin() + 28));
    }
    EXPECT_EQ(ReaderFlags(_NalDovraGetRxMacshieldStatus, wb), c.flags);
  }
}

// With the receive check off the frame comes back as it went on the wire:
// tagged, with the SCI, encrypted and sealed.
TEST_F(SecurityTrafficTest, MacshieldWrapsTheFrameOnTheWire) {
  NAL_MACSHIELD_CONFIG config = MacshieldConfig(handle(), 0x11, 0x11, 2);
  config.RxValidationMode = 0;
  ASSERT_EQ(NalSetAdapterRecord(handle(), reinterpret_cast<u8*>(&config)), NAL_SUCCESS);
  UseContext(kMacshieldMode);
  const std::vector<u8> f = Frame(100, 9);
  WriteBack wb;
  const std::vector<u8> first = RoundTrip(f, wb);
  const std::vector<u8> second = RoundTrip(f, wb);
  ASSERT_EQ(first.size(), f.size() + 16 + kIcv);
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 12, first.begin()));
  EXPECT_EQ(first[12] << 8 | first[13], 0x88E5);
  EXPECT_EQ(first[14], 0x20 | 0x08);  // SCI carried, encrypted
  EXPECT_EQ(wb.word2 & kProcessed, 0u);
  // The packet number counts up, and with it the key stream.
  EXPECT_NE(first[19], second[19]);
  EXPECT_NE(first, second);
}

// ---- IPsec ----

// An IPv4 frame to kDestination carrying ESP (SPI, sequence number, IV,
// payload, room for the integrity value) or AH (a 28-byte header whose last
// 16 bytes are the integrity value, then the payload).
std::vector<u8> IpSecFrame(const std::vector<u8>& station, bool esp, u32 payload) {
  const u32 security = esp ? 16 + kIcv : 28;
  const u32 ip_length = 20 + security + payload;
  std::vector<u8> f(14 + ip_length, 0);
  std::memcpy(f.data(), station.data(), 6);
  f[6] = 0x02;
  f[12] = 0x08;
  u8* ip = &f[14];
  ip[0] = 0x45;
  ip[2] = static_cast<u8>(ip_length >> 8);
  ip[3] = static_cast<u8>(ip_length);
  ip[8] = 64;
  ip[9] = esp ? 50 : 51;
  ip[12] = 10;
  ip[15] = 1;
  std::memcpy(ip + 16, kDestination, 4);
  u8* s = ip + 20;
  u8* spi = esp ? s : s + 4;
  if (!esp) s[1] = 28 / 4 - 2;
  spi[0] = 0;
  spi[1] = 0;
  spi[2] = kSpi >> 8;
  spi[3] = kSpi & 0xFF;
  spi[7] = 5;  // sequence number
  if (esp) {
    for (u32 i = 0; i < 8; i++) s[8 + i] = static_cast<u8>(0xA0 + i);
  }
  const u32 data = 14 + 20 + (esp ? 16 : 28);
  for (u32 i = 0; i < payload; i++) f[data + i] = static_cast<u8>(i * 3 + 1);
  return f;
}

NAL_IPSEC_SA Sa(u32 key, u32 mode) {
  NAL_IPSEC_SA sa = {};
  for (u32 i = 0; i < 4; i++) sa.Key[i] = key * 0x01010101u + i;
  sa.Salt = key ^ 0x5A5A;
  // An IPv4 address in the last word, as a number like the SPI.
  sa.IpAddress[3] = static_cast<u32>(kDestination[0]) << 24 | kDestination[1] << 16 |
                    kDestination[2] << 8 | kDestination[3];
  sa.Spi = kSpi;
  sa.Mode = mode;
  return sa;
}

TEST_F(SecurityTrafficTest, IpSecFramesComeBackCheckedAndDecrypted) {
  struct Case {
    const char* name;
    u32 mode;        // the SA's: 0 AH, 1 ESP, 2 ESP encrypted
    u32 rx_key;      // the receive key's seed (the transmit SA's is 0x31)
    u32 bits;        // write-back word 2 bits 17 and 27
    u32 flags;       // the receive reader's answer
    bool plain;      // the payload comes back as it was sent
  };
  const Case cases[] = {
      {"esp encrypted", 2, 0x31, kProcessed, 0x10000, true},
      {"esp integrity", 1, 0x31, kProcessed, 0x10000, true},
      {"ah", 0, 0x31, kProcessed, 0x10000, true},
      {"esp wrong key", 2, 0x32, kProcessed | kAuthFailed, 0x20000, false},
      {"ah wrong key", 0, 0x32, kProcessed | kAuthFailed, 0x20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
    // SA 0 sends; SA 1 names the same address and SPI, so its key is the
    // receive key the frame is checked under.
    std::vector<NAL_IPSEC_SA> sas(NalGetMaxIpSecSaCount(handle()));
    ASSERT_GE(sas.size(), 2u);
    sas[0] = Sa(0x31, c.mode);
    sas[1] = Sa(c.rx_key, c.mode);
    InstallSas(sas);
    UseContext(kIpSecMode);

    const bool esp = c.mode != 0;
    const std::vector<u8> f = IpSecFrame(Station(), esp, 48);
    WriteBack wb;
    const std::vector<u8> back = RoundTrip(f, wb);
    ASSERT_EQ(back.size(), f.size());
    EXPECT_EQ(wb.word2 & (kProcessed | kAuthFailed | kForeign), c.bits);
    EXPECT_EQ(wb.word0 & (kAh | kEsp), esp ? kEsp : kAh);
    // The integrity value was filled in on the way out.
    const size_t icv = esp ? f.size() - kIcv : 14 + 20 + 12;
    EXPECT_FALSE(std::all_of(back.begin() + icv, back.begin() + icv + kIcv,
                             [](u8 b) { return b == 0; }));
    const size_t data = 14 + 20 + (esp ? 16 : 28);
    const size_t end = esp ? f.size() - kIcv : f.size();
    EXPECT_EQ(std::equal(f.begin() + data, f.begin() + end, back.begin() + data), c.plain);
    // The headers before the integrity value and the payload are as sent.
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + std::min(icv, data), back.begin()));
    EXPECT_EQ(ReaderFlags(_NalDovraGetRxIpSecStatus, wb), c.flags);
  }
}

// A frame no receive SA names (another SPI) comes back unchecked.
TEST_F(SecurityTrafficTest, IpSecFrameOfNoSaIsNotChecked) {
  std::vector<NAL_IPSEC_SA> sas(NalGetMaxIpSecSaCount(handle()));
  sas[0] = Sa(0x31, 2);
  sas[0].Spi = kSpi + 1;
  InstallSas(sas);
  UseContext(kIpSecMode);
  const std::vector<u8> f = IpSecFrame(Station(), true, 32);
  WriteBack wb;
  const std::vector<u8> back = RoundTrip(f, wb);
  ASSERT_EQ(back.size(), f.size());
  EXPECT_EQ(wb.word2 & (kProcessed | kAuthFailed | kForeign), 0u);
  EXPECT_EQ(wb.word0 & (kAh | kEsp), 0u);
  // Sent encrypted under SA 0, not decrypted.
  EXPECT_FALSE(std::equal(f.begin() + 50, f.end() - kIcv, back.begin() + 50));
}

}  // namespace

// The Dovra module's Macshield and IPsec set-up against the model: the
// registers each set-up programs, the receive tables the IPsec pass builds
// (address sharing, removal, full tables, a second pass), the SA counts and
// the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "dovra_i_security.h"
#include "dovra_module_fixture.h"
#include "nalapi_gen.h"
#include "naldebug.h"

namespace {

using dovramodule::DovraModuleTest;
using sim::dovra::IpsecTables;

constexpr u32 kMsTxControl = 0x8A04;
constexpr u32 kMsRxControl = 0x8F04;

class SecurityTest : public DovraModuleTest {
 protected:
  // Opened for traffic: the offload defaults are made at open.
  void Bring(u16 device_id) { StartAndOpen(device_id, NAL_DOVRA_INIT_TXRX); }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  NAL_MACSHIELD_CONFIG Config() {
    NAL_MACSHIELD_CONFIG c;
    std::memcpy(&c, adapter()->AdapterRecord, sizeof(c));
    return c;
  }
  NAL_IPSEC_SA_TABLE& Table() { return adapter()->IpSecSaTable; }
  // Empties the adapter's SA array and puts `count` SAs at its start.
  void SetSas(std::initializer_list<NAL_IPSEC_SA> sas) {
    NAL_IPSEC_SA_TABLE& t = Table();
    ASSERT_NE(t.Sa, nullptr);
    std::memset(t.Sa, 0, NAL_DOVRA_IPSEC_SA_ENTRIES * sizeof(NAL_IPSEC_SA));
    u32 i = 0;
    for (const NAL_IPSEC_SA& sa : sas) t.Sa[i++] = sa;
    t.TransmitEnable = 1;
    t.ReceiveEnable = 1;
    t.ClearTables = 0;
    t.DoNotProgram = 0;
  }
};

NAL_IPSEC_SA Sa(u32 key, u32 address, u32 spi, u32 mode = 2) {
  NAL_IPSEC_SA sa = {};
  for (u32 i = 0; i < 4; i++) sa.Key[i] = key + i;
  sa.Salt = key ^ 0x5A5A;
  sa.IpAddress[0] = address;
  sa.Spi = spi;
  sa.Mode = mode;
  return sa;
}

// ---- Macshield ----

TEST_F(SecurityTest, MacshieldProgramsBothAssociationsAndNeverPrintsAKey) {
  Bring(nalids::dovra::kBBackplane[0]);
  const NAL_MACSHIELD_CONFIG c = Config();
  EXPECT_EQ(c.TxMode, 2u);
  EXPECT_EQ(c.PacketNumberThreshold, 0xFFFFFFu);
  EXPECT_EQ(std::memcmp(c.TxKey, c.RxKey, sizeof(c.TxKey)), 0);
  EXPECT_NE(c.TxKey[0] | c.TxKey[1] | c.TxKey[2] | c.TxKey[3], 0u);

  NalSetDebugPrintMask(0xFFFFFFFF);
  (void)naltest::TakeDebugText();
  regs().Poke(0x8800, 4);
  regs().Poke(kMsRxControl, 0x70);  // bits 4-5 are cleared, bit 6 kept
  ASSERT_EQ(_NalDovraSetupMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);

  EXPECT_EQ(Peek(0x8800), 0u);
  EXPECT_EQ(Peek(0x8D00), 0u);
  EXPECT_EQ(Peek(kMsTxControl), 2u | 0x20 | 0xFFFF00);
  // The channel identifier is the port's address, as the defaults took it.
  EXPECT_EQ(Peek(0x8A08), c.Sci[0]);
  EXPECT_EQ(Peek(0x8A0C), c.Sci[1]);
  EXPECT_EQ(Peek(0x8A10) & 0x18, 0x08u);
  EXPECT_EQ(Peek(0x8A14), 0x01000000u) << "packet number byte-swapped";
  EXPECT_EQ(Peek(kMsRxControl), 0x40u | 2u << 2 | 0x80);
  EXPECT_EQ(Peek(0x8F08), c.Sci[0]);
  EXPECT_EQ(Peek(0x8F0C), c.Sci[1]);
  EXPECT_EQ(Peek(0x8F10), 0x4u);
  EXPECT_EQ(Peek(0x8F14), 1u);
  EXPECT_EQ(Peek(0x8F18), 0x1000000u);
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(Peek(0x8A1C + 4 * i), c.TxKey[i]);
    EXPECT_EQ(Peek(0x8F20 + 4 * i), c.RxKey[i]);
  }

  EXPECT_NE(text.find("Initializing Macshield configuration settings:"), std::string::npos);
  EXPECT_NE(text.find("Macshield transmit control"), std::string::npos) << text;
  EXPECT_NE(text.find("Macshield initialization complete."), std::string::npos);
  for (u32 word : c.TxKey) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08X", word);
    EXPECT_EQ(text.find(hex), std::string::npos) << "a key word was printed";
    std::snprintf(hex, sizeof(hex), "%08x", word);
    EXPECT_EQ(text.find(hex), std::string::npos) << "a key word was printed";
  }
}

TEST_F(SecurityTest, RepeatedMacshieldSetUpsProgramTheSameThreshold) {
  Bring(nalids::dovra::kDBackplane);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(_NalDovraSetupMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(kMsTxControl) >> 8, 0xFFFFu) << i;
  }
  EXPECT_EQ(Config().PacketNumberThreshold, 0xFFFFFFu) << "the record is left as it is";

  // A record that asks for no programming: only the two controls change.
  NAL_MACSHIELD_CONFIG c = Config();
  c.DoNotProgram = 1;
  c.TxMode = 1;
  std::memcpy(adapter()->AdapterRecord, &c, sizeof(c));
  regs().Poke(0x8800, 4);
  ASSERT_EQ(_NalDovraSetupMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8800), 0u);
  EXPECT_EQ(Peek(kMsTxControl) & 3, 2u);
  // Defaults asked: the record is rebuilt before programming.
  ASSERT_EQ(_NalDovraSetupMacshield(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Config().DoNotProgram, 0);
  EXPECT_EQ(Config().TxMode, 2u);
}

// The receive SCI high word carries the record's port identifier above the
// SCI; the SA word's valid bit follows the record.
TEST_F(SecurityTest, MacshieldReceiveWordsFollowTheRecord) {
  Bring(nalids::dovra::kBBackplane[0]);
  NAL_MACSHIELD_CONFIG c = Config();
  c.RxSciHigh = 0x1234;
  c.RxOption = 0;
  c.RxMode = 7;
  std::memcpy(adapter()->AdapterRecord, &c, sizeof(c));
  ASSERT_EQ(_NalDovraSetupMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8F0C), 0x1234u << 16 | c.Sci[1]);
  EXPECT_EQ(Peek(0x8F10), 3u);
}

// The IPsec engines are a physical function's: a virtual function has none.
TEST_F(SecurityTest, AVirtualFunctionHasNoIpsecEngine) {
  Bring(nalids::dovra::kBBackplane[0]);
  regs().Poke(0x8800, 0);
  adapter()->MacType = NAL_DOVRA_VF;
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
  adapter()->MacType = NAL_DOVRAB;
  EXPECT_EQ(Peek(0x8800), 0u);
}

TEST_F(SecurityTest, DovraAHasNeitherEngine) {
  Bring(nalids::dovra::kACopper);
  EXPECT_EQ(_NalDovraSetupMacshield(handle(), TRUE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_NalDovraSetupMacshield(handle(), FALSE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), TRUE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), FALSE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraGetMaxIpSecSaCount(handle()), 0u);
  EXPECT_EQ(NalGetMaxIpSecSaCount(handle()), 0u) << "the slot is empty below DovraB";
}

// ---- IPsec ----

class IpSecTest : public SecurityTest {
 protected:
  void SetUp() override {
    SecurityTest::SetUp();
    Bring(nalids::dovra::kBBackplane[0]);
  }
  IpsecTables Tables() { return port().ipsec_tables(); }
};

TEST_F(IpSecTest, DefaultsAndTheCounts) {
  EXPECT_EQ(NalGetMaxIpSecSaCount(handle()), 1024u);
  ASSERT_NE(Table().Sa, nullptr) << "the default table is made at open";
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 1u);
  NalSetDebugPrintMask(0xFFFFFFFF);
  (void)naltest::TakeDebugText();
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  EXPECT_NE(text.find("Initializing IpSec configuration settings:"), std::string::npos);
  EXPECT_NE(text.find("IpSec initialization complete."), std::string::npos);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%08x", Table().Sa[0].Key[1]);
  EXPECT_EQ(text.find(hex), std::string::npos) << "a key word was printed";
  EXPECT_EQ(Peek(0x8800), 4u);
  EXPECT_EQ(Peek(0x8808), 0x15u);
  EXPECT_EQ(Peek(0x8900) & 1, 1u);
  EXPECT_EQ(Peek(0x8E00) & 1, 1u);
  const IpsecTables t = Tables();
  const NAL_IPSEC_SA& sa = Table().Sa[0];
  EXPECT_EQ(t.tx[0].key[0], sa.Key[0]);
  EXPECT_EQ(t.tx[0].salt, sa.Salt);
  EXPECT_EQ(t.key[0].key[3], sa.Key[3]);
  EXPECT_EQ(t.key[0].mode & 1, 1u);
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8900) & 1, 0u);
  EXPECT_EQ(Peek(0x8E00) & 1, 0u);
  // Each engine follows its own flag.
  for (const auto& [tx, rx] : {std::pair{1, 0}, std::pair{0, 1}}) {
    Table().TransmitEnable = static_cast<u8>(tx);
    Table().ReceiveEnable = static_cast<u8>(rx);
    ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x8900) & 1, static_cast<u32>(tx));
    EXPECT_EQ(Peek(0x8E00) & 1, static_cast<u32>(rx));
  }
}

TEST_F(IpSecTest, SasShareAnAddressAndTheLastRemovalFreesIt) {
  const u32 x = 0x0A000001, y = 0x0A000002;
  SetSas({Sa(0x100, x, 0x11), Sa(0x200, x, 0x22, 1), Sa(0x300, y, 0x33, 0)});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  IpsecTables t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(x));
  EXPECT_EQ(t.address[1][0], __builtin_bswap32(y));
  EXPECT_EQ(t.address[2][0], 0u) << "two SAs of one address take one entry";
  EXPECT_EQ(t.spi[0].spi, __builtin_bswap32(0x11u));
  EXPECT_EQ(t.spi[0].address_index, 0u);
  EXPECT_EQ(t.spi[1].spi, __builtin_bswap32(0x22u));
  EXPECT_EQ(t.spi[1].address_index, 0u);
  EXPECT_EQ(t.spi[2].spi, __builtin_bswap32(0x33u));
  EXPECT_EQ(t.spi[2].address_index, 1u);
  EXPECT_EQ(t.key[0].mode, 0x1u | 0x4 | 0x8);
  EXPECT_EQ(t.key[1].mode, 0x1u | 0x4);
  EXPECT_EQ(t.key[2].mode, 0x1u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 3u);

  // Removing one of the two keeps the address; the SA's own entries go and
  // the caller's record is emptied, still flagged.
  Table().Sa[1].Remove = 1;
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(x));
  EXPECT_EQ(t.spi[1].spi, 0u);
  EXPECT_EQ(t.key[1].key[0], 0u);
  EXPECT_EQ(t.key[1].mode, 0u);
  EXPECT_EQ(t.tx[1].key[0], 0u);
  EXPECT_EQ(t.tx[1].salt, 0u);
  EXPECT_EQ(Table().Sa[1].Key[0] | Table().Sa[1].Salt | Table().Sa[1].Spi, 0u);
  EXPECT_EQ(Table().Sa[1].Remove, 1);
  EXPECT_EQ(t.spi[0].spi, __builtin_bswap32(0x11u)) << "the other SA of the address stays";
  // The removed SA does not end the table: the SA behind it is still seen.
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 3u);

  // Removing the last SA of the address frees the address entry.
  Table().Sa[0].Remove = 1;
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  t = Tables();
  EXPECT_EQ(t.address[0][0], 0u);
  EXPECT_EQ(t.spi[0].spi, 0u);
  EXPECT_EQ(t.address[1][0], __builtin_bswap32(y));
  EXPECT_EQ(t.spi[2].spi, __builtin_bswap32(0x33u));

  // A new address takes the freed entry.
  Table().Sa[3] = Sa(0x400, 0x0A000004, 0x44);
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(0x0A000004u));
  EXPECT_EQ(t.spi[0].spi, __builtin_bswap32(0x44u));
  EXPECT_EQ(t.spi[0].address_index, 0u);
}

// An SA flagged for removal that never got an SPI entry of its own (its
// address is another SA's) takes nothing away: the address stays with the
// SA that uses it, and a new address goes to the next free entry.
TEST_F(IpSecTest, RemovingAnSaWithoutItsOwnSpiEntryKeepsTheSharedAddress) {
  const u32 x = 0x0A000001, y = 0x0A000002;
  NAL_IPSEC_SA never_added = Sa(0x200, x, 0x22);
  never_added.Remove = 1;
  SetSas({Sa(0x100, x, 0x11), never_added});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  IpsecTables t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(x)) << "the first SA still uses the address";
  EXPECT_EQ(t.spi[0].spi, __builtin_bswap32(0x11u));
  EXPECT_EQ(t.spi[0].address_index, 0u);
  EXPECT_EQ(t.key[0].mode & 1, 1u);

  Table().Sa[2] = Sa(0x300, y, 0x33);
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(x));
  EXPECT_EQ(t.address[1][0], __builtin_bswap32(y)) << "the new address takes a free entry";
  EXPECT_EQ(t.spi[1].spi, __builtin_bswap32(0x33u));
  EXPECT_EQ(t.spi[1].address_index, 1u);
}

// The key entry's mode: bit 4 for an IPv6 SA (whose four address words all
// go to the address entry), bits 2 and 3 from the mode word; each SA's bits
// replace those the register held for the one before.
TEST_F(IpSecTest, TheKeyEntryModeFollowsEachSa) {
  NAL_IPSEC_SA v6 = Sa(0x100, 0x20010DB8, 0x11);
  v6.IpAddress[1] = 0x11112222;
  v6.IpAddress[2] = 0x33334444;
  v6.IpAddress[3] = 0x55556666;
  v6.Ipv6 = 1;
  SetSas({v6, Sa(0x200, 0x0A000002, 0x22, 0), Sa(0x300, 0x0A000003, 0x33, 1)});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  const IpsecTables t = Tables();
  for (u32 w = 0; w < 4; w++) EXPECT_EQ(t.address[0][w], __builtin_bswap32(v6.IpAddress[w])) << w;
  EXPECT_EQ(t.key[0].mode, 0x1u | 0x4 | 0x8 | 0x10);
  EXPECT_EQ(t.key[1].mode, 0x1u) << "an IPv4 AH SA after an IPv6 ESP one";
  EXPECT_EQ(t.key[2].mode, 0x1u | 0x4);
  EXPECT_EQ(t.key[1].salt, Table().Sa[1].Salt);
}

// The clear flag empties all four tables, every entry of them, before the
// pass; the key entries are left invalid.
TEST_F(IpSecTest, TheClearFlagEmptiesEveryTable) {
  // An SA programmed first leaves the key-mode register valid.
  SetSas({Sa(0x100, 0x0A000001, 0x11)});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  IpsecTables full;
  for (u32 i = 0; i < IpsecTables::kAddresses; i++) full.address[i] = {1 + i, 2, 3, 4};
  for (u32 i = 0; i < IpsecTables::kSas; i++) {
    full.spi[i] = {0x1000 + i, i % IpsecTables::kAddresses};
    full.key[i] = {{5, 6, 7, 8}, 9, 0x1D};
    full.tx[i] = {10, {11, 12, 13, 14}};
  }
  port().SetIpsecTables(full);
  SetSas({});
  Table().ClearTables = 1;
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  const IpsecTables t = Tables();
  for (u32 i = 0; i < IpsecTables::kAddresses; i++) {
    ASSERT_EQ(t.address[i], (std::array<u32, 4>{})) << "address " << i;
  }
  for (u32 i = 0; i < IpsecTables::kSas; i++) {
    ASSERT_EQ(t.spi[i].spi, 0u) << "SPI " << i;
    ASSERT_EQ(t.key[i].key, (std::array<u32, 4>{})) << "key " << i;
    ASSERT_EQ(t.key[i].salt, 0u) << "key " << i;
    ASSERT_EQ(t.key[i].mode & 1, 0u) << "key " << i;
    ASSERT_EQ(t.tx[i].key, (std::array<u32, 4>{})) << "transmit SA " << i;
    ASSERT_EQ(t.tx[i].salt, 0u) << "transmit SA " << i;
  }
}

// A second pass over another table, without clearing, leaves the entries the
// first pass programmed alone.
TEST_F(IpSecTest, ASecondPassWithoutClearingKeepsTheFirstPassesAddresses) {
  SetSas({Sa(0x100, 0x0A000001, 0x11)});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  SetSas({Sa(0x200, 0x0A000002, 0x22)});
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  IpsecTables t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(0x0A000001u));
  EXPECT_EQ(t.address[1][0], __builtin_bswap32(0x0A000002u));
  EXPECT_EQ(t.spi[0].address_index, 0u);
  EXPECT_EQ(t.spi[1].address_index, 1u);
  EXPECT_EQ(t.spi[1].spi, __builtin_bswap32(0x22u));

  // With the clear flag the tables start empty.
  Table().ClearTables = 1;
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  t = Tables();
  EXPECT_EQ(t.address[0][0], __builtin_bswap32(0x0A000002u));
  EXPECT_EQ(t.address[1][0], 0u);
  EXPECT_EQ(t.spi[1].spi, 0u);
}

TEST_F(IpSecTest, FullTablesAreRefusedAndWriteNothing) {
  IpsecTables full;
  for (u32 i = 0; i < IpsecTables::kAddresses; i++) full.address[i][0] = 0xC0000000 + i;
  port().SetIpsecTables(full);
  SetSas({Sa(0x100, 0x0A000001, 0x11)});
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_NOT_ENOUGH_SPACE);
  IpsecTables t = Tables();
  EXPECT_EQ(t.spi[0].spi, 0u) << "no SPI entry without an address";
  EXPECT_EQ(t.key[0].mode, 0u);

  // Every SPI entry in use by another address.
  full = {};
  full.address[0][0] = __builtin_bswap32(0x0A000001u);
  for (u32 i = 0; i < IpsecTables::kSas; i++) full.spi[i] = {0x1000 + i, 5};
  port().SetIpsecTables(full);
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_NOT_ENOUGH_SPACE);
  t = Tables();
  EXPECT_EQ(t.key[0].mode, 0u);
}

TEST_F(IpSecTest, RefusalsAndTheNoProgrammingFlag) {
  // Not programming: only the three controls are written.
  Table().DoNotProgram = 1;
  regs().Poke(0x8900, 0);
  ASSERT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8800), 4u);
  EXPECT_EQ(Peek(0x8900), 0u);
  EXPECT_EQ(Tables().tx[0].key[0], 0u);

  // No SA array: refused, nothing touched.
  NAL_IPSEC_SA* sa = Table().Sa;
  Table().Sa = nullptr;
  Table().DoNotProgram = 0;
  EXPECT_EQ(_NalDovraSetupIpSec(handle(), FALSE, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
  Table().Sa = sa;

  // The used count: SAs before the first with key and salt zero.
  SetSas({Sa(1, 1, 1), Sa(2, 2, 2)});
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 2u);
  Table().Sa[0].Key[0] = Table().Sa[0].Key[1] = Table().Sa[0].Key[2] = Table().Sa[0].Key[3] = 0;
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 2u) << "a salt alone keeps the SA";
  Table().Sa[0].Salt = 0;
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
}

}  // namespace

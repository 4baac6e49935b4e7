// The Ambri module's Macshield and IPsec set-up against the model: the
// defaults kept at open, the engines' registers after an offload-mode
// switch, frames through the engines in MAC loopback, the SA table's
// programming and deletion, and the SA counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ambri_rings_fixture.h"
#include "nalapi_gen.h"
#include "nalos.h"
#include "sim/models/ambri_security.h"

namespace {

using ambrimodule::DeviceIdOf;
using ambrimodule::Group;
using ambrirings::AmbriRingsTest;
namespace amb = sim::ambri;

constexpr u32 kMacshield = 0x4000;
constexpr u32 kIpSec = 0x8000;

// The groups with a Macshield engine; AmbriZ also has IPsec.
constexpr Group kMacshieldGroups[] = {{"AmbriQ", ambr_AmbriQ, 52},
                                      {"AmbriR", ambr_AmbriR, 53},
                                      {"AmbriS", ambr_AmbriS, 54},
                                      {"AmbriZ", ambr_AmbriZ, 62}};

// Opened for traffic (the feature defaults are set at such an open), rings
// up.
class SecurityTest : public AmbriRingsTest {
 protected:
  void BringForTraffic(ambr_mac_type type) {
    StartAndOpen(DeviceIdOf(type), NAL_AMBRI_INIT_TXRX);
    ASSERT_EQ(NalAllocateTransmitResources(handle(), 0xFFFFFFFF, 0), NAL_SUCCESS);
    ASSERT_EQ(NalAllocateReceiveResources(handle(), 0xFFFFFFFF, 0), NAL_SUCCESS);
    SetUpRings();
  }
};

class MacshieldTest : public SecurityTest, public testing::WithParamInterface<Group> {
 protected:
  NAL_MACSHIELD_CONFIG Config() {
    NAL_MACSHIELD_CONFIG c;
    EXPECT_EQ(NalGetAdapterRecord(handle(), reinterpret_cast<u8*>(&c)), NAL_SUCCESS);
    return c;
  }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void MacAddressWords(u32* low, u32* high) {
    u8 mac[6] = {};
    ASSERT_EQ(NalReadAdapterMacAddress(handle(), mac), NAL_SUCCESS);
    *low = mac[0] | mac[1] << 8 | mac[2] << 16 | static_cast<u32>(mac[3]) << 24;
    *high = mac[4] | mac[5] << 8;
  }
};

TEST_P(MacshieldTest, DefaultsAtOpen) {
  BringForTraffic(GetParam().type);
  ASSERT_EQ(adapter()->MacType, GetParam().nal);
  EXPECT_TRUE(NalIsOffloadModeSupported(handle(), kMacshield));
  const NAL_MACSHIELD_CONFIG c = Config();
  EXPECT_EQ(c.TxMode, 2u);
  EXPECT_EQ(c.RxValidationMode, 2u);
  EXPECT_EQ(c.PacketNumberThreshold, 0xFFFFFFu);
  EXPECT_EQ(c.TxOption, 1u);
  EXPECT_EQ(c.RxOption, 1u);
  EXPECT_EQ(c.RxMode, 0u);
  EXPECT_EQ(c.TxWord[0], 1u);
  EXPECT_EQ(c.TxWord[1], 1u);
  EXPECT_EQ(c.AddSci, 1);
  EXPECT_EQ(c.RxOption1, 0);
  EXPECT_EQ(c.RxOption2, 1);
  EXPECT_EQ(c.DoNotProgram, 0);
  EXPECT_EQ(std::memcmp(c.TxKey, c.RxKey, sizeof(c.TxKey)), 0) << "one key for both directions";
  EXPECT_NE(c.TxKey[0] | c.TxKey[1] | c.TxKey[2] | c.TxKey[3], 0u);
  u32 low = 0, high = 0;
  MacAddressWords(&low, &high);
  EXPECT_EQ(c.Sci[0], low);
  EXPECT_EQ(c.Sci[1], high);

  // The SA counts and the default SA table: IPsec on AmbriZ only.
  const bool ipsec = GetParam().nal == 62;
  EXPECT_EQ(NalGetMaxIpSecSaCount(handle()), ipsec ? 256u : 0u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
  EXPECT_EQ(NalIsOffloadModeSupported(handle(), kIpSec), ipsec ? TRUE : FALSE);
  if (ipsec) {
    const NAL_IPSEC_SA_TABLE& table = adapter()->IpSecSaTable;
    ASSERT_NE(table.Sa, nullptr);
    EXPECT_EQ(table.SaCount, 1u);
    EXPECT_NE(table.Sa[0].Key[0] | table.Sa[0].Key[1] | table.Sa[0].Key[2] | table.Sa[0].Key[3],
              0u);
  }
}

TEST_P(MacshieldTest, EnableProgramsTheEnginesAndFramesComeBackProcessed) {
  BringForTraffic(GetParam().type);
  UseDescriptorType(1);
  MacLoopback();
  adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  ASSERT_EQ(NalSetOffloadMode(handle(), kMacshield), NAL_SUCCESS);

  const NAL_MACSHIELD_CONFIG c = Config();
  const u32 tx_control = 2 | 0x20 | 0xFFFF00 | (GetParam().nal == 52 ? 0x80 : 0);
  EXPECT_EQ(Peek(amb::kMsTxControl), tx_control);
  u32 low = 0, high = 0;
  MacAddressWords(&low, &high);
  EXPECT_EQ(Peek(amb::kMsTxSciLow), low);
  EXPECT_EQ(Peek(amb::kMsTxSciHigh), high);
  EXPECT_EQ(Peek(amb::kMsRxSciLow), low);
  EXPECT_EQ(Peek(amb::kMsRxSciHigh), high);
  EXPECT_EQ(Peek(0xB010) & 0x1C, 0x8u);
  EXPECT_EQ(Peek(0xB018), 0x01000000u) << "written byte-swapped";
  EXPECT_EQ(Peek(amb::kMsRxControl), 0x30u | 2 << 2 | 0x80);
  EXPECT_EQ(Peek(0xB310), 0x4u);
  EXPECT_EQ(Peek(0xB314), 1u);
  EXPECT_EQ(Peek(0xB330), 0x01000000u);
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(Peek(amb::kMsTxKey + 4 * i), c.TxKey[i]);
    EXPECT_EQ(Peek(amb::kMsRxKey + 4 * i), c.RxKey[i]);
  }

  // Protected on the way out, checked and unwrapped on the way in.
  const std::vector<u8> f = Frame(300, 7);
  u32 flags = 0;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(&flags), f);
  EXPECT_EQ(flags & 0x7000, 0x1000u);

  // A receive engine that reports nothing: the frame still comes back
  // whole, unflagged.
  model().faults().Set("security.drop_status");
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(&flags), f);
  EXPECT_EQ(flags & 0x7000, 0u);
  model().faults().Clear("security.drop_status");

  // Disabling touches only the two enable fields; the keys stay.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Peek(amb::kMsTxControl), tx_control & ~0x3u);
  EXPECT_EQ(Peek(amb::kMsRxControl), 0x30u | 0x80);
  EXPECT_EQ(Peek(amb::kMsTxKey), c.TxKey[0]);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(&flags), f);
  EXPECT_EQ(flags & 0x7000, 0u) << "nothing protected, nothing processed";
}

// Every set-up programs the threshold the record holds; the record is left
// as it was.
TEST_P(MacshieldTest, RepeatedSetUpKeepsTheThreshold) {
  BringForTraffic(GetParam().type);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(amb::kMsTxControl) & 0xFFFFFF00, 0xFFFF00u) << i;
  }
  EXPECT_EQ(Config().PacketNumberThreshold, 0xFFFFFFu);
  // A record that says not to program leaves the registers alone.
  NAL_MACSHIELD_CONFIG c = Config();
  c.DoNotProgram = 1;
  c.TxMode = 1;
  ASSERT_EQ(NalSetAdapterRecord(handle(), reinterpret_cast<u8*>(&c)), NAL_SUCCESS);
  ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(amb::kMsTxControl) & 3, 2u);
  // Set defaults asked: the record is rebuilt first.
  ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Config().DoNotProgram, 0);
  EXPECT_EQ(Config().TxMode, 2u);
}

INSTANTIATE_TEST_SUITE_P(Groups, MacshieldTest, testing::ValuesIn(kMacshieldGroups),
                         ambrimodule::GroupName);

// The default key of both directions is a setting.
TEST_F(SecurityTest, MacshieldTestKeyIsASetting) {
  setenv("DIAG_MACSHIELD_TEST_KEY", "00112233445566778899AABBCCDDEEFF", 1);
  BringForTraffic(ambr_AmbriZ);
  NAL_MACSHIELD_CONFIG c;
  ASSERT_EQ(NalGetAdapterRecord(handle(), reinterpret_cast<u8*>(&c)), NAL_SUCCESS);
  const u32 expected[4] = {0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF};
  EXPECT_EQ(std::memcmp(c.TxKey, expected, 16), 0);
  EXPECT_EQ(std::memcmp(c.RxKey, expected, 16), 0);
  // A malformed value keeps the built-in key.
  setenv("DIAG_MACSHIELD_TEST_KEY", "0011zz", 1);
  ASSERT_EQ(_NalAmbriSetDefaultMacshieldConfig(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetAdapterRecord(handle(), reinterpret_cast<u8*>(&c)), NAL_SUCCESS);
  EXPECT_NE(std::memcmp(c.TxKey, expected, 16), 0);
  unsetenv("DIAG_MACSHIELD_TEST_KEY");
}

// ---- IPsec (AmbriZ) ----

class IpSecTest : public AmbriRingsTest {
 protected:
  void SetUp() override {
    AmbriRingsTest::SetUp();
    Bring(ambr_AmbriZ);
    adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  }
  static NAL_IPSEC_SA Sa(u32 i, u32 mode = 0) {
    NAL_IPSEC_SA sa = {};
    for (u32 k = 0; k < 4; k++) sa.Key[k] = 0x10203040u * (i + 1) + k;
    sa.Salt = 0x500 + i;
    sa.IpAddress[3] = 0x0A000001 + i;
    sa.Spi = 0x100 + i;
    sa.Mode = mode;
    return sa;
  }
  // Installs the rows (the rest zero) with both enables and the clear bit.
  void Install(const std::vector<NAL_IPSEC_SA>& rows, u8 clear = 1) {
    std::vector<NAL_IPSEC_SA> all(256);
    std::copy(rows.begin(), rows.end(), all.begin());
    NAL_IPSEC_SA_TABLE table = {};
    table.Sa = all.data();
    table.SaCount = static_cast<u16>(rows.size());
    table.TransmitEnable = 1;
    table.ReceiveEnable = 1;
    table.ClearTables = clear;
    ASSERT_EQ(NalSetIpSecSaTable(handle(), &table), NAL_SUCCESS);
  }
  amb::SecurityPart& engine() { return model().security(); }
  // Transmit SA i as the registers show it.
  std::vector<u32> TxSa(u32 i) {
    NalWriteMacRegister32(handle(), amb::kIpsTxIndex, i);
    std::vector<u32> v;
    for (u32 k = 0; k < 4; k++) v.push_back(Reg(amb::kIpsTxKey + 4 * k));
    v.push_back(Reg(amb::kIpsTxSalt));
    return v;
  }
};

TEST_F(IpSecTest, EnablingProgramsBothTables) {
  Install({Sa(0, 0), Sa(1, 1), Sa(2, 2)});
  ASSERT_EQ(NalSetOffloadMode(handle(), kIpSec), NAL_SUCCESS);
  EXPECT_EQ(Reg(amb::kIpsControl) & 3, 3u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 3u);
  const auto table = engine().receive_table();
  ASSERT_EQ(table.size(), 3u);
  for (u32 i = 0; i < 3; i++) {
    const NAL_IPSEC_SA sa = Sa(i, i);
    SCOPED_TRACE(i);
    EXPECT_TRUE(table[i].valid);
    EXPECT_EQ(table[i].salt, sa.Salt);
    EXPECT_EQ(table[i].spi, __builtin_bswap32(sa.Spi));
    EXPECT_EQ(table[i].address[3], __builtin_bswap32(sa.IpAddress[3]));
    EXPECT_EQ(std::memcmp(table[i].key.data(), sa.Key, 16), 0);
    EXPECT_EQ(table[i].flags, i == 0 ? 0u : i == 1 ? 0x4u : 0xCu) << "ESP, encrypted";
    const std::vector<u32> tx = TxSa(i);
    EXPECT_EQ(std::memcmp(tx.data(), sa.Key, 16), 0);
    EXPECT_EQ(tx[4], sa.Salt);
  }
  // Switching off clears only the two enables.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Reg(amb::kIpsControl) & 3, 0u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 3u);
  // IPsec with Macshield is refused; the engines stay off.
  EXPECT_EQ(NalSetOffloadMode(handle(), kIpSec | kMacshield), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(Reg(amb::kIpsControl) & 3, 0u);
}

// A table whose first SA has no key programs nothing, but the engines are on.
TEST_F(IpSecTest, FirstSaWithoutKeyProgramsNothing) {
  NAL_IPSEC_SA first = Sa(0);
  std::memset(first.Key, 0, sizeof(first.Key));
  Install({first, Sa(1)});
  ASSERT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(amb::kIpsControl) & 3, 3u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
  // Not programmed at all when the table says so.
  adapter()->IpSecSaTable.Sa[0] = Sa(0);
  adapter()->IpSecSaTable.DoNotProgram = 1;
  ASSERT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
}

// Deleting SA 1: its key and salt in the adapter's table become 0, transmit
// SA 1 holds zeros, and the receive entry that held SA 1's salt and key is
// invalidated.
TEST_F(IpSecTest, DeletingAnSaInvalidatesItsReceiveEntry) {
  Install({Sa(0), Sa(1), Sa(2)});
  ASSERT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  NAL_IPSEC_SA_TABLE& table = adapter()->IpSecSaTable;
  table.ClearTables = 0;
  table.Sa[1].Remove = 1;
  ASSERT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(table.Sa[1].Key[0] | table.Sa[1].Key[1] | table.Sa[1].Key[2] | table.Sa[1].Key[3], 0u);
  EXPECT_EQ(table.Sa[1].Salt, 0u);
  EXPECT_EQ(TxSa(1), std::vector<u32>(5, 0u));
  const auto rx = engine().receive_table();
  ASSERT_EQ(rx.size(), 5u) << "SAs 0 and 2 again";
  EXPECT_TRUE(rx[0].valid);
  EXPECT_FALSE(rx[1].valid);
  EXPECT_TRUE(rx[2].valid);
  EXPECT_EQ(rx[3].salt, Sa(0).Salt);
  EXPECT_EQ(rx[4].salt, Sa(2).Salt);
  // A later programming stops at the deleted, now keyless, SA.
  table.Sa[1].Remove = 0;
  ASSERT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 6u);
}

// An SA to delete whose receive entry is not there: 1, and the SAs after it
// are not programmed.
TEST_F(IpSecTest, DeletingAnUnknownSaFails) {
  NAL_IPSEC_SA gone = Sa(1);
  gone.Remove = 1;
  Install({Sa(0), gone, Sa(2)});
  EXPECT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), 1u);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 1u);
}

// The receive table's busy bit is waited for a bounded time.
TEST_F(IpSecTest, ReceiveTableThatStaysBusyTimesOut) {
  Install({Sa(0)});
  model().faults().Set("security.sa_table_busy_forever");
  EXPECT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalGetUsedIpSecSaCount(handle()), 0u);
}

// IPsec is AmbriZ's alone: enabling elsewhere is refused, disabling is not.
TEST_F(AmbriRingsTest, IpSecOnOtherModelsIsRefused) {
  Bring(ambr_AmbriQ);
  EXPECT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_NalAmbriConfigureIpSec(handle(), FALSE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(NalGetMaxIpSecSaCount(handle()), 0u);
}

// The models above AmbriZ answer 256 SAs, though nothing programs them.
TEST_F(AmbriRingsTest, LaterModelsAnswer256Sas) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  EXPECT_EQ(NalGetMaxIpSecSaCount(handle()), 256u);
}

}  // namespace

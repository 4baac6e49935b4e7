// The Elvo test set on the simulated adapter: what the installer's slots do
// (with and without traffic access), the supported list of each PHY type,
// the node bookkeeping, and the EEPROM test on a healthy image and on each
// fault it exists to find.
#include <string>
#include <vector>

#include "elvo_d_fixture.h"
#include "zaroengine.h"

namespace elvodiag {
namespace elvo_d_test {
namespace {

TEST_F(ElvoDiagTest, SupportedListPerPhyType) {
  const struct {
    u32 phy_type;
    std::vector<u32> ids;
  } cases[] = {
      {4, {6, 17, 1, 12}}, {8, {6, 17, 1, 12}}, {9, {6, 17, 1, 12}},
      {1, {8, 1, 12}},     {2, {1, 12}},        {5, {1, 12}},
  };
  for (const auto& c : cases) {
    OpenBoard(c.phy_type);
    EXPECT_EQ(Offered(), c.ids) << "PHY type " << c.phy_type;
    // A list that does not fit: the ids that fit, the full count.
    u32 ids[1] = {};
    u32 count = 1;
    EXPECT_EQ(_ZaroElvoGetSupportedTests(node(), &count, ids), NAL_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, c.ids.size());
    EXPECT_EQ(ids[0], c.ids[0]);
    CloseMachine();
  }
}

// The slots the installer fills, by what they do on the model.
TEST_F(ElvoDiagTest, InstallerSlotsWithAndWithoutTrafficAccess) {
  for (const u32 flags : {kAgentFlags, kAgentFlags & ~kTxRx}) {
    OpenBoard(4, nlohmann::json::object(), flags);
    ZARO_FAMILY_TESTS& t = slots();
    const bool txrx = (flags & kTxRx) != 0;
    EXPECT_EQ(t.ZaroFuncTestPhyLoopback != nullptr, txrx);
    // The open hook set the media class: PHY loopback offered on type 4.
    EXPECT_EQ(node()->LoopbackMode, txrx ? ZARO_ELVO_MEDIA_CLASS_PHY : 0u);
    EXPECT_NE(node()->AdapterStatisticsBuffer, nullptr);
    // The EEPROM slot checks the image.
    ASSERT_NE(t.ZaroFuncTestEeprom, nullptr);
    EXPECT_EQ(t.ZaroFuncTestEeprom(node()), NAL_SUCCESS);
    model().faults().Set("eeprom.bad_signature", 4);
    EXPECT_EQ(t.ZaroFuncTestEeprom(node()), ZARO_ELVO_EEPROM_TEST_FAILED);
    model().faults().Clear("eeprom.bad_signature");
    // The byte-count slots read the module's statistics block.
    NalElvoRecord(handle())->Statistics[ZARO_ELVO_STAT_TX_BYTES] = 1234;
    NalElvoRecord(handle())->Statistics[ZARO_ELVO_STAT_RX_BYTES] = 567;
    u64 bytes = 0;
    ASSERT_NE(t.ZaroFuncGetTransmittedByteCount, nullptr);
    EXPECT_EQ(t.ZaroFuncGetTransmittedByteCount(node(), &bytes), NAL_SUCCESS);
    EXPECT_EQ(bytes, 1234u);
    EXPECT_EQ(t.ZaroFuncGetReceivedByteCount(node(), &bytes), NAL_SUCCESS);
    EXPECT_EQ(bytes, 567u);
    // The external loopback slot refuses a run of no frames.
    ZARO_TXRX_PARAMETERS none = {};
    ZARO_EVENT stop = 0;
    ASSERT_NE(t.ZaroFuncTestExternalLoopback, nullptr);
    EXPECT_EQ(t.ZaroFuncTestExternalLoopback(node(), &none, nullptr, &stop), 1u);
    EXPECT_EQ(t.ZaroFuncTestExternalLoopback(node(), nullptr, nullptr, &stop), 1u);
    // The supported-list slot answers for the board.
    ASSERT_NE(t.ZaroFuncGetSupportedTests, nullptr);
    CloseMachine();
  }
}

TEST_F(ElvoDiagTest, MediaClassWithoutPhyLoopback) {
  OpenBoard(2);
  EXPECT_EQ(node()->LoopbackMode, ZARO_ELVO_MEDIA_CLASS_OTHER);
  EXPECT_EQ(_ZaroElvoAllocateStatisticsBuffer(nullptr), 1u);
}

// The EEPROM test through the dispatcher: a healthy image passes; a damaged
// word fails the checksum; a wrong signature in any section fails the
// signature pass after the checksum passed.
TEST_F(ElvoDiagTest, EepromTestOnHealthyAndFaultyImages) {
  OpenBoard(4);
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
  model().faults().Set("eeprom.damaged_word");
  EXPECT_EQ(Perform(1), ZARO_ELVO_EEPROM_TEST_FAILED);
  model().faults().Clear("eeprom.damaged_word");
  for (u64 section = 1; section <= 5; section++) {
    model().faults().Set("eeprom.bad_signature", section);
    // Section 2's signature is one of the words its checksum covers.
    if (section != 2) {
      EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS) << section;
    }
    EXPECT_EQ(Perform(1), ZARO_ELVO_EEPROM_TEST_FAILED) << section;
  }
  model().faults().Clear("eeprom.bad_signature");
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
}

}  // namespace
}  // namespace elvo_d_test
}  // namespace elvodiag

// The Bexo test set on the simulated adapter: the supported lists with short
// buffers, the media class, the installer's slots run against the model
// (register self-test, interrupt, EEPROM, modem, security engine, counters),
// each passing on a healthy board and failing on its fault, and the IPsec
// record reading on small tables of our own.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bexo_d_fixture.h"
#include "zaroengine.h"

namespace bexodiag {
namespace bexo_d_test {
namespace {

using bexofamily::kBoards;

class BexoDiag : public BexoDiagTest {};

TEST_F(BexoDiag, SupportedListsWithShortBuffers) {
  struct Case {
    const char* name;
    nlohmann::json params;
    u32 count;
  };
  const Case cases[] = {
      {"plain", nlohmann::json::object(), 10},
      {"flash", {{"flash_size", 0x10000u}}, 11},
      {"cable", {{"phy_id", nalids::bexo::kCablePhyIdF}, {"phy_override", true}}, 11},
      {"both", {{"phy_id", nalids::bexo::kCablePhyId10}, {"phy_override", true}, {"flash_size", 0x10000u}}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDefault(c.params);
    u32 ids[12] = {};
    u32 count = 4;
    ASSERT_EQ(_ZaroBexoGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(std::vector<u32>(ids, ids + 5), (std::vector<u32>{1, 3, 4, 12, 0}));
    count = 12;
    ASSERT_EQ(_ZaroBexoGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    std::vector<u32> all(ids, ids + count);
    EXPECT_EQ(std::count(all.begin(), all.end(), 63u), c.params.contains("flash_size") ? 1 : 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), 13u), c.params.contains("phy_id") ? 1 : 0);
    CloseMachine();
  }
}

TEST_F(BexoDiag, MediaClassByPhy) {
  struct Case {
    const bexofamily::Board& board;
    u32 media;
  };
  for (const Case c : {Case{kBoards[0], 2}, Case{kBoards[2], 1}, Case{kBoards[3], 3}}) {
    SCOPED_TRACE(c.board.name);
    OpenBoard(c.board);
    EXPECT_EQ(node()->LoopbackMode, c.media);
    CloseMachine();
  }
}

TEST_F(BexoDiag, RegisterSelfTestAndItsFaults) {
  struct Case {
    const char* name;
    u8 revision;
    const char* fault;
    ZARO_STATUS status;
  };
  const Case cases[] = {
      {"healthy", 8, nullptr, NAL_SUCCESS},
      {"result", 8, "port.self_test_fails", ZARO_BEXO_REGISTER_TEST_FAILED},
      {"signature", 9, "port.zero_signature", ZARO_BEXO_REGISTER_TEST_FAILED},
      // Below revision 8 the self-test does not run.
      {"old", 5, "port.self_test_fails", NAL_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDefault({{"revision", c.revision}});
    if (c.fault != nullptr) model().faults().Set(c.fault);
    EXPECT_EQ(Perform(3), c.status);
    EXPECT_FALSE(NalBexoRecord(handle())->AdapterStarted);
    CloseMachine();
  }
}

TEST_F(BexoDiag, InterruptEepromAndModemTests) {
  struct Case {
    u32 id;
    nlohmann::json params;
    const char* fault;
    ZARO_STATUS status;
  };
  const Case cases[] = {
      {4, nlohmann::json::object(), nullptr, NAL_SUCCESS},
      {4, nlohmann::json::object(), "scb.software_interrupt_silent", ZARO_BEXO_INTERRUPT_TEST_FAILED},
      {1, nlohmann::json::object(), nullptr, NAL_SUCCESS},
      {1, {{"eeprom_words", 256u}}, nullptr, NAL_SUCCESS},
      {1, nlohmann::json::object(), "eeprom.damaged_word", ZARO_EEPROM_TEST_FAILED},
      {15, {{"modem", true}}, nullptr, NAL_SUCCESS},
      {15, nlohmann::json::object(), nullptr, ZARO_BEXO_NO_MODEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << (c.fault ? c.fault : ""));
    OpenDefault(c.params);
    if (c.fault != nullptr) model().faults().Set(c.fault);
    EXPECT_EQ(Perform(c.id), c.status);
    CloseMachine();
  }
}

TEST_F(BexoDiag, InterruptPropagationIsNotSeenOnThisPlatform) {
  OpenDefault();
  EXPECT_FALSE(_ZaroBexoTestInterruptPropagation(node()));
}

TEST_F(BexoDiag, SecurityEngineType) {
  struct Case {
    u32 security_type;
    bool kind1;
    bool kind3;
  };
  for (const Case c : {Case{0, false, false}, Case{4, true, false}, Case{6, false, true}}) {
    OpenDefault({{"security_type", c.security_type}});
    EXPECT_EQ(ZaroCheckPhyStatus(node(), 1) == TRUE, c.kind1) << c.security_type;
    EXPECT_EQ(ZaroCheckPhyStatus(node(), 3) == TRUE, c.kind3) << c.security_type;
    EXPECT_FALSE(ZaroCheckPhyStatus(node(), 2));
    CloseMachine();
  }
}

TEST_F(BexoDiag, DefaultSettingsCountersAndReceiveStatistics) {
  OpenDefault();
  NAL_LINK_SETTINGS s = {};
  ASSERT_EQ(node()->FamilyTests.ZaroFuncGetDefaultLinkSettings(node(), &s), NAL_SUCCESS);
  EXPECT_EQ(s.AutoNegEnabled, 1);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 1u);

  ASSERT_EQ(ZaroTestMacLoopback(node(), ShortRun(30), nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  // The loopback stopped the adapter; the counters are what it left.
  NAL_BEXO_ADAPTER* record = NalBexoRecord(handle());
  u64 tx = 0, rx = 0;
  ASSERT_EQ(node()->FamilyTests.ZaroFuncGetTransmittedByteCount(node(), &tx), NAL_SUCCESS);
  ASSERT_EQ(node()->FamilyTests.ZaroFuncGetReceivedByteCount(node(), &rx), NAL_SUCCESS);
  EXPECT_EQ(tx, record->Statistics.TransmittedBytes);
  EXPECT_EQ(rx, record->Statistics.ReceivedBytes);
  EXPECT_GT(rx, 0u);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);

  record->Statistics.Counters[0] = 17;
  ASSERT_EQ(node()->FamilyTests.ZaroFuncCountTransmittedPacket(node(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 17u);

  record->Statistics.Counters[9] = 5;
  record->Statistics.Counters[10] = 6;
  record->Statistics.Counters[13] = 7;
  u64 three[3] = {};
  ASSERT_EQ(ZaroGetStatisticsSummary(node(), three), NAL_SUCCESS);
  EXPECT_EQ(three[0], 5u);
  EXPECT_EQ(three[1], 6u);
  EXPECT_EQ(three[2], 7u);
}

TEST_F(BexoDiag, CableSlotsStayEmptyWhileTheirRoutinesAreNotBuilt) {
  for (const u32 phy : {nalids::bexo::kCablePhyIdF, nalids::bexo::kCablePhyId10, nalids::bexo::kPlainPhyId}) {
    OpenDefault({{"phy_id", phy}, {"phy_override", true}});
    const bool cable = phy != nalids::bexo::kPlainPhyId;
    EXPECT_EQ(node()->FamilyTests.ZaroFuncGetCableQuality != nullptr,
              cable && _ZaroOrlaGetCableQuality != nullptr);
    EXPECT_EQ(node()->FamilyTests.ZaroFuncTestTdr != nullptr, cable && _ZaroOrlaTdrTest != nullptr);
    CloseMachine();
  }
}

// ---- IPsec records ----

namespace ipsec {

void U16(std::vector<u8>& t, u32 v) {
  t.push_back(static_cast<u8>(v));
  t.push_back(static_cast<u8>(v >> 8));
}
void Block(std::vector<u8>& t, u32 length, u8 fill) {
  U16(t, length);
  t.insert(t.end(), length, fill);
}
// One record: description, test type, key, (offset), second block, frame.
std::vector<u8> Record(const std::string& text, u32 type, u32 key, u32 offset, u32 block,
                       u32 frame) {
  std::vector<u8> t;
  U16(t, static_cast<u32>(text.size()));
  t.insert(t.end(), text.begin(), text.end());
  U16(t, type);
  Block(t, key, 0x11);
  if (type <= 1) U16(t, offset);
  Block(t, block, 0x22);
  Block(t, frame, 0x33);
  return t;
}

}  // namespace ipsec

TEST(BexoIpSecRecords, BoundsOfEachLengthAndTheDescription) {
  struct Case {
    const char* name;
    std::vector<u8> record;
    ZARO_STATUS status;
  };
  const std::string longest(81, 'd');
  const Case cases[] = {
      {"encryption", ipsec::Record("DES", 0, 8, 20, 16, 106), NAL_SUCCESS},
      {"authentication", ipsec::Record("SHA-1", 2, 128, 0, 32, 1), NAL_SUCCESS},
      {"longest text", ipsec::Record(longest, 3, 1, 0, 1, 60), NAL_SUCCESS},
      {"text too long", ipsec::Record(longest + "x", 3, 1, 0, 1, 60), 1},
      {"empty text", ipsec::Record("", 3, 1, 0, 1, 60), 1},
      {"key 0", ipsec::Record("k", 2, 0, 0, 1, 60), 1},
      {"key 129", ipsec::Record("k", 2, 129, 0, 1, 60), 1},
      {"block 33", ipsec::Record("b", 2, 8, 0, 33, 60), 1},
      {"frame 107", ipsec::Record("f", 2, 8, 0, 8, 107), 1},
      {"offset past the frame", ipsec::Record("o", 1, 8, 60, 8, 60), 1},
      {"type 4", ipsec::Record("t", 4, 8, 0, 8, 60), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> table;
    ipsec::U16(table, 0);
    ipsec::U16(table, 1);
    table.insert(table.end(), c.record.begin(), c.record.end());
    u16 type = 9, records = 0;
    ASSERT_EQ(_ZaroBexoReadIpSecHeader(table.data(), static_cast<u32>(table.size()), &type, &records),
              NAL_SUCCESS);
    EXPECT_EQ(records, 1);
    u32 offset = 4;
    ZARO_BEXO_IPSEC_RECORD r = {};
    EXPECT_EQ(_ZaroBexoReadIpSecTestRecord(table.data(), static_cast<u32>(table.size()), &offset, &r),
              c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(offset, table.size());
      EXPECT_EQ(std::strlen(r.Description), c.record[0] | c.record[1] << 8);
      EXPECT_EQ(r.Frame[0], 0x33);
    } else {
      EXPECT_EQ(offset, 4u);
    }
    // Every record cut short is refused.
    for (u32 cut = 4; cut < table.size(); cut++) {
      u32 at = 4;
      ZARO_BEXO_IPSEC_RECORD part = {};
      EXPECT_EQ(_ZaroBexoReadIpSecTestRecord(table.data(), cut, &at, &part), 1u) << cut;
    }
  }
  u16 a = 0, b = 0;
  const u8 two[2] = {1, 0};
  EXPECT_EQ(_ZaroBexoReadIpSecHeader(two, 2, &a, &b), 1u);
}

}  // namespace
}  // namespace bexo_d_test
}  // namespace bexodiag

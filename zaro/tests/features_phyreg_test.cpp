// The PHY register walk and the copper cable test against a small clause-45
// PHY model: registers with writable bits, registers that refuse access, and
// a cable test that runs for a number of polls.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "zarofeatures.h"

namespace {

using Key = std::pair<u32, u32>;

// The PHY: register values, the bits writes may change, registers whose
// accesses fail, and the cable test's busy polls and results.
struct Phy {
  std::map<Key, u16> values;
  std::map<Key, u16> writable;
  std::set<Key> broken;
  std::vector<std::pair<Key, u16>> writes;
  int tdr_busy_polls = 0;
  u16 pair_status = 0;
  u16 distances[4] = {};  // pairs A to D, metres
};
Phy* g_phy = nullptr;

constexpr u32 kTdr = 30;

NAL_STATUS ReadPhy(NAL_ADAPTER_HANDLE, u32 Device, u32 Register, u16* Value) {
  const Key key{Device, Register};
  if (g_phy->broken.count(key) != 0) return NAL_NOT_IMPLEMENTED;
  if (Device == kTdr && Register == 0xC470) {
    *Value = g_phy->tdr_busy_polls-- > 0 ? 0x10 : 0;
    return NAL_SUCCESS;
  }
  if (Device == kTdr && Register == 0xC800) {
    *Value = g_phy->pair_status;
    return NAL_SUCCESS;
  }
  if (Device == kTdr && Register >= 0xC801 && Register <= 0xC807) {
    *Value = static_cast<u16>(g_phy->distances[(Register - 0xC801) / 2] << 8 | 0x11);
    return NAL_SUCCESS;
  }
  *Value = g_phy->values[key];
  return NAL_SUCCESS;
}

NAL_STATUS WritePhy(NAL_ADAPTER_HANDLE, u32 Device, u32 Register, u16 Value) {
  const Key key{Device, Register};
  if (g_phy->broken.count(key) != 0) return NAL_NOT_IMPLEMENTED;
  g_phy->writes.emplace_back(key, Value);
  const u16 mask = g_phy->writable[key];
  g_phy->values[key] = static_cast<u16>((g_phy->values[key] & ~mask) | (Value & mask));
  return NAL_SUCCESS;
}

class PhyTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_phy = &phy_;
    adapter_.slots().ReadPhyRegister16Ex = ReadPhy;
    adapter_.slots().WritePhyRegister16Ex = WritePhy;
  }
  void TearDown() override {
    g_phy = nullptr;
    EngineTest::TearDown();
  }
  static ZARO_REGISTER_TEST_ENTRY Row(u32 Device, u32 Register, u32 Mask, u32 Expected, u32 Write,
                                      u8 WriteFirst) {
    ZARO_REGISTER_TEST_ENTRY r{};
    r.Offset = Device << 16 | Register;
    r.Mask = Mask;
    r.Expected = Expected;
    r.WriteValue = Write;
    r.WriteFirst = WriteFirst;
    r.Passed = 0xEE;  // untouched
    return r;
  }
  Phy phy_;
};

TEST_F(PhyTest, WalkWritesChecksAndRestores) {
  phy_.values[{1, 0x10}] = 0x1234;
  phy_.writable[{1, 0x10}] = 0x00FF;
  phy_.values[{1, 0x20}] = 0xABCD;
  ZARO_REGISTER_TEST_ENTRY rows[] = {
      Row(1, 0x10, 0x00FF, 0x005A, 0x5A, 1),  // written, read back, restored
      Row(1, 0x20, 0xFF00, 0xAB00, 0, 0),     // only read
      Row(1, 0x20, 0xFFFF, 0x0000, 0, 0),     // mismatch: reported, walk goes on
      Row(1, 0x10, 0xFF00, 0x1200, 0, 0),     // restored value seen
  };
  EXPECT_EQ(_ZaroGenericTestPhyRegisters(node(), rows, 4, &stop_), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(rows[0].Passed, 1);
  EXPECT_EQ(rows[0].ReadValue, 0x1234u);
  EXPECT_EQ(rows[1].Passed, 1);
  EXPECT_EQ(rows[2].Passed, 0);
  EXPECT_EQ(rows[3].Passed, 1);
  EXPECT_EQ(phy_.values[(Key{1, 0x10})], 0x1234);
  ASSERT_EQ(phy_.writes.size(), 2u) << "only the write-first row writes";
  EXPECT_EQ(phy_.writes[0].second, 0x5A);
  EXPECT_EQ(phy_.writes[1].second, 0x1234);
}

TEST_F(PhyTest, AccessFailureEndsTheWalk) {
  phy_.broken.insert({3, 0x5});
  ZARO_REGISTER_TEST_ENTRY rows[] = {Row(1, 0x1, 0, 0, 0, 0), Row(3, 0x5, 0xFFFF, 0, 0, 1),
                                     Row(1, 0x2, 0, 0, 0, 0)};
  EXPECT_EQ(_ZaroGenericTestPhyRegisters(node(), rows, 3, &stop_), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(rows[0].Passed, 1);
  EXPECT_EQ(rows[1].Passed, 0);
  EXPECT_EQ(rows[2].Passed, 0xEE) << "rows after a failed access are not reached";
}

TEST_F(PhyTest, CableTestReportsPairsAndVerdict) {
  struct Case {
    int busy;
    u16 status;
    BOOLEAN completed;
    u8 good;
  } cases[] = {
      {0, 0x0000, TRUE, 1}, {3, 0x8888, TRUE, 1}, {1, 0x0100, TRUE, 0}, {200, 0, FALSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    phy_.tdr_busy_polls = c.busy;
    phy_.pair_status = c.status;
    phy_.distances[0] = 11;  // pair A
    phy_.distances[1] = 22;
    phy_.distances[2] = 33;
    phy_.distances[3] = 44;  // pair D
    phy_.writes.clear();
    u32 distances[4] = {9, 9, 9, 9};
    u8 good = 9;
    EXPECT_EQ(_ZaroRunCableDiagnosticsAq(node(), distances, &good), c.completed);
    EXPECT_EQ(good, c.good);
    ASSERT_EQ(phy_.writes.size(), 1u);
    EXPECT_EQ(phy_.writes[0].first, (Key{30, 0xC470}));
    EXPECT_EQ(phy_.writes[0].second, 0x10);
    if (c.completed) {
      EXPECT_EQ(distances[3], 11u);
      EXPECT_EQ(distances[2], 22u);
      EXPECT_EQ(distances[1], 33u);
      EXPECT_EQ(distances[0], 44u);
    } else {
      for (u32 d : distances) EXPECT_EQ(d, 0u);
    }
  }
}

}  // namespace

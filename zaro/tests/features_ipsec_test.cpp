// The Macshield and IPsec tests over a loopback whose adapter flags the
// frames it processed, and adapters that do not flag them or change them.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "zarofeatures.h"

namespace {

using enginetest::Frame;

u32 g_mode = 0;
u32 g_max_sas = 4;
NAL_STATUS SetOffload(NAL_ADAPTER_HANDLE, u32 Mode) {
  g_mode = Mode;
  return NAL_SUCCESS;
}
NAL_STATUS Ok(NAL_ADAPTER_HANDLE, u32) {
  return NAL_SUCCESS;
}
u32 MaxSas(NAL_ADAPTER_HANDLE) {
  return g_max_sas;
}

class IpSecTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_mode = 0;
    g_max_sas = 4;
    adapter_->OffloadMode.Supported = 0xFFFFFFFF;
    NAL_ADAPTER_INTERFACE& s = adapter_.slots();
    s.SetOffloadMode = SetOffload;
    s.SetTxDescriptorType = Ok;
    s.SetRxDescriptorType = Ok;
    s.GetMaxIpSecSaCount = MaxSas;
    loop_.used_sas = 4;
    params_.VerifyReceiveData = 0;
    // The adapter flags every frame its engine processed.
    loop_.deliver = [this](u32 n, Frame& f, std::deque<Frame>& q) {
      if ((g_mode & 0x4000) != 0) f.status |= 0x1000;
      if ((g_mode & 0x8000) != 0) f.status |= 0x10000;
      if (n == fault_frame_) {
        if (drop_flag_) f.status &= ~0x11000u;
        if (corrupt_at_ != 0)
          f.bytes[corrupt_at_ < f.bytes.size() ? corrupt_at_ : f.bytes.size() - 1] ^= 0xFF;
      }
      q.push_back(f);
    };
  }
  void TearDown() override {
    // The table the library keeps for the adapter; an adapter release by a
    // family would free it.
    if (adapter_->IpSecSaTable.Sa != nullptr)
      NalFreeMemory(adapter_->IpSecSaTable.Sa, __FILE__, __LINE__);
    adapter_->IpSecSaTable.Sa = nullptr;
    EngineTest::TearDown();
  }
  u32 fault_frame_ = 0xFFFFFFFF;
  bool drop_flag_ = false;
  size_t corrupt_at_ = 0;
};

TEST_F(IpSecTest, MacshieldFramesComeBackFlaggedAndUnchanged) {
  adapter_->OffloadMode.Current = 0x1;
  EXPECT_EQ(_ZaroGenericTestMacshield(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 100u);
  EXPECT_EQ(NalGetOffloadMode(adapter_.handle()), 0x1u) << "the saved offload mode is back";
}

TEST_F(IpSecTest, MacshieldFaults) {
  struct Case {
    const char* name;
    bool drop_flag;
    size_t corrupt_at;
  } cases[] = {{"not flagged", true, 0}, {"changed", false, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop_.sent.clear();
    fault_frame_ = 7;
    drop_flag_ = c.drop_flag;
    corrupt_at_ = c.corrupt_at;
    EXPECT_EQ(_ZaroGenericTestMacshield(node(), &params_, nullptr, &stop_),
              ZARO_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(loop_.sent.size(), 8u);
  }
}

TEST_F(IpSecTest, IpSecFramesComeBackFlagged) {
  EXPECT_EQ(_ZaroGenericTestIpSec(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 1500u);
  EXPECT_EQ(g_mode, 0u) << "the saved offload mode is back";
  EXPECT_EQ(params_.EnableOffloads, 0u);
  // The installed table: distinct keys, destinations and SPIs from the row.
  NAL_IPSEC_SA* sa = adapter_->IpSecSaTable.Sa;
  ASSERT_NE(sa, nullptr);
  for (u32 i = 0; i < g_max_sas; i++) {
    EXPECT_EQ(sa[i].IpAddress[3], i + 1);
    EXPECT_EQ(sa[i].Spi, i + 1);
    EXPECT_EQ(sa[i].Mode, i % 3);
    if (i > 0) {
      EXPECT_NE(memcmp(sa[i].Key, sa[i - 1].Key, 16), 0);
    }
  }
}

TEST_F(IpSecTest, IpSecFaults) {
  struct Case {
    const char* name;
    bool drop_flag;
    size_t corrupt_at;
  } cases[] = {{"not flagged", true, 0}, {"payload changed", false, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop_.sent.clear();
    fault_frame_ = 3;
    drop_flag_ = c.drop_flag;
    corrupt_at_ = c.corrupt_at;
    EXPECT_EQ(_ZaroGenericTestIpSec(node(), &params_, nullptr, &stop_),
              ZARO_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(loop_.sent.size(), 4u);
  }
}

// Frame 1 uses SA 1, an ESP association: the hardware writes the last 16
// bytes (the integrity value), so a difference there passes; one before it
// fails.
TEST_F(IpSecTest, EspFramesMayDifferOnlyInTheirIntegrityValue) {
  struct Case {
    const char* name;
    bool from_end;
    size_t offset;
    ZARO_STATUS expected;
  } cases[] = {{"integrity value", true, 1, 0},
               {"payload", false, 120, ZARO_PACKET_FAILED_VALIDATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop_.sent.clear();
    loop_.deliver = [c](u32 n, Frame& f, std::deque<Frame>& q) {
      f.status |= 0x10000;
      if (n == 1) f.bytes[c.from_end ? f.bytes.size() - c.offset : c.offset] ^= 0xFF;
      q.push_back(f);
    };
    EXPECT_EQ(_ZaroGenericTestIpSec(node(), &params_, nullptr, &stop_), c.expected);
  }
}

// The TSO variant with frames the adapter need not cut: each comes back
// whole and flagged; an unflagged one fails.
TEST_F(IpSecTest, TsoFramesComeBackFlagged) {
  params_.PacketsToSend = 1;
  EXPECT_EQ(_ZaroGenericTestIpSecTso(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 1500u);
  EXPECT_EQ(params_.EnableOffloads, 0u);
  NAL_IPSEC_SA* sa = adapter_->IpSecSaTable.Sa;
  ASSERT_NE(sa, nullptr);
  for (u32 i = 0; i < g_max_sas; i++) {
    EXPECT_EQ(sa[i].Mode, 0u) << "AH associations only";
    EXPECT_EQ(sa[i].Salt, 2 * i + 1);
  }
  loop_.sent.clear();
  fault_frame_ = 2;
  drop_flag_ = true;
  EXPECT_EQ(_ZaroGenericTestIpSecTso(node(), &params_, nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 3u);
}

TEST_F(IpSecTest, SaTableWithMoreThan256SasRepeatsDestinations) {
  g_max_sas = 300;
  loop_.deliver = [](u32, Frame& f, std::deque<Frame>& q) {
    f.status |= 0x10000;
    q.push_back(f);
  };
  EXPECT_EQ(_ZaroGenericTestIpSec(node(), &params_, nullptr, &stop_), 0u);
  NAL_IPSEC_SA* sa = adapter_->IpSecSaTable.Sa;
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(sa[127].IpAddress[3], 128u);
  EXPECT_EQ(sa[128].IpAddress[3], 1u);
}

}  // namespace

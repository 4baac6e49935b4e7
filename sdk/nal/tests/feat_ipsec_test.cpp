// The values kept in the adapter structure: the IPsec SA table with the
// adapter's own SA array, the context word, the feature parameter, the
// transmit-buffer pool entries, the keep flag and the adapter mode word.
#include "feat_support.h"

namespace {

u32 g_sa_count = 4;

class IpSecTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    g_sa_count = 4;
    slots().GetMaxIpSecSaCount = [](NAL_ADAPTER_HANDLE) { return g_sa_count; };
  }
  void TearDown() override {
    NalFreeMemory(adapter_->IpSecSaTable.Sa, __FILE__, __LINE__);
    FeatTest::TearDown();
  }
};

TEST_F(IpSecTest, SetInstallsTheRecordAndCopiesTheSas) {
  NAL_IPSEC_SA sas[4] = {};
  sas[3].Spi = 0x1234;
  NAL_IPSEC_SA_TABLE table = {};
  table.Sa = sas;
  table.SaCount = 4;
  table.CurrentSa = 2;
  ASSERT_EQ(NalSetIpSecSaTable(h(), &table), NAL_SUCCESS);
  const NAL_IPSEC_SA_TABLE& stored = adapter_->IpSecSaTable;
  ASSERT_NE(stored.Sa, nullptr);
  EXPECT_NE(stored.Sa, sas);
  EXPECT_EQ(stored.Sa[3].Spi, 0x1234u);
  EXPECT_EQ(stored.CurrentSa, 2);

  // Without an array the other fields change and the SAs stay.
  NAL_IPSEC_SA* const array = stored.Sa;
  NAL_IPSEC_SA_TABLE fields_only = {};
  fields_only.CurrentSa = 1;
  ASSERT_EQ(NalSetIpSecSaTable(h(), &fields_only), NAL_SUCCESS);
  EXPECT_EQ(stored.Sa, array);
  EXPECT_EQ(stored.CurrentSa, 1);
  EXPECT_EQ(stored.Sa[3].Spi, 0x1234u);

  NAL_IPSEC_SA out_sas[4] = {};
  NAL_IPSEC_SA_TABLE out = {};
  out.Sa = out_sas;
  EXPECT_EQ(NalGetIpSecSaTable(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out.Sa, out_sas);
  EXPECT_EQ(out.CurrentSa, 1);
  EXPECT_EQ(out_sas[3].Spi, 0x1234u);
}

TEST_F(IpSecTest, FamilyWithoutSasCopiesOnlyTheRecord) {
  g_sa_count = 0;
  NAL_IPSEC_SA_TABLE table = {};
  table.CurrentSa = 5;
  ASSERT_EQ(NalSetIpSecSaTable(h(), &table), NAL_SUCCESS);
  NAL_IPSEC_SA out_sa = {};
  out_sa.Spi = 0x77;
  NAL_IPSEC_SA_TABLE out = {};
  out.Sa = &out_sa;
  EXPECT_EQ(NalGetIpSecSaTable(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out.CurrentSa, 5);
  EXPECT_EQ(out_sa.Spi, 0x77u);
}

TEST_F(IpSecTest, BadHandleOrNullRecord) {
  NAL_IPSEC_SA_TABLE table = {};
  EXPECT_EQ(NalSetIpSecSaTable(Stale(), &table), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetIpSecSaTable(Stale(), &table), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetIpSecSaTable(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetIpSecSaTable(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(adapter_->IpSecSaTable.Sa, nullptr);
}

using AdapterValueTest = feattest::FeatTest;

TEST_F(AdapterValueTest, ContextAndFeatureParameterBelongToTheirAdapter) {
  coretest::TestAdapter other;
  int node = 0;
  NalSetAdapterContext(h(), &node);
  NalSetAdapterContext(Stale(), &node);
  EXPECT_EQ(NalGetAdapterContext(h()), &node);
  EXPECT_EQ(NalGetAdapterContext(other.handle()), nullptr);
  EXPECT_EQ(NalGetAdapterContext(Stale()), nullptr);

  u32 parameter = 560;
  EXPECT_EQ(NalSetFeatureParameter(h(), &parameter), NAL_SUCCESS);
  u32 out = 0;
  EXPECT_EQ(NalGetFeatureParameter(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out, 560u);
  EXPECT_EQ(NalSetFeatureParameter(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetFeatureParameter(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetFeatureParameter(Stale(), &parameter), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetFeatureParameter(Stale(), &out), NAL_INVALID_PARAMETER);
}

TEST_F(AdapterValueTest, TransmitBufferEntriesOnlyInsideThePool) {
  EXPECT_EQ(NalGetTransmitBufferPool(h()), &adapter_->TransmitBufferPool);
  EXPECT_EQ(NalGetTransmitBufferPool(Stale()), nullptr);
  EXPECT_EQ(NalGetTransmitBufferEntry(h(), 0), nullptr);  // empty pool
  NAL_TRANSMIT_BUFFER_ENTRY entries[3] = {};
  adapter_->TransmitBufferPool.Entries = entries;
  adapter_->TransmitBufferPool.Count = 3;
  EXPECT_EQ(NalGetTransmitBufferEntry(h(), 2), &entries[2]);
  EXPECT_EQ(NalGetTransmitBufferEntry(h(), 3), nullptr);
  EXPECT_EQ(NalGetTransmitBufferEntry(Stale(), 0), nullptr);
  adapter_->TransmitBufferPool = {};
}

TEST_F(AdapterValueTest, ModeWordAndKeepFlagCheckTheStructure) {
  u32 mode = 9;
  EXPECT_EQ(NalGetAdapterMode(h(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, 0u);
  for (u32 accepted : {1u, 3u, 0u}) {
    EXPECT_EQ(NalSetAdapterMode(h(), accepted), NAL_SUCCESS);
    EXPECT_EQ(NalGetAdapterMode(h(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, accepted);
  }
  EXPECT_EQ(NalSetAdapterMode(h(), 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetAdapterMode(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetAdapterMode(nullptr, 1), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetAdapterMode(nullptr, &mode), NAL_INVALID_ADAPTER_HANDLE);

  NalSetKeepPacketBufferAllocation(h(), 1);
  EXPECT_EQ(adapter_->KeepPacketBufferAllocation, 1);
  NalSetKeepPacketBufferAllocation(nullptr, 1);  // no crash

  // A structure whose signature is not its own is refused.
  adapter_->Signature = 0;
  EXPECT_EQ(NalSetAdapterMode(h(), 1), NAL_INVALID_ADAPTER_HANDLE);
  NalSetKeepPacketBufferAllocation(h(), 0);
  EXPECT_EQ(adapter_->KeepPacketBufferAllocation, 1);
  adapter_->Signature = _NalGetAdapterSignature(_NalHandleToStructurePtr(h()));
}

}  // namespace

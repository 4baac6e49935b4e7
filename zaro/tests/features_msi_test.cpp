// The MSI test and the MSI/MSI-X mode helper on the simulated machine's test
// device (its configuration space with the MSI and MSI-X capabilities),
// with an interrupt block in the test: a cause set through the cause-set
// register shows in the cause register and, when unmasked and MSI is on,
// writes the MSI data to the programmed address.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "nalpci.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kIcr = 0xC0, kIcs = 0xC8, kIms = 0xD0, kImc = 0xD8;
constexpr u8 kCapMsi = 0x05, kCapMsiX = 0x11;

// The interrupt block's state; faults: causes that never latch, messages
// that never arrive.
struct Interrupts {
  NAL_DEVICE_LOCATION location;
  u32 msi_cap = 0;
  u32 icr = 0, ims = 0;
  bool icr_dead = false;
  bool message_lost = false;
  u32 messages = 0;
  u64 page_bus = 0;  // the test page: its bus address and host view
  void* page = nullptr;
};
Interrupts* g_irq = nullptr;

u32 Config(u32 Dword) {
  u32 v = 0;
  NalReadPciConfig32(g_irq->location, Dword, &v);
  return v;
}

NAL_STATUS ReadReg(NAL_ADAPTER_HANDLE, u32 Offset, u32* Value) {
  if (Offset == kIcr) {
    *Value = g_irq->icr;
    g_irq->icr = 0;
  } else {
    *Value = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteReg(NAL_ADAPTER_HANDLE, u32 Offset, u32 Value) {
  Interrupts& i = *g_irq;
  if (Offset == kIms) i.ims |= Value;
  if (Offset == kImc) i.ims &= ~Value;
  if (Offset == kIcs) {
    if (!i.icr_dead) i.icr |= Value;
    const u32 m = i.msi_cap / 4;
    const bool msi_on = (Config(m) & (1u << 16)) != 0;
    if ((i.ims & Value) != 0 && msi_on && !i.message_lost) {
      const u64 address = static_cast<u64>(Config(m + 2)) << 32 | Config(m + 1);
      const u16 data = static_cast<u16>(Config(m + 3));
      // The message is a DMA write: it lands in the test page when aimed there.
      if (address == i.page_bus) {
        memcpy(i.page, &data, 2);
        i.messages++;
      }
    }
  }
  return NAL_SUCCESS;
}

u32 FindCapability(NAL_DEVICE_LOCATION Location, u8 Id) {
  u32 v = 0;
  NalReadPciConfig32(Location, 0x34 / 4, &v);
  for (u32 at = v & 0xFC, guard = 0; at != 0 && guard < 48; guard++) {
    NalReadPciConfig32(Location, at / 4, &v);
    if ((v & 0xFF) == Id) return at;
    at = (v >> 8) & 0xFC;
  }
  return 0;
}

sim::TestDeviceConfig WithCapabilities(bool Msix) {
  sim::TestDeviceConfig c;
  c.msi = true;
  c.msix = Msix;
  return c;
}

class MsiTest : public ::testing::TestWithParam<bool> {
 protected:
  MsiTest() : machine_(WithCapabilities(GetParam())) {}
  void SetUp() override {
    irq_.location = machine_.adapter()->DeviceLocation;
    g_irq = &irq_;
    machine_.adapter().slots().ReadMacRegister32 = ReadReg;
    machine_.adapter().slots().WriteMacRegister32 = WriteReg;
    memset(&node_, 0, sizeof(node_));
    node_.AdapterHandle = machine_.handle();
    irq_.msi_cap = FindCapability(irq_.location, kCapMsi);
    ASSERT_NE(irq_.msi_cap, 0u);
    node_.Interrupts.MsiCapability = irq_.msi_cap;
    node_.Interrupts.MsixCapabilityOffset = FindCapability(irq_.location, kCapMsiX);
    u64 physical = 0;
    page_ = NalAllocateDmaMemory(4096, 4096, &physical, __FILE__, __LINE__);
    ASSERT_NE(page_, nullptr);
    node_.Interrupts.MsiDmaPage = page_;
    node_.Interrupts.MsiDmaPagePhysical = physical;
    irq_.page_bus = physical;
    irq_.page = page_;
  }
  void TearDown() override {
    NalFreeDmaMemory(page_, __FILE__, __LINE__);
    g_irq = nullptr;
  }
  u32 Dword(u32 Offset) { return Config(Offset / 4); }

  coretest::MachineAdapter machine_;
  Interrupts irq_;
  ADAPTER_NODE node_;
  void* page_ = nullptr;
};

TEST_P(MsiTest, EveryEnabledCauseDeliversItsMessage) {
  const u32 m = irq_.msi_cap;
  const u32 before[4] = {Dword(m), Dword(m + 4), Dword(m + 8), Dword(m + 12)};
  const u32 msix_before =
      node_.Interrupts.MsixCapabilityOffset != 0 ? Dword(node_.Interrupts.MsixCapabilityOffset) : 0;
  u8 causes[32] = {};
  causes[0] = causes[5] = causes[31] = 1;
  EXPECT_EQ(_ZaroGenericTestMsiInterrupt(&node_, kIcr, kIcs, kImc, kIms, causes), 0u);
  EXPECT_EQ(irq_.messages, 3u);
  // The capability is as it was: MSI off, address and data back.
  EXPECT_EQ(Dword(m), before[0]);
  EXPECT_EQ(Dword(m + 4), before[1]);
  EXPECT_EQ(Dword(m + 8), before[2]);
  EXPECT_EQ(Dword(m + 12), before[3]);
  if (node_.Interrupts.MsixCapabilityOffset != 0) {
    EXPECT_EQ(Dword(node_.Interrupts.MsixCapabilityOffset), msix_before);
  }
}

TEST_P(MsiTest, MissingCauseOrMessageFails) {
  u8 causes[32] = {};
  causes[2] = 1;
  irq_.icr_dead = true;
  EXPECT_EQ(_ZaroGenericTestMsiInterrupt(&node_, kIcr, kIcs, kImc, kIms, causes),
            ZARO_INTERRUPT_TEST_FAILED);
  irq_.icr_dead = false;
  irq_.message_lost = true;
  EXPECT_EQ(_ZaroGenericTestMsiInterrupt(&node_, kIcr, kIcs, kImc, kIms, causes),
            ZARO_INTERRUPT_TEST_FAILED);
  EXPECT_EQ(Dword(irq_.msi_cap) & (1u << 16), 0u) << "MSI is off again after a failure";
}

TEST_P(MsiTest, NoCauseSelectedPasses) {
  u8 causes[32] = {};
  EXPECT_EQ(_ZaroGenericTestMsiInterrupt(&node_, kIcr, kIcs, kImc, kIms, causes), 0u);
}

TEST_P(MsiTest, ModeSwitchSavesAndRestoresMessageControl) {
  u32 saved_msi = 0, saved_msix = 0xDEAD;
  const u32 msi = irq_.msi_cap;
  const u32 msix = node_.Interrupts.MsixCapabilityOffset;
  const u32 msi_before = Dword(msi);
  EXPECT_EQ(_ZaroSetPciMsiMode(&node_, 0, 1, &saved_msi, &saved_msix), 0u);
  EXPECT_EQ(saved_msi, msi_before);
  EXPECT_EQ(Dword(msi) & (1u << 16), 0u);
  if (msix != 0) {
    EXPECT_NE(Dword(msix) & (1u << 31), 0u);
  } else {
    EXPECT_EQ(saved_msix, 0xDEADu) << "without MSI-X nothing is saved for it";
  }
  EXPECT_EQ(_ZaroSetPciMsiMode(&node_, 0, 0, &saved_msi, &saved_msix), 0u);
  EXPECT_EQ(Dword(msi), msi_before);
  if (msix != 0) {
    EXPECT_EQ(Dword(msix) & (1u << 31), 0u);
  }
}

TEST_P(MsiTest, WithoutMsiCapabilityNothingIsWritten) {
  node_.Interrupts.MsiCapability = 0;
  const u32 command = Config(1);
  u8 causes[32] = {1};
  EXPECT_EQ(_ZaroGenericTestMsiInterrupt(&node_, kIcr, kIcs, kImc, kIms, causes),
            ZARO_INTERRUPT_TEST_FAILED);
  EXPECT_EQ(Config(1), command);
  EXPECT_EQ(irq_.messages, 0u);
}

INSTANTIATE_TEST_SUITE_P(Capabilities, MsiTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MsiAndMsix" : "MsiOnly"; });

}  // namespace

namespace {

// An MSI-X table of four vectors behind the adapter's MSI-X register slots,
// with the order of the writes.
u32 g_table[16];
std::vector<u32> g_written;
NAL_STATUS ReadMsix(NAL_ADAPTER_HANDLE, u32 Index, u32* Value) {
  *Value = g_table[Index];
  return NAL_SUCCESS;
}
u32 MsixSize(NAL_ADAPTER_HANDLE) {
  return sizeof(g_table);
}
NAL_STATUS WriteMsix(NAL_ADAPTER_HANDLE, u32 Index, u32 Value) {
  g_table[Index] = Value;
  g_written.push_back(Index);
  return NAL_SUCCESS;
}

TEST(MsixTableTest, AimsEveryVectorAtItsSlotAndPutsTheTableBack) {
  coretest::TestAdapter adapter;
  adapter.slots().ReadMsixRegister32 = ReadMsix;
  adapter.slots().WriteMsixRegister32 = WriteMsix;
  adapter.slots().GetMsixRegisterSpaceSize = MsixSize;
  for (u32 i = 0; i < 16; i++) g_table[i] = 0xA0000000 | i;
  g_written.clear();
  u32 slots[4] = {7, 7, 7, 7};
  ZARO_MSIX_VECTOR_RECORD records[4] = {};
  for (u32 v = 0; v < 4; v++) {
    records[v].BusAddress = 0x1'2345'0000ull + 4 * v;
    records[v].HostSlot = &slots[v];
    records[v].Bit = 1u << v;
    records[v].InverseBit = ~(1u << v);
  }
  ADAPTER_NODE node{};
  node.AdapterHandle = adapter.handle();
  node.Interrupts.MsixVectorCount = 4;
  node.Interrupts.MsixVectors = records;
  u32 saved[16] = {};
  _ZaroSetupMsixTableForTest(&node, saved, 1);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(saved[i], 0xA0000000 | i);
  for (u32 v = 0; v < 4; v++) {
    EXPECT_EQ(g_table[4 * v], 0x2345'0000u + 4 * v);
    EXPECT_EQ(g_table[4 * v + 1], 1u);
    EXPECT_EQ(g_table[4 * v + 2], ~(1u << v));
    EXPECT_EQ(g_table[4 * v + 3], 0u) << "unmasked";
    EXPECT_EQ(slots[v], 0u);
  }
  g_written.clear();
  _ZaroSetupMsixTableForTest(&node, saved, 0);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(g_table[i], 0xA0000000 | i);
  ASSERT_EQ(g_written.size(), 16u);
  EXPECT_EQ(g_written[0], 3u) << "a vector's control word is restored first";
  EXPECT_EQ(g_written[1], 0u);
}

}  // namespace

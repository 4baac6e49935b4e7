// The Gallo test set on the model: what the installer's slots do, the
// supported list with and without BAR4 access and with short buffers, the
// register test passing and naming the failing register, the MSI-X test
// against silent and unmaskable vectors, the loopback's set-up failure, the
// push-mode loopback restoring the transmit mode, the flash pointer check
// and the IPv4 receive-checksum check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gallo_d.h"
#include "gallo_family.h"
#include "gallo_flash.h"
#include "gallo_i.h"
#include "nalapi_flash.h"
#include "nalcodes.h"

#include "sim/models/gallo_flash.h"
#include "zaroentries.h"

namespace gallo_d_test {
namespace {

using galloFamily::kPf;

constexpr u32 kTxRx = 0x80000000;
constexpr u32 kFlash = 0x40000000;

class GalloDiagTest : public naltest::FamilyAdapterTest<galloFamily::Traits> {
 protected:
  void OpenPf(nlohmann::json params = nlohmann::json::object(), u32 flags = kTxRx | kFlash) {
    if (!params.contains("flash_jedec")) params["flash_jedec"] = 0xEF4016u;
    OpenDevice(kPf, params, flags);
  }
  std::vector<u32> Supported(u32 capacity, ZARO_STATUS* status) {
    std::vector<u32> ids(capacity + 1, 0xEEEE);
    u32 count = capacity;
    *status = _ZaroGalloGetSupportedTests(node(), &count, ids.data());
    ids.resize(std::min(count, capacity));
    ids.push_back(count);
    return ids;
  }
};

// The slots the installer fills, run on the model.
TEST_F(GalloDiagTest, InstallerFillsTheFamilySlots) {
  OpenPf();
  ZARO_FAMILY_TESTS& t = slots();
  EXPECT_EQ(node()->LoopbackMode, ZARO_LOOPBACK_SWITCH);
  ASSERT_NE(t.ZaroFuncGetSupportedTests, nullptr);
  ASSERT_NE(t.ZaroFuncTestAdapterRegisters, nullptr);
  ASSERT_NE(t.ZaroFuncTestMsixInterrupts, nullptr);
  ASSERT_NE(t.ZaroFuncTestSwitchLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncTestLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncLoopback, nullptr);
  ASSERT_NE(t.ZaroFuncTestPushMode, nullptr);
  ASSERT_NE(t.ZaroFuncTestFlash, nullptr);
  ASSERT_NE(t.ZaroFuncCheckRxChecksumDescriptor, nullptr);
  ASSERT_NE(t.ZaroFuncTestVlan, nullptr);
  ASSERT_NE(t.ZaroFuncTestRss, nullptr);
  ASSERT_NE(t.ZaroFuncTestLink, nullptr);
  // The statistics buffer is the module's block of 128 queues.
  ASSERT_NE(node()->AdapterStatisticsBuffer, nullptr);
  // The default link settings are the adapter's own.
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NAL_LINK_SETTINGS adapter_settings = settings;
  ASSERT_EQ(t.ZaroFuncGetDefaultLinkSettings(node(), &settings), NAL_SUCCESS);
  NalGetLinkSettings(handle(), &adapter_settings);
  EXPECT_EQ(std::memcmp(&settings, &adapter_settings, sizeof(settings)), 0);
  // The statistics summary is a record of seven counters, zero before
  // traffic.
  u64 record[7];
  std::fill(std::begin(record), std::end(record), 0xEEEE);
  EXPECT_EQ(t.ZaroFuncGetStatisticsSummary(node(), record), NAL_SUCCESS);
  for (u64 v : record) EXPECT_EQ(v, 0u);
  EXPECT_EQ(_ZaroGalloGetHardwareStatistics(nullptr, record), 1u);
  EXPECT_EQ(_ZaroGalloAllocateStatisticsBuffer(nullptr), 1u);
}

// Eleven ids, twelve with BAR4 access (63 last); a short buffer gets what
// fits, the full count and 0xC86A0002.
TEST_F(GalloDiagTest, SupportedTestsFollowBar4Access) {
  OpenPf();
  ZARO_STATUS status = 0;
  EXPECT_EQ(Supported(16, &status),
            (std::vector<u32>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 63, 12}));
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(5, &status), (std::vector<u32>{3, 20, 21, 19, 17, 12}));
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
  CloseMachine();
  OpenPf({{"bar4_access", false}});
  EXPECT_EQ(Supported(16, &status),
            (std::vector<u32>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 11}));
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(11, &status).back(), 11u);
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(Supported(10, &status).back(), 11u);
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
}

// The register test passes on the model and names the register whose bit
// is stuck; it leaves no script behind.
TEST_F(GalloDiagTest, RegisterTestPassesAndNamesTheFailingRegister) {
  OpenPf();
  u32 failing = 0xEEEE;
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->RegisterScript, nullptr);
  const u32 reg = 0x400E + 0x40 * 200;
  regs().InjectFault(reg * 4, sim::RegisterFault{.stuck_at_1 = 0x8});
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr),
            ZARO_GALLO_REGISTER_TEST_FAILED);
  EXPECT_EQ(failing, reg);
  EXPECT_EQ(node()->RegisterScript, nullptr);
}

// A bit outside a register's mask does not fail the test.
TEST_F(GalloDiagTest, RegisterTestIgnoresBitsOutsideTheMask) {
  OpenPf();
  regs().InjectFault((0x8000 + 0x40 * 3) * 4, sim::RegisterFault{.stuck_at_0 = 0x40});
  u32 failing = 0;
  EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr), NAL_SUCCESS);
}

// The MSI-X test: every vector delivers when unmasked and holds when
// masked, and is left masked with a zero address; a silent vector and a
// mask that does not hold fail it. Each case on a fresh endpoint: a run
// leaves the masked vectors' messages pending.
TEST_F(GalloDiagTest, MsixTestFindsSilentAndUnmaskableVectors) {
  OpenPf();
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), NAL_SUCCESS);
  for (u32 vector : {0u, 9u, 255u}) {
    u32 low = 1, high = 1, control = 0;
    NalReadMacRegister32(handle(), 0x11000 + 4 * vector, &low);
    NalReadMacRegister32(handle(), 0x11000 + 4 * vector + 1, &high);
    NalReadMacRegister32(handle(), 0x11000 + 4 * vector + 3, &control);
    EXPECT_EQ(low, 0u) << vector;
    EXPECT_EQ(high, 0u) << vector;
    EXPECT_EQ(control & 1, 1u) << vector;
  }
  CloseMachine();
  OpenPf();
  model().faults().Set("msix.silent_vector", 18u);
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), ZARO_GALLO_INTERRUPT_TEST_FAILED);
  CloseMachine();
  OpenPf();
  model().faults().Set("msix.mask_ignored");
  EXPECT_EQ(_ZaroGalloTestMsiXInterrupts(node()), ZARO_GALLO_INTERRUPT_TEST_FAILED);
}

// A switch loopback that does not take fails at once with 0xC86B701B.
TEST_F(GalloDiagTest, LoopbackThatCannotEnterSwitchLoopbackFails) {
  OpenPf();
  model().faults().Set("core.loopback_never_takes");
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  params.PacketsToSend = 100;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            ZARO_GALLO_LOOPBACK_NOT_ESTABLISHED);
}

// The switch loopback sends and checks its frames; frames lost beyond the
// retry budget fail it with 0xC86B7014.
TEST_F(GalloDiagTest, SwitchLoopbackPassesAndFailsOnLostFrames) {
  OpenPf();
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  params.PacketsToSend = 2000;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            NAL_SUCCESS);
  EXPECT_GE(node()->HardwareStats.PacketsReceived, 2000u);
  model().faults().Set("queue.loopback_drops", 50u);
  EXPECT_EQ(slots().ZaroFuncTestSwitchLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            ZARO_GALLO_PACKET_NOT_RECEIVED);
}

// Missing frames restart the adapter (a DMA reset each) until the reset
// budget, max(3, frames to send / 5,000), is spent: one restart more than
// the budget ends the run with 0xC86B7014.
TEST_F(GalloDiagTest, LoopbackRestartsWithinTheResetBudget) {
  struct Case {
    u32 packets;
    u32 restarts;
  } cases[] = {{10000, 4}, {14999, 4}, {20000, 5}, {100000, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packets);
    OpenPf();
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    model().faults().Set("queue.loopback_drops", 2u);
    ZARO_TXRX_PARAMETERS params;
    _ZaroGalloBuildPreconfiguredParameters(&params);
    params.PacketsToSend = c.packets;
    NAL_LINK_SETTINGS settings = {};
    ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
    settings.LoopbackMode = 6;
    model().function(0).SetTracing(true);
    (void)model().function(0).TakeTrace();
    ZARO_EVENT stop = 0;
    EXPECT_EQ(_ZaroGalloLoopback(node(), &params, &settings, 0, nullptr, &stop),
              ZARO_GALLO_PACKET_NOT_RECEIVED);
    u32 resets = 0;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == 0x20C3 * 4 &&
          (r.value & 0x20000000) != 0)
        ++resets;
    }
    model().function(0).SetTracing(false);
    EXPECT_EQ(resets, c.restarts);
    CloseMachine();
  }
}

// The push-mode loopback runs in push mode and gives the transmit mode back.
TEST_F(GalloDiagTest, PushModeRestoresTheTransmitMode) {
  OpenPf();
  ASSERT_EQ(NalSetTxMode(handle(), 0), NAL_SUCCESS);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), &stop), NAL_SUCCESS);
  EXPECT_EQ(NalGetTxMode(handle()), 0u);
  EXPECT_EQ(node()->TestRunning, 0u);
  stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), &stop), 1u);
  EXPECT_EQ(_ZaroGalloTestPushMode(node(), nullptr), 1u);
}

// The flash test: checksums first, then the active bank's address in bytes
// 1-3 against the bank byte 11 names.
TEST_F(GalloDiagTest, FlashTestChecksThePointers) {
  OpenPf();
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), NAL_SUCCESS);
  std::vector<uint8_t>& memory = model().flash().chip().memory();
  // Bank B named active, bytes 1-3 equal to bank B's address: passes even
  // though bank A's address differs.
  memory[11] |= 1;
  std::copy(memory.begin() + 25, memory.begin() + 28, memory.begin() + 1);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), NAL_SUCCESS);
  // Bank A named active while bytes 1-3 hold bank B's address.
  memory[11] &= 0xFE;
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
  // A checksum that does not match.
  memory[200] ^= 1;
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
}

// Each branch of the flash test alone: a checksum that fails with the
// pointers right, and bank B active with bytes 1-3 naming bank A.
TEST_F(GalloDiagTest, FlashTestFailsOnEachCheckAlone) {
  OpenPf();
  std::vector<uint8_t>& memory = model().flash().chip().memory();
  ASSERT_EQ(_ZaroGalloTestFlash(node()), NAL_SUCCESS);
  memory[50] ^= 1;  // inside module 22's checksum area
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
  memory[50] ^= 1;
  memory[11] |= 1;  // bank B active, bytes 1-3 still bank A's
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGalloTestFlash(node()), ZARO_GALLO_FLASH_TEST_FAILED);
}

// The register test covers all 16 glort bits of both directions: a bit
// stuck above bit 11 fails it and names the register.
TEST_F(GalloDiagTest, RegisterTestCoversTheWholeGlorts) {
  for (const u32 reg : {0x800Du + 0x40 * 5, 0x400Eu + 0x40 * 200}) {
    OpenPf();
    model().registers().InjectFault(reg * 4, {.stuck_at_0 = 0x8000});
    u32 failing = 0;
    EXPECT_EQ(_ZaroGalloTestAdapterRegisters(node(), &failing, nullptr), ZARO_GALLO_REGISTER_TEST_FAILED)
        << std::hex << reg;
    EXPECT_EQ(failing, reg);
    CloseMachine();
  }
}

// The statistics summary: drops, the fifth global counter, received and
// transmitted packets, from the counters the model moves.
TEST_F(GalloDiagTest, HardwareStatisticsSumTheQueueRecords) {
  OpenPf();
  u64 record[7] = {};
  ASSERT_EQ(_ZaroGalloGetHardwareStatistics(node(), record), NAL_SUCCESS);  // binds the owners
  sim::RegisterFile& r = model().registers();
  r.Poke(0x3804 * 4, r.Peek(0x3804 * 4) + 5);
  r.Poke(0x400B * 4, r.Peek(0x400B * 4) + 3);
  r.Poke((0x400B + 0x40 * 9) * 4, r.Peek((0x400B + 0x40 * 9) * 4) + 1);
  r.Poke(0x400A * 4, r.Peek(0x400A * 4) + 7);
  r.Poke(0x8009 * 4, r.Peek(0x8009 * 4) + 11);
  u64 after[7] = {};
  ASSERT_EQ(_ZaroGalloGetHardwareStatistics(node(), after), NAL_SUCCESS);
  EXPECT_EQ(after[0] - record[0], 4u) << "drops over all queues";
  EXPECT_EQ(after[1] - record[1], 5u) << "the fifth global counter";
  EXPECT_EQ(after[5] - record[5], 7u);
  EXPECT_EQ(after[6] - record[6], 11u);
  EXPECT_EQ(after[2] + after[3] + after[4], 0u);
}

// The IPv4 receive-checksum check on frames the switch loopback brings back:
// the descriptor's checksum bits give "good" only when neither the IPv4
// (bit 15) nor the TCP/UDP (bit 14) checksum is bad; a frame whose checksums
// the endpoint did not check fails validation, and a frame for another
// address counts as not received.
class GalloRxChecksumTest : public GalloDiagTest {
 protected:
  // An IPv4 UDP frame to `to` with the given checksums (0: none).
  static std::vector<u8> Ipv4Udp(const u8* to, u16 ip_checksum, u16 udp_checksum) {
    std::vector<u8> f(14 + 20 + 8 + 32, 0);
    std::memcpy(f.data(), to, 6);
    const u8 from[6] = {0x02, 0, 0, 0, 0, 9};
    std::memcpy(f.data() + 6, from, 6);
    f[12] = 0x08;
    u8* ip = f.data() + 14;
    ip[0] = 0x45;
    ip[3] = 20 + 8 + 32;
    ip[8] = 64;
    ip[9] = 17;
    const u8 addresses[8] = {10, 0, 0, 1, 10, 0, 0, 2};
    std::memcpy(ip + 12, addresses, 8);
    ip[10] = static_cast<u8>(ip_checksum >> 8);
    ip[11] = static_cast<u8>(ip_checksum);
    u8* udp = ip + 20;
    udp[1] = 7;
    udp[3] = 9;
    udp[5] = 8 + 32;
    udp[6] = static_cast<u8>(udp_checksum >> 8);
    udp[7] = static_cast<u8>(udp_checksum);
    for (u32 i = 0; i < 32; ++i) udp[8 + i] = static_cast<u8>(i * 7 + 1);
    return f;
  }
  static u16 Fold(u32 sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<u16>(~sum);
  }
  static u32 Sum(const u8* p, u32 n, u32 sum = 0) {
    for (u32 i = 0; i + 1 < n; i += 2) sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
    if (n % 2) sum += static_cast<u32>(p[n - 1] << 8);
    return sum;
  }
  static u16 IpChecksum(const std::vector<u8>& f) { return Fold(Sum(f.data() + 14, 20)); }
  static u16 UdpChecksum(const std::vector<u8>& f) {
    const u8* ip = f.data() + 14;
    const u32 pseudo = Sum(ip + 12, 8) + 17 + 40;
    return Fold(Sum(ip + 20, 40, pseudo));
  }

  void StartLoopback() {
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    NAL_LINK_SETTINGS settings = {};
    ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
    settings.LoopbackMode = 6;
    ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
    ASSERT_EQ(NalReadAdapterMacAddress(handle(), node()->MacAddress), NAL_SUCCESS);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  }
  void Send(std::vector<u8> frame, bool insert) {
    u32 options = insert ? 0 : 0x10;  // 0x10: no checksum insertion
    ASSERT_EQ(NalTransmitDataAndConfirm(handle(), frame.data(), static_cast<u32>(frame.size()),
                                        1000, &options),
              NAL_SUCCESS);
  }
  ZARO_STATUS Check(u8* good) {
    ZARO_TXRX_PARAMETERS params = {};
    ZARO_EVENT stop = 0;
    return _ZaroGalloTestIpv4RxChecksum(node(), &params, &stop, good);
  }
};

TEST_F(GalloRxChecksumTest, StatusBitsGiveTheVerdict) {
  OpenPf();
  StartLoopback();
  const u8* me = node()->MacAddress;
  const std::vector<u8> bare = Ipv4Udp(me, 0, 0);
  const std::vector<u8> right = Ipv4Udp(me, IpChecksum(bare), UdpChecksum(bare));
  std::vector<u8> bad_ip = right;
  bad_ip[14 + 11] ^= 0x55;
  std::vector<u8> bad_udp = right;
  bad_udp[14 + 20 + 7] ^= 0x55;
  std::vector<u8> not_ip = right;
  not_ip[12] = 0x88;
  not_ip[13] = 0xB5;
  struct Case {
    const char* name;
    const std::vector<u8>& frame;
    bool insert;
    ZARO_STATUS status;
    u8 good;
  } cases[] = {
      {"checksums inserted", Ipv4Udp(me, 0, 0), true, NAL_SUCCESS, 1},
      {"right checksums as sent", right, false, NAL_SUCCESS, 1},
      {"bad IPv4 checksum", bad_ip, false, NAL_SUCCESS, 0},
      {"bad UDP checksum alone", bad_udp, false, NAL_SUCCESS, 0},
      {"not IPv4", not_ip, false, ZARO_GALLO_PACKET_FAILED_VALIDATION, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.frame, c.insert);
    u8 good = 0xEE;
    EXPECT_EQ(Check(&good), c.status);
    EXPECT_EQ(good, c.good);
  }
  // A frame for another address, and no frame at all.
  const u8 other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  Send(Ipv4Udp(other, 0, 0), true);
  u8 good = 0xEE;
  EXPECT_EQ(Check(&good), ZARO_GALLO_PACKET_NOT_RECEIVED);
  // With nothing waiting the receive itself fails (the head/tail count the
  // wait polls is never 0), and its status is the result.
  EXPECT_EQ(Check(&good), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(good, 0xEE);
}

}  // namespace
}  // namespace gallo_d_test

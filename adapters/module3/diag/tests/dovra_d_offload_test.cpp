// The Dovra offload checks on simulated boards: the NFS packet type, the
// receive IPv4 checksum and SCTP verdicts the library's tests ask of the
// family per frame, the FCoE transmit CRC, the time-sync support test and
// DMA coalescing, each passing on a healthy model and failing with its
// status on a model with the matching fault; the registers the tests
// change are put back on every path.
#include <cstring>
#include <functional>
#include <vector>

#include "dovra_d_fixture.h"
#include "sim/clock.h"
#include "zaropacket.h"

namespace dovradiag {
namespace {

namespace ids = nalids::dovra;
using sim::dovra::Port;

constexpr u32 kRxFilterControl = 0x5008;
constexpr u32 kDmacControl = 0x2400;

using Fault = std::function<void(Port&)>;

// ---- The tests through the dispatcher, per group ----

struct Case {
  const char* name;
  u16 device_id;
  u32 test;
  Fault fault;
  ZARO_STATUS faulty;
  const char* board = "{}";  // model parameters beyond the device id
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Fault kNfsNever = [](Port& p) {
  p.faults().Set("offload.nfs_type", static_cast<uint64_t>(Port::NfsTypeFault::kNever));
};
const Fault kNfsEveryFrame = [](Port& p) {
  p.faults().Set("offload.nfs_type", static_cast<uint64_t>(Port::NfsTypeFault::kEveryFrame));
};
const Fault kIpcsMissing = [](Port& p) { p.faults().Set("offload.ipcs_missing"); };
const Fault kSctpErrorInverted = [](Port& p) { p.faults().Set("offload.sctp_error_inverted"); };
const Fault kFramesLost = [](Port& p) { p.faults().Set("dma.drop_sent", 1000000); };

const Case kCases[] = {
    // NFS packet type (DovraA to DovraC): never marked; and marked on every
    // frame, which passes the 20,000 NFS frames and fails on the first
    // other frame.
    {"DovraA_Nfs", ids::kACopper, 24, kNfsNever, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraB_Nfs", ids::kBBackplane[0], 24, kNfsEveryFrame, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraC_Nfs", ids::kCCopper[0], 24, kNfsNever, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    // The receive IPv4 checksum check (the library's test 21) on every
    // group; without IPCS it fails, without frames it finds none.
    {"DovraA_RxChecksum", ids::kACopper, 21, kIpcsMissing, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraB_RxChecksum", ids::kBBackplane[0], 21, kIpcsMissing,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraC_RxChecksumLost", ids::kCCopper[0], 21, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED},
    {"DovraD_RxChecksum", ids::kDBackplane, 21, kIpcsMissing, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraF_RxChecksum", ids::kFKr, 21, kIpcsMissing, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    // SCTP (the library's tests 33 and 40 call the check per frame): a
    // wrong CRC-error bit fails both verdicts.
    {"DovraB_SctpTx", ids::kBBackplane[0], 33, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraB_SctpRx", ids::kBBackplane[0], 40, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraC_SctpTx", ids::kCCopper[0], 33, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraC_SctpRx", ids::kCCopper[0], 40, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    // From DovraD on with the CTSL2 and SIA rounds (frames behind a custom
    // tag).
    {"DovraD_SctpTx", ids::kDBackplane, 33, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraD_SctpRx", ids::kDBackplane, 40, kSctpErrorInverted,
     ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraF_SctpTx", ids::kFKr, 33, kSctpErrorInverted, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    {"DovraE_SctpRx", ids::kEKr, 40, kSctpErrorInverted, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
    // Time sync (DovraD on) on boards with PHY loopback and with the
    // internal KR and KX4 PHYs, which loop in the transceiver.
    {"DovraD_Timesync", ids::kDCopper[0], 30, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED},
    {"DovraEKr_Timesync", ids::kEKr, 30, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED},
    {"DovraEKx4_Timesync", ids::kEKx4, 30, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED},
    // The PHY loopback of the boards whose PHY the model fits only when
    // asked: DovraD backplane (copper to the hardware code, which assumes
    // its PHY at address 0 and loops in the system interface) and the
    // 10GBASE-T boards' outside PHY (PCS system loopback).
    {"DovraDBackplane_Timesync", ids::kDBackplane, 30, kFramesLost,
     ZARO_DOVRA_PACKET_NOT_RECEIVED, R"({"phy": "copper"})"},
    {"DovraE10GT_Timesync", ids::kE10GT, 30, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED,
     R"({"phy": "ext-t"})"},
    {"DovraF10GT_Timesync", ids::kF10GT, 30, kFramesLost, ZARO_DOVRA_PACKET_NOT_RECEIVED,
     R"({"phy": "ext-t"})"},
};

class OffloadEntryTest : public DovraDiagTest, public testing::WithParamInterface<Case> {
 protected:
  void Open(bool faulty) {
    const Case& c = GetParam();
    OpenDevice(c.device_id, nlohmann::json::parse(c.board), kTxRx, [&] {
      if (faulty && c.fault) c.fault(port());
    });
  }
  ZARO_STATUS Run() {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, GetParam().test, &stop, nullptr,
                                     message);
  }
  void ExpectStopped() {
    if (GetParam().test == 24) {
      EXPECT_EQ(regs().Peek(kRxFilterControl) & 0x300, 0u) << "NFS field";
    }
  }
};

TEST_P(OffloadEntryTest, PassesOnAHealthyModel) {
  Open(false);
  EXPECT_EQ(Run(), NAL_SUCCESS);
  ExpectStopped();
}

TEST_P(OffloadEntryTest, FailsWithItsStatusOnAFaultyModel) {
  Open(true);
  EXPECT_EQ(Run(), GetParam().faulty);
  ExpectStopped();
}

INSTANTIATE_TEST_SUITE_P(Groups, OffloadEntryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- NFS: the field of 0x5008 as it was, on every path ----

class NfsTest : public DovraDiagTest {
 protected:
  ZARO_STATUS Nfs() {
    ZARO_TXRX_PARAMETERS params = {};
    params.DontResetAdapter = TRUE;
    params.PacketSize = 512;
    ZARO_EVENT stop = 0;
    return slots().ZaroFuncTestNfs(node(), &params, nullptr, &stop);
  }
};

TEST_F(NfsTest, FilterControlIsPutBackOnEveryPath) {
  struct Run {
    const char* name;
    Port::NfsTypeFault fault;
    ZARO_STATUS status;
  };
  const Run runs[] = {
      {"Healthy", Port::NfsTypeFault::kNone, NAL_SUCCESS},
      {"NeverMarked", Port::NfsTypeFault::kNever, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      {"EveryFrameMarked", Port::NfsTypeFault::kEveryFrame, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
  };
  for (const Run& r : runs) {
    OpenDevice(ids::kBBackplane[0], {}, kTxRx);
    ASSERT_NE(slots().ZaroFuncTestNfs, nullptr);
    // Field 01b and other bits of the register: the test's 10b goes, the
    // rest was never touched.
    const u32 before = 0x100 | 0x41;
    NalWriteMacRegister32(handle(), kRxFilterControl, before);
    port().faults().Set("offload.nfs_type", static_cast<uint64_t>(r.fault));
    EXPECT_EQ(Nfs(), r.status) << r.name;
    EXPECT_EQ(regs().Peek(kRxFilterControl), before) << r.name;
    CloseNode();
  }
}

// The NFS bit is set only while the field enables it: a healthy board with
// the field left at 0 by the test would fail on its first NFS frame.
TEST_F(NfsTest, NfsFramesAreMarkedOnlyWhileTheFieldEnablesIt) {
  OpenDevice(ids::kCCopper[0], {}, kTxRx);
  EXPECT_EQ(Nfs(), NAL_SUCCESS);
  regs().InjectFault(kRxFilterControl, {.stuck_at_0 = 0x300});
  EXPECT_EQ(Nfs(), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
}

// ---- SCTP: the family's verdict on one frame ----

// An SCTP frame as the library's transmit test receives it: Ethernet,
// IPv4, SCTP with its CRC (big-endian in the check) at byte 42.
std::vector<u8> SctpFrame(u32 crc, u32 size = 96) {
  std::vector<u8> f(size, 0);
  f[12] = 0x08;
  f[14] = 0x45;
  f[23] = 132;
  for (u32 b = 0; b < 4; b++) f[42 + b] = static_cast<u8>(crc >> (24 - 8 * b));
  return f;
}

class SctpCheckTest : public DovraDiagTest {
 protected:
  static constexpr u32 kType = 0x410, kStatus = 0x23, kError = 0x40000000, kCrc = 0x1234ABCD;
  ZARO_STATUS Check(u32 type, u32 status, u32 length, u32 expected, std::vector<u8>& frame,
                    u32 pass) {
    return _ZaroDovraCheckSctpCrc(node(), type, 0, status, length, expected, frame.data(), pass);
  }
};

TEST_F(SctpCheckTest, TransmitVerdict) {
  OpenDevice(ids::kDBackplane, {}, kTxRx);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x200000), NAL_SUCCESS);
  ASSERT_NE(NalGetOffloadMode(handle()) & 0x200000, 0u);
  std::vector<u8> frame = SctpFrame(kCrc);
  struct Row {
    const char* name;
    u32 type, status, length, expected;
    ZARO_STATUS result;
  };
  const Row rows[] = {
      {"Correct", kType, kStatus, 96, kCrc, NAL_SUCCESS},
      {"CorrectWithErrorBit", kType, kStatus | kError, 96, kCrc, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      {"Mismatch", kType, kStatus, 96, kCrc + 1, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      {"NotSctpType", 0x10, kStatus, 96, kCrc, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      {"NotRecognised", kType, 0x3, 96, kCrc, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      // The field must lie inside the frame the descriptor reports.
      {"FieldPastTheFrame", kType, kStatus, 45, kCrc, ZARO_DOVRA_PACKET_FAILED_VALIDATION},
      {"FieldAtTheEnd", kType, kStatus, 46, kCrc, NAL_SUCCESS},
      {"LengthInTheLowHalfOnly", kType, kStatus, 0xFFFF0000u | 96, kCrc, NAL_SUCCESS},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Check(r.type, r.status, r.length, r.expected, frame, 0), r.result) << r.name;
  }
  // A stacked header set in the node moves the field by its length; past
  // the frame received it fails without a read.
  _ZaroClearPacketHeaders(node());
  ZARO_PACKET_HEADER* tag = _ZaroAddPacketHeader(node(), ZARO_HEADER_CTSL2);
  ASSERT_NE(tag, nullptr);
  tag->Length = 60000;
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10200000), NAL_SUCCESS);
  ASSERT_EQ(NalGetOffloadMode(handle()), 0x10200000u);
  EXPECT_EQ(Check(kType, kStatus, 96, kCrc, frame, 0), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  tag->Length = 14;
  EXPECT_EQ(Check(kType, kStatus, 96, kCrc, frame, 0), NAL_SUCCESS);
}

TEST_F(SctpCheckTest, ReceiveVerdictByPass) {
  OpenDevice(ids::kCCopper[0], {}, kTxRx);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  std::vector<u8> frame = SctpFrame(0);
  EXPECT_EQ(Check(kType, kStatus, 96, 0, frame, 0), NAL_SUCCESS);
  EXPECT_EQ(Check(kType, kStatus | kError, 96, 0, frame, 0), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Check(kType, kStatus | kError, 96, 0, frame, 1), NAL_SUCCESS);
  EXPECT_EQ(Check(kType, kStatus, 96, 0, frame, 1), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Check(kType, 0x3 | kError, 96, 0, frame, 1), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
}

// Below DovraB there is no SCTP offload; a good frame fails there.
TEST_F(SctpCheckTest, DovraAFailsEveryFrame) {
  OpenDevice(ids::kACopper, {}, kTxRx);
  std::vector<u8> frame = SctpFrame(0);
  EXPECT_EQ(Check(kType, kStatus, 96, 0, frame, 0), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
}

// A virtual function (MAC type 0x30064 and above) fails every frame, a
// good one included.
TEST_F(SctpCheckTest, VirtualFunctionFailsEveryFrame) {
  OpenDevice(ids::kDBackplane, {}, kTxRx);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x200000), NAL_SUCCESS);
  std::vector<u8> frame = SctpFrame(kCrc);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(handle());
  const NAL_MAC_TYPE mac = adapter->MacType;
  ASSERT_EQ(Check(kType, kStatus, 96, kCrc, frame, 0), NAL_SUCCESS);
  for (NAL_MAC_TYPE vf : {NAL_DOVRA_VF, NAL_DOVRA_VF + 1}) {
    adapter->MacType = vf;
    EXPECT_EQ(Check(kType, kStatus, 96, kCrc, frame, 0), ZARO_DOVRA_PACKET_FAILED_VALIDATION)
        << std::hex << vf;
  }
  adapter->MacType = mac;
}

// ---- FCoE transmit CRC ----

TEST(FcoeCompareTest, FourBytesMostSignificantFirstAtThePosition) {
  const u32 crc = 0x11223344;
  std::vector<u8> frame(128, 0);
  const u8 msb_first[4] = {0x11, 0x22, 0x33, 0x44};
  const u8 lsb_first[4] = {0x44, 0x33, 0x22, 0x11};
  memcpy(&frame[100], msb_first, 4);
  EXPECT_EQ(_ZaroDovraCompareFcoeCrc(frame.data(), 128, 100, crc), NAL_SUCCESS);
  EXPECT_EQ(_ZaroDovraCompareFcoeCrc(frame.data(), 104, 100, crc), NAL_SUCCESS);
  // A frame that ends before the field fails without a read past it.
  EXPECT_EQ(_ZaroDovraCompareFcoeCrc(frame.data(), 103, 100, crc),
            ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(_ZaroDovraCompareFcoeCrc(frame.data(), 128, 0xFFFFFFFE, crc),
            ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  memcpy(&frame[100], lsb_first, 4);
  EXPECT_EQ(_ZaroDovraCompareFcoeCrc(frame.data(), 128, 100, crc),
            ZARO_DOVRA_PACKET_FAILED_VALIDATION);
}

class FcoeTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  ZARO_STATUS Fcoe() {
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketSize = 256;
    params.EnableOffloads = 0x800000;
    params.AcceptBroadcastPackets = TRUE;  // the FCoE frames are broadcast
    return slots().ZaroFuncTestFcoeTxCrc(node(), &params);
  }
  void ExpectStopped() { EXPECT_EQ(NalGetOffloadMode(handle()), 0u); }
};

TEST_P(FcoeTest, HardwareCrcPassesAndTheReversedByteOrderFails) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  ASSERT_NE(slots().ZaroFuncTestFcoeTxCrc, nullptr);
  const u64 sent = port().dma_counters().tx_frames;
  EXPECT_EQ(Fcoe(), NAL_SUCCESS);
  EXPECT_EQ(port().dma_counters().tx_frames - sent, 2000u);
  ExpectStopped();
  port().faults().Set("offload.fcoe_crc_reversed");
  EXPECT_EQ(Fcoe(), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  ExpectStopped();
  port().faults().Clear("offload.fcoe_crc_reversed");
  port().faults().Set("dma.drop_sent", 1);
  EXPECT_EQ(Fcoe(), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  ExpectStopped();
}

// Without parameters the slot runs on the library's defaults.
TEST_F(FcoeTest, NoArgumentRunsOnDefaults) {
  OpenDevice(ids::kCCopper[0], {}, kTxRx);
  EXPECT_EQ(slots().ZaroFuncTestFcoeTxCrc(node(), nullptr), NAL_SUCCESS);
}

const Model kFcoeModels[] = {kModels[1], kModels[2], kModels[3], kModels[5]};
INSTANTIATE_TEST_SUITE_P(Models, FcoeTest, testing::ValuesIn(kFcoeModels), ModelName);

// ---- Time sync: the loopback chosen without link settings ----

// On the internal KR PHY the module offers no PHY loopback: the caller's
// settings asking for it are used unchanged and fail, the test's own choice
// (the transceiver) passes.
class TimesyncTest : public DovraDiagTest {};

TEST_F(TimesyncTest, CallerSettingsAreUsedUnchanged) {
  OpenDevice(ids::kEKr, {}, kTxRx);
  ASSERT_EQ(_ZaroDovraPhyType(node()), static_cast<u32>(dovra_phy_int_kr));
  ASSERT_EQ(slots().ZaroFuncTestTimesync, _ZaroDovraTestTimesync);
  ZARO_EVENT stop = 0;
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(_ZaroGetDefaultLinkSettings(node(), &settings), NAL_SUCCESS);
  settings.LoopbackMode = ZARO_DOVRA_LOOPBACK_PHY;
  EXPECT_NE(ZaroTestTimesyncSupport(node(), &settings, &stop), NAL_SUCCESS);
  EXPECT_EQ(ZaroTestTimesyncSupport(node(), nullptr, &stop), NAL_SUCCESS);
}

// Without caller settings the loopback follows the PHY: PHY loopback where
// test 6 is offered, none where it is not (fiber, the outside 1 GbE PHY of
// type 8), the transceiver on the internal KR PHY.
u32 g_loopback = ~0u;

TEST_F(TimesyncTest, OwnLoopbackFollowsThePhy) {
  struct Case {
    u16 device_id;
    u32 phy_type;
    u32 loopback;
  };
  for (const Case& c : {Case{ids::kE1GT, dovra_phy_ext_1g_t, 0}, Case{ids::kBFiber[0], ~0u, 0},
                        Case{ids::kDCopper[0], dovra_phy_aq, ZARO_DOVRA_LOOPBACK_PHY},
                        Case{ids::kEKr, dovra_phy_int_kr, ZARO_DOVRA_LOOPBACK_TRANSCEIVER}}) {
    OpenDevice(c.device_id, {}, kTxRx);
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    if (c.phy_type != ~0u) {
      ASSERT_EQ(_ZaroDovraPhyType(node()), c.phy_type) << c.device_id;
    }
    EXPECT_EQ(ZaroIsTestSupported(node(), 6), c.loopback != 0 ? TRUE : FALSE) << c.device_id;
    g_loopback = ~0u;
    _NalHandleToStructurePtr(handle())->NalInterface.ResetLink =
        [](NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings, NAL_LINK_STATE*) {
          if (g_loopback == ~0u && settings != nullptr) g_loopback = settings->LoopbackMode;
          return static_cast<NAL_STATUS>(NAL_SUCCESS);
        };
    ZARO_EVENT stop = 0;
    ZARO_TXRX_PARAMETERS params = {};
    params.IgnoreLinkStatus = TRUE;
    (void)_ZaroDovraTestTimesync(node(), &params, nullptr, &stop);
    EXPECT_EQ(g_loopback, c.loopback) << c.device_id;
    CloseNode();
  }
}

// ---- DMA coalescing ----

class DmacTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  // One run from the register value `before`, with its virtual time in
  // microseconds: the real-speed part slowed so that the waits count.
  ZARO_STATUS TimedDmac(u32 before, double* us) {
    NalWriteMacRegister32(handle(), kDmacControl, before);
    SentFrames();
    sim::Clock& clock = sim::Clock::Get();
    clock.SetRealRate(0.001);
    const u64 start = clock.NowNs();
    const ZARO_STATUS status = slots().ZaroFuncTestDmac(node());
    *us = static_cast<double>(clock.NowNs() - start) / 1000.0;
    clock.SetRealRate(1.0);
    return status;
  }
  void TearDown() override {
    sim::Clock::Get().SetRealRate(1.0);
    DovraDiagTest::TearDown();
  }
};

TEST_P(DmacTest, PassesThroughTheDispatcher) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 50, &stop, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 100u);
  EXPECT_EQ(regs().Peek(kDmacControl) & 0x80000000, 0u) << "coalescing left on";
}

// The timer (units of 64 us) paces the 100 frames; with timer 0 they go
// unpaced (virtual time). The register reads as before the test afterwards, enable bit
// included.
TEST_P(DmacTest, TimerPacesTheFramesAndTheRegisterIsRestored) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  ASSERT_NE(slots().ZaroFuncTestDmac, nullptr);
  constexpr u32 kTimer = 0x100;
  double unpaced = 0, paced = 0, enabled = 0;
  EXPECT_EQ(TimedDmac(0x0, &unpaced), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 100u);
  EXPECT_EQ(regs().Peek(kDmacControl), 0x0u);
  EXPECT_EQ(TimedDmac(0xABC0000 | kTimer, &paced), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 100u);
  EXPECT_EQ(regs().Peek(kDmacControl), 0xABC0000u | kTimer);
  EXPECT_EQ(TimedDmac(0x80000000 | kTimer, &enabled), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kDmacControl), 0x80000000u | kTimer);
  // The engine paces each transmit call (a batch of frames): at least one
  // timer's wait more than unpaced.
  const double pacing = kTimer * 64.0;
  EXPECT_GE(paced - unpaced, pacing);
  EXPECT_GE(enabled - unpaced, pacing);
}

// The test turns coalescing on for its frames and paces its transmit calls
// one timer window apart (the timer counts 64 us units): every looped-back
// frame has its write-back held for a whole window, since each window ends
// before the next call's frames come. Paced closer (a smaller unit) a later
// call's frames would join a running window and wait less; paced wider (a
// larger unit) the run would last longer than its windows. DovraD's start
// resets the device after the test has set the register, so its frames go
// uncoalesced: the models whose start keeps the register.
class DmacWindowTest : public DmacTest {};

TEST_P(DmacWindowTest, EachFrameIsHeldForOneWholeCoalescingWindow) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  ASSERT_NE(slots().ZaroFuncTestDmac, nullptr);
  constexpr u32 kTimer = 0x40;
  constexpr u64 kWindowNs = kTimer * 64'000;
  double unpaced = 0, paced = 0;
  ASSERT_EQ(TimedDmac(0x0, &unpaced), NAL_SUCCESS);
  EXPECT_EQ(port().coalescing_counters().held_frames, 0u) << "a zero timer holds nothing";
  ASSERT_EQ(TimedDmac(kTimer, &paced), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 100u);
  const sim::dovra::Port::CoalescingCounters counters = port().coalescing_counters();
  EXPECT_EQ(counters.held_frames, 100u) << "coalescing was not on while the frames went";
  ASSERT_GE(counters.windows, 1u);
  EXPECT_GE(counters.shortest_hold_ns, kWindowNs);
  const double windows_us = static_cast<double>(counters.windows * kWindowNs) / 1000.0;
  EXPECT_GE(paced, windows_us);
  EXPECT_LT(paced, 1.5 * windows_us + unpaced);
  EXPECT_EQ(regs().Peek(kDmacControl), kTimer);
}

const Model kDmacModels[] = {kModels[3], kModels[4], kModels[5]};
INSTANTIATE_TEST_SUITE_P(Models, DmacTest, testing::ValuesIn(kDmacModels), ModelName);
const Model kDmacKeptModels[] = {kModels[4], kModels[5]};
INSTANTIATE_TEST_SUITE_P(Models, DmacWindowTest, testing::ValuesIn(kDmacKeptModels), ModelName);

}  // namespace
}  // namespace dovradiag

// The loopback modes: each mode of each model and PHY kind set through the
// link settings, reported back, its frames routed by the model, and undone
// again; the edge cases of the Brolsey power bits, the FPGA-platform flag,
// DovraF port 1, the plug, and the faults of the side-band restart poll, an
// unnamed copper PHY and a refused semaphore.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dovra_i_loopback.h"
#include "dovra_module_fixture.h"
#include "dovra_module_rings_fixture.h"
#include "dovra_phy.h"
#include "nalapi_gen.h"

namespace dovramodule {
namespace {

namespace d = nalids::dovra;
using Loopback = sim::dovra::Port::Loopback;

constexpr u32 kNone = NAL_DOVRA_LOOPBACK_NONE;
constexpr u32 kMac = NAL_DOVRA_LOOPBACK_MAC;
constexpr u32 kPhy = NAL_DOVRA_LOOPBACK_PHY;
constexpr u32 kTransceiver = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
constexpr u32 kExternal = NAL_DOVRA_LOOPBACK_EXTERNAL;

// The link area's slots the loopback code calls, until that area is linked
// in: thin calls of the hardware code.
NAL_STATUS Status(s32 result) {
  return result == DOVRA_SUCCESS ? NAL_SUCCESS : NAL_INVALID_PARAMETER;
}
NAL_STATUS ReadPhy16(NAL_ADAPTER_HANDLE h, u32 reg, u16* value) {
  return Status(dovra_read_phy_reg(_NalDovraGetHw(h), reg, 1, value));
}
NAL_STATUS WritePhy16(NAL_ADAPTER_HANDLE h, u32 reg, u16 value) {
  return Status(dovra_write_phy_reg(_NalDovraGetHw(h), reg, 1, value));
}
NAL_STATUS ReadPhy16Ex(NAL_ADAPTER_HANDLE h, u32 device, u32 reg, u16* value) {
  return Status(dovra_read_phy_reg(_NalDovraGetHw(h), reg, device, value));
}
NAL_STATUS WritePhy16Ex(NAL_ADAPTER_HANDLE h, u32 device, u32 reg, u16 value) {
  return Status(dovra_write_phy_reg(_NalDovraGetHw(h), reg, device, value));
}
NAL_STATUS ReadSb(NAL_ADAPTER_HANDLE h, u32 offset, u32 target, u32* value) {
  return dovra_read_quell_sb_reg(_NalDovraGetHw(h), offset, target, value) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_QUELL_ACCESS_FAILED;
}
NAL_STATUS WriteSb(NAL_ADAPTER_HANDLE h, u32 offset, u32 target, u32 value) {
  return dovra_write_quell_sb_reg(_NalDovraGetHw(h), offset, target, value) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_QUELL_ACCESS_FAILED;
}
u32 MediaType(NAL_ADAPTER_HANDLE h) {
  switch (dovra_get_media_type(_NalDovraGetHw(h))) {
    case dovra_media_type_copper:
      return 0;
    case dovra_media_type_fiber:
    case dovra_media_type_fiber_fixed:
    case dovra_media_type_cx4:
      return 1;
    case dovra_media_type_fiber_qsfp:
      return 2;
    case dovra_media_type_backplane:
      return 3;
    default:
      return 0xFFFF;
  }
}
NAL_STATUS PhysicalLayer(NAL_ADAPTER_HANDLE h, u64* layer) {
  *layer = dovra_get_supported_physical_layer(_NalDovraGetHw(h));
  return NAL_SUCCESS;
}

struct Board {
  const char* name;
  u16 device_id;
  const char* phy;  // the model's PHY parameter (nullptr: the board's)
  const char* module = nullptr;
};

struct ModeCase {
  Board board;
  u32 mode;
  Loopback routed;
};

std::string CaseName(const ModeCase& c) {
  static const char* const kModes[] = {"None", "Mac", "Phy", "Transceiver", "External"};
  return std::string(c.board.name) + kModes[c.mode];
}
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << CaseName(c);
}

class LoopbackTest : public dovrarings::DovraRingsTest {
 protected:
  // Opens the board (one function unless given), with the PHY identified
  // as the link state does before it reads the link.
  void Bring(const Board& b, u32 functions = 1, u32 function = 0) {
    nlohmann::json params{{"device_id", b.device_id}, {"functions", functions}};
    if (b.phy != nullptr) params["phy"] = b.phy;
    if (b.module != nullptr) params["module"] = b.module;
    StartMachine(params);
    ASSERT_EQ(Open(NAL_DOVRA_INIT_TXRX, function), NAL_SUCCESS);
    NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    if (ops.ReadPhyRegister16 == nullptr) ops.ReadPhyRegister16 = ReadPhy16;
    if (ops.WritePhyRegister16 == nullptr) ops.WritePhyRegister16 = WritePhy16;
    if (ops.ReadPhyRegister16Ex == nullptr) ops.ReadPhyRegister16Ex = ReadPhy16Ex;
    if (ops.WritePhyRegister16Ex == nullptr) ops.WritePhyRegister16Ex = WritePhy16Ex;
    if (ops.ReadSbQuellRegister == nullptr) ops.ReadSbQuellRegister = ReadSb;
    if (ops.WriteSbQuellRegister == nullptr) ops.WriteSbQuellRegister = WriteSb;
    if (ops.GetMediaType == nullptr) ops.GetMediaType = MediaType;
    if (ops.GetSupportedPhysicalLayer == nullptr) ops.GetSupportedPhysicalLayer = PhysicalLayer;
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
    _NalDovraRefreshPhy(handle());
  }

  // Frames of a few sizes sent on queue 0; the ones that come back on the
  // receive queue, in order.
  std::vector<std::vector<u8>> SendFrames(u8 seed) {
    std::vector<std::vector<u8>> sent;
    for (u32 size : {60u, 200u, 1514u}) {
      std::vector<u8> f = Frame(size, static_cast<u8>(seed + size));
      EXPECT_EQ(Send(f), NAL_SUCCESS);
      sent.push_back(f);
    }
    return sent;
  }
  std::vector<std::vector<u8>> Received() {
    std::vector<std::vector<u8>> got;
    for (std::vector<u8> f = Take(); !f.empty(); f = Take()) got.push_back(f);
    return got;
  }

  // The mode asked for through the link settings, as a link reset passes
  // them (through NalResetLink once the link area is linked in).
  NAL_STATUS SetMode(u32 mode) {
    NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
    settings.LoopbackMode = mode;
    if (adapter()->NalInterface.ResetLink != nullptr) {
      (void)NalResetLink(handle(), &settings, nullptr);
      return NAL_SUCCESS;
    }
    return _NalDovraSetLoopbackMode(handle(), &settings);
  }
  // The mode asked for of the loopback code itself, with its status.
  NAL_STATUS SetDirect(u32 mode) {
    NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
    settings.LoopbackMode = mode;
    return _NalDovraSetLoopbackMode(handle(), &settings);
  }
  // The mode the link state reports.
  u32 Reported() {
    if (adapter()->NalInterface.GetLinkState != nullptr) {
      NAL_LINK_STATE state = {};
      state.Size = sizeof(state);
      EXPECT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
      return state.LoopbackMode;
    }
    u32 mode = 0xFF;
    EXPECT_EQ(_NalDovraGetLoopbackMode(handle(), &mode), NAL_SUCCESS);
    return mode;
  }
  // Where a frame the port sends goes.
  sim::dovra::Port* Route(u32 index = 0) {
    const std::vector<u8> frame(64, 0x5A);
    return port(index).RouteTransmittedFrame(frame);
  }
  u32 Mac(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  u32 Sb(u32 address, u32 target = 0) { return model().SidebandGet(target, address); }
  // BAR 0 writes outside the access paths (MDI command and data, the
  // side-band pair, the semaphores, the host interface that serves DovraF's,
  // the analog windows' read commands).
  std::vector<sim::AccessRecord> StateWrites() {
    std::vector<sim::AccessRecord> writes;
    const sim::dovra::Row& r = model().row();
    for (const sim::AccessRecord& a : Trace()) {
      if (a.kind != sim::AccessKind::kMmioWrite) continue;
      const u32 o = static_cast<u32>(a.offset);
      if (o == sim::dovra::kMdiCmd || o == sim::dovra::kMdiData || o == sim::dovra::kSbCtrl ||
          o == sim::dovra::kSbData || o == r.swsm || o == r.sw_fw_sync ||
          (o >= 0x15800 && o <= 0x15F0C) ||
          ((o == sim::dovra::kAnalog || o == sim::dovra::kCoreAnalog) && (a.value & 0x10000)))
        continue;
      writes.push_back(a);
    }
    return writes;
  }
};

// ---- Each mode of each model and PHY kind ----

const Board kA{"DovraACopper", d::kACopper, nullptr};
const Board kAFiber{"DovraAFiber", d::kASr[0], nullptr};
const Board kB{"DovraBBackplane", d::kBBackplane[0], nullptr};
const Board kBTn{"DovraBTn", d::kBTn, nullptr};
const Board kBSfp{"DovraBSfp", d::kDeviceBSfp, nullptr, "sr"};
const Board kC{"DovraCCopper", d::kCCopper[0], nullptr};
const Board kD{"DovraDCopper", d::kDCopper[0], nullptr};
const Board kEKr{"DovraEKr", d::kEKr, nullptr};
const Board kEKx4{"DovraEKx4", d::kEKx4, nullptr};
const Board kE10GT{"DovraE10GT", d::kE10GT, "ext-t"};
const Board kE1GT{"DovraE1GT", d::kE1GT, "clause22"};
const Board kFKr{"DovraFKr", d::kFKr, nullptr};
const Board kFSfp{"DovraFSfp", d::kFSfp, nullptr};
const Board kFSgmii{"DovraFSgmii", d::kFSgmii, nullptr};
const Board kF10GT{"DovraF10GT", d::kF10GT, "ext-t"};
const Board kF1GT{"DovraF1GT", d::kF1GT, "clause22"};

const ModeCase kModeCases[] = {
    {kA, kMac, Loopback::kMac},
    {kB, kMac, Loopback::kMac},
    {kC, kMac, Loopback::kMac},
    {kD, kMac, Loopback::kMac},
    {kEKr, kMac, Loopback::kMac},
    {kFKr, kMac, Loopback::kMac},
    {kA, kPhy, Loopback::kPhy},
    {kBTn, kPhy, Loopback::kPhy},
    {kC, kPhy, Loopback::kPhy},
    {kD, kPhy, Loopback::kPhy},
    {kE10GT, kPhy, Loopback::kPhy},
    {kE1GT, kPhy, Loopback::kPhy},
    {kF10GT, kPhy, Loopback::kPhy},
    {kF1GT, kPhy, Loopback::kPhy},
    {kAFiber, kTransceiver, Loopback::kTransceiver},
    {kB, kTransceiver, Loopback::kTransceiver},
    {kEKr, kTransceiver, Loopback::kTransceiver},
    {kEKx4, kTransceiver, Loopback::kTransceiver},
    {kFKr, kTransceiver, Loopback::kTransceiver},
    {kFSfp, kTransceiver, Loopback::kTransceiver},
    {kFSgmii, kTransceiver, Loopback::kTransceiver},
    {kBSfp, kExternal, Loopback::kExternal},
    {kC, kExternal, Loopback::kExternal},
    {kD, kExternal, Loopback::kExternal},
    {kE10GT, kExternal, Loopback::kExternal},
    {kE1GT, kExternal, Loopback::kExternal},
    {kF10GT, kExternal, Loopback::kExternal},
    {kF1GT, kExternal, Loopback::kExternal},
};

class LoopbackModes : public LoopbackTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(LoopbackModes, SetReportedRoutedAndUndone) {
  const ModeCase& c = GetParam();
  Bring(c.board);
  port().SetLoopbackPlug(c.mode == kExternal);
  ASSERT_EQ(Reported(), kNone);
  ASSERT_EQ(Route(), nullptr);

  ASSERT_EQ(SetMode(c.mode), NAL_SUCCESS);
  EXPECT_EQ(Reported(), c.mode);
  EXPECT_EQ(port().ActiveLoopback(), c.routed);
  const std::vector<std::vector<u8>> sent = SendFrames(static_cast<u8>(c.mode));
  const std::vector<std::vector<u8>> got = Received();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); i++) {
    // The frame as sent, with or without its frame check sequence.
    ASSERT_GE(got[i].size(), sent[i].size()) << i;
    EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].end(), got[i].begin())) << i;
  }

  ASSERT_EQ(SetMode(kNone), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kNone);
  EXPECT_EQ(port().ActiveLoopback(), Loopback::kNone);
  // With the plug still in, a port set up for no loopback gets nothing back.
  (void)SendFrames(0x40);
  EXPECT_TRUE(Received().empty());
}

// ---- The mode already active ----

TEST_P(LoopbackModes, TheActiveModeAskedAgainChangesNothing) {
  const ModeCase& c = GetParam();
  // DovraA clears its Brolsey power bits first (below); DovraB's get selects
  // an analog bank.
  if (c.board.device_id == d::kACopper || nalids::DovraMacTypeOf(c.board.device_id) == 2)
    GTEST_SKIP() << "the get writes analog registers on this board";
  Bring(c.board);
  port().SetLoopbackPlug(true);
  ASSERT_EQ(SetDirect(c.mode), NAL_SUCCESS);
  function().SetTracing(true);
  (void)Trace();
  ASSERT_EQ(SetDirect(c.mode), NAL_SUCCESS);
  const std::vector<sim::AccessRecord> writes = StateWrites();
  EXPECT_TRUE(writes.empty()) << std::hex << writes.front().offset << " = " << writes.front().value;
  EXPECT_EQ(port().ActiveLoopback(), c.routed);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopbackModes, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                           return CaseName(info.param);
                         });

// ---- Edge cases ----

TEST_F(LoopbackTest, DovraABrolseyPowerBitsFollowMacLoopback) {
  Bring(kA);
  for (u8 reg : {0x0B, 0x0C, 0x0D}) {
    ASSERT_EQ(_NalDovraWriteAnalogRegister8(handle(), reg, static_cast<u8>(reg - 5)), NAL_SUCCESS);
  }
  ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
  EXPECT_EQ(port().analog(0x24) & 0x10, 0x10);
  for (u8 reg : {0x0B, 0x0C, 0x0D}) EXPECT_EQ(port().analog(reg) & 0xF0, 0xF0) << int(reg);
  const u8 low0b = port().analog(0x0B) & 0x0F;

  // Asked again: the power bits are cleared before the mode is read, and
  // the MAC loopback stays.
  ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
  EXPECT_NE(Mac(0x4240) & 0x8000, 0u);
  EXPECT_EQ(port().analog(0x24) & 0x10, 0);
  for (u8 reg : {0x0B, 0x0C, 0x0D}) {
    EXPECT_EQ(port().analog(reg), reg - 5) << "only the power bits go, " << int(reg);
  }
  EXPECT_EQ(port().analog(0x0B) & 0x0F, low0b);

  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Mac(0x4240) & 0x8000, 0u);
  EXPECT_EQ(port().ActiveLoopback(), Loopback::kNone);
}

TEST_F(LoopbackTest, MacLoopbackLinkModeFollowsTheForcedSpeed) {
  struct Case {
    Board board;
    u32 forced;
    u32 link_mode;
  };
  for (const Case& c : {Case{kA, 0x20, 0x0000}, Case{kA, 0x80, 0x2000}, Case{kB, 0x20, 0x0000},
                        Case{kB, 0, 0x2000}}) {
    Bring(c.board);
    hw()->mac.orig_autoc = 0xC000;
    adapter()->LinkSettings.ForcedSpeedDuplex = c.forced;
    regs().Poke(0x42A0, 0x00000000);
    ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
    EXPECT_EQ(Mac(0x42A0) & 0xE001, c.link_mode | 1) << c.board.name << " " << c.forced;
    // Undone: the saved link mode back, force-up cleared.
    ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
    EXPECT_EQ(Mac(0x42A0) & 0xE001, 0xC000u) << c.board.name;
    CloseMachine();
  }
}

// MAC loopback forces the link up: DovraA and DovraB through link control
// (DovraB then restarts its link pipeline: two more restarting writes),
// the later models through 0x4330 bit 0; the return to none undoes it.
TEST_F(LoopbackTest, MacLoopbackForcesTheLinkUp) {
  auto restarts = [this] {
    u32 n = 0;
    for (const sim::AccessRecord& r : Trace()) {
      n += r.kind == sim::AccessKind::kMmioWrite && r.offset == 0x42A0 && (r.value & 0x1000) ? 1 : 0;
    }
    return n;
  };
  for (const Board& b : {kA, kB, kC, kD, kEKr, kFKr}) {
    SCOPED_TRACE(b.name);
    Bring(b);
    const bool link_control = nalids::DovraMacTypeOf(b.device_id) <= 2;
    function().SetTracing(true);
    (void)Trace();
    ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
    if (link_control) {
      EXPECT_NE(Mac(0x42A0) & 0x1, 0u);
      EXPECT_EQ(restarts(), nalids::DovraMacTypeOf(b.device_id) == 2 ? 3u : 1u);
    } else {
      EXPECT_NE(Mac(0x4330) & 0x1, 0u);
    }
    ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
    EXPECT_EQ(Mac(link_control ? 0x42A0 : 0x4330) & 0x1, 0u);
    CloseMachine();
  }
}

// The side-band steps of the DovraE and DovraF loopbacks: each register of
// the set-up and of the clear from a known value, with the bits each step
// sets and clears. (0x5054 bit 31 clears itself once the restart is done.)
struct SbStep {
  u32 address, target;
  u32 Seed() const {
    // Mixed bits, none of the loopback bits the get looks for.
    return (0x16A5A5A5u ^ (address << 4)) & ~0x80000C00u & ~(1u << 17) & ~0x20u;
  }
};
struct SbRecipe {
  Board board;
  u32 mode;
  std::vector<SbStep> registers;
  std::function<u32(u32 address, u32 value)> set, clear;
};

TEST_F(LoopbackTest, SidebandStepsOfTheSetUpAndTheClear) {
  const SbRecipe recipes[] = {
      {kFSfp, kTransceiver,
       {{0x420C, 0}, {0x5054, 0}, {0x5900, 0}, {0x4100, 0}, {0x4228, 0}, {0x4010, 0},
        {0x4B00, 0}, {0x4294, 0}, {0x4224, 0}},
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x420C: return (v & ~0x20000700u) | 0x400;
           case 0x5054: return v | 0x40;
           case 0x5900: return v | 0x80000000;
           case 0x4100: return v | 0x600;
           case 0x4228: return v | 0x08;
           case 0x4010: return v | 0x800;
           case 0x4B00: return v | 0x04;
           case 0x4294: return v | 0x80;
           default: return v | 0x400000;  // 0x4224
         }
       },
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x420C: return (v & ~0x700u) | 0x20000000;
           case 0x4228: return v & ~0x08u;
           case 0x4010: return v & ~0x800u;
           case 0x4B00: return v & ~0x04u;
           case 0x4294: return v & ~0x80u;
           case 0x4224: return v & ~0x400000u;
           default: return v;
         }
       }},
      {kFSgmii, kTransceiver, {{0x4010, 0}, {0x5900, 0}},
       [](u32 a, u32 v) -> u32 { return a == 0x4010 ? v | 0x400 : v | 0x01; },
       [](u32 a, u32 v) -> u32 { return a == 0x4010 ? v & ~0x400u : v & ~0x01u; }},
      {kFKr, kTransceiver, {{0x5054, 0}, {0x4010, 0}, {0x5900, 0}, {0x4100, 0}},
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x5054: return v | 0x40;
           case 0x4010: return v | 0x400;
           case 0x5900: return 1;
           default: return v | 0x600;
         }
       },
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x5054: return v & ~0x60u;
           case 0x4010: return v & ~0x400u;
           case 0x5900: return 0x254;
           default: return v | 0x400;
         }
       }},
      {kEKr, kTransceiver,
       {{0x420C, 0}, {0x4B00, 0}, {0x4E08, 0}, {0x4100, 0}, {0x4010, 0}, {0x4C18, 0}},
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x420C: return (v & ~0x20000700u) | 0x400 | 0x80000000;
           case 0x4B00: return v | 0x04;
           case 0x4E08: return v | 0x20000;
           case 0x4100: return v | 0x600;
           case 0x4010: return v | 0x800;
           default: return v | 0x40;  // 0x4C18
         }
       },
       [](u32 a, u32 v) -> u32 {
         switch (a) {
           case 0x420C: return (v & ~0x700u) | 0x20000000 | 0x80000000;
           case 0x4B00: return v & ~0x04u;
           case 0x4E08: return v & ~0x20000u;
           case 0x4100: return v & ~0x600u;
           case 0x4010: return v & ~0x800u;
           default: return v & ~0x40u;
         }
       }},
      {kEKx4, kTransceiver, {{0x4C, 2}, {0x4000, 1}},
       [](u32 a, u32 v) -> u32 { return a == 0x4C ? (v & ~0x20000700u) | 0xB00 : v | 0x20; },
       [](u32 a, u32 v) -> u32 { return a == 0x4C ? (v & ~0xF00u) | 0x20000000 : v & ~0x20u; }},
      {kF1GT, kPhy, {{0x5054, 0}},
       [](u32, u32 v) -> u32 { return (v & ~0x70000000u) | 0x20000000; },
       [](u32, u32 v) -> u32 { return (v & ~0x70000000u) | 0x40000000; }},
  };
  constexpr u32 kRestartMs = sim::dovra::kSbRestartNs / 1'000'000;
  for (const SbRecipe& r : recipes) {
    SCOPED_TRACE(r.board.name);
    Bring(r.board);
    for (const SbStep& step : r.registers) model().SidebandSet(step.target, step.address, step.Seed());
    ASSERT_EQ(SetDirect(r.mode), NAL_SUCCESS);
    NalDelayMilliseconds(kRestartMs);  // the restart is done
    std::vector<u32> after_set;
    for (const SbStep& step : r.registers) {
      after_set.push_back(Sb(step.address, step.target));
      EXPECT_EQ(after_set.back(), r.set(step.address, step.Seed()))
          << "set " << std::hex << step.address;
    }
    ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
    NalDelayMilliseconds(kRestartMs);  // the restart is done
    for (size_t i = 0; i < r.registers.size(); i++) {
      const SbStep& step = r.registers[i];
      EXPECT_EQ(Sb(step.address, step.target), r.clear(step.address, after_set[i]))
          << "clear " << std::hex << step.address;
    }
    CloseMachine();
  }
}

// The PHY loopback of the 10GBASE-T PHYs of DovraC, DovraE and DovraF also
// forces the link up (0x4330 bit 0); the clear takes it down again. The
// TN PHY settles for 4 seconds after its loopback is set.
TEST_F(LoopbackTest, PhyLoopbackForcesTheLinkUpFromDovraCOn) {
  for (const Board& b : {kA, kC, kE10GT, kF10GT}) {
    SCOPED_TRACE(b.name);
    Bring(b);
    const bool tn = hw()->phy.type == dovra_phy_tn;
    const u64 start = NowNs();
    ASSERT_EQ(SetDirect(kPhy), NAL_SUCCESS);
    EXPECT_EQ(NowNs() - start >= 4'000'000'000u, tn);
    if (b.device_id == d::kACopper) {
      EXPECT_EQ(Mac(0x4330) & 0x1, 0u);
    } else {
      EXPECT_NE(Mac(0x4330) & 0x1, 0u);
    }
    ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
    EXPECT_EQ(Mac(0x4330) & 0x1, 0u);
    CloseMachine();
  }
}

// DovraB's transceiver loopback runs its link at the serial 10 Gb/s mode
// (0x6000, restarted); the clear brings the saved link mode back.
TEST_F(LoopbackTest, DovraBTransceiverLoopbackLinkMode) {
  Bring(kB);
  hw()->mac.orig_autoc = 0xC000;
  regs().Poke(0x42A0, 0x0000A001);
  function().SetTracing(true);
  (void)Trace();
  ASSERT_EQ(SetDirect(kTransceiver), NAL_SUCCESS);
  EXPECT_EQ(Mac(0x42A0) & 0xE001, 0x6001u);
  // The first link-control write of the set-up restarts the link in that mode.
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind != sim::AccessKind::kMmioWrite || r.offset != 0x42A0) continue;
    EXPECT_EQ(r.value & 0xF001, 0x7001u);
    break;
  }
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Mac(0x42A0) & 0xE001, 0xC001u);
}

// A mode that cannot be undone ends the change with the clear's status:
// the mode asked for is not applied over it.
s32 FailingSbWrite(struct dovra_hw*, u32, u32, u32) { return DOVRA_ERR_PHY; }

TEST_F(LoopbackTest, AFailedRevertEndsTheChange) {
  Bring(kF1GT);
  ASSERT_EQ(SetDirect(kPhy), NAL_SUCCESS);
  const auto write = hw()->mac.ops.write_quell_sb_reg;
  hw()->mac.ops.write_quell_sb_reg = FailingSbWrite;  // the clear's side-band step fails
  EXPECT_EQ(SetDirect(kMac), NAL_QUELL_ACCESS_FAILED);
  hw()->mac.ops.write_quell_sb_reg = write;
  EXPECT_EQ(Mac(0x4240) & 0x8000, 0u);
}

// DovraD's external loopback waits for the link at most 200 polls 100 us
// apart; the clear on DovraC and DovraD gives the PHY 2 seconds to go back
// to autonegotiation.
TEST_F(LoopbackTest, ExternalLoopbackWaitsOnDovraCAndDovraD) {
  Bring(kD);
  port().SetPartner(sim::dovra::Partner{});
  u64 start = NowNs();
  ASSERT_EQ(SetDirect(kExternal), NAL_SUCCESS);
  EXPECT_GE(NowNs() - start, 20'000'000u);
  start = NowNs();
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_GE(NowNs() - start, 2'000'000'000u);
}

TEST_F(LoopbackTest, TheFpgaPlatformFlagHidesAllButMacAndDovraFTransceiver) {
  Bring(kD);
  port().SetLoopbackPlug(true);
  ASSERT_EQ(SetDirect(kExternal), NAL_SUCCESS);
  ASSERT_EQ(Reported(), kExternal);
  hw()->mac.emulation_mode = true;
  EXPECT_EQ(Reported(), kNone);
  ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kMac);
  CloseMachine();

  Bring(kFSgmii);
  hw()->mac.emulation_mode = true;
  ASSERT_EQ(SetDirect(kTransceiver), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kTransceiver);
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kNone);
}

TEST_F(LoopbackTest, DovraFPort1UsesItsOwnSidebandBlock) {
  Bring(kFSgmii, 2, 1);
  ASSERT_EQ(hw()->bus.lan_id, 1);
  ASSERT_EQ(SetDirect(kTransceiver), NAL_SUCCESS);
  EXPECT_NE(Sb(0x8010) & 0x400, 0u);
  EXPECT_NE(Sb(0x9900) & 0x1, 0u);
  EXPECT_EQ(Sb(0x4010), 0u);
  EXPECT_EQ(Sb(0x5900), 0u);
  EXPECT_EQ(port(1).ActiveLoopback(), Loopback::kTransceiver);
  EXPECT_EQ(port(0).ActiveLoopback(), Loopback::kNone);
  EXPECT_EQ(Reported(), kTransceiver);
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Sb(0x8010) & 0x400, 0u);
  EXPECT_EQ(port(1).ActiveLoopback(), Loopback::kNone);
}

TEST_F(LoopbackTest, ExternalLoopbackNeedsThePlug) {
  Bring(kD);
  auto phy_state = [&] {
    u16 value = 0;
    EXPECT_EQ(NalReadPhyRegister16Ex(handle(), 7, 51216, &value), NAL_SUCCESS);
    return (value >> 9) & 0x1F;
  };
  ASSERT_EQ(SetDirect(kExternal), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kExternal);
  EXPECT_EQ(port().phy()->Get(3, 0xC485), 20);
  // No plug: the PHY stays in autonegotiation and the frames are gone.
  EXPECT_EQ(phy_state(), 2);
  EXPECT_EQ(Route(), nullptr);
  port().SetLoopbackPlug(true);
  EXPECT_EQ(phy_state(), 4);
  EXPECT_EQ(Route(), &port());
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(port().phy()->Get(3, 0xC485), 0);
  EXPECT_EQ(phy_state(), 2);
  EXPECT_EQ(Route(), nullptr);
}

TEST_F(LoopbackTest, WithoutALoopbackFramesGoOnTheWire) {
  Bring(kC, 2);
  sim::dovra::Port::ConnectWire(&port(0), &port(1));
  EXPECT_EQ(Route(0), &port(1));
  EXPECT_EQ(Route(1), &port(0));
  ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
  EXPECT_EQ(Route(0), &port(0));
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Route(0), &port(1));
  sim::dovra::Port::ConnectWire(&port(0), nullptr);
  EXPECT_EQ(Route(0), nullptr);
  EXPECT_EQ(Route(1), nullptr);
  EXPECT_EQ(port(0).wire_frames(), 3u);
}

TEST_F(LoopbackTest, RefusedModesAndPhyKinds) {
  Bring(kB);  // backplane, no PHY
  ASSERT_EQ(hw()->phy.type, static_cast<u32>(dovra_phy_none));
  EXPECT_EQ(SetDirect(5), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalDovraRevertLoopbackMode(handle(), 5), NAL_NOT_IMPLEMENTED);
  function().SetTracing(true);
  (void)Trace();
  EXPECT_EQ(_NalDovraSetPhyLoopback(handle()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalDovraClearPhyLoopback(handle()), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(_NalDovraGetLoopbackMode(handle(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraSetLoopbackMode(handle(), nullptr), NAL_INVALID_PARAMETER);
}

// ---- Faults mended ----

TEST_F(LoopbackTest, ALinkModeRestartThatNeverClearsEndsTheSfpSetUp) {
  Bring(kFSfp);
  model().faults().Set("sideband.link_restart_never_clears");
  EXPECT_EQ(_NalDovraSetTransceiverLoopback(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_NE(Sb(0x5054) & 0x40, 0u);
  EXPECT_EQ(Sb(0x5900), 0u) << "nothing after the first poll";
  EXPECT_EQ(Sb(0x4010) & 0x800, 0u);
  EXPECT_EQ(port().ActiveLoopback(), Loopback::kNone);

  model().faults().Clear("sideband.link_restart_never_clears");
  ASSERT_EQ(_NalDovraSetTransceiverLoopback(handle()), NAL_SUCCESS);
  EXPECT_EQ(Sb(0x5900) & 0x80000000, 0x80000000u);
  EXPECT_EQ(Sb(0x5054) & 0x80000000, 0u) << "the restart completed";
}

TEST_F(LoopbackTest, CopperWithAnUnnamedPhyStillTakesMacLoopback) {
  Bring(kC);
  hw()->phy.type = dovra_phy_cu_unknown;
  u32 mode = 0xFF;
  EXPECT_EQ(_NalDovraGetLoopbackMode(handle(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, kNone);
  ASSERT_EQ(SetDirect(kMac), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kMac);
  ASSERT_EQ(SetDirect(kNone), NAL_SUCCESS);
  EXPECT_EQ(Reported(), kNone);
  EXPECT_EQ(Mac(0x4240) & 0x8000, 0u);
}

TEST_F(LoopbackTest, ARefusedSemaphoreSkipsTheDovraBAnalogReads) {
  Bring(kB);
  ASSERT_EQ(SetDirect(kTransceiver), NAL_SUCCESS);
  const size_t before = port().core_analog_writes().size();
  model().HoldFirmwareSync(0x8 << 5, UINT64_MAX);
  u32 mode = 0xFF;
  EXPECT_NE(_NalDovraGetLoopbackMode(handle(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, kNone);
  EXPECT_EQ(port().core_analog_writes().size(), before);
}

}  // namespace
}  // namespace dovramodule

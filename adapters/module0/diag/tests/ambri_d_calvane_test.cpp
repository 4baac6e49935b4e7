// The Calvane TDR capture and cable quality of the tarn PHYs against the
// PHY model's capture: the model's echoes read back at the scripted
// distances, the cable quality of healthy and faulty cables, the capture's
// fault paths, the dump file, and what a run leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ambri_d_calvane.h"
#include "ambri_d_fixture.h"
#include "sim/models/ambri_phy.h"
#include "sim/models/ambri_tdr.h"
#include "sim/models/cable.h"

namespace ambridiag {
namespace ambri_d_calvane_test {
namespace {

using sim::CableEcho;
using sim::CableSpec;
using sim::PairFault;
using sim::ambri::CalvaneCapture;

constexpr u32 kFailed = 0xC86B6010;

std::vector<s8> Joined(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<s8> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The model's echoes, analysed: each fault reads back within a metre of
// where it is (a window step is 0.81 m and the record keeps whole metres).
TEST(CalvaneModelCaptures, FaultsReadBackAtTheirDistance) {
  _ZaroAmbriCalvaneTdrResetState();
  CalvaneCapture model;
  for (PairFault kind : {PairFault::kOpen, PairFault::kShort}) {
    for (u32 metres : {2u, 5u, 12u, 30u, 40u, 79u, 100u, 150u, 200u}) {
      const std::vector<s8> cap = Joined(model.Pulse(CableEcho{kind, metres}));
      ZARO_CALVANE_CAPTURE_RESULT r{};
      ASSERT_EQ(_ZaroAmbriCalvaneTdrAnalyze(&r, static_cast<u32>(cap.size()), cap.data()), 0u);
      EXPECT_EQ(r.Status, kind == PairFault::kOpen ? 3u : 4u) << metres;
      EXPECT_LE(std::abs(static_cast<int>(r.Distance) - static_cast<int>(metres)), 1) << metres;
    }
  }
  for (CableEcho echo : {CableEcho{PairFault::kGood, 30}, CableEcho{PairFault::kMismatch, 20},
                         CableEcho{PairFault::kOpen, 260}}) {
    const std::vector<s8> cap = Joined(model.Pulse(echo));
    ZARO_CALVANE_CAPTURE_RESULT r{};
    ASSERT_EQ(_ZaroAmbriCalvaneTdrAnalyze(&r, static_cast<u32>(cap.size()), cap.data()), 0u);
    EXPECT_EQ(r.Status, 1u) << echo.metres;
  }
  CalvaneCapture faulty;
  faulty.faults().no_marker = true;
  std::vector<s8> cap = Joined(faulty.Pulse(CableEcho{}));
  ZARO_CALVANE_CAPTURE_RESULT r{};
  EXPECT_EQ(_ZaroAmbriCalvaneTdrAnalyze(&r, static_cast<u32>(cap.size()), cap.data()), kFailed);
  faulty.faults() = {};
  faulty.faults().dc_out_of_range = true;
  cap = Joined(faulty.Pulse(CableEcho{}));
  EXPECT_EQ(_ZaroAmbriCalvaneTdrAnalyze(&r, static_cast<u32>(cap.size()), cap.data()), kFailed);
}

// A tarn board (AmbriI) opened for traffic, its PHY on the model's bus with
// the port's cable.
class CalvaneTest : public AmbriDiagTest {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    _ZaroAmbriCalvaneTdrResetState();
  }
  void Open(const CableSpec& cable) {
    OpenDevice(AMBR_DEV_ID(ambr_AmbriI, 0), {{"phy", "tarn"}, {"phy_id", AMBR_PHY_ID_TARN}},
               NAL_AMBRI_INIT_TXRX, [&] { model().cable()->Set(cable); });
  }
  sim::ambri::Phy& phy() { return model().own_phy()->phy(); }
  u32 Rctl() {
    u32 v = 0;
    NalReadMacRegister32(handle(), 0x0100, &v);
    return v;
  }
  struct Run {
    ZARO_STATUS status;
    u32 quality;
    ZARO_CABLE_DETAILS d;
  };
  Run Measure() {
    Run r{};
    r.quality = 77;
    std::memset(&r.d, 0xEE, sizeof(r.d));
    r.status = _ZaroAmbriCalvaneGetCableQuality(node(), &r.quality, &r.d);
    return r;
  }
};

void ExpectNear(u32 got, u32 want, const char* what) {
  EXPECT_LE(std::abs(static_cast<int>(got) - static_cast<int>(want)), 1) << what << " " << got;
}

TEST_F(CalvaneTest, HealthyCableAndWhatTheRunLeaves) {
  Open(CableSpec::Healthy(30));
  const u32 rctl = Rctl();
  const Run r = Measure();
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.quality, 9u);
  EXPECT_EQ(r.d.CableStatus, 0u);
  EXPECT_EQ(r.d.FaultDistance, 0u);
  EXPECT_EQ(r.d.FaultCount, 0u);
  for (const ZARO_CABLE_PAIR& p : r.d.Pair) {
    EXPECT_EQ(p.PairStatus, 0u);
    EXPECT_EQ(p.PairDistance, 0u);
  }
  // Eight analysed captures and one unanalysed per channel.
  EXPECT_EQ(phy().calvane().pulses(), 4u * 9u);
  // The PHY left its TDR mode (a reset) and the receive control is as it was.
  EXPECT_EQ(phy().Get(0x1F70 >> 5, 0x1F70 & 31) & 1, 0u);
  EXPECT_EQ(Rctl(), rctl);
}

TEST_F(CalvaneTest, FaultyCables) {
  struct Case {
    const char* what;
    CableSpec cable;
    u32 cable_status, fault_distance, fault_count;
    u32 pair_status[4];
    u32 pair_distance[4];
  };
  CableSpec unplugged = CableSpec::Healthy(25);
  unplugged.far_end = sim::FarEnd::kNothing;
  const Case kCases[] = {
      {"pair 1 short at 12 m", CableSpec::Healthy(30).WithFault(1, PairFault::kShort, 12), 1, 12, 1,
       {0, 1, 0, 0}, {0, 12, 0, 0}},
      // The first of the nearest faults stays: channel 1's short at 12 m is
      // not replaced by channel 2's open at the same distance.
      {"opens at 40 and 12, short at 12",
       CableSpec::Healthy(60)
           .WithFault(0, PairFault::kOpen, 40)
           .WithFault(1, PairFault::kShort, 12)
           .WithFault(2, PairFault::kOpen, 12),
       1, 12, 3, {2, 1, 2, 0}, {40, 12, 12, 0}},
      {"unplugged", unplugged, 2, 25, 4, {2, 2, 2, 2}, {25, 25, 25, 25}},
      {"mismatch keeps the pair good", CableSpec::Healthy(30).WithFault(3, PairFault::kMismatch, 9),
       0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    Open(c.cable);
    const Run r = Measure();
    EXPECT_EQ(r.status, 0u) << c.what;
    EXPECT_EQ(r.quality, c.cable_status == 0 ? 9u : 0u) << c.what;
    EXPECT_EQ(r.d.CableStatus, c.cable_status) << c.what;
    ExpectNear(r.d.FaultDistance, c.fault_distance, c.what);
    EXPECT_EQ(r.d.FaultCount, c.fault_count) << c.what;
    for (u32 p = 0; p < 4; p++) {
      EXPECT_EQ(r.d.Pair[p].PairStatus, c.pair_status[p]) << c.what << " pair " << p;
      ExpectNear(r.d.Pair[p].PairDistance, c.pair_distance[p], c.what);
    }
    CloseNode();
  }
}

// Captures that never make eight good ones, or that disagree, leave the
// channels undetermined; a set-up that fails lets the captures decide.
TEST_F(CalvaneTest, CaptureFaults) {
  struct Case {
    const char* what;
    void (*fault)(CalvaneCapture::Faults&);
    ZARO_STATUS status;
    u32 quality, cable_status, fault_count, pulses;
  };
  const Case kCases[] = {
      {"no marker", [](CalvaneCapture::Faults& f) { f.no_marker = true; }, kFailed, 0, 3, 4,
       4 * 2 * 51},
      {"DC level out of range", [](CalvaneCapture::Faults& f) { f.dc_out_of_range = true; }, kFailed,
       0, 3, 4, 4 * 2 * 51},
      // Eight usable captures that average to no verdict: no second run.
      {"captures disagree", [](CalvaneCapture::Faults& f) { f.disagree = true; }, kFailed, 0, 3, 4,
       4 * 9},
      // The set-up stops before it starts the TDR engine: no echo comes.
      {"TDR block never ready", [](CalvaneCapture::Faults& f) { f.never_ready = true; }, kFailed, 0,
       3, 4, 0},
      // The set-up fails after the engine is on: the captures decide.
      {"link stays up", [](CalvaneCapture::Faults& f) { f.link_stays_up = true; }, 0, 9, 0, 0, 4 * 9},
  };
  for (const Case& c : kCases) {
    Open(CableSpec::Healthy(30));
    c.fault(phy().calvane().faults());
    const Run r = Measure();
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.quality, c.quality) << c.what;
    EXPECT_EQ(r.d.CableStatus, c.cable_status) << c.what;
    EXPECT_EQ(r.d.FaultCount, c.fault_count) << c.what;
    EXPECT_EQ(phy().calvane().pulses(), c.pulses) << c.what;
    if (c.cable_status == 3) {
      for (const ZARO_CABLE_PAIR& p : r.d.Pair) EXPECT_EQ(p.PairStatus, 3u) << c.what;
    }
    CloseNode();
  }
}

// A channel number outside 0 to 3 pulses nothing and writes no result entry.
TEST_F(CalvaneTest, ChannelOutsideTheFourPulsesNothing) {
  Open(CableSpec::Healthy(30));
  ZARO_CALVANE_CHANNEL_RESULT channels[5];
  for (ZARO_CALVANE_CHANNEL_RESULT& c : channels) c = {55, 66};
  EXPECT_EQ(_ZaroAmbriCalvaneTdr(node(), channels, 4), kFailed);
  EXPECT_EQ(phy().calvane().pulses(), 0u);
  for (const ZARO_CALVANE_CHANNEL_RESULT& c : channels) {
    EXPECT_EQ(c.Distance, 55u);
    EXPECT_EQ(c.Status, 66u);
  }
}

// A frame that would overflow the capture ends the collection whole.
TEST_F(CalvaneTest, FrameThatWouldOverflowIsDropped) {
  Open(CableSpec::Healthy(30));
  NalResetAdapter(handle());  // as a run starts
  ASSERT_EQ(_ZaroAmbriCalvaneTdrSetup(node()), 0u);
  std::vector<s8> buffer(500);
  u32 length = static_cast<u32>(buffer.size());
  _ZaroAmbriCalvaneTdrPulseAndExtract(node(), 2, &length, buffer.data());
  EXPECT_GE(length, CalvaneCapture::kFrameBytes);
  EXPECT_LT(length, 2 * CalvaneCapture::kFrameBytes);
  EXPECT_EQ(buffer[CalvaneCapture::kMarkerAt], 127);
}

// A frame that exactly fills what is left of the capture is taken.
TEST_F(CalvaneTest, FrameThatExactlyFitsIsTaken) {
  Open(CableSpec::Healthy(30));
  NalResetAdapter(handle());
  ASSERT_EQ(_ZaroAmbriCalvaneTdrSetup(node()), 0u);
  std::vector<s8> buffer(2 * CalvaneCapture::kFrameBytes);
  u32 length = static_cast<u32>(buffer.size());
  _ZaroAmbriCalvaneTdrPulseAndExtract(node(), 2, &length, buffer.data());
  EXPECT_EQ(length, 2 * CalvaneCapture::kFrameBytes);
}

// The dump appends each good capture and fifteen stars in the current
// folder, never through a planted link.
TEST_F(CalvaneTest, CaptureDumpFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("calvane_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Open(CableSpec::Healthy(30));
  _ZaroAmbriCalvaneTdrEnableCaptureDump();
  ZARO_CALVANE_CHANNEL_RESULT channels[4] = {};
  ASSERT_EQ(_ZaroAmbriCalvaneTdr(node(), channels, 0), 0u);
  std::ifstream in(dir / ZARO_CALVANE_DUMP_FILE, std::ios::binary);
  const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t stars = 0;
  for (size_t at = dump.find("***************"); at != std::string::npos;
       at = dump.find("***************", at + 15)) {
    stars++;
  }
  EXPECT_EQ(stars, 8u);
  EXPECT_EQ(dump.size() % 8, 0u);
  EXPECT_GT(dump.size(), 8u * (CalvaneCapture::kCaptureBytes + 15) - 1);

  // A link where the dump file goes: the run fails and the target stays.
  std::filesystem::remove(dir / ZARO_CALVANE_DUMP_FILE);
  { std::ofstream(dir / "target") << "keep"; }
  std::filesystem::create_symlink(dir / "target", dir / ZARO_CALVANE_DUMP_FILE);
  EXPECT_EQ(_ZaroAmbriCalvaneTdr(node(), channels, 1), kFailed);
  std::ifstream target(dir / "target");
  std::string kept;
  target >> kept;
  EXPECT_EQ(kept, "keep");

  // The register dump lists its registers, one line each.
  std::filesystem::remove(dir / ZARO_CALVANE_DUMP_FILE);
  _ZaroAmbriCalvaneDumpPhyRegisters(node());
  std::ifstream regs(dir / ZARO_CALVANE_REGISTER_DUMP_FILE);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(regs, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[1].rfind("reg 0x2F58 value: 0x", 0), 0u);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambri_d_calvane_test
}  // namespace ambridiag

// The Calvane TDR analysis as pure computation: the window tables, which
// captures are usable, the verdict and distance of one capture, the
// averaging of eight, and the module-wide settings, history and dump
// switch.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ambri_d_calvane.h"

namespace {

constexpr u32 kUnusable = 0xC86B6010;

// A capture: marker at `at`, the DC level, then the window (all at dc
// unless set), and `tail` bytes after the window.
struct Capture {
  std::vector<s8> bytes;
  u32 at;
  explicit Capture(s32 dc = 0, u32 at_ = 3, u32 tail = 0) : at(at_) {
    bytes.assign(at + 19 + 251 + tail, static_cast<s8>(dc));
    bytes[at] = 127;
  }
  s8& w(u32 k) { return bytes[at + 19 + k]; }
  void SetDc(s32 dc) {
    for (u32 i = 5; i < 15; i++) bytes[at + i] = static_cast<s8>(dc);
  }
  ZARO_STATUS Analyze(ZARO_CALVANE_CAPTURE_RESULT* r) {
    return _ZaroAmbriCalvaneTdrAnalyze(r, static_cast<u32>(bytes.size()), bytes.data());
  }
};

class CalvaneAnalysis : public ::testing::Test {
 protected:
  void SetUp() override { _ZaroAmbriCalvaneTdrResetState(); }
  void TearDown() override { _ZaroAmbriCalvaneTdrResetState(); }
};

TEST_F(CalvaneAnalysis, WindowTables) {
  const struct {
    u32 k;
    double metres;
  } kDistances[] = {{0, 0.0}, {1, 0.0}, {2, 0.1}, {3, 0.9}, {100, 79.9}, {250, 202.1}};
  for (const auto& c : kDistances) EXPECT_DOUBLE_EQ(_ZaroAmbriCalvaneDistanceAt(c.k), c.metres) << c.k;
  const struct {
    u32 k;
    s32 shorts;
    s32 open;
  } kAnchors[] = {{0, -147, 92},  {4, -147, 92},  {67, -147, 94}, {68, -145, 94},
                  {100, -103, 94}, {125, -76, 77}, {200, -32, 34},  {250, -11, 19}};
  for (const auto& c : kAnchors) {
    EXPECT_EQ(_ZaroAmbriCalvaneShortReference(c.k), c.shorts) << c.k;
    EXPECT_EQ(_ZaroAmbriCalvaneOpenReference(c.k), c.open) << c.k;
  }
  for (u32 k = 1; k < ZARO_CALVANE_WINDOW; k++) {
    EXPECT_GE(_ZaroAmbriCalvaneShortReference(k), _ZaroAmbriCalvaneShortReference(k - 1)) << k;
    EXPECT_GE(_ZaroAmbriCalvaneDistanceAt(k), _ZaroAmbriCalvaneDistanceAt(k - 1)) << k;
    const s32 open = _ZaroAmbriCalvaneOpenReference(k);
    if (k > 104) {
      EXPECT_LE(open, _ZaroAmbriCalvaneOpenReference(k - 1)) << k;
    } else if (k >= 5) {
      EXPECT_TRUE(open == 93 || open == 94) << k;
    }
  }
}

// Unusable captures leave the record as it was.
TEST_F(CalvaneAnalysis, UnusableCapturesAreRejected) {
  struct Case {
    const char* what;
    u32 length;
    u32 marker;  // UINT32_MAX: none
    s32 dc;
    bool usable;
  };
  const Case kCases[] = {
      {"no marker", 400, UINT32_MAX, 0, false},
      {"marker with the window just inside", 400, 130, 0, true},
      {"marker in the last 269 bytes", 400, 131, 0, false},
      {"capture shorter than a window", 100, 0, 0, false},
      {"empty capture", 0, UINT32_MAX, 0, false},
      {"DC level 100", 400, 0, 100, true},
      {"DC level 101", 400, 0, 101, false},
      {"DC level -100", 400, 0, -100, true},
      {"DC level -101", 400, 0, -101, false},
  };
  for (const Case& c : kCases) {
    std::vector<s8> bytes(c.length, static_cast<s8>(c.dc));
    if (c.marker != UINT32_MAX) bytes[c.marker] = 127;
    ZARO_CALVANE_CAPTURE_RESULT r;
    std::memset(&r, 0x5A, sizeof(r));
    const ZARO_STATUS st = _ZaroAmbriCalvaneTdrAnalyze(&r, c.length, bytes.data());
    if (c.usable) {
      EXPECT_EQ(st, 0u) << c.what;
    } else {
      EXPECT_EQ(st, kUnusable) << c.what;
      ZARO_CALVANE_CAPTURE_RESULT untouched;
      std::memset(&untouched, 0x5A, sizeof(untouched));
      EXPECT_EQ(std::memcmp(&r, &untouched, sizeof(r)), 0) << c.what;
    }
  }
}

// The DC level is the truncated mean of ten samples after the marker.
TEST_F(CalvaneAnalysis, DcLevelTruncatesTowardZero) {
  Capture cap(0);
  for (u32 i = 5; i < 15; i++) cap.bytes[cap.at + i] = static_cast<s8>(i < 14 ? -10 : -5);  // -95 / 10
  for (u32 k = 0; k < 251; k++) cap.w(k) = -9;
  ZARO_CALVANE_CAPTURE_RESULT r{};
  ASSERT_EQ(cap.Analyze(&r), 0u);
  EXPECT_EQ(r.Peak, 0);  // dc -9, not -10
  EXPECT_EQ(r.Dip, 0);
}

TEST_F(CalvaneAnalysis, VerdictsOfOneCapture) {
  struct Case {
    const char* what;
    s32 dc;
    std::vector<std::pair<u32, s32>> samples;  // window index, value
    u32 status, distance, index;
    s32 amplitude, threshold;
  };
  const Case kCases[] = {
      // Default short threshold at index 100: trunc(0.75 * -103) = -77.
      {"dip at the short threshold", 0, {{100, -77}}, 4, 79, 100, -77, -77},
      {"dip just above it", 0, {{100, -76}}, 1, 0, 0, 0, 69},
      {"threshold follows the DC level", 10, {{100, -67}}, 4, 79, 100, -77, -77},
      // The near pulse: sum of samples 0 to 4 less five DC levels.
      {"near pulse +250", 0, {{0, 40}, {1, 50}, {2, 50}, {3, 50}, {4, 60}}, 3, 1, 4, 250, 200},
      {"near pulse -250", 0, {{0, -40}, {1, -50}, {2, -50}, {3, -50}, {4, -60}}, 4, 0, 0, -250, 200},
      {"near pulse +200 is no fault", 0, {{0, 40}, {1, 40}, {2, 40}, {3, 40}, {4, 40}}, 1, 0, 0, 0, 69},
      // Open threshold at 50: trunc(0.75 * 94) = 70; symmetric neighbours.
      {"peak at the open threshold", 0, {{49, 30}, {50, 70}, {51, 30}}, 3, 39, 50, 70, 70},
      {"peak just below it", 0, {{49, 30}, {50, 69}, {51, 30}}, 1, 0, 0, 69, 70},
      {"peak of 126 is open", 100, {{150, 126}}, 3, 120, 150, 26, 42},
      // Where the peak sits: a flat top takes its middle, an equal pair
      // their mean.
      {"flat top", 0, {{100, 90}, {101, 90}, {102, 90}}, 3, 80, 100, 90, 70},
      {"equal pair", 0, {{100, 90}, {101, 90}}, 3, 80, 100, 90, 70},
  };
  for (const Case& c : kCases) {
    Capture cap(c.dc);
    for (const auto& [k, v] : c.samples) cap.w(k) = static_cast<s8>(v);
    ZARO_CALVANE_CAPTURE_RESULT r{};
    ASSERT_EQ(cap.Analyze(&r), 0u) << c.what;
    EXPECT_EQ(r.Status, c.status) << c.what;
    EXPECT_EQ(r.Distance, c.distance) << c.what;
    EXPECT_EQ(r.Index, c.index) << c.what;
    EXPECT_EQ(r.Amplitude, c.amplitude) << c.what;
    EXPECT_EQ(r.Threshold, c.threshold) << c.what;
  }
}

// A dip of -126 is a short whatever the threshold says; -125 is not.
TEST_F(CalvaneAnalysis, DeepDipIsShortWhateverTheThreshold) {
  const u32 settings[6] = {200, 400, 60, 100, 200, 75};  // short threshold twice the reference
  _ZaroAmbriCalvaneTdrSetThresholds(settings);
  for (s32 dip : {-126, -125}) {
    Capture cap(0);
    cap.w(30) = static_cast<s8>(dip);
    ZARO_CALVANE_CAPTURE_RESULT r{};
    ASSERT_EQ(cap.Analyze(&r), 0u);
    EXPECT_EQ(r.Status, dip == -126 ? 4u : 1u) << dip;
    EXPECT_EQ(r.Dip, dip);
    if (dip == -126) {
      EXPECT_EQ(r.Threshold, -294);
    }
  }
}

// Extremes at the window's end: nothing past the window is read, and the
// distance comes from the last positions.
TEST_F(CalvaneAnalysis, ExtremesAtTheWindowsEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, s32>> samples;
    u32 distance;
  };
  const Case kCases[] = {
      // Equal pair at 249/250 and the byte after the window equal too.
      {"equal pair at 249", {{249, 60}, {250, 60}, {251, 60}}, 201},
      {"flat top from 248", {{248, 60}, {249, 60}, {250, 60}, {251, 60}}, 201},
      {"peak at 250", {{250, 60}, {251, 60}}, 202},
  };
  for (const Case& c : kCases) {
    Capture cap(0, 3, 8);
    for (const auto& [k, v] : c.samples) cap.w(k) = static_cast<s8>(v);
    ZARO_CALVANE_CAPTURE_RESULT r{};
    ASSERT_EQ(cap.Analyze(&r), 0u) << c.what;
    EXPECT_EQ(r.Status, 3u) << c.what;
    EXPECT_EQ(r.Distance, c.distance) << c.what;
  }
}

// Neighbours whose weights would divide by a zero sum keep the extreme's
// own distance.
TEST_F(CalvaneAnalysis, ZeroSumNeighboursKeepTheExtremesDistance) {
  const u32 settings[6] = {200, 400, 60, 100, 1, 75};  // any dip below DC is a short
  _ZaroAmbriCalvaneTdrSetThresholds(settings);
  Capture cap(5);
  for (u32 k = 0; k < 4; k++) cap.w(k) = 10;
  cap.w(4) = -1;
  cap.w(5) = 0;
  cap.w(6) = 1;
  ZARO_CALVANE_CAPTURE_RESULT r{};
  ASSERT_EQ(cap.Analyze(&r), 0u);
  EXPECT_EQ(r.Status, 4u);
  EXPECT_EQ(r.Index, 5u);
  EXPECT_EQ(r.Distance, 2u);  // D[5] = 2.5
}

ZARO_CALVANE_CAPTURE_RESULT Result(u32 status, u32 distance) {
  ZARO_CALVANE_CAPTURE_RESULT r{};
  r.Status = status;
  r.Distance = distance;
  return r;
}

TEST_F(CalvaneAnalysis, AveragingOfEightCaptures) {
  constexpr u32 G = 1, O = 3, S = 4;
  struct Case {
    const char* what;
    u32 status[8];
    u32 distance[8];
    u32 want_status, want_distance;
  };
  const Case kCases[] = {
      {"the far capture ignored", {S, S, S, S, S, S, S, S}, {10, 10, 11, 10, 60, 10, 11, 10}, S, 10},
      {"four good, four short", {G, G, G, G, S, S, S, S}, {20, 20, 20, 20, 20, 20, 20, 20}, 0, 77},
      {"three of each kind", {G, O, S, G, O, S, G, O}, {5, 5, 5, 5, 5, 5, 5, 5}, 0, 77},
      {"open with one of each other", {O, O, O, O, S, G, O, O}, {30, 30, 31, 29, 30, 30, 30, 30}, O, 30},
      {"good", {G, G, G, G, G, G, G, G}, {0, 0, 0, 0, 0, 0, 0, 0}, G, 0},
      // Mean 15: a distance 15 away is ignored, 14 away counted.
      {"spread of 15 ignored", {S, S, S, S, O, O, O, O}, {8, 8, 8, 8, 30, 30, 29, 0}, S, 8},
      {"two shorts, two opens, four ignored", {S, S, O, O, G, G, G, G}, {0, 0, 0, 0, 200, 200, 200, 200}, 0, 77},
      // A majority with two of one other kind reaches no verdict.
      {"five short, two good", {S, S, S, S, S, G, G, O}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
      {"five short, two open", {S, S, S, S, S, O, O, G}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
      {"five good, two short", {G, G, G, G, G, S, S, O}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
      {"five good, two open", {G, G, G, G, G, O, O, S}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
      {"five open, two short", {O, O, O, O, O, S, S, G}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
      {"five open, two good", {O, O, O, O, O, G, G, S}, {10, 10, 10, 10, 10, 10, 10, 10}, 0, 77},
  };
  for (const Case& c : kCases) {
    ZARO_CALVANE_CAPTURE_RESULT caps[8];
    for (u32 i = 0; i < 8; i++) caps[i] = Result(c.status[i], c.distance[i]);
    ZARO_CALVANE_CHANNEL_RESULT channel{77, 9};
    _ZaroAmbriCalvaneTdrGetAverageResults(caps, &channel);
    EXPECT_EQ(channel.Status, c.want_status) << c.what;
    EXPECT_EQ(channel.Distance, c.want_distance) << c.what;
  }
}

TEST_F(CalvaneAnalysis, SettingsAreDefaultedUntilGiven) {
  u32 got[6] = {1, 1, 1, 1, 1, 1};
  _ZaroAmbriCalvaneTdrGetThresholds(got);
  for (u32 v : got) EXPECT_EQ(v, 0u);  // nothing ran yet
  Capture cap(0);
  ZARO_CALVANE_CAPTURE_RESULT r{};
  ASSERT_EQ(cap.Analyze(&r), 0u);
  _ZaroAmbriCalvaneTdrGetThresholds(got);
  const u32 defaults[6] = {200, 400, 60, 100, 75, 75};
  EXPECT_EQ(std::memcmp(got, defaults, sizeof(got)), 0);

  // Given settings stay: an analysis does not put the defaults back.
  const u32 mine[6] = {10, 2, 3, 4, 50, 50};
  _ZaroAmbriCalvaneTdrSetThresholds(mine);
  Capture pulse(0);
  for (u32 k = 0; k < 5; k++) pulse.w(k) = 3;  // near-pulse sum 15 > 10
  ASSERT_EQ(pulse.Analyze(&r), 0u);
  EXPECT_EQ(r.Status, 3u);
  EXPECT_EQ(r.Threshold, 10);
  _ZaroAmbriCalvaneTdrGetThresholds(got);
  EXPECT_EQ(std::memcmp(got, mine, sizeof(got)), 0);
  _ZaroAmbriCalvaneTdrSetThresholds(nullptr);
  _ZaroAmbriCalvaneTdrGetThresholds(got);
  EXPECT_EQ(std::memcmp(got, defaults, sizeof(got)), 0);
}

TEST_F(CalvaneAnalysis, HistoryTablesAndDumpSwitch) {
  ZARO_CALVANE_CAPTURE_RESULT caps[8];
  for (u32 i = 0; i < 8; i++) {
    caps[i] = ZARO_CALVANE_CAPTURE_RESULT{100 + i, 3, 50 + i, 60, 70, static_cast<s32>(80 + i), -5};
  }
  _ZaroAmbriCalvaneTdrSaveHistory(2, caps);
  caps[0].Status = 4;
  _ZaroAmbriCalvaneTdrSaveHistory(9, caps);  // any other channel: entries 0 to 7
  u32 count = 0;
  u32 status[32], distance[32], index[32], peak[32], dip[32], threshold[32];
  _ZaroAmbriCalvaneTdrGetHistory(&count, status, distance, index, peak, dip, threshold);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(status[0], 4u);
  for (u32 j = 0; j < 8; j++) {
    EXPECT_EQ(status[16 + j], 3u);
    EXPECT_EQ(distance[16 + j], 100 + j);
    EXPECT_EQ(index[16 + j], 50 + j);
    EXPECT_EQ(peak[16 + j], 80 + j);
    EXPECT_EQ(dip[16 + j], static_cast<u32>(-5));
    EXPECT_EQ(threshold[16 + j], 70u);
    EXPECT_EQ(status[8 + j], 0u);  // channel 1 untouched
  }
  EXPECT_FALSE(_ZaroAmbriCalvaneTdrIsCaptureDumpEnabled());
  _ZaroAmbriCalvaneTdrEnableCaptureDump();
  EXPECT_TRUE(_ZaroAmbriCalvaneTdrIsCaptureDumpEnabled());
  _ZaroAmbriCalvaneTdrDisableCaptureDump();
  EXPECT_FALSE(_ZaroAmbriCalvaneTdrIsCaptureDumpEnabled());
}

}  // namespace

namespace calvane_review {

// The summary's choice of the reported channel, over the four channel
// results: faults outrank an undetermined channel, which outranks good.
TEST(CalvaneSummary, ChoiceOfTheReportedChannel) {
  constexpr u32 U = 0, G = 1, O = 3, S = 4;
  struct Case {
    const char* what;
    ZARO_CALVANE_CHANNEL_RESULT channels[4];  // distance, status
    ZARO_STATUS result;
    u32 quality, cable_status, fault_distance, fault_count;
  };
  const Case kCases[] = {
      {"all good", {{0, G}, {0, G}, {0, G}, {0, G}}, 0, 9, 0, 0, 0},
      {"one undetermined after good", {{0, G}, {0, U}, {0, G}, {0, G}}, 0xC86B6010, 0, 3, 0, 1},
      {"the first nearest fault", {{40, O}, {12, S}, {12, O}, {0, G}}, 0, 0, 1, 12, 3},
      {"a fault outranks undetermined", {{0, U}, {30, O}, {0, G}, {0, G}}, 0, 0, 2, 30, 2},
  };
  for (const Case& c : kCases) {
    u32 quality = 77;
    ZARO_CABLE_DETAILS d{};
    EXPECT_EQ(_ZaroAmbriCalvaneSummarize(c.channels, &quality, &d), c.result) << c.what;
    EXPECT_EQ(quality, c.quality) << c.what;
    EXPECT_EQ(d.CableStatus, c.cable_status) << c.what;
    EXPECT_EQ(d.FaultDistance, c.fault_distance) << c.what;
    EXPECT_EQ(d.FaultCount, c.fault_count) << c.what;
  }
}

}  // namespace calvane_review

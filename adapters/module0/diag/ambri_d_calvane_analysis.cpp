// The Calvane TDR waveform analysis: one echo capture into a verdict and a
// distance, eight captures into the channel's result, and the module-wide
// settings, history tables and capture-dump switch. Nothing here touches
// the hardware. The agent runs tests of several adapters at once, so the
// module-wide state is kept under one lock.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ambri_d_calvane.h"
#include "naldebug.h"

namespace {

// Judges an echo capture in fixed stages: find the marker, average the DC level behind it, find
// the highest and lowest sample of the window, then test for a short, a strong near pulse and an
// open, in that order. The first test that holds decides; if none does, the channel has no
// problem. Thresholds and distances come from tables computed on first use and constant
// afterwards. Settings, history and the dump switch live in one State object, whose mutex every
// function that touches it takes. The averaging of several captures works on its arguments alone.
constexpr u32 kDebug = 0x100000;
constexpr s8 kMarker = 127;
constexpr u32 kDcStart = 5;      // the DC level: samples marker + 5 to marker + 14
constexpr u32 kDcSamples = 10;
constexpr u32 kWindowStart = 19;  // the window: samples marker + 19 on
constexpr u32 kLast = ZARO_CALVANE_WINDOW - 1;
constexpr s32 kDcLimit = 100;
// Compared with the raw sample, not the DC-corrected one. With a DC level of -50 a sample of -126
// lies only 76 below it, which may miss the threshold although the sample is at the end of its
// range.
constexpr s32 kShortFloor = -126;
constexpr s32 kOpenCeiling = 126;
constexpr u32 kNearPulseSamples = 5;
// The peak search starts behind the five near-pulse samples, so a strong pulse there is left to
// its own test.
constexpr u32 kFirstExtreme = 5;
constexpr s64 kAverageSpread = 15;
// Entry 0 limits the near pulse sum; entries 4 and 5 are the percentages applied to the short and
// open references.
constexpr u32 kDefaultSettings[ZARO_CALVANE_SETTINGS] = {200, 400, 60, 100, 75, 75};

// Anchors of the reference tables (index, value); values between two
// anchors are interpolated linearly, so each table keeps its direction.
struct Anchor {
  u32 index;
  s32 value;
};
// Indexes must start at 0 and rise strictly, because Interpolate divides by the gap between two
// neighbours.
constexpr Anchor kShortAnchors[] = {{0, -147},   {67, -147},  {68, -145},  {75, -133},
                                    {100, -103}, {125, -76},  {150, -56},  {175, -42},
                                    {200, -32},  {225, -26},  {235, -18},  {240, -13},
                                    {245, -12},  {250, -11}};
constexpr Anchor kOpenAnchors[] = {{0, 92},   {4, 92},   {5, 93},   {49, 93},  {50, 94},
                                   {104, 94}, {125, 77}, {150, 57}, {175, 43}, {200, 34},
                                   {225, 28}, {235, 23}, {240, 21}, {245, 20}, {250, 19}};

template <size_t N>
s32 Interpolate(const Anchor (&anchors)[N], u32 k) {
  for (size_t i = 1; i < N; i++) {
    const Anchor& a = anchors[i - 1];
    const Anchor& b = anchors[i];
    // An index equal to an anchor ends the earlier segment, where step equals span, and yields the
    // anchor's value exactly.
    if (k > b.index) continue;
    const s32 span = static_cast<s32>(b.index - a.index);
    const s32 step = static_cast<s32>(k - a.index);
    // Rounded to the nearest integer, halves away from zero.
    const s32 num = (b.value - a.value) * step;
    // Integer division truncates, so a negative numerator is negated first to round like a
    // positive one. Open table, k = 110: num = -17 * 6 = -102, span 21, (102 + 10) / 21 = 5,
    // giving 94 - 5 = 89.
    const s32 rounded = num >= 0 ? (num + span / 2) / span : -((-num + span / 2) / span);
    return a.value + rounded;
  }
  // Past the last anchor the table stays flat.
  return anchors[N - 1].value;
}

struct Tables {
  double distance[ZARO_CALVANE_WINDOW];
  s32 short_ref[ZARO_CALVANE_WINDOW];
  s32 open_ref[ZARO_CALVANE_WINDOW];
  Tables() {
    for (u32 k = 0; k < ZARO_CALVANE_WINDOW; k++) {
      // 0.8144 k - 1.547 in ten-thousandths, rounded to tenths, halves up.
      const s32 v = static_cast<s32>(8144 * k) - 15470;
      // k = 100 gives v = 798930, then 799430 / 1000 = 799, so 79.9 m. Indexes 0 and 1 give a
      // negative v and are held at 0.0.
      distance[k] = v < 0 ? 0.0 : static_cast<double>((v + 500) / 1000) / 10.0;
      short_ref[k] = Interpolate(kShortAnchors, k);
      open_ref[k] = Interpolate(kOpenAnchors, k);
    }
  }
};

// C++ runs the initialiser of a local static once even with several threads, so the tables need no
// lock of their own.
const Tables& T() {
  static const Tables tables;
  return tables;
}

struct State {
  std::mutex mu;
  u32 settings[ZARO_CALVANE_SETTINGS] = {};
  // While false, each analysis writes the defaults into settings before it copies them.
  bool given = false;
  u32 status[ZARO_CALVANE_HISTORY] = {};
  u32 distance[ZARO_CALVANE_HISTORY] = {};
  u32 index[ZARO_CALVANE_HISTORY] = {};
  u32 peak[ZARO_CALVANE_HISTORY] = {};
  u32 dip[ZARO_CALVANE_HISTORY] = {};
  u32 threshold[ZARO_CALVANE_HISTORY] = {};
  bool dump = false;
};

State& S() {
  static State state;
  return state;
}

// Metres as the record keeps them: truncated, never below 0.
u32 Metres(double d) {
  return d > 0.0 ? static_cast<u32>(d) : 0;
}

// The distance at an extreme x of the window w: the table's distance there,
// or between its neighbours weighted by their samples.
double DistanceAt(const s32* w, u32 x, bool peak) {
  const double* D = T().distance;
  // The code below reads both neighbours of x, so the two ends of the window must leave here.
  if (x == 0 || x == kLast) return D[x];
  float p = 0.0f;
  float c = 1.0f;
  float q = 0.0f;
  // A flat top is looked for only while its three samples lie inside the
  // window; its middle may then be the window's last position.
  if (x + 2 <= kLast && w[x] == w[x + 1] && w[x + 1] == w[x + 2]) {
    // The weights stay at 0, 1, 0, so the result is the table distance of the middle sample.
    x += 1;
    if (x == kLast) return D[x];
  } else if (w[x] == w[x + 1]) {
    // Two equal samples put the extreme halfway: positions 50 and 51 stand for 39.2 and 40.0 m and
    // give 39.6.
    c = 0.5f;
    q = 0.5f;
  } else {
    const bool side = peak ? (w[x + 1] > 0 || w[x - 1] > 0) : (w[x + 1] < 0 || w[x - 1] < 0);
    const s32 s = w[x - 1] + w[x] + w[x + 1];
    // Weights from a zero sum would be no number at all: the extreme's own
    // distance stands then.
    if (side && w[x + 1] - 3 < w[x - 1] && w[x - 1] < w[x + 1] + 3 && s != 0) {
      // Reached when a neighbour has the extreme's sign and the two neighbours differ by less than
      // 3. Samples 30, 40, 32 sum to 102 and weigh about 0.29, 0.39 and 0.31.
      p = static_cast<float>(w[x - 1]) / static_cast<float>(s);
      c = static_cast<float>(w[x]) / static_cast<float>(s);
      q = static_cast<float>(w[x + 1]) / static_cast<float>(s);
    }
  }
  return D[x] * static_cast<double>(c) + D[x - 1] * static_cast<double>(p) +
         D[x + 1] * static_cast<double>(q);
}

// The caller must hold st.mu; a std::mutex cannot be locked twice by the same thread.
void SetDefaultsLocked(State& st) {
  for (u32 i = 0; i < ZARO_CALVANE_SETTINGS; i++) st.settings[i] = kDefaultSettings[i];
}

}  // namespace

// An index outside the table gives 0.0, which is also the distance of positions 0 and 1.
double _ZaroAmbriCalvaneDistanceAt(u32 Index) {
  return Index < ZARO_CALVANE_WINDOW ? T().distance[Index] : 0.0;
}

s32 _ZaroAmbriCalvaneShortReference(u32 Index) {
  return Index < ZARO_CALVANE_WINDOW ? T().short_ref[Index] : 0;
}

s32 _ZaroAmbriCalvaneOpenReference(u32 Index) {
  return Index < ZARO_CALVANE_WINDOW ? T().open_ref[Index] : 0;
}

// A failed return leaves Result untouched, since the first write to it comes after the last
// failure check.
ZARO_STATUS _ZaroAmbriCalvaneTdrAnalyze(ZARO_CALVANE_CAPTURE_RESULT* Result, u32 Length,
                                        const s8* Capture) {
  if (Result == nullptr || (Capture == nullptr && Length != 0)) return ZARO_CALVANE_DIAGNOSTIC_FAILED;
  s32 settings[ZARO_CALVANE_SETTINGS];
  {
    // The settings are copied under the lock, so one run sees one consistent set and the lock is
    // free again before the analysis and its debug prints.
    State& st = S();
    std::lock_guard<std::mutex> lock(st.mu);
    if (!st.given) SetDefaultsLocked(st);
    for (u32 i = 0; i < ZARO_CALVANE_SETTINGS; i++) settings[i] = static_cast<s32>(st.settings[i]);
  }

  // The marker, with the whole window behind it (computed signed: a
  // capture shorter than the window has no room for one).
  u32 m = 0;
  while (m < Length && Capture[m] != kMarker) m++;
  const s64 last_marker = static_cast<s64>(Length) - (kWindowStart + ZARO_CALVANE_WINDOW);
  // The DC samples end at marker + 14, before the window starts, so this check covers them too.
  // Only the first marker counts; a later one is not tried.
  if (m >= Length || static_cast<s64>(m) > last_marker) return ZARO_CALVANE_DIAGNOSTIC_FAILED;

  s32 sum = 0;
  for (u32 i = 0; i < kDcSamples; i++) sum += Capture[m + kDcStart + i];
  // Truncates toward zero: a sum of 1009 gives 100 and passes the limit, 1010 gives 101 and fails.
  const s32 dc = sum / static_cast<s32>(kDcSamples);
  if (dc > kDcLimit || dc < -kDcLimit) return ZARO_CALVANE_DIAGNOSTIC_FAILED;

  s32 w[ZARO_CALVANE_WINDOW];
  // Samples stay raw here because the floor and ceiling tests need them so; the DC level is
  // subtracted at each comparison.
  for (u32 k = 0; k < ZARO_CALVANE_WINDOW; k++) w[k] = Capture[m + kWindowStart + k];

  // Strict comparisons keep the first of equal extremes. The dip starts from position 0, but
  // positions 1 to 4 are not compared.
  u32 hi = kFirstExtreme;
  u32 lo = 0;
  for (u32 k = kFirstExtreme; k < ZARO_CALVANE_WINDOW; k++) {
    if (w[k] > w[hi]) hi = k;
    if (w[k] < w[lo]) lo = k;
  }
  const double dp = DistanceAt(w, hi, true);
  const double dd = DistanceAt(w, lo, false);
  Result->Peak = w[hi] - dc;
  Result->Dip = w[lo] - dc;

  const Tables& t = T();
  // The reference depends on where the dip lies. At position 20 it is -147; 75 percent is -110.25,
  // cut to -110, so a dip 110 below the DC level is a short.
  const s32 short_t =
      static_cast<s32>((static_cast<double>(settings[4]) / 100.0) * t.short_ref[lo]);
  if (w[lo] - dc <= short_t || w[lo] <= kShortFloor) {
    NalDebugPrint(kDebug, "Short at %.1f meters\n", dd);
    Result->Amplitude = w[lo] - dc;
    Result->Threshold = short_t;
    Result->Index = lo;
    Result->Distance = Metres(dd);
    Result->Status = ZARO_CALVANE_SHORT;
    return 0;
  }

  s32 e = 0;
  for (u32 k = 0; k < kNearPulseSamples; k++) e += w[k];
  e -= static_cast<s32>(kNearPulseSamples) * dc;
  NalDebugPrint(kDebug, "PulseNear0 substract DC Value %d", std::abs(e));
  // The limit applies to the sum of five corrected samples. Five samples of 50 at a DC level of 5
  // give 250 - 25 = 225, above the default 200; exactly 200 does not count.
  if (std::abs(e) > settings[0]) {
    u32 j = 0;
    for (u32 k = 1; k < kNearPulseSamples; k++) {
      if (w[k] > w[j]) j = k;
    }
    NalDebugPrint(kDebug, "OpenS at %.1f meters\n", t.distance[j]);
    Result->Amplitude = e;
    Result->Threshold = settings[0];
    Result->Index = j;
    // Truncation leaves 0 m for the first four positions and 1 m for the fifth, whose table
    // distance is 1.7.
    Result->Distance = Metres(t.distance[j]);
    Result->Status = e > 0 ? ZARO_CALVANE_OPEN : ZARO_CALVANE_SHORT;
    return 0;
  }

  const s32 open_t = static_cast<s32>((static_cast<double>(settings[5]) / 100.0) * t.open_ref[hi]);
  // Written before the test, so a capture without a problem also reports how near its peak came to
  // the threshold.
  Result->Amplitude = w[hi] - dc;
  Result->Threshold = open_t;
  if (w[hi] - dc >= open_t || w[hi] >= kOpenCeiling) {
    NalDebugPrint(kDebug, "Open at %.1f meters\n", dp);
    Result->Index = hi;
    Result->Distance = Metres(dp);
    Result->Status = ZARO_CALVANE_OPEN;
    return 0;
  }
  NalDebugPrint(kDebug, "No problem found in channel\n");
  Result->Distance = 0;
  Result->Status = ZARO_CALVANE_NO_PROBLEM;
  return 0;
}

void _ZaroAmbriCalvaneTdrGetAverageResults(const ZARO_CALVANE_CAPTURE_RESULT Captures[8],
                                           ZARO_CALVANE_CHANNEL_RESULT* Channel) {
  if (Captures == nullptr || Channel == nullptr) return;
  u32 total = 0;
  for (u32 i = 0; i < ZARO_CALVANE_CAPTURES; i++) total += Captures[i].Distance;
  const u32 mean = total / ZARO_CALVANE_CAPTURES;
  u32 good = 0, open = 0, shorts = 0;
  u32 good_sum = 0, open_sum = 0, short_sum = 0;
  for (u32 i = 0; i < ZARO_CALVANE_CAPTURES; i++) {
    const ZARO_CALVANE_CAPTURE_RESULT& c = Captures[i];
    // Outliers drop out before the vote. Seven shorts at 50 m and one result at 0 have a mean of
    // 43; the 0 is dropped, and the seven give a short at 50 m.
    if (std::llabs(static_cast<s64>(mean) - static_cast<s64>(c.Distance)) >= kAverageSpread) continue;
    if (c.Status == ZARO_CALVANE_NO_PROBLEM) {
      good++;
      good_sum += c.Distance;
    } else if (c.Status == ZARO_CALVANE_OPEN) {
      open++;
      open_sum += c.Distance;
    } else if (c.Status == ZARO_CALVANE_SHORT) {
      shorts++;
      short_sum += c.Distance;
    }
  }
  // A verdict needs four close captures of one kind and at most one of each other kind, so no two
  // branches can both hold and the divisor is at least 4.
  if (shorts >= 4 && good <= 1 && open <= 1) {
    Channel->Status = ZARO_CALVANE_SHORT;
    Channel->Distance = short_sum / shorts;
  } else if (good >= 4 && shorts <= 1 && open <= 1) {
    Channel->Status = ZARO_CALVANE_NO_PROBLEM;
    Channel->Distance = good_sum / good;
  } else if (open >= 4 && shorts <= 1 && good <= 1) {
    Channel->Status = ZARO_CALVANE_OPEN;
    Channel->Distance = open_sum / open;
  } else {
    // Distance is not written here and keeps the caller's value.
    Channel->Status = ZARO_CALVANE_UNDETERMINED;
  }
}

void _ZaroAmbriCalvaneTdrSaveHistory(u32 Channel, const ZARO_CALVANE_CAPTURE_RESULT Captures[8]) {
  if (Captures == nullptr) return;
  // A channel number above 3 shares the entries of channel 0.
  const u32 base = Channel < 4 ? Channel * ZARO_CALVANE_CAPTURES : 0;
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  for (u32 j = 0; j < ZARO_CALVANE_CAPTURES; j++) {
    const ZARO_CALVANE_CAPTURE_RESULT& c = Captures[j];
    st.status[base + j] = c.Status;
    st.distance[base + j] = c.Distance;
    st.index[base + j] = c.Index;
    // Peak, dip and threshold are signed but kept as u32: -110 is stored as 0xFFFFFF92, and a
    // reader must cast it back.
    st.peak[base + j] = static_cast<u32>(c.Peak);
    st.dip[base + j] = static_cast<u32>(c.Dip);
    st.threshold[base + j] = static_cast<u32>(c.Threshold);
  }
}

// Any pointer may be null and is then skipped. Count receives the captures per channel, while each
// table given must hold the entries of the whole history.
void _ZaroAmbriCalvaneTdrGetHistory(u32* Count, u32 Status[32], u32 Distance[32], u32 Index[32],
                                    u32 Peak[32], u32 Dip[32], u32 Threshold[32]) {
  if (Count != nullptr) *Count = ZARO_CALVANE_CAPTURES;
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  for (u32 i = 0; i < ZARO_CALVANE_HISTORY; i++) {
    if (Status != nullptr) Status[i] = st.status[i];
    if (Distance != nullptr) Distance[i] = st.distance[i];
    if (Index != nullptr) Index[i] = st.index[i];
    if (Peak != nullptr) Peak[i] = st.peak[i];
    if (Dip != nullptr) Dip[i] = st.dip[i];
    if (Threshold != nullptr) Threshold[i] = st.threshold[i];
  }
}

// Returns the stored values as they are: zeros until an analysis has filled in the defaults or
// settings have been given.
void _ZaroAmbriCalvaneTdrGetThresholds(u32 Settings[6]) {
  if (Settings == nullptr) return;
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  for (u32 i = 0; i < ZARO_CALVANE_SETTINGS; i++) Settings[i] = st.settings[i];
}

void _ZaroAmbriCalvaneTdrSetThresholds(const u32* Settings) {
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  if (Settings == nullptr) {
    SetDefaultsLocked(st);
  } else {
    for (u32 i = 0; i < ZARO_CALVANE_SETTINGS; i++) st.settings[i] = Settings[i];
  }
  // Set for a null argument as well, so defaults asked for explicitly count as given.
  st.given = true;
}

void _ZaroAmbriCalvaneTdrEnableCaptureDump() {
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  st.dump = true;
}

void _ZaroAmbriCalvaneTdrDisableCaptureDump() {
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  st.dump = false;
}

BOOLEAN _ZaroAmbriCalvaneTdrIsCaptureDumpEnabled() {
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  return st.dump ? TRUE : FALSE;
}

void _ZaroAmbriCalvaneTdrResetState() {
  State& st = S();
  std::lock_guard<std::mutex> lock(st.mu);
  for (u32 i = 0; i < ZARO_CALVANE_SETTINGS; i++) st.settings[i] = 0;
  // The next analysis will put the defaults back in place of the zeros.
  st.given = false;
  for (u32 i = 0; i < ZARO_CALVANE_HISTORY; i++) {
    st.status[i] = st.distance[i] = st.index[i] = 0;
    st.peak[i] = st.dip[i] = st.threshold[i] = 0;
  }
  st.dump = false;
}

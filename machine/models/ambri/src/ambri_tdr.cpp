/*
 * Simulates the PHY's cable test by composing the echo samples a pulse would bring back. A write
 * to the pulse register, with the engine on and a channel selected, makes CalvaneWritten ask the
 * cable for that pair's echo and pass it to Pulse. Pulse draws noise, a marker, the near-end echo
 * and perhaps a reflection into one capture, then cuts it into frames, which wait in frames_ until
 * TakeFrames collects them.
 */
#include "sim/models/ambri_tdr.h"

#include <algorithm>
#include <cmath>

#include "sim/models/ambri_phy.h"

namespace sim::ambri {

namespace {

// The reference levels the PHY's echo is judged against, at the window
// positions the PHY's documentation gives them; a reflection is made well
// clear of the threshold between two such positions.
struct Anchor {
  uint32_t index;
  int value;
};
constexpr Anchor kShort[] = {{0, 147},   {67, 147},  {68, 145},  {75, 133},  {100, 103},
                             {125, 76},  {150, 56},  {175, 42},  {200, 32},  {225, 26},
                             {235, 18},  {240, 13},  {245, 12},  {250, 11}};
constexpr Anchor kOpen[] = {{0, 92},   {4, 92},   {5, 94},   {104, 94}, {125, 77},
                            {150, 57}, {175, 43}, {200, 34}, {225, 28}, {235, 23},
                            {240, 21}, {245, 20}, {250, 19}};

// Gives the lower and higher level of the segment that holds k, without interpolating: index 110
// on kShort lies between 100 and 125, so 76 and 103. Indices must ascend; past the last anchor
// both results are its value.
template <size_t N>
void Bracket(const Anchor (&a)[N], uint32_t k, int* low, int* high) {
  for (size_t i = 1; i < N; i++) {
    if (k > a[i].index) continue;
    *low = std::min(a[i - 1].value, a[i].value);
    *high = std::max(a[i - 1].value, a[i].value);
    return;
  }
  *low = *high = a[N - 1].value;
}

// Xorshift generator; a state of 0 would stay 0 for good, so the caller has to seed it with
// something else.
uint32_t Next(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Stops at 126 so that 127 stays unique to the marker byte; negative levels become two's
// complement bytes.
uint8_t Sample(int v) {
  return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(v, -128, 126)));
}

}  // namespace

double CalvaneCapture::DistanceOf(uint32_t index) {
  return 0.8144 * index - 1.547;
}

uint32_t CalvaneCapture::IndexFor(uint32_t metres) {
  // Starting at 5 keeps the reflection's peak off the five near-end samples. 50 m gives index 63
  // (49.76 m), as 64 is already 50.57 m.
  uint32_t best = 5;
  for (uint32_t k = 5; k < kWindow; k++) {
    if (std::fabs(DistanceOf(k) - metres) < std::fabs(DistanceOf(best) - metres)) best = k;
  }
  return best;
}

std::vector<std::vector<uint8_t>> CalvaneCapture::Pulse(const CableEcho& echo) {
  const uint32_t n = pulses_++;
  // The noise depends only on seed_ and the pulse count, so a run can be repeated exactly.
  uint32_t state = seed_ * 2654435761u + n * 40503u + 1;
  if (state == 0) state = 1;
  const int dc = faults_.dc_out_of_range ? 110 : dc_;
  std::vector<uint8_t> capture(kCaptureBytes);
  for (uint8_t& b : capture) b = Sample(dc + static_cast<int>(Next(state) % 5) - 2);
  capture[kMarkerAt] = faults_.no_marker ? Sample(dc) : 127;
  // These samples between the marker and the window are set to the bare level, without noise.
  for (uint32_t i = 5; i < 19; i++) capture[kMarkerAt + i] = Sample(dc);
  uint8_t* w = &capture[kMarkerAt + 19];
  const int near[5] = {8, 20, 30, 20, 8};
  for (int i = 0; i < 5; i++) w[i] = Sample(dc + near[i]);

  PairFault kind = echo.kind;
  if (faults_.disagree) {
    static constexpr PairFault kTurn[] = {PairFault::kGood, PairFault::kOpen, PairFault::kShort};
    // Successive pulses report good, open and short in turn, so repeated measurements contradict
    // each other.
    kind = kTurn[n % 3];
  }
  // A fault more than half a metre past the window's last position leaves no reflection and looks
  // like a good pair.
  const bool reflects = kind != PairFault::kGood && echo.metres <= DistanceOf(kWindow - 1) + 0.5;
  if (reflects) {
    const uint32_t k = IndexFor(kind == PairFault::kGood ? 0 : echo.metres);
    int low = 0;
    int high = 0;
    int a = 0;
    if (kind == PairFault::kShort) {
      Bracket(kShort, k, &low, &high);
      // Uses the higher end of the segment to clear the reference level: index 110 on a short
      // gives -93 (0.9 * 103, rounded up), on an open 85. The last branch takes half the lower end
      // instead, 38 at that index, to stay below it.
      a = -static_cast<int>(std::ceil(0.9 * high));
    } else if (kind == PairFault::kOpen) {
      Bracket(kOpen, k, &low, &high);
      a = static_cast<int>(std::ceil(0.9 * high));
    } else {
      Bracket(kOpen, k, &low, &high);
      a = static_cast<int>(0.5 * low);
    }
    w[k] = Sample(dc + a);
    if (k > 0) w[k - 1] = Sample(dc + a / 2);
    if (k + 1 < kWindow) w[k + 1] = Sample(dc + a / 2);
  }

  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t at = 0; at < capture.size(); at += kFrameBytes) {
    const uint32_t end = std::min<uint32_t>(at + kFrameBytes, static_cast<uint32_t>(capture.size()));
    frames.emplace_back(capture.begin() + at, capture.begin() + end);
  }
  return frames;
}

}  // namespace sim::ambri

// ---- The tarn PHY's side (ambri_phy.h) ----

namespace sim::ambri {

namespace {

// Tarn offsets as (page, register): page offset >> 5, register offset & 31.
constexpr uint32_t PageOf(uint32_t offset) { return offset >> 5; }
constexpr uint8_t RegOf(uint32_t offset) { return static_cast<uint8_t>(offset & 31); }
constexpr uint32_t kEngine = 0x1F70;
constexpr uint32_t kReady = 0x1FB6;
constexpr uint32_t kSelect = 0x4012;
constexpr uint32_t kPulse = 0xB9;
constexpr uint16_t kReadyBits = 0x7000;

}  // namespace

bool Phy::CalvaneHoldsLinkDown() const {
  // The link is held down for as long as the engine bit is set, unless the fault keeps it up.
  return config_.status == PhyStatusKind::kTarn && !calvane_.faults().link_stays_up &&
         (Get(PageOf(kEngine), RegOf(kEngine)) & 1) != 0;
}

bool Phy::CalvaneRead(uint8_t reg, uint16_t* value) const {
  if (config_.status != PhyStatusKind::kTarn || page_ != PageOf(kReady) || reg != RegOf(kReady))
    return false;
  // Only the value returned changes; the stored register keeps what was written.
  const uint16_t stored = Get(page_, reg);
  *value = calvane_.faults().never_ready ? static_cast<uint16_t>(stored & ~kReadyBits)
                                         : static_cast<uint16_t>(stored | kReadyBits);
  return true;
}

void Phy::CalvaneWritten(uint8_t reg, uint16_t value) {
  if (config_.status != PhyStatusKind::kTarn || page_ != PageOf(kPulse) || reg != RegOf(kPulse) ||
      !(value & 1) || !(Get(PageOf(kEngine), RegOf(kEngine)) & 1)) {
    return;
  }
  const uint16_t select = Get(PageOf(kSelect), RegOf(kSelect));
  // Bits 15 and 13 must both be set, or the pulse is dropped. Bits 10 and 11 pick the pair: 0xA800
  // selects channel 2.
  if ((select & 0xA000) != 0xA000) return;
  const int channel = (select >> 10) & 3;
  const CableEcho echo = cable_ != nullptr ? cable_->Echo(channel) : CableEcho{};
  for (std::vector<uint8_t>& f : calvane_.Pulse(echo)) frames_.push_back(std::move(f));
}

std::vector<std::vector<uint8_t>> Phy::TakeFrames() {
  std::vector<std::vector<uint8_t>> frames;
  frames.swap(frames_);
  return frames;
}

}  // namespace sim::ambri

/*
 * Models a four-pair copper cable as one spec, holding length, pair faults, wiring and far end,
 * guarded by a mutex. Setters and the injected-fault callbacks change that state under the lock,
 * release it, and then call Changed, which runs the listeners. The queries take the same lock and
 * work out what a PHY would find: echoes, usable abilities, the link partner and a fast-test code.
 * ReadCableSpec builds a spec from a configuration block and reports bad values through Fail.
 */
#include "sim/models/cable.h"

#include <algorithm>
#include <utility>

#include "sim/machine.h"
#include "sim/params.h"

namespace sim {

namespace {

// Abilities that run on pairs A and B alone; AbilityMask and Limit treat a bit outside this mask
// as needing all four pairs.
constexpr uint16_t kTenHundred = kAbility10Half | kAbility10Full | kAbility100Half | kAbility100Full;

// A mismatch does not count as broken: such a pair still carries the link, though Echo and
// FastTestCode report it.
bool Broken(const CablePair& p) {
  return p.fault == PairFault::kOpen || p.fault == PairFault::kShort;
}

struct FaultKind {
  const char* name;
  PairFault fault;
};
// The names are both the values ReadCableSpec accepts and the suffixes of the fault names in
// AddFaults, so renaming one changes both.
constexpr FaultKind kFaultKinds[] = {
    {"good", PairFault::kGood},
    {"open", PairFault::kOpen},
    {"short", PairFault::kShort},
    {"mismatch", PairFault::kMismatch},
};

}  // namespace

const char* PairFaultName(PairFault fault) {
  for (const FaultKind& k : kFaultKinds)
    if (k.fault == fault) return k.name;
  return "?";
}

CableSpec CableSpec::Healthy(uint32_t metres) {
  CableSpec spec;
  spec.length_metres = metres;
  return spec;
}

// Returns the spec itself so that calls can be chained. An index out of range throws from at(), a
// negative one too, because the cast makes it huge.
CableSpec& CableSpec::WithFault(int pair, PairFault fault, uint32_t metres) {
  pairs.at(static_cast<size_t>(pair)).fault = fault;
  pairs.at(static_cast<size_t>(pair)).fault_metres = metres;
  return *this;
}

Cable::Cable(std::string name, CableSpec spec) : name_(std::move(name)), spec_(spec) {}

// The callbacks capture this, so the cable must stay alive and in place for as long as the
// registry may call them.
void Cable::AddFaults(FaultRegistry& faults) {
  for (int pair = 0; pair < 4; ++pair) {
    for (const FaultKind& k : kFaultKinds) {
      if (k.fault == PairFault::kGood) continue;
      const std::string what = std::string("pair ") + static_cast<char>('0' + pair) + " " +
                               k.name + " at the value's distance in metres";
      faults.Add(name_ + ".pair" + std::to_string(pair) + "_" + k.name, what,
                 [this, pair, fault = k.fault](uint64_t metres) {
                   {
                     std::lock_guard<std::mutex> lock(mu_);
                     CablePair& p = spec_.pairs[static_cast<size_t>(pair)];
                     if (metres == 0) {
                       // Zero clears the pair only if it still has this callback's kind of fault:
                       // clearing "open" leaves a short that has replaced it.
                       if (p.fault == fault) p.fault = PairFault::kGood;
                     } else {
                       p.fault = fault;
                       // The clamp runs in 64 bits before the cast, so a huge value cannot wrap to
                       // a short distance. On a 50 m cable, 80 is stored as 50.
                       p.fault_metres = static_cast<uint32_t>(
                           std::min<uint64_t>(metres, spec_.length_metres));
                     }
                   }
                   Changed();
                 });
    }
  }
  faults.AddFlag(name_ + ".unplugged", "nothing at the cable's far end", [this](bool on) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Kept apart from spec_.far_end, so clearing the flag brings the configured far end back,
      // and Set does not plug the cable in again.
      unplugged_fault_ = on;
    }
    Changed();
  });
}

CableSpec Cable::spec() const {
  std::lock_guard<std::mutex> lock(mu_);
  return spec_;
}

void Cable::Set(const CableSpec& spec) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    spec_ = spec;
  }
  Changed();
}

void Cable::SetLength(uint32_t metres) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stored fault distances stay as they are and may now exceed the length; Echo clamps them when
    // it reads.
    spec_.length_metres = metres;
  }
  Changed();
}

void Cable::SetPair(int pair, const CablePair& state) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    spec_.pairs.at(static_cast<size_t>(pair)) = state;
  }
  Changed();
}

void Cable::SetFarEnd(FarEnd far_end) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    spec_.far_end = far_end;
  }
  Changed();
}

void Cable::SetWiring(const std::array<uint8_t, 4>& wiring) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    spec_.wiring = wiring;
  }
  Changed();
}

uint32_t Cable::LengthMetres() const {
  std::lock_guard<std::mutex> lock(mu_);
  return spec_.length_metres;
}

// A pair's own fault comes before the far end, as the echo returns from the nearer point. On an
// unplugged 100 m cable, a pair shorted at 30 m gives a short at 30, and a good pair gives an open
// at 100.
CableEcho Cable::Echo(int pair) const {
  std::lock_guard<std::mutex> lock(mu_);
  const CablePair& p = spec_.pairs.at(static_cast<size_t>(pair));
  if (p.fault != PairFault::kGood)
    return {p.fault, std::min(p.fault_metres, spec_.length_metres)};
  if (spec_.far_end == FarEnd::kNothing || unplugged_fault_)
    return {PairFault::kOpen, spec_.length_metres};
  return {PairFault::kGood, spec_.length_metres};
}

// The caller must hold mu_. Group 0 is pairs A and B, group 1 is C and D. Dividing the far-end
// pair by two gives its group, so a swap within a group passes, while A landing on C (2 / 2 = 1)
// fails group 0.
bool Cable::GroupCarriesLocked(int group) const {
  for (int pair = 2 * group; pair < 2 * group + 2; ++pair) {
    const size_t i = static_cast<size_t>(pair);
    if (Broken(spec_.pairs[i]) || spec_.wiring[i] / 2 != group) return false;
  }
  return true;
}

bool Cable::GroupCarries(int group) const {
  std::lock_guard<std::mutex> lock(mu_);
  return GroupCarriesLocked(group);
}

// Zero means no link at all and 0xFFFF means no restriction. With pair C open and a gigabit
// ability in common, downshift gives kTenHundred and no downshift gives 0; if common holds 10/100
// bits alone, the result is kTenHundred either way.
uint16_t Cable::AbilityMask(uint16_t common, bool downshift) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (spec_.far_end == FarEnd::kNothing || unplugged_fault_ || !GroupCarriesLocked(0)) return 0;
  if (GroupCarriesLocked(1)) return 0xFFFF;
  // 1000 Mb/s and up need all four pairs: a PHY that would run one of them
  // drops to 100 Mb/s with its downshift on, and otherwise keeps trying.
  if (downshift || !(common & ~kTenHundred)) return kTenHundred;
  return 0;
}

bool Cable::PolarityReversed(int pair) const {
  std::lock_guard<std::mutex> lock(mu_);
  return spec_.pairs.at(static_cast<size_t>(pair)).polarity_reversed;
}

bool Cable::AnyPolarityReversed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(spec_.pairs.begin(), spec_.pairs.end(),
                     [](const CablePair& p) { return p.polarity_reversed; });
}

// Judged from pair A alone; PairCheckGood is where the C/D swap is compared with it.
bool Cable::Crossover() const {
  std::lock_guard<std::mutex> lock(mu_);
  return spec_.wiring[0] == 1;
}

FarEnd Cable::far_end() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unplugged_fault_ ? FarEnd::kNothing : spec_.far_end;
}

// far_end() takes the lock itself, so this must not be called with mu_ held. A plain partner is
// passed through as configured, even if it is configured as disconnected.
LinkPartner Cable::Partner(const LinkPartner& configured) const {
  LinkPartner p = configured;
  switch (far_end()) {
    case FarEnd::kPartner:
      break;
    case FarEnd::kLoopbackPlug:
      p.connected = true;
      p.loopback_plug = true;
      break;
    case FarEnd::kNothing:
      p.connected = false;
      p.loopback_plug = false;
      break;
  }
  return p;
}

// Group 1 also needs both groups crossed alike. "ABCD" and "BADC" pass; "BACD" crosses A/B but not
// C/D, so group 0 passes and group 1 fails.
bool Cable::PairCheckGood(int group) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!GroupCarriesLocked(group)) return false;
  const bool ab_crossed = spec_.wiring[0] == 1;
  const bool cd_crossed = spec_.wiring[2] == 3;
  return group == 0 || ab_crossed == cd_crossed;
}

LinkStatus Cable::Limit(const LinkStatus& link) const {
  if (!link.up) return link;
  // All ability bits with downshift on ask for the most the cable can carry: with pair D open, a
  // 1000 Mb/s link comes out at 100.
  const uint16_t mask = AbilityMask(0xFFFF, true);
  if (mask == 0) return {};
  LinkStatus out = link;
  if (!(mask & ~kTenHundred) && out.speed_mbps > 100) out.speed_mbps = 100;
  return out;
}

// The checks run in order of priority, so a fault on A or B hides a missing far end, bad wiring or
// excess length. Pair A mismatched at 40 m and B shorted at 10 m gives 2, the nearer fault.
uint32_t Cable::FastTestCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  // 10/100 runs on pairs A and B: their nearest fault decides; an
  // unplugged cable reads open at its end.
  const CablePair* nearest = nullptr;
  for (size_t i = 0; i < 2; ++i) {
    const CablePair& p = spec_.pairs[i];
    if (p.fault == PairFault::kGood) continue;
    // The strict comparison keeps pair A's fault when both are equally far.
    if (nearest == nullptr || p.fault_metres < nearest->fault_metres) nearest = &p;
  }
  if (nearest != nullptr) {
    switch (nearest->fault) {
      case PairFault::kOpen:
        return 1;
      case PairFault::kShort:
        return 2;
      default:
        return 3;
    }
  }
  if (spec_.far_end == FarEnd::kNothing || unplugged_fault_) return 1;
  if (spec_.wiring[0] / 2 != 0 || spec_.wiring[1] / 2 != 0) return 4;
  if (spec_.length_metres > kCableFastMaxMetres) return 5;
  return 0;
}

void Cable::AddListener(std::function<void()> on_change) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.push_back(std::move(on_change));
}

// Copies the list under the lock and calls it unlocked, so a listener can query the cable or add
// another listener without deadlock. One added during the run is first called on the next change.
// Callers must have released mu_.
void Cable::Changed() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> lock(mu_);
    listeners = listeners_;
  }
  for (const auto& on_change : listeners) on_change();
}

CableSpec ReadCableSpec(Params& block) {
  CableSpec spec;
  // Read first, because the pair distances below default to it and are checked against it.
  spec.length_metres =
      static_cast<uint32_t>(block.Number("length", spec.length_metres, kCableMaxMetres));
  if (spec.length_metres == 0) block.Fail("length", "a cable of 0 m");
  const std::string far_end = block.String("far_end", "partner");
  if (far_end == "partner") {
    spec.far_end = FarEnd::kPartner;
  } else if (far_end == "loopback_plug") {
    spec.far_end = FarEnd::kLoopbackPlug;
  } else if (far_end == "none") {
    spec.far_end = FarEnd::kNothing;
  } else {
    block.Fail("far_end", "\"" + far_end + "\" is not partner, loopback_plug or none");
  }
  if (block.Has("wiring")) {
    // The far-end pair of A, B, C and D as letters: "ABCD" straight, "BADC"
    // a crossover cable.
    const std::string wiring = block.String("wiring", "ABCD");
    // One bit per letter, which exposes repeats: "ABCD" gives 0xF, "AABC" only 0x7. The size test
    // catches "ABCDE", whose first four letters are fine.
    uint8_t seen = 0;
    for (size_t i = 0; i < wiring.size() && i < 4; ++i) {
      const char c = wiring[i];
      if (c < 'A' || c > 'D') break;
      seen = static_cast<uint8_t>(seen | 1u << (c - 'A'));
      spec.wiring[i] = static_cast<uint8_t>(c - 'A');
    }
    if (wiring.size() != 4 || seen != 0xF)
      block.Fail("wiring", "\"" + wiring + "\" is not the four letters A-D in some order");
  }
  const size_t pairs = block.ArraySize("pairs");
  if (pairs > 4) block.Fail("pairs", "at most four pairs");
  for (size_t i = 0; i < pairs; ++i) {
    Params p = block.Element("pairs", i);
    // Elements map to pairs by position, and pairs without an element keep the spec's defaults.
    CablePair& pair = spec.pairs[i];
    const std::string fault = p.String("fault", "good");
    bool known = false;
    for (const FaultKind& k : kFaultKinds) {
      if (fault != k.name) continue;
      pair.fault = k.fault;
      known = true;
    }
    if (!known) p.Fail("fault", "\"" + fault + "\" is not good, open, short or mismatch");
    pair.fault_metres = static_cast<uint32_t>(p.Number("distance", spec.length_metres, kCableMaxMetres));
    if (pair.fault_metres > spec.length_metres)
      p.Fail("distance", "beyond the cable's length (" + std::to_string(spec.length_metres) + " m)");
    pair.polarity_reversed = p.Bool("polarity_reversed", false);
    p.CheckAllUsed();
  }
  block.CheckAllUsed();
  return spec;
}

}  // namespace sim

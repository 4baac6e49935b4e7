// The copper cable of one network port, shared by the port's PHY model (its
// link and its cable test) and the port's network driver (the cable OIDs).
//
// The cable has a length in metres and four pairs (0 to 3: A to D). Each
// pair is good, open, shorted or has an impedance mismatch at a distance
// from this end, and may have its polarity reversed. The wiring says which
// far-end pair each pair arrives at: straight {0, 1, 2, 3}, a crossover
// cable {1, 0, 3, 2}; a pair that arrives outside its group (A/B, C/D) is a
// crossed pair. The far end is a link partner, an external loopback plug or
// nothing.
//
// What the PHY sees:
//   Echo(pair)   the reflection a cable test measures: a fault at its
//                distance; otherwise an unplugged cable reads open at its
//                length and a terminated pair (partner or plug) reads good.
//   AbilityMask  the link modes the cable carries: none while pair A or B is
//                open, shorted or crossed, or nothing is at the far end;
//                only 10 and 100 Mb/s while only C or D is (a PHY whose
//                downshift is off still tries 1000 Mb/s and gets no link);
//                every mode otherwise. A mismatch keeps the link.
//   Partner      the port's partner as the far end makes it (no partner for
//                an unplugged cable, the PHY itself for a loopback plug).
// A change (a test, a fault, the description) calls the listeners, so a PHY
// restarts its link as it does for a partner that changes.
//
// Named faults (value: the fault's distance in metres, 0 clears the pair):
//   <name>.pairN_open, <name>.pairN_short, <name>.pairN_mismatch (N 0-3),
//   <name>.unplugged (nothing at the far end while set).
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/models/link_partner.h"
#include "sim/models/model_part.h"
#include "sim/network.h"

namespace sim {

class Params;

enum class PairFault : uint8_t { kGood, kOpen, kShort, kMismatch };
enum class FarEnd : uint8_t { kPartner, kLoopbackPlug, kNothing };

struct CablePair {
  PairFault fault = PairFault::kGood;
  uint32_t fault_metres = 0;  // from this end; at most the cable's length
  bool polarity_reversed = false;
  bool operator==(const CablePair&) const = default;
};

struct CableSpec {
  uint32_t length_metres = 3;
  std::array<CablePair, 4> pairs{};
  std::array<uint8_t, 4> wiring = {0, 1, 2, 3};  // far-end pair of each pair
  FarEnd far_end = FarEnd::kPartner;
  bool operator==(const CableSpec&) const = default;

  // Helpers for tests.
  static CableSpec Healthy(uint32_t metres);
  CableSpec& WithFault(int pair, PairFault fault, uint32_t metres);
};

inline constexpr uint32_t kCableMaxMetres = 1000;
inline constexpr uint32_t kCableFastMaxMetres = 100;  // the longest 10/100 cable

// What a cable test on one pair sees.
struct CableEcho {
  PairFault kind = PairFault::kGood;  // kGood: terminated at the far end
  uint32_t metres = 0;                // the fault's distance, or the length
  bool operator==(const CableEcho&) const = default;
};

class Cable : public ModelPart {
 public:
  // name: the prefix of the cable's faults ("cable", or "cable1" for a
  // model's second port).
  explicit Cable(std::string name = "cable", CableSpec spec = {});

  std::string_view Name() const override { return name_; }
  void AddFaults(FaultRegistry& faults) override;

  CableSpec spec() const;
  void Set(const CableSpec& spec);
  // One setting at a time, for tests.
  void SetLength(uint32_t metres);
  void SetPair(int pair, const CablePair& state);
  void SetFarEnd(FarEnd far_end);
  void SetWiring(const std::array<uint8_t, 4>& wiring);

  // The PHY's queries.
  uint32_t LengthMetres() const;
  CableEcho Echo(int pair) const;
  // `common`: the abilities both ends share (link_partner.h bits); the
  // result masks them. downshift: the PHY drops to 100 Mb/s when the pairs
  // of 1000 Mb/s fail.
  uint16_t AbilityMask(uint16_t common, bool downshift) const;
  // Whether pair A/B (group 0) or C/D (group 1) carries a signal: neither
  // open, shorted nor crossed out of its group.
  bool GroupCarries(int group) const;
  bool PolarityReversed(int pair) const;
  bool AnyPolarityReversed() const;
  // The far end swaps A and B (a crossover cable; the PHY's MDI-X).
  bool Crossover() const;
  FarEnd far_end() const;
  LinkPartner Partner(const LinkPartner& configured) const;
  // A port's link as the operating system sees it, over this cable: down
  // when the cable carries no link, 100 Mb/s when only 10 and 100 do.
  LinkStatus Limit(const LinkStatus& link) const;

  // What the network driver reports: pair checks (A/B: the pairs carry;
  // C/D: they carry and arrive as A and B do, straight or crossed over, so
  // C and D swapped alone is the crossed pair it reports), and the
  // 10/100 cable-test code of pairs A and B: 0 good, 1 open (the nearer
  // fault of the two, or nothing at the far end), 2 shorted, 3 impedance
  // mismatch, 4 a pair crossed out of its group, 5 longer than 100 m.
  bool PairCheckGood(int group) const;
  uint32_t FastTestCode() const;

  // Called after every change, without the cable's lock held.
  void AddListener(std::function<void()> on_change);

 private:
  bool GroupCarriesLocked(int group) const;
  void Changed();

  std::string name_;
  mutable std::mutex mu_;
  CableSpec spec_;
  bool unplugged_fault_ = false;
  std::vector<std::function<void()>> listeners_;
};

// The description's "cable" block: length, far_end ("partner",
// "loopback_plug", "none"), wiring (the far-end pair of A to D as letters:
// "ABCD" straight, "BADC" crossover), pairs (up to four
// objects: fault "good", "open", "short" or "mismatch", distance, and
// polarity_reversed). Throws MachineError naming the field.
CableSpec ReadCableSpec(Params& block);

const char* PairFaultName(PairFault fault);

}  // namespace sim

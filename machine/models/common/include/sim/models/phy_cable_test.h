// The built-in cable tests of the copper PHYs, shared by the families' PHY
// models: a PHY model passes every register access through the test of its
// kind after its own handling, and the test answers in the PHY's own result
// format from what the cable echoes back on each pair.
//
// Each test starts on a register write, is busy for a scriptable virtual
// time and then reports every pair; the formats by kind:
//  kM88Plain   register 28 bit 15 start and busy; register 22 selects the
//              pair p whose word register 28 then reads: bits 14:13 the
//              status (0 good, 1 short, 2 open, 3 failed), bits 7:0 the raw
//              distance x with metres = 0.8018 x - 28.751.
//  kM88Paged   page 7 register 21 (0x8400 start, bit 11 busy), register 20
//              the four pair codes (1 good, 2 open, 3 short, 9 busy, 0
//              invalid), registers 16 to 19 the pairs' raw distances.
//  kWex        page 5 register 23 (bit 15 start and busy, bit 14 data
//              valid), registers 16 to 19: 0 for a good pair, else bits 7:0
//              the raw distance (offset 8.751, the low nibble never 0) and
//              bit 15 open (clear: short).
//  kAmbriPhyD  the page-5 test with its words in the kM88Plain format (a
//              good pair reads 0), and its own test: page 5 register 16
//              bit 15 start and busy, the words in page 5 registers 16-19.
//  kDnLsi      register 18 bit 2 enters standby (register 26 bit 15),
//              register 30 bits 15/14 start/valid, then four readings of
//              register 31: pair in bits 1:0, metres in 9:2, bits 15:14 10
//              open or short, 01 mismatch, 11 invalid.
//  kAmbriPhyG  the indirect window 16/17: 0xBA1B (0x8400 start, bit 11
//              busy), 0xBA1C the four codes (1 terminated, 2 open, 3 short,
//              9 busy, 0 invalid; a mismatch reads 5), 0xBA1D + pair the
//              metres; register 18 bit 2 enters standby as on kDnLsi.
//  kAmbriPhyB  register 22 ((pair << 8) | 1 starts, bit 0 busy), register 28
//              bits 9:8 (10 open, 01 short, 11 invalid), bits 7:0 metres.
//  kOrla       writing 0xA000 to register 29 tests the pair register 28 bit
//              6 selects; register 29 then reads bits 8:0 the raw distance
//              (metres = raw x 80 / 100), bit 9 open, bit 10 short.
// A mismatch is reported only by kDnLsi; the other kinds read it as good.
// A software reset (register 0 bit 15) ends the results' visibility.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "sim/models/cable.h"

namespace sim {

enum class CableTestKind { kNone, kM88Plain, kM88Paged, kWex, kAmbriPhyD, kDnLsi, kAmbriPhyG,
                           kAmbriPhyB, kOrla };

// What the four pairs echo (cable.h: each pair's fault and its distance,
// or the cable's length).
using CableEchoes = std::array<CableEcho, 4>;

class PhyCableTest {
 public:
  explicit PhyCableTest(CableTestKind kind);

  CableTestKind kind() const { return kind_; }
  // Where the pairs' echoes come from: the port's cable, or a test's own
  // source; without either every pair is good at 0 m.
  void SetCable(const Cable* cable);
  void SetEchoSource(std::function<CableEchoes()> source);

  // Faults and timing, for tests.
  void SetDuration(uint64_t ns);
  void SetNeverCompletes(bool on);
  // That pair's measurement fails (the format's invalid or failed code).
  void SetFailingPair(int pair);
  // That pair stays busy (the formats with a busy code or bit).
  void SetBusyPair(int pair);
  // The first Runs runs give invalid data.
  void SetInvalidRuns(uint32_t runs);
  // Readings alternate between two distances and never settle (kOrla).
  void SetJitter(bool on);
  uint32_t runs() const;

  // The PHY model's hooks: after its own handling of an access at the page
  // selected at the time; AfterRead may replace the value read.
  void AfterWrite(uint32_t page, uint8_t reg, uint16_t value);
  void AfterRead(uint32_t page, uint8_t reg, uint16_t* value);

 private:
  struct Result {
    PairFault fault;
    uint32_t metres;
    bool failed;  // the pair's measurement failed
    bool busy;
  };
  void Start();
  bool BusyLocked() const;
  Result PairLocked(int pair) const;
  uint16_t M88WordLocked(int pair, bool good_reads_zero) const;
  // The four pairs' result codes, 4 bits a pair (0 failed, 9 busy, 2 open,
  // 3 short, `mismatch` for a mismatch, 1 good).
  uint16_t PairCodesLocked(uint16_t mismatch) const;

  mutable std::mutex mu_;
  const CableTestKind kind_;
  std::function<CableEchoes()> source_;
  uint64_t duration_ns_;
  bool never_completes_ = false;
  int failing_pair_ = -1;
  int busy_pair_ = -1;
  uint32_t invalid_runs_ = 0;
  bool jitter_ = false;

  bool started_ = false;  // results visible until the next software reset
  uint64_t start_ns_ = 0;
  bool invalid_ = false;  // this run's data are invalid
  CableEchoes echo_{};
  uint32_t runs_ = 0;
  uint16_t selected_ = 0;   // kM88Plain register 22; kOrla register 28
  uint16_t window_ = 0;     // kAmbriPhyG: the indirect address
  bool standby_ = false;    // register 18 bit 2
  uint32_t reading_ = 0;    // kDnLsi: the next register-31 reading
  int pair_ = 0;            // kAmbriPhyB, kOrla: the pair under test
  uint32_t jitter_phase_ = 0;
};

}  // namespace sim

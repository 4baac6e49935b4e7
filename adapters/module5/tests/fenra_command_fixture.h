// The test bed of the command builders: a Fenra board with function 0's
// admin queue up, and the check of the last command the firmware took
// against what a builder must send (opcode, flags, datalen and parameter
// fields by descriptor offset).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fenra_family.h"

namespace fenracmd {

// A parameter field: descriptor offset, width in bytes (1, 2 or 4), value.
struct Field {
  unsigned offset;
  unsigned width;
  uint32_t value;
};

struct Expect {
  uint16_t opcode;
  uint16_t flags;
  uint16_t datalen;
  std::vector<Field> fields;
};

inline uint32_t FieldOf(const sim::aq::Descriptor& d, const Field& f) {
  return f.width == 1 ? d.Get8(f.offset) : f.width == 2 ? d.Get16(f.offset) : d.Get32(f.offset);
}

inline const fenrafamily::Board& BoardNamed(const std::string& name) {
  for (const fenrafamily::Board& b : fenrafamily::kBoards) {
    if (name == b.name) return b;
  }
  ADD_FAILURE() << "no board " << name;
  return fenrafamily::kBoards[0];
}

class CommandTest : public fenrafamily::FenraTest {
 protected:
  // The board with function 0's queues up (and the firmware's log of the
  // bring-up cleared); params add model parameters.
  void Bring(const std::string& board = "FenraA",
             nlohmann::json params = nlohmann::json::object()) {
    const fenrafamily::Board& b = BoardNamed(board);
    params["device_id"] = b.device_id;
    if (!params.contains("functions")) params["functions"] = b.functions;
    StartMachine(params);
    ASSERT_TRUE(started());
    ASSERT_NO_FATAL_FAILURE(InitQueues(0));
    TakeLog();
  }

  // Everything closed, for a test that brings up another board.
  void CloseBoard() {
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) CloseFunction(fn);
    CloseMachine();
  }

  // The firmware answers the next n commands of that opcode with retval
  // (and does nothing else for them).
  void AnswerNext(uint16_t opcode, uint16_t retval, uint32_t n = 1) {
    model().faults().Set("aq.answer", opcode | uint64_t{retval} << 16 | uint64_t{n} << 32);
  }

  // Exactly one command went out since the last check, and it is `e`.
  void ExpectLastSent(const Expect& e) {
    const std::vector<sim::aq::LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << "commands sent";
    const sim::aq::Descriptor& d = log[0].desc;
    EXPECT_EQ(d.opcode(), e.opcode);
    EXPECT_EQ(d.flags(), e.flags) << "opcode 0x" << std::hex << e.opcode;
    EXPECT_EQ(d.datalen(), e.datalen) << "opcode 0x" << std::hex << e.opcode;
    EXPECT_EQ(log[0].buffer.size(), (d.flags() & FENRA_AQ_FLAG_BUF) ? e.datalen : 0u);
    for (const Field& f : e.fields) {
      EXPECT_EQ(FieldOf(d, f), f.value)
          << "opcode 0x" << std::hex << e.opcode << " field at " << std::dec << f.offset;
    }
  }
  // Nothing went out since the last check.
  void ExpectNothingSent() { EXPECT_TRUE(TakeLog().empty()); }
};

}  // namespace fenracmd

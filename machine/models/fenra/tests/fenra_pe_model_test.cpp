// Register-level tests of the FenraB protocol engine's CQP: presence and
// the doorbell check, bring-up and teardown in virtual time, commands
// completed through the tail register before the CCQ exists and through
// CCQ entries after, the valid bit across passes, and the named faults.
#include "fenra_pe_rig.h"

namespace {

using namespace fenra_pe_rig;

const nlohmann::json kNoHmc = {{"pe_hmc_check", false}};

// The engine exists on FenraB only, and a parameter switches it off; the
// doorbell check reads 2 there (the flash window moved above the engine's
// doorbells), and the fault clears it.
TEST(FenraPeModel, EngineEnableAndDoorbellCheckFollowTheBoard) {
  struct Case {
    uint16_t device_id;
    nlohmann::json extra;
    uint32_t enable, check;
  };
  for (const Case& c : {Case{kFenraB, {}, 1, 2}, Case{kFenraA, {}, 0, 0},
                        Case{kFenraB, {{"pe_enabled", false}}, 0, 2},
                        Case{kFenraB, {{"flash_steer", 1u}}, 1, 1}}) {
    SCOPED_TRACE(c.extra.dump());
    PeRig rig(c.device_id, c.extra);
    EXPECT_EQ(rig.Read(fw::kPeEnable) & 1, c.enable);
    EXPECT_EQ((rig.Read(0xBE484) >> 4) & 3, c.check);
    if (c.enable == 0) {
      EXPECT_FALSE(rig.StartCqp()) << "no engine answers";
    }
  }
  PeRig rig;
  rig.model().faults().Set("pe.doorbell_disabled");
  EXPECT_EQ((rig.Read(0xBE484) >> 4) & 3, 0u);
  rig.model().faults().Clear("pe.doorbell_disabled");
  EXPECT_EQ((rig.Read(0xBE484) >> 4) & 3, 2u);
}

// The context address (high, then low) brings the CQP up 100 us later with
// the ring size and completion context of the host context; 0 takes it
// down again. A ring size outside 4 to 2048 keeps it down with the error
// codes; the faults keep it from coming up or going down.
TEST(FenraPeModel, CqpComesUpAndGoesDownInVirtualTime) {
  {
    PeRig rig;
    EXPECT_TRUE(rig.StartCqp(2048));
    rig.pe().Inspect(0, [](const fw::PeFunction& f) {
      EXPECT_TRUE(f.cqp_up);
      EXPECT_EQ(f.cqp_size, 2048u);
      EXPECT_EQ(f.cqp_completion, 0x1122334455667788ull) << "the whole qword is kept";
    });
    EXPECT_TRUE(rig.StopCqp());
    rig.pe().Inspect(0, [](const fw::PeFunction& f) { EXPECT_FALSE(f.cqp_up); });
  }
  {
    PeRig rig;
    Dma host = rig.Alloc(64, 128);
    Dma ring = rig.Alloc(4096, 128);
    host.SetQ(0, uint64_t{0} << 8);  // 2 WQEs: too small
    host.SetQ(1, ring.phys);
    rig.Write(fw::kCqpContextHigh, static_cast<uint32_t>(host.phys >> 32));
    rig.Write(fw::kCqpContextLow, static_cast<uint32_t>(host.phys));
    EXPECT_EQ(rig.Read(fw::kCqpStatus), 0u) << "not at once";
    rig.Wait(200'000);
    EXPECT_EQ(rig.Read(fw::kCqpStatus), 0u);
    EXPECT_EQ(rig.Read(fw::kCqpErrorCodes),
              uint32_t{fw::kPeCqpMajor} << 16 | fw::kPeMinorArgument);
  }
  {
    PeRig rig;
    rig.model().faults().Set("pe.cqp_never_up");
    EXPECT_FALSE(rig.StartCqp());
    rig.model().faults().Clear("pe.cqp_never_up");
    EXPECT_TRUE(rig.StartCqp());
    rig.model().faults().Set("pe.cqp_never_down");
    EXPECT_FALSE(rig.StopCqp());
  }
}

// Before the CCQ exists each command moves the tail field; a refused one
// (unknown opcode) also sets the tail's error bit and the error codes. A
// WQE whose valid bit is not the pass's is not taken. Over several passes
// of a 4-entry ring the tail follows the head.
TEST(FenraPeModel, CommandsBeforeTheCcqCompleteThroughTheTailRegister) {
  PeRig rig(kFenraB, kNoHmc);
  ASSERT_TRUE(rig.StartCqp(4));
  for (uint32_t i = 1; i <= 9; i++) {
    rig.Post({0, 0, 0, Op(0x24)});  // no-op
    EXPECT_EQ(rig.Tail(), i % 4) << "command " << i;
  }
  // The head slot still holds the last pass's WQE (valid bit 0): a
  // doorbell past it takes nothing.
  rig.Write(fw::kCqpDoorbell, 2);
  EXPECT_EQ(rig.Tail(), 1u);
  // Unknown opcode.
  rig.Post({0, 0, 0, Op(0x3E)});
  EXPECT_EQ(rig.Tail(), fw::kCqpTailError | 2);
  EXPECT_EQ(rig.Read(fw::kCqpErrorCodes), uint32_t{fw::kPeCqpMajor} << 16 | fw::kPeMinorOpcode);
  rig.pe().Inspect(0, [](const fw::PeFunction& f) {
    ASSERT_EQ(f.commands.size(), 10u);
    EXPECT_EQ(f.commands.back().opcode(), 0x3E);
  });
}

// The CCQ (CQ id 0) takes the completion of its own creation; every later
// command gets one entry: the CQP's completion context (whole qword), the
// op return value, the WQE index, the error bit and codes, the valid bit of
// the CCQ's pass. The faults fail an opcode and put an entry naming the
// WQE before ahead of the awaited one.
TEST(FenraPeModel, CcqEntriesReportEachCommand) {
  PeRig rig(kFenraB, kNoHmc);
  ASSERT_TRUE(rig.StartCqp(4, 0xFFFF800012345678ull));
  rig.CreateCcq(4);
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(rig.NextCcq(&e));
  EXPECT_EQ(e[1], 0xFFFF800012345678ull);
  EXPECT_EQ((e[3] >> 32) & 0x3FFF, 0u);
  EXPECT_FALSE(PeRig::Failed(e));
  EXPECT_EQ(rig.Tail(), 1u) << "the tail register still moves";

  // Allocate local MAC entries: the new index is the op return value.
  e = rig.Run({0, 0, 0, Op(0x14)});
  EXPECT_EQ(e[2], 0u);
  EXPECT_EQ((e[3] >> 32) & 0x3FFF, 1u);
  e = rig.Run({0, 0, 0, Op(0x14)});
  EXPECT_EQ(e[2], 1u);
  // An unknown opcode: error bit and codes in the entry, the tail's error
  // bit stays clear. Entries keep coming across the CCQ's wrap (valid bit
  // of the second pass).
  e = rig.Run({0, 0, 0, Op(0x3E)});
  EXPECT_TRUE(PeRig::Failed(e));
  EXPECT_EQ((e[3] >> 16) & 0xFFFF, fw::kPeCqpMajor);
  EXPECT_EQ(e[3] & 0xFFFF, fw::kPeMinorOpcode);
  EXPECT_EQ(rig.Tail() & fw::kCqpTailError, 0u);
  e = rig.Run({0, 0, 0, Op(0x24)});
  EXPECT_FALSE(PeRig::Failed(e));
  EXPECT_EQ(e[3] >> 63, 0u) << "second pass";

  rig.model().faults().Set("pe.op_fails", uint64_t{0x24} << 32 | 0x0123u << 16 | 0x0045u);
  e = rig.Run({0, 0, 0, Op(0x24)});
  EXPECT_TRUE(PeRig::Failed(e));
  EXPECT_EQ(e[3] & 0xFFFFFFFF, 0x01230045u);
  rig.model().faults().Clear("pe.op_fails");

  rig.model().faults().Set("pe.foreign_ccq_entry", 1);
  const uint32_t index = rig.Post({0, 0, 0, Op(0x24)});
  ASSERT_TRUE(rig.NextCcq(&e));
  EXPECT_EQ((e[3] >> 32) & 0x3FFF, (index + 3) % 4) << "names the WQE before";
  ASSERT_TRUE(rig.NextCcq(&e));
  EXPECT_EQ((e[3] >> 32) & 0x3FFF, index);
  EXPECT_FALSE(rig.NextCcq(&e)) << "one foreign entry only";
}

}  // namespace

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


// The FPM query answers the configured limits; the commit places the
// objects in order at 512-byte boundaries (bases in 512-byte units in the
// high halves), answers a replaced count and moves the PBLE base by the
// set offset. SD updates take three entries inline and the rest from the
// SD-update buffer; QP and CQ contexts are written into the FPM through the
// programmed SDs, and an object whose page is not backed is refused.
TEST(FenraPeModel, FpmAndSdsPlaceTheContextsInHostMemory) {
  PeRig rig;
  ASSERT_TRUE(rig.StartCqp(8));
  Dma query = rig.Alloc(128, 128), commit = rig.Alloc(128, 128);
  rig.Post({0, 0, 0, Op(0x20), query.phys});
  EXPECT_EQ(rig.Tail(), 1u);
  const fw::PeFpmAnswer a = rig.pe().FpmAnswer();
  EXPECT_EQ(query.Q(0), uint64_t{a.max_sds} << 32 | a.first_sd);
  EXPECT_EQ(query.Q(1), uint64_t{a.log_size[0]} << 32 | a.max_count[0]);
  EXPECT_EQ(query.Q(6), uint64_t{a.log_size[6]} << 32 | a.max_count[6]) << "object 6 at qword 6";
  EXPECT_EQ(query.Q(15), uint64_t{a.timer_buckets} << 32 | a.ht_multiplier << 16 | a.max_ceqs);

  // 128 QPs of 256 bytes, 256 CQs of 128 bytes, 100 PBLEs moved by 3 units.
  commit.SetQ(0, 128);
  commit.SetQ(1, 256);
  commit.SetQ(14, 100);
  rig.pe().SetCommitCount(13, 2);
  rig.pe().SetPbleBaseOffset(3);
  rig.Post({0, 0, 0, Op(0x21), commit.phys});
  EXPECT_EQ(rig.Tail(), 2u);
  EXPECT_EQ(commit.Q(0), 0u);
  EXPECT_EQ(commit.Q(1) >> 32, 128u * 256 / 512);
  EXPECT_EQ(commit.Q(13), uint64_t{(128u * 256 + 256u * 128) / 512} << 32 | 2u)
      << "count replaced, answered in the low half";
  EXPECT_EQ(commit.Q(14) >> 32, (128u * 256 + 256u * 128 + 2 * 64 + 511) / 512 + 3);

  // SD 0 paged: its PD page names 4 KB pages for pages 0-8 of the FPM
  // except page 1 (QPs 16-31). Five entries: SD 0 inline, SDs 1-4 (the
  // fourth and fifth entries in the buffer) direct and then cleared.
  Dma pd_page = rig.Alloc(4096);
  std::vector<Dma> pages;
  for (unsigned i = 0; i < 9; i++) {
    pages.push_back(rig.Alloc(4096));
    if (i != 1) pd_page.SetQ(i, pages.back().phys | 1);
  }
  Dma sd_buffer = rig.Alloc(128, 256);
  const uint64_t sd_cmd = (1ull << 31) | (1u << 15);
  sd_buffer.SetQ(0, sd_cmd | 3);
  sd_buffer.SetQ(1, 0x40000000ull | 0x800 | 2 | 1);
  sd_buffer.SetQ(2, sd_cmd | 4);
  sd_buffer.SetQ(3, 0);
  rig.Post({sd_cmd | 0, pd_page.phys | 0x800 | 1, sd_buffer.phys | 0, Op(0x1F) | 2,
            (1ull << 63) | sd_cmd | 1, 0x50000000ull | 0x800 | 3, (1ull << 63) | sd_cmd | 2,
            0x60000000ull | 0x800 | 3});
  EXPECT_EQ(rig.Tail(), 3u);
  rig.pe().Inspect(0, [&](const fw::PeFunction& f) {
    const auto& sds = f.sds[0];
    EXPECT_TRUE(sds[0].valid);
    EXPECT_FALSE(sds[0].direct);
    EXPECT_EQ(sds[0].address, pd_page.phys);
    EXPECT_TRUE(sds[1].valid && sds[1].direct && sds[2].valid && sds[3].valid);
    EXPECT_EQ(sds[3].address, 0x40000000u);
    EXPECT_FALSE(sds[4].valid) << "cleared from the buffer";
  });
  // More than eight entries in the buffer overrun it: refused.
  rig.Post({0, 0, sd_buffer.phys, Op(0x1F) | 9});
  EXPECT_EQ(rig.Tail(), fw::kCqpTailError | 4);
  EXPECT_EQ(rig.Read(fw::kCqpErrorCodes) & 0xFFFF, fw::kPeMinorArgument);
}

// A QP's 248-byte host context, spelt out field by field.
struct QpSpec {
  uint32_t id = 1;
  uint64_t sq = 0, rq = 0;
  uint32_t sq_log_units = 5, rq_log_units = 5;  // 32 units each
  uint16_t local_port = 1234, peer_port = 1234;
  uint32_t peer_ip = 0;
  uint16_t pd = 7;
  uint32_t send_cq = 1, recv_cq = 1;
  uint64_t completion = 0;
};

void WriteContext(const Dma& c, const QpSpec& s) {
  std::memset(c.host, 0, 248);
  c.SetQ(1, s.sq);
  c.SetQ(2, s.rq);
  c.SetQ(3, uint64_t{s.rq_log_units - 2} << 8 | uint64_t{s.sq_log_units - 2} << 12 |
                uint64_t{s.local_port} << 32 | uint64_t{s.peer_port} << 48);
  c.SetQ(4, s.peer_ip);
  c.SetQ(7, uint64_t{s.pd} << 48);
  c.SetQ(17, s.send_cq | uint64_t{s.recv_cq} << 32);
  c.SetQ(21, s.completion);
}

TEST(FenraPeModel, QpAndCqContextsNeedBackedHmcMemory) {
  PeRig rig;
  ASSERT_TRUE(rig.StartCqp(8));
  Dma commit = rig.Alloc(128, 128);
  commit.SetQ(0, 128);
  commit.SetQ(1, 256);
  rig.Post({0, 0, 0, Op(0x21), commit.phys});
  Dma pd_page = rig.Alloc(4096);
  std::vector<Dma> pages;
  for (unsigned i = 0; i < 9; i++) {
    pages.push_back(rig.Alloc(4096));
    if (i != 1) pd_page.SetQ(i, pages.back().phys | 1);
  }
  rig.Post({(1ull << 31) | (1u << 15), pd_page.phys | 0x800 | 1, 0, Op(0x1F)});
  ASSERT_EQ(rig.Tail(), 2u);
  // The CCQ is CQ 0: its context lands at FPM byte 32768 (page 8).
  rig.CreateCcq();
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(rig.NextCcq(&e));
  EXPECT_FALSE(PeRig::Failed(e));
  EXPECT_EQ(Dma{pages[8].host}.Q(0), 4u) << "the create's qword 0 (size)";

  Dma ctx = rig.Alloc(256, 256), shadow = rig.Alloc(64, 64), ring = rig.Alloc(4096);
  struct Case {
    uint32_t id;
    bool ok;
    uint16_t minor;
  };
  for (const Case& c : {Case{3, true, 0}, Case{16, false, fw::kPeMinorNotBacked},
                        Case{127, true, 0}, Case{128, false, fw::kPeMinorNotBacked},
                        Case{3, false, fw::kPeMinorExists}, Case{0, false, fw::kPeMinorArgument}}) {
    SCOPED_TRACE(c.id);
    QpSpec s;
    s.id = c.id;
    s.sq = ring.phys;
    s.rq = ring.phys + 1024;
    s.completion = 0xABCD000000000000ull | c.id;
    WriteContext(ctx, s);
    e = rig.Run({0, 0, ctx.phys, Op(0x00) | c.id, 0, shadow.phys});
    EXPECT_EQ(PeRig::Failed(e), !c.ok);
    if (!c.ok) {
      EXPECT_EQ(e[3] & 0xFFFF, c.minor);
    }
  }
  // QP 3's context sits at byte 768 of page 0; the upload writes it back.
  EXPECT_EQ(Dma{pages[0].host + 3 * 256}.Q(21), 0xABCD000000000003ull);
  Dma upload = rig.Alloc(256, 256);
  e = rig.Run({0, 0, upload.phys, Op(0x13) | 3});
  EXPECT_FALSE(PeRig::Failed(e));
  EXPECT_EQ(upload.Q(21), 0xABCD000000000003ull);
  EXPECT_EQ(upload.Q(3) >> 32 & 0xFFFF, 1234u);
  EXPECT_EQ(Dma{shadow.host}.Q(0), 1u) << "the SQ starts at unit 1";
  e = rig.Run({0, 0, 0, Op(0x02) | 3});
  EXPECT_FALSE(PeRig::Failed(e));
  e = rig.Run({0, 0, 0, Op(0x02) | 3});
  EXPECT_EQ(e[3] & 0xFFFF, fw::kPeMinorNoObject);
}

// Two QPs with mirrored ports, a CQ each, and registered regions: what the
// loopback tests of the engine's users rely on.
class Loopback {
 public:
  explicit Loopback(PeRig& rig) : rig_(rig) {
    EXPECT_TRUE(rig.StartCqp(8));
    rig.CreateCcq(8);
    std::array<uint64_t, 4> e{};
    EXPECT_TRUE(rig.NextCcq(&e));
    aeq_ = rig.Alloc(16 * 16, 256);
    EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 16, Op(0x19), aeq_.phys})));
    for (uint32_t i = 0; i < 2; i++) {
      cq_[i] = rig.Alloc(32 * 16, 256);
      cq_shadow_[i] = rig.Alloc(64, 64);
      EXPECT_FALSE(PeRig::Failed(rig.Run({16, 0xC0000 + i, 0, Op(0x03) | (i + 1), cq_[i].phys,
                                          cq_shadow_[i].phys})));
      sq_[i] = rig.Alloc(32 * 32, 128);
      rq_[i] = rig.Alloc(32 * 32, 128);
      ctx_[i] = rig.Alloc(256, 256);
      shadow_[i] = rig.Alloc(64, 64);
      QpSpec s;
      s.id = i + 1;
      s.sq = sq_[i].phys;
      s.rq = rq_[i].phys;
      s.peer_ip = i == 0 ? 0xC0A80102 : 0xC0A80101;
      s.send_cq = s.recv_cq = i + 1;
      s.completion = 0x7F0000000000ull + i;
      WriteContext(ctx_[i], s);
      EXPECT_FALSE(
          PeRig::Failed(rig.Run({0, 0, ctx_[i].phys, Op(0x00) | (i + 1), 0, shadow_[i].phys})));
    }
    rig.Write(fw::kVsiLoopback, fw::kVsiLoopbackBit);
  }

  // A region of `length` bytes registered as STag index << 8 (key 0).
  Dma Register(uint32_t index, uint32_t length, uint16_t pd = 7) {
    Dma d = rig_.Alloc(length, 64);
    const uint64_t q1 = length | uint64_t{pd} << 48;
    EXPECT_FALSE(PeRig::Failed(rig_.Run({0, q1, uint64_t{index} << 8, Op(0x09) | 1ull << 43})));
    EXPECT_FALSE(PeRig::Failed(
        rig_.Run({0, q1, uint64_t{index} << 8, Op(0x0A) | 1ull << 43, d.phys})));
    return d;
  }
  // A receive of one fragment on QP `qp` (1 or 2) at its next RQ slot.
  void Receive(uint32_t qp, uint32_t stag, uint32_t length) {
    Dma w{rq_[qp - 1].host + 32 * rq_head_[qp - 1], 0};
    w.SetQ(0, 0);
    w.SetQ(1, length | uint64_t{stag} << 32);
    w.SetQ(3, uint64_t{1} << 63);
    rq_head_[qp - 1]++;
  }
  // A signalled send of one fragment from QP `qp`; rings its doorbell.
  uint32_t Send(uint32_t qp, uint32_t stag, uint32_t length, uint64_t offset = 0,
                uint8_t op = 3) {
    const uint32_t unit = sq_head_[qp - 1]++;
    Dma w{sq_[qp - 1].host + 32 * unit, 0};
    w.SetQ(0, offset);
    w.SetQ(1, length | uint64_t{stag} << 32);
    w.SetQ(3, Op(op) | uint64_t{1} << 62 | uint64_t{1} << 63);
    rig_.Write(fw::kWqeAllocDoorbell, qp);
    return unit;
  }
  // CQE n of CQ `cq` (1 or 2); false when its valid bit is still clear.
  bool Cqe(uint32_t cq, uint32_t n, std::array<uint64_t, 4>* e) {
    Dma c{cq_[cq - 1].host + 32 * n, 0};
    for (unsigned i = 0; i < 4; i++) (*e)[i] = c.Q(i);
    return (*e)[3] >> 63;
  }
  uint64_t Aeqe(uint32_t n, unsigned q) { return Dma{aeq_.host + 16 * n}.Q(q); }
  uint64_t SqPosition(uint32_t qp) { return shadow_[qp - 1].Q(0); }
  const Dma& cq_shadow(uint32_t cq) { return cq_shadow_[cq - 1]; }
  const Dma& sq(uint32_t qp) { return sq_[qp - 1]; }

 private:
  PeRig& rig_;
  Dma aeq_;
  std::array<Dma, 2> cq_, cq_shadow_, sq_, rq_, ctx_, shadow_;
  std::array<uint32_t, 2> rq_head_{}, sq_head_{1, 1};
};

// A send from QP 1 lands in QP 2's posted receive: the bytes are moved, the
// SQ CQE (QP 1's completion context, its WQE unit, the send op) lands on
// CQ 1 and the RQ CQE (bytes, WQE index, QP 2's context) on CQ 2, and the
// new SQ position is written to QP 1's shadow area. A send that finds no
// receive waits for one and is delivered at the next doorbell.
TEST(FenraPeModel, LoopbackMovesASendIntoTheOtherEndsReceive) {
  PeRig rig(kFenraB, kNoHmc);
  Loopback lb(rig);
  Dma src = lb.Register(1, 1024), dst = lb.Register(2, 1024);
  for (unsigned i = 0; i < 1024; i++) src.host[i] = static_cast<uint8_t>(i * 7);
  lb.Receive(2, 2 << 8, 1024);
  const uint32_t unit = lb.Send(1, 1 << 8, 1000, 24);
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(lb.Cqe(1, 0, &e));
  EXPECT_EQ(e[1], 0x7F0000000000ull);
  EXPECT_EQ(e[2] >> 32, 1u);
  EXPECT_EQ(e[3] >> 62 & 1, 1u) << "SQ completion";
  EXPECT_EQ(e[3] >> 55 & 1, 0u);
  EXPECT_EQ(e[3] >> 32 & 0x3FFF, unit);
  EXPECT_EQ(e[3] >> 56 & 0x3F, 3u);
  ASSERT_TRUE(lb.Cqe(2, 0, &e));
  EXPECT_EQ(e[0], 1000u);
  EXPECT_EQ(e[1], 0x7F0000000001ull);
  EXPECT_EQ(e[3] >> 62 & 1, 0u) << "RQ completion";
  EXPECT_EQ(e[3] >> 32 & 0x3FFF, 0u);
  EXPECT_EQ(std::memcmp(dst.host, src.host + 24, 1000), 0);
  EXPECT_EQ(lb.SqPosition(1), 2u);

  // No receive posted yet: the send waits.
  lb.Send(1, 1 << 8, 16);
  EXPECT_FALSE(lb.Cqe(1, 1, &e));
  lb.Receive(2, 2 << 8, 1024);
  rig.Write(fw::kWqeAllocDoorbell, 2);
  ASSERT_TRUE(lb.Cqe(1, 1, &e));
  ASSERT_TRUE(lb.Cqe(2, 1, &e));
  EXPECT_EQ(e[0], 16u);
  EXPECT_EQ(e[3] >> 32 & 0x3FFF, 1u);
}

// A fragment naming an unknown STag, a region of another protection
// domain, bytes beyond its region, or a send without the VSI loopback
// completes with the error bit and codes and writes an AEQ entry.
TEST(FenraPeModel, BadFragmentsCompleteWithErrorsAndAsyncEvents) {
  struct Case {
    const char* name;
    uint32_t stag, length;
    uint64_t offset;
    bool loopback;
    uint8_t minor;
  };
  for (const Case& c : {Case{"unknown STag", 9 << 8, 16, 0, true, fw::kPeWqeMinorStag},
                        Case{"bare index", 1, 16, 0, true, fw::kPeWqeMinorStag},
                        Case{"other PD", 3 << 8, 16, 0, true, fw::kPeWqeMinorPd},
                        Case{"beyond", 1 << 8, 1000, 100, true, fw::kPeWqeMinorLength},
                        Case{"no loopback", 1 << 8, 16, 0, false, fw::kPeWqeMinorNoPeer}}) {
    SCOPED_TRACE(c.name);
    PeRig rig(kFenraB, kNoHmc);
    Loopback lb(rig);
    lb.Register(1, 1024);
    lb.Register(2, 1024);
    lb.Register(3, 1024, 8);
    lb.Receive(2, 2 << 8, 1024);
    if (!c.loopback) rig.Write(fw::kVsiLoopback, 0);
    const uint32_t unit = lb.Send(1, c.stag, c.length, c.offset);
    std::array<uint64_t, 4> e{};
    ASSERT_TRUE(lb.Cqe(1, 0, &e));
    EXPECT_EQ(e[3] >> 55 & 1, 1u);
    EXPECT_EQ(e[3] >> 16 & 0xFF, fw::kPeWqeMajor);
    EXPECT_EQ(e[3] & 0xFF, c.minor);
    EXPECT_FALSE(lb.Cqe(2, 0, &e)) << "the receive is left";
    EXPECT_EQ(lb.Aeqe(0, 0), 0x7F0000000000ull);
    const uint64_t q1 = lb.Aeqe(0, 1);
    EXPECT_EQ(q1 >> 63, 1u);
    EXPECT_EQ(q1 & 0x3FFFF, 1u);
    EXPECT_EQ(q1 >> 18 & 0x3FFF, unit);
    EXPECT_EQ(q1 >> 34 & 0xFFFF, fw::kPeAeWqeBase | c.minor);
    EXPECT_EQ(q1 >> 50 & 0xF, 5u) << "source: SQ";
  }
}

// A CQ armed through its arm word and the CQE-allocate doorbell, with a
// valid CEQ id, gets one CEQ entry (its completion context) for its next
// completion; the acknowledge and AEQ-allocate registers are counted; an
// injected AEQ entry carries the pass's valid bit.
TEST(FenraPeModel, ArmedCqRaisesOneCeqEntry) {
  PeRig rig(kFenraB, kNoHmc);
  ASSERT_TRUE(rig.StartCqp(8));
  rig.CreateCcq(8);
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(rig.NextCcq(&e));
  Dma ceq = rig.Alloc(8 * 4, 256), cq = rig.Alloc(32 * 4, 256), shadow = rig.Alloc(64, 64);
  ASSERT_FALSE(PeRig::Failed(rig.Run({0, 0, 4, Op(0x16) | 0, ceq.phys})));
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 0, 4, Op(0x16) | 256, ceq.phys}))) << "ids below 256";
  ASSERT_FALSE(PeRig::Failed(rig.Run({4, 0x1234, 0, Op(0x03) | 5 | 1ull << 49, cq.phys,
                                      shadow.phys})));
  // A flush of a QP on CQ 5 is the completion here.
  Dma ctx = rig.Alloc(256, 256), qp_shadow = rig.Alloc(64, 64), ring = rig.Alloc(2048);
  QpSpec s;
  s.sq = ring.phys;
  s.rq = ring.phys + 1024;
  s.send_cq = s.recv_cq = 5;
  WriteContext(ctx, s);
  ASSERT_FALSE(PeRig::Failed(rig.Run({0, 0, ctx.phys, Op(0x00) | 1, 0, qp_shadow.phys})));
  shadow.SetQ(4, 1u << 14);
  rig.Write(fw::kCqeAllocDoorbell, 5);
  ASSERT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x22) | 1 | 1ull << 62 | 1ull << 61})));
  EXPECT_EQ(Dma{cq.host}.Q(3) >> 55 & 1, 1u) << "SQ flushed";
  EXPECT_EQ(Dma{cq.host + 32}.Q(3) >> 55 & 1, 1u) << "RQ flushed";
  EXPECT_EQ(ceq.Q(0), 0x1234u | 1ull << 63);
  EXPECT_EQ(ceq.Q(1), 0u) << "one entry per arming";
  rig.Write(fw::kCqAck, 5);
  rig.Write(fw::kAeqAlloc, 3);
  Dma aeq = rig.Alloc(16 * 2, 256);
  EXPECT_FALSE(rig.pe().InjectAeqEntry(0, 1, 2)) << "no AEQ yet";
  ASSERT_FALSE(PeRig::Failed(rig.Run({0, 0, 2, Op(0x19), aeq.phys})));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(rig.pe().InjectAeqEntry(0, 0x55, 2ull << 50));
  EXPECT_EQ(aeq.Q(1) >> 63, 0u) << "the third entry wrapped with the second pass's bit";
  EXPECT_EQ(aeq.Q(3) >> 63, 1u);
  rig.pe().Inspect(0, [](const fw::PeFunction& f) {
    EXPECT_EQ(f.cq_acks, std::vector<uint32_t>{5});
    EXPECT_EQ(f.aeq_given_back, 3u);
  });
}

// The ARP table's 4096 entries, the local MAC table's 64 and the
// miscellaneous commands as the engine keeps them.
TEST(FenraPeModel, TablesKeepTheirEntriesAndRefuseBadIndexes) {
  PeRig rig(kFenraB, kNoHmc);
  ASSERT_TRUE(rig.StartCqp(8));
  rig.CreateCcq(8);
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(rig.NextCcq(&e));
  const uint64_t mac = 0x001B21AABBCCull;
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0xFFFFFFFF, mac, Op(0x0F) | 4095 | 1ull << 42 | 1ull << 43})));
  EXPECT_EQ(rig.Run({0, 0, 0, Op(0x0F) | 4095 | 1ull << 44})[2], 1u) << "query";
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 0, mac, Op(0x0F) | 4096 | 1ull << 42})));
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x0F) | 4095})));
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x0F) | 0}))) << "entry 0 was never added";
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(rig.Run({0, 0, 0, Op(0x14)})[2], i);
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x14)}))) << "table full";
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x0E) | 5, mac})));
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x0E) | 5 | 1ull << 62})));
  EXPECT_EQ(rig.Run({0, 0, 0, Op(0x14)})[2], 5u) << "the freed index comes back";
  EXPECT_EQ(rig.Run({0, 0, 0, Op(0x15) | 3})[2], 19u) << "the VF's HMC function id";
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x15) | 31})));
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 1234, Op(0x23) | 1ull << 62})));
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 1234, Op(0x23)})));
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 1234, Op(0x23)}))) << "a clear port clears again";
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0x2A, Op(0x11) | 1023})));
  rig.pe().Inspect(0, [&](const fw::PeFunction& f) {
    EXPECT_EQ(f.arp[4095].valid, false);
    EXPECT_EQ(f.local_mac[5], 0u);
    EXPECT_EQ(f.push_pages.at(1023), 0x2A);
    EXPECT_TRUE(f.apbvt.empty());
  });
}

// Statistics counters sit at base + stride x function (PF and VF bases) and
// read what tests set, 64-bit ones as two halves; the tuning registers keep
// what is written.
TEST(FenraPeModel, StatisticsAndTuningRegisters) {
  PeRig rig;
  auto& regs = rig.model().registers(0);
  regs.Poke(0x10600 + 4 * 3, 100);
  regs.Poke(0x18200 + 8 * 3, 0x0000000500000007ull);
  EXPECT_EQ(rig.Read(0x10600 + 12), 100u);
  EXPECT_EQ(rig.Read(0x18200 + 24), 7u);
  EXPECT_EQ(rig.Read(0x18200 + 28), 5u);
  rig.Write(0x10600 + 12, 0);
  EXPECT_EQ(rig.Read(0x10600 + 12), 100u) << "read-only";
  for (uint32_t offset : {0x1E4580u, 0x1E4600u, 0xAC480u, 0xAC580u, 0xAC5A0u, 0xAC6A0u,
                          0xAC830u, 0xAC834u}) {
    rig.Write(offset, 0x800);
    EXPECT_EQ(rig.Read(offset), 0x800u) << std::hex << offset;
  }
  // PD-cache invalidations: the PF's register and one per HMC function.
  rig.Write(0xC0300, 0x8000 | 1u << 16);
  rig.Write(0xC0300, 0x8000 | 2u << 16);
  rig.Write(fw::kVfPdInvalidate + 4 * 20, 3u << 16);
  EXPECT_EQ(rig.pe().PdInvalidations(0), 2u);
  rig.pe().Inspect(0, [](const fw::PeFunction& f) {
    EXPECT_EQ(f.vf_pd_invalidations[20], 1u);
    EXPECT_EQ(f.vf_pd_invalidations[19], 0u);
  });
}


// RDMA write and read move bytes between the two ends' registered regions;
// padding no-ops (unsignalled) are skipped without completions; an inline
// send of 20 bytes (64-byte WQE: the first 16 bytes in qwords 0-1, the rest
// from byte 32) lands in the receive.
TEST(FenraPeModel, WriteReadInlineAndPaddingOnTheSendQueue) {
  PeRig rig(kFenraB, kNoHmc);
  Loopback lb(rig);
  Dma src = lb.Register(1, 256), dst = lb.Register(2, 256);
  for (unsigned i = 0; i < 256; i++) src.host[i] = static_cast<uint8_t>(i + 1);
  Dma sq{lb.sq(1).host, 0};
  const uint64_t valid = uint64_t{1} << 63, signaled = uint64_t{1} << 62;
  auto put = [&](uint32_t unit, uint64_t q0, uint64_t q1, uint64_t q2, uint64_t q3) {
    Dma w{sq.host + 32 * unit, 0};
    w.SetQ(0, q0);
    w.SetQ(1, q1);
    w.SetQ(2, q2);
    w.SetQ(3, q3);
  };
  put(1, 0, 64 | uint64_t{1 << 8} << 32, 16, (2 << 8) | Op(0) | signaled | valid);
  put(2, 0, 0, 0, Op(12) | valid);
  put(3, 0, 0, 0, Op(12) | valid);
  uint8_t text[20];
  for (unsigned i = 0; i < 20; i++) text[i] = static_cast<uint8_t>(0xA0 + i);
  std::memcpy(sq.host + 32 * 4, text, 16);
  std::memcpy(sq.host + 32 * 5, text + 16, 4);
  Dma{sq.host + 32 * 4, 0}.SetQ(3, Op(3) | 20ull << 48 | 1ull << 57 | signaled | valid);
  put(6, 128, 32 | uint64_t{1 << 8} << 32, 0, (2 << 8) | Op(1) | signaled | valid);
  lb.Receive(2, 2 << 8, 256);
  // The inline send lands at dst[0..20) after the write filled dst[16..80).
  rig.Write(fw::kWqeAllocDoorbell, 1);
  EXPECT_EQ(lb.SqPosition(1), 7u);
  EXPECT_EQ(std::memcmp(dst.host, text, 20), 0);
  EXPECT_EQ(std::memcmp(dst.host + 20, src.host + 4, 60), 0);
  EXPECT_EQ(std::memcmp(src.host + 128, dst.host, 32), 0) << "read back";
  std::array<uint64_t, 4> e{};
  const uint32_t units[] = {1, 4, 6}, ops[] = {0, 3, 1};
  for (unsigned i = 0; i < 3; i++) {
    ASSERT_TRUE(lb.Cqe(1, i, &e)) << i;
    EXPECT_EQ(e[3] >> 32 & 0x3FFF, units[i]);
    EXPECT_EQ(e[3] >> 56 & 0x3F, ops[i]);
    EXPECT_EQ(e[3] >> 55 & 1, 0u);
  }
  EXPECT_FALSE(lb.Cqe(1, 3, &e)) << "no completion for padding";
  ASSERT_TRUE(lb.Cqe(2, 0, &e));
  EXPECT_EQ(e[0], 20u);
}


// The STag table: query answers index << 8 | key, a shared registration
// takes its parent's memory under its own STag and PD, deallocation frees
// the index; on the send queue a fast register and a local invalidate
// change what a fragment may name. A suspended QP's send queue waits for
// the resume.
TEST(FenraPeModel, StagLifecycleAndSuspendedQueuePairs) {
  PeRig rig(kFenraB, kNoHmc);
  Loopback lb(rig);
  Dma src = lb.Register(1, 512);
  lb.Register(2, 512);
  src.host[100] = 0x5A;
  const uint64_t reg_ns = Op(0x0A) | 1ull << 43;
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 512 | 7ull << 48, 0x33 | 1u << 8, reg_ns, src.phys})));
  EXPECT_EQ(rig.Run({0, 0, 1u << 8, Op(0x0B)})[2], (1u << 8) | 0x33u) << "query: the key";
  // Shared: index 4 over index 1's memory.
  EXPECT_FALSE(PeRig::Failed(
      rig.Run({0, 7ull << 48, (4u << 8) | 0x44 | uint64_t{1} << 32, Op(0x0C) | 1ull << 43})));
  EXPECT_TRUE(PeRig::Failed(
      rig.Run({0, 7ull << 48, (5u << 8) | uint64_t{9} << 32, Op(0x0C) | 1ull << 43})))
      << "no parent 9";
  lb.Receive(2, 2 << 8, 512);
  lb.Send(1, (4u << 8) | 0x44, 1, 100);
  std::array<uint64_t, 4> e{};
  ASSERT_TRUE(lb.Cqe(2, 0, &e));
  EXPECT_EQ(e[0], 1u);
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 7ull << 48, 4u << 8, Op(0x0D)})));
  EXPECT_TRUE(PeRig::Failed(rig.Run({0, 7ull << 48, 4u << 8, Op(0x0D)}))) << "freed already";

  // Local invalidate of STag 2 (receive side): the next delivery fails.
  Dma w{lb.sq(2).host + 32, 0};
  w.SetQ(1, uint64_t{2u << 8} << 32);
  w.SetQ(3, Op(10) | 1ull << 62 | 1ull << 63);
  rig.Write(fw::kWqeAllocDoorbell, 2);
  ASSERT_TRUE(lb.Cqe(2, 1, &e));
  EXPECT_EQ(e[3] >> 55 & 1, 0u);
  rig.pe().Inspect(0, [](const fw::PeFunction& f) { EXPECT_FALSE(f.stags.at(2).registered); });

  // Suspend QP 1: a send posted meanwhile is taken at the resume.
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x29) | 1})));
  Dma{lb.sq(1).host + 64, 0}.SetQ(0, 0);
  Dma{lb.sq(1).host + 64, 0}.SetQ(1, 1 | uint64_t{1u << 8} << 32);
  Dma{lb.sq(1).host + 64, 0}.SetQ(3, Op(12) | 1ull << 62 | 1ull << 63);
  rig.Write(fw::kWqeAllocDoorbell, 1);
  EXPECT_FALSE(lb.Cqe(1, 1, &e)) << "suspended";
  EXPECT_FALSE(PeRig::Failed(rig.Run({0, 0, 0, Op(0x2A) | 1})));
  rig.Write(fw::kWqeAllocDoorbell, 1);
  ASSERT_TRUE(lb.Cqe(1, 1, &e));
  EXPECT_EQ(e[3] >> 56 & 0x3F, 12u) << "a signalled no-op completes";
}

}  // namespace

// The Harro model at register level: PCI identity and layout, the firmware's
// own commands on every register set, unknown opcodes, the answer flags.
#include "harro_rig.h"
#include "sim/models/harro_nvm.h"

namespace harro_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;
using harro_rig::HarroModelTest;
namespace h = sim::harro;

class HarroModel : public HarroModelTest {};

// Each PF enumerates with the family's identity, a 32 MiB 64-bit BAR 0, the
// MSI and PCI Express capabilities, and its own PF id.
TEST_F(HarroModel, PfsEnumerateWithTheirIdentityAndPfId) {
  Start({{"device_id", nalids::harro::kMultiPort[2]}, {"functions", 3}});
  for (unsigned fn = 0; fn < 3; fn++) {
    sim::PciDevice& f = Function(fn);
    EXPECT_EQ(f.config().Get(0x00, 2), nalids::kVendorId);
    EXPECT_EQ(f.config().Get(0x02, 2), nalids::harro::kMultiPort[2]);
    EXPECT_EQ(f.config().Get(0x0B, 1), 0x02u) << "network controller";
    EXPECT_EQ(f.config().Get(0x10, 4) & 0x7, 0x4u) << "64-bit memory BAR";
    bool msi = false, pcie = false;
    for (uint32_t at = f.config().Get(0x34, 1); at != 0; at = f.config().Get(at + 1, 1)) {
      const uint32_t id = f.config().Get(at, 1);
      msi |= id == 0x05;
      pcie |= id == 0x10;
    }
    EXPECT_TRUE(msi && pcie) << "PF " << fn;
    EXPECT_EQ(Read(fn, h::kPfId) & 7, fn);
  }
  EXPECT_TRUE(model_->multi_port());
  EXPECT_EQ(model_->mac_type(), 3u);
}

TEST_F(HarroModel, RefusesAnIdOutsideTheFamily) {
  EXPECT_THROW(Start({{"device_id", 0x1234}}), sim::MachineError);
  EXPECT_THROW(Start({{"functions", 9}}), sim::MachineError);
}

// The version answer carries the configured versions and build; every
// answer has the completion flags, an error answer the error flag too, and
// an opcode no part handles is answered with return code 3 on every set.
TEST_F(HarroModel, VersionAnswerAndUnknownOpcode) {
  Start({{"fw_major", 2}, {"fw_minor", 3}, {"fw_patch", 4}, {"api_major", 1}, {"api_minor", 5},
         {"api_patch", 2}, {"fw_build", 0xCAFE}});
  Answer a = Send(Command(h::kOpGetVersion));
  ASSERT_TRUE(a.answered);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.flags() & 0x7, h::kFlagDone);
  EXPECT_EQ(a.desc.Get32(20), 0xCAFEu);
  EXPECT_EQ(a.desc.Get8(25), 2);
  EXPECT_EQ(a.desc.Get8(26), 3);
  EXPECT_EQ(a.desc.Get8(27), 4);
  EXPECT_EQ(a.desc.Get8(29), 1);
  EXPECT_EQ(a.desc.Get8(30), 5);
  EXPECT_EQ(a.desc.Get8(31), 2);

  for (unsigned set = 0; set < h::kQueueSets; set++) {
    a = Send(0, Command(0x0F42), {}, 0, set);
    ASSERT_TRUE(a.answered) << "set " << set;
    EXPECT_EQ(a.desc.retval(), h::kRetUnknownOpcode) << "set " << set;
    EXPECT_EQ(a.desc.flags() & 0x7, h::kFlagDone | h::kFlagError) << "set " << set;
  }
}


// The firmware's records per PF: driver version, PF context, clear PXE,
// port parameters, queue shutdown per register set.
TEST_F(HarroModel, FirmwareCommandsAreKeptPerPf) {
  Start({{"functions", 2}});
  Descriptor d = Command(h::kOpDriverVersion);
  for (unsigned i = 0; i < 4; i++) d.Set8(16 + i, static_cast<uint8_t>(i + 1));
  ASSERT_EQ(Send(1, d, {'d', 'r', 'v'}).desc.retval(), 0);
  d = Command(h::kOpSetPfContext);
  d.Set8(16, 1);
  Send(1, d);
  d = Command(h::kOpClearPxe);
  d.Set8(16, 2);
  Send(0, d);
  d = Command(h::kOpSetPortParams);
  d.Set16(16, 0x5);     // the flags, bits 0-2
  d.Set16(18, 0x0123);  // the bad-frame VSI
  Send(0, d);
  d = Command(h::kOpQueueShutdown);
  d.Set8(16, 1);
  Send(0, d, {}, 0, h::kSetType6);

  const h::FunctionRecord r0 = model_->Record(0), r1 = model_->Record(1);
  EXPECT_EQ(r1.driver_version, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(r1.driver_name, "drv");
  EXPECT_EQ(r1.pf_context, 1);
  EXPECT_EQ(r0.pf_context, -1);
  EXPECT_EQ(r0.clear_pxe, 2);
  EXPECT_EQ(r1.clear_pxe, -1);
  EXPECT_EQ(r0.bad_frame_vsi, 0x0123);
  EXPECT_EQ(r0.port_param_flags, 0x5);
  EXPECT_EQ(r0.shutdowns[h::kSetType6], 1u);
  EXPECT_EQ(r0.shutdowns[h::kSetAdmin], 0u);
  EXPECT_TRUE(r0.unloading);
}

// A chosen return code for a chosen opcode, n times; a longer datalen.
TEST_F(HarroModel, AnswerFaults) {
  Start();
  for (uint16_t rc : {2, 8, 9, 12, 13, 1, 17, 3}) {
    model_->faults().Set("aq.answer", h::kOpGetVersion | uint64_t{rc} << 16 | uint64_t{1} << 32);
    Answer a = Send(Command(h::kOpGetVersion));
    EXPECT_EQ(a.desc.retval(), rc);
    EXPECT_EQ(a.desc.Get8(25), 0) << "not handled";
    EXPECT_EQ(Send(Command(h::kOpGetVersion)).desc.retval(), 0) << "once";
  }
  model_->faults().Set("fw.long_datalen", 7);
  Answer a = Send(0, Command(h::kOpDriverVersion), std::vector<uint8_t>(10, 1));
  EXPECT_EQ(a.desc.datalen(), 17);
  EXPECT_EQ(Send(0, Command(h::kOpDriverVersion), std::vector<uint8_t>(10, 1)).desc.datalen(), 10);
}

// The CSR window: a doorbell takes the descriptor and data window; the
// first stage shows after 2 ms with bit 1 still set, the response in the
// second window after 5 ms with bit 3 and bit 1 cleared; the upper half of
// 0x82004 holds the return code; a second doorbell while busy is lost.
TEST_F(HarroModel, CsrWindowCompletesInStages) {
  Start({{"api_minor", 9}});
  const sim::WaitsOnlyScope frozen;
  EXPECT_EQ(Read(0, h::kCsrEnable) & 1, 1u);
  Descriptor d = Command(h::kOpDriverVersion);
  d.Set8(16, 0x42);
  CsrRing(0, d, {'a', 'b', 'c', 'd', 'e'});
  EXPECT_EQ(Read(0, h::kCsrStatus), h::kCsrPending);
  CsrRing(0, Command(0x0F55));  // lost: one command at a time
  SleepMs(2);
  EXPECT_EQ(Read(0, h::kCsrStatus), h::kCsrPending | h::kCsrStage1);
  SleepMs(3);
  EXPECT_EQ(Read(0, h::kCsrStatus), h::kCsrStage1 | h::kCsrResponse2Ready);
  const Descriptor r = CsrWindow(0, h::kCsrResponse2);
  EXPECT_EQ(r.opcode(), h::kOpDriverVersion);
  EXPECT_EQ(r.retval(), 0);
  EXPECT_EQ(r.flags() & 0x7, h::kFlagDone);
  EXPECT_EQ(model_->Record(0).driver_name, "abcde") << "datalen bytes of the window";
  const auto log = model_->firmware().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].set, h::kSetCsr);

  // An unknown opcode: return code 3 in the upper half of word 1.
  CsrRing(0, Command(0x0F55));
  EXPECT_EQ(CsrPoll(0) & h::kCsrPending, 0u);
  EXPECT_EQ(Read(0, h::kCsrDesc + 4) >> 16, h::kRetUnknownOpcode);
  EXPECT_EQ(CsrWindow(0, h::kCsrResponse2).retval(), h::kRetUnknownOpcode);

  // One stage: the response in the first window at 2 ms.
  model_->faults().Set("csr.first_window");
  CsrRing(0, Command(h::kOpGetVersion));
  SleepMs(2);
  EXPECT_EQ(Read(0, h::kCsrStatus), h::kCsrStage1);
  EXPECT_EQ(CsrWindow(0, h::kCsrDesc).Get8(30), 9);
}

// The CSR faults at register level.
TEST_F(HarroModel, CsrFaults) {
  Start({{"functions", 2}});
  model_->faults().Set("csr.disabled");
  EXPECT_EQ(Read(1, h::kCsrEnable) & 1, 0u);
  model_->faults().Clear("csr.disabled");
  EXPECT_EQ(Read(1, h::kCsrEnable) & 1, 1u);
  model_->faults().Set("csr.pending");
  EXPECT_EQ(Read(0, h::kCsrStatus) & h::kCsrPending, h::kCsrPending);
  model_->faults().Clear("csr.pending");
  model_->faults().Set("csr.foreign_owner");
  EXPECT_EQ(Read(1, h::kCsrDesc) >> 16, 0x5A5Au);
  model_->faults().Clear("csr.foreign_owner");
  EXPECT_EQ(Read(1, h::kCsrDesc), 0u);

  model_->faults().Set("csr.first_stage_only");
  CsrRing(0, Command(h::kOpGetVersion));
  EXPECT_EQ(CsrPoll(0, 100), h::kCsrPending | h::kCsrStage1) << "never done";
  model_->faults().Set("aq.no_answer", 1);
  CsrRing(1, Command(h::kOpGetVersion));
  EXPECT_EQ(CsrPoll(1, 100), h::kCsrPending) << "never taken";

  Start();
  model_->faults().Set("csr.changed_opcode");
  CsrRing(0, Command(h::kOpGetVersion));
  EXPECT_EQ(CsrPoll(0) & h::kCsrPending, 0u);
  EXPECT_EQ(CsrWindow(0, h::kCsrResponse2).opcode(), h::kOpGetVersion + 1);
}

// A core, global or EMP request: 0xB8188 busy for 50 ms, 0xB6008 without
// its done bits until 120 ms; every PF's queues lose their registers, the
// firmware's own state stays; the request bits clear.
TEST_F(HarroModel, DeviceResetOnTheVirtualClock) {
  Start({{"functions", 2}, {"reset_poll_limit", 7}, {"irq_granularity", 3}});
  const sim::WaitsOnlyScope frozen;
  EXPECT_EQ(Read(0, h::kResetPollLimit) & 0x3F, 7u);
  EXPECT_EQ(Read(0, h::kIrqGranularity) >> 30, 3u);
  EXPECT_EQ(Read(0, h::kModulesUp), 0x7FFu);
  EXPECT_EQ(Read(0, h::kResetStatus) & 3, 0u);
  Descriptor d = Command(h::kOpSetPfContext);
  d.Set8(16, 1);
  ASSERT_TRUE(Send(1, d).answered);
  for (uint32_t request : {h::kResetCore, h::kResetGlobal, h::kResetEmp}) {
    ASSERT_TRUE(Send(0, Command(h::kOpGetVersion)).answered);
    Write(0, h::kResetTrigger, request);
    Read(0, h::kFlushRegister);
    EXPECT_EQ(Read(0, h::kResetTrigger), 0u);
    EXPECT_EQ(Read(1, h::kResetStatus) & 3, 3u) << request;
    EXPECT_EQ(Read(1, h::kModulesUp) & h::kModulesUpDone, 0u);
    for (unsigned fn = 0; fn < 2; fn++) {
      EXPECT_EQ(Read(fn, h::kQueueLayouts[h::kSetAdmin].asq_length), 0u);
      EXPECT_EQ(Read(fn, h::kQueueLayouts[h::kSetAdmin].asq_base_low), 0u);
    }
    SleepMs(50);
    EXPECT_EQ(Read(0, h::kResetStatus) & 3, 0u);
    EXPECT_EQ(Read(0, h::kModulesUp) & h::kModulesUpDone, 0u);
    SleepMs(70);
    EXPECT_EQ(Read(0, h::kModulesUp), 0x7FFu);
    DropQueues(0);
    DropQueues(1);
  }
  EXPECT_EQ(model_->Record(1).pf_context, 1) << "the firmware's state stays";
  EXPECT_TRUE(Send(0, Command(h::kOpGetVersion)).answered) << "the rings come up again";

  model_->faults().Set("reset.busy_stuck");
  model_->faults().Set("reset.never_done");
  Write(0, h::kResetTrigger, h::kResetCore);
  SleepMs(1000);
  EXPECT_EQ(Read(0, h::kResetStatus) & 3, 3u);
  EXPECT_EQ(Read(0, h::kModulesUp) & h::kModulesUpDone, 0u);
}

// The PF reset self-clears after 2 ms and takes only that PF's queues.
TEST_F(HarroModel, PfResetClearsItselfAndThatPfsQueues) {
  Start({{"functions", 2}});
  const sim::WaitsOnlyScope frozen;
  ASSERT_TRUE(Send(0, Command(h::kOpGetVersion)).answered);
  ASSERT_TRUE(Send(1, Command(h::kOpGetVersion)).answered);
  Write(1, h::kPfReset, 1);
  EXPECT_EQ(Read(1, h::kPfReset) & 1, 1u);
  EXPECT_EQ(Read(1, h::kQueueLayouts[h::kSetAdmin].asq_length), 0u);
  EXPECT_NE(Read(0, h::kQueueLayouts[h::kSetAdmin].asq_length), 0u) << "the other PF keeps its";
  SleepMs(2);
  EXPECT_EQ(Read(1, h::kPfReset) & 1, 0u);
  EXPECT_TRUE(Send(0, Command(h::kOpGetVersion)).answered);

  model_->faults().Set("reset.pf_stuck");
  Write(0, h::kPfReset, 1);
  SleepMs(100);
  EXPECT_EQ(Read(0, h::kPfReset) & 1, 1u);
}

// The default and pass-through registers read back what was written.
TEST_F(HarroModel, DefaultAndPassThroughRegistersArePlain) {
  Start();
  for (uint32_t offset : h::kDefaultRegisters) {
    Write(0, offset, 0x5A5A0000u | (offset & 0xFFFF));
    EXPECT_EQ(Read(0, offset), 0x5A5A0000u | (offset & 0xFFFF)) << std::hex << offset;
  }
  for (uint32_t offset : h::kPassThroughRegisters) {
    Write(0, offset, 0xC0DE0000u | (offset & 0xFFFF));
    EXPECT_EQ(Read(0, offset), 0xC0DE0000u | (offset & 0xFFFF)) << std::hex << offset;
  }
  Write(0, h::kPfId, 5);
  EXPECT_EQ(Read(0, h::kPfId), 0u) << "read-only";
}

// The register faults of the engine on a Harro queue set: a corrupted head
// and a base-low register that does not take its value.
TEST_F(HarroModel, QueueRegisterFaults) {
  Start();
  model_->faults().Set("aq.base_low_lost");
  Write(0, h::kQueueLayouts[h::kSetSideband].asq_base_low, 0x1000);
  EXPECT_EQ(Read(0, h::kQueueLayouts[h::kSetSideband].asq_base_low), 0u);
  model_->faults().Clear("aq.base_low_lost");
  ASSERT_TRUE(Send(Command(h::kOpGetVersion)).answered);
  model_->faults().Set("aq.head_overrun", 1);
  EXPECT_EQ(Read(0, h::kQueueLayouts[h::kSetAdmin].asq_head), harro_rig::kEntries);
}


// The flash window at 16 MiB of BAR 0 reads the flash array; past the
// flash it reads all ones.
TEST_F(HarroModel, FlashWindowReadsTheFlash) {
  Start();
  sim::harro::Nvm& nvm = sim::harro::NvmOf(*model_);
  const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  nvm.WriteFlash(0x123400, bytes);
  EXPECT_EQ(Bar(0).Read(h::kFlashWindow + 0x123400, 4), 0x44332211u);
  EXPECT_EQ(Bar(0).Read(h::kFlashWindow + 0x123401, 2), 0x3322u);
  EXPECT_EQ(Bar(0).Read(h::kFlashWindow + nvm.flash_bytes(), 4), 0xFFFFFFFFu);
  Bar(0).Write(h::kFlashWindow + 0x123400, 4, 0);
  EXPECT_EQ(Bar(0).Read(h::kFlashWindow + 0x123400, 4), 0x44332211u) << "no writes";
}

}  // namespace
}  // namespace harro_model_test

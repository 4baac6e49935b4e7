// The Fenra firmware's NVM commands over a loaded flash image: module
// updates in their provisioning areas and their activation at the
// firmware's restart (a reset request, the EMP reset after an EMP image),
// the erase of an area, the busy answers, the shadow RAM mirrored again at
// a restart, the configuration-field sets and a write-protected sector.
#include <map>

#include "fenra_flash_rig.h"

namespace fenra_nvm_update_model_test {
namespace {

using namespace fenra_flash_rig;  // NOLINT(google-build-using-namespace): the rig's names

constexpr uint32_t kRtrig = 0xB8190, kRstat = 0xB8188;

class FenraNvmUpdateModel : public FenraFlashModel {
 protected:
  // The configured shadow RAM with these words changed, in bank 1 of a
  // loaded flash image, mirrored.
  void LoadImage(const std::map<uint32_t, uint16_t>& edits, const std::map<uint32_t, uint8_t>& fill = {}) {
    std::vector<uint16_t> words = model_->shared().nvm.Image();
    for (const auto& [w, v] : edits) words[w] = v;
    std::vector<uint8_t> image(flash().size(), 0xFF);
    for (uint32_t i = 0; i < words.size(); i++) {
      image[2 * i] = static_cast<uint8_t>(words[i]);
      image[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    for (const auto& [at, v] : fill) std::fill_n(image.begin() + at, 0x1000, v);
    flash().Load(image);
    ASSERT_TRUE(fw::MirrorShadowRam(flash(), model_->shared().nvm));
  }
  Descriptor Update(uint8_t pointer, uint32_t offset, std::vector<uint8_t> data, bool last) {
    Descriptor d = Command(0x0703);
    d.Set8(16, last ? 0x01 : 0x00);
    d.Set8(17, pointer);
    d.Set16(18, static_cast<uint16_t>(data.size()));
    d.Set32(20, offset);
    return Send(d, data);
  }
  Descriptor Erase(uint8_t pointer, uint32_t offset, uint16_t length) {
    Descriptor d = Command(0x0702);
    d.Set8(16, 0x01);
    d.Set8(17, pointer);
    d.Set16(18, length);
    d.Set32(20, offset);
    return Send(d);
  }
  std::vector<uint8_t> ReadModule(uint8_t pointer, uint32_t offset, uint16_t length) {
    EXPECT_EQ(Nvm(0x0701, pointer, offset, std::vector<uint8_t>(length)).retval(), 0);
    return reply_;
  }
};

// Module 1 (pointer 0x03) is updated into module 30's area (0x46/0x47,
// two sectors at 0x60000): the event names the area, the running module
// reads as before until a reset request restarts the firmware, which
// copies what was written. An erase of the area with length 0xFFFF erases
// its two sectors and posts 0x0702. Module 14 (0x42) is its own area,
// written at once; its event asks for a reboot (1), or a power cycle (0)
// with its fault.
TEST_F(FenraNvmUpdateModel, UpdatesLandInTheAreaAndActivateAtTheRestart) {
  Start({{"flash_size", 0x200000u}});
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x03, 0x8050}, {0x46, 0x8060}, {0x47, 2}, {0x42, 0x8070}, {0x43, 1}},
            {{0x50000, 0x11}, {0x51000, 0x11}, {0x60000, 0x22}, {0x61000, 0x22}, {0x70000, 0x33}});

  ASSERT_EQ(Erase(0x46, 0, 0xFFFF).retval(), 0);
  auto e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->opcode(), 0x0702);
  EXPECT_EQ(e->Get8(17), 0x46);
  EXPECT_EQ(flash().Byte(0x60000), 0xFF);
  EXPECT_EQ(flash().Byte(0x61FFF), 0xFF) << "both sectors of the area";
  EXPECT_EQ(flash().Byte(0x62000), 0xFF);

  ASSERT_EQ(Update(0x03, 0x1000, {1, 2, 3, 4}, false).retval(), 0);
  ASSERT_EQ(Update(0x03, 0x0, {9}, true).retval(), 0);
  for (uint32_t offset : {0x1000u, 0x0u}) {
    e = TakeEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->opcode(), 0x0703);
    EXPECT_EQ(e->Get8(17), 0x46) << "the provisioning area's pointer";
    EXPECT_EQ(e->Get32(20), offset);
  }
  EXPECT_EQ(flash().Byte(0x61000), 1);
  EXPECT_EQ(flash().Byte(0x60000), 9);
  EXPECT_EQ(ReadModule(0x03, 0x1000, 2), (std::vector<uint8_t>{0x11, 0x11})) << "running module unchanged";
  EXPECT_TRUE(flash().HasPending(0x03));

  // Module 14 is written in place.
  ASSERT_EQ(Update(0x42, 0x10, {0xAB}, true).retval(), 0);
  e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Get8(17), 0x42);
  EXPECT_EQ(e->Get8(16), 1) << "reboot";
  EXPECT_EQ(flash().Byte(0x70010), 0xAB);
  model_->faults().Set("nvm.module14_power_cycle");
  ASSERT_EQ(Update(0x42, 0x11, {0xCD}, true).retval(), 0);
  e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Get8(16), 0) << "power cycle";

  Write(kRtrig, 1);  // a core reset: the firmware restarts
  EXPECT_FALSE(flash().HasPending(0x03));
  EXPECT_EQ(flash().Byte(0x51000), 1);
  EXPECT_EQ(flash().Byte(0x51003), 4);
  EXPECT_EQ(flash().Byte(0x50000), 9);
  EXPECT_EQ(flash().Byte(0x50001), 0xFF) << "the area's bytes up to the end written";
  EXPECT_EQ(flash().Byte(0x52000), 0xFF) << "nothing past the module's written extent";
}

// The last piece of an EMP image (pointer 0x0B, area 0x40/0x41) starts an
// EMP reset: GLGEN_RSTAT reads 3 and GLNVM_ULD clear until it ends, the
// sender's queue registers are reset, and the image is active. An area
// in word form (the shadow RAM's PFA) cannot hold a module: the update
// goes in place.
TEST_F(FenraNvmUpdateModel, EmpImageEndsWithAnEmpReset) {
  Start({{"flash_size", 0x400000u}});
  const sim::WaitsOnlyScope frozen;
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x0B, 0x8100}, {0x40, 0x8200}, {0x41, 0x10}}, {{0x100000, 0x44}});
  ASSERT_EQ(Update(0x0B, 0, {5, 6}, false).retval(), 0);
  EXPECT_EQ(Read(kRstat) & 3, 0u) << "no reset before the last piece";
  ASSERT_EQ(Update(0x0B, 2, {7}, true).retval(), 0);
  EXPECT_EQ(Read(kRstat) & 3, 3u);
  EXPECT_EQ(Read(0xB6008) & 0x18, 0u);
  EXPECT_EQ(flash().Byte(0x100000), 5) << "activated by the restart";
  EXPECT_EQ(flash().Byte(0x100002), 7);
  sim::Clock::Get().SleepForUs(20);
  EXPECT_NE(Read(fw::kPfQueues.asq_length), 0u) << "the host may still collect the answer";
  sim::Clock::Get().SleepForUs(100'000);
  EXPECT_EQ(Read(fw::kPfQueues.asq_length), 0u) << "the queue is gone";
  sim::Clock::Get().SleepForUs(2'000'000);
  EXPECT_EQ(Read(kRstat) & 3, 0u);
  EXPECT_EQ(Read(0xB6008) & 0x18, 0x18u);

  Start({{"flash_size", 0x400000u}});
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x0C, 0x8100}, {0x40, 0x6800}, {0x41, 0x10}});
  ASSERT_EQ(Update(0x0C, 0, {5}, true).retval(), 0);
  EXPECT_EQ(flash().Byte(0x100000), 5) << "in place";
  EXPECT_EQ(TakeEvent()->Get8(17), 0x40);
  EXPECT_FALSE(flash().HasPending(0x0C));
}

// The NVM commands answer busy (12) while nvm.not_ready has commands to
// refuse, then as usual.
TEST_F(FenraNvmUpdateModel, NotReadyAnswersThenServes) {
  Start();
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x0B, 0x8100}});
  model_->faults().Set("nvm.not_ready", 3);
  EXPECT_EQ(Nvm(0x0701, 0x0B, 0, std::vector<uint8_t>(2)).retval(), 12);
  EXPECT_EQ(Update(0x0B, 0, {1}, false).retval(), 12);
  EXPECT_EQ(Erase(0x0B, 0, 1).retval(), 12);
  EXPECT_EQ(flash().Byte(0x100000), 0xFF) << "nothing written while busy";
  EXPECT_EQ(Nvm(0x0701, 0x0B, 0, std::vector<uint8_t>(2)).retval(), 0);
  model_->faults().Set("nvm.not_ready", UINT64_MAX);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Nvm(0x0701, 0x0B, 0, std::vector<uint8_t>(2)).retval(), 12);
}

// At its restart the firmware mirrors the shadow RAM from the valid bank
// once the flash holds the NVM: an update without the last-command flag is
// lost, a committed one stays. A board never committed keeps its
// configured shadow RAM.
TEST_F(FenraNvmUpdateModel, RestartMirrorsTheValidBank) {
  Start();
  InitQueue();
  HoldNvmForWrite();
  model_->shared().nvm.SetWord(0x600, 0x1111);
  Write(kRtrig, 1);
  EXPECT_EQ(model_->shared().nvm.Word(0x600), 0x1111) << "never committed: the configured image stays";

  Start();
  InitQueue();
  HoldNvmForWrite();
  fw::Nvm& nvm = model_->shared().nvm;
  ASSERT_EQ(UpdateShadowRam(0x600, {0x2222}, true).retval(), 0);
  ASSERT_EQ(UpdateShadowRam(0x601, {0x3333}, false).retval(), 0);
  EXPECT_EQ(nvm.Word(0x601), 0x3333);
  Write(kRtrig, 1);
  EXPECT_EQ(nvm.Word(0x600), 0x2222);
  EXPECT_NE(nvm.Word(0x601), 0x3333) << "not committed: lost at the restart";
}

// Configuration fields: both sets start with each function's port address
// (field ((n x 10 + 2 - i) << 8) | 0x3C for word i of function n's), the
// serial address, PXE and ZUK from words 0x32/0x33 and MFP; flags bit 1
// picks the default set, bit 0 reads every field; a write changes only
// its set.
TEST_F(FenraNvmUpdateModel, ConfigurationFieldSets) {
  Start({{"functions", 2u}});
  InitQueue();
  auto read = [&](uint8_t flags, uint16_t id, uint16_t size = 6) {
    Descriptor d = Command(0x0704);
    d.Set8(16, flags);
    d.Set16(20, id);
    return Send(d, std::vector<uint8_t>(size));
  };
  auto value = [&] { return static_cast<uint16_t>(reply_[4] | reply_[5] << 8); };
  for (unsigned fn : {0u, 1u}) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    const sim::MacAddress mac = machine_->DeviceAt(a)->network_port()->PermanentMacAddress();
    for (unsigned i = 0; i < 3; i++) {
      const uint16_t id = static_cast<uint16_t>((fn * 10 + 2 - i) << 8 | 0x3C);
      for (uint8_t flags : {0x0, 0x2}) {
        ASSERT_EQ(read(flags, id).retval(), 0);
        EXPECT_EQ(reply_[0] | reply_[1] << 8, id);
        EXPECT_EQ(value(), mac[2 * i] | mac[2 * i + 1] << 8) << "function " << fn << " word " << i;
      }
    }
  }
  ASSERT_EQ(read(0x0, 0x5246).retval(), 0);
  EXPECT_EQ(value(), model_->shared().nvm.Word(0x33));
  const sim::MacAddress mac0 = machine_->DeviceAt(kAt)->network_port()->PermanentMacAddress();
  ASSERT_EQ(read(0x2, 0x0246).retval(), 0);
  EXPECT_EQ(value(), mac0[0] | mac0[1] << 8) << "the serial address is function 0's";

  const std::vector<uint8_t> record{0x46, 0x48, 0, 0, 0x34, 0x12};
  Descriptor w = Command(0x0705);
  w.Set16(18, 1);
  ASSERT_EQ(Send(w, record).retval(), 0);
  ASSERT_EQ(read(0x0, 0x4846).retval(), 0);
  EXPECT_EQ(value(), 0x1234);
  ASSERT_EQ(read(0x2, 0x4846).retval(), 0);
  EXPECT_EQ(value(), model_->shared().nvm.Word(0x32)) << "the default set keeps its value";

  // Every field: 3 words x 2 port addresses, 3 serial, PXE, ZUK, MFP.
  const Descriptor all = read(0x3, 0, 6 * 16);
  ASSERT_EQ(all.retval(), 0);
  EXPECT_EQ(all.Get16(18), 12);
  EXPECT_EQ(read(0x1, 0, 6 * 4).Get16(18), 4) << "as many as the buffer holds";
  EXPECT_EQ(read(0x0, 0x4846, 5).retval(), sim::aq::kRetInvalid);
  w.Set16(18, 2);
  EXPECT_EQ(Send(w, record).retval(), sim::aq::kRetInvalid) << "count past the buffer";
}

// A write-protected sector refuses the firmware's updates and erases
// touching it (return code 5), the EMP byte writes (error bit) and the
// control register's erase (the bytes stay).
TEST_F(FenraNvmUpdateModel, ProtectedSectorRefusesEveryWritePath) {
  Start({{"flash_size", 0x200000u}});
  const sim::WaitsOnlyScope frozen;
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x0B, 0x8100}, {0x40, 0xFFFF}}, {{0x100000, 0x00}, {0x101000, 0x00}});
  model_->faults().Set("flash.protected_sector", 0x101);
  EXPECT_EQ(Update(0x0B, 0xFFF, {1, 2}, false).retval(), 5) << "a piece reaching into the sector";
  EXPECT_EQ(Erase(0x0B, 0x1000, 4).retval(), 5);
  EXPECT_EQ(Update(0x0B, 0x0, {1}, false).retval(), 0) << "the sector before is writable";
  EXPECT_EQ(flash().Byte(0x101000), 0);

  Write(0xB6124, 0x00);
  Write(0xB6120, 0x101010 | 0x05000000);
  sim::Clock::Get().SleepForUs(20);
  EXPECT_TRUE(Read(0xB6120) & (1u << 27));
  const std::vector<uint8_t> ones{0xFF};
  flash().Write(0x101010, ones.data(), 1);
  Write(0xB6108, 0x101u << 18 | 1u << 29);
  sim::Clock::Get().SleepForUs(60'000);
  EXPECT_FALSE(Read(0xB6108) & (1u << 30));
  EXPECT_EQ(flash().Byte(0x101000), 0) << "the erase left the sector";
}

// Only a transition firmware in module 20 (its header's LAD id) answers
// progress (0x0706) and rearrangements (0x0703 without a buffer, flags
// 0x20 or 0x40): the percentage grows over virtual time, the other NVM
// commands answer busy, and the first command after the end sets the
// layout bit, commits it and posts the 0x0703 event; a failing one keeps
// the layout and its event carries return code 5. Without it, both
// answer 3.
TEST_F(FenraNvmUpdateModel, TransitionFirmwareRearranges) {
  const sim::WaitsOnlyScope frozen;
  auto progress = [&]() -> int {
    const Descriptor d = Send(Command(0x0706));
    return d.retval() != 0 ? -d.retval() : d.Get8(16);
  };
  auto rearrange = [&](uint8_t flags) {
    Descriptor d = Command(0x0703);
    d.Set8(16, flags);
    return Send(d).retval();
  };
  Start({{"device_id", kFenraB}, {"flash_size", 0x400000u}});
  InitQueue();
  HoldNvmForWrite();
  LoadImage({{0x0B, 0x8100}});
  EXPECT_EQ(progress(), -3) << "the normal firmware does not answer";
  EXPECT_EQ(rearrange(0x20), 3);

  // Module 20's header: the transition firmware's LAD id at offset 60.
  LoadImage({{0x0B, 0x8100}});
  const uint8_t id[4] = {static_cast<uint8_t>(fw::kTransitionFirmwareId),
                         static_cast<uint8_t>(fw::kTransitionFirmwareId >> 8),
                         static_cast<uint8_t>(fw::kTransitionFirmwareId >> 16),
                         static_cast<uint8_t>(fw::kTransitionFirmwareId >> 24)};
  flash().Write(0x100000 + 60, id, 4);
  Write(kRtrig, 1);  // the firmware restarts into it; the queues go
  ASSERT_TRUE(flash().transition_firmware());
  sim::Clock::Get().SleepForUs(200'000);
  Stop();
  InitQueue();
  HoldNvmForWrite();
  EXPECT_EQ(progress(), 100) << "idle";
  ASSERT_EQ(rearrange(0x20), 0);
  EXPECT_EQ(progress(), 0);
  sim::Clock::Get().SleepForUs(500'000);
  EXPECT_EQ(progress(), 50);
  EXPECT_EQ(Nvm(0x0701, 0x0B, 0, std::vector<uint8_t>(2)).retval(), 12) << "busy meanwhile";
  EXPECT_FALSE(TakeEvent());
  sim::Clock::Get().SleepForUs(600'000);
  EXPECT_EQ(progress(), 100);
  auto e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->opcode(), 0x0703);
  EXPECT_EQ(e->retval(), 0);
  EXPECT_EQ(e->Get8(16), 0x20);
  EXPECT_TRUE(model_->shared().nvm.Word(0) & 0x1000) << "flat now";
  EXPECT_TRUE(flash().BankWords(flash().ValidBank(), 1)[0] & 0x1000) << "committed";

  model_->faults().Set("nvm.rearrange_fails", 1);
  ASSERT_EQ(rearrange(0x40), 0);
  sim::Clock::Get().SleepForUs(1'100'000);
  EXPECT_EQ(progress(), 100);
  e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->retval(), 5);
  EXPECT_TRUE(model_->shared().nvm.Word(0) & 0x1000) << "a failed one keeps the layout";
  ASSERT_EQ(rearrange(0x40), 0);
  sim::Clock::Get().SleepForUs(1'100'000);
  EXPECT_EQ(progress(), 100);
  e = TakeEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->retval(), 0);
  EXPECT_FALSE(model_->shared().nvm.Word(0) & 0x1000) << "structured again";
}

}  // namespace
}  // namespace fenra_nvm_update_model_test

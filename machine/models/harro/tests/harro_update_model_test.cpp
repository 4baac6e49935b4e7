// The Harro model's update behaviour at register level: an erase posts its
// completion, module erases and updates wait in the inactive copy for their
// activation, the CSR window is down during the EMP reset, an update stays pending in the capability lists until the
// activation of its module or a rollback, and the corrupting upload fault.
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_nvm.h"

namespace harro_update_model_test {
namespace {

using harro_rig::Command;
using harro_rig::Descriptor;
namespace h = sim::harro;

class HarroUpdateModel : public harro_rig::HarroModelTest {
 protected:
  static Descriptor Nvm(uint16_t opcode, uint16_t module, uint16_t length, uint8_t flags) {
    Descriptor d = Command(opcode);
    d.Set8(19, flags);
    d.Set16(20, module);
    d.Set16(22, length);
    return d;
  }
  // The ids of the device capability list.
  std::vector<uint16_t> DeviceCaps() {
    Descriptor d = Command(0x000B);
    const auto a = Send(0, d, {}, 4096);
    std::vector<uint16_t> ids;
    const uint32_t count = a.desc.Get32(20);
    for (uint32_t i = 0; i < count && 32 * i + 1 < a.buffer.size(); i++) {
      ids.push_back(static_cast<uint16_t>(a.buffer[32 * i] | a.buffer[32 * i + 1] << 8));
    }
    return ids;
  }
  bool Has(const std::vector<uint16_t>& ids, uint16_t id) {
    for (uint16_t v : ids) {
      if (v == id) return true;
    }
    return false;
  }
};

TEST_F(HarroUpdateModel, EraseCompletesWithAnEvent) {
  Start();
  ASSERT_EQ(Send(0, Nvm(0x0703, 0x46, 2, 1), {0x12, 0x34}).desc.retval(), 0);
  const size_t before = model_->firmware().PendingEvents(0, h::kSetAdmin);
  const std::vector<uint8_t> old_bytes = h::NvmOf(*model_).FlashBytes(0x50000, 2);
  ASSERT_EQ(Send(0, Nvm(0x0702, 0x46, 1, 0)).desc.retval(), 0);
  EXPECT_EQ(model_->firmware().PendingEvents(0, h::kSetAdmin), before + 1);
  EXPECT_EQ(h::NvmOf(*model_).FlashBytes(0x50000, 2), old_bytes) << "the erase waits for activation";
  ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0x20)).desc.retval(), 0);
  EXPECT_EQ(h::NvmOf(*model_).FlashBytes(0x50000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// Erases and updates of a pointer module land in its inactive copy: the
// read command and the raw flash keep showing the active copy until the
// module's own activation bit swaps it in; a rollback drops the copy.
TEST_F(HarroUpdateModel, ModuleUpdatesShowOnlyAfterTheirActivation) {
  struct Case {
    uint16_t module;
    uint32_t flash;
    uint8_t bit;
  };
  for (const Case c : {Case{0x42, 0x20000, 0x08}, Case{0x44, 0x30000, 0x10}, Case{0x46, 0x50000, 0x20}}) {
    SCOPED_TRACE(c.module);
    Start();
    h::Nvm& nvm = h::NvmOf(*model_);
    const std::vector<uint8_t> active = nvm.FlashBytes(c.flash, 8);
    const auto read = [&] { return Send(0, Nvm(0x0701, c.module, 8, 0), {}, 8).buffer; };
    ASSERT_EQ(read(), active);

    const std::vector<uint8_t> fresh = {0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_EQ(Send(0, Nvm(0x0702, c.module, 1, 0)).desc.retval(), 0);
    ASSERT_EQ(Send(0, Nvm(0x0703, c.module, 4, 0), fresh).desc.retval(), 0);
    EXPECT_EQ(read(), active) << "before activation";
    EXPECT_EQ(nvm.FlashBytes(c.flash, 8), active);
    // Another module's bit, or none (the shadow-RAM commit), leaves it.
    const uint8_t other = c.bit == 0x20 ? 0x08 : static_cast<uint8_t>(c.bit << 1);
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, other)).desc.retval(), 0);
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0)).desc.retval(), 0);
    EXPECT_EQ(read(), active);

    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, c.bit)).desc.retval(), 0);
    const std::vector<uint8_t> updated = {0xA1, 0xA2, 0xA3, 0xA4, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read(), updated) << "the update over the erased copy";
    EXPECT_EQ(nvm.FlashBytes(c.flash, 8), updated);
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, c.bit)).desc.retval(), 0);
    EXPECT_EQ(read(), updated) << "a second activation has no copy to swap in";

    // Rolled back: the next activation finds nothing of the dropped update.
    ASSERT_EQ(Send(0, Nvm(0x0703, c.module, 2, 0), {0x5A, 0x5A}).desc.retval(), 0);
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0x40)).desc.retval(), 0);
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, c.bit)).desc.retval(), 0);
    EXPECT_EQ(read(), updated) << "after the rollback";
  }
}

// An update without an erase starts from the active bytes, so an offset
// update merges.
TEST_F(HarroUpdateModel, OffsetUpdateMergesIntoTheActiveBytes) {
  Start();
  h::Nvm& nvm = h::NvmOf(*model_);
  std::vector<uint8_t> expected = nvm.FlashBytes(0x20000, 8);
  Descriptor d = Nvm(0x0703, 0x42, 2, 0);
  d.Set16(16, 4);
  ASSERT_EQ(Send(0, d, {0x11, 0x22}).desc.retval(), 0);
  ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0x08)).desc.retval(), 0);
  expected[4] = 0x11;
  expected[5] = 0x22;
  EXPECT_EQ(nvm.FlashBytes(0x20000, 8), expected);
}

TEST_F(HarroUpdateModel, UpdatesStayPendingUntilTheirActivation) {
  Start();
  EXPECT_FALSE(Has(DeviceCaps(), 0x0049));
  ASSERT_EQ(Send(0, Nvm(0x0703, 0x42, 2, 1), {1, 2}).desc.retval(), 0);
  ASSERT_EQ(Send(0, Nvm(0x0703, 0x44, 2, 1), {1, 2}).desc.retval(), 0);
  ASSERT_EQ(Send(0, Nvm(0x0703, 0x46, 2, 1), {1, 2}).desc.retval(), 0);
  std::vector<uint16_t> ids = DeviceCaps();
  EXPECT_TRUE(Has(ids, 0x0049));
  EXPECT_TRUE(Has(ids, 0x004B));
  EXPECT_TRUE(Has(ids, 0x004D));
  // Activating the netlist (bit 5) ends its pending update only.
  ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0x22)).desc.retval(), 0);
  ids = DeviceCaps();
  EXPECT_TRUE(Has(ids, 0x0049));
  EXPECT_TRUE(Has(ids, 0x004B));
  EXPECT_FALSE(Has(ids, 0x004D));
  // A rollback (bit 6) ends the others.
  ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0x46)).desc.retval(), 0);
  ids = DeviceCaps();
  EXPECT_FALSE(Has(ids, 0x0049));
  EXPECT_FALSE(Has(ids, 0x004B));
  // A shadow-RAM write leaves nothing pending.
  ASSERT_EQ(Send(0, Nvm(0x0703, 0, 2, 1), {1, 2}).desc.retval(), 0);
  EXPECT_FALSE(Has(DeviceCaps(), 0x0049));
}

TEST_F(HarroUpdateModel, PreservedSubmoduleByItsType) {
  h::NvmImage image;
  for (h::PfaRecord& r : image.pfa_records) {
    if (r.type == 0x130) r.value = {0, 0, 0, 0, 0};
  }
  Start();
  h::NvmOf(*model_).Configure(image);
  // Byte 0 is the length word, the data from byte 2; the write reads back
  // at once from the shadow RAM.
  Descriptor write = Nvm(0x0703, 0x130, 4, 0);
  write.Set16(16, 2);
  ASSERT_EQ(Send(0, write, {0x01, 0x00, 0x07, 0x00}).desc.retval(), 0);
  Descriptor read = Nvm(0x0701, 0x130, 6, 0);
  const auto a = Send(0, read, {}, 6);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.buffer, (std::vector<uint8_t>{0x05, 0x00, 0x01, 0x00, 0x07, 0x00}));
  // Past the submodule's end: refused.
  EXPECT_NE(Send(0, Nvm(0x0703, 0x130, 14, 0), std::vector<uint8_t>(14, 0)).desc.retval(), 0);
}

TEST_F(HarroUpdateModel, EmpResetIsBusyThenDone) {
  Start();
  EXPECT_EQ(Read(0, h::kResetStatus) & 3, 0u);
  ASSERT_EQ(Send(0, Command(0x0709)).desc.retval(), 0);
  EXPECT_EQ(Read(0, h::kResetStatus) & 3, 3u);
  SleepMs(h::kResetBusyNs / 1'000'000 + 1);
  EXPECT_EQ(Read(0, h::kResetStatus) & 3, 0u);
}

// The CSR mechanism (0x82044 bit 0) is down during the EMP reset and back
// when it is done; the csr.disabled fault keeps it down.
TEST_F(HarroUpdateModel, CsrEnableIsClearDuringTheEmpReset) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    Start({{"functions", 2}});
    if (disabled) model_->faults().Set("csr.disabled", 1);
    const uint32_t idle = disabled ? 0 : 1;
    EXPECT_EQ(Read(0, h::kCsrEnable) & 1, idle);
    ASSERT_EQ(Send(0, Command(0x0709)).desc.retval(), 0);
    EXPECT_EQ(Read(0, h::kCsrEnable) & 1, 0u);
    EXPECT_EQ(Read(1, h::kCsrEnable) & 1, 0u) << "every PF";
    SleepMs(h::kResetBusyNs / 1'000'000 + 1);
    EXPECT_EQ(Read(0, h::kCsrEnable) & 1, idle);
    EXPECT_EQ(Read(1, h::kCsrEnable) & 1, idle);
  }
}

TEST_F(HarroUpdateModel, CorruptedUploadInvertsOneByteOnce) {
  Start();
  std::vector<uint8_t> buf(4096, 0);
  buf[0] = 1;   // one section
  buf[4] = 12;  // XLT1 of block 0
  buf[8] = 12;  // at byte 12
  buf[10] = 4;  // four bytes
  model_->faults().Set("fpx.upload_corrupt", 13);
  auto a = Send(0, Command(0x0C41), buf, 4096);
  ASSERT_EQ(a.desc.retval(), 0);
  auto b = Send(0, Command(0x0C41), buf, 4096);
  ASSERT_EQ(b.desc.retval(), 0);
  EXPECT_EQ(a.buffer[12] ^ b.buffer[12], 0xFF);
  a.buffer[12] = b.buffer[12];
  EXPECT_EQ(a.buffer, b.buffer);
}

}  // namespace
}  // namespace harro_update_model_test

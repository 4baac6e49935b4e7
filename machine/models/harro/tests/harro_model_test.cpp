// The Harro model at register level: PCI identity and layout, the firmware's
// own commands on every register set, unknown opcodes, the answer flags.
#include "harro_rig.h"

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

}  // namespace
}  // namespace harro_model_test

// The agent's hardware tests through the diagnostics library's one entry,
// on a simulated adapter of each model group the installer tells apart,
// opened for traffic with its PHY on the management bus and a factory NVM
// image: each test passes on the healthy model and fails with its status
// once the model carries the fault the test exists to find.
#include <functional>
#include <ostream>
#include <vector>

#include "ambr_pci_models.h"
#include "ambr_phy.h"
#include "ambri_d_fixture.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_phy.h"
#include "zaroentries.h"

namespace ambridiag {
namespace {

using Fault = std::function<void(sim::AmbriDevice&)>;

// One row describes one hardware test on one model group. Each row is run twice, once without its
// fault and once with it, so a row states both that the test can pass on that group and which
// status the fault must produce.
struct Case {
  // Becomes the last part of the test's name in googletest, which accepts only letters, digits and
  // underscores there and needs every row's name to be different.
  const char* name;
  // Selects the simulated device, through AMBR_DEV_ID(type, 0), and also the PHY that Open puts on
  // the bus, so both follow from this one value.
  ambr_mac_type type;
  // The id handed to the library's entry. The table uses 1 for EEPROM, 2 for FIFO, 3 for
  // registers, 4 for interrupts, 17 and 18 for the plain and extended loopback, 44 for MSI-X and
  // 50 for DMA coalescing.
  u32 test;
  // Called on the model before the node opens, and only in the faulty run. It is a std::function
  // so that a row can name one of the shared faults below or carry its own lambda.
  Fault fault;
  ZARO_STATUS faulty;  // the status with the fault
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing test would print the row as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The bits are a mask, not a bit number, and the offset goes to the model's register file
// untranslated. A caller must therefore give the offset the group itself uses, which is why
// AmbriA's register row names 0x0114 and not 0x2804.
void StuckAt0(sim::AmbriDevice& m, u32 offset, u32 bits) {
  m.registers().InjectFault(offset, {.stuck_at_0 = bits});
}
// The counterpart for bits that read 1 whatever was written. With mask 0x10, a register written as
// 0 reads back as 0x10, which a write-and-compare test notices.
void StuckAt1(sim::AmbriDevice& m, u32 offset, u32 bits) {
  m.registers().InjectFault(offset, {.stuck_at_1 = bits});
}

// The faults, one per hardware test.
void DamagedNvmWord(sim::AmbriDevice& m) {
  // The chipset groups keep their NVM in the platform flash's valid bank.
  if (m.chipset().active()) {
    // XOR flips bit 8 whatever the word holds, so the word is sure to change, where storing a
    // fixed value might match what is already there. A single flipped bit moves a 16-bit sum by
    // 0x0100 up or down, so a checksum over the words can no longer match.
    m.chipset().SetBankWord(0, 0x20, m.chipset().BankWord(0, 0x20) ^ 0x0100);
    return;
  }
  // The word is changed in place, behind the image's checksum, which is left as it was. Word 0x20
  // is also none of the signature words 0x0A, 0x12 and 0x13 that the configuration check needs, so
  // the expected result is ZARO_EEPROM_TEST_FAILED and not ZARO_EEPROM_UNCONFIGURED.
  m.nvm().words()[0x20] ^= 0x0100;
}
// Makes bit 16 of one packet buffer location read 0, so data with that bit set comes back wrong.
// The place depends on how the group exposes its buffer, and it is chosen from the device id
// because a fault receives only the model. The AmbriY row spells out the direct-window variant in
// its own lambda, so a change of offset or bit here has to be repeated there.
void PacketBufferBit(sim::AmbriDevice& m) {
  // The direct window below AmbriZ, the line window's data from AmbriZ on.
  const bool line_window = m.device_id() >= AMBR_DEV_ID(ambr_AmbriZ, 0);
  StuckAt0(m, line_window ? 0x3110 : sim::ambri::kFifoWindow + 0x40, 0x00010000);
}
// Holds bit 4 of one register at 1, in a register that the group's own test looks at: AmbriU gets
// the fault at 0x2804, AmbriAF at 0x0028. A register outside the group's table would leave the
// test passing. AmbriA and AmbriR do not use this function, since the first has other offsets and
// the second has no table.
void RegisterBit(sim::AmbriDevice& m) {
  // A pattern-table register below AmbriY, a reset-value row from AmbriY on.
  const bool reset_values = m.device_id() >= AMBR_DEV_ID(ambr_AmbriY, 0);
  StuckAt1(m, reset_values ? 0x0028 : 0x2804, 0x10);
}
// Cause bit 0 is in the interrupt table of every MAC type, so this one fault serves all the
// interrupt rows. Another bit would not do: bit 5, for example, is tested on MAC type 1 but not on
// type 3.
void InterruptCause(sim::AmbriDevice& m) {
  StuckAt0(m, 0x00C0, 0x1);
}
void MaskedVector(sim::AmbriDevice& m) {
  // An MSI-X table entry is 16 bytes long with its vector control in the last four, so 0x0C is the
  // control word of vector 0, and bit 0 there is the mask bit. The table pointer is used without a
  // null check, so a row with this fault needs a model that has an MSI-X table.
  m.dma().msix_table()->InjectFault(0x0C, {.stuck_at_1 = 0x1});
}
// Holds bit 1 of the register at 0 from before the open, so the setting cannot take effect when
// the driver writes it. The loopback tests then send frames that do not come back and report
// ZARO_AMBRI_PACKET_NOT_RECEIVED.
void DeafReceiver(sim::AmbriDevice& m) {
  StuckAt0(m, sim::ambri::kRctl, 0x2);
}

// Test 3 can fail with two statuses, and AmbriI has a row for each. A stuck table register gives
// ZARO_REGISTER_TEST_FAILED. Bit 5 of the management data stuck at 0 leaves the table registers
// intact but turns the PHY's advertisement 0x01E1 into 0x01C1, which gives
// ZARO_AMBRI_PHY_TEST_FAILED. A new row needs a fault that its test really reaches on that group.
const Case kCases[] = {
    // The PCI and PCI-X groups on their own hardware code: every hardware
    // test on one model of each group, the loopbacks on every MAC type.
    {"AmbriA_Eeprom", ambr_AmbriA, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    // AmbriA's pattern table reaches its registers at their translated
    // offsets (TDBAH/RDBAH of queue 0: 0x2804 at 0x0114).
    {"AmbriA_Registers", ambr_AmbriA, 3, [](sim::AmbriDevice& m) { StuckAt1(m, 0x0114, 0x10); },
     ZARO_REGISTER_TEST_FAILED},
    {"AmbriA_ExtendedLoopback", ambr_AmbriA, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriB_Eeprom", ambr_AmbriB, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriB_Fifo", ambr_AmbriB, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriB_Interrupt", ambr_AmbriB, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriC_Eeprom", ambr_AmbriC, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriC_Fifo", ambr_AmbriC, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriC_Registers", ambr_AmbriC, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriC_Interrupt", ambr_AmbriC, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriC_Loopback", ambr_AmbriC, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriC_ExtendedLoopback", ambr_AmbriC, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriE2_Eeprom", ambr_AmbriE_2, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriE2_Fifo", ambr_AmbriE_2, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriE2_Registers", ambr_AmbriE_2, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriE2_Interrupt", ambr_AmbriE_2, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriD_Loopback", ambr_AmbriD, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriD_ExtendedLoopback", ambr_AmbriD, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriE_Loopback", ambr_AmbriE, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriE_ExtendedLoopback", ambr_AmbriE, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriE2_Loopback", ambr_AmbriE_2, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriE2_ExtendedLoopback", ambr_AmbriE_2, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriF_Loopback", ambr_AmbriF, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriF_ExtendedLoopback", ambr_AmbriF, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriF2_Loopback", ambr_AmbriF_2, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriF2_ExtendedLoopback", ambr_AmbriF_2, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriG_Eeprom", ambr_AmbriG, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriG_Fifo", ambr_AmbriG, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriG_Registers", ambr_AmbriG, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriG_Interrupt", ambr_AmbriG, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriG_ExtendedLoopback", ambr_AmbriG, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriH2_ExtendedLoopback", ambr_AmbriH_2, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    // EEPROM: the checksum, on the groups whose NVM the module reads.
    {"AmbriI_Eeprom", ambr_AmbriI, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriN_Eeprom", ambr_AmbriN, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriO_Eeprom", ambr_AmbriO, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriR_Eeprom", ambr_AmbriR, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriU_Eeprom", ambr_AmbriU, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriY_Eeprom", ambr_AmbriY, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriZ_Eeprom", ambr_AmbriZ, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriAA_Eeprom", ambr_AmbriAA, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriAD_Eeprom", ambr_AmbriAD, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    {"AmbriAF_Eeprom", ambr_AmbriAF, 1, DamagedNvmWord, ZARO_EEPROM_TEST_FAILED},
    // FIFO: the packet buffer of every window kind.
    {"AmbriA_Fifo", ambr_AmbriA, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriI_Fifo", ambr_AmbriI, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriN_Fifo", ambr_AmbriN, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriO_Fifo", ambr_AmbriO, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriR_Fifo", ambr_AmbriR, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriT_Fifo", ambr_AmbriT, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriU_Fifo", ambr_AmbriU, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    {"AmbriY_Fifo", ambr_AmbriY, 2,
     [](sim::AmbriDevice& m) { StuckAt0(m, sim::ambri::kFifoWindow + 0x40, 0x00010000); },
     ZARO_FIFO_TEST_FAILED},
    {"AmbriZ_Fifo", ambr_AmbriZ, 2, PacketBufferBit, ZARO_FIFO_TEST_FAILED},
    // Registers: the pattern tables, the reset values, and the PHY check of
    // the copper groups.
    {"AmbriB_Registers", ambr_AmbriB, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriI_Registers", ambr_AmbriI, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriN_Registers", ambr_AmbriN, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriO_Registers", ambr_AmbriO, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    // AmbriR and AmbriS have no register table: the test fails a register
    // space that does not answer (CTRL stuck at 0).
    {"AmbriR_Registers", ambr_AmbriR, 3,
     [](sim::AmbriDevice& m) { StuckAt0(m, 0x0000, 0xFFFFFFFF); }, ZARO_REGISTER_TEST_FAILED},
    {"AmbriU_Registers", ambr_AmbriU, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriY_Registers", ambr_AmbriY, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriZ_Registers", ambr_AmbriZ, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriAF_Registers", ambr_AmbriAF, 3, RegisterBit, ZARO_REGISTER_TEST_FAILED},
    {"AmbriI_PhyRegisters", ambr_AmbriI, 3,
     [](sim::AmbriDevice& m) { StuckAt0(m, sim::ambri::kMdic, 1u << 5); },
     ZARO_AMBRI_PHY_TEST_FAILED},
    // Interrupt: each MAC type's cause table.
    {"AmbriA_Interrupt", ambr_AmbriA, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriI_Interrupt", ambr_AmbriI, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriL_Interrupt", ambr_AmbriL, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriO_Interrupt", ambr_AmbriO, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriR_Interrupt", ambr_AmbriR, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriU_Interrupt", ambr_AmbriU, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriY_Interrupt", ambr_AmbriY, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriZ_Interrupt", ambr_AmbriZ, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriAF_Interrupt", ambr_AmbriAF, 4, InterruptCause, ZARO_INTERRUPT_TEST_FAILED},
    // MSI-X: every test kind, against a vector whose control stays masked
    // (its message never arrives).
    {"AmbriL_Msix", ambr_AmbriL, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriY_Msix", ambr_AmbriY, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriZ_Msix", ambr_AmbriZ, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriAA_Msix", ambr_AmbriAA, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriAD_Msix", ambr_AmbriAD, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    {"AmbriAF_Msix", ambr_AmbriAF, 44, MaskedVector, ZARO_INTERRUPT_TEST_FAILED},
    // DMA coalescing: paced traffic must move the coalescing counter.
    {"AmbriAD_Dmac", ambr_AmbriAD, 50,
     [](sim::AmbriDevice& m) { StuckAt0(m, sim::ambri::kDmacr, 0x80000000); },
     ZARO_AMBRI_DMAC_FAILED},
    {"AmbriAF_Dmac", ambr_AmbriAF, 50,
     [](sim::AmbriDevice& m) { StuckAt0(m, sim::ambri::kDmacr, 0x80000000); },
     ZARO_AMBRI_DMAC_FAILED},
    // Loopback: the preconfigured loopback traffic on the copper groups
    // whose link code establishes it, and the extended one (with its TCP
    // segmentation pass) on each descriptor layout.
    {"AmbriA_Loopback", ambr_AmbriA, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriB_Loopback", ambr_AmbriB, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriG_Loopback", ambr_AmbriG, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriH_Loopback", ambr_AmbriH, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriI_Loopback", ambr_AmbriI, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriJ_Loopback", ambr_AmbriJ, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriK_Loopback", ambr_AmbriK, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriL_Loopback", ambr_AmbriL, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriM_Loopback", ambr_AmbriM, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriN_Loopback", ambr_AmbriN, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriO_Loopback", ambr_AmbriO, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriP_Loopback", ambr_AmbriP, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriQ_Loopback", ambr_AmbriQ, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriR_Loopback", ambr_AmbriR, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriS_Loopback", ambr_AmbriS, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriT_Loopback", ambr_AmbriT, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriU_Loopback", ambr_AmbriU, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriV_Loopback", ambr_AmbriV, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriW_Loopback", ambr_AmbriW, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriX_Loopback", ambr_AmbriX, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriY_Loopback", ambr_AmbriY, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriZ_Loopback", ambr_AmbriZ, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAA_Loopback", ambr_AmbriAA, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAB_Loopback", ambr_AmbriAB, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAC_Loopback", ambr_AmbriAC, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAD_Loopback", ambr_AmbriAD, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAE_Loopback", ambr_AmbriAE, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAF_Loopback", ambr_AmbriAF, 17, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriB_ExtendedLoopback", ambr_AmbriB, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriI_ExtendedLoopback", ambr_AmbriI, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriN_ExtendedLoopback", ambr_AmbriN, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriO_ExtendedLoopback", ambr_AmbriO, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriP_ExtendedLoopback", ambr_AmbriP, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriQ_ExtendedLoopback", ambr_AmbriQ, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriR_ExtendedLoopback", ambr_AmbriR, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriS_ExtendedLoopback", ambr_AmbriS, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriT_ExtendedLoopback", ambr_AmbriT, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriU_ExtendedLoopback", ambr_AmbriU, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriV_ExtendedLoopback", ambr_AmbriV, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriW_ExtendedLoopback", ambr_AmbriW, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriX_ExtendedLoopback", ambr_AmbriX, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriY_ExtendedLoopback", ambr_AmbriY, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAA_ExtendedLoopback", ambr_AmbriAA, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriZ_ExtendedLoopback", ambr_AmbriZ, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAD_ExtendedLoopback", ambr_AmbriAD, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
    {"AmbriAF_ExtendedLoopback", ambr_AmbriAF, 18, DeafReceiver, ZARO_AMBRI_PACKET_NOT_RECEIVED},
};

// A test calls Open once and then Run, both of which take the model and the test id from the
// current row. Closing the node and detaching the PHY is left to the base class's TearDown.
class EntryTest : public AmbriDiagTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    // The fixed seed is set again for every test, so the library's random data does not depend on
    // which tests ran before, and a failure repeats when its row is run alone.
    _ZaroSetRandomSeed(2024);
  }

  // Opens the row's adapter with the fault already in place; an empty fault gives a healthy model.
  // Transmit and receive are prepared for every row, because the loopback and coalescing tests
  // need traffic and the copper groups' register test adds its PHY check only then.
  void Open(const Fault& fault) {
    // A factory image: the configuration words carry their signatures.
    OpenDevice(AMBR_DEV_ID(GetParam().type, 0), {{"nvm_image", "configured"}},
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
                 // The PHY has to be one the group's hardware code recognises: AmbriO gets a
                 // Tarn3, for instance, and AmbriI the default Tarn.
                 bus_.AddPhy(GroupPhy(GetParam().type));
                 model().AttachPhy(&bus_);
                 // The check is needed because calling an empty std::function throws, and the
                 // healthy runs pass one.
                 if (fault) fault(model());
               });
  }
  // Needs an open node. Only the returned status matters to the tests here; the message buffer is
  // supplied to the call but not examined.
  ZARO_STATUS Run() {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, GetParam().test, &stop, nullptr, message);
  }

 private:
  // The model keeps a pointer to this bus, so it must live as long as the node is open. TearDown
  // detaches it before the fixture's members are destroyed.
  sim::ambri::PhyBusModel bus_;
};

// The control for the test below: with the same group, test id and setup but no fault, success
// shows that the failure there comes from the fault.
TEST_P(EntryTest, PassesOnAHealthyModel) {
  Open({});
  EXPECT_EQ(Run(), NAL_SUCCESS);
}

// Compares with the exact status, since any other error, such as an unsupported test or a
// different check failing first, would not show that the fault was found.
TEST_P(EntryTest, FailsWithItsStatusOnAFaultyModel) {
  Open(GetParam().fault);
  EXPECT_EQ(Run(), GetParam().faulty);
}

// Naming tests after their rows keeps a test's name stable when rows are added or moved; the
// default names are row indexes, which would shift.
INSTANTIATE_TEST_SUITE_P(Groups, EntryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ambridiag

// The generic MAC code against the model's registers: receive addresses,
// multicast and VLAN tables, LEDs, statistics, the semaphore, bus and
// master control, adaptive IFS, flow control and the link checks.
#include <algorithm>
#include <map>
#include <vector>

#include "ambr_phy.h"
#include "ambri_fixture.h"
#include "osl/testing.h"

namespace ambri_mac_test {
namespace {

using ambritest::AmbriTest;

// NVM and PHY stand-ins for the slots the MAC code reads through.
std::vector<u16> g_nvm;
// While set, FakeNvmRead returns AMBR_ERR_NVM before it touches the caller's buffer. It lives at
// file scope like the other fake state, so SetUp clears it for each test.
bool g_nvm_fails = false;
// PHY registers by offset, for FakePhyRead. An offset no test has filled reads as 0, because the
// map's index operator inserts a zero entry.
std::map<u32, u16> g_phy;

// Copies words from g_nvm. The bounds-checked at() throws for an offset past the 256 words set up,
// so a stray read ends the test instead of returning stray memory.
s32 FakeNvmRead(struct ambr_hw*, u16 offset, u16 words, u16* data) {
  if (g_nvm_fails) return AMBR_ERR_NVM;
  for (u16 i = 0; i < words; i++) data[i] = g_nvm.at(offset + i);
  return AMBR_SUCCESS;
}

s32 FakePhyRead(struct ambr_hw*, u32 offset, u16* data) {
  *data = g_phy[offset];
  return AMBR_SUCCESS;
}

// Runs the generic MAC routines on a record whose slots SetUp has filled with the generic
// functions. The tests call most routines directly, seed registers with Poke, check them with
// Peek, and count accesses through the trace.
class AmbriMacTest : public AmbriTest {
 protected:
  // The order matters: StartMachine creates the record that hw() returns, the MAC type is set from
  // it, the generic tables go in next, and the NVM fake comes last so that the generic initialiser
  // cannot replace it.
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine();
    // The generic tables only, whatever the model's installer adds.
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    ambr_init_mac_ops_generic(hw());
    ambr_init_phy_ops_generic(hw());
    ambr_init_nvm_ops_generic(hw());
    ambr_init_mbx_ops_generic(hw());
    // Every word starts as 0xFFFF, and the size matches the word_size given to the record below. A
    // test writes just the words it needs.
    g_nvm.assign(256, 0xFFFF);
    g_nvm_fails = false;
    g_phy.clear();
    hw()->nvm.ops.read = FakeNvmRead;
    hw()->nvm.word_size = 256;
    // 128 registers of 32 bits make a 4096-bit multicast table, which takes a 12-bit hash.
    hw()->mac.mta_reg_count = 128;
  }
  // Returns the register writes traced since the trace was last taken. Taking the trace empties
  // it, so reads recorded in the same span are dropped as well.
  std::vector<sim::AccessRecord> Writes() {
    std::vector<sim::AccessRecord> writes;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      if (r.kind == sim::AccessKind::kMmioWrite) writes.push_back(r);
    }
    return writes;
  }
};

// The address bytes go in low byte first: 11 22 33 44 becomes 0x44332211, and 55 66 becomes 0x6655
// with valid bit 31 on top. The low half is expected first, so the valid bit arrives once the rest
// of the address is in place.
TEST_F(AmbriMacTest, ReceiveAddresses) {
  u8 address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  model().function().SetTracing(true);
  ASSERT_EQ(ambr_rar_set(hw(), address, 16), AMBR_SUCCESS);
  const std::vector<sim::AccessRecord> writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, 0x54E0u);
  EXPECT_EQ(writes[0].value, 0x44332211u);
  EXPECT_EQ(writes[1].offset, 0x54E4u);
  EXPECT_EQ(writes[1].value, 0x80006655u);

  // A valid address goes into entry 3 first, so the zero read back afterwards shows that the
  // all-zero address cleared the entry and did not merely leave it empty.
  ASSERT_EQ(ambr_rar_set(hw(), address, 3), AMBR_SUCCESS);
  u8 zero[6] = {};
  ASSERT_EQ(ambr_rar_set(hw(), zero, 3), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_RAH(3)), 0u) << "an all-zero address is not valid";

  // Entry 0 as the station address; the programming of all entries.
  regs().Poke(AMBR_RAL(0), 0x44332211);
  regs().Poke(AMBR_RAH(0), 0x80006655);
  ASSERT_EQ(ambr_read_mac_addr_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, address, 6), 0);
  u8 got[6] = {};
  ambr_get_mac_addr(hw(), got);
  EXPECT_EQ(std::memcmp(got, address, 6), 0);
  // Entries 1 to 4 get a valid address. A count of 4 covers entries 0 to 3, so entry 4 shows where
  // the clearing stops.
  for (u32 i = 1; i <= 4; i++) {
    regs().Poke(AMBR_RAL(i), 0x11111111);
    regs().Poke(AMBR_RAH(i), 0x80001111);
  }
  ambr_init_rx_addrs_generic(hw(), 4);
  EXPECT_EQ(regs().Peek(AMBR_RAL(0)), 0x44332211u);
  for (u32 i = 1; i < 4; i++) EXPECT_EQ(regs().Peek(AMBR_RAH(i)), 0u) << i;
  EXPECT_EQ(regs().Peek(AMBR_RAH(4)), 0x80001111u) << "beyond the count";
}

// Each function's address takes three words, so function 2 starts at 0x80 + 2 * 3 = 0x86. Each
// word holds its first byte in the low half: 0x2200 and 0x4433 give bytes 00 22 33 44, and the low
// register reads 0x44332200.
TEST_F(AmbriMacTest, AlternateAddressFromTheNvm) {
  hw()->mac.type = ambr_AmbriI;
  g_nvm[AMBR_NVM_ALT_MAC_ADDR_PTR] = 0x0080;
  const u16 port2[3] = {0x2200, 0x4433, 0x6655};  // 00:22:33:44:55:66
  std::copy(port2, port2 + 3, g_nvm.begin() + 0x80 + 6);
  regs().Poke(AMBR_RAL(0), 0);
  hw()->bus.func = 2;
  ASSERT_EQ(ambr_check_alt_mac_addr_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_RAL(0)), 0x44332200u) << "six words after the pointer";

  // The first address byte is now 0x01, and bit 0 of that byte marks a multicast address. The
  // register is zeroed first so that a skipped address shows as 0.
  g_nvm[0x80 + 6] = 0x2201;  // multicast: ignored
  regs().Poke(AMBR_RAL(0), 0);
  ASSERT_EQ(ambr_check_alt_mac_addr_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_RAL(0)), 0u);

  // Both values mean that there is no alternate address: the call still succeeds and entry 0 keeps
  // its zero.
  for (u16 pointer : {u16{0xFFFF}, u16{0}}) {
    g_nvm[AMBR_NVM_ALT_MAC_ADDR_PTR] = pointer;
    EXPECT_EQ(ambr_check_alt_mac_addr_generic(hw()), AMBR_SUCCESS);
    EXPECT_EQ(regs().Peek(AMBR_RAL(0)), 0u);
  }
  // Models without alternate addresses stop after the first read.
  g_nvm[AMBR_NVM_ALT_MAC_ADDR_PTR] = 0x0080;
  // Function 0 reads at the pointer itself. Left at 0xFFFF, this word would be refused as
  // multicast and hide the check by type; with 0 here, a model that did take the address would
  // leave 0xFFFF0000 in the low register.
  g_nvm[0x80] = 0x0000;
  for (u32 type : {ambr_AmbriH, ambr_AmbriK, ambr_AmbriAA}) {
    hw()->mac.type = static_cast<ambr_mac_type>(type);
    hw()->bus.func = 0;
    EXPECT_EQ(ambr_check_alt_mac_addr_generic(hw()), AMBR_SUCCESS);
    EXPECT_EQ(regs().Peek(AMBR_RAL(0)), 0u) << type;
  }
  // The MAC type is still one without alternate addresses, yet the error comes back: the first NVM
  // read happens before the type is considered.
  g_nvm_fails = true;
  EXPECT_EQ(ambr_check_alt_mac_addr_generic(hw()), AMBR_ERR_NVM);
}

// The hash joins the last two address bytes, shifted by the filter type and masked to the table's
// size. For 128 registers and filter 0, 0x12 >> 4 = 0x001 and 0x34 << 4 = 0x340 give 0x341. With
// 32 registers the mask shrinks to 0x3FF and the shifts move by two.
TEST_F(AmbriMacTest, MulticastHashAndTable) {
  u8 address[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
  struct Case {
    u16 registers;
    u32 filter;
    u32 hash;
  } cases[] = {
      {128, 0, (0x12 >> 4 | 0x34 << 4) & 0xFFF},
      {128, 1, (0x12 >> 3 | 0x34 << 5) & 0xFFF},
      {128, 3, (0x12 >> 0 | 0x34 << 8) & 0xFFF},
      {32, 0, (0x12 >> 6 | 0x34 << 2) & 0x3FF},
  };
  for (const Case& c : cases) {
    hw()->mac.mta_reg_count = c.registers;
    hw()->mac.mc_filter_type = c.filter;
    EXPECT_EQ(ambr_hash_mc_addr(hw(), address), c.hash) << c.registers << " " << c.filter;
  }

  hw()->mac.mta_reg_count = 128;
  hw()->mac.mc_filter_type = 0;
  // The table starts full of ones, so the update with no addresses must write every register to
  // bring it to zero.
  for (u32 i = 0; i < 128; i++) regs().Poke(AMBR_MTA + 4 * i, 0xFFFFFFFF);
  ambr_update_mc_addr_list_generic(hw(), address, 0);
  for (u32 i = 0; i < 128; i++) ASSERT_EQ(regs().Peek(AMBR_MTA + 4 * i), 0u) << i;
  ambr_update_mc_addr_list_generic(hw(), address, 1);
  // The hash 0x341 splits into register 0x341 >> 5 = 26 and bit 0x341 & 31 = 1, so that register
  // must read 2.
  const u32 hash = cases[0].hash;
  EXPECT_EQ(regs().Peek(AMBR_MTA + 4 * (hash >> 5)), 1u << (hash & 31));
}

TEST_F(AmbriMacTest, VlanFilterTable) {
  // Each entry gets its index plus one, so none is zero before the clear.
  for (u32 i = 0; i < 128; i++) regs().Poke(AMBR_VLAN_FILTER + 4 * i, i + 1);
  ambr_clear_vfta_generic(hw());
  for (u32 i = 0; i < 128; i++) ASSERT_EQ(regs().Peek(AMBR_VLAN_FILTER + 4 * i), 0u);
  // Entries are 4 bytes wide, so index 5 lies 20 bytes past the table's start.
  ambr_write_vfta_generic(hw(), 5, 0x0F0F);
  EXPECT_EQ(regs().Peek(AMBR_VLAN_FILTER + 20), 0x0F0Fu);
}

TEST_F(AmbriMacTest, LedModesFromTheNvmWord) {
  u16 word = 0;
  // Neither a failed read nor a word of 0 is passed on as an error: both give success and the
  // default word 0x8911.
  g_nvm_fails = true;
  EXPECT_EQ(ambr_valid_led_default_generic(hw(), &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0x8911);
  g_nvm_fails = false;
  g_nvm[AMBR_NVM_ID_LED_SETTINGS] = 0;
  EXPECT_EQ(ambr_valid_led_default_generic(hw(), &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0x8911);

  // LED 0 code 4 (mode1 on), LED 1 code 6 (mode1 on, mode2 off), LED 2
  // code 2 (mode2 on), LED 3 code 9 (mode1 off, mode2 off).
  g_nvm[AMBR_NVM_ID_LED_SETTINGS] = 0x9264;
  // The word is read one nibble per LED, lowest first, so 0x9264 gives codes 4, 6, 2 and 9 for
  // LEDs 0 to 3. The init routine fetches the word through this slot.
  hw()->nvm.ops.valid_led_default = ambr_valid_led_default_generic;
  regs().Poke(AMBR_LED_CTRL, 0x07060504);
  ASSERT_EQ(ambr_id_led_init_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.led_ctrl_default, 0x07060504u);
  // Each byte belongs to one LED; 0x0E is on, 0x0F is off, and a byte without an instruction keeps
  // its default. In mode1 LED 2 keeps 0x06, and in mode2 LED 0 keeps 0x04.
  EXPECT_EQ(hw()->mac.led_ctrl_mode1, 0x0F060E0Eu);
  EXPECT_EQ(hw()->mac.led_ctrl_mode2, 0x0F0E0F04u);

  hw()->phy.media_type = ambr_media_type_copper;
  // The generic setup checks that the record's own slot points to it, so calling it directly is
  // refused until the slot is filled. Afterwards setup and off load the mode1 value, and on loads
  // mode2.
  EXPECT_EQ(ambr_setup_led_generic(hw()), AMBR_ERR_CONFIG) << "not installed in the slot";
  hw()->mac.ops.setup_led = ambr_setup_led_generic;
  ASSERT_EQ(ambr_setup_led(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x0F060E0Eu);
  ambr_led_on_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x0F0E0F04u);
  ambr_led_off_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x0F060E0Eu);
  // Blink: LED 2 is on (0x0E) without invert; LED 3 off (0x0F) with it.
  hw()->mac.led_ctrl_default = 0x40000000;
  // Blinking starts from mode2, 0x0F0E0F04, and turns a lit LED's byte into 0x8E. Bit 30 of the
  // default is LED 3's invert bit, so its 0x0F counts as lit; LED 1 has 0x0F without invert and
  // stays as it is.
  ambr_blink_led_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x8E8E0F04u);
  ambr_cleanup_led_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x40000000u);

  // Fiber boards drive the LED from CTRL.
  hw()->phy.media_type = ambr_media_type_fiber;
  // The pin is driven as an output in both states, and the LED is lit with the pin low: on leaves
  // SWDPIN0 clear, off sets it.
  ambr_led_on_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0), AMBR_CTRL_SWDPIO0);
  ambr_led_off_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0),
            AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0);
  ambr_blink_led_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x8Eu);
  regs().Poke(AMBR_LED_CTRL, 0x12345678);
  // Only LED 0's byte changes: 0x78 loses its blink, invert and mode bits, which leaves 0x30, and
  // gains the off mode 0x0F, giving 0x3F.
  ambr_setup_led_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x1234563Fu);
}

TEST_F(AmbriMacTest, StatisticsAreClearedByReading) {
  // The counters clear when they are read, so a zero afterwards proves that the routine read that
  // offset. A 7 left behind marks an offset it skipped.
  for (u32 offset = 0x4000; offset < 0x4100; offset += 4) regs().Poke(offset, 7);
  ambr_clear_hw_cntrs_base_generic(hw());
  EXPECT_EQ(regs().Peek(0x4000), 0u);
  EXPECT_EQ(regs().Peek(0x40F4), 0u);
  EXPECT_EQ(regs().Peek(0x4004), 7u) << "not one of the base counters";
}

// Taking the semaphore leaves bit 1 set as the claim, and giving it back clears bits 0 and 1. The
// later cases make each of the two phases fail in turn.
TEST_F(AmbriMacTest, SoftwareFirmwareSemaphore) {
  ASSERT_EQ(ambr_get_hw_semaphore_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_SW_SEMAPHORE) & 2, 2u);
  ambr_put_hw_semaphore_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_SW_SEMAPHORE) & 3, 0u);

  // Held by firmware: each phase tries word_size + 1 times, 50 us apart.
  hw()->nvm.word_size = 64;
  model().SetSemaphoreHeld(true);
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_get_hw_semaphore_generic(hw()), AMBR_ERR_NVM);
  // With word_size 64 one phase makes 65 reads. A total of exactly 65 also shows that the claim
  // phase is not entered when the first phase runs out.
  u32 reads = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kMmioRead && r.offset == AMBR_SW_SEMAPHORE) reads++;
  }
  EXPECT_EQ(reads, 65u);
  model().SetSemaphoreHeld(false);

  // Here the first phase succeeds and the claim does not stick. The routine must then release what
  // it took, or the semaphore would stay held after the error.
  model().faults().Set("semaphore.claim_refused");
  EXPECT_EQ(ambr_get_hw_semaphore_generic(hw()), AMBR_ERR_NVM);
  EXPECT_EQ(regs().Peek(AMBR_SW_SEMAPHORE) & 3, 0u) << "given back";
}

TEST_F(AmbriMacTest, BusInformationAndLanId) {
  ASSERT_EQ(ambr_get_bus_info_pcie_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->bus.type, ambr_bus_type_pci_express);
  EXPECT_EQ(hw()->bus.speed, ambr_bus_speed_unknown);
  EXPECT_EQ(hw()->bus.width, ambr_bus_width_unknown);
  ASSERT_EQ(ambr_get_bus_info_pci_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->bus.type, ambr_bus_type_pci);
  EXPECT_EQ(hw()->bus.speed, ambr_bus_speed_33);
  EXPECT_EQ(hw()->bus.width, ambr_bus_width_32);

  // Function 3 is planted before each call, so the 0 must have been written by the routine: first
  // from the PCI header, then from the status register.
  hw()->bus.func = 3;
  ambr_set_lan_id_pci_multifunction(hw());  // single-function device
  EXPECT_EQ(hw()->bus.func, 0);
  hw()->bus.func = 3;
  ambr_set_lan_id_from_status(hw());
  EXPECT_EQ(hw()->bus.func, 0);
}

TEST_F(AmbriMacTest, PciConfigurationWords) {
  u16 value = 0;
  ambr_read_pci_config_word(hw(), 0, &value);
  EXPECT_EQ(value, nalids::kVendorId);
  ambr_read_pci_config_word(hw(), 2, &value);
  EXPECT_EQ(value, hw()->device_id);
  // The offset lies past the first 256 bytes of configuration space. The marker value shows that
  // the caller's variable is left alone when the word cannot be read.
  value = 0xBEEF;
  ambr_read_pci_config_word(hw(), 0x102, &value);
  EXPECT_EQ(value, 0xBEEF);

  // MWI writes only with permission for configuration writes.
  sim::ConfigSpace& config = model().function().config();
  // The saved word differs from the register's bits, so an unpermitted write would show as a
  // changed command register.
  const u32 command = config.Get(0x04, 2);
  hw()->bus.pci_cmd_word = 0x0156;
  ambr_clear_pci_mwi(hw());
  EXPECT_EQ(config.Get(0x04, 2), command);
  // The saved command word goes back with only bit 4 changed (this
  // function has no I/O space, so bit 0 stays clear).
  adapter()->InitFlags = 1u << 27;
  // Setting adds bit 4 to the saved word, 0x0146 | 0x0010 = 0x0156, and clearing takes it off
  // again. The routines work from pci_cmd_word, not from the register's current content.
  hw()->bus.pci_cmd_word = 0x0146;
  ambr_set_pci_mwi(hw());
  EXPECT_EQ(config.Get(0x04, 2), 0x0156u);
  hw()->bus.pci_cmd_word = 0x0156;
  ambr_clear_pci_mwi(hw());
  EXPECT_EQ(config.Get(0x04, 2), 0x0146u);
  u16 out = 0;
  EXPECT_EQ(ambr_read_pcie_capability(hw(), 0x12, &out), 1);
  // The I/O-window registers refuse until the module provides them.
  EXPECT_EQ(ambr_read_mac_reg_port_io(handle(), AMBR_STATUS), 0u);
}

TEST_F(AmbriMacTest, MasterDisable) {
  // On a conventional PCI bus the call succeeds without writing a single register.
  hw()->bus.type = ambr_bus_type_pci;
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_disable_pcie_master(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(Writes().empty());

  hw()->bus.type = ambr_bus_type_pci_express;
  EXPECT_EQ(ambr_disable_pcie_master(hw()), AMBR_SUCCESS);
  EXPECT_NE(regs().Peek(AMBR_CTRL) & AMBR_CTRL_MASTER_DISABLE, 0u);
  EXPECT_EQ(ambr_enable_pcie_master_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & AMBR_CTRL_MASTER_DISABLE, 0u);

  model().faults().Set("status.master_requests_stuck");
  // The fault keeps master requests pending, so the routine has to wait out its full limit. The
  // difference is in nanoseconds, so the bound is 80 ms.
  const u64 start = NowNs();
  EXPECT_EQ(ambr_disable_pcie_master(hw()), AMBR_ERR_MASTER_REQUESTS_PENDING);
  EXPECT_GE(NowNs() - start, 80u * 1000 * 1000);

  // Bit 5 is set beforehand and absent from 0x15, so the result shows a six-bit field being
  // replaced: 0xFFFFFFC0 | 0x15 = 0xFFFFFFD5.
  regs().Poke(AMBR_PCIE_CTRL, 0xFFFFFFE0);
  ambr_set_pcie_no_snoop_generic(hw(), 0x15);
  EXPECT_EQ(regs().Peek(AMBR_PCIE_CTRL), 0xFFFFFFD5u) << "bits 0-5 replaced";
}

// The PCI-X command's read byte count is lowered to the designed maximum
// (3 counting as 2); the test plays the capability's words.
TEST_F(AmbriMacTest, PciXReadByteCountKeptToTheDesignedMaximum) {
  sim::ConfigSpace& config = model().function().config();
  // The command word must accept configuration writes, or the lowered value could not be stored.
  config.SetWritable(0xE6, 2, 0xFFFF);
  struct Case {
    u16 command;
    u16 status_high;
    u16 result;
  };
  // The count sits in command bits 2-3 and the designed maximum in status bits 5-6. In the first
  // row both are 3, the maximum is taken as 2, and 2 << 2 gives 0x0008. In the second the maximum
  // is 1, giving 0x0004.
  const Case cases[] = {
      {0x000C, 0x0060, 0x0008},  // designed 3 counts as 2
      {0x000C, 0x0020, 0x0004},
      {0x0004, 0x0040, 0x0004},  // below the maximum: left
  };
  hw()->bus.type = ambr_bus_type_pcix;
  for (const Case& c : cases) {
    config.Set(0xE6, 2, c.command);
    config.Set(0xEA, 2, c.status_high);
    ambr_pcix_mmrbc_workaround_generic(hw());
    EXPECT_EQ(config.Get(0xE6, 2), c.result) << c.command << " " << c.status_high;
  }
  hw()->bus.type = ambr_bus_type_pci_express;
  config.Set(0xE6, 2, 0x000C);
  ambr_pcix_mmrbc_workaround_generic(hw());
  EXPECT_EQ(config.Get(0xE6, 2), 0x000Cu) << "only on PCI-X";
}

TEST_F(AmbriMacTest, AdaptiveInterFrameSpacing) {
  // With adaptive_ifs still false the reset must leave the zero-filled record alone.
  ambr_reset_adaptive(hw());
  EXPECT_EQ(hw()->mac.ifs_min_val, 0) << "off: nothing set";
  hw()->mac.adaptive_ifs = true;
  ambr_reset_adaptive(hw());
  EXPECT_EQ(hw()->mac.ifs_min_val, 40);
  hw()->mac.collision_delta = 300;
  hw()->mac.tx_packet_delta = 1000;
  ambr_update_adaptive(hw());
  EXPECT_FALSE(hw()->mac.in_ifs_mode) << "1000 frames are not above 1000";
  EXPECT_EQ(hw()->mac.current_ifs_val, 0);
  hw()->mac.tx_packet_delta = 1001;
  // The first update enters the mode at the minimum of 40, each later one adds 10, and the value
  // stays at 80 once it gets there. The register follows the record at every step.
  const u16 steps[] = {40, 50, 60, 70, 80, 80};
  for (u16 expected : steps) {
    ambr_update_adaptive(hw());
    EXPECT_EQ(hw()->mac.current_ifs_val, expected);
    EXPECT_EQ(regs().Peek(AMBR_ADAPTIVE_IFS), expected);
  }
  EXPECT_TRUE(hw()->mac.in_ifs_mode);
  hw()->mac.collision_delta = 0;
  // Few enough frames, and no collisions, end the mode. The register returns to 0 in the same
  // call.
  hw()->mac.tx_packet_delta = 1000;
  ambr_update_adaptive(hw());
  EXPECT_FALSE(hw()->mac.in_ifs_mode);
  EXPECT_EQ(regs().Peek(AMBR_ADAPTIVE_IFS), 0u);
}

TEST_F(AmbriMacTest, SmallControlRoutines) {
  // The collision distance occupies bits 12-21. Starting from all ones, the field is cleared to
  // 0xFFC00FFF and then 0x3F << 12 is added, giving 0xFFC3FFFF.
  regs().Poke(AMBR_TX_CTRL, 0xFFFFFFFF);
  ambr_config_collision_dist(hw());
  EXPECT_EQ(regs().Peek(AMBR_TX_CTRL), 0xFFC3FFFFu);

  // Without autonegotiation an automatic crossover setting of 0 is refused and corrected to 1 in
  // the record, so the same call passes the second time. The crossover variant accepts 0.
  hw()->mac.autoneg = false;
  hw()->phy.mdix = 0;
  EXPECT_EQ(ambr_validate_mdi_setting(hw()), AMBR_ERR_CONFIG);
  EXPECT_EQ(hw()->phy.mdix, 1);
  EXPECT_EQ(ambr_validate_mdi_setting(hw()), AMBR_SUCCESS);
  hw()->phy.mdix = 0;
  EXPECT_EQ(ambr_validate_mdi_setting_crossover_generic(hw()), AMBR_SUCCESS);

  // The offset goes into bits 8-15 and the data into bits 0-7, which gives 0x1234. The routine
  // then waits for bit 31; the write has already happened when it reports the timeout.
  EXPECT_EQ(ambr_write_8bit_ctrl_reg(hw(), AMBR_LED_CTRL, 0x12, 0x34), AMBR_ERR_PHY);
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x1234u);
  // Bit 31 held at 1 plays the ready signal that the plain register does not raise by itself.
  regs().InjectFault(AMBR_LED_CTRL, {.stuck_at_1 = 0x80000000});
  EXPECT_EQ(ambr_write_8bit_ctrl_reg(hw(), AMBR_LED_CTRL, 0x12, 0x34), AMBR_SUCCESS);
  regs().ClearFaults();

  // The counter is static because a lambda stored in a plain function pointer cannot capture. It
  // is zeroed here since a static keeps its value if the test runs again in the same process.
  static int resets;
  resets = 0;
  hw()->mac.ops.reset_hw = [](struct ambr_hw*) -> s32 {
    resets++;
    return AMBR_SUCCESS;
  };
  // The first call sets the caller's flag and the second returns because of it, so the hardware is
  // reset once. All interrupt causes end up masked.
  bool stopped = false;
  ambr_stop_adapter(hw(), &stopped);
  ambr_stop_adapter(hw(), &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(regs().Peek(AMBR_IMC), 0xFFFFFFFFu);
}

TEST_F(AmbriMacTest, FlowControlSettings) {
  // Receive pause and full advertise the same word, so the link word alone cannot tell them apart.
  // The difference appears in CTRL, where receive pause sets RFCE without TFCE.
  struct Mode {
    ambr_fc_mode mode;
    u32 txcw;
    u32 ctrl_pause;
  } modes[] = {
      {ambr_fc_none, 0x80000020, 0},
      {ambr_fc_rx_pause, 0x800001A0, AMBR_CTRL_RFCE},
      {ambr_fc_tx_pause, 0x80000120, AMBR_CTRL_TFCE},
      {ambr_fc_full, 0x800001A0, AMBR_CTRL_RFCE | AMBR_CTRL_TFCE},
  };
  for (const Mode& m : modes) {
    hw()->fc.current_mode = m.mode;
    ASSERT_EQ(ambr_commit_fc_settings_generic(hw()), AMBR_SUCCESS);
    EXPECT_EQ(regs().Peek(AMBR_TX_CONFIG_WORD), m.txcw);
    EXPECT_EQ(hw()->mac.tx_config_word, m.txcw);
    ASSERT_EQ(ambr_force_mac_fc(hw()), AMBR_SUCCESS);
    EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_RFCE | AMBR_CTRL_TFCE), m.ctrl_pause);
  }
  // A mode outside the enumeration must be refused before any register is written.
  hw()->fc.current_mode = static_cast<ambr_fc_mode>(7);
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_commit_fc_settings_generic(hw()), AMBR_ERR_CONFIG);
  EXPECT_EQ(ambr_force_mac_fc_generic(hw()), AMBR_ERR_CONFIG);
  EXPECT_TRUE(Writes().empty());

  // The NVM default from bits 12-13 of word 0x0F.
  struct Default {
    u16 word;
    bool fails;
    ambr_fc_mode mode;
    s32 status;
  } defaults[] = {
      {0x0000, false, ambr_fc_none, AMBR_SUCCESS}, {0x2000, false, ambr_fc_tx_pause, AMBR_SUCCESS},
      {0x1000, false, ambr_fc_full, AMBR_SUCCESS}, {0x3000, false, ambr_fc_full, AMBR_SUCCESS},
      {0x0000, true, ambr_fc_full, AMBR_ERR_NVM},
  };
  // With both bits clear there is no pause, bit 13 alone gives transmit pause, and bit 12 gives
  // full with or without bit 13. A read error is returned to the caller; the mode expected there
  // is the one the row before it left.
  for (const Default& d : defaults) {
    g_nvm[0x0F] = d.word;
    g_nvm_fails = d.fails;
    EXPECT_EQ(ambr_set_default_fc_generic(hw()), d.status) << d.word;
    EXPECT_EQ(hw()->fc.requested_mode, d.mode) << d.word;
  }
  // AmbriAB's ports each have their own word.
  g_nvm_fails = false;
  // Function 2 reads its word at 0x0F + 0x40 * 3 = 0xCF. Word 0x0F still holds 0 from the table's
  // last row, which would give no pause, so transmit pause can come only from the port's own word.
  hw()->mac.type = ambr_AmbriAB;
  hw()->bus.func = 2;
  g_nvm[0x0F + 0x40 * 3] = 0x2000;
  ambr_set_default_fc_generic(hw());
  EXPECT_EQ(hw()->fc.requested_mode, ambr_fc_tx_pause);

  // Watermarks only with transmit pause.
  hw()->fc.low_water = 0x100;
  hw()->fc.high_water = 0x200;
  hw()->fc.send_xon = true;
  hw()->fc.current_mode = ambr_fc_full;
  ambr_set_fc_watermarks_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_FC_RX_THRESH_LOW), 0x80000100u);
  EXPECT_EQ(regs().Peek(AMBR_FC_RX_THRESH_HIGH), 0x200u);
  hw()->fc.current_mode = ambr_fc_rx_pause;
  ambr_set_fc_watermarks_generic(hw());
  EXPECT_EQ(regs().Peek(AMBR_FC_RX_THRESH_LOW), 0u);
}

TEST_F(AmbriMacTest, LinkSetUpResolvesTheModeAndProgramsPauseFrames) {
  // Bit 13 alone selects transmit pause, and the default request makes link setup look this word
  // up instead of using a mode named by the caller.
  g_nvm[0x0F] = 0x2000;
  hw()->fc.requested_mode = ambr_fc_default;
  hw()->fc.pause_time = 0x680;
  ASSERT_EQ(ambr_setup_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_tx_pause);
  // Pause frames use type 0x8808 and the reserved multicast address 01:80:C2:00:00:01. Stored low
  // byte first, its first four bytes read 0x00C28001 and its last two 0x0100.
  EXPECT_EQ(regs().Peek(AMBR_FC_TYPE), 0x8808u);
  EXPECT_EQ(regs().Peek(AMBR_FC_ADDR_HIGH), 0x0100u);
  EXPECT_EQ(regs().Peek(AMBR_FC_ADDR_LOW), 0xC28001u);
  EXPECT_EQ(regs().Peek(AMBR_FC_TX_TIMER), 0x680u);

  // A PHY reset blocked by firmware leaves everything alone.
  hw()->phy.ops.check_reset_block = [](struct ambr_hw*) -> s32 { return AMBR_BLK_PHY_RESET; };
  // The type register is zeroed first, so a zero afterwards shows that the blocked call, which
  // still reports success, programmed nothing.
  regs().Poke(AMBR_FC_TYPE, 0);
  EXPECT_EQ(ambr_setup_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_FC_TYPE), 0u);
}

TEST_F(AmbriMacTest, CopperResolutionAfterLinkUp) {
  hw()->phy.media_type = ambr_media_type_copper;
  hw()->mac.autoneg = true;
  hw()->phy.ops.read_reg = FakePhyRead;
  hw()->mac.ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
  // P is the symmetric pause bit and A the asymmetric one, as they stand in PHY registers 4 and 5.
  // With A alone on one side and both bits on the other, pause runs in one direction: the A-only
  // side sends the pause frames and the other obeys them.
  constexpr u16 P = 0x0400, A = 0x0800;
  struct Case {
    u16 ours, partner;
    ambr_fc_mode requested;
    bool full_duplex;
    ambr_fc_mode result;
  } cases[] = {
      {P, P, ambr_fc_full, true, ambr_fc_full},
      {P, P, ambr_fc_rx_pause, true, ambr_fc_rx_pause},
      {A, P | A, ambr_fc_full, true, ambr_fc_tx_pause},
      {P | A, A, ambr_fc_full, true, ambr_fc_rx_pause},
      {A, A, ambr_fc_full, true, ambr_fc_none},
      {P, P, ambr_fc_full, false, ambr_fc_none},  // half duplex
  };
  NalSetDebugPrintMask(AMBR_DEBUG_MESSAGE);
  for (const Case& c : cases) {
    // Bit 5 of the PHY status register says that autonegotiation is complete; registers 4 and 5
    // are worth comparing only after that.
    g_phy[1] = 0x0020;
    g_phy[4] = c.ours;
    g_phy[5] = c.partner;
    hw()->fc.requested_mode = c.requested;
    // Duplex comes from the model's link through get_link_up_info, not from the PHY registers.
    // That is how the last row ends without pause although both sides offer it.
    model().SetLink(true, 1000, c.full_duplex);
    // Discards earlier messages, so the search below finds only what this call prints.
    osl::testing::TakeDebuggerOutput();
    ASSERT_EQ(ambr_config_fc_after_link_up_generic(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, c.result) << c.ours << " " << c.partner;
    // The resolution's message is the routine's own.
    EXPECT_NE(osl::testing::TakeDebuggerOutput().find(
                  "ambr_config_fc_after_link_up_generic: Flow Control = "),
              std::string::npos);
  }
  // Autonegotiation not complete: nothing resolved.
  g_phy[1] = 0;
  // The table's last row left the mode at none. Full is planted so that an unwanted resolution
  // would be noticed.
  hw()->fc.current_mode = ambr_fc_full;
  EXPECT_EQ(ambr_config_fc_after_link_up_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_full);
}

TEST_F(AmbriMacTest, SerdesResolutionFromThePcs) {
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  hw()->mac.autoneg = true;
  hw()->fc.requested_mode = ambr_fc_full;
  // A zero status means that the PCS has not finished autonegotiating, so the call succeeds and
  // the mode stays as it was.
  regs().Poke(AMBR_PCS_LINK_STATUS, 0);
  hw()->fc.current_mode = ambr_fc_none;
  EXPECT_EQ(ambr_config_fc_after_link_up_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_none);
  // Bit 16 reports completion, and 0x80 in both words is the symmetric pause bit. The result is
  // then forced in the PCS control register as well as in CTRL.
  regs().Poke(AMBR_PCS_LINK_STATUS, 0x10000);
  regs().Poke(AMBR_PCS_AN_ADV, 0x80);
  regs().Poke(AMBR_PCS_LP_ABILITY, 0x80);
  ASSERT_EQ(ambr_config_fc_after_link_up_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_full);
  EXPECT_NE(regs().Peek(AMBR_PCS_LCTL) & 0x80, 0u);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_RFCE | AMBR_CTRL_TFCE),
            AMBR_CTRL_RFCE | AMBR_CTRL_TFCE);
}

TEST_F(AmbriMacTest, SpeedAndDuplex) {
  // The same 2500 link is reported as 1000 on AmbriZ and as 2500 on AmbriAF, so the MAC type
  // decides whether the higher speed is recognised.
  struct Case {
    ambr_mac_type type;
    u32 speed;
    bool full;
    u16 reported;
  } cases[] = {
      {ambr_AmbriZ, 10, false, 10},     {ambr_AmbriZ, 100, true, 100},
      {ambr_AmbriZ, 1000, true, 1000},  {ambr_AmbriZ, 2500, true, 1000},
      {ambr_AmbriAF, 2500, true, 2500},
  };
  for (const Case& c : cases) {
    hw()->mac.type = c.type;
    model().SetLink(true, c.speed, c.full);
    u16 speed = 0, duplex = 0;
    ASSERT_EQ(ambr_get_speed_and_duplex_copper_generic(hw(), &speed, &duplex), AMBR_SUCCESS);
    EXPECT_EQ(speed, c.reported) << c.speed;
    EXPECT_EQ(duplex, c.full ? AMBR_FULL_DUPLEX : AMBR_HALF_DUPLEX);
  }
  u16 speed = 0, duplex = 0;
  // The model's link is still at 2500 from the last row, yet this routine answers 1000 full
  // duplex: its result does not follow the link.
  ambr_get_speed_and_duplex_fiber_serdes_generic(hw(), &speed, &duplex);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, AMBR_FULL_DUPLEX);
}

TEST_F(AmbriMacTest, FiberLinkFallsBackToForcingAndBack) {
  hw()->phy.media_type = ambr_media_type_fiber;
  // The link check rebuilds the transmit configuration word from this saved copy, so it must hold
  // the advertisement before the first call.
  hw()->mac.tx_config_word = 0x800001A0;
  model().SetLink(false);
  model().SetSignal(true);
  model().SetRxConfigWord(0);
  // First interval without /C/: one more chance.
  ASSERT_EQ(ambr_check_for_fiber_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.autoneg_failed);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & AMBR_CTRL_SLU, 0u);
  // Second: autonegotiation off, link forced.
  ASSERT_EQ(ambr_check_for_fiber_link_generic(hw()), AMBR_SUCCESS);
  // The saved word without its autonegotiation enable in bit 31: 0x800001A0 becomes 0x000001A0.
  EXPECT_EQ(regs().Peek(AMBR_TX_CONFIG_WORD), 0x000001A0u);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_SLU | AMBR_CTRL_FD), AMBR_CTRL_SLU | AMBR_CTRL_FD);
  // The partner sends /C/ again: back to autonegotiation.
  model().SetRxConfigWord(AMBR_RXCW_C);
  NalSetDebugPrintMask(AMBR_DEBUG_MESSAGE);
  osl::testing::TakeDebuggerOutput();
  ASSERT_EQ(ambr_check_for_fiber_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_NE(osl::testing::TakeDebuggerOutput().find(
                "ambr_check_for_fiber_link_generic: Rx'ing /C/, enable AutoNeg and stop forcing "
                "link.\n"),
            std::string::npos);
  // The saved word goes back whole, bit 31 included, and the forced link-up bit is dropped so that
  // negotiation decides again.
  EXPECT_EQ(regs().Peek(AMBR_TX_CONFIG_WORD), 0x800001A0u);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & AMBR_CTRL_SLU, 0u);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
}

TEST_F(AmbriMacTest, SerdesLinkStates) {
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  // Forced link: sync without invalid symbols is up; with them unchanged.
  model().SetLink(true);
  // A zero word has the autonegotiation enable clear, which selects the forced-link branch of the
  // check.
  regs().Poke(AMBR_TX_CONFIG_WORD, 0);
  model().SetRxConfigWord(AMBR_RXCW_SYNCH);
  hw()->mac.serdes_has_link = false;
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
  model().SetRxConfigWord(AMBR_RXCW_SYNCH | AMBR_RXCW_IV);
  hw()->mac.serdes_has_link = false;
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.serdes_has_link);
  // The same input runs once from false and once from true. Both values survive, which shows that
  // invalid symbols leave the state undecided on a forced link.
  hw()->mac.serdes_has_link = true;
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
  model().SetRxConfigWord(0);
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.serdes_has_link) << "force failed";

  // Autonegotiation on.
  regs().Poke(AMBR_TX_CONFIG_WORD, AMBR_TXCW_ANE);
  model().SetRxConfigWord(AMBR_RXCW_SYNCH);
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
  // With autonegotiation on, invalid symbols take the link down, unlike in the forced case above.
  model().SetRxConfigWord(AMBR_RXCW_SYNCH | AMBR_RXCW_IV);
  ASSERT_EQ(ambr_check_for_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.serdes_has_link);
}

TEST_F(AmbriMacTest, FiberSetUpPollsFiftyTimesThenForces) {
  hw()->phy.media_type = ambr_media_type_fiber;
  hw()->fc.current_mode = ambr_fc_full;
  // When polling runs out, the setup calls the link check through this slot, and it is the check
  // that forces the link.
  hw()->mac.ops.check_for_link = ambr_check_for_fiber_link_generic;
  model().SetLink(false);
  model().SetRxConfigWord(0);
  const u64 start = NowNs();
  // The wait is 50 polls of 10 ms, so at least 500 ms must pass. Running out of polls is no error:
  // the call still returns success.
  ASSERT_EQ(ambr_setup_fiber_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_GE(NowNs() - start, 50u * 10 * 1000 * 1000);
  // A lone fiber check with no partner just sets this flag and waits for the next interval. Here
  // the link is already forced when setup returns, and the flag is clear again for later checks.
  EXPECT_FALSE(hw()->mac.autoneg_failed);
  EXPECT_NE(regs().Peek(AMBR_CTRL) & AMBR_CTRL_SLU, 0u) << "forced by the link check";

  // With link it stops at the first poll; without signal it does not poll
  // (STATUS is read by two flushes and by each poll).
  auto status_reads = [&] {
    // Each call empties the trace, so a count covers just the setup before it.
    u32 reads = 0;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      if (r.kind == sim::AccessKind::kMmioRead && r.offset == AMBR_STATUS) reads++;
    }
    return reads;
  };
  // Tracing starts after the first setup, which keeps its fifty polls out of the counts. Two
  // flushes and one poll make 3 reads; without a signal the two flushes remain.
  model().function().SetTracing(true);
  model().SetLink(true);
  ASSERT_EQ(ambr_setup_fiber_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(status_reads(), 3u);
  model().SetSignal(false);
  model().SetLink(false);
  ASSERT_EQ(ambr_setup_fiber_serdes_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(status_reads(), 2u);
}

TEST_F(AmbriMacTest, CopperLinkCheckOnlyWhenAsked) {
  hw()->phy.media_type = ambr_media_type_copper;
  hw()->mac.get_link_status = false;
  // The trace records reads too, so an empty one shows that the check returned before any register
  // access.
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_check_for_copper_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(model().function().TakeTrace().empty());
}

// A PHY at address 1 with a register file; status, advertisement and
// partner ability as a link partner left them.
class LinkedPhy : public sim::ambri::PhyBus {
 public:
  // Another address gets no answer and leaves the value untouched. Masking with 31 keeps the index
  // inside the 32-entry file.
  bool Read(uint8_t address, uint8_t reg, uint16_t* value) override {
    if (address != 1) return false;
    *value = regs[reg & 31];
    return true;
  }
  bool Write(uint8_t address, uint8_t reg, uint16_t value) override {
    if (address != 1) return false;
    regs[reg & 31] = value;
    return true;
  }
  // Public so that a test can change the PHY's state while it is attached. Zeroes mean no link and
  // no completed autonegotiation.
  uint16_t regs[32] = {};
};

TEST_F(AmbriMacTest, CopperLinkCheckConfiguresTheMacOnceLinkIsUp) {
  // The model keeps using this local object after AttachPhy, so it must be detached before the
  // test body returns. The checks here are EXPECTs, which do not leave early and skip that step.
  LinkedPhy phy;
  model().AttachPhy(&phy);
  hw()->phy.addr = 1;
  // Reads go through the MAC's own MDIC register to the attached PHY, unlike the tests that
  // install FakePhyRead.
  hw()->phy.ops.read_reg = ambr_read_phy_reg_mdic;
  hw()->phy.media_type = ambr_media_type_copper;
  hw()->mac.ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
  hw()->mac.autoneg = true;
  hw()->mac.get_link_status = true;
  hw()->fc.requested_mode = ambr_fc_full;

  // No link yet: asked again next time.
  EXPECT_EQ(ambr_check_for_copper_link_generic(hw()), AMBR_SUCCESS);
  // The request flag stays set while the link is down. It is cleared when the link is found up,
  // after which further checks have nothing to do.
  EXPECT_TRUE(hw()->mac.get_link_status);

  phy.regs[1] = 0x0024;  // link up, autonegotiation complete
  phy.regs[4] = 0x0400;
  phy.regs[5] = 0x0400;
  model().SetLink(true, 1000, true);
  EXPECT_EQ(ambr_check_for_copper_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_full);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & (AMBR_CTRL_RFCE | AMBR_CTRL_TFCE),
            AMBR_CTRL_RFCE | AMBR_CTRL_TFCE);
  // The collision distance of 0x3F in bits 12-21 shows that the MAC was configured along with flow
  // control.
  EXPECT_EQ(regs().Peek(AMBR_TX_CTRL) & 0x003FF000, 0x3F000u);

  // Forced speed: the caller configures the MAC itself.
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = false;
  // The link is up here, so the error does not mean a lost link: it tells the caller that the
  // check left the MAC settings to it.
  EXPECT_EQ(ambr_check_for_copper_link_generic(hw()), AMBR_ERR_CONFIG);
  model().AttachPhy(nullptr);
}

}  // namespace
}  // namespace ambri_mac_test

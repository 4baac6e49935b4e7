// The generic EEPROM access against the model's SPI part: the parameters
// from EEC, the EERD/EEWR registers, bit-banged reads and page writes on
// parts of several sizes, address widths and page sizes, the page-size
// detection, the checksum rule, and the EEPROM and SW/FW semaphores under
// contention from the other port, other drivers and firmware.
#include <limits>
#include <numeric>
#include <vector>

#include "dovra_fixture.h"

namespace dovra_eeprom_test {
namespace {

using dovratest::DovraTest;

class DovraEepromTest : public DovraTest {
 protected:
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    for (u32 p = 0; p < model().ports(); p++) {
      ASSERT_EQ(dovra_init_shared_code(hw(p)), DOVRA_SUCCESS);
      ASSERT_EQ(dovra_init_eeprom_params(hw(p)), DOVRA_SUCCESS);
    }
  }
  std::vector<u16>& words() { return model().nvm().words(); }
  u32 Peek(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Peek(offset)); }
  void Fill(u16 base) {
    for (u32 i = 0; i < words().size(); i++) words()[i] = static_cast<u16>(base + i * 7);
  }
  // The EEPROM is given back: no request, chip deselected, no SW/FW bit.
  void ExpectReleased(u32 p = 0) {
    const u32 eec = Peek(0x10010, p);
    EXPECT_EQ(eec & DOVRA_EEC_REQ, 0u);
    EXPECT_TRUE(eec & DOVRA_EEC_CS);
    EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_EEP_SM, 0u);
    EXPECT_EQ(model().swsm() & 0x3, 0u);
  }
};

TEST_F(DovraEepromTest, ParametersFromTheEecFields) {
  Start();
  struct Case {
    bool present;
    u32 field;
    u32 type;
    u16 words;
  } cases[] = {{true, 2, dovra_eeprom_spi, 256},     {true, 3, dovra_eeprom_spi, 512},
               {true, 9, dovra_eeprom_spi, 32768},   {true, 10, dovra_eeprom_spi, 0xFFFF},
               {true, 15, dovra_eeprom_spi, 0xFFFF}, {false, 3, dovra_eeprom_none, 0}};
  for (const Case& c : cases) {
    model().faults().Set("nvm.present_bit_clear", !c.present);
    model().faults().Set("nvm.eec_size_field", sim::dovra::EecSizeField(c.field));
    hw()->eeprom.type = 0;
    hw()->eeprom.word_size = 0;
    ASSERT_EQ(dovra_init_eeprom_params(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->eeprom.type, c.type) << c.field;
    EXPECT_EQ(hw()->eeprom.word_size, c.words) << c.field;
    EXPECT_EQ(hw()->eeprom.address_bits, 16) << "a part of 512 words";
    EXPECT_EQ(hw()->eeprom.semaphore_delay, 10u);
  }
  // Read once: a changed EEC is not looked at again.
  model().faults().Set("nvm.eec_size_field", sim::dovra::EecSizeField(2));
  ASSERT_EQ(dovra_init_eeprom_params(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->eeprom.word_size, 0);
  // Without a part every access of a nonzero count fails.
  u16 w = 0;
  EXPECT_EQ(dovra_read_eeprom_buffer_bit_bang_generic(hw(), 0, 1, &w), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_write_eeprom_generic(hw(), 0, 1), DOVRA_ERR_EEPROM);
}

TEST_F(DovraEepromTest, RegisterReadsAndWrites) {
  Start();
  Fill(0x1000);
  const u16 size = 512;
  std::vector<u16> data(8);
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 100, 8, data.data()), DOVRA_SUCCESS);
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(data[i], words()[100 + i]);
  // Only the first word is checked: the count runs on as the part decodes it.
  ASSERT_EQ(dovra_read_eerd_buffer_generic(hw(), size - 2, 4, data.data()), DOVRA_SUCCESS);
  EXPECT_EQ(data[2], words()[0]);
  EXPECT_EQ(data[3], words()[1]);

  std::vector<u16> in = {0xA1, 0xA2, 0xA3};
  ASSERT_EQ(dovra_write_eewr_buffer_generic(hw(), 200, 3, in.data()), DOVRA_SUCCESS);
  EXPECT_EQ(std::vector<u16>(words().begin() + 200, words().begin() + 203), in);
  // A write running past the end is refused: it would land on words 0 on.
  const std::vector<u16> before = words();
  EXPECT_EQ(dovra_write_eewr_buffer_generic(hw(), size - 2, 3, in.data()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(words(), before);

  // Range errors and a zero count touch no register.
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_read_eerd_buffer_generic(hw(), 0, 0, data.data()), DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(dovra_read_eerd_generic(hw(), size, data.data()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_write_eewr_generic(hw(), size, 1), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_write_eewr_buffer_generic(hw(), 0, 0, in.data()), DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(function(0).TakeTrace().empty());
  function(0).SetTracing(false);

  // A slow part is waited for; one that never finishes fails the transfer
  // after half a second of polls.
  model().SetEerdDelayNs(200'000);
  ASSERT_EQ(dovra_read_eeprom(hw(), 5, &data[0]), DOVRA_SUCCESS);
  EXPECT_EQ(data[0], words()[5]);
  model().faults().Set("nvm.eerd_never_done");
  const u64 start = NowNs();
  EXPECT_EQ(dovra_read_eeprom(hw(), 5, &data[0]), DOVRA_ERR_EEPROM);
  EXPECT_GE(NowNs() - start, 100000u * 5 * 1000);
  EXPECT_EQ(dovra_write_eewr_generic(hw(), 5, 1), DOVRA_ERR_EEPROM);
}

// The bit-banged SPI part, by size, address width and page size.
struct Part {
  const char* name;
  u32 words;
  u32 page_words;
  u16 address_bits;
};
void PrintTo(const Part& p, std::ostream* os) {
  *os << p.name;
}

class DovraSpiTest : public DovraEepromTest, public ::testing::WithParamInterface<Part> {
 protected:
  void SetUp() override {
    DovraEepromTest::SetUp();
    const Part& p = GetParam();
    Start(nlohmann::json{{"device_id", nalids::dovra::kACopper},
                         {"nvm_words", p.words},
                         {"nvm_page_words", p.page_words}});
    ASSERT_EQ(dovra_init_eeprom_params(hw()), DOVRA_SUCCESS);
    ASSERT_EQ(hw()->eeprom.address_bits, p.address_bits);
    ASSERT_EQ(hw()->eeprom.word_size, p.words);
  }
};

TEST_P(DovraSpiTest, ReadsWhatThePartHolds) {
  Fill(0x2000);
  const u16 last = static_cast<u16>(GetParam().words - 1);
  struct Span {
    u16 offset, count;
  };
  std::vector<Span> spans = {{0, 1}, {120, 16}, {static_cast<u16>(last - 3), 4}, {last, 1}};
  // More than one chunk of 256 words.
  if (GetParam().words >= 512) spans.push_back({100, 300});
  for (const Span& s : spans) {
    std::vector<u16> data(s.count);
    ASSERT_EQ(dovra_read_eeprom_buffer_bit_bang_generic(hw(), s.offset, s.count, data.data()),
              DOVRA_SUCCESS);
    for (u16 i = 0; i < s.count; i++) EXPECT_EQ(data[i], words()[s.offset + i]) << s.offset + i;
    ExpectReleased();
  }
  u16 w = 0;
  EXPECT_EQ(dovra_read_eeprom_bit_bang_generic(hw(), last, &w), DOVRA_SUCCESS);
  EXPECT_EQ(w, words()[last]);
  EXPECT_EQ(dovra_read_eeprom_bit_bang_generic(hw(), static_cast<u16>(last + 1), &w),
            DOVRA_ERR_EEPROM);
  std::vector<u16> two(2);
  EXPECT_EQ(dovra_read_eeprom_buffer_bit_bang_generic(hw(), last, 2, two.data()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_read_eeprom_buffer_bit_bang_generic(hw(), 0, 0, two.data()),
            DOVRA_ERR_INVALID_ARGUMENT);
}

TEST_P(DovraSpiTest, PageWritesLandInBurstsPerPage) {
  const u32 page = GetParam().page_words;
  hw()->eeprom.word_page_size = static_cast<u16>(page);
  const std::vector<u16> before = words();
  // From the middle of a page across the next two pages.
  const u16 offset = static_cast<u16>(page / 2 + 64);
  const u16 count = static_cast<u16>(2 * page);
  std::vector<u16> data(count);
  std::iota(data.begin(), data.end(), 0xB000);
  const u32 cycles = model().nvm_write_cycles();
  ASSERT_EQ(dovra_write_eeprom_buffer(hw(), offset, count, data.data()), DOVRA_SUCCESS);
  ExpectReleased();
  const u32 first_page = offset / page, last_page = (offset + count - 1) / page;
  EXPECT_EQ(model().nvm_write_cycles() - cycles, last_page - first_page + 1);
  for (u32 i = 0; i < words().size(); i++) {
    const bool written = i >= offset && i < offset + count;
    EXPECT_EQ(words()[i], written ? data[i - offset] : before[i]) << i;
  }
  // Without a page size each word is a burst of its own.
  hw()->eeprom.word_page_size = 0;
  const u32 single = model().nvm_write_cycles();
  ASSERT_EQ(dovra_write_eeprom_buffer(hw(), 6, 5, data.data()), DOVRA_SUCCESS);
  EXPECT_EQ(model().nvm_write_cycles() - single, 5u);
  EXPECT_EQ(words()[10], data[4]);
}

TEST_P(DovraSpiTest, ALongWriteDetectsThePageSize) {
  const std::vector<u16> before = words();
  std::vector<u16> data(200);
  std::iota(data.begin(), data.end(), 0xC000);
  // At a 128-word boundary and inside a block (the detection then runs on
  // the block and gives back the words before the offset).
  for (u16 offset : {0, 40}) {
    words() = before;
    hw()->eeprom.word_page_size = 0;
    ASSERT_EQ(dovra_write_eeprom_buffer(hw(), offset, 200, data.data()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->eeprom.word_page_size, GetParam().page_words) << offset;
    for (u32 i = 0; i < words().size(); i++) {
      const bool written = i >= offset && i < offset + 200u;
      EXPECT_EQ(words()[i], written ? data[i - offset] : before[i]) << offset << " " << i;
    }
    ExpectReleased();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, DovraSpiTest,
                         ::testing::Values(Part{"Small8", 256, 8, 8}, Part{"Small16", 256, 16, 8},
                                           Part{"Mid32", 512, 32, 16},
                                           Part{"Large64", 4096, 64, 16},
                                           Part{"Largest128", 32768, 128, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DovraEepromTest, EightBitPartsCarryTheNinthAddressBitInTheCommand) {
  Start(nlohmann::json{{"device_id", nalids::dovra::kACopper}, {"nvm_words", 256u}});
  Fill(0x3000);
  u16 w127 = 0, w128 = 0, w255 = 0;
  ASSERT_EQ(dovra_read_eeprom_bit_bang_generic(hw(), 127, &w127), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_eeprom_bit_bang_generic(hw(), 128, &w128), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_eeprom_bit_bang_generic(hw(), 255, &w255), DOVRA_SUCCESS);
  EXPECT_EQ(w127, words()[127]);
  EXPECT_EQ(w128, words()[128]);
  EXPECT_EQ(w255, words()[255]);
  ASSERT_EQ(dovra_write_eeprom(hw(), 128, 0xABCD), DOVRA_SUCCESS);
  EXPECT_EQ(words()[128], 0xABCD);
  EXPECT_NE(words()[0], 0xABCD);
}

// The SW/FW synchronisation slot, failing on its n-th call.
int g_sync_calls = 0;
int g_fail_call = 0;
s32 FailingSync(struct dovra_hw* hw, u32 mask) {
  if (++g_sync_calls == g_fail_call) return DOVRA_ERR_SWFW_SYNC;
  return dovra_acquire_swfw_sync(hw, mask);
}

TEST_F(DovraEepromTest, AFailedPageSizeDetectionGivesTheWordsBack) {
  Start(nlohmann::json{{"device_id", nalids::dovra::kACopper}, {"nvm_page_words", 16u}});
  Fill(0x4000);
  const std::vector<u16> before = words();
  std::vector<u16> data(200, 0x5555);
  // The takes of the EEPROM: 1 the saved words, 2 the pattern, 3 its read
  // back, 4 the long write; a failure of 2, 3 or 4 gives the words back.
  for (int fail : {2, 3, 4}) {
    words() = before;
    hw()->eeprom.word_page_size = 0;
    hw()->mac.ops.acquire_swfw_sync = FailingSync;
    g_sync_calls = 0;
    g_fail_call = fail;
    EXPECT_EQ(dovra_write_eeprom_buffer(hw(), 32, 200, data.data()), DOVRA_ERR_SWFW_SYNC) << fail;
    EXPECT_EQ(words(), before) << "take " << fail;
    ExpectReleased();
  }
}

TEST_F(DovraEepromTest, ChecksumRuleWithSections) {
  Start();
  u16 computed = 0;
  ASSERT_EQ(dovra_validate_eeprom_checksum(hw(), &computed), DOVRA_SUCCESS);
  EXPECT_EQ(computed, words()[0x3F]);
  // A word of a section counts.
  const u16 lan0 = words()[0x09];
  words()[lan0 + 2] ^= 0x0100;
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), &computed), DOVRA_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(computed, static_cast<u16>(words()[0x3F] - 0x0100));
  ASSERT_EQ(dovra_update_eeprom_checksum(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), nullptr), DOVRA_SUCCESS);
  // Pointers and lengths of 0 or 0xFFFF add no section; 64 zero words sum
  // to nothing.
  std::fill(words().begin(), words().begin() + 0x40, 0);
  EXPECT_EQ(dovra_calc_eeprom_checksum_generic(hw()), 0xBABA);
  words()[0x05] = 0xFFFF;
  words()[0x07] = 0x80;
  words()[0x80] = 0;
  words()[0x08] = 0x90;
  words()[0x90] = 0xFFFF;
  EXPECT_EQ(dovra_calc_eeprom_checksum_generic(hw()),
            static_cast<u16>(0xBABA - 0xFFFF - 0x80 - 0x90));
  words()[0x0E] = 0xA0;
  words()[0xA0] = 2;
  words()[0xA1] = 0x0011;
  words()[0xA2] = 0x0022;
  EXPECT_EQ(dovra_calc_eeprom_checksum_generic(hw()),
            static_cast<u16>(0xBABA - 0xFFFF - 0x80 - 0x90 - 0xA0 - 0x33));
  // A read that fails ends the computation.
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(dovra_calc_eeprom_checksum_generic(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), &computed), DOVRA_ERR_EEPROM);
}

// ---- Semaphores ----

TEST_F(DovraEepromTest, SwFwBitsOfTheOtherPortAndOfFirmware) {
  Start();
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(0), DOVRA_GSSR_PHY0_SM), DOVRA_SUCCESS);
  EXPECT_EQ(model().sw_fw_sync(), DOVRA_GSSR_PHY0_SM);
  EXPECT_EQ(model().swsm() & 0x3, 0u) << "the EEPROM semaphore is given back";
  // The other port waits a second, then takes the bits as stale and fails.
  u64 start = NowNs();
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY0_SM), DOVRA_ERR_SWFW_SYNC);
  EXPECT_GE(NowNs() - start, 200u * 5'000'000);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY0_SM), DOVRA_SUCCESS);
  // Releasing a bit not held changes nothing else.
  dovra_release_swfw_semaphore(hw(0), DOVRA_GSSR_PHY1_SM);
  EXPECT_EQ(model().sw_fw_sync(), DOVRA_GSSR_PHY0_SM);
  dovra_release_swfw_semaphore(hw(1), DOVRA_GSSR_PHY0_SM);
  EXPECT_EQ(model().sw_fw_sync(), 0u);

  // Firmware holding the bit for a while: granted once it lets go.
  model().HoldFirmwareSync(DOVRA_GSSR_PHY1_SM << 5, 50'000'000);
  start = NowNs();
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - start, 50'000'000u);
  dovra_release_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM);
  // For good: 200 tries, the firmware bit cleared, the next try granted.
  model().HoldFirmwareSync(DOVRA_GSSR_PHY1_SM << 5, std::numeric_limits<u64>::max());
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM), DOVRA_SUCCESS);
}

TEST_F(DovraEepromTest, TheEepromSemaphoreAgainstOtherDrivers) {
  Start();
  struct Case {
    const char* name;
    void (*fault)(sim::DovraDevice&);
    s32 status;
  } cases[] = {
      {"held a while", [](sim::DovraDevice& m) { m.HoldSmbi(20'000'000); }, DOVRA_SUCCESS},
      {"left by a gone owner", [](sim::DovraDevice& m) { m.SetSmbiStale(); }, DOVRA_SUCCESS},
      {"held for good", [](sim::DovraDevice& m) { m.HoldSmbi(std::numeric_limits<u64>::max()); },
       DOVRA_ERR_EEPROM},
      {"SWESMBI refused", [](sim::DovraDevice& m) { m.faults().Set("semaphores.swesmbi_refused"); },
       DOVRA_ERR_EEPROM},
  };
  for (const Case& c : cases) {
    c.fault(model());
    EXPECT_EQ(dovra_get_eeprom_semaphore(hw()), c.status) << c.name;
    if (c.status == DOVRA_SUCCESS) {
      EXPECT_EQ(model().swsm() & 3, 3u) << c.name;
      dovra_release_eeprom_semaphore(hw());
    } else if (std::string(c.name) == "SWESMBI refused") {
      EXPECT_EQ(model().swsm() & 3, 0u) << "both bits given back";
    }
    EXPECT_EQ(model().swsm() & 3, 0u) << c.name;
    model().HoldSmbi(0);
    model().faults().Clear("semaphores.swesmbi_refused");
  }
  // An EEPROM semaphore that cannot be had fails the SW/FW take at once.
  model().HoldSmbi(std::numeric_limits<u64>::max());
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), DOVRA_GSSR_EEP_SM), DOVRA_ERR_SWFW_SYNC);
  model().HoldSmbi(0);
  // With the bypass no register is touched.
  hw()->mac.semaphore_bypass = true;
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_get_eeprom_semaphore(hw()), DOVRA_SUCCESS);
  dovra_release_eeprom_semaphore(hw());
  EXPECT_TRUE(function(0).TakeTrace().empty());
}

TEST_F(DovraEepromTest, TakingThePartFailsCleanly) {
  Start();
  u16 w = 0;
  struct Case {
    const char* name;
    void (*fault)(sim::DovraDevice&, bool);
    s32 status;
  } cases[] = {
      {"grant withheld",
       [](sim::DovraDevice& m, bool on) { m.faults().Set("nvm.grant_withheld", on); },
       DOVRA_ERR_EEPROM},
      {"part always busy",
       [](sim::DovraDevice& m, bool on) { m.faults().Set("nvm.busy_forever", on); },
       DOVRA_ERR_EEPROM},
      {"grant held by the other port",
       [](sim::DovraDevice& m, bool on) {
         m.registers(1).Write(0x10010, 4, on ? DOVRA_EEC_REQ | DOVRA_EEC_CS : DOVRA_EEC_CS);
       },
       DOVRA_ERR_EEPROM},
      {"EEPROM bit held by firmware",
       [](sim::DovraDevice& m, bool on) {
         if (on) m.HoldFirmwareSync(DOVRA_GSSR_EEP_SM << 5, std::numeric_limits<u64>::max());
       },
       DOVRA_ERR_SWFW_SYNC},
  };
  for (const Case& c : cases) {
    c.fault(model(), true);
    EXPECT_EQ(dovra_read_eeprom_buffer_bit_bang(hw(), 0, 1, &w), c.status) << c.name;
    ExpectReleased();
    c.fault(model(), false);
    EXPECT_EQ(dovra_read_eeprom_buffer_bit_bang(hw(), 0, 1, &w), DOVRA_SUCCESS) << c.name;
    EXPECT_EQ(w, words()[0]);
  }
  // Giving the part back leaves it to the other agents for the semaphore delay.
  hw()->eeprom.semaphore_delay = 10;
  ASSERT_EQ(dovra_acquire_eeprom(hw()), DOVRA_SUCCESS);
  const u64 start = NowNs();
  dovra_release_eeprom(hw());
  EXPECT_GE(NowNs() - start, 10'000'000u);
  ExpectReleased();
}

TEST_F(DovraEepromTest, BothPortsShareOnePart) {
  Start();
  // Port 1 writes while port 0 holds a SW/FW bit of its own: the EEPROM
  // bit is a separate resource, and each record sees the other's words.
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(0), DOVRA_GSSR_PHY0_SM), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_write_eeprom(hw(1), 0x30, 0x1357), DOVRA_SUCCESS);
  u16 w = 0;
  ASSERT_EQ(dovra_read_eeprom_bit_bang_generic(hw(0), 0x30, &w), DOVRA_SUCCESS);
  EXPECT_EQ(w, 0x1357);
  ASSERT_EQ(dovra_read_eeprom(hw(0), 0x30, &w), DOVRA_SUCCESS);
  EXPECT_EQ(w, 0x1357);
  EXPECT_EQ(model().sw_fw_sync(), DOVRA_GSSR_PHY0_SM);
}

// The generic NVM and semaphore code on each register-offset row: EEC,
// SWSM, SW_FW_SYNC and the function-active register sit where the MAC type
// places them (the later models' own routines come on top of these).
TEST_F(DovraEepromTest, TheGenericPathsOnEveryRegisterRow) {
  struct Row {
    u16 device_id;
    u32 eec;
  } rows[] = {{nalids::dovra::kACopper, 0x10010},
              {nalids::dovra::kCCopper[0], 0x10010},
              {nalids::dovra::kDCopper[0], 0x10010},
              {nalids::dovra::kFKr, 0x15FF8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.device_id);
    StartMachine(r.device_id);
    for (u32 p = 0; p < 2; p++) {
      InstallGeneric(p);
      ASSERT_EQ(dovra_init_eeprom_params(hw(p)), DOVRA_SUCCESS);
      EXPECT_EQ(hw(p)->eeprom.type, dovra_eeprom_spi);
      EXPECT_EQ(hw(p)->eeprom.word_size, 512);
    }
    // Bit-banged writes on one port, register reads and bit-banged reads on
    // the other.
    std::vector<u16> in = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(dovra_write_eeprom_buffer(hw(0), 0x100, 3, in.data()), DOVRA_SUCCESS);
    EXPECT_EQ(std::vector<u16>(words().begin() + 0x100, words().begin() + 0x103), in);
    EXPECT_EQ(Peek(r.eec) & DOVRA_EEC_REQ, 0u) << "the grant is given back";
    std::vector<u16> out(3);
    ASSERT_EQ(dovra_read_eeprom_buffer(hw(1), 0x100, 3, out.data()), DOVRA_SUCCESS);
    EXPECT_EQ(out, in);
    u16 w = 0;
    ASSERT_EQ(dovra_read_eeprom_bit_bang_generic(hw(1), 0x102, &w), DOVRA_SUCCESS);
    EXPECT_EQ(w, 0x3333);

    // The EEPROM semaphore in the row's SWSM, the SW/FW bits in its
    // SW_FW_SYNC, contended by firmware.
    ASSERT_EQ(dovra_get_eeprom_semaphore(hw(0)), DOVRA_SUCCESS);
    EXPECT_EQ(model().swsm() & 3, 3u);
    dovra_release_eeprom_semaphore(hw(0));
    EXPECT_EQ(model().swsm() & 3, 0u);
    model().HoldFirmwareSync(DOVRA_GSSR_PHY1_SM << 5, 20'000'000);
    const u64 start = NowNs();
    ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM), DOVRA_SUCCESS);
    EXPECT_GE(NowNs() - start, 20'000'000u);
    // The software and firmware bits (9:0); from DovraC on bit 31 is the
    // register semaphore, which the generic routine does not know and which
    // DovraC's own routine takes and gives back.
    EXPECT_EQ(model().sw_fw_sync() & 0x3FFu, DOVRA_GSSR_PHY1_SM);
    dovra_release_swfw_semaphore(hw(1), DOVRA_GSSR_PHY1_SM);
    EXPECT_EQ(model().sw_fw_sync() & 0x3FFu, 0u);

    // The function-active register of the row swaps the ports.
    model().SetFunctionActive(DOVRA_FACTPS_LFS);
    dovra_set_lan_id_multi_port_pcie(hw(0));
    EXPECT_EQ(hw(0)->bus.func, 1);
    StopMachine();
  }
}

}  // namespace
}  // namespace dovra_eeprom_test

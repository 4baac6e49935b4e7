// The generic NVM access against the model's serial EEPROMs (SPI and
// Microwire on the EECD pins), its EEPROM_READ register and its grant.
#include <numeric>
#include <vector>

#include "ambri_fixture.h"

namespace {

// One EEPROM variant. The name becomes the test's suffix, so it must be unique within an
// instantiation and alphanumeric; words sizes both the model's part and the driver's word_size.
struct Bus {
  const char* name;
  const char* nvm;
  u32 words;
  u16 address_bits;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the parameter shows as raw bytes.
void PrintTo(const Bus& bus, std::ostream* os) {
  *os << bus.name;
}

// The serial-part bed. Suites derived from it share the set-up but need their own instantiation,
// and the tests of this suite do not run again under them.
class AmbriNvmTest : public ambritest::AmbriTest, public ::testing::WithParamInterface<Bus> {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    const Bus& bus = GetParam();
    StartMachine(nlohmann::json{{"nvm", bus.nvm}, {"nvm_words", bus.words}});
    // A fatal failure here returns before Configure, and GoogleTest then skips the test body, so
    // no test runs on a half-filled nvm structure.
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    Configure(bus);
  }

  // What a model's NVM set-up fills in for a bit-banged EEPROM.
  void Configure(const Bus& bus) {
    struct ambr_nvm_info& nvm = hw()->nvm;
    // Must precede the assignments below: it fills the table with defaults that do nothing and
    // would replace the bit-banged operations.
    ambr_init_nvm_ops_generic(hw());
    const bool spi = std::string(bus.nvm) == "spi";
    nvm.type = spi ? ambr_nvm_eeprom_spi : ambr_nvm_eeprom_microwire;
    nvm.word_size = static_cast<u16>(bus.words);
    nvm.address_bits = bus.address_bits;
    nvm.opcode_bits = spi ? 8 : 3;
    // Counted in bytes: 32 bytes are 16 words, so a SPI write is split at word 16, 32 and so on.
    // The Microwire set-up leaves it 0.
    nvm.page_size = spi ? 32 : 0;
    nvm.delay_usec = 1;
    nvm.write_delay_ms = 10;
    nvm.ops.acquire = ambr_acquire_nvm_generic;
    nvm.ops.release = ambr_release_nvm_generic;
    nvm.ops.read = spi ? ambr_read_nvm_spi : ambr_read_nvm_microwire;
    nvm.ops.write = spi ? ambr_write_nvm_spi : ambr_write_nvm_microwire;
    nvm.ops.validate = ambr_validate_nvm_checksum_generic;
    nvm.ops.update = ambr_update_nvm_checksum_generic;
  }

  // A reference into the model's storage, so tests change or inspect the part without going
  // through the driver; copy it to keep an earlier state.
  std::vector<u16>& words() { return model().nvm().words(); }

  // Released: request withdrawn, chip deselected.
  void ExpectReleased() {
    const u32 eecd = static_cast<u32>(regs().Peek(AMBR_EECD));
    EXPECT_EQ(eecd & AMBR_EECD_REQ, 0u);
    const bool spi = hw()->nvm.type == ambr_nvm_eeprom_spi;
    // The SPI chip select is active low, so a deselected part has the bit set; on Microwire it is
    // active high and must be clear.
    EXPECT_EQ((eecd & AMBR_EECD_CS) != 0, spi);
  }
};

TEST_P(AmbriNvmTest, ReadsWhatThePartHolds) {
  // A step of 7 makes each word differ, up to 0x2BF9 at word 1023 without wrapping, so a read from
  // a wrong address shows as a wrong value.
  for (u32 i = 0; i < words().size(); i++) words()[i] = static_cast<u16>(0x1000 + i * 7);
  const u16 last = hw()->nvm.word_size - 1;
  // Spans of one word, across the start, the middle and the last word.
  struct Span {
    u16 offset, count;
  } spans[] = {{0, 1}, {0, 8}, {static_cast<u16>(last - 4), 5}, {last, 1}};
  for (const Span& s : spans) {
    std::vector<u16> data(s.count, 0);
    ASSERT_EQ(ambr_read_nvm(hw(), s.offset, s.count, data.data()), AMBR_SUCCESS) << s.offset;
    for (u16 i = 0; i < s.count; i++) EXPECT_EQ(data[i], words()[s.offset + i]) << s.offset + i;
    ExpectReleased();
  }
}

TEST_P(AmbriNvmTest, RefusesRequestsOutsideThePartWithoutTouchingIt) {
  const u16 size = hw()->nvm.word_size;
  // With 64 words these are {64, 1}, {0, 0}, {63, 2} and {0, 65}: a start past the end, an empty
  // request, a run one word over the end and a count larger than the part.
  struct Span {
    u16 offset, count;
  } spans[] = {{size, 1}, {0, 0}, {static_cast<u16>(size - 1), 2}, {0, static_cast<u16>(size + 1)}};
  // Tracing starts after the set-up's own register accesses, so an empty trace means the range
  // check came before even the grant request.
  model().function().SetTracing(true);
  for (const Span& s : spans) {
    u16 data[4] = {};
    EXPECT_EQ(ambr_read_nvm(hw(), s.offset, s.count, data), AMBR_ERR_NVM) << s.offset;
    EXPECT_EQ(ambr_write_nvm(hw(), s.offset, s.count, data), AMBR_ERR_NVM) << s.offset;
  }
  EXPECT_TRUE(model().function().TakeTrace().empty());
}

TEST_P(AmbriNvmTest, WritesLandAndTheRestStays) {
  // A copy, not a reference: the write below changes the model's vector.
  const std::vector<u16> before = words();
  const u16 size = hw()->nvm.word_size;
  // Across a SPI page and, on 8-bit-address parts, across word 128.
  const u16 offset = static_cast<u16>(size > 128 ? 120 : 10);
  // On the larger parts words 120-139 are written, in SPI pages 120-127 and 128-139; on the
  // 64-word part words 10-29. The values run from 0xA500 to 0xA513.
  std::vector<u16> data(20);
  std::iota(data.begin(), data.end(), 0xA500);
  ASSERT_EQ(ambr_write_nvm(hw(), offset, static_cast<u16>(data.size()), data.data()), AMBR_SUCCESS);
  ExpectReleased();
  for (u32 i = 0; i < size; i++) {
    const bool written = i >= offset && i < offset + data.size();
    EXPECT_EQ(words()[i], written ? data[i - offset] : before[i]) << i;
  }
  std::vector<u16> back(data.size());
  ASSERT_EQ(ambr_read_nvm(hw(), offset, static_cast<u16>(back.size()), back.data()), AMBR_SUCCESS);
  EXPECT_EQ(back, data);
}

TEST_P(AmbriNvmTest, ChecksumValidatesAndIsRepaired) {
  // The model's image is valid.
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
  // Flipping bit 0 shifts the sum by exactly one in either direction, the smallest error the check
  // has to notice.
  words()[0x10] ^= 1;
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_ERR_NVM);
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
  u16 sum = 0;
  // The cast keeps the sum modulo 0x10000. Word 0x3F, the checksum, is included; on the 64-word
  // part it is also the last word.
  for (u32 i = 0; i < 0x40; i++) sum = static_cast<u16>(sum + words()[i]);
  EXPECT_EQ(sum, 0xBABA);

  // Words 0-0x3E summing to 0xBABB give a checksum word of 0xFFFF.
  std::fill(words().begin(), words().begin() + 0x3F, 0);
  words()[0] = 0xBABB;
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(words()[0x3F], 0xFFFF);
}

// The fault is cleared at the end to show that two failed attempts leave nothing behind that
// blocks a later read.
TEST_P(AmbriNvmTest, WithheldGrantFailsAndWithdrawsTheRequest) {
  model().faults().Set("nvm.grant_withheld");
  const u64 start = NowNs();
  u16 data = 0;
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 1, &data), AMBR_ERR_NVM);
  // 1000 x 5 us is 5,000,000 ns: the driver has to wait out the whole polling period before giving
  // up.
  EXPECT_GE(NowNs() - start, 1000u * 5 * 1000) << "1000 polls 5 us apart";
  EXPECT_EQ(regs().Peek(AMBR_EECD) & AMBR_EECD_REQ, 0u);
  EXPECT_EQ(ambr_write_nvm(hw(), 0, 1, &data), AMBR_ERR_NVM);
  model().faults().Clear("nvm.grant_withheld");
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 1, &data), AMBR_SUCCESS);
}

// Microwire addresses words, so 64 words need 6 bits and 256 need 8. SPI addresses bytes: 256
// words are 512 bytes and need 9 bits, one more than the 8 address bits, while 1024 words fit
// easily in 16.
INSTANTIATE_TEST_SUITE_P(Buses, AmbriNvmTest,
                         ::testing::Values(Bus{"SpiSmall", "spi", 256, 8},
                                           Bus{"SpiLarge", "spi", 1024, 16},
                                           Bus{"MicrowireSmall", "microwire", 64, 6},
                                           Bus{"MicrowireLarge", "microwire", 256, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bit-level protocol of the SPI part.
class AmbriSpiTest : public AmbriNvmTest {};

TEST_P(AmbriSpiTest, EightBitPartsCarryAddressBitEightInTheCommand) {
  for (u32 i = 0; i < words().size(); i++) words()[i] = static_cast<u16>(i);
  u16 data[2] = {};
  // Word 128 is byte 0x100, whose low eight bits are zero. If the ninth bit were missing from the
  // command, the part would return words 0 and 1; as each word holds its own index, that would
  // show.
  ASSERT_EQ(ambr_read_nvm(hw(), 128, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 128);
  EXPECT_EQ(data[1], 129);
  // A read that crosses word 128 keeps counting.
  ASSERT_EQ(ambr_read_nvm(hw(), 127, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 127);
  EXPECT_EQ(data[1], 128);
}

TEST_P(AmbriSpiTest, WriteCrossingWord128KeepsTheStationAddress) {
  // Regression: the address bit 8 came from the first word of the request,
  // so the words after word 127 went to word 0 onwards.
  hw()->nvm.page_size = 8;
  const std::vector<u16> before = words();
  u16 data[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  // Pages of 8 bytes hold four words, so this takes two commands: words 126-127, then 128-131. The
  // second needs address bit 8 worked out afresh, or 0x3333 would land in word 0.
  ASSERT_EQ(ambr_write_nvm(hw(), 126, 6, data), AMBR_SUCCESS);
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(words()[126 + i], data[i]) << i;
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(words()[i], before[i]) << "station address word " << i;
}

TEST_P(AmbriSpiTest, EachPageIsOneCommandUnderItsOwnGrant) {
  // Five words from word 2 with 8-byte pages: words 2-3, then 4-6.
  hw()->nvm.page_size = 8;
  u16 data[5] = {1, 2, 3, 4, 5};
  u32 requests = 0;
  model().function().SetTracing(true);
  const u64 start = NowNs();
  ASSERT_EQ(ambr_write_nvm(hw(), 2, 5, data), AMBR_SUCCESS);
  const u64 elapsed = NowNs() - start;
  // Bit-banging writes EECD many times with the request bit set, so only a change from clear to
  // set counts as a new request. Starting from 0 lets the first one count.
  u32 last = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind != sim::AccessKind::kMmioWrite || r.offset != AMBR_EECD) continue;
    const u32 v = static_cast<u32>(r.value);
    if ((v & AMBR_EECD_REQ) && !(last & AMBR_EECD_REQ)) requests++;
    last = v;
  }
  EXPECT_EQ(requests, 2u);
  // Two pages at 10 ms each, in nanoseconds: 20,000,000.
  EXPECT_GE(elapsed, 2u * 10 * 1000 * 1000) << "write_delay_ms after each page";
  for (u32 i = 0; i < 5; i++) EXPECT_EQ(words()[2 + i], data[i]);
}

TEST_P(AmbriSpiTest, BusyPartIsReportedAndReleased) {
  model().faults().Set("nvm.busy_forever");
  u16 data = 0x1234;
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 1, &data), AMBR_ERR_NVM);
  // The read has to give up before it stores anything, so the caller's buffer keeps its value.
  EXPECT_EQ(data, 0x1234);
  ExpectReleased();
  EXPECT_EQ(ambr_write_nvm(hw(), 0, 1, &data), AMBR_ERR_NVM);
  ExpectReleased();
}

// Only the small part: the tests above depend on 8 address bits with a ninth in the command.
INSTANTIATE_TEST_SUITE_P(Spi, AmbriSpiTest, ::testing::Values(Bus{"SpiSmall", "spi", 256, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

class AmbriMicrowireTest : public AmbriNvmTest {};

// Word 5 is written before the fault is set, so its value shows that the failed request at words
// 6-7 did not disturb a finished write. What words 6 and 7 hold afterwards is left open.
TEST_P(AmbriMicrowireTest, WriteThatNeverCompletesFailsKeepingEarlierWords) {
  u16 data[2] = {0xAAAA, 0xBBBB};
  ASSERT_EQ(ambr_write_nvm(hw(), 5, 1, data), AMBR_SUCCESS);
  model().faults().Set("nvm.busy_forever");
  EXPECT_EQ(ambr_write_nvm(hw(), 6, 2, data), AMBR_ERR_NVM);
  EXPECT_EQ(words()[5], 0xAAAA);
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Microwire, AmbriMicrowireTest,
                         ::testing::Values(Bus{"MicrowireSmall", "microwire", 64, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hardware-assisted reads, the reload and the types without a serial part.
class AmbriNvmRegisterTest : public ambritest::AmbriTest {
 protected:
  // Only the read operation is replaced; the rest stay at the generic defaults. The type is not a
  // serial EEPROM, which is what makes the pin helpers do nothing, and word_size sets the limit
  // for range checks.
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine();
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    ambr_init_nvm_ops_generic(hw());
    hw()->nvm.type = ambr_nvm_flash_hw;
    hw()->nvm.word_size = 256;
    hw()->nvm.ops.read = ambr_read_nvm_eerd;
  }
};

TEST_F(AmbriNvmRegisterTest, EerdReadsWordsAndReportsTimeouts) {
  std::vector<u16>& w = model().nvm().words();
  for (u32 i = 0; i < w.size(); i++) w[i] = static_cast<u16>(0xC000 | i);
  u16 data[3] = {};
  ASSERT_EQ(ambr_read_nvm_eerd(hw(), 0x40, 3, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0xC040);
  EXPECT_EQ(data[2], 0xC042);
  // Valid words are 0-255, so 256 is the first offset to be refused.
  EXPECT_EQ(ambr_read_nvm_eerd(hw(), 256, 1, data), AMBR_ERR_NVM);

  model().faults().Set("nvm.eerd_never_done");
  data[0] = 0x5555;
  const u64 start = NowNs();
  EXPECT_EQ(ambr_read_nvm_eerd(hw(), 0, 1, data), AMBR_ERR_NVM);
  // 100,000 polls of 5 us make 500,000,000 ns, half a second. The marker in data[0] must survive,
  // as no word was ever delivered.
  EXPECT_GE(NowNs() - start, 100000ull * 5 * 1000);
  EXPECT_EQ(data[0], 0x5555);
  // The same fault also keeps the write side from reporting done, so the poll is tried directly
  // without starting a write.
  EXPECT_EQ(ambr_poll_eerd_eewr_done(hw(), AMBR_NVM_POLL_WRITE), AMBR_ERR_NVM);
}

TEST_F(AmbriNvmRegisterTest, ReloadRunsTheAutoReadAgain) {
  // Clearing the address register first means 0x2211 can only come from the reload, not from the
  // read at machine start.
  regs().Poke(AMBR_RAL(0), 0);
  model().nvm().words()[0] = 0x2211;
  ambr_reload_nvm(hw());
  EXPECT_EQ(ambr_get_auto_rd_done_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_RAL(0)) & 0xFFFF, 0x2211u);

  model().faults().Set("nvm.auto_read_never_done");
  ambr_reload_nvm_generic(hw());
  EXPECT_EQ(ambr_get_auto_rd_done_generic(hw()), AMBR_ERR_CFG_CYCLE_NOT_DONE);
}

TEST_F(AmbriNvmRegisterTest, OtherNvmTypesLeaveTheEepromPinsAlone) {
  // Read before tracing begins, both as the value to compare with and to keep this access out of
  // the trace.
  const u32 eecd = ambr_read_reg(hw(), AMBR_EECD);
  model().function().SetTracing(true);
  ambr_standby_nvm(hw());
  ambr_stop_nvm(hw());
  EXPECT_EQ(ambr_ready_nvm_eeprom(hw()), AMBR_SUCCESS);
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    // Only writes are ruled out; the helpers may still read registers.
    EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite) << r.offset;
  }
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_EECD), eecd);
}

TEST_F(AmbriNvmRegisterTest, DefaultTableReadsAndWritesNothing) {
  ResetRecord();
  // Puts the defaults back over the EERD read installed by SetUp.
  ambr_init_nvm_ops_generic(hw());
  u16 data = 0x7777;
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 1, &data), AMBR_SUCCESS);
  // Success with the buffer untouched: under the default table the status alone does not tell a
  // caller that data was read.
  EXPECT_EQ(data, 0x7777);
  EXPECT_EQ(ambr_write_nvm(hw(), 0, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
  // This entry has no default function, so code that calls it must test for null first.
  EXPECT_EQ(hw()->nvm.ops.get_protected_blocks, nullptr);
}

}  // namespace

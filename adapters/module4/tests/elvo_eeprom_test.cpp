// The Elvo EEPROM through the module on the simulated adapter: word access
// and its bounds, the section chain, the section-2 checksum and signatures,
// the image writes with and without the adapter's MAC words, and the MAC
// address of each port.
#include <vector>

#include "elvo_eeprom.h"
#include "elvo_family.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace elvomodule {
namespace elvo_eeprom_test {
namespace {

constexpr u32 kWords = 1024;

// Writes to the EEPROM command register of a function's window.
size_t CommandWrites(const std::vector<sim::AccessRecord>& trace, u32 bits) {
  size_t n = 0;
  for (const sim::AccessRecord& r : trace) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == NAL_ELVO_EEPROM_COMMAND &&
        (r.value & bits) != 0) {
      n++;
    }
  }
  return n;
}

class ElvoEeprom : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  // Opens port `function` with an EEPROM image put in place first (none:
  // the factory image).
  void OpenWith(const std::vector<u16>* image = nullptr, u32 function = 0) {
    StartMachine(nlohmann::json::object());
    if (image != nullptr) model().eeprom() = *image;
    ASSERT_EQ(Open(0, function), NAL_SUCCESS);
  }
  std::vector<u16>& words() { return model().eeprom(); }
  u32 Section2() { return _NalElvoGetEepromSectionStartOffset(handle(), 2); }
};

// Word 0 = 0x83 puts section 1 at 4 * (3 * 2) + 1; section 1 is 8 words
// with two copies; sections 2 to 4 are 16, 4 and 12 words without copies;
// section 5 follows section 4 by the four lengths without their copies.
TEST_F(ElvoEeprom, SectionChainFromWordZeroLengthsAndCopies) {
  std::vector<u16> image(kWords, 0);
  image[0] = 0x0083;
  image[25 + 1] = 0x0102;
  image[41 + 1] = 0x0004;
  image[57 + 1] = 0x0001;
  image[61 + 1] = 0x0003;
  OpenWith(&image);
  const struct {
    u16 section;
    u16 start;
  } cases[] = {{1, 25}, {2, 41}, {3, 57}, {4, 61}, {5, 61 + 8 + 16 + 4 + 12}, {0, 0}, {6, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(_NalElvoGetEepromSectionStartOffset(handle(), c.section), c.start) << c.section;
  }
  u32 size = 0;
  EXPECT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, kWords);
  // The table is built once: a changed image does not move the sections.
  words()[0] = 0x0001;
  EXPECT_EQ(_NalElvoGetEepromSectionStartOffset(handle(), 1), 25);
}

TEST_F(ElvoEeprom, WordAccessOnBothPortsAndItsBounds) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(0, 0), NAL_SUCCESS);
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE port0 = function_handle(0);
  NAL_ADAPTER_HANDLE port1 = function_handle(1);
  EXPECT_EQ(NalWriteShadowRam16(port1, 1023, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(words()[1023], 0xBEEF);
  u16 value = 0;
  EXPECT_EQ(NalReadShadowRam16(port0, 1023, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);

  // Past the last word: refused before the command register is touched.
  model().function(0).SetTracing(true);
  Trace(0);
  EXPECT_EQ(NalReadShadowRam16(port0, kWords, &value), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalWriteShadowRam16(port0, kWords, 1), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(CommandWrites(Trace(0), NAL_ELVO_EEPROM_READ | NAL_ELVO_EEPROM_WRITE), 0u);
  EXPECT_EQ(NalReadShadowRam16(port0, 7, &value), NAL_SUCCESS);
  EXPECT_EQ(CommandWrites(Trace(0), NAL_ELVO_EEPROM_READ), 1u);
  model().function(0).SetTracing(false);
}

TEST_F(ElvoEeprom, StuckBusyTimesOutAndLeavesTheWord) {
  OpenWith();
  const u16 before = words()[9];
  model().faults().Set("eeprom.stuck_busy");
  u16 value = 0;
  EXPECT_EQ(NalReadShadowRam16(handle(), 9, &value), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 9, 0x1234), NAL_TIMEOUT_ERROR);
  model().faults().Clear("eeprom.stuck_busy");
  EXPECT_EQ(words()[9], before);
}

TEST_F(ElvoEeprom, ChecksumAndSignaturesOfTheFactoryImageAndEachFault) {
  OpenWith();
  EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS);
  for (u16 s = 1; s <= 5; s++) EXPECT_EQ(_NalElvoVerifyEepromSignature(handle(), s), NAL_SUCCESS);
  u16 sum = 0;
  EXPECT_EQ(NalCalculateShadowRamSwChecksum(handle(), &sum), NAL_SUCCESS);
  EXPECT_EQ(sum, words()[Section2() + 63]);

  model().faults().Set("eeprom.damaged_word");
  EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_EEPROM_ASF_CRC_CALC_FAILED);
  model().faults().Clear("eeprom.damaged_word");
  for (u16 bad = 1; bad <= 5; bad++) {
    model().faults().Set("eeprom.bad_signature", bad);
    for (u16 s = 1; s <= 5; s++) {
      EXPECT_EQ(_NalElvoVerifyEepromSignature(handle(), s),
                s == bad ? NAL_EEPROM_BAD_IMAGE : NAL_SUCCESS)
          << "bad " << bad << " checked " << s;
    }
  }
  model().faults().Clear("eeprom.bad_signature");
}

TEST_F(ElvoEeprom, UpdateChecksumRestoresSignatureAndSum) {
  OpenWith();
  const u32 s2 = Section2();
  ASSERT_EQ(NalWriteShadowRam16(handle(), s2 + 20, 0x7777), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), s2 + 2, 0), NAL_SUCCESS);
  EXPECT_NE(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(words()[s2 + 2], 0x5753);
  EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS);
}

// A section-2 word that cannot be read leaves the stored checksum as it
// was: the update returns the read's status and writes no partial sum.
TEST_F(ElvoEeprom, UpdateChecksumWritesNoSumItCouldNotCompute) {
  OpenWith();
  const u32 s2 = Section2();
  const u16 stored = words()[s2 + 63];
  static u32 failing_word;
  failing_word = s2 + 40;
  NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  const auto read = ops.ReadShadowRam16;
  ops.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE h, u32 word, u16* value) {
    return word == failing_word ? NAL_TIMEOUT_ERROR : _NalElvoReadEeprom16(h, word, value);
  };
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_TIMEOUT_ERROR);
  ops.ReadShadowRam16 = read;
  EXPECT_EQ(words()[s2 + 63], stored);
  EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS);
}

// The image write keeps the adapter's MAC words unless the image's own are
// asked for, skips words equal to the current image, and ends with a valid
// checksum.
TEST_F(ElvoEeprom, ImageWriteWithAndWithoutTheImageMac) {
  for (const BOOLEAN image_mac : {FALSE, TRUE}) {
    OpenWith();
    const u32 s2 = Section2();
    const std::vector<u16> factory = words();
    std::vector<u16> image = factory;
    for (u32 i = 0; i < 3; i++) image[s2 + 5 + i] = static_cast<u16>(0xA000 + i);
    image[s2 + 30] = 0x1357;
    image[900] = 0x2468;
    model().function(0).SetTracing(true);
    Trace(0);
    EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), kWords, image_mac,
                                     const_cast<u16*>(factory.data())),
              NAL_SUCCESS);
    const size_t writes = CommandWrites(Trace(0), NAL_ELVO_EEPROM_WRITE);
    model().function(0).SetTracing(false);
    EXPECT_EQ(words()[s2 + 30], 0x1357);
    EXPECT_EQ(words()[900], 0x2468);
    for (u32 i = 0; i < 3; i++) {
      EXPECT_EQ(words()[s2 + 5 + i], image_mac ? 0xA000 + i : factory[s2 + 5 + i]) << i;
    }
    // The changed words, then the signature and the checksum.
    EXPECT_EQ(writes, (image_mac ? 5u : 2u) + 2u);
    EXPECT_EQ(_NalElvoVerifyEepromChecksum(handle()), NAL_SUCCESS);
    CloseMachine();
  }
}

// An image shorter than section 2 gets no MAC words written past its end.
TEST_F(ElvoEeprom, ShortImagesTakeOnlyTheMacWordsTheyHold) {
  OpenWith();
  const u32 s2 = Section2();
  ASSERT_GT(s2 + 6, 0u);
  // Holds the first MAC word only.
  std::vector<u16> image(s2 + 6, 0x5555);
  std::vector<u16> buffer(s2 + 6, 0);
  EXPECT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), static_cast<u32>(image.size()),
                                           FALSE, buffer.data(), static_cast<u32>(buffer.size())),
            NAL_SUCCESS);
  EXPECT_EQ(buffer[s2 + 5], words()[s2 + 5]);
  EXPECT_EQ(buffer[0], 0x5555);
  // A buffer shorter than the image takes what fits.
  std::vector<u16> small(4, 0);
  EXPECT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), static_cast<u32>(image.size()),
                                           TRUE, small.data(), 4),
            NAL_SUCCESS);
  EXPECT_EQ(small[3], 0x5555);
  EXPECT_EQ(_NalElvoWriteEepromImageToBuffer(handle(), image.data(), 4, TRUE, nullptr, 4),
            NAL_EEPROM_BAD_IMAGE);
  EXPECT_EQ(_NalElvoWriteEepromImageToBuffer(nullptr, image.data(), 4, TRUE, small.data(), 4),
            NAL_INVALID_PARAMETER);

  std::vector<u16> tiny(3, 0x1111);
  EXPECT_EQ(_NalElvoWriteEepromImage(handle(), tiny.data(), 3, FALSE, nullptr), NAL_SUCCESS);
  EXPECT_EQ(words()[2], 0x1111);
  EXPECT_EQ(_NalElvoWriteEepromImage(handle(), nullptr, 3, FALSE, nullptr), NAL_EEPROM_BAD_IMAGE);
}

TEST_F(ElvoEeprom, MacAddressPerPortAndItsWrite) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(0, 0), NAL_SUCCESS);
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  const u32 s2 = _NalElvoGetEepromSectionStartOffset(function_handle(0), 2);
  words()[s2 + 5] = 0x0011;
  words()[s2 + 6] = 0x2233;
  words()[s2 + 7] = 0x4455;
  for (u32 f = 0; f < 2; f++) {
    u8 mac[6] = {};
    EXPECT_EQ(NalReadAdapterMacAddress(function_handle(f), mac), NAL_SUCCESS);
    const u8 expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<u8>(0x55 + f)};
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), std::vector<u8>(expected, expected + 6)) << f;
  }
  u8 written[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x20};
  const std::vector<u16> before = words();
  EXPECT_EQ(NalWriteMacAddressToEeprom(function_handle(0), 1, written), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(words(), before);
  EXPECT_EQ(NalWriteMacAddressToEeprom(function_handle(0), 0, written), NAL_SUCCESS);
  EXPECT_EQ(words()[s2 + 5], 0x02AB);
  EXPECT_EQ(words()[s2 + 6], 0xCDEF);
  EXPECT_EQ(words()[s2 + 7], 0x0120);

  model().faults().Set("eeprom.bad_signature", 2);
  u8 mac[6] = {};
  EXPECT_EQ(NalReadAdapterMacAddress(function_handle(1), mac), NAL_EEPROM_BAD_IMAGE);
}

}  // namespace
}  // namespace elvo_eeprom_test
}  // namespace elvomodule

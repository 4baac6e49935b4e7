// The preserved-field walk and the part-number text against the device
// model's shadow RAM: records found by type, the area's bounds (an empty
// area, a wrapping length, a record running past the end), and the
// part-number block's size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_nvm.h"
#include "sim/models/harro_nvm.h"

namespace harro_pfa_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

constexpr u16 kPfa = 0x0100;  // the area's word offset in the images below

class HarroPfa : public HarroTest {
 protected:
  void Start(const h::NvmImage& image) {
    StartMachine();
    ASSERT_TRUE(started());
    h::NvmOf(model()).Configure(image, h::NvmOf(model()).flash_bytes());
    InitAdminQueue();
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
  }
};

// Records at kPfa + 1: 0x10F (one word) then the part number "ABCDEFGHIJ"
// (size word 6), with `edit` applied to the words.
h::NvmImage TwoRecords(std::map<uint32_t, uint16_t> edit = {}) {
  h::NvmImage image;
  image.pfa_pointer = kPfa;
  image.pfa_records = {{.type = 0x10F, .value = {0x0001}}, h::NvmImage::PbaRecord("ABCDEFGHIJ")};
  image.words = std::move(edit);
  return image;
}

struct FindCase {
  const char* name;
  h::NvmImage image;
  u16 type;
  harro_status expected;
  u16 offset, length;  // when found
};

TEST_F(HarroPfa, FindWalksTheAreaInsideItsBounds) {
  h::NvmImage empty;
  empty.pfa_pointer = kPfa;
  empty.pfa_records = {};
  h::NvmImage zero = TwoRecords();
  zero.pfa_records.push_back({.type = 0x200, .value = {}});
  // The area is 1 + 3 + 8 = 12 words long; the part number's value ends at
  // its last word.
  const FindCase cases[] = {
      {"first record", TwoRecords(), 0x10F, HARRO_SUCCESS, kPfa + 1, 1},
      {"second record", TwoRecords(), 0x16, HARRO_SUCCESS, kPfa + 4, 6},
      {"missing type", TwoRecords(), 0x134, HARRO_ERR_DOES_NOT_EXIST, 0, 0},
      {"length 0", zero, 0x200, HARRO_ERR_INVALID_SIZE, 0, 0},
      {"area of length 1", empty, 0x10F, HARRO_ERR_DOES_NOT_EXIST, 0, 0},
      {"wrapping length", TwoRecords({{kPfa + 2, 0xFFFE}}), 0x16, HARRO_ERR_DOES_NOT_EXIST, 0, 0},
      {"wrapping length to itself", TwoRecords({{kPfa + 2, 0xFFFF}}), 0x16, HARRO_ERR_DOES_NOT_EXIST, 0, 0},
      {"value past the area", TwoRecords({{kPfa, 11}}), 0x16, HARRO_ERR_INVALID_SIZE, 0, 0},
      {"header past the area", TwoRecords({{kPfa, 5}}), 0x16, HARRO_ERR_DOES_NOT_EXIST, 0, 0},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.image);
    u16 offset = 0xEEEE, length = 0xEEEE;
    EXPECT_EQ(harro_find_pfa_tlv(hw(), &offset, &length, c.type), c.expected);
    if (c.expected == HARRO_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.length);
    } else {
      EXPECT_EQ(offset, 0xEEEE) << "outputs untouched";
    }
  }
}

// The default image's link default override: ten words per port.
TEST_F(HarroPfa, DefaultImageHoldsTheOverrideRecord) {
  Start(h::NvmImage{});
  u16 offset = 0, length = 0;
  ASSERT_EQ(harro_find_pfa_tlv(hw(), &offset, &length, HARRO_SR_LINK_DEFAULT_OVERRIDE_TLV), HARRO_SUCCESS);
  EXPECT_EQ(length, 80);
  u16 word = 0;
  ASSERT_EQ(harro_nvm_read_word(hw(), static_cast<u16>(offset + 2 + 10 * 3 + 4), &word), HARRO_SUCCESS);
  EXPECT_EQ(word, 0x3004);
}

struct PbaCase {
  const char* name;
  h::NvmImage image;
  u32 buffer_size;
  harro_status expected;
  const char* text;
};

// A block of size 6 needs 11 bytes for its 10 characters; a size of 0 or
// one above the record's length is refused, and the buffer stays as it was.
TEST_F(HarroPfa, PartNumberChecksItsSizes) {
  h::NvmImage none;
  none.pfa_records = {{.type = 0x10F, .value = {1}}};
  const PbaCase cases[] = {
      {"size 6", TwoRecords(), 11, HARRO_SUCCESS, "ABCDEFGHIJ"},
      {"one byte short", TwoRecords(), 10, HARRO_ERR_INVALID_PARAMETER, nullptr},
      {"size 0", TwoRecords({{kPfa + 6, 0}}), 64, HARRO_ERR_INVALID_SIZE, nullptr},
      {"size above the record", TwoRecords({{kPfa + 6, 7}}), 64, HARRO_ERR_INVALID_SIZE, nullptr},
      {"size 1: no text", TwoRecords({{kPfa + 6, 1}}), 1, HARRO_SUCCESS, ""},
      {"no block", none, 64, HARRO_ERR_DOES_NOT_EXIST, nullptr},
  };
  for (const PbaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.image);
    std::vector<u8> buffer(c.buffer_size + 8, 0xEE);
    EXPECT_EQ(harro_read_pba_string(hw(), buffer.data(), c.buffer_size), c.expected);
    if (c.text) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), c.text);
      EXPECT_EQ(buffer[std::strlen(c.text) + 1], 0xEE) << "nothing past the terminator";
    } else {
      EXPECT_EQ(buffer, std::vector<u8>(c.buffer_size + 8, 0xEE));
    }
  }
  EXPECT_EQ(harro_read_pba_string(hw(), nullptr, 64), HARRO_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace harro_pfa_test

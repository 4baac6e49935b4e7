// The Harro model's recipe commands at register level (harro_rig.h): the
// predefined recipes, adding a chain and reading it back from another PF,
// the refusals, the profile maps and the answer faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_recipe.h"

namespace harro_recipe_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;
using sim::harro::kRecipeElementSize;

class HarroRecipeModel : public harro_rig::HarroModelTest {
 protected:
  // The buffer has room for 64 elements. At 64 bytes each, the stride the chain test reads at,
  // that is 4096 bytes, the whole of one rig buffer.
  Answer Get(unsigned fn, uint16_t recipe) {
    Descriptor d = Command(sim::harro::kOpGetRecipe);
    d.Set16(18, recipe);
    return Send(fn, d, {}, 64 * kRecipeElementSize);
  }
  // The count goes into the descriptor apart from the buffer's size, so a test can claim more or
  // fewer elements than it sends.
  Answer Add(const std::vector<uint8_t>& elements, uint16_t count) {
    Descriptor d = Command(sim::harro::kOpAddRecipe);
    d.Set16(16, count);
    return Send(0, d, elements);
  }
  // Start replaces the model, so the part is looked up again on each call instead of being kept.
  sim::harro::RecipeControl& recipes() {
    return *dynamic_cast<sim::harro::RecipeControl*>(model_->FindPart("recipe"));
  }
  // The bitmap sits little-endian at bytes 4-11: the bit 1 << 20 lands in byte 6 as 0x10. A root
  // passes its own index with 0x80 set, a chained recipe passes 0.
  static std::vector<uint8_t> Element(uint8_t index, uint64_t bitmap, uint8_t root) {
    std::vector<uint8_t> e(kRecipeElementSize, 0);
    e[0] = index;
    for (unsigned i = 0; i < 8; i++) e[4 + i] = static_cast<uint8_t>(bitmap >> (8 * i));
    e[16] = root;
    return e;
  }
};

TEST_F(HarroRecipeModel, PredefinedRecipesCarryTheBasicLookupWords) {
  Start();
  struct Case {
    uint16_t recipe;
    std::vector<uint8_t> indexes;  // lookup indexes 1-4
  };
  const Case cases[] = {
      {0, {4, 0x80, 0x80, 0x80}}, {1, {1, 2, 3, 0x80}},          {2, {1, 2, 3, 5}},
      {4, {5, 0x80, 0x80, 0x80}}, {5, {0x80, 0x80, 0x80, 0x80}}, {10, {6, 0x80, 0x80, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipe);
    const Answer a = Get(0, c.recipe);
    ASSERT_TRUE(a.answered);
    ASSERT_EQ(a.desc.retval(), 0);
    EXPECT_EQ(a.desc.Get16(16), 1) << "one element";
    EXPECT_EQ(a.buffer[0], c.recipe);
    EXPECT_EQ(a.buffer[16], c.recipe | 0x80) << "a root";
    EXPECT_EQ(a.buffer[17], 0) << "the switch-id word first";
    EXPECT_EQ(a.buffer[22], 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(a.buffer.begin() + 18, a.buffer.begin() + 22), c.indexes);
    EXPECT_EQ(a.buffer[38] & 0x04, 0) << "reusable";
  }
  // A read answers 2 both for a free index and for 64, the first past the range, while an add of
  // index 64 answers 14.
  EXPECT_EQ(Get(0, 12).desc.retval(), 2) << "not created";
  EXPECT_EQ(Get(0, 64).desc.retval(), 2);
}

// A chain added by one PF is the adapter's: the other PF reads the root and
// gets every element of its bitmap in recipe order.
TEST_F(HarroRecipeModel, AChainIsSharedAndReadBackWhole) {
  Start({{"functions", 2}});
  // The root's bitmap names all three members, itself included; the other two name only
  // themselves, so reading one of them gives one element.
  const uint64_t chain = uint64_t{1} << 20 | uint64_t{1} << 21 | uint64_t{1} << 30;
  std::vector<uint8_t> buf;
  // Sent as 21, 30, 20, so that the ascending order of the answer cannot come from the order of
  // sending.
  for (const auto& e :
       {Element(21, 1u << 21, 0), Element(30, chain, 30 | 0x80), Element(20, 1u << 20, 0)}) {
    buf.insert(buf.end(), e.begin(), e.end());
  }
  ASSERT_EQ(Add(buf, 3).desc.retval(), 0);
  const Answer a = Get(1, 30);
  ASSERT_EQ(a.desc.retval(), 0);
  ASSERT_EQ(a.desc.Get16(16), 3);
  EXPECT_EQ(a.buffer[0], 20);
  EXPECT_EQ(a.buffer[64], 21);
  EXPECT_EQ(a.buffer[128], 30);
  EXPECT_EQ(a.buffer[128 + 16], 30 | 0x80);
  const Answer one = Get(1, 21);
  EXPECT_EQ(one.desc.Get16(16), 1) << "a chained recipe alone";
  // Counts accepted commands, not elements.
  EXPECT_EQ(recipes().Adds(), 1u);
}

TEST_F(HarroRecipeModel, RefusedAddsStoreNothing) {
  Start();
  struct Case {
    const char* name;
    std::vector<uint8_t> buf;
    uint16_t count;
  };
  // The valid element 40 stands before the invalid 64, so an add that stored elements while still
  // checking the buffer would leave recipe 40 behind.
  std::vector<uint8_t> two = Element(40, 1ull << 40, 40 | 0x80);
  const std::vector<uint8_t> bad = Element(64, 0, 0);
  two.insert(two.end(), bad.begin(), bad.end());
  const Case cases[] = {
      {"index 64 in the second element", two, 2},
      {"a predefined index", Element(3, 8, 3 | 0x80), 1},
      {"count 0", Element(40, 0, 0), 0},
      {"count past the buffer", Element(40, 0, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Add(c.buf, c.count).desc.retval(), 14);
    EXPECT_FALSE(recipes().Recipe(40).has_value());
  }
  EXPECT_EQ(recipes().Adds(), 0u);
}

TEST_F(HarroRecipeModel, ProfileMapsAreKeptPerProfile) {
  Start();
  // The map travels in descriptor bytes 24-31, where Send would put a buffer's address, so the map
  // commands must go out without a buffer.
  Descriptor map = Command(sim::harro::kOpMapRecipeToProfile);
  map.Set16(16, 255);
  map.Set32(24, 0x00100002);
  map.Set32(28, 0x80000000);
  ASSERT_EQ(Send(0, map).desc.retval(), 0);
  Descriptor get = Command(sim::harro::kOpGetRecipeToProfile);
  get.Set16(16, 255);
  const Answer a = Send(0, get);
  EXPECT_EQ(a.desc.Get32(24), 0x00100002u);
  EXPECT_EQ(a.desc.Get32(28), 0x80000000u);
  get.Set16(16, 7);
  EXPECT_EQ(Send(0, get).desc.Get32(24), 0u) << "maps start empty";
  // 255 was accepted above, so 256 is the first profile refused, and the refusal leaves the count
  // of maps at 1.
  map.Set16(16, 256);
  EXPECT_EQ(Send(0, map).desc.retval(), 14);
  EXPECT_EQ(recipes().Maps(), 1u);
}

TEST_F(HarroRecipeModel, AnswerFaults) {
  Start();
  // The fault adds to the real count: one element plus 70 answers 71, more than the 64 the buffer
  // can hold. Setting it to 0 turns it off.
  model_->faults().Set("recipe.count_overrun", 70);
  EXPECT_EQ(Get(0, 1).desc.Get16(16), 71);
  model_->faults().Set("recipe.count_overrun", 0);
  model_->faults().Set("recipe.bad_index", 200);
  EXPECT_EQ(Get(0, 1).buffer[18], 200);
  model_->faults().Set("recipe.bad_index", 0);
  EXPECT_EQ(Get(0, 1).buffer[18], 1);
}

}  // namespace
}  // namespace harro_recipe_model_test

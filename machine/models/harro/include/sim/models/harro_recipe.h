// The Harro firmware's switch recipes (part "recipe", src/harro_recipe_fw.cpp),
// one table shared by every PF of the adapter:
//   0x0290 add recipes: bytes 16-17 the count, a buffer of count x 64-byte
//          elements; each element is stored under its index (byte 0) as
//          given. An index of 64 or more, a predefined recipe's index, a
//          count of 0 or one the buffer does not hold: return code 14 and
//          nothing stored.
//   0x0291 map recipes to a profile: bytes 16-17 the profile id (below 256,
//          else 14), bytes 24-31 the 64-bit recipe set, kept per profile.
//   0x0292 get recipe: bytes 18-19 the recipe; the answer lists the
//          elements of every recipe in its element's bitmap (bytes 4-11,
//          the recipe itself included) in recipe order, as many as the
//          buffer holds, the count at bytes 16-17. A recipe not created:
//          return code 2.
//   0x0293 get a profile's recipe set: bytes 16-17 the profile id, the set
//          at bytes 24-31.
//
// Recipe element (64 bytes): 0 index, 4-11 bitmap, 16 root id | 0x80 on a
// root, 17-21 lookup indexes (0x80 none), 22-31 masks, 32 result (0x80
// valid | slot), 37 priority, 38 bit 2 "never reuse". Bytes 40-47 of the
// predefined recipes carry 0x5A as the firmware's own template bytes.
//
// Predefined recipes 0-11 (the basic lookups; their number is the lookup
// type), lookup index 0 = 0 (the switch id) with mask 0x00FF, then words of
// the switch field vector:
//   0 ethertype          4
//   1 MAC                1, 2, 3
//   2 MAC and VLAN       1, 2, 3, 5 (mask 0x0FFF)
//   3 promiscuous        1 (mask 0x0100, the address class)
//   4 VLAN               5 (mask 0x0FFF)
//   8 ethertype and MAC  1, 2, 3, 4
//   9 promiscuous VLAN   1 (mask 0x0100), 5 (mask 0x0FFF)
//   10 default per port  6 (the source port)
//   5, 6, 7, 11          no word
// The recipe-to-profile maps start empty.
//
// Named faults:
//   recipe.count_overrun  value n: the get's count reads n more elements
//                         than it wrote
//   recipe.bad_index      value i: lookup index 1 of every answered element
//                         reads i (an index beyond the field vector)
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim::harro {

inline constexpr uint16_t kOpAddRecipe = 0x0290, kOpMapRecipeToProfile = 0x0291,
                          kOpGetRecipe = 0x0292, kOpGetRecipeToProfile = 0x0293;
inline constexpr unsigned kRecipes = 64, kPredefinedRecipes = 12, kSwitchProfiles = 256;
inline constexpr unsigned kRecipeElementSize = 64;

using RecipeElement = std::array<uint8_t, kRecipeElementSize>;

class RecipeControl {
 public:
  virtual ~RecipeControl() = default;
  // The stored element of recipe r (none when not created).
  virtual std::optional<RecipeElement> Recipe(unsigned r) = 0;
  // Stores (or, with none, removes) recipe r's element as the firmware's own.
  virtual void SetRecipe(unsigned r, std::optional<RecipeElement> element) = 0;
  // A profile's recipe set.
  virtual uint64_t ProfileRecipes(unsigned profile) = 0;
  virtual void SetProfileRecipes(unsigned profile, uint64_t recipes) = 0;
  // Commands 0x0290 and 0x0291 that changed the tables.
  virtual unsigned Adds() = 0;
  virtual unsigned Maps() = 0;
};

}  // namespace sim::harro

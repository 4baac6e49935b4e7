// The Harro firmware's switch recipes and recipe-to-profile maps
// (sim/models/harro_recipe.h).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "harro_parts.h"
#include "sim/models/harro_recipe.h"

namespace sim::harro {
namespace {

// Holds a table of recipes and a 64-bit recipe bitmap per profile, both guarded by mu_ and changed
// either by firmware commands or through the RecipeControl accessors. The constructor seeds the
// low recipe numbers with generated elements, Add stores elements above them, and Map replaces a
// profile's bitmap. GetMap returns that bitmap, while Get also follows the bitmap inside the
// requested recipe and returns the recipes it names. The two faults change only what Get answers,
// never the stored elements.
constexpr uint16_t kRetNoEntry = 2;
constexpr uint16_t kRetInvalid = 14;
constexpr uint8_t kNoIndex = 0x80;

// One lookup word as Predefined stores it: the index takes one byte and the mask two, low byte
// first.
struct Word {
  uint8_t index;
  uint16_t mask;
};

// The lookup words of the predefined recipe of lookup type t.
std::vector<Word> PredefinedWords(unsigned t) {
  const Word mac[] = {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}};
  // klass looks at the same word 1 as the first MAC word, but tests the single bit 0x0100; vlan
  // compares the low 12 bits only.
  const Word ethertype{4, 0xFFFF}, vlan{5, 0x0FFF}, klass{1, 0x0100}, port{6, 0xFFFF};
  switch (t) {
    case 0:
      return {ethertype};
    case 1:
      return {mac[0], mac[1], mac[2]};
    case 2:
      return {mac[0], mac[1], mac[2], vlan};
    case 3:
      return {klass};
    case 4:
      return {vlan};
    case 8:
      return {mac[0], mac[1], mac[2], ethertype};
    case 9:
      return {klass, vlan};
    case 10:
      return {port};
    // Types without words, such as 5 to 7, still become recipes; they match on the switch-id word
    // alone.
    default:
      return {};
  }
}

// Builds the element byte by byte. For t = 4, bytes 0, 4 and 16 become 4, 0x10 and 0x84, the VLAN
// index 5 goes to byte 18, and its mask 0x0FFF to bytes 24 and 25 as 0xFF, 0x0F.
RecipeElement Predefined(unsigned t) {
  RecipeElement e{};
  e[0] = static_cast<uint8_t>(t);
  const uint64_t bitmap = uint64_t{1} << t;
  for (unsigned i = 0; i < 8; i++) e[4 + i] = static_cast<uint8_t>(bitmap >> (8 * i));
  e[16] = static_cast<uint8_t>(t | 0x80);
  // Marks all five index slots unused before slot 0 and the words overwrite theirs, so this must
  // come first. Slot 0 holds the switch id, which leaves room for four words; a fifth would run
  // into the masks at byte 22.
  for (unsigned i = 0; i < 5; i++) e[17 + i] = kNoIndex;
  e[17] = 0;
  e[22] = 0xFF;  // mask 0: the switch-id word, 0x00FF
  const std::vector<Word> words = PredefinedWords(t);
  for (size_t i = 0; i < words.size(); i++) {
    e[18 + i] = words[i].index;
    e[24 + 2 * i] = static_cast<uint8_t>(words[i].mask);
    e[25 + 2 * i] = static_cast<uint8_t>(words[i].mask >> 8);
  }
  for (unsigned i = 40; i < 48; i++) e[i] = 0x5A;
  return e;
}

// Inverse of the bitmap loop in Predefined: byte 4 carries recipes 0 to 7, byte 11 recipes 56 to
// 63. Each byte is widened before the shift because shifts go up to 56.
uint64_t Bitmap(const RecipeElement& e) {
  uint64_t v = 0;
  for (unsigned i = 0; i < 8; i++) v |= uint64_t{e[4 + i]} << (8 * i);
  return v;
}

// Handlers and accessors each take mu_ themselves and it is not recursive, so code already holding
// it must not call an accessor.
class RecipePart : public Part, public RecipeControl {
 public:
  explicit RecipePart(HarroDevice& device) : Part(device) {
    for (unsigned t = 0; t < kPredefinedRecipes; t++) recipes_[t] = Predefined(t);
  }

  std::string_view Name() const override { return "recipe"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpAddRecipe, [this](aq::Command& cmd) { Add(cmd); });
    engine.Handle(kOpMapRecipeToProfile, [this](aq::Command& cmd) { Map(cmd); });
    engine.Handle(kOpGetRecipe, [this](aq::Command& cmd) { Get(cmd); });
    engine.Handle(kOpGetRecipeToProfile, [this](aq::Command& cmd) { GetMap(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("recipe.count_overrun", "the recipe get's count reads n more than it wrote",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 overrun_ = static_cast<uint16_t>(v);
               });
    faults.Add("recipe.bad_index", "lookup index 1 of every answered recipe reads the value",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 // Zero switches the fault off, so it cannot be used to force index 0.
                 bad_index_ = v == 0 ? std::optional<uint8_t>{} : static_cast<uint8_t>(v);
               });
  }

  std::optional<RecipeElement> Recipe(unsigned r) override {
    std::lock_guard<std::mutex> lock(mu_);
    return r < kRecipes ? recipes_[r] : std::nullopt;
  }
  // Unlike the Add command, this may replace a predefined recipe, and nullopt empties the slot.
  // Numbers out of range are ignored.
  void SetRecipe(unsigned r, std::optional<RecipeElement> element) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (r < kRecipes) recipes_[r] = element;
  }
  uint64_t ProfileRecipes(unsigned profile) override {
    std::lock_guard<std::mutex> lock(mu_);
    return profile < kSwitchProfiles ? maps_[profile] : 0;
  }
  void SetProfileRecipes(unsigned profile, uint64_t recipes) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (profile < kSwitchProfiles) maps_[profile] = recipes;
  }
  unsigned Adds() override {
    std::lock_guard<std::mutex> lock(mu_);
    return adds_;
  }
  unsigned Maps() override {
    std::lock_guard<std::mutex> lock(mu_);
    return map_commands_;
  }

 private:
  void Add(aq::Command& cmd) {
    const unsigned count = cmd.desc.Get16(16);
    // Guarantees that the loops below, which step through count elements, stay inside the buffer.
    if (count == 0 || size_t{count} * kRecipeElementSize > cmd.buffer.size()) {
      cmd.desc.set_retval(kRetInvalid);
      return;
    }
    // The whole request is checked before anything is stored.
    for (unsigned i = 0; i < count; i++) {
      // Byte 0 of an element is its recipe number. The predefined numbers are refused, so a
      // command cannot overwrite them.
      const uint8_t index = cmd.buffer[i * kRecipeElementSize];
      if (index >= kRecipes || index < kPredefinedRecipes) {
        cmd.desc.set_retval(kRetInvalid);
        return;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned i = 0; i < count; i++) {
      RecipeElement e;
      std::memcpy(e.data(), cmd.buffer.data() + i * kRecipeElementSize, kRecipeElementSize);
      // If a request names the same recipe twice, the later element wins. adds_ counts accepted
      // requests, not elements.
      recipes_[e[0]] = e;
    }
    adds_++;
  }

  void Map(aq::Command& cmd) {
    const unsigned profile = cmd.desc.Get16(16);
    if (profile >= kSwitchProfiles) {
      cmd.desc.set_retval(kRetInvalid);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces the whole bitmap instead of adding to it. Bytes 24 to 27 hold recipes 0 to 31, so
    // bit 0 at byte 28 means recipe 32.
    maps_[profile] = uint64_t{cmd.desc.Get32(24)} | uint64_t{cmd.desc.Get32(28)} << 32;
    map_commands_++;
  }

  void GetMap(aq::Command& cmd) {
    const unsigned profile = cmd.desc.Get16(16);
    if (profile >= kSwitchProfiles) {
      cmd.desc.set_retval(kRetInvalid);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    cmd.desc.Set32(24, static_cast<uint32_t>(maps_[profile]));
    cmd.desc.Set32(28, static_cast<uint32_t>(maps_[profile] >> 32));
  }

  void Get(aq::Command& cmd) {
    const unsigned r = cmd.desc.Get16(18);
    std::lock_guard<std::mutex> lock(mu_);
    if (r >= kRecipes || !recipes_[r]) {
      cmd.desc.Set16(16, 0);
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    // The recipe's own bit is added so that it is returned even if its bitmap omits it: recipe 12
    // with bitmap 0x2000 yields 12 and 13.
    const uint64_t chain = Bitmap(*recipes_[r]) | uint64_t{1} << r;
    const size_t fits = cmd.buffer.size() / kRecipeElementSize;
    size_t n = 0;
    // Answers go out in ascending number, so the requested recipe need not be first. Only its own
    // bitmap is followed, not those of the recipes it names, and the loop stops when the buffer is
    // full.
    for (unsigned i = 0; i < kRecipes && n < fits; i++) {
      if ((chain >> i & 1) == 0 || !recipes_[i]) continue;
      RecipeElement e = *recipes_[i];
      // Patches the local copy, so clearing the fault brings the real index back.
      if (bad_index_) e[18] = *bad_index_;
      std::memcpy(cmd.buffer.data() + n * kRecipeElementSize, e.data(), kRecipeElementSize);
      n++;
    }
    // The overrun is added to the count only; no extra elements are written. The no-entry answer
    // above keeps count 0 even with the fault set.
    cmd.desc.Set16(16, static_cast<uint16_t>(n + overrun_));
  }

  std::mutex mu_;
  std::array<std::optional<RecipeElement>, kRecipes> recipes_{};
  std::array<uint64_t, kSwitchProfiles> maps_{};
  unsigned adds_ = 0, map_commands_ = 0;
  uint16_t overrun_ = 0;
  std::optional<uint8_t> bad_index_;
};

}  // namespace

std::unique_ptr<Part> MakeRecipePart(HarroDevice& device) {
  return std::make_unique<RecipePart>(device);
}

}  // namespace sim::harro

// The Harro firmware's capability lists: 0x000A for the function that asks,
// 0x000B for the device (sim/models/harro_link.h). Each element is 32
// bytes: u16 id, u8 major and minor version, u32 number, logical id and
// physical id, 16 reserved bytes. The count is answered at 20; a buffer
// too small for the list gets return code 9 with the count needed there.
#include <mutex>
#include <vector>

#include "harro_parts.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

constexpr uint16_t kOpListFunction = 0x000A, kOpListDevice = 0x000B;
constexpr uint16_t kRetNoMemory = 9;
constexpr size_t kElementSize = 32;
constexpr uint32_t kQueuesPerFunction = 256;
constexpr uint32_t kVectorsPerFunction = 64;

// Answers both list commands by way of List, which picks a list set through SetList or else builds
// one with Own, and Answer, which encodes it into the command buffer.
class CapabilityPart : public Part, public CapsControl {
 public:
  using Part::Part;
  std::string_view Name() const override { return "caps"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpListFunction, [this](aq::Command& cmd) { Answer(cmd, List(false, cmd.function)); });
    engine.Handle(kOpListDevice, [this](aq::Command& cmd) { Answer(cmd, List(true, cmd.function)); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("caps.count_overrun", "the element count reads n more than the list holds",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 // The value is not used up by an answer: it stays in force until the fault is set
                 // again, with 0 ending it.
                 overrun_ = static_cast<uint32_t>(v);
               });
  }

  // The given list replaces the computed one entirely; an empty list brings the computed one back.
  void SetList(bool device, std::vector<CapElement> list) override {
    std::lock_guard<std::mutex> lock(mu_);
    (device ? device_list_ : function_list_) = std::move(list);
  }

  std::vector<CapElement> List(bool device, unsigned fn) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      const std::vector<CapElement>& set = device ? device_list_ : function_list_;
      // Returned by copy, so the caller can encode it after the lock is released.
      if (!set.empty()) return set;
    }
    return Own(device, fn);
  }

 private:
  std::vector<CapElement> Own(bool device, unsigned fn) const {
    const LinkConfig& c = device_.config().link;
    const unsigned functions = device_.functions();
    // Zero in the configuration means the bitmap follows the function count: 8 functions give
    // 0xFF.
    const uint32_t valid =
        c.caps_valid_functions != 0 ? c.caps_valid_functions : (1u << functions) - 1;
    // The device list reports totals from 0, a function's list its own block: with 256 queues
    // each, function 3 starts at queue 768, while the device list for 8 functions reports 2048.
    const uint32_t scale = device ? functions : 1;
    const uint32_t first = device ? 0 : fn;
    const unsigned lports = device_.multi_port() ? c.lports : 1;
    // Shifting a 32-bit value by 32 is undefined, so 32 or more ports take the all-ones case; 4
    // ports give 0xF.
    const uint32_t ena_lports = lports >= 32 ? ~0u : (1u << lports) - 1;
    std::vector<CapElement> list = {
        {0x0001, 1},
        {0x0002, 1, 2},
        {0x0004, 1},
        {0x0005, valid},
        {0x0008, 2, 3, 0x5},
        {0x0015, 1},
        {0x0016, 0},
        {0x0017, device ? 768u : 16u},
        {0x0018, 1, 0x1, 8},
        {0x0022, 1},
        {0x0040, 2048, 8},
        {0x0041, kQueuesPerFunction * scale, 0, first * kQueuesPerFunction},
        {0x0042, kQueuesPerFunction * scale, 0, first * kQueuesPerFunction},
        {0x0043, kVectorsPerFunction * scale, 0, first * kVectorsPerFunction},
        {0x0046, device ? 0x01000009u : 0x00110013u, 0x10, 0x20},
        {0x0047, 9728},
        {0x0048, 1},
        {0x0064, 0x11223344, 0x55},
        {0x0070, 0},
        {0x0072, lports, ena_lports},
        {0x0080, 0x8},
        {0x00F2, 1, 0x1},
    };
    // Updates the NVM holds until their activation.
    const uint8_t pending = NvmActivityOf(device_).pending;
    if (pending & 1) list.push_back({0x0049, 1});
    if (pending & 2) list.push_back({0x004B, 1});
    if (pending & 4) list.push_back({0x004D, 1});
    // The four elements of one id differ in their last field, the pin number, which Answer writes
    // at byte 12.
    for (uint32_t pin = 0; pin < 4; pin++) list.push_back({0x0061, 1, 0, pin});
    for (uint32_t pin = 0; pin < 4; pin++) list.push_back({0x0062, 1, 0, pin});
    return list;
  }

  void Answer(aq::Command& cmd, const std::vector<CapElement>& list) {
    const size_t needed = list.size() * kElementSize;
    // The buffer stays untouched on this path. The computed list without pending updates has 22 +
    // 8 = 30 elements and so needs 960 bytes; the caller can size a retry from the count at 20.
    if (cmd.buffer.size() < needed) {
      cmd.desc.set_retval(kRetNoMemory);
      cmd.desc.Set32(20, static_cast<uint32_t>(list.size()));
      return;
    }
    for (size_t i = 0; i < list.size(); i++) {
      uint8_t* e = cmd.buffer.data() + i * kElementSize;
      const CapElement& el = list[i];
      // Clearing first gives zeros for the minor version and the reserved bytes, which are not
      // written below.
      std::fill(e, e + kElementSize, 0);
      e[0] = static_cast<uint8_t>(el.id);
      e[1] = static_cast<uint8_t>(el.id >> 8);
      e[2] = 1;
      for (unsigned b = 0; b < 4; b++) {
        e[4 + b] = static_cast<uint8_t>(el.number >> (8 * b));
        e[8 + b] = static_cast<uint8_t>(el.logical >> (8 * b));
        e[12 + b] = static_cast<uint8_t>(el.physical >> (8 * b));
      }
    }
    uint32_t overrun = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      overrun = overrun_;
    }
    // The data length stays true to what was written; the overrun fault inflates the count alone,
    // so the two then disagree.
    cmd.desc.set_datalen(static_cast<uint16_t>(needed));
    cmd.desc.Set32(20, static_cast<uint32_t>(list.size()) + overrun);
  }

  // Guards the two lists and the overrun, which test code may change while commands run.
  std::mutex mu_;
  std::vector<CapElement> device_list_, function_list_;
  uint32_t overrun_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeCapabilityPart(HarroDevice& device) {
  return std::make_unique<CapabilityPart>(device);
}

}  // namespace sim::harro

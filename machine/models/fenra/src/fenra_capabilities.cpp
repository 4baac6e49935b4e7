// The firmware's capability lists: 0x000A for the function that asks,
// 0x000B for the device. The answer is a list of 32-byte elements (u16 id,
// u8 major and minor revision, u32 number, logical id, physical id, 16
// reserved bytes) with the element count at offset 20 and its length in
// datalen. A buffer too small for the list is answered with return code 9
// and the size needed in datalen. The capabilities come from the model's
// parameters (queue pairs, MSI-X vectors, LED and SDP pins, MDIO mode, RSS
// table, NPAR, Flex10, iWARP, NVM management) and the number of functions; the Flex10
// element carries the mode (`caps_flex10_mode`) as its logical id and the
// status as its physical id (bit 0: the AltRAM configuration is still open,
// until an AltRAM write done closes it).
//
// Named faults:
//   caps.count_overrun  the element count reads n more than the list holds
#include <mutex>
#include <vector>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kOpListFunction = 0x000A, kOpListDevice = 0x000B;
constexpr uint16_t kRetNoMemory = 9;
constexpr unsigned kElementSize = 32;
constexpr unsigned kPins = 30;

struct Element {
  uint16_t id;
  uint8_t major;
  uint32_t number;
  uint32_t logical = 0;
  uint32_t physical = 0;
};

class CapabilityPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "caps"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpListFunction, [this](aq::Command& cmd) { Answer(cmd, List(cmd.function, false)); });
    engine.Handle(kOpListDevice, [this](aq::Command& cmd) { Answer(cmd, List(cmd.function, true)); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("caps.count_overrun", "the element count reads n more than the list holds",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 overrun_ = static_cast<uint32_t>(v);
               });
  }

 private:
  std::vector<Element> List(unsigned fn, bool device) const {
    const Config& c = device_.config();
    const unsigned functions = device_.functions();
    const uint32_t scale = device ? functions : 1;
    const bool iwarp = c.caps_iwarp < 0 ? device_.is_fenra_b() : c.caps_iwarp == 1;
    std::vector<Element> list = {
        {0x0001, 1, 0},
        {0x0002, 1, 0},
        {0x0003, 1, c.caps_npar},
        {0x0005, 1, (1u << functions) - 1},
        {0x0012, 1, 1},
        {0x0013, 1, 32 * scale, device ? 0 : 32 * fn},
        {0x0017, 1, device ? 384u : 16u},
        {0x0018, 1, 1, 0x1, 1},
        {0x0040, 1, c.caps_rss_table_size, 7},
        {0x0041, 1, c.caps_queue_pairs * scale, 0, device ? 0 : c.caps_queue_pairs * fn},
        {0x0042, 1, c.caps_queue_pairs * scale, 0, device ? 0 : c.caps_queue_pairs * fn},
        {0x0043, 1, c.caps_msix_vectors * scale},
        {0x0044, 1, 5},
        {0x0046, 1, 1},
        {0x0063, 1, 1, c.caps_mdio_mode, fn},
    };
    if (iwarp) list.push_back({0x0051, 1, 1});
    // NVM management: bit 0 the security-revision check off, bit 1 updates off.
    if (c.caps_nvm_mgmt != 0) list.push_back({0x0080, 1, c.caps_nvm_mgmt});
    if (c.caps_flex10 != 0) {
      bool open = false;
      {
        std::lock_guard<std::mutex> lock(device_.shared().mu);
        open = device_.shared().altram_config_open;
      }
      list.push_back({0x00F1, 2, c.caps_flex10, c.caps_flex10_mode, open ? 1u : 0u});
    }
    for (uint32_t pin = 0; pin < kPins; pin++) {
      if ((c.caps_led_pins >> pin) & 1) list.push_back({0x0061, 1, 1, 0, pin});
    }
    for (uint32_t pin = 0; pin < kPins; pin++) {
      if ((c.caps_sdp_pins >> pin) & 1) list.push_back({0x0062, 1, 1, 0, pin});
    }
    return list;
  }

  void Answer(aq::Command& cmd, const std::vector<Element>& list) {
    const size_t needed = list.size() * kElementSize;
    if (cmd.buffer.size() < needed) {
      cmd.desc.set_retval(kRetNoMemory);
      cmd.desc.set_datalen(static_cast<uint16_t>(needed));
      return;
    }
    for (size_t i = 0; i < list.size(); i++) {
      uint8_t* e = cmd.buffer.data() + i * kElementSize;
      const Element& el = list[i];
      e[0] = static_cast<uint8_t>(el.id);
      e[1] = static_cast<uint8_t>(el.id >> 8);
      e[2] = el.major;
      e[3] = 0;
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
    cmd.desc.set_datalen(static_cast<uint16_t>(needed));
    cmd.desc.Set32(20, static_cast<uint32_t>(list.size()) + overrun);
  }

  std::mutex mu_;
  uint32_t overrun_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeCapabilityPart(FenraDevice& device) {
  return std::make_unique<CapabilityPart>(device);
}

}  // namespace sim::fenra

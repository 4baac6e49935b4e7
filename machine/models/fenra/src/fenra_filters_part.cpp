// Receive-filter registers of each function that the firmware leaves to the
// host: the wake-up set-up and status, the RSS hash key and lookup table,
// the two receive-hash enables and the FCoE filter registers.
//
//   0xB8080 + 4 x PF  wake-up enable (16, read-write)
//   0x6B200 + 4 x PF  wake-up control (16, read-write)
//   0x6C800           wake-up global (read-write)
//   0x6B400 + 4 x PF  wake-up filter control (16, read-write)
//   0x6B600 + 4 x PF  wake-up status (16): bits 0-1 the reasons, bit 2 a
//                     wake-up seen; write 1 to clear (tests set it with
//                     Poke)
//   0x244800 + 128 n  RSS hash key (13, read-write)
//   0x240000 + 128 n  RSS lookup table, four 8-bit entries each (128)
//   0x245900, 0x245980 the receive-hash enables (read-write)
//   0x269BA4          FCoE filter setting, reset value 0x4 (read-write)
//   0x245700          FCoE frame classes, reset value 0xEE (read-write)
//   0x206000 + 4 x VSI per-VSI filter control (384, read-write)
#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;

class FiltersPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "filters"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const auto rw = [&rows](uint32_t offset, const char* name, uint32_t count, uint32_t stride,
                            uint64_t reset = 0) {
      rows.push_back({.offset = offset, .name = name, .reset = reset, .writable = kAll,
                      .count = count, .stride = stride});
    };
    rw(0xB8080, "PFPM_APM", 16, 4);
    rw(0x6B200, "PFPM_WUC", 16, 4);
    rw(0x6C800, "GLPM_WUMC", 1, 4);
    rw(0x6B400, "PFPM_WUFC", 16, 4);
    rows.push_back({.offset = 0x6B600, .name = "PFPM_WUS", .w1c = kAll, .count = 16, .stride = 4});
    rw(0x244800, "PFQF_HKEY", 13, 128);
    rw(0x240000, "PFQF_HLUT", 128, 128);
    rw(0x245900, "PFQF_HENA_0", 1, 4);
    rw(0x245980, "PFQF_HENA_1", 1, 4);
    rw(0x269BA4, "GLFCOE_SETTING", 1, 4, 0x4);
    rw(0x245700, "GLFCOE_CLASSES", 1, 4, 0xEE);
    rw(0x206000, "VSIQF_CTL", 384, 4);
  }
};

}  // namespace

std::unique_ptr<Part> MakeFiltersPart(FenraDevice& device) {
  return std::make_unique<FiltersPart>(device);
}

}  // namespace sim::fenra

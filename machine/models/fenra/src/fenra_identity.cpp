// PF identity: the port number, the PF id and the function-routing bit,
// and the port configuration registers that tell which ports the board has.
#include "fenra_parts.h"

namespace sim::fenra {
namespace {

class IdentityPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "identity"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const uint64_t routing = device_.config().alt_function_routing ? kFunctionRoutingAlt : 0;
    rows.push_back({.offset = kPortNumber, .name = "PORT_NUMBER"});
    rows.push_back({.offset = kPfId, .name = "PF_ID"});
    rows.push_back({.offset = kFunctionRouting, .name = "FUNCTION_ROUTING", .reset = routing});
    rows.push_back({.offset = kPortConfig, .name = "PORT_CONFIG", .count = kMaxFunctions, .stride = 4});
  }
  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // The values are per function: set them now and again at every reset.
    regs.Poke(kPortNumber, fn);
    regs.Poke(kPfId, fn);
    for (unsigned port = 0; port < kMaxFunctions; port++) {
      regs.Poke(kPortConfig + 4 * port, port < device_.functions() ? 0 : kPortDisabled);
    }
  }
  void ResetFunction(HookContext& ctx, unsigned fn) override {
    ctx.Set(kPortNumber, fn);
    ctx.Set(kPfId, fn);
    for (unsigned port = 0; port < kMaxFunctions; port++) {
      ctx.Set(kPortConfig + 4 * port, port < device_.functions() ? 0 : kPortDisabled);
    }
  }
};

}  // namespace

std::unique_ptr<Part> MakeIdentityPart(FenraDevice& device) {
  return std::make_unique<IdentityPart>(device);
}

}  // namespace sim::fenra

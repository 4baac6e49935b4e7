// The Fenra model's parts: one factory per part, each defined in its own
// source file. FenraDevice::BuildParts (fenra.cpp) calls them in order.
#pragma once

#include <memory>

#include "sim/models/fenra.h"

namespace sim::fenra {

// The admin-queue register sets of each function and the engine's faults.
std::unique_ptr<Part> MakeQueuePart(FenraDevice& device);
// PF identity and port configuration registers.
std::unique_ptr<Part> MakeIdentityPart(FenraDevice& device);
// Version, driver version, queue shutdown, PF context, debug registers.
std::unique_ptr<Part> MakeFirmwarePart(FenraDevice& device);
// PHY and link commands, MDIO and the external PHY, LED pins.
std::unique_ptr<Part> MakePhyPart(FenraDevice& device);
// Switch, VSI and filter commands, receive-control registers.
std::unique_ptr<Part> MakeSwitchPart(FenraDevice& device);

}  // namespace sim::fenra

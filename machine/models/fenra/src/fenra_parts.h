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
// The resource semaphores (the NVM lock shared by the functions).
std::unique_ptr<Part> MakeResourcePart(FenraDevice& device);
// The capability lists of the function and of the device.
std::unique_ptr<Part> MakeCapabilityPart(FenraDevice& device);
// The MAC-address read and write commands and leaving PXE mode.
std::unique_ptr<Part> MakeMacAddressPart(FenraDevice& device);
// PHY and link commands, MDIO and the external PHY, LED pins.
std::unique_ptr<Part> MakePhyPart(FenraDevice& device);
// Switch, VSI and filter commands, receive-control registers.
std::unique_ptr<Part> MakeSwitchPart(FenraDevice& device);

}  // namespace sim::fenra

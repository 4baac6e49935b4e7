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
// The LLDP agent and DCB commands.
std::unique_ptr<Part> MakeLldpPart(FenraDevice& device);
// RSS key and lookup table per VSI, UDP tunnels, scheduler reads.
std::unique_ptr<Part> MakeRssPart(FenraDevice& device);
// The AltRAM commands over the functions' shared dword store.
std::unique_ptr<Part> MakeAltramPart(FenraDevice& device);
// FPX write and list.
std::unique_ptr<Part> MakeFpxPart(FenraDevice& device);
// NVM registers, shadow RAM control register, timer, NVM commands.
std::unique_ptr<Part> MakeNvmPart(FenraDevice& device);
// The flash: FLASHID, the BAR control and its window, the banks.
std::unique_ptr<Part> MakeFlashPart(FenraDevice& device);
// The FenraB SPI flash controller (0xB7020-0xB7300).
std::unique_ptr<Part> MakeSpiPart(FenraDevice& device);
// BAR 0 of a function: the registers and the flash window above them;
// before_queue_read runs before each read of a receive-queue head register.
std::unique_ptr<MmioTarget> MakeWindowBar(MmioTarget& registers, Flash& flash,
                                          std::function<void()> before_queue_read);
// Reset, quiesce and set-up registers.
std::unique_ptr<Part> MakeResetPart(FenraDevice& device);
// The register self-test's registers.
std::unique_ptr<Part> MakeRegTestPart(FenraDevice& device);
// The NVM autoload's target registers and fault.
std::unique_ptr<Part> MakeAutoloadPart(FenraDevice& device);
// A global (or core) reset's autoload: the registers the module of shadow
// RAM word 0x3B (0x3C) names loaded on every function; ctx is function
// fn's file, the one the reset was requested on.
void RunNvmAutoload(FenraDevice& device, HookContext& ctx, unsigned fn, bool global);
// PHY and link commands, MDIO and the external PHY, LED pins.
std::unique_ptr<Part> MakePhyPart(FenraDevice& device);
// Switch, VSI and filter commands, receive-control registers.
std::unique_ptr<Part> MakeSwitchPart(FenraDevice& device);
// Link status, MAC, flow-control and loopback registers.
std::unique_ptr<Part> MakeLinkPart(FenraDevice& device);
// The configuration-space window, the MSI-X window, the open's registers,
// the firmware state and the side-band mailbox.
std::unique_ptr<Part> MakePlatformPart(FenraDevice& device);
// I2C ports: parameters and command registers over the buses and devices.
std::unique_ptr<Part> MakeI2cPart(FenraDevice& device);
// Behaviour of the external PHYs' register files per device set.
std::unique_ptr<Part> MakeExternalPhyPart(FenraDevice& device);
// Wake-up, RSS hash and FCoE filter registers.
std::unique_ptr<Part> MakeFiltersPart(FenraDevice& device);
// The LAN host memory cache: object registers, SD table, object lookup.
std::unique_ptr<Part> MakeHmcPart(FenraDevice& device);
// LAN queues: enable handshake, transmit engine, routing, receive.
std::unique_ptr<Part> MakeLanQueuePart(FenraDevice& device);
// Port and VSI statistics counters.
std::unique_ptr<Part> MakeStatsPart(FenraDevice& device);
// The time-sync clock and its transmit and receive latches.
std::unique_ptr<Part> MakeTimesyncPart(FenraDevice& device);
// The VFs' admin-queue register sets and the VF-to-PF message.
std::unique_ptr<Part> MakeVfPart(FenraDevice& device);
// The FenraB protocol engine (sim/models/fenra_pe.h).
std::unique_ptr<Part> MakePePart(FenraDevice& device);
// The firmware's admin-queue loopback command (0x0803) and its event.
std::unique_ptr<Part> MakeAqLoopbackPart(FenraDevice& device);
// The MAC's backpressure check registers (sim/models/fenra_backpressure.h).
std::unique_ptr<Part> MakeBackpressurePart(FenraDevice& device);
// The Aquantia PHY's cable diagnostic (sim/models/fenra_cable.h); null on
// the boards without that PHY.
std::unique_ptr<Part> MakeCableDiagPart(FenraDevice& device);
// The PF interrupt block: cause, dynamic controls, software interrupts.
std::unique_ptr<Part> MakeInterruptsPart(FenraDevice& device);

}  // namespace sim::fenra

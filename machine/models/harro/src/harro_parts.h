// The Harro model's parts: one factory per part, each defined in its own
// source file. HarroDevice::BuildParts (harro.cpp) calls them in order;
// a part of a later command group adds its factory here and its line there.
#pragma once

#include <memory>

#include "sim/models/harro.h"

namespace sim::harro {

// The control-queue register sets of every PF and the engine's faults.
std::unique_ptr<Part> MakeQueuePart(HarroDevice& device);
// Version, driver version, queue shutdown, PF context, clear PXE, port
// parameters; unknown opcodes.
std::unique_ptr<Part> MakeFirmwarePart(HarroDevice& device);
// The CSR Tools queue window.
std::unique_ptr<Part> MakeCsrPart(HarroDevice& device);
// Identity, resets, interrupt granularity, default and pass-through
// registers.
std::unique_ptr<Part> MakeResetPart(HarroDevice& device);
// The open's registers: revision, firmware state, debug firmware, physical
// port, queue allocation, queue set-up words, PXE, legacy interrupt enable.
std::unique_ptr<Part> MakeOpenPart(HarroDevice& device);
// Shared resources: request and release (0x0008, 0x0009).
std::unique_ptr<Part> MakeResourcePart(HarroDevice& device);
// The function and device capability lists (0x000A, 0x000B).
std::unique_ptr<Part> MakeCapabilityPart(HarroDevice& device);
// MAC-address read and write (0x0107, 0x0108).
std::unique_ptr<Part> MakeMacAddressPart(HarroDevice& device);
// The Tools send queue as another owner leaves it (fault only).
std::unique_ptr<Part> MakeToolsPart(HarroDevice& device);
// PHY and link commands and each port's link state.
std::unique_ptr<Part> MakeLinkPart(HarroDevice& device);
// The side-band enable and wake-up registers.
std::unique_ptr<Part> MakeMiscPart(HarroDevice& device);

// The transmit scheduler: element trees, port ETS, rate-limit profiles
// (sim/models/harro_sched.h).
std::unique_ptr<Part> MakeSchedPart(HarroDevice& device);

// The NVM status registers and the NVM commands over the board's NVM.
std::unique_ptr<Part> MakeNvmPart(HarroDevice& device);
// The SPI flash controller and the flash window (sim/models/harro_flash.h).
std::unique_ptr<Part> MakeSpiPart(HarroDevice& device);
// The EMP reset an NVM update with EMP reset (0x0709) starts: the reset
// status busy, then done.
std::unique_ptr<Part> MakeNvmUpdatePart(HarroDevice& device);
// The FPX package commands (0x0C40-0x0C43), the pipeline tables they
// apply and the package registers (sim/models/harro_fpx.h).
std::unique_ptr<Part> MakeFpxPart(HarroDevice& device);

// Sideband, alternate structure, RSS, counters, context arrays, LAN
// transmit queues, DCB and LLDP.
std::unique_ptr<Part> MakeCommonPart(HarroDevice& device);
// The embedded switch: resource pools, switch configuration, VSIs and the
// switch-rule table (sim/models/harro_switch.h).
std::unique_ptr<Part> MakeSwitchPart(HarroDevice& device);
// Switch recipes and the recipe-to-profile maps (0x0290-0x0293).
std::unique_ptr<Part> MakeRecipePart(HarroDevice& device);
// The PF interrupt block and the register test's registers
// (sim/models/harro_intr.h).
std::unique_ptr<Part> MakeIntrPart(HarroDevice& device);
// Faults of the board's factory image (board.bad_checksum).
std::unique_ptr<Part> MakeBoardPart(HarroDevice& device);

// LAN transmit and receive queues, frame routing and the statistics
// counters (sim/models/harro_txrx.h).
std::unique_ptr<Part> MakeTxrxPart(HarroDevice& device);

}  // namespace sim::harro

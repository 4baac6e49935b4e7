// Machine descriptions: a JSON file that says what the simulated machine
// holds, and the built-in default machine. See docs/machine.md for the format.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/sim_machine.h"

namespace sim {

// Builds the machine a description gives. Everything is checked before the
// machine is handed out: on any error, MachineError with a message
// "<source>: <field path>: <what is wrong>" and no machine.
std::unique_ptr<SimMachine> LoadMachine(std::string_view json_text,
                                        const std::string& source = "machine description");
std::unique_ptr<SimMachine> LoadMachineFile(const std::string& path);

// The built-in machine: the default layout and one test device at
// 0000:00:02.0 (see test_device.h).
std::unique_ptr<SimMachine> BuildDefaultMachine();

}  // namespace sim

// Port I/O as a platform that has it, for the test programs that link
// port_io_standin.cpp: the library's own platform layer has no port I/O, so
// these programs route the ports of a model's I/O BAR to its window.
#pragma once

#include "naltypes.h"
#include "sim/machine.h"

namespace naltest {

// Ports from base on reach window; a null window takes port I/O away.
void RoutePortIo(sim::MmioTarget* window, u32 base);

}  // namespace naltest

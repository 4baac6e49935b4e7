// Feeds arbitrary text to the machine-description loader: it must either
// build a machine or refuse with MachineError, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto machine = sim::LoadMachine(text, "fuzz");
    // Touch what was built: every function's header.
    for (sim::PciFunction* f : machine->PciFunctions()) f->ConfigRead32(0);
  } catch (const sim::MachineError&) {
  }
  return 0;
}

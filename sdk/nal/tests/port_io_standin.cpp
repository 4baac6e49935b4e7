#include "port_io_standin.h"

#include "nalos.h"

namespace {
sim::MmioTarget* g_window = nullptr;
u32 g_base = 0;
}  // namespace

void naltest::RoutePortIo(sim::MmioTarget* window, u32 base) {
  g_window = window;
  g_base = base;
}

BOOLEAN NalIsPortIoAvailable() {
  return g_window != nullptr ? TRUE : FALSE;
}
u32 NalReadPort32(u32 Port) {
  if (g_window == nullptr) return 0;
  return static_cast<u32>(g_window->Read(Port - g_base, 4));
}
BOOLEAN NalWritePort32(u32 Port, u32 Value) {
  if (g_window == nullptr) return FALSE;
  g_window->Write(Port - g_base, 4, Value);
  return TRUE;
}

// PCI Express configuration access: the configuration-space store.
#include <cstring>

#include "nalpciexp.h"

PCI_EXP_CONFIG_STORE_ENTRY PciExpConfigStore[NAL_PCIEXP_CONFIG_STORE_ENTRIES];

void _NalClearPciExpConfigStore() {
  std::memset(PciExpConfigStore, 0, sizeof(PciExpConfigStore));
}

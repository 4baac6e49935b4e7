// PCI Express configuration access: the store that saves and restores
// whole configuration spaces.
#pragma once

#include "naldevice.h"
#include "naltypes.h"

inline constexpr u32 NAL_PCIEXP_CONFIG_DWORDS = 1024;
inline constexpr u32 NAL_PCIEXP_CONFIG_STORE_ENTRIES = 32;

// One saved function: its location, then its configuration space. An entry
// is empty while its first configuration dword is 0.
typedef struct _PCI_EXP_CONFIG_STORE_ENTRY {
  NAL_DEVICE_LOCATION Location;
  u32 ConfigSpace[NAL_PCIEXP_CONFIG_DWORDS];
} PCI_EXP_CONFIG_STORE_ENTRY;

extern PCI_EXP_CONFIG_STORE_ENTRY PciExpConfigStore[NAL_PCIEXP_CONFIG_STORE_ENTRIES];

// Zeroes the whole store (library start).
void _NalClearPciExpConfigStore();

// The Jorva family's hardware code: the hardware record, the MAC-type
// decision, reset requests and the register semaphore that guards the
// resource bits and their owner tags.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

// Registers of the 4 KiB window.
inline constexpr u32 JORVA_REGISTER_WINDOW_SIZE = 0x1000;
inline constexpr u32 JORVA_REG_SEMAPHORE = 0x000;   // a read with bit 0 clear takes it
inline constexpr u32 JORVA_REG_RESOURCES = 0x880;   // one bit per owned resource
inline constexpr u32 JORVA_REG_OWNER_TAGS = 0x884;  // byte n % 4 of 0x884 + 4 * (n / 4)
inline constexpr u32 JORVA_SEMAPHORE_BUSY = 0x1;
inline constexpr u32 JORVA_TAGGED_RESOURCES = 31;  // resources 0 to 30 carry a tag

// Status values of the hardware code.
inline constexpr s32 JORVA_SUCCESS = 0;
inline constexpr s32 JORVA_ERR_DEVICE_NOT_SUPPORTED = -8;
inline constexpr s32 JORVA_ERR_RESET_TYPE = -13;
inline constexpr s32 JORVA_ERR_RESOURCE_OWNED = -14;
inline constexpr s32 JORVA_ERR_SEMAPHORE = -15;

// Family MAC types.
inline constexpr u32 JORVA_MAC_NONE = 0;
inline constexpr u32 JORVA_MAC_JORVA = 1;

// Reset requests.
inline constexpr u32 JORVA_RESET_NONE = 0;
inline constexpr u32 JORVA_RESET_CORE = 1;
inline constexpr u32 JORVA_RESET_GLOBAL = 2;
inline constexpr u32 JORVA_RESET_EMP = 3;

struct jorva_hw {
  u8* hw_addr;                 // mapped register window
  NAL_ADAPTER_HANDLE adapter;  // every register access goes through it
  u32 mac_type;                // JORVA_MAC_*
  u16 device_id;
  u16 vendor_id;
  u16 subsystem_device_id;
  u16 subsystem_vendor_id;
  u8 revision_id;
  u8 owner_tag;   // written into the owner bytes of taken resources
  u8 skip_reset;  // jorva_init_hw issues no initial reset
};

s32 jorva_init_hw(struct jorva_hw* hw, u8 owner_tag);
s32 jorva_set_mac_type(struct jorva_hw* hw);
s32 jorva_reset(struct jorva_hw* hw, u32 reset_type);
s32 jorva_acquire_res(struct jorva_hw* hw, u32 mask);
s32 jorva_release_res(struct jorva_hw* hw, u32 mask);
void jorva_debug_print(struct jorva_hw* hw, u32 category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

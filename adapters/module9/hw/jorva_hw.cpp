// The Jorva family's hardware code.
#include "jorva_hw.h"

#include <cstdarg>

#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr u32 kSemaphoreReads = 2000;
constexpr u32 kSemaphoreReadDelayUs = 5;
constexpr u32 kSemaphoreRecoveryDelayUs = 50;
constexpr u32 kResourceAttempts = 200;
constexpr u32 kResourceAttemptDelayMs = 5;

u32 Read(struct jorva_hw* hw, u32 reg) {
  return NalReadMacRegister32Value(hw->adapter, reg);
}

void Write(struct jorva_hw* hw, u32 reg, u32 value) {
  NalWriteMacRegister32(hw->adapter, reg, value);
}

s32 TakeSemaphore(struct jorva_hw* hw) {
  for (u32 i = 0; i < kSemaphoreReads; i++) {
    if (!(Read(hw, JORVA_REG_SEMAPHORE) & JORVA_SEMAPHORE_BUSY)) return JORVA_SUCCESS;
    NalDelayMicroseconds(kSemaphoreReadDelayUs);
  }
  jorva_debug_print(hw, 0, "Failed to acquire register semaphore\n");
  // Break a semaphore left taken, then try once more.
  Write(hw, JORVA_REG_SEMAPHORE, 0);
  NalDelayMicroseconds(kSemaphoreRecoveryDelayUs);
  if (!(Read(hw, JORVA_REG_SEMAPHORE) & JORVA_SEMAPHORE_BUSY)) return JORVA_SUCCESS;
  return JORVA_ERR_SEMAPHORE;
}

void GiveSemaphore(struct jorva_hw* hw) {
  Write(hw, JORVA_REG_SEMAPHORE, 0);
}

// Writes Tag into the owner byte of every tagged resource in Mask.
void SetOwnerTags(struct jorva_hw* hw, u32 mask, u8 tag) {
  for (u32 n = 0; n < JORVA_TAGGED_RESOURCES; n++) {
    if (!(mask & (1u << n))) continue;
    const u32 reg = JORVA_REG_OWNER_TAGS + 4 * (n / 4);
    const u32 shift = 8 * (n % 4);
    const u32 value = (Read(hw, reg) & ~(0xFFu << shift)) | static_cast<u32>(tag) << shift;
    Write(hw, reg, value);
  }
}

s32 TryAcquire(struct jorva_hw* hw, u32 mask) {
  const s32 status = TakeSemaphore(hw);
  if (status != JORVA_SUCCESS) return status;
  const u32 owned = Read(hw, JORVA_REG_RESOURCES);
  if (owned & mask) {
    GiveSemaphore(hw);
    return JORVA_ERR_RESOURCE_OWNED;
  }
  Write(hw, JORVA_REG_RESOURCES, owned | mask);
  SetOwnerTags(hw, mask, hw->owner_tag);
  GiveSemaphore(hw);
  return JORVA_SUCCESS;
}

}  // namespace

s32 jorva_init_hw(struct jorva_hw* hw, u8 owner_tag) {
  jorva_debug_print(hw, 0, "jorva_init_hw\n");
  hw->owner_tag = owner_tag;
  const s32 status = jorva_set_mac_type(hw);
  if (status != JORVA_SUCCESS) return status;
  return hw->skip_reset ? JORVA_SUCCESS : jorva_reset(hw, JORVA_RESET_NONE);
}

s32 jorva_set_mac_type(struct jorva_hw* hw) {
  if (hw->vendor_id != nalids::kVendorId) return JORVA_ERR_DEVICE_NOT_SUPPORTED;
  s32 status = JORVA_ERR_DEVICE_NOT_SUPPORTED;
  if (hw->device_id == nalids::kJorvaDeviceId) {
    hw->mac_type = JORVA_MAC_JORVA;
    status = JORVA_SUCCESS;
  }
  jorva_debug_print(hw, 0, "%s found mac_type: %d\n", "jorva_set_mac_type", hw->mac_type);
  return status;
}

s32 jorva_reset(struct jorva_hw* hw, u32 reset_type) {
  switch (reset_type) {
    case JORVA_RESET_NONE:
      return JORVA_SUCCESS;
    case JORVA_RESET_CORE:
      jorva_debug_print(hw, 0, "CoreR requested\n");
      break;
    case JORVA_RESET_GLOBAL:
      jorva_debug_print(hw, 0, "GlobalR requested\n");
      break;
    case JORVA_RESET_EMP:
      jorva_debug_print(hw, 0, "EMP Reset requested\n");
      break;
    default:
      jorva_debug_print(hw, 0, "Unknown RESET type requested\n");
      return JORVA_ERR_RESET_TYPE;
  }
  // The request is a read of the semaphore register; no reset is written.
  Read(hw, JORVA_REG_SEMAPHORE);
  return JORVA_SUCCESS;
}

s32 jorva_acquire_res(struct jorva_hw* hw, u32 mask) {
  s32 status = JORVA_SUCCESS;
  for (u32 attempt = 0; attempt < kResourceAttempts; attempt++) {
    status = TryAcquire(hw, mask);
    if (status == JORVA_SUCCESS) return status;
    NalDelayMilliseconds(kResourceAttemptDelayMs);
  }
  jorva_debug_print(hw, 0, "Failed to acquire register semaphore\n");
  return status;
}

s32 jorva_release_res(struct jorva_hw* hw, u32 mask) {
  const s32 status = TakeSemaphore(hw);
  if (status != JORVA_SUCCESS) return status;
  Write(hw, JORVA_REG_RESOURCES, Read(hw, JORVA_REG_RESOURCES) & ~mask);
  SetOwnerTags(hw, mask, 0);
  GiveSemaphore(hw);
  return JORVA_SUCCESS;
}

void jorva_debug_print(struct jorva_hw*, u32, const char* format, ...) {
  char text[500];
  va_list arguments;
  va_start(arguments, format);
  NalPrintStringFormattedVaList(text, sizeof(text), format, arguments);
  va_end(arguments);
  NalDebugPrint(NAL_DEBUG_ADMIN_QUEUE, "%s", text);
}

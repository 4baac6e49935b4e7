// The Harrox hardware code's device work.
#include "harrox_common.h"

#include <cstring>

#include "harrox_controlq.h"
#include "harrox_nvm.h"
#include "harrox_osdep.h"
#include "naldevids.h"

namespace {

// A nonzero result in either of these two bits counts as a reset still in progress.
constexpr u32 kResetStatusBusy = 0x3;
constexpr u32 kResetCtrlLimitMask = 0x3F;
// Added to a 6-bit register field, so the poll limit runs from 10 to 73 and is never zero. At 100
// ms a poll, that allows about 1 to 7.3 seconds.
constexpr u32 kGlobalResetExtraPolls = 10;
constexpr u32 kGlobalResetPollMs = 100;
// 200 polls of 10 ms cap a wait at about 2 seconds, for the done bits as well as for the PF reset.
constexpr u32 kDonePolls = 200;
constexpr u32 kDonePollMs = 10;
constexpr u32 kResourceRetryMs = 10;

// Waits in two stages, each with its own limit: first for the busy bits to clear, then for the
// done bits to appear. Success needs both, because a reset that is no longer busy may still have
// work to finish.
harrox_status WaitForGlobalReset(struct harrox_hw* hw) {
  // The device supplies part of the limit. A field value of 30 gives 40 polls, or about 4 seconds.
  const u32 limit =
      (harrox_rd32(hw, HARROX_RESET_CTRL) & kResetCtrlLimitMask) + kGlobalResetExtraPolls;
  u32 poll = 0;
  for (; poll < limit; poll++) {
    if ((harrox_rd32(hw, HARROX_RESET_STATUS) & kResetStatusBusy) == 0) break;
    harrox_msec_delay(kGlobalResetPollMs);
  }
  // Only a loop that ran out gets here with poll equal to limit; a break on the last pass leaves
  // it one lower and counts as success.
  if (poll >= limit) {
    harrox_debug(hw, 0, "Global reset polling failed to complete.\n");
    return HARROX_ERR_RESET_FAILED;
  }
  u32 uld = 0;
  for (u32 read = 0; read < kDonePolls; read++) {
    uld = harrox_rd32(hw, HARROX_GLNVM_ULD);
    // Compared with the whole mask, so a partly set value keeps the wait going.
    if ((uld & HARROX_GLNVM_ULD_DONE) == HARROX_GLNVM_ULD_DONE) {
      harrox_debug(hw, 0, "Global reset processes done. %d\n", read);
      return HARROX_SUCCESS;
    }
    harrox_msec_delay(kDonePollMs);
  }
  harrox_debug(hw, 0, "Wait for Reset Done timed out. GLNVM_ULD = 0x%x\n", uld);
  return HARROX_ERR_RESET_FAILED;
}

// Returns once the PF is usable again, either through its own reset or by waiting out a wider one
// already under way.
harrox_status PfReset(struct harrox_hw* hw) {
  const bool done =
      (harrox_rd32(hw, HARROX_GLNVM_ULD) & HARROX_GLNVM_ULD_DONE) == HARROX_GLNVM_ULD_DONE;
  if (!done || (harrox_rd32(hw, HARROX_RESET_STATUS) & kResetStatusBusy) != 0) {
    // A global reset is running: it resets the PF too.
    return WaitForGlobalReset(hw);
  }
  // The read-modify-write keeps the register's other bits. Bit 0 is both request and progress
  // flag: the loop below takes its return to 0 as completion.
  harrox_wr32(hw, HARROX_PF_CTRL, harrox_rd32(hw, HARROX_PF_CTRL) | 0x1);
  for (u32 read = 0; read < kDonePolls; read++) {
    if ((harrox_rd32(hw, HARROX_PF_CTRL) & 0x1) == 0) return HARROX_SUCCESS;
    harrox_msec_delay(kDonePollMs);
  }
  harrox_debug(hw, 0, "PF reset polling failed to complete.\n");
  return HARROX_ERR_RESET_FAILED;
}

}  // namespace

// A foreign vendor is refused before mac_type is touched. An unknown device of the right vendor
// still succeeds, with HARROX_MAC_UNKNOWN, so callers that care must look at mac_type.
harrox_status harrox_set_mac_type(struct harrox_hw* hw) {
  if (hw->vendor_id != nalids::kVendorId) return HARROX_ERR_DEVICE_NOT_SUPPORTED;
  hw->mac_type =
      hw->device_id == nalids::harrox::kDeviceId ? HARROX_MAC_HARROX : HARROX_MAC_UNKNOWN;
  harrox_debug(hw, 0, "found mac_type: %d, status: %d\n", hw->mac_type, HARROX_SUCCESS);
  return HARROX_SUCCESS;
}

harrox_status harrox_init_hw(struct harrox_hw* hw) {
  const harrox_status status = harrox_set_mac_type(hw);
  if (status != HARROX_SUCCESS) return status;
  return harrox_init_ctrlq(hw, HARROX_CTL_Q_ADMIN);
}

// A PF reset has its own register and wait. The other kinds only differ in the trigger bit and
// share the write and the global wait at the end; an unknown kind returns before any register is
// written.
harrox_status harrox_request_reset(struct harrox_hw* hw, u32 kind) {
  u32 trigger = 0;
  switch (kind) {
    case HARROX_RESET_PF:
      return PfReset(hw);
    case HARROX_RESET_KIND_CORE:
      harrox_debug(hw, 0, "CoreR requested\n");
      trigger = HARROX_RESET_CORE;
      break;
    case HARROX_RESET_KIND_GLOBAL:
      harrox_debug(hw, 0, "GlobalR requested\n");
      trigger = HARROX_RESET_GLOBAL;
      break;
    case HARROX_RESET_KIND_EMP:
      harrox_debug(hw, 0, "EMP Reset requested\n");
      trigger = HARROX_RESET_EMP;
      break;
    default:
      harrox_debug(hw, 0, "Unknown RESET type requested\n");
      return HARROX_ERR_RESET_TYPE;
  }
  harrox_wr32(hw, HARROX_RESET_TRIGGER, harrox_rd32(hw, HARROX_RESET_TRIGGER) | trigger);
  return WaitForGlobalReset(hw);
}

// ---- Resources ----

harrox_status harrox_aq_req_res(struct harrox_hw* hw, u16 resource, u16 access, u8 sdp,
                                u32* timeout, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_REQ_RES);
  harrox_param_put16(&desc, 0, resource);
  harrox_param_put16(&desc, 2, access);
  harrox_param_put32(&desc, 4, sdp);
  const harrox_status status = harrox_aq_send_cmd(hw, &desc, nullptr, 0, cd);
  // The timeout is written only on success or when the resource is busy. After any other failure
  // the caller's value stays, which is why harrox_acquire_res starts it at 0: such a failure then
  // causes no retry.
  if (status == HARROX_SUCCESS || hw->aq.sq_last_status == HARROX_AQ_RC_EBUSY) {
    *timeout = harrox_param_get32(&desc, 4);
  }
  return status;
}

harrox_status harrox_aq_release_res(struct harrox_hw* hw, u16 resource, u8 sdp,
                                    struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_RELEASE_RES);
  harrox_param_put16(&desc, 0, resource);
  harrox_param_put32(&desc, 4, sdp);
  return harrox_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

harrox_status harrox_acquire_res(struct harrox_hw* hw, u16 resource, u16 access) {
  u32 timeout = 0;
  harrox_status status = harrox_aq_req_res(hw, resource, access, 0, &timeout, nullptr);
  // The queue's last status decides here, whatever the send returned: EEXIST becomes
  // HARROX_ERR_AQ_NO_WORK and skips the retries.
  if (hw->aq.sq_last_status == HARROX_AQ_RC_EEXIST) {
    status = HARROX_ERR_AQ_NO_WORK;
  } else {
    if (status != HARROX_SUCCESS) {
      harrox_debug(hw, 0, "resource %d acquire type %d failed.\n", resource, access);
    }
    // The first answer fixes the waiting budget; later answers update timeout but not remaining,
    // and a later timeout of 0 ends the loop. With 25 ms, remaining goes 15, 5, 0, giving three
    // retries.
    u32 remaining = timeout;
    while (status != HARROX_SUCCESS && timeout != 0 && remaining != 0) {
      harrox_msec_delay(kResourceRetryMs);
      // Clamped at 0 because the unsigned subtraction would wrap for a remainder below 10.
      remaining = remaining > kResourceRetryMs ? remaining - kResourceRetryMs : 0;
      status = harrox_aq_req_res(hw, resource, access, 0, &timeout, nullptr);
      if (hw->aq.sq_last_status == HARROX_AQ_RC_EEXIST) {
        status = HARROX_ERR_AQ_NO_WORK;
        break;
      }
    }
  }
  if (status == HARROX_ERR_AQ_NO_WORK) {
    harrox_debug(hw, 0,
                 access == HARROX_RES_WRITE ? "resource indicates no work to do.\n"
                                            : "Warning: HARROX_ERR_AQ_NO_WORK not expected\n");
  } else if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "resource acquire timed out.\n");
  }
  return status;
}

void harrox_release_res(struct harrox_hw* hw, u16 resource) {
  harrox_status status = harrox_aq_release_res(hw, resource, 0, nullptr);
  // Only a queue timeout is retried, 1 ms apart and at most sq_cmd_timeout times. Any other result
  // ends the loop, and callers are not told the outcome.
  for (u32 retry = 0; status == HARROX_ERR_AQ_TIMEOUT && retry < hw->aq.sq_cmd_timeout; retry++) {
    harrox_msec_delay(1);
    status = harrox_aq_release_res(hw, resource, 0, nullptr);
  }
}

// ---- Firmware commands ----

harrox_status harrox_aq_send_cmd(struct harrox_hw* hw, struct harrox_aq_desc* desc, void* buf,
                                 u16 size, struct harrox_sq_cd* cd) {
  // Commands sent here use hw->aq, the same queue record whose sq_last_status the resource
  // functions read afterwards.
  return harrox_ctrlq_send_command(hw, &hw->aq, desc, buf, size, cd);
}

harrox_status harrox_aq_get_firmware_version(struct harrox_hw* hw, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_GET_VERSION);
  const harrox_status status = harrox_aq_send_cmd(hw, &desc, nullptr, 0, cd);
  // On failure the version fields in hw keep their earlier values.
  if (status != HARROX_SUCCESS) return status;
  const u8* p = harrox_desc_params(&desc);
  hw->fw_build = harrox_param_get32(&desc, 4);
  hw->fw_maj_ver = p[9];
  hw->fw_min_ver = p[10];
  hw->api_branch = p[12];
  hw->api_maj_ver = p[13];
  hw->api_min_ver = p[14];
  hw->api_patch = p[15];
  return HARROX_SUCCESS;
}

harrox_status harrox_aq_send_driver_version(struct harrox_hw* hw,
                                            const struct harrox_driver_version* dv,
                                            struct harrox_sq_cd* cd) {
  if (dv == nullptr) return HARROX_ERR_PARAM;
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_DRIVER_VERSION);
  desc.flags |= HARROX_AQ_FLAG_RD;
  u8* p = harrox_desc_params(&desc);
  p[0] = dv->major;
  p[1] = dv->minor;
  p[2] = dv->build;
  p[3] = dv->subbuild;
  // Counts up to a zero, a value of 0x80 or more, or the end of the array, so the string needs no
  // terminator.
  u16 length = 0;
  while (length < sizeof(dv->driver_string) && dv->driver_string[length] != 0 &&
         dv->driver_string[length] < 0x80) {
    length++;
  }
  // The send takes a non-const buffer while dv is const, hence the local copy. Only length bytes
  // are filled and sent, without a terminator.
  u8 text[sizeof(dv->driver_string)];
  std::memcpy(text, dv->driver_string, length);
  return harrox_aq_send_cmd(hw, &desc, length != 0 ? text : nullptr, length, cd);
}

harrox_status harrox_aq_q_shutdown(struct harrox_hw* hw, bool unloading) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_Q_SHUTDOWN);
  if (unloading) harrox_param_put32(&desc, 0, 1);
  return harrox_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

// ---- PBA ----

harrox_status harrox_pba_text(struct harrox_hw* hw, harrox_word_reader read, void* context,
                              char* buffer, u32 size) {
  if (buffer == nullptr) return HARROX_ERR_PARAM;
  u16 flags = 0;
  harrox_status status = read(context, HARROX_SR_PBA_FLAGS, &flags);
  if (status != HARROX_SUCCESS || flags != HARROX_PBA_FLAG_VALID) {
    harrox_debug(hw, 0, "Failed to read PBA flags or flag is invalid.\n");
    // A flag word that reads but is not valid is a failure too: the buffer
    // holds no part number.
    return status != HARROX_SUCCESS ? status : HARROX_ERR_PARAM;
  }
  u16 pointer = 0;
  status = read(context, HARROX_SR_PBA_BLOCK_PTR, &pointer);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read PBA Block pointer.\n");
    return status;
  }
  u16 length = 0;
  status = read(context, pointer, &length);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read PBA Block size.\n");
    return status;
  }
  // The length counts itself: 0 is no block at all.
  if (length == 0) {
    harrox_debug(hw, 0, "Failed to read PBA Block size.\n");
    return HARROX_ERR_PARAM;
  }
  // Zero was refused above, so this cannot wrap. A length of 6 means 5 words, 10 characters and a
  // buffer of at least 11 bytes; a length of 1 gives an empty string.
  const u32 words = length - 1u;
  if (size < words * 2 + 1) {
    harrox_debug(hw, 0, "Buffer to small for PBA data.\n");
    return HARROX_ERR_PARAM;
  }
  u32 out = 0;
  for (u32 i = 1; i <= words; i++) {
    u16 word = 0;
    status = read(context, static_cast<u16>(pointer + i), &word);
    if (status != HARROX_SUCCESS) {
      harrox_debug(hw, 0, "Failed to read PBA Block word %d.\n", i);
      // Characters already stored stay in the buffer without a terminator, so its contents count
      // only on HARROX_SUCCESS.
      return status;
    }
    // The high byte comes first: 0x4B31 becomes "K1".
    buffer[out++] = static_cast<char>(word >> 8);
    buffer[out++] = static_cast<char>(word & 0xFF);
  }
  buffer[out] = '\0';
  return HARROX_SUCCESS;
}

namespace {
// Fits the shadow-RAM read to the reader signature; context must be the harrox_hw pointer.
harrox_status ReadShadowRamWord(void* context, u16 offset, u16* value) {
  return harrox_read_sr_word(static_cast<struct harrox_hw*>(context), offset, value);
}
}  // namespace

// Passes hw twice: once for debug output, once as the reader's context.
harrox_status harrox_read_pba_string(struct harrox_hw* hw, char* buffer, u32 size) {
  return harrox_pba_text(hw, ReadShadowRamWord, hw, buffer, size);
}

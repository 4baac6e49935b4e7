// AmbriAD and AmbriAE: the installer over the AmbriY code, the NVM
// parameters and hardware init; the NVM shared with the firmware (shadow RAM and
// flash update, or the one-time-programmable iNVM of flashless parts), the
// hardware semaphore and the resource bits of SW_FW_SYNC, the LED default,
// the configuration-done wait and the PLL workaround of flashless parts;
// and the AmbriAF twins of these routines with its software flash update,
// copper set-up, LPLU and EEE settings.
#include "ambr_models.h"
#include "ambr_phy.h"

namespace {

// Both semaphore stages pause this long after an unsuccessful look: the wait for SMBI to clear and
// the claim of SWESMBI.
constexpr u32 kSemaphorePollUs = 50;
// 200 tries with 5 ms between them make about one second of sleeping, and the semaphore wait
// inside each try comes on top.
constexpr u32 kSwfwSyncTries = 200;
constexpr u32 kSwfwSyncRetryMs = 5;
// Releasing a resource retries the hardware semaphore this often; each try
// already waits up to 2 (word_size + 1) times 50 us.
constexpr u32 kSwfwReleaseTries = 10;
// 100000 polls of 5 us give each shadow RAM word up to about half a second; the count starts again
// for every word.
constexpr u32 kSrwrPolls = 100000;
constexpr u32 kSrwrPollUs = 5;
// 20000 polls of 5 us are about 100 ms. HardwareFlashUpdate waits before and after its request, so
// it can take twice that.
constexpr u32 kFlashUpdatePolls = 20000;
constexpr u32 kFlashUpdatePollUs = 5;
// The checksum update sums words 0 to 0x3E, one fewer than this count, because the last word of
// the area balances the sum.
constexpr u32 kChecksumWords = 0x40;
// PMCSR is the PCI power management control and status word; its low two bits select the power
// state, and 3 is D3hot.
constexpr u16 kPciPmcsr = 0x44;
constexpr u16 kPciPmcsrD3 = 0x0003;
// Register 22 selects the PHY page. The PLL state is register 14 of page 0xFC, and a low byte of
// 0xFF there means the PLL is not configured yet.
constexpr u32 kPhyPageSelect = 22;
constexpr u32 kPhyPllState = 14;
constexpr u16 kPhyPllPage = 0xFC;
constexpr u16 kPllUnconfigured = 0xFF;
constexpr u32 kCtrlExtPllBits = 0x00140000;
// Stands in for iNVM word 0x0A when the iNVM has no record of it. With the workaround bit it
// becomes 0x202F | 0x0010 = 0x203F.
constexpr u16 kInvmDefaultAutoload = 0x202F;
constexpr u16 kInvmPllWorkaroundBit = 0x0010;
constexpr u32 kInvmAutoloadCommand = 0xA0;
constexpr u32 kPllTries = 5;

u32 VersionFieldOne(u32 dword) {
  return (dword & AMBR_INVM_VERSION_FIELD_1) >> 3;
}
u32 VersionFieldTwo(u32 dword) {
  return (dword & AMBR_INVM_VERSION_FIELD_2) >> 13;
}
u32 ImageTypeField(u32 dword) {
  return (dword & AMBR_INVM_IMAGE_TYPE_FIELD) >> 23;
}

// Waits for SMBI to clear: true when it did.
bool WaitSmbiClear(struct ambr_hw* hw, u32 tries) {
  // With zero tries the register is not read and the answer is false, so callers pass at least
  // one.
  for (u32 i = 0; i < tries; i++) {
    if (!(ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SMBI)) return true;
    NalDelayMicroseconds(kSemaphorePollUs);
  }
  return false;
}

// The twins of AmbriAD and AmbriAF share these bodies; each prints its own
// entry line, and messages carry the name of the routine called.
bool FlashPresent(struct ambr_hw* hw) {
  return (ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_FLASH_DETECTED_AMBRIAD) != 0;
}

// Says nothing on a timeout; the caller logs it, since only the caller knows which of its two
// waits ran out.
s32 FlashUpdateDone(struct ambr_hw* hw) {
  for (u32 i = 0; i < kFlashUpdatePolls; i++) {
    if (ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_FLASH_UPDATE_DONE_AMBRIAD) return AMBR_SUCCESS;
    NalDelayMicroseconds(kFlashUpdatePollUs);
  }
  return AMBR_ERR_NVM;
}

// The caller must hold the NVM already, because nothing is acquired here. The data reaches only
// the shadow RAM; a separate flash update makes it permanent.
s32 WriteShadowRam(struct ambr_hw* hw, u16 offset, u16 words, u16* data, const char* name) {
  // The whole range is checked before the first write, so a refused request changes nothing.
  if (ambr_nvm_out_of_bounds(hw, offset, words)) {
    NAL_DEBUGOUT_AS(name, "%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  for (u32 i = 0; i < words; i++) {
    // One register write carries the word address, the data and the start bit together. For offset
    // 0x10 the third word (i = 2) goes out with address 0x12.
    ambr_write_reg(hw, AMBR_SHADOW_RAM_WRITE,
                   (offset + i) << AMBR_NVM_RW_ADDR_SHIFT |
                       static_cast<u32>(data[i]) << AMBR_NVM_RW_REG_DATA_SHIFT |
                       AMBR_NVM_RW_REG_START);
    bool done = false;
    for (u32 k = 0; k < kSrwrPolls; k++) {
      if (ambr_read_reg(hw, AMBR_SHADOW_RAM_WRITE) & AMBR_NVM_RW_REG_DONE) {
        done = true;
        break;
      }
      NalDelayMicroseconds(kSrwrPollUs);
    }
    // A word that times out ends the request, and the words before it stay written in the shadow
    // RAM.
    if (!done) {
      NAL_DEBUGOUT_AS(name, "%s: Shadow RAM write EEWR timed out\n");
      return AMBR_ERR_NVM;
    }
  }
  return AMBR_SUCCESS;
}

// The NVM is held here: the shadow RAM is read directly.
s32 ValidateChecksum(struct ambr_hw* hw) {
  if (hw->nvm.ops.acquire(hw) != AMBR_SUCCESS) return AMBR_NVM_NOT_ACQUIRED;
  // The installed reader acquires the NVM for itself. Called with the NVM held, it would find this
  // driver's own resource bit set in SW_FW_SYNC and wait until it timed out, so the reader that
  // takes no lock replaces it for the duration of the check.
  s32 (*const read)(struct ambr_hw*, u16, u16, u16*) = hw->nvm.ops.read;
  hw->nvm.ops.read = ambr_read_nvm_eerd;
  const s32 status = ambr_validate_nvm_checksum_generic(hw);
  // Put back on success and failure alike, and before the release, so that later callers get the
  // locking reader again.
  hw->nvm.ops.read = read;
  hw->nvm.ops.release(hw);
  return status;
}

// Walks the iNVM records from dword 0 and takes the first word record with the wanted address.
// When there is none, *data is left as it was, and callers use that to apply their own defaults.
s32 InvmWord(struct ambr_hw* hw, u8 address, u16* data, const char* name) {
  for (u32 i = 0; i < AMBR_INVM_SIZE; i++) {
    const u32 dword = ambr_read_reg(hw, AMBR_INVM_DATA(i));
    const u32 type = dword & AMBR_INVM_RECORD_TYPE_MASK;
    // An empty record marks the end of the used area, so the dwords after it are not searched.
    if (type == AMBR_INVM_RECORD_NONE) break;
    if (type == AMBR_INVM_RECORD_ONE_MORE) {
      // Skips the payload only; the loop's own increment steps over the record's header. Without
      // the skip, payload dwords would be parsed as records.
      i += AMBR_INVM_RECORD_ONE_MORE_DWORDS;
      continue;
    }
    if (type == AMBR_INVM_RECORD_EIGHT_MORE) {
      i += AMBR_INVM_RECORD_EIGHT_MORE_DWORDS;
      continue;
    }
    if (type == AMBR_INVM_RECORD_WORD && AMBR_INVM_RECORD_ADDRESS(dword) == address) {
      *data = AMBR_INVM_RECORD_VALUE(dword);
      NAL_DEBUGOUT_AS(name, "%s: Read INVM Word 0x%02x = %x", address, *data);
      return AMBR_SUCCESS;
    }
  }
  NAL_DEBUGOUT_AS(name, "%s: Requested word 0x%02x not found in OTP\n", address);
  return AMBR_ERR_INVM_VALUE_NOT_FOUND;
}

s32 LedDefault(struct ambr_hw* hw, u16* data) {
  // A failed read is turned into the blank value 0xFFFF, so it takes the same path as an
  // unprogrammed word and ends in the default for the media type. The caller therefore always gets
  // a usable setting and success.
  if (hw->nvm.ops.read(hw, AMBR_NVM_ID_LED_SETTINGS, 1, data) != AMBR_SUCCESS) *data = 0xFFFF;
  if (*data == 0x0000 || *data == 0xFFFF) {
    *data = hw->phy.media_type == ambr_media_type_internal_serdes ? 0x0118 : 0x0819;
  }
  return AMBR_SUCCESS;
}

// Polls for up to about 100 ms. A timeout is logged but still returns success, so the caller
// carries on with its set-up.
s32 CfgDone(struct ambr_hw* hw, const char* name) {
  for (u32 i = 0; i < 100; i++) {
    if (ambr_read_reg(hw, AMBR_MNG_CFG_STATUS) & AMBR_MNG_CFG_STATUS_DONE) return AMBR_SUCCESS;
    NalDelayMilliseconds(1);
  }
  NAL_DEBUGOUT_AS(name, "%s: MNG configuration cycle has not completed.\n");
  return AMBR_SUCCESS;
}

// The shadow RAM into the flash by the hardware: wait for a running update,
// start one and wait for it (with the model's wait routine).
s32 HardwareFlashUpdate(struct ambr_hw* hw, s32 (*wait_done)(struct ambr_hw*), const char* name) {
  // A request is made only once the done bit shows that no earlier update is running; if it never
  // shows, EECD is not written.
  s32 status = wait_done(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Flash update time out\n");
    return status;
  }
  // The other EECD bits are written back as read, since the register also carries state such as
  // the flash detection.
  ambr_write_reg(hw, AMBR_EECD, ambr_read_reg(hw, AMBR_EECD) | AMBR_EECD_FLASH_UPDATE_AMBRIAD);
  status = wait_done(hw);
  if (status == AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Flash update complete\n");
  } else {
    NAL_DEBUGOUT_AS(name, "%s: Flash update time out\n");
  }
  return status;
}

// The chunked shadow RAM access: the NVM is held for one chunk at a time.
s32 ChunkedAccess(struct ambr_hw* hw, u16 offset, u16 words, u16* data,
                  s32 (*access)(struct ambr_hw*, u16, u16, u16*)) {
  // The access routine must not acquire the NVM itself. A request for zero words returns success
  // without touching the semaphore.
  s32 status = AMBR_SUCCESS;
  for (u32 done = 0; done < words && status == AMBR_SUCCESS;) {
    // The last chunk takes what remains: with a chunk size of C, a request for 2C + 1 words is
    // split into C, C and 1.
    const u16 count = static_cast<u16>(
        words - done > AMBR_SHADOW_RAM_CHUNK_WORDS ? AMBR_SHADOW_RAM_CHUNK_WORDS : words - done);
    // Chunks finished before a failed acquire are not undone, so after an error the caller's
    // buffer or the shadow RAM may be partly updated.
    if (hw->nvm.ops.acquire(hw) != AMBR_SUCCESS) return AMBR_NVM_NOT_ACQUIRED;
    status = access(hw, static_cast<u16>(offset + done), count, data + done);
    // Released before the loop condition looks at the status, so a failed access does not leave
    // the NVM held. Between chunks firmware can take its turn.
    hw->nvm.ops.release(hw);
    done += count;
  }
  return status;
}

}  // namespace

// ---- Installers, NVM parameters and hardware init ----

namespace {

// The NVM routines of a model: with flash the shadow RAM, without it the
// iNVM.
struct NvmRoutines {
  // The tables below fill these members by position. Several share one signature (read_flash,
  // write_flash and read_invm, for example), so swapped entries would compile without complaint;
  // keep the order of both in step.
  s32 (*acquire)(struct ambr_hw*);
  void (*release)(struct ambr_hw*);
  s32 (*valid_led_default)(struct ambr_hw*, u16*);
  bool (*flash_present)(struct ambr_hw*);
  s32 (*read_flash)(struct ambr_hw*, u16, u16, u16*);
  s32 (*write_flash)(struct ambr_hw*, u16, u16, u16*);
  s32 (*validate_flash)(struct ambr_hw*);
  s32 (*update_flash)(struct ambr_hw*);
  s32 (*read_invm)(struct ambr_hw*, u16, u16, u16*);
};

s32 InitNvmParams(struct ambr_hw* hw, const NvmRoutines& r) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  // Runs first so that the assignments below have the last word. Its status is returned only at
  // the end, so the model's routines are installed even when it reports an error.
  const s32 status = ambr_init_nvm_params_AmbriY(hw);
  nvm->ops.acquire = r.acquire;
  nvm->ops.release = r.release;
  nvm->ops.valid_led_default = r.valid_led_default;
  // The kind of NVM is settled here once; later code goes through the installed pointers and does
  // not ask again.
  if (r.flash_present(hw)) {
    nvm->type = ambr_nvm_flash_hw;
    nvm->ops.read = r.read_flash;
    nvm->ops.write = r.write_flash;
    nvm->ops.validate = r.validate_flash;
    nvm->ops.update = r.update_flash;
  } else {
    nvm->type = ambr_nvm_invm;
    nvm->ops.read = r.read_invm;
    // Flashless parts get null routines for write, validate and update, so callers can use the
    // same pointers for both kinds of part.
    nvm->ops.write = ambr_null_write_nvm;
    nvm->ops.validate = ambr_null_ops_generic;
    nvm->ops.update = ambr_null_ops_generic;
  }
  return status;
}

// Flashless parts first get their PHY's PLL configured.
s32 InitHw(struct ambr_hw* hw, bool (*flash_present)(struct ambr_hw*),
           s32 (*pll_workaround)(struct ambr_hw*), s32 (*get_cfg_done)(struct ambr_hw*)) {
  // The comparison relies on the order of the MAC type values: AmbriAD and every type placed after
  // it take the PLL workaround when they have no flash.
  if (hw->mac.type >= ambr_AmbriAD && !flash_present(hw)) {
    // A PLL that stays unconfigured ends the init here, before the common hardware init is
    // started.
    const s32 status = pll_workaround(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  // Installed before the common init runs, so whatever that does through this pointer already uses
  // the model's own wait.
  hw->phy.ops.get_cfg_done = get_cfg_done;
  return ambr_init_hw_AmbriY(hw);
}

}  // namespace

void ambr_init_function_pointers_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The AmbriY installer goes first because the line after it replaces one of the pointers. The
  // remaining NVM routines are chosen later, when init_params runs and the flash can be looked
  // for.
  ambr_init_function_pointers_AmbriY(hw);
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriAD;
}

s32 ambr_init_nvm_params_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  static constexpr NvmRoutines kRoutines = {
      ambr_acquire_nvm_AmbriAD,
      ambr_release_nvm_AmbriAD,
      ambr_valid_led_default_AmbriAD,
      ambr_get_flash_presence_AmbriAD,
      ambr_read_nvm_srrd_AmbriAD,
      ambr_write_nvm_srwr_AmbriAD,
      ambr_validate_nvm_checksum_AmbriAD,
      ambr_update_nvm_checksum_AmbriAD,
      ambr_read_invm_AmbriAD,
  };
  return InitNvmParams(hw, kRoutines);
}

s32 ambr_init_hw_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return InitHw(hw, ambr_get_flash_presence_AmbriAD, ambr_pll_workaround_AmbriAD,
                ambr_get_cfg_done_AmbriAD);
}

void ambr_init_function_pointers_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_init_function_pointers_AmbriY(hw);
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriAF;
}

s32 ambr_init_nvm_params_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  static constexpr NvmRoutines kRoutines = {
      ambr_acquire_nvm_AmbriAF,
      ambr_release_nvm_AmbriAF,
      ambr_valid_led_default_AmbriAF,
      ambr_get_flash_presence_AmbriAF,
      ambr_read_nvm_srrd_AmbriAF,
      ambr_write_nvm_srwr_AmbriAF,
      ambr_validate_nvm_checksum_AmbriAF,
      ambr_update_nvm_checksum_AmbriAF,
      ambr_read_invm_AmbriAF,
  };
  return InitNvmParams(hw, kRoutines);
}

s32 ambr_init_hw_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return InitHw(hw, ambr_get_flash_presence_AmbriAF, ambr_pll_workaround_AmbriAF,
                ambr_get_cfg_done_AmbriAF);
}

// ---- Flash presence and semaphores ----

bool ambr_get_flash_presence_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return FlashPresent(hw);
}

namespace {

// The hardware semaphore of AmbriAD and AmbriAF (whose stuck-bit message
// takes two lines).
s32 GetHwSemaphore(struct ambr_hw* hw, bool two_line_message, const char* name) {
  // The limit grows with the NVM size, so word_size should be set beforehand. With 2048 words one
  // stage waits up to 2049 times 50 us, about 102 ms; with word_size still 0 there is a single
  // try.
  const u32 tries = hw->nvm.word_size + 1u;

  // Two stages: first SMBI must be seen clear, then SWESMBI must be set and stay set. Only after
  // both does the caller own the semaphore.
  if (!WaitSmbiClear(hw, tries)) {
    bool clear = false;
    if (hw->dev_spec.AmbriY.clear_semaphore_once) {
      // One forced release of a semaphore left stuck, in the record's life.
      hw->dev_spec.AmbriY.clear_semaphore_once = false;
      ambr_put_hw_semaphore_generic(hw);
      clear = WaitSmbiClear(hw, tries);
    }
    if (!clear) {
      if (two_line_message) {
        NAL_DEBUGOUT_AS(name, "%s: Driver can't access device -\n");
        NAL_DEBUGOUT_AS(name, "%s: SMBI bit is set.\n");
      } else {
        NAL_DEBUGOUT_AS(name, "%s: Driver can't access device - SMBI bit is set.\n");
      }
      return AMBR_ERR_NVM;
    }
  }

  // Writing SWESMBI is merely a request. The bit reads back as set only when it was granted, hence
  // the second read.
  for (u32 i = 0; i < tries; i++) {
    ambr_write_reg(hw, AMBR_SW_SEMAPHORE, ambr_read_reg(hw, AMBR_SW_SEMAPHORE) | AMBR_SWSM_SWESMBI);
    if (ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI) return AMBR_SUCCESS;
    NalDelayMicroseconds(kSemaphorePollUs);
  }
  // Given back before failing, so a caller that gets an error has nothing to release.
  ambr_put_hw_semaphore_generic(hw);
  NAL_DEBUGOUT_AS(name, "%s: Driver can't access the NVM\n");
  return AMBR_ERR_NVM;
}

// The semaphore guards only the change of SW_FW_SYNC; ownership of the resource is the bit left
// set there. The claim does not nest: a second acquire of the same mask sees the driver's own bit
// as taken and times out.
s32 AcquireSwfwSync(struct ambr_hw* hw, u16 mask, s32 (*get_semaphore)(struct ambr_hw*),
                    const char* name) {
  const u32 swmask = mask;
  // Firmware's bits sit 16 above the software ones. For mask 0x0001 the test covers 0x00010001 and
  // only 0x00000001 is set. The widening comes before the shift so that bit 15 does not move into
  // the sign bit of an int.
  const u32 fwmask = static_cast<u32>(mask) << 16;
  for (u32 i = 0; i < kSwfwSyncTries; i++) {
    // A semaphore that cannot be had ends the attempt at once; only a busy resource is retried.
    if (get_semaphore(hw) != AMBR_SUCCESS) return AMBR_ERR_SWFW_SYNC;
    const u32 swfw_sync = ambr_read_reg(hw, AMBR_SW_FW_SYNC);
    if (!(swfw_sync & (swmask | fwmask))) {
      ambr_write_reg(hw, AMBR_SW_FW_SYNC, swfw_sync | swmask);
      // The semaphore goes back as soon as the bit is set, so other resources can be claimed while
      // this one is in use.
      ambr_put_hw_semaphore_generic(hw);
      return AMBR_SUCCESS;
    }
    // Firmware or another driver holds it: give the semaphore back and wait.
    ambr_put_hw_semaphore_generic(hw);
    NalDelayMilliseconds(kSwfwSyncRetryMs);
  }
  NAL_DEBUGOUT_AS(name, "%s: Driver can't access resource, SW_FW_SYNC timeout.\n");
  return AMBR_ERR_SWFW_SYNC;
}

void ReleaseSwfwSync(struct ambr_hw* hw, u16 mask, s32 (*get_semaphore)(struct ambr_hw*),
                     const char* name) {
  for (u32 i = 0; i < kSwfwReleaseTries; i++) {
    if (get_semaphore(hw) == AMBR_SUCCESS) {
      // Only this driver's bits are cleared; the upper half, which belongs to firmware, is written
      // back as read. The semaphore keeps firmware from changing it between the read and the
      // write.
      ambr_write_reg(hw, AMBR_SW_FW_SYNC, ambr_read_reg(hw, AMBR_SW_FW_SYNC) & ~u32{mask});
      ambr_put_hw_semaphore_generic(hw);
      return;
    }
  }
  // Changing SW_FW_SYNC without the semaphore could undo a firmware change.
  NAL_DEBUGOUT_AS(name, "%s: Driver can't release resource, hardware semaphore not granted.\n");
}

}  // namespace

s32 ambr_get_hw_semaphore_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return GetHwSemaphore(hw, false, __func__);
}

// Each success needs one release with the same mask, since the resource bit outlives this call.
s32 ambr_acquire_swfw_sync_AmbriAD(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  return AcquireSwfwSync(hw, mask, ambr_get_hw_semaphore_AmbriAD, __func__);
}

void ambr_release_swfw_sync_AmbriAD(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  ReleaseSwfwSync(hw, mask, ambr_get_hw_semaphore_AmbriAD, __func__);
}

s32 ambr_acquire_nvm_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ambr_acquire_swfw_sync_AmbriAD(hw, AMBR_SWFW_NVM_MASK);
}

void ambr_release_nvm_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_swfw_sync_AmbriAD(hw, AMBR_SWFW_NVM_MASK);
}

// ---- Shadow RAM and flash update ----

s32 ambr_write_nvm_srwr(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  // Takes no lock. ChunkedAccess calls it with the NVM held for one chunk, and UpdateChecksum with
  // it held for the whole sum.
  return WriteShadowRam(hw, offset, words, data, __func__);
}

// Acquires the NVM by itself for each chunk, so it must not be called by code that holds the NVM;
// such code reads with ambr_read_nvm_eerd directly.
s32 ambr_read_nvm_srrd_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return ChunkedAccess(hw, offset, words, data, ambr_read_nvm_eerd);
}

s32 ambr_write_nvm_srwr_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  // The bounds are checked for each chunk, not for the request as a whole, so leading chunks may
  // be written before a later one is refused.
  return ChunkedAccess(hw, offset, words, data, ambr_write_nvm_srwr);
}

s32 ambr_pool_flash_update_done_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return FlashUpdateDone(hw);
}

s32 ambr_update_flash_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return HardwareFlashUpdate(hw, ambr_pool_flash_update_done_AmbriAD, __func__);
}

// ---- Checksum ----

s32 ambr_validate_nvm_checksum_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ValidateChecksum(hw);
}

namespace {

// The checksum update of AmbriAD and AmbriAF: the shadow RAM writer and the
// flash update are the model's, AmbriAF splits its read-error message.
s32 UpdateChecksum(struct ambr_hw* hw, s32 (*write)(struct ambr_hw*, u16, u16, u16*),
                   s32 (*update_flash)(struct ambr_hw*), bool two_line_message, const char* name) {
  u16 word = 0;
  // A trial read before the lock is taken: an NVM that cannot be read fails here without any wait
  // for the semaphore.
  s32 status = ambr_read_nvm_eerd(hw, 0, 1, &word);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: EEPROM read failed\n");
    return status;
  }
  if (hw->nvm.ops.acquire(hw) != AMBR_SUCCESS) return AMBR_NVM_NOT_ACQUIRED;

  u16 checksum = 0;
  // The NVM stays held over the whole sum and the checksum write, so no other holder can change a
  // word that has already been added.
  for (u16 i = 0; i < kChecksumWords - 1; i++) {
    status = ambr_read_nvm_eerd(hw, i, 1, &word);
    if (status != AMBR_SUCCESS) {
      hw->nvm.ops.release(hw);
      if (two_line_message) {
        NAL_DEBUGOUT_AS(name, "%s: NVM Read Error while updating\n");
        NAL_DEBUGOUT_AS(name, "%s: checksum.\n");
      } else {
        NAL_DEBUGOUT_AS(name, "%s: NVM Read Error while updating checksum.\n");
      }
      return status;
    }
    checksum = static_cast<u16>(checksum + word);
  }
  // Chosen so that all the words plus this one add up to AMBR_NVM_SUM modulo 65536. If the words
  // sum to 0x1234, AMBR_NVM_SUM - 0x1234 is stored; the cast handles a sum larger than the
  // constant.
  checksum = static_cast<u16>(AMBR_NVM_SUM - checksum);
  // Uses the writer without a lock, since the chunked one would wait for the NVM held here.
  status = write(hw, AMBR_NVM_CHECKSUM_REG, 1, &checksum);
  if (status != AMBR_SUCCESS) {
    hw->nvm.ops.release(hw);
    NAL_DEBUGOUT_AS(name, "%s: NVM Write Error while updating checksum.\n");
    return status;
  }
  hw->nvm.ops.release(hw);
  // The result is that of the flash update. On an error here the shadow RAM already has the new
  // checksum.
  return update_flash(hw);
}

}  // namespace

s32 ambr_update_nvm_checksum_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return UpdateChecksum(hw, ambr_write_nvm_srwr, ambr_update_flash_AmbriAD, false, __func__);
}

// ---- iNVM ----

s32 ambr_read_invm_word_AmbriAD(struct ambr_hw* hw, u8 address, u16* data) {
  NAL_DEBUGFUNC();
  return InvmWord(hw, address, data, __func__);
}

namespace {

using InvmWordReader = s32 (*)(struct ambr_hw*, u8, u16*);

// One word of the flashless NVM map; only the MAC address words can fail.
s32 InvmMappedWord(struct ambr_hw* hw, u32 word, u16* out, InvmWordReader read_word,
                   const char* name) {
  // A word without a default keeps 0xFFFF when it has no record.
  auto record_or = [&](u16 fallback) {
    // The reader leaves *out alone when it finds no record, so the fallback has to be stored here.
    if (read_word(hw, static_cast<u8>(word), out) != AMBR_SUCCESS) {
      *out = fallback;
    }
  };
  switch (word) {
    case 0x00:
    case 0x01:
    case 0x02: {
      // A station address has no sensible default, so a missing record is reported to the caller.
      const s32 status = read_word(hw, static_cast<u8>(word), out);
      if (status != AMBR_SUCCESS) {
        NAL_DEBUGOUT_AS(name, "%s: MAC Addr not found in iNVM\n");
        return status;
      }
      break;
    }
    case 0x04:
      record_or(0xFFFF);
      break;
    // The four identity words come from the IDs already in the hardware record; the iNVM is not
    // searched for them.
    case 0x0B:
      *out = hw->subsystem_device_id;
      break;
    case 0x0C:
      *out = hw->subsystem_vendor_id;
      break;
    case 0x0D:
      *out = hw->device_id;
      break;
    case 0x0E:
      *out = hw->vendor_id;
      break;
    case 0x0F:
      record_or(0x7243);
      break;
    case 0x13:
      record_or(0x00C1);
      break;
    case 0x1C:
      record_or(0x0184);
      break;
    case 0x1F:
      record_or(0x200C);
      break;
    // An unmapped word reads as blank flash would, 0xFFFF, and counts as success.
    default:
      NAL_DEBUGOUT_AS(name, "%s: NVM word 0x%02x is not mapped.\n", word);
      *out = 0xFFFF;
      break;
  }
  return AMBR_SUCCESS;
}

}  // namespace

s32 ambr_read_invm_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  // Each word of the range is mapped separately. Offset 0x0B with four words gives the subsystem
  // device, subsystem vendor, device and vendor IDs. On a missing address word the words before it
  // are already filled in.
  for (u32 i = 0; i < words; i++) {
    const s32 status =
        InvmMappedWord(hw, offset + i, &data[i], ambr_read_invm_word_AmbriAD, __func__);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

namespace {

s32 InvmVersion(struct ambr_hw* hw, struct ambr_nvm_version* version) {
  u32 d[AMBR_INVM_SIZE];
  // All dwords are read once up front, and both searches below work on this copy.
  for (u32 i = 0; i < AMBR_INVM_SIZE; i++) d[i] = ambr_read_reg(hw, AMBR_INVM_DATA(i));

  // The version fields are searched from dword 61 down.
  s32 status = AMBR_ERR_INVM_VALUE_NOT_FOUND;
  // Versions are taken as filled in from dword 61 downwards, field one before field two, and the
  // last one filled counts. An empty field one in a dword therefore points back to field two of
  // the dword above it. Example: dword 61 has both fields set and dword 60 is zero; i = 1 matches
  // no case, and i = 2 takes field two of dword 61.
  for (u32 i = 1; i < AMBR_INVM_SIZE - 2; i++) {
    const u32 record = d[AMBR_INVM_SIZE - 2 - i];
    const u32 next = d[AMBR_INVM_SIZE - 1 - i];
    // Non-zero low bits mark a dword that holds no version entry, so below the first position it
    // ends the list just as an empty one does.
    const bool other_kind = (record & 0x3) != 0;
    u32 value = 0;
    // Nothing in the very first field means that no version was ever stored; this is reported as
    // 0.0 with success.
    if (i == 1 && VersionFieldOne(record) == 0) {
      value = 0;
    } else if (i == 1 && VersionFieldTwo(record) == 0) {
      value = VersionFieldOne(record);
    } else if ((VersionFieldOne(record) == 0 && !other_kind) || (other_kind && i > 1)) {
      value = VersionFieldTwo(next);
    } else if (VersionFieldTwo(record) == 0 && !other_kind) {
      value = VersionFieldOne(record);
    } else {
      continue;
    }
    // The low four bits are the minor number and the six above them the major: 0x123 gives major
    // 0x12 and minor 3.
    version->invm_major = static_cast<u8>((value & 0x3F0) >> 4);
    version->invm_minor = static_cast<u8>(value & 0xF);
    status = AMBR_SUCCESS;
    break;
  }

  // The same search for the image type, with one field per dword: the first empty or foreign dword
  // going down sends it back to the dword above.
  for (u32 i = 1; i < AMBR_INVM_SIZE - 2; i++) {
    const u32 record = d[AMBR_INVM_SIZE - 2 - i];
    const u32 next = d[AMBR_INVM_SIZE - 1 - i];
    const bool other_kind = (record & 0x3) != 0;
    if (i == 1 && ImageTypeField(record) == 0) {
      version->invm_image_type = 0;
    } else if ((!other_kind && ImageTypeField(record) == 0) || (other_kind && i > 1)) {
      version->invm_image_type = static_cast<u8>(ImageTypeField(next));
    } else {
      continue;
    }
    // Either search is enough for success. A member whose search found nothing keeps the caller's
    // value, so the caller should set the structure beforehand.
    status = AMBR_SUCCESS;
    break;
  }
  return status;
}

}  // namespace

s32 ambr_read_invm_version(struct ambr_hw* hw, struct ambr_nvm_version* version) {
  NAL_DEBUGFUNC();
  return InvmVersion(hw, version);
}

// ---- LED default, configuration done, PLL ----

s32 ambr_valid_led_default_AmbriAD(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  return LedDefault(hw, data);
}

s32 ambr_get_cfg_done_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return CfgDone(hw, __func__);
}

namespace {

// The PHY's PLL, configured through a PHY reset and an iNVM autoload
// across a D3 cycle until it reads configured.
s32 PllWorkaround(struct ambr_hw* hw, InvmWordReader read_word) {
  (void)hw->phy.ops.acquire(hw);
  // Both registers are saved because the sequence changes them: the wake control is restored after
  // each D3 cycle, MDICNFG once at the end.
  const u32 wake_ctrl = ambr_read_reg(hw, AMBR_WAKE_CTRL);
  const u32 mdicnfg = ambr_read_reg(hw, AMBR_MDICNFG);
  ambr_write_reg(hw, AMBR_MDICNFG, mdicnfg & ~AMBR_MDICNFG_BIT31);

  u16 nvm_word = 0;
  if (read_word(hw, 0x0A, &nvm_word) != AMBR_SUCCESS) {
    nvm_word = kInvmDefaultAutoload;
  }
  const u16 autoload = static_cast<u16>(nvm_word | kInvmPllWorkaroundBit);

  s32 status = AMBR_SUCCESS;
  // Each round looks first and resets only if needed, so a PLL that is already configured costs no
  // reset.
  for (u32 i = 0; i < kPllTries; i++) {
    u16 phy_word = 0;
    ambr_write_phy_reg_mdic(hw, kPhyPageSelect, kPhyPllPage);
    NalDelayMicroseconds(20);
    ambr_read_phy_reg_mdic(hw, kPhyPllState, &phy_word);
    NalDelayMicroseconds(20);
    // Back to page 0 before anything else, since the page selection persists and would redirect
    // later PHY accesses.
    ambr_write_phy_reg_mdic(hw, kPhyPageSelect, 0);
    // Only the low byte counts: 0x12FF is still unconfigured, 0x12FE is configured.
    if ((phy_word & 0xFF) != kPllUnconfigured) {
      // Clears the error that an earlier round left behind.
      status = AMBR_SUCCESS;
      break;
    }
    status = AMBR_ERR_PHY;

    // Reset the PHY and reload its configuration through a D3 cycle.
    ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_PHY_RST);
    ambr_write_reg(hw, AMBR_CTRL_EXT, ambr_read_reg(hw, AMBR_CTRL_EXT) | kCtrlExtPllBits);
    ambr_write_reg(hw, AMBR_WAKE_CTRL, 0);
    // The autoload word goes in the upper half, the command in the lower. With the default word
    // this writes 0x203F00A0, and it must be in place before the D3 cycle that loads it.
    ambr_write_reg(hw, AMBR_INVM_AUTOLOAD, static_cast<u32>(autoload) << 16 | kInvmAutoloadCommand);
    u16 pmcsr = 0;
    ambr_read_pci_config_word(hw, kPciPmcsr, &pmcsr);
    // Only the power state bits change: both set to enter D3, both clear to return to D0 after 1
    // ms.
    u16 value = static_cast<u16>(pmcsr | kPciPmcsrD3);
    ambr_write_pci_config_word(hw, kPciPmcsr, &value);
    NalDelayMilliseconds(1);
    value = static_cast<u16>(pmcsr & ~kPciPmcsrD3);
    ambr_write_pci_config_word(hw, kPciPmcsr, &value);
    // The word without the workaround bit is put back, 0x202F00A0 for the default, so later
    // autoloads do not repeat the workaround setting.
    ambr_write_reg(hw, AMBR_INVM_AUTOLOAD, static_cast<u32>(nvm_word) << 16 | kInvmAutoloadCommand);
    ambr_write_reg(hw, AMBR_WAKE_CTRL, wake_ctrl);
  }

  // Reached on success and failure alike, so MDICNFG is restored and the PHY released in either
  // case.
  ambr_write_reg(hw, AMBR_MDICNFG, mdicnfg);
  hw->phy.ops.release(hw);
  return status;
}

}  // namespace

s32 ambr_pll_workaround_AmbriAD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return PllWorkaround(hw, ambr_read_invm_word_AmbriAD);
}

// ---- AmbriAF ----

namespace {

constexpr u32 kFlswDonePolls = 1000;
constexpr u32 kFlswDonePollUs = 5;
// At 1 ms for each of the 2048 words, a software update takes at least two seconds.
constexpr u32 kFlswWordDelayUs = 1000;
constexpr u32 kFlashBankWords = 2048;  // one 4 KiB sector

// Waits for the FLSW interface to finish its transaction.
bool FlswDone(struct ambr_hw* hw) {
  // Looking once before the first delay means an idle interface costs no waiting; otherwise the
  // limit is about 5 ms.
  if (ambr_read_reg(hw, AMBR_FLSW_CTRL) & AMBR_FLSW_CTRL_DONE) return true;
  for (u32 i = 0; i < kFlswDonePolls; i++) {
    NalDelayMicroseconds(kFlswDonePollUs);
    if (ambr_read_reg(hw, AMBR_FLSW_CTRL) & AMBR_FLSW_CTRL_DONE) return true;
  }
  return false;
}

// The shadow RAM into the flash by software: erase the bank's sector, then
// program it word by word. The sector erased is the one programmed: base
// word B is byte address 2 B in both.
s32 SoftwareFlashUpdate(struct ambr_hw* hw, const char* name) {
  // The bank in use is read once, and the same base serves the erase, the programming and the
  // shadow RAM reads.
  const u32 base =
      (ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_SECOND_BANK_AMBRIAF) ? AMBR_FLASH_BANK_WORDS : 0;
  s32 status = ambr_write_erase_flash_command_AmbriAF(hw, AMBR_FLSW_ERASE_SECTOR, 2 * base);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Sector erase failed\n");
    return status;
  }
  for (u32 i = 0; i < kFlashBankWords; i++) {
    // Each command programs one 16-bit word, hence a count of two bytes. From here on an error
    // leaves the sector erased or partly programmed, and the whole update has to be run again.
    status = ambr_set_flsw_flash_burst_counter_AmbriAF(hw, 2);
    if (status != AMBR_SUCCESS) return status;
    // Flash addresses count bytes and shadow RAM offsets count words: with base 0, word 5 goes to
    // byte address 10.
    status = ambr_write_erase_flash_command_AmbriAF(hw, AMBR_FLSW_WRITE, 2 * (base + i));
    if (status != AMBR_SUCCESS) return status;
    u16 word = 0;
    status = ambr_read_nvm_eerd(hw, static_cast<u16>(base + i), 1, &word);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT_AS(name, "%s: Failed to read from EEPROM\n");
      return status;
    }
    // The data follows the accepted command; a refused command has already returned above.
    ambr_write_reg(hw, AMBR_FLSW_DATA, word);
    status = ambr_poll_eerd_eewr_done(hw, AMBR_NVM_POLL_READ);
    if (status != AMBR_SUCCESS) return status;
    NalDelayMicroseconds(kFlswWordDelayUs);
  }
  // Each command waits for the word before it; the last one is awaited here.
  if (!FlswDone(hw)) {
    NAL_DEBUGOUT_AS(name, "%s: Flash transaction was not done\n");
    return AMBR_ERR_NVM;
  }
  return AMBR_SUCCESS;
}

}  // namespace

s32 ambr_get_hw_semaphore_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return GetHwSemaphore(hw, true, __func__);
}

s32 ambr_acquire_swfw_sync_AmbriAF(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  return AcquireSwfwSync(hw, mask, ambr_get_hw_semaphore_AmbriAF, __func__);
}

void ambr_release_swfw_sync_AmbriAF(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  ReleaseSwfwSync(hw, mask, ambr_get_hw_semaphore_AmbriAF, __func__);
}

s32 ambr_acquire_nvm_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ambr_acquire_swfw_sync_AmbriAF(hw, AMBR_SWFW_NVM_MASK);
}

void ambr_release_nvm_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_swfw_sync_AmbriAF(hw, AMBR_SWFW_NVM_MASK);
}

// The AmbriAF writer without a lock, for callers that hold the NVM. The chunked routine below is
// the one installed for general use.
s32 __ambr_write_nvm_srwr(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return WriteShadowRam(hw, offset, words, data, __func__);
}

s32 ambr_read_nvm_srrd_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return ChunkedAccess(hw, offset, words, data, ambr_read_nvm_eerd);
}

s32 ambr_write_nvm_srwr_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return ChunkedAccess(hw, offset, words, data, __ambr_write_nvm_srwr);
}

s32 ambr_validate_nvm_checksum_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ValidateChecksum(hw);
}

s32 ambr_update_nvm_checksum_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return UpdateChecksum(hw, __ambr_write_nvm_srwr, ambr_update_flash_AmbriAF, true, __func__);
}

bool ambr_get_flash_presence_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return FlashPresent(hw);
}

s32 ambr_pool_flash_update_done_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return FlashUpdateDone(hw);
}

s32 ambr_update_flash_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const bool locked = (ambr_read_reg(hw, AMBR_FLASH_LOCK_STATE) & AMBR_FLASH_LOCK_SW_UPDATE) != 0;
  const bool firmware = (ambr_read_reg(hw, AMBR_FWSM) & AMBR_FWSM_FIRMWARE_VALID) != 0;
  // Valid firmware decides first: the hardware update is then used whether or not the lock bit is
  // set.
  if (firmware) return HardwareFlashUpdate(hw, ambr_pool_flash_update_done_AmbriAF, __func__);
  // Without firmware, a locked flash is skipped and success returned, so the new contents stay in
  // the shadow RAM only.
  if (locked) return AMBR_SUCCESS;
  return SoftwareFlashUpdate(hw, __func__);
}

s32 ambr_read_invm_word_AmbriAF(struct ambr_hw* hw, u8 address, u16* data) {
  NAL_DEBUGFUNC();
  return InvmWord(hw, address, data, __func__);
}

// One request per call: the word at offset (offset 0 fills the three MAC
// address words). A request for fewer than three words at offset 0 is
// refused, so nothing is written past the caller's words.
s32 ambr_read_invm_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  // Unlike the AmbriAD reader, this one ignores the word count except at offset 0: offset 0x0B
  // with four words fills data[0] alone. Offsets 1 and 2 fall to the default and give 0xFFFF; the
  // address words are reached through offset 0.
  switch (offset) {
    case 0x00: {
      if (words < 3) return AMBR_ERR_PARAM;
      for (u8 i = 0; i < 3; i++) {
        if (ambr_read_invm_word_AmbriAF(hw, i, &data[i]) != AMBR_SUCCESS) {
          NAL_DEBUGOUT("%s: MAC Addr not found in iNVM\n");
          return AMBR_ERR_INVM_VALUE_NOT_FOUND;
        }
      }
      return AMBR_SUCCESS;
    }
    case 0x04:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x13:
    case 0x1C:
    case 0x1F:
      // None of these offsets is a MAC address word, so a missing record yields its default and
      // the call succeeds.
      return InvmMappedWord(hw, offset, data, ambr_read_invm_word_AmbriAF, __func__);
    default:
      NAL_DEBUGOUT("%s: NVM word 0x%02x is not mapped.\n", offset);
      *data = 0xFFFF;
      return AMBR_SUCCESS;
  }
}

s32 ambr_read_invm_version_AmbriAF(struct ambr_hw* hw, struct ambr_nvm_version* version) {
  NAL_DEBUGFUNC();
  return InvmVersion(hw, version);
}

s32 ambr_valid_led_default_AmbriAF(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  return LedDefault(hw, data);
}

s32 ambr_get_cfg_done_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return CfgDone(hw, __func__);
}

s32 ambr_pll_workaround_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return PllWorkaround(hw, ambr_read_invm_word_AmbriAF);
}

s32 ambr_set_flsw_flash_burst_counter_AmbriAF(struct ambr_hw* hw, u32 count) {
  NAL_DEBUGFUNC();
  // The limit itself is refused too, and the register then keeps its previous count.
  if (count >= AMBR_FLSW_MAX_BURST) return AMBR_FLSW_REFUSED;
  ambr_write_reg(hw, AMBR_FLSW_COUNT, count);
  return AMBR_SUCCESS;
}

s32 ambr_write_erase_flash_command_AmbriAF(struct ambr_hw* hw, u32 command, u32 address) {
  NAL_DEBUGFUNC();
  // Waiting for the previous transaction here lets the programming loop issue one command after
  // another.
  if (!FlswDone(hw)) {
    NAL_DEBUGOUT("%s: Flash transaction was not done\n");
    return AMBR_ERR_NVM;
  }
  // The address and the command share one register, so the address must stay clear of the command
  // bits.
  ambr_write_reg(hw, AMBR_FLSW_CTRL, address | command);
  // Acceptance is read back at once. AMBR_FLSW_REFUSED tells a rejected command from a busy
  // interface, which returns AMBR_ERR_NVM.
  if (!(ambr_read_reg(hw, AMBR_FLSW_CTRL) & AMBR_FLSW_CTRL_ACCEPTED)) {
    NAL_DEBUGOUT("%s: Write flash command failed\n");
    return AMBR_FLSW_REFUSED;
  }
  return AMBR_SUCCESS;
}

s32 ambr_setup_copper_link_AmbriAF(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Both registers are prepared before the generic copper set-up, whose status is the result.
  ambr_write_reg(hw, AMBR_CTRL, (ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU) & ~0x00001800u);
  ambr_write_reg(hw, AMBR_PHY_POWER_MGMT,
                 ambr_read_reg(hw, AMBR_PHY_POWER_MGMT) & ~AMBR_PHY_POWER_MGMT_BIT5);
  return ambr_setup_copper_link_generic(hw);
}

s32 ambr_set_d0_lplu_state_AmbriAF(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  const u32 value = ambr_read_reg(hw, AMBR_PHY_POWER_MGMT);
  // Sets or clears the D0 bit alone; the D3 setting lives in the same register and is written back
  // unchanged.
  ambr_write_reg(
      hw, AMBR_PHY_POWER_MGMT,
      active ? value | AMBR_PHY_POWER_MGMT_D0_LPLU : value & ~AMBR_PHY_POWER_MGMT_D0_LPLU);
  return AMBR_SUCCESS;
}

s32 ambr_set_d3_lplu_state_AmbriAF(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  const u32 value = ambr_read_reg(hw, AMBR_PHY_POWER_MGMT);
  ambr_write_reg(
      hw, AMBR_PHY_POWER_MGMT,
      active ? value | AMBR_PHY_POWER_MGMT_D3_LPLU : value & ~AMBR_PHY_POWER_MGMT_D3_LPLU);
  return AMBR_SUCCESS;
}

s32 ambr_set_eee_AmbriAF(struct ambr_hw* hw, bool adv_a, bool adv_b, bool adv_c) {
  NAL_DEBUGFUNC();
  // Other models and other media report success without any write, so callers need not check
  // first.
  if (hw->mac.type != ambr_AmbriAF || hw->phy.media_type != ambr_media_type_copper) {
    return AMBR_SUCCESS;
  }
  // A false argument contributes a zero bit, so one call states the whole setting: adv_a and adv_c
  // without adv_b give 0x14.
  return ambr_write_eee_mac(hw, 0x1C,
                            (adv_c ? 0x04u : 0) | (adv_b ? 0x08u : 0) | (adv_a ? 0x10u : 0));
}

// ---- AmbriY to AmbriAC: the resource bits under the generic semaphore ----

s32 ambr_acquire_swfw_sync_AmbriY(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  // Same resource bits and retry rules as AmbriAD; only the semaphore routine differs.
  return AcquireSwfwSync(hw, mask, ambr_get_hw_semaphore_generic, __func__);
}

void ambr_release_swfw_sync_AmbriY(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  ReleaseSwfwSync(hw, mask, ambr_get_hw_semaphore_generic, __func__);
}

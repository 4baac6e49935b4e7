// The side-band fabric to the internal link logic of DovraE and DovraF
// (directly through the indirect control/data pair, or through the
// firmware on most DovraF boards), the SW/FW semaphores of the pair with
// the I2C multiplexer pin (DovraE) and the PHY token the firmware grants
// (DovraF), and DovraD's driver-information and receive-disable commands.
#include <cstring>

#include "dovra_models.h"
#include "nalos.h"

namespace {

constexpr u32 kHiTimeout = DOVRA_HI_COMMAND_TIMEOUT;

// A firmware command as bytes, sent through the window's 32-bit words (byte
// 0 in the low byte of word 0).
template <u32 N>
struct FwCommand {
  static_assert(N % 4 == 0);
  u8 bytes[N] = {};

  s32 Send(struct dovra_hw* hw, bool reply) {
    u32 words[N / 4];
    for (u32 i = 0; i < N / 4; i++)
      words[i] = static_cast<u32>(bytes[4 * i]) | static_cast<u32>(bytes[4 * i + 1]) << 8 |
                 static_cast<u32>(bytes[4 * i + 2]) << 16 |
                 static_cast<u32>(bytes[4 * i + 3]) << 24;
    const s32 status = dovra_host_interface_command(hw, words, N, kHiTimeout, reply ? 1 : 0);
    if (status == DOVRA_SUCCESS && reply) {
      for (u32 i = 0; i < N; i++) bytes[i] = static_cast<u8>(words[i / 4] >> (8 * (i % 4)));
    }
    return status;
  }

  // The firmware's status byte of the reply.
  u8 reply_status() const { return bytes[2]; }

  void PutBe16(u32 at, u32 value) {
    bytes[at] = static_cast<u8>(value >> 8);
    bytes[at + 1] = static_cast<u8>(value);
  }
  void PutBe32(u32 at, u32 value) {
    for (u32 i = 0; i < 4; i++) bytes[at + i] = static_cast<u8>(value >> (24 - 8 * i));
  }
  u32 GetBe32(u32 at) const {
    u32 v = 0;
    for (u32 i = 0; i < 4; i++) v = v << 8 | bytes[at + i];
    return v;
  }
};

// A command the firmware answered with a status other than success failed,
// whatever the host interface itself reported.
template <u32 N>
s32 SendChecked(struct dovra_hw* hw, FwCommand<N>& c, const char* routine) {
  const s32 status = c.Send(hw, true);
  if (status != DOVRA_SUCCESS) return status;
  if (c.reply_status() != DOVRA_FW_CEM_RESP_STATUS_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Host interface error=%x.\n", routine,
                  static_cast<u32>(c.reply_status()));
    return DOVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  return DOVRA_SUCCESS;
}

FwCommand<16> InternalPhyRequest(struct dovra_hw* hw, u32 reg_addr, bool write, u32 data) {
  FwCommand<16> c;
  c.bytes[0] = DOVRA_FW_INT_PHY_REQ_CMD;
  c.bytes[1] = DOVRA_FW_INT_PHY_REQ_LEN;
  c.bytes[3] = 0xFF;  // no checksum
  c.bytes[4] = hw->bus.lan_id;
  c.bytes[5] = write ? 1 : 0;
  c.PutBe16(6, reg_addr);
  if (write) c.PutBe32(10, data);
  return c;
}

FwCommand<8> TokenRequest(struct dovra_hw* hw, u8 what) {
  FwCommand<8> c;
  c.bytes[0] = DOVRA_FW_PHY_TOKEN_REQ_CMD;
  c.bytes[1] = DOVRA_FW_PHY_TOKEN_REQ_LEN;
  c.bytes[3] = 0xFF;
  c.bytes[4] = hw->bus.lan_id;
  c.bytes[5] = what;
  return c;
}

constexpr u32 kBothPhys = DOVRA_GSSR_PHY0_SM | DOVRA_GSSR_PHY1_SM;

// One indirect access: the address and target to the control register (and
// the value to the data register for a write), under both PHY bits.
s32 SidebandAccess(struct dovra_hw* hw, u32 reg_addr, u32 device_type, bool write, u32* data,
                   const char* routine) {
  s32 status = dovra_acquire_swfw_semaphore(hw, kBothPhys);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_quell_wait(hw, nullptr);
  if (status != DOVRA_SUCCESS) {
    dovra_release_swfw_semaphore(hw, kBothPhys);
    return status;
  }
  dovra_write_reg(hw, DOVRA_SB_IOSF_INDIRECT_CTRL,
                  device_type << DOVRA_SB_IOSF_TARGET_SHIFT | reg_addr);
  if (write) dovra_write_reg(hw, DOVRA_SB_IOSF_INDIRECT_DATA, *data);
  u32 ctrl = 0;
  status = dovra_quell_wait(hw, &ctrl);
  if (ctrl & DOVRA_SB_IOSF_CTRL_RESP_STAT_MASK) {
    const u32 error =
        (ctrl & DOVRA_SB_IOSF_CTRL_CMPL_ERR_MASK) >> DOVRA_SB_IOSF_CTRL_CMPL_ERR_SHIFT;
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  write ? "%s: Failed to write, error %x\n\n" : "%s: Failed to read, error %x\n\n",
                  routine, error);
    status = DOVRA_ERR_PHY;
  }
  if (status == DOVRA_SUCCESS && !write) *data = dovra_read_reg(hw, DOVRA_SB_IOSF_INDIRECT_DATA);
  dovra_release_swfw_semaphore(hw, kBothPhys);
  return status;
}

}  // namespace

// ---- The side-band fabric ----

s32 dovra_quell_wait(struct dovra_hw* hw, u32* ctrl) {
  NAL_DEBUGFUNC();
  u32 value = 0;
  u32 i = 0;
  for (; i < DOVRA_SB_IOSF_POLLS; i++) {
    value = dovra_read_reg(hw, DOVRA_SB_IOSF_INDIRECT_CTRL);
    if (!(value & DOVRA_SB_IOSF_CTRL_BUSY)) break;
    NalDelayMicroseconds(DOVRA_SB_IOSF_POLL_US);
  }
  if (ctrl != nullptr) *ctrl = value;
  if (i == DOVRA_SB_IOSF_POLLS) {
    NAL_DEBUGOUT("%s: Wait timed out\n\n");
    return DOVRA_ERR_PHY;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_write_quell_sb_reg_dovrad(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32 data) {
  NAL_DEBUGFUNC();
  return SidebandAccess(hw, reg_addr, device_type, true, &data, __func__);
}

s32 dovra_read_quell_sb_reg_dovrad(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* data) {
  NAL_DEBUGFUNC();
  return SidebandAccess(hw, reg_addr, device_type, false, data, __func__);
}

s32 dovra_write_fw_sb_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32, u32 data) {
  NAL_DEBUGFUNC();
  FwCommand<16> c = InternalPhyRequest(hw, reg_addr, true, data);
  // The reply is read so that a write the firmware refused is not taken for
  // done.
  return SendChecked(hw, c, __func__);
}

s32 dovra_read_fw_sb_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32, u32* data) {
  NAL_DEBUGFUNC();
  FwCommand<16> c = InternalPhyRequest(hw, reg_addr, false, 0);
  const s32 status = SendChecked(hw, c, __func__);
  if (status == DOVRA_SUCCESS) *data = c.GetBe32(4);
  return status;
}

// ---- Semaphores, multiplexer and PHY token ----

s32 dovra_acquire_swfw_sync_DovraEf(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_acquire_swfw_sync_DovraC(hw, mask);
  if (status != DOVRA_SUCCESS) return status;
  if (mask & DOVRA_GSSR_I2C_MASK) dovra_toggle_i2c_mux_DovraEf(hw, true);
  return DOVRA_SUCCESS;
}

void dovra_release_swfw_sync_DovraEf(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  if (mask & DOVRA_GSSR_I2C_MASK) dovra_toggle_i2c_mux_DovraEf(hw, false);
  dovra_release_swfw_sync_DovraC(hw, mask);
}

s32 dovra_get_phy_token(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  FwCommand<8> c = TokenRequest(hw, DOVRA_FW_PHY_TOKEN_REQ);
  const s32 status = c.Send(hw, true);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Issuing host interface command failed with Status = %d\n", status);
    return status;
  }
  if (c.reply_status() == DOVRA_FW_PHY_TOKEN_OK) return DOVRA_SUCCESS;
  if (c.reply_status() == DOVRA_FW_PHY_TOKEN_RETRY) {
    NAL_DEBUGOUT("%s: Returning  DOVRA_ERR_TOKEN_RETRY\n");
    return DOVRA_ERR_TOKEN_RETRY;
  }
  NAL_DEBUGOUT(
      "%s: Host interface command returned 0x%08x , returning DOVRA_ERR_FW_RESP_INVALID\n",
      static_cast<u32>(c.reply_status()));
  return DOVRA_ERR_FW_RESP_INVALID;
}

s32 dovra_put_phy_token(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  FwCommand<8> c = TokenRequest(hw, DOVRA_FW_PHY_TOKEN_REL);
  const s32 status = c.Send(hw, true);
  if (status != DOVRA_SUCCESS) return status;
  if (c.reply_status() == DOVRA_FW_PHY_TOKEN_OK) return DOVRA_SUCCESS;
  NAL_DEBUGOUT("%s: Put PHY Token host interface command failed");
  return DOVRA_ERR_FW_RESP_INVALID;
}

s32 dovra_acquire_swfw_sync_DovraF(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 hmask = mask & ~DOVRA_GSSR_TOKEN_SM;
  s32 status = DOVRA_SUCCESS;
  // Bounded: on a retry the bits go back at once so the other port can
  // take them, and the next attempt follows without a wait.
  u32 retries = DOVRA_TOKEN_ATTEMPTS;
  while (--retries) {
    if (hmask != 0) {
      status = dovra_acquire_swfw_sync_DovraC(hw, hmask);
      if (status != DOVRA_SUCCESS) {
        NAL_DEBUGOUT("%s: Could not acquire SWFW semaphore, Status = %d\n", status);
        return status;
      }
    }
    if (!(mask & DOVRA_GSSR_TOKEN_SM)) return DOVRA_SUCCESS;
    status = dovra_get_phy_token(hw);
    if (status == DOVRA_ERR_TOKEN_RETRY)
      NAL_DEBUGOUT("%s: Could not acquire PHY token, Status = %d\n", status);
    if (status == DOVRA_SUCCESS) return DOVRA_SUCCESS;
    if (hmask != 0) dovra_release_swfw_sync_DovraC(hw, hmask);
    if (status != DOVRA_ERR_TOKEN_RETRY) {
      NAL_DEBUGOUT("%s: Unable to retry acquiring the PHY token, Status = %d\n", status);
      return status;
    }
  }
  NAL_DEBUGOUT("%s: Semaphore acquisition retries failed!: PHY ID = 0x%08X\n", hw->phy.id);
  return status;
}

void dovra_release_swfw_sync_DovraF(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  // The token goes back before the bits.
  if (mask & DOVRA_GSSR_TOKEN_SM) (void)dovra_put_phy_token(hw);
  const u32 hmask = mask & ~DOVRA_GSSR_TOKEN_SM;
  if (hmask != 0) dovra_release_swfw_sync_DovraC(hw, hmask);
}

s32 dovra_read_phy_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask | DOVRA_GSSR_TOKEN_SM;
  if (hw->mac.ops.acquire_swfw_sync(hw, mask) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
  const s32 status = hw->phy.ops.read_reg_mdi(hw, reg_addr, device_type, phy_data);
  hw->mac.ops.release_swfw_sync(hw, mask);
  return status;
}

s32 dovra_write_phy_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask | DOVRA_GSSR_TOKEN_SM;
  if (hw->mac.ops.acquire_swfw_sync(hw, mask) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
  const s32 status = hw->phy.ops.write_reg_mdi(hw, reg_addr, device_type, phy_data);
  hw->mac.ops.release_swfw_sync(hw, mask);
  return status;
}

// ---- Firmware commands of DovraD and later ----

s32 dovra_set_fw_drv_ver_dovrad(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16 len,
                                const char* driver_ver) {
  NAL_DEBUGFUNC();
  if (len == 0 || driver_ver == nullptr || len > DOVRA_FW_DRV_INFO_TEXT_MAX)
    return DOVRA_ERR_INVALID_ARGUMENT;
  FwCommand<DOVRA_FW_DRV_INFO_BYTES> c;
  c.bytes[0] = DOVRA_FW_CEM_CMD_DRIVER_INFO;
  c.bytes[1] = static_cast<u8>(DOVRA_FW_CEM_CMD_DRIVER_INFO_LEN + len);
  c.bytes[4] = static_cast<u8>(hw->bus.func);
  c.bytes[5] = sub;
  c.bytes[6] = build;
  c.bytes[7] = min;
  c.bytes[8] = maj;
  std::memcpy(&c.bytes[9], driver_ver, len);
  c.bytes[3] = dovra_calculate_checksum(c.bytes, DOVRA_FW_CEM_HDR_LEN + c.bytes[1]);
  // A failed send leaves the command as it was for the next attempt.
  s32 status = DOVRA_SUCCESS;
  for (u32 attempt = 0; attempt < DOVRA_HI_DRV_INFO_ATTEMPTS; attempt++) {
    status = c.Send(hw, true);
    if (status == DOVRA_SUCCESS) break;
  }
  if (status != DOVRA_SUCCESS) return status;
  return c.reply_status() == DOVRA_FW_CEM_RESP_STATUS_SUCCESS ? DOVRA_SUCCESS
                                                              : DOVRA_ERR_HOST_INTERFACE_COMMAND;
}

void dovra_disable_rx_dovrad(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 rxctrl = dovra_read_reg(hw, DOVRA_RXCTRL);
  if (!(rxctrl & DOVRA_RXCTRL_RXEN)) return;
  u32 pfdtxgswc = dovra_read_reg(hw, DOVRA_PFDTXGSWC);
  if (pfdtxgswc & DOVRA_PFDTXGSWC_VT_LBEN) {
    pfdtxgswc &= ~DOVRA_PFDTXGSWC_VT_LBEN;
    dovra_write_reg(hw, DOVRA_PFDTXGSWC, pfdtxgswc);
    hw->mac.set_lben = true;
  } else {
    hw->mac.set_lben = false;
  }
  FwCommand<8> c;
  c.bytes[0] = DOVRA_FW_DISABLE_RXEN_CMD;
  c.bytes[1] = DOVRA_FW_DISABLE_RXEN_LEN;
  c.bytes[3] = 0xFF;
  c.bytes[4] = hw->bus.lan_id;
  // A refused command falls back to clearing the bit here.
  if (SendChecked(hw, c, __func__) != DOVRA_SUCCESS) {
    rxctrl = dovra_read_reg(hw, DOVRA_RXCTRL);
    if (rxctrl & DOVRA_RXCTRL_RXEN) {
      rxctrl &= ~DOVRA_RXCTRL_RXEN;
      dovra_write_reg(hw, DOVRA_RXCTRL, rxctrl);
    }
  }
}

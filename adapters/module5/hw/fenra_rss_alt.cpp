// RSS, UDP tunnel, transmit-scheduler and AltRAM commands, and the AltRAM
// set-up of the Flex10 multi-function mode built on them.
#include "fenra_rss_alt.h"

#include "fenra_aq_buffer.h"

namespace {

constexpr u16 kOpAddUdpTunnel = 0x0B00;
constexpr u16 kOpDelUdpTunnel = 0x0B01;
constexpr u16 kOpSetRssKey = 0x0B02;
constexpr u16 kOpSetRssLut = 0x0B03;
constexpr u16 kOpGetRssKey = 0x0B04;
constexpr u16 kOpGetRssLut = 0x0B05;

constexpr u16 kOpSchedBwLimit0400 = 0x0400;
constexpr u16 kOpSchedBwLimit0410 = 0x0410;
constexpr u16 kOpSched041C = 0x041C;
constexpr u16 kOpSched041D = 0x041D;
constexpr u16 kSched041DSize = 34;

constexpr u16 kOpAlternateWrite = 0x0900;
constexpr u16 kOpAlternateWriteIndirect = 0x0901;
constexpr u16 kOpAlternateRead = 0x0902;
constexpr u16 kOpAlternateReadIndirect = 0x0903;
constexpr u16 kOpAlternateWriteDone = 0x0904;
constexpr u16 kOpAlternate0905 = 0x0905;
constexpr u16 kOpAlternate0906 = 0x0906;
// Indirect transfers above this many dwords carry the large-buffer flag.
constexpr u32 kAltramLargeDwords = 128;
constexpr u8 kWriteDoneResetNeeded = 0x02;

// Registers of the multi-function start-up.
constexpr u32 kPfCountRegister = 0x1C0AB4;  // bits 0-4: the PF count
constexpr u32 kFlex10Register = 0xBE4C0;    // bit 1: Flex10 mode enabled
constexpr u32 kCoreResetRegister = 0xB8190;
constexpr u32 kGlnvmUld = 0xB6008;
constexpr u32 kGlnvmUldCoreDone = 0x08;
constexpr u32 kCoreResetPolls = 102;

// The RSS VSI field: the id in bits 0-9, bit 15 marking it valid.
u16 RssVsiField(u16 vsi_id) {
  return static_cast<u16>((vsi_id & 0x3FF) | 0x8000);
}

// Scheduler opcodes with a buffer: to the firmware or from it.
bool SchedToFirmware(u16 opcode) {
  return opcode == 0x0406 || opcode == 0x0407 || (opcode >= 0x0413 && opcode <= 0x0417);
}
bool SchedFromFirmware(u16 opcode) {
  return opcode == 0x0408 || opcode == 0x040A || (opcode >= 0x0418 && opcode <= 0x041A);
}

fenra_status SchedBwLimit(fenra_hw* hw, u16 opcode, u16 seid, u16 credit, u8 max_credit,
                          fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  fenra_desc_put16(&desc, 16, seid);
  fenra_desc_put16(&desc, 20, credit);
  fenra_desc_put8(&desc, 24, max_credit);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

// An indirect AltRAM transfer: `dword_count` dwords at `address`, both
// directions flagged as given to the firmware.
fenra_status AlternateIndirect(fenra_hw* hw, u16 opcode, u32 address, u32 dword_count,
                               void* buffer) {
  if (buffer == nullptr) return FENRA_ERR_PARAM;
  // The byte count travels in 16 bits: a count that does not fit would send
  // a short buffer with a long count.
  if (dword_count > 0xFFFF / 4) return FENRA_ERR_PARAM;
  const u16 size = static_cast<u16>(dword_count * 4);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  if (dword_count > kAltramLargeDwords) desc.flags |= FENRA_AQ_FLAG_LB;
  fenra_desc_put32(&desc, 16, address);
  fenra_desc_put32(&desc, 20, dword_count);
  return fenra_aq_send_command(hw, &desc, buffer, size, nullptr);
}

// The message of a failed AltRAM command in the set-up.
void ReportFailure(fenra_hw* hw, const char* function, const char* what, u16 opcode,
                   fenra_status status) {
  if (status == FENRA_ERR_ADMIN_QUEUE_ERROR) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: AQ command %s failed Opcode %x AQ Error: %d\n",
                function, what, opcode, static_cast<int>(hw->aq.asq_last_status));
  } else {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: AQ command %s failed Opcode %x Status: %d\n",
                function, what, opcode, status);
  }
}

}  // namespace

// ---- RSS ----

fenra_status fenra_aq_get_set_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size,
                                      bool set) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, set ? kOpSetRssLut : kOpGetRssLut);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  fenra_desc_put16(&desc, 16, RssVsiField(vsi_id));
  fenra_desc_put16(&desc, 18, pf_lut ? 1 : 0);
  return fenra_aq_send_command(hw, &desc, lut, lut_size, nullptr);
}

fenra_status fenra_aq_get_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size) {
  return fenra_aq_get_set_rss_lut(hw, vsi_id, pf_lut, lut, lut_size, false);
}

fenra_status fenra_aq_set_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size) {
  return fenra_aq_get_set_rss_lut(hw, vsi_id, pf_lut, lut, lut_size, true);
}

fenra_status fenra_aq_get_set_rss_key(fenra_hw* hw, u16 vsi_id, void* key, bool set) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, set ? kOpSetRssKey : kOpGetRssKey);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  fenra_desc_put16(&desc, 16, RssVsiField(vsi_id));
  return fenra_aq_send_command(hw, &desc, key, FENRA_RSS_KEY_SIZE, nullptr);
}

fenra_status fenra_aq_get_rss_key(fenra_hw* hw, u16 vsi_id, void* key) {
  return fenra_aq_get_set_rss_key(hw, vsi_id, key, false);
}

fenra_status fenra_aq_set_rss_key(fenra_hw* hw, u16 vsi_id, void* key) {
  return fenra_aq_get_set_rss_key(hw, vsi_id, key, true);
}

// ---- UDP tunnels ----

fenra_status fenra_aq_add_udp_tunnel(fenra_hw* hw, u16 udp_port, u8 protocol_type, u8* filter_index,
                                     fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAddUdpTunnel);
  fenra_desc_put16(&desc, 16, udp_port);
  fenra_desc_put8(&desc, 21, protocol_type);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status == FENRA_SUCCESS && filter_index != nullptr) {
    *filter_index = fenra_desc_get8(&desc, 18);
  }
  return status;
}

fenra_status fenra_aq_del_udp_tunnel(fenra_hw* hw, u8 index, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpDelUdpTunnel);
  fenra_desc_put8(&desc, 18, index);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

// ---- Transmit scheduler and bandwidth ----

fenra_status fenra_aq_sched_bw_limit_0400(fenra_hw* hw, u16 seid, u16 credit, u8 max_credit,
                                          fenra_asq_cmd_details* cmd_details) {
  return SchedBwLimit(hw, kOpSchedBwLimit0400, seid, credit, max_credit, cmd_details);
}

fenra_status fenra_aq_sched_bw_limit_0410(fenra_hw* hw, u16 seid, u16 credit, u8 max_credit,
                                          fenra_asq_cmd_details* cmd_details) {
  return SchedBwLimit(hw, kOpSchedBwLimit0410, seid, credit, max_credit, cmd_details);
}

fenra_status fenra_aq_tx_sched_cmd(fenra_hw* hw, u16 seid, void* buffer, u16 buffer_size,
                                   u16 opcode, fenra_asq_cmd_details* cmd_details) {
  const bool to_firmware = SchedToFirmware(opcode);
  if (!to_firmware && !SchedFromFirmware(opcode)) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  fenra_aq_set_buffer_flags(&desc, buffer_size, to_firmware);
  desc.datalen = buffer_size;
  fenra_desc_put16(&desc, 16, seid);
  return fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
}

// The wrappers send with no command details, whatever the caller gives.
fenra_status fenra_aq_sched_0406(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 64, 0x0406, nullptr);
}
fenra_status fenra_aq_sched_0407(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 32, 0x0407, nullptr);
}
fenra_status fenra_aq_sched_0408(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 64, 0x0408, nullptr);
}
fenra_status fenra_aq_sched_040a(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 32, 0x040A, nullptr);
}
fenra_status fenra_aq_sched_0416(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 64, 0x0416, nullptr);
}
fenra_status fenra_aq_sched_0418(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 64, 0x0418, nullptr);
}
fenra_status fenra_aq_sched_0419(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 68, 0x0419, nullptr);
}
fenra_status fenra_aq_sched_041a(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* /*cmd_details*/) {
  return fenra_aq_tx_sched_cmd(hw, seid, buffer, 32, 0x041A, nullptr);
}

fenra_status fenra_aq_sched_041c(fenra_hw* hw, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpSched041C);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_sched_041d(fenra_hw* hw, void* buffer, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpSched041D);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  desc.datalen = kSched041DSize;
  return fenra_aq_send_command(hw, &desc, buffer, kSched041DSize, cmd_details);
}

// ---- AltRAM ----

fenra_status fenra_aq_alternate_write(fenra_hw* hw, u32 address0, u32 value0, u32 address1,
                                      u32 value1) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAlternateWrite);
  fenra_desc_put32(&desc, 16, address0);
  fenra_desc_put32(&desc, 20, value0);
  fenra_desc_put32(&desc, 24, address1);
  fenra_desc_put32(&desc, 28, value1);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}

fenra_status fenra_aq_alternate_write_indirect(fenra_hw* hw, u32 address, u32 dword_count,
                                               void* buffer) {
  return AlternateIndirect(hw, kOpAlternateWriteIndirect, address, dword_count, buffer);
}

fenra_status fenra_aq_alternate_read(fenra_hw* hw, u32 address0, u32* value0, u32 address1,
                                     u32* value1) {
  if (value0 == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAlternateRead);
  fenra_desc_put32(&desc, 16, address0);
  fenra_desc_put32(&desc, 24, address1);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
  if (status == FENRA_SUCCESS) {
    *value0 = fenra_desc_get32(&desc, 20);
    if (value1 != nullptr) *value1 = fenra_desc_get32(&desc, 28);
  }
  return status;
}

fenra_status fenra_aq_alternate_read_indirect(fenra_hw* hw, u32 address, u32 dword_count,
                                              void* buffer) {
  return AlternateIndirect(hw, kOpAlternateReadIndirect, address, dword_count, buffer);
}

fenra_status fenra_aq_alternate_write_done(fenra_hw* hw, u8 bios_mode, u8* reset_needed) {
  if (reset_needed == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAlternateWriteDone);
  fenra_desc_put8(&desc, 16, bios_mode);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
  if (status == FENRA_SUCCESS) {
    *reset_needed = (fenra_desc_get8(&desc, 16) & kWriteDoneResetNeeded) != 0 ? 1 : 0;
  }
  return status;
}

fenra_status fenra_aq_alternate_0905(fenra_hw* hw, u8 mode) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAlternate0905);
  fenra_desc_put8(&desc, 16, mode);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}

fenra_status fenra_aq_alternate_0906(fenra_hw* hw) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAlternate0906);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}

fenra_status fenra_read_pf_altram_words(fenra_hw* hw, u32* dword15, u32* dword14, u8* dword14_valid,
                                        u8* dword15_valid) {
  const u32 base = static_cast<u32>(hw->pf_id) * FENRA_ALTRAM_PF_BLOCK_DWORDS;
  u32 value15 = 0;
  u32 value14 = 0;
  const fenra_status status = fenra_aq_alternate_read(hw, base + 15, &value15, base + 14, &value14);
  if (status != FENRA_SUCCESS) return status;
  if (dword15 != nullptr) *dword15 = value15;
  if (dword14 != nullptr) *dword14 = value14;
  if (dword14_valid != nullptr) *dword14_valid = static_cast<u8>(value14 >> 31);
  if (dword15_valid != nullptr) *dword15_valid = static_cast<u8>(value15 >> 31);
  return status;
}

fenra_status fenra_configure_alternate_structure(fenra_hw* hw, u32 pf_count) {
  fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: Start alt ram config for %d pfs\n", __func__,
              static_cast<int>(pf_count));
  for (u32 pf = 0; pf < pf_count; pf++) {
    const u32 base = pf * FENRA_ALTRAM_PF_BLOCK_DWORDS;
    const fenra_status status = fenra_aq_alternate_write(
        hw, base + 13, (pf + 1) | FENRA_ALTRAM_VALID, base + 12, FENRA_ALTRAM_VALID);
    if (status == FENRA_SUCCESS) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: AQ command sent Status : Success\n", __func__);
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE,
                  "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n",
                  __func__, static_cast<int>(pf), static_cast<unsigned>(status));
    } else {
      ReportFailure(hw, __func__, "set outer vlan tag priority", kOpAlternateWrite, status);
    }
  }
  u8 reset_needed = 0;
  const fenra_status status = fenra_aq_alternate_write_done(hw, 0, &reset_needed);
  if (status == FENRA_SUCCESS) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: AQ command sent Status : Success\n", __func__);
  } else {
    ReportFailure(hw, __func__, "alternate_write_done", kOpAlternateWriteDone, status);
  }
  fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: end atr ram config , status = 0x%x\n", __func__,
              static_cast<unsigned>(status));
  return status;
}

fenra_status fenra_init_mfp_altram(fenra_hw* hw, u8 mode) {
  if (hw->pf_id != 0) return FENRA_SUCCESS;
  if (mode != 1) return FENRA_ERR_CONFIG;
  const u32 pf_count = fenra_rd32(hw, kPfCountRegister) & 0x1F;
  if ((fenra_rd32(hw, kFlex10Register) & 0x2) == 0) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: MFP Flex10 mode disabled\n", __func__);
    return FENRA_SUCCESS;
  }
  fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: MFP Flex10 mode enabled\n", __func__);
  fenra_status status = fenra_configure_alternate_structure(hw, pf_count);
  if (status != FENRA_SUCCESS) return status;

  fenra_adminq_disable(hw);
  // With the queue off, a register write that has to go through the admin
  // queue cannot complete: the reset was not requested, so there is nothing
  // to wait for. The queue comes back on and the failure is returned.
  if (_NalWriteMacRegister32ViaAq(hw->back, kCoreResetRegister, 1) != NAL_SUCCESS) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: core reset request failed\n", __func__);
    fenra_resume_aq(hw);
    return FENRA_ERR_ADMIN_QUEUE_ERROR;
  }
  fenra_msec_delay(1000);

  status = FENRA_ERR_TIMEOUT;
  u32 uld = 0;
  for (u32 poll = 1; poll <= kCoreResetPolls; poll++) {
    uld = fenra_rd32(hw, kGlnvmUld);
    if ((uld & kGlnvmUldCoreDone) != 0) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: wait for CoreR done #%d\n", __func__,
                  static_cast<int>(poll));
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: FENRA_GLNVM_ULD = 0x%x\n", __func__, uld);
      status = FENRA_SUCCESS;
      break;
    }
    fenra_msec_delay(50);
  }
  if (status != FENRA_SUCCESS) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: wait for Reset done timeout\n", __func__);
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "%s: FENRA_GLNVM_ULD = 0x%x\n", __func__, uld);
  }
  fenra_msec_delay(100);
  fenra_resume_aq(hw);
  fenra_msec_delay(100);
  return status;
}

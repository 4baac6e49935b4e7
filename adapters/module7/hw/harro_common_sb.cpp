// Small services of the Harro hardware code the module uses directly:
// register access on other on-chip devices through sideband-queue messages,
// the firmware's alternate structure, a VSI's RSS lookup table and key, and
// the software extension of the device's wrapping counters.
#include <cstring>

#include "harro_common.h"
#include "harro_switch.h"

namespace {

constexpr u16 kOpAltWrite = 0x0900, kOpAltRead = 0x0902, kOpAltFinish = 0x0904,
              kOpAltReset = 0x0906;
constexpr u16 kOpSetRssKey = 0x0B02, kOpSetRssLut = 0x0B03, kOpGetRssKey = 0x0B04,
              kOpGetRssLut = 0x0B05;
constexpr u16 kVsiValid = 0x8000;
constexpr u16 kLutSize512 = 1u << 2, kLutSize2K = 1u << 3;
constexpr u32 kVsiRxErrors = 0x295804;
constexpr u64 kCounter40Mask = (u64{1} << 40) - 1;

bool VsiValid(struct harro_hw* hw, u16 vsi_handle) {
  return harro_is_vsi_valid(hw, vsi_handle);
}

u16 HwVsiNum(struct harro_hw* hw, u16 vsi_handle) {
  return harro_get_hw_vsi_num(hw, vsi_handle);
}

// One wrapping reading added to the software counter.
void Extend(u64 reading, u64 span, bool loaded, u64* prev, u64* stat) {
  if (loaded) {
    if (reading >= *prev) {
      *stat += reading - *prev;
    } else {
      *stat += reading + span - *prev;
    }
  }
  *prev = reading;
}

}  // namespace

// ---- Sideband queue ----

harro_status harro_sbq_send_locked(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                   u16 size, struct harro_sq_cd* cd) {
  return harro_ctrlq_send_command_locked(hw, &hw->sbq, desc, buf, size, cd);
}

harro_status harro_sbq_send_unlocked(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                     u16 size, struct harro_sq_cd* cd) {
  return harro_ctrlq_send_command(hw, &hw->sbq, desc, buf, size, cd);
}

void harro_sbq_lock(struct harro_hw* hw) {
  harro_acquire_lock(&hw->sbq.sq_lock);
}

void harro_sbq_unlock(struct harro_hw* hw) {
  harro_release_lock(&hw->sbq.sq_lock);
}

harro_status harro_sbq_send_msg(struct harro_hw* hw, struct harro_sbq_msg_input* in, bool lock) {
  if (hw == nullptr || in == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u8 msg[HARRO_SBQ_MSG_WRITE_LEN] = {};
  msg[0] = in->dest_dev;
  msg[1] = 0;  // source device
  msg[2] = in->opcode;
  msg[3] = 0x40;
  msg[4] = 0x0F;  // byte enables
  msg[5] = 0;     // function id
  msg[6] = static_cast<u8>(in->msg_addr_low);
  msg[7] = static_cast<u8>(in->msg_addr_low >> 8);
  for (u32 i = 0; i < 4; i++) {
    msg[8 + i] = static_cast<u8>(in->msg_addr_high >> (8 * i));
    msg[12 + i] = static_cast<u8>(in->data >> (8 * i));
  }
  const u16 len =
      in->opcode == HARRO_SBQ_MSG_OPCODE_READ ? HARRO_SBQ_MSG_READ_LEN : HARRO_SBQ_MSG_WRITE_LEN;

  harro_aq_desc desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.flags = HARRO_AQ_FLAG_RD;
  desc.opcode = harro_sbq_opc_neigh_dev_req;
  harro_desc_put16(&desc, 16, len);

  const harro_status status = lock ? harro_sbq_send_unlocked(hw, &desc, msg, len, nullptr)
                                   : harro_sbq_send_locked(hw, &desc, msg, len, nullptr);
  if (status == HARRO_SUCCESS && in->opcode == HARRO_SBQ_MSG_OPCODE_READ) {
    in->data = static_cast<u32>(msg[4]) | static_cast<u32>(msg[5]) << 8 |
               static_cast<u32>(msg[6]) << 16 | static_cast<u32>(msg[7]) << 24;
  }
  return status;
}

harro_status harro_sbq_rw_reg(struct harro_hw* hw, struct harro_sbq_msg_input* in) {
  return harro_sbq_send_msg(hw, in, true);
}

// ---- Alternate structure ----

harro_status harro_aq_alternate_write(struct harro_hw* hw, u32 addr0, u32 val0, u32 addr1,
                                      u32 val1) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpAltWrite);
  harro_desc_put32(&desc, 16, addr0);
  harro_desc_put32(&desc, 20, val0);
  harro_desc_put32(&desc, 24, addr1);
  harro_desc_put32(&desc, 28, val1);
  return harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

harro_status harro_aq_alternate_read(struct harro_hw* hw, u32 addr0, u32* val0, u32 addr1,
                                     u32* val1) {
  if (val0 == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpAltRead);
  harro_desc_put32(&desc, 16, addr0);
  harro_desc_put32(&desc, 24, addr1);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, nullptr);
  if (status == HARRO_SUCCESS) {
    *val0 = harro_desc_get32(&desc, 20);
    if (val1 != nullptr) *val1 = harro_desc_get32(&desc, 28);
  }
  return status;
}

harro_status harro_aq_alternate_finish(struct harro_hw* hw, u8 mode, u8* reset_needed) {
  if (reset_needed == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpAltFinish);
  harro_desc_put8(&desc, 16, mode);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, nullptr);
  if (status == HARRO_SUCCESS) *reset_needed = (harro_desc_get8(&desc, 16) & 0x02) != 0 ? 1 : 0;
  return status;
}

harro_status harro_aq_alternate_reset(struct harro_hw* hw) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpAltReset);
  return harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

// ---- RSS ----

harro_status harro_aq_rss_lut(struct harro_hw* hw, u16 vsi_num, u8 lut_type, u8* lut, u16 lut_size,
                              u8 glob_lut_idx, bool set) {
  if (lut_type > HARRO_LUT_GLOBAL) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, set ? kOpSetRssLut : kOpGetRssLut);
  if (set) desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put16(&desc, 16, static_cast<u16>((vsi_num & 0x1FF) | kVsiValid));

  u16 flags = lut_type;
  if (lut_type == HARRO_LUT_GLOBAL) flags |= static_cast<u16>((glob_lut_idx & 0xF) << 4);
  if (set && lut_type != HARRO_LUT_VSI) {
    switch (lut_size) {
      case HARRO_LUT_SIZE_128:
        break;
      case HARRO_LUT_SIZE_512:
        flags |= kLutSize512;
        break;
      case HARRO_LUT_SIZE_2K:
        if (lut_type != HARRO_LUT_PF) return HARRO_ERR_INVALID_PARAMETER;
        flags |= kLutSize2K;
        break;
      default:
        return HARRO_ERR_INVALID_PARAMETER;
    }
  }
  harro_desc_put16(&desc, 18, flags);
  return harro_send_command(hw, &desc, lut, lut_size, nullptr);
}

harro_status harro_aq_rss_key(struct harro_hw* hw, u16 vsi_num,
                              struct harro_aqc_get_set_rss_keys* key, bool set) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, set ? kOpSetRssKey : kOpGetRssKey);
  if (set) desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put16(&desc, 16, static_cast<u16>((vsi_num & 0x3FF) | kVsiValid));
  return harro_send_command(hw, &desc, key, sizeof(*key), nullptr);
}

harro_status harro_read_rss_lut(struct harro_hw* hw, u16 vsi_handle, u8 lut_type, u8* lut,
                                u16 lut_size) {
  if (!VsiValid(hw, vsi_handle) || lut == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_aq_rss_lut(hw, HwVsiNum(hw, vsi_handle), lut_type, lut, lut_size, 0, false);
}

harro_status harro_write_rss_lut(struct harro_hw* hw, u16 vsi_handle, u8 lut_type, u8* lut,
                                 u16 lut_size) {
  if (!VsiValid(hw, vsi_handle) || lut == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_aq_rss_lut(hw, HwVsiNum(hw, vsi_handle), lut_type, lut, lut_size, 0, true);
}

harro_status harro_read_rss_key(struct harro_hw* hw, u16 vsi_handle,
                                struct harro_aqc_get_set_rss_keys* key) {
  if (!VsiValid(hw, vsi_handle) || key == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_aq_rss_key(hw, HwVsiNum(hw, vsi_handle), key, false);
}

harro_status harro_write_rss_key(struct harro_hw* hw, u16 vsi_handle,
                                 struct harro_aqc_get_set_rss_keys* key) {
  if (!VsiValid(hw, vsi_handle) || key == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_aq_rss_key(hw, HwVsiNum(hw, vsi_handle), key, true);
}

// ---- Wrapping counters ----

void harro_extend_counter40(struct harro_hw* hw, u32 reg, bool loaded, u64* prev, u64* stat) {
  // The 64-bit register as two dwords, low first; bits 0-39 count.
  const u64 low = harro_rd32(hw, reg);
  const u64 high = harro_rd32(hw, reg + 4);
  Extend((high << 32 | low) & kCounter40Mask, u64{1} << 40, loaded, prev, stat);
}

void harro_extend_counter32(struct harro_hw* hw, u32 reg, bool loaded, u64* prev, u64* stat) {
  Extend(harro_rd32(hw, reg), u64{1} << 32, loaded, prev, stat);
}

void harro_collect_vsi_rx_errors(struct harro_hw* hw, u16 vsi_handle, bool loaded,
                                 struct harro_vsi_rx_err_stats* stats) {
  if (!VsiValid(hw, vsi_handle)) return;
  const u32 reg = kVsiRxErrors + 4u * HwVsiNum(hw, vsi_handle);
  const u32 value = harro_rd32(hw, reg);
  harro_wr32(hw, reg, 0);
  if (loaded && stats != nullptr) {
    stats->rx_err[0] += value & 0xFFFF;
    stats->rx_err[1] += value >> 16;
  }
}

// The NVM and configuration commands: each fills a direct descriptor, sets
// its parameter block and buffer flags and leaves through the send hook.
#include "fenra_nvm_cmd.h"

#include "fenra_aq_buffer.h"

namespace {

constexpr u16 kOpReadNvmConfig = 0x0704;
constexpr u16 kOpWriteNvmConfig = 0x0705;
constexpr u16 kOpNvmProgress = 0x0706;
constexpr u16 kOpMinSrevUpdate = 0x0707;
constexpr u16 kOpOemPostUpdate = 0x0720;

void SetNvmBlock(fenra_aq_desc* desc, u8 cmd_flags, u8 module_pointer, u16 length, u32 offset) {
  fenra_desc_put8(desc, FENRA_AQ_NVM_CMD_FLAGS, cmd_flags);
  fenra_desc_put8(desc, FENRA_AQ_NVM_MODULE_POINTER, module_pointer);
  fenra_desc_put16(desc, FENRA_AQ_NVM_LENGTH, length);
  fenra_desc_put32(desc, FENRA_AQ_NVM_OFFSET, offset);
}

}  // namespace

fenra_status fenra_aq_read_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length, void* data,
                               bool last_command, fenra_asq_cmd_details* cmd_details) {
  NAL_DEBUGFUNC();
  if (offset >= FENRA_AQ_NVM_OFFSET_LIMIT) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_NVM_READ);
  fenra_aq_set_buffer_flags(&desc, length, false);
  SetNvmBlock(&desc, last_command ? FENRA_AQ_NVM_LAST_CMD : 0, module_pointer, length, offset);
  return fenra_aq_send_command(hw, &desc, data, length, cmd_details);
}

fenra_status fenra_aq_erase_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length,
                                bool last_command, fenra_asq_cmd_details* cmd_details) {
  NAL_DEBUGFUNC();
  if (offset >= FENRA_AQ_NVM_OFFSET_LIMIT) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_NVM_ERASE);
  SetNvmBlock(&desc, last_command ? FENRA_AQ_NVM_LAST_CMD : 0, module_pointer, length, offset);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_update_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length,
                                 void* data, bool last_command, u8 preservation,
                                 fenra_asq_cmd_details* cmd_details) {
  NAL_DEBUGFUNC();
  if (offset >= FENRA_AQ_NVM_OFFSET_LIMIT) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_NVM_UPDATE);
  fenra_aq_set_buffer_flags(&desc, length, true);
  u8 cmd_flags = last_command ? FENRA_AQ_NVM_LAST_CMD : 0;
  if (hw->mac_type == FENRA_MAC_B) {
    if (preservation == 1) {
      cmd_flags |= 0x02 | 0x04;
    } else if (preservation == 2) {
      cmd_flags |= 0x02;
    }
  }
  SetNvmBlock(&desc, cmd_flags, module_pointer, length, offset);
  return fenra_aq_send_command(hw, &desc, data, length, cmd_details);
}

fenra_status fenra_aq_rearrange_nvm(fenra_hw* hw, u8 rearrange_flags,
                                    fenra_asq_cmd_details* cmd_details) {
  NAL_DEBUGFUNC();
  const u8 requests = rearrange_flags & FENRA_AQ_NVM_REARRANGE_MASK;
  if (requests == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_NVM_UPDATE);
  fenra_desc_put8(&desc, FENRA_AQ_NVM_CMD_FLAGS, requests);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_read_nvm_config(fenra_hw* hw, u8 cmd_flags, u32 field_id, void* data,
                                      u16 buf_size, u16* element_count,
                                      fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpReadNvmConfig);
  fenra_aq_set_buffer_flags(&desc, buf_size, false);
  fenra_desc_put8(&desc, 16, cmd_flags);
  fenra_desc_put16(&desc, 20, static_cast<u16>(field_id));
  fenra_desc_put16(&desc, 22, (cmd_flags & 0x02) != 0 ? static_cast<u16>(field_id >> 16) : 0);
  const fenra_status status = fenra_aq_send_command(hw, &desc, data, buf_size, cmd_details);
  if (status == FENRA_SUCCESS && element_count != nullptr) {
    *element_count = fenra_desc_get16(&desc, 18);
  }
  return status;
}

fenra_status fenra_aq_write_nvm_config(fenra_hw* hw, u8 cmd_flags, void* data, u16 buf_size,
                                       u16 element_count, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpWriteNvmConfig);
  fenra_aq_set_buffer_flags(&desc, buf_size, true);
  fenra_desc_put8(&desc, 16, cmd_flags);
  fenra_desc_put16(&desc, 18, element_count);
  return fenra_aq_send_command(hw, &desc, data, buf_size, cmd_details);
}

fenra_status fenra_aq_nvm_progress(fenra_hw* hw, u8* progress, fenra_asq_cmd_details* cmd_details) {
  NAL_DEBUGFUNC();
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpNvmProgress);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (progress != nullptr) *progress = fenra_desc_get8(&desc, 16);
  return status;
}

fenra_status fenra_aq_update_minimal_security_revision(fenra_hw* hw, u8 first, u8 second, u32 value,
                                                       fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpMinSrevUpdate);
  fenra_desc_put8(&desc, 16, first);
  fenra_desc_put8(&desc, 17, second);
  fenra_desc_put32(&desc, 20, value);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_oem_post_update(fenra_hw* hw, void* buffer, u16 buffer_size,
                                      fenra_asq_cmd_details* cmd_details) {
  (void)buffer;
  (void)buffer_size;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpOemPostUpdate);
  fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status != FENRA_SUCCESS && desc.retval == FENRA_AQ_RC_ENOSYS) {
    status = FENRA_NOT_IMPLEMENTED;
  }
  return status;
}

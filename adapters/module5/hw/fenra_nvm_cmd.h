// The Fenra admin-queue commands for the NVM and its configuration: read,
// erase and update of an NVM module by byte offset, the rearrange request,
// the progress query, the configuration-field read and write, the minimal
// security revision update and the OEM post-update step.
#pragma once

#include "fenra_hw.h"

// NVM command parameter block (opcodes 0x0701-0x0703), descriptor offsets.
inline constexpr u32 FENRA_AQ_NVM_CMD_FLAGS = 16;       // u8
inline constexpr u32 FENRA_AQ_NVM_MODULE_POINTER = 17;  // u8
inline constexpr u32 FENRA_AQ_NVM_LENGTH = 18;          // u16, bytes
inline constexpr u32 FENRA_AQ_NVM_OFFSET = 20;          // u32, bytes
inline constexpr u8 FENRA_AQ_NVM_LAST_CMD = 0x01;
inline constexpr u8 FENRA_AQ_NVM_PRESERVATION_MASK = 0x06;
inline constexpr u8 FENRA_AQ_NVM_REARRANGE_MASK = 0x60;
// Byte offsets from this one on lie outside the NVM the commands reach.
inline constexpr u32 FENRA_AQ_NVM_OFFSET_LIMIT = 0x1000000;

fenra_status fenra_aq_read_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length, void* data,
                               bool last_command, fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_erase_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length,
                                bool last_command, fenra_asq_cmd_details* cmd_details);
// Preservation (FenraB only): 1 keeps two areas, 2 one.
fenra_status fenra_aq_update_nvm(fenra_hw* hw, u8 module_pointer, u32 offset, u16 length,
                                 void* data, bool last_command, u8 preservation,
                                 fenra_asq_cmd_details* cmd_details);
// -5 unless the flags ask for one of the two rearrangements (0x20, 0x40).
fenra_status fenra_aq_rearrange_nvm(fenra_hw* hw, u8 rearrange_flags,
                                    fenra_asq_cmd_details* cmd_details);
// The field id's high half is sent only with command flag 0x2.
fenra_status fenra_aq_read_nvm_config(fenra_hw* hw, u8 cmd_flags, u32 field_id, void* data,
                                      u16 buf_size, u16* element_count,
                                      fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_write_nvm_config(fenra_hw* hw, u8 cmd_flags, void* data, u16 buf_size,
                                       u16 element_count, fenra_asq_cmd_details* cmd_details);
// The progress byte is copied out whatever the status.
fenra_status fenra_aq_nvm_progress(fenra_hw* hw, u8* progress, fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_update_minimal_security_revision(fenra_hw* hw, u8 first, u8 second, u32 value,
                                                       fenra_asq_cmd_details* cmd_details);
// -60 when the firmware answers 3 (not implemented). The buffer and its
// size are not used.
fenra_status fenra_aq_oem_post_update(fenra_hw* hw, void* buffer, u16 buffer_size,
                                      fenra_asq_cmd_details* cmd_details);

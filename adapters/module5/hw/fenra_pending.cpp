// Weak stand-ins for the NVM routines the admin queue, the capability parse
// and the protected blocks call, so that these pieces link while the NVM
// code is built beside them. The NVM code's definitions replace them; until
// then each answers "not implemented" and changes nothing.
#include "fenra_hw.h"

__attribute__((weak)) fenra_status fenra_init_nvm(struct fenra_hw* hw) {
  (void)hw;
  return FENRA_NOT_IMPLEMENTED;
}

__attribute__((weak)) fenra_status fenra_acquire_nvm(struct fenra_hw* hw, u32 access) {
  (void)hw;
  (void)access;
  return FENRA_NOT_IMPLEMENTED;
}

__attribute__((weak)) void fenra_release_nvm(struct fenra_hw* hw) {
  (void)hw;
}

__attribute__((weak)) fenra_status fenra_read_nvm_word(struct fenra_hw* hw, u16 offset,
                                                       u16* data) {
  (void)hw;
  (void)offset;
  (void)data;
  return FENRA_NOT_IMPLEMENTED;
}

__attribute__((weak)) fenra_status fenra_read_nvm_buffer_locked(struct fenra_hw* hw, u16 offset,
                                                                u16* words, u16* data) {
  (void)hw;
  (void)offset;
  (void)words;
  (void)data;
  return FENRA_NOT_IMPLEMENTED;
}

__attribute__((weak)) fenra_status __fenra_write_nvm_word(struct fenra_hw* hw, u32 offset,
                                                          void* data) {
  (void)hw;
  (void)offset;
  (void)data;
  return FENRA_NOT_IMPLEMENTED;
}

__attribute__((weak)) fenra_status fenra_aq_read_nvm(struct fenra_hw* hw, u8 module_pointer,
                                                     u32 offset, u16 length, void* data,
                                                     bool last_command,
                                                     fenra_asq_cmd_details* details) {
  (void)hw;
  (void)module_pointer;
  (void)offset;
  (void)length;
  (void)data;
  (void)last_command;
  (void)details;
  return FENRA_NOT_IMPLEMENTED;
}

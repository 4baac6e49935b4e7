// Feeds arbitrary PF answers to the virtual function: the mailbox register
// bits and the buffer words the PF leaves. Every VF exchange that reads
// them (reset, link check, address, unicast, VLAN and multicast requests)
// must end with a status and stay inside its buffers; the PF's read of an
// arbitrary size must stay inside the 16 words. The module's VF side (the
// reset handshake, the mailbox send and receive) reads the same answers.
//
// Input: one byte of the size the PF reads, then pairs of little-endian
// words cycled through: the VF mailbox register values, then the 16 buffer
// words (the rest reads 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_mbx.h"
#include "dovra_virt.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

std::vector<u32> g_control;  // successive reads of the VF mailbox register
size_t g_next = 0;
u32 g_buffer[16];
u32 g_links = 0;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset == DOVRA_VFMAILBOX) {
    if (!g_control.empty()) *value = g_control[g_next++ % g_control.size()];
  } else if (offset >= DOVRA_VFMBMEM && offset < DOVRA_VFMBMEM + 64) {
    *value = g_buffer[(offset - DOVRA_VFMBMEM) / 4];
  } else if (offset >= DOVRA_PFMBMEM && offset < DOVRA_PFMBMEM + 64) {
    *value = g_buffer[(offset - DOVRA_PFMBMEM) / 4];
  } else if (offset == 0x10) {
    *value = g_links;
  } else if (offset == DOVRA_PFMAILBOX) {
    *value = DOVRA_PFMAILBOX_PFU;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;  // the PF's answers stay as the input gives them
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = DovraFuzzAdapter(ReadRegister, WriteRegister);
  return adapter;
}

u8* Next(struct dovra_hw*, u8** position, u32* vmdq) {
  u8* addr = *position;
  *position += 6;
  *vmdq = 0;
  return addr;
}

bool Known(s32 status) {
  return status == DOVRA_SUCCESS || status == DOVRA_ERR_MBX || status == DOVRA_ERR_PARAM ||
         status == DOVRA_ERR_RESET_FAILED || status == DOVRA_ERR_INVALID_MAC_ADDR ||
         status == DOVRA_ERR_OUT_OF_MEM || status == -1 ||
         status == static_cast<s32>(DOVRA_VT_MSGTYPE_NACK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u16 pf_size = data[0];
  data++;
  size--;
  std::vector<u32> words(size / 4);
  for (size_t i = 0; i < words.size(); i++) std::memcpy(&words[i], data + 4 * i, 4);
  const size_t control = words.size() > 16 ? words.size() - 16 : 0;
  g_control.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(control));
  g_next = 0;
  std::memset(g_buffer, 0, sizeof(g_buffer));
  for (size_t i = control; i < words.size(); i++) g_buffer[i - control] = words[i];
  g_links = g_buffer[15];

  dovra_hw hw{};
  hw.back = Adapter();
  hw.vendor_id = nalids::kVendorId;
  hw.device_id = nalids::DovraDeviceId(dovra_mac_DovraB_vf, 0);
  if (dovra_init_shared_code(&hw) != DOVRA_SUCCESS) __builtin_trap();
  (void)dovra_init_mbx_params_vf(&hw);
  hw.mbx.usec_delay = 0;

  s32 status = dovra_reset_hw_vf(&hw);
  if (!Known(status)) __builtin_trap();
  hw.mbx.timeout = 4;  // bounded polls for the rest
  u32 speed = 0;
  bool up = false;
  if (!Known(dovra_check_mac_link_vf(&hw, &speed, &up, false))) __builtin_trap();
  u8 addr[6] = {2, 0, 0, 0, 0, 1};
  if (!Known(dovra_set_rar_vf(&hw, 0, addr, 0, 0))) __builtin_trap();
  if (!Known(dovra_set_uc_addr_vf(&hw, 1, addr))) __builtin_trap();
  status = dovra_set_vfta_vf(&hw, 5, 0, true, false);
  if (!Known(status & ~static_cast<s32>(DOVRA_VT_MSGTYPE_NACK)) && !Known(status)) __builtin_trap();
  u8 list[6 * 40] = {};
  if (!Known(dovra_update_mc_addr_list_vf(&hw, list, 40, Next, false))) __builtin_trap();

  // The PF reading what a VF left, with any size the caller gives.
  dovra_hw pf{};
  pf.back = Adapter();
  pf.mac.type = dovra_mac_DovraB;
  (void)dovra_init_mbx_params_pf(&pf);
  u32 msg[16];
  if (!Known(dovra_read_mbx(&pf, msg, pf_size, 0))) __builtin_trap();
  if (!Known(dovra_read_mbx(&pf, msg, pf_size, pf_size))) __builtin_trap();

  // The module's VF over the same answers (its register access is the
  // target's, so VF offsets reach the input directly).
  static NAL_DOVRA_VF_PRIVATE_DATA vf;
  std::memset(static_cast<void*>(&vf), 0, sizeof(vf));
  vf.Pf.Hw = hw;
  vf.Pf.Hw.mbx.timeout = 0;
  g_next = 0;
  Adapter()->PrivateData = &vf;
  const NAL_STATUS handshake = _NalDovraVirtResetHardware(Adapter());
  if (handshake != NAL_SUCCESS && handshake != NAL_INVALID_MAC_REGISTER) __builtin_trap();
  vf.Pf.Hw.mbx.timeout = 4;
  NAL_MAILBOX_MESSAGE message = {};
  message.Size = static_cast<u16>(pf_size);
  for (NAL_STATUS result : {_NalDovraVirtReceiveMailboxMessage(Adapter(), &message),
                            _NalDovraVirtSendMailboxMessage(Adapter(), &message)}) {
    if (result != NAL_SUCCESS && result != NAL_TIMEOUT_ERROR) __builtin_trap();
  }
  Adapter()->PrivateData = nullptr;
  return 0;
}

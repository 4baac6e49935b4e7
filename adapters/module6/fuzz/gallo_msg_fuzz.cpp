// Fuzz target: the Gallo TLV messages and mailboxes. The input's first
// byte picks the path; the rest is words. Messages go through the parse of
// each handler table (switch manager, PF side of a VF, VF) with the
// handlers running against a register space; mailbox input is the peer's
// half of the mailbox memory, read by passes of the PF/VF and the
// switch-manager mailbox. Nothing may read or write outside the message or
// the mailbox window, and the records must stay consistent.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "gallo_hw.h"
#include "naladapter.h"
#include "naldevids.h"

namespace {

struct Space {
  std::map<u32, u32> regs;
  const u32* peer = nullptr;  // the peer's half, as the input gives it
  u32 peer_base = 0;
  u32 peer_len = 0;
};

Space g_space;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 reg, u32* value) {
  if (g_space.peer != nullptr && reg >= g_space.peer_base &&
      reg < g_space.peer_base + g_space.peer_len) {
    *value = g_space.peer[reg - g_space.peer_base];
    return NAL_SUCCESS;
  }
  const auto it = g_space.regs.find(reg);
  *value = it == g_space.regs.end() ? 0 : it->second;
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 reg, u32 value) {
  if (g_space.regs.size() < 100000) g_space.regs[reg] = value;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    return a;
  }();
  return adapter;
}

gallo_status Swallow(gallo_hw*, gallo_mbx_info*, const u32* msg) {
  if (gallo_tlv_msg_dwords(*msg) > 1024) __builtin_trap();
  return GALLO_SUCCESS;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void NewRecord(gallo_hw* hw, u16 device) {
  std::memset(hw, 0, sizeof(*hw));
  hw->back = Adapter();
  hw->hw_addr = reinterpret_cast<u8*>(hw);
  hw->vendor_id = nalids::kVendorId;
  hw->device_id = device;
  Check(gallo_init_shared_code(hw) == GALLO_SUCCESS);
}

void CheckMailbox(const gallo_mbx_info& mbx) {
  Check(mbx.pushed <= mbx.rx.size);
  Check(gallo_fifo_used(&mbx.rx) <= mbx.rx.size);
  Check(gallo_fifo_used(&mbx.tx) <= mbx.tx.size);
  Check(mbx.tail_len < mbx.mbmem_len);
}

gallo_hw g_pf;
gallo_hw g_vf;
gallo_vf_info g_vf_info;

void FuzzMessages(u32* words, u8 flags) {
  NewRecord(&g_pf, nalids::gallo::kPfDeviceIds[0]);
  g_pf.mbx.ops.enqueue_tx = Swallow;
  g_pf.num_vfs = 4;
  g_pf.num_pools = 8;
  g_pf.dglort_map = 0xFF007000;
  std::memset(&g_vf_info, 0, sizeof(g_vf_info));
  g_vf_info.vf_idx = 1;
  g_vf_info.vf_flags = flags;
  g_vf_info.glort = 0x7003;
  g_vf_info.mbx.ops.enqueue_tx = Swallow;
  NewRecord(&g_vf, nalids::gallo::kVfDeviceId);
  g_vf.mbx.ops.enqueue_tx = Swallow;

  (void)gallo_tlv_msg_parse(&g_pf, words, &g_pf.mbx, gallo_pf_msg_data);
  (void)gallo_tlv_msg_parse(&g_pf, words, &g_vf_info.mbx, gallo_iov_msg_data_pf);
  (void)gallo_tlv_msg_parse(&g_vf, words, &g_vf.mbx, gallo_vf_msg_data);
  u32* results[GALLO_TLV_MAX_ID];
  (void)gallo_tlv_attr_parse(words, results, gallo_tlv_msg_test_attr);
}

void FuzzPfVfMailbox(const u32* words, size_t count, u8 flags) {
  NewRecord(&g_vf, nalids::gallo::kVfDeviceId);
  gallo_mbx_info* mbx = &g_vf.mbx;
  g_space.peer_base = gallo_reg::kVfMbxPeer;
  g_space.peer_len = 8;
  if (flags & 1) {
    Check(mbx->ops.connect(&g_vf, mbx) == GALLO_SUCCESS);
  } else {
    mbx->state = GALLO_STATE_CONNECT;
  }
  mbx->timeout = 2;  // a full FIFO retries twice, not for a second
  // Each pass sees the next eight words as the peer's half.
  for (size_t at = 0; at + 8 <= count && at < 8 * 64; at += 8) {
    g_space.peer = words + at;
    (void)mbx->ops.process(&g_vf, mbx);
    CheckMailbox(*mbx);
    if ((words[at + 1] & 7) == 0) {
      u32 msg[64] = {};
      gallo_tlv_msg_test_create(msg, words[at + 2]);
      (void)mbx->ops.enqueue_tx(&g_vf, mbx, msg);
      CheckMailbox(*mbx);
    }
  }
  g_space.peer = nullptr;
}

void FuzzSmMailbox(const u32* words, size_t count, u8 flags) {
  NewRecord(&g_pf, nalids::gallo::kPfDeviceIds[0]);
  gallo_mbx_info* mbx = &g_pf.mbx;
  g_pf.platform = flags & 2;
  g_space.peer_base = gallo_reg::kSmMbxPeer;
  g_space.peer_len = 512;
  Check(mbx->ops.connect(&g_pf, mbx) == GALLO_SUCCESS);
  mbx->timeout = 2;
  std::vector<u32> half(512, 0);
  // The input is a series of {header, tail delta, data words...} windows.
  size_t at = 0;
  for (int pass = 0; pass < 32 && at < count; ++pass) {
    half[0] = words[at++];
    const u32 n = at < count ? words[at++] % 16 : 0;
    for (u32 i = 0; i < n && at < count; ++i) half[1 + (words[at] >> 20) % 511] = words[at], ++at;
    g_space.peer = half.data();
    (void)mbx->ops.process(&g_pf, mbx);
    CheckMailbox(*mbx);
    if (flags & 4) {
      (void)gallo_request_lport_map_pf(&g_pf);
      CheckMailbox(*mbx);
    }
  }
  g_space.peer = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u8 mode = data[0];
  const u8 flags = data[1];
  data += 2;
  size -= 2;
  // The words, with room for the longest message a header can announce.
  std::vector<u32> words(1 + 1024 + 8, 0);
  const size_t count = size / 4 < 1024 ? size / 4 : 1024;
  std::memcpy(words.data(), data, count * 4);
  g_space.regs.clear();
  switch (mode % 3) {
    case 0:
      FuzzMessages(words.data(), flags);
      break;
    case 1:
      FuzzPfVfMailbox(words.data(), count, flags);
      break;
    default:
      FuzzSmMailbox(words.data(), count, flags);
      break;
  }
  return 0;
}

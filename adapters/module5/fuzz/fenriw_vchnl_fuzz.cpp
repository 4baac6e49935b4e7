// Feeds arbitrary virtual-channel messages to the PF's and the VF's receive
// functions, with the PF's deferred handlers run in between. A message of
// any length and content must be refused or answered without reading past
// it, and no answer may be longer than the channel's largest message.
//
// Input: records of [side (bit 0: to the VF), VF id, length (u16), bytes];
// a side byte with bit 1 set first runs the HMC-function completion of the
// VF's record (completion error from bit 2), bit 3 its delete work.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fenra_hw.h"
#include "fenriw_vchnl.h"
#include "naladapter.h"

namespace {

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  if (value != nullptr) *value = 0;
  return 0;
}
NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) { return 0; }

fenra_hw g_fenra_hw{};

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    (void)_NalAddAdapterHandle(a);
    g_fenra_hw.back = a;
    a->PrivateData = &g_fenra_hw;
    return a;
  }();
  return adapter;
}

fenriw_status Sink(fenriw_sc_dev*, u32, u8* msg, u16 len) {
  // The largest answer is the statistics message.
  if (len > FENRIW_VCHNL_STATS_MSG_SIZE) __builtin_trap();
  volatile u8 sum = 0;
  for (u16 i = 0; i < len; ++i) sum = static_cast<u8>(sum + msg[i]);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fenriw_hw hw{};
  hw.back = Adapter();
  static fenriw_sc_dev pf;
  static fenriw_sc_dev vf;
  std::memset(&pf, 0, sizeof(pf));
  std::memset(&vf, 0, sizeof(vf));
  pf.hw = &hw;
  pf.is_pf = 1;
  pf.vchnl_send = Sink;
  vf.hw = &hw;
  vf.vchnl_send = Sink;
  // One VF request outstanding, so that answers can name it.
  u8 parm[FENRIW_VCHNL_STATS_SIZE];
  fenriw_vchnl_req req{&vf, vf.vf_msg_buf, parm, 0, 4, 0};
  vf.vchnl_req = &req;

  size_t at = 0;
  while (at + 4 <= size) {
    const u8 side = data[at];
    const u32 vf_id = data[at + 1];
    u16 len = static_cast<u16>(data[at + 2] | data[at + 3] << 8);
    at += 4;
    if (len > size - at) len = static_cast<u16>(size - at);
    // The message alone on the heap, so a read past it shows.
    std::vector<u8> msg(data + at, data + at + len);
    at += len;
    fenriw_vf_dev* record = nullptr;
    for (fenriw_vf_dev* v : pf.vf_dev) {
      if (v != nullptr && v->vf_id == vf_id) record = v;
    }
    if ((side & 2) != 0 && record != nullptr) {
      fenriw_ccq_cqe_info done{};
      done.error = (side & 4) != 0 ? 1 : 0;
      done.op_ret_val = vf_id;
      fenriw_vchnl_pf_get_hmc_fcn_done(&pf, record, &done);
    } else if ((side & 8) != 0 && record != nullptr) {
      fenriw_vchnl_pf_del_hmc_objs_work(record);
    }
    if ((side & 1) != 0) {
      req.parm_len = static_cast<u16>(side >> 4) * 4;
      fenriw_vchnl_recv_vf(&vf, 0, msg.empty() ? nullptr : msg.data(), len);
    } else {
      fenriw_vchnl_recv_pf(&pf, vf_id, msg.empty() ? nullptr : msg.data(), len);
    }
  }
  for (fenriw_vf_dev*& v : pf.vf_dev) {
    if (v != nullptr) {
      fenra_virt_mem mem{v, sizeof(*v)};
      fenriw_free_virt_mem(&hw, &mem);
      v = nullptr;
    }
  }
  return 0;
}

// The test bed of the PF/VF mailbox and the virtual function: a DovraB or
// DovraC PF on the simulated machine, its record set up by the hardware
// code, and a VF record bound to an adapter without a window of its own:
// its register slots map every VF offset onto the PF's window with the
// VF's index, as the adapter module's VF path does. The PF's side of an
// exchange is the hardware code's own PF routines on the PF record, run by
// a scripted responder whenever the VF polls its mailbox register.
#pragma once

#include <functional>
#include <vector>

#include "dovra_fixture.h"
#include "dovra_mbx.h"

namespace dovratest {

struct VfBinding {
  uintptr_t pf_base = 0;
  u32 vf = 0;
  bool locking = false;  // the VF's last mailbox write asked for its lock
  bool in_responder = false;
  std::function<void()> responder;
  u32 accesses = 0;                            // every VF register access
  std::vector<std::pair<u32, u32>> pf_writes;  // (PF offset, value) of VF writes
  // Values the VF's link register reads before the model's (a link bit
  // that comes and goes), one a read.
  std::vector<u32> links_script;
};
inline VfBinding g_vf;

inline NAL_STATUS ReadVfRegister32(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  if (value == nullptr) return NAL_INVALID_PARAMETER;
  g_vf.accesses++;
  // The PF answers while the VF polls (not while it takes its lock).
  if (offset == DOVRA_VFMAILBOX && !g_vf.locking && g_vf.responder && !g_vf.in_responder) {
    g_vf.in_responder = true;
    g_vf.responder();
    g_vf.in_responder = false;
  }
  *value =
      NalReadRegister32(static_cast<u32>(g_vf.pf_base + dovra_map_vf_reg_to_pf(offset, g_vf.vf)));
  if (offset == 0x10 && !g_vf.links_script.empty()) {
    *value = g_vf.links_script.front();
    g_vf.links_script.erase(g_vf.links_script.begin());
  }
  return NAL_SUCCESS;
}

inline NAL_STATUS WriteVfRegister32(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  g_vf.accesses++;
  if (offset == DOVRA_VFMAILBOX) g_vf.locking = (value & DOVRA_VFMAILBOX_VFU) != 0;
  const u32 pf_offset = dovra_map_vf_reg_to_pf(offset, g_vf.vf);
  g_vf.pf_writes.emplace_back(pf_offset, value);
  NalWriteRegister32(static_cast<u32>(g_vf.pf_base + pf_offset), value);
  return NAL_SUCCESS;
}

class DovraVfTest : public DovraTest {
 protected:
  // The PF model and its record (mailbox set up), and a VF record of the
  // given MAC type for VF `vf`.
  void StartPfAndVf(u16 pf_device_id, u32 vf, u32 vf_mac_type = dovra_mac_DovraB_vf) {
    StartMachine(pf_device_id);
    ASSERT_EQ(dovra_init_shared_code(pf()), DOVRA_SUCCESS);
    ASSERT_NE(pf()->mbx.ops.init_params, nullptr);
    ASSERT_EQ(pf()->mbx.ops.init_params(pf()), DOVRA_SUCCESS);

    g_vf = VfBinding{};
    g_vf.pf_base = adapter(0)->RegisterVirtualAddress;
    g_vf.vf = vf;
    vf_adapter_ = _NalAllocateAdapterStructure();
    ASSERT_NE(vf_adapter_, nullptr);
    vf_adapter_->Signature = _NalGetAdapterSignature(vf_adapter_);
    vf_adapter_->PrivateInterface = &vf_private_;
    ASSERT_TRUE(_NalAddAdapterHandle(vf_adapter_));
    vf_adapter_->VendorId = nalids::kVendorId;
    vf_adapter_->DeviceId = MacTypeDeviceId(vf_mac_type);
    vf_adapter_->NalInterface.ReadMacRegister32 = ReadVfRegister32;
    vf_adapter_->NalInterface.WriteMacRegister32 = WriteVfRegister32;
    vf_hw_ = std::make_unique<struct dovra_hw>();
    std::memset(static_cast<void*>(vf_hw_.get()), 0, sizeof(struct dovra_hw));
    vf_hw_->back = vf_adapter_;
    vf_hw_->vendor_id = nalids::kVendorId;
    vf_hw_->device_id = vf_adapter_->DeviceId;
    ASSERT_EQ(dovra_init_shared_code(vf_hw_.get()), DOVRA_SUCCESS);
    ASSERT_EQ(vf_hw_->mbx.ops.init_params(vf_hw_.get()), DOVRA_SUCCESS);
  }

  void TearDown() override {
    g_vf = VfBinding{};
    if (vf_adapter_ != nullptr) {
      _NalRemoveAdapterHandle(vf_adapter_);
      vf_adapter_->PrivateInterface = nullptr;
      _NalFreeAdapterStructure(vf_adapter_);
      vf_adapter_ = nullptr;
    }
    DovraTest::TearDown();
  }

  struct dovra_hw* pf() {
    return hw(0);
  }
  struct dovra_hw* vf() {
    return vf_hw_.get();
  }
  u32 vf_index() const { return g_vf.vf; }

  // The PF's script: the reply to a request (empty: no reply).
  using Script = std::function<std::vector<u32>(const std::vector<u32>& request)>;
  // Requests the PF read, in order.
  std::vector<std::vector<u32>> requests_;

  void Answer(Script script, u16 request_words = DOVRA_VFMAILBOX_SIZE) {
    g_vf.responder = [this, script, request_words] {
      const u16 v = static_cast<u16>(g_vf.vf);
      if (dovra_check_for_msg(pf(), v) != DOVRA_SUCCESS) return;
      std::vector<u32> request(request_words);
      ASSERT_EQ(dovra_read_mbx(pf(), request.data(), request_words, v), DOVRA_SUCCESS);
      requests_.push_back(request);
      std::vector<u32> reply = script(request);
      if (!reply.empty()) {
        ASSERT_EQ(dovra_write_mbx(pf(), reply.data(), static_cast<u16>(reply.size()), v),
                  DOVRA_SUCCESS);
      }
    };
  }

  u32 PfBuffer(u32 word, u32 vf_number) {
    u32 value = 0;
    EXPECT_TRUE(regs(0).ReadMemory(DOVRA_PFMBMEM + 64 * vf_number + 4 * word, &value, 4));
    return value;
  }
  u32 PfBuffer(u32 word) { return PfBuffer(word, g_vf.vf); }
  void SetPfBuffer(u32 word, u32 vf_number, u32 value) {
    EXPECT_TRUE(regs(0).WriteMemory(DOVRA_PFMBMEM + 64 * vf_number + 4 * word, &value, 4));
  }

 private:
  NAL_ADAPTER_STRUCTURE* vf_adapter_ = nullptr;
  NAL_PRIVATE_INTERFACE vf_private_{};
  std::unique_ptr<struct dovra_hw> vf_hw_;
};

}  // namespace dovratest

// The doubles of the adapter module's Tools-queue services for the hardware
// code's tests (one definition per test executable). In Tools-AQ mode with
// the Tools queue in CSR the first acquisition marks the mailbox
// 0xBABABABA and the release that brings the count back to 0 writes
// 0xFFFFFFFF; the answers come from harrofamily::ToolsAq().
#include "harro_family.h"

NAL_STATUS _NalHarroAcquireToolsAq(NAL_ADAPTER_HANDLE Handle) {
  harrofamily::ToolsAqDouble& d = harrofamily::ToolsAq();
  if (d.acquire_answer != NAL_SUCCESS) return d.acquire_answer;
  NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(Handle);
  auto* hw = a != nullptr ? static_cast<harro_hw*>(a->PrivateData) : nullptr;
  if (hw != nullptr && hw->tools_aq_mode && hw->tools_aq_in_csr) {
    if (hw->tools_aq_count == 0) harro_wr32(hw, HARRO_CSR_DESC, 0xBABABABA);
    hw->tools_aq_count++;
  }
  d.acquired++;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReleaseToolsAq(NAL_ADAPTER_HANDLE Handle) {
  harrofamily::ToolsAqDouble& d = harrofamily::ToolsAq();
  if (d.release_answer != NAL_SUCCESS) return d.release_answer;
  NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(Handle);
  auto* hw = a != nullptr ? static_cast<harro_hw*>(a->PrivateData) : nullptr;
  if (hw != nullptr && hw->tools_aq_mode && hw->tools_aq_in_csr && hw->tools_aq_count != 0) {
    if (hw->tools_aq_count == 1) harro_wr32(hw, HARRO_CSR_DESC, 0xFFFFFFFF);
    hw->tools_aq_count--;
  }
  d.released++;
  return NAL_SUCCESS;
}

// Feeds arbitrary PHY answers to the outside PHY's flash routines: the NVR
// command, status and data words the PHY leaves behind its MDIO registers.
// The image read must stay inside the caller's buffer of the size asked
// for, the page write inside the image it was given (bytes past its end
// are padded, never read), and both must end with a status.
//
// Input: two little-endian bytes of the size (image read: at most 4100
// bytes; the page write's image: the same size), two of the page offset,
// then the MDIO data words, little-endian, cycled through (an MDI command
// always completes; the rest reads 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_i_link.h"
#include "dovra_phy.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

constexpr u32 kMdiData = 0x04260;

std::vector<u16> g_words;
size_t g_next = 0;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset == kMdiData && !g_words.empty()) {
    *value = static_cast<u32>(g_words[g_next++ % g_words.size()]) << 16;
  }
  return NAL_SUCCESS;  // the MDI command register reads idle
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}

s32 TakeSemaphore(struct dovra_hw*, u32) {
  return DOVRA_SUCCESS;
}
void GiveSemaphore(struct dovra_hw*, u32) {}
NAL_STATUS Owned(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = DovraFuzzAdapter(ReadRegister, WriteRegister);
    static NAL_DOVRA_PRIVATE_DATA data{};
    struct dovra_hw& hw = data.Hw;
    hw.back = a;
    hw.mac.type = dovra_mac_DovraE;
    hw.mvals = dovra_mvals_for(dovra_mac_DovraE);
    hw.mac.ops.acquire_swfw_sync = TakeSemaphore;
    hw.mac.ops.release_swfw_sync = GiveSemaphore;
    hw.phy.ops.read_reg = dovra_read_phy_reg_mdi;
    hw.phy.ops.write_reg = dovra_write_phy_reg_mdi;
    hw.phy.ops.read_reg_mdi = dovra_read_phy_reg_mdi;
    hw.phy.ops.write_reg_mdi = dovra_write_phy_reg_mdi;
    a->PrivateData = &data;
    a->MacType = NAL_DOVRAE;
    a->NalInterface.ReadPhyRegister16Ex = _NalDovraReadPhyRegister16Ex;
    a->NalInterface.WritePhyRegister16Ex = _NalDovraWritePhyRegister16Ex;
    a->NalInterface.AcquirePhyFlashOwnership = Owned;
    a->NalInterface.ReleasePhyFlashOwnership = Owned;
    return a;
  }();
  return adapter;
}

bool Known(NAL_STATUS status) {
  return status == NAL_SUCCESS || status == NAL_INVALID_PARAMETER ||
         status == NAL_TIMEOUT_ERROR || status == NAL_RESOURCE_BUSY ||
         status == NAL_INVALID_PHY_REGISTER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const u32 length = (data[0] | data[1] << 8) % 4101;
  const u32 offset = data[2] | data[3] << 8;
  g_words.clear();
  for (size_t i = 4; i + 1 < size; i += 2) g_words.push_back(static_cast<u16>(data[i] | data[i + 1] << 8));
  g_next = 0;
  NAL_ADAPTER_STRUCTURE* a = Adapter();

  auto buffer = std::make_unique<u8[]>(length + 1);
  if (!Known(_NalDovraReadAquantiaPhyFlashImage(a, buffer.get(), length, nullptr))) __builtin_trap();

  g_next = 0;
  auto image = std::make_unique<u8[]>(length + 1);
  std::memset(image.get(), 0x5A, length + 1);
  if (!Known(_NalDovraWriteAquantiaPhyFlashPage(a, image.get(), length, offset))) __builtin_trap();
  return 0;
}

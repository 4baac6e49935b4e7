// Feeds arbitrary NVM contents to the Dovra module's NVM readers: the
// version text, the ETrack id, the MAC addresses by kind, the port number,
// the firmware-section checksum walk (on the device and in an image) and
// the image-to-buffer write with its identity merge. Each must end with a
// status, read and write only inside the NVM or image it was given, and a
// check must change nothing.
//
// Input: one byte selecting the model, then the NVM as little-endian words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_eeprom.h"
#include "dovra_fuzz_adapter.h"
#include "dovra_i.h"
#include "nalcodes.h"

namespace {

constexpr NAL_MAC_TYPE kModels[] = {NAL_DOVRAA, NAL_DOVRAB, NAL_DOVRAC,
                                    NAL_DOVRAD, NAL_DOVRAE, NAL_DOVRAF};

std::vector<u16> g_nvm;
bool g_checking = false;  // a write now is a fault

NAL_STATUS Size(NAL_ADAPTER_HANDLE, u32* Words) {
  *Words = static_cast<u32>(g_nvm.size());
  return NAL_SUCCESS;
}
NAL_STATUS Read(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  if (Offset >= g_nvm.size()) return NAL_EEPROM_BAD_INDEX;
  *Value = g_nvm[Offset];
  return NAL_SUCCESS;
}
NAL_STATUS Write(NAL_ADAPTER_HANDLE, u32 Offset, u16 Value) {
  if (g_checking) __builtin_trap();
  if (Offset >= g_nvm.size()) return NAL_EEPROM_BAD_INDEX;
  g_nvm[Offset] = Value;
  return NAL_SUCCESS;
}
s32 HwRead(struct dovra_hw*, u16 Offset, u16* Value) {
  return Read(nullptr, Offset, Value) == NAL_SUCCESS ? DOVRA_SUCCESS : DOVRA_ERR_EEPROM;
}
NAL_STATUS NoRegister(NAL_ADAPTER_HANDLE, u32, u32* Value) {
  *Value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS NoWrite(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = DovraFuzzAdapter(NoRegister, NoWrite);
    static NAL_DOVRA_PRIVATE_DATA data = {};
    data.Hw.back = a;
    data.Hw.eeprom.ops.read = HwRead;
    a->PrivateData = &data;
    a->InitFlags = NAL_DOVRA_INIT_NVM_ACCESS;
    a->NalInterface.GetShadowRamSize = Size;
    a->NalInterface.ReadShadowRam16 = Read;
    a->NalInterface.WriteShadowRam16 = Write;
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  adapter->MacType = kModels[data[0] % (sizeof(kModels) / sizeof(kModels[0]))];
  adapter->EepromInfo.Type = adapter->MacType >= NAL_DOVRAC ? NAL_DOVRA_NVM_KIND_SHADOW_RAM
                                                            : NAL_DOVRA_NVM_KIND_SPI;
  const size_t words = (size - 1) / 2;
  g_nvm.resize(words);
  for (size_t i = 0; i < words; i++) {
    g_nvm[i] = static_cast<u16>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  const std::vector<u16> original = g_nvm;

  g_checking = true;
  char text[64] = {};
  (void)_NalDovraGetNvmVersionString(adapter, text);
  if (std::memchr(text, 0, sizeof(text)) == nullptr) __builtin_trap();
  u32 etrack = 0;
  (void)_NalDovraReadETrackId(adapter, &etrack);
  for (const u32 kind : {NAL_DOVRA_MAC_KIND_LAN, NAL_DOVRA_MAC_KIND_SERIAL,
                         NAL_DOVRA_MAC_KIND_ALTERNATE}) {
    u8 address[6] = {};
    (void)_NalDovraReadMacAddressFromEeprom(adapter, kind, address);
  }
  (void)_NalDovraGetLanPortNumber(adapter);
  (void)_NalDovraUpdateEepromImageChecksum(adapter, nullptr, 0, FALSE);
  std::vector<u16> image = original;
  const u32 image_words = static_cast<u32>(image.size());
  (void)_NalDovraUpdateEepromImageChecksum(adapter, image.data(), image_words, FALSE);
  if (image != original || g_nvm != original) __builtin_trap();

  // The image-to-buffer write merges the device's identity into the image
  // and copies no more than the output holds.
  std::vector<u16> out(image_words / 2 + 1, 0);
  (void)_NalDovraWriteEepromImageToBuffer(adapter, image.data(), image_words, FALSE, out.data(),
                                          static_cast<u32>(out.size()));
  if (g_nvm != original) __builtin_trap();
  g_checking = false;

  // Updates: on the device and on the image, inside them.
  (void)_NalDovraUpdateEepromImageChecksum(adapter, image.data(), image_words, TRUE);
  (void)_NalDovraUpdateEepromImageChecksum(adapter, nullptr, 0, TRUE);
  if (g_nvm.size() != original.size()) __builtin_trap();
  return 0;
}

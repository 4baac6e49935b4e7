// Feeds arbitrary prepared NVM images to the Ambri module's image readers:
// the section and module checksums of each layout (verify and update), the
// alternate-address clearing, and the keep-configuration merge of a current
// and a new image through the protected-block tables. Each must end with a
// status and stay inside the image it was given.
//
// Input: one byte selecting the model, then the image as little-endian
// words; the first half is also the "current" image of the merge.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ambr_models.h"
#include "ambri_i.h"
#include "ambri_nvm.h"
#include "nalcodes.h"

namespace {

struct Model {
  NAL_MAC_TYPE nal;
  ambr_mac_type type;
};
constexpr Model kModels[] = {
    {NAL_AMBRID, ambr_AmbriD},   {NAL_AMBRIG, ambr_AmbriG},   {NAL_AMBRII, ambr_AmbriI},
    {NAL_AMBRIK, ambr_AmbriK},   {NAL_AMBRIN, ambr_AmbriN},   {NAL_AMBRIY, ambr_AmbriY},
    {NAL_AMBRIZ, ambr_AmbriZ},   {NAL_AMBRIAA, ambr_AmbriAA}, {NAL_AMBRIAB, ambr_AmbriAB},
    {NAL_AMBRIAD, ambr_AmbriAD}, {NAL_AMBRIAF, ambr_AmbriAF},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Model model = kModels[data[0] % (sizeof(kModels) / sizeof(kModels[0]))];
  const u32 words = static_cast<u32>((size - 1) / 2);
  std::vector<u16> image(words);
  for (u32 i = 0; i < words; i++) image[i] = static_cast<u16>(data[1 + 2 * i] | data[2 + 2 * i] << 8);

  auto adapter = std::make_unique<NAL_ADAPTER_STRUCTURE>();
  std::memset(adapter.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
  auto priv = std::make_unique<NAL_AMBRI_PRIVATE_DATA>();
  std::memset(static_cast<void*>(priv.get()), 0, sizeof(NAL_AMBRI_PRIVATE_DATA));
  adapter->MacType = model.nal;
  adapter->PrivateData = priv.get();
  struct ambr_hw* hw = &priv->Hw;
  hw->mac.type = model.type;
  hw->nvm.ops.get_protected_block_size = ambr_get_protected_block_size_generic;
  hw->nvm.ops.read_protected_blocks = ambr_read_protected_blocks_generic;
  hw->nvm.ops.write_protected_blocks = ambr_write_protected_blocks_generic;
  hw->nvm.ops.get_protected_blocks =
      model.type >= ambr_AmbriAA ? ambr_get_protected_blocks_AmbriAA : ambr_get_protected_blocks_AmbriZ;
  NAL_ADAPTER_HANDLE handle = adapter.get();

  // Verify, then update a copy (modules may overlap, so an updated image
  // need not verify).
  (void)_NalAmbriUpdateEepromImageChecksum(handle, image.data(), words, FALSE);
  std::vector<u16> updated = image;
  (void)_NalAmbriUpdateEepromImageChecksum(handle, updated.data(), words, TRUE);
  std::vector<u16> cleared = image;
  (void)_NalAmbriClearAlternateMacAddresses(handle, cleared.data(), words);
  (void)_NalAmbriGetEepromLayoutType(handle);

  // The merge of the image's blocks into its second half, without a write.
  const u32 half = words / 2;
  std::vector<u16> current(image.begin(), image.begin() + half);
  std::vector<u16> fresh(image.begin() + half, image.end());
  fresh.resize(half);
  if (half > 0) {
    (void)_NalAmbriWriteEepromImageKeepConfig(handle, fresh.data(), half, FALSE, current.data(),
                                              0xFFFFFFFF, nullptr, 0);
  }
  return 0;
}

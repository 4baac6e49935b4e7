// The test bed of the Harro module's NVM operations: the bare PF with its
// admin queue up, opened with shadow-RAM access, the NVM operations stored
// in the adapter's slots, and an NVM image whose preserved-field area holds
// every MAC-address submodule at its full size.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "harro_eeprom.h"
#include "harro_family.h"
#include "harro_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "sim/models/harro_nvm.h"

namespace harroeeprom {

namespace h = sim::harro;
using harrofamily::HarroTest;

inline constexpr u16 kOpRequest = 0x0008, kOpRelease = 0x0009;

// Submodule record of `words` words, word i holding base + i.
inline h::PfaRecord Record(u16 type, u16 words, u16 base) {
  h::PfaRecord r{.type = type, .value = {}};
  for (u16 i = 0; i < words; i++) r.value.push_back(static_cast<u16>(base + i));
  return r;
}

// The MAC submodules at their full sizes (LAN 21 x 4, MNG 32 x 3, HLP
// 60 x 3, the PCIe serial address, the two legacy lists) and the part
// number, in a shadow RAM of 4,096 words.
inline std::vector<h::PfaRecord> MacRecords() {
  return {Record(NAL_HARRO_PFA_LAN_MAC, 84, 0x1000),
          Record(NAL_HARRO_PFA_MNG_MAC, 96, 0x2000),
          Record(NAL_HARRO_PFA_HLP_MAC, 180, 0x3000),
          Record(NAL_HARRO_PFA_PCIE_SERIAL_MAC, 4, 0x4000),
          Record(NAL_HARRO_PFA_LEGACY_MAC_1, 24, 0x5000),
          Record(NAL_HARRO_PFA_LEGACY_MAC_8, 24, 0x6000),
          h::NvmImage::PbaRecord(h::kNvmPartNumber)};
}
inline h::NvmImage Image(std::vector<h::PfaRecord> records = MacRecords()) {
  h::NvmImage image;
  image.size_code = 3;
  image.pfa_records = std::move(records);
  return image;
}

// The absolute word of the first data word of a submodule of the image.
inline u32 DataWordOf(const h::NvmImage& image, u16 type) {
  u32 at = u32{image.pfa_pointer} + 1;
  for (const h::PfaRecord& r : image.pfa_records) {
    if (r.type == type) return at + 2;
    at += 2 + static_cast<u32>(r.value.size());
  }
  return 0;
}

class HarroEeprom : public HarroTest {
 protected:
  void Start(const h::NvmImage& image = Image(), nlohmann::json params = nlohmann::json::object()) {
    params["nvm_size_code"] = image.size_code;
    StartMachine(params);
    ASSERT_TRUE(started());
    nvm().Configure(image, nvm().flash_bytes());
    InitAdminQueue();
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
    adapter()->InitFlags = NAL_HARRO_INIT_EEPROM;
    Install();
    TakeLog();
  }

  void TearDown() override {
    if (hw() != nullptr && hw()->port_info == ports_.data()) hw()->port_info = nullptr;
    HarroTest::TearDown();
  }

  // The operations the installer stores for the admin-queue flash mode.
  void Install() {
    NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    ops.AcquireFlashOwnership = _NalHarroAcquireFlashOwnership;
    ops.ReleaseFlashOwnership = _NalHarroReleaseFlashOwnership;
    ops.ReadFlash8 = _NalHarroReadFlash8;
    ops.ReadFlash16 = _NalHarroReadFlash16;
    ops.ReadFlash32 = _NalHarroReadFlash32;
    ops.GetShadowRamSize = _NalHarroGetShadowRamSize;
    ops.ReadShadowRam16 = _NalHarroReadShadowRam16;
    ops.ReadShadowRamBuffer16 = _NalHarroReadShadowRamBuffer16;
    ops.WriteShadowRam16 = _NalHarroWriteShadowRam16;
    ops.CalculateShadowRamSwChecksum = _NalHarroCalculateShadowRamSwChecksum;
    ops.VerifyShadowRamSwChecksum = _NalHarroVerifyShadowRamSwChecksum;
    ops.UpdateShadowRamSwChecksum = _NalHarroUpdateShadowRamSwChecksum;
    ops.WriteActivate = _NalHarroWriteActivate;
    ops.GetNvmVersionString = _NalHarroGetNvmVersionString;
    ops.GetNvmVersionStringFromImage = _NalHarroGetNvmVersionStringFromImage;
    ops.ReadETrackId = _NalHarroReadETrackId;
    ops.WriteETrackId = _NalHarroWriteETrackId;
    ops.FindPfaSubmoduleOffsetInBuffer = _NalHarroFindPfaSubmoduleOffsetInBuffer;
    ops.FindPfaSubmoduleInBuffer = _NalHarroFindPfaSubmoduleInBuffer;
    ops.FindPfaSubmoduleOffset = _NalHarroFindPfaSubmoduleOffset;
    ops.GetPfaSubmoduleLength = _NalHarroGetPfaSubmoduleLength;
    ops.GetPfaSubmoduleList = _NalHarroGetPfaSubmoduleList;
    ops.ReadPfa = _NalHarroReadPfaModule;
    ops.ReadMacAddressFromEeprom = _NalHarroReadMacAddressFromEeprom;
    ops.WriteMacAddressToEeprom = _NalHarroWriteMacAddressToEeprom;
    ops.ReadMacAddressByIndex = _NalHarroReadMacAddressByIndex;
    ops.WriteMacAddressByIndex = _NalHarroWriteMacAddressByIndex;
    ops.ReadAdapterMacAddress = _NalHarroReadAdapterMacAddress;
    ops.SetAdapterMacAddress = _NalHarroSetAdapterMacAddress;
    ops.WriteShadowRamImage = _NalHarroWriteShadowRamImage;
    ops.WriteSharedShadowRamImage = _NalHarroWriteSharedShadowRamImage;
  }

  // Raw flash reads straight from the model's flash array (the SPI path of
  // a blank flash, as far as these operations see it).
  void InstallFlashReadFromModel() {
    current_ = &nvm();
    adapter()->NalInterface.ReadFlash16 = [](NAL_ADAPTER_HANDLE, u32 offset,
                                             u16* value) -> NAL_STATUS {
      const std::vector<uint8_t> b = current_->FlashBytes(offset, 2);
      if (b.size() != 2) return NAL_FLASH_READ_FAILED;
      *value = static_cast<u16>(b[0] | b[1] << 8);
      return NAL_SUCCESS;
    };
  }

  // The port records of a device (multi-port: all 21), port 0 enabled.
  void GivePortRecords(unsigned count) {
    ports_.assign(count, harro_port_info{});
    for (unsigned i = 0; i < count; i++) ports_[i].lport = static_cast<u8>(i);
    hw()->port_info = ports_.data();
    hw()->num_port_info = static_cast<u8>(count);
    hw()->ena_lports = 1;
  }

  // Firmware state 11 (0x83048 bits 16-23), as the open reads it.
  // The Tools queue through the CSR window (revision 1), or off.
  void UseCsrWindow(bool on) {
    hw()->tools_aq_mode = on;
    hw()->tools_aq_in_csr = on;
    hw()->revision_id = on ? 1 : 0;
  }

  void EnterRecoveryMode() {
    regs().Poke(0x83048, u32{11} << 16);
    hw()->recovery_mode = 1;
  }

  h::Nvm& nvm() { return h::NvmOf(model()); }

  // The next n commands of the opcode answered with rc and not handled.
  void ArmAnswer(u16 opcode, u16 rc, u32 n) {
    model().faults().Set("aq.answer", u64{opcode} | u64{rc} << 16 | u64{n} << 32);
  }

  void SetControlWords(u16 bank0, u16 bank1) {
    nvm().WriteFlash(
        0, std::vector<uint8_t>{static_cast<uint8_t>(bank0), static_cast<uint8_t>(bank0 >> 8)});
    nvm().WriteFlash(h::kNvmBankBytes, std::vector<uint8_t>{static_cast<uint8_t>(bank1),
                                                            static_cast<uint8_t>(bank1 >> 8)});
  }

  // Commands of an opcode the firmware took since the last TakeLog (the log
  // is kept).
  unsigned Count(u16 opcode) {
    unsigned n = 0;
    for (const auto& c : firmware().Log()) n += c.desc.opcode() == opcode;
    return n;
  }

 private:
  static inline h::Nvm* current_ = nullptr;
  std::vector<harro_port_info> ports_;
};

}  // namespace harroeeprom

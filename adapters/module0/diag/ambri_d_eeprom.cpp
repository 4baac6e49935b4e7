// The Ambri EEPROM test: checksum, size word, configuration signatures, the
// MAC's view of the EEPROM, a write test on the chipset-integrated MACs and
// the chipset flash configuration check that explains a failed write.
#include <cstring>

#include "ambri_d.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

// Tests the EEPROM in stages that run only while the result so far is good: checksum, size word,
// the signature word chosen by MAC type, a register bit, and on chipset MACs a write that is read
// back and undone. When the write test fails, a second check looks for the cause in the flash
// set-up and reports it through debug messages. For that it finds the chipset bridge among the PCI
// devices, maps its SPI window and compares the erase opcode set there with those of the flash
// part.
constexpr u16 kScratchWord = 0x30;
// Counted in 32-bit words, so it is byte offset 240 (0xF0) of the configuration space.
constexpr u32 kSpiBarDword = 60;
constexpr u32 kSpiWindowSize = 16384;

// Accepts the listed identifiers and a block of 32 consecutive ones, whose upper bound is
// excluded.
bool IsBridgeId(u16 Id) {
  for (u16 id : nalids::kAmbriChipsetBridgeIds)
    if (id == Id) return true;
  return Id >= nalids::kAmbriChipsetBridgeBlock && Id < nalids::kAmbriChipsetBridgeBlock + 32;
}

ZARO_STATUS CheckSignature(ADAPTER_NODE* Node, u16 Word, u16 Expected) {
  u16 value = 0;
  // The read status is not looked at, but value starts at 0, so a read that delivers nothing fails
  // the comparison. 0x4A3F masks to 0x4000 and passes where that is expected; a blank 0xFFFF masks
  // to 0xC000 and matches neither signature in use.
  NalReadShadowRam16(Node->AdapterHandle, Word, &value);
  if ((value & 0xC000) == Expected) return NAL_SUCCESS;
  NalDebugPrint(
      ZARO_AMBRI_DEBUG_ERROR,
      "EEPROM configuration check failed (word 0x%02X had invalid siguature bits 15:14)\n", Word);
  return ZARO_EEPROM_UNCONFIGURED;
}

}  // namespace

ZARO_STATUS _ZaroAmbriTestEeprom(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  // Starts as failed, so a missing hardware structure and a bad checksum both leave with the
  // failure code.
  ZARO_STATUS status = ZARO_EEPROM_TEST_FAILED;
  if (hw != nullptr && ambr_validate_nvm_checksum(hw) == 0) {
    status = NAL_SUCCESS;
  } else {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "EEPROM Checksum check failed\n");
    return status;
  }

  NalDebugPrint(ZARO_AMBRI_DEBUG, "EEPROM Checksum check passed\n");
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Validating EEPROM size word and signature where applicable\n");
  // A MAC without a size word check reports NAL_NOT_IMPLEMENTED, which counts as passed.
  const NAL_STATUS size_word = NalVerifyEepromSizeWord(handle);
  if (size_word != NAL_SUCCESS && size_word != NAL_NOT_IMPLEMENTED) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "EEPROM configuration check failed (size word failed)\n");
    status = ZARO_EEPROM_UNCONFIGURED;
  }
  if (status == NAL_SUCCESS) {
    // The first matching branch wins, so the order matters: a MAC in the range up to 19 is checked
    // at word 0x0A before the chipset question is asked.
    if (mac == NAL_AMBRIA)
      NalDebugPrint(ZARO_AMBRI_DEBUG, "EEPROM configuration check skipped on AmbriA adapters\n");
    else if (mac >= NAL_AMBRIB && mac <= 19)
      status = CheckSignature(Node, 0x0A, 0x4000);
    else if (mac == NAL_AMBRIK || mac == NAL_AMBRIL)
      status = _ZaroAmbriCheckEepromConfiguration(Node);
    else if (NalAmbriIsChipsetMac(mac))
      status = CheckSignature(Node, 0x13, 0x8000);
    else
      status = CheckSignature(Node, 0x12, 0x4000);
  }
  // The register is read last in the condition, so only for MACs that are not chipset-integrated
  // and come at or after NAL_AMBRIG.
  if (status == NAL_SUCCESS && mac >= NAL_AMBRIG && !NalAmbriIsChipsetMac(mac) &&
      (_ZaroAmbriReadRegister(Node, 0x0010) & 0x100) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test\n");
    status = ZARO_EEPROM_TEST_FAILED;
  }
  if (status == NAL_SUCCESS && NalAmbriIsChipsetMac(mac)) {
    status = _ZaroAmbriTestEepromWrite(Node);
    // Run for its debug messages; its result is dropped and the write test's status is returned.
    if (status != NAL_SUCCESS) _ZaroAmbriCheckFlashConfiguration(Node);
  }
  return status;
}

ZARO_STATUS _ZaroAmbriTestEepromWrite(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(0x110000,
                "Entering _ZaroAmbriTestEepromWrite to test EEPROM writes for Kelbrook\n");
  ZARO_STATUS status = NAL_SUCCESS;
  // Holds the word's own content until it is written back. No return may come between the pattern
  // write and that restore, or 0xDEAD stays in the EEPROM.
  u16 saved = 0;
  u16 value = 0;
  NalReadShadowRam16(handle, kScratchWord, &saved);

  NalWriteShadowRam16(handle, kScratchWord, 0xDEAD);
  NalUpdateShadowRamSwChecksum(handle);
  NalDelayMilliseconds(100);
  NalReadShadowRam16(handle, kScratchWord, &value);
  if (value != 0xDEAD) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n", 0xDEAD, value);
    status = ZARO_EEPROM_TEST_FAILED;
  }

  // Runs even when the pattern did not read back, since the write may still have taken effect. The
  // checksum is updated again for the restored content.
  NalWriteShadowRam16(handle, kScratchWord, saved);
  NalUpdateShadowRamSwChecksum(handle);
  NalDelayMilliseconds(100);
  // Cleared so that a read that delivers nothing cannot pass off the earlier value as the new one.
  value = 0;
  NalReadShadowRam16(handle, kScratchWord, &value);
  if (value != saved) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE word 0x%04x "
                  "may be corrupted.\n",
                  saved, value, kScratchWord);
    status = ZARO_EEPROM_TEST_FAILED;
  }
  return status;
}

// Returns 0xFFFFFFFF when the register could not be read; 0 is a real reading and means not
// programmed.
u32 _ZaroAmbriReadChipsetVscc(ADAPTER_NODE* Node) {
  u32 result = 0xFFFFFFFF;
  const u32 count = NalGetNumberOfDevices();
  if (count == 0) return result;
  auto* list = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (list == nullptr) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "ERROR: Memory allocation failed\n");
    return result;
  }
  // Goes in as the room in the list and is read afterwards as the number of entries to scan.
  u32 listed = count;
  NalGetDeviceList(list, &listed);
  if (listed == 0) NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "No Supporting Adapter Found\n");

  NAL_DEVICE device = {};
  // One past the last index stands for not found.
  u32 found = listed;
  for (u32 i = 0; i < listed; ++i) {
    device = {};
    if (NalGetDeviceInformation(list[i], &device) != NAL_SUCCESS) continue;
    u16 vendor = 0, id = 0;
    memcpy(&vendor, &device.VendorId, sizeof(vendor));
    memcpy(&id, &device.DeviceId, sizeof(id));
    if (vendor == nalids::kVendorId && IsBridgeId(id)) {
      // Leaving the loop here keeps the matching bridge in device, which the message after the
      // mapping address reads.
      found = i;
      break;
    }
  }
  if (found == listed) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "No Kelbrook8 or Kelbrook9 found in the system!\n");
  } else {
    u32 base = 0;
    NalReadPciConfig32(list[found], kSpiBarDword, &base);
    // Bit 0 is not part of the address. A register holding just that bit becomes 0 and is treated
    // as having no window.
    base &= ~1u;
    u16 vendor = 0, id = 0;
    memcpy(&vendor, &device.VendorId, sizeof(vendor));
    memcpy(&id, &device.DeviceId, sizeof(id));
    if (base == 0) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                    "Kelbrook8 SPIBAR not found - cannot read VSCC register\n");
    } else {
      NalDebugPrint(
          ZARO_AMBRI_DEBUG,
          "Found Kelbrook8 - Mapping SPI BAR 0x%08X at DW offset 60 of Device 0x%04X: 0x%04X\n",
          base, vendor, id);
      NalDelayMilliseconds(1);
      // Stays 0 if the mapping fails, and then no register is touched.
      u32 window = 0;
      u32 length = kSpiWindowSize;
      NalMmap(&window, base, 0, &length);
      if (window != 0) {
        struct ambr_hw* hw = _ZaroAmbriHw(Node);
        const u32 type = hw != nullptr ? static_cast<u32>(hw->mac.type) : 0;
        if (type == ambr_AmbriO) {
          // After the shift the top byte is 0, so a value from this register cannot be mistaken
          // for the unread mark 0xFFFFFFFF.
          result = NalReadRegister32(window + 0x30E0) >> 8;
          NalDebugPrint(ZARO_AMBRI_DEBUG, "\nKelbrook8 Raw VSCC Register Value: %8.8X\n", result);
        } else if (type == ambr_AmbriP || type == ambr_AmbriQ) {
          // The first of the two registers is returned; the second is read for the log alone.
          result = NalReadRegister32(window + 0x38C4);
          NalDebugPrint(ZARO_AMBRI_DEBUG, "\nKelbrook9 Raw LVSCC Register Value: %8.8X\n", result);
          NalDebugPrint(ZARO_AMBRI_DEBUG, "\nKelbrook9 Raw UVSCC Register Value: %8.8X\n",
                        NalReadRegister32(window + 0x38C8));
        } else if (type != ambr_AmbriR) {
          NalDebugPrint(ZARO_AMBRI_DEBUG, "\nInvalid MAC Device Id\n");
        }
        NalUnmap(window, base, 0, kSpiWindowSize);
      }
    }
  }
  // Every path after the allocation must come through here, so a new early return would leak the
  // list.
  NalFreeMemory(list, __FILE__, __LINE__);
  return result;
}

ZARO_STATUS _ZaroAmbriCheckFlashConfiguration(ADAPTER_NODE* Node) {
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  // Without a hardware structure the status counts as 0, which fails the bit test further down if
  // that is reached.
  const u16 flash_status = hw != nullptr ? ambr_read_flash_reg16(hw, hw->flash_address, 0x4) : 0;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Flash Status Register Value: %4.4X\n", flash_status);

  const u32 vscc = _ZaroAmbriReadChipsetVscc(Node);
  if (vscc == 0xFFFFFFFF) {
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "VSCC register could not be read. Not doing Kelbrook VSCC validation.\n");
    return NAL_SUCCESS;
  }
  if (vscc == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "VSCC register is 0 and not programmed - failing due to misconfigured BIOS.\n");
    return ZARO_AMBRI_FLASH_CONFIGURATION_ERROR;
  }
  // The erase opcode sits in bits 15:8 of the value: 0x2005 gives 0x20.
  const u8 erase_opcode = static_cast<u8>(vscc >> 8);
  NAL_FLASH_INFO info = {};
  NalGetFlashInfo(Node->AdapterHandle, &info);
  u16 id = 0;
  _NalAmbriReadFlashIdViaController(Node->AdapterHandle, &id);
  const char* name = nullptr;
  const bool recognized = NalGetFlashSizeFromId(id, &name) == NAL_SUCCESS;
  if (!recognized || name == nullptr) name = "Flash Unknown";
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Flash Id: %4.4X - %s\n", id, name);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Small Erase Opcode: %2.2X\n", info.Part.SectorEraseOpcode);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Large Erase Opcode: %2.2X\n", info.Part.BlockEraseOpcode);

  const u8 maker = static_cast<u8>(id >> 8);
  // The high byte of the flash identifier is the maker. For 0xBF and 0xC2 bit 3 must be set:
  // 0x200D passes, 0x2005 does not. Other makers pass regardless.
  const bool write_status_ok = (maker != 0xBF && maker != 0xC2) || (vscc & 0x8) != 0;
  // This test and the next come before the question whether the part is known, so they hold for
  // unknown parts as well.
  if ((flash_status & 0x4000) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Kelbrook Flash status register error.\n");
    return ZARO_AMBRI_FLASH_CONFIGURATION_ERROR;
  }
  if (!write_status_ok) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "SST Valid write status bit is not set.\n");
    return ZARO_AMBRI_FLASH_CONFIGURATION_ERROR;
  }
  if (!recognized) {
    NalDebugPrint(
        ZARO_AMBRI_DEBUG,
        "Flash ID is unrecognized. Actual Flash Id = 0x%04x. SDK FlashInfo.FlashId = 0x%04x.\n", id,
        info.FlashId);
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Unable to validate opcodes - returning success by default.\n");
    return NAL_SUCCESS;
  }
  // Either erase size will do, since a part may offer both.
  if (erase_opcode == info.Part.SectorEraseOpcode || erase_opcode == info.Part.BlockEraseOpcode)
    return NAL_SUCCESS;
  NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                "Flash ID is recognized but erase opcodes are not correct.\n");
  return ZARO_AMBRI_FLASH_CONFIGURATION_ERROR;
}

// The Ambri module's paged PHY access (page registers of the M88 PHYs,
// the wake-up pages of the wex PHY, MMD addresses of AmbriPhyE/F, the
// library's folded page address for the rest), the mPHY of AmbriAC and
// the PHY media mode.
#include <mutex>

#include "ambr_phy.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"

namespace {

constexpr u32 kM88PagedIds[] = {0x01410C90, 0x01410CC0, 0x01410DC0,
                                0x01410DD0, 0x01410DF0, 0x01410EA0};
constexpr u32 kM88LowPageSelect = 22;   // pages registers 0-28
constexpr u32 kM88HighPageSelect = 29;  // pages registers 29-31
constexpr u32 kM88LastRegister = 31;

constexpr u32 kWakeupPage = 800;
constexpr u32 kWakeupHostPage = 801;
constexpr u32 kPageSelect = 31;
constexpr u16 kPage769 = 0x6020;  // page 769 << 5
constexpr u16 kPage800 = 0x6400;
constexpr u16 kPage801 = 0x6420;
constexpr u32 kPortControl = 17;  // page 769
constexpr u16 kPortControlClear = 0xFFCF;
constexpr u16 kWakeupAccessEnable = 0x0004;
constexpr u32 kWakeupAddress = 17;
constexpr u32 kWakeupData = 18;
constexpr u32 kWakeupMask = 0x1C0;

constexpr u32 kMphyNvmPointer = 0x27;
constexpr u16 kMphyEntryAddress = 9;
constexpr u16 kMphyEntryData = 900;
constexpr u32 kMphyEntryWords = 3;
constexpr u32 kMphyLineFlagBits = 0x0000C000;  // both set: no line flag
constexpr u32 kMphyGbeAddress = 0x50000000;    // also the value written to register 0x24
constexpr u32 kMphyControl = 0x0024;

// The page registers' save, set, access and restore are four bus cycles;
// this lock keeps two callers' sequences apart (a page one caller set is
// never seen by the other's data access).
std::mutex g_m88_page_lock;

bool UsesM88PageRegisters(const struct ambr_hw* Hw) {
  if (Hw->phy.type != ambr_phy_m88) return false;
  for (u32 id : kM88PagedIds) {
    if (Hw->phy.id == id) return true;
  }
  return false;
}

bool UsesMmdAddress(const struct ambr_hw* Hw) {
  return (Hw->phy.type == ambr_phy_AmbriPhyE && Hw->phy.id == 0x01410C00) ||
         (Hw->phy.type == ambr_phy_AmbriPhyF && Hw->phy.id == 0x67C9DC00) ||
         // The boards whose accessor selects the page named in the offset's
         // high word before every cycle: a page register written apart
         // would be undone by the access itself.
         Hw->phy.ops.read_reg == ambr_read_phy_reg_AmbriPhyE;
}

// One M88 register on a page: page register saved, set, the access, and
// the saved page written back (its status does not change the result).
template <typename Access>
NAL_STATUS M88PagedAccess(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, Access access) {
  if (Register > kM88LastRegister) return NAL_INVALID_PARAMETER;
  const bool high = Register >= kM88HighPageSelect;
  const u32 select = high ? kM88HighPageSelect : kM88LowPageSelect;
  const u16 page = static_cast<u16>(high ? Page & 0x3F : Page & 0xFF);
  std::lock_guard<std::mutex> lock(g_m88_page_lock);
  u16 saved = 0;
  NalReadPhyRegister16(Handle, select, &saved);
  NAL_STATUS status = NalWritePhyRegister16(Handle, select, page);
  if (status != NAL_SUCCESS) return status;
  status = access();
  NalWritePhyRegister16(Handle, select, saved);
  return status;
}

void PrintPagedResult(bool Read, NAL_STATUS Status, u32 Page, u32 Register, u16 Value) {
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(0x80,
                  Read ? "FAILED to read PHY Register Page %d, offset 0x%08x\n"
                       : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                  Page, Register);
  } else {
    NalDebugPrint(0x80,
                  Read ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                       : "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n",
                  Page, Register, Value);
  }
}

}  // namespace

// ---- Paged PHY registers ----

NAL_STATUS _NalAmbriReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                        u16* Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->phy.type == ambr_phy_wex && (Page == kWakeupPage || Page == kWakeupHostPage)) {
    const NAL_STATUS status = _NalAmbriAccessWakeUpPhyRegister(
        adapter, static_cast<u16>(Register), Value, TRUE, Page == kWakeupHostPage);
    PrintPagedResult(true, status, Page, Register, *Value);
    return status;
  }
  if (UsesMmdAddress(hw)) {
    return NalReadPhyRegister16(Handle, (Page & 0xFFFF) << 16 | (Register & 0xFFFF), Value);
  }
  if (UsesM88PageRegisters(hw)) {
    return M88PagedAccess(Handle, Page, Register,
                          [&] { return NalReadPhyRegister16(Handle, Register, Value); });
  }
  return _NalReadPhyRegisterPaged(Handle, Page, Register, Value);
}

NAL_STATUS _NalAmbriWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                         u16 Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->phy.type == ambr_phy_wex && (Page == kWakeupPage || Page == kWakeupHostPage)) {
    const NAL_STATUS status = _NalAmbriAccessWakeUpPhyRegister(
        adapter, static_cast<u16>(Register), &Value, FALSE, Page == kWakeupHostPage);
    PrintPagedResult(false, status, Page, Register, Value);
    return status;
  }
  if (UsesMmdAddress(hw)) {
    return NalWritePhyRegister16(Handle, (Page & 0xFFFF) << 16 | (Register & 0xFFFF), Value);
  }
  if (UsesM88PageRegisters(hw)) {
    return M88PagedAccess(Handle, Page, Register,
                          [&] { return NalWritePhyRegister16(Handle, Register, Value); });
  }
  return _NalWritePhyRegisterPaged(Handle, Page, Register, Value);
}

// ---- Wake-up pages of the wex PHY ----

NAL_STATUS _NalAmbriAccessWakeUpPhyRegister(NAL_ADAPTER_STRUCTURE* Adapter, u16 Register,
                                            u16* Value, BOOLEAN Read, BOOLEAN Host) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  s32 status = ambr_acquire_phy(hw);
  if (status != AMBR_SUCCESS) {
    NalDebugPrint(kWakeupMask, "Couldnt acquire PHY\n");
    return static_cast<NAL_STATUS>(status);
  }
  hw->phy.addr = 1;
  u16 port_control = 0;
  // Each step runs only while the ones before it succeeded.
  auto step = [&](const char* failure, auto access) {
    if (status != AMBR_SUCCESS) return;
    status = access();
    if (status != AMBR_SUCCESS) NalDebugPrint(kWakeupMask, "%s", failure);
  };
  step("Couldnt read PHY page 769\n", [&] {
    ambr_write_phy_reg_mdic(hw, kPageSelect, kPage769);
    return ambr_read_phy_reg_mdic(hw, kPortControl, &port_control);
  });
  const u16 cleared = port_control & kPortControlClear;
  step("Couldnt clear PHY page 769 bit 4\n",
       [&] { return ambr_write_phy_reg_mdic(hw, kPortControl, cleared); });
  step("Couldnt write PHY page 769 bit 2\n",
       [&] { return ambr_write_phy_reg_mdic(hw, kPortControl, cleared | kWakeupAccessEnable); });
  step("Couldnt write address opcode to page 800\n", [&] {
    ambr_write_phy_reg_mdic(hw, kPageSelect, Host ? kPage801 : kPage800);
    return ambr_write_phy_reg_mdic(hw, kWakeupAddress, Register);
  });
  step("Couldnt read data value from page 800\n", [&] {
    return Read ? ambr_read_phy_reg_mdic(hw, kWakeupData, Value)
                : ambr_write_phy_reg_mdic(hw, kWakeupData, *Value);
  });
  step("Couldnt clear PHY page 769 bit 2\n", [&] {
    ambr_write_phy_reg_mdic(hw, kPageSelect, kPage769);
    return ambr_write_phy_reg_mdic(hw, kPortControl, port_control);
  });
  ambr_release_phy(hw);
  return static_cast<NAL_STATUS>(status);
}

// ---- mPHY (AmbriAC) ----

NAL_STATUS _NalAmbriReadMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Data) {
  if (ambr_read_phy_reg_mphy(_NalAmbriGetHw(Handle), static_cast<u16>(Address), Data) !=
      AMBR_SUCCESS) {
    NalDebugPrint(0xC0, "Could not read mPHY data\n");
    return NAL_MPHY_READ_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Data,
                                      BOOLEAN Flag) {
  if (ambr_write_phy_reg_mphy(_NalAmbriGetHw(Handle), static_cast<u16>(Address), Data,
                              Flag != FALSE) != AMBR_SUCCESS) {
    NalDebugPrint(0x140, "Could not write mPHY data\n");
    return NAL_MPHY_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriApplyMphyGbeSettings(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = NalWriteMphyRegister(Handle, 0x40000015, 0x13061A20, FALSE);
  if (status == NAL_SUCCESS) status = NalWriteMphyRegister(Handle, 0x40000024, 0x1E00001C, FALSE);
  if (status == NAL_SUCCESS) status = NalWriteMacRegister32(Handle, kMphyControl, kMphyGbeAddress);
  return status;
}

NAL_STATUS _NalAmbriSetMphyGbeMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = NalApplyMphyGbeSettings(Handle);
  if (status == NAL_SUCCESS) status = NalWriteMphyRegister(Handle, 0x40000004, 0x00600770, FALSE);
  if (status == NAL_SUCCESS) status = NalWriteMacRegister32(Handle, kMphyControl, kMphyGbeAddress);
  return status;
}

// The mPHY section of the NVM: three-word entries {kind, low, high}; an
// address entry (kind 9) is applied by the data entry (kind 900) right
// after it.
NAL_STATUS _NalAmbriInitMphy(NAL_ADAPTER_HANDLE Handle) {
  u16 pointer = 0;
  NalReadShadowRam16(Handle, kMphyNvmPointer, &pointer);
  if (pointer == 0 || pointer == 0xFFFF) return NAL_SUCCESS;
  u16 length = 0;
  NalReadShadowRam16(Handle, pointer, &length);
  auto word = [&](u32 offset) {
    u16 value = 0;
    NalReadShadowRam16(Handle, offset, &value);
    return value;
  };
  NAL_STATUS status = NAL_SUCCESS;
  bool pending = false;
  u32 address = 0;
  BOOLEAN flag = TRUE;
  const u32 end = static_cast<u32>(pointer) + length + 2;
  for (u32 i = static_cast<u32>(pointer) + 2; i < end; i += kMphyEntryWords) {
    const u16 kind = word(i);
    if (!pending) {
      if (kind != kMphyEntryAddress) continue;
      address = static_cast<u32>(word(i + 2)) << 16 | word(i + 1);
      pending = true;
      flag = TRUE;
      if ((address & kMphyLineFlagBits) == kMphyLineFlagBits) {
        address &= ~kMphyLineFlagBits;
        flag = FALSE;
      }
      if (address == kMphyGbeAddress) NalWriteMacRegister32(Handle, kMphyControl, kMphyGbeAddress);
      continue;
    }
    pending = false;
    if (kind != kMphyEntryData) continue;
    const u32 data = static_cast<u32>(word(i + 2)) << 16 | word(i + 1);
    status = NalWriteMphyRegister(Handle, address, data, flag);
    if (status != NAL_SUCCESS) break;
  }
  return status;
}

// ---- PHY media mode (AmbriAC with an M88 PHY) ----

NAL_STATUS _NalAmbriSetPhyMediaMode(NAL_ADAPTER_HANDLE Handle, u16 Mode) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  u16 value = 0;
  switch (Mode) {
    case 2:
      NalReadPhyRegister16Ex(Handle, 1, 5, &value);
      hw->phy.media_type = (value & 0x8000) ? ambr_media_type_fiber : ambr_media_type_copper;
      return NAL_SUCCESS;
    case 3:
      NalReadPhyRegister16Ex(Handle, 1, 17, &value);
      hw->phy.media_type = (value & 0x0400) ? ambr_media_type_fiber : ambr_media_type_copper;
      return NAL_SUCCESS;
    default:
      NalDebugPrint(0x2000, "Incorrect PHY mode.\n");
      return NAL_INVALID_PARAMETER;
  }
}

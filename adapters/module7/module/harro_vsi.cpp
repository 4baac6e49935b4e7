// The Harro module's VSI: its set-up at start (the firmware's default VSI
// of the switch configuration, its switch and VLAN properties, its LAN
// queue on traffic class 0, the default-VSI rules and the port parameters)
// and tear-down at stop; the promiscuous mode of that VSI; and the default
// link settings of the open and of the link code.
#include <cstring>

#include "harro_common.h"
#include "harro_i.h"
#include "harro_sched.h"
#include "harro_stats.h"
#include "harro_switch.h"
#include "harro_switch_adv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kVsiMask = 0x200;
constexpr u8 kDirectionTx = 2, kDirectionRx = 1;
constexpr u8 kSwitchFlags = 0xE0, kSwitchFlags2 = 0x10, kVlanFlags = 0x1B;
constexpr u8 kPhyCapsAutoNeg = 0x10;  // capability byte bit 4
constexpr u32 kLinkRecordSize = 36;
constexpr u32 kEmulationSpeeds = 0x20;
constexpr u32 kForcedDefault = 0x80;

harro_port_info* Port(harro_hw* hw) {
  return hw->port_info;
}

// Every failed step ends in the same status, so only the logged text tells which one it was. The
// text goes through "%s", so a percent sign in it is printed as it stands.
NAL_STATUS Fail(const char* message) {
  NalDebugPrint(kVsiMask, "%s", message);
  return NAL_AQ_COMMAND_FAILED;
}

}  // namespace

// Bits 0 to 2 of Mode each pick the entry of the same index in HARRO_PROMISC_MODE_BITS, and the
// picked entries are ORed. Mode 5 combines entries 0 and 2; higher bits are ignored. Mode 0 gives
// 0, which makes the caller clear whatever is set.
u8 _NalHarroPromiscuousBits(u32 Mode) {
  u8 bits = 0;
  for (u32 i = 0; i < 3; i++) {
    if ((Mode & (1u << i)) != 0) bits |= HARRO_PROMISC_MODE_BITS[i];
  }
  return bits;
}

// Changes only the difference between the current and the wanted bits. With current 0b0011 and
// wanted 0b0110, it clears 0b0001, sets 0b0100 and leaves 0b0010 alone. It acts on hw->vsi_num,
// which _NalHarroSetupVsi chooses.
NAL_STATUS _NalHarroSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u8 wanted = _NalHarroPromiscuousBits(Mode);
  u8 current = 0;
  u16 vid = 0;
  harro_status status = harro_get_vsi_promisc(hw, hw->vsi_num, &current, &vid);
  if (status != HARRO_SUCCESS) {
    NalDebugPrint(kVsiMask, "ERROR: Could not get promiscuous mode - HW Status %d\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  // Both calls are made, with no bits when there is nothing to change.
  status = harro_clear_vsi_promisc(hw, hw->vsi_num, static_cast<u8>(current & ~wanted), 0);
  if (status != HARRO_SUCCESS) {
    NalDebugPrint(kVsiMask, "ERROR: Could not clear promiscuous mode - HW Status %d\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  // The clear has already taken effect here, so a failure leaves just the bits that were both
  // current and wanted; the old mode is not restored.
  status = harro_set_vsi_promisc(hw, hw->vsi_num, static_cast<u8>(wanted & ~current), 0);
  if (status != HARRO_SUCCESS) {
    NalDebugPrint(kVsiMask, "ERROR: Could not set promiscuous mode - HW Status %d\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// Reads the VSI's context from the firmware, changes a few properties, writes it back, then adds
// the queue, the default rules and the port parameters. The first failure returns at once, and the
// steps already done stay in place.
NAL_STATUS _NalHarroSetupVsi(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  harro_port_info* pi = Port(hw);
  // No port record or no default VSI from the switch configuration: there
  // is no VSI to set up.
  if (pi == nullptr || hw->fw_vsi_num == HARRO_DFLT_VSI_INVAL || hw->fw_vsi_num >= HARRO_MAX_VSI) {
    return Fail("ERROR: Could not retrieve Vsi parameters context.\n");
  }
  // The adapter's VSI is the firmware's default VSI of the switch
  // configuration.
  hw->vsi_num = hw->fw_vsi_num;

  // The context record belongs to the VSI table from here on (freed with
  // it); an earlier set-up's record is reused.
  harro_vsi_ctx* ctx = harro_get_vsi_ctx(hw, hw->vsi_num);
  // Remembers whether the record is still private to this call, because the failure path below has
  // to treat the two cases differently.
  const bool fresh = ctx == nullptr;
  if (fresh) {
    ctx = static_cast<harro_vsi_ctx*>(harro_malloc(hw, sizeof(*ctx)));
    if (ctx == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  } else {
    // Must run while the old record is intact, since the memset below wipes all its fields.
    harro_free_vsi_qctx(hw, hw->vsi_num);
  }
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->vsi_num = hw->vsi_num;
  if (harro_aq_get_vsi_params(hw, ctx, nullptr) != HARRO_SUCCESS) {
    // A fresh record is not in the VSI table yet and can be freed directly. A reused one is, so it
    // is cleared through the table; a plain free would leave the table pointing at released
    // memory.
    if (fresh) {
      harro_free(hw, ctx);
    } else {
      harro_clear_vsi_ctx(hw, hw->vsi_num);
    }
    return Fail("ERROR: Could not retrieve Vsi parameters context.\n");
  }
  ctx->vsi_num = hw->vsi_num;
  u8* props = ctx->info.raw;
  // The valid-sections field is 16 bits, low byte first: bytes 0x01 and 0x02 read as 0x0201. ORing
  // keeps the sections the firmware already marked.
  const u16 sections = static_cast<u16>(
      (props[HARRO_VSI_PROP_VALID_SECTIONS] | props[HARRO_VSI_PROP_VALID_SECTIONS + 1] << 8) |
      HARRO_VSI_PROP_SECTIONS);
  props[HARRO_VSI_PROP_VALID_SECTIONS] = static_cast<u8>(sections);
  props[HARRO_VSI_PROP_VALID_SECTIONS + 1] = static_cast<u8>(sections >> 8);
  props[HARRO_VSI_PROP_SW_ID] = static_cast<u8>(pi->sw_id);
  // These three bytes are replaced whole, so bits the firmware reported in them are dropped.
  // Property bytes not assigned here go back as they were read.
  props[HARRO_VSI_PROP_SW_FLAGS] = kSwitchFlags;
  props[HARRO_VSI_PROP_SW_FLAGS2] = kSwitchFlags2;
  props[HARRO_VSI_PROP_VLAN_FLAGS] = kVlanFlags;
  // Saved before the update command, so the error returns below must not free ctx.
  harro_save_vsi_ctx(hw, hw->vsi_num, ctx);

  if (harro_aq_update_vsi(hw, ctx, nullptr) != HARRO_SUCCESS) {
    return Fail("ERROR: Could not setup Vsi Parameters Context.\n");
  }
  // Entry 0 is 1 and the other entries are 0: one queue on traffic class 0, matching the class
  // bitmap of 1 passed below.
  u16 max_lanqs[HARRO_MAX_TRAFFIC_CLASS] = {1};
  if (harro_cfg_vsi_lan(pi, hw->vsi_num, 1, max_lanqs) != HARRO_SUCCESS) {
    return Fail("ERROR: Could not set config for Vsi lan.\n");
  }
  // _NalHarroDeinitializeVsi branches on the same field, so multi_port_mode must keep its value
  // between set-up and tear-down for the matching rules to be removed.
  if (hw->multi_port_mode == 0) {
    if (harro_cfg_dflt_vsi(pi, hw->vsi_num, true, kDirectionTx) != HARRO_SUCCESS) {
      return Fail("ERROR: harro_cfg_dflt_vsi FAILED for TX .\n");
    }
    if (harro_cfg_dflt_vsi(pi, hw->vsi_num, true, kDirectionRx) != HARRO_SUCCESS) {
      return Fail("ERROR: harro_cfg_dflt_vsi FAILED for RX.\n");
    }
  } else if (harro_cfg_dflt_vsi_per_port(hw, hw->vsi_num, true, pi) != HARRO_SUCCESS) {
    return Fail("ERROR: harro_cfg_dflt_vsi_per_port FAILED.\n");
  }
  if (hw->emulation == 0 &&
      harro_aq_set_port_params(pi, hw->vsi_num, true, true, false, nullptr) != HARRO_SUCCESS) {
    return Fail("ERROR: harro_aq_set_port_params failed.\n");
  }
  return NAL_SUCCESS;
}

// Undoes the set-up in reverse: the default rules go first, then the queue configuration. The
// first failure returns and skips the remaining steps.
NAL_STATUS _NalHarroDeinitializeVsi(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  harro_port_info* pi = Port(hw);
  if (hw->multi_port_mode == 0) {
    if (harro_cfg_dflt_vsi(pi, hw->vsi_num, false, kDirectionTx) != HARRO_SUCCESS) {
      return Fail("ERROR: harro_cfg_dflt_vsi for TX failed while deinitializing Vsi.\n");
    }
    if (harro_cfg_dflt_vsi(pi, hw->vsi_num, false, kDirectionRx) != HARRO_SUCCESS) {
      return Fail("ERROR: harro_cfg_dflt_vsi RX failed while deinitializing Vsi.\n");
    }
  } else if (harro_cfg_dflt_vsi_per_port(hw, hw->vsi_num, false, pi) != HARRO_SUCCESS) {
    return Fail("ERROR: harro_cfg_dflt_vsi_per_port failed while deinitializing Vsi.\n");
  }
  if (harro_rm_vsi_lan_cfg(pi, hw->vsi_num) != HARRO_SUCCESS) {
    return Fail("ERROR: harro_rm_vsi_lan_cfg failed while deinitializing Vsi.\n");
  }
  return NAL_SUCCESS;
}

// Zeroes the caller's record, then fills it, so fields not assigned here read 0. When the PHY
// query fails, the record has already been partly filled.
NAL_STATUS _NalHarroSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(Settings, 0, sizeof(*Settings));
  Settings->Size = kLinkRecordSize;
  Settings->AutoNegEnabled = 1;
  // Stays in force under emulation only; on hardware the capabilities replace it below.
  Settings->ForcedSpeedDuplex = kForcedDefault;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = 0;
  Settings->Reserved1 = 1;
  if (hw->emulation != 0) {
    Settings->AutoNegAdvertisedSpeedDuplex = kEmulationSpeeds;
  } else {
    // The result of the query is ignored, so this starting 0 stands if the call stores nothing.
    u32 capabilities = 0;
    (void)NalGetLinkCapabilities(Handle, &capabilities);
    Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
    Settings->ForcedSpeedDuplex = capabilities;
    harro_aqc_get_phy_caps_data pcaps;
    std::memset(&pcaps, 0, sizeof(pcaps));
    // A missing port record becomes an error status and shares the failure path of the command.
    const harro_status status =
        hw->port_info == nullptr
            ? HARRO_ERR_NOT_READY
            : harro_aq_get_phy_capabilities(hw->port_info, false, 2, &pcaps, nullptr);
    if (status != HARRO_SUCCESS) {
      NalDebugPrint(kVsiMask, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n",
                    static_cast<u32>(status));
      return NAL_AQ_COMMAND_FAILED;
    }
    // A capability byte of 0x13 has bit 4 set and keeps auto-negotiation on; 0x03 turns it off.
    // The advertised speeds stay filled either way.
    if ((pcaps.raw[HARRO_PHY_CAPS_CAPS] & kPhyCapsAutoNeg) == 0) Settings->AutoNegEnabled = 0;
  }
  NalDebugPrint(kVsiMask, "_NalHarroSetDefaultLinkSettings - link settings:\n");
  NalDebugPrint(kVsiMask, "  AutoNegEnabled %u\n", Settings->AutoNegEnabled);
  NalDebugPrint(kVsiMask, "  AutoNegAdvertisedSpeedDuplex 0x%X\n",
                Settings->AutoNegAdvertisedSpeedDuplex);
  NalDebugPrint(kVsiMask, "  AutoNegAdvertisedFlowControl 0x%X\n",
                Settings->AutoNegAdvertisedFlowControl);
  NalDebugPrint(kVsiMask, "  ForcedSpeedDuplex 0x%X\n", Settings->ForcedSpeedDuplex);
  NalDebugPrint(kVsiMask, "  LoopbackMode %u\n", Settings->LoopbackMode);
  return NAL_SUCCESS;
}

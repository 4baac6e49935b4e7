// Fenra receive filters of the main VSI (promiscuous modes, MAC/VLAN
// elements, port VLAN and VLAN filtering), the station address, the port
// and VSI statistics against their baseline, and the default link settings.
#include <cstring>
#include <initializer_list>

#include "fenra_i_aq.h"
#include "fenra_phy.h"
#include "fenra_switch.h"
#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kFilterMask = 0x18;
constexpr NAL_DEBUG_MASK kVsiMask = 0x800800;
constexpr NAL_DEBUG_MASK kLinkMask = 0x2000;
constexpr u16 kMacVlanPerfect = 0x1;
constexpr u16 kMacVlanPerfectIgnoreVlan = 0x5;
constexpr u8 kPortVlanStripBoth = 3;
constexpr u8 kPortVlanInsert = 31;
constexpr u8 kAntiSpoof = 0x6;
constexpr u32 kVlanFilterCount = 127;

// Which update reads a counter.
enum class Kind : u8 { Receive, Transmit, Read };
enum class Space : u8 { Port, Vsi };

struct Counter {
  u16 Offset;  // byte offset in the statistics block
  u32 Low;
  u32 High;  // 0: a 32-bit single register
  Space Where;
  Kind When;
};

constexpr Counter C(u16 Offset, u32 Low, u32 High, Space Where, Kind When) {
  return {Offset, Low, High, Where, When};
}

constexpr Space P = Space::Port;
constexpr Space V = Space::Vsi;
constexpr Kind R = Kind::Receive;
constexpr Kind T = Kind::Transmit;
constexpr Kind S = Kind::Read;

// The counters as the statistics block holds them; the eight-entry groups
// are listed register by register.
constexpr Counter kCounters[] = {
    C(0, 0x300000, 0x300004, P, R),   C(8, 0x3005A0, 0x3005A4, P, R),
    C(16, 0x3005C0, 0x3005C4, P, R),  C(24, 0x3005E0, 0x3005E4, P, R),
    C(32, 0x300600, 0, P, R),         C(48, 0x300680, 0x300684, P, T),
    C(56, 0x3009C0, 0x3009C4, P, T),  C(64, 0x3009E0, 0x3009E4, P, T),
    C(72, 0x300A00, 0x300A04, P, T),  C(80, 0x348000, 0, P, T),
    C(104, 0x300080, 0, P, S),        C(112, 0x3000E0, 0, P, S),
    C(120, 0x3000C0, 0, P, S),        C(128, 0x300020, 0, P, S),
    C(136, 0x300040, 0, P, S),        C(144, 0x3000A0, 0, P, S),
    C(152, 0x300140, 0, P, S),        C(160, 0x300160, 0, P, S),
    C(168, 0x300180, 0, P, S),        C(176, 0x3001A0, 0, P, S),
    C(184, 0x3001C0, 0, P, S),        C(192, 0x3001E0, 0, P, S),
    C(200, 0x300200, 0, P, S),        C(208, 0x300220, 0, P, S),
    C(216, 0x300240, 0, P, S),        C(224, 0x300260, 0, P, S),
    C(232, 0x300280, 0, P, S),        C(240, 0x3002A0, 0, P, S),
    C(248, 0x3002C0, 0, P, S),        C(256, 0x3002E0, 0, P, S),
    C(264, 0x300300, 0, P, S),        C(272, 0x300320, 0, P, S),
    C(280, 0x300340, 0, P, S),        C(288, 0x300360, 0, P, S),
    C(296, 0x300980, 0, P, S),        C(304, 0x3009A0, 0, P, S),
    C(312, 0x300780, 0, P, S),        C(320, 0x3007A0, 0, P, S),
    C(328, 0x3007C0, 0, P, S),        C(336, 0x3007E0, 0, P, S),
    C(344, 0x300800, 0, P, S),        C(352, 0x300820, 0, P, S),
    C(360, 0x300840, 0, P, S),        C(368, 0x300860, 0, P, S),
    C(376, 0x300880, 0, P, S),        C(384, 0x3008A0, 0, P, S),
    C(392, 0x3008C0, 0, P, S),        C(400, 0x3008E0, 0, P, S),
    C(408, 0x300900, 0, P, S),        C(416, 0x300920, 0, P, S),
    C(424, 0x300940, 0, P, S),        C(432, 0x300960, 0, P, S),
    C(440, 0x300380, 0, P, S),        C(448, 0x3003A0, 0, P, S),
    C(456, 0x3003C0, 0, P, S),        C(464, 0x3003E0, 0, P, S),
    C(472, 0x300400, 0, P, S),        C(480, 0x300420, 0, P, S),
    C(488, 0x300440, 0, P, S),        C(496, 0x300460, 0, P, S),
    C(504, 0x300480, 0x300484, P, R), C(512, 0x3004A0, 0x3004A4, P, R),
    C(520, 0x3004C0, 0x3004C4, P, R), C(528, 0x3004E0, 0x3004E4, P, R),
    C(536, 0x300500, 0x300504, P, R), C(552, 0x300520, 0x300524, P, R),
    C(560, 0x300100, 0, P, S),        C(568, 0x300560, 0, P, S),
    C(576, 0x300120, 0, P, S),        C(584, 0x300580, 0, P, S),
    C(592, 0x3006A0, 0x3006A4, P, T), C(600, 0x3006C0, 0x3006C4, P, T),
    C(608, 0x3006E0, 0x3006E4, P, T), C(616, 0x300700, 0x300704, P, T),
    C(624, 0x300720, 0x300724, P, T), C(640, 0x300740, 0x300744, P, T),
    C(648, 0x300060, 0, P, S),        C(736, 0x358000, 0x358004, V, R),
    C(744, 0x36C000, 0x36C004, V, R), C(752, 0x36CC00, 0x36CC04, V, R),
    C(760, 0x36D800, 0x36D804, V, R), C(768, 0x310000, 0, V, R),
    C(776, 0x36E400, 0, V, R),        C(784, 0x328000, 0x328004, V, T),
    C(792, 0x33C000, 0x33C004, V, T), C(800, 0x33CC00, 0x33CC04, V, T),
    C(808, 0x33D800, 0x33D804, V, T), C(824, 0x344000, 0, V, T),
};

constexpr u32 kCrcErrorsOffset = 104;
constexpr u32 kCrcErrorsRegister = 0x300080;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

u16 MainSeid(const NAL_FENRA_ADAPTER_INTERFACE* Record) {
  return Record->MainVsi.seid;
}

u32 Index(u32 Offset) {
  return Offset / 8;
}

// The counters of one kind into Block, less Baseline.
void ReadCounters(NAL_ADAPTER_HANDLE Handle, Kind When, u64* Block, const u64* Baseline) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  const u32 port = _NalFenraGetLanPortNumber(Handle);
  const u32 vsi = record->MainVsi.vsi_number;
  for (const Counter& c : kCounters) {
    if (c.When != When) continue;
    const u32 step = 8 * (c.Where == Space::Port ? port : vsi);
    _NalFenraReadStatCounter(Handle, c.Low + step, c.High != 0 ? c.High + step : 0,
                             &Block[Index(c.Offset)], Baseline[Index(c.Offset)]);
  }
}

fenra_aqc_macvlan_element Element(const u8* Mac, u16 Vlan, u16 Flags) {
  fenra_aqc_macvlan_element e = {};
  std::memcpy(e.mac_addr, Mac, sizeof(e.mac_addr));
  e.vlan_tag = Vlan;
  e.flags = Flags;
  return e;
}

// n elements of the station address with VLANs First .. First + n - 1.
fenra_status MacVlans(struct fenra_hw* Hw, u16 Seid, const u8* Mac, u16 First, u32 Count,
                      bool Add) {
  fenra_aqc_macvlan_element list[kVlanFilterCount];
  for (u32 i = 0; i < Count; i++) {
    list[i] = Element(Mac, static_cast<u16>(First + i), kMacVlanPerfect);
  }
  return Add ? fenra_aq_add_macvlan(Hw, Seid, list, static_cast<u16>(Count), nullptr)
             : fenra_aq_remove_macvlan(Hw, Seid, list, static_cast<u16>(Count), nullptr);
}

}  // namespace

// ---- Counters ----

u64 _NalFenraCounterDelta(u64 Value, u64 Baseline, u32 Bits) {
  if (Value >= Baseline) return Value - Baseline;
  const u64 mask = Bits >= 64 ? ~0ull : (1ull << Bits) - 1;
  return (Value - Baseline) & mask;
}

void _NalFenraReadStatCounter(NAL_ADAPTER_HANDLE Handle, u32 Low, u32 High, u64* Out,
                              u64 Baseline) {
  u64 value = Read(Handle, Low);
  if (High != 0) value |= u64{Read(Handle, High)} << 32;
  *Out = _NalFenraCounterDelta(value, Baseline, High != 0 ? 48 : 32);
}

NAL_STATUS _NalFenraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Transmit == 1) {
    ReadCounters(Handle, Kind::Transmit, record->Statistics.Counters,
                 record->StatisticsBaseline.Counters);
  }
  if (Receive == 1) {
    ReadCounters(Handle, Kind::Receive, record->Statistics.Counters,
                 record->StatisticsBaseline.Counters);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  if (Size < NAL_FENRA_STATISTICS_BYTES) return NAL_NOT_ENOUGH_SPACE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_SUCCESS;
  u64* current = record->Statistics.Counters;
  const u64* baseline = record->StatisticsBaseline.Counters;
  ReadCounters(Handle, Kind::Transmit, current, baseline);
  ReadCounters(Handle, Kind::Receive, current, baseline);
  ReadCounters(Handle, Kind::Read, current, baseline);
  std::memcpy(Buffer, current, NAL_FENRA_STATISTICS_BYTES);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  record->Statistics = {};
  record->StatisticsBaseline = {};
  // With a zero baseline the raw readings land in the baseline block.
  const u64 zero[NAL_FENRA_STATISTICS_COUNT] = {};
  for (Kind k : {Kind::Transmit, Kind::Receive, Kind::Read}) {
    ReadCounters(Handle, k, record->StatisticsBaseline.Counters, zero);
  }
  record->Statistics = {};
  return NAL_SUCCESS;
}

u32 _NalFenraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return 0;
  const u32 port = _NalFenraGetLanPortNumber(Handle);
  const u32 raw = Read(Handle, kCrcErrorsRegister + 8 * port);
  record->Statistics.Counters[Index(kCrcErrorsOffset)] = raw;
  return raw - static_cast<u32>(record->StatisticsBaseline.Counters[Index(kCrcErrorsOffset)]);
}

// ---- Promiscuous modes and the station address ----

NAL_STATUS _NalFenraSetPromiscueousMode(NAL_ADAPTER_HANDLE Handle, u32 Flags) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  struct fenra_hw* hw = &record->Hw;
  const u16 seid = MainSeid(record);
  if (fenra_aq_set_vsi_broadcast(hw, seid, (Flags & 4) != 0, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kFilterMask, "_NalFenraSetPromiscueousMode: Failed to set/remove broadcast filters");
    return NAL_AQ_COMMAND_FAILED;
  }
  if (fenra_aq_set_vsi_unicast_promiscuous(hw, seid, (Flags & 1) != 0, nullptr, false) !=
      FENRA_SUCCESS) {
    NalDebugPrint(kFilterMask, "_NalFenraSetPromiscueousMode: Failed to set/remove unicast filters");
    return NAL_AQ_COMMAND_FAILED;
  }
  if (fenra_aq_set_vsi_multicast_promiscuous(hw, seid, (Flags & 2) != 0, nullptr) !=
      FENRA_SUCCESS) {
    NalDebugPrint(kFilterMask,
                  "_NalFenraSetPromiscueousMode: Failed to set/remove multicast filters");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 /*Index*/, u8* Mac) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Mac == nullptr) return NAL_INVALID_PARAMETER;
  fenra_aqc_macvlan_element e = Element(Mac, 0, kMacVlanPerfectIgnoreVlan);
  return fenra_aq_add_macvlan(&record->Hw, MainSeid(record), &e, 1, nullptr) == FENRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalFenraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Mac == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) return status;
  const NAL_STATUS result =
      fenra_get_port_mac_addr(hw, Mac) == FENRA_SUCCESS ? NAL_SUCCESS : NAL_HARDWARE_FAILURE;
  (void)_NalFenraReleaseToolsAq(Handle);
  return result;
}

NAL_STATUS _NalFenraRemoveMacSaDaFilter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = _NalFenraGetSwitchConfiguration(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x1000, "ERROR: can't read switch configuration\n");
    return status;
  }
  u8 mac[6] = {};
  status = NalReadAdapterMacAddress(Handle, mac);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x1000, "ERROR: can't read MAC address from device\n");
    return status;
  }
  fenra_aqc_macvlan_element e = Element(mac, 0, kMacVlanPerfect);
  if (fenra_aq_remove_macvlan(&record->Hw, MainSeid(record), &e, 1, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(0x1000, "ERROR: can't remove MAC/VLAN filter\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- VLANs ----

BOOLEAN _NalFenraIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr || VlanId >= 128) return FALSE;
  return record->VlanFiltering ? TRUE : FALSE;
}

NAL_STATUS _NalFenraEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _NalFenraSetupVlanFilteringEx(Handle, Enable, FALSE, 1);
}

NAL_STATUS _NalFenraSetupVlanFilteringEx(NAL_ADAPTER_HANDLE Handle, u8 Enable, u8 PortVlan,
                                         u16 FirstId) {
  NalDebugPrint(0x10000, "Entering: %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  struct fenra_hw* hw = &record->Hw;
  // 32-byte descriptors report both VLAN tags.
  (void)NalSetRxDescriptorType(Handle, 1);
  u8 mac[6] = {};
  NAL_STATUS result = NalReadAdapterMacAddress(Handle, mac);
  if (result != NAL_SUCCESS) return result;
  const u32 n = PortVlan ? 1 : kVlanFilterCount;
  const u16 seid = MainSeid(record);

  if (record->VlanFiltering == 1) {
    const fenra_status removed = MacVlans(hw, seid, mac, FirstId, n, false);
    if (!Enable && PortVlan) {
      struct fenra_vsi_context vsi = record->MainVsi;
      vsi.seid = seid;
      if (fenra_aq_get_vsi_params(hw, &vsi, nullptr) != FENRA_SUCCESS) return NAL_AQ_COMMAND_FAILED;
      vsi.info.valid_sections = FENRA_AQ_VSI_PROP_SWITCH_VALID | FENRA_AQ_VSI_PROP_VLAN_VALID;
      vsi.info.port_vlan_flags = kPortVlanStripBoth;
      const fenra_status sc = fenra_aq_update_vsi_params(hw, &vsi, nullptr);
      if (sc != FENRA_SUCCESS) {
        NalDebugPrint(kVsiMask, "%s: Error - failed to setup VSI loopback (SC %d)\n", __func__, sc);
        return NAL_AQ_COMMAND_FAILED;
      }
    }
    record->VlanFiltering = 0;
    if (removed != FENRA_SUCCESS) {
      NalDebugPrint(kFilterMask, "Unable to disable VLAN tagging\n");
      result = NAL_AQ_COMMAND_FAILED;
      if (!Enable) return result;
    }
  }

  if (Enable) {
    struct fenra_vsi_context vsi = record->MainVsi;
    vsi.seid = seid;
    vsi.info.valid_sections = FENRA_AQ_VSI_PROP_SWITCH_VALID | FENRA_AQ_VSI_PROP_SECURITY_VALID |
                              FENRA_AQ_VSI_PROP_VLAN_VALID;
    if (PortVlan) {
      vsi.info.port_vlan_flags = kPortVlanInsert;
      vsi.info.pvid = FirstId;
      vsi.info.sec_flags &= static_cast<u8>(~kAntiSpoof);
    } else {
      vsi.info.port_vlan_flags = kPortVlanStripBoth;
      vsi.info.sec_flags |= kAntiSpoof;
    }
    const fenra_status sc = fenra_aq_update_vsi_params(hw, &vsi, nullptr);
    if (sc != FENRA_SUCCESS) {
      NalDebugPrint(kVsiMask, "%s: Error - failed to setup VSI loopback (SC %d)\n", __func__, sc);
      return NAL_AQ_COMMAND_FAILED;
    }
    record->MainVsi.info = vsi.info;
    if (MacVlans(hw, seid, mac, FirstId, n, true) != FENRA_SUCCESS) {
      NalDebugPrint(kFilterMask, "Unable to enable VLAN tagging\n");
      result = NAL_AQ_COMMAND_FAILED;
    } else {
      record->VlanFiltering = 1;
    }
  }
  return result;
}

NAL_STATUS _NalFenraChangeVlanTag(NAL_ADAPTER_HANDLE Handle, u16 VlanId) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  struct fenra_hw* hw = &record->Hw;
  struct fenra_vsi_context vsi = record->MainVsi;
  fenra_status sc = fenra_aq_get_vsi_params(hw, &vsi, nullptr);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(0x800000, "%s: Error - failed to read VSI configuration (SC %d)\n", __func__, sc);
    return NAL_AQ_COMMAND_FAILED;
  }
  vsi.info.valid_sections = FENRA_AQ_VSI_PROP_SWITCH_VALID | FENRA_AQ_VSI_PROP_VLAN_VALID;
  vsi.info.pvid = VlanId;
  sc = fenra_aq_update_vsi_params(hw, &vsi, nullptr);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(0x800000, "%s: Error - failed to setup VSI configuration (SC %d)\n", __func__, sc);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- Default link settings ----

NAL_STATUS _NalFenraSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  *Settings = {};
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegEnabled = 1;
  Settings->ForcedSpeedDuplex = 128;
  Settings->Reserved1 = 1;
  Settings->FecMode = _NalFenraIsQeltPhyDevice(adapter->DeviceId) ? 10 : 1;
  NAL_STATUS result = NAL_SUCCESS;
  if (!hw->emulation_platform) {
    u32 capabilities = 0;
    (void)NalGetLinkCapabilities(Handle, &capabilities);
    Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
    Settings->ForcedSpeedDuplex = capabilities;
    fenra_aq_get_phy_abilities_resp abilities = {};
    const fenra_status sc = fenra_aq_get_phy_capabilities(hw, false, true, &abilities, nullptr);
    if (sc != FENRA_SUCCESS) {
      NalDebugPrint(kLinkMask, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n", sc);
      result = NAL_AQ_COMMAND_FAILED;
    } else if (!(abilities.abilities & 0x10)) {
      Settings->AutoNegEnabled = 0;
    }
  } else {
    Settings->AutoNegAdvertisedSpeedDuplex = 32;
  }
  NalDebugPrint(kLinkMask, "_NalFenraSetDefaultLinkSettings - link settings:\n");
  NalDebugPrint(kLinkMask, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
  NalDebugPrint(kLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                Settings->AutoNegAdvertisedFlowControl);
  NalDebugPrint(kLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                Settings->AutoNegAdvertisedSpeedDuplex);
  NalDebugPrint(kLinkMask, " ForcedSpeedDuplex            = 0x%X\n", Settings->ForcedSpeedDuplex);
  NalDebugPrint(kLinkMask, " LoopbackMode                 = 0x%X\n", Settings->LoopbackMode);
  NalDebugPrint(kLinkMask, " FecMode                      = 0x%X\n", Settings->FecMode);
  return result;
}

// The Ambri supported-test list, the statistics routines the library's
// counters read, the default test link settings and the external-loopback
// speed set-up.
#include <cstring>
#include <initializer_list>

#include "ambri_d.h"
#include "ambri_i_priv.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// The receive addresses the library's receive-filter test programs.
constexpr u32 kRxFilterTestAddresses = 6;

// The statistics block entry Index of the module's private data.
u64 StatisticsEntry(NAL_AMBRI_PRIVATE_DATA* Data, u32 Index) {
  return Data->Statistics[Index];
}

}  // namespace

// Gates each test id on MAC type, media, link mode, device id or NVM state. The MAC checks rely on
// enumerator order, so a new type placed inside a range such as NAL_AMBRIY to NAL_AMBRIAA inherits
// that range's tests.
ZARO_STATUS _ZaroAmbriGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  if (Node == nullptr || Count == nullptr || TestIds == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE m = NalGetMacType(handle);
  const u32 media = NalGetMediaType(handle);
  const NAL_LINK_MODE link_mode = NalGetLinkMode(handle);
  const NAL_LINK_MODE sgmii = NalMakeLinkModeCode(3, "SGMII");
  const NAL_LINK_MODE copper_mode = NalMakeLinkModeCode(2, "Copper");
  const NAL_LINK_MODE serdes_mode = NalMakeLinkModeCode(4, "SerDes");
  const u16 device_id = _ZaroAmbriPciDeviceId(Node);
  // The incoming *Count is taken here, before Finish receives the same pointer, so the caller has
  // to set it before the call.
  ZARO_TEST_ID_LIST list{TestIds, *Count, 0};

  list.Add(3);
  // The EEPROM test is listed exactly when the installer gives it a routine.
  if (m != NAL_AMBRIAE && !(m == NAL_AMBRIAD && NalGetFlashProgrammingMode(handle) == 2))
    list.Add(1);
  // The high half is widened to 64 bits before the shift, since shifting a u32 by 32 is undefined.
  // High 0x1 with low 0x80000000 gives 0x180000000; a failed query or a zero address leaves id 63
  // out.
  NAL_FLASH_INFO flash = {};
  if (NalGetFlashInfo(handle, &flash) == NAL_SUCCESS &&
      ((static_cast<u64>(flash.PhysicalAddressHigh) << 32) | flash.PhysicalAddressLow) != 0)
    list.Add(63);

  // The ids added from here on depend on PHY reset being available. When it is blocked, the list
  // can hold nothing beyond 3, 1 and 63.
  if (NalCheckIfPhyResetIsBlocked(handle) != TRUE) {
    if (m != NAL_AMBRIAA && m != NAL_AMBRIAB && m != NAL_AMBRIAC) list.Add(2);
    for (u32 id : {4u, 12u, 11u, 17u, 18u}) list.Add(id);
    // The receive-filter test programs six receive addresses: on a MAC
    // that holds fewer (AmbriS holds five) it fails on a healthy adapter.
    if (NalGetReceiveAddressCount(handle) >= kRxFilterTestAddresses) list.Add(31);

    // PHY loopback is assumed to work and then narrowed: AmbriN needs media type 0, and from
    // AmbriY on the link mode decides. In SGMII mode an SFP module or media 0 is enough; other
    // modes must be copper or SerDes.
    bool phy_loopback = true;
    if (m == NAL_AMBRIN) {
      phy_loopback = media == 0;
    } else if (m >= NAL_AMBRIY) {
      if (link_mode == sgmii)
        phy_loopback = _ZaroAmbriHasSfpModule(Node) == TRUE || media == 0;
      else
        phy_loopback = link_mode == copper_mode || link_mode == serdes_mode;
    }
    if (phy_loopback) list.Add(6);

    bool external =
        (media == 0 && m >= NAL_AMBRID) || device_id == nalids::kAmbriExternalLoopbackDeviceId;
    if (m == NAL_AMBRIAC) external = external && link_mode == sgmii;
    if (external) {
      list.Add(8);
      list.Add(13);
    }

    bool mac_loopback = true;
    if (m >= NAL_AMBRIC && m <= NAL_AMBRIE)
      mac_loopback = false;
    else if (m == NAL_AMBRII || (m >= NAL_AMBRIY && m <= NAL_AMBRIAA))
      mac_loopback = media == 0;
    if (mac_loopback) list.Add(5);

    // Shadow RAM is read after both device checks pass. Bits 2 and 3 of word 0x10 must both be
    // set: 0x000C qualifies, 0x0008 does not, and a failed read leaves the test out.
    if (_ZaroAmbriIsRvxDevice(device_id) == TRUE && _ZaroAmbriIsNvmInFlash(Node) == TRUE) {
      u16 word = 0;
      if (NalReadShadowRam16(handle, 0x10, &word) == NAL_SUCCESS && (word & 0xC) == 0xC)
        list.Add(16);
    }

    switch (m) {
      case NAL_AMBRIL:
      case NAL_AMBRIY:
      case NAL_AMBRIZ:
      case NAL_AMBRIAA:
      case NAL_AMBRIAB:
      case NAL_AMBRIAC:
      case NAL_AMBRIAD:
      case NAL_AMBRIAE:
      case NAL_AMBRIAF:
        list.Add(44);
        break;
      default:
        break;
    }
    if (m >= NAL_AMBRII)
      for (u32 id : {19u, 22u, 20u, 21u}) list.Add(id);
    struct ambr_hw* hw = _ZaroAmbriHw(Node);
    if ((m >= NAL_AMBRIY && m <= NAL_AMBRIAC) || (hw != nullptr && hw->mac.type == ambr_AmbriQ))
      list.Add(23);
    if (m == NAL_AMBRIZ) {
      list.Add(34);
      list.Add(36);
    }
    if (_ZaroAmbriPhyType(Node) == ambr_phy_wex) {
      list.Add(42);
      list.Add(43);
    }
    // Pairs an offload mask with the test id it unlocks. 0xA000 combines bits 0x8000 and 0x2000,
    // so that row asks about two modes in one query.
    static constexpr struct {
      u32 Mask;
      u32 Id;
    } kOffloadTests[] = {{0x4000, 27},  {0x8000, 28},    {0xA000, 29},
                         {0x10000, 30}, {0x1000000, 41}, {0x40000, 32}};
    for (const auto& row : kOffloadTests) {
      // The five-tuple test is listed where the installer gives it its
      // family set-up (AmbriAC reports the offload but has no set-up).
      if (row.Id == 32 && Node->FamilyTests.ZaroFuncSetupTupleFilters == nullptr) continue;
      if (NalIsOffloadModeSupported(handle, row.Mask) == TRUE) list.Add(row.Id);
    }
    if (m >= NAL_AMBRIAA)
      for (u32 id : {33u, 40u, 46u}) list.Add(id);
    if (m == NAL_AMBRIAB) list.Add(47);
    if (m >= NAL_AMBRIAB && m != NAL_AMBRIAC && link_mode == copper_mode) list.Add(48);
    if (m == NAL_AMBRIAF)
      for (u32 id : {50u, 51u, 52u, 54u, 53u}) list.Add(id);
    if (m == NAL_AMBRIAD)
      for (u32 id : {49u, 50u, 55u, 51u, 52u, 54u, 53u}) list.Add(id);
  }

  return list.Finish(Count);
}

ZARO_STATUS _ZaroAmbriAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_AMBRI_STATISTICS_SIZE, __FILE__, __LINE__);
  return Node->AdapterStatisticsBuffer != nullptr ? NAL_SUCCESS : ZARO_AMBRI_NO_MEMORY;
}

// Updates the counters first, so entry 43 is current when it is copied to PacketsTransmitted, the
// field the loopback engine compares with PacketsToSend.
ZARO_STATUS _ZaroAmbriCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  auto* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(NalGetHwStructurePtr(Node->AdapterHandle));
  if (data != nullptr) Node->HardwareStats.PacketsTransmitted = StatisticsEntry(data, 43);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriGetTransmittedOctets(ADAPTER_NODE* Node, u64* Count) {
  auto* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(NalGetHwStructurePtr(Node->AdapterHandle));
  if (data == nullptr || Count == nullptr) return 1;
  *Count = StatisticsEntry(data, 41);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriGetReceivedOctets(ADAPTER_NODE* Node, u64* Count) {
  auto* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(NalGetHwStructurePtr(Node->AdapterHandle));
  if (data == nullptr || Count == nullptr) return 1;
  *Count = StatisticsEntry(data, 40);
  return NAL_SUCCESS;
}

// Needs the buffer from _ZaroAmbriAllocateStatisticsBuffer and a Record with room for three
// entries. Record is filled whatever the query returned, so the caller has to look at the status
// before using the values.
ZARO_STATUS _ZaroAmbriGetIeeeStatistics(ADAPTER_NODE* Node, u64* Record) {
  if (Node->AdapterStatisticsBuffer == nullptr) return ZARO_AMBRI_NO_MEMORY;
  auto* buffer = static_cast<u64*>(Node->AdapterStatisticsBuffer);
  const NAL_STATUS status =
      NalGetAdapterStatistics(Node->AdapterHandle, static_cast<u8*>(Node->AdapterStatisticsBuffer),
                              ZARO_AMBRI_STATISTICS_SIZE);
  // The NAL fills the buffer as bytes, but it is read here as 64-bit entries: index 26 is byte
  // offset 208 and index 4 is offset 32.
  Record[0] = buffer[26];
  Record[1] = buffer[0];
  Record[2] = buffer[4];
  return status;
}

// Sets five fields and leaves the rest of Settings, including Size, as the caller prepared them.
// AmbriAF's 0xAF is 0x2F plus bit 0x80.
ZARO_STATUS _ZaroAmbriGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  Settings->AutoNegEnabled = TRUE;
  Settings->AutoNegAdvertisedSpeedDuplex = _ZaroAmbriMacType(Node) == NAL_AMBRIAF ? 0xAF : 0x2F;
  Settings->AutoNegAdvertisedFlowControl = 1;
  Settings->ForcedSpeedDuplex = 0;
  Settings->LoopbackMode = 0;
  return NAL_SUCCESS;
}

// Gigabit goes through the NAL link reset, while 10 and 100 are forced by direct PHY and MAC
// writes. An unsupported speed returns before the adapter is touched.
ZARO_STATUS _ZaroAmbriSetLoopbackSpeed(ADAPTER_NODE* Node, u32 Speed) {
  if (Speed != 10 && Speed != 100 && Speed != 1000) return NAL_NOT_IMPLEMENTED;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle, &settings);
  NalStartAdapter(handle);
  if (Speed == 1000) {
    settings.ForcedSpeedDuplex = 0x8000;
    settings.LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
    NalResetLink(handle, &settings, nullptr);
  } else {
    // PHY reset into the forced speed, then the MAC forced to match.
    const bool ten = Speed == 10;
    // The first write carries bit 15, the reset bit; the second repeats the same mode without it,
    // so 0x8100 is followed by 0x0100 for 10 and 0xA100 by 0x2100 for 100.
    _ZaroAmbriWritePhy(Node, 0, ten ? 0x8100 : 0xA100);
    NalDelayMilliseconds(10);
    _ZaroAmbriWritePhy(Node, 0, ten ? 0x0100 : 0x2100);
    NalDelayMilliseconds(10);
    const u32 ctrl = _ZaroAmbriReadRegister(Node, 0x0000);
    // Bits 8 and 9 are cleared first so an old speed cannot mix with the new one. 0x1841 leaves
    // both at zero for 10, and 0x1941 sets bit 8 for 100.
    _ZaroAmbriWriteRegister(Node, 0x0000, (ctrl & ~0x300u) | (ten ? 0x1841u : 0x1941u));
  }
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  ZaroClearAdapterStatistics(Node);
  return NAL_SUCCESS;
}

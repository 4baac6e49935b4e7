// The Dovra media class, default test link settings, statistics routines
// and the supported-test list.
#include <cstring>
#include <initializer_list>

#include "dovra_d.h"
#include "nalflash.h"
#include "nalos.h"

namespace {

bool IsOneOf(u16 DeviceId, std::initializer_list<u16> Ids) {
  for (u16 id : Ids)
    if (id == DeviceId) return true;
  return false;
}

}  // namespace

ZARO_STATUS _ZaroDovraInitializeMediaClass(ADAPTER_NODE* Node, u32 InitFlags) {
  if (Node == nullptr) return 1;
  u32 media_class = ZARO_DOVRA_MEDIA_CLASS_TRANSCEIVER;
  if ((InitFlags & ZARO_DOVRA_INIT_TXRX) != 0) {
    media_class = ZaroIsTestSupported(Node, 6) == TRUE ? ZARO_DOVRA_MEDIA_CLASS_PHY
                                                       : ZARO_DOVRA_MEDIA_CLASS_MAC;
    if (_ZaroDovraMacType(Node) >= NAL_DOVRAC) media_class = ZARO_DOVRA_MEDIA_CLASS_MAC;
  }
  Node->LoopbackMode = media_class;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr || Settings == nullptr) return 1;
  Settings->Size = sizeof(NAL_LINK_SETTINGS);
  Settings->LoopbackMode = 0;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->Reserved1 = 0;
  _NalDovraRefreshPhy(Node->AdapterHandle);
  u32 speeds = 0;
  bool autoneg = false;
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  if (hw != nullptr) dovra_get_link_capabilities(hw, &speeds, &autoneg);
  Settings->AutoNegEnabled = autoneg ? TRUE : FALSE;
  Settings->AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : 0;
  Settings->ForcedSpeedDuplex = autoneg ? 0 : speeds;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_DOVRA_STATISTICS_SIZE, __FILE__, __LINE__);
  if (Node->AdapterStatisticsBuffer == nullptr) return ZARO_DOVRA_NO_MEMORY;
  memset(Node->AdapterStatisticsBuffer, 0, ZARO_DOVRA_STATISTICS_SIZE);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraUpdatePacketCounters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  Node->HardwareStats.PacketsTransmitted = _ZaroDovraStatisticsEntry(Node, 81);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraGetFirstRateCounter(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroDovraStatisticsEntry(Node, 63);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraGetSecondRateCounter(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroDovraStatisticsEntry(Node, 79);
  return NAL_SUCCESS;
}

// The record is zeroed first so that none of its six words is left as the
// caller had it.
ZARO_STATUS _ZaroDovraGetHardwareStatistics(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  auto* block =
      static_cast<u64*>(NalAllocateMemory(ZARO_DOVRA_STATISTICS_SIZE, __FILE__, __LINE__));
  if (block == nullptr) return ZARO_DOVRA_NO_MEMORY;
  memset(block, 0, ZARO_DOVRA_STATISTICS_SIZE);
  const NAL_STATUS status = NalGetAdapterStatistics(
      Node->AdapterHandle, reinterpret_cast<u8*>(block), ZARO_DOVRA_STATISTICS_SIZE);
  u64* out = static_cast<u64*>(Record);
  memset(out, 0, 6 * sizeof(u64));
  out[0] = block[58];
  out[1] = block[0];
  for (u32 i = 5; i <= 12; ++i) out[2] += block[i];
  out[4] = block[0] + block[1] + block[2] + block[73];
  out[5] = block[80];
  NalFreeMemory(block, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroDovraGetStatisticsSummary(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  u64* out = static_cast<u64*>(Record);
  memset(out, 0, 7 * sizeof(u64));
  auto* block = static_cast<u64*>(Node->AdapterStatisticsBuffer);
  if (block == nullptr) return NAL_SUCCESS;
  NalGetAdapterStatistics(Node->AdapterHandle, reinterpret_cast<u8*>(block),
                          ZARO_DOVRA_STATISTICS_SIZE);
  out[0] = block[4];
  out[1] = block[0];
  out[2] = block[1] + block[2];
  out[3] = block[58];
  out[4] = block[61];
  out[5] = block[80];
  out[6] = block[81];
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  if (Node == nullptr || Count == nullptr || (TestIds == nullptr && *Count != 0)) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_TEST_ID_LIST list{TestIds, *Count, 0};

  if (NalCheckIfPhyResetIsBlocked(handle) == TRUE) {
    list.Add({1, 3});
  } else {
    const NAL_MAC_TYPE mac = NalGetMacType(handle);
    const u32 media = NalGetMediaType(handle);
    const u32 phy = _ZaroDovraPhyType(Node);
    const u16 device = _ZaroDovraDeviceId(Node);
    u64 layers = 0;
    NalGetSupportedPhysicalLayer(handle, &layers);

    NAL_FLASH_INFO flash = {};
    if (NalGetFlashInfo(handle, &flash) == NAL_SUCCESS &&
        ((static_cast<u64>(flash.PhysicalAddressHigh) << 32) | flash.PhysicalAddressLow) != 0)
      list.Add(63);
    list.Add({1, 3, 4, 12, 5});

    bool external = false;
    if (mac == NAL_DOVRAC || mac == NAL_DOVRAD)
      external = true;
    else if (media == 1 && layers != 0x1 && layers != 0x2)
      external = true;
    else
      external = device == nalids::dovra::kDeviceBXaui || phy == dovra_phy_fw ||
                 phy == dovra_phy_ext_1g_t || phy == dovra_phy_ext_t;
    if (external) list.Add(8);
    if (media == 0 && _ZaroDovraIsFpgaPlatform(Node) != TRUE && phy != dovra_phy_ext_1g_t)
      list.Add(6);
    if (mac != NAL_DOVRAA) list.Add(2);
    list.Add({11, 17, 18, 19, 20, 21, 22, 23});
    if (mac < NAL_DOVRAD) list.Add(24);
    list.Add({25, 26, 31, 44});
    if (mac >= NAL_DOVRAB) {
      if (mac < NAL_DOVRAD) list.Add(32);
      list.Add(33);
      if (mac < NAL_DOVRAF) list.Add(34);
      list.Add({36, 37, 39});
      if (mac < NAL_DOVRAE) list.Add({28, 29, 27});
      list.Add({41, 40, 45, 46});
    }
    if (mac >= NAL_DOVRAC) list.Add(49);
    if (mac >= NAL_DOVRAD) {
      list.Add({50, 55, 57, 58, 59, 60});
      if ((phy == dovra_phy_int_kr && mac != NAL_DOVRAF) || phy == dovra_phy_int_kx4) list.Add(6);
    }
    if (mac == NAL_DOVRAE) list.Add(64);
    if (NalIsOffloadModeSupported(handle, 0x10000) == TRUE &&
        !IsOneOf(device, {nalids::dovra::kDeviceEOutsidePhy, nalids::dovra::kDeviceFOutsidePhy}))
      list.Add(30);
    if (IsOneOf(device, {nalids::dovra::kDeviceF1G[0], nalids::dovra::kDeviceF1G[1]})) list.Add(6);
  }

  return list.Finish(Count);
}

// The Ambri installer's receive-filter part: receive addresses,
// promiscuous and bad-packet modes, VLAN filtering, queue partitioning,
// filter counts, RSS and wake-up.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallFilterOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.SetReceiveAddress = _NalAmbriSetReceiveAddress;
  Ops.GetReceiveAddress = _NalAmbriGetReceiveAddress;
  Ops.GetReceiveAddressCount = _NalAmbriGetReceiveAddressCount;
  Ops.IsReceiveAddressPresent = _NalAmbriIsReceiveAddressPresent;
  Ops.SetAdapterMacAddress = _NalAmbriSetAdapterMacAddress;
  Ops.SetPromiscuousMode = _NalAmbriSetPromiscuousMode;
  Ops.SetStoreBadPacket = _NalAmbriSetStoreBadPacket;
  Ops.IsVlanIdEnabled = _NalAmbriIsVlanIdEnabled;
  Ops.EnableVlanFiltering = _NalAmbriEnableVlanFiltering;
  if (mac >= NAL_AMBRIY || mac == 52) Ops.SetQuepartMode = _NalAmbriSetQuepartMode;
  if (mac >= 52) Ops.GetQuepartCapabilities = _NalAmbriGetQuepartCapabilities;
  if (mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA) Ops.GetMaxFilterCount = _NalAmbriGetMaxFilterCount;
  if (mac >= NAL_AMBRIAA) {
    Ops.GetRssHwSpecs = _NalAmbriGetRssHwSpecs;
    Ops.GetRssRedirectionTableEntry = _NalAmbriGetRssRedirectionTableEntry;
    Ops.SetWakeUpFilters = _NalAmbriSetWakeUpFilters;
    Ops.ClearWakeUpStatus = _NalAmbriClearWakeUpStatus;
    Ops.GetWakeUpStatus = _NalAmbriGetWakeUpStatus;
  }
  (void)InitFlags;
}

// Steps the Fenra open delegates: the admin queue with the capability and
// switch-configuration reads, the AltRAM configuration's close on Flex10
// boards, and the Tx/Rx structures (queue counts, queue records, filter
// control, defaults, the PF's interrupt vector).
#include "fenra_i.h"

#include <algorithm>

#include "fenra_lldp.h"
#include "fenra_rss_alt.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200;
constexpr u32 kQueuesValid = 0x80000000;
constexpr u32 kQueueIndexMask = 0x7FF;
constexpr u32 kMiscControlBit = 0x2000;

NAL_FENRA_ADAPTER_INTERFACE* RecordOf(NAL_ADAPTER_STRUCTURE* Adapter) {
  return static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(Adapter->PrivateData);
}

NAL_STATUS DiscoverCapabilities(NAL_ADAPTER_STRUCTURE* Adapter, u8 Device) {
  return _NalFenraDiscoverCapabilities != nullptr ? _NalFenraDiscoverCapabilities(Adapter, Device)
                                                  : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS GetSwitchConfiguration(NAL_ADAPTER_STRUCTURE* Adapter) {
  return _NalFenraGetSwitchConfiguration != nullptr ? _NalFenraGetSwitchConfiguration(Adapter)
                                                    : NAL_NOT_IMPLEMENTED;
}

bool AltRamConfigurationOpen(const fenra_hw_capabilities& Caps) {
  return (Caps.flex10_enable || Caps.flex10_capable) && Caps.flex10_mode == 1 &&
         (Caps.flex10_status & 1) != 0;
}

void* AllocateRecords(u32 RecordSize, u32 Count) {
  const u64 bytes = u64{RecordSize} * Count;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return _NalAllocateZeroed<u8>(static_cast<u32>(bytes));
}

}  // namespace

NAL_STATUS _NalFenraCloseAltRamConfiguration(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s.\n", __func__);
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u8 reset_needed = 0;
  if (fenra_aq_alternate_write_done(hw, 0, &reset_needed) != FENRA_SUCCESS) {
    NalDebugPrint(kMask, "Can't finish AltRAM configuration.\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (reset_needed) (void)NalResetAdapterEx(Handle, NAL_FENRA_RESET_GLOBAL);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraInitializeAdminQAndCapabilities(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Adapter);
  struct fenra_hw* hw = &record->Hw;
  const u32 flags = Adapter->InitFlags;
  if (flags & NAL_FENRA_INIT_API_OVERRIDE) hw->aq.bypass_api_check = 1;

  const NAL_STATUS status = NalInitializeAdminQ(Adapter, hw->aq.num_arq_entries);
  if (_NalFenraCheckFwApiSupport != nullptr) (void)_NalFenraCheckFwApiSupport(Adapter);
  if (status != NAL_SUCCESS) {
    // Tools that only reach the flash or the EEPROM open without an admin
    // queue; nothing after this step can run without one.
    const bool without_aq =
        status == NAL_TOOLS_AQ_INIT_FAILED || _NalFenraIsFlashProgrammingMode(Adapter) ||
        (status == NAL_AQ_API_VERSION_NOT_SUPPORTED && flags == NAL_FENRA_INIT_API_OVERRIDE) ||
        (flags == NAL_FENRA_INIT_NVM_OR_FLASH && hw->direct_register_access == 1);
    return without_aq ? NAL_SUCCESS : status;
  }

  if (DiscoverCapabilities(Adapter, 1) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Device Capability discovery failed\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (DiscoverCapabilities(Adapter, 0) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "PF Capability discovery failed\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (record->AqRunning != 1 || hw->aq.tools_aq) return NAL_SUCCESS;
  if (_NalFenraIsFirmwareInRecoveryMode != nullptr && _NalFenraIsFirmwareInRecoveryMode(Adapter)) {
    return NAL_SUCCESS;
  }

  const bool flex10 = _NalFenraIsFlex10Device(Adapter->DeviceId);
  if (flex10 && AltRamConfigurationOpen(hw->dev_caps)) {
    const NAL_STATUS closed = _NalFenraCloseAltRamConfiguration(Adapter);
    if (closed != NAL_SUCCESS) return closed;
    if (DiscoverCapabilities(Adapter, 1) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Device Capability discovery failed after closing Alt RAM config\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
    if (hw->dev_caps.flex10_status & 1) {
      NalDebugPrint(kMask, "Closing AltRAM configuration failed.\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
  }

  if (GetSwitchConfiguration(Adapter) == NAL_SUCCESS) return NAL_SUCCESS;
  if (flex10) {
    const NAL_STATUS closed = _NalFenraCloseAltRamConfiguration(Adapter);
    if (closed != NAL_SUCCESS) return closed;
    if (GetSwitchConfiguration(Adapter) == NAL_SUCCESS) return NAL_SUCCESS;
  }
  NalDebugPrint(kMask, "Switch configuration discovery failed\n");
  return NAL_INITIALIZATION_BASE_FAILED;
}

NAL_STATUS _NalFenraInitializeTxRxStructures(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Adapter);
  struct fenra_hw* hw = &record->Hw;
  (void)_NalFenraGetMaximumPacketSize(Adapter);

  u32 allocation = 0;
  (void)NalReadMacRegister32(Adapter, NAL_FENRA_QUEUE_ALLOCATION_REGISTER, &allocation);
  if (!(allocation & kQueuesValid)) {
    Adapter->InitFlags &= ~NAL_FENRA_INIT_TXRX;
    NalDebugPrint(kMask, "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    return NAL_SUCCESS;
  }
  if (!(Adapter->InitFlags & NAL_FENRA_INIT_TXRX)) return NAL_SUCCESS;

  NalDebugPrint(kMask, "Read FENRA_PFLAN_QALLOC 0x%x\n", allocation);
  const u32 first = allocation & kQueueIndexMask;
  const u32 last = (allocation >> 16) & kQueueIndexMask;
  const u32 allocated = last >= first ? last - first + 1 : 0;
  record->FirstQueue = first;
  // The capability counts, never beyond the queues this PF was given.
  if (hw->func_caps.num_tx_qp != 0) {
    record->TxQueueCount = std::min(hw->func_caps.num_tx_qp, allocated);
    record->RxQueueCount = std::min(hw->func_caps.num_rx_qp, allocated);
  } else {
    record->TxQueueCount = allocated;
    record->RxQueueCount = allocated;
  }
  NalDebugPrint(kMask, "Queue Counts: Tx = %d, Rx = %d\n", record->TxQueueCount,
                record->RxQueueCount);

  const u32 tx_size = _NalFenraTxQueueRecordSize();
  const u32 rx_size = _NalFenraRxQueueRecordSize();
  record->TxQueues =
      static_cast<struct _FENRA_TX_QUEUE*>(AllocateRecords(tx_size, record->TxQueueCount));
  record->RxQueues =
      static_cast<struct _FENRA_RX_QUEUE*>(AllocateRecords(rx_size, record->RxQueueCount));
  if ((record->TxQueueCount != 0 && record->TxQueues == nullptr) ||
      (record->RxQueueCount != 0 && record->RxQueues == nullptr)) {
    NalDebugPrint(kMask, "ERROR: allocating memory for Tx/Rx control structures\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }

  record->FilterControl = {};
  record->FilterControl.t = 0;
  record->FilterControl.y = 1;
  record->FilterControl.z = 1;
  if (fenra_set_filter_control(hw, &record->FilterControl) != FENRA_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: setting up filter control\n");
  }

  (void)_NalFenraSetDefaultOffloadModeCapabilities(Adapter);
  _NalFenraSetDefaultFeatureParameters(Adapter);
  (void)_NalFenraSetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
  if (Adapter->LinkSettings.AutoNegAdvertisedSpeedDuplex & 0x200) record->Port40G = 1;

  u32 misc = 0;
  if (NalReadMacRegister32(Adapter, NAL_FENRA_MISC_CONTROL_REGISTER, &misc) == NAL_SUCCESS) {
    (void)NalWriteMacRegister32(Adapter, NAL_FENRA_MISC_CONTROL_REGISTER, misc & ~kMiscControlBit);
  }

  // The PF's first vector: the register's vector field less the port, 0
  // when the field is below the port (it would wrap).
  u32 vectors = 0;
  (void)NalReadMacRegister32(Adapter, NAL_FENRA_VECTOR_REGISTER, &vectors);
  const u32 field = (vectors & 0x1FFC) >> 2;
  record->InterruptVectorIndex = field >= hw->port ? field - hw->port : 0;

  if (Adapter->MacType == NAL_FENRAB && (Adapter->InitFlags & NAL_FENRA_INIT_LOOPBACK_SETUP)) {
    if (fenra_aq_stop_lldp(hw, false, false, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: disable LLDP agent failed\n");
    }
  }
  return NAL_SUCCESS;
}

// The Dovra adapter's start, stop and reset, its PHY reset and interrupt
// switch, and the small helpers they share.
#include "dovra_i.h"

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kCtrl = 0x0;
constexpr u32 kCtrlLinkReset = 1u << 3;
constexpr u32 kCtrlExt = 0x18;
constexpr u32 kCtrlExtDriverLoaded = 1u << 28;
constexpr u32 kEicr = 0x800;
constexpr u32 kEiac = 0x810;
constexpr u32 kEims = 0x880;
constexpr u32 kEimc = 0x888;
constexpr u32 kEimcEx = 0x11068;
constexpr u32 kResetOffloadMode = 0x50;
constexpr u32 kExtendedVlanCapabilities = 0x10000000 | 0x20000000 | 0x40000000;
constexpr u32 kPhyType7LinkSpeeds = 0xA0;  // 10 Gb/s and 1 Gb/s

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

NAL_DOVRA_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraGetPrivateData(Handle);
}

// The rings of a transmit/receive adapter: allocated (what a queue already
// has is kept) and programmed.
NAL_STATUS SetUpRings(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = _NalDovraAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalDovraStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = _NalDovraAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalDovraStartAdapter failed to allocate RX resources\n");
    return status;
  }
  NalDebugPrint(0x800, "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _NalDovraSetupRings(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalDovraStartAdapter setup TX and RX resources failed\n");
    return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS SetUpDefaults(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  (void)_NalDovraSetTxFifoSize(Handle, data->TxPacketBufferMode);
  (void)_NalDovraSetRxFifoSize(Handle, data->RxPacketBufferMode);
  NalDebugPrint(0x800, "Setup tx and rx defaults\n");
  NAL_STATUS status = NalDovraSetupTxDefaults(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalDovraSetupTxDefaults failed\n");
    return status;
  }
  status = NalDovraSetupRxDefaults(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalDovraSetupRxDefaults failed\n");
    return status;
  }
  return NAL_SUCCESS;
}

}  // namespace

void _NalDovraSetDriverLoaded(NAL_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
  u32 value = NalReadMacRegister32Value(Handle, kCtrlExt);
  value = Loaded == TRUE ? value | kCtrlExtDriverLoaded : value & ~kCtrlExtDriverLoaded;
  NalWriteMacRegister32(Handle, kCtrlExt, value);
}

void _NalDovraRefreshPhy(NAL_ADAPTER_HANDLE Handle) {
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
  (void)dovra_identify_phy(hw);
}

NAL_STATUS _NalDovraResetTransmitBuffers(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxQueues == nullptr) return NAL_SUCCESS;
  _NalResetTransmitBuffers(AdapterOf(Handle));
  const u32 queues = NalGetTxQueueCount(Handle);
  for (u32 q = 0; q < queues && q < data->TxQueueCount; q++) {
    _NalDovraClearTransmitBufferIndexes(Handle, q);
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalDovraStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  // Started already: the hardware code's start clears the stopped flag.
  if (!hw->adapter_stopped) return NAL_SUCCESS;
  const bool hw_started = dovra_start_hw(hw) == DOVRA_SUCCESS;
  const bool txrx = (AdapterOf(Handle)->InitFlags & NAL_DOVRA_INIT_TXRX) != 0;
  if (txrx) {
    const NAL_STATUS status = SetUpRings(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  if (hw_started && txrx) return SetUpDefaults(Handle);
  NalDebugPrint(0x800, "Skipping TX/RX register setup.\n");
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  (void)dovra_stop_adapter(_NalDovraGetHw(Handle));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  struct dovra_hw* hw = &data->Hw;
  const NAL_MAC_TYPE mac = adapter->MacType;

  if (mac < NAL_DOVRAC) {
    NalWriteMacRegister32(Handle, kCtrl, NalReadMacRegister32Value(Handle, kCtrl) | kCtrlLinkReset);
    NalDelayMilliseconds(1);
    for (u32 i = 0; i < 10; i++) {
      NalDelayMicroseconds(1);
      if (!(NalReadMacRegister32Value(Handle, kCtrl) & kCtrlLinkReset)) break;
    }
    NalDelayMilliseconds(50);
    _NalDovraRefreshPhy(Handle);
  }

  hw->phy.reset_if_overtemp = true;
  hw->force_full_reset = NalCheckIfPhyResetIsBlocked(Handle) ? false : true;
  (void)dovra_reset_hw(hw);
  if (hw->phy.type == 7) (void)dovra_setup_phy_link_speed(hw, kPhyType7LinkSpeeds, false);
  hw->phy.reset_if_overtemp = false;
  if (hw->mac.emulation_mode) NalDelayMilliseconds(1000);

  _NalDovraResetTransmitBuffers(Handle);
  adapter->OffloadMode.Current = kResetOffloadMode;
  NalSetCurrentTxQueue(Handle, 0);
  NalSetCurrentRxQueue(Handle, 0);
  if (adapter->InitFlags & NAL_DOVRA_INIT_TXRX) _NalDovraSetDriverLoaded(Handle, TRUE);

  data->CurrentTxQueue = 0;
  data->CurrentRxQueue = 0;
  data->TxPacketBufferMode = 0;
  data->RxPacketBufferMode = 0;
  _NalDovraSetDefaultPacketBufferSizes(adapter);
  adapter->ModuleFlag1 = FALSE;  // the NIC-initialised flag

  const NAL_STATUS status = NalStartAdapter(Handle);

  _NalDovraSetDefaultLinkSettings(Handle);
  (void)_NalDovraSetLoopbackMode(Handle, &adapter->LinkSettings);
  if (adapter->OffloadMode.Supported & kExtendedVlanCapabilities) {
    NalEnableExtendedVlan(Handle, FALSE);
  }
  return status;
}

NAL_STATUS _NalDovraResetAdapterNoOp(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraResetPhy(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(0x800, "Calling into shared code to reset the PHY\n");
  u32 depth = 0;
  NalPushDebugPrintMask(0x800, DOVRA_DEBUG_MESSAGE, &depth, TRUE);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  hw->phy.reset_if_overtemp = true;
  const s32 result = dovra_reset_phy(hw);
  hw->phy.reset_if_overtemp = false;
  // The mask is given back on every outcome.
  NalPopDebugPrintMask(0x800, depth);
  if (result == DOVRA_SUCCESS) return NAL_SUCCESS;
  return result == DOVRA_NOT_IMPLEMENTED ? NAL_NOT_IMPLEMENTED : NAL_ADAPTER_RESET_FAILED;
}

NAL_STATUS _NalDovraSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable == TRUE) {
    NalWriteMacRegister32(Handle, kEims, 0xFFFFFFFF);
    return NAL_SUCCESS;
  }
  NalWriteMacRegister32(Handle, kEiac, 0);
  NalDelayMicroseconds(1);
  NalWriteMacRegister32(Handle, kEimc, 0xFFFFFFFF);
  NalDelayMicroseconds(1);
  (void)NalReadMacRegister32Value(Handle, kEicr);
  NalDelayMicroseconds(1);
  NalWriteMacRegister32(Handle, kEimcEx, 0xFFFFF);
  NalDelayMicroseconds(1);
  return NAL_SUCCESS;
}

// Fenra start, stop and reset: start brings a Tx/Rx PF up for traffic
// (resources, LAN HMC, optional VSI loopback, rings, MAC configuration,
// promiscuous modes, the receive queues' interrupt chain, link events),
// stop undoes the traffic state, and reset chooses among EMP, global, core
// and PF reset, then rebuilds the admin queue and restarts a Tx/Rx adapter.
#include "fenra_i.h"
#include "fenra_i_aq.h"

#include "fenra_phy.h"
#include "fenra_reset.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kErrorMask = 0x800800;

constexpr u32 kRxQueueInterruptRegister = 0x3A000;  // + 4 x queue
constexpr u32 kVectorLinkRegister = 0x347FC;        // + 4 x vector
constexpr u32 kVectorControlRegister = 0x34FFC;     // + 4 x vector
constexpr u32 kRxQueueChainEnd = 0x7FF;
constexpr u16 kMaxFrameSize = 0x2600;
constexpr u32 kResetPolls = 600;
constexpr u32 kRxControlA = 0x245980;
constexpr u32 kRxControlB = 0x245900;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// The main VSI in local loopback, and the port's bad-frame handling.
NAL_STATUS SetUpVsiLoopback(NAL_FENRA_ADAPTER_INTERFACE* Record) {
  struct fenra_hw* hw = &Record->Hw;
  fenra_status sc = fenra_aq_get_vsi_params(hw, &Record->MainVsi, nullptr);
  if (sc == FENRA_SUCCESS) {
    Record->MainVsi.info.valid_sections = 0x1 | 0x2;
    Record->MainVsi.info.sec_flags |= 0x01;
    Record->MainVsi.info.switch_id |= 0x4000;
    sc = fenra_aq_update_vsi_params(hw, &Record->MainVsi, nullptr);
  }
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to setup VSI loopback (SC %d)\n", __func__, sc);
    return NAL_AQ_COMMAND_FAILED;
  }
  sc = fenra_aq_set_port_parameters(hw, Record->MainVsi.seid, true, true, false, nullptr);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to setup default port behavior (SC %d)\n",
                  __func__, sc);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// Step 2 of start: the traffic state of a Tx/Rx adapter.
NAL_STATUS StartTxRx(NAL_ADAPTER_HANDLE Handle, NAL_FENRA_ADAPTER_INTERFACE* Record) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct fenra_hw* hw = &Record->Hw;
  fenra_clear_pxe_mode(hw);

  NAL_STATUS status = _NalFenraAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to allocate TX resources 0x%X\n", __func__,
                  status);
    return status;
  }
  status = _NalFenraAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to allocate RX resources 0x%X\n", __func__,
                  status);
    return status;
  }

  fenra_status sc = fenra_init_lan_hmc(hw, Record->TxQueueCount, Record->RxQueueCount, 0, 0);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to initialize LAN HMC 0x%X (SC %d)\n", __func__,
                  NAL_AQ_COMMAND_FAILED, sc);
    return NAL_AQ_COMMAND_FAILED;
  }
  sc = fenra_configure_lan_hmc(hw, FENRA_HMC_MODEL_DIRECT_PREFERRED);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Error - failed to configure LAN HMC 0x%X (SC %d)\n", __func__,
                  NAL_AQ_COMMAND_FAILED, sc);
    return NAL_AQ_COMMAND_FAILED;
  }

  if (adapter->InitFlags & NAL_FENRA_INIT_LOOPBACK_SETUP) {
    status = SetUpVsiLoopback(Record);
    if (status != NAL_SUCCESS) return status;
  }

  NalDebugPrint(0x800, "%s: Setting up tx/rx resources and programming HW descriptor ring "
                       "locations\n", __func__);
  status = _NalFenraConfigureQueues(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "%s: Setup TX and RX resources failed 0x%X\n", __func__, status);
    return status;
  }

  sc = fenra_aq_set_mac_config(hw, kMaxFrameSize, true, 0, false, nullptr);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kErrorMask, "Error - failed to set mac config (SC %d)\n", sc);
    return NAL_AQ_COMMAND_FAILED;
  }

  if (adapter->InitFlags & NAL_FENRA_INIT_LOOPBACK_SETUP) {
    status = NalSetPromiscuousMode(Handle, 7);
    if (status != NAL_SUCCESS && Record->AqRunning == 1) {
      NalDebugPrint(kErrorMask, "%s: Error - setup promiscuous mode failed 0x%X\n", __func__,
                    status);
      return status;
    }
  }

  // Chain the receive queues to the PF's first vector; the last one ends
  // the chain.
  const u32 vector = Record->InterruptVectorIndex;
  for (u32 i = 0; i < Record->RxQueueCount; i++) {
    const u32 next = i + 1 < Record->RxQueueCount ? i + 1 : kRxQueueChainEnd;
    const u32 value = vector | 0x1800 | next << 16 | 0x40000000;
    (void)NalWriteMacRegister32(Handle, kRxQueueInterruptRegister + 4 * i, value);
  }
  (void)NalWriteMacRegister32(Handle, kVectorLinkRegister + 4 * vector, 0x1B);
  (void)NalWriteMacRegister32(Handle, kVectorControlRegister + 4 * vector, 0);

  if (!hw->emulation_platform) {
    sc = fenra_aq_set_phy_int_mask(hw, 0x80, nullptr);
    if (sc != FENRA_SUCCESS) {
      NalDebugPrint(kErrorMask, "%s: Error - could not enable Link Events (SC %d)\n", __func__,
                    sc);
      return NAL_AQ_COMMAND_FAILED;
    }
  }
  if (adapter->MacType != NAL_FENRAB) {
    (void)_NalFenraRemoveMacSaDaFilter(Handle);
  }
  return NAL_SUCCESS;
}

// The LAN HMC down when it is set up; the hardware code's status.
fenra_status ShutDownLanHmc(NAL_FENRA_ADAPTER_INTERFACE* Record) {
  if (!fenra_lan_hmc_is_set_up(&Record->Hw)) return FENRA_SUCCESS;
  return fenra_shutdown_lan_hmc(&Record->Hw);
}

// Polls the reset status until bits 0-1 clear: 600 reads, 100 ms apart;
// once clear, the firmware gets 2.5 s to settle.
bool PollResetDone(NAL_ADAPTER_HANDLE Handle) {
  for (u32 poll = 0; poll < kResetPolls; poll++) {
    u32 status = 0;
    (void)NalReadMacRegister32(Handle, NAL_FENRA_RESET_STATUS_REGISTER, &status);
    if ((status & 0x3) == 0) {
      NalDelayMilliseconds(2500);
      return true;
    }
    NalDelayMilliseconds(100);
  }
  return false;
}

}  // namespace

NAL_STATUS _NalFenraStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (record->Hw.adapter_stopped == 0) return NAL_SUCCESS;
  if (AdapterOf(Handle)->InitFlags & NAL_FENRA_INIT_TXRX) {
    // On an adapter that talks to the firmware through the Tools AQ, that
    // queue is armed only around each use: the start's commands take it.
    const bool tools = record->Hw.aq.tools_aq != 0 && record->AqRunning == 1 &&
                       _NalFenraAcquireToolsAq(Handle, 1) == NAL_SUCCESS;
    const NAL_STATUS status = StartTxRx(Handle, record);
    if (tools) (void)_NalFenraReleaseToolsAq(Handle);
    if (status != NAL_SUCCESS) {
      // A failed start leaves no cache behind: the next start builds it
      // again for its own counts.
      ShutDownLanHmc(record);
      return status;
    }
  }
  record->Hw.adapter_stopped = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_STATUS result = NAL_SUCCESS;
  if (adapter->InitFlags & NAL_FENRA_INIT_TXRX) {
    if (adapter->InitFlags & NAL_FENRA_INIT_LOOPBACK_SETUP) {
      const NAL_STATUS status = NalSetPromiscuousMode(Handle, 0);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kErrorMask, "%s: Error - disable promiscuous mode failed 0x%X\n", __func__,
                      status);
        result = status;
      }
    }
    fenra_clear_hw(&record->Hw);
    const fenra_status sc = ShutDownLanHmc(record);
    if (sc != FENRA_SUCCESS) {
      result = NAL_HARDWARE_FAILURE;
      NalDebugPrint(kErrorMask, "%s: Error - failed to shutdown HMC 0x%X (SC %d)\n", __func__,
                    result, sc);
    }
  }
  record->Hw.adapter_stopped = 1;
  return result;
}

NAL_STATUS _NalFenraResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const bool blank = _NalFenraIsBlankNvmMode(Handle) != 0;
  const u32 type = blank && record->AqOnce == 0 && AdapterOf(Handle)->InitFlags != 0
                       ? NAL_FENRA_RESET_GLOBAL
                       : NAL_FENRA_RESET_PF;
  record->VebSeid = 0;
  return _NalFenraResetAdapterEx(Handle, type);
}

NAL_STATUS _NalFenraResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetType) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->InitFlags == 0) return _NalFenraResetByType(Handle, ResetType);

  (void)NalStopAdapter(Handle);
  const bool driverless = NalIsDriverlessMode();
  NAL_STATUS status = NAL_SUCCESS;
  if (!driverless) {
    status = NalShutdownAdminQ(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  status = _NalFenraResetByType(Handle, ResetType);
  if (status != NAL_SUCCESS) return status;
  if (record->AqOnce && !driverless) {
    status = NalInitializeAdminQ(Handle, record->Hw.aq.num_arq_entries);
    if (status != NAL_SUCCESS) return status;
  }
  // A reset during the open (the AltRAM configuration's close) leaves the
  // adapter stopped: its Tx/Rx structures do not exist yet, and the
  // caller's own start brings it up.
  if ((adapter->InitFlags & NAL_FENRA_INIT_TXRX) && !record->Opening) {
    record->CurrentTxQueue = 0;
    record->CurrentRxQueue = 0;
    (void)_NalResetTransmitBuffers(adapter);
    status = NalStartAdapter(Handle);
    (void)NalSetCurrentTxQueue(Handle, 0);
    (void)NalSetCurrentRxQueue(Handle, 0);
  }
  return status;
}

NAL_STATUS _NalFenraResetByType(NAL_ADAPTER_HANDLE Handle, u32 ResetType) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  switch (ResetType) {
    case NAL_FENRA_RESET_EMP: {
      NAL_STATUS status = _NalWriteMacRegister32ViaAq(Handle, NAL_FENRA_RESET_TRIGGER_REGISTER, 4);
      if (status != NAL_SUCCESS) return status;
      if (_NalFenraWaitForEmpReset == nullptr) return NAL_NOT_IMPLEMENTED;
      return _NalFenraWaitForEmpReset(Handle);
    }
    case NAL_FENRA_RESET_GLOBAL:
    case NAL_FENRA_RESET_CORE: {
      const bool global = ResetType == NAL_FENRA_RESET_GLOBAL;
      const NAL_STATUS status =
          _NalWriteMacRegister32ViaAq(Handle, NAL_FENRA_RESET_TRIGGER_REGISTER, global ? 2 : 1);
      if (status != NAL_SUCCESS) return status;
      if (!PollResetDone(Handle)) {
        NalDebugPrint(0x200, global ? "Global reset polling failed to complete.\n"
                                    : "Core reset polling failed to complete.\n");
        return NAL_ADAPTER_RESET_FAILED;
      }
      return NAL_SUCCESS;
    }
    case NAL_FENRA_RESET_PF: {
      if (fenra_pf_reset(hw) != FENRA_SUCCESS) {
        NalDebugPrint(0x200, "PF reset failed\n");
        return NAL_ADAPTER_RESET_FAILED;
      }
      u32 ready = 0;
      (void)NalReadMacRegister32(Handle, NAL_FENRA_FIRMWARE_READY_REGISTER, &ready);
      NAL_STATUS status = NAL_SUCCESS;
      if ((ready & 0x18) != 0x18) {
        const NAL_STATUS wait =
            _NalFenraWaitForEmpReset != nullptr ? _NalFenraWaitForEmpReset(Handle)
                                                : NAL_NOT_IMPLEMENTED;
        if (wait != NAL_SUCCESS) {
          NalDebugPrint(0x200, "Waiting for EMPR after PFR error failed\n");
          status = NAL_ADAPTER_RESET_FAILED;
        }
      }
      fenra_write_rx_ctl(hw, kRxControlA, 0);
      fenra_write_rx_ctl(hw, kRxControlB, 0);
      return status;
    }
    case NAL_FENRA_RESET_VF:
      NalDebugPrint(0x200, "VF reset currently not supported.\n");
      return NAL_NOT_IMPLEMENTED;
    default:
      return NAL_INVALID_PARAMETER;
  }
}

NAL_FENRA_INSTALLER(_NalFenraInstallStartOperations) {
  (void)Adapter;
  (void)State;
  Ops.StartAdapter = _NalFenraStartAdapter;
  Ops.StopAdapter = _NalFenraStopAdapter;
  Ops.ResetAdapter = _NalFenraResetAdapter;
  Ops.ResetAdapterEx = _NalFenraResetAdapterEx;
}

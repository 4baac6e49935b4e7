// The Bexo test set's traffic: the loopback core over the library's
// lock-step engine, the MAC and PHY loopback tests, the preconfigured
// loopback and the external loopback at 10 and 100 Mb/s.
#include <cstdio>
#include <cstring>

#include "bexo_d.h"
#include "bexo_eeprom.h"
#include "bexo_i.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kLoopbackMac = 1;
constexpr u32 kLoopbackPhy = 2;
constexpr u32 kLoopbackExternal = 4;
constexpr u32 kForcedAny = 0x8000;
constexpr u32 kExternalTries = 3;
constexpr u32 kMessageSize = 80;

bool Stopped(const ZARO_EVENT* Stop) {
  return Stop != nullptr && *Stop == 1;
}

// Appends a line to the caller's 80-character message, cut to the room left.
void Append(char* Message, const char* Format, u32 Speed) {
  if (Message == nullptr) return;
  const size_t used = strnlen(Message, kMessageSize - 1);
  std::snprintf(Message + used, kMessageSize - used, Format, Speed);
}

// The adapter started, the settings (the caller's, or the adapter's) in
// Mode for the loopback, then without loopback again and the adapter
// stopped.
ZARO_STATUS LoopbackInMode(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                           NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                           ZARO_EVENT* Stop, u32 Mode) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  NAL_LINK_SETTINGS own = {};
  own.Size = sizeof(own);
  NAL_LINK_SETTINGS* settings = LinkSettings;
  if (settings == nullptr) {
    NalGetLinkSettings(handle, &own);
    settings = &own;
  }
  settings->LoopbackMode = Mode;
  if (Mode == kLoopbackPhy) settings->ForcedSpeedDuplex = kForcedAny;
  const ZARO_STATUS status = _ZaroBexoLoopback(Node, Params, settings, DataLength, Data, Stop);
  settings->LoopbackMode = 0;
  NalResetLink(handle, settings, nullptr);
  NalStopAdapter(handle);
  return status;
}

ZARO_TXRX_PARAMETERS ExternalParameters(u32 Count) {
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = Count;
  params.PacketsToReceive = Count;
  params.PacketSize = 1008;
  params.PacketFormat = 0xFF020000;
  params.ClearStatsCounts = TRUE;
  params.VerifyReceiveData = TRUE;
  return params;
}

ZARO_STATUS ExternalLoopbackAtSpeed(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZaroClearAdapterStatistics(Node);
  NalStartAdapter(handle);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalGetLinkState(handle, &state);
  NAL_LINK_SETTINGS own = {};
  own.Size = sizeof(own);
  NAL_LINK_SETTINGS* settings = LinkSettings;
  if (settings == nullptr) {
    NalGetLinkSettings(handle, &own);
    own.LoopbackMode = kLoopbackExternal;
    own.ForcedSpeedDuplex = kForcedAny;
    settings = &own;
  }
  // Reserved1: wait for auto-negotiation at the link set-up.
  settings->Reserved1 = TRUE;
  settings->AutoNegEnabled = FALSE;
  const ZARO_STATUS status = _ZaroBexoLoopback(Node, Params, settings, 0, nullptr, Stop);
  settings->LoopbackMode = 0;
  settings->AutoNegEnabled = TRUE;
  NalResetLink(handle, settings, nullptr);
  return status;
}

}  // namespace

ZARO_STATUS _ZaroBexoLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                              ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _NalBexoReadAdapterMacAddress(handle, Node->MacAddress);
  NAL_LINK_SETTINGS own = {};
  own.Size = sizeof(own);
  NAL_LINK_SETTINGS* settings = LinkSettings;
  if (settings == nullptr) {
    NalGetLinkSettings(handle, &own);
    settings = &own;
  }
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  _NalBexoResetLink(handle, settings, &state);
  ZaroClearAdapterStatistics(Node);
  if (state.LoopbackMode != settings->LoopbackMode) {
    NalDebugPrint(ZARO_BEXO_DEBUG,
                  "_ZaroBexoLoopback: Loopback Mode in LinkSettings and LinkState is different\n");
    return ZARO_BEXO_LOOPBACK_FAILED;
  }
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  const ZARO_STATUS status = _ZaroGenericTestTransmitAndReceiveLockStep(
      Node, Params, Node->MacAddress, DataLength, Data, Stop);
  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  if (status != NAL_SUCCESS) return status;
  if (Node->HardwareStats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "_ZaroBexoLoopback: Zero packets sent\n");
    return ZARO_BEXO_NO_PACKETS;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroBexoTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_BEXO_DEBUG, "_ZaroBexoTestMacLoopback - ENTRY\n");
  return LoopbackInMode(Node, Params, LinkSettings, DataLength, Data, Stop, kLoopbackMac);
}

ZARO_STATUS _ZaroBexoTestPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop) {
  return LoopbackInMode(Node, Params, LinkSettings, DataLength, Data, Stop, kLoopbackPhy);
}

ZARO_STATUS _ZaroBexoPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NalDebugPrint(ZARO_BEXO_DEBUG, "_ZaroBexoPreconfiguredLoopbackTest\n");
  ZARO_TXRX_PARAMETERS params = _ZaroPreconfiguredLoopbackParameters(10000, 100, 1510);
  params.ContinueOnMissingPacket = TRUE;
  if (Mode == 1 && !_NalBexoIsAlternatePhy(Node->AdapterHandle)) {
    return ZaroTestPhyLoopback(Node, params, nullptr, 0, nullptr, Stop);
  }
  return ZaroTestMacLoopback(Node, params, nullptr, 0, nullptr, Stop);
}

ZARO_STATUS _ZaroBexoPerformExternalLoopback(ADAPTER_NODE* Node, u32 Speed, u32 Count,
                                             char* Message, ZARO_EVENT* Stop) {
  ZARO_STATUS status = ZARO_BEXO_ADAPTER_NOT_READY;
  ZARO_STATUS reset = NAL_SUCCESS;
  for (u32 attempt = 0; attempt < kExternalTries; attempt++) {
    if (Stop == nullptr || Node == nullptr || *Stop == 1) {
      status = ZARO_BEXO_ADAPTER_NOT_READY;
      NalDebugPrint(ZARO_BEXO_DEBUG_ERROR,
                    "_ZaroBexoPerformExternalLoopback: NalResetAdapter Failed %x\n", reset);
      continue;
    }
    ZARO_TXRX_PARAMETERS params = ExternalParameters(Count);
    reset = NalResetAdapter(Node->AdapterHandle);
    status = reset;
    if (status != NAL_SUCCESS) continue;
    // A link that never comes is a failure, not a pass.
    if (!_ZaroWaitForLink(Node, Stop, 0, FALSE)) {
      status = NAL_NO_LINK;
      break;
    }
    // The adapter's settings in external loopback at the speed: the link
    // reset that ends the pass stores them, and a record with nothing
    // advertised would leave the adapter without a link for the next pass.
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(Node->AdapterHandle, &settings);
    if (settings.AutoNegAdvertisedSpeedDuplex == 0) settings.AutoNegAdvertisedSpeedDuplex = 15;
    settings.LoopbackMode = kLoopbackExternal;
    settings.ForcedSpeedDuplex = Speed == 10 ? 2 : 8;
    status = ExternalLoopbackAtSpeed(Node, &params, &settings, Stop);
    if (status == NAL_SUCCESS || status == NAL_NO_LINK) break;
  }
  if (Stopped(Stop)) {
    status = ZARO_BEXO_OPERATOR_TERMINATION;
    Append(Message, "External Loopback Test cancelled by user during %dMbps test.\n", Speed);
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "ExternalLoopback @ %dMbps cancelled by user.\n", Speed);
  } else if (status != NAL_SUCCESS) {
    Append(Message, "External Loopback Test failed loopback at %dMbps.\n", Speed);
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "ExternalLoopback - %dMbps loopback failed. %08X\n", Speed,
                  status);
  }
  return status;
}

ZARO_STATUS _ZaroBexoExternalLoopbackTest(ADAPTER_NODE* Node, void* Argument, char* Message,
                                          ZARO_EVENT* Stop) {
  const u32* packets = static_cast<const u32*>(Argument);
  if (packets == nullptr) return ZARO_BEXO_LOOPBACK_FAILED;
  if (packets[0] == 0 && packets[1] == 0) {
    NalDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
    return 1;
  }
  if (Message != nullptr) Message[0] = '\0';
  ZARO_STATUS status = NAL_SUCCESS;
  if (packets[0] != 0) status = _ZaroBexoPerformExternalLoopback(Node, 10, packets[0], Message, Stop);
  if (packets[1] != 0) {
    const ZARO_STATUS fast = _ZaroBexoPerformExternalLoopback(Node, 100, packets[1], Message, Stop);
    NalDebugPrint(ZARO_BEXO_DEBUG_ERROR, "Extlb returns %08x\n", fast);
    if (status == NAL_SUCCESS) status = fast;
  }
  if (status == NAL_SUCCESS) NalDebugPrint(ZARO_BEXO_DEBUG, "ExternalLoopback test - successful.\n");
  return status;
}

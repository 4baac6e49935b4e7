// The Dovra loopback engine with its recovery loop, the preconfigured
// loopback tests and the external loopback over the link speeds.
#include "dovra_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && *Stop == ZARO_STOP_REQUESTED;
}

// The frames of a loopback run are the engine's; the transmitted-packet
// counter it keeps is read as a 32-bit value.
u32 Transmitted(ADAPTER_NODE* Node) {
  return static_cast<u32>(Node->HardwareStats.PacketsTransmitted);
}

typedef ZARO_STATUS (*LOOPBACK_ENTRY)(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS, NAL_LINK_SETTINGS*, u16,
                                      u8*, ZARO_EVENT*);

void RefreshStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node->AdapterStatisticsBuffer != nullptr)
    NalGetAdapterStatistics(Node->AdapterHandle, static_cast<u8*>(Node->AdapterStatisticsBuffer),
                            ZARO_DOVRA_STATISTICS_SIZE);
}

}  // namespace

// The requested loopback mode is the link record's: without one there is
// no mode to set up, so the run is refused like a missing parameter record.
ZARO_STATUS _ZaroDovraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || LinkSettings == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_EVENT never = 0;
  if (Stop == nullptr) Stop = &never;
  u32 budget = static_cast<u32>(Params->PacketsToSend) / 5000;
  if (budget < 3) budget = 3;

  NalReadAdapterMacAddress(handle, Node->MacAddress);
  const u32 phy = _ZaroDovraPhyType(Node);
  if (phy == dovra_phy_tn || phy == dovra_phy_aq) {
    u16 control = 0;
    NalReadPhyRegister16Ex(handle, 1, 0, &control);
    NalWritePhyRegister16Ex(handle, 1, 0, static_cast<u16>(control & ~0x800u));
  }

  _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
  if (Params->ClearStatsCounts == TRUE) ZaroClearAdapterStatistics(Node);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalGetLinkState(handle, &state);
  if (state.LoopbackMode != LinkSettings->LoopbackMode) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Failing loopbackmode because loopback state could not be established\n");
    return ZARO_DOVRA_LOOPBACK_NOT_ESTABLISHED;
  }

  if (NalGetMacType(handle) == NAL_DOVRAF &&
      (LinkSettings->LoopbackMode == ZARO_DOVRA_LOOPBACK_PHY ||
       LinkSettings->LoopbackMode == ZARO_DOVRA_LOOPBACK_TRANSCEIVER)) {
    _ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus);
    if (phy == dovra_phy_fw || phy == dovra_phy_ext_1g_t) NalDelayMilliseconds(5000);
  }

  ZARO_STATUS status = NAL_SUCCESS;
  u32 resets = 0;
  do {
    const u32 before = Transmitted(Node);
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, Node->MacAddress, DataLength,
                                                        Data, Stop);
    if (status != ZARO_DOVRA_PACKET_NOT_RECEIVED) break;
    if (Stopped(Stop) || Transmitted(Node) - before <= 1) break;
    if (Params->ContinueOnMissingPacket != TRUE && resets > budget) break;
    if (Params->StopOnHwStatError == TRUE) {
      const u32 errors = NalGetHwStatFailures(handle);
      NalDebugPrint(ZARO_DOVRA_DEBUG, "Errors: %d\n", errors);
      if (errors > Params->HwStatErrorThreshold) {
        NalDebugPrint(
            ZARO_DOVRA_DEBUG_ERROR,
            "_ZaroDovraLoopback returning error due to HW errors (CRC or Alignment errors)\n");
        break;
      }
    }
    NalDebugPrint(ZARO_DOVRA_DEBUG,
                  "_ZaroDovraLoopback resetting and continuing. Packets Sent: %d\n",
                  Transmitted(Node));
    _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
    Node->HardwareStats.PacketsTransmitted = Node->HardwareStats.PacketsReceived;
    if (++resets > budget) {
      NalDebugPrint(
          ZARO_DOVRA_DEBUG_ERROR,
          "_ZaroDovraLoopback - too many times a packet was expected and not received.\n");
      break;
    }
  } while (Node->HardwareStats.PacketsTransmitted < Params->PacketsToSend);

  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  RefreshStatisticsBuffer(Node);
  if (status == NAL_SUCCESS && Node->HardwareStats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "_ZaroDovraLoopback: Zero packets sent\n");
    return ZARO_DOVRA_NO_PACKET_SENT;
  }
  return status;
}

ZARO_STATUS _ZaroDovraPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Which, u8 Tso,
                                                ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS saved = {};
  saved.Size = sizeof(saved);
  NalGetLinkSettings(handle, &saved);
  NalDebugPrint(ZARO_DOVRA_DEBUG, "_ZaroDovraPreconfiguredLoopbackTest\n");

  ZARO_TXRX_PARAMETERS params = _ZaroPreconfiguredLoopbackParameters(50000, 64, 4096);

  ZARO_STATUS status;
  if (Tso) {
    status = ZaroPreconfiguredTsoTest(Node, Stop);
    NalDebugPrint(ZARO_DOVRA_DEBUG, "TSO test function returned %08x\n", status);
  } else {
    LOOPBACK_ENTRY entry = ZaroTestMacLoopback;
    if (Which == 1) {
      if (NalGetMediaType(handle) != 0) {
        NalDebugPrint(ZARO_DOVRA_DEBUG, "Running Transceiver loopback\n");
        entry = ZaroTestTcvrLoopback;
      } else {
        NalDebugPrint(ZARO_DOVRA_DEBUG, "Running PHY loopback\n");
        entry = ZaroTestPhyLoopback;
      }
    } else {
      NalDebugPrint(ZARO_DOVRA_DEBUG, "Running MAC loopback\n");
    }
    status = entry(Node, params, nullptr, 0, nullptr, Stop);
    NalDebugPrint(ZARO_DOVRA_DEBUG, "Loopback function returned %08x\n", status);
  }

  NalSetResetDelay(handle, 0);
  saved.LoopbackMode = 0;
  NalResetLink(handle, &saved, nullptr);
  NalStopAdapter(handle);
  return status;
}

namespace {

// The speeds of the external loopback: the capability bit, the counts
// entry and the speed in Mb/s.
struct SpeedPass {
  u32 Capability;
  u32 Entry;
  u32 Speed;
};
constexpr SpeedPass kSpeeds[] = {{0x2, 0, 10}, {0x8, 1, 100}, {0x20, 2, 1000}, {0x80, 5, 10000}};

u32 SpeedCode(u32 Speed) {
  for (const SpeedPass& pass : kSpeeds)
    if (pass.Speed == Speed) return pass.Capability;
  return 0x8000;
}

}  // namespace

ZARO_STATUS _ZaroDovraExternalLoopbackTest(ADAPTER_NODE* Node, void* Counts, char* Message,
                                           ZARO_EVENT* Stop) {
  if (Node == nullptr || Counts == nullptr) return 1;
  const u32* counts = static_cast<const u32*>(Counts);
  u32 capabilities = 0;
  NalGetLinkCapabilities(Node->AdapterHandle, &capabilities);
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && counts[5] == 0) {
    NalDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
    return 1;
  }
  if (Message != nullptr) Message[0] = '\0';
  ZARO_STATUS status = NAL_SUCCESS;
  for (const SpeedPass& pass : kSpeeds) {
    if ((capabilities & pass.Capability) == 0 || counts[pass.Entry] == 0) continue;
    status = _ZaroDovraPerformExternalLoopback(Node, pass.Speed, counts[pass.Entry], Message, Stop);
    if (status != NAL_SUCCESS) break;
  }
  if (status == NAL_SUCCESS)
    NalDebugPrint(ZARO_DOVRA_DEBUG, "ExternalLoopback test - successful.\n");
  else
    NalDebugPrint(ZARO_DOVRA_DEBUG, "Extlb returns: %s\n", NalGetStatusCodeDescription(status));
  return status;
}

// The caller's message is an 80-character buffer: what it held and what
// is appended stay within it together (the line is cut to the room left).
ZARO_STATUS _ZaroDovraPerformExternalLoopback(ADAPTER_NODE* Node, u32 Speed, u32 Count,
                                              char* Message, ZARO_EVENT* Stop) {
  return _ZaroRunFamilyExternalLoopbackAtSpeed(Node, {Speed, SpeedCode(Speed), 0xFF020000}, Count,
                                               Message, Stop, ZARO_MESSAGE_APPEND::Truncate);
}

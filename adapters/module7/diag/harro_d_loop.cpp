// The Harro loopback tests: the loopback run (the library's lock-step in
// runs of 5,000 frames, the adapter restarted after a lost frame), the MAC
// loopback through the firmware's MAC loopback and the external loopback
// through a plug at each speed the caller gave frames for.
#include <cstring>
#include <iterator>

#include "harro_d.h"
#include "naldebug.h"
#include "nali2c.h"
#include "nalos.h"

namespace {

// The run always sends 5,000 frames; the caller's count only sets the
// resets allowed.
constexpr u32 kRunFrames = 5000;
constexpr u32 kMinimumResets = 3;
constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The speed codes of the external loopback's six counts, in record order.
constexpr u32 kExternalSpeeds[ZARO_HARRO_EXTERNAL_SPEEDS] = {0x80,  0x100,  0x1000,
                                                             0x200, 0x2000, 0x4000};
constexpr u8 kQsfp28 = 0x11;  // SFF-8024 identifier
// Compared with what NalGetModuleNumber returns, so the QSFP28 identifier is read and the 10 Gb/s
// count dropped only on adapters that report 7.
constexpr u32 kHarroModule = 7;
constexpr u32 kExternalTestMode = 2;

// A null event counts as not stopped.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && ZaroStopRequested(Stop);
}

const char* StatusText(ZARO_STATUS Status) {
  u32 length = 0;
  return ZaroGetStatusCodeDescription(Status, &length);
}

}  // namespace

// The count is cut to its low 32 bits before the division, so 0x100004E20 is treated as 20,000 and
// gives 4. Counts below 20,000 all get the floor of 3: 10,000 / 5,000 is 2 and is raised, while
// 50,000 gives 10.
u32 _ZaroHarroLoopbackResetsAllowed(u64 PacketsToSend) {
  const u32 resets = static_cast<u32>(PacketsToSend) / kRunFrames;
  return resets > kMinimumResets ? resets : kMinimumResets;
}

// Shared by the MAC and external loopback tests. It writes into the caller's Params, so a caller
// that reuses the record must set PacketsToSend again before each run. LinkSettings may be null
// and then leaves the broadcast destination in place.
ZARO_STATUS _ZaroHarroLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return ZARO_HARRO_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // Must come before PacketsToSend is overwritten below; taken afterwards, the budget would be 3
  // whatever the caller asked for.
  const u32 allowed = _ZaroHarroLoopbackResetsAllowed(Params->PacketsToSend);
  // The lock-step needs a stop flag: a caller without one gets a local one.
  ZARO_EVENT local_stop = 0;
  if (Stop == nullptr) Stop = &local_stop;

  NalReadAdapterMacAddress(handle, Node->MacAddress);
  Params->AcceptBroadcastPackets = TRUE;
  Params->PacketsToSend = kRunFrames;
  // Replaces the caller's choice, including the TRUE that the external loopback sets, because this
  // loop handles a lost frame itself by restarting the adapter.
  Params->ContinueOnMissingPacket = FALSE;
  u8 destination[6];
  memcpy(destination, kBroadcast, sizeof(destination));
  // In switch loopback the frames go to the adapter's own address instead of broadcast, which is
  // why the address is read above, and the link state is ignored.
  if (LinkSettings != nullptr && LinkSettings->LoopbackMode == ZARO_HARRO_LOOPBACK_SWITCH) {
    memcpy(destination, Node->MacAddress, sizeof(destination));
    Params->IgnoreLinkStatus = TRUE;
  }
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);

  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  ZARO_STATUS status = NAL_SUCCESS;
  u32 resets = 0;
  for (;;) {
    const u64 before = stats.PacketsTransmitted;
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, destination, DataLength, Data,
                                                        Stop);
    // Only a lost frame is worth a restart. Success, any other error or a stop request ends the
    // loop with the status as it stands.
    if (status != ZARO_HARRO_PACKET_NOT_RECEIVED || Stopped(Stop)) break;
    // A pass that sent fewer than two frames made no progress, so another restart is not tried and
    // the lost-frame status is returned.
    if (stats.PacketsTransmitted - before < 2) break;
    if (Params->StopOnHwStatError == TRUE) {
      const u32 errors = NalGetHwStatFailures(handle);
      NalDebugPrint(ZARO_HARRO_DEBUG, "Errors: %d\n", errors);
      // The threshold itself is still tolerated: with 1, one error lets the run go on and two end
      // it. The status stays that of the lost frame.
      if (errors > Params->HwStatErrorThreshold) {
        NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                      "  Returning error due to HW errors (CRC or Alignment errors)\n");
        break;
      }
    }
    // Counted before the comparison: with a budget of 3, three restarts are made and the fourth
    // lost frame ends the run.
    if (++resets > allowed) {
      NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                    "  Too many times a packet was expected and not received.\n");
      break;
    }
    NalDebugPrint(ZARO_HARRO_DEBUG, "  Resetting and continuing. Packets Sent: %d\n",
                  static_cast<u32>(stats.PacketsTransmitted));
    _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
    NAL_LINK_STATE state = {};
    state.Size = NAL_LINK_RECORD_SIZE;
    NalGetLinkState(handle, &state);
    // Drops the lost frame from the sent count: 1,201 sent and 1,200 received becomes 1,200 for
    // both, so the check below measures only frames that came back.
    stats.PacketsTransmitted = stats.PacketsReceived;
    if (stats.PacketsTransmitted >= Params->PacketsToSend) break;
  }

  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  // A lock-step that reports success without sending a frame must not pass as a good loopback.
  if (status == NAL_SUCCESS && stats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "  Zero packets sent\n");
    return ZARO_HARRO_NO_PACKET_SENT;
  }
  return status;
}

ZARO_STATUS _ZaroHarroTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                      ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = _ZaroHarroValidHandle(Node, "Adapter handle is not valid: %p, %p\n");
  if (handle == nullptr) return 1;
  NalDebugPrint(ZARO_HARRO_DEBUG, "Performing MAC Loopback test\n");
  NAL_LINK_SETTINGS current = {};
  current.Size = NAL_LINK_RECORD_SIZE;
  NAL_STATUS status = NalGetLinkSettings(handle, &current);
  if (status != NAL_SUCCESS)
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Failed to get Link Settings: %s\n",
                  NalGetStatusCodeDescription(status));
  // Without caller settings, used points at current itself, so the MAC mode set next also changes
  // the record later used for the restore.
  NAL_LINK_SETTINGS* used = LinkSettings != nullptr ? LinkSettings : &current;
  used->LoopbackMode = ZARO_HARRO_LOOPBACK_MAC;
  status = NalResetLink(handle, used, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Failed to enable MAC Loopback: %s\n",
                  NalGetStatusCodeDescription(status));
    return ZARO_HARRO_MAC_LOOPBACK_FAILED;
  }

  const ZARO_STATUS result = _ZaroHarroLoopback(Node, Params, used, DataLength, Data, Stop);
  if (result != NAL_SUCCESS)
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Loopback test failes: %s\n", StatusText(result));

  // Needed before the restore: when used is current, the reset below would otherwise switch MAC
  // loopback on again.
  used->LoopbackMode = ZARO_HARRO_LOOPBACK_NONE;
  status = NalResetLink(handle, &current, nullptr);
  // With no link partner the restored link cannot come up, so a missing link keeps the run's
  // result. Any other restore failure replaces it, even after a good run.
  if (status != NAL_SUCCESS && status != ZARO_HARRO_NO_LINK) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Failed to disable MAC Loopback: %s\n",
                  NalGetStatusCodeDescription(status));
    return ZARO_HARRO_MAC_LOOPBACK_FAILED;
  }
  return result;
}

// Parameters must point at a ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS record. Bad arguments and an
// unreadable module return 1; a failed run returns ZARO_HARRO_EXTERNAL_LOOPBACK_FAILED.
ZARO_STATUS _ZaroHarroTestExternalLoopback(ADAPTER_NODE* Node, void* Parameters, char* Flag,
                                           ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_HARRO_DEBUG, "Performing External Loopback test\n");
  NAL_ADAPTER_HANDLE handle = Node != nullptr ? ZaroGetAdapterHandle(Node) : nullptr;
  if (handle == nullptr || _NalHandleToStructurePtr(handle) == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Adapter handle is not valid.\n");
    return 1;
  }
  if (Parameters == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Loopback parameters are not passed to function.\n");
    return 1;
  }
  ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS counts;
  // Works on a copy, so dropping the 10 Gb/s count below leaves the caller's record unchanged.
  memcpy(&counts, Parameters, sizeof(counts));
  // Captures by reference so that the second call sees the dropped count: 200 frames at 10 Gb/s
  // only passes the first check and, with a QSFP28 module, fails the second.
  auto none = [&counts] {
    for (u32 c : counts.PacketCount)
      if (c != 0) return false;
    return true;
  };
  if (none()) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                  "Incorrect number of packets set for all supported speeds");
    return 1;
  }
  if (NalGetModuleNumber(handle) == kHarroModule) {
    u8 identifier = 0;
    if (NalReadI2CEeprom8(handle, 0, &identifier) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Could not read dongle type.\n");
      return 1;
    }
    // A QSFP28 module does not run at 10 Gb/s.
    if (identifier == kQsfp28) counts.PacketCount[0] = 0;
  }
  // Only the first byte is cleared, and this happens before the second check, so it is also
  // cleared when that check returns 1.
  if (Flag != nullptr) *Flag = 0;
  // With the 10 Gb/s count dropped no speed may be left to test.
  if (none()) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                  "Incorrect number of packets set for all supported speeds");
    return 1;
  }

  ZARO_TXRX_PARAMETERS params;
  memset(&params, 0, sizeof(params));
  params.PacketSize = 1008;
  params.MinRandomPacketSize = 100;
  params.MaxRandomPacketSize = 1024;
  params.HwStatErrorThreshold = 1;
  params.PacketFormat = 0xFF020001;
  params.PacketVerifyPercentage = 100;
  params.ClearStatsCounts = TRUE;
  params.StopOnDescWbError = TRUE;
  params.ConfirmEveryTransmit = TRUE;
  params.ContinueOnMissingPacket = TRUE;
  params.GenerateRandomPacketData = TRUE;
  params.GenerateRandomPayloadData = TRUE;
  params.GenerateRandomPacketSize = TRUE;
  params.StopOnHwStatError = TRUE;
  params.VerifyReceiveData = TRUE;
  params.DontResetAdapter = FALSE;
  params.IgnoreLinkStatus = FALSE;

  NAL_LINK_SETTINGS settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  const NAL_STATUS status = NalGetLinkSettings(handle, &settings);
  if (status != NAL_SUCCESS)
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Failed to get Link Settings: %s\n",
                  NalGetStatusCodeDescription(status));
  // The plug returns the frames outside the adapter, so no internal loopback may be on.
  settings.LoopbackMode = ZARO_HARRO_LOOPBACK_NONE;
  settings.AutoNegEnabled = TRUE;
  settings.Reserved1 = 1;

  for (u32 i = 0; i < ZARO_HARRO_EXTERNAL_SPEEDS; ++i) {
    if (counts.PacketCount[i] == 0) continue;
    // Advertising a single speed keeps autonegotiation from settling on another one. Index 5, for
    // example, advertises 0x4000 alone.
    settings.AutoNegAdvertisedSpeedDuplex = kExternalSpeeds[i];
    // Set for each speed because the previous run left 5,000 here. A count of 1,000 selects the
    // speed and gives a budget of 3 resets; the run still sends 5,000 frames.
    params.PacketsToSend = counts.PacketCount[i];
    Node->TestRunning = kExternalTestMode;
    const ZARO_STATUS result = _ZaroHarroLoopback(Node, &params, &settings, 0, nullptr, Stop);
    // The first speed that fails ends the test, and the later ones are not run.
    if (result != NAL_SUCCESS) {
      NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "External Loopback test failes: %s\n",
                    StatusText(result));
      return ZARO_HARRO_EXTERNAL_LOOPBACK_FAILED;
    }
  }
  return 0;
}

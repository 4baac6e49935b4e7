// The Ambri loopback engine, the preconfigured loopback tests and the
// external loopback over the link speeds.
#include <cstring>

#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kPba = 0x1000;
constexpr u32 kRctl = 0x0100;
constexpr u32 kTso = 0x2000;

// Attempts of 5,000 packets each; a count of 0xFFFFFFFF means no limit and
// makes one attempt.
u64 Attempts(u64 PacketsToSend) {
  if (PacketsToSend == ZARO_UNLIMITED_PACKETS) return 1;
  // 12,000 packets give two attempts, and a count below 5,000 gives one instead of zero.
  const u64 attempts = PacketsToSend / 5000;
  return attempts == 0 ? 1 : attempts;
}

bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && *Stop == ZARO_STOP_REQUESTED;
}

typedef ZARO_STATUS (*LOOPBACK_ENTRY)(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS, NAL_LINK_SETTINGS*, u16,
                                      u8*, ZARO_EVENT*);

// Switches TCP segmentation offload on for a pass; returns the mode to
// restore.
u32 EnableTso(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  // The old mode is read before the reset, and the TSO mode is set after it so that the reset
  // cannot undo it; DontResetAdapter asks the test not to reset again. The caller must put the
  // returned mode back with NalSetOffloadMode.
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 saved = NalGetOffloadMode(handle);
  NalResetAdapter(handle);
  NalSetOffloadMode(handle, kTso);
  if (NalGetMacType(handle) >= NAL_AMBRII) NalSetTxDescriptorType(handle, 1);
  Params->DontResetAdapter = TRUE;
  Params->PacketFormat = 0xFF060001;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Running Loopback with TSO enabled\n");
  return saved;
}

}  // namespace

// Brings the link up in the requested loopback mode and runs the lock-step test, starting again
// after a missing packet. Params is changed in place: the queue number, and on some adapters the
// sizes and random flags. Once the transmit and receive units have been switched on, the function
// goes through the common exit that switches them off.
ZARO_STATUS _ZaroAmbriLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || LinkSettings == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  u32 budget = static_cast<u32>(Params->PacketsToSend) / 5000;
  if (budget < 3) budget = 3;
  if (Params->GenerateRandomPacketData == TRUE || Params->GenerateRandomPayloadData == TRUE)
    _ZaroInitializeRandomDataTable(Node, FALSE);

  Params->TxQueueNumber = ZARO_ROTATE_QUEUES;
  // Revision 0 of these two MACs gets a fixed traffic shape: queue 0, 1,024-byte packets, 2,048
  // bytes per transmit, and no random size or packet data.
  if ((mac == NAL_AMBRIAD || mac == NAL_AMBRIAE) && _ZaroAmbriPciRevision(Node) == 0) {
    Params->TxQueueNumber = 0;
    Params->GenerateRandomPacketSize = FALSE;
    Params->GenerateRandomPacketData = FALSE;
    Params->ConfirmEveryTransmit = FALSE;
    Params->PacketSize = 1024;
    Params->BytesPerTransmit = 2048;
  }

  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalResetLink(handle, LinkSettings, &state);
  if (Params->ClearStatsCounts == TRUE) ZaroClearAdapterStatistics(Node);
  // The mode the link reports is compared with the one requested, because traffic sent without
  // loopback would leave the adapter and not return.
  if (state.LoopbackMode != LinkSettings->LoopbackMode) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Failing loopbackmode because loopback state could not be established\n");
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Asked for loopback mode %x got %x\n",
                  LinkSettings->LoopbackMode, state.LoopbackMode);
    return ZARO_AMBRI_LOOPBACK_NOT_ESTABLISHED;
  }

  const u64 attempts = Attempts(Params->PacketsToSend);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  ZARO_STATUS status = NAL_SUCCESS;
  u32 retries = 0;
  for (u64 attempt = 0;
       attempt < attempts && Node->HardwareStats.PacketsTransmitted < Params->PacketsToSend;
       ++attempt) {
    // Clears bits 15 and 4 of RCTL and sets bit 2, keeping the rest: 0x8012 becomes 0x6. It is
    // repeated per attempt because the restart below may have rewritten the register.
    _ZaroAmbriWriteRegister(Node, kRctl, (_ZaroAmbriReadRegister(Node, kRctl) & 0xFFFF7FEF) | 0x4);
    if (_ZaroAmbriPhyType(Node) == ambr_phy_orla) NalDelayMilliseconds(2000);
    if (mac == 53 || mac == 54) Params->StopOnDescWbError = FALSE;
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, Node->MacAddress, DataLength,
                                                        Data, Stop);
    // Success and any error other than a missing packet end the loop at once. A missing packet may
    // be retried until attempt passes DiagTestMaxMissingPackets, unless ContinueOnMissingPacket
    // lifts that limit: with a limit of 2, attempts 0 to 2 may be followed by another and attempt
    // 3 may not.
    if (status != ZARO_AMBRI_PACKET_NOT_RECEIVED || Stopped(Stop) ||
        (Params->ContinueOnMissingPacket != TRUE && attempt > Params->DiagTestMaxMissingPackets))
      break;
    if (Params->StopOnHwStatError == TRUE) {
      const u32 errors = NalGetHwStatFailures(handle);
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Errors: %d\n", errors);
      // The threshold is exclusive, so the preset value of 1 tolerates one error and stops at two.
      // The status is still the missing-packet code at this point, so the function reports a
      // failure.
      if (errors > Params->HwStatErrorThreshold) {
        NalDebugPrint(
            ZARO_AMBRI_DEBUG_ERROR,
            "_ZaroAmbriLoopback returning error due to HW errors (CRC or Alignment errors)\n");
        break;
      }
    }
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "_ZaroAmbriLoopback resetting and continuing. Packets Sent: %d\n",
                  static_cast<u32>(Node->HardwareStats.PacketsTransmitted));
    _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
    // Lost packets are taken off the transmit count, so progress towards PacketsToSend counts what
    // came back: 1,000 sent with 998 received continues from 998.
    Node->HardwareStats.PacketsTransmitted = Node->HardwareStats.PacketsReceived;
    if (++retries > budget) {
      NalDebugPrint(
          ZARO_AMBRI_DEBUG_ERROR,
          "_ZaroAmbriLoopback - too many times a packet was expected and not received.\n");
      break;
    }
  }

  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  if (Node->AdapterStatisticsBuffer != nullptr)
    NalGetAdapterStatistics(handle, static_cast<u8*>(Node->AdapterStatisticsBuffer),
                            ZARO_AMBRI_STATISTICS_SIZE);
  // A run that moved nothing must not count as a pass, so success with a zero count becomes an
  // error.
  if (status == NAL_SUCCESS && Node->HardwareStats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "_ZaroAmbriLoopback: Zero packets sent\n");
    return ZARO_AMBRI_NO_PACKET_SENT;
  }
  return status;
}

// Zeroing the structure first turns off the flags not set here, such as DontResetAdapter and
// ContinueOnMissingPacket. Special devices get 500 packets, which Attempts turns into one attempt;
// the usual 50,000 give ten.
void _ZaroAmbriBuildPreconfiguredParameters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            u32 MaxRandomPacketSize) {
  memset(Params, 0, sizeof(*Params));
  Params->PacketsToSend = _ZaroAmbriIsSpecialDevice(Node) ? 500 : 50000;
  Params->DiagTestMaxMissingPackets = 10;
  Params->PacketSize = 1008;
  Params->MinRandomPacketSize = 64;
  Params->MaxRandomPacketSize = MaxRandomPacketSize;
  Params->PacketVerifyPercentage = 100;
  Params->PacketFormat = 0xFF020001;
  Params->HwStatErrorThreshold = 1;
  Params->ClearStatsCounts = TRUE;
  Params->VerifyReceiveData = TRUE;
  Params->GenerateRandomPacketData = TRUE;
  Params->GenerateRandomPayloadData = TRUE;
  Params->GenerateRandomPacketSize = TRUE;
  Params->ConfirmEveryTransmit = TRUE;
  Params->StopOnHwStatError = TRUE;
  Params->StopOnDescWbError = TRUE;
}

// The debug mask is pushed and popped around the change, with depth linking the two calls, so a
// new early return must also pop it.
void _ZaroAmbriSetPbaForLoopbackPass(ADAPTER_NODE* Node, u8 Pass) {
  u32 depth = 0;
  NalPushDebugPrintMask(ZARO_AMBRI_DEBUG, 0x200, &depth, TRUE);
  if (Pass == 1) {
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Setting PBA to max for RX\n");
    _ZaroAmbriSetPba(Node, 2);
  } else {
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Setting PBA to min for RX\n");
    _ZaroAmbriSetPba(Node, 1);
  }
  NalPopDebugPrintMask(ZARO_AMBRI_DEBUG, depth);
}

// Picks the loopback entry for the mode and adapter, then runs it once on MACs before AmbriG and
// up to twice from there on, with the receive share of the packet buffer at its minimum and then
// its maximum. Types 53 to 58 go to the single-pass variant below.
ZARO_STATUS _ZaroAmbriPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                       ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  if (mac >= 53 && mac <= 58)
    return _ZaroHolmvalePerformPreconfiguredLoopbackTest(Node, Mode, Extended, Stop);

  NalDebugPrint(ZARO_AMBRI_DEBUG, "_ZaroAmbriPerformPreconfiguredLoopbackTest\n");
  ZARO_TXRX_PARAMETERS params;
  _ZaroAmbriBuildPreconfiguredParameters(Node, &params, 4096);

  // PHY loopback can be turned into MAC loopback here: in SGMII mode with a media type other than
  // 0, or when media type 3 has no link. This must happen before entry is chosen.
  if (mac >= NAL_AMBRIAA) {
    NAL_LINK_STATE state = {};
    state.Size = sizeof(state);
    NalGetLinkState(handle, &state);
    if (NalGetLinkMode(handle) == NalMakeLinkModeCode(3, "SGMII") && state.MediaType != 0) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "PHY loopback not supported - forcing MAC loopback");
      Mode = 0;
    } else if (state.LinkEstablished != TRUE && state.MediaType == 3) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Link not found - forcing MAC loopback");
      Mode = 0;
    }
  }

  LOOPBACK_ENTRY entry = ZaroTestMacLoopback;
  if (Mode == 1) {
    if (NalGetMediaType(handle) != 0) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Running Transceiver loopback\n");
      entry = ZaroTestTcvrLoopback;
    } else {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Running PHY loopback\n");
      entry = ZaroTestPhyLoopback;
    }
  } else {
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Running MAC loopback\n");
  }

  // The PBA register is saved for MACs below AmbriZ alone; the restore after the loop uses the
  // same test, so the two conditions must change together.
  u32 saved_pba = 0;
  if (mac < NAL_AMBRIZ) saved_pba = _ZaroAmbriReadRegister(Node, kPba);

  ZARO_STATUS status = NAL_SUCCESS;
  const u32 passes = mac < NAL_AMBRIG ? 1 : 2;
  for (u32 pass = 0; pass < passes; ++pass) {
    if (mac >= NAL_AMBRIG) _ZaroAmbriSetPbaForLoopbackPass(Node, static_cast<u8>(pass));
    bool tso = false;
    u32 saved_offload = 0;
    // Segmentation offload joins on the second pass, so the first one is a plain baseline and a
    // MAC with one pass does not run it. The capability bit must also be present.
    if (Extended && pass == 1 && (NalGetOffloadModeCapabilities(handle) & kTso) != 0) {
      saved_offload = EnableTso(Node, &params);
      tso = true;
    }
    status = entry(Node, params, nullptr, 0, nullptr, Stop);
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Loopback function returned %08x\n", status);
    if (tso) NalSetOffloadMode(handle, saved_offload);
    // A failure on pass 0 ends the loop, so the second pass cannot replace the error with its own
    // result.
    if (pass == 0 && status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_AMBRI_DEBUG,
                    "Not running second pass because first pass failed 0x%08x - %s\n", status,
                    NalGetStatusCodeDescription(status));
      break;
    }
  }
  if (status != NAL_SUCCESS || !Extended || mac < 52)
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Quepart test not supported\n");

  NalDebugPrint(ZARO_AMBRI_DEBUG, "Restoring original PBA value of 0x%08x\n", saved_pba);
  if (mac < NAL_AMBRIZ && _ZaroAmbriReadRegister(Node, kPba) != saved_pba)
    _ZaroAmbriWriteRegister(Node, kPba, saved_pba);
  return status;
}

// Runs once, without touching the packet buffer split, so offload is turned on for that pass when
// Extended is set and the capability is there. The random packet size stops at 1,024 bytes instead
// of 4,096. Node has to be checked by the caller, as the Ambri test above does.
ZARO_STATUS _ZaroHolmvalePerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                          ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "_ZaroHolmvalePerformPreconfiguredLoopbackTest\n");
  ZARO_TXRX_PARAMETERS params;
  _ZaroAmbriBuildPreconfiguredParameters(Node, &params, 1024);
  LOOPBACK_ENTRY entry = Mode == 1 ? ZaroTestPhyLoopback : ZaroTestMacLoopback;
  bool tso = false;
  u32 saved_offload = 0;
  if (Extended && (NalGetOffloadModeCapabilities(handle) & kTso) != 0) {
    saved_offload = EnableTso(Node, &params);
    tso = true;
  }
  const ZARO_STATUS status = entry(Node, params, nullptr, 0, nullptr, Stop);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Loopback function returned %08x\n", status);
  if (tso) NalSetOffloadMode(handle, saved_offload);
  return status;
}

namespace {

struct SpeedPass {
  u32 Speed;
  const char* Name;
  u32 FailMask;
};

// Counts and Speeds run in parallel, so Counts needs SpeedCount entries. A zero count skips that
// speed, an all-zero request is refused with 1, and the first failing speed ends the run with its
// status.
ZARO_STATUS RunExternalLoopback(ADAPTER_NODE* Node, u32* Counts, const SpeedPass* Speeds,
                                u32 SpeedCount, char* Message, ZARO_EVENT* Stop) {
  bool any = false;
  for (u32 i = 0; i < SpeedCount; ++i) any = any || Counts[i] != 0;
  if (!any) {
    NalDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
    return 1;
  }
  if (Message != nullptr) Message[0] = '\0';
  if (SpeedCount == 3 && _ZaroAmbriMacType(Node) < NAL_AMBRIG) {
    NalDebugPrint(
        ZARO_AMBRI_DEBUG,
        "Adapter does not support 1gb external loopback. Setting 1gb packet count to 0\n");
    // Index 2 is the 1000 entry of kSpeeds. The zero is written into the caller's array, so the
    // caller sees its count changed.
    Counts[2] = 0;
  }
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < SpeedCount; ++i) {
    if (Counts[i] == 0) {
      NalDebugPrint(ZARO_AMBRI_DEBUG,
                    "External loopback at %smbit requested 0 packets - skipping.\n",
                    Speeds[i].Name);
      continue;
    }
    NalDebugPrint(ZARO_AMBRI_DEBUG, "External loopback at %smbit running.\n", Speeds[i].Name);
    status = _ZaroAmbriExternalLoopbackAtSpeed(Node, Speeds[i].Speed, Counts[i], Message, Stop);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(Speeds[i].FailMask, "External loopback at %smbit failed. Quitting\n",
                    Speeds[i].Name);
      return status;
    }
  }
  return status;
}

// The order fixes the meaning of the caller's counts: the three-speed test uses the first three
// rows, so 2500 has to stay last.
constexpr SpeedPass kSpeeds[] = {{10, "10", ZARO_AMBRI_DEBUG_ERROR},
                                 {100, "100", ZARO_AMBRI_DEBUG},
                                 {1000, "1000", ZARO_AMBRI_DEBUG_ERROR},
                                 {2500, "2500", ZARO_AMBRI_DEBUG_ERROR}};

}  // namespace

ZARO_STATUS _ZaroAmbriTestExternalLoopback(ADAPTER_NODE* Node, void* Counts, char* Message,
                                           ZARO_EVENT* Stop) {
  if (Node == nullptr || Counts == nullptr) return 1;
  return RunExternalLoopback(Node, static_cast<u32*>(Counts), kSpeeds, 3, Message, Stop);
}

// Here Counts must hold four values, the last for 2500; _ZaroAmbriTestExternalLoopback reads
// three.
ZARO_STATUS _ZaroAmbriAFTestExternalLoopback(ADAPTER_NODE* Node, void* Counts, char* Message,
                                             ZARO_EVENT* Stop) {
  if (Node == nullptr || Counts == nullptr) return 1;
  return RunExternalLoopback(Node, static_cast<u32*>(Counts), kSpeeds, 4, Message, Stop);
}

// The caller's message is emptied when the failure line does not fit it.
ZARO_STATUS _ZaroAmbriExternalLoopbackAtSpeed(ADAPTER_NODE* Node, u32 Speed, u32 PacketCount,
                                              char* Message, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  const NAL_MAC_TYPE mac = NalGetMacType(Node->AdapterHandle);
  // Turns the speed into the NAL's forced-link code. 1000 gives 0x20 on AmbriAF and 0x8000
  // elsewhere, and 2500 falls through to 0x8000 as well.
  const u32 forced = Speed == 10                             ? 0x2
                     : Speed == 100                          ? 0x8
                     : (Speed == 1000 && mac == NAL_AMBRIAF) ? 0x20
                                                             : 0x8000;
  const u32 format = (mac >= 53 && mac <= 58) ? 0xFF030004 : 0xFF020000;
  return _ZaroRunFamilyExternalLoopbackAtSpeed(Node, {Speed, forced, format}, PacketCount, Message,
                                               Stop, ZARO_MESSAGE_APPEND::EmptyOnOverflow);
}

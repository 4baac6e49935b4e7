// The preset tests: each fills its own parameter record with fixed
// defaults, checks that the adapter offers the offload it needs and runs a
// family routine or a traffic entry. The loopback presets fall back to the
// generic loopback entries when the family has none of its own.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroapi_entries_frame.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarotxrx.h"

namespace {

constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kDebugEntry = 0x10000;
constexpr u32 kDebugReset = 0x800;
constexpr u32 kDebugTxRx = 0x18;
constexpr u32 kKindMac = 0;
constexpr u32 kKindPhy = 1;
constexpr u32 kMediaCopper = 0;
constexpr u32 kBcnLinkSettleMs = 100;

// Offload capability bits that select the further rounds.
constexpr u32 kCapCtsl2 = 1u << 28;
constexpr u32 kCapCtsl3 = 1u << 29;
constexpr u32 kCapSia = 1u << 30;

using FeatureSlot = ZaroFuncTestVlan_FUNC ZARO_FAMILY_TESTS::*;

// Gate of the loopback presets. The checks run left to right, so the flag is read only through a
// valid pointer. It is not cleared: a stop requested before the call keeps the test from starting.
bool MayStart(ADAPTER_NODE* node, ZARO_EVENT* stop) {
  return node != nullptr && stop != nullptr && *stop != ZARO_STOP_REQUESTED;
}

// Loopback base set of the generic loopbacks.
ZARO_TXRX_PARAMETERS LoopbackSet() {
  // Returned by value, so a caller may change its copy without touching the next test's set.
  // Members not named below stay zero from the initialiser, EnableOffloads among them.
  ZARO_TXRX_PARAMETERS p{};
  p.PacketsToSend = 50000;
  p.PacketSize = 1008;
  p.ClearStatsCounts = 1;
  p.VerifyReceiveData = 1;
  p.PacketVerifyPercentage = 100;
  p.GenerateRandomPacketData = 1;
  p.GenerateRandomPayloadData = 1;
  p.GenerateRandomPacketSize = 1;
  p.PacketFormat = 0xFF020001;
  p.MinRandomPacketSize = 100;
  p.MaxRandomPacketSize = 1024;
  p.ConfirmEveryTransmit = 1;
  p.ContinueOnMissingPacket = 1;
  p.StopOnHwStatError = 1;
  p.HwStatErrorThreshold = 1;
  p.StopOnDescWbError = 1;
  return p;
}

// Offload base set.
ZARO_TXRX_PARAMETERS OffloadSet() {
  // Leaves PacketsToSend, the random size limits, PacketFormat and EnableOffloads at zero for the
  // preset to fill in. The stop-on-error members that LoopbackSet turns on are off here; a preset
  // that needs them sets loss_tolerant or writes them itself.
  ZARO_TXRX_PARAMETERS p{};
  p.PacketSize = 1008;
  p.ClearStatsCounts = 1;
  p.VerifyReceiveData = 1;
  p.PacketVerifyPercentage = 100;
  p.GenerateRandomPacketData = 1;
  p.GenerateRandomPayloadData = 1;
  p.GenerateRandomPacketSize = 1;
  p.ConfirmEveryTransmit = 1;
  p.DontResetAdapter = 0;
  return p;
}

// The adapter's maximum frame size.
u32 MaxFrame(ADAPTER_NODE* node) {
  // The status of the query is not looked at, so a call that writes nothing yields 0. The node is
  // dereferenced, which is why callers check it before they get here.
  u32 size = 0;
  NalGetMaximumPacketSize(node->AdapterHandle, &size);
  return size;
}

// One round of an offload preset.
struct Round {
  // Printed just before the slot call, so the last such line in the log names the round that ended
  // the preset.
  const char* line;
  // Replaces EnableOffloads for the round; it is not combined with the bits of the round before.
  u32 offloads;
  // The rounds share one record, so "unchanged" means the format of the previous round that ran,
  // or the preset's own in the first.
  u32 packet_format;  // 0: unchanged
  // Read only for rounds after the first, and only when RunRounds gets all_rounds 0. In that mode
  // a later round with 0 here would be skipped, since any capabilities masked with 0 give 0.
  u32 capability;     // 0: always run
};

// What an offload preset needs and how it runs.
struct OffloadPreset {
  // A pointer to member, so it names a place in the family table and not a routine. It can be a
  // compile-time value and is resolved against the node's own table at the call. Slots used this
  // way must share the ZaroFuncTestVlan_FUNC signature.
  FeatureSlot slot;
  u32 mask = 0;              // 0: no offload needed
  // Looked at only when mask is non-zero and not supported; on its own it has no effect.
  u32 alternative_mask = 0;  // either mask suffices
  // Returned when neither mask is supported. The SCTP presets change it, so their callers get "not
  // implemented" instead.
  ZARO_STATUS refusal = ZARO_FEATURE_NOT_SUPPORTED;
  bool sctp_checks = false;  // a null node or stop gives 0xC86A0003
  bool default_link = false;
  // Saves the adapter's offload mode before the body runs and sets it again afterwards, for
  // routines that may leave it changed.
  bool keep_offload_mode = false;
};

// Returns either the caller's record, untouched, or a pointer to local. The caller owns local and
// must keep it alive as long as the result is in use. Only the default record takes on the node's
// loopback mode; given settings keep their own.
NAL_LINK_SETTINGS* DefaultLinkSettings(ADAPTER_NODE* node, NAL_LINK_SETTINGS* given,
                                       NAL_LINK_SETTINGS& local) {
  if (given != nullptr) return given;
  _ZaroGetDefaultLinkSettings(node, &local);
  local.LoopbackMode = node->LoopbackMode;
  return &local;
}

// Checks, runs Body (which calls the slot) and restores the offload mode.
template <typename Body>
ZARO_STATUS RunOffload(ADAPTER_NODE* node, NAL_LINK_SETTINGS* settings, ZARO_EVENT* stop,
                       const OffloadPreset& preset, Body body) {
  // This has to come first: for an SCTP preset a null node means NAL_NOT_IMPLEMENTED, while the
  // check below would turn it into 1. For the other presets a null stop is not refused and reaches
  // the slot.
  if (preset.sctp_checks && (node == nullptr || stop == nullptr)) return NAL_NOT_IMPLEMENTED;
  if (node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The support check comes before anything is saved or run, so a refused preset leaves the
  // offload mode alone. The alternative mask is asked only if the first is not supported.
  if (preset.mask != 0) {
    bool supported = NalIsOffloadModeSupported(handle, preset.mask) == TRUE;
    if (!supported && preset.alternative_mask != 0)
      supported = NalIsOffloadModeSupported(handle, preset.alternative_mask) == TRUE;
    if (!supported) return preset.refusal;
  }
  // Declared outside the condition because settings may point to it during the body call below.
  NAL_LINK_SETTINGS local{};
  if (preset.default_link) settings = DefaultLinkSettings(node, settings, local);
  const u32 saved_mode = preset.keep_offload_mode ? NalGetOffloadMode(handle) : 0;
  // The body hands back a status on failure too, including a missing slot, so control always comes
  // to the line that restores the mode. An early return between saving and restoring would break
  // that.
  ZARO_STATUS status = body(settings);
  if (preset.keep_offload_mode) NalSetOffloadMode(handle, saved_mode);
  return status;
}

// Values a one-call preset sets beside the offload base set.
constexpr u32 kMaxFrame = 0xFFFFFFFF;         // the adapter's maximum frame size
// The two top values of a u32 serve as markers that RunSingle replaces at run time, so a preset
// can be a constant although the limit depends on the adapter. With a maximum frame of 1518, this
// one becomes 1518 - 4 = 1514.
constexpr u32 kMaxFrameLessTag = 0xFFFFFFFE;  // that less a VLAN tag
// Every member is copied into the record, so one that a preset omits is written as zero. Most
// presets give no packets and so send PacketsToSend 0 to the slot.
struct Values {
  u64 packets = 0;
  u32 min = 0;
  u32 max = 0;
  u32 format = 0;
  u32 offloads = 0;
  u8 broadcast = 0;
  bool loss_tolerant = false;  // go on after a missing frame, stop on errors
  // The frames' headers keep their defaults: a zeroed custom block would
  // give the tunnel frames' VLAN tags id 0, which no frame may carry.
  bool header_defaults = false;
};

// The upper limit leaves four bytes for the VLAN tag, so that a frame of the largest random size
// still fits once tagged.
constexpr Values kVlanValues{
    .min = 64, .max = kMaxFrameLessTag, .format = 0xFF020001, .loss_tolerant = true};
constexpr Values kTunnelFilterValues{
    .min = 74, .max = kMaxFrame, .broadcast = 1, .header_defaults = true};
constexpr Values kTunnelOffloadValues{
    .packets = 15000, .min = 64, .max = kMaxFrame, .header_defaults = true};

// A preset with one slot call.
ZARO_STATUS RunSingle(ADAPTER_NODE* node, NAL_LINK_SETTINGS* settings, ZARO_EVENT* stop,
                      const OffloadPreset& preset, const Values& values) {
  // The record is built inside the body, which RunOffload calls only after its checks. MaxFrame
  // can therefore dereference the node without a check of its own, and a refused preset does not
  // query the frame size.
  return RunOffload(node, settings, stop, preset, [&](NAL_LINK_SETTINGS* link) {
    ZARO_TXRX_PARAMETERS p = OffloadSet();
    p.PacketsToSend = values.packets;
    p.MinRandomPacketSize = values.min;
    p.MaxRandomPacketSize = values.max == kMaxFrame          ? MaxFrame(node)
                            : values.max == kMaxFrameLessTag ? MaxFrame(node) - 4
                                                             : values.max;
    p.PacketFormat = values.format;
    p.EnableOffloads = values.offloads;
    p.AcceptBroadcastPackets = values.broadcast;
    if (values.header_defaults) p.CustomProtocolInfo.UseDefaultHeaderValues = 1;
    if (values.loss_tolerant) {
      p.ContinueOnMissingPacket = 1;
      p.StopOnHwStatError = 1;
      p.HwStatErrorThreshold = 1;
      p.StopOnDescWbError = 1;
    }
    FeatureSlot slot = preset.slot;
    // Tested here because the slot is reached through a member pointer and not by name through
    // ZARO_SLOT. The status matches what callers elsewhere treat as a missing family routine.
    if (node->FamilyTests.*slot == nullptr) return NAL_NOT_IMPLEMENTED;
    return (node->FamilyTests.*slot)(node, &p, link, stop);
  });
}

// A preset in rounds; the first failing round ends it. Rounds after the
// first run only when the capabilities have every bit of all_rounds (or,
// with all_rounds 0, the round's own capability bit).
ZARO_STATUS RunRounds(ADAPTER_NODE* node, NAL_LINK_SETTINGS* settings, ZARO_EVENT* stop,
                      const OffloadPreset& preset, ZARO_TXRX_PARAMETERS params, const Round* rounds,
                      u32 count, u32 all_rounds, u64 packets_in_all_rounds) {
  // params is the function's own copy, captured by reference. Changes made for one round last into
  // the next, which is what lets a zero packet_format keep the earlier one, while the caller's
  // record stays as it was.
  return RunOffload(node, settings, stop, preset, [&](NAL_LINK_SETTINGS* link) {
    const u32 capabilities = NalGetOffloadModeCapabilities(node->AdapterHandle);
    // All bits are needed, not just some. With all_rounds 0x70000000 and capabilities 0x30000000
    // the masked value is 0x30000000, so every_round is false and only the first round runs.
    const bool every_round = all_rounds != 0 && (capabilities & all_rounds) == all_rounds;
    // Done before the loop, so the smaller count holds for the first round as well. For the
    // checksum presets this means four rounds of 3500, 14000 packets together, against 15000 in a
    // single round.
    if (every_round && packets_in_all_rounds != 0) params.PacketsToSend = packets_in_all_rounds;
    FeatureSlot slot = preset.slot;
    ZARO_STATUS status = NAL_SUCCESS;
    for (u32 i = 0; i < count; i++) {
      const Round& round = rounds[i];
      if (i > 0) {
        // With all_rounds 0 each round stands on its own bit. For RSS, capabilities 0x50000000 run
        // rounds 0, 1 and 3; round 2 needs 0x20000000 and is passed over without ending the loop.
        const bool run = all_rounds != 0 ? every_round : (capabilities & round.capability) != 0;
        if (!run) continue;
      }
      params.EnableOffloads = round.offloads;
      if (round.packet_format != 0) params.PacketFormat = round.packet_format;
      NalDebugPrint(kDebugTest, "%s", round.line);
      status = node->FamilyTests.*slot == nullptr
                   ? NAL_NOT_IMPLEMENTED
                   : (node->FamilyTests.*slot)(node, &params, link, stop);
      // A missing slot stops here in the first round. When the loop runs to its end, status is
      // that of the last round that ran, as skipped rounds do not touch it.
      if (status != NAL_SUCCESS) break;
    }
    return status;
  });
}

}  // namespace

// ---- Loopback presets ----

ZARO_STATUS ZaroPreconfiguredMacLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  // The family's own loopback has precedence, and one slot serves both kinds, told apart by
  // kKindMac and kKindPhy. Only NAL_NOT_IMPLEMENTED leads on to the generic test; a real failure
  // is returned and not retried there.
  ZARO_STATUS status = ZARO_SLOT(Node, ZaroFuncPreconfiguredLoopbackTest, kKindMac, Stop);
  if (status != NAL_NOT_IMPLEMENTED) return status;
  NalDebugPrint(kDebugTest, "Using generic preconfigured MAC loopback\n");
  return ZaroTestMacLoopback(Node, LoopbackSet(), nullptr, 0, nullptr, Stop);
}

ZARO_STATUS ZaroPreconfiguredPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  ZARO_STATUS status = ZARO_SLOT(Node, ZaroFuncPreconfiguredLoopbackTest, kKindPhy, Stop);
  if (status != NAL_NOT_IMPLEMENTED) return status;
  NalDebugPrint(kDebugTest, "Using generic preconfigured PHY loopback\n");
  // Copper media take the PHY loopback and any other media type the transceiver loopback. The
  // choice concerns the generic path alone, since a family routine has already returned by now.
  if (NalGetMediaType(Node->AdapterHandle) == kMediaCopper)
    return ZaroTestPhyLoopback(Node, LoopbackSet(), nullptr, 0, nullptr, Stop);
  return ZaroTestTcvrLoopback(Node, LoopbackSet(), nullptr, 0, nullptr, Stop);
}

// Does not ask the family table first, unlike the MAC and PHY presets; the PCS PHY preset below
// goes straight to its generic entry in the same way.
ZARO_STATUS ZaroPreconfiguredSwitchLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  NalDebugPrint(kDebugTest, "Using generic preconfigured Switch loopback\n");
  return ZaroTestSwitchLoopback(Node, LoopbackSet(), nullptr, 0, nullptr, Stop);
}

ZARO_STATUS ZaroPreconfiguredPcsPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  NalDebugPrint(kDebugTest, "Using generic preconfigured PHY PCS loopback\n");
  return ZaroTestPcsPhyLoopback(Node, LoopbackSet(), nullptr, 0, nullptr, Stop);
}

// Picks the preset from the loopback mode stored in the node. The chosen preset runs MayStart
// again, so a stop raised in between is still honoured.
ZARO_STATUS ZaroPreconfiguredLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  switch (Node->LoopbackMode) {
    case ZARO_LOOPBACK_PHY:
    case ZARO_LOOPBACK_TRANSCEIVER:
      return ZaroPreconfiguredPhyLoopbackTest(Node, Stop);
    case ZARO_LOOPBACK_SWITCH:
      NalDebugPrint(kDebugTest, "And here comes the Switch loopback test...\n");
      return ZaroPreconfiguredSwitchLoopbackTest(Node, Stop);
    default:
      // MAC loopback is the fallback for every remaining mode, and is run only if test number 5 is
      // supported. The check sits here and not in the MAC preset, so a direct call to that one
      // does without it.
      if (!ZaroIsTestSupported(Node, 5)) return NAL_NOT_IMPLEMENTED;
      return ZaroPreconfiguredMacLoopbackTest(Node, Stop);
  }
}

// Has no case of its own for the switch mode, which therefore takes the MAC route here. The two
// extended presets below have no generic fallback, so a family without the slot gives
// NAL_NOT_IMPLEMENTED.
ZARO_STATUS ZaroPreconfiguredExtendedLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  if (Node->LoopbackMode == ZARO_LOOPBACK_PHY || Node->LoopbackMode == ZARO_LOOPBACK_TRANSCEIVER)
    return ZaroPreconfiguredExtendedPhyLoopbackTest(Node, Stop);
  if (!ZaroIsTestSupported(Node, 5)) return NAL_NOT_IMPLEMENTED;
  return ZaroPreconfiguredExtendedMacLoopbackTest(Node, Stop);
}

ZARO_STATUS ZaroPreconfiguredExtendedMacLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  return ZARO_SLOT(Node, ZaroFuncPreconfiguredExtendedLoopbackTest, kKindMac, Stop);
}

ZARO_STATUS ZaroPreconfiguredExtendedPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  return ZARO_SLOT(Node, ZaroFuncPreconfiguredExtendedLoopbackTest, kKindPhy, Stop);
}

ZARO_STATUS ZaroPreconfiguredTsoTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (!MayStart(Node, Stop)) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalResetAdapter(handle);
  // Read after the reset, so what is restored at the end is the mode the reset left behind, not
  // necessarily the one the caller had before.
  const u32 saved_mode = NalGetOffloadMode(handle);
  NalSetOffloadMode(handle, 0x2000);
  NalSetTxDescriptorType(handle, 1);
  // Built from zero and not from LoopbackSet; PacketVerifyPercentage, for one, stays 0 here where
  // that set has 100.
  ZARO_TXRX_PARAMETERS p{};
  p.PacketsToSend = 50000;
  p.PacketSize = 1008;
  p.ClearStatsCounts = 1;
  p.VerifyReceiveData = 1;
  p.GenerateRandomPacketData = 1;
  p.GenerateRandomPayloadData = 1;
  p.GenerateRandomPacketSize = 1;
  p.PacketFormat = 0xFF060001;
  p.MinRandomPacketSize = 64;
  p.MaxRandomPacketSize = MaxFrame(Node);
  p.ConfirmEveryTransmit = 1;
  p.ContinueOnMissingPacket = 1;
  p.StopOnHwStatError = 1;
  p.HwStatErrorThreshold = 1;
  p.StopOnDescWbError = 1;
  // The adapter was reset and given its offload mode and descriptor type above. This asks the
  // loopback entry not to reset it again, which could undo that setup. EnableOffloads below has to
  // match the 0x2000 set as the mode.
  p.DontResetAdapter = 1;
  p.EnableOffloads = 0x2000;
  ZARO_STATUS status = ZaroTestLoopback(Node, p, nullptr, 0, nullptr, Stop);
  // Runs for every outcome of the loopback, as its status is only returned afterwards.
  NalSetOffloadMode(handle, saved_mode);
  return status;
}

ZARO_STATUS ZaroPreconfiguredWakeUpFiltersTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  // MayStart is not used, so a flag that already requests a stop does not keep this test from
  // starting; the slot receives it as it is. The link settings argument is always null.
  if (Node == nullptr || Stop == nullptr) return 1;
  ZARO_TXRX_PARAMETERS p{};
  p.PacketSize = 1008;
  p.ClearStatsCounts = 1;
  p.AcceptBroadcastPackets = 1;
  return ZARO_SLOT(Node, ZaroFuncTestWakeUpFilters, &p, nullptr, Stop);
}

// ---- Offload presets ----

ZARO_STATUS ZaroTestTxChecksumOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                      ZARO_EVENT* Stop) {
  // The capability column is 0 because RunRounds is given all_rounds below and does not read it.
  // Either the first round runs alone or all four run.
  static constexpr Round kRounds[] = {
      {"Testing IPV4/TCP/UDP TX checksum offload.....\n", 1, 0, 0},
      {"Testing CTSL2 IPV4/TCP/UDP TX checksum offload.....\n", 0x10000000, 0, 0},
      {"Testing CTSL3 IPV4/TCP/UDP TX checksum offload.....\n", 0x20000000, 0, 0},
      {"Testing SIA IPV4/TCP/UDP TX checksum offload.....\n", 0x40000000, 0, 0},
  };
  // Needed although RunOffload checks the node again: MaxFrame dereferences it while the record is
  // being filled, before that check is reached.
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS p = OffloadSet();
  p.PacketsToSend = 15000;
  p.MinRandomPacketSize = 64;
  p.MaxRandomPacketSize = MaxFrame(Node);
  OffloadPreset preset{.slot = &ZARO_FAMILY_TESTS::ZaroFuncTestTxChecksumOffload,
                       .keep_offload_mode = true};
  return RunRounds(Node, LinkSettings, Stop, preset, p, kRounds, 4, kCapCtsl2 | kCapCtsl3 | kCapSia,
                   3500);
}

ZARO_STATUS ZaroTestRxChecksumOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                      ZARO_EVENT* Stop) {
  // Each round brings its own packet format, unlike the transmit table, so the frames change along
  // with the offload under test. The offload mode is not saved for this preset.
  static constexpr Round kRounds[] = {
      {"Testing IPV4 RX checksum offload.....\n", 16, 0xFF1F0001, 0},
      {"Testing CTSL2 IPV4 RX checksum offload.....\n", 0x10000000, 0xFF2D0001, 0},
      {"Testing CTSL3 IPV4 RX checksum offload.....\n", 0x20000000, 0xFF2E0001, 0},
      {"Testing SIA IPV4 RX checksum offload.....\n", 0x40000000, 0xFF2F0001, 0},
  };
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS p = OffloadSet();
  p.PacketsToSend = 15000;
  p.MinRandomPacketSize = 64;
  p.MaxRandomPacketSize = MaxFrame(Node);
  OffloadPreset preset{.slot = &ZARO_FAMILY_TESTS::ZaroFuncTestRxChecksumOffload};
  return RunRounds(Node, LinkSettings, Stop, preset, p, kRounds, 4, kCapCtsl2 | kCapCtsl3 | kCapSia,
                   3500);
}

namespace {

// The SCTP CRC presets: three rounds when the capabilities have bits 28 and
// 30, else one; a missing offload or a null node or stop flag is "not
// implemented".
ZARO_STATUS RunSctpRounds(ADAPTER_NODE* node, NAL_LINK_SETTINGS* settings, ZARO_EVENT* stop,
                          FeatureSlot slot, u32 mask, const Round (&rounds)[3]) {
  // Uses fixed size limits and no MaxFrame, so a null node passes through here unharmed and is
  // answered by the sctp_checks test in RunOffload.
  ZARO_TXRX_PARAMETERS p = OffloadSet();
  p.MinRandomPacketSize = 64;
  p.MaxRandomPacketSize = 1008;
  p.AcceptBroadcastPackets = 1;
  OffloadPreset preset{
      .slot = slot, .mask = mask, .refusal = NAL_NOT_IMPLEMENTED, .sctp_checks = true};
  // The further rounds need bits 28 and 30 together, 0x50000000. Bit 29 plays no part, as there is
  // no CTSL3 round. The final 0 leaves PacketsToSend as it is when all three rounds run.
  return RunRounds(node, settings, stop, preset, p, rounds, 3, kCapCtsl2 | kCapSia, 0);
}

}  // namespace

ZARO_STATUS ZaroTestSctpTxCrc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop) {
  // Every round keeps the base offload and adds its capability bit: 0x200000 with 0x10000000 is
  // 0x10200000, and with 0x40000000 is 0x40200000. The receive table below is built the same way
  // on 0x400000.
  static constexpr Round kRounds[] = {
      {"Testing SCTP IPV4 Tx checksum offload.....\n", 0x200000, 0, 0},
      {"Testing CTSL2 SCTP IPV4 Tx checksum offload.....\n", 0x10200000, 0, 0},
      {"Testing SIA SCTP IPV4 RX checksum offload.....\n", 0x40200000, 0, 0},
  };
  return RunSctpRounds(Node, LinkSettings, Stop, &ZARO_FAMILY_TESTS::ZaroFuncTestSctpTxCrc,
                       0x200000, kRounds);
}

ZARO_STATUS ZaroTestSctpRxCrc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop) {
  static constexpr Round kRounds[] = {
      {"Testing SCTP IPV4 RX checksum offload.....\n", 0x400000, 0, 0},
      {"Testing CTSL2 SCTP IPV4 RX checksum offload.....\n", 0x10400000, 0, 0},
      {"Testing SIA SCTP IPV4 RX checksum offload.....\n", 0x40400000, 0, 0},
  };
  return RunSctpRounds(Node, LinkSettings, Stop, &ZARO_FAMILY_TESTS::ZaroFuncTestSctpRxCrc,
                       0x400000, kRounds);
}

ZARO_STATUS ZaroTestRss(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  // Here the capability column is used, since all_rounds is passed as 0. The rounds after the
  // first are chosen one by one, so an adapter with just one of the bits still gets that round.
  static constexpr Round kRounds[] = {
      {"Testing RSS offload.....\n", 0x1000000, 0, 0},
      {"Testing CTSL2 RSS offload.....\n", 0x11000000, 0, kCapCtsl2},
      {"Testing CTSL3 RSS offload.....\n", 0x21000000, 0, kCapCtsl3},
      {"Testing SIA RSS offload.....\n", 0x41000000, 0, kCapSia},
  };
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS p = OffloadSet();
  p.MinRandomPacketSize = 74;
  p.MaxRandomPacketSize = MaxFrame(Node);
  OffloadPreset preset{.slot = &ZARO_FAMILY_TESTS::ZaroFuncTestRss, .mask = 0x1000000};
  return RunRounds(Node, LinkSettings, Stop, preset, p, kRounds, 4, 0, 0);
}

// Has to come first inside the braces: slot is the first member of OffloadPreset, and designated
// initialisers must follow the order of declaration.
#define ZARO_FEATURE(Member) .slot = &ZARO_FAMILY_TESTS::Member

ZARO_STATUS ZaroTestVlan(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugEntry, "Entering: %s\n", "ZaroTestVlan");
  // With no mask in the preset, the offload support check is skipped and the presence of the slot
  // alone decides whether the test can run. The same holds for the other presets that name only a
  // slot.
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestVlan)}, kVlanValues);
}

ZARO_STATUS ZaroTestPortVlan(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                             ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugEntry, "Entering: %s\n", "ZaroTestPortVlan");
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestPortVlan)}, kVlanValues);
}

ZARO_STATUS ZaroTestQuepart(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestQuepart)},
                   {.min = 64, .max = 4096, .format = 0xFF190001});
}

ZARO_STATUS ZaroTestDce(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestDce)},
                   {.min = 64, .max = 4096, .format = 0xFF030001});
}

ZARO_STATUS ZaroTestRxQueues(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                             ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestRxQueues)},
                   {.min = 64, .max = 4096, .format = 0xFF030001});
}

ZARO_STATUS ZaroTestNfs(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestNfs)},
                   {.min = 512, .max = 4096});
}

ZARO_STATUS ZaroTestMacshield(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop) {
  // The mask only gates the test. No offloads value is given, so EnableOffloads is 0 in the record
  // and enabling the feature is left to the family routine; the two IPsec presets do the same.
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestMacshield), .mask = 0x4000},
                   {.min = 64, .max = 1842, .format = 0xFF060001});
}

ZARO_STATUS ZaroTestIpSec(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestIpSec), .mask = 0x8000},
                   {.min = 91, .max = 1842});
}

ZARO_STATUS ZaroTestIpSecTso(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                             ZARO_EVENT* Stop) {
  // The mask joins the 0x8000 of ZaroTestIpSec with the 0x2000 that the TSO preset uses, and both
  // are put to the adapter in a single query.
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestIpSecTso), .mask = 0xA000},
                   {.min = 91, .max = 1842});
}

ZARO_STATUS ZaroTestTimesyncSupport(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                    ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestTimesync), .mask = 0x10000},
                   {.min = 64, .max = 1400, .offloads = 0x10000});
}

ZARO_STATUS ZaroTestBcnTx(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestBcnTx), .mask = 0x80000},
                   {.min = 64, .max = 1842, .offloads = 0x80000});
}

ZARO_STATUS ZaroTestTupleFilters(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop) {
  // Support for either mask is enough, but EnableOffloads is 0x4000000 in both cases. An adapter
  // that offers only 0x40000 therefore still runs with the first value in its record.
  return RunSingle(Node, LinkSettings, Stop,
                   {ZARO_FEATURE(ZaroFuncTestTupleFilters), .mask = 0x4000000,
                    .alternative_mask = 0x40000, .default_link = true},
                   {.min = 74, .max = kMaxFrame, .offloads = 0x4000000});
}

ZARO_STATUS ZaroTestFiveTupleOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                     ZARO_EVENT* Stop) {
  return ZaroTestTupleFilters(Node, LinkSettings, Stop);
}

ZARO_STATUS ZaroTestRsc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  OffloadPreset preset{ZARO_FEATURE(ZaroFuncTestRsc), .mask = 0x20000, .default_link = true};
  // Calls RunOffload directly because its record differs from the offload base set: frames have a
  // fixed size of 1800, and received data is not verified.
  return RunOffload(Node, LinkSettings, Stop, preset, [&](NAL_LINK_SETTINGS* link) {
    ZARO_TXRX_PARAMETERS p{};
    p.PacketSize = 1800;
    p.ClearStatsCounts = 1;
    p.VerifyReceiveData = 0;
    p.GenerateRandomPacketData = 1;
    p.GenerateRandomPayloadData = 1;
    p.GenerateRandomPacketSize = 0;
    p.ConfirmEveryTransmit = 1;
    p.DontResetAdapter = 1;
    p.PacketFormat = 0xFF060001;
    p.ContinueOnMissingPacket = 1;
    p.StopOnHwStatError = 1;
    p.HwStatErrorThreshold = 1;
    p.StopOnDescWbError = 1;
    p.EnableOffloads = 0x20000;
    // Placed in the body so that an adapter without the offload is refused before it is reset.
    // DontResetAdapter is set in the record because the reset has been done here.
    NalResetAdapter(Node->AdapterHandle);
    return ZARO_SLOT(Node, ZaroFuncTestRsc, &p, link, Stop);
  });
}

ZARO_STATUS ZaroTestFcoe(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestFcoe), .mask = 0x800000},
                   {.min = 64, .max = 1008, .offloads = 0x800000, .broadcast = 1});
}

ZARO_STATUS ZaroTestStreamsort(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop,
                   {ZARO_FEATURE(ZaroFuncTestStreamsort), .mask = 0x2000000},
                   {.min = 74, .max = kMaxFrame, .offloads = 0x2000000, .broadcast = 1});
}

ZARO_STATUS ZaroTestNvgreFiltering(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                   ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestNvgreFiltering)},
                   kTunnelFilterValues);
}

ZARO_STATUS ZaroTestVxlanFiltering(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                   ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop, {ZARO_FEATURE(ZaroFuncTestVxlanFiltering)},
                   kTunnelFilterValues);
}

ZARO_STATUS ZaroTestNvgreOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop) {
  // The offload mode is restored even when the family has no slot, since the missing slot is found
  // only inside the body. ZaroTestVxlanOffload works alike.
  return RunSingle(Node, LinkSettings, Stop,
                   {ZARO_FEATURE(ZaroFuncTestNvgreOffload), .keep_offload_mode = true},
                   kTunnelOffloadValues);
}

ZARO_STATUS ZaroTestVxlanOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop) {
  return RunSingle(Node, LinkSettings, Stop,
                   {ZARO_FEATURE(ZaroFuncTestVxlanOffload), .keep_offload_mode = true},
                   kTunnelOffloadValues);
}

#undef ZARO_FEATURE

// ---- Other presets ----

ZARO_STATUS ZaroTestBcnRxFilters(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, u32 Variant,
                                 ZARO_EVENT* Stop) {
  // Comes before the node check, so the flag is cleared even by a call that is then refused. A
  // stop requested earlier does not carry over into this test.
  if (Stop != nullptr) *Stop = 0;
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // Serves as a probe with all arguments zero: only NAL_NOT_IMPLEMENTED ends the test, before the
  // reset and with the adapter not started. Other results let it go on.
  if (NalConfigureBcn(handle, 0, 0, 0, 0) == NAL_NOT_IMPLEMENTED) return NAL_NOT_IMPLEMENTED;
  NalResetAdapter(handle);
  ZARO_TXRX_PARAMETERS p{};
  p.PacketCountLimit = 100;
  p.PacketsToSend = 1;
  p.PacketsToReceive = 1;
  p.PacketSize = 60;
  p.PacketFormat = 0xFF020000;
  p.ClearStatsCounts = 1;
  p.ConfirmEveryTransmit = 1;
  // Variants 0 and 1 test filter 4 only, the others filters 0 to 7.
  const u32 first = Variant <= 1 ? 4 : 0;
  // Both ends are inclusive. Variant 1 gives 4 to 4, a single pass; variant 2 gives 0 to 7, eight
  // passes, each with its own adapter start and link handling.
  const u32 last = Variant <= 1 ? 4 : 7;
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 index = first; index <= last; index++) {
    Node->TestRunning = 1;
    ZaroClearAdapterStatistics(Node);
    _ZaroStartAdapterForTest(Node, &p, LinkSettings, 1);
    NAL_LINK_SETTINGS current{};
    u32 old_mode = 0;
    // Without settings from the caller, the link is moved to the node's loopback mode for this
    // pass. The former mode is kept in old_mode so that it can be put back after the slot call.
    if (LinkSettings == nullptr) {
      current.Size = NAL_LINK_RECORD_SIZE;
      NalGetLinkSettings(handle, &current);
      old_mode = current.LoopbackMode;
      current.LoopbackMode = Node->LoopbackMode;
      NalResetLink(handle, &current, nullptr);
      // Gives the link time to settle after the reset before the filter test sends its frame.
      NalDelayMilliseconds(kBcnLinkSettleMs);
    }
    status = ZARO_SLOT(Node, ZaroFuncTestBcnRxFilters, &p, index, Stop);
    Node->TestRunning = 0;
    if (LinkSettings == nullptr) {
      // The same condition as before the slot call, so the link is reset back only if this pass
      // had changed it. current still holds the settings read above, and only the loopback mode is
      // swapped.
      current.LoopbackMode = old_mode;
      NalResetLink(handle, &current, nullptr);
    }
  }
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS ZaroTestIovTransmitAndReceive(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  // The record comes from the heap, so every path after the null check has to reach the
  // NalFreeMemory call at the end. Failures below are therefore stored in status and not returned
  // at once.
  ZARO_TXRX_PARAMETERS* p = ZaroAllocateTxRxParameters(1);
  if (p == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  p->PacketsToSend = 500;
  p->DiagTestMaxMissingPackets = 10;
  p->PacketSize = 1008;
  p->ClearStatsCounts = 1;
  p->VerifyReceiveData = 1;
  p->PacketVerifyPercentage = 100;
  p->GenerateRandomPacketData = 1;
  p->GenerateRandomPayloadData = 1;
  p->GenerateRandomPacketSize = 1;
  p->PacketFormat = 0xFF020001;
  p->MinRandomPacketSize = 64;
  p->MaxRandomPacketSize = 1500;
  p->ConfirmEveryTransmit = 1;
  p->ContinueOnMissingPacket = 0;
  p->DontResetAdapter = 0;
  p->StopOnHwStatError = 1;
  p->HwStatErrorThreshold = 1;
  p->StopOnDescWbError = 1;

  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // One preparation step: the call, the debug mask and the text for its failure. The lambdas in
  // the table capture nothing, which is what allows them to convert to a plain function pointer.
  struct Step {
    NAL_STATUS (*run)(NAL_ADAPTER_HANDLE);
    u32 mask;
    const char* failure;
  };
  // Run in this order. The reset stands first so that the units are enabled and the descriptor
  // types chosen on an adapter that has just been reset.
  const Step steps[] = {
      {[](NAL_ADAPTER_HANDLE h) { return NalResetAdapter(h); }, kDebugReset,
       "ZaroTestIovTransmitAndReceive: Adapter reset failed\n"},
      {[](NAL_ADAPTER_HANDLE h) { return NalSetTransmitUnit(h, TRUE); }, kDebugTxRx,
       "ZaroTestIovTransmitAndReceive: Could not enable transmit unit\n"},
      {[](NAL_ADAPTER_HANDLE h) { return NalSetReceiveUnit(h, TRUE); }, kDebugTxRx,
       "ZaroTestIovTransmitAndReceive: Could not enable receive unit\n"},
      {[](NAL_ADAPTER_HANDLE h) { return NalSetTxDescriptorType(h, 1); }, kDebugTxRx,
       "ZaroTestIovTransmitAndReceive: Could not set transmit descriptor type\n"},
      {[](NAL_ADAPTER_HANDLE h) { return NalSetRxDescriptorType(h, 1); }, kDebugTxRx,
       "ZaroTestIovTransmitAndReceive: Could not set receive descriptor type\n"},
  };
  ZARO_STATUS status = NAL_SUCCESS;
  for (const Step& step : steps) {
    // The first failing step ends the preparation. Its own status is replaced by
    // ZARO_ADAPTER_NOT_READY, so the debug line is what tells which step it was.
    if (step.run(handle) != NAL_SUCCESS) {
      NalDebugPrint(step.mask, "%s", step.failure);
      status = ZARO_ADAPTER_NOT_READY;
      break;
    }
  }
  if (status == NAL_SUCCESS) {
    status =
        _ZaroGenericTestTransmitAndReceiveLockStep(Node, p, Node->MacAddress, 0, nullptr, Stop);
    // One more try after a reset, for any failing status. The second result replaces the first, so
    // a run that fails once and then passes is reported as a success. The units and descriptor
    // types are not set again here.
    if (status != NAL_SUCCESS) {
      NalResetAdapter(handle);
      status =
          _ZaroGenericTestTransmitAndReceiveLockStep(Node, p, Node->MacAddress, 0, nullptr, Stop);
    }
  }
  // Also reached when a preparation step failed, so the adapter is stopped in every case once the
  // record has been allocated.
  NalStopAdapter(handle);
  NalFreeMemory(p, __FILE__, __LINE__);
  return status;
}

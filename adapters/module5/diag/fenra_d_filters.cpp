// The Fenra filter and offload test steps: the receive-descriptor checks of
// the SCTP CRC and IPv4 receive-checksum tests, the cloud filter of the
// tunnel tests, the Quepart set-up, and the wake-up filter and port VLAN
// tests.
#include <cstring>

#include "fenra_d.h"
#include "fenra_ptype.h"
#include "fenra_switch.h"
#include "fenra_txrx.h"
#include "fenra_i_link.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaropacket.h"

namespace {

// The receive descriptor's second quadword: status bits 0-18, error bits
// 19-26, packet type bits 30-37.
constexpr u64 kStatusBits = 0x3;
constexpr u32 kErrorShift = 19;
// These bits are tested after the quadword is shifted right by kErrorShift, so they stand for
// descriptor bits 22, 23 and 24. Using the mask on an unshifted quadword would test the status
// field instead.
constexpr u64 kChecksumErrors = (1u << 3) | (1u << 4) | (1u << 5);
constexpr u32 kPacketTypeShift = 30;
// Bits 18 and 19 of a packet type's row in fenra_ptype_table. Either one is enough for the SCTP
// check to accept the type.
constexpr u32 kAcceptedTypes = 3u << 18;
constexpr u32 kTxCrcInsertion = 0x200000;
// Offset of the SCTP checksum in an untagged frame without IP options: 14 bytes of Ethernet, 20 of
// IPv4 and 8 into the SCTP header. A VLAN tag would move it by 4.
constexpr u32 kSctpChecksumAt = 42;

constexpr u32 kDebugCloud = 0x200;
constexpr u32 kDebugQuepart = 0x18;

// Sizes the filter array, is the element count handed to the admin queue, and bounds the queue
// loop, so pools, filters and queues stay one to one.
constexpr u32 kQuepartPools = 10;
constexpr u16 kQuepartVlan = 1;
constexpr u16 kQuepartFlags = 9;
constexpr u16 kQuepartRemoveFlags = 1;

constexpr u32 kWakeUpFilters = 0xF00FF;
constexpr u32 kWakeUpFormat = 0xFF37000E;
constexpr u32 kWakeUpReason = 0x2;
constexpr u32 kPortVlanFormat = 0xFF030001;
// Frame i uses VLAN id i + 1, so 4096 frames walk ids 1 to 4095 and the last one wraps round to id
// 1 again.
constexpr u32 kPortVlanFrames = 4096;
// The negative case runs when the id is a multiple of 50, that is at 50, 100 and so on up to 4050,
// or 81 times in a full run.
constexpr u32 kNegativeEvery = 50;
constexpr u32 kTestStateTransmit = 7;
constexpr u32 kPromiscuousAll = 7;

// Joins two 32-bit words, the low half first. Word[3] is widened before the shift because shifting
// a 32-bit value by 32 is undefined. The packet type straddles the halves: bits 30 and 31 come
// from Word[2], 32 to 37 from Word[3].
u64 SecondQuadword(const ZARO_FENRA_RX_DESCRIPTOR& Descriptor) {
  return u64{Descriptor.Word[2]} | u64{Descriptor.Word[3]} << 32;
}

// The result may be null, and both users test it before they touch Hw or MainVsi.
NAL_FENRA_ADAPTER_INTERFACE* Record(ADAPTER_NODE* Node) {
  return _NalFenraGetAdapterInterface(Node->AdapterHandle);
}

// The cloud filter element of the tunnel tests.
void CloudFilter(u8 Element[64]) {
  // The bytes not set below must be zero, as the caller's array is uninitialised stack memory.
  memset(Element, 0, 64);
  memset(Element + 6, 0xFF, 6);
  const u16 flags = 0x008A, queue = 1;
  // memcpy stores the values in host byte order and needs no alignment of the byte array. On a
  // little-endian host bytes 30 and 31 become 8A 00.
  memcpy(Element + 30, &flags, 2);
  memcpy(Element + 40, &queue, 2);
}

// Adding and removing share this path so that both send the same element to the same switch
// element id; a removal built differently might not match what was added. A null node or record
// ends in the same failure status as a refused command.
ZARO_STATUS CloudFilterCommand(ADAPTER_NODE* Node, bool Add) {
  NAL_FENRA_ADAPTER_INTERFACE* record = Node != nullptr ? Record(Node) : nullptr;
  // Starting from an error makes the skipped command count as a failure when there is no adapter
  // record.
  fenra_status sc = FENRA_ERR_PARAM;
  if (record != nullptr) {
    u8 element[64];
    CloudFilter(element);
    sc = Add ? fenra_aq_add_cloud_filters(&record->Hw, record->MainVsi.seid, element, 1)
             : fenra_aq_remove_cloud_filters(&record->Hw, record->MainVsi.seid, element, 1);
  }
  if (sc == FENRA_SUCCESS) return NAL_SUCCESS;
  NalDebugPrint(kDebugCloud,
                "_ZaroFenraConfigureFiltersForTunneledPackets: Cloud filter enablement failed\n");
  return ZARO_FENRA_HW_CONFIGURATION_FAILED;
}

// The Quepart filters: pool p's derived address on VLAN 1.
void QuepartElements(const u8 Mac[6], u16 Flags, bool ToQueue,
                     fenra_aqc_macvlan_element (&Elements)[kQuepartPools]) {
  // Elements is a reference to the whole array, so sizeof covers all ten entries. With a plain
  // pointer parameter it would clear just the pointer's size.
  memset(Elements, 0, sizeof(Elements));
  for (u32 p = 0; p < kQuepartPools; ++p) {
    // Set-up and removal both derive the address from the adapter's address and the pool index, so
    // the removal names the filters that were added, provided the adapter address has not changed
    // in between.
    NalDeriveMacAddress(Mac, p, Elements[p].mac_addr);
    Elements[p].vlan_tag = kQuepartVlan;
    Elements[p].flags = Flags;
    // Pool 3 is steered to queue 3, for example. For a removal the queue number stays at the zero
    // left by memset.
    if (ToQueue) Elements[p].queue_number = static_cast<u16>(p);
  }
}

}  // namespace

// Judges one received SCTP frame in two ways. With transmit CRC insertion on, the checksum in the
// frame must equal ExpectedCrc and no error bit may be set. Otherwise the frame is not read, and
// Pass tells whether the hardware should have flagged an error.
ZARO_STATUS _ZaroFenraCheckSctpCrc(ADAPTER_NODE* Node, ZARO_FENRA_RX_DESCRIPTOR Descriptor,
                                   u32 ExpectedCrc, u8* Frame, u8 Pass) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  const u64 qword = SecondQuadword(Descriptor);
  // The 8-bit mask drops the bits above the type field and keeps the table index within 0 to 255.
  const u32 type = static_cast<u32>(qword >> kPacketTypeShift) & 0xFF;
  const bool errors = ((qword >> kErrorShift) & kChecksumErrors) != 0;
  // Both status bits must be set, so a status of 1 or 2 is refused. This comes first because the
  // error bits tell nothing about a frame that the hardware did not recognise as SCTP.
  if ((fenra_ptype_table.rows[type] & kAcceptedTypes) == 0 || (qword & kStatusBits) != kStatusBits) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "SCTP packet is not recognized.\n");
    return ZARO_FENRA_PACKET_FAILED_VALIDATION;
  }
  if (NalGetOffloadMode(Node->AdapterHandle) & kTxCrcInsertion) {
    if (Frame == nullptr) return ZARO_FENRA_PACKET_FAILED_VALIDATION;
    const u8* c = Frame + kSctpChecksumAt;
    // The bytes are joined most significant first, whatever the host order: 12 34 56 78 gives
    // 0x12345678. ExpectedCrc must be in that same form.
    const u32 checksum = u32{c[0]} << 24 | u32{c[1]} << 16 | u32{c[2]} << 8 | c[3];
    NalDebugPrint(ZARO_FENRA_DEBUG, "\nPacketChecksum in Rx'd buffer = %08X\n", checksum);
    // A matching value alone is not enough; the receiver's own check must have been free of errors
    // too.
    if (!errors && checksum == ExpectedCrc) {
      NalDebugPrint(ZARO_FENRA_DEBUG, "SCTP Tx CRC offload passed.\n");
      return NAL_SUCCESS;
    }
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "SCTP CRC offload failed.\n");
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Checksum = %08X.  Expected checksum = %08X.\n", checksum,
                  ExpectedCrc);
    return ZARO_FENRA_PACKET_FAILED_VALIDATION;
  }
  // Pass 1 is the case with a bad CRC, where a set error bit is the success. Any other value of
  // Pass takes the branch below and wants the error bits clear.
  if (Pass == 1) {
    if (errors) {
      NalDebugPrint(ZARO_FENRA_DEBUG, "TestPass1: SCTP CRC error bit set passed.\n");
      return NAL_SUCCESS;
    }
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "TestPass1: SCTP CRC error bit set failed.\n");
    return ZARO_FENRA_PACKET_FAILED_VALIDATION;
  }
  if (!errors) {
    NalDebugPrint(ZARO_FENRA_DEBUG, "TestPass 0: SCTP CRC error bit not set passed.\n");
    return NAL_SUCCESS;
  }
  NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "TestPass 0: SCTP CRC error bit not set failed.\n");
  return ZARO_FENRA_PACKET_FAILED_VALIDATION;
}

// NAL_SUCCESS means that a frame for this adapter arrived with a usable descriptor; whether its
// checksum was good is told by ChecksumGood alone. That output is left untouched on failure, so
// the caller must look at the status first.
ZARO_STATUS _ZaroFenraCheckIpv4RxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                          u32 /*NotRead*/, u8* ChecksumGood) {
  if (Node == nullptr || ChecksumGood == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u8* buffer = ZaroAllocateBuffer();
  if (buffer == nullptr) return ZARO_FENRA_PACKET_NOT_RECEIVED;
  // This status stands when the wait below reports no packet, and the function then goes straight
  // to the release of the buffer.
  ZARO_STATUS status = ZARO_FENRA_PACKET_NOT_RECEIVED;
  const u32 queue = NalGetCurrentRxQueue(handle);
  if (_ZaroWaitForReceivedPackets(Node, queue, 200) != 0) {
    // Passed by address with the buffer's capacity in it, so it has to be set before the receive
    // call.
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    u32 rx_status = 0;
    ZARO_FENRA_RX_DESCRIPTOR descriptor = {};
    status = NalReceiveDataAndDescriptorOnQueue(handle, queue, buffer, &size, &rx_status,
                                                reinterpret_cast<u8*>(descriptor.Word));
    // A frame meant for someone else counts as nothing received. One frame is taken per call and
    // there is no second try here.
    if (status == NAL_SUCCESS && !_ZaroIsPacketForThisAdapter(Node, buffer, Params, queue)) {
      status = ZARO_FENRA_PACKET_NOT_RECEIVED;
    } else if (status == NAL_SUCCESS) {
      const u64 qword = SecondQuadword(descriptor);
      // One of the two status bits is enough here, whereas the SCTP check wants both.
      if ((qword & kStatusBits) == 0) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        status = ZARO_FENRA_PACKET_FAILED_VALIDATION;
      } else {
        *ChecksumGood = ((qword >> kErrorShift) & kChecksumErrors) == 0 ? 1 : 0;
      }
    }
  }
  // All paths after the allocation meet here, which is why the branches above set status instead
  // of returning.
  ZaroFreeBuffer(buffer);
  return status;
}

ZARO_STATUS _ZaroFenraConfigureFiltersForTunneledPackets(ADAPTER_NODE* Node) {
  return CloudFilterCommand(Node, true);
}

ZARO_STATUS _ZaroFenraRemoveFiltersForTunneledPackets(ADAPTER_NODE* Node) {
  return CloudFilterCommand(Node, false);
}

// SetUp equal to 1 installs the filters and fills the four outputs; any other value takes the
// filters out again and ignores the output pointers, which may then be null.
ZARO_STATUS _ZaroFenraSetupQuepartForTest(ADAPTER_NODE* Node, u32* Pools, u32* MacAddresses,
                                          u32* QueuesPerPool, u8* QueueByPool, u8 SetUp) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering: %s\n", "_ZaroFenraSetupQuepartForTest");
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_FENRA_ADAPTER_INTERFACE* record = Record(Node);
  u8 mac[6] = {};
  if (record == nullptr || NalReadAdapterMacAddress(handle, mac) != NAL_SUCCESS) {
    NalDebugPrint(kDebugQuepart, "Unable to get MAC address\n");
    return ZARO_FENRA_HW_CONFIGURATION_FAILED;
  }
  fenra_aqc_macvlan_element elements[kQuepartPools];
  if (SetUp == 1) {
    if (Pools == nullptr || MacAddresses == nullptr || QueuesPerPool == nullptr ||
        QueueByPool == nullptr)
      return ZARO_FENRA_INVALID_PARAMETER;
    *Pools = kQuepartPools;
    *MacAddresses = kQuepartPools;
    *QueuesPerPool = 1;
    *QueueByPool = 1;
    QuepartElements(mac, kQuepartFlags, true, elements);
    // The outputs are already written at this point, so after a failure the caller must go by the
    // status and not by their contents.
    if (fenra_aq_add_macvlan(&record->Hw, record->MainVsi.seid, elements, kQuepartPools,
                             nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kDebugQuepart, "Unable to create MAC/VLAN filters\n");
      return ZARO_FENRA_HW_CONFIGURATION_FAILED;
    }
    // Selecting a queue makes it current, so queue 9 is the current receive queue after a
    // successful set-up. The tear-down goes back to queue 0.
    for (u32 q = 0; q < kQuepartPools; ++q) {
      if (NalSetCurrentRxQueue(handle, q) != NAL_SUCCESS) {
        NalDebugPrint(kDebugQuepart, "Unable to enable RX queue for Quepart\n");
        return ZARO_FENRA_HW_CONFIGURATION_FAILED;
      }
    }
    return NAL_SUCCESS;
  }
  QuepartElements(mac, kQuepartRemoveFlags, false, elements);
  // The result is kept rather than acted on at once: the receive resources are freed and both
  // queues set back to 0 even when the filters could not be removed, and the failure is reported
  // afterwards.
  const fenra_status sc =
      fenra_aq_remove_macvlan(&record->Hw, record->MainVsi.seid, elements, kQuepartPools, nullptr);
  NalFreeReceiveResources(handle);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kDebugQuepart, "Unable to remove MAC/VLAN filters\n");
    return ZARO_FENRA_HW_CONFIGURATION_FAILED;
  }
  return NAL_SUCCESS;
}

// Sends one frame to itself with the wake-up filters armed, then checks that the frame arrived and
// that the wake-up status names the expected reason. The later stages run just while status is
// still a success, and all paths after the start share the clean-up at the end.
ZARO_STATUS _ZaroFenraTestWakeUpFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_FENRA_DEBUG, "Running Fenra Wake Up Filters Test\n");
  NAL_LINK_SETTINGS local = {};
  local.Size = sizeof(local);
  if (LinkSettings == nullptr) {
    _ZaroGetDefaultLinkSettings(Node, &local);  // the family's defaults (its slot)
    local.LoopbackMode = Node->LoopbackMode;
  } else {
    // Working on a copy keeps the caller's settings intact, since the clean-up sets LoopbackMode
    // to 0 before it resets the link.
    local = *LinkSettings;
  }
  _ZaroStartAdapterForTest(Node, Params, &local, 1);
  _ZaroResetLinkForTest(Node, &local);

  ZARO_STATUS status = NAL_SUCCESS;
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  // No early return here: the adapter is already started, so a failed allocation must still reach
  // the clean-up that stops it.
  if (tx == nullptr || rx == nullptr) {
    status = ZARO_FENRA_NO_MEMORY;
  } else {
    memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
    if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) status = ZARO_FENRA_NO_LINK;
  }
  u16 length = 0;
  if (status == NAL_SUCCESS) {
    NalDelayMilliseconds(400);
    Params->PacketFormat = kWakeUpFormat;
    _ZaroClearPacketHeaders(Node);
    for (ZARO_PACKET_HEADER_TYPE type :
         {ZARO_HEADER_TCP, ZARO_HEADER_IPV4, ZARO_HEADER_PTP, ZARO_HEADER_ETHERNET})
      _ZaroAddPacketHeader(Node, type);
    length = _ZaroBuildPacket(Node, Params, nullptr, 0, tx);
    status = NalSetWakeUpFilters(handle, kWakeUpFilters);
    // The status is cleared after the filters are armed and before the frame goes out, so that a
    // reason left from earlier traffic does not pass for this frame's.
    if (status == NAL_SUCCESS) status = NalClearWakeUpStatus(handle);
    NalDelayMilliseconds(100);
  }
  if (status == NAL_SUCCESS) {
    status = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, nullptr);
    if (status != NAL_SUCCESS)
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "ZaroTestWakeUpFilters: Error, packet did not transmit.\n");
  }
  if (status == NAL_SUCCESS) {
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                          Stop, nullptr);
    if (status == ZARO_FENRA_PACKET_NOT_RECEIVED)
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "ZaroTestWakeUpFilters: Packet was not received.\n");
    else if (status == ZARO_FENRA_PACKET_FAILED_VALIDATION)
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "ZaroTestWakeUpFilters: Packet validation error.\n");
    else if (status == NAL_SUCCESS)
      NalDebugPrint(ZARO_FENRA_DEBUG, "ZaroTestWakeUpFilters: Test successfully received packet.\n");
  }
  // The wake-up status is read after the frame is known to have arrived; read earlier, it might
  // not yet show the match.
  if (status == NAL_SUCCESS) {
    u32 reasons = 0;
    status = NalGetWakeUpStatus(handle, &reasons);
    // Just bit 1 decides. Reasons of 0x6 pass because it is among them, while 0x4 fails.
    if (status == NAL_SUCCESS && (reasons & kWakeUpReason) == 0) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                    "ZaroTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n");
      status = ZARO_FENRA_WAKE_UP_FAILED;
    } else if (status == NAL_SUCCESS) {
      NalDebugPrint(ZARO_FENRA_DEBUG,
                    "ZaroTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n");
    }
  }

  local.LoopbackMode = 0;
  NalResetLink(handle, &local, nullptr);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  NalStopAdapter(handle);
  return status;
}

namespace {

// Keeps the id within 1 to 4095: 4095 stays as it is, and 4096 masks to 0 and becomes 1. Id 0
// marks a frame that has a priority but no VLAN, so it cannot serve as a test id.
u16 PortVlanId(u32 Value) {
  const u16 id = static_cast<u16>(Value & 0xFFF);
  return id == 0 ? 1 : id;
}

// The tag the received frame carries at byte 14 (network order).
u16 ReceivedTag(const u8* Frame) { return static_cast<u16>(Frame[14] << 8 | Frame[15]); }

// One frame out and its receipt: the send's or the receive's status.
ZARO_STATUS SendAndReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Tx, u16 Length,
                           u8* Rx, ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u32 flags = 1;
  ZARO_STATUS status =
      _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, Length, &flags);
  if (status != NAL_SUCCESS) return status;
  // Clearing the buffer keeps the previous frame's tag from satisfying the tag check when nothing
  // new is written.
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  return _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), Rx, &size, Stop,
                                      nullptr);
}

}  // namespace

// Walks the VLAN ids over a loopback: set the port's VLAN, send a frame, compare the tag that
// comes back, release the VLAN. At certain ids the tag is also changed to show that a foreign VLAN
// is kept out.
ZARO_STATUS _ZaroFenraTestPortVlan(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                   NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering: %s\n", "_ZaroFenraTestPortVlan");
  // These settings overwrite the caller's Params and stay there after the return. Stripping must
  // be off, because the tag is read from the received frame itself.
  Params->PacketFormat = kPortVlanFormat;
  Params->PacketsToSend = kPortVlanFrames;
  Params->VlanFilteringEnabled = 1;
  Params->VlanStrippingEnabled = 0;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  // Promiscuous mode could let frames through that the filter should drop, which would spoil the
  // negative case.
  NalSetPromiscuousMode(handle, 0);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);

  NalDebugPrint(ZARO_FENRA_DEBUG, "Running VLAN test with disabled VIDs\n");
  _NalFenraSetLoopbackMode(handle, ZARO_FENRA_LOOPBACK_SWITCH);
  _ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);

  ZARO_STATUS status = NAL_SUCCESS;
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  if (tx == nullptr || rx == nullptr) {
    ZaroFreeBuffer(tx);
    ZaroFreeBuffer(rx);
    Node->TestRunning = 0;
    return ZARO_FENRA_NO_MEMORY;
  }

  u16 id = 1;
  bool configured = false;
  for (u64 i = 0; i < Params->PacketsToSend && status == NAL_SUCCESS; ++i) {
    if (Stop != nullptr && ZaroStopRequested(Stop)) {
      status = ZARO_FENRA_TEST_CANCELLED;
      break;
    }
    Node->TestRunning = kTestStateTransmit;
    const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
    id = PortVlanId(static_cast<u32>(i + 1));
    status = _NalFenraSetupVlanFilteringEx(handle, 1, 1, id);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Error, can't configure VLAN filtering.\n");
      break;
    }
    // Set once the VLAN is really in place, so the clean-up after the loop releases a
    // configuration just when one is outstanding.
    configured = true;
    status = SendAndReceive(Node, Params, tx, length, rx, Stop);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Error in VLAN Filtering.  Packet not received.\n");
      break;
    }
    // All 16 bits are compared, so a nonzero priority above the 12-bit id fails the test as well.
    if (ReceivedTag(rx) != id) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Error in VLAN Filtering. VLAN tag is incorrect.\n");
      status = ZARO_FENRA_WRONG_VLAN_TAG;
      break;
    }
    if (id % kNegativeEvery == 0) {
      // At id 50 the tag becomes 51 while the filter set up for 50 stays, so the next frame should
      // not come back.
      if (_NalFenraChangeVlanTag(handle, PortVlanId(id + 1u)) != NAL_SUCCESS) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "Error, can't change VLAN tag for negative test case.\n");
        status = ZARO_FENRA_HW_CONFIGURATION_FAILED;
        break;
      }
      // Silence is the pass here: a result other than "not received" ends the test. The result
      // stays out of status, which must remain a success for the loop to go on.
      if (SendAndReceive(Node, Params, tx, length, rx, Stop) != ZARO_FENRA_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "Error in VLAN Filtering. Received packet that shouldn't be received.\n");
        status = ZARO_FENRA_UNEXPECTED_PACKET;
        break;
      }
    }
    status = _NalFenraSetupVlanFilteringEx(handle, 0, 1, id);
    // Cleared before the status is looked at, so a failed release is not tried a second time after
    // the loop.
    configured = false;
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Error, can't release VLAN configuration.\n");
      break;
    }
  }
  // Reached with a VLAN still set when the loop broke off between set-up and release. The id is
  // declared outside the loop so that it still names that VLAN.
  if (status != NAL_SUCCESS && configured) _NalFenraSetupVlanFilteringEx(handle, 0, 1, id);

  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  _NalFenraSetLoopbackMode(handle, 0);
  NalSetPromiscuousMode(handle, kPromiscuousAll);
  NalStopAdapter(handle);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  Node->TestRunning = 0;
  return status;
}

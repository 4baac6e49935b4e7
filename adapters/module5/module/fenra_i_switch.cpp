// The Fenra module's view of the firmware's embedded switch (the seids of
// the port's MAC, the PF, its main VSI and a VEB, and the main VSI's
// parameters) and receive-side scaling of the PF's main VSI.
#include <cstring>

#include "fenra_i_aq.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// Two jobs meet here: learning the firmware's switch layout and steering received traffic to
// several queues. The configuration query fetches one answer over the admin queue and hands it to
// the parser, which keeps a trimmed raw copy and spreads the seids over the adapter record. The
// main VSI structure filled there is shared with the RSS setup, which reads it again from the
// firmware before changing its queue map. RSS setup sizes the lookup table, has it programmed,
// enables hashing and only then widens the VSI. The installer at the end makes the RSS functions
// reachable through the operations table.
constexpr u8 kTypeMac = 1, kTypePf = 2, kTypeVeb = 17, kTypeVsi = 19;
constexpr u32 kFilterControl = 0x1C0AC0;
constexpr u32 kLargeTable = 1u << 16;
// The two halves of the hash-type enable are written as a pair; zero in both turns hashing off.
constexpr u32 kHashEnable0 = 0x245900, kHashEnable1 = 0x245980;
constexpr u32 kHashedTypes = 0x7A1E;
constexpr u32 kLookupTable = 0x240000;
constexpr u16 kQueueMapMask = 0x0FFF;   // bits 0-8 first queue, 9-11 queue-count exponent
// Exponent 3 in bits 9-11 means 2^3 = 8 queues, and the zero in bits 0-8 makes queue 0 the first:
// 0x600.
constexpr u16 kEightQueues = 3u << 9;
constexpr NAL_DEBUG_MASK kRssMask = 0x100000;

// Elements after the header that the answer buffer holds.
constexpr u32 kElementsHeld =
    (NAL_FENRA_SWITCH_BUFFER - NAL_FENRA_SWITCH_HEADER) / NAL_FENRA_SWITCH_ELEMENT;

}  // namespace

NAL_STATUS _NalFenraGetSwitchConfiguration(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  u8 buffer[NAL_FENRA_SWITCH_BUFFER] = {};
  // Cleared before the command is sent, so a failed query leaves no VEB on record, while the seids
  // keep their earlier values.
  record->VebPresent = 0;
  u16 next = 0;
  const fenra_status status =
      fenra_aq_get_switch_config(hw, buffer, sizeof(buffer), &next, nullptr);
  if (status != FENRA_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: get switch config failed %d aq_err=%x\n", __func__,
                  status, hw->aq.asq_last_status);
    return NAL_AQ_COMMAND_FAILED;
  }
  return _NalFenraParseSwitchConfiguration(record, buffer);
}

// Answer carries no length: the caller must supply a buffer of NAL_FENRA_SWITCH_BUFFER bytes,
// because that size is what bounds the element count.
NAL_STATUS _NalFenraParseSwitchConfiguration(NAL_FENRA_ADAPTER_INTERFACE* Record,
                                             const u8* Answer) {
  if (Record == nullptr || Answer == nullptr) return NAL_INVALID_PARAMETER;
  fenra_hw* hw = &Record->Hw;
  Record->VebPresent = 0;
  // The header starts with two little-endian 16-bit counts, elements in this answer and elements
  // overall; the second is only logged.
  const u16 reported_by_firmware = fenra_get_le16(Answer);
  const u16 total = fenra_get_le16(Answer + 2);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: header: %d reported %d total\n", __func__,
                reported_by_firmware, total);
  // The firmware's count is bounded by what the buffer holds: the walk and
  // the saved copy never reach past it.
  const u32 reported =
      reported_by_firmware < kElementsHeld ? reported_by_firmware : kElementsHeld;

  // The old copy goes first, so an empty answer or a failed allocation leaves a null pointer and
  // never a stale configuration.
  if (Record->SwitchConfiguration != nullptr) {
    NalFreeMemory(Record->SwitchConfiguration, __FILE__, __LINE__);
    Record->SwitchConfiguration = nullptr;
  }
  if (reported != 0) {
    const u32 bytes = NAL_FENRA_SWITCH_HEADER + NAL_FENRA_SWITCH_ELEMENT * reported;
    void* copy = NalAllocateMemory(bytes, __FILE__, __LINE__);
    // A failed allocation is not an error, since the walk below reads Answer and not the copy.
    if (copy != nullptr) {
      std::memcpy(copy, Answer, bytes);
      // The copy says what it holds.
      fenra_put_le16(static_cast<u8*>(copy), static_cast<u16>(reported));
      Record->SwitchConfiguration = copy;
    }
  }

  // One failed VSI read sets the result but does not stop the walk, so the elements after it are
  // still recorded.
  NAL_STATUS result = NAL_SUCCESS;
  for (u32 i = 0; i < reported; i++) {
    const u8* element = Answer + NAL_FENRA_SWITCH_HEADER + NAL_FENRA_SWITCH_ELEMENT * i;
    // Within an element, byte 0 is the type, bytes 2-3 the seid and bytes 4-5 the uplink seid.
    // When a type occurs twice, the later element overwrites the earlier one.
    const u16 seid = fenra_get_le16(element + 2);
    const u16 uplink = fenra_get_le16(element + 4);
    switch (element[0]) {
      case kTypeMac:
        Record->MacSeid = seid;
        break;
      case kTypePf:
        Record->PfSeid = seid;
        // The PF element's uplink serves as the main VSI's seid until a VSI element supplies its
        // own.
        Record->MainVsiSeid = uplink;
        NalDebugPrint(NAL_DEBUG_MESSAGE, "\tpf_seid=%d main_vsi_seid=%d\n", seid, uplink);
        break;
      case kTypeVeb:
        Record->VebSeid = seid;
        // This copies the PF seid recorded so far, so the value depends on the order of the
        // elements.
        Record->VebPfSeid = static_cast<u16>(Record->PfSeid);
        Record->VebPresent = 1;
        break;
      case kTypeVsi: {
        Record->MainVsiSeid = seid;
        // The seid must be in the structure before the query, which is told which VSI to read only
        // through it.
        Record->MainVsi.seid = seid;
        const fenra_status read = fenra_aq_get_vsi_params(hw, &Record->MainVsi, nullptr);
        if (read != FENRA_SUCCESS) {
          NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: get switch config failed %d aq_err=%x\n",
                        "_NalFenraGetSwitchConfiguration", read, hw->aq.asq_last_status);
          result = NAL_AQ_COMMAND_FAILED;
        }
        // Set after the query, so the uplink from the switch element stands whatever the query
        // wrote, even when it failed.
        Record->MainVsi.uplink_seid = uplink;
        break;
      }
      default:
        break;
    }
  }
  return result;
}

// Either output may be null if the caller does not want it, and neither is written when an error
// is returned.
NAL_STATUS _NalFenraGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (record->Hw.func_caps.rss == 0) {
    NalDebugPrint(kRssMask, "RSS is not supported by this device.\n");
    return NAL_NOT_IMPLEMENTED;
  }
  if (QueueCount != nullptr) *QueueCount = NAL_FENRA_RSS_QUEUES;
  if (TableSize != nullptr) *TableSize = record->Hw.func_caps.rss_table_size;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetupRss(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  NalDebugPrint(0x10200, "Entering %s.\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  if (hw->func_caps.rss == 0) {
    NalDebugPrint(kRssMask, "RSS is not supported by this device.\n");
    return NAL_NOT_IMPLEMENTED;
  }
  // Disabling clears only the hash enables; the lookup table, its size bit and the VSI's queue map
  // stay as they were.
  if (Enable == 0) {
    fenra_write_rx_ctl(hw, kHashEnable0, 0);
    fenra_write_rx_ctl(hw, kHashEnable1, 0);
    return NAL_SUCCESS;
  }

  u32 control = 0;
  (void)NalReadMacRegister32(Handle, kFilterControl, &control);
  // Only the table-size bit changes; the register's other bits are written back as read.
  control = hw->func_caps.rss_table_size == NAL_FENRA_RSS_TABLE_MAX ? control | kLargeTable
                                                                     : control & ~kLargeTable;
  (void)NalWriteMacRegister32(Handle, kFilterControl, control);

  if (adapter->MacType == NAL_FENRAB) {
    // A failure here returns before hashing is enabled.
    const NAL_STATUS programmed = _NalFenraProgramRssByAq(Handle);
    if (programmed != NAL_SUCCESS) return programmed;
  } else {
    (void)_NalFenraProgramRssByRegisters(Handle);
  }
  fenra_write_rx_ctl(hw, kHashEnable0, 0x80000000u);
  fenra_write_rx_ctl(hw, kHashEnable1, kHashedTypes);
  (void)NalDisableRxQueue(Handle, 0);
  (void)NalFreeReceiveResourcesPerQueue(Handle, 0);

  // The current parameters are read first, so the update starts from what the firmware holds and
  // not from an old copy.
  fenra_status status = fenra_aq_get_vsi_params(hw, &record->MainVsi, nullptr);
  if (status == FENRA_SUCCESS) {
    // Assigned, not ORed in, so the queue map is the only section marked for the update.
    record->MainVsi.info.valid_sections = FENRA_AQ_VSI_PROP_QUEUE_MAP_VALID;
    // Bits 12-15 survive and the rest is replaced: 0xF205 becomes 0xF000 | 0x600 = 0xF600.
    record->MainVsi.info.queue_mapping =
        static_cast<u16>((record->MainVsi.info.queue_mapping & ~kQueueMapMask) | kEightQueues);
    status = fenra_aq_update_vsi_params(hw, &record->MainVsi, nullptr);
  }
  if (status != FENRA_SUCCESS) {
    NalDebugPrint(0x800800, "Error - failed to setup VSI loopback (SC %d)\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// Each 32-bit register holds four one-byte entries, and the registers lie 128 bytes apart. Index 6
// reads the register at 0x240000 + 128 * 1 and takes byte 2, a shift by 16. An index past the
// table wraps round.
u32 _NalFenraGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  const u32 entry = Index % NAL_FENRA_RSS_TABLE_MAX;
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, kLookupTable + 128 * ((entry & 0x1FC) / 4), &value);
  return (value >> (8 * (entry & 3))) & 0xFF;
}

// The RSS rows of the operations table (always).
NAL_FENRA_INSTALLER(_NalFenraInstallSwitchOperations) {
  (void)Adapter;
  (void)State;
  Ops.GetRssRedirectionTableEntry = _NalFenraGetRssRedirectionTableEntry;
  Ops.GetRssHwSpecs = _NalFenraGetRssHwSpecs;
  Ops.SetupRss = _NalFenraSetupRss;
}

// Harro shared resources (the NVM, the change lock and the global
// configuration lock that the adapter's functions take turns holding), the
// switch-resource allocate and free commands, and the device and function
// capability lists.
#include <algorithm>
#include <cstring>

#include "harro_common.h"
#include "nalos.h"

namespace {

// Each pair of opcodes asks for something and gives it back: a shared resource in the first line,
// switch resource ids in the next.
constexpr u16 kOpRequestRes = 0x0008, kOpReleaseRes = 0x0009;
constexpr u16 kOpAllocRes = 0x0208, kOpFreeRes = 0x0209;
// These two firmware return codes steer the code below. Code 9 makes harro_read_caps try again
// with a larger buffer, and code 12 tells harro_aq_req_res that the answer carries the holder's
// remaining time.
constexpr u8 kRcNoMemory = 9, kRcBusy = 12;
constexpr u32 kResPollMs = 10;
// Flag bits that harro_alloc_switch_res joins to the resource type in the first word of its
// buffer. harro_free_switch_res sends the type without them.
constexpr u16 kResShared = 0x2000, kResScanBottom = 0x1000;

// The firmware's last return code on the path the commands take.
u8 LastReturnCode(const struct harro_hw* hw) {
  // The two command paths record their last status in different places, so reading the wrong one
  // would miss a busy or no-memory answer. The status is cut to 8 bits, which is enough for the
  // codes compared here.
  if (hw->tools_aq_mode != 0 && hw->revision_id != 0) return static_cast<u8>(hw->csr_last_status);
  return static_cast<u8>(hw->adminq.sq_last_status);
}

// Firmware buffers are little-endian. Building the value byte by byte works on any host byte order
// and at any alignment: the bytes 0x34, 0x12 give 0x1234.
u16 Le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}
void PutLe16(u8* b, u16 v) {
  b[0] = static_cast<u8>(v);
  b[1] = static_cast<u8>(v >> 8);
}
u32 Le32(const u8* b) {
  // Each byte is widened before its shift. Without the cast, a top byte of 0x80 or more would be
  // shifted into the sign bit of an int.
  return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
         static_cast<u32>(b[3]) << 24;
}

}  // namespace

// ---- Shared resources ----

harro_status harro_aq_req_res(struct harro_hw* hw, u16 res,
                              enum harro_aq_res_access_type access, u8 sdp_number,
                              u32* timeout, struct harro_sq_cd* cd) {
  // Sends one request and never waits for the holder; harro_acquire_res does the polling. *timeout
  // works both ways: on entry it is the hold time asked for, on return the time the firmware
  // reported, or 0 if it reported none. The caller must pass a valid pointer.
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpRequestRes);
  harro_desc_put16(&desc, 16, res);
  harro_desc_put16(&desc, 18, access);
  // The time asked for has to go into the descriptor before *timeout is cleared just below. The
  // firmware's answer comes back in the same field at offset 20.
  harro_desc_put32(&desc, 20, *timeout);
  harro_desc_put32(&desc, 24, sdp_number);
  *timeout = 0;
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);

  // This lock has its own status field in the answer, which decides the result in place of the
  // send status. When no completion came, *timeout stays 0, so harro_acquire_res gives up without
  // retrying.
  if (res == HARRO_GLOBAL_CFG_LOCK_RES_ID) {
    // The lock's status field is the firmware's answer only when a
    // completion came back; a send that got none is no grant.
    if (status != HARRO_SUCCESS && status != HARRO_ERR_AQ_ERROR) return status;
    // 0 is a grant. 1 means the lock is held elsewhere, and the time at offset 20 tells the caller
    // how long polling makes sense. 2 means there is no work left to do, which is neither a grant
    // nor an error. Any other value is an error with no time, which ends the acquire at once.
    switch (harro_desc_get16(&desc, 28)) {
      case 0:
        *timeout = harro_desc_get32(&desc, 20);
        return HARRO_SUCCESS;
      case 1:
        *timeout = harro_desc_get32(&desc, 20);
        return HARRO_ERR_AQ_ERROR;
      case 2:
        return HARRO_ERR_AQ_NO_WORK;
      default:
        *timeout = 0;
        return HARRO_ERR_AQ_ERROR;
    }
  }
  if (res == HARRO_NVM_RES_ID && status != HARRO_SUCCESS) {
    // The holder's time comes from a completion only: without one the field
    // still holds the time asked for, and the acquire would wait it out.
    if (status == HARRO_ERR_AQ_ERROR) *timeout = harro_desc_get32(&desc, 20);
    // Every failed NVM request is reported with this one code, whatever the send returned, so
    // callers can't tell a busy NVM from a failed send by the status alone. A time of 0 marks the
    // case with no completion.
    return HARRO_ERR_AQ_ERROR;
  }
  // For the remaining resources the time is taken only from a grant or a busy answer. After any
  // other failure it stays 0, which stops the retry loop in harro_acquire_res.
  if (status == HARRO_SUCCESS || LastReturnCode(hw) == kRcBusy) {
    *timeout = harro_desc_get32(&desc, 20);
  }
  return status;
}

// The resource and sdp_number go to the same descriptor offsets, 16 and 24, as in the request, so
// a release must name the same pair that was acquired.
harro_status harro_aq_release_res(struct harro_hw* hw, u16 res, u8 sdp_number,
                                  struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpReleaseRes);
  harro_desc_put16(&desc, 16, res);
  harro_desc_put32(&desc, 24, sdp_number);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

// Blocks until the resource is granted, there is no work, or the holder's time has run out.
// HARRO_ERR_AQ_NO_WORK is passed on to the caller and must be told apart from success, because the
// resource was not granted.
harro_status harro_acquire_res(struct harro_hw* hw, u16 res,
                               enum harro_aq_res_access_type access, u32 timeout_ms) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u32 time_left = timeout_ms;
  harro_status status = harro_aq_req_res(hw, res, access, 0, &time_left, nullptr);
  // No work is a final answer, so it skips the retries just as a grant does.
  if (status != HARRO_ERR_AQ_NO_WORK && status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_RES, "resource %d acquire type %d failed.\n", res, access);
    // Retry while the holder's time runs down.
    u32 remaining = time_left;
    // The wait is bounded by the time in the first answer; later answers count only as zero or not
    // zero, and a zero ends the loop. With 25 ms reported, remaining goes 15, 5, 0, so three more
    // requests are sent, the last one after 30 ms.
    while (status != HARRO_SUCCESS && remaining != 0 && time_left != 0) {
      harro_msec_delay(kResPollMs);
      // remaining is unsigned, so a plain subtraction from 5 would wrap to a huge value and the
      // loop would go on polling.
      remaining = remaining > kResPollMs ? remaining - kResPollMs : 0;
      // The previous request overwrote time_left with the holder's time, so the hold time asked
      // for is loaded again before each request.
      time_left = timeout_ms;
      status = harro_aq_req_res(hw, res, access, 0, &time_left, nullptr);
      if (status == HARRO_SUCCESS || status == HARRO_ERR_AQ_NO_WORK) break;
    }
    // This is also reached when the first answer gave no time and the loop never ran, so the
    // message does not prove that any waiting took place.
    if (status != HARRO_SUCCESS && status != HARRO_ERR_AQ_NO_WORK) {
      harro_debug(hw, HARRO_DBG_RES, "resource acquire timed out.\n");
    }
  }
  if (status == HARRO_ERR_AQ_NO_WORK) {
    // The status is returned unchanged in both cases; only the log text differs. Having no work is
    // a normal outcome for a writer and an unexpected one for a reader.
    if (access == HARRO_RES_WRITE) {
      harro_debug(hw, HARRO_DBG_RES, "resource indicates no work to do.\n");
    } else {
      harro_debug(hw, HARRO_DBG_RES, "Warning: HARRO_ERR_AQ_NO_WORK not expected\n");
    }
  }
  return status;
}

// Only a command timeout is retried, up to sq_cmd_timeout times with 1 ms between tries. Any other
// failure ends the release at once. Nothing is returned, so a caller can't learn that the release
// failed.
void harro_release_res(struct harro_hw* hw, u16 res) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_aq_release_res(hw, res, 0, nullptr);
  const u32 retries = hw->adminq.sq_cmd_timeout;
  for (u32 total = 0; status == HARRO_ERR_AQ_TIMEOUT && total < retries; total++) {
    harro_msec_delay(1);
    status = harro_aq_release_res(hw, res, 0, nullptr);
  }
}

harro_status harro_aq_alloc_free_res(struct harro_hw* hw, u16 num_entries, void* buf,
                                     u16 buf_size, u16 opcode, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // The buffer must have room for at least one 16-bit value per entry. The headers that the
  // callers put in front of the ids are not part of this check.
  if (buf == nullptr || buf_size < 2u * num_entries) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, opcode);
  // The buffer carries a request to the firmware, which this flag marks. The capability lists
  // below only receive data and are sent without it.
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put16(&desc, 16, num_entries);
  return harro_send_command(hw, &desc, buf, buf_size, cd);
}

// Asks for count ids in one buffer: a type word, a count word, then one 16-bit word per id. ids
// must have room for count entries and is written only on success. It may be null only when count
// is 0.
harro_status harro_alloc_switch_res(struct harro_hw* hw, u16 type, u16 count, bool btm,
                                    u16* ids) {
  if (ids == nullptr && count != 0) return HARRO_ERR_INVALID_PARAMETER;
  const u32 size = 4u + 2u * count;
  // The descriptor calls take a 16-bit size. A count of 32765 gives 65534 bytes and passes; 32766
  // gives 65536, which the cast below would turn into 0.
  if (size > 0xFFFF) return HARRO_ERR_INVALID_SIZE;
  u8* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  const u16 word = static_cast<u16>(type | kResShared | (btm ? kResScanBottom : 0));
  PutLe16(buf, word);
  PutLe16(buf + 2, count);
  // The entry count is 1 here, since the whole request is one type-and-count group however many
  // ids it asks for. harro_free_switch_res passes the number of ids instead.
  const harro_status status =
      harro_aq_alloc_free_res(hw, 1, buf, static_cast<u16>(size), kOpAllocRes, nullptr);
  if (status == HARRO_SUCCESS) {
    for (u16 i = 0; i < count; i++) ids[i] = Le16(buf + 4 + 2 * i);
  }
  harro_free(hw, buf);
  return status;
}

// Uses the buffer layout of harro_alloc_switch_res, but fills in the ids before sending. type is
// written as given, so pass the bare type, as for the allocation.
harro_status harro_free_switch_res(struct harro_hw* hw, u16 type, u16 count, const u16* ids) {
  if (ids == nullptr && count != 0) return HARRO_ERR_INVALID_PARAMETER;
  const u32 size = 4u + 2u * count;
  if (size > 0xFFFF) return HARRO_ERR_INVALID_SIZE;
  u8* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  PutLe16(buf, type);
  PutLe16(buf + 2, count);
  for (u16 i = 0; i < count; i++) PutLe16(buf + 4 + 2 * i, ids[i]);
  const harro_status status =
      harro_aq_alloc_free_res(hw, count, buf, static_cast<u16>(size), kOpFreeRes, nullptr);
  if (status != HARRO_SUCCESS) harro_debug(hw, HARRO_DBG_SW, "CQ CMD Buffer:\n");
  harro_free(hw, buf);
  return status;
}

// ---- Capabilities ----

harro_status harro_aq_get_caps_list(struct harro_hw* hw, void* buf, u16 buf_size, u32* count,
                                    u16 opcode, struct harro_sq_cd* cd) {
  // The opcode also selects which record harro_store_caps fills, so anything but the two list
  // commands is refused before a command is sent.
  if (opcode != HARRO_AQC_OPC_LIST_FUNC_CAPS && opcode != HARRO_AQC_OPC_LIST_DEV_CAPS) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, opcode);
  // On success the list is parsed into the hw records right here, so callers can free the buffer
  // at once. *count then holds the number of elements parsed. If the buffer was too small, it
  // holds the number the firmware wants to return; after other failures it is left alone.
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  const u32 returned = harro_desc_get32(&desc, 20);
  if (status == HARRO_SUCCESS) {
    // Never parse more elements than the buffer holds.
    const u32 fits = buf_size / HARRO_CAP_ELEMENT_SIZE;
    *count = std::min(returned, fits);
    harro_store_caps(hw, buf, *count, opcode);
  } else if (LastReturnCode(hw) == kRcNoMemory) {
    *count = returned;
  }
  return status;
}

// Starts with room for 40 elements (1280 bytes). If the firmware answers that this is too little,
// count now holds its own figure and a second, final attempt uses it: 100 elements would need 3200
// bytes.
harro_status harro_read_caps(struct harro_hw* hw, u16 opcode) {
  u32 count = HARRO_CAPS_FIRST_COUNT;
  harro_status status = HARRO_ERR_AQ_ERROR;
  for (int attempt = 0; attempt < 2; attempt++) {
    const u32 size = count * HARRO_CAP_ELEMENT_SIZE;
    // This can fire only on the second attempt, and the status of the first is then returned. The
    // largest count that fits is 2047 (65504 bytes).
    if (count == 0 || size > 0xFFFF) break;  // a needed count no buffer can hold
    void* buf = harro_malloc(hw, size);
    if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
    status = harro_aq_get_caps_list(hw, buf, static_cast<u16>(size), &count, opcode, nullptr);
    harro_free(hw, buf);
    if (status == HARRO_SUCCESS || LastReturnCode(hw) != kRcNoMemory) break;
  }
  return status;
}

harro_status harro_discover_caps(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // The device list has to come first. Storing the function list uses the device record's
  // valid_functions to share out the VSIs and its num_funcs to set maxtc.
  const harro_status status = harro_read_caps(hw, HARRO_AQC_OPC_LIST_DEV_CAPS);
  if (status != HARRO_SUCCESS) return status;
  return harro_read_caps(hw, HARRO_AQC_OPC_LIST_FUNC_CAPS);
}

// Parses count elements of 32 bytes each, and the caller guarantees that the buffer holds that
// many. The opcode picks the device or function record; a few ids write to hw itself or mean
// different things in the two lists. Fields whose id is not in the list keep their old values.
void harro_store_caps(struct harro_hw* hw, const void* elements, u32 count, u16 opcode) {
  harro_hw_common_caps* caps = nullptr;
  const char* label = nullptr;
  const bool dev = opcode == HARRO_AQC_OPC_LIST_DEV_CAPS;
  if (dev) {
    caps = &hw->dev_caps.common_cap;
    label = "dev cap";
  } else if (opcode == HARRO_AQC_OPC_LIST_FUNC_CAPS) {
    caps = &hw->func_caps.common_cap;
    label = "func cap";
  } else {
    harro_debug(hw, HARRO_DBG_INIT, "wrong opcode\n");
    return;
  }
  constexpr u32 M = HARRO_DBG_INIT;
  const u8* base = static_cast<const u8*>(elements);
  for (u32 i = 0; i < count; i++) {
    const u8* e = base + i * HARRO_CAP_ELEMENT_SIZE;
    // An element has its id in bytes 0-1 and three 32-bit values at offsets 4, 8 and 12. What the
    // values mean depends on the id; the other bytes are not read.
    const u16 id = Le16(e);
    const u32 number = Le32(e + 4);
    const u32 logical = Le32(e + 8);
    const u32 phys = Le32(e + 12);
    switch (id) {
      case 0x0001:
        caps->switching_mode = number;
        harro_debug(hw, M, "%s: switching_mode = %d\n", label, caps->switching_mode);
        break;
      case 0x0002:
        caps->mgmt_mode = number;
        caps->mgmt_protocols_mctp = logical;
        harro_debug(hw, M, "%s: mgmt_mode = %d\n", label, caps->mgmt_mode);
        harro_debug(hw, M, "%s: mgmt_protocols_mctp = %d\n", label, caps->mgmt_protocols_mctp);
        break;
      case 0x0004:
        caps->os2bmc = number;
        harro_debug(hw, M, "%s: os2bmc = %d\n", label, caps->os2bmc);
        break;
      case 0x0005:
        caps->valid_functions = number;
        harro_debug(hw, M, "%s: valid_functions (bitmap) = %d\n", label, caps->valid_functions);
        // One bit is set per function, so 0x0F gives 4. The function list doesn't touch this
        // count.
        if (dev) hw->dev_caps.num_funcs = harro_hweight32(number);
        break;
      case 0x0008:
        caps->num_wol_proxy_fltr = number;
        caps->wol_proxy_vsi_seid = logical;
        caps->apm_wol_support = phys & 0x1;
        caps->acpi_prog_mthd = (phys >> 1) & 0x1;
        caps->proxy_support = (phys >> 2) & 0x1;
        harro_debug(hw, M, "%s: num_wol_proxy_fltr = %d\n", label, caps->num_wol_proxy_fltr);
        harro_debug(hw, M, "%s: wol_proxy_vsi_seid = %d\n", label, caps->wol_proxy_vsi_seid);
        break;
      case 0x0015:
        caps->evb_802_1_qbg = number == 1;
        harro_debug(hw, M, "%s: evb_802_1_qbg = %d\n", label, caps->evb_802_1_qbg);
        break;
      case 0x0016:
        caps->evb_802_1_qbh = number == 1;
        harro_debug(hw, M, "%s: evb_802_1_qbh = %d\n", label, caps->evb_802_1_qbh);
        break;
      case 0x0017:
        if (dev) {
          hw->dev_caps.num_vsi_allocd_to_host = number;
          harro_debug(hw, M, "%s: num_vsi_allocd_to_host = %d\n", label,
                      hw->dev_caps.num_vsi_allocd_to_host);
        } else {
          // The guaranteed share is worked out here, and the firmware's own number is only logged.
          // 768 VSIs are split evenly over the functions in the low 8 bits of the device bitmap:
          // 0x0F gives 768 / 4 = 192. An empty bitmap gives 0 instead of a division by zero.
          const u8 funcs = harro_hweight8(hw->dev_caps.common_cap.valid_functions & 0xFF);
          hw->func_caps.guar_num_vsi = funcs != 0 ? 768u / funcs : 0;
          harro_debug(hw, M, "%s: guar_num_vsi (fw) = %d\n", label, number);
          harro_debug(hw, M, "%s: guar_num_vsi = %d\n", label, hw->func_caps.guar_num_vsi);
        }
        break;
      case 0x0018:
        caps->dcb = number == 1;
        caps->active_tc_bitmap = logical;
        // This may still be replaced after the loop, when the device has more than four functions.
        caps->maxtc = phys;
        harro_debug(hw, M, "%s: dcb = %d\n", label, caps->dcb);
        harro_debug(hw, M, "%s: active_tc_bitmap = %d\n", label, caps->active_tc_bitmap);
        harro_debug(hw, M, "%s: maxtc = %d\n", label, caps->maxtc);
        break;
      case 0x0022:
        caps->iscsi = number == 1;
        harro_debug(hw, M, "%s: iscsi = %d\n", label, caps->iscsi);
        break;
      case 0x0040:
        caps->rss_table_size = number;
        caps->rss_table_entry_width = logical;
        harro_debug(hw, M, "%s: rss_table_size = %d\n", label, caps->rss_table_size);
        harro_debug(hw, M, "%s: rss_table_entry_width = %d\n", label,
                    caps->rss_table_entry_width);
        break;
      case 0x0041:
        caps->num_rxq = number;
        caps->rxq_first_id = phys;
        harro_debug(hw, M, "%s: num_rxq = %d\n", label, caps->num_rxq);
        harro_debug(hw, M, "%s: rxq_first_id = %d\n", label, caps->rxq_first_id);
        break;
      case 0x0042:
        caps->num_txq = number;
        caps->txq_first_id = phys;
        harro_debug(hw, M, "%s: num_txq = %d\n", label, caps->num_txq);
        harro_debug(hw, M, "%s: txq_first_id = %d\n", label, caps->txq_first_id);
        break;
      case 0x0043:
        caps->num_msix_vectors = number;
        caps->msix_vector_first_id = phys;
        harro_debug(hw, M, "%s: num_msix_vectors = %d\n", label, caps->num_msix_vectors);
        harro_debug(hw, M, "%s: msix_vector_first_id = %d\n", label, caps->msix_vector_first_id);
        break;
      case 0x0046:
        // The same id has a different bit layout in each list. In the device list, 0x010000A1
        // gives ts_field_a 1, ts_field_b 2, ts_bit7 1 and ts_bit24 1. ieee_1588 comes from bit 24
        // here, but from bit 0 in the function list.
        if (dev) {
          harro_hw_dev_caps& d = hw->dev_caps;
          d.ts_field_a = number & 0x7;
          d.ts_field_b = (number >> 4) & 0x7;
          d.ts_bit3 = (number >> 3) & 1;
          d.ts_bit7 = (number >> 7) & 1;
          d.ts_bit24 = (number >> 24) & 1;
          d.ts_bit25 = (number >> 25) & 1;
          d.ts_bit26 = (number >> 26) & 1;
          d.ts_logical = logical;
          d.ts_physical = phys;
          caps->ieee_1588 = (number >> 24) & 1;
        } else {
          harro_hw_func_caps& f = hw->func_caps;
          f.ts_bit0 = number & 1;
          f.ts_bit1 = (number >> 1) & 1;
          f.ts_bit2 = (number >> 2) & 1;
          f.ts_bit4 = (number >> 4) & 1;
          f.ts_bits16_18 = (number >> 16) & 0x7;
          f.ts_bit20 = (number >> 20) & 1;
          f.ts_bit24 = (number >> 24) & 1;
          caps->ieee_1588 = number & 1;
        }
        harro_debug(hw, M, "%s: ieee_1588 = %d\n", label, caps->ieee_1588);
        break;
      case 0x0047:
        caps->max_mtu = number;
        harro_debug(hw, M, "%s: max_mtu = %d\n", label, caps->max_mtu);
        break;
      // Known but not stored; the empty case keeps it from being logged as unknown.
      case 0x0048:
        break;
      case 0x0049:
        // The presence of the element is the whole message, so its values are not looked at. The
        // same holds for the two cases that follow.
        caps->nvm_update_pending_nvm = 1;
        harro_debug(hw, M, "%s: update_pending: %s\n", label, "nvm ");
        break;
      case 0x004B:
        caps->nvm_update_pending_orom = 1;
        harro_debug(hw, M, "%s: update_pending: %s\n", label, "orom ");
        break;
      case 0x004D:
        caps->nvm_update_pending_netlist = 1;
        harro_debug(hw, M, "%s: update_pending: %s\n", label, "netlist ");
        break;
      case 0x0061:
        // phys comes from the firmware and is used as an index, so pins beyond the array are
        // dropped. The bound is a size in bytes and equals the number of pins only while the
        // elements are one byte wide. The pin count matches the marked pins only if the record
        // starts zeroed and no pin is listed twice.
        if (phys < sizeof(caps->led)) {
          caps->led[phys] = 1;
          caps->led_pin_num++;
        }
        break;
      case 0x0062:
        if (phys < sizeof(caps->sdp)) {
          caps->sdp[phys] = 1;
          caps->sdp_pin_num++;
        }
        break;
      case 0x0064:
        // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        caps->wr_csr_prot = number | static_cast<u64>(logical) << 32;
        harro_debug(hw, M, "%s: wr_csr_prot = 0x%llX\n", label,
                    static_cast<unsigned long long>(caps->wr_csr_prot));
        break;
      case 0x0070:
        caps->inline_ipsec = number == 1;
        harro_debug(hw, M, "%s: inline_ipsec = %d\n", label, caps->inline_ipsec);
        break;
      case 0x0072:
        // These fields belong to hw, not to either capability record, so whichever list is stored
        // last decides them.
        hw->num_lports = static_cast<u8>(number);
        hw->ena_lports = logical;
        hw->port_mask = 0;
        // Folds ports 0-19 into four bits by port number modulo 4: enabled ports 0 and 5 set bits
        // 0 and 1, so the mask is 0x3. The loop stops before bit 20, HARRO_ENA_LPORT_ALWAYS, which
        // would otherwise set bit 0 every time.
        for (u32 n = 0; n < 20; n++) {
          if ((logical >> n) & 1) hw->port_mask |= static_cast<u8>(1u << (n & 3));
        }
        harro_debug(hw, M, "%s: num_lports = %d\n", label, hw->num_lports);
        harro_debug(hw, M, "%s: ena_lports (bitmap) = 0x%x\n", label, hw->ena_lports);
        break;
      case 0x0080:
        // These flags are only ever set here; a clear bit leaves the earlier value in place.
        if (number & 0x1) caps->sec_rev_disabled = 1;
        if (number & 0x2) caps->update_disabled = 1;
        if (number & 0x8) caps->nvm_unified_update = 1;
        break;
      case 0x00F2:
        caps->mgmt_cem = number == 1;
        caps->fw_lockdown_support = logical & 0x1;
        caps->fw_lockdown_status = (logical >> 1) & 0x1;
        harro_debug(hw, M, "%s: mgmt_cem = %d\n", label, caps->mgmt_cem);
        harro_debug(hw, M, "%s: fw_lockdown_support = %d\n", label, caps->fw_lockdown_support);
        harro_debug(hw, M, "%s: fw_lockdown_status = %d\n", label, caps->fw_lockdown_status);
        break;
      default:
        // An unknown id is logged with its position and skipped, so a list with newer elements
        // still loads.
        harro_debug(hw, M, "%s: unknown capability[%d]: 0x%x\n", label, static_cast<int>(i), id);
        break;
    }
  }
  harro_debug(hw, M, "%s: led_pin_num = %d\n", label, caps->led_pin_num);
  for (u32 i = 0; i < sizeof(caps->led); i++) {
    if (caps->led[i] != 0) harro_debug(hw, M, "%s: led[%d] = %d\n", label, i, caps->led[i]);
  }
  harro_debug(hw, M, "%s: sdp_pin_num = %d\n", label, caps->sdp_pin_num);
  for (u32 i = 0; i < sizeof(caps->sdp); i++) {
    if (caps->sdp[i] != 0) harro_debug(hw, M, "%s: sdp[%d] = %d\n", label, i, caps->sdp[i]);
  }
  // Done after the loop because the elements may come in any order. The count is read from the
  // device record for both lists, and 4 replaces whatever maxtc the list gave. A bitmap of 0xFF,
  // for example, means 8 functions and so a maxtc of 4.
  if (hw->dev_caps.num_funcs > 4) {
    caps->maxtc = 4;
    harro_debug(hw, M, "%s: maxtc = %d (based on #ports)\n", label, caps->maxtc);
  }
}

// Prints what harro_store_caps has stored and sends no command, so it is meaningful only after
// harro_discover_caps has succeeded. The first pass shows the device record, the second the
// function record.
void harro_print_caps(struct harro_hw* hw) {
  for (int pass = 0; pass < 2; pass++) {
    const harro_hw_common_caps& c = pass == 0 ? hw->dev_caps.common_cap : hw->func_caps.common_cap;
    const char* p = pass == 0 ? "dev cap" : "func cap";
    harro_print_info(hw, "%s: switching_mode = %d\n", p, c.switching_mode);
    harro_print_info(hw, "%s: mgmt_mode = %d\n", p, c.mgmt_mode);
    harro_print_info(hw, "%s: mgmt_protocols_mctp = %d\n", p, c.mgmt_protocols_mctp);
    harro_print_info(hw, "%s: os2bmc = %d\n", p, c.os2bmc);
    harro_print_info(hw, "%s: valid_functions (bitmap) = %d\n", p, c.valid_functions);
    harro_print_info(hw, "%s: evb_802_1_qbg = %d\n", p, c.evb_802_1_qbg);
    harro_print_info(hw, "%s: evb_802_1_qbh = %d\n", p, c.evb_802_1_qbh);
    harro_print_info(hw, "%s: dcb = %d\n", p, c.dcb);
    harro_print_info(hw, "%s: active_tc_bitmap = %d\n", p, c.active_tc_bitmap);
    harro_print_info(hw, "%s: maxtc = %d\n", p, c.maxtc);
    harro_print_info(hw, "%s: iscsi = %d\n", p, c.iscsi);
    harro_print_info(hw, "%s: rss_table_size = %d\n", p, c.rss_table_size);
    harro_print_info(hw, "%s: rss_table_entry_width = %d\n", p, c.rss_table_entry_width);
    harro_print_info(hw, "%s: num_rxq = %d\n", p, c.num_rxq);
    harro_print_info(hw, "%s: rxq_first_id = %d\n", p, c.rxq_first_id);
    harro_print_info(hw, "%s: num_txq = %d\n", p, c.num_txq);
    harro_print_info(hw, "%s: txq_first_id = %d\n", p, c.txq_first_id);
    harro_print_info(hw, "%s: num_msix_vectors = %d\n", p, c.num_msix_vectors);
    harro_print_info(hw, "%s: msix_vector_first_id = %d\n", p, c.msix_vector_first_id);
    harro_print_info(hw, "%s: ieee_1588 = %d\n", p, c.ieee_1588);
    harro_print_info(hw, "%s: mgmt_cem = %d\n", p, c.mgmt_cem);
    harro_print_info(hw, "%s: wr_csr_prot = 0x%llX\n", p,
                     static_cast<unsigned long long>(c.wr_csr_prot));
    harro_print_info(hw, "%s: num_wol_proxy_fltr = %d\n", p, c.num_wol_proxy_fltr);
    harro_print_info(hw, "%s: wol_proxy_vsi_seid = %d\n", p, c.wol_proxy_vsi_seid);
    harro_print_info(hw, "%s: max_mtu = %d\n", p, c.max_mtu);
    harro_print_info(hw, "%s: inline_ipsec = %d\n", p, c.inline_ipsec);
    // The port values are read from hw, so both passes print the same ones.
    harro_print_info(hw, "%s: num_lports = %d\n", p, hw->num_lports);
    harro_print_info(hw, "%s: ena_lports (bitmap) = 0x%x\n", p, hw->ena_lports);
    harro_print_info(hw, "%s: led_pin_num = %d\n", p, c.led_pin_num);
    for (u32 i = 0; i < sizeof(c.led); i++) {
      if (c.led[i] != 0) harro_print_info(hw, "%s: led[%d] = %d\n", p, i, c.led[i]);
    }
    harro_print_info(hw, "%s: sdp_pin_num = %d\n", p, c.sdp_pin_num);
    for (u32 i = 0; i < sizeof(c.sdp); i++) {
      if (c.sdp[i] != 0) harro_print_info(hw, "%s: sdp[%d] = %d\n", p, i, c.sdp[i]);
    }
    // The VSI figure is the one line that differs in kind: a total for the host in the device
    // record, a guaranteed share in the function record.
    if (pass == 0) {
      harro_print_info(hw, "%s: num_vsi_allocd_to_host = %d\n", p,
                       hw->dev_caps.num_vsi_allocd_to_host);
    } else {
      harro_print_info(hw, "%s: guar_num_vsi = %d\n", p, hw->func_caps.guar_num_vsi);
    }
  }
}

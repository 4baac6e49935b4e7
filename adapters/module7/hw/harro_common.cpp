// Harro device identification and hardware initialisation: the MAC type
// from the PCI identity, the reset requests and waits, the firmware's
// version, driver-version, PF-context and PXE commands, the register
// defaults, the port records and the initialisation sequence with its
// clean-up chain.
#include <algorithm>
#include <cstring>

#include "harro_common.h"
#include "harro_flex_pipe.h"
#include "harro_nvm.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr u32 kPfIdRegister = 0x9E880;
constexpr u32 kResetTrigger = 0xB8190;
constexpr u32 kResetFlush = 0xB612C;
constexpr u32 kResetControl = 0xB8180;
constexpr u32 kResetStatus = 0xB8188;
constexpr u32 kNvmUld = 0xB6008;
constexpr u32 kPfReset = 0x91000;
constexpr u32 kIrqGranularity = 0xB820C;
constexpr u32 kUldDone = 0x18;  // core and global reset processes done
constexpr u32 kResetStatusBusy = 0x3;
constexpr u16 kOpDriverVersion = 0x0002, kOpSetPfContext = 0x0004,
              kOpClearPxe = 0x0110;
constexpr u16 kMultiPortMaxFrame = 0x2600;
constexpr u32 kDefaultBurstSize = 0x3C00;

template <size_t N>
bool InGroup(const u16 (&group)[N], u16 device_id) {
  return nalids::harro::InGroup(group, device_id);
}

// False only for revision 1 or later with a non-zero tools_aq_mode; revision 0 uses the queues in
// every mode. harro_init_hw and CleanupCtrlQueues ask the same question, so a failed
// initialisation shuts down queues only where it was to bring them up.
bool UseCtrlQueues(const struct harro_hw* hw) {
  return !(hw->revision_id >= 1 && hw->tools_aq_mode != 0);
}

// Milliseconds elapsed since start on the library's clock.
u64 ElapsedMs(u64 start) {
  const u64 per_ms = NalGetTimeStampsPerMillisecond();
  return per_ms == 0 ? 0 : (NalGetTimeStamp() - start) / per_ms;
}

// Clears the pointer and the count along with the memory, so a second call frees nothing and
// harro_find_port_info then sees no records.
void FreePortRecords(struct harro_hw* hw) {
  if (hw->port_info != nullptr) harro_free(hw, hw->port_info);
  hw->port_info = nullptr;
  hw->num_port_info = 0;
}

// The count holds only while the array exists; a null port_info reads as 0 records whatever
// num_port_info says.
u32 PortRecordsAllocated(const struct harro_hw* hw) {
  return hw->port_info == nullptr ? 0 : hw->num_port_info;
}

// First link of the clean-up chain. Each function below undoes one more step of harro_init_hw and
// then calls the one before it, so a failing step needs just the call that matches the last step
// completed, and things are released in the reverse order of their set-up.
void CleanupCtrlQueues(struct harro_hw* hw) {
  if (UseCtrlQueues(hw)) harro_shutdown_all_ctrlq(hw);
}

void CleanupPorts(struct harro_hw* hw) {
  FreePortRecords(hw);
  CleanupCtrlQueues(hw);
}

// The scheduler goes first, while the port records it was initialised with still exist.
void CleanupScheduler(struct harro_hw* hw) {
  harro_sched_cleanup_all(hw);
  CleanupPorts(hw);
}

void CleanupSwitch(struct harro_hw* hw) {
  harro_free_switch_info(hw);
  CleanupScheduler(hw);
}

}  // namespace

// The switch, scheduler and pipeline steps are part of the library.
bool harro_hw_switch_part_built() { return true; }

// Only a foreign vendor ID is refused. An unlisted device ID still returns success, with
// HARRO_MAC_UNKNOWN, so a caller that cares must look at mac_type. multi_port_mode is set here
// too, and harro_init_hw relies on it for the kind of reset and the number of port records.
harro_status harro_set_mac_type(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (hw->vendor_id != nalids::kVendorId) return HARRO_ERR_DEVICE_NOT_SUPPORTED;
  namespace ids = nalids::harro;
  const u16 id = hw->device_id;
  if (id == ids::kSingleId) {
    hw->mac_type = HARRO_MAC_SINGLE;
    // The single-ID device is also the emulation platform.
    hw->emulation = 1;
  } else if (InGroup(ids::kHarroA, id)) {
    hw->mac_type = HARRO_MAC_A;
  } else if (InGroup(ids::kHarroBC, id)) {
    hw->mac_type = HARRO_MAC_BC;
  } else if (InGroup(ids::kMultiPort, id)) {
    hw->mac_type = HARRO_MAC_BC;
    hw->multi_port_mode = 1;
  } else {
    hw->mac_type = HARRO_MAC_UNKNOWN;
  }
  harro_debug(hw, HARRO_DBG_INIT, "mac_type: %d\n", static_cast<int>(hw->mac_type));
  return HARRO_SUCCESS;
}

// ---- Resets ----

harro_status harro_wait_reset_done(struct harro_hw* hw) {
  // The low six bits of the control register give the device's own delay in polls of 100 ms, and
  // 10 polls are added as margin. A field of 20 allows 30 polls, about 3 seconds; the range is 10
  // to 73 polls.
  const u32 limit = (harro_rd32(hw, kResetControl) & 0x3F) + 10;
  bool clear = false;
  for (u32 cnt = 0; cnt < limit; cnt++) {
    // The delay comes before the read, so a reset requested just now has 100 ms to show up as busy
    // before the status is taken as idle.
    harro_msec_delay(100);
    if ((harro_rd32(hw, kResetStatus) & kResetStatusBusy) == 0) {
      clear = true;
      break;
    }
  }
  if (!clear) {
    harro_debug(hw, HARRO_DBG_INIT, "Global reset polling failed to complete.\n");
    return HARRO_ERR_RESET_FAILED;
  }
  // The firmware's modules come back within seconds; the wait ends after
  // HARRO_RESET_DONE_LIMIT_MS of elapsed time, not after a poll count.
  const u64 start = NalGetTimeStamp();
  u32 uld = 0;
  for (u32 cnt = 0;; cnt++) {
    // Both done bits must be set; one alone keeps the loop going. The register is read before the
    // time check, so a reset that finishes during the last delay still counts as success. cnt
    // serves the log line only.
    uld = harro_rd32(hw, kNvmUld) & kUldDone;
    if (uld == kUldDone) {
      harro_debug(hw, HARRO_DBG_INIT, "Global reset processes done. %d\n", static_cast<int>(cnt));
      return HARRO_SUCCESS;
    }
    if (ElapsedMs(start) >= HARRO_RESET_DONE_LIMIT_MS) break;
    harro_msec_delay(100);
  }
  harro_debug(hw, HARRO_DBG_INIT, "Wait for Reset Done timed out. GLNVM_ULD = 0x%x\n", uld);
  return HARRO_ERR_RESET_FAILED;
}

// Success means that the function has been reset, not that this call requested it: when a global
// reset is already under way, waiting for its end takes the place of the PF reset and kPfReset is
// never written.
harro_status harro_pf_reset(struct harro_hw* hw) {
  const bool idle = (harro_rd32(hw, kResetStatus) & kResetStatusBusy) == 0 &&
                    (harro_rd32(hw, kNvmUld) & kUldDone) == kUldDone;
  if (!idle) {
    // A global reset is running or not finished: wait for it instead.
    return harro_wait_reset_done(hw) == HARRO_SUCCESS ? HARRO_SUCCESS : HARRO_ERR_RESET_FAILED;
  }
  // Bit 0 starts the reset and reads back as 0 once it is done; the other bits are written back as
  // read.
  harro_wr32(hw, kPfReset, harro_rd32(hw, kPfReset) | 0x1);
  const u64 start = NalGetTimeStamp();
  for (;;) {
    if ((harro_rd32(hw, kPfReset) & 0x1) == 0) return HARRO_SUCCESS;
    if (ElapsedMs(start) >= HARRO_PF_RESET_LIMIT_MS) break;
    harro_msec_delay(1);
  }
  harro_debug(hw, HARRO_DBG_INIT, "PF reset polling failed to complete.\n");
  return HARRO_ERR_RESET_FAILED;
}

// Core, global and EMP resets share the trigger register and the wait below. A PF reset has its
// own register and its own wait, so it returns early. An unknown request is refused before any
// register is touched.
harro_status harro_request_reset(struct harro_hw* hw, u32 request) {
  u32 bit = 0;
  switch (request) {
    case HARRO_RESET_CORER:
      harro_debug(hw, HARRO_DBG_INIT, "CoreR requested\n");
      bit = 0x1;
      break;
    case HARRO_RESET_GLOBR:
      harro_debug(hw, HARRO_DBG_INIT, "GlobalR requested\n");
      bit = 0x2;
      break;
    case HARRO_RESET_EMPR:
      harro_debug(hw, HARRO_DBG_INIT, "EMP Reset requested\n");
      bit = 0x4;
      break;
    case HARRO_RESET_PFR:
      return harro_pf_reset(hw);
    default:
      return HARRO_ERR_INVALID_PARAMETER;
  }
  // The read that follows pushes the posted write out to the device, so the wait does not start
  // while the request is still on its way.
  harro_wr32(hw, kResetTrigger, harro_rd32(hw, kResetTrigger) | bit);
  (void)harro_rd32(hw, kResetFlush);
  return harro_wait_reset_done(hw);
}

// ---- Firmware commands ----

// harro_aq_get_firmware_version (0x0001) sits with the control queues
// (harro_controlq.cpp): their bring-up check sends it.

harro_status harro_aq_send_driver_version(struct harro_hw* hw, const harro_driver_ver* dv,
                                          struct harro_sq_cd* cd) {
  if (dv == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDriverVersion);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, dv->major_ver);
  harro_desc_put8(&desc, 17, dv->minor_ver);
  harro_desc_put8(&desc, 18, dv->build_ver);
  harro_desc_put8(&desc, 19, dv->subbuild_ver);
  u16 len = 0;
  // The length stops at the first zero, at the first value not below 0x80, or at the end of the
  // field, so the string needs no terminator. "1.2" followed by a zero gives 3; an empty string
  // gives 0 and is sent with no buffer.
  while (len < sizeof(dv->driver_string) && dv->driver_string[len] != 0 &&
         dv->driver_string[len] < 0x80) {
    len++;
  }
  // The command gets a local copy, which leaves the caller's const structure untouched.
  u8 text[sizeof(dv->driver_string)];
  std::memcpy(text, dv->driver_string, len);
  return harro_send_command(hw, &desc, len != 0 ? text : nullptr, len, cd);
}

harro_status harro_aq_set_pf_context(struct harro_hw* hw, u8 pf_id, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpSetPfContext);
  harro_desc_put8(&desc, 16, pf_id);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

// The command's status is dropped, so a firmware that refuses it does not stop the initialisation.
void harro_aq_clear_pxe(struct harro_hw* hw) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpClearPxe);
  harro_desc_put8(&desc, 16, 2);
  (void)harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

// ---- Register defaults ----

void harro_set_hw_defaults(struct harro_hw* hw) {
  if (hw->txrx_enabled != 0) {
    const u32 v = harro_rd32(hw, 0xFC0B8);
    // Replaces only the seven-bit field at bits 7 to 13 with 0x3F and keeps the rest: a register
    // of 0 becomes 0x1F80.
    harro_wr32(hw, 0xFC0B8, (v & ~(0x7Fu << 7)) | (0x3Fu << 7));
    harro_wr32(hw, 0x2D2D68, 0x10200400);
    harro_wr32(hw, 0x2D2DA8, 8);
  }
  if (hw->tools_aq_mode != 1) {
    harro_wr32(hw, 0x2300F8, 0x80000001);
    harro_wr32(hw, 0x2300FC, 0x80000002);
    const u32 v = harro_rd32(hw, 0x52054);
    // Two fields are cleared, bits 4 to 9 and bits 16 to 20, and 0x30030 then puts 3 in each.
    // Clearing first matters, since an OR alone would leave old bits set: 0xFFFFFFFF becomes
    // 0xFFE3FC3F.
    const u32 cleared = v & ~((0x3Fu << 4) | (0x1Fu << 16));
    harro_wr32(hw, 0x52054, cleared | 0x30030);
  }
}

void harro_read_irq_granularity(struct harro_hw* hw) {
  // The top two bits give 0 to 3; 3 alone selects the coarser pair, and the other three values
  // share the finer one.
  const u32 field = harro_rd32(hw, kIrqGranularity) >> 30;
  if (field == 3) {
    hw->itr_gran = 4;
    hw->intrl_gran = 8;
  } else {
    hw->itr_gran = 2;
    hw->intrl_gran = 4;
  }
}

// ---- Port records ----

struct harro_port_info* harro_find_port_info(struct harro_hw* hw, u8 lport) {
  // Bounded by both counts: num_ports may be smaller than the array in multi-port mode, and it is
  // set before the array is allocated. Callers must expect null when no record in use has this
  // lport.
  const u32 records = std::min<u32>(PortRecordsAllocated(hw), hw->num_ports);
  for (u32 i = 0; i < records; i++) {
    if (hw->port_info[i].lport == lport) return &hw->port_info[i];
  }
  harro_debug(hw, HARRO_DBG_SCHED | HARRO_DBG_INIT, "Port Info not found for port_num=%d\n",
              static_cast<int>(lport));
  return nullptr;
}

// Returns the position of the set bit number index, counted from 0, in ena_lports. With just bit 0
// and the HARRO_ENA_LPORT_ALWAYS bit set, index 1 gives HARRO_ENA_LPORT_ALWAYS. The result is -1
// when index is not below num_ports or fewer bits are set.
int harro_port_index_to_number(struct harro_hw* hw, u8 index) {
  if (index >= hw->num_ports) return -1;
  u32 seen = 0;
  for (int bit = 0; bit <= static_cast<int>(HARRO_ENA_LPORT_ALWAYS); bit++) {
    if ((hw->ena_lports >> bit) & 1) {
      if (seen == index) return bit;
      seen++;
    }
  }
  return -1;
}

// ---- Initialisation ----

harro_status harro_init_hw(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_set_mac_type(hw);
  if (status != HARRO_SUCCESS) return status;
  hw->switch_not_built = 0;

  hw->pf_id = static_cast<u8>(harro_rd32(hw, kPfIdRegister) & 0x7);

  if (hw->no_reset_at_init == 0) {
    status = harro_request_reset(hw, hw->multi_port_mode != 0 ? HARRO_RESET_CORER : HARRO_RESET_PFR);
    if (status != HARRO_SUCCESS) return status;
  }
  if (hw->tools_aq_mode != 1) harro_read_irq_granularity(hw);
  hw->fw_vsi_num = 0xFF;

  if (UseCtrlQueues(hw)) {
    // A failed bring-up is cleaned up as well, since some of the queues may already be running.
    status = harro_init_all_ctrlq(hw);
    if (status != HARRO_SUCCESS) {
      CleanupCtrlQueues(hw);
      return status;
    }
  }
  status = harro_init_nvm(hw);
  if (status != HARRO_SUCCESS) {
    CleanupCtrlQueues(hw);
    return status;
  }
  if (hw->tools_aq_mode == 0 && harro_ctrlq_send_alive(hw, &hw->adminq)) harro_aq_clear_pxe(hw);

  // A firmware in recovery mode answers nothing beyond the NVM.
  if (hw->recovery_mode != 0) return HARRO_SUCCESS;

  // Recovery mode has already returned success above, with no port records, scheduler or switch
  // information set up; callers must check recovery_mode before relying on those.
  status = harro_discover_caps(hw);
  if (status != HARRO_SUCCESS) {
    CleanupCtrlQueues(hw);
    return status;
  }

  hw->ena_lports |= 1u << HARRO_ENA_LPORT_ALWAYS;
  const u32 records = hw->multi_port_mode != 0 ? HARRO_MAX_PORTS_MULTI : 1;
  // The later loops visit num_ports records: never more than there are.
  hw->num_ports = static_cast<u8>(std::min<u32>(hw->num_lports + 1u, records));
  hw->port_info = static_cast<harro_port_info*>(
      harro_malloc(hw, static_cast<u32>(records * sizeof(harro_port_info))));
  if (hw->port_info == nullptr) {
    CleanupCtrlQueues(hw);
    return HARRO_ERR_NO_MEMORY;
  }
  hw->num_port_info = static_cast<u8>(records);
  // The back pointer must be in place before harro_sched_init_port, which is handed the record
  // alone.
  for (u32 i = 0; i < records; i++) hw->port_info[i].hw = hw;

  status = harro_get_initial_sw_cfg(hw);
  if (status != HARRO_SUCCESS) {
    CleanupPorts(hw);
    return status;
  }
  hw->evb_veb = hw->multi_port_mode != 0 ? 0 : 1;

  if (hw->txrx_enabled != 0) {
    status = harro_sched_query_res_alloc(hw);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SCHED, "Failed to get scheduler allocated resources\n");
      CleanupPorts(hw);
      return status;
    }
  }
  for (u32 i = 0; i < records; i++) {
    status = harro_sched_init_port(&hw->port_info[i]);
    if (status != HARRO_SUCCESS) {
      CleanupScheduler(hw);
      return status;
    }
  }
  if (hw->txrx_enabled != 0 && hw->sw_entry_point_layer == 0) {
    harro_debug(hw, HARRO_DBG_SCHED, "invalid sw entry point\n");
    CleanupScheduler(hw);
    return HARRO_ERR_WRONG_CONFIGURATION;
  }

  harro_list_init(&hw->agg_list);
  // A burst size chosen beforehand is kept. A failure to set the default is ignored and does not
  // end the initialisation.
  if (hw->max_burst_size == 0) (void)harro_cfg_rl_burst_size(hw, kDefaultBurstSize);

  status = harro_alloc_switch_info(hw);
  if (status != HARRO_SUCCESS) {
    CleanupScheduler(hw);
    return status;
  }
  harro_set_hw_defaults(hw);

  if (hw->multi_port_mode != 0) {
    for (u32 i = 0; i < hw->num_ports; i++) {
      // Placeholder addresses that differ in the last byte only, i + 1, so port 0 ends in 1 and
      // port 1 in 2.
      const u8 mac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, static_cast<u8>(i + 1)};
      std::memcpy(hw->port_info[i].mac_lan_addr, mac, sizeof(mac));
      std::memcpy(hw->port_info[i].mac_perm_addr, mac, sizeof(mac));
    }
    if (hw->txrx_enabled != 0) {
      status = harro_aq_set_mac_config(hw, kMultiPortMaxFrame, nullptr);
      if (status != HARRO_SUCCESS) {
        CleanupSwitch(hw);
        return status;
      }
    }
  }
  status = harro_init_hw_tables(hw);
  if (status != HARRO_SUCCESS) {
    CleanupSwitch(hw);
    return status;
  }
  return HARRO_SUCCESS;
}

// The scheduler is cleaned up before the port records are freed, and the control queues stay up
// until after both. Beyond the steps of CleanupSwitch, this also releases the aggregators, the
// package copy, the hardware tables and the VSI contexts.
void harro_deinit_hw(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_free_switch_info(hw);
  harro_sched_cleanup_all(hw);
  harro_sched_clear_agg(hw);
  harro_free_package_copy(hw);
  harro_free_hw_tables(hw);
  FreePortRecords(hw);
  harro_shutdown_all_ctrlq(hw);
  harro_clear_all_vsi_ctx(hw);
}

// The Harro FPX package: checks, the segment lookup, the walk over buffers,
// sections, entries and labels, the download and update commands, the
// package information, the load with its retained copy, and build buffers.
#include "harro_flex_pipe.h"

#include <cstring>

#include "harro_common.h"
#include "nalapi.h"

namespace {

constexpr u32 kPkgClass = HARRO_DBG_PKG;
constexpr u32 kInitClass = HARRO_DBG_INIT;
constexpr u16 kLabelSectionHdr = 2;  // u16 count

u32 Le32(const u8* b) {
  return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
         static_cast<u32>(b[3]) << 24;
}

// Where the buffer table of a harro segment starts, or 0 when the device
// table, the NVM table and the buffer table's count do not fit the segment;
// `end` receives the end of the buffer table (which may pass the segment).
u64 BufTableOffset(const u8* seg, u64 seg_size, u64* end) {
  u64 at = HARRO_SEG_HDR_SIZE;
  if (at + 4 > seg_size) return 0;
  at += 4 + u64{Le32(seg + at)} * sizeof(harro_device_id_entry);
  if (at + 4 > seg_size) return 0;
  at += 4 + u64{Le32(seg + at)} * sizeof(u32);
  if (at + 4 > seg_size) return 0;
  *end = at + 4 + u64{Le32(seg + at)} * HARRO_PKG_BUF_SIZE;
  return at;
}

struct harro_buf_hdr* UsableBuf(struct harro_buf* buf) {
  auto* hdr = reinterpret_cast<struct harro_buf_hdr*>(buf);
  if (hdr->section_count < 1 || hdr->section_count > HARRO_MAX_SECTIONS_PER_BUF) return nullptr;
  if (hdr->data_end < HARRO_MIN_BUF_DATA_END || hdr->data_end > HARRO_PKG_BUF_SIZE) return nullptr;
  return hdr;
}

// Step 1 of the walk: the next usable buffer.
struct harro_buf_hdr* EnumBuf(struct harro_seg* seg, struct harro_pkg_enum_state* state) {
  if (seg != nullptr) {
    state->buf_table = harro_seg_buf_table(seg);
    if (state->buf_table == nullptr || state->buf_table->buf_count == 0) return nullptr;
    state->buf_idx = 0;
    return UsableBuf(harro_buf_table_buf(state->buf_table, 0));
  }
  if (state->buf_table == nullptr) return nullptr;
  if (++state->buf_idx < state->buf_table->buf_count) {
    return UsableBuf(harro_buf_table_buf(state->buf_table, state->buf_idx));
  }
  return nullptr;
}

// Step 2: the next section entry (false at the end).
bool AdvanceSection(struct harro_seg* seg, struct harro_pkg_enum_state* state) {
  if (seg == nullptr && state->buf == nullptr) return false;
  if (seg == nullptr && state->buf != nullptr) {
    if (++state->sect_idx < state->buf->section_count) return true;
  }
  state->buf = EnumBuf(seg, state);
  if (state->buf == nullptr) return false;
  state->sect_idx = 0;
  return true;
}

void* LabelHandler(u32 sect_type, void* section, u32 size, u32 index, u32* offset) {
  (void)sect_type;
  (void)offset;
  if (section == nullptr) return nullptr;
  auto* labels = static_cast<struct harro_label_section*>(section);
  if (size < kLabelSectionHdr) return nullptr;
  if (index >= labels->count || index >= HARRO_MAX_LABELS_IN_BUF) return nullptr;
  // The label must lie inside the section.
  if (kLabelSectionHdr + u64{index + 1} * sizeof(harro_label) > size) return nullptr;
  return static_cast<u8*>(section) + kLabelSectionHdr + index * sizeof(harro_label);
}

void SendBufferCommand(struct harro_aq_desc* desc, u16 opcode, bool last_buf) {
  harro_fill_default_descriptor(desc, opcode);
  desc->flags = static_cast<u16>(desc->flags | HARRO_AQ_FLAG_RD);
  if (last_buf) harro_desc_put8(desc, 16, HARRO_AQC_DOWNLOAD_PKG_LAST_BUF);
}

harro_status DownloadOrUpdate(struct harro_hw* hw, u16 opcode, struct harro_buf_hdr* pkg_buf,
                              u16 buf_size, bool last_buf, u32* error_offset, u32* error_info,
                              struct harro_sq_cd* cd) {
  if (error_offset != nullptr) *error_offset = 0;
  if (error_info != nullptr) *error_info = 0;
  struct harro_aq_desc desc;
  SendBufferCommand(&desc, opcode, last_buf);
  const harro_status status = harro_send_command(hw, &desc, pkg_buf, buf_size, cd);
  if (status == HARRO_ERR_AQ_ERROR && pkg_buf != nullptr && buf_size >= 8) {
    const u8* b = reinterpret_cast<const u8*>(pkg_buf);
    if (error_offset != nullptr) *error_offset = Le32(b);
    if (error_info != nullptr) *error_info = Le32(b + 4);
  }
  return status;
}

}  // namespace

// ---- Checks and lookup ----

harro_status harro_validate_package_buffer(const u8* pkg, u32 len) {
  if (pkg == nullptr || len < HARRO_PKG_HDR_MIN_SIZE) return HARRO_ERR_BUFFER_TOO_SHORT;
  if (pkg[0] != 1 || pkg[1] != 0 || pkg[2] != 0 || pkg[3] != 0) {
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  const u32 seg_count = Le32(pkg + 4);
  if (seg_count == 0) return HARRO_ERR_WRONG_CONFIGURATION;
  if (u64{len} < 8 + u64{seg_count} * 4) return HARRO_ERR_BUFFER_TOO_SHORT;
  for (u32 i = 0; i < seg_count; i++) {
    const u64 offset = Le32(pkg + 8 + 4 * u64{i});
    if (u64{len} < offset + HARRO_SEG_HDR_SIZE) return HARRO_ERR_BUFFER_TOO_SHORT;
    const u8* seg = pkg + offset;
    const u64 seg_size = Le32(seg + 8);
    if (u64{len} < offset + seg_size) return HARRO_ERR_BUFFER_TOO_SHORT;
    // A segment smaller than its own header describes nothing.
    if (seg_size < HARRO_SEG_HDR_SIZE) return HARRO_ERR_WRONG_CONFIGURATION;
    // Every table of a harro segment lies inside the segment.
    if (Le32(seg) == HARRO_SEG_TYPE_HARRO) {
      u64 end = 0;
      if (BufTableOffset(seg, seg_size, &end) == 0 || end > seg_size) {
        return HARRO_ERR_BUFFER_TOO_SHORT;
      }
    }
  }
  return HARRO_SUCCESS;
}

struct harro_generic_seg_hdr* harro_find_seg_in_pkg(struct harro_hw* hw, u32 seg_type,
                                                    struct harro_pkg_hdr* pkg_hdr) {
  harro_debug(hw, HARRO_DBG_TRACE, "%s\n", __func__);
  if (pkg_hdr == nullptr) return nullptr;
  harro_debug(hw, kPkgClass, "Package format version: %d.%d.%d.%d\n", pkg_hdr->pkg_format_ver[0],
              pkg_hdr->pkg_format_ver[1], pkg_hdr->pkg_format_ver[2], pkg_hdr->pkg_format_ver[3]);
  u8* base = reinterpret_cast<u8*>(pkg_hdr);
  for (u32 i = 0; i < pkg_hdr->seg_count; i++) {
    auto* seg = reinterpret_cast<struct harro_generic_seg_hdr*>(base + Le32(base + 8 + 4 * u64{i}));
    if (seg->seg_type == seg_type) return seg;
  }
  return nullptr;
}

struct harro_buf_table* harro_seg_buf_table(struct harro_seg* seg) {
  if (seg == nullptr) return nullptr;
  u8* base = reinterpret_cast<u8*>(seg);
  u64 end = 0;
  const u64 at = BufTableOffset(base, seg->hdr.seg_size, &end);
  if (at == 0 || end > seg->hdr.seg_size) return nullptr;
  return reinterpret_cast<struct harro_buf_table*>(base + at);
}

// ---- Walks ----

void* harro_pkg_find_section(struct harro_seg* seg, struct harro_pkg_enum_state* state,
                             u32 sect_type) {
  if (state == nullptr) return nullptr;
  if (seg != nullptr) state->type = sect_type;
  if (!AdvanceSection(seg, state)) return nullptr;
  while (state->buf->section_entry[state->sect_idx].type != state->type) {
    if (!AdvanceSection(nullptr, state)) return nullptr;
  }
  const struct harro_section_entry& entry = state->buf->section_entry[state->sect_idx];
  const u32 offset = entry.offset;
  const u32 size = entry.size;
  if (offset < HARRO_MIN_SECTION_OFFSET || offset > HARRO_MAX_SECTION_OFFSET) return nullptr;
  if (size < 1 || size > HARRO_MAX_SECTION_SIZE) return nullptr;
  if (offset + size > HARRO_PKG_BUF_SIZE) return nullptr;
  state->sect_type = entry.type;
  state->sect = reinterpret_cast<u8*>(state->buf) + offset;
  state->sect_size = size;
  return state->sect;
}

void* harro_pkg_enum_entries(struct harro_seg* seg, struct harro_pkg_enum_state* state,
                             u32 sect_type, u32* offset, harro_pkg_entry_handler handler) {
  if (state == nullptr) return nullptr;
  if (seg != nullptr) {
    if (handler == nullptr) return nullptr;
    if (harro_pkg_find_section(seg, state, sect_type) == nullptr) return nullptr;
    state->handler = handler;
    state->entry_idx = 0;
  } else {
    state->entry_idx++;
  }
  if (state->handler == nullptr || state->sect == nullptr) return nullptr;
  void* entry =
      state->handler(state->sect_type, state->sect, state->sect_size, state->entry_idx, offset);
  if (entry == nullptr) {
    if (harro_pkg_find_section(nullptr, state, 0) == nullptr) return nullptr;
    state->entry_idx = 0;
    entry =
        state->handler(state->sect_type, state->sect, state->sect_size, state->entry_idx, offset);
  }
  return entry;
}

char* harro_enum_labels(struct harro_seg* seg, u32 type, struct harro_pkg_enum_state* state,
                        u16* value) {
  if (type != 0 && (type < HARRO_SID_LBL_FIRST || type > HARRO_SID_LBL_LAST)) return nullptr;
  auto* label = static_cast<struct harro_label*>(
      harro_pkg_enum_entries(seg, state, type, nullptr, LabelHandler));
  if (label == nullptr) return nullptr;
  if (value != nullptr) *value = label->value;
  return label->name;
}

// ---- Admin commands ----

harro_status harro_aq_download_pkg(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf, u16 buf_size,
                                   bool last_buf, u32* error_offset, u32* error_info,
                                   struct harro_sq_cd* cd) {
  return DownloadOrUpdate(hw, harro_aqc_opc_download_pkg, pkg_buf, buf_size, last_buf, error_offset,
                          error_info, cd);
}

harro_status harro_aq_update_pkg(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf, u16 buf_size,
                                 bool last_buf, u32* error_offset, u32* error_info,
                                 struct harro_sq_cd* cd) {
  return DownloadOrUpdate(hw, harro_aqc_opc_update_pkg, pkg_buf, buf_size, last_buf, error_offset,
                          error_info, cd);
}

harro_status harro_aq_upload_section(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf,
                                     u16 buf_size, struct harro_sq_cd* cd) {
  struct harro_aq_desc desc;
  SendBufferCommand(&desc, harro_aqc_opc_upload_section, false);
  return harro_send_command(hw, &desc, pkg_buf, buf_size, cd);
}

harro_status harro_aq_get_pkg_info_list(struct harro_hw* hw, struct harro_pkg_info_list* pkg_info,
                                        u16 buf_size, struct harro_sq_cd* cd) {
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_pkg_info_list);
  return harro_send_command(hw, &desc, pkg_info, buf_size, cd);
}

// ---- Locks ----

harro_status harro_acquire_global_cfg_lock(struct harro_hw* hw,
                                           enum harro_aq_res_access_type access) {
  return harro_acquire_res(hw, HARRO_GLOBAL_CFG_LOCK_RES_ID, access, HARRO_GLOBAL_CFG_LOCK_TIMEOUT);
}

void harro_release_global_cfg_lock(struct harro_hw* hw) {
  harro_release_res(hw, HARRO_GLOBAL_CFG_LOCK_RES_ID);
}

harro_status harro_acquire_change_lock(struct harro_hw* hw, enum harro_aq_res_access_type access) {
  return harro_acquire_res(hw, HARRO_CHANGE_LOCK_RES_ID, access, HARRO_CHANGE_LOCK_TIMEOUT);
}

void harro_release_change_lock(struct harro_hw* hw) {
  harro_release_res(hw, HARRO_CHANGE_LOCK_RES_ID);
}

// ---- Download and update ----

harro_status harro_download_pkg(struct harro_hw* hw, struct harro_seg* seg) {
  harro_debug(hw, HARRO_DBG_TRACE, "%s\n", __func__);
  if (hw == nullptr || seg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_buf_table* table = harro_seg_buf_table(seg);
  harro_debug(hw, kPkgClass, "Segment version: %d.%d.%d.%d\n", seg->hdr.seg_format_ver[0],
              seg->hdr.seg_format_ver[1], seg->hdr.seg_format_ver[2], seg->hdr.seg_format_ver[3]);
  harro_debug(hw, kPkgClass, "Seg: type 0x%X, size %d, name %.32s\n", seg->hdr.seg_type,
              static_cast<int>(seg->hdr.seg_size), seg->hdr.seg_id);
  // A segment whose tables do not fit, or without buffers, has nothing to
  // send.
  if (table == nullptr || table->buf_count == 0) {
    harro_debug(hw, kInitClass, "Seg has no buffers to download\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  const u32 count = table->buf_count;
  harro_debug(hw, kPkgClass, "Seg buf count: %d\n", static_cast<int>(count));

  auto* first = reinterpret_cast<struct harro_buf_hdr*>(harro_buf_table_buf(table, 0));
  if (first->section_entry[0].type & HARRO_METADATA_BUF) return HARRO_SUCCESS;

  hw->pkg_download_status = 0;
  harro_status status = harro_acquire_global_cfg_lock(hw, HARRO_RES_WRITE);
  if (status != HARRO_SUCCESS) {
    if (status == HARRO_ERR_AQ_NO_WORK) {
      hw->pkg_download_status = HARRO_AQ_RC_EEXIST;
    } else {
      hw->pkg_download_status = hw->adminq.sq_last_status;
    }
    return status;
  }

  // Each buffer goes through a scratch copy so that what the firmware
  // writes back (error offset and info) never lands in the package.
  auto* scratch = static_cast<struct harro_buf*>(harro_malloc(hw, sizeof(harro_buf)));
  if (scratch == nullptr) {
    harro_release_global_cfg_lock(hw);
    return HARRO_ERR_NO_MEMORY;
  }
  for (u32 i = 0; i < count; i++) {
    bool last = i + 1 == count;
    if (!last) {
      auto* next = reinterpret_cast<struct harro_buf_hdr*>(harro_buf_table_buf(table, i + 1));
      if (next->section_count != 0 && (next->section_entry[0].type & HARRO_METADATA_BUF)) {
        last = true;
      }
    }
    std::memcpy(scratch, harro_buf_table_buf(table, i), sizeof(harro_buf));
    u32 error_offset = 0;
    u32 error_info = 0;
    status = harro_aq_download_pkg(hw, reinterpret_cast<struct harro_buf_hdr*>(scratch),
                                   HARRO_PKG_BUF_SIZE, last, &error_offset, &error_info, nullptr);
    hw->pkg_download_status = hw->adminq.sq_last_status;
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, kPkgClass, "Pkg download failed: err %d off %d inf %d\n", status,
                  static_cast<int>(error_offset), static_cast<int>(error_info));
      break;
    }
    if (last) break;
  }
  harro_free(hw, scratch);
  harro_release_global_cfg_lock(hw);
  return status;
}

harro_status harro_update_pkg(struct harro_hw* hw, struct harro_buf* bufs, u32 count) {
  if (hw == nullptr || bufs == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = harro_acquire_change_lock(hw, HARRO_RES_WRITE);
  if (status != HARRO_SUCCESS) return status;
  for (u32 i = 0; i < count; i++) {
    auto* buf = reinterpret_cast<struct harro_buf_hdr*>(&bufs[i]);
    u32 error_offset = 0;
    u32 error_info = 0;
    status = harro_aq_update_pkg(hw, buf, buf->data_end, i + 1 == count, &error_offset, &error_info,
                                 nullptr);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, kPkgClass, "Update pkg failed: err %d off %d inf %d\n", status,
                  static_cast<int>(error_offset), static_cast<int>(error_info));
      break;
    }
  }
  harro_release_change_lock(hw);
  return status;
}

// ---- Package information ----

harro_status harro_get_pkg_info(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "%s\n", __func__);
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  auto* list =
      static_cast<struct harro_pkg_info_list*>(harro_malloc(hw, sizeof(harro_pkg_info_list)));
  if (list == nullptr) return HARRO_ERR_NO_MEMORY;
  std::memset(list, 0, sizeof(*list));
  const harro_status status =
      harro_aq_get_pkg_info_list(hw, list, sizeof(harro_pkg_info_list), nullptr);
  if (status == HARRO_SUCCESS) {
    const u32 count = list->count < HARRO_PKG_CNT ? list->count : HARRO_PKG_CNT;
    for (u32 i = 0; i < count; i++) {
      const struct harro_pkg_info_entry& e = list->pkg_info[i];
      char flags[5] = {};
      int place = 0;
      if (e.is_active) {
        flags[place++] = 'A';
        std::memcpy(hw->active_pkg_version, e.ver, sizeof(hw->active_pkg_version));
        std::memcpy(hw->active_pkg_name, e.name, sizeof(hw->active_pkg_name));
        hw->active_pkg_in_nvm = e.is_in_nvm;
      }
      if (e.is_active_at_boot) flags[place++] = 'B';
      if (e.is_modified) flags[place++] = 'M';
      if (e.is_in_nvm) flags[place++] = 'N';
      harro_debug(hw, kPkgClass, "Pkg[%d]: %d.%d.%d.%d,%.32s,%s\n", static_cast<int>(i), e.ver[0],
                  e.ver[1], e.ver[2], e.ver[3], e.name, flags);
    }
  }
  harro_free(hw, list);
  return status;
}

harro_status harro_init_pkg_info(struct harro_hw* hw, struct harro_pkg_hdr* pkg_hdr) {
  harro_debug(hw, HARRO_DBG_TRACE, "%s\n", __func__);
  if (hw == nullptr || pkg_hdr == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  auto* meta = reinterpret_cast<struct harro_meta_seg*>(
      harro_find_seg_in_pkg(hw, HARRO_SEG_TYPE_METADATA, pkg_hdr));
  if (meta != nullptr && meta->hdr.seg_size < sizeof(harro_meta_seg)) meta = nullptr;
  if (meta != nullptr) {
    std::memcpy(hw->pkg_version, meta->pkg_ver, sizeof(hw->pkg_version));
    std::memcpy(hw->pkg_name, meta->pkg_name, sizeof(hw->pkg_name));
    harro_debug(hw, kPkgClass, "Pkg: %d.%d.%d.%d, %.32s\n", meta->pkg_ver[0], meta->pkg_ver[1],
                meta->pkg_ver[2], meta->pkg_ver[3], meta->pkg_name);
  } else {
    harro_debug(hw, kInitClass, "Did not find metadata segment in driver package\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  auto* seg =
      reinterpret_cast<struct harro_seg*>(harro_find_seg_in_pkg(hw, HARRO_SEG_TYPE_HARRO, pkg_hdr));
  if (seg != nullptr) {
    std::memcpy(hw->harro_seg_version, seg->hdr.seg_format_ver, sizeof(hw->harro_seg_version));
    std::memcpy(hw->harro_seg_name, seg->hdr.seg_id, sizeof(hw->harro_seg_name));
    harro_debug(hw, kPkgClass, "Harro Pkg: %d.%d.%d.%d, %.32s\n", seg->hdr.seg_format_ver[0],
                seg->hdr.seg_format_ver[1], seg->hdr.seg_format_ver[2], seg->hdr.seg_format_ver[3],
                seg->hdr.seg_id);
  } else {
    harro_debug(hw, kInitClass, "Did not find harro segment in driver package\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  return HARRO_SUCCESS;
}

// ---- Loading ----

harro_status harro_load_package(struct harro_hw* hw, u8* pkg, u32 len) {
  if (hw == nullptr || pkg == nullptr || len == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = harro_validate_package_buffer(pkg, len);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, kInitClass, "failed to verify pkg (err: %d)\n", status);
    return status;
  }
  auto* pkg_hdr = reinterpret_cast<struct harro_pkg_hdr*>(pkg);
  status = harro_init_pkg_info(hw, pkg_hdr);
  if (status != HARRO_SUCCESS) return status;
  auto* seg =
      reinterpret_cast<struct harro_seg*>(harro_find_seg_in_pkg(hw, HARRO_SEG_TYPE_HARRO, pkg_hdr));
  if (seg == nullptr) {
    harro_debug(hw, kInitClass, "no harro segment in package.\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  harro_init_tunnel_table(hw, seg);
  status = harro_download_pkg(hw, seg);
  if (status == HARRO_ERR_AQ_NO_WORK) {
    harro_debug(hw, kInitClass, "package previously loaded - no work.\n");
  } else if (status == HARRO_SUCCESS) {
    status = harro_get_pkg_info(hw);
  }
  if (status == HARRO_SUCCESS) {
    hw->seg = seg;
    NalWriteMacRegister32(hw->back, HARRO_PKG_REG_A, HARRO_PKG_REG_A_VALUE);
    NalWriteMacRegister32(hw->back, HARRO_PKG_REG_B, HARRO_PKG_REG_B_VALUE);
    harro_fill_all_tables(hw);
  } else {
    // The tunnel entries point into this package, which the caller may now
    // release: forget them.
    harro_init_tunnel_table(hw, nullptr);
    harro_debug(hw, kInitClass, "package load failed, %d\n", status);
  }
  return status;
}

harro_status harro_copy_and_load_package(struct harro_hw* hw, const u8* pkg, u32 len) {
  if (hw == nullptr || pkg == nullptr || len == 0) return HARRO_ERR_INVALID_PARAMETER;
  auto* copy = static_cast<u8*>(harro_memdup(hw, pkg, len, HARRO_NONDMA_TO_NONDMA));
  if (copy == nullptr) return HARRO_ERR_NO_MEMORY;
  const harro_status status = harro_load_package(hw, copy, len);
  if (status == HARRO_SUCCESS) {
    // A copy retained earlier is replaced.
    if (hw->pkg_copy != nullptr) harro_memdup_free(hw, hw->pkg_copy, HARRO_NONDMA_TO_NONDMA);
    hw->pkg_copy = copy;
    hw->pkg_size = len;
  } else {
    harro_memdup_free(hw, copy, HARRO_NONDMA_TO_NONDMA);
  }
  return status;
}

void harro_free_package_copy(struct harro_hw* hw) {
  if (hw == nullptr) return;
  if (hw->pkg_copy != nullptr) harro_memdup_free(hw, hw->pkg_copy, HARRO_NONDMA_TO_NONDMA);
  hw->pkg_copy = nullptr;
  hw->pkg_size = 0;
  hw->seg = nullptr;
  // The tunnel entries pointed into the copy.
  harro_init_tunnel_table(hw, nullptr);
}

// ---- Build buffers ----

struct harro_pkg_build_buf* harro_pkg_buf_alloc(struct harro_hw* hw) {
  auto* bld =
      static_cast<struct harro_pkg_build_buf*>(harro_malloc(hw, sizeof(harro_pkg_build_buf)));
  if (bld == nullptr) return nullptr;
  std::memset(bld, 0, sizeof(*bld));
  reinterpret_cast<struct harro_buf_hdr*>(&bld->buf)->data_end = 4;
  return bld;
}

void harro_pkg_buf_free(struct harro_hw* hw, struct harro_pkg_build_buf* bld) {
  harro_free(hw, bld);
}

harro_status harro_pkg_buf_reserve_sections(struct harro_pkg_build_buf* bld, u16 count) {
  if (bld == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  auto* hdr = reinterpret_cast<struct harro_buf_hdr*>(&bld->buf);
  if (hdr->section_count != 0) return HARRO_ERR_WRONG_CONFIGURATION;
  if (u32{bld->reserved_section_table_entries} + count > HARRO_MAX_SECTIONS_PER_BUF) {
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  bld->reserved_section_table_entries =
      static_cast<u16>(bld->reserved_section_table_entries + count);
  hdr->data_end = static_cast<u16>(hdr->data_end + count * sizeof(harro_section_entry));
  return HARRO_SUCCESS;
}

harro_status harro_pkg_buf_unreserve_sections(struct harro_pkg_build_buf* bld, u16 count) {
  if (bld == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  auto* hdr = reinterpret_cast<struct harro_buf_hdr*>(&bld->buf);
  if (hdr->section_count != 0) return HARRO_ERR_WRONG_CONFIGURATION;
  if (bld->reserved_section_table_entries < count) return HARRO_ERR_WRONG_CONFIGURATION;
  bld->reserved_section_table_entries =
      static_cast<u16>(bld->reserved_section_table_entries - count);
  hdr->data_end = static_cast<u16>(hdr->data_end - count * sizeof(harro_section_entry));
  return HARRO_SUCCESS;
}

void* harro_pkg_buf_add_section(struct harro_pkg_build_buf* bld, u32 type, u16 size) {
  if (bld == nullptr || type == 0 || size == 0) return nullptr;
  auto* hdr = reinterpret_cast<struct harro_buf_hdr*>(&bld->buf);
  const u32 start = (u32{hdr->data_end} + 3) & ~3u;
  if (start + size > HARRO_PKG_BUF_SIZE) return nullptr;
  const u16 used = hdr->section_count;
  if (used >= bld->reserved_section_table_entries) return nullptr;
  hdr->section_entry[used].type = type;
  hdr->section_entry[used].offset = static_cast<u16>(start);
  hdr->section_entry[used].size = size;
  hdr->data_end = static_cast<u16>(start + size);
  hdr->section_count = static_cast<u16>(used + 1);
  return bld->buf.buf + start;
}

struct harro_pkg_build_buf* harro_pkg_buf_alloc_single_section(struct harro_hw* hw, u32 type,
                                                               u16 size, void** section) {
  if (section != nullptr) *section = nullptr;
  struct harro_pkg_build_buf* bld = harro_pkg_buf_alloc(hw);
  if (bld == nullptr) return nullptr;
  if (harro_pkg_buf_reserve_sections(bld, 1) != HARRO_SUCCESS) {
    harro_pkg_buf_free(hw, bld);
    return nullptr;
  }
  void* data = harro_pkg_buf_add_section(bld, type, size);
  if (data == nullptr) {
    harro_pkg_buf_free(hw, bld);
    return nullptr;
  }
  if (section != nullptr) *section = data;
  return bld;
}

u16 harro_pkg_buf_active_sections(struct harro_pkg_build_buf* bld) {
  if (bld == nullptr) return 0;
  return reinterpret_cast<struct harro_buf_hdr*>(&bld->buf)->section_count;
}

u16 harro_pkg_buf_free_space(struct harro_pkg_build_buf* bld) {
  if (bld == nullptr) return 0;
  return static_cast<u16>(HARRO_PKG_BUF_SIZE -
                          reinterpret_cast<struct harro_buf_hdr*>(&bld->buf)->data_end);
}

struct harro_buf* harro_pkg_buf_data(struct harro_pkg_build_buf* bld) {
  if (bld == nullptr) return nullptr;
  return &bld->buf;
}

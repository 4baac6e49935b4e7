// FPX packages as this code reads them, and the two FPX commands. Every
// offset and count of a package comes from a file: each is checked against
// the bytes the caller gave before it is followed, and a profile is checked
// whole before anything of it is sent.
#include "fenra_fpx.h"

#include <cstring>

#include "fenra_aq_buffer.h"

namespace {

constexpr u16 kOpWriteFpx = 0x0270;
constexpr u16 kOpGetFpxList = 0x0271;

u32 Le32(const u8* base, u64 offset) {
  return fenra_get_le32(base + offset);
}

// A profile segment's section table, once its bounds are known.
struct SectionTable {
  u8* base = nullptr;
  u32 size = 0;
  u64 offsets = 0;  // of the first section offset
  u32 count = 0;

  // Section `index`'s header, or null when it lies outside the profile.
  u8* Header(u32 index) const {
    const u64 at = Le32(base, offsets + 4ull * index);
    if (at + FENRA_FPX_SECTION_HEADER > size) return nullptr;
    return base + at;
  }
  // The bytes of the profile from a header on.
  u64 Room(const u8* header) const { return size - static_cast<u64>(header - base); }
};

u32 SectionType(const u8* header) {
  return fenra_get_le32(header + FENRA_FPX_SECTION_TYPE);
}
u32 SectionDataSize(const u8* header) {
  return fenra_get_le32(header + FENRA_FPX_SECTION_SIZE);
}

// The section table of a profile segment whose device table, dword list
// and section table lie inside its bytes.
bool ReadSectionTable(void* profile, u32 profile_size, SectionTable* table) {
  u8* base = static_cast<u8*>(profile);
  if (base == nullptr || profile_size < FENRA_FPX_DEVICE_COUNT + 4) return false;
  u64 at =
      FENRA_FPX_DEVICE_COUNT + 4 + u64{FENRA_FPX_DEVICE_ENTRY} * Le32(base, FENRA_FPX_DEVICE_COUNT);
  if (at + 4 > profile_size) return false;
  at += 4 + 4ull * Le32(base, at);  // the dword list
  if (at + 4 > profile_size) return false;
  const u32 count = Le32(base, at);
  at += 4;
  if (at + 4ull * count > profile_size) return false;
  *table = {base, profile_size, at, count};
  return true;
}

// A section whose data this code uses lies inside the profile: a register
// block whole (header and data, sent in one command), a command section up
// to the end of its command's data.
bool SectionFits(const SectionTable& table, const u8* header) {
  const u64 room = table.Room(header);
  switch (SectionType(header)) {
    case FENRA_FPX_SECTION_REGISTERS:
    case FENRA_FPX_SECTION_ROLLBACK_REGISTERS: {
      const u64 whole = FENRA_FPX_SECTION_HEADER + u64{SectionDataSize(header)};
      return whole <= room && whole <= 0xFFFF;
    }
    case FENRA_FPX_SECTION_AQ:
    case FENRA_FPX_SECTION_AQ_EXECUTED: {
      if (FENRA_FPX_SECTION_HEADER + FENRA_FPX_AQ_DATA > room) return false;
      const u8* data = header + FENRA_FPX_SECTION_HEADER;
      return FENRA_FPX_SECTION_HEADER + FENRA_FPX_AQ_DATA +
                 u64{fenra_get_le16(data + FENRA_FPX_AQ_DATALEN)} <=
             room;
    }
    default:
      return true;
  }
}

// Sends one register block whole; reports a refusal with the firmware's
// error offset and information.
fenra_status SendBlock(fenra_hw* hw, u8* header, u32 index, u32 track_id) {
  const u16 size = static_cast<u16>(FENRA_FPX_SECTION_HEADER + SectionDataSize(header));
  u32 error_offset = 0;
  u32 error_info = 0;
  const fenra_status status =
      fenra_aq_write_fpx(hw, header, size, track_id, &error_offset, &error_info, nullptr);
  if (status != FENRA_SUCCESS) {
    fenra_debug(
        hw, FENRA_DEBUG_AQ_MESSAGE, "Failed to write profile: section %d, offset %d, info %d\n",
        static_cast<int>(index), static_cast<int>(error_offset), static_cast<int>(error_info));
  }
  return status;
}

}  // namespace

fenra_status fenra_aq_write_fpx(fenra_hw* hw, void* buffer, u16 buffer_size, u32 track_id,
                                u32* error_offset, u32* error_info,
                                fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpWriteFpx);
  fenra_aq_set_buffer_flags(&desc, buffer_size, true);
  fenra_desc_put32(&desc, 20, track_id);
  const fenra_status status = fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
  // The firmware reports where a block was refused: copied whatever the
  // status.
  if (error_offset != nullptr) *error_offset = fenra_desc_get32(&desc, 16);
  if (error_info != nullptr) *error_info = fenra_desc_get32(&desc, 20);
  return status;
}

fenra_status fenra_aq_get_fpx_list(fenra_hw* hw, void* buffer, u16 buffer_size, u8 flags,
                                   fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpGetFpxList);
  fenra_aq_set_buffer_flags(&desc, buffer_size, false);
  fenra_desc_put8(&desc, 16, flags);
  return fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
}

void* fenra_find_segment_in_package(u32 segment_type, void* package, u32 package_size,
                                    u32* segment_size) {
  u8* base = static_cast<u8*>(package);
  if (base == nullptr || package_size < FENRA_FPX_PACKAGE_HEADER) return nullptr;
  const u32 count = Le32(base, 4);
  if (FENRA_FPX_PACKAGE_HEADER + 4ull * count > package_size) return nullptr;
  for (u32 i = 0; i < count; i++) {
    const u32 offset = Le32(base, FENRA_FPX_PACKAGE_HEADER + 4ull * i);
    if (u64{offset} + 4 > package_size) continue;
    if (Le32(base, offset) == segment_type) {
      if (segment_size != nullptr) *segment_size = package_size - offset;
      return base + offset;
    }
  }
  return nullptr;
}

void* fenra_find_section_in_profile(u32 section_type, void* profile, u32 profile_size) {
  if (profile == nullptr || profile_size < 4 ||
      Le32(static_cast<u8*>(profile), FENRA_FPX_SEGMENT_TYPE) != FENRA_FPX_PROFILE_SEGMENT) {
    return nullptr;
  }
  SectionTable table;
  if (!ReadSectionTable(profile, profile_size, &table)) return nullptr;
  for (u32 i = 0; i < table.count; i++) {
    u8* header = table.Header(i);
    if (header != nullptr && SectionType(header) == section_type) return header;
  }
  return nullptr;
}

fenra_status fenra_validate_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id,
                                    bool rollback) {
  if (track_id == FENRA_FPX_INVALID_TRACK_ID) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Invalid track_id\n");
    return FENRA_NOT_SUPPORTED;
  }
  SectionTable table;
  if (!ReadSectionTable(profile, profile_size, &table)) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Profile tables run past the package\n");
    return FENRA_ERR_PARAM;
  }
  const u8* base = table.base;
  const u32 devices = Le32(base, FENRA_FPX_DEVICE_COUNT);
  if (devices != 0) {
    const u32 wanted = static_cast<u32>(nalids::kVendorId) << 16 | hw->device_id;
    bool listed = false;
    for (u32 i = 0; i < devices && !listed; i++) {
      listed = Le32(base, FENRA_FPX_DEVICE_COUNT + 4 + u64{FENRA_FPX_DEVICE_ENTRY} * i) == wanted;
    }
    if (!listed) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Device doesn't support FPX\n");
      return FENRA_ERR_DEVICE_NOT_SUPPORTED;
    }
  }
  for (u32 i = 0; i < table.count; i++) {
    const u8* header = table.Header(i);
    if (header == nullptr || !SectionFits(table, header)) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Section %d runs past the package\n",
                  static_cast<int>(i));
      return FENRA_ERR_PARAM;
    }
    const u32 type = SectionType(header);
    if (rollback) {
      if (type == FENRA_FPX_SECTION_REGISTERS || type == FENRA_FPX_SECTION_AQ ||
          type == FENRA_FPX_SECTION_AQ_EXECUTED) {
        fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Not a roll-back package\n");
        return FENRA_NOT_SUPPORTED;
      }
    } else if (type == FENRA_FPX_SECTION_ROLLBACK_REGISTERS ||
               type == FENRA_FPX_SECTION_AQ_EXECUTED) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Not an original package\n");
      return FENRA_NOT_SUPPORTED;
    }
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_write_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id) {
  fenra_status status = fenra_validate_profile(hw, profile, profile_size, track_id, false);
  if (status != FENRA_SUCCESS) return status;
  SectionTable table;
  ReadSectionTable(profile, profile_size, &table);
  for (u32 i = 0; i < table.count; i++) {
    u8* header = table.Header(i);
    const u32 type = SectionType(header);
    if (type == FENRA_FPX_SECTION_AQ) {
      u8* data = header + FENRA_FPX_SECTION_HEADER;
      status = fenra_fpx_exec_aq_section(
          hw, data, static_cast<u32>(table.Room(header) - FENRA_FPX_SECTION_HEADER));
      if (status != FENRA_SUCCESS) {
        fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Failed to execute aq: section %d, opcode %u\n",
                    static_cast<int>(i), static_cast<unsigned>(fenra_get_le16(data)));
        return status;
      }
      fenra_put_le32(header + FENRA_FPX_SECTION_TYPE, FENRA_FPX_SECTION_AQ_EXECUTED);
    } else if (type == FENRA_FPX_SECTION_REGISTERS) {
      status = SendBlock(hw, header, i, track_id);
      if (status != FENRA_SUCCESS) return status;
    }
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_rollback_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id) {
  fenra_status status = fenra_validate_profile(hw, profile, profile_size, track_id, true);
  if (status != FENRA_SUCCESS) return status;
  SectionTable table;
  ReadSectionTable(profile, profile_size, &table);
  for (u32 i = table.count; i-- > 0;) {
    u8* header = table.Header(i);
    if (SectionType(header) != FENRA_FPX_SECTION_ROLLBACK_REGISTERS) continue;
    status = SendBlock(hw, header, i, track_id);
    if (status != FENRA_SUCCESS) return status;
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_add_pinfo_to_list(fenra_hw* hw, void* profile, u32 profile_size, u8* buffer,
                                     u32 track_id) {
  if (profile == nullptr || buffer == nullptr ||
      profile_size < FENRA_FPX_PROFILE_NAME + FENRA_FPX_PROFILE_NAME_SIZE) {
    return FENRA_ERR_PARAM;
  }
  const u8* base = static_cast<const u8*>(profile);
  fenra_put_le16(buffer + 0, 1);                    // table size
  fenra_put_le16(buffer + 2, FENRA_FPX_INFO_SIZE);  // data end
  fenra_put_le32(buffer + 4, FENRA_FPX_SECTION_INFO);
  fenra_put_le32(buffer + 8, FENRA_FPX_SECTION_HEADER);
  fenra_put_le32(buffer + 12, FENRA_FPX_INFO_SIZE - FENRA_FPX_SECTION_HEADER);
  fenra_put_le32(buffer + 16, track_id);
  std::memcpy(buffer + 20, base + FENRA_FPX_PROFILE_VERSION, 4);
  buffer[24] = 1;  // operation: add; bytes 25 to 31 stay as they are
  std::memcpy(buffer + 32, base + FENRA_FPX_PROFILE_NAME, FENRA_FPX_PROFILE_NAME_SIZE);
  return fenra_aq_write_fpx(hw, buffer, FENRA_FPX_INFO_SIZE, track_id, nullptr, nullptr, nullptr);
}

fenra_status fenra_fpx_exec_aq_section(fenra_hw* hw, void* section_data, u32 data_size) {
  u8* data = static_cast<u8*>(section_data);
  if (data == nullptr || data_size < FENRA_FPX_AQ_DATA) return FENRA_ERR_PARAM;
  const u16 opcode = fenra_get_le16(data);
  const u16 datalen = fenra_get_le16(data + FENRA_FPX_AQ_DATALEN);
  if (FENRA_FPX_AQ_DATA + u32{datalen} > data_size) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  desc.flags |= fenra_get_le16(data + 2);
  std::memcpy(fenra_desc_bytes(&desc) + 16, data + FENRA_FPX_AQ_PARAMS, 16);
  u8* buffer = nullptr;
  if (datalen != 0) {
    fenra_aq_set_buffer_flags(&desc, datalen, true);
    desc.datalen = datalen;
    buffer = data + FENRA_FPX_AQ_DATA;
  }
  const fenra_status status = fenra_aq_send_command(hw, &desc, buffer, datalen, nullptr);
  if (status != FENRA_SUCCESS) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "unable to exec FPX AQ opcode %u, error %d\n",
                static_cast<unsigned>(opcode), status);
    return status;
  }
  std::memcpy(data + FENRA_FPX_AQ_PARAMS, fenra_desc_bytes(&desc) + 16, 16);
  return status;
}

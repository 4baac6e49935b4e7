// Fenra FPX profiles: a package of segments, one of them the family's
// profile segment with its device table and section table. Register-write
// blocks go to the firmware whole (write command 0x0270); command sections
// carry admin-queue commands the host sends itself and are marked executed
// in the buffer, so the same buffer can be rolled back later and cannot be
// applied twice. Every operation takes the size of the bytes it may read
// from its pointer and refuses a table, section or command that runs past
// them.
#pragma once

#include "fenra_hw.h"

inline constexpr u32 FENRA_FPX_PROFILE_SEGMENT = 0x11;

// Section types.
inline constexpr u32 FENRA_FPX_SECTION_REGISTERS = 0x0800;
inline constexpr u32 FENRA_FPX_SECTION_AQ = 0x0801;
inline constexpr u32 FENRA_FPX_SECTION_ROLLBACK_REGISTERS = 0x1800;
inline constexpr u32 FENRA_FPX_SECTION_AQ_EXECUTED = 0x1801;
inline constexpr u32 FENRA_FPX_SECTION_INFO = 0x0010;

// Package layout: version (4 bytes), segment count (u32), segment offsets
// (u32 each, from the package start).
inline constexpr u32 FENRA_FPX_PACKAGE_HEADER = 8;
// Profile segment layout (offsets from the segment start).
inline constexpr u32 FENRA_FPX_SEGMENT_TYPE = 0;
inline constexpr u32 FENRA_FPX_PROFILE_VERSION = 44;  // 4 bytes
inline constexpr u32 FENRA_FPX_PROFILE_NAME = 48;     // 32 bytes
inline constexpr u32 FENRA_FPX_PROFILE_NAME_SIZE = 32;
inline constexpr u32 FENRA_FPX_DEVICE_COUNT = 80;  // u32, then 8-byte entries
inline constexpr u32 FENRA_FPX_DEVICE_ENTRY = 8;
// Section header: table size (u16), data end (u16), type (u32), offset
// (u32), size (u32); the section's data follows.
inline constexpr u32 FENRA_FPX_SECTION_HEADER = 16;
inline constexpr u32 FENRA_FPX_SECTION_TYPE = 4;
inline constexpr u32 FENRA_FPX_SECTION_SIZE = 12;
// Command section data: opcode (u16), flags to add (u16), 16 parameter
// bytes, data length (u16), data.
inline constexpr u32 FENRA_FPX_AQ_PARAMS = 4;
inline constexpr u32 FENRA_FPX_AQ_DATALEN = 20;
inline constexpr u32 FENRA_FPX_AQ_DATA = 22;
// The information record.
inline constexpr u32 FENRA_FPX_INFO_SIZE = 64;

inline constexpr u32 FENRA_FPX_INVALID_TRACK_ID = 0xFFFFFFFF;

// Register blocks and the information record, with the track id they
// belong to. error_offset and error_info: the firmware's report of a
// refused block.
fenra_status fenra_aq_write_fpx(fenra_hw* hw, void* buffer, u16 buffer_size, u32 track_id,
                                u32* error_offset, u32* error_info,
                                fenra_asq_cmd_details* cmd_details);
// The firmware's list of applied profiles.
fenra_status fenra_aq_get_fpx_list(fenra_hw* hw, void* buffer, u16 buffer_size, u8 flags,
                                   fenra_asq_cmd_details* cmd_details);

// The first segment of that type, or null; segment_size (when given) gets
// the package bytes from the segment on.
void* fenra_find_segment_in_package(u32 segment_type, void* package, u32 package_size,
                                    u32* segment_size);
// Null unless the segment is a profile segment; else its first section of
// that type, or null.
void* fenra_find_section_in_profile(u32 section_type, void* profile, u32 profile_size);

// -64 for the invalid track id or a section that does not belong to this
// kind of package (original or roll-back), -11 when the device table
// leaves this adapter out, -5 for a table or section past the profile's
// bytes.
fenra_status fenra_validate_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id,
                                    bool rollback);
// Applies the sections in order; the first failure ends it.
fenra_status fenra_write_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id);
// Applies the roll-back blocks from last to first.
fenra_status fenra_rollback_profile(fenra_hw* hw, void* profile, u32 profile_size, u32 track_id);
// Builds the 64-byte information record in buffer and sends it.
fenra_status fenra_add_pinfo_to_list(fenra_hw* hw, void* profile, u32 profile_size, u8* buffer,
                                     u32 track_id);
// Sends one command section's command (section data of data_size bytes)
// and copies the answer's parameter bytes back into it.
fenra_status fenra_fpx_exec_aq_section(fenra_hw* hw, void* section_data, u32 data_size);

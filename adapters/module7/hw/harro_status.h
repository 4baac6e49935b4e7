// The Harro hardware code's result values and message classes. Every
// routine of the hardware code returns a harro_status: 0 success, a small
// negative value for each failure; the adapter module turns them into text
// and into the library's status codes at its boundary.
#pragma once

#include "naltypes.h"

typedef s32 harro_status;

inline constexpr harro_status HARRO_SUCCESS = 0;
inline constexpr harro_status HARRO_ERR_INVALID_PARAMETER = -1;
inline constexpr harro_status HARRO_ERR_NOT_IMPLEMENTED = -2;
inline constexpr harro_status HARRO_ERR_NOT_READY = -3;
inline constexpr harro_status HARRO_ERR_NOT_SUPPORTED = -4;
inline constexpr harro_status HARRO_ERR_BAD_POINTER = -5;
inline constexpr harro_status HARRO_ERR_INVALID_SIZE = -6;
inline constexpr harro_status HARRO_ERR_TIMEOUT = -7;
inline constexpr harro_status HARRO_ERR_DEVICE_NOT_SUPPORTED = -8;
inline constexpr harro_status HARRO_ERR_RESET_FAILED = -9;
inline constexpr harro_status HARRO_ERR_WRONG_FW_API_VER = -10;
inline constexpr harro_status HARRO_ERR_NO_MEMORY = -11;
inline constexpr harro_status HARRO_ERR_WRONG_CONFIGURATION = -12;
inline constexpr harro_status HARRO_ERR_OUT_OF_RANGE = -13;
inline constexpr harro_status HARRO_ERR_ALREADY_EXISTS = -14;
inline constexpr harro_status HARRO_ERR_DOES_NOT_EXIST = -15;
inline constexpr harro_status HARRO_ERR_IN_USE = -16;
inline constexpr harro_status HARRO_ERR_MAX_LIMIT = -17;
inline constexpr harro_status HARRO_ERR_RESET_ONGOING = -18;
inline constexpr harro_status HARRO_ERR_HW_TABLE = -19;
inline constexpr harro_status HARRO_ERR_NVM = -50;
inline constexpr harro_status HARRO_ERR_NVM_CHECKSUM = -51;
inline constexpr harro_status HARRO_ERR_BUFFER_TOO_SHORT = -52;
inline constexpr harro_status HARRO_ERR_NVM_BLANK_MODE = -53;
inline constexpr harro_status HARRO_ERR_AQ_ERROR = -100;
inline constexpr harro_status HARRO_ERR_AQ_TIMEOUT = -101;
inline constexpr harro_status HARRO_ERR_AQ_FULL = -102;
inline constexpr harro_status HARRO_ERR_AQ_NO_WORK = -103;
inline constexpr harro_status HARRO_ERR_AQ_EMPTY = -104;
inline constexpr harro_status HARRO_ERR_CSR_UNAVAILABLE = -120;

// Firmware return codes (the low 8 bits of a completion's retval) that the
// hardware code acts on.
inline constexpr u8 HARRO_AQ_RC_OK = 0;
inline constexpr u8 HARRO_AQ_RC_EPERM = 1;    // not permitted (a read-only NVM word)
inline constexpr u8 HARRO_AQ_RC_ENOENT = 2;   // no such element
inline constexpr u8 HARRO_AQ_RC_ENOSYS = 3;   // unknown command
inline constexpr u8 HARRO_AQ_RC_EAGAIN = 8;   // try again
inline constexpr u8 HARRO_AQ_RC_ENOMEM = 9;   // buffer too small
inline constexpr u8 HARRO_AQ_RC_EBUSY = 12;   // busy: another holder
inline constexpr u8 HARRO_AQ_RC_EEXIST = 13;  // already exists
inline constexpr u8 HARRO_AQ_RC_ENOSPC = 16;  // no space
inline constexpr u8 HARRO_AQ_RC_ENOTTY = 17;  // not for this device

// Message classes of harro_debug (the class never decides whether a
// message prints).
inline constexpr u32 HARRO_DBG_TRACE = 0x1;
inline constexpr u32 HARRO_DBG_INIT = 0x2;
inline constexpr u32 HARRO_DBG_LINK = 0x10;
inline constexpr u32 HARRO_DBG_PHY = 0x20;
inline constexpr u32 HARRO_DBG_QCTX = 0x40;
inline constexpr u32 HARRO_DBG_NVM = 0x80;
inline constexpr u32 HARRO_DBG_LAN = 0x100;
inline constexpr u32 HARRO_DBG_FLOW = 0x200;
inline constexpr u32 HARRO_DBG_SW = 0x2000;
inline constexpr u32 HARRO_DBG_SCHED = 0x4000;
inline constexpr u32 HARRO_DBG_PKG = 0x10000;
inline constexpr u32 HARRO_DBG_RES = 0x20000;
inline constexpr u32 HARRO_DBG_AQ_MSG = 0x1000000;
inline constexpr u32 HARRO_DBG_AQ_DESC = 0x2000000;
inline constexpr u32 HARRO_DBG_AQ_DESC_BUF = 0x4000000;
inline constexpr u32 HARRO_DBG_AQ = HARRO_DBG_AQ_MSG | HARRO_DBG_AQ_DESC | HARRO_DBG_AQ_DESC_BUF;

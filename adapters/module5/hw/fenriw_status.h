// The RDMA engine's status codes (0 success, small negative codes) and the
// tags its records begin with, as little-endian 32-bit values of the four
// ASCII bytes.
#pragma once

#include "naltypes.h"

typedef s32 fenriw_status;

inline constexpr fenriw_status FENRIW_SUCCESS = 0;
inline constexpr fenriw_status FENRIW_ERR_OSDEP = -5;           // OS glue failure
inline constexpr fenriw_status FENRIW_ERR_NO_MEMORY = -9;
inline constexpr fenriw_status FENRIW_ERR_BAD_PTR = -10;        // null pointer or wrong tag
inline constexpr fenriw_status FENRIW_ERR_INVALID_QP_ID = -12;
inline constexpr fenriw_status FENRIW_ERR_INVALID_CQ_ID = -13;
inline constexpr fenriw_status FENRIW_ERR_INVALID_CEQ_ID = -14;
inline constexpr fenriw_status FENRIW_ERR_INVALID_SIZE = -16;
inline constexpr fenriw_status FENRIW_ERR_INVALID_ARP_INDEX = -17;
inline constexpr fenriw_status FENRIW_ERR_QP_INVALID_MSG_SIZE = -19;
inline constexpr fenriw_status FENRIW_ERR_QP_TOOMANY_WRS_POSTED = -20;
inline constexpr fenriw_status FENRIW_ERR_INVALID_FRAG_COUNT = -21;
inline constexpr fenriw_status FENRIW_ERR_QUEUE_EMPTY = -22;
inline constexpr fenriw_status FENRIW_ERR_INVALID_PUSH_PAGE_INDEX = -25;
inline constexpr fenriw_status FENRIW_ERR_INVALID_INLINE_DATA_SIZE = -26;
inline constexpr fenriw_status FENRIW_ERR_TIMEOUT = -27;
inline constexpr fenriw_status FENRIW_ERR_CQP_COMPL_ERROR = -29;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMCFN_ID = -30;   // function-table index
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMC_FCN_ID = -31; // HMC function id
inline constexpr fenriw_status FENRIW_ERR_INVALID_SIZE_PBLE = -32;  // a chunk count that does not fit
inline constexpr fenriw_status FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE = -33;
inline constexpr fenriw_status FENRIW_ERR_INVALID_PBLE_INDEX = -34;
inline constexpr fenriw_status FENRIW_ERR_INVALID_SD_INDEX = -35;
inline constexpr fenriw_status FENRIW_ERR_INVALID_PAGE_DESC_INDEX = -36;
inline constexpr fenriw_status FENRIW_ERR_INVALID_SD_TYPE = -37;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMC_OBJ_INDEX = -39;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMC_OBJ_COUNT = -40;
inline constexpr fenriw_status FENRIW_ERR_INVALID_CQ_COMPLETION = -44;  // names no valid queue
inline constexpr fenriw_status FENRIW_ERR_NOT_READY = -47;  // the PE doorbell is not enabled
inline constexpr fenriw_status FENRIW_ERR_NOT_IN_USE = -48;  // still referenced
inline constexpr fenriw_status FENRIW_ERR_BAD_CQP_OPCODE = -49;
inline constexpr fenriw_status FENRIW_ERR_RING_FULL = -51;
inline constexpr fenriw_status FENRIW_ERR_BAD_STAG = -66;  // an RDMA write to remote STag 0

// Record tags.
inline constexpr u32 FenriwTag(char a, char b, char c, char d) {
  return static_cast<u32>(static_cast<u8>(a)) | static_cast<u32>(static_cast<u8>(b)) << 8 |
         static_cast<u32>(static_cast<u8>(c)) << 16 | static_cast<u32>(static_cast<u8>(d)) << 24;
}
inline constexpr u32 FENRIW_TAG_DEV = FenriwTag('G', 'S', 'V', 'D');   // 0x44565347
inline constexpr u32 FENRIW_TAG_QP = FenriwTag('G', 'S', 'P', 'Q');    // 0x51505347 (CQP and QPs)
inline constexpr u32 FENRIW_TAG_CQ = FenriwTag('G', 'S', 'Q', 'C');    // 0x43515347
inline constexpr u32 FENRIW_TAG_CEQ = FenriwTag('G', 'S', 'E', 'C');
inline constexpr u32 FENRIW_TAG_AEQ = FenriwTag('G', 'S', 'Q', 'A');
inline constexpr u32 FENRIW_TAG_HMC = FenriwTag('G', 'S', 'M', 'H');   // 0x484D5347
inline constexpr u32 FENRIW_TAG_PD = FenriwTag('G', 'S', 'D', 'P');
inline constexpr u32 FENRIW_TAG_SRQ = FenriwTag('G', 'S', 'R', 'S');
inline constexpr u32 FENRIW_TAG_PBLE = FenriwTag('G', 'S', 'I', 'P');
static_assert(FENRIW_TAG_DEV == 0x44565347 && FENRIW_TAG_QP == 0x51505347 &&
              FENRIW_TAG_CQ == 0x43515347 && FENRIW_TAG_HMC == 0x484D5347);

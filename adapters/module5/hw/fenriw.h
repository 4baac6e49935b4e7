// The Fenra protocol engine's (RDMA) records, operation tables and status
// codes: the device record that ties the engine together, the control queue
// pair (CQP) and its completion queue, completion queues, event queues,
// queue pairs, protection domains, memory registration and the CQP
// management commands. Every engine operation returns a signed status
// (0 success, small negative codes). Rings carry a valid bit that flips on
// every pass; each command or work request has its header qword written last.
#pragma once

#include <cstddef>

#include "fenra_hw.h"
#include "naladapter.h"
#include "naltypes.h"

// A signed integer and not an enum: test for success with == 0 and for failure with < 0. The
// compiler will not object when some other integer is returned as a status.
typedef s32 fenriw_status;

// ---- Status codes ----
inline constexpr fenriw_status FENRIW_OK = 0;
inline constexpr fenriw_status FENRIW_ERR_OS = -5;
inline constexpr fenriw_status FENRIW_ERR_NO_MEMORY = -9;
inline constexpr fenriw_status FENRIW_ERR_BAD_PTR = -10;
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
inline constexpr fenriw_status FENRIW_ERR_INVALID_IMM_DATA_SIZE = -26;
inline constexpr fenriw_status FENRIW_ERR_TIMEOUT = -27;
inline constexpr fenriw_status FENRIW_ERR_CQP_COMPL_ERROR = -29;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMCFN_INDEX = -30;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMCFN_ID = -31;
inline constexpr fenriw_status FENRIW_ERR_INVALID_PBLE_INDEX = -34;
// The constants are not sorted by value here: -34 stands before -32 and -33. Check the whole block
// for a free number before adding a code.
inline constexpr fenriw_status FENRIW_ERR_INVALID_SIZE_PBLE = -32;
inline constexpr fenriw_status FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE = -33;
inline constexpr fenriw_status FENRIW_ERR_INVALID_SD_INDEX = -35;
inline constexpr fenriw_status FENRIW_ERR_INVALID_PAGE_DESC_INDEX = -36;
inline constexpr fenriw_status FENRIW_ERR_INVALID_SD_TYPE = -37;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMC_OBJ_INDEX = -39;
inline constexpr fenriw_status FENRIW_ERR_INVALID_HMC_OBJ_COUNT = -40;
inline constexpr fenriw_status FENRIW_ERR_INVALID_CQ_COMPL = -44;
inline constexpr fenriw_status FENRIW_ERR_BAD_CHANNEL = -47;  // PE doorbell not enabled
inline constexpr fenriw_status FENRIW_ERR_NOT_IN_USE = -48;  // still referenced
// Has the same value as FENRIW_ERR_NOT_IN_USE. Only the operation that returned -48 tells which
// meaning applies, and one switch cannot have a case for both names.
inline constexpr fenriw_status FENRIW_ERR_NO_TXBUFS = -48;
inline constexpr fenriw_status FENRIW_ERR_INVALID_OPCODE = -49;
inline constexpr fenriw_status FENRIW_ERR_RING_FULL = -51;
inline constexpr fenriw_status FENRIW_ERR_INVALID_STAG = -66;

// Record tags (four ASCII bytes as a little-endian u32).
inline constexpr u32 FENRIW_TAG_DEVICE = 0x44565347;  // "GSVD"
// The tag does not tell a CQP from a queue pair, since both carry it. A check against it proves
// that the memory holds one of the two records, not which.
inline constexpr u32 FENRIW_TAG_QP = 0x51505347;      // "GSPQ" (CQP and QPs)
inline constexpr u32 FENRIW_TAG_CQ = 0x43515347;      // "GSQC"
inline constexpr u32 FENRIW_TAG_CEQ = 0x43455347;     // "GSEC"
inline constexpr u32 FENRIW_TAG_AEQ = 0x41515347;     // "GSQA"
inline constexpr u32 FENRIW_TAG_HMC = 0x484D5347;     // "GSMH"
inline constexpr u32 FENRIW_TAG_PD = 0x50445347;      // "GSDP"
inline constexpr u32 FENRIW_TAG_SRQ = 0x53525347;     // "GSRS"

// ---- CQP opcodes ----
inline constexpr u8 FENRIW_CQP_OP_CREATE_QP = 0x00;
inline constexpr u8 FENRIW_CQP_OP_MODIFY_QP = 0x01;
inline constexpr u8 FENRIW_CQP_OP_DESTROY_QP = 0x02;
inline constexpr u8 FENRIW_CQP_OP_CREATE_CQ = 0x03;
inline constexpr u8 FENRIW_CQP_OP_MODIFY_CQ = 0x04;
inline constexpr u8 FENRIW_CQP_OP_DESTROY_CQ = 0x05;
// The numbering jumps from 0x05 to 0x09. These are the device's opcodes, written into a work
// request; the software command codes of fenriw_cqp_cmd are a separate numbering, for example 0x16
// here and 6 there for creating a CEQ.
inline constexpr u8 FENRIW_CQP_OP_ALLOC_STAG = 0x09;
inline constexpr u8 FENRIW_CQP_OP_REG_MR = 0x0A;
inline constexpr u8 FENRIW_CQP_OP_QUERY_STAG = 0x0B;
inline constexpr u8 FENRIW_CQP_OP_REG_SMR = 0x0C;
inline constexpr u8 FENRIW_CQP_OP_DEALLOC_STAG = 0x0D;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE = 0x0E;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_ARP = 0x0F;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_VF_PBLE_BP = 0x10;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_PUSH_PAGES = 0x11;
inline constexpr u8 FENRIW_CQP_OP_UPLOAD_CONTEXT = 0x13;
inline constexpr u8 FENRIW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY = 0x14;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE = 0x15;
inline constexpr u8 FENRIW_CQP_OP_CREATE_CEQ = 0x16;
inline constexpr u8 FENRIW_CQP_OP_DESTROY_CEQ = 0x18;
inline constexpr u8 FENRIW_CQP_OP_CREATE_AEQ = 0x19;
inline constexpr u8 FENRIW_CQP_OP_DESTROY_AEQ = 0x1B;
inline constexpr u8 FENRIW_CQP_OP_UPDATE_PE_SDS = 0x1F;
inline constexpr u8 FENRIW_CQP_OP_QUERY_FPM_VALUES = 0x20;
inline constexpr u8 FENRIW_CQP_OP_COMMIT_FPM_VALUES = 0x21;
inline constexpr u8 FENRIW_CQP_OP_FLUSH_WQES = 0x22;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_APBVT = 0x23;
inline constexpr u8 FENRIW_CQP_OP_NOP = 0x24;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_QHASH_TABLE_ENTRY = 0x25;
inline constexpr u8 FENRIW_CQP_OP_SUSPEND_QP = 0x29;
inline constexpr u8 FENRIW_CQP_OP_RESUME_QP = 0x2A;
inline constexpr u8 FENRIW_CQP_OP_SHMC_PAGES_ALLOCATED = 0x2B;
inline constexpr u8 FENRIW_CQP_OP_SET_HMC_RESOURCE_PROFILE = 0x2D;

// ---- Registers (offsets in the adapter's register space) ----
inline constexpr u32 FENRIW_PFPE_CQPDB = 0x8000;
// Holds two things at once: the ring tail in the low 11 bits and an error flag in bit 31. Separate
// them with the two CQPTAIL masks before comparing a tail.
inline constexpr u32 FENRIW_PFPE_CQPTAIL = 0x8080;
inline constexpr u32 FENRIW_PFPE_CQPERRCODES = 0x8880;
inline constexpr u32 FENRIW_PFPE_CCQPHIGH = 0x8200;
inline constexpr u32 FENRIW_PFPE_CCQPLOW = 0x8180;
inline constexpr u32 FENRIW_PFPE_CCQPSTATUS = 0x8100;
inline constexpr u32 FENRIW_PFPE_CQARM = 0x131080;
inline constexpr u32 FENRIW_PFPE_CQACK = 0x131100;
inline constexpr u32 FENRIW_PFPE_AEQALLOC = 0x131180;
inline constexpr u32 FENRIW_PFPE_DB_CHECK = 0xBE484;
// The VF registers do not sit at a fixed distance from the PF ones: the doorbell moves by 0x3C00
// and the tail by 0x1F80. Code that serves both kinds has to name both offsets and choose, which
// is what fenriw_cqp_reg takes its two arguments for.
inline constexpr u32 FENRIW_VFPE_CQPDB = 0xBC00;
inline constexpr u32 FENRIW_VFPE_CQPTAIL = 0xA000;
inline constexpr u32 FENRIW_VFPE_CQPERRCODES = 0x9C00;
inline constexpr u32 FENRIW_VFPE_CCQPHIGH = 0x9800;
inline constexpr u32 FENRIW_VFPE_CCQPLOW = 0xAC00;
inline constexpr u32 FENRIW_VFPE_CCQPSTATUS = 0xB800;
inline constexpr u32 FENRIW_VFPE_CQARM = 0xB400;
inline constexpr u32 FENRIW_VFPE_CQACK = 0xB000;
inline constexpr u32 FENRIW_VFPE_AEQALLOC = 0xA400;
// Areas computed from the register base.
inline constexpr u32 FENRIW_PF_DOORBELL_AREA = 0x3F0000;
// The areas below come in PF and VF pairs. Using the PF offset on a VF would address a different
// part of the register space, so the choice has to follow the device's is_pf.
inline constexpr u32 FENRIW_VF_DOORBELL_AREA = 0x10000;
inline constexpr u32 FENRIW_PF_CQ_DOORBELL = 0x4C4200;
inline constexpr u32 FENRIW_VF_CQ_DOORBELL = 0x2D000;
inline constexpr u32 FENRIW_PF_WQE_ALLOC = 0x4E3000;
inline constexpr u32 FENRIW_VF_WQE_ALLOC = 0x30000;

// Example: a tail register value of 0x80000005 means that an error is flagged and the tail is 5.
// Comparing the raw value with an expected tail would fail as soon as the flag is set.
inline constexpr u32 FENRIW_CQPTAIL_ERROR = 0x80000000u;
inline constexpr u32 FENRIW_CQPTAIL_MASK = 0x7FF;

// Waits (10-microsecond polls).
inline constexpr u32 FENRIW_CQP_WAIT_POLLS = 100001;
// With 10 microseconds per poll this is at least 1 second. The profile limit below comes to 10
// seconds and the short one to 10 milliseconds, plus the time of the register reads themselves.
inline constexpr u32 FENRIW_POLL_REGS_DEFAULT = 100000;
inline constexpr u32 FENRIW_POLL_REGS_PROFILE = 1000000;
inline constexpr u32 FENRIW_POLL_REGS_SHORT = 1000;

// Eight qwords, so WQE n starts at sq_base + 8 * n when the ring is addressed through its u64
// pointer. WQE 3 begins at qword 24, byte 192.
inline constexpr u32 FENRIW_CQP_WQE_SIZE = 64;
// Dimensions the device's ceq array, so an id used as its index must be below 256. The check
// belongs before the array access.
inline constexpr u32 FENRIW_MAX_CEQS = 256;
// Dimensions cqp_cmd_stats, which is indexed by command code. A new code 31 needs this raised to
// 32, or counting it would write behind the array.
inline constexpr u32 FENRIW_CQP_CMD_COUNT = 31;  // command codes 0 to 30
inline constexpr u32 FENRIW_MAX_VF_PER_PF = 32;
// Bound of the entry array in fenriw_update_sds_info. A longer run of segment descriptors has to
// be sent in batches: 25 descriptors need three updates of 11, 11 and 3.
inline constexpr u32 FENRIW_MAX_SD_ENTRIES = 11;  // per SD-update record
inline constexpr u32 FENRIW_HMC_OBJ_COUNT = 15;
// The last index of the 15 object types. fenriw_pble_obj_count reads hmc_obj at this index, so the
// object array must have all FENRIW_HMC_OBJ_COUNT entries before that helper is used.
inline constexpr u32 FENRIW_HMC_IW_PBLE = 14;
inline constexpr u32 FENRIW_STAT_COUNT = 35;
// Size of the device's vf_msg_buf. Message lengths travel as u16 and can be far larger than this,
// so a length has to be compared with it before copying into that buffer.
inline constexpr u16 FENRIW_VCHNL_MAX_MSG_SIZE = 544;  // a virtual-channel request copy

// Declared ahead of their definitions because the operation tables below mention them as pointers.
// The records in turn hold pointers to those tables, so neither side could be complete first.
struct fenriw_sc_dev;
struct fenriw_sc_cqp;
struct fenriw_sc_cq;
struct fenriw_sc_ceq;
struct fenriw_sc_aeq;
struct fenriw_sc_qp;
struct fenriw_sc_pd;
struct fenriw_hmc_info;
struct fenriw_dev_pestat;
struct fenriw_cq_uk;
struct fenriw_qp_uk;
struct fenriw_ccq_cqe_info;
struct fenriw_update_sds_info;

// ---- Small helpers of the OS glue ----

// A list entry (two links); the head links to itself when empty.
struct fenriw_list_head {
  // The list is circular through its head, so an initialised list has no null links to test for. A
  // head that was only zeroed is not an empty list; run fenriw_list_init on it first.
  fenriw_list_head* next;
  fenriw_list_head* prev;
};
void fenriw_list_init(fenriw_list_head* head);
bool fenriw_list_empty(const fenriw_list_head* head);
// Together with fenriw_list_remove_head this gives first-in, first-out order, which keeps queued
// CQP requests in the order in which they were issued.
void fenriw_list_add_tail(fenriw_list_head* entry, fenriw_list_head* head);
// Needs no head, since an entry in a doubly linked list can be unlinked through its two
// neighbours. The entry must be on a list at that moment, or its links point nowhere useful.
void fenriw_list_del(fenriw_list_head* entry);
fenriw_list_head* fenriw_list_remove_head(fenriw_list_head* head);

// The RDMA hardware record: mapped register base (a register-address token
// of the adapter library) and the adapter handle.
struct fenriw_hw {
  // A token for the register services, not a pointer. Offsets may be added to it, but it must not
  // be cast and dereferenced.
  u32 hw_addr;
  NAL_ADAPTER_HANDLE back;
};

// A ring's own index record.
struct fenriw_ring {
  // Indices into the ring, not byte offsets. Which side moves head and which moves tail depends on
  // the queue that embeds the record.
  u32 head;
  u32 tail;
  u32 size;
};

// DMA and register access.
void fenriw_get_64bit_val(const void* base, u32 offset, u64* value);
// Takes the qword as two halves; the overload below splits a u64 for it. The value
// 0x1122334455667788 becomes low 0x55667788 and high 0x11223344. The number of arguments picks the
// overload, so halves passed the wrong way round compile without a word. The offset is in bytes.
void fenriw_set_64bit_val(void* base, u32 offset, u32 low, u32 high);
inline void fenriw_set_64bit_val(void* base, u32 offset, u64 value) {
  fenriw_set_64bit_val(base, offset, static_cast<u32>(value), static_cast<u32>(value >> 32));
}
inline u64 fenriw_get_64(const void* base, u32 offset) {
  u64 v = 0;
  fenriw_get_64bit_val(base, offset, &v);
  return v;
}
// Must come after every other qword of the entry. The header holds the valid bit that hands the
// entry over to the device, so writing it early would expose fields that are still stale from the
// previous pass.
void fenriw_insert_wqe_hdr(void* wqe, u32 low, u32 high);
inline void fenriw_insert_wqe_hdr(void* wqe, u64 header) {
  fenriw_insert_wqe_hdr(wqe, static_cast<u32>(header), static_cast<u32>(header >> 32));
}
// Doorbell, arm and push writes go through the register write service
// (a register address is a token the library translates, not memory).
void fenriw_wr32(u32 base, u32 offset, u32 value);
// Takes a base and an offset where fenriw_rd32 takes the hardware record, and has both a return
// value and an output pointer. Use fenriw_rd32 when a fenriw_hw is at hand.
u32 fenriw_rd32_direct(u32 base, u32 offset, u32* value);
void fenriw_rd64_direct(u32 base, u32 offset, u64* value);
u32 fenriw_rd32(fenriw_hw* hw, u32 reg);
void fenriw_wr32_reg(fenriw_hw* hw, u32 reg, u32 value);
// Microseconds; the poll loops step by 10. Their limits are counted in polls, so changing a step
// also changes the total time waited.
void fenriw_usec_delay(u32 us);
// The adapter's Fenra hardware record (the module's private area begins
// with it), or null.
fenra_hw* fenriw_fenra_hw(fenriw_hw* hw);
// The memory record is what fenriw_free_dma_mem takes back, so keep it for as long as the device
// may use the buffer. size is a u64 here but a u32 in fenriw_allocate_virt_mem, where a larger
// size would be cut off.
fenriw_status fenriw_allocate_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem, u64 size, u32 alignment);
fenriw_status fenriw_free_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem);
fenriw_status fenriw_allocate_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem, u32 size);
fenriw_status fenriw_free_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem);
// The format attribute lets the compiler check the variable arguments against the format, which is
// the third parameter. A u64 printed with %u gives a warning instead of garbage in the log.
void fenriw_debug_print(fenriw_sc_dev* dev, u32 mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fenriw_debug_buf(fenriw_sc_dev* dev, u32 mask, const char* label, const void* buf, u32 length);

// Bit field helpers for the little-endian qwords of every ring format.
inline constexpr u64 fenriw_field(u64 value, unsigned shift, unsigned width) {
  // A width of 64 gets its own branch because shifting a u64 by 64 is undefined in C++. For
  // smaller widths the mask has that many low ones: width 4 gives 0xF.
  const u64 mask = width >= 64 ? ~u64{0} : ((u64{1} << width) - 1);
  // Masks before shifting, so a value that is too wide loses its upper bits quietly instead of
  // damaging the next field: fenriw_field(0x1F, 8, 4) gives 0xF00, not 0x1F00. The shift itself
  // must stay below 64.
  return (value & mask) << shift;
}
// Inverse of fenriw_field for the same shift and width: fenriw_get_field(0xF00, 8, 4) gives 0xF.
// It shifts first and masks second, so the mask is the same unshifted one in both helpers.
inline constexpr u64 fenriw_get_field(u64 qword, unsigned shift, unsigned width) {
  const u64 mask = width >= 64 ? ~u64{0} : ((u64{1} << width) - 1);
  return (qword >> shift) & mask;
}

// ---- Operation tables ----

struct fenriw_cqp_init_info;
struct fenriw_ccq_init_info;
struct fenriw_cq_init_info;
struct fenriw_cq_modify_info;
struct fenriw_ceq_init_info;
struct fenriw_aeq_init_info;
struct fenriw_aeqe_info;
struct fenriw_qp_init_info;
struct fenriw_qp_modify_info;
struct fenriw_qp_flush_info;
struct fenriw_qp_upload_info;
struct fenriw_qp_host_ctx_info;
struct fenriw_allocate_stag_info;
struct fenriw_reg_ns_stag_info;
struct fenriw_register_shared_stag;
struct fenriw_dealloc_stag_info;
struct fenriw_fast_reg_stag_info;
struct fenriw_add_arp_cache_entry_info;
struct fenriw_local_mac_ipaddr_entry_info;
struct fenriw_apbvt_info;
struct fenriw_push_page_info;
struct fenriw_qhash_table_info;
struct fenriw_hmc_create_obj_info;
struct fenriw_hmc_del_obj_info;
struct fenriw_hmc_obj_info;
struct fenriw_hmc_fpm_misc;
struct fenriw_vf_pble_bp_info;
struct fenriw_cq_uk_init_info;
struct fenriw_qp_uk_init_info;
struct fenriw_post_sq_info;
struct fenriw_post_rq_info;
struct fenriw_cq_poll_info;

// The device refers to this table through a const pointer, so one instance can serve several
// devices. Entries are matched by signature only; two functions with equal parameter types could
// be swapped in an initialiser without an error.
struct fenriw_cqp_ops {
  fenriw_status (*cqp_init)(fenriw_sc_cqp*, fenriw_cqp_init_info*);
  fenriw_status (*cqp_create)(fenriw_sc_cqp*, u8, u16*, u16*);
  fenriw_status (*cqp_post_sq)(fenriw_sc_cqp*);
  u64* (*cqp_get_next_send_wqe)(fenriw_sc_cqp*, u64);
  fenriw_status (*cqp_destroy)(fenriw_sc_cqp*);
  // Waits for a given opcode, which lets a caller finish a command synchronously instead of
  // through an interrupt. The opcode is one of the FENRIW_CQP_OP values, not a fenriw_cqp_cmd
  // code.
  fenriw_status (*poll_for_cqp_op_done)(fenriw_sc_cqp*, u8, fenriw_ccq_cqe_info*);
};

struct fenriw_ccq_ops {
  fenriw_status (*ccq_init)(fenriw_sc_cq*, fenriw_ccq_init_info*);
  // The two trailing bytes are check_overflow and then post_sq. Both are u8, so an exchanged pair
  // compiles and changes what the command does.
  fenriw_status (*ccq_create)(fenriw_sc_cq*, u64, u8, u8);
  fenriw_status (*ccq_destroy)(fenriw_sc_cq*, u64, u8);
  fenriw_status (*ccq_create_done)(fenriw_sc_cq*);
  fenriw_status (*ccq_get_cqe_info)(fenriw_sc_cq*, fenriw_ccq_cqe_info*);
  void (*ccq_arm)(fenriw_sc_cq*);
};

struct fenriw_ceq_ops {
  fenriw_status (*ceq_init)(fenriw_sc_ceq*, fenriw_ceq_init_info*);
  fenriw_status (*ceq_create)(fenriw_sc_ceq*, u64, u8);
  fenriw_status (*cceq_create_done)(fenriw_sc_ceq*);
  fenriw_status (*cceq_destroy_done)(fenriw_sc_ceq*);
  // Has no post_sq argument, unlike ceq_create: the caller cannot leave this command unposted in
  // order to batch it.
  fenriw_status (*cceq_create)(fenriw_sc_ceq*, u64);
  fenriw_status (*ceq_destroy)(fenriw_sc_ceq*, u64, u8);
  fenriw_sc_cq* (*process_ceq)(fenriw_sc_dev*, fenriw_sc_ceq*);
};

struct fenriw_aeq_ops {
  fenriw_status (*aeq_init)(fenriw_sc_aeq*, fenriw_aeq_init_info*);
  fenriw_status (*aeq_create)(fenriw_sc_aeq*, u64, u8);
  fenriw_status (*aeq_destroy)(fenriw_sc_aeq*, u64, u8);
  fenriw_status (*get_next_aeqe)(fenriw_sc_aeq*, fenriw_aeqe_info*);
  // Takes the device and a count instead of the AEQ, so event entries can be handed back in groups
  // rather than one at a time.
  fenriw_status (*repost_aeq_entries)(fenriw_sc_dev*, u32);
  fenriw_status (*aeq_create_done)(fenriw_sc_aeq*);
  fenriw_status (*aeq_destroy_done)(fenriw_sc_aeq*);
};

struct fenriw_pd_ops {
  fenriw_status (*pd_init)(fenriw_sc_dev*, fenriw_sc_pd*, u16);
};

struct fenriw_qp_ops {
  fenriw_status (*qp_init)(fenriw_sc_qp*, fenriw_qp_init_info*);
  fenriw_status (*qp_create)(fenriw_sc_qp*, const u8*, u64, u8);
  fenriw_status (*qp_modify)(fenriw_sc_qp*, fenriw_qp_modify_info*, u64, u8);
  // The three bytes are flag2, flag1 and post_sq, with flag2 first. A call written in numeric
  // order would exchange the two flags without a diagnostic.
  fenriw_status (*qp_destroy)(fenriw_sc_qp*, u64, u8, u8, u8);
  fenriw_status (*qp_flush_wqes)(fenriw_sc_qp*, fenriw_qp_flush_info*, u64, u8);
  fenriw_status (*qp_upload_context)(fenriw_sc_dev*, fenriw_qp_upload_info*, u64, u8);
  fenriw_status (*qp_setctx)(fenriw_sc_qp*, u64*, fenriw_qp_host_ctx_info*);
  // The three send entries return nothing, so a failure to place the work request cannot reach the
  // caller.
  void (*qp_send_lsmm)(fenriw_sc_qp*, void*, u32, u32);
  void (*qp_send_lsmm_nostag)(fenriw_sc_qp*, void*, u32);
  void (*qp_send_rtr)(fenriw_sc_qp*, u8);
  // Registers memory through a work request of the queue pair, not through a CQP command. That is
  // why it sits in this table, takes a queue pair instead of the device and has no scratch
  // argument.
  fenriw_status (*mr_fast_register)(fenriw_sc_qp*, fenriw_fast_reg_stag_info*, u8);
};

struct fenriw_cq_ops {
  fenriw_status (*cq_init)(fenriw_sc_cq*, fenriw_cq_init_info*);
  fenriw_status (*cq_create)(fenriw_sc_cq*, u64, u8, u8);
  fenriw_status (*cq_destroy)(fenriw_sc_cq*, u64, u8);
  fenriw_status (*cq_modify)(fenriw_sc_cq*, fenriw_cq_modify_info*, u64, u8);
};

struct fenriw_mr_ops {
  fenriw_status (*alloc_stag)(fenriw_sc_dev*, fenriw_allocate_stag_info*, u64, u8);
  fenriw_status (*mr_reg_non_shared)(fenriw_sc_dev*, fenriw_reg_ns_stag_info*, u64, u8);
  fenriw_status (*mr_reg_shared)(fenriw_sc_dev*, fenriw_register_shared_stag*, u64, u8);
  fenriw_status (*dealloc_stag)(fenriw_sc_dev*, fenriw_dealloc_stag_info*, u64, u8);
  // scratch comes before the STag index here and in mw_alloc, where the other entries have an info
  // record first. An exchanged pair would convert silently and query the wrong index.
  fenriw_status (*query_stag)(fenriw_sc_dev*, u64, u32, u8);
  fenriw_status (*mw_alloc)(fenriw_sc_dev*, u64, u32, u16, u8);
};

struct fenriw_cqp_misc_ops {
  fenriw_status (*manage_push_page)(fenriw_sc_cqp*, fenriw_push_page_info*, u64, u8);
  fenriw_status (*manage_hmc_pm_func_table)(fenriw_sc_cqp*, u64, u8, u8, u8);
  // Four bytes in a row: profile, VF number, post_sq and poll_registers. Nothing but their
  // position tells them apart.
  fenriw_status (*set_hmc_resource_profile)(fenriw_sc_cqp*, u64, u8, u8, u8, u8);
  fenriw_status (*commit_fpm_values)(fenriw_sc_cqp*, u64, u8, fenra_dma_mem*, u8, u8);
  fenriw_status (*query_fpm_values)(fenriw_sc_cqp*, u64, u8, fenra_dma_mem*, u8, u8);
  fenriw_status (*static_hmc_pages_allocated)(fenriw_sc_cqp*, u64, u8, u8, u8);
  fenriw_status (*add_arp_cache_entry)(fenriw_sc_cqp*, fenriw_add_arp_cache_entry_info*, u64, u8);
  fenriw_status (*del_arp_cache_entry)(fenriw_sc_cqp*, u64, u16, u8);
  fenriw_status (*query_arp_cache_entry)(fenriw_sc_cqp*, u64, u16, u8);
  fenriw_status (*manage_apbvt_entry)(fenriw_sc_cqp*, fenriw_apbvt_info*, u64, u8);
  fenriw_status (*manage_qhash_table_entry)(fenriw_sc_cqp*, fenriw_qhash_table_info*, u64, u8);
  fenriw_status (*alloc_local_mac_ipaddr_entry)(fenriw_sc_cqp*, u64, u8);
  fenriw_status (*add_local_mac_ipaddr_entry)(fenriw_sc_cqp*, fenriw_local_mac_ipaddr_entry_info*,
                                              u64, u8);
  fenriw_status (*del_local_mac_ipaddr_entry)(fenriw_sc_cqp*, u64, u8, u8, u8);
  fenriw_status (*cqp_nop)(fenriw_sc_cqp*, u64, u8);
  // The done entries take nothing but the CQP, so they cannot say which submission they wait for.
  // Call one right after posting its command, before another command of the same kind is issued.
  fenriw_status (*commit_fpm_values_done)(fenriw_sc_cqp*);
  fenriw_status (*query_fpm_values_done)(fenriw_sc_cqp*);
  fenriw_status (*manage_hmc_pm_func_table_done)(fenriw_sc_cqp*);
  fenriw_status (*suspend_qp)(fenriw_sc_cqp*, fenriw_sc_qp*, u64);
  fenriw_status (*resume_qp)(fenriw_sc_cqp*, fenriw_sc_qp*, u64);
};

struct fenriw_hmc_ops {
  fenriw_status (*init_iw_hmc)(fenriw_sc_dev*, u8);
  fenriw_status (*parse_fpm_query_buf)(u64*, fenriw_hmc_info*, fenriw_hmc_fpm_misc*);
  fenriw_status (*configure_iw_fpm)(fenriw_sc_dev*, u8);
  fenriw_status (*parse_fpm_commit_buf)(u64*, fenriw_hmc_obj_info*);
  fenriw_status (*pf_hmc_init_pble)(fenriw_sc_dev*);
  // Writes a chunk index that means something only together with the pool type it was requested
  // for. Freeing a chunk and looking up its address both need the same pair again.
  fenriw_status (*pf_hmc_alloc_pble)(fenriw_sc_dev*, u32, u32*);
  fenriw_status (*pfvf_hmc_free_pble)(fenriw_sc_dev*, u32, u32);
  fenriw_status (*pf_hmc_del_pble_objects)(fenriw_sc_dev*, u8);
  fenriw_status (*pf_hmc_pble_get_va)(fenriw_sc_dev*, u32, u32, u64*);
  fenriw_status (*pf_hmc_pble_get_first_fpm_idx)(fenriw_sc_dev*, u32, u32, u32*);
  fenriw_status (*create_hmc_obj)(fenriw_sc_dev*, fenriw_hmc_create_obj_info*);
  fenriw_status (*del_hmc_obj)(fenriw_sc_dev*, fenriw_hmc_del_obj_info*);
};

struct fenriw_pestat_ops {
  // Returns a u32 and not a fenriw_status, so the usual negative-code test does not work on its
  // result.
  u32 (*iw_hw_stat_init)(fenriw_dev_pestat*, u8, fenriw_hw*, u8);
  void (*iw_hw_stat_read_32)(fenriw_dev_pestat*, u32, u64*);
  void (*iw_hw_stat_read_64)(fenriw_dev_pestat*, u32, u64*);
  void (*iw_hw_stat_read_all)(fenriw_dev_pestat*, u64*);
  void (*iw_hw_stat_refresh_all)(fenriw_dev_pestat*);
};

struct fenriw_uk_dev_ops {
  fenriw_status (*iwarp_cq_uk_init)(fenriw_cq_uk*, fenriw_cq_uk_init_info*);
  fenriw_status (*iwarp_qp_uk_init)(fenriw_qp_uk*, fenriw_qp_uk_init_info*);
};

struct fenriw_vf_ops {
  fenriw_status (*manage_vf_pble_bp)(fenriw_sc_cqp*, fenriw_vf_pble_bp_info*, u64, u8);
};

// The virtual-channel transport: send (device, VF id, message, length) and
// receive (device, VF id, message, length).
typedef fenriw_status (*fenriw_vchnl_send_fn)(fenriw_sc_dev*, u32, u8*, u16);
// Same shape as the send type, so the two can be confused in an assignment. The length is a u16 in
// bytes.
typedef fenriw_status (*fenriw_vchnl_recv_fn)(fenriw_sc_dev*, u32, u8*, u16);

// Process-SDs hook of the CQP (programs up to 11 segment descriptors).
typedef fenriw_status (*fenriw_process_sds_fn)(fenriw_sc_dev*, fenriw_update_sds_info*);

// ---- User-kernel rings (queue-pair and completion-queue halves) ----

struct fenriw_qp_uk_ops {
  // This table is stored by value inside each fenriw_qp_uk, while the device's tables are reached
  // through pointers. Changing one queue pair's entry leaves the others as they were.
  void (*iw_qp_post_wr)(fenriw_qp_uk*);
  void (*iw_qp_ring_push_db)(fenriw_qp_uk*, u32);
  fenriw_status (*iw_rdma_write)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_rdma_read)(fenriw_qp_uk*, fenriw_post_sq_info*, u8, u8);
  fenriw_status (*iw_send)(fenriw_qp_uk*, fenriw_post_sq_info*, u32, u8);
  fenriw_status (*iw_inline_rdma_write)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_inline_send)(fenriw_qp_uk*, fenriw_post_sq_info*, u32, u8);
  fenriw_status (*iw_stag_local_invalidate)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_mw_bind)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_post_receive)(fenriw_qp_uk*, fenriw_post_rq_info*);
  fenriw_status (*iw_post_nop)(fenriw_qp_uk*, u64, u8, u8);
};

struct fenriw_cq_uk_ops {
  fenriw_status (*iw_cq_request_notification)(fenriw_cq_uk*, u32);
  fenriw_status (*iw_cq_poll_completion)(fenriw_cq_uk*, fenriw_cq_poll_info*, u8);
  fenriw_status (*iw_cq_post_entries)(fenriw_cq_uk*, u8);
  fenriw_status (*iw_cq_clean)(void*, fenriw_cq_uk*);
};

struct fenriw_qp_uk {
  u32 tag;  // "GSPQ"
  u64* sq_base;
  u64* rq_base;
  // A register address for the write service, as with the other doorbells; test it against 0
  // before ringing.
  u32 wqe_alloc_reg;  // doorbell (WQE-allocate) register address, 0: none
  u64* sq_wrtrk_array;
  u64* rq_wrid_array;
  u64* shadow_area;
  u32 push_db;  // push doorbell address, 0: no push
  u64* push_wqe;
  // Ring positions are kept apart for the two directions, and swqe_polarity and rwqe_polarity go
  // with them: when one ring wraps, only its own polarity may flip.
  fenriw_ring sq_ring;
  fenriw_ring rq_ring;
  // The distance from this head to the SQ ring's head is the work placed but not yet announced to
  // the device. It has to be moved forward whenever the doorbell is rung, or the next decision
  // about ringing rests on an old position.
  fenriw_ring initial_ring;  // its head is the SQ head at the last doorbell
  u32 qp_id;
  u32 sq_size;
  u32 rq_size;
  fenriw_qp_uk_ops ops;
  u8 use_srq;
  u8 swqe_polarity;
  u8 first_sq_wq;
  u8 rwqe_polarity;
  u8 rq_wqe_size;  // RQ WQE shift
  // In 8-byte units, so a 32-byte RQ WQE has the value 4 and entry n starts at rq_base + 4 * n. It
  // describes the same size as rq_wqe_size, and the two must be changed together.
  u8 rq_wqe_size_multiplier;  // RQ WQE size in 8-byte units
  u8 max_sq_frag_cnt;
  u8 max_rq_frag_cnt;
};

struct fenriw_qp_uk_init_info {
  // The rings, tracking arrays and shadow area come in as bare pointers with no lengths of their
  // own. They have to match sq_size and rq_size and outlive the queue pair.
  u64* sq;
  u64* rq;
  u32 wqe_alloc_reg;
  u64* shadow_area;
  u64* sq_wrtrk_array;
  u64* rq_wrid_array;
  u32 push_db;
  u64* push_wqe;
  u32 qp_id;
  u32 sq_size;
  u32 rq_size;
  u8 max_sq_frag_cnt;
  u8 max_rq_frag_cnt;
};

struct fenriw_cq_uk {
  u32 tag;  // "GSQC"
  u64* cq_base;
  u32 cqe_alloc_reg;  // doorbell (CQE-allocate) register address, 0: none
  u64* shadow_area;
  u32 cq_id;
  u32 cq_size;
  fenriw_ring cq_ring;
  // The valid-bit value that marks a fresh entry on the current pass. It has to flip each time the
  // ring wraps; otherwise entries of the previous pass would look new, or new ones would be
  // missed.
  u8 polarity;
  u8 avoid_mem_cflct;
  fenriw_cq_uk_ops ops;
};

struct fenriw_cq_uk_init_info {
  u32 cqe_alloc_reg;
  u64* cq_base;
  u64* shadow_area;
  u32 cq_size;
  u32 cq_id;
  u8 avoid_mem_cflct;
};

// ---- HMC limits and SD updates (the HMC code gives them their use) ----

struct fenriw_hmc_obj_info {
  u64 base;
  u32 max_cnt;
  // For the PBLE object this is the bound for first PBL indices that fenriw_pble_obj_count
  // returns. max_cnt is a separate limit, so do not use one for the other.
  u32 cnt;
  u64 size;
};

struct fenriw_hmc_fpm_misc {
  u32 tag;  // "GSMH"
  u32 max_ceqs;
  u32 max_sds;
  u32 xf_block_size;
  u32 q1_block_size;
  u32 ht_multiplier;
  u32 timer_bucket;
};

// Host-memory-cache tables: one SD covers 2 MB of a function's FPM space,
// either one direct backing page or a PD page listing 512 4-KB pages.
struct fenriw_hmc_bp {
  u32 entry_type;
  fenra_dma_mem addr;
  u32 sd_pd_index;
  // Counts the users of this backing page. The memory in addr may be released only when the count
  // has dropped to zero, since several objects can lie in one page.
  u32 ref_cnt;
};

struct fenriw_hmc_pd_entry {
  fenriw_hmc_bp bp;
  u32 sd_index;
  u8 rsrc_pg;
  u8 valid;
};

struct fenriw_hmc_pd_table {
  fenra_dma_mem pd_page_addr;
  fenriw_hmc_pd_entry* pd_entry;
  // The allocation record behind pd_entry. Free through this record, because fenriw_free_virt_mem
  // takes the record and not the pointer, and stop using pd_entry afterwards.
  fenra_virt_mem pd_entry_virt_mem;
  u32 ref_cnt;
  u32 sd_index;
};

inline constexpr u32 FENRIW_SD_TYPE_PAGED = 1;
// Worked lookup for 2 MB per descriptor: FPM offset 0x601000 divided by 0x200000 gives SD 3 with
// 0x1000 left over. A direct entry adds that remainder to its one page; a paged entry uses page
// 0x1000 / 4096 = 1 of its 512.
inline constexpr u32 FENRIW_SD_TYPE_DIRECT = 2;

struct fenriw_hmc_sd_entry {
  // Selects the live union member: pd_table for the paged type, bp for the direct type. Read it
  // before touching u, as the two members overlap and the wrong one would read counts and
  // addresses from unrelated bytes.
  u32 entry_type;
  u8 valid;
  union {
    fenriw_hmc_pd_table pd_table;
    fenriw_hmc_bp bp;
  } u;
};

struct fenriw_hmc_sd_table {
  fenra_virt_mem addr;
  // Number of descriptors the table has room for, while use_cnt tracks how many are in use. Bound
  // an SD index by this field before indexing sd_entry.
  u32 sd_cnt;
  u32 use_cnt;
  fenriw_hmc_sd_entry* sd_entry;
};

inline constexpr u32 FENRIW_HMC_SD_INDEX_LIST = 4096;

struct fenriw_hmc_info {
  u32 tag;  // "GSMH"
  u8 hmc_fn_id;
  u16 first_sd_index;
  fenriw_hmc_obj_info* hmc_obj;
  fenra_virt_mem hmc_obj_virt_mem;
  fenriw_hmc_sd_table sd_table;
  // 4096 entries of two bytes make 8 KB inside the record itself. Keep fenriw_hmc_info in
  // allocated memory rather than on a kernel stack.
  u16 sd_indexes[FENRIW_HMC_SD_INDEX_LIST];
};

struct fenriw_update_sds_entry {
  u32 cmd;
  // Keeps data at byte 8, so an entry is 4 + 4 + 8 = 16 bytes with no hidden padding.
  u32 reserved;
  u64 data;
};

struct fenriw_update_sds_info {
  // Number of filled entries, at most FENRIW_MAX_SD_ENTRIES. The one hmc_fn_id below applies to
  // the whole batch, so descriptors of different functions need separate updates.
  u32 cnt;
  u8 hmc_fn_id;
  fenriw_update_sds_entry entry[FENRIW_MAX_SD_ENTRIES];
};

// ---- Statistics ----

struct fenriw_dev_pestat {
  u32 tag;  // "GSVD"
  fenriw_hw* hw;
  fenriw_pestat_ops ops;
  // The three arrays run in parallel: index i is the same counter in stat_value, last_read and
  // stat_offset. A new counter needs FENRIW_STAT_COUNT raised, which grows all of them together.
  u64 stat_value[FENRIW_STAT_COUNT];
  u64 last_read[FENRIW_STAT_COUNT];
  u32 stat_offset[FENRIW_STAT_COUNT];
};

// ---- The device ----

struct fenriw_device_init_info {
  // Each FPM buffer is given twice, as a bus address for the device and as a pointer for the CPU.
  // Both must refer to the same memory, or the driver parses a buffer the device never wrote.
  u64 fpm_query_buf_pa;
  u64 fpm_commit_buf_pa;
  u64* fpm_query_buf;
  u64* fpm_commit_buf;
  fenriw_hw* hw;
  u32 bar0;  // register base
  fenriw_vchnl_send_fn vchnl_send;
  u16 qs_handle;
  u16 exception_lan_queue;
  u8 hmc_fn_id;
  u8 is_pf;
  u32 debug_mask;
};

struct fenriw_vf_dev;

struct fenriw_sc_dev {
  fenriw_list_head cqp_cmd_head;  // pending CQP requests
  fenra_spinlock cqp_lock;
  struct {
    u32 tag;  // "GSVD"
    fenriw_uk_dev_ops ops;
  } dev_uk;
  fenriw_dev_pestat dev_pestat;
  fenra_spinlock stat_lock;
  fenra_dma_mem vf_fpm_query_buf[FENRIW_MAX_VF_PER_PF];
  u64 fpm_query_buf_pa;
  u64 fpm_commit_buf_pa;
  u64* fpm_query_buf;
  u64* fpm_commit_buf;
  fenriw_hw* hw;
  u32 db_addr;  // doorbell area (register address)
  fenriw_hmc_info* hmc_info;
  struct fenriw_pble_info* pble_info;
  fenriw_sc_cqp* cqp;
  fenriw_sc_aeq* aeq;
  // Slots for up to FENRIW_MAX_CEQS queues. The array holds plain pointers, so the device does not
  // own the CEQ records and an entry has to be cleared before its record goes away.
  fenriw_sc_ceq* ceq[FENRIW_MAX_CEQS];
  fenriw_sc_cq* ccq;
  const fenriw_cqp_ops* cqp_ops;
  const fenriw_ccq_ops* ccq_ops;
  const fenriw_ceq_ops* ceq_ops;
  const fenriw_aeq_ops* aeq_ops;
  const fenriw_pd_ops* iw_pd_ops;
  const fenriw_qp_ops* iw_priv_qp_ops;
  const fenriw_cq_ops* iw_priv_cq_ops;
  const fenriw_mr_ops* mr_ops;
  const fenriw_cqp_misc_ops* cqp_misc_ops;
  const fenriw_hmc_ops* hmc_ops;
  // fenriw_vchnl_recv_pf and fenriw_vchnl_recv_vf have the same signature, so this pointer can
  // hold the one for the device's role and callers need no test of is_pf.
  fenriw_vchnl_recv_fn vchnl_recv;
  fenriw_vchnl_send_fn vchnl_send;
  const fenriw_vf_ops* iw_vf_cqp_ops;
  fenriw_hmc_fpm_misc hmc_fpm_misc;
  u16 qs_handle;
  u32 debug_mask;
  u16 exception_lan_queue;
  u8 hmc_fn_id;
  u8 is_pf;
  // Indexed directly by command code, so FENRIW_OP_QP_CREATE counts in slot 15. Slot 0 belongs to
  // no named command, since the codes start at 1.
  u64 cqp_cmd_stats[FENRIW_CQP_CMD_COUNT];
  // The PF's records of its VFs (the virtual channel fills them).
  fenriw_vf_dev* vf_dev[FENRIW_MAX_VF_PER_PF];
  // The VF side of the virtual channel: its request buffer and the one
  // request outstanding (null: none), the only one an answer may name.
  u8 vf_msg_buf[FENRIW_VCHNL_MAX_MSG_SIZE];
  // Has to return to null once the request is answered or given up. Left set, it would let a late
  // answer be matched to a request whose storage may be gone.
  struct fenriw_vchnl_req* vchnl_req;
};

fenriw_status fenriw_device_init(fenriw_sc_dev* dev, fenriw_device_init_info* info);
fenriw_status fenriw_device_init_uk(fenriw_sc_dev* dev);
fenriw_status fenriw_device_init_pestat(fenriw_dev_pestat* stats);

// ---- The control queue pair ----

struct fenriw_cqp_init_info {
  u64 cqp_compl_ctx;
  u64 host_ctx_pa;
  u64 sq_pa;
  fenriw_sc_dev* dev;
  // The CPU's view of the ring whose bus address is sq_pa. Its memory must hold sq_size entries of
  // 64 bytes: a ring of 128 needs 8192 bytes.
  u64* sq;  // 64-byte WQEs
  u64* host_ctx;
  u64* scratch_array;
  u32 sq_size;
  u8 struct_ver;
  u8 en_datacenter_tcp;
  u8 hmc_profile;
  u8 enabled_vf_count;
};

struct fenriw_sc_cqp {
  u32 tag;   // "GSPQ"
  u32 size;  // 112
  u64 sq_pa;
  u64 host_ctx_pa;
  fenriw_sc_dev* dev;
  // Replaceable because the way to program descriptors depends on how far set-up has come.
  // fenriw_update_sds_noccq and fenriw_sc_process_sds_stub fit this signature;
  // fenriw_update_pe_sds does not, as it takes a scratch value as well.
  fenriw_process_sds_fn process_cqp_sds;
  fenra_dma_mem sdbuf;  // SD-update buffer, 128 bytes
  fenriw_ring sq_ring;
  u64* sq_base;
  u64* host_ctx;
  // Companion to the ring for the scratch values given with the commands; the completion record
  // has a scratch field through which such a value gets back to the issuer.
  u64* scratch_array;
  u32 sq_size;
  // Kept beside sq_size because the two are not interchangeable: ring arithmetic needs the number
  // of entries, the hardware an encoded size. fenriw_get_encoded_wqe_size turns one into the
  // other.
  u32 hw_sq_size;
  u8 struct_ver;
  // Valid-bit value for the headers written on the current pass. It must flip exactly when the
  // ring index wraps to 0, or the device skips new commands or runs old ones again.
  u8 polarity;
  u8 en_datacenter_tcp;
  u8 hmc_profile;
  u8 enabled_vf_count;
};

struct fenriw_ccq_cqe_info {
  fenriw_sc_cqp* cqp;
  u64 scratch;
  u32 op_ret_val;
  // Major and minor codes add detail to a failed command. Look at error first; the codes explain a
  // failure and do not by themselves signal one.
  u16 maj_err_code;
  u16 min_err_code;
  u8 op_code;
  u8 error;
};

fenriw_status fenriw_sc_cqp_init(fenriw_sc_cqp* cqp, fenriw_cqp_init_info* info);
fenriw_status fenriw_sc_cqp_create(fenriw_sc_cqp* cqp, u8 disable_packed, u16* maj_err,
                                   u16* min_err);
fenriw_status fenriw_sc_cqp_destroy(fenriw_sc_cqp* cqp);
// First half of issuing a command: get the entry, fill its qwords, write the header with
// fenriw_insert_wqe_hdr, then call fenriw_sc_cqp_post_sq. Commands that take post_sq let the
// caller hold back the last step and announce several entries at once.
u64* fenriw_sc_cqp_get_next_send_wqe(fenriw_sc_cqp* cqp, u64 scratch);
fenriw_status fenriw_sc_cqp_post_sq(fenriw_sc_cqp* cqp);
// count is a number of 10-microsecond polls and tail the value to watch for change, so it has to
// be read before the command is posted. A count of 1000 gives up after roughly 10 milliseconds.
fenriw_status fenriw_cqp_poll_registers(fenriw_sc_cqp* cqp, u32 tail, u32 count);
fenriw_status fenriw_sc_poll_for_cqp_op_done(fenriw_sc_cqp* cqp, u8 opcode,
                                             fenriw_ccq_cqe_info* info);
// Splits one tail register into three outputs: the raw value, the masked tail and the error bit.
// Reading them together keeps them from the same moment.
void fenriw_get_cqp_reg_info(fenriw_sc_cqp* cqp, u32* value, u32* tail, u32* error);
bool fenriw_cqp_ring_full(fenriw_sc_cqp* cqp);
// cqpsq tells a CQP ring from an ordinary queue pair's ring, as the encoding differs between them.
// Passing the wrong flag gives a valid-looking size for the other kind.
u32 fenriw_get_encoded_wqe_size(u32 wqsize, bool cqpsq);
// The CQP's registers for its function kind (PF or VF).
u32 fenriw_cqp_reg(const fenriw_sc_dev* dev, u32 pf_reg, u32 vf_reg);

// ---- Completion queues ----

struct fenriw_sc_cq {
  // Being the first member, it has the same address as the enclosing fenriw_sc_cq, so one pointer
  // value can stand for both. Moving it would break any code that converts between them.
  fenriw_cq_uk cq_uk;
  u64 cq_pa;
  u64 shadow_area_pa;
  fenriw_sc_dev* dev;
  u32 cq_carried;  // the init record's u32 (CCQ), replaced by modify
  u32 ceq_id;
  u32 shadow_read_threshold;
  u8 ceqe_mask;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u8 cq_type;
  u8 ceq_id_valid;
  u8 flag_bit60;
  u8 qword7_value;
  // An index into the device's PBLEs, used when the ring is described by a page list. It has to be
  // below fenriw_pble_obj_count, or the device would fetch page addresses from outside the object.
  u32 first_pm_pbl_idx;
  u8 check_overflow;
};

struct fenriw_ccq_init_info {
  u64 cq_pa;
  u64 shadow_area_pa;
  fenriw_sc_dev* dev;
  // The control CQ's init record carries the ring pointer itself. The ordinary CQ's record has it
  // one level down, in cq_uk_init_info, so the two cannot be filled by the same code.
  u64* cq_base;
  u64* shadow_area;
  u32 cq_carried;
  u32 num_elem;
  u32 ceq_id;
  u32 shadow_read_threshold;
  u8 ceqe_mask;
  u8 ceq_id_valid;
  u8 flag_bit60;
  u8 qword7_value;
  u8 avoid_mem_cflct;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u32 first_pm_pbl_idx;
};

struct fenriw_cq_init_info {
  fenriw_sc_dev* dev;
  u64 cq_base_pa;
  u64 shadow_area_pa;
  u32 ceq_id;
  u32 shadow_read_threshold;
  u8 virtual_map;
  u8 ceqe_mask;
  u8 pbl_chunk_size;
  u32 first_pm_pbl_idx;
  u8 ceq_id_valid;
  u8 flag_bit60;
  u8 qword7_value;
  u8 cq_type;
  // Embedded by value and meant for the user-kernel half; the fields above serve the privileged
  // half. cq_size and cq_id are given only here.
  fenriw_cq_uk_init_info cq_uk_init_info;
};

struct fenriw_cq_modify_info {
  u64 cq_pa;
  u32 unused;
  u32 cq_carried;
  u32 ceq_id;
  u32 cq_size;
  u32 shadow_read_threshold;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u8 check_overflow;
  // The _change and _resize fields say which properties a modify touches, apart from their new
  // values. A new ceq_id without ceq_change states a value but does not ask for the change.
  u8 cq_resize;
  u8 ceq_change;
  u8 check_overflow_change;
  u32 first_pm_pbl_idx;
  u8 ceq_valid;  // the CEQ-check flag
};

fenriw_status fenriw_sc_ccq_init(fenriw_sc_cq* ccq, fenriw_ccq_init_info* info);
fenriw_status fenriw_sc_ccq_create(fenriw_sc_cq* ccq, u64 scratch, u8 check_overflow, u8 post_sq);
fenriw_status fenriw_sc_ccq_destroy(fenriw_sc_cq* ccq, u64 scratch, u8 post_sq);
// Separate from create so that the command can be posted first and waited for later. The control
// CQ is not yet usable for reporting its own creation, so do not treat it as live before this
// succeeds.
fenriw_status fenriw_sc_ccq_create_done(fenriw_sc_cq* ccq);
fenriw_status fenriw_sc_ccq_get_cqe_info(fenriw_sc_cq* ccq, fenriw_ccq_cqe_info* info);
void fenriw_sc_ccq_arm(fenriw_sc_cq* ccq);
fenriw_status fenriw_sc_cq_init(fenriw_sc_cq* cq, fenriw_cq_init_info* info);
fenriw_status fenriw_sc_cq_create(fenriw_sc_cq* cq, u64 scratch, u8 check_overflow, u8 post_sq);
fenriw_status fenriw_sc_cq_destroy(fenriw_sc_cq* cq, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_cq_modify(fenriw_sc_cq* cq, fenriw_cq_modify_info* info, u64 scratch,
                                  u8 post_sq);

// ---- Event queues ----

struct fenriw_sc_ceq {
  u32 tag;   // "GSEC"
  u32 size;  // 64
  u64 ceq_elem_pa;
  fenriw_sc_dev* dev;
  // One qword per entry, so entry n is ceqe_base[n]. The ring needs elem_cnt * 8 bytes.
  u64* ceqe_base;  // 8-byte entries
  u32 pbl_list;
  u32 ceq_id;
  u32 elem_cnt;
  fenriw_ring ceq_ring;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u8 flag_bit60;
  u8 qword7_value;
  u32 first_pm_pbl_idx;
  // Compared with an entry's valid bit to tell a new event from one left over from the last pass;
  // flips when the ring wraps.
  u8 polarity;
};

struct fenriw_ceq_init_info {
  u64 ceqe_pa;
  fenriw_sc_dev* dev;
  u64* ceqe_base;
  u32 pbl_list;
  u32 elem_cnt;
  u32 ceq_id;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u8 flag_bit60;
  u8 qword7_value;
  u32 first_pm_pbl_idx;
};

struct fenriw_sc_aeq {
  u32 tag;   // "GSQA"
  u32 size;  // 56
  u64 aeq_elem_pa;
  fenriw_sc_dev* dev;
  // Two qwords per entry, so entry n starts at aeqe_base[2 * n]; entry 5 is at qword 10. Code
  // copied from the CEQ, whose entries are half as large, would read the middle of an event.
  u64* aeqe_base;  // 16-byte entries
  u32 pbl_list;
  u32 elem_cnt;
  fenriw_ring aeq_ring;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u32 first_pm_pbl_idx;
  u8 polarity;
};

struct fenriw_aeq_init_info {
  u64 aeq_elem_pa;
  fenriw_sc_dev* dev;
  u64* aeqe_base;
  u32 pbl_list;
  u32 elem_cnt;
  u8 virtual_map;
  u8 pbl_chunk_size;
  u32 first_pm_pbl_idx;
};

struct fenriw_aeqe_info {
  u64 compl_ctx;
  // One field for either kind of object. Look at the qp and cq flags first to learn which number
  // space the id belongs to, as a queue pair and a CQ may share a number.
  u32 qp_cq_id;
  u16 ae_id;
  u16 wqe_idx;
  u8 tcp_state;
  u8 iwarp_state;
  u8 qp;
  u8 cq;
  u8 sq;
  u8 in_rdrsp_wr;
  u8 out_rdrsp;
  u8 q2_data_written;
  u8 aeqe_overflow;
};

fenriw_status fenriw_sc_ceq_init(fenriw_sc_ceq* ceq, fenriw_ceq_init_info* info);
fenriw_status fenriw_sc_ceq_create(fenriw_sc_ceq* ceq, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_cceq_create_done(fenriw_sc_ceq* ceq);
fenriw_status fenriw_sc_cceq_destroy_done(fenriw_sc_ceq* ceq);
fenriw_status fenriw_sc_cceq_create(fenriw_sc_ceq* ceq, u64 scratch);
fenriw_status fenriw_sc_ceq_destroy(fenriw_sc_ceq* ceq, u64 scratch, u8 post_sq);
// Returns the CQ that an event names, not a status, so the result has to be tested as a pointer
// before use.
fenriw_sc_cq* fenriw_sc_process_ceq(fenriw_sc_dev* dev, fenriw_sc_ceq* ceq);
fenriw_status fenriw_sc_aeq_init(fenriw_sc_aeq* aeq, fenriw_aeq_init_info* info);
fenriw_status fenriw_sc_aeq_create(fenriw_sc_aeq* aeq, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_aeq_destroy(fenriw_sc_aeq* aeq, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_get_next_aeqe(fenriw_sc_aeq* aeq, fenriw_aeqe_info* info);
// count is the number of entries given back. Report only entries already read, since the device
// may overwrite them as soon as it gets them back.
fenriw_status fenriw_sc_repost_aeq_entries(fenriw_sc_dev* dev, u32 count);
fenriw_status fenriw_sc_aeq_create_done(fenriw_sc_aeq* aeq);
fenriw_status fenriw_sc_aeq_destroy_done(fenriw_sc_aeq* aeq);

// ---- Protection domains and queue pairs ----

struct fenriw_sc_pd {
  u32 tag;   // "GSDP"
  u32 size;  // 16
  fenriw_sc_dev* dev;
  u16 pd_id;
};

fenriw_status fenriw_sc_pd_init(fenriw_sc_dev* dev, fenriw_sc_pd* pd, u16 pd_id);

struct fenriw_sc_qp {
  // First member, so a fenriw_sc_qp and its user-kernel half share one address. Keep it in front
  // for code that goes from one to the other.
  fenriw_qp_uk qp_uk;
  u64 sq_pa;
  u64 rq_pa;
  u64 hw_host_ctx_pa;
  u64 shadow_area_pa;
  u64 q2_pa;  // auxiliary buffer
  fenriw_sc_dev* dev;
  fenriw_sc_pd* pd;
  u32 carried1;
  // The starting value 0xFFFFFFFF means that no state has been set yet; it is not a hardware state
  // and must not be written into a command.
  u32 hw_qp_state;  // 0xFFFFFFFF at init
  u32 carried2;
  u16 qs_handle;
  u16 exception_lan_queue;
  u8 ctx_byte1;
  u8 ctx_byte2;
  u8 ctx_flag1;
  u8 ctx_flag2;
  u8 ctx_flag3;
  u8 ctx_flag4;
  u8 qp_type;
  // The encoded ring size fits a byte, whereas qp_uk.sq_size is the full number of entries. Use
  // the latter for index arithmetic.
  u8 hw_sq_size;
  u8 hw_rq_size;
  u8 virtual_map;
  // Separate flags for the two directions, as a flush can cover one ring without the other. They
  // allow a repeated flush request to be recognised.
  u8 flush_rq;
  u8 flush_sq;
};

struct fenriw_qp_init_info {
  fenriw_qp_uk_init_info qp_uk_init_info;
  fenriw_sc_pd* pd;
  u32 carried1;
  u32 carried2;
  u64 sq_pa;
  u64 rq_pa;
  u64 host_ctx_pa;
  u64 q2_pa;
  u64 shadow_area_pa;
  u8 ctx_byte1;
  u8 ctx_byte2;
  u8 qp_type;
  u8 ctx_flag1;
  u8 ctx_flag2;
  u8 ctx_flag3;
  u8 ctx_flag4;
  u8 virtual_map;
};

struct fenriw_qp_modify_info {
  u8 unused[16];
  // A 14-bit field, so the largest usable value is 0x3FFF. Packed with fenriw_field, 0x4001 would
  // arrive as 1 with no error.
  u16 value1;  // qword 1 bits 32-45
  u8 next_iwarp_state;
  // Four bits wide: values from 0 to 15 survive packing.
  u8 value2;  // qword 1 bits 48-51
  u8 flag42;
  u8 flag43;
  u8 flag47;
  u8 flag53;
  u8 flag59;
  u8 flag58;
  u8 flag55;
  u8 termlen2;  // termination byte 2
  u8 termlen1;  // termination byte 1
  u8 flag44;
  u8 flag52;
  u8 flag46;
};

struct fenriw_qp_flush_info {
  u16 rq_minor_code;
  u16 rq_major_code;
  u16 sq_minor_code;
  u16 sq_major_code;
  u16 ae_code;
  u8 ae_source;
  // Choose which of the two rings is flushed; the minor and major codes above are likewise given
  // per ring. Codes for a ring that is not selected have nothing to apply to.
  u8 rq;
  u8 sq;
  u8 userflushcode;
  u8 generate_ae;
};

struct fenriw_qp_upload_info {
  u64 buf_pa;
  u8 flag2;
  u8 flag1;
  // The upload names its queue pair by number and goes through the device, so it does not need a
  // live fenriw_sc_qp.
  u32 qp_id;
  u8 qp_type;
};

struct fenriw_tcp_offload_info {
  u8 byte[11];  // bytes 0 to 10
  u16 port1;
  u16 port2;
  u32 addr1[4];
  u32 value1;
  u16 value2;
  u16 value3;
  u32 value4;
  u8 byte11;
  u8 byte12;
  u8 byte13;
  u8 byte14;
  u32 word[15];
  u8 byte15;
  u32 addr2[4];
  u8 flag1;
  u8 flag2;
};

struct fenriw_iwarp_offload_info {
  u16 field1;
  u16 field2;
  u16 field3;
  u8 field4;
  u8 field5;
  u8 field6;
  u8 field7;
  u8 field8;
  u8 field9;
  u8 field10;
  u8 field11;
  u8 field12;
  u8 field13;
  u8 field14;
  u8 unused;
  u8 field15;
  u8 field16;
  u8 field18;
  // Stands after field18 in memory. An initialiser list without names has to follow the
  // declaration order, not the numbers.
  u8 field17;
};

struct fenriw_qp_host_ctx_info {
  u64 qp_compl_ctx;
  fenriw_tcp_offload_info* tcp_info;
  fenriw_iwarp_offload_info* iwarp_info;
  u32 send_cq_num;
  u32 rcv_cq_num;
  u16 ctx_value;
  u8 ctx_flag;
  // Says whether tcp_info is to be used; iwarp_info_valid does the same for the other pointer. Set
  // a flag only together with a pointer that stays valid during the call.
  u8 tcp_info_valid;
  u8 iwarp_info_valid;
};

// 31 qwords. The context pointer of fenriw_sc_qp_setctx has no length with it, so the caller's
// buffer must be at least this long.
inline constexpr u32 FENRIW_QP_CTX_SIZE = 248;
// The largest allowed id, itself included: 262143, the top of an 18-bit field. The ARP and
// push-page limits further down are exclusive, so the comparison operators differ.
inline constexpr u32 FENRIW_MAX_QP_ID = 0x3FFFF;

fenriw_status fenriw_sc_qp_init(fenriw_sc_qp* qp, fenriw_qp_init_info* info);
// create points to bare bytes, not to a typed record. The dispatcher's request keeps six of them,
// so a direct caller has to supply as many.
fenriw_status fenriw_sc_qp_create(fenriw_sc_qp* qp, const u8* create, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_qp_modify(fenriw_sc_qp* qp, fenriw_qp_modify_info* info, u64 scratch,
                                  u8 post_sq);
fenriw_status fenriw_sc_qp_destroy(fenriw_sc_qp* qp, u64 scratch, u8 flag2, u8 flag1, u8 post_sq);
fenriw_status fenriw_sc_qp_flush_wqes(fenriw_sc_qp* qp, fenriw_qp_flush_info* info, u64 scratch,
                                      u8 post_sq);
fenriw_status fenriw_sc_qp_upload_context(fenriw_sc_dev* dev, fenriw_qp_upload_info* info,
                                          u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_qp_setctx(fenriw_sc_qp* qp, u64* qp_ctx, fenriw_qp_host_ctx_info* info);
void fenriw_sc_send_lsmm(fenriw_sc_qp* qp, void* lsmm_buf, u32 size, u32 stag);
void fenriw_sc_send_lsmm_nostag(fenriw_sc_qp* qp, void* lsmm_buf, u32 size);
void fenriw_sc_send_rtr(fenriw_sc_qp* qp, u8 read);
fenriw_status fenriw_sc_suspend_qp(fenriw_sc_cqp* cqp, fenriw_sc_qp* qp, u64 scratch);
fenriw_status fenriw_sc_resume_qp(fenriw_sc_cqp* cqp, fenriw_sc_qp* qp, u64 scratch);

// ---- Memory registration ----

struct fenriw_allocate_stag_info {
  u64 total_len;
  u32 chunk_size;
  // An index, not a complete STag. In iWARP a 32-bit STag has the index in its upper 24 bits and a
  // key in the low 8: index 0x1234 with key 0x56 is 0x123456.
  u32 stag_idx;
  u32 flag46;
  u16 pd_id;
  u16 access_rights;
  u8 flag53;
  u8 flag60;
  u8 hmc_fcn_index;
  u8 flag61;
};

struct fenriw_reg_ns_stag_info {
  u64 reg_addr_pa;
  u64 va;
  u32 va32;  // used with address type 1
  u64 total_len;
  u32 flag46;
  u32 chunk_size;
  // Applies when the region is described by a page list, and is bounded by fenriw_pble_obj_count.
  // With an unset HMC that bound is 0, so no index can pass.
  u32 first_pm_pbl_index;
  u32 addr_type;
  u32 stag_idx;
  u16 access_rights;
  u16 pd_id;
  u8 stag_key;
  u8 flag60;
  u8 hmc_fcn_index;
  u8 flag61;
};

struct fenriw_register_shared_stag {
  u32 va;
  u32 addr_type;
  u32 new_stag_idx;
  // The existing registration whose memory the new STag shares. The parent's index and the new one
  // are neighbours of the same type, so take care not to exchange them.
  u32 parent_stag_idx;
  u16 access_rights;
  u16 pd_id;
  u8 new_stag_key;
};

struct fenriw_dealloc_stag_info {
  u32 stag_idx;
  u16 pd_id;
  u8 mr;
};

struct fenriw_fast_reg_stag_info {
  // Returned to the consumer with the completion of this work request. The CQP-based registrations
  // use a scratch value for the same purpose.
  u64 wr_id;
  u64 total_len;
  u64 va;
  u32 va32;
  u32 qword2_low;
  u16 qword2_mid;
  u32 bits46_47;
  u32 chunk_size;
  u32 first_pm_pbl_index;
  u32 addr_type;
  u32 stag_idx;
  u32 access_rights;
  u8 stag_key;
  u8 flag61;
  u8 flag60;
  u8 flag62;
};

// Both bits in one mask, so AND answers whether either remote right is present: rights 5 & 12 = 4
// is nonzero, rights 3 & 12 = 0. Comparing with == 12 would ask for both rights at once.
inline constexpr u16 FENRIW_ACCESS_REMOTE = 12;  // access rights bits 2 and 3

fenriw_status fenriw_sc_alloc_stag(fenriw_sc_dev* dev, fenriw_allocate_stag_info* info,
                                   u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_mr_reg_non_shared(fenriw_sc_dev* dev, fenriw_reg_ns_stag_info* info,
                                          u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_mr_reg_shared(fenriw_sc_dev* dev, fenriw_register_shared_stag* info,
                                      u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_dealloc_stag(fenriw_sc_dev* dev, fenriw_dealloc_stag_info* info,
                                     u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_query_stag(fenriw_sc_dev* dev, u64 scratch, u32 stag_index, u8 post_sq);
fenriw_status fenriw_sc_mw_alloc(fenriw_sc_dev* dev, u64 scratch, u32 mw_stag_index, u16 pd_id,
                                 u8 post_sq);
fenriw_status fenriw_sc_mr_fast_register(fenriw_sc_qp* qp, fenriw_fast_reg_stag_info* info,
                                         u8 post);

// ---- CQP management commands ----

struct fenriw_add_arp_cache_entry_info {
  u8 mac_addr[6];
  u32 reach_max;
  u16 arp_index;
  u8 permanent;
};

struct fenriw_local_mac_ipaddr_entry_info {
  u8 mac_addr[6];
  u8 entry_idx;
};

struct fenriw_apbvt_info {
  u16 port;
  u8 add;
};

struct fenriw_push_page_info {
  u32 push_idx;
  u16 qs_handle;
  // One command serves both directions: this byte turns an allocation of a push page into a
  // release, and push_idx then names the page to give back.
  u8 free_page;
};

struct fenriw_qhash_table_info {
  // Values above 3 here, or above 7 in entry_type, lose their upper bits when packed into the
  // entry.
  u32 manage;      // 2 bits
  u32 entry_type;  // 3 bits; 1 adds the source fields
  u8 vlan_valid;
  u8 ipv4_valid;
  u8 mac_addr[6];
  u16 vlan_id;
  u32 qp_num;
  // Four 32-bit words, enough for one 128-bit IPv6 address. The source address and port below
  // count only for entry type 1.
  u32 dest_ip[4];
  u32 src_ip[4];
  u32 dest_port;
  u32 src_port;
};

// The highest valid index is 4095; test with index >= FENRIW_MAX_ARP_INDEX to reject. Using >
// would let 4096 through.
inline constexpr u16 FENRIW_MAX_ARP_INDEX = 4096;   // exclusive
inline constexpr u32 FENRIW_MAX_PUSH_PAGES = 4096;  // exclusive

// Packs six address bytes into the low 48 bits of one qword, leaving the top 16 bits for other
// use. It reads six bytes from the pointer, so a shorter buffer is not enough.
u64 fenriw_mac_to_qword(const u8* mac);

fenriw_status fenriw_sc_add_arp_cache_entry(fenriw_sc_cqp* cqp,
                                            fenriw_add_arp_cache_entry_info* info, u64 scratch,
                                            u8 post_sq);
// scratch precedes the index. The two are integers of different widths, and an exchange would cut
// the scratch value down to 16 bits without an error.
fenriw_status fenriw_sc_del_arp_cache_entry(fenriw_sc_cqp* cqp, u64 scratch, u16 arp_index,
                                            u8 post_sq);
fenriw_status fenriw_sc_query_arp_cache_entry(fenriw_sc_cqp* cqp, u64 scratch, u16 arp_index,
                                              u8 post_sq);
fenriw_status fenriw_sc_alloc_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp, u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_add_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp,
                                                   fenriw_local_mac_ipaddr_entry_info* info,
                                                   u64 scratch, u8 post_sq);
// ignore_ref_count lets an entry be removed while it is still referenced. It sits between two
// other bytes, so check the order of the arguments.
fenriw_status fenriw_sc_del_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp, u64 scratch, u8 entry_idx,
                                                   u8 ignore_ref_count, u8 post_sq);
fenriw_status fenriw_sc_manage_apbvt_entry(fenriw_sc_cqp* cqp, fenriw_apbvt_info* info,
                                           u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_manage_qhash_table_entry(fenriw_sc_cqp* cqp,
                                                 fenriw_qhash_table_info* info, u64 scratch,
                                                 u8 post_sq);
fenriw_status fenriw_sc_manage_push_page(fenriw_sc_cqp* cqp, fenriw_push_page_info* info,
                                         u64 scratch, u8 post_sq);
fenriw_status fenriw_sc_cqp_nop(fenriw_sc_cqp* cqp, u64 scratch, u8 post_sq);

// ---- The command dispatcher ----

struct fenriw_cqp_request {
  // First member, so a pointer taken off the device's pending list is also the address of the
  // request. The links live in the request, so it can be on one list at a time and must not be
  // freed while queued.
  fenriw_list_head list;
  u8 cqp_cmd;
  u8 post_sq;
  // The command's arguments (the object, an embedded record, the scratch).
  union {
    struct { fenriw_sc_cqp* cqp; u64 scratch; u8 entry_idx; u8 ignore_ref_count; } del_local_mac;
    // Serves both creating and destroying a CEQ, since the arguments are the same; aeq below works
    // the same way. cqp_cmd tells the two apart and must be set along with the member it selects.
    struct { fenriw_sc_ceq* ceq; u64 scratch; } ceq;
    struct { fenriw_sc_aeq* aeq; u64 scratch; } aeq;
    struct { fenriw_sc_cqp* cqp; u64 scratch; u16 arp_index; } del_arp;
    struct { fenriw_sc_cqp* cqp; fenriw_apbvt_info info; u64 scratch; } apbvt;
    struct { fenriw_sc_cqp* cqp; u64 scratch; } alloc_local_mac;
    struct { fenriw_sc_cqp* cqp; fenriw_local_mac_ipaddr_entry_info info; u64 scratch; } add_local_mac;
    struct { fenriw_sc_cqp* cqp; fenriw_qhash_table_info info; u64 scratch; } qhash;
    struct { fenriw_sc_qp* qp; fenriw_qp_modify_info info; u64 scratch; } qp_modify;
    struct { fenriw_sc_dev* dev; fenriw_qp_upload_info info; u64 scratch; } qp_upload;
    struct { fenriw_sc_cq* cq; u64 scratch; u8 check_overflow; } cq_create;
    struct { fenriw_sc_cq* cq; u64 scratch; } cq_destroy;
    // The six bytes that fenriw_sc_qp_create receives through its untyped create pointer, copied
    // here so that a request waiting on the list does not depend on the caller's buffer.
    struct { fenriw_sc_qp* qp; u8 create[6]; u64 scratch; } qp_create;
    struct { fenriw_sc_qp* qp; u64 scratch; u8 flag2; u8 flag1; } qp_destroy;
    struct { fenriw_sc_dev* dev; fenriw_allocate_stag_info info; u64 scratch; } alloc_stag;
    struct { fenriw_sc_dev* dev; fenriw_reg_ns_stag_info info; u64 scratch; } mr_reg_non_shared;
    struct { fenriw_sc_dev* dev; fenriw_dealloc_stag_info info; u64 scratch; } dealloc_stag;
    struct { fenriw_sc_dev* dev; u64 scratch; u32 mw_stag_index; u16 pd_id; } mw_alloc;
    struct { fenriw_sc_qp* qp; fenriw_qp_flush_info info; u64 scratch; } qp_flush;
    struct { fenriw_sc_cqp* cqp; fenriw_add_arp_cache_entry_info info; u64 scratch; } add_arp;
    struct { fenriw_sc_cqp* cqp; fenriw_push_page_info info; u64 scratch; } push_page;
    // Carries a whole update record: 8 bytes of header and 11 entries of 16 bytes make 184 bytes.
    // This sets a lower bound on the size of every request, whatever its command.
    struct { fenriw_sc_dev* dev; fenriw_update_sds_info info; u64 scratch; } update_pe_sds;
    struct { fenriw_sc_dev* dev; u64 scratch; u8 func_index; u8 free_fcn; } hmc_pm_func_table;
    struct { fenriw_sc_cqp* cqp; fenriw_sc_qp* qp; u64 scratch; } suspend_resume;
    // Holds a pointer where most members embed their record. The request may wait on the pending
    // list, so the record behind info has to stay valid until the command has been executed.
    struct { fenriw_sc_cqp* cqp; fenriw_vf_pble_bp_info* info; u64 scratch; } manage_vf_pble_bp;
    // Shared by the query and commit commands. The memory record is a copy, but it still refers to
    // the caller's buffer, which must remain allocated until the device is done with it.
    struct { fenriw_sc_cqp* cqp; u64 scratch; u8 hmc_fn_id; fenra_dma_mem buf; } fpm_values;
  } in;
};

// Command codes of fenriw_cqp_request.
enum fenriw_cqp_cmd : u8 {
  // Counting starts at 1, so a zeroed request carries no valid command. The numbers index
  // cqp_cmd_stats and must stay distinct and below FENRIW_CQP_CMD_COUNT.
  FENRIW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY = 1,
  FENRIW_OP_CEQ_DESTROY = 2,
  FENRIW_OP_AEQ_DESTROY = 3,
  FENRIW_OP_DELETE_ARP_CACHE_ENTRY = 4,
  FENRIW_OP_MANAGE_APBVT_ENTRY = 5,
  FENRIW_OP_CEQ_CREATE = 6,
  FENRIW_OP_AEQ_CREATE = 7,
  FENRIW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY = 8,
  FENRIW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY = 9,
  FENRIW_OP_MANAGE_QHASH_TABLE_ENTRY = 10,
  FENRIW_OP_QP_MODIFY = 11,
  FENRIW_OP_QP_UPLOAD_CONTEXT = 12,
  FENRIW_OP_CQ_CREATE = 13,
  FENRIW_OP_CQ_DESTROY = 14,
  FENRIW_OP_QP_CREATE = 15,
  FENRIW_OP_QP_DESTROY = 16,
  FENRIW_OP_ALLOC_STAG = 17,
  FENRIW_OP_MR_REG_NON_SHARED = 18,
  FENRIW_OP_DEALLOC_STAG = 19,
  FENRIW_OP_MW_ALLOC = 20,
  FENRIW_OP_QP_FLUSH_WQES = 21,
  FENRIW_OP_ADD_ARP_CACHE_ENTRY = 22,
  FENRIW_OP_MANAGE_PUSH_PAGE = 23,
  FENRIW_OP_UPDATE_PE_SDS = 24,
  FENRIW_OP_MANAGE_HMC_PM_FUNC_TABLE = 25,
  FENRIW_OP_SUSPEND = 26,
  FENRIW_OP_RESUME = 27,
  FENRIW_OP_MANAGE_VF_PBLE_BP = 28,
  FENRIW_OP_QUERY_FPM_VALUES = 29,
  // The highest code, one less than FENRIW_CQP_CMD_COUNT. Add new commands after it and raise the
  // count in the same change.
  FENRIW_OP_COMMIT_FPM_VALUES = 30,
};

fenriw_status fenriw_process_cqp_cmd(fenriw_sc_dev* dev, fenriw_cqp_request* request);
// Works on requests left on the device's list, the ones that could not be placed when they were
// issued. It takes no request argument because the list supplies them in order.
fenriw_status fenriw_process_pending_cqp_cmds(fenriw_sc_dev* dev);
fenriw_status fenriw_exec_cqp_cmd(fenriw_sc_dev* dev, fenriw_cqp_request* request);

// ---- Operations other parts of the engine bring (declared here for the
// tables; each has its own header as well) ----

fenriw_status fenriw_cq_uk_init(fenriw_cq_uk* cq, fenriw_cq_uk_init_info* info);
fenriw_status fenriw_qp_uk_init(fenriw_qp_uk* qp, fenriw_qp_uk_init_info* info);
// Translates a fragment count into an RQ WQE size. The size comes back through wqe_size, so check
// the status before using it.
fenriw_status fenriw_fragcnt_to_wqesize_rq(u8 frag_cnt, u8* wqe_size);
// Gives two results: the entry's address and, through wqe_idx, its position in the ring. Work
// requests vary in length, hence the size argument that the CQP's counterpart does not have.
u64* fenriw_qp_get_next_send_wqe(fenriw_qp_uk* qp, u32* wqe_idx, u8 wqe_size);
void fenriw_qp_post_wr(fenriw_qp_uk* qp);

fenriw_status fenriw_update_sds_noccq(fenriw_sc_dev* dev, fenriw_update_sds_info* info);
// The scratch argument makes this the form for commands tracked through a completion;
// fenriw_update_sds_noccq takes none and suits the time before a control CQ exists.
fenriw_status fenriw_update_pe_sds(fenriw_sc_dev* dev, fenriw_update_sds_info* info, u64 scratch);
fenriw_status fenriw_sc_manage_hmc_pm_func_table(fenriw_sc_cqp* cqp, u64 scratch, u8 vf_index,
                                                 u8 free_pm_fcn, u8 post_sq);
fenriw_status fenriw_sc_set_hmc_resource_profile(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_profile,
                                                 u8 vf_num, u8 post_sq, u8 poll_registers);
// wait_type chooses how completion is awaited, separately from post_sq. An entry that is not
// posted cannot complete, so waiting makes sense only when both fit together.
fenriw_status fenriw_sc_commit_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                          fenra_dma_mem* commit_fpm_mem, u8 post_sq,
                                          u8 wait_type);
fenriw_status fenriw_sc_query_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                         fenra_dma_mem* query_fpm_mem, u8 post_sq, u8 wait_type);
fenriw_status fenriw_sc_static_hmc_pages_allocated(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                                   u8 post_sq, u8 poll_registers);
fenriw_status fenriw_sc_commit_fpm_values_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_query_fpm_values_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_manage_hmc_pm_func_table_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_init_iw_hmc(fenriw_sc_dev* dev, u8 hmc_fn_id);
// Turns the raw query buffer into the object table and the limits record. Both outputs are plain
// pointers, and the buffer must hold a finished answer before it is parsed.
fenriw_status fenriw_sc_parse_fpm_query_buf(u64* buf, fenriw_hmc_info* hmc_info,
                                            fenriw_hmc_fpm_misc* hmc_fpm_misc);
fenriw_status fenriw_sc_configure_iw_fpm(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_sc_parse_fpm_commit_buf(u64* buf, fenriw_hmc_obj_info* info);
fenriw_status fenriw_sc_pf_hmc_init_pble(fenriw_sc_dev* dev);
fenriw_status fenriw_sc_pf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool_type, u32* chunk_idx);
fenriw_status fenriw_sc_pfvf_hmc_free_pble(fenriw_sc_dev* dev, u32 pool_type, u32 chunk_idx);
fenriw_status fenriw_sc_pf_hmc_del_pble_objects(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_sc_pf_hmc_pble_get_va(fenriw_sc_dev* dev, u32 pool_type, u32 chunk_idx,
                                           u64* va);
fenriw_status fenriw_sc_pf_hmc_pble_get_first_fpm_idx(fenriw_sc_dev* dev, u32 pool_type,
                                                      u32 chunk_idx, u32* fpm_idx);
fenriw_status fenriw_sc_create_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info);
fenriw_status fenriw_sc_del_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_del_obj_info* info);
// The PBLE object's count of the device's HMC (bound of every first PM PBL
// index); 0 without an HMC.
inline u32 fenriw_pble_obj_count(const fenriw_sc_dev* dev) {
  // The tests run from left to right and stop at the first null, so a device without an HMC is
  // never dereferenced. A result of 0 used as an exclusive bound rejects every index; with cnt =
  // 1024 the indices 0 to 1023 pass.
  return dev != nullptr && dev->hmc_info != nullptr && dev->hmc_info->hmc_obj != nullptr
             ? dev->hmc_info->hmc_obj[FENRIW_HMC_IW_PBLE].cnt
             : 0;
}

u32 fenriw_hw_stats_init(fenriw_dev_pestat* stats, u8 index, fenriw_hw* hw, u8 is_pf);
void fenriw_hw_stat_read_32(fenriw_dev_pestat* stats, u32 index, u64* value);
void fenriw_hw_stat_read_64(fenriw_dev_pestat* stats, u32 index, u64* value);
void fenriw_hw_stat_read_all(fenriw_dev_pestat* stats, u64* values);
void fenriw_hw_stat_refresh_all(fenriw_dev_pestat* stats);

// PF side of the channel: vf_id is the sender and selects an entry in arrays of
// FENRIW_MAX_VF_PER_PF, so it has to be below 32 before it is used as an index.
fenriw_status fenriw_vchnl_recv_pf(fenriw_sc_dev* dev, u32 vf_id, u8* msg, u16 len);
// VF side. An answer has to be matched with the one outstanding request in vchnl_req, since a
// message may also arrive when nothing is being waited for.
fenriw_status fenriw_vchnl_recv_vf(fenriw_sc_dev* dev, u32 vf_id, u8* msg, u16 len);
fenriw_status fenriw_vchnl_vf_get_ver(fenriw_sc_dev* dev, u32* version);
fenriw_status fenriw_vchnl_vf_get_hmc_fcn(fenriw_sc_dev* dev, u16* hmc_fcn);
fenriw_status fenriw_sc_manage_vf_pble_bp(fenriw_sc_cqp* cqp, fenriw_vf_pble_bp_info* info,
                                          u64 scratch, u8 post_sq);

// Stubs of the OS glue (do nothing, return 0).
fenriw_status fenriw_sc_process_sds_stub(fenriw_sc_dev* dev, fenriw_update_sds_info* info);

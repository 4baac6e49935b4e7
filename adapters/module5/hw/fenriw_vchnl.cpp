// The RDMA virtual channel: VF requests and their answers, the PF's
// handling with one record per VF, and the VF PBLE backing-page command.
// Every received message is outside input: its length is checked against
// the header and the op's size before a field is read.
#include "fenriw_vchnl.h"

#include <cstring>

#include "naldebug.h"

namespace {

// Carries requests from a virtual function to its physical function and the answers back through
// the device's vchnl_send. The VF side publishes a stack record in dev->vchnl_req and sends its
// address as context; fenriw_vchnl_recv_vf accepts an answer only if it echoes that address. The
// PF side answers at once, or saves the message in the VF's record and passes on deferred work
// whose handler answers from the copy. A record's msg_count is nonzero while a message is in
// progress. GET_HMC_FCN creates the record, so it must come before range and statistics requests.
constexpr u32 kChannelMask = 0x40;

// Reads byte by byte, so neither the alignment of msg nor the host's byte order matters: bytes
// 0x34 0x12 give 0x1234. The caller must already know that offset + 1 lies inside the message.
u16 Get16(const u8* msg, u32 offset) {
  return static_cast<u16>(msg[offset] | msg[offset + 1] << 8);
}
// Each byte is widened to u32 before its shift; as a plain int, a top byte of 0x80 or more would
// be shifted into the sign bit.
u32 Get32(const u8* msg, u32 offset) {
  return static_cast<u32>(msg[offset]) | static_cast<u32>(msg[offset + 1]) << 8 |
         static_cast<u32>(msg[offset + 2]) << 16 | static_cast<u32>(msg[offset + 3]) << 24;
}
u64 Get64(const u8* msg, u32 offset) {
  return static_cast<u64>(Get32(msg, offset)) | static_cast<u64>(Get32(msg, offset + 4)) << 32;
}
void Put16(u8* msg, u32 offset, u16 value) {
  msg[offset] = static_cast<u8>(value);
  msg[offset + 1] = static_cast<u8>(value >> 8);
}
void Put32(u8* msg, u32 offset, u32 value) {
  for (u32 i = 0; i < 4; ++i) msg[offset + i] = static_cast<u8>(value >> (8 * i));
}
// Low half first, the order Get64 expects.
void Put64(u8* msg, u32 offset, u64 value) {
  Put32(msg, offset, static_cast<u32>(value));
  Put32(msg, offset + 4, static_cast<u32>(value >> 32));
}

// ---- VF side ----

// Fills the request header in the device's message buffer and sends it to
// the PF (VF id 0); the send's status becomes the request's return code.
fenriw_status SendRequest(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16 op, u16 len,
                          const char* name) {
  // This is the device's one shared VF buffer, already cleared by the sender functions, and range
  // data may already stand behind the header. So just the 16 header bytes are written here.
  u8* msg = req->vchnl_msg;
  Put16(msg, FENRIW_VCHNL_REQ_OP_CODE, op);
  Put16(msg, FENRIW_VCHNL_REQ_OP_VER, 0);
  Put16(msg, FENRIW_VCHNL_REQ_LEN, len);
  Put16(msg, 6, 0);
  // The PF does not interpret this value but copies it into its answer, where fenriw_vchnl_recv_vf
  // compares it with the outstanding record's address.
  Put64(msg, FENRIW_VCHNL_REQ_CTX, reinterpret_cast<uintptr_t>(req));
  // Stays in force when the device has no send function, so the request fails with -48 instead of
  // calling through null.
  fenriw_status status = FENRIW_ERR_VCHNL_NO_SEND;
  if (dev->vchnl_send != nullptr) status = dev->vchnl_send(dev, 0, msg, len);
  // A transport may deliver the answer before the send returns: a
  // successful send leaves the code the answer stored.
  if (status != 0) {
    req->ret_code = static_cast<s16>(status);
    NalDebugPrint(kChannelMask, "%s: %s: virt channel send failed 0x%x\n", __func__, name,
                  static_cast<u32>(status));
  }
  return status;
}

// One VF request: build and send, then wait; the answer's return code.
fenriw_status VfRequest(fenriw_sc_dev* dev, void* parm, u16 parm_len, const char* caller,
                        fenriw_status (*build)(fenriw_sc_dev*, fenriw_vchnl_req*, u16, u32, u32),
                        u16 type = 0, u32 start = 0, u32 count = 0) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  // Zeroed, so ret_code reads 0 until a failed send or an answer stores something else.
  fenriw_vchnl_req req{};
  req.dev = dev;
  // The message buffer and the vchnl_req slot exist once per device and no lock is taken here, so
  // callers must not run two requests on one device at the same time.
  req.vchnl_msg = dev->vf_msg_buf;
  req.parm = static_cast<u8*>(parm);
  req.parm_len = parm_len;
  // Must be set before build sends: the transport may deliver the answer inside the send call, and
  // fenriw_vchnl_recv_vf drops an answer that finds no outstanding request.
  dev->vchnl_req = &req;
  fenriw_status status = build(dev, &req, type, start, count);
  if (status != 0) {
    fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "%s Send message failed 0x%0x\n", caller,
                       static_cast<u32>(status));
  } else {
    // A failed wait takes precedence; the answer's own code is used only when the wait reports 0.
    status = fenriw_vchnl_wait(dev, &req);
    if (status == 0) status = req.ret_code;
  }
  // The record lives on this stack frame: no later answer may name it.
  dev->vchnl_req = nullptr;
  return status;
}

// These small adapters give the sender functions the one signature VfRequest can call; the ones
// without a range ignore the type, start and count.
fenriw_status BuildGetVer(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16, u32, u32) {
  return vchnl_vf_send_get_ver_req(dev, req);
}
fenriw_status BuildGetHmcFcn(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16, u32, u32) {
  return vchnl_vf_send_get_hmc_fcn_req(dev, req);
}
fenriw_status BuildGetStats(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16, u32, u32) {
  return vchnl_vf_send_get_pe_stats_req(dev, req);
}
fenriw_status BuildAdd(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16 type, u32 start,
                       u32 count) {
  return vchnl_vf_send_add_hmc_objs_req(dev, req, type, start, count);
}
fenriw_status BuildDel(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16 type, u32 start,
                       u32 count) {
  return vchnl_vf_send_del_hmc_objs_req(dev, req, type, start, count);
}

// ---- PF side ----

// Builds a response to `req_msg` (its context echoed) and sends it.
void SendResponse(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg, u16 len, u16 ret_code,
                  const void* data, u16 data_len, const char* name) {
  // Sized for the largest answer, 16 header bytes plus 280 of statistics, so len may not exceed
  // 296 and data_len may not exceed 280. Zeroing it makes the extra data byte of a 17-byte answer
  // go out as 0.
  u8 msg[FENRIW_VCHNL_STATS_MSG_SIZE] = {};
  // The context moves from offset 8 in the request to offset 0 in the response. It is copied as
  // raw bytes, so req_msg needs at least a full 16-byte header.
  std::memcpy(msg + FENRIW_VCHNL_RESP_CTX, req_msg + FENRIW_VCHNL_REQ_CTX, 8);
  Put16(msg, FENRIW_VCHNL_RESP_LEN, len);
  Put16(msg, FENRIW_VCHNL_RESP_RET, ret_code);
  if (data != nullptr && data_len != 0) std::memcpy(msg + FENRIW_VCHNL_HDR_SIZE, data, data_len);
  // Called without a null test: fenriw_vchnl_recv_pf turns away a device without a send function
  // before it answers or creates a record.
  const fenriw_status status = dev->vchnl_send(dev, vf_id, msg, len);
  if (status != 0) {
    NalDebugPrint(kChannelMask, "%s: %s: virt channel send failed 0x%x\n", __func__, name,
                  static_cast<u32>(status));
  }
}

// The smallest length a request of `op` may have.
u16 RequestSize(u16 op) {
  // A range request needs 28 bytes: the count, its last field, starts at 24 and takes 4. An
  // unknown op needs just the header, so it gets as far as the invalid-op answer instead of being
  // refused for its length.
  switch (op) {
    case FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE:
    case FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE:
      return FENRIW_VCHNL_HMC_RANGE_REQ_SIZE;
    default:
      return FENRIW_VCHNL_HDR_SIZE;
  }
}

// Keeps a copy of the request in the VF's record (never more than it holds).
void SaveRequest(fenriw_vf_dev* vf, const u8* msg, u16 len) {
  // The copy is what deferred handlers read and answer from, since the transport's msg need not
  // outlive the receive call.
  const u16 copy = len < FENRIW_VCHNL_MAX_MSG_SIZE ? len : FENRIW_VCHNL_MAX_MSG_SIZE;
  // Clearing the whole buffer first keeps the tail of a longer earlier request from being read as
  // part of a shorter one.
  std::memset(vf->vf_msg_buffer, 0, sizeof(vf->vf_msg_buffer));
  std::memcpy(vf->vf_msg_buffer, msg, copy);
}

void FreeVfDev(fenriw_sc_dev* dev, fenriw_vf_dev* vf) {
  // The descriptor from the allocation is not kept, so it is rebuilt from the pointer and the
  // record size, which must match the size allocated in fenriw_vchnl_recv_pf. Take the record out
  // of dev->vf_dev before calling this.
  fenra_virt_mem mem{vf, static_cast<u32>(sizeof(*vf))};
  fenriw_free_virt_mem(dev->hw, &mem);
}

}  // namespace

// ---- VF requests ----

fenriw_status fenriw_vchnl_vf_get_ver(fenriw_sc_dev* dev, u32* version) {
  // With a null version the data length is 0, so the 20-byte answer does not match the expected 16
  // and no data is copied, yet its return code still reaches the caller.
  return VfRequest(dev, version, version != nullptr ? sizeof(u32) : 0, __func__, BuildGetVer);
}

fenriw_status fenriw_vchnl_vf_get_hmc_fcn(fenriw_sc_dev* dev, u16* hmc_fcn) {
  return VfRequest(dev, hmc_fcn, hmc_fcn != nullptr ? sizeof(u16) : 0, __func__, BuildGetHmcFcn);
}

fenriw_status fenriw_vchnl_vf_add_hmc_objs(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                           u32 rsrc_count) {
  // No data is expected back; the outcome is the return code alone.
  return VfRequest(dev, nullptr, 0, __func__, BuildAdd, rsrc_type, start_index, rsrc_count);
}

fenriw_status fenriw_vchnl_vf_del_hmc_obj(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                          u32 rsrc_count) {
  return VfRequest(dev, nullptr, 0, __func__, BuildDel, rsrc_type, start_index, rsrc_count);
}

fenriw_status fenriw_vchnl_vf_get_pe_stats(fenriw_sc_dev* dev, u64* stats) {
  // The caller's array must have room for FENRIW_STAT_COUNT values, 280 bytes.
  return VfRequest(dev, stats, stats != nullptr ? FENRIW_VCHNL_STATS_SIZE : 0, __func__,
                   BuildGetStats);
}

fenriw_status vchnl_vf_send_get_ver_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req) {
  if (dev == nullptr || req == nullptr || req->vchnl_msg == nullptr) return FENRIW_ERR_BAD_PTR;
  // Covers the header and the single data byte, so the byte behind the header is sent as 0.
  std::memset(req->vchnl_msg, 0, FENRIW_VCHNL_ACK_SIZE);
  return SendRequest(dev, req, FENRIW_VCHNL_OP_GET_VER, FENRIW_VCHNL_ACK_SIZE,
                     "vchnl_vf_send_get_ver_req");
}

fenriw_status vchnl_vf_send_get_hmc_fcn_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req) {
  if (dev == nullptr || req == nullptr || req->vchnl_msg == nullptr) return FENRIW_ERR_BAD_PTR;
  std::memset(req->vchnl_msg, 0, FENRIW_VCHNL_ACK_SIZE);
  return SendRequest(dev, req, FENRIW_VCHNL_OP_GET_HMC_FCN, FENRIW_VCHNL_ACK_SIZE,
                     "vchnl_send_get_hmc_fcn_req");
}

fenriw_status vchnl_vf_send_get_pe_stats_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req) {
  if (dev == nullptr || req == nullptr || req->vchnl_msg == nullptr) return FENRIW_ERR_BAD_PTR;
  // The 280 data bytes are not filled.
  std::memset(req->vchnl_msg, 0, FENRIW_VCHNL_ACK_SIZE);
  // The request is declared as long as its answer, 296 bytes, so the device's buffer must be at
  // least that large. The PF reads nothing behind the header for this op.
  return SendRequest(dev, req, FENRIW_VCHNL_OP_GET_STATS, FENRIW_VCHNL_STATS_MSG_SIZE,
                     "vchnl_vf_send_get_pe_stats_req");
}

namespace {

fenriw_status SendRange(fenriw_sc_dev* dev, fenriw_vchnl_req* req, u16 op, u16 type, u32 start,
                        u32 count, const char* name) {
  if (dev == nullptr || req == nullptr || req->vchnl_msg == nullptr) return FENRIW_ERR_BAD_PTR;
  u8* msg = req->vchnl_msg;
  // Also zeroes bytes 18 and 19, the gap between the 16-bit type at 16 and the start index at 20,
  // which no Put call writes.
  std::memset(msg, 0, FENRIW_VCHNL_HMC_RANGE_REQ_SIZE);
  Put16(msg, FENRIW_VCHNL_RANGE_TYPE, type);
  Put32(msg, FENRIW_VCHNL_RANGE_START, start);
  Put32(msg, FENRIW_VCHNL_RANGE_COUNT, count);
  return SendRequest(dev, req, op, FENRIW_VCHNL_HMC_RANGE_REQ_SIZE, name);
}

}  // namespace

fenriw_status vchnl_vf_send_add_hmc_objs_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req,
                                             u16 rsrc_type, u32 start_index, u32 rsrc_count) {
  return SendRange(dev, req, FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, rsrc_type, start_index,
                   rsrc_count, "vchnl_vf_send_add_hmc_objs_req");
}

fenriw_status vchnl_vf_send_del_hmc_objs_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req,
                                             u16 rsrc_type, u32 start_index, u32 rsrc_count) {
  return SendRange(dev, req, FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE, rsrc_type, start_index,
                   rsrc_count, "vchnl_vf_send_del_hmc_objs_req");
}

fenriw_status fenriw_vchnl_recv_vf(fenriw_sc_dev* dev, u32 /*vf_id*/, u8* msg, u16 len) {
  if (dev == nullptr || msg == nullptr) return FENRIW_ERR_OS;
  // A response shorter than its header names nothing.
  if (len < FENRIW_VCHNL_HDR_SIZE) return 0;
  // Only the request outstanding on this device may be answered; its
  // address is compared, never taken from the message.
  fenriw_vchnl_req* req = dev->vchnl_req;
  // An answer that arrives after VfRequest has cleared the slot ends here, so it cannot write into
  // a stack frame that is gone. It is dropped with status 0, not reported as an error.
  if (req == nullptr || Get64(msg, FENRIW_VCHNL_RESP_CTX) != reinterpret_cast<uintptr_t>(req)) {
    return 0;
  }
  // Stored before the length check on purpose: an error answer is 17 bytes whatever the request
  // expected, so for a version request expecting 20 it fails that check, and the caller must still
  // see its code. The cast through s16 restores the sign: 0xFFD2 becomes -46.
  req->ret_code = static_cast<s16>(Get16(msg, FENRIW_VCHNL_RESP_RET));
  const u32 expected = static_cast<u32>(req->parm_len) + FENRIW_VCHNL_HDR_SIZE;
  if (len != expected) {
    fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "%s: error length on response, Got %u, expected %u\n",
                       __func__, static_cast<u32>(len), expected);
    return 0;
  }
  if (req->parm != nullptr && req->parm_len != 0) {
    // The length matched exactly, so the copy stays inside both the message and the caller's
    // variable. Bytes are not converted, so the values come out right on a little-endian host.
    std::memcpy(req->parm, msg + FENRIW_VCHNL_HDR_SIZE, req->parm_len);
  }
  fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "%s: Got response, data size %u\n", __func__,
                     static_cast<u32>(req->parm_len));
  return 0;
}

// ---- PF responses ----

void vchnl_pf_send_get_ver_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg) {
  u8 version[4];
  // Encoded into bytes first so the wire order does not depend on the host. The answer is 20
  // bytes, the length the VF side computes for a u32.
  Put32(version, 0, FENRIW_VCHNL_CHNL_VER);
  SendResponse(dev, vf_id, req_msg, FENRIW_VCHNL_HDR_SIZE + 4, 0, version, 4,
               "vchnl_pf_send_get_ver_resp");
}

void vchnl_pf_send_get_hmc_fcn_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg,
                                    u16 hmc_fcn) {
  u8 data[2];
  Put16(data, 0, hmc_fcn);
  SendResponse(dev, vf_id, req_msg, FENRIW_VCHNL_HDR_SIZE + 2, 0, data, 2,
               "vchnl_send_get_hmc_fcn_resp");
}

void vchnl_pf_send_get_pe_stats_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg,
                                     const u64* stats) {
  u8 data[FENRIW_VCHNL_STATS_SIZE];
  // Each counter is written low byte first at 8 times its index, so counter 2 starts at data byte
  // 16, message byte 32.
  for (u32 i = 0; i < FENRIW_STAT_COUNT; ++i) Put64(data, 8 * i, stats[i]);
  SendResponse(dev, vf_id, req_msg, FENRIW_VCHNL_STATS_MSG_SIZE, 0, data, sizeof(data),
               "vchnl_pf_send_get_pe_stats_resp");
}

void vchnl_pf_send_error_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg, u16 ret_code) {
  // Also carries success: the add and delete handlers send their final status through here, 0
  // included. A negative code travels as its 16-bit pattern, so -46 goes out as 0xFFD2.
  SendResponse(dev, vf_id, req_msg, FENRIW_VCHNL_ACK_SIZE, ret_code, nullptr, 0,
               "vchnl_send_unsupported_resp");
}

// ---- PF receive ----

fenriw_status fenriw_vchnl_recv_pf(fenriw_sc_dev* dev, u32 vf_id, u8* msg, u16 len) {
  if (dev == nullptr || msg == nullptr || len == 0) return FENRIW_ERR_OS;
  if (dev->vchnl_send == nullptr) return FENRIW_ERR_VCHNL_NO_SEND;
  // The header, and the op's data, must be there before a field is read;
  // the length the header gives may not exceed what arrived.
  if (len < FENRIW_VCHNL_HDR_SIZE) return FENRIW_ERR_OS;
  // The op is needed before the length test below, because the minimum length depends on it.
  const u16 op = Get16(msg, FENRIW_VCHNL_REQ_OP_CODE);
  const u16 msg_len = Get16(msg, FENRIW_VCHNL_REQ_LEN);
  // Both bounds matter. An add request that claims 28 bytes when 20 arrived is refused by the
  // first test, and one that claims 20 by the second. After this, reading or copying msg_len bytes
  // stays inside msg.
  if (msg_len > len || msg_len < RequestSize(op)) return FENRIW_ERR_OS;

  // Answered before the record lookup: the version needs no record, and a VF can ask for it even
  // while another of its messages is in progress.
  if (op == FENRIW_VCHNL_OP_GET_VER) {
    vchnl_pf_send_get_ver_resp(dev, vf_id, msg);
    return 0;
  }

  fenriw_vf_dev* vf = nullptr;
  u32 empty_slot = FENRIW_MAX_VF_PER_PF;
  // One pass finds both the sender's record and the first free slot. If slot 0 holds VF 3, slot 1
  // is empty and slot 2 holds VF 5, a message from VF 5 finds slot 2, while one from VF 7 leaves
  // vf null and empty_slot at 1. A match ends the loop early, so empty_slot counts only when vf
  // stays null.
  for (u32 i = 0; i < FENRIW_MAX_VF_PER_PF; ++i) {
    if (dev->vf_dev[i] == nullptr) {
      if (empty_slot == FENRIW_MAX_VF_PER_PF) empty_slot = i;
    } else if (dev->vf_dev[i]->vf_id == vf_id) {
      vf = dev->vf_dev[i];
      break;
    }
  }
  if (vf != nullptr) {
    // A second message is dropped without an answer. Accepting it could overwrite vf_msg_buffer
    // while a deferred handler still has to read the first request from it.
    if (vf->msg_count != 0) {
      fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "VF%u already has a channel message in progress.\n",
                         vf_id);
      return 0;
    }
    // From here on, a path that finishes the message must set this back to 0, or later messages
    // from this VF are dropped above.
    vf->msg_count = 1;
  }

  switch (op) {
    case FENRIW_VCHNL_OP_GET_HMC_FCN: {
      // A VF that already has a record gets its stored index again, with no new allocation or CQP
      // request.
      if (vf != nullptr) {
        vchnl_pf_send_get_hmc_fcn_resp(dev, vf_id, msg, vf->pmf_index);
        vf->msg_count = 0;
        break;
      }
      if (empty_slot == FENRIW_MAX_VF_PER_PF) {
        vchnl_pf_send_error_resp(dev, vf_id, msg, static_cast<u16>(FENRIW_ERR_NO_MEMORY));
        break;
      }
      fenra_virt_mem mem{};
      // Both the status and the pointer are tested, since the record is written to immediately
      // afterwards.
      if (fenriw_allocate_virt_mem(dev->hw, &mem, sizeof(fenriw_vf_dev)) != 0 ||
          mem.va == nullptr) {
        fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "VF%u Unable to allocate a VF device structure.\n",
                           vf_id);
        vchnl_pf_send_error_resp(dev, vf_id, msg, static_cast<u16>(FENRIW_ERR_NO_MEMORY));
        return 0;
      }
      std::memset(mem.va, 0, sizeof(fenriw_vf_dev));
      vf = static_cast<fenriw_vf_dev*>(mem.va);
      vf->pf_dev = dev;
      vf->vf_id = vf_id;
      // The new record starts out busy; fenriw_vchnl_pf_get_hmc_fcn_done clears this once it has
      // answered.
      vf->msg_count = 1;
      // Remembers the slot so the completion handler can empty it again if the operation fails.
      vf->vf_idx = static_cast<u16>(empty_slot);
      vf->pf_hmc_initialized = 0;
      vf->stats_initialized = 0;
      // Points into the record itself, so a record must not be moved or copied by value; the copy
      // would still refer to the old array.
      vf->hmc_info.hmc_obj = vf->hmc_obj;
      fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "vf_dev %p, hmc_info %p, hmc_obj %p\n",
                         static_cast<void*>(vf), static_cast<void*>(&vf->hmc_info),
                         static_cast<void*>(vf->hmc_obj));
      // Entered in the table before the CQP request is made, so that a failing completion finds
      // the record in its slot and can remove it.
      dev->vf_dev[empty_slot] = vf;
      // The answer is sent later from the completion handler, which takes the context to echo from
      // this copy.
      SaveRequest(vf, msg, msg_len);
      // Lives on this stack frame, so a receiver that defers the work must copy the fields and not
      // keep the pointer.
      fenriw_vchnl_hmc_fcn_request request{fenriw_vchnl_pf_get_hmc_fcn_done, vf, vf_id,
                                           vf->vf_idx, 0};
      if (fenriw_vchnl_cqp_hmc_fcn(dev, &request) != 0) {
        fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "VF%u error CQP HMC Function operation.\n",
                           vf_id);
      }
      if (fenriw_device_init_pestat(&vf->pestat) != 0) {
        fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "VF%u - fenriw_device_init_pestat failed\n",
                           vf_id);
      }
      if (vf->pestat.ops.iw_hw_stat_init != nullptr) {
        vf->pestat.ops.iw_hw_stat_init(&vf->pestat, static_cast<u8>(vf->pmf_index), dev->hw, 0);
      }
      vf->stats_initialized = 1;
      break;
    }
    case FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE:
    case FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE: {
      // Without a record there is no HMC state to change; the message is dropped with no answer.
      if (vf == nullptr) return 0;
      SaveRequest(vf, msg, msg_len);
      // Also a stack object: whoever queues it must copy the callback and the record pointer. The
      // record stays busy until the chosen handler has sent its answer.
      const fenriw_vchnl_work work{op == FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE
                                       ? fenriw_vchnl_pf_add_hmc_objs_work
                                       : fenriw_vchnl_pf_del_hmc_objs_work,
                                   vf};
      fenriw_vchnl_queue_work(dev, &work, vf->vf_idx);
      break;
    }
    case FENRIW_VCHNL_OP_GET_STATS: {
      if (vf == nullptr) return 0;
      // Zeroed so that zeros are sent if no read function is set.
      u64 stats[FENRIW_STAT_COUNT] = {};
      fenra_acquire_spinlock(&dev->stat_lock);
      if (vf->pestat.ops.iw_hw_stat_read_all != nullptr) {
        vf->pestat.ops.iw_hw_stat_read_all(&vf->pestat, stats);
      }
      // Released before the answer goes out, so the transport is not called with the statistics
      // lock held.
      fenra_release_spinlock(&dev->stat_lock);
      vchnl_pf_send_get_pe_stats_resp(dev, vf_id, msg, stats);
      vf->msg_count = 0;
      break;
    }
    default:
      NalDebugPrint(kChannelMask, "%s: fenriw_vchnl_recv_pf: Invalid OpCode 0x%x\n", __func__,
                    static_cast<u32>(op));
      // Sent whether or not the VF has a record, so the requester learns that the op is unknown.
      vchnl_pf_send_error_resp(dev, vf_id, msg, static_cast<u16>(FENRIW_ERR_VCHNL_INVALID_OP));
      if (vf != nullptr) vf->msg_count = 0;
      break;
  }
  return 0;
}

// ---- Deferred PF handlers ----

void fenriw_vchnl_pf_get_hmc_fcn_done(fenriw_sc_dev* dev, fenriw_vf_dev* vf_dev,
                                      fenriw_ccq_cqe_info* completion) {
  if (dev == nullptr || vf_dev == nullptr || completion == nullptr) return;
  if (completion->error != 0) {
    fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY,
                       "CQP Completion Error on Get HMC Function.  Maj = 0x%04x, Minor = 0x%04x\n",
                       completion->maj_err_code, completion->min_err_code);
    // The slot is emptied only if it still holds this very record, so another record placed there
    // is left alone.
    if (vf_dev->vf_idx < FENRIW_MAX_VF_PER_PF && dev->vf_dev[vf_dev->vf_idx] == vf_dev) {
      dev->vf_dev[vf_dev->vf_idx] = nullptr;
    }
    // Must come before the free, because both the VF id and the saved request are read from the
    // record. By now the slot has been emptied, so a new message cannot find a record about to be
    // freed.
    vchnl_pf_send_error_resp(dev, vf_dev->vf_id, vf_dev->vf_msg_buffer,
                             static_cast<u16>(FENRIW_ERR_CQP_COMPL_ERROR));
    FreeVfDev(dev, vf_dev);
    return;
  }
  fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY, "CQP Completion Operation Return information = 0x%08x\n",
                     completion->op_ret_val);
  // The completion's return value is the function index; it is kept for later answers here and, as
  // 8 bits, for the HMC code in hmc_info.
  vf_dev->pmf_index = static_cast<u16>(completion->op_ret_val);
  vf_dev->hmc_info.hmc_fn_id = static_cast<u8>(completion->op_ret_val);
  vchnl_pf_send_get_hmc_fcn_resp(dev, vf_dev->vf_id, vf_dev->vf_msg_buffer, vf_dev->pmf_index);
  // Cleared after the answer, since the answer still reads the saved request and a new message
  // could replace it.
  vf_dev->msg_count = 0;
}

namespace {

// Type, start and count of the saved add or delete request; false when the
// type names no HMC object.
bool SavedRange(const fenriw_vf_dev* vf, u32* type, u32* start, u32* count) {
  *type = Get16(vf->vf_msg_buffer, FENRIW_VCHNL_RANGE_TYPE);
  *start = Get32(vf->vf_msg_buffer, FENRIW_VCHNL_RANGE_START);
  *count = Get32(vf->vf_msg_buffer, FENRIW_VCHNL_RANGE_COUNT);
  // The add handler uses type as an index into hmc_obj, so this bound keeps a value sent by the VF
  // inside that array.
  return *type < FENRIW_HMC_OBJ_COUNT;
}

}  // namespace

void fenriw_vchnl_pf_add_hmc_objs_work(fenriw_vf_dev* vf_dev) {
  if (vf_dev == nullptr || vf_dev->pf_dev == nullptr) return;
  fenriw_sc_dev* dev = vf_dev->pf_dev;
  fenriw_status status = 0;
  // The VF's HMC is set up on its first add. The flag is set only on success, so after a failure
  // this request is answered with the error and the next add tries again.
  if (vf_dev->pf_hmc_initialized == 0) {
    status = fenriw_pf_init_vfhmc(dev, static_cast<u8>(vf_dev->pmf_index), nullptr);
    if (status == 0) vf_dev->pf_hmc_initialized = 1;
  }
  if (vf_dev->pf_hmc_initialized != 0) {
    u32 type = 0;
    u32 start = 0;
    u32 count = 0;
    if (!SavedRange(vf_dev, &type, &start, &count)) {
      status = FENRIW_ERR_BAD_PTR;
    } else {
      fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY,
                         "FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE.  Add %u type %u objects\n", count,
                         type);
      fenriw_hmc_create_obj_info info{};
      info.hmc_info = &vf_dev->hmc_info;
      info.rsrc_type = type;
      info.start_idx = start;
      info.count = count;
      // PBLE objects are backed through page descriptors, the other types directly.
      info.entry_type = type == FENRIW_HMC_IW_PBLE ? FENRIW_SD_TYPE_PAGED : FENRIW_SD_TYPE_DIRECT;
      info.is_pf = 0;
      status = fenriw_sc_create_hmc_obj(dev, &info);
      // Recorded only when creation succeeded, and it replaces the earlier count: adding 10 and
      // then 4 leaves 4.
      if (status == 0) vf_dev->hmc_obj[type].cnt = count;
    }
  }
  vchnl_pf_send_error_resp(dev, vf_dev->vf_id, vf_dev->vf_msg_buffer, static_cast<u16>(status));
  vf_dev->msg_count = 0;
}

void fenriw_vchnl_pf_del_hmc_objs_work(fenriw_vf_dev* vf_dev) {
  if (vf_dev == nullptr || vf_dev->pf_dev == nullptr) return;
  fenriw_sc_dev* dev = vf_dev->pf_dev;
  fenriw_status status = 0;
  // If no add has set up the HMC there is nothing to delete, and the VF is answered with status 0.
  if (vf_dev->pf_hmc_initialized != 0) {
    u32 type = 0;
    u32 start = 0;
    u32 count = 0;
    if (!SavedRange(vf_dev, &type, &start, &count)) {
      status = FENRIW_ERR_BAD_PTR;
    } else {
      fenriw_debug_print(dev, FENRIW_DEBUG_CATEGORY,
                         "FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE.  Delete %u type %u objects\n", count,
                         type);
      fenriw_hmc_del_obj_info info{};
      info.hmc_info = &vf_dev->hmc_info;
      info.rsrc_type = type;
      info.start_idx = start;
      info.count = count;
      // Marks the objects as a VF's, as the add handler does when it creates them.
      info.is_pf = 0;
      status = fenriw_sc_del_hmc_obj(dev, &info);
    }
  }
  vchnl_pf_send_error_resp(dev, vf_dev->vf_id, vf_dev->vf_msg_buffer, static_cast<u16>(status));
  vf_dev->msg_count = 0;
}

// ---- The VF PBLE backing-page command ----

fenriw_status fenriw_sc_manage_vf_pble_bp(fenriw_sc_cqp* cqp, fenriw_vf_pble_bp_info* info,
                                          u64 scratch, u8 post_sq) {
  if (cqp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  // Returns before anything is written; a null WQE is reported to the caller as a full ring.
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  // Packs three fields into the quadword at byte 16: entry count in bits 0-9, first index in 16-24
  // and segment index in 32-43. Count 3, first index 2 and segment 1 give 0x100020003.
  fenriw_set_64bit_val(wqe, 16,
                       fenriw_field(info->pd_entry_cnt, 0, 10) |
                           fenriw_field(info->first_pd_index, 16, 9) |
                           fenriw_field(info->sd_idx, 32, 12));
  // Clears the low three bits, so the address is 8-byte aligned: 0x1007 becomes 0x1000.
  fenriw_set_64bit_val(wqe, 32, info->pd_pl_pba & ~u64{7});
  const u64 header = fenriw_field(FENRIW_CQP_OP_MANAGE_VF_PBLE_BP, 32, 6) |
                     fenriw_field(info->inv_pd_ent, 62, 1) | fenriw_field(cqp->polarity, 63, 1);
  // Written after the other quadwords, because the header holds the polarity in bit 63 that goes
  // with this pass of the ring.
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(cqp->dev, FENRIW_DEBUG_CATEGORY, "MANAGE VF_PBLE_BP WQE", wqe, FENRIW_CQP_WQE_SIZE);
  // With post_sq 0 the WQE is built but not posted, so the caller must post the queue later.
  return post_sq != 0 ? fenriw_sc_cqp_post_sq(cqp) : 0;
}

// ---- OS glue of the channel ----

fenriw_status fenriw_vchnl_wait(fenriw_sc_dev* /*dev*/, fenriw_vchnl_req* /*req*/) { return 0; }

void fenriw_vchnl_queue_work(fenriw_sc_dev* /*dev*/, const fenriw_vchnl_work* /*work*/,
                             u16 /*vf_idx*/) {}

fenriw_status fenriw_vchnl_cqp_hmc_fcn(fenriw_sc_dev* /*dev*/,
                                       const fenriw_vchnl_hmc_fcn_request* /*request*/) {
  return 0;
}

// The PF's record of one virtual function of the RDMA engine: its
// statistics block, its HMC (the object records at the record's end), the
// copy of its last virtual-channel request and its state.
#pragma once

#include "fenriw.h"

inline constexpr u32 FENRIW_VCHNL_MAX_VF_MSG_SIZE = 544;

struct fenriw_vf_dev {
  fenriw_sc_dev* pf_dev;
  fenriw_dev_pestat pestat;
  fenriw_hmc_info hmc_info;  // hmc_obj points at hmc_obj[] below
  u8 vf_msg_buffer[FENRIW_VCHNL_MAX_VF_MSG_SIZE];
  u32 vf_id;
  u32 msg_count;  // requests in progress: 0 or 1
  u8 pf_hmc_initialized;
  u16 pmf_index;  // the VF's HMC function id (its low byte is compared)
  u16 vf_idx;     // the device slot holding the record
  u8 stats_initialized;
  fenriw_hmc_obj_info hmc_obj[FENRIW_HMC_OBJ_COUNT];
};

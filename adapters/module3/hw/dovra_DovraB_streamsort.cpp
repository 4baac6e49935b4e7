// DovraB's Streamsort filters: the hardware hashes selected fields of each
// received packet and looks the hash up in a table kept in the receive
// packet buffer; a match steers the packet to a queue or drops it. In
// signature mode a filter is a bucket hash and a signature hash; in perfect
// mode its fields are stored and compared after a field mask.
#include <cstring>

#include "dovra_common.h"
#include "dovra_ssort.h"
#include "nalos.h"

namespace {

constexpr u32 kCommonHashKey = DOVRA_SSORT_BUCKET_HASH_KEY & DOVRA_SSORT_SIGNATURE_HASH_KEY;
constexpr u32 kInitPolls = 10;
constexpr u32 kCmdPolls = 10;
constexpr u32 kQueueMax = 127;  // wider values reach the drop and tunnel bits

u32 Swap32(u32 v) {
  return __builtin_bswap32(v);
}
u16 Ntohs(u16 v) {
  return __builtin_bswap16(v);
}
u32 SwapHalves(u32 v) {
  return v >> 16 | v << 16;
}

bool IsDovraDEF(const struct dovra_hw* hw) {
  return hw->mac.type == dovra_mac_DovraD || hw->mac.type == dovra_mac_DovraE ||
         hw->mac.type == dovra_mac_DovraF;
}

void Dwords(const struct dovra_ssort_input* record, u32 (&out)[14]) {
  std::memcpy(out, record, sizeof(out));
}

// Sets, then clears, the clear-hash-table bit of the command register.
void ClearHashTable(struct dovra_hw* hw) {
  dovra_write_reg(hw, DOVRA_SSORTCMD, dovra_read_reg(hw, DOVRA_SSORTCMD) | DOVRA_SSORTCMD_CLEARHT);
  dovra_write_flush(hw);
  dovra_write_reg(hw, DOVRA_SSORTCMD, dovra_read_reg(hw, DOVRA_SSORTCMD) & ~DOVRA_SSORTCMD_CLEARHT);
  dovra_write_flush(hw);
}

bool InitDone(struct dovra_hw* hw) {
  for (u32 i = 0; i < kInitPolls; i++) {
    if (dovra_read_reg(hw, DOVRA_SSORTCTRL) & DOVRA_SSORTCTRL_INIT_DONE) return true;
    NalDelayMilliseconds(1);
  }
  return false;
}

void SetupPacketBuffers(struct dovra_hw* hw, u32 ssortctrl) {
  if (hw->mac.ops.setup_rx_packet_buffers != nullptr)
    hw->mac.ops.setup_rx_packet_buffers(hw, 0, 32u << ssortctrl, 0);
}

}  // namespace

s32 dovra_ssort_check_cmd_complete_DovraB(struct dovra_hw* hw, u32* ssortcmd) {
  for (u32 i = 0; i < kCmdPolls; i++) {
    *ssortcmd = dovra_read_reg(hw, DOVRA_SSORTCMD);
    if (!(*ssortcmd & DOVRA_SSORTCMD_CMD_MASK)) return DOVRA_SUCCESS;
    NalDelayMicroseconds(10);
  }
  return DOVRA_ERR_SSORT_CMD_INCOMPLETE;
}

s32 dovra_reinit_ssort_tables_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ssortctrl = dovra_read_reg(hw, DOVRA_SSORTCTRL) & ~DOVRA_SSORTCTRL_INIT_DONE;
  u32 ssortcmd = 0;
  const s32 status = dovra_ssort_check_cmd_complete_DovraB(hw, &ssortcmd);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT(
        "%s: Streamsort previous command did not complete, aborting table "
        "re-initialization.\n");
    return status;
  }
  dovra_write_reg(hw, DOVRA_SSORTFREE, 0);
  dovra_write_flush(hw);
  ClearHashTable(hw);
  dovra_write_reg(hw, DOVRA_SSORTHASH, 0);
  dovra_write_flush(hw);
  dovra_write_reg(hw, DOVRA_SSORTCTRL, ssortctrl);
  dovra_write_flush(hw);
  if (!InitDone(hw)) {
    NAL_DEBUGOUT("%s: Streamsort Signature poll time exceeded!\n");
    return DOVRA_ERR_SSORT_REINIT_FAILED;
  }
  // The statistics clear on read.
  (void)dovra_read_reg(hw, DOVRA_SSORTUSTAT);
  (void)dovra_read_reg(hw, DOVRA_SSORTFSTAT);
  (void)dovra_read_reg(hw, DOVRA_SSORTMATCH);
  (void)dovra_read_reg(hw, DOVRA_SSORTMISS);
  (void)dovra_read_reg(hw, DOVRA_SSORTLEN);
  return DOVRA_SUCCESS;
}

void dovra_ssort_enable_DovraB(struct dovra_hw* hw, u32 ssortctrl) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_SSORTHKEY, DOVRA_SSORT_BUCKET_HASH_KEY);
  dovra_write_reg(hw, DOVRA_SSORTSKEY, DOVRA_SSORT_SIGNATURE_HASH_KEY);
  dovra_write_reg(hw, DOVRA_SSORTCTRL, ssortctrl);
  dovra_write_flush(hw);
  if (!InitDone(hw)) NAL_DEBUGOUT("%s: Streamsort poll time exceeded!\n");
}

s32 dovra_init_ssort_signature_DovraB(struct dovra_hw* hw, u32 ssortctrl) {
  NAL_DEBUGFUNC();
  SetupPacketBuffers(hw, ssortctrl);
  ssortctrl |= 0x4A060000;
  // VLAN ID, VLAN priority and pool are not compared.
  dovra_write_reg(hw, DOVRA_SSORTM, 0x7);
  dovra_ssort_enable_DovraB(hw, ssortctrl);
  return DOVRA_SUCCESS;
}

s32 dovra_init_ssort_perfect_DovraB(struct dovra_hw* hw, u32 ssortctrl, bool cloud_mode) {
  NAL_DEBUGFUNC();
  SetupPacketBuffers(hw, ssortctrl);
  // Perfect mode, status reported, drop queue 127 and the constant fields.
  ssortctrl |= 0x4A067F30;
  if (cloud_mode) ssortctrl |= 0x400000;
  dovra_ssort_enable_DovraB(hw, ssortctrl);
  return DOVRA_SUCCESS;
}

void dovra_set_ssort_drop_queue_DovraB(struct dovra_hw* hw, u8 dropqueue) {
  NAL_DEBUGFUNC();
  if (dropqueue > kQueueMax) {
    NAL_DEBUGOUT("%s:  Error on drop queue %d\n", dropqueue);
    return;
  }
  u32 ssortctrl = (dovra_read_reg(hw, DOVRA_SSORTCTRL) & 0xFFFF80F7) | u32{dropqueue} << 8;
  if (IsDovraDEF(hw)) ssortctrl |= 0x8000;
  ClearHashTable(hw);
  dovra_ssort_enable_DovraB(hw, ssortctrl);
}

u32 dovra_ssort_compute_signature_hash_DovraB(u32 input, u32 common) {
  const u32 flow = Swap32(input);
  u32 hi = Swap32(common);
  u32 lo = SwapHalves(hi);
  hi ^= flow ^ (flow >> 16);
  u32 common_hash = 0, bucket_hash = 0, sig_hash = 0;
  auto step = [&](u32 w, u32 k, u32 n) {
    const u32 bit = 1u << k;
    if (kCommonHashKey & bit)
      common_hash ^= w >> n;
    else if (DOVRA_SSORT_BUCKET_HASH_KEY & bit)
      bucket_hash ^= w >> n;
    else if (DOVRA_SSORT_SIGNATURE_HASH_KEY & bit)
      sig_hash ^= w << (16 - n);
  };
  step(lo, 0, 0);
  step(hi, 16, 0);
  lo ^= flow ^ (flow << 16);
  for (u32 n = 1; n < 16; n++) {
    step(lo, n, n);
    step(hi, n + 16, n);
  }
  bucket_hash = (bucket_hash ^ common_hash) & 0x7FFF;
  sig_hash = (sig_hash ^ (common_hash << 16)) & 0x7FFF0000;
  return sig_hash ^ bucket_hash;
}

void dovra_ssort_compute_bucket_hash_DovraB(struct dovra_ssort_input* input,
                                            struct dovra_ssort_input* input_mask) {
  u32 in[14], mask[14];
  Dwords(input, in);
  Dwords(input_mask, mask);
  for (u32 i = 0; i < 14; i++) in[i] &= mask[i];
  std::memcpy(input, in, sizeof(in));

  const u32 flow = Swap32(in[0]);
  u32 x = 0;
  for (u32 i = 1; i < 14; i++) x ^= in[i];
  u32 hi = Swap32(x);
  u32 lo = SwapHalves(hi);
  hi ^= flow ^ (flow >> 16);
  constexpr u32 key = DOVRA_SSORT_BUCKET_HASH_KEY;
  u32 bucket_hash = 0;
  if (key & 0x1) bucket_hash ^= lo;
  if (key & 0x10000) bucket_hash ^= hi;
  lo ^= flow ^ (flow << 16);
  for (u32 n = 1; n < 16; n++) {
    if (key & (1u << n)) bucket_hash ^= lo >> n;
    if (key & (1u << (n + 16))) bucket_hash ^= hi >> n;
  }
  input->bkt_hash = static_cast<u16>(bucket_hash & 0x1FFF);
}

u32 dovra_ssort_port_mask_DovraB(struct dovra_ssort_input* input_mask) {
  u32 v = u32{Ntohs(input_mask->port_2)} << 16 | Ntohs(input_mask->port_1);
  // The bit order reversed inside each 16-bit half.
  v = ((v & 0x55555555) << 1) | ((v & 0xAAAAAAAA) >> 1);
  v = ((v & 0x33333333) << 2) | ((v & 0xCCCCCCCC) >> 2);
  v = ((v & 0x0F0F0F0F) << 4) | ((v & 0xF0F0F0F0) >> 4);
  return ((v & 0x00FF00FF) << 8) | ((v & 0xFF00FF00) >> 8);
}

s32 dovra_ssort_set_input_mask_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input_mask,
                                      bool cloud_mode) {
  NAL_DEBUGFUNC();
  u32 ssortm = 0x20;
  if (input_mask->bkt_hash != 0) NAL_DEBUGOUT("%s:  bucket hash should always be 0 in mask\n");

  switch (input_mask->pool & 0x7F) {
    case 0x0:
      ssortm |= 0x4;
      break;
    case 0x7F:
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on vm pool mask\n");
      return DOVRA_ERR_CONFIG;
  }
  switch (input_mask->flow_type & 0x3) {
    case 0x0:
      ssortm |= 0x8;
      if (input_mask->port_1 != 0 || input_mask->port_2 != 0) {
        NAL_DEBUGOUT("%s:  Error on src/dst port mask\n");
        return DOVRA_ERR_CONFIG;
      }
      break;
    case 0x3:
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on flow type mask\n");
      return DOVRA_ERR_CONFIG;
  }
  switch (Ntohs(input_mask->vlan_id) & 0xEFFF) {
    case 0x0000:
      ssortm |= 0x3;  // neither ID nor priority compared
      break;
    case 0x0FFF:
      ssortm |= 0x2;  // the priority not compared
      break;
    case 0xE000:
      ssortm |= 0x1;  // the ID not compared
      break;
    case 0xEFFF:
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on VLAN mask\n");
      return DOVRA_ERR_CONFIG;
  }
  switch (input_mask->flex_bytes) {
    case 0x0000:
      ssortm |= 0x10;
      break;
    case 0xFFFF:
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on flexible byte mask\n");
      return DOVRA_ERR_CONFIG;
  }

  if (cloud_mode) {
    ssortm |= 0x40;
    u32 extra = 0xFFFF040F;
    switch (input_mask->inner_mac[0]) {
      case 0x00:
        extra |= 0x3F0;
        break;
      case 0xFF:
        break;
      default:
        NAL_DEBUGOUT("%s:  Error on inner_mac byte mask\n");
        return DOVRA_ERR_CONFIG;
    }
    switch (input_mask->tni_vni) {
      case 0x00000000:
        extra |= 0xF000;
        break;
      case 0x00FFFFFF:
        extra |= 0x1000;
        break;
      case 0xFFFFFFFF:
        break;
      default:
        NAL_DEBUGOUT("%s:  Error on TNI/VNI byte mask\n");
        return DOVRA_ERR_CONFIG;
    }
    switch (input_mask->tunnel_type) {
      case 0x0000:
        extra |= 0x800;
        break;
      case 0xFFFF:
        break;
      default:
        NAL_DEBUGOUT("%s:  Error on tunnel type byte mask\n");
        return DOVRA_ERR_CONFIG;
    }
    dovra_write_reg(hw, DOVRA_SSORTIP6M, extra);
    dovra_write_reg(hw, DOVRA_SSORTTCPM, 0xFFFFFFFF);
    dovra_write_reg(hw, DOVRA_SSORTUDPM, 0xFFFFFFFF);
    dovra_write_reg(hw, DOVRA_SSORTSIP4M, 0xFFFFFFFF);
    dovra_write_reg(hw, DOVRA_SSORTDIP4M, 0xFFFFFFFF);
    if (IsDovraDEF(hw)) dovra_write_reg(hw, DOVRA_SSORTSCTPM, 0xFFFFFFFF);
    dovra_write_reg(hw, DOVRA_SSORTM, ssortm);
    return DOVRA_SUCCESS;
  }

  dovra_write_reg(hw, DOVRA_SSORTM, ssortm);
  const u32 ports = ~dovra_ssort_port_mask_DovraB(input_mask);
  dovra_write_reg(hw, DOVRA_SSORTTCPM, ports);
  dovra_write_reg(hw, DOVRA_SSORTUDPM, ports);
  if (IsDovraDEF(hw)) dovra_write_reg(hw, DOVRA_SSORTSCTPM, ports);
  const u32 a2 = input_mask->address_2[0];
  const u32 a1 = input_mask->address_1[0];
  dovra_write_reg(hw, DOVRA_SSORTDIP4M, ~a2);
  dovra_write_reg(hw, DOVRA_SSORTSIP4M, ~a1);
  dovra_write_reg(hw, DOVRA_SSORTIP6M, ~((a2 & 0xFFFF) | (a1 & 0xFFFF) << 16));
  return DOVRA_SUCCESS;
}

s32 dovra_ssort_write_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                            u16 soft_id, u8 queue, bool cloud_mode) {
  NAL_DEBUGFUNC();
  if (queue > kQueueMax) {
    NAL_DEBUGOUT("%s:  Error on queue %d\n", queue);
    return DOVRA_ERR_CONFIG;
  }
  if (!cloud_mode) {
    dovra_write_reg(hw, DOVRA_SSORTIPDA, input->address_2[0]);
    dovra_write_reg(hw, DOVRA_SSORTIPSA, input->address_1[0]);
    dovra_write_reg(hw, DOVRA_SSORTPORT, u32{Ntohs(input->port_2)} << 16 | Ntohs(input->port_1));
  }
  dovra_write_reg(hw, DOVRA_SSORTVLAN, u32{input->flex_bytes} << 16 | Ntohs(input->vlan_id));
  if (cloud_mode) {
    const u8* mac = input->inner_mac;
    dovra_write_reg(hw, DOVRA_SSORTVXLAN,
                    u32{mac[0]} | u32{mac[1]} << 8 | u32{mac[2]} << 16 | u32{mac[3]} << 24);
    dovra_write_reg(hw, DOVRA_SSORTVXLAN + 4,
                    (input->tunnel_type != 0 ? 0x80000000 : 0) | u32{mac[4]} | u32{mac[5]} << 8);
    dovra_write_reg(hw, DOVRA_SSORTVXLAN + 8, input->tni_vni);
  }
  dovra_write_reg(hw, DOVRA_SSORTHASH, u32{soft_id} << 16 | input->bkt_hash);
  dovra_write_flush(hw);

  u32 cmd = DOVRA_SSORTCMD_ADD;
  if (queue == DOVRA_SSORT_DROP_QUEUE) cmd |= DOVRA_SSORTCMD_DROP;
  if (input->flow_type & 0x10) cmd |= DOVRA_SSORTCMD_TUNNEL_FILTER;
  cmd |= u32{input->flow_type & 0xFu} << 5;
  cmd |= u32{queue} << 16;
  cmd |= u32{input->pool} << 24;
  dovra_write_reg(hw, DOVRA_SSORTCMD, cmd);

  const s32 status = dovra_ssort_check_cmd_complete_DovraB(hw, &cmd);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Streamsort command did not complete!\n");
    return status;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_ssort_add_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                          struct dovra_ssort_input* input_mask, u16 soft_id,
                                          u8 queue, bool cloud_mode) {
  NAL_DEBUGFUNC();
  if (queue > kQueueMax) {
    NAL_DEBUGOUT("%s:  Error on queue %d\n", queue);
    return DOVRA_ERR_CONFIG;
  }
  const bool ports_zero = input->port_1 == 0 && input->port_2 == 0;
  switch (input->flow_type) {
    case 0:
    case 4:
    case 16:
    case 20:  // no layer-4 kind
      if (!ports_zero) {
        NAL_DEBUGOUT("%s:  Error on src/dst port\n");
        return DOVRA_ERR_CONFIG;
      }
      input_mask->flow_type = 4;
      break;
    case 3:
    case 7:
    case 19:
    case 23:  // a kind without ports
      if (!ports_zero) {
        NAL_DEBUGOUT("%s:  Error on src/dst port\n");
        return DOVRA_ERR_CONFIG;
      }
      input_mask->flow_type = 7;
      break;
    case 1:
    case 2:
    case 5:
    case 6:
    case 17:
    case 18:
    case 21:
    case 22:
      input_mask->flow_type = 7;
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on flow type input\n");
      return DOVRA_ERR_CONFIG;
  }
  const s32 status = dovra_ssort_set_input_mask_DovraB(hw, input_mask, cloud_mode);
  if (status != DOVRA_SUCCESS) return status;
  // The hash masks the flow type to its kind and family; the filter keeps
  // its tunnel bit, which the command carries.
  const u8 tunnel = input->flow_type & 0x10;
  dovra_ssort_compute_bucket_hash_DovraB(input, input_mask);
  input->flow_type |= tunnel;
  return dovra_ssort_write_perfect_filter_DovraB(hw, input, soft_id, queue, cloud_mode);
}

s32 dovra_ssort_erase_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                            u16 soft_id) {
  const u32 hash = u32{soft_id} << 16 | input->bkt_hash;
  dovra_write_reg(hw, DOVRA_SSORTHASH, hash);
  dovra_write_flush(hw);
  dovra_write_reg(hw, DOVRA_SSORTCMD, DOVRA_SSORTCMD_QUERY_REM_FILT);
  u32 cmd = 0;
  const s32 status = dovra_ssort_check_cmd_complete_DovraB(hw, &cmd);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Streamsort command did not complete!\n");
    return status;
  }
  if (cmd & DOVRA_SSORTCMD_FILTER_VALID) {
    dovra_write_reg(hw, DOVRA_SSORTHASH, hash);
    dovra_write_flush(hw);
    dovra_write_reg(hw, DOVRA_SSORTCMD, DOVRA_SSORTCMD_REMOVE_FLOW);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_ssort_add_signature_filter_DovraB(struct dovra_hw* hw, u32 input, u32 common, u8 queue) {
  NAL_DEBUGFUNC();
  const u8 flow_byte = static_cast<u8>(input >> 8);
  const bool tunnel = (flow_byte & 0x10) != 0;
  const u32 type = flow_byte & 0xF;
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
      break;
    default:
      NAL_DEBUGOUT("%s:  Error on flow type input\n");
      return DOVRA_ERR_CONFIG;
  }
  if (queue > kQueueMax) {
    NAL_DEBUGOUT("%s:  Error on queue %d\n", queue);
    return DOVRA_ERR_CONFIG;
  }
  u32 cmd = DOVRA_SSORTCMD_ADD | type << 5 | u32{queue} << 16;
  if (tunnel) cmd |= DOVRA_SSORTCMD_TUNNEL_FILTER;
  const u32 hash = dovra_ssort_compute_signature_hash_DovraB(input, common);
  dovra_write_reg(hw, DOVRA_SSORTHASH, hash);
  dovra_write_reg(hw, DOVRA_SSORTCMD, cmd);
  NAL_DEBUGOUT("%s: Tx Queue=%x hash=%x\n", queue, hash);
  return DOVRA_SUCCESS;
}

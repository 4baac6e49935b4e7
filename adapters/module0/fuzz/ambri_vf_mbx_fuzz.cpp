// Feeds arbitrary physical-function replies and mailbox control states to a
// virtual function's requests: the reset handshake, the station-address,
// link, promiscuous and filter requests. Each must end with one of its
// statuses, stay inside the 16-word mailbox, and take nothing from a reply
// it refuses (the permanent address changes only on an exact reset reply,
// the station address only back to the permanent one on a refusal).
//
// Input: one byte of settings (bit 0 link up, bits 1-2 the promiscuous
// mode, bit 3 a station address other than the permanent one), one byte n,
// n bytes that the mailbox control register returns in turn (bit 0 the
// function owns the memory, bit 1 the PF has sent a message, bit 2 it has
// acknowledged, bit 3 reset done, bit 4 reset in progress; once they run
// out every read shows ownership, message and acknowledgement), then the
// PF's replies as little-endian words, 16 per message (the rest reads 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ambr_hw.h"
#include "naladapter.h"

namespace {

constexpr u32 kMailboxWords = 16;
constexpr u32 kCtrlAck = 0x02;  // the function took the PF's message
constexpr u32 kResetReply = 0x80000001;
constexpr u32 kAddressRefused = 0x40000002;
constexpr u32 kMsgCts = 0x20000000;
constexpr u32 kMsgAck = 0x80000000;

struct Window {
  bool link_up = false;
  const uint8_t* control = nullptr;
  size_t control_left = 0;
  std::vector<u32> replies;
  size_t cursor = 0;             // first word of the message the PF shows
  u32 shown[kMailboxWords] = {};  // what the function last read of it
};

Window g_window;

u32 ReplyWord(u32 index) {
  const size_t at = g_window.cursor + index;
  return at < g_window.replies.size() ? g_window.replies[at] : 0;
}

u32 ControlRead() {
  if (g_window.control_left == 0) return 0x04 | 0x10 | 0x20;
  const u8 b = *g_window.control++;
  g_window.control_left--;
  return (b & 1 ? 0x04u : 0) | (b & 2 ? 0x10u : 0) | (b & 4 ? 0x20u : 0) |
         (b & 8 ? 0x80u : 0) | (b & 16 ? 0x40u : 0);
}

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset >= AMBR_VF_MBX_MEM && offset < AMBR_VF_MBX_MEM + 0x100) {
    const u32 index = (offset - AMBR_VF_MBX_MEM) / 4;
    if (index >= kMailboxWords) __builtin_trap();  // past the mailbox
    *value = g_window.shown[index] = ReplyWord(index);
  } else if (offset == AMBR_VF_MBX_CTRL) {
    *value = ControlRead();
  } else if (offset == AMBR_STATUS) {
    *value = g_window.link_up ? AMBR_STATUS_LU : 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  if (offset >= AMBR_VF_MBX_MEM && offset < AMBR_VF_MBX_MEM + 0x100 &&
      (offset - AMBR_VF_MBX_MEM) / 4 >= kMailboxWords)
    __builtin_trap();
  // Taking the PF's message shows the next one.
  if (offset == AMBR_VF_MBX_CTRL && (value & kCtrlAck)) g_window.cursor += kMailboxWords;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    (void)_NalAddAdapterHandle(a);
    return a;
  }();
  return adapter;
}

bool Same(const u8* a, const u8* b) {
  return std::memcmp(a, b, 6) == 0;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u8 settings = data[0];
  size_t n = data[1];
  data += 2;
  size -= 2;
  if (n > size) n = size;
  g_window = Window{};
  g_window.link_up = settings & 1;
  g_window.control = data;
  g_window.control_left = n;
  data += n;
  size -= n;
  for (size_t i = 0; i + 4 <= size; i += 4)
    g_window.replies.push_back(static_cast<u32>(data[i]) | static_cast<u32>(data[i + 1]) << 8 |
                               static_cast<u32>(data[i + 2]) << 16 |
                               static_cast<u32>(data[i + 3]) << 24);

  ambr_hw hw{};
  hw.back = Adapter();
  hw.device_id = AMBR_DEV_ID(ambr_vf_AmbriZ, 0);
  static u8 window[4];  // the registers go through the adapter's slots
  hw.hw_addr = window;
  if (ambr_setup_init_funcs(&hw, true) != AMBR_SUCCESS) __builtin_trap();
  static constexpr u8 kPermanent[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(hw.mac.perm_addr, kPermanent, 6);

  // The reset: only the exact reply gives the function its address.
  s32 status = ambr_reset_hw_vf(&hw);
  Check(status == AMBR_SUCCESS || status == AMBR_ERR_MAC_INIT || status == AMBR_ERR_MBX);
  if (status == AMBR_SUCCESS) {
    Check(g_window.shown[0] == kResetReply);
    u8 expected[6];
    for (int i = 0; i < 4; i++) expected[i] = static_cast<u8>(g_window.shown[1] >> (8 * i));
    expected[4] = static_cast<u8>(g_window.shown[2]);
    expected[5] = static_cast<u8>(g_window.shown[2] >> 8);
    Check(Same(hw.mac.perm_addr, expected));
  } else {
    Check(Same(hw.mac.perm_addr, kPermanent));
  }
  u8 permanent[6];
  std::memcpy(permanent, hw.mac.perm_addr, 6);

  // The station address: a refusal brings back the permanent one, any
  // other reply leaves it.
  u8 wanted[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  std::memcpy(hw.mac.addr, settings & 8 ? wanted : permanent, 6);
  std::memset(g_window.shown, 0, sizeof(g_window.shown));
  status = ambr_rar_set_vf(&hw, wanted, 0);
  Check(status == AMBR_SUCCESS || status == AMBR_ERR_MBX);
  Check(Same(hw.mac.perm_addr, permanent));
  if (status == AMBR_SUCCESS && (g_window.shown[0] & ~kMsgCts) == kAddressRefused) {
    Check(Same(hw.mac.addr, permanent));
  } else {
    Check(Same(hw.mac.addr, settings & 8 ? wanted : permanent));
  }
  u8 station[6];
  std::memcpy(station, hw.mac.addr, 6);

  status = ambr_check_for_link_vf(&hw);
  Check(status == AMBR_SUCCESS || status == AMBR_ERR_MAC_INIT);

  std::memset(g_window.shown, 0, sizeof(g_window.shown));
  status = ambr_set_promisc_vf(&hw, (settings >> 1) & 3);
  Check(status == AMBR_SUCCESS || status == AMBR_ERR_MAC_INIT || status == AMBR_ERR_MBX);
  if (status == AMBR_SUCCESS) Check(g_window.shown[0] & kMsgAck);

  // Requests whose replies are read and dropped.
  u8 groups[6 * 31];
  for (u32 i = 0; i < sizeof(groups); i++) groups[i] = static_cast<u8>(0x01 + i);
  ambr_update_mc_addr_list_vf(&hw, groups, 31);
  ambr_set_vlan_vf(&hw, 100, true);
  ambr_set_max_frame_vf(&hw, 1522);
  Check(Same(hw.mac.perm_addr, permanent));
  Check(Same(hw.mac.addr, station));
  return 0;
}

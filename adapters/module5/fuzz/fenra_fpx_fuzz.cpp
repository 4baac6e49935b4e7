// Feeds arbitrary FPX packages to the profile operations: the segment and
// section look-ups, validation, apply, roll-back and the information
// record. Each must end with a status and read only inside the package it
// was given (the package sits in a buffer of exactly its size), whatever
// its offsets, counts and sizes claim.
//
// Input: byte 0 the operations (bit 0 apply, bit 1 roll back, bit 2 the
// information record), byte 1 the number of the command the firmware
// refuses (0: none), byte 2 the adapter's device ID's low byte, then the
// package.
//
// The admin send queue is a ring in plain memory whose stand-in firmware
// answers every command at once: a tail write moves the head to it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fenra_fpx.h"
#include "naladapter.h"

namespace {

constexpr u16 kEntries = 4;
constexpr u16 kBufferSize = 4096;

u32 g_head = 0;
u32 g_commands = 0;
u32 g_refused = 0;  // the command number the firmware refuses
fenra_hw* g_hw = nullptr;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (g_hw == nullptr) return NAL_SUCCESS;
  if (offset == g_hw->aq.asq.head) *value = g_head;
  if (offset == g_hw->aq.asq.len) *value = kEntries | FENRA_AQ_LEN_ENABLE;
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  if (g_hw == nullptr || offset != g_hw->aq.asq.tail || value >= kEntries) return NAL_SUCCESS;
  // The command just posted sits before the new tail.
  const u32 entry = (value + kEntries - 1) % kEntries;
  auto* ring = static_cast<fenra_aq_desc*>(g_hw->aq.asq.desc_buf.va);
  if (++g_commands == g_refused) ring[entry].retval = 2;
  g_head = value;
  return NAL_SUCCESS;
}

struct Queue {
  std::array<fenra_aq_desc, kEntries> ring{};
  std::array<fenra_asq_cmd_details, kEntries> details{};
  std::array<fenra_dma_mem, kEntries> buffers{};
  std::vector<std::vector<u8>> memory;
};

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

// A record whose send queue is `q`, rewound.
void Bind(fenra_hw& hw, Queue& q) {
  hw = {};
  hw.back = Adapter();
  hw.mac_type = FENRA_MAC_A;
  hw.aq.num_asq_entries = kEntries;
  hw.aq.asq_buf_size = kBufferSize;
  hw.aq.asq_cmd_timeout = FENRA_ASQ_CMD_TIMEOUT_US;
  fenra_adminq_init_regs(&hw);
  q.memory.assign(kEntries, std::vector<u8>(kBufferSize));
  for (u16 i = 0; i < kEntries; i++) {
    q.buffers[i] = {q.memory[i].data(), 0x100000u + 0x1000u * i, kBufferSize};
  }
  hw.aq.asq.desc_buf = {q.ring.data(), 0x10000, sizeof(q.ring)};
  hw.aq.asq.cmd_buf = {q.details.data(), static_cast<u32>(sizeof(q.details))};
  hw.aq.asq.r_array = q.buffers.data();
  hw.aq.asq.count = kEntries;
  g_head = 0;
  g_commands = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const u8 operations = data[0];
  Queue queue;
  fenra_hw hw;
  Bind(hw, queue);
  g_hw = &hw;
  g_refused = data[1];
  hw.device_id = static_cast<u16>(0xF000 | data[2]);

  // The package in a buffer of exactly its size.
  std::vector<u8> package(data + 3, data + size);
  u32 segment_size = 0;
  void* profile = fenra_find_segment_in_package(FENRA_FPX_PROFILE_SEGMENT, package.data(),
                                                static_cast<u32>(package.size()), &segment_size);
  if (profile != nullptr) {
    for (u32 type : {FENRA_FPX_SECTION_REGISTERS, FENRA_FPX_SECTION_AQ,
                     FENRA_FPX_SECTION_ROLLBACK_REGISTERS, FENRA_FPX_SECTION_AQ_EXECUTED}) {
      (void)fenra_find_section_in_profile(type, profile, segment_size);
    }
    const u32 track_id = 7;
    if (operations & 0x1) (void)fenra_write_profile(&hw, profile, segment_size, track_id);
    if (operations & 0x2) (void)fenra_rollback_profile(&hw, profile, segment_size, track_id);
    if (operations & 0x4) {
      u8 record[FENRA_FPX_INFO_SIZE] = {};
      (void)fenra_add_pinfo_to_list(&hw, profile, segment_size, record, track_id);
    }
  }
  g_hw = nullptr;
  return 0;
}

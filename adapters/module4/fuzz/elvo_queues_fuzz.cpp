// Feeds arbitrary device answers to the Elvo module's completion readers:
// the event-queue ring, the control CQ and the NIC CQ as the hardware
// would have written them, and the control status register. The control
// completion check, the transmit and receive waits, the receive-resource
// count and the receive copy must each end with a status, read only
// inside their rings, and copy a received frame only inside the caller's
// buffer and the slot's receive buffer whatever length a CQE claims.
//
// Input: one byte (bit 0 the port, bits 1-7 the caller's receive size / 2),
// then the 256-byte event ring, the 1,024-byte control CQ ring and the
// 1,056-byte NIC CQ ring (missing bytes are 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "elvo_i.h"
#include "elvo_queues.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

constexpr u32 kEventBytes = NAL_ELVO_EVENT_ENTRIES * NAL_ELVO_EVENT_SIZE;
constexpr u32 kControlBytes = NAL_ELVO_CONTROL_CQ_ENTRIES * NAL_ELVO_CONTROL_CQE_SIZE;
constexpr u32 kNicBytes = NAL_ELVO_NIC_CQ_ENTRIES * NAL_ELVO_NIC_CQE_SIZE;
constexpr u32 kBufferSize = 256;  // each receive buffer

NAL_ELVO_ADAPTER g_record = {};
NAL_ELVO_EQ_ENTRY g_eq = {};
NAL_ELVO_CQ_ENTRY g_cqs[2] = {};
NAL_ELVO_QP_ENTRY g_qp = {};
std::vector<u8> g_events(kEventBytes), g_control(kControlBytes), g_nic(kNicBytes);
std::vector<std::vector<u8>> g_buffers(NAL_ELVO_RING_ENTRIES, std::vector<u8>(kBufferSize));
void* g_buffer_addresses[NAL_ELVO_RING_ENTRIES];
u64 g_buffer_physical[NAL_ELVO_RING_ENTRIES];
u32 g_identity[2][8];
std::vector<u8> g_send_ring(NAL_ELVO_RING_ENTRIES * NAL_ELVO_WQE_SIZE);
std::vector<u8> g_receive_ring(NAL_ELVO_RING_ENTRIES * NAL_ELVO_WQE_SIZE);
u32 g_status = 0;

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_record;
    a->MacType = NAL_ELVO_MAC_TYPE;
    a->MaximumPacketSize = 2048;
    // Doorbells go nowhere; indexed reads answer the input's status word.
    a->NalInterface.WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32) { return NAL_SUCCESS; };
    a->NalInterface.WriteIndexedRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32) {
      return NAL_SUCCESS;
    };
    a->NalInterface.ReadIndexedRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32* v) {
      *v = g_status;
      return NAL_SUCCESS;
    };
    return a;
  }();
  return adapter;
}

void Fill(std::vector<u8>& ring, const uint8_t*& data, size_t& size) {
  const size_t n = std::min(size, ring.size());
  std::fill(ring.begin(), ring.end(), 0);
  std::memcpy(ring.data(), data, n);
  data += n;
  size -= n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  const u8 head = data[0];
  data++;
  size--;
  Fill(g_events, data, size);
  Fill(g_control, data, size);
  Fill(g_nic, data, size);
  g_status = 0;

  g_record = {};
  g_record.Adapter = adapter;
  g_record.Port = head & 1;
  g_record.TxQueueCount = 1;
  g_record.RxQueueCount = 1;
  const u32 port = g_record.Port;
  const u32 base = _NalElvoNicBase(handle);
  g_eq = {};
  g_eq.Ring = g_events.data();
  g_eq.EntryCount = NAL_ELVO_EVENT_ENTRIES;
  std::vector<u8>* rings[2] = {&g_control, &g_nic};
  const u32 entries[2] = {NAL_ELVO_CONTROL_CQ_ENTRIES, NAL_ELVO_NIC_CQ_ENTRIES};
  const u32 ids[2] = {port, base};
  for (u32 i = 0; i < 2; i++) {
    g_cqs[i] = {};
    g_cqs[i].EventQueue = &g_eq;
    g_cqs[i].Ring = rings[i]->data();
    g_cqs[i].EntryCount = entries[i];
    g_cqs[i].CqId = ids[i];
    g_cqs[i].Identity = g_identity[i];
  }
  for (u32 i = 0; i < NAL_ELVO_RING_ENTRIES; i++) {
    std::fill(g_buffers[i].begin(), g_buffers[i].end(), 0);
    g_buffer_addresses[i] = g_buffers[i].data();
    g_buffer_physical[i] = 0;
  }
  g_qp = {};
  g_qp.SendRing = g_send_ring.data();
  g_qp.SendRingSize = NAL_ELVO_RING_ENTRIES;
  g_qp.ReceiveRing = g_receive_ring.data();
  g_qp.ReceiveRingSize = NAL_ELVO_RING_ENTRIES;
  g_qp.SendCq = &g_cqs[1];
  g_qp.ReceiveCq = &g_cqs[1];
  g_qp.ReceiveBuffers = g_buffer_addresses;
  g_qp.ReceiveBufferPhysical = g_buffer_physical;
  g_qp.ReceiveBufferCount = NAL_ELVO_RING_ENTRIES;
  g_qp.ReceiveBufferSize = kBufferSize;
  g_qp.QpId = base;
  g_record.EventQueueTable = &g_eq;
  g_record.CqTable = g_cqs;
  g_record.QpTable = &g_qp;

  for (u32 opcode : {0u, 2u, 3u, 5u, 22u}) {
    u64 context = 0;
    (void)_NalElvoCheckControlWqeCompletion(handle, port, opcode, opcode == 22, &context);
  }
  u32 count = 0;
  (void)_NalElvoGetReceiveResourceCount(handle, 0, &count);
  std::vector<u8> caller(static_cast<size_t>(head >> 1) * 2 + 1);
  u32 want = static_cast<u32>(caller.size());
  (void)_NalElvoReceiveData(handle, 0, caller.data(), &want, nullptr);
  if (want > caller.size()) __builtin_trap();
  u32 length = 0;
  (void)_NalElvoCheckReceiveCompletion(handle, base, &length);
  (void)_NalElvoCheckTransmitCompletion(handle, base, TRUE);
  (void)_NalElvoDrainCompletionEvents(handle, port);
  if (g_eq.CurrentIndex >= g_eq.EntryCount || g_cqs[0].CurrentIndex >= g_cqs[0].EntryCount ||
      g_cqs[1].CurrentIndex >= g_cqs[1].EntryCount) {
    __builtin_trap();
  }
  return 0;
}

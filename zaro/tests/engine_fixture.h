// A small test family for the transmit/receive engine: its transmit and
// receive slots are a software loopback (what is sent is queued on the
// receive queue of the same number, or queue 0), with a delivery hook where a
// test drops, corrupts or adds frames, and a node prepared for frame
// building on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"

namespace enginetest {

inline constexpr u8 kNodeMac[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x21};
inline constexpr u8 kOtherMac[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
inline constexpr u32 kQueues = 4;

struct Frame {
  std::vector<u8> bytes;
  u32 status = 0;  // the receive descriptor's status word
};

struct Sent {
  std::vector<u8> bytes;
  u32 queue = 0;
  u32 options = 0;
};

// The loopback's state; the slots reach it through Loop().
struct Loopback {
  std::recursive_mutex mu;
  std::deque<Frame> rx[kQueues];
  std::vector<Sent> sent;
  u32 tx_queue = 0;
  u32 rx_queue = 0;
  u32 queues = 1;
  std::set<u32> enabled_rx_queues = {0, 1, 2, 3};
  // Called with the number of the frame (from 0) and the frame as sent; it
  // appends what arrives to the queue. Unset: the frame arrives unchanged.
  std::function<void(u32 n, Frame& frame, std::deque<Frame>& queue)> deliver;
  // Called after every frame taken from a receive queue.
  std::function<void(const Frame& frame)> on_receive;
  NAL_STATUS transmit_status = NAL_SUCCESS;
  u32 received = 0;
  // The ring of the bulk path.
  u32 ring_size = 256;
  u32 loaded = 0;  // frames loaded into the ring
  u32 load_limit = 0xFFFFFFFF;
  std::vector<u32> transmit_calls;  // the count of each bulk call, as asked
  std::vector<std::vector<u8>> loaded_packets;
  std::set<u32> enabled_vlans;
  std::set<std::vector<u8>> receive_addresses;
  u32 used_sas = 0;
};

inline Loopback*& LoopPointer() {
  static Loopback* loop = nullptr;
  return loop;
}
inline Loopback& Loop() {
  return *LoopPointer();
}

inline NAL_STATUS Transmit(NAL_ADAPTER_HANDLE, u32 Queue, u8* Buffer, u32 Size, u32* Options) {
  Loopback& l = Loop();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  if (l.transmit_status != NAL_SUCCESS) return l.transmit_status;
  const u32 options = Options != nullptr ? *Options : 0;
  Sent s{std::vector<u8>(Buffer, Buffer + Size), Queue, options};
  l.sent.push_back(s);
  Frame frame{s.bytes, 0};
  // The adapter strips the tag it was asked to insert.
  if ((options & ZARO_TX_OPTION_INSERT_VLAN) != 0) frame.status |= options & 0xFFFF0000;
  std::deque<Frame>& queue = l.rx[Queue < l.queues ? Queue : 0];
  const u32 n = static_cast<u32>(l.sent.size() - 1);
  if (l.deliver) {
    l.deliver(n, frame, queue);
  } else {
    queue.push_back(frame);
  }
  return NAL_SUCCESS;
}

inline NAL_STATUS TransmitAndConfirm(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32 Size, u32,
                                     u32* Options) {
  return Transmit(h, Queue, Buffer, Size, Options);
}

inline NAL_STATUS Receive(NAL_ADAPTER_HANDLE, u32 Queue, u8* Buffer, u32* Size, u32* RxStatus) {
  Loopback& l = Loop();
  std::unique_lock<std::recursive_mutex> lock(l.mu);
  std::deque<Frame>& queue = l.rx[Queue % kQueues];
  if (queue.empty()) return NAL_NO_RECEIVE_PENDING;
  Frame frame = queue.front();
  queue.pop_front();
  l.received++;
  if (Buffer != nullptr && Size != nullptr) {
    const u32 n = std::min<u32>(*Size, static_cast<u32>(frame.bytes.size()));
    memcpy(Buffer, frame.bytes.data(), n);
  }
  if (Size != nullptr) *Size = static_cast<u32>(frame.bytes.size());
  if (RxStatus != nullptr) *RxStatus = frame.status;
  if (l.on_receive) l.on_receive(frame);
  return NAL_SUCCESS;
}

inline NAL_STATUS ReceiveCount(NAL_ADAPTER_HANDLE, u32 Queue, u32* Count) {
  Loopback& l = Loop();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  *Count = static_cast<u32>(l.rx[Queue % kQueues].size());
  return NAL_SUCCESS;
}

inline u32 CurrentTx(NAL_ADAPTER_HANDLE) {
  std::lock_guard<std::recursive_mutex> lock(Loop().mu);
  return Loop().tx_queue;
}
inline u32 CurrentRx(NAL_ADAPTER_HANDLE) {
  std::lock_guard<std::recursive_mutex> lock(Loop().mu);
  return Loop().rx_queue;
}
inline NAL_STATUS SetTx(NAL_ADAPTER_HANDLE, u32 Queue) {
  std::lock_guard<std::recursive_mutex> lock(Loop().mu);
  Loop().tx_queue = Queue;
  return NAL_SUCCESS;
}
inline NAL_STATUS SetRx(NAL_ADAPTER_HANDLE, u32 Queue) {
  std::lock_guard<std::recursive_mutex> lock(Loop().mu);
  Loop().rx_queue = Queue;
  return NAL_SUCCESS;
}
inline u32 QueueCount(NAL_ADAPTER_HANDLE) {
  return Loop().queues;
}
inline BOOLEAN QueueEnabled(NAL_ADAPTER_HANDLE, u32 Queue, BOOLEAN) {
  return Loop().enabled_rx_queues.count(Queue) != 0 ? TRUE : FALSE;
}
inline BOOLEAN VlanEnabled(NAL_ADAPTER_HANDLE, u32 Id) {
  return Loop().enabled_vlans.count(Id) != 0 ? TRUE : FALSE;
}
inline BOOLEAN AddressPresent(NAL_ADAPTER_HANDLE, u8* Address, u32) {
  return Loop().receive_addresses.count(std::vector<u8>(Address, Address + 6)) != 0 ? TRUE : FALSE;
}
inline u32 UsedSas(NAL_ADAPTER_HANDLE) {
  return Loop().used_sas;
}
inline NAL_STATUS RingSize(NAL_ADAPTER_HANDLE, u32* Count) {
  *Count = Loop().ring_size;
  return NAL_SUCCESS;
}
inline NAL_STATUS LoadPackets(NAL_ADAPTER_HANDLE, u32, u8*, u32, u32, u32* Count) {
  Loop().loaded = Loop().ring_size;
  *Count = Loop().ring_size;
  return NAL_SUCCESS;
}
// Sends the asked count, at most what the ring holds.
inline NAL_STATUS TransmitPackets(NAL_ADAPTER_HANDLE, u32, u8*, u32, u32, u32* Count) {
  std::lock_guard<std::recursive_mutex> lock(Loop().mu);
  Loop().transmit_calls.push_back(*Count);
  *Count = std::min(*Count, Loop().loaded);
  return NAL_SUCCESS;
}
inline NAL_STATUS StartAdapter(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}
inline NAL_STATUS LoadPacket(NAL_ADAPTER_HANDLE, u8* Buffer, u32 Size) {
  Loopback& l = Loop();
  if (l.loaded_packets.size() >= l.load_limit) return NAL_RESOURCE_NOT_AVAILABLE;
  l.loaded_packets.emplace_back(Buffer, Buffer + Size);
  return NAL_SUCCESS;
}

inline bool g_link_up = true;
inline ZARO_STATUS FamilyWaitForLink(ADAPTER_NODE*, ZARO_EVENT*, u32, u8 IgnoreLink) {
  return g_link_up || IgnoreLink == 1 ? 1 : 0;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopPointer() = &loop_;
    g_link_up = true;
    _ZaroSetRandomSeed(4711);
    NAL_ADAPTER_INTERFACE& s = adapter_.slots();
    s.TransmitDataOnQueue = Transmit;
    s.TransmitDataOnQueueAndConfirm = TransmitAndConfirm;
    s.ReceiveDataOnQueue = Receive;
    s.GetReceiveResourceCountOnQueue = ReceiveCount;
    s.GetCurrentTxQueue = CurrentTx;
    s.GetCurrentRxQueue = CurrentRx;
    s.SetCurrentTxQueue = SetTx;
    s.SetCurrentRxQueue = SetRx;
    s.GetTxQueueCount = QueueCount;
    s.GetRxQueueCount = QueueCount;
    s.IsQueueEnabled = QueueEnabled;
    s.IsVlanIdEnabled = VlanEnabled;
    s.IsReceiveAddressPresent = AddressPresent;
    s.GetUsedIpSecSaCount = UsedSas;
    s.GetTransmitDescriptorRingSize = RingSize;
    s.LoadPackets = LoadPackets;
    s.TransmitPackets = TransmitPackets;
    s.LoadPacket = LoadPacket;
    s.StartAdapter = StartAdapter;
    adapter_->MaximumPacketSize = ZARO_PACKET_BUFFER_SIZE;

    node_ = std::make_unique<ADAPTER_NODE>();
    memset(node_.get(), 0, sizeof(ADAPTER_NODE));
    node_->AdapterHandle = adapter_.handle();
    memcpy(node_->MacAddress, kNodeMac, 6);
    _ZaroInitializeRandomDataTable(node_.get(), 1);
    ASSERT_EQ(_ZaroAllocatePacketHeaders(node_.get()), 0u);
    node_->FamilyTests.ZaroFuncWaitForLink = FamilyWaitForLink;

    memset(&params_, 0, sizeof(params_));
    params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    params_.PacketSize = 200;
    params_.PacketsToSend = 10;
    params_.VerifyReceiveData = 1;
    params_.PacketVerifyPercentage = 100;
    params_.ConfirmEveryTransmit = 1;
    params_.TxPacketPacingDisabled = 1;
    params_.CustomProtocolInfo.UseDefaultHeaderValues = 1;
  }

  void TearDown() override {
    NalFreeMemory(node_->PacketHeaders, __FILE__, __LINE__);
    node_->PacketHeaders = nullptr;
    LoopPointer() = nullptr;
  }

  ADAPTER_NODE* node() { return node_.get(); }
  ZARO_HARDWARE_STATS& stats() { return node_->HardwareStats; }
  u8* mac() { return node_->MacAddress; }

  ZARO_STATUS LockStep() {
    return _ZaroGenericTestTransmitAndReceiveLockStep(node(), &params_, mac(), 0, nullptr, &stop_);
  }

  // A frame for this node whose data differs from every test frame.
  static Frame ForeignContent(const Frame& Like) {
    Frame f = Like;
    for (size_t i = 44; i < f.bytes.size(); i++) f.bytes[i] ^= 0x5A;
    return f;
  }
  // A frame for another station.
  static Frame ForOther(const Frame& Like) {
    Frame f = ForeignContent(Like);
    memcpy(f.bytes.data(), kOtherMac, 6);
    return f;
  }

  coretest::TestAdapter adapter_;
  Loopback loop_;
  std::unique_ptr<ADAPTER_NODE> node_;
  ZARO_TXRX_PARAMETERS params_;
  ZARO_EVENT stop_ = 0;
};

}  // namespace enginetest

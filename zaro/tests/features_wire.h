// A software wire between test adapters: every port is a test adapter whose
// transmit slots put the frame on the receive queue of the port cabled to
// it (itself for a loopback), through a hook where a test drops, corrupts or
// answers frames. Each port has a node prepared for frame building, a link
// that a test can take down, link capabilities and a time-sync clock. The
// library runs on the simulated machine, so waits take virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "zarodiag.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace wiretest {

inline constexpr u32 kQueues = 8;

struct Frame {
  std::vector<u8> bytes;
  u32 status = 0;  // the receive descriptor's status word
  u64 stamp = 0;   // the receiver's clock when the frame arrives
  u32 descriptor[4] = {};  // the receive descriptor as the descriptor reads give it
};

// The wire's time: every frame sent moves it on by 10 ticks, and a frame
// arrives kPathDelay ticks after it left. Each port's clock is the wire's
// time plus the port's own base.
inline constexpr u64 kPathDelay = 700;
inline u64& WireTime() {
  static u64 time = 0;
  return time;
}

struct Port;

// Called for every frame a port sends (n counts that port's frames from 0)
// with the port it goes to; it appends what arrives to that port's queue
// (Deliver) or does nothing to drop it.
using Hook = std::function<void(Port& From, u32 n, Frame& frame)>;

struct Port {
  coretest::TestAdapter adapter;
  std::unique_ptr<ADAPTER_NODE> node;
  Port* peer = nullptr;
  std::deque<Frame> rx[kQueues];
  std::vector<Frame> sent;  // every frame as the port sent it
  Hook on_send;
  u32 tx_queue = 0;
  u32 rx_queue = 0;
  bool link = true;
  bool link_changed = false;
  u32 capabilities = 0x20;
  u32 resets = 0;
  u32 link_resets = 0;
  u32 stops = 0;
  NAL_LINK_SETTINGS last_settings{};
  NAL_STATUS transmit_status = NAL_SUCCESS;
  // Time sync: the clock's base, the latched stamps and the adjustments asked.
  u64 clock_base = 1000000;
  u64 tx_stamp = 0;
  u64 rx_stamp = 0;
  u16 rx_sequence = 0;
  std::vector<s64> clock_adjustments;
  std::vector<std::pair<u64, u64>> increments;
  u64 statistics[6] = {};
  u32 queues = 1;
  // A family model of the port (features_family.h): what it does to a
  // frame it sends on a queue, where a frame it receives lands, and what
  // settles before its receive queues are looked at.
  std::function<void(Port& Self, u32 Queue, Frame& frame)> transmit_model;
  std::function<void(Port& Self, const Frame& frame)> receive_model;
  std::function<void(Port& Self)> settle_model;

  void Deliver(const Frame& frame) {
    if (receive_model) {
      receive_model(*this, frame);
    } else {
      rx[0].push_back(frame);
    }
  }
};

inline std::recursive_mutex& WireMutex() {
  static std::recursive_mutex mu;
  return mu;
}
inline std::map<NAL_ADAPTER_HANDLE, Port*>& Ports() {
  static std::map<NAL_ADAPTER_HANDLE, Port*> ports;
  return ports;
}
inline Port& P(NAL_ADAPTER_HANDLE h) {
  return *Ports().at(h);
}

inline NAL_STATUS Transmit(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32 Size, u32* Options) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  Port& p = P(h);
  if (p.transmit_status != NAL_SUCCESS) return p.transmit_status;
  Frame frame{std::vector<u8>(Buffer, Buffer + Size), 0};
  const u32 options = Options != nullptr ? *Options : 0;
  if ((options & ZARO_TX_OPTION_INSERT_VLAN) != 0) frame.status |= options & 0xFFFF0000;
  if (p.transmit_model) p.transmit_model(p, Queue, frame);
  Port& to = p.peer != nullptr ? *p.peer : p;
  // A time-stamping port latches the send time of every frame.
  WireTime() += 10;
  p.tx_stamp = p.clock_base + WireTime();
  frame.stamp = to.clock_base + WireTime() + kPathDelay;
  p.sent.push_back(frame);
  const u32 n = static_cast<u32>(p.sent.size() - 1);
  if (p.on_send) {
    p.on_send(to, n, frame);
  } else if (p.link && to.link) {
    to.Deliver(frame);
  }
  return NAL_SUCCESS;
}
inline NAL_STATUS TransmitAndConfirm(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32 Size, u32,
                                     u32* Options) {
  return Transmit(h, Queue, Buffer, Size, Options);
}
inline NAL_STATUS ReceiveWithDescriptor(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32* Size,
                                        u32* RxStatus, u8* Descriptor) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  Port& p = P(h);
  if (p.settle_model) p.settle_model(p);
  std::deque<Frame>& queue = p.rx[Queue % kQueues];
  if (queue.empty()) return NAL_NO_RECEIVE_PENDING;
  Frame frame = queue.front();
  queue.pop_front();
  if (Buffer != nullptr && Size != nullptr && !frame.bytes.empty()) {
    memcpy(Buffer, frame.bytes.data(), std::min<size_t>(*Size, frame.bytes.size()));
  }
  if (Size != nullptr) *Size = static_cast<u32>(frame.bytes.size());
  // Bit 0: the descriptor is done.
  if (RxStatus != nullptr) *RxStatus = frame.status | 1;
  if (Descriptor != nullptr) memcpy(Descriptor, frame.descriptor, sizeof(frame.descriptor));
  p.rx_stamp = frame.stamp;
  return NAL_SUCCESS;
}
inline NAL_STATUS Receive(NAL_ADAPTER_HANDLE h, u32 Queue, u8* Buffer, u32* Size, u32* RxStatus) {
  return ReceiveWithDescriptor(h, Queue, Buffer, Size, RxStatus, nullptr);
}
inline NAL_STATUS ReceiveCount(NAL_ADAPTER_HANDLE h, u32 Queue, u32* Count) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  if (P(h).settle_model) P(h).settle_model(P(h));
  *Count = static_cast<u32>(P(h).rx[Queue % kQueues].size());
  return NAL_SUCCESS;
}
inline u32 CurrentTx(NAL_ADAPTER_HANDLE h) {
  return P(h).tx_queue;
}
inline u32 CurrentRx(NAL_ADAPTER_HANDLE h) {
  return P(h).rx_queue;
}
inline NAL_STATUS SetTx(NAL_ADAPTER_HANDLE h, u32 Queue) {
  P(h).tx_queue = Queue;
  return NAL_SUCCESS;
}
inline NAL_STATUS SetRx(NAL_ADAPTER_HANDLE h, u32 Queue) {
  P(h).rx_queue = Queue;
  return NAL_SUCCESS;
}
inline u32 QueueCount(NAL_ADAPTER_HANDLE h) {
  return P(h).queues;
}
inline NAL_STATUS ReadMac(NAL_ADAPTER_HANDLE h, u8* Mac) {
  memcpy(Mac, P(h).node->MacAddress, 6);
  return NAL_SUCCESS;
}
inline NAL_STATUS LinkState(NAL_ADAPTER_HANDLE h, NAL_LINK_STATE* State) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  State->LinkEstablished = P(h).link ? TRUE : FALSE;
  return NAL_SUCCESS;
}
inline BOOLEAN LinkChanged(NAL_ADAPTER_HANDLE h) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  const bool changed = P(h).link_changed;
  P(h).link_changed = false;
  return changed ? TRUE : FALSE;
}
inline NAL_STATUS Capabilities(NAL_ADAPTER_HANDLE h, u32* Value) {
  *Value = P(h).capabilities;
  return NAL_SUCCESS;
}
inline NAL_STATUS Reset(NAL_ADAPTER_HANDLE h) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  P(h).resets++;
  return NAL_SUCCESS;
}
inline NAL_STATUS Stop(NAL_ADAPTER_HANDLE h) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  P(h).stops++;
  return NAL_SUCCESS;
}
inline NAL_STATUS ResetLink(NAL_ADAPTER_HANDLE h, NAL_LINK_SETTINGS* Settings, NAL_LINK_STATE*) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  P(h).link_resets++;
  if (Settings != nullptr) P(h).last_settings = *Settings;
  return NAL_SUCCESS;
}
inline NAL_STATUS Unit(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}
inline NAL_STATUS TxStamp(NAL_ADAPTER_HANDLE h, u64* Stamp) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  if (P(h).tx_stamp == 0) return NAL_TIMESTAMP_NOT_FOUND;
  *Stamp = P(h).tx_stamp;
  P(h).tx_stamp = 0;
  return NAL_SUCCESS;
}
inline NAL_STATUS CheckTxStamp(NAL_ADAPTER_HANDLE h) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  P(h).tx_stamp = 0;
  return NAL_SUCCESS;
}
inline NAL_STATUS RxStamp(NAL_ADAPTER_HANDLE h, u64* Stamp) {
  *Stamp = P(h).rx_stamp;
  return NAL_SUCCESS;
}
inline NAL_STATUS ClockRead(NAL_ADAPTER_HANDLE h, u64* Clock) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  // Every read moves the wire's time on by one tick.
  *Clock = P(h).clock_base + ++WireTime();
  return NAL_SUCCESS;
}
inline NAL_STATUS AdjustClock(NAL_ADAPTER_HANDLE h, u32 Low, s32 High) {
  P(h).clock_adjustments.push_back(
      static_cast<s64>(static_cast<u64>(static_cast<u32>(High)) << 32 | Low));
  return NAL_SUCCESS;
}
inline NAL_STATUS Increment(NAL_ADAPTER_HANDLE h, u64 Base, u64 Adjustment) {
  P(h).increments.emplace_back(Base, Adjustment);
  return NAL_SUCCESS;
}
inline ZARO_STATUS FamilyWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT*, u32, u8 IgnoreLink) {
  std::lock_guard<std::recursive_mutex> lock(WireMutex());
  return P(Node->AdapterHandle).link || IgnoreLink == 1 ? 1 : 0;
}
inline ZARO_STATUS FamilyStatistics(ADAPTER_NODE* Node, void* Record) {
  memcpy(Record, P(Node->AdapterHandle).statistics, sizeof(Port::statistics));
  return NAL_SUCCESS;
}

inline void InstallPort(Port& p, u8 LastMacByte) {
  NAL_ADAPTER_INTERFACE& s = p.adapter.slots();
  s.TransmitDataOnQueue = Transmit;
  s.TransmitDataOnQueueAndConfirm = TransmitAndConfirm;
  s.ReceiveDataOnQueue = Receive;
  s.ReceiveDataAndDescriptorOnQueue = ReceiveWithDescriptor;
  s.GetReceiveResourceCountOnQueue = ReceiveCount;
  s.GetCurrentTxQueue = CurrentTx;
  s.GetCurrentRxQueue = CurrentRx;
  s.SetCurrentTxQueue = SetTx;
  s.SetCurrentRxQueue = SetRx;
  s.GetTxQueueCount = QueueCount;
  s.GetRxQueueCount = QueueCount;
  s.ReadAdapterMacAddress = ReadMac;
  s.GetLinkState = LinkState;
  s.HasLinkStatusChanged = LinkChanged;
  s.GetLinkCapabilities = Capabilities;
  s.ResetAdapter = Reset;
  s.StartAdapter = Reset;
  s.StopAdapter = Stop;
  s.ResetLink = ResetLink;
  s.SetTransmitUnit = Unit;
  s.SetReceiveUnit = Unit;
  s.GetTimesyncTxTimestamp = TxStamp;
  s.CheckTimesyncTxTimestamp = CheckTxStamp;
  s.GetTimesyncRxTimestamp = RxStamp;
  s.GetTimesyncClock = ClockRead;
  s.AdjustTimesyncClock = AdjustClock;
  s.SetTimesyncIncrement = Increment;
  p.adapter->MaximumPacketSize = ZARO_PACKET_BUFFER_SIZE;
  p.node = std::make_unique<ADAPTER_NODE>();
  memset(p.node.get(), 0, sizeof(ADAPTER_NODE));
  ADAPTER_NODE* n = p.node.get();
  n->AdapterHandle = p.adapter.handle();
  const u8 mac[6] = {0x02, 0x7E, 0x57, 0x00, 0x01, LastMacByte};
  memcpy(n->MacAddress, mac, 6);
  _ZaroInitializeRandomDataTable(n, 1);
  ASSERT_EQ(_ZaroAllocatePacketHeaders(n), 0u);
  n->FamilyTests.ZaroFuncWaitForLink = FamilyWaitForLink;
  n->FamilyTests.ZaroFuncGetStatisticsSummary = FamilyStatistics;
  Ports()[p.adapter.handle()] = &p;
}

inline void RemovePort(Port& p) {
  Ports().erase(p.adapter.handle());
  NalFreeMemory(p.node->PacketHeaders, __FILE__, __LINE__);
  p.node->PacketHeaders = nullptr;
}

// Two ports cabled to each other.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _ZaroSetRandomSeed(2024);
    WireTime() = 0;
    InstallPort(a_, 0x0A);
    InstallPort(b_, 0x0B);
    a_.peer = &b_;
    b_.peer = &a_;
    memset(&params_, 0, sizeof(params_));
    params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    params_.PacketSize = 200;
    params_.PacketsToSend = 10;
    params_.VerifyReceiveData = 1;
    params_.PacketVerifyPercentage = 100;
    params_.TxPacketPacingDisabled = 1;
    params_.CustomProtocolInfo.UseDefaultHeaderValues = 1;
  }
  void TearDown() override {
    RemovePort(a_);
    RemovePort(b_);
  }

  ADAPTER_NODE* A() { return a_.node.get(); }
  ADAPTER_NODE* B() { return b_.node.get(); }

  // A test frame from Port From to Destination.
  Frame TestFrame(Port& From, const u8* Destination) {
    std::vector<u8> buffer(ZARO_PACKET_BUFFER_SIZE);
    ZARO_TXRX_PARAMETERS p = params_;
    const u16 length = _ZaroBuildTestPacket(From.node.get(), &p, const_cast<u8*>(Destination), 0,
                                            nullptr, buffer.data());
    buffer.resize(length);
    return Frame{buffer, 0};
  }
  Frame CommandFrame(Port& From, const u8* Destination, u32 Code) {
    std::vector<u8> buffer(ZARO_COMMAND_FRAME_SIZE);
    _ZaroBuildCommandPacket(From.node.get(), Destination, Code, nullptr, 0, buffer.data());
    return Frame{buffer, 0};
  }

  // A started library on the simulated machine, so that delays are clock
  // waits; declared first so that it outlives the ports.
  coretest::MachineAdapter os_;
  Port a_;
  Port b_;
  ZARO_TXRX_PARAMETERS params_;
  ZARO_EVENT stop_ = 0;
};

}  // namespace wiretest

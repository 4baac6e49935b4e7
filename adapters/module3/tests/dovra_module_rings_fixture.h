// The test bed of the Dovra rings: an adapter of a chosen model opened with
// transmit and receive, started (rings allocated and programmed), its units
// on, the queues of the descriptor types asked for, and frames built to the
// port's own station address.
#pragma once

#include <cstring>
#include <vector>

#include "dovra_module_fixture.h"
#include "dovra_txrx.h"
#include "nalapi.h"

namespace dovrarings {

inline constexpr u32 kLegacy = 0, kAdvanced = 1;
inline constexpr u32 kHlreg0 = 0x4240, kMacLoopback = 1u << 15;
inline constexpr u32 kWait = 1000;  // confirm rounds, 1 µs each

class DovraRingsTest : public dovramodule::DovraModuleTest {
 protected:
  // Opens, starts and switches the units on; tx and rx are the descriptor
  // types of every queue.
  // tx_method and rx_method are set before the start programs the rings.
  void Bring(u16 device_id, u32 tx = kLegacy, u32 rx = kLegacy, u32 tx_method = 0,
             u32 rx_method = 0) {
    StartAndOpen(nlohmann::json{{"device_id", device_id}}, NAL_DOVRA_INIT_TXRX);
    ASSERT_EQ(NalSetResourceCalculationMethod(handle(), tx_method, TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetResourceCalculationMethod(handle(), rx_method, FALSE), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    ASSERT_EQ(NalSetTxDescriptorType(handle(), tx), NAL_SUCCESS);
    ASSERT_EQ(NalSetRxDescriptorType(handle(), rx), NAL_SUCCESS);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  }
  void MacLoopback(bool on = true) {
    const u32 v = Read(kHlreg0);
    Write(kHlreg0, on ? v | kMacLoopback : v & ~kMacLoopback);
  }

  u32 Read(u32 offset) { return NalReadMacRegister32Value(handle(), offset); }
  void Write(u32 offset, u32 value) { NalWriteMacRegister32(handle(), offset, value); }

  // The station address receive-address entry 0 holds.
  std::vector<u8> Station() {
    const u32 low = Read(0x5400), high = Read(0x5404);
    return {static_cast<u8>(low),       static_cast<u8>(low >> 8), static_cast<u8>(low >> 16),
            static_cast<u8>(low >> 24), static_cast<u8>(high),     static_cast<u8>(high >> 8)};
  }
  // A frame of size bytes to the station address; the payload counts up
  // from seed.
  std::vector<u8> Frame(u32 size, u8 seed = 0) {
    std::vector<u8> f(size);
    const std::vector<u8> dst = Station();
    std::memcpy(f.data(), dst.data(), 6);
    const u8 src[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (u32 i = 14; i < size; i++) f[i] = static_cast<u8>(seed + i);
    return f;
  }

  NAL_STATUS Send(std::vector<u8>& f, u32* flags = nullptr) {
    return NalTransmitDataAndConfirm(handle(), f.data(), static_cast<u32>(f.size()), kWait, flags);
  }
  // One frame from the current receive queue (empty when none came).
  std::vector<u8> Take(u32* flags = nullptr, u8* descriptor = nullptr, u32 room = 16384) {
    std::vector<u8> buffer(room);
    u32 size = room;
    const NAL_STATUS status =
        NalReceiveDataAndDescriptor(handle(), buffer.data(), &size, flags, descriptor);
    if (status != NAL_SUCCESS) return {};
    buffer.resize(size);
    return buffer;
  }

  // Stops the transmit DMA of queue 0 (its enable bit): descriptors handed
  // over stay in flight.
  void HoldTransmit() {
    const u32 control = NalDovraTxQueueRegister(0, NAL_DOVRA_TXDCTL);
    Write(control, Read(control) & ~NAL_DOVRA_QUEUE_ENABLE);
  }
  u32 TxDescriptorsFree() {
    u32 n = 0xDEAD;
    EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &n), NAL_SUCCESS);
    return n;
  }
  u32 RxReady() {
    u32 n = 0xDEAD;
    EXPECT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &n), NAL_SUCCESS);
    return n;
  }

  DOVRA_TX_QUEUE& TxQueue(u32 q = 0) { return data()->TxQueues[q]; }
  DOVRA_RX_QUEUE& RxQueue(u32 q = 0) { return data()->RxQueues[q]; }
};

// The models, with the register space each has.
inline const dovramodule::Model* ModelsBegin() {
  return std::begin(dovramodule::kModels);
}
inline const dovramodule::Model* ModelsEnd() {
  return std::end(dovramodule::kModels);
}

}  // namespace dovrarings

// The test bed of the Fenra queue code: a FenraA or FenraB adapter opened
// for traffic through the library's real open and start, in MAC loopback,
// with frame builders and the model's LAN controls.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fenra_module_fixture.h"
#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "sim/models/fenra_lan.h"

namespace fenramodule {

inline constexpr u32 kTrafficFlags = NAL_FENRA_INIT_TXRX | NAL_FENRA_INIT_LOOPBACK_SETUP;

struct TrafficBoard {
  const char* name;
  u16 device_id;
};
inline const TrafficBoard kTrafficBoards[] = {
    {"FenraA", nalids::FenraDeviceId(1, 0)},
    {"FenraB", nalids::FenraDeviceId(3, 0)},
};
inline std::string TrafficBoardName(const testing::TestParamInfo<TrafficBoard>& info) {
  return info.param.name;
}

class FenraTxRxTest : public FenraModuleTest {
 protected:
  void TearDown() override {
    if (started_) {
      const std::vector<std::string> errors = sim::fenra::LanOf(model()).TakeErrors();
      for (const std::string& e : errors) ADD_FAILURE() << "model error: " << e;
    }
    FenraModuleTest::TearDown();
  }

  // Opens the board for traffic, starts it (with the transmit method given
  // before the queues are set up) and puts it into MAC loopback.
  void OpenForTraffic(u16 device_id, NAL_RESOURCE_CALCULATION_METHOD method = 0,
                      nlohmann::json params = nlohmann::json::object()) {
    Start(device_id, std::move(params));
    ASSERT_EQ(Open(kTrafficFlags), NAL_SUCCESS);
    ASSERT_EQ(NalSetResourceCalculationMethod(handle(), method, TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    started_ = true;
    ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_MAC));
  }

  sim::fenra::LanControl& lan() { return sim::fenra::LanOf(model()); }
  FENRA_TX_QUEUE* tx(u32 q = 0) { return _NalFenraTxQueueRecord(handle(), q); }
  FENRA_RX_QUEUE* rx(u32 q = 0) { return _NalFenraRxQueueRecord(handle(), q); }
  u32 Reg(u32 offset) { return regs().Peek(offset); }

  // An untagged frame of `size` bytes (FCS not included) to a unicast
  // address, with a counting payload from `seed`.
  static std::vector<u8> Frame(u32 size, u8 seed = 0, u16 ether_type = 0x0800) {
    std::vector<u8> f(size);
    const u8 head[14] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C, 0x00, 0x1B, 0x21, 0x01, 0x02, 0x03,
                         static_cast<u8>(ether_type >> 8), static_cast<u8>(ether_type)};
    std::memcpy(f.data(), head, std::min<size_t>(sizeof(head), f.size()));
    for (u32 i = 14; i < size; i++) f[i] = static_cast<u8>(seed + i);
    return f;
  }

  NAL_STATUS Send(std::vector<u8> frame, u32* options = nullptr, u32 q = 0) {
    return NalTransmitDataOnQueueAndConfirm(handle(), q, frame.data(),
                                            static_cast<u32>(frame.size()), 100, options);
  }

  // The next frame of queue q: its bytes (cut to `room`), status word and
  // the call's status.
  struct Received {
    NAL_STATUS status = 0;
    std::vector<u8> data;
    u32 rx_status = 0;
    u8 descriptor[32] = {};
  };
  Received Receive(u32 q = 0, u32 room = 16384) {
    Received r;
    r.data.resize(room);
    u32 size = room;
    r.status = NalReceiveDataAndDescriptorOnQueue(handle(), q, r.data.data(), &size, &r.rx_status,
                                                  r.descriptor);
    r.data.resize(r.status == NAL_SUCCESS ? size : 0);
    return r;
  }

  u32 FreeDescriptors(u32 q = 0) {
    u32 free = 0;
    EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), q, &free), NAL_SUCCESS);
    return free;
  }

  bool started_ = false;
};

}  // namespace fenramodule

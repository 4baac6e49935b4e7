// The test bed of the Ambri descriptor rings: an adapter opened through the
// real open, its rings allocated and set up as the start code does, and
// helpers that build and send test frames.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ambri_module_fixture.h"
#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "sim/models/ambri_dma.h"

namespace ambrirings {

using ambrimodule::DeviceIdOf;
using ambrimodule::Group;
using ambrimodule::GroupName;

// One model of each descriptor layout class.
inline constexpr Group kLegacyGroups[] = {
    {"AmbriA", ambr_AmbriA, 1}, {"AmbriD", ambr_AmbriD, 7}, {"AmbriG", ambr_AmbriG, 11}};
inline constexpr Group kTypedGroups[] = {{"AmbriI", ambr_AmbriI, 20},
                                         {"AmbriO", ambr_AmbriO, 50},
                                         {"AmbriY", ambr_AmbriY, 61},
                                         {"AmbriZ", ambr_AmbriZ, 62},
                                         {"AmbriAA", ambr_AmbriAA, 64}};

inline constexpr u8 kStation[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x30};

class AmbriRingsTest : public ambrimodule::AmbriModuleTest {
 protected:
  // Opens an adapter of the group and brings its rings up: allocation, ring
  // set-up, transmit and receive control, both units on.
  void Bring(ambr_mac_type type, u32 tx_count = 0xFFFFFFFF, u32 rx_count = 0xFFFFFFFF) {
    StartAndOpen(DeviceIdOf(type));
    ASSERT_EQ(NalAllocateTransmitResources(handle(), tx_count, 0), NAL_SUCCESS);
    ASSERT_EQ(NalAllocateReceiveResources(handle(), rx_count, 0), NAL_SUCCESS);
    SetUpRings();
  }
  void SetUpRings() {
    _NalAmbriSetupTransmitAndReceiveStructures(adapter());
    _NalAmbriSetupTransmitControl(adapter());
    _NalAmbriSetupReceiveControl(adapter(), 0);
    ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  }
  // Both directions' descriptor type, then the rings set up again.
  void UseDescriptorType(u32 type) {
    ASSERT_EQ(NalSetTxDescriptorType(handle(), type), NAL_SUCCESS);
    ASSERT_EQ(NalSetRxDescriptorType(handle(), type), NAL_SUCCESS);
    SetUpRings();
  }

  u32 Reg(u32 offset) { return NalReadMacRegister32Value(handle(), offset); }
  void SetReg(u32 offset, u32 value) { NalWriteMacRegister32(handle(), offset, value); }
  void SetBits(u32 offset, u32 bits) { SetReg(offset, Reg(offset) | bits); }
  void ClearBits(u32 offset, u32 bits) { SetReg(offset, Reg(offset) & ~bits); }

  void MacLoopback() { SetBits(NAL_AMBRI_RCTL, 0x40); }

  sim::ambri::AmbriDma& dma() { return model().dma(); }

  AMBRI_TX_CONTROL& Tx(u32 q = 0) { return data()->TxControls[q]; }
  AMBRI_RX_CONTROL& Rx(u32 q = 0) { return data()->RxControls[q]; }

  // A frame to the station address with a counting payload.
 public:
  static std::vector<u8> Frame(size_t size, u8 seed = 0, const u8* dst = kStation) {
    std::vector<u8> f(size);
    std::memcpy(f.data(), dst, 6);
    const u8 src[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (size_t i = 14; i < size; i++) f[i] = static_cast<u8>(seed + i);
    return f;
  }

 protected:
  NAL_STATUS Send(const std::vector<u8>& f, u32* options = nullptr, u32 queue = 0) {
    return NalTransmitDataOnQueue(handle(), queue, const_cast<u8*>(f.data()),
                                  static_cast<u32>(f.size()), options);
  }
  // The next frame of receive queue 0, or an empty vector.
  std::vector<u8> Take(u32* flags = nullptr, NAL_STATUS* status_out = nullptr) {
    std::vector<u8> buffer(16384);
    u32 size = static_cast<u32>(buffer.size());
    u32 status_word = 0;
    const NAL_STATUS status =
        NalReceiveDataOnQueue(handle(), 0, buffer.data(), &size, &status_word);
    if (status_out != nullptr) *status_out = status;
    if (flags != nullptr) *flags = status_word;
    if (status != NAL_SUCCESS) return {};
    buffer.resize(size);
    return buffer;
  }
};

}  // namespace ambrirings

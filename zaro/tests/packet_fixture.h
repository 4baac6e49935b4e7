// A node prepared for frame building without an adapter: its MAC address,
// random data table and header area, a parameter record and a frame buffer
// followed by a guard zone that no build may touch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zarodiag.h"
#include "zaropacket.h"

namespace packet_test {

inline constexpr uint8_t kNodeMac[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x09};
inline constexpr size_t kGuardSize = 4096;
inline constexpr uint8_t kGuardByte = 0xCD;

class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _ZaroSetRandomSeed(12345);
    node_ = std::make_unique<ADAPTER_NODE>();
    memset(node_.get(), 0, sizeof(ADAPTER_NODE));
    memcpy(node_->MacAddress, kNodeMac, 6);
    _ZaroInitializeRandomDataTable(node_.get(), 1);
    ASSERT_EQ(_ZaroAllocatePacketHeaders(node_.get()), 0u);
    memset(&params_, 0, sizeof(params_));
    params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    params_.CustomProtocolInfo.UseDefaultHeaderValues = 1;
    buffer_.assign(ZARO_PACKET_BUFFER_SIZE + kGuardSize, 0);
    memset(buffer_.data() + ZARO_PACKET_BUFFER_SIZE, kGuardByte, kGuardSize);
  }

  void TearDown() override {
    EXPECT_TRUE(GuardIntact()) << "a build wrote past its 16 KB buffer";
    NalFreeMemory(node_->PacketHeaders, __FILE__, __LINE__);
  }

  bool GuardIntact() const {
    for (size_t i = ZARO_PACKET_BUFFER_SIZE; i < buffer_.size(); i++) {
      if (buffer_[i] != kGuardByte) return false;
    }
    return true;
  }

  ADAPTER_NODE* node() { return node_.get(); }
  ZARO_PACKET_HEADER_AREA* area() { return node_->PacketHeaders; }
  ZARO_PACKET_HEADER* slot(unsigned i) { return &node_->PacketHeaders->Slots[i]; }
  uint8_t* frame() { return buffer_.data(); }

  // A frame of the format and pattern at the size.
  uint16_t Build(uint32_t Format, uint32_t Size, uint32_t Pattern = 0) {
    params_.PacketFormat = ZaroMakePacketFormat(Format, Pattern);
    params_.PacketSize = Size;
    return _ZaroBuildTestPacket(node(), &params_, nullptr, 0, nullptr, frame());
  }

  std::unique_ptr<ADAPTER_NODE> node_;
  ZARO_TXRX_PARAMETERS params_;
  std::vector<uint8_t> buffer_;
};

inline uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace packet_test

// The Dovra model's register-test and NVM-test behaviour.
//
// Writable bits: the registers the register test patterns keep exactly
// the bits the silicon implements (a MAC reset puts their reset values
// back; a stuck bit is injected with RegisterFile::InjectFault):
//   every type   EIAC 0x810, the pause timers 0x3200 + 4i, the ring base-high
//                registers (0x6004, 0x1004, 0xD004 + 0x40 q) and 0x4298 all
//                32 bits; the ring base-low registers (0x6000, 0x1000,
//                0xD000 + 0x40 q) bits 31:7; the packet-buffer sizes
//                0x3C00 + 4i and 0xCC00 + 4i bits 19:10
//   DovraA       LED control 0x200 0xCFCFCFEF, 0x5008 0x34FFF, 0x3D04 all,
//                0x11010 0xF800000F
//   DovraB, C    0x11010 0xF80000FF
//   DovraC on    MAC control 0x4330 and 0xF630 all
// NVM items:
//   EEC bit 8 can set only a while after the first EEC read (param
//   nvm_present_after_us, SetNvmPresentAfterNs), as on a board whose other
//   port is still in its autoload.
//   nvm_image "bad-checksum" (the configured image with a wrong checksum
//   word) and "unconfigured" (word 0 bits 7:6 not 01, checksum valid).
//   DovraD on: FWSM reads the autoloaded value 0x8000 (firmware valid;
//   SetFwsm changes it). DovraE: FWRESETCNT 0x15F40 reads 1 (the firmware
//   part's counter, dovra_fwauth.cpp; SetFirmwareResetCount changes it).
#include <algorithm>
#include <mutex>

#include "sim/models/dovra.h"
#include "sim/models/dovra_nvm.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacA = 1, kMacB = 2, kMacC = 4, kMacD = 6;
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint64_t kRingBaseLow = 0xFFFFFF80;
constexpr uint64_t kPacketBufferSize = 0x000FFC00;
constexpr uint32_t kFwsmAutoloaded = 0x8000;

struct Writable {
  uint32_t offset;
  uint32_t count;
  uint32_t stride;
  uint64_t writable;
};

// The row of the table that holds the register at offset (null: none).
RegisterSpec* RowAt(std::vector<RegisterSpec>& rows, uint32_t offset) {
  for (RegisterSpec& r : rows) {
    const uint32_t stride = r.stride ? r.stride : r.width;
    if (offset < r.offset) continue;
    const uint32_t delta = offset - r.offset;
    if (delta % stride == 0 && delta / stride < r.count) return &r;
  }
  return nullptr;
}

}  // namespace

void Port::ApplyRegisterTestMasks(std::vector<RegisterSpec>& rows) const {
  const uint32_t mac = device_.mac_type_;
  if (mac == 3 || mac == 5 || mac >= 9) return;  // virtual functions
  const uint32_t tx_queues = mac == kMacA ? 32 : 128;
  std::vector<Writable> table = {
      {kEiac, 1, 4, kAll},
      {0x03200, 4, 4, kAll},
      {0x06004, tx_queues, 0x40, kAll},
      {0x06000, tx_queues, 0x40, kRingBaseLow},
      {0x01004, 64, 0x40, kAll},
      {0x01000, 64, 0x40, kRingBaseLow},
      {0x0D004, 64, 0x40, kAll},
      {0x0D000, 64, 0x40, kRingBaseLow},
      {0x0CC00, 8, 4, kPacketBufferSize},
      {0x03C00, 8, 4, kPacketBufferSize},
      {0x04298, 1, 4, kAll},
  };
  if (mac == kMacA) {
    table.push_back({kLedCtl, 1, 4, 0xCFCFCFEF});
    table.push_back({0x05008, 1, 4, 0x34FFF});
    table.push_back({0x03D04, 1, 4, kAll});
    table.push_back({0x11010, 1, 4, 0xF800000F});
  }
  if (mac == kMacB || mac == kMacC) table.push_back({0x11010, 1, 4, 0xF80000FF});
  if (mac >= kMacC) {
    table.push_back({0x04330, 1, 4, kAll});
    table.push_back({0x0F630, 1, 4, kAll});
  }
  for (const Writable& w : table) {
    for (uint32_t i = 0; i < w.count; i++) {
      const uint32_t offset = w.offset + i * w.stride;
      if (RegisterSpec* row = RowAt(rows, offset)) {
        row->writable = w.writable;
      } else {
        rows.push_back({.offset = offset, .name = "REGTEST", .writable = w.writable});
      }
    }
  }
}

struct DovraDevice::NvmTest {
  std::mutex mu;
  uint64_t present_after_ns = 0;
  bool read = false;
  uint64_t first_read_ns = 0;
};

void DovraDevice::NvmTestDeleter::operator()(NvmTest* t) const {
  delete t;
}

void DovraDevice::ConfigureNvmTests(Params& params) {
  nvm_test_.reset(new NvmTest);
  nvm_test_->present_after_ns = params.Number("nvm_present_after_us", 0) * 1000;
  if (mac_type_ >= kMacD && mac_type_ <= 8) SetFwsm(kFwsmAutoloaded);
}

void DovraDevice::SetNvmPresentAfterNs(uint64_t ns) {
  std::lock_guard lock(nvm_test_->mu);
  nvm_test_->present_after_ns = ns;
  nvm_test_->read = false;
}

bool DovraDevice::NvmPresentNow(uint64_t now_ns) {
  NvmTest& t = *nvm_test_;
  std::lock_guard lock(t.mu);
  if (!t.read) {
    t.read = true;
    t.first_read_ns = now_ns;
  }
  return now_ns - t.first_read_ns >= t.present_after_ns;
}

bool DovraDevice::TestImage(const std::string& kind, std::vector<uint16_t>& words) const {
  if (kind == "configured") return true;
  if (kind == "bad-checksum") {
    words[0x3F] = static_cast<uint16_t>(words[0x3F] + 1);
    return true;
  }
  if (kind == "unconfigured") {
    words[0] &= static_cast<uint16_t>(~0x00C0);
    words[0x3F] = mac_type_ >= kMacD ? NvmChecksumDovraD(words) : NvmChecksum(words);
    return true;
  }
  return false;
}

}  // namespace sim

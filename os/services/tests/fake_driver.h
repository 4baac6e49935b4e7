// A test double of the kernel-driver stand-in (kdrv::LoadDriver and
// friends), linked into the OS-services tests in place of the real driver:
// it loads any driver image of the driver "nal", registers a device that
// counts its opens and answers device-control calls, and records its calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "osl/device.h"

namespace osl_test {

inline constexpr const char* kFakeDeviceName = "\\\\.\\NAL_1_4";
inline constexpr uint32_t kFakeBadImage = 0xC0000221;  // the double's "not a driver image"

// Control code answered by the fake device: writes in_size into the first
// four bytes of out.
inline constexpr uint32_t kFakeEchoSize = 0x7E57E001;

class FakeDevice : public osl::DeviceObject {
 public:
  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* returned) override;
  void Opened() override { ++opens; }
  void Closed() override { ++closes; }
  std::atomic<int> opens{0}, closes{0}, calls{0};
};

struct FakeDriverState {
  std::atomic<int> loads{0}, unloads{0};
  std::atomic<uint32_t> next_load_error{0};  // returned once by the next load
  std::string last_path;                     // written by loads only
  FakeDevice* device = nullptr;              // while loaded
};

FakeDriverState& FakeDriver();

}  // namespace osl_test

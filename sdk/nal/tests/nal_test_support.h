// Shared set-up of the adapter library's tests: a scratch working
// directory, an empty registry, an administrator, and a recording device
// that can stand in for the kernel driver where a test checks the wire.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "naldrvproto.h"
#include "osl/device.h"
#include "osl/handle.h"
#include "osl/settings.h"
#include "osl/testing.h"
#include "winnaldriver_i.h"

namespace naltest {

// Every test runs in its own process; this fixture gives it a fresh
// working directory and stand-ins in their initial state.
class NalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "naltest-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    osl::SetSetting("REGISTRY", "");
    osl::testing::ResetAll();
    osl::testing::ForceAdministrator(1);
  }

  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
};

// One device-control call as the device received it.
struct Call {
  uint32_t code = 0;
  std::vector<uint8_t> in;  // the input buffer as sent
  bool had_output = false;
  uint32_t FunctionId() const { return Word(0); }
  uint32_t PayloadSize() const { return Word(8); }
  uint32_t Word(size_t offset) const {
    uint32_t v = 0;
    std::memcpy(&v, in.data() + offset, sizeof(v));
    return v;
  }
  uint32_t PayloadWord(size_t offset) const { return Word(naldrv::kHeaderSize + offset); }
};

// A device standing in for the kernel driver: records every call and lets
// the test answer by writing into the buffer.
class RecordingDevice : public osl::DeviceObject {
 public:
  using Responder = std::function<void(uint32_t code, uint8_t* buffer, uint32_t size)>;

  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* returned) override {
    Call call;
    call.code = code;
    auto* bytes = static_cast<uint8_t*>(in);
    call.in.assign(bytes, bytes + in_size);
    call.had_output = out != nullptr || out_size != 0;
    calls.push_back(std::move(call));
    if (respond) respond(code, bytes, in_size);
    if (returned != nullptr) *returned = 0;
    return true;
  }

  std::vector<Call> calls;
  Responder respond;
};

// Registers the recording device under the driver's device name and makes
// it the library's channel; the channel is closed again on destruction.
class FakeDriverChannel {
 public:
  FakeDriverChannel() {
    osl::RegisterDevice(naldrv::kDeviceName, &device);
    handle_ = osl::OpenDevice(naldrv::kDeviceName, osl::kAccessNone, osl::kShareRead);
    EXPECT_NE(handle_, osl::kInvalidHandle);
    _NalSetDriverHandle(handle_);
  }
  ~FakeDriverChannel() {
    _NalSetDriverHandle(NAL_INVALID_DRIVER_HANDLE);
    osl::CloseHandle(handle_);
    osl::UnregisterDevice(naldrv::kDeviceName);
  }

  RecordingDevice device;

 private:
  osl::Handle handle_ = osl::kInvalidHandle;
};

// The debugger output since the last call, without each line's mask and
// time prefix.
inline std::string TakeDebugText() {
  static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
  return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
}

inline void PutWord(uint8_t* buffer, size_t payload_offset, uint32_t value) {
  std::memcpy(buffer + naldrv::kHeaderSize + payload_offset, &value, sizeof(value));
}

}  // namespace naltest

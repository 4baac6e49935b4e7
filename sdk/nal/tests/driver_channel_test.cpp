// The request senders on the wire, against a recording device in place of
// the kernel driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "nal_test_support.h"
#include "naldevice.h"
#include "naldrvproto.h"
#include "winnaldriver_i.h"

namespace {

using naltest::FakeDriverChannel;
using naltest::PutWord;

NAL_DEVICE_LOCATION TestLocation() {
  NAL_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.Pci.Location = NalMakePciLocation(1, 3, 0x1F, 7);
  std::strcpy(location.Pci.InstanceId, "VEN_7E57&DEV_0001\\3&1");
  location.Pci.Signature = NAL_DEVICE_LOCATION_SIGNATURE;
  return location;
}

using naltest::NalTest;
class DriverChannelTest : public NalTest {};

struct WireCase {
  const char* name;
  std::function<void()> send;
  uint32_t code;
  uint32_t function;
  uint32_t payload_size;
  // Payload words the request must carry: in-fields and presets.
  std::vector<std::pair<size_t, uint32_t>> words;
};

TEST_F(DriverChannelTest, EveryRequestHasItsHeaderSizeAndFields) {
  using namespace naldrv;
  u8 version[4];
  u32 length = 0x3000;
  u32 va = 0;
  u64 phys = 0;
  NAL_DEVICE_LOCATION locations[2];
  u32 count = 2;
  u8 config[256];
  u32 value = 0;
  char name[16];
  const std::vector<WireCase> cases = {
      {"version", [&] { _NalDriverGetVersion(version); }, kOsRequest, 0, 8, {{0, 0xC86A8021}}},
      {"port read 16", [] { _NalDriverReadPort(16, 0x3F8); }, kOsRequest, 2, 16, {{8, 0x3F8}}},
      {"port write 32",
       [] { _NalDriverWritePort(32, 0x3F8, 7); },
       kOsRequest,
       9,
       16,
       {{4, 0x3F8}, {8, 7}}},
      {"register read 8",
       [] { _NalDriverReadRegister(8, 0x1000); },
       kOsRequest,
       13,
       16,
       {{8, 0x1000}}},
      {"register read 32",
       [] { _NalDriverReadRegister(32, 0x1004); },
       kOsRequest,
       15,
       16,
       {{8, 0x1004}}},
      {"register write 16",
       [] { _NalDriverWriteRegister(16, 0x1008, 0xBEEF); },
       kOsRequest,
       20,
       16,
       {{4, 0x1008}, {8, 0xBEEF}}},
      {"map",
       [&] { _NalDriverMapMemory(0xF0000000, 1, &length, &va); },
       kOsRequest,
       25,
       24,
       {{0, 1}, {8, 0xF0000000}, {12, 1}, {16, 0x3000}}},
      {"unmap",
       [] { _NalDriverUnmapMemory(0x10000, 0xF0000000, 0, 0x3000); },
       kOsRequest,
       26,
       24,
       {{0, 1}, {4, 0x10000}, {8, 0xF0000000}, {16, 0x3000}}},
      {"map for a process",
       [&] { _NalDriverMapMemoryProcess(0xF0000000, 0, &length, 77, &va); },
       kOsRequest,
       57,
       24,
       {{0, 1}, {8, 0xF0000000}, {16, 0x3000}, {20, 77}}},
      {"unmap for a process",
       [] { _NalDriverUnmapMemoryProcess(0x10000, 0xF0000000, 0, 16, 77); },
       kOsRequest,
       58,
       24,
       {{0, 1}, {4, 0x10000}, {16, 16}, {20, 77}}},
      {"query 64", [] { _NalDriverQuery64(); }, kOsRequest, 27, 8, {}},
      {"delay", [] { _NalDriverDelay(2000); }, kOsRequest, 36, 4, {{0, 2000}}},
      {"physical address",
       [] { _NalDriverGetPhysicalAddress(0x5000); },
       kOsRequest,
       37,
       16,
       {{8, 0x5000}}},
      {"physical address of a process",
       [] { _NalDriverGetPhysicalAddressProcess(0x5000, 77); },
       kOsRequest,
       59,
       16,
       {{8, 0x5000}, {12, 77}}},
      {"allocate DMA",
       [&] { _NalDriverAllocateDma(4096, 128, &phys); },
       kOsRequest,
       38,
       32,
       {{4, 4096}, {8, 128}}},
      {"allocate DMA for a process",
       [&] { _NalDriverAllocateDmaProcess(4096, 128, 77, &phys); },
       kOsRequest,
       55,
       32,
       {{4, 4096}, {8, 128}, {24, 77}}},
      {"free DMA", [] { _NalDriverFreeDma(0x6000); }, kOsRequest, 39, 8, {{0, 0x6000}}},
      {"free DMA of a process",
       [] { _NalDriverFreeDmaProcess(0x6000, 77); },
       kOsRequest,
       56,
       8,
       {{0, 0x6000}, {4, 77}}},
      {"operation 41", [] { _NalDriverOperation1(41, 9); }, kOsRequest, 41, 8, {{4, 9}}},
      {"operation 42",
       [] { _NalDriverOperation3(1, 2, 3); },
       kOsRequest,
       42,
       16,
       {{4, 1}, {8, 2}, {12, 3}}},
      {"debug text",
       [] { _NalDriverDebugText("hello"); },
       kOsRequest,
       47,
       204,
       {{0, 0xC86A800B}, {4, 0x6C6C6568}}},
      {"kernel fill",
       [] { _NalDriverKernelFill(0xAB, 0x7000, 64); },
       kOsRequest,
       48,
       12,
       {{0, 0xAB}, {4, 0x7000}, {8, 64}}},
      {"kernel copy",
       [] { _NalDriverKernelCopy(50, 0x7000, 0x8000, 64); },
       kOsRequest,
       50,
       12,
       {{0, 0x7000}, {4, 0x8000}, {8, 64}}},
      {"debug mode", [] { _NalDriverSetDebugMode(TRUE); }, kOsRequest, 54, 1, {}},
      {"PCI query 16", [] { _NalDriverPciQuery16(); }, kPciRequest, 1, 2, {}},
      {"device list",
       [&] { _NalDriverGetPciDeviceList(locations, &count); },
       kPciRequest,
       2,
       67328,
       {{0, 0}, {4, 2}}},
      {"configuration space",
       [&] { _NalDriverGetPciConfigSpace(TestLocation(), 5, config); },
       kPciRequest,
       3,
       536,
       {{8, 0x0100FF03}, {268, NAL_DEVICE_LOCATION_SIGNATURE}, {272, 5}}},
      {"configuration read",
       [&] { _NalDriverReadPciConfig32(TestLocation(), 4, &value); },
       kPciRequest,
       4,
       280,
       {{8, 0x0100FF03}, {272, 4}}},
      {"configuration write",
       [] { _NalDriverWritePciConfig32(TestLocation(), 4, 0x12345678); },
       kPciRequest,
       5,
       280,
       {{8, 0x0100FF03}, {272, 4}, {276, 0x12345678}}},
      {"masked configuration write",
       [] { _NalDriverWritePciConfig32Masked(TestLocation(), 1, 0xC, 0xABCD0000); },
       kPciRequest,
       6,
       288,
       {{8, 0x0100FF03}, {272, 1}, {276, 0xC}, {280, 0xABCD0000}}},
      {"permit device",
       [] { _NalDriverPermitPciDevice(TestLocation()); },
       kPciRequest,
       7,
       272,
       {{0, 0xC86A2017}, {8, 0x0100FF03}}},
      {"register entry",
       [] { _NalDriverRegisterAdapterEntry(3, 0x0100FF03); },
       kBookkeepingRequest,
       1,
       272,
       {{0, 3}, {8, 0x0100FF03}}},
      {"entry name",
       [&] { _NalDriverGetAdapterEntryName(3, name, sizeof(name)); },
       kBookkeepingRequest,
       2,
       264,
       {{0, 3}}},
      {"new entry", [] { _NalDriverNewAdapterEntry(); }, kBookkeepingRequest, 3, 4, {{0, 0}}},
      {"release entry",
       [] { _NalDriverReleaseAdapterEntry(3); },
       kBookkeepingRequest,
       4,
       4,
       {{0, 3}}},
      {"reference count",
       [] { _NalDriverGetReferenceCount(); },
       kBookkeepingRequest,
       6,
       4,
       {{0, 0}}},
      {"mark in use",
       [] { _NalDriverMarkAdapterInUse(TestLocation(), TRUE); },
       kBookkeepingRequest,
       7,
       272,
       {{0, 0x0100FF03}, {264, 0x100}}},  // result 0, in-use 1
      {"query location",
       [] { _NalDriverQueryAdapterLocation(TestLocation()); },
       kBookkeepingRequest,
       8,
       272,
       {{0, 0x0100FF03}, {264, 0}}},
  };

  FakeDriverChannel channel;
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    channel.device.calls.clear();
    c.send();
    ASSERT_EQ(channel.device.calls.size(), 1u);
    const naltest::Call& call = channel.device.calls[0];
    EXPECT_EQ(call.code, c.code);
    EXPECT_EQ(call.FunctionId(), c.function);
    EXPECT_EQ(call.Word(4), 0u);
    EXPECT_EQ(call.PayloadSize(), c.payload_size);
    EXPECT_EQ(call.in.size(), c.payload_size + naldrv::kHeaderSize);
    EXPECT_FALSE(call.had_output);
    for (const auto& [offset, expected] : c.words) {
      EXPECT_EQ(call.PayloadWord(offset), expected) << "payload offset " << offset;
    }
  }
  // The debug-mode byte.
  channel.device.calls.clear();
  _NalDriverSetDebugMode(FALSE);
  ASSERT_EQ(channel.device.calls.size(), 1u);
  EXPECT_EQ(channel.device.calls[0].in[naldrv::kHeaderSize], 0);
}

TEST_F(DriverChannelTest, ClosedChannelSendsNothingAndReturnsPresets) {
  ASSERT_FALSE(_NalIsDriverChannelOpen());
  // A device is there, but the library has not opened it.
  naltest::RecordingDevice device;
  osl::RegisterDevice(naldrv::kDeviceName, &device);

  u8 version[4] = {9, 9, 9, 9};
  EXPECT_EQ(_NalDriverGetVersion(version), 0xC86A8021u);
  EXPECT_EQ(version[0] | version[1] | version[2] | version[3], 0);
  EXPECT_EQ(_NalDriverReadRegister(32, 0x1000), 0u);
  EXPECT_FALSE(_NalDriverWriteRegister(32, 0x1000, 1));
  u32 length = 0x1000;
  u32 va = 0xDEAD;
  EXPECT_EQ(_NalDriverMapMemory(0xF0000000, 0, &length, &va), 1u);
  EXPECT_EQ(va, 0u);
  EXPECT_EQ(_NalDriverUnmapMemory(0x1000, 0xF0000000, 0, 0x1000), 1u);
  u64 phys = 0x1234;
  EXPECT_EQ(_NalDriverAllocateDmaProcess(4096, 4096, 1, &phys), 0u);
  EXPECT_EQ(phys, 0u);
  EXPECT_EQ(_NalDriverDebugText("x"), 0xC86A800Bu);
  EXPECT_EQ(_NalDriverPermitPciDevice(TestLocation()), 0xC86A2017u);
  u32 value = 0x55;
  EXPECT_EQ(_NalDriverReadPciConfig32(TestLocation(), 0, &value), 0u);  // success, value 0
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(_NalDriverGetReferenceCount(), 0u);
  EXPECT_FALSE(_NalDriverMarkAdapterInUse(TestLocation(), TRUE));
  EXPECT_TRUE(device.calls.empty());
  osl::UnregisterDevice(naldrv::kDeviceName);
}

TEST_F(DriverChannelTest, SendersReturnWhatTheDriverWrote) {
  FakeDriverChannel channel;
  channel.device.respond = [](uint32_t code, uint8_t* buffer, uint32_t) {
    uint32_t function = 0;
    std::memcpy(&function, buffer, 4);
    if (code == naldrv::kOsRequest && function == naldrv::kOsDriverVersion) {
      PutWord(buffer, 0, 0);
      const uint8_t v[4] = {1, 4, 0, 11};
      std::memcpy(buffer + naldrv::kHeaderSize + 4, v, 4);
    } else if (code == naldrv::kOsRequest && function == naldrv::kOsRegisterRead32) {
      PutWord(buffer, 0, 0xCAFEF00D);
    } else if (code == naldrv::kOsRequest && function == naldrv::kOsMapMemory) {
      PutWord(buffer, 0, 0);
      PutWord(buffer, 4, 0x40001000);
      PutWord(buffer, 16, 0x2000);  // the driver may rewrite the length
    } else if (code == naldrv::kOsRequest && function == naldrv::kOsAllocateDmaProcess) {
      PutWord(buffer, 0, 0x50000000);
      const uint64_t phys = 0x1'2345'6000;
      std::memcpy(buffer + naldrv::kHeaderSize + 16, &phys, 8);
    } else if (code == naldrv::kPciRequest && function == naldrv::kPciReadConfig) {
      PutWord(buffer, 0, 0xC86A4002);  // failed read
      PutWord(buffer, 276, 0x1234);
    } else if (code == naldrv::kBookkeepingRequest && function == naldrv::kBkEntryName) {
      std::strcpy(reinterpret_cast<char*>(buffer + naldrv::kHeaderSize + 4), "adapter entry name");
    }
  };

  u8 version[4] = {};
  EXPECT_EQ(_NalDriverGetVersion(version), 0u);
  EXPECT_EQ(version[0], 1);
  EXPECT_EQ(version[1], 4);
  EXPECT_EQ(version[3], 11);

  EXPECT_EQ(_NalDriverReadRegister(32, 0x1000), 0xCAFEF00Du);

  u32 length = 0x1000;
  u32 va = 0;
  EXPECT_EQ(_NalDriverMapMemory(0xF0000000, 0, &length, &va), 0u);
  EXPECT_EQ(va, 0x40001000u);
  EXPECT_EQ(length, 0x2000u);

  u64 phys = 0;
  EXPECT_EQ(_NalDriverAllocateDmaProcess(4096, 4096, 1, &phys), 0x50000000u);
  EXPECT_EQ(phys, 0x1'2345'6000u);

  u32 value = 0;
  EXPECT_EQ(_NalDriverReadPciConfig32(TestLocation(), 0, &value), 0xC86A4002u);
  EXPECT_EQ(value, 0xFFFFFFFFu);  // a failed read leaves all ones

  char name[8];
  _NalDriverGetAdapterEntryName(1, name, sizeof(name));
  EXPECT_STREQ(name, "adapter");  // bounded by the caller's buffer
}

TEST_F(DriverChannelTest, DeviceListCapsCapacityAndCopiesWhatFits) {
  FakeDriverChannel channel;
  uint16_t returned = 0;
  channel.device.respond = [&](uint32_t, uint8_t* buffer, uint32_t) {
    auto* list = reinterpret_cast<naldrv::PciDeviceList*>(buffer + naldrv::kHeaderSize);
    for (uint32_t i = 0; i < returned; i++) {
      const uint32_t packed = NalMakePciLocation(0, 1, i, 0);
      std::memcpy(list->locations[i], &packed, 4);
    }
    list->count = returned;
  };

  // The capacity offered travels capped at 255.
  std::vector<NAL_DEVICE_LOCATION> many(300);
  u32 count = 300;
  returned = 3;
  EXPECT_EQ(_NalDriverGetPciDeviceList(many.data(), &count), 0u);
  EXPECT_EQ(channel.device.calls.back().PayloadWord(4) & 0xFFFF, 255u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(many[2].Pci.Location, NalMakePciLocation(0, 1, 2, 0));

  // More devices than the caller has room for: only what fits is copied.
  NAL_DEVICE_LOCATION two[2];
  std::memset(two, 0, sizeof(two));
  count = 2;
  returned = 5;
  EXPECT_EQ(_NalDriverGetPciDeviceList(two, &count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(two[1].Pci.Location, NalMakePciLocation(0, 1, 1, 0));
}

}  // namespace

// The auxiliary register windows (MSI-X table space, AltRAM, side-band registers) and the
// receive-pool capabilities: their checks in front of the slot, their debug lines, and the
// MSI-X accesses through the generic access on the simulated test device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "osl/testing.h"

namespace {

using coretest::MachineAdapter;
using coretest::TestAdapter;
using ::testing::HasSubstr;

// What the fake slots saw.
struct Record {
  int calls = 0;
  std::vector<u64> args;
  NAL_STATUS answer = NAL_SUCCESS;
  u32 size = 0;  // answer of the size slots
};
Record g;

NAL_STATUS Answer(std::initializer_list<u64> args) {
  g.calls++;
  g.args = args;
  return g.answer;
}

class GenWindowsTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g = Record{};
    Debugger();
  }
  // The debugger output without the mask and thread prefix of each line.
  static std::string Debugger() {
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  TestAdapter adapter_;
};

// ---- MSI-X table space ----

void FillMsixSlots(NAL_ADAPTER_INTERFACE& s) {
  s.GetMsixRegisterSpaceSize = [](NAL_ADAPTER_HANDLE) { return g.size; };
  s.ReadMsixRegister32 = [](NAL_ADAPTER_HANDLE, u32 index, u32* value) {
    *value = 0xA5000000 | index;
    return Answer({index});
  };
  s.WriteMsixRegister32 = [](NAL_ADAPTER_HANDLE, u32 index, u32 value) {
    return Answer({index, value});
  };
}

TEST_F(GenWindowsTest, MsixIndexMustLieInsideTheSpace) {
  FillMsixSlots(adapter_.slots());
  struct Case {
    u32 size, index;
    NAL_STATUS expected;
  };
  const Case cases[] = {
      {16384, 0, NAL_SUCCESS},
      {16384, 4095, NAL_SUCCESS},
      {16384, 4096, NAL_INVALID_PARAMETER},
      {16384, 0x40000000, NAL_INVALID_PARAMETER},  // 4 x index wraps to 0 in 32 bits
      {16384, 0xFFFFFFFF, NAL_INVALID_PARAMETER},
      {8192, 2048, NAL_INVALID_PARAMETER},
      {0, 0, NAL_NOT_IMPLEMENTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " index " << c.index);
    g.size = c.size;
    g.calls = 0;
    u32 value = 0;
    EXPECT_EQ(NalReadMsixRegister32(h(), c.index, &value), c.expected);
    EXPECT_EQ(NalWriteMsixRegister32(h(), c.index, 7), c.expected);
    EXPECT_EQ(g.calls, c.expected == NAL_SUCCESS ? 2 : 0);
    if (c.expected == NAL_SUCCESS) {
      EXPECT_EQ(value, 0xA5000000 | c.index);
      EXPECT_EQ(g.args, (std::vector<u64>{c.index, 7}));
    }
  }
}

TEST_F(GenWindowsTest, MsixRefusesBadHandleNullPointerAndEmptySlots) {
  FillMsixSlots(adapter_.slots());
  g.size = 16384;
  int not_an_adapter = 0;
  u32 value = 0;
  EXPECT_EQ(NalReadMsixRegister32(&not_an_adapter, 1, &value), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalWriteMsixRegister32(nullptr, 1, 0), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalReadMsixRegister32(h(), 1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 0);
  adapter_.slots().ReadMsixRegister32 = nullptr;
  adapter_.slots().WriteMsixRegister32 = nullptr;
  EXPECT_EQ(NalReadMsixRegister32(h(), 1, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteMsixRegister32(h(), 1, 0), NAL_NOT_IMPLEMENTED);
}

// The dispatchers over the generic access reach the test device's MSI-X table: vector 3's
// control dword is index 4 x 3 + 3.
class GenMachineTest : public naltest::NalTest {};

TEST_F(GenMachineTest, MsixGenericAccessReachesTheDeviceTable) {
  sim::TestDeviceConfig config;
  config.msix = true;
  MachineAdapter m(config);
  m.adapter()->MsixVirtualAddress = m.MappedAddress() + sim::testdev::kMsiXTable;
  NAL_ADAPTER_INTERFACE& s = m.adapter().slots();
  s.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  s.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  s.GetMsixRegisterSpaceSize = [](NAL_ADAPTER_HANDLE) {
    return u32{sim::testdev::kMsiXVectors * 16};
  };

  ASSERT_EQ(NalWriteMsixRegister32(m.handle(), 4 * 3 + 3, 0x1), NAL_SUCCESS);
  u32 in_device = 0;
  ASSERT_TRUE(m.device().registers().ReadMemory(sim::testdev::kMsiXTable + 16 * 3 + 12, &in_device,
                                                sizeof(in_device)));
  EXPECT_EQ(in_device, 0x1u);
  const u32 address = 0xFEE00000;
  ASSERT_TRUE(m.device().registers().WriteMemory(sim::testdev::kMsiXTable + 16 * 15, &address,
                                                 sizeof(address)));
  u32 value = 0;
  ASSERT_EQ(NalReadMsixRegister32(m.handle(), 4 * 15, &value), NAL_SUCCESS);
  EXPECT_EQ(value, address);
  // One past the 16 vectors is refused before the device is touched.
  m.device().pci().SetTracing(true);
  EXPECT_EQ(NalWriteMsixRegister32(m.handle(), 4 * 16, 0xDEAD), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(m.device().pci().TakeTrace().empty());
}

// ---- AltRAM ----

void FillAltRamSlots(NAL_ADAPTER_INTERFACE& s) {
  s.GetAltRamSize = [](NAL_ADAPTER_HANDLE, u32* size) {
    *size = g.size;
    return NAL_SUCCESS;
  };
  s.ReadAltRam32 = [](NAL_ADAPTER_HANDLE, u32 address, u32* value) {
    *value = address;
    return Answer({address});
  };
  s.WriteAltRam32 = [](NAL_ADAPTER_HANDLE, u32 address, u32 value) {
    return Answer({address, value});
  };
  s.ReadAltRam = [](NAL_ADAPTER_HANDLE, u32 address, u32 count, u32*) {
    return Answer({address, count});
  };
  s.WriteAltRam = [](NAL_ADAPTER_HANDLE, u32 address, u32 count, u32*) {
    return Answer({address, count});
  };
}

// Each AltRAM operation with a start address, a dword count (blocks) and the buffer.
struct AltRamOp {
  const char* name;
  NAL_STATUS (*call)(NAL_ADAPTER_HANDLE, u32 address, u32 count, u32* buffer);
  bool needs_buffer;
};
const AltRamOp kAltRamOps[] = {
    {"NalReadAltRam32",
     [](NAL_ADAPTER_HANDLE h, u32 a, u32, u32* b) { return NalReadAltRam32(h, a, b); }, true},
    {"NalWriteAltRam32",
     [](NAL_ADAPTER_HANDLE h, u32 a, u32, u32*) { return NalWriteAltRam32(h, a, 5); }, false},
    {"NalReadAltRam", NalReadAltRam, true},
    {"NalWriteAltRam", NalWriteAltRam, true},
};

TEST_F(GenWindowsTest, AltRamChecksOnlyTheStartAddressAgainstTheSize) {
  FillAltRamSlots(adapter_.slots());
  g.size = 2048;
  u32 buffer[16] = {};
  for (const AltRamOp& op : kAltRamOps) {
    SCOPED_TRACE(op.name);
    g.calls = 0;
    EXPECT_EQ(op.call(h(), 2047, 10, buffer), NAL_SUCCESS);  // the family checks the rest
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.args.front(), 2047u);
    EXPECT_EQ(op.call(h(), 2048, 1, buffer), NAL_INVALID_PARAMETER);
    if (op.needs_buffer) {
      EXPECT_EQ(op.call(h(), 0, 1, nullptr), NAL_INVALID_PARAMETER);
    }
    int not_an_adapter = 0;
    EXPECT_EQ(op.call(&not_an_adapter, 0, 1, buffer), NAL_INVALID_PARAMETER);
    EXPECT_EQ(g.calls, 1);
  }
}

TEST_F(GenWindowsTest, AltRamPrintsItsEntryLineEvenForABadHandle) {
  NalSetDebugPrintMask(0x6);
  u32 value = 0;
  EXPECT_EQ(NalReadAltRam32(nullptr, 0x12, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Entering NalReadAltRam32 function, Address: 12\n");
  EXPECT_EQ(NalWriteAltRam32(nullptr, 0x12, 0x34), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Entering NalWriteAltRam32 function, Address: 12, Value: 34\n");
  EXPECT_EQ(NalReadAltRam(nullptr, 0x12, 0x20, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Entering NalReadAltRam function, Address: 12, BufferSize: 20\n");
  EXPECT_EQ(NalWriteAltRam(nullptr, 0x12, 0x20, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Entering NalWriteAltRam function, Address: 12, BufferSize: 20\n");
  NalSetDebugPrintMask(0x2);  // reads only
  NalWriteAltRam32(nullptr, 0, 0);
  NalReadAltRam32(nullptr, 0, &value);
  EXPECT_EQ(Debugger(), "Entering NalReadAltRam32 function, Address: 0\n");
}

TEST_F(GenWindowsTest, AltRamWithoutASizeRefusesAndWithoutTheAccessIsNotImplemented) {
  u32 value = 0;
  EXPECT_EQ(NalReadAltRam32(h(), 0, &value), NAL_INVALID_PARAMETER);  // no size: 0 dwords
  FillAltRamSlots(adapter_.slots());
  g.size = 2048;
  adapter_.slots().ReadAltRam32 = nullptr;
  adapter_.slots().WriteAltRam = nullptr;
  EXPECT_EQ(NalReadAltRam32(h(), 0, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteAltRam(h(), 0, 1, &value), NAL_NOT_IMPLEMENTED);
}

// ---- Side-band registers ----

void FillSideBandSlots(NAL_ADAPTER_INTERFACE& s) {
  s.ReadSbQuellRegister = [](NAL_ADAPTER_HANDLE, u32 offset, u32 target, u32* value) {
    *value = 0xCAFE0000 | target;
    return Answer({offset, target});
  };
  s.WriteSbQuellRegister = [](NAL_ADAPTER_HANDLE, u32 offset, u32 target, u32 value) {
    return Answer({offset, target, value});
  };
}

TEST_F(GenWindowsTest, SideBandWithoutAccessIsRefusedWithItsFailureLine) {
  FillSideBandSlots(adapter_.slots());
  NalSetDebugPrintMask(0x180);
  u32 value = 0x1234;
  EXPECT_EQ(NalReadSbQuellRegister(h(), 0x40, 2, &value), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalWriteSbQuellRegister(h(), 0x44, 2, 9), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(Debugger(),
            "FAILED to read SB QUELL Register offset 0x00000040\n"
            "FAILED to write SB QUELL Register offset 0x00000044\n");
}

TEST_F(GenWindowsTest, SideBandCallsTheSlotAndLogsTheOutcome) {
  FillSideBandSlots(adapter_.slots());
  adapter_->SideBandAccessSupported = TRUE;
  NalSetDebugPrintMask(0x180);
  u32 value = 0;
  EXPECT_EQ(NalReadSbQuellRegister(h(), 0x40, 2, &value), NAL_SUCCESS);
  EXPECT_EQ(g.args, (std::vector<u64>{0x40, 2}));
  EXPECT_EQ(NalWriteSbQuellRegister(h(), 0x44, 3, 9), NAL_SUCCESS);
  EXPECT_EQ(g.args, (std::vector<u64>{0x44, 3, 9}));
  EXPECT_EQ(Debugger(),
            "Read SB QUELL Register offset 0x00000040 = 0xcafe0002\n"
            "Written SB QUELL Register offset 0x00000044 = 0x00000009\n");
  g.answer = NAL_TIMEOUT_ERROR;
  EXPECT_EQ(NalReadSbQuellRegister(h(), 0x48, 2, &value), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(Debugger(), "FAILED to read SB QUELL Register offset 0x00000048\n");
  adapter_.slots().WriteSbQuellRegister = nullptr;
  EXPECT_EQ(NalWriteSbQuellRegister(h(), 0x4C, 2, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Debugger(), "FAILED to write SB QUELL Register offset 0x0000004c\n");
}

TEST_F(GenWindowsTest, SideBandRefusesBadHandleAndNullPointerSilently) {
  FillSideBandSlots(adapter_.slots());
  adapter_->SideBandAccessSupported = TRUE;
  NalSetDebugPrintMask(0x180);
  u32 value = 0;
  EXPECT_EQ(NalReadSbQuellRegister(nullptr, 0, 0, &value), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalWriteSbQuellRegister(nullptr, 0, 0, 0), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalReadSbQuellRegister(h(), 0, 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(Debugger(), "");
}

// ---- Receive pools ----

TEST_F(GenWindowsTest, QuepartOutputsArePresetToOneBeforeTheHandleCheck) {
  u32 pools = 7, queues = 7;
  BOOLEAN scaled = FALSE;
  EXPECT_EQ(NalGetQuepartCapabilities(nullptr, &pools, &queues, &scaled), NAL_SUCCESS);
  EXPECT_EQ(pools, 1u);
  EXPECT_EQ(queues, 1u);
  EXPECT_EQ(scaled, TRUE);
  pools = queues = 7;
  EXPECT_EQ(NalGetQuepartCapabilities(h(), &pools, nullptr, nullptr), NAL_SUCCESS);  // empty slot
  EXPECT_EQ(pools, 1u);
}

TEST_F(GenWindowsTest, QuepartLayoutComesFromTheFamily) {
  adapter_.slots().GetQuepartCapabilities = [](NAL_ADAPTER_HANDLE, u32* pools, u32* queues,
                                               BOOLEAN* scaled) {
    if (pools != nullptr) *pools = 64;
    if (queues != nullptr) *queues = 2;
    if (scaled != nullptr) *scaled = FALSE;
    return Answer({});
  };
  u32 pools = 0, queues = 0;
  BOOLEAN scaled = TRUE;
  EXPECT_EQ(NalGetQuepartCapabilities(h(), &pools, &queues, &scaled), NAL_SUCCESS);
  EXPECT_EQ(pools, 64u);
  EXPECT_EQ(queues, 2u);
  EXPECT_EQ(scaled, FALSE);
  EXPECT_EQ(NalGetQuepartCapabilities(h(), nullptr, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(g.calls, 2);
}

// ---- Virtual devices ----

// A NULL list asks the family for the count alone (the diagnostics library sizes its list so);
// only a NULL count is refused.
TEST_F(GenWindowsTest, VirtualDeviceListWithoutAListAsksForTheCount) {
  adapter_.slots().GetVirtualDeviceList = [](NAL_ADAPTER_HANDLE, NAL_DEVICE_LOCATION* list,
                                             u32* count) {
    *count = 3;
    return list == nullptr ? NAL_NOT_ENOUGH_SPACE : Answer({});
  };
  u32 count = 0;
  EXPECT_EQ(NalGetVirtualDeviceList(h(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  NAL_DEVICE_LOCATION list[3] = {};
  EXPECT_EQ(NalGetVirtualDeviceList(h(), list, &count), NAL_SUCCESS);
  EXPECT_EQ(NalGetVirtualDeviceList(h(), list, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetVirtualDeviceList(nullptr, list, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 1);
}

}  // namespace

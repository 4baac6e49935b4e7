// Fenra register access: the window's bound on every path, the
// configuration-space window (forced, or when BAR 0 cannot be mapped) with
// its probe, the no-access pair, and the safe read.
#include "fenra_module_fixture.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "sim/models/fenra_platform.h"

namespace fenramodule {
namespace {

namespace platform = sim::fenra;
constexpr u32 kPortNumber = 0x1C0480;
constexpr u32 kLastDword = NAL_FENRA_REGISTER_WINDOW - 4;

// Through the installed routines: reads and writes at the window's last
// dword reach the model, from the window's end on they are refused.
void ExpectWindowBound(NAL_ADAPTER_HANDLE h, sim::RegisterFile& regs, const char* path) {
  u32 value = 0xFFFF;
  EXPECT_EQ(NalReadMacRegister32(h, kLastDword, &value), NAL_SUCCESS) << path;
  EXPECT_EQ(NalWriteMacRegister32(h, kLastDword, 0x1234), NAL_SUCCESS) << path;
  EXPECT_EQ(NalReadMacRegister32(h, NAL_FENRA_REGISTER_WINDOW, &value), NAL_INVALID_MAC_REGISTER)
      << path;
  EXPECT_EQ(NalWriteMacRegister32(h, NAL_FENRA_REGISTER_WINDOW, 0), NAL_INVALID_MAC_REGISTER)
      << path;
  EXPECT_EQ(NalWriteMacRegister32(h, 0xFFFFFFFC, 0), NAL_INVALID_MAC_REGISTER) << path;
  regs.Poke(platform::kPfContext, 0x3);
  EXPECT_EQ(NalReadMacRegister32(h, platform::kPfContext, &value), NAL_SUCCESS) << path;
  EXPECT_EQ(value, 0x3u) << path;
  EXPECT_EQ(NalWriteMacRegister32(h, platform::kPfContext, 0x9), NAL_SUCCESS) << path;
  EXPECT_EQ(regs.Peek(platform::kPfContext), 0x9u) << path;
}

TEST_F(FenraModuleTest, MappedWindow) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(adapter()->InitFlags & NAL_FENRA_INIT_CSR_PCI_IO, 0u);
  ExpectWindowBound(handle(), regs(), "mapped");
  u64 physical = 0;
  EXPECT_EQ(NalGetRegisterBaseAddress(handle(), &physical), adapter()->RegisterVirtualAddress);
  EXPECT_EQ(physical, function().BarAddress(0));
  EXPECT_EQ(NalGetRegisterBaseAddress(handle(), nullptr), adapter()->RegisterVirtualAddress);
  EXPECT_EQ(_NalFenraReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  // The MSI-X window of memory resource 1.
  EXPECT_NE(adapter()->MsixVirtualAddress, 0u);
  EXPECT_EQ(adapter()->MsixPhysicalAddress, function().BarAddress(platform::kMsixBar));
  EXPECT_EQ(NalGetMsixRegisterSpaceSize(handle()), 32768u);
  // Vector 1's message data through the window, and its mask bit.
  EXPECT_EQ(NalWriteMsixRegister32(handle(), 4 + 2, 0x4321), NAL_SUCCESS);
  u32 data = 0;
  EXPECT_EQ(NalReadMsixRegister32(handle(), 4 + 2, &data), NAL_SUCCESS);
  EXPECT_EQ(data, 0x4321u);
  EXPECT_EQ(NalReadMsixRegister32(handle(), 4 + 3, &data), NAL_SUCCESS);
  EXPECT_EQ(data & 1, 1u) << "vectors start masked";
}

// Without BAR 0 there is no MSI-X window mapping to skip: the window is
// mapped only with the registers.
TEST_F(FenraModuleTest, MsixWindowIsMappedWithTheRegisterWindow) {
  Start(nalids::FenraDeviceId(1, 0), {{"bar0_mappable", false}});
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(adapter()->MsixVirtualAddress, 0u);
  u32 data = 0;
  EXPECT_NE(NalReadMsixRegister32(handle(), 0, &data), NAL_SUCCESS);
}

// The configuration-space window: forced by the caller, or taken when
// BAR 0 cannot be mapped; every access is an address/data pair.
TEST_F(FenraModuleTest, ConfigurationSpaceWindow) {
  struct Case {
    const char* name;
    nlohmann::json params;
    u32 flags;
  } cases[] = {
      {"forced", nlohmann::json::object(), NAL_FENRA_INIT_CSR_PCI_IO},
      {"BAR 0 not mappable", nlohmann::json{{"bar0_mappable", false}}, 0},
  };
  for (const Case& c : cases) {
    Start(nalids::FenraDeviceId(3, 0), c.params);
    ASSERT_EQ(Open(c.flags), NAL_SUCCESS) << c.name;
    EXPECT_TRUE(adapter()->InitFlags & NAL_FENRA_INIT_CSR_PCI_IO) << c.name;
    EXPECT_EQ(adapter()->CsrConfigWindow.AddressRegister, 0x26u) << c.name;
    EXPECT_EQ(adapter()->CsrConfigWindow.DataRegister, 0x27u) << c.name;
    EXPECT_TRUE(NalIsPciIoCsrAccessAllowed(handle())) << c.name;
    ExpectWindowBound(handle(), regs(), c.name);
    function().SetTracing(true);
    u32 port = 0xFF;
    ASSERT_EQ(NalReadMacRegister32(handle(), kPortNumber, &port), NAL_SUCCESS);
    EXPECT_EQ(port & 3, 0u);
    bool through_config = false;
    for (const sim::AccessRecord& r : function().TakeTrace()) {
      EXPECT_NE(r.kind, sim::AccessKind::kMmioRead) << c.name << ": no BAR access";
      if (r.kind == sim::AccessKind::kConfigWrite && r.offset == 0x98 &&
          r.value == (kPortNumber | 0x80000000u)) {
        through_config = true;
      }
    }
    EXPECT_TRUE(through_config) << c.name;
    function().SetTracing(false);
    CloseMachine();
  }
}

// A window whose probe reads 0 or all ones is no access: the open fails
// and takes nothing with it.
TEST_F(FenraModuleTest, WindowThatCannotReadTheProbeFailsTheOpen) {
  for (const char* probe : {"zero", "ones"}) {
    Start(nalids::FenraDeviceId(1, 0), {{"bar0_mappable", false}, {"csr_probe", probe}});
    EXPECT_EQ(Open(0), NAL_INITIALIZATION_BASE_FAILED) << probe;
    EXPECT_EQ(handle(), nullptr) << probe;
    CloseMachine();
  }
}

// With the base driver owning the registers the no-access pair is
// installed: reads give 0, writes are dropped, the bound still holds. It
// wins over the configuration-space window.
TEST_F(FenraModuleTest, NoAccessWhileABaseDriverOwnsTheRegisters) {
  Start(nalids::FenraDeviceId(1, 0), {{"functions", 2u}});
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  adapter()->BaseDriverPresent = TRUE;
  adapter()->InitFlags |= NAL_FENRA_INIT_BASE_DRIVER_IF_PRESENT;
  _NalFenraInstallInterface(adapter(), NAL_FENRA_INIT_CSR_PCI_IO);
  u32 value = 0xFFFF;
  EXPECT_EQ(NalReadMacRegister32(handle(), kPortNumber, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0u) << "port 1 reads as 0";
  regs(1).Poke(platform::kPfContext, 0x2);
  EXPECT_EQ(NalWriteMacRegister32(handle(), platform::kPfContext, 0x7), NAL_SUCCESS);
  EXPECT_EQ(regs(1).Peek(platform::kPfContext), 0x2u);
  EXPECT_EQ(NalReadMacRegister32(handle(), NAL_FENRA_REGISTER_WINDOW, &value),
            NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalWriteMacRegister32(handle(), NAL_FENRA_REGISTER_WINDOW, 0), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(_NalFenraReadMacRegister32NoAccess(nullptr, 0, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraWriteMacRegister32NoAccess(nullptr, 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraReadMacRegister32NoAccess(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

// The safe read goes to the firmware unless the NVM is blank or the
// firmware is a debug build; a failed firmware read leaves the value.
TEST_F(FenraModuleTest, SafeRead) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  u32 value = 0xABCD;
  EXPECT_EQ(_NalFenraReadMacRegister32Safe(handle(), NAL_FENRA_REGISTER_WINDOW, &value),
            NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(_NalFenraReadMacRegister32Safe(handle(), kPortNumber, &value), NAL_AQ_COMMAND_FAILED)
      << "no admin queue yet";
  EXPECT_EQ(value, 0xABCDu);

  ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  model().firmware().ClearLog();
  regs().Poke(platform::kPfContext, 0xC);
  ASSERT_EQ(_NalFenraReadMacRegister32Safe(handle(), platform::kPfContext, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCu);
  const auto log = model().firmware().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), FENRA_AQC_OPC_DEBUG_READ_REG);
  model().faults().Set("aq.answer", FENRA_AQC_OPC_DEBUG_READ_REG | 14u << 16 | 1ull << 32);
  value = 0x5555;
  EXPECT_EQ(_NalFenraReadMacRegister32Safe(handle(), platform::kPfContext, &value),
            NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(value, 0x5555u);

  // A debug firmware (and a blank NVM) is read directly: nothing is sent.
  hw()->direct_register_access = 1;
  model().firmware().ClearLog();
  ASSERT_EQ(_NalFenraReadMacRegister32Safe(handle(), platform::kPfContext, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCu);
  hw()->direct_register_access = 0;
  hw()->nvm.blank_nvm_mode = 1;
  ASSERT_EQ(_NalFenraReadMacRegister32Safe(handle(), kPortNumber, &value), NAL_SUCCESS);
  EXPECT_TRUE(model().firmware().Log().empty());
  hw()->nvm.blank_nvm_mode = 0;
}

// The debug-firmware bit read at open is the hardware code's direct-access
// flag (register writes through the core then go directly).
TEST_F(FenraModuleTest, DebugFirmwareIsTheDirectAccessFlag) {
  for (bool debug : {false, true}) {
    Start(nalids::FenraDeviceId(1, 0), {{"debug_firmware", debug}});
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    EXPECT_EQ(hw()->direct_register_access, debug ? 1 : 0);
    EXPECT_EQ(_NalFenraIsDebugFirmware(handle()), debug ? 1 : 0);
    if (debug) {
      EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), platform::kPfContext, 0x6), NAL_SUCCESS);
      EXPECT_EQ(regs().Peek(platform::kPfContext), 0x6u);
    }
    CloseMachine();
  }
}

}  // namespace
}  // namespace fenramodule

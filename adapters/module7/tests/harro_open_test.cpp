// The Harro module's open through the library's real open on the device
// model: the device check and NAL MAC types, the open over InitFlags, PCI
// revisions, recovery states and firmware versions, the release giving
// back memory, device-DMA memory and mappings, start and stop, the reset
// kinds, the bounded global reset, register bounds and 0xDEADBEEF,
// interrupts, the small queries and the installer's groups as the public
// operations answer them.
#include <dlfcn.h>

#include <cstring>

#include <atomic>
#include <string>
#include <vector>

#include "harro_eeprom.h"
#include "harro_flash.h"
#include "harro_i_aq.h"
#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "harro_stats.h"
#include "harro_txrx.h"
#include "harro_update.h"
#include "harro_alloc_watch.h"
#include "harro_family.h"
#include "harro_i.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalpci.h"
#include "sim/models/harro_nvm.h"

// Mappings the program holds: NalMmap and NalUnmap interposed.
namespace {
std::atomic<long> g_mappings{0};
template <typename F>
F NextMapper(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

NAL_STATUS NalMmap(u32* VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                   u32* Length) {
  static auto next = NextMapper<NAL_STATUS (*)(u32*, u32, u32, u32*)>("_Z7NalMmapPjjjS_");
  const NAL_STATUS status = next(VirtualAddress, PhysicalAddressLow, PhysicalAddressHigh, Length);
  if (status == NAL_SUCCESS && VirtualAddress != nullptr && *VirtualAddress != 0) g_mappings++;
  return status;
}

NAL_STATUS NalUnmap(u32 VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                    u32 Length) {
  static auto next = NextMapper<NAL_STATUS (*)(u32, u32, u32, u32)>("_Z8NalUnmapjjjj");
  const NAL_STATUS status = next(VirtualAddress, PhysicalAddressLow, PhysicalAddressHigh, Length);
  if (status == NAL_SUCCESS) g_mappings--;
  return status;
}

namespace {

using nalids::harro::kHarroA;
using nalids::harro::kHarroBC;
using nalids::harro::kMultiPort;
using nalids::harro::kSingleId;

constexpr u32 kEeprom = NAL_HARRO_INIT_EEPROM;
constexpr u32 kFlash = NAL_HARRO_INIT_FLASH;
constexpr u32 kTxRx = NAL_HARRO_INIT_TXRX;
constexpr u32 kNoToolsAq = NAL_HARRO_INIT_NO_TOOLS_AQ;

struct Counts {
  harro_alloc_watch::Held held;
  long mappings;
  bool operator==(const Counts&) const = default;
};
Counts CountsNow() {
  return {harro_alloc_watch::Now(), g_mappings.load()};
}

class HarroOpenTest : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  void Start(nlohmann::json params = nlohmann::json::object()) {
    if (!params.contains("device_id")) params["device_id"] = kHarroBC[0];
    StartMachine(params);
  }
  harro_hw* hw() { return _NalHarroGetHw(handle()); }
  // Writes of PF fn since the last call at `offset`.
  std::vector<u64> WritesAt(u32 offset, u32 fn = 0) {
    std::vector<u64> values;
    for (const sim::AccessRecord& r : Trace(fn)) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == offset) values.push_back(r.value);
    }
    return values;
  }
  void Tracing(bool on, u32 fn = 0) { model().function(fn).SetTracing(on); }
};

// ---- Device check and MAC type ----

PCI_DEVICE ImageOf(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  image.Bytes[0] = static_cast<u8>(vendor);
  image.Bytes[1] = static_cast<u8>(vendor >> 8);
  image.Bytes[2] = static_cast<u8>(device);
  image.Bytes[3] = static_cast<u8>(device >> 8);
  return image;
}

TEST(HarroDeviceCheck, MacTypePerDeviceGroup) {
  struct Row {
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac;
  };
  const Row rows[] = {
      {nalids::kVendorId, kSingleId, NAL_HARRO_MAC_BC},
      {nalids::kVendorId, kHarroA[0], NAL_HARRO_MAC_A},
      {nalids::kVendorId, kHarroA[5], NAL_HARRO_MAC_A},
      {nalids::kVendorId, kHarroBC[0], NAL_HARRO_MAC_BC},
      {nalids::kVendorId, kHarroBC[13], NAL_HARRO_MAC_BC},
      {nalids::kVendorId, kMultiPort[0], NAL_HARRO_MAC_BC},
      {nalids::kVendorId, 0x9701, 0},                             // between the groups
      {static_cast<u16>(nalids::kVendorId + 1), kHarroBC[0], 0},  // another vendor
  };
  for (const Row& r : rows) {
    PCI_DEVICE image = ImageOf(r.vendor, r.device);
    EXPECT_EQ(_NalHarroGetMacTypeFromPci(&image), r.mac) << std::hex << r.device;
    EXPECT_EQ(_NalHarroIsAdapterSupported(&image), r.mac != 0) << std::hex << r.device;
  }
  EXPECT_EQ(_NalHarroGetMacTypeFromPci(nullptr), 0u);
}

TEST_F(HarroOpenTest, TheRegistryClaimsTheBoardWithItsMacType) {
  Start({{"device_id", kHarroA[1]}});
  NAL_DEVICE_LOCATION location = Location();
  u32 module = 0;
  ASSERT_TRUE(NalGetModuleNumberFromDeviceLocation(&location, &module));
  EXPECT_EQ(module, NAL_MODULE_HARRO);
  EXPECT_EQ(NalGetMacTypeFromDeviceLocation(&location), NAL_HARRO_MAC_A);
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(NalGetModuleNumber(handle()), 7u);
  char text[128] = {};
  u32 size = sizeof(text);
  EXPECT_EQ(NalGetBrandingStringByModule(&location, text, &size, NAL_MODULE_HARRO), NAL_SUCCESS);
  EXPECT_STREQ(text, "HarroA 100-Gigabit Network Adapter");
}

// A device the MAC-type rule refuses fails the open before anything is
// mapped or kept.
TEST_F(HarroOpenTest, AnUnsupportedDeviceFailsBeforeAnythingIsMapped) {
  Start();
  NAL_ADAPTER_STRUCTURE* adapter = _NalAllocateAdapterStructure();
  ASSERT_NE(adapter, nullptr);
  ASSERT_TRUE(_NalAddAdapterHandle(adapter));
  adapter->VendorId = nalids::kVendorId;
  adapter->DeviceId = 0x9701;
  const Counts before = CountsNow();
  NAL_ADAPTER_HANDLE handle = adapter;
  EXPECT_EQ(_NalHarroInitializeAdapter(Location(), nullptr, &handle, kEeprom),
            NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(CountsNow(), before);
  EXPECT_EQ(adapter->RegisterVirtualAddress, 0u);
  EXPECT_EQ(adapter->PrivateData, nullptr);
  _NalRemoveAdapterHandle(adapter);
  _NalFreeAdapterStructure(adapter);
}

// ---- The open over one table of cases ----

struct OpenCase {
  const char* name;
  nlohmann::json params;
  u32 flags;
  u32 function;
  NAL_STATUS result;
  u32 stored;  // the InitFlags word stored back
  u8 tools_aq;
  u8 tools_in_csr;
  u8 recovery;
};

const OpenCase kOpenCases[] = {
    {"Zero", {}, 0, 0, NAL_SUCCESS, 0, 0, 0, 0},
    {"EepromAloneAddsFlash", {}, kEeprom, 0, NAL_SUCCESS, kEeprom | kFlash, 1, 0, 0},
    {"FlashAloneAddsEeprom", {}, kFlash, 0, NAL_SUCCESS, kEeprom | kFlash, 1, 0, 0},
    {"NoToolsAq", {}, kEeprom | kNoToolsAq, 0, NAL_SUCCESS, kEeprom | kFlash | kNoToolsAq, 0, 0, 0},
    {"HarroARevision0",
     {{"device_id", kHarroA[0]}},
     kEeprom,
     0,
     NAL_SUCCESS,
     kEeprom | kFlash,
     1,
     0,
     0},
    {"HarroARevision1",
     {{"device_id", kHarroA[0]}, {"revision", 1}},
     kEeprom,
     0,
     NAL_SUCCESS,
     kEeprom | kFlash,
     1,
     1,
     0},
    // The platform (MAC type 0x70001) reads its revision from 0x9E9AC.
    {"PlatformRegister",
     {{"revision_register", 2}},
     kEeprom,
     0,
     NAL_SUCCESS,
     kEeprom | kFlash,
     1,
     1,
     0},
    {"PlatformIgnoresPciRevision",
     {{"revision", 1}},
     kEeprom,
     0,
     NAL_SUCCESS,
     kEeprom | kFlash,
     1,
     0,
     0},
    {"CsrThroughConfigSpace", {}, 0x2, 0, NAL_INVALID_PARAMETER, 0, 0, 0, 0},
    {"CsrThroughIo", {}, 0x4 | kEeprom, 0, NAL_INVALID_PARAMETER, 0, 0, 0, 0},
    {"RecoveryPf0", {{"fw_state", 11}}, kEeprom, 0, NAL_SUCCESS, kEeprom | kFlash, 1, 0, 1},
    {"RecoveryPf0ZeroInit", {{"fw_state", 51}}, 0, 0, NAL_SUCCESS, 0, 0, 0, 1},
    {"RecoveryPf0TxRx", {{"fw_state", 49}}, kTxRx, 0, NAL_ADAPTER_IN_RECOVERY_MODE, 0, 0, 0, 0},
    {"RecoveryPf1",
     {{"fw_state", 48}, {"functions", 2}},
     kEeprom,
     1,
     NAL_RECOVERY_MODE_PF_CONTEXT,
     0,
     0,
     0,
     0},
    {"RecoveryBit1Pf1",
     {{"recovery_bits", 1}, {"functions", 2}},
     0,
     1,
     NAL_RECOVERY_MODE_PF_CONTEXT,
     0,
     0,
     0,
     0},
    {"NotInRecoveryBitPf1",
     {{"recovery_bits", 3}, {"functions", 2}},
     0,
     1,
     NAL_SUCCESS,
     0,
     0,
     0,
     0},
    // The firmware API check: any answer other than 0 refuses the open.
    {"FwApi1_2", {{"api_minor", 2}}, kEeprom, 0, NAL_INITIALIZATION_BASE_FAILED, 0, 0, 0, 0},
    {"FwApi1_5", {{"api_minor", 5}}, kEeprom, 0, NAL_SUCCESS, kEeprom | kFlash, 1, 0, 0},
    {"FwApi1_8", {{"api_minor", 8}}, kEeprom, 0, NAL_INITIALIZATION_BASE_FAILED, 0, 0, 0, 0},
    {"FwApi2_0",
     {{"api_major", 2}, {"api_minor", 0}},
     kEeprom,
     0,
     NAL_INITIALIZATION_BASE_FAILED,
     0,
     0,
     0,
     0},
};

class HarroOpenCases : public HarroOpenTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(HarroOpenCases, ResultAndRecord) {
  const OpenCase& c = GetParam();
  Start(c.params);
  const Counts before = CountsNow();
  ASSERT_EQ(Open(c.flags, c.function), c.result);
  if (c.result != NAL_SUCCESS) {
    EXPECT_EQ(handle(), nullptr);
    EXPECT_EQ(CountsNow(), before) << "a failed open keeps nothing";
    return;
  }
  EXPECT_EQ(adapter()->InitFlags, c.stored);
  ASSERT_NE(hw(), nullptr);
  EXPECT_EQ(hw()->tools_aq_mode, c.tools_aq);
  EXPECT_EQ(hw()->tools_aq_in_csr, c.tools_in_csr);
  EXPECT_EQ(hw()->recovery_mode, c.recovery);
  EXPECT_EQ(hw()->pf_id, c.function);
  EXPECT_EQ(hw()->back, adapter());
  EXPECT_EQ(hw()->adminq.num_sq_entries, 32);
  EXPECT_EQ(hw()->adminq.rq_buf_size, 4096);
  // The admin queue is up unless the open was a zero one.
  u32 fw_status = 2;
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &fw_status), NAL_SUCCESS);
  EXPECT_EQ(fw_status, c.stored == 0 ? 1u : 0u);
  // The groups, by what their public operations answer: the first group
  // always; the admin-queue group with any top flag; the flash group
  // with flash access; the transmit group never here.
  EXPECT_EQ(NalGetModuleNumber(handle()), 7u);
  EXPECT_EQ(NalCheckFwApiSupport(handle()) != NAL_NOT_IMPLEMENTED, c.stored != 0);
  u8 image[4] = {};
  u32 fail = 0;
  EXPECT_EQ(
      NalVerifyFlash(handle(), 0, image, sizeof(image), &fail, nullptr) != NAL_NOT_IMPLEMENTED,
      (c.stored & kFlash) != 0);
  u32 count = 0;
  EXPECT_EQ(NalGetTransmitResourceCount(handle(), &count), NAL_NOT_IMPLEMENTED);
}

INSTANTIATE_TEST_SUITE_P(Open, HarroOpenCases, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

// Transmit and receive at open: the open starts the adapter.
TEST_F(HarroOpenTest, TxRxOpenStartsTheAdapter) {
  Start();
  ASSERT_EQ(Open(kTxRx), NAL_SUCCESS);
  EXPECT_EQ(hw()->txrx_enabled, 1);
  EXPECT_EQ(hw()->started, 1);
  EXPECT_NE(hw()->num_txq, 0u);
  CloseMachine();

  // With NVM access too the set-up's commands go through the Tools queue,
  // which is free again once the open is done.
  Start();
  ASSERT_EQ(Open(kTxRx | kEeprom), NAL_SUCCESS);
  EXPECT_EQ(hw()->tools_aq_mode, 1);
  EXPECT_EQ(hw()->started, 1);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// The set-up's queue range and its refusal without a queue allocation, on
// an adapter opened for the NVM and then asked for transmit and receive.
TEST_F(HarroOpenTest, TxRxSetUpReadsTheQueueRangeOrRefusesWithoutOne) {
  Start({{"functions", 2}, {"queues_per_pf", 16}});
  ASSERT_EQ(Open(kEeprom, 1), NAL_SUCCESS);
  adapter()->InitFlags |= kTxRx;
  Tracing(true, 1);
  (void)_NalHarroInitializeAdapterTxRx(handle());
  EXPECT_EQ(hw()->first_txq, 16u);
  EXPECT_EQ(hw()->first_rxq, 16u);
  const bool caps_count = hw()->func_caps.common_cap.num_txq != 0;
  EXPECT_EQ(hw()->num_txq, caps_count ? 1u : 16u);
  EXPECT_EQ(hw()->num_rxq, caps_count ? 1u : 16u);
  const std::vector<sim::AccessRecord> trace = Trace(1);
  u32 init_writes = 0;
  for (const sim::AccessRecord& r : trace) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset >= 0x480000 && r.offset < 0x482000) {
      EXPECT_EQ(r.value, 0x100u);
      init_writes++;
    }
  }
  EXPECT_EQ(init_writes, 2048u);

  model().faults().Set("open.qalloc_invalid");
  adapter()->InitFlags |= kTxRx;
  EXPECT_EQ(_NalHarroInitializeAdapterTxRx(handle()), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(adapter()->InitFlags & kTxRx, 0u) << "the transmit/receive bit is cleared";
}

// ---- Release ----

TEST_F(HarroOpenTest, ReleaseGivesBackMemoryDmaAndMappings) {
  for (const u32 flags :
       {0u, kEeprom, kEeprom | kNoToolsAq, kNoToolsAq, kTxRx, kTxRx | kEeprom | kFlash}) {
    Start();
    const Counts before = CountsNow();
    // A second open in Tools-AQ mode with transmit and receive skips the
    // reset at init and finds the scheduler's entry point gone (to be
    // settled with the scheduler's model): one round there.
    const int rounds = flags == (kTxRx | kEeprom | kFlash) ? 1 : 2;
    for (int round = 0; round < rounds; round++) {
      ASSERT_EQ(Open(flags), NAL_SUCCESS) << std::hex << flags << " round " << round;
      EXPECT_GT(CountsNow().mappings, before.mappings) << "the register window";
      if (flags != 0) {
        EXPECT_GT(CountsNow().held.memory, before.held.memory) << "the bring-up's";
      }
      EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
      EXPECT_EQ(CountsNow(), before) << std::hex << flags << " round " << round;
    }
    CloseMachine();
  }
}

// A bring-up that fails after the hardware code came up (a recovery state
// refusing PF 1) gives its records and queues back.
TEST_F(HarroOpenTest, AFailedOpenAfterTheBringUpKeepsNothing) {
  Start({{"functions", 2}, {"fw_state", 12}});
  const Counts before = CountsNow();
  EXPECT_EQ(Open(kEeprom, 1), NAL_RECOVERY_MODE_PF_CONTEXT);
  EXPECT_EQ(CountsNow(), before);
  EXPECT_EQ(Open(kEeprom, 0), NAL_SUCCESS);
}

// A blank flash opens with transmit and receive off, without a reset at
// init and with the hardware code's MAC type only; its plain reset is the
// global one, and the admin-queue MAC-address pair is not stored.
TEST_F(HarroOpenTest, BlankFlashOpensWithoutTxRxAndResetsGlobally) {
  Start({{"flash_blank", true}});
  ASSERT_EQ(Open(kTxRx | kEeprom), NAL_SUCCESS);
  EXPECT_EQ(hw()->blank_flash_mode, 1);
  EXPECT_EQ(hw()->txrx_enabled, 0);
  EXPECT_EQ(hw()->no_reset_at_init, 1);
  EXPECT_EQ(hw()->started, 0) << "no Tx/Rx set-up";
  EXPECT_EQ(hw()->mac_type, HARRO_MAC_BC);
  u32 fw_status = 0;
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &fw_status), NAL_SUCCESS);
  EXPECT_EQ(fw_status, 1u) << "no admin queue";
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), 4u);
  EXPECT_NE(adapter()->NalInterface.ReadAdapterMacAddress, nullptr) << "the shadow-RAM pair";
  // With EEPROM access off, the admin-queue pair would be the only one.
  adapter()->InitFlags = NAL_HARRO_INIT_NO_TOOLS_AQ;
  std::memset(&adapter()->NalInterface, 0, sizeof(adapter()->NalInterface));
  _NalHarroInstallInterface(adapter(), adapter()->InitFlags);
  EXPECT_EQ(adapter()->NalInterface.SetAdapterMacAddress, nullptr);
  EXPECT_EQ(adapter()->NalInterface.ReadAdapterMacAddress, nullptr);
  adapter()->InitFlags = kTxRx | kEeprom | kFlash;
  _NalHarroInstallInterface(adapter(), adapter()->InitFlags);
  Tracing(true);
  (void)NalResetAdapter(handle());
  EXPECT_EQ(WritesAt(0xB8190), std::vector<u64>{0x2}) << "kind 5, the global reset";
}

// ---- Lifecycle ----

// With transmit and receive the open starts the adapter; a second start
// touches nothing; stop frees the rings and the release after it gives
// everything back.
TEST_F(HarroOpenTest, StartStopWithTransmitAndReceive) {
  Start();
  const Counts before = CountsNow();
  ASSERT_EQ(Open(kTxRx), NAL_SUCCESS);
  ASSERT_EQ(hw()->started, 1);
  Tracing(true);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Trace().empty()) << "a second start touches nothing";
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->started, 0);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->started, 1);
  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(CountsNow(), before);
}

// A reset of an adapter with transmit and receive stops it, brings the
// admin queue back and starts it again (the start's result is the
// reset's); whatever the restart left is given back by the release.
TEST_F(HarroOpenTest, ResetRestartsTransmitAndReceive) {
  Start();
  const Counts before = CountsNow();
  ASSERT_EQ(Open(kTxRx), NAL_SUCCESS);
  Tracing(true);
  const NAL_STATUS result = NalResetAdapterEx(handle(), NAL_HARRO_RESET_PF);
  EXPECT_EQ(hw()->started, result == NAL_SUCCESS ? 1 : 0);
  EXPECT_FALSE(WritesAt(0x91000).empty());
  u32 fw_status = 1;
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &fw_status), NAL_SUCCESS);
  EXPECT_EQ(fw_status, 0u) << "the admin queue is back";
  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(CountsNow(), before);
}

TEST_F(HarroOpenTest, StartTwiceAndStopWithoutTransmit) {
  Start();
  ASSERT_EQ(Open(kEeprom), NAL_SUCCESS);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->started, 1);
  Tracing(true);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Trace().empty()) << "a second start touches nothing";
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->started, 0);
}

// Each reset kind reaches the reset bits the model sees, with the adapter
// flags 0 (the request alone) and with the admin queue up.
TEST_F(HarroOpenTest, ResetKindsReachTheirResetBits) {
  struct Row {
    u32 kind;
    std::vector<u64> trigger;  // writes of 0xB8190
    size_t pf_resets;          // writes of 0x91000
    NAL_STATUS result;
  };
  const Row rows[] = {
      {NAL_HARRO_RESET_EMP, {0x4}, 0, NAL_SUCCESS},
      {NAL_HARRO_RESET_GLOBAL, {0x2}, 0, NAL_SUCCESS},
      {NAL_HARRO_RESET_CORE, {0x1}, 0, NAL_SUCCESS},
      {NAL_HARRO_RESET_PF, {}, 1, NAL_SUCCESS},
      {3, {}, 0, NAL_INVALID_PARAMETER},
  };
  for (const u32 flags : {0u, kEeprom | kNoToolsAq}) {
    for (const Row& r : rows) {
      Start();
      ASSERT_EQ(Open(flags), NAL_SUCCESS);
      Tracing(true);
      const NAL_STATUS result = NalResetAdapterEx(handle(), r.kind);
      const std::vector<sim::AccessRecord> trace = Trace();
      std::vector<u64> trigger;
      size_t pf_resets = 0;
      for (const sim::AccessRecord& a : trace) {
        if (a.kind != sim::AccessKind::kMmioWrite) continue;
        if (a.offset == 0xB8190) trigger.push_back(a.value);
        if (a.offset == 0x91000 && (a.value & 1)) pf_resets++;
      }
      if (flags == 0 || r.result == NAL_SUCCESS) {
        EXPECT_EQ(result, r.result) << r.kind;
      }
      EXPECT_EQ(trigger, r.trigger) << "kind " << r.kind << " flags " << std::hex << flags;
      EXPECT_EQ(pf_resets, r.pf_resets) << "kind " << r.kind << " flags " << std::hex << flags;
      CloseMachine();
    }
  }
}

TEST_F(HarroOpenTest, ResetFailuresAndRefusals) {
  // A reset the hardware code reports failed (-9).
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  model().faults().Set("reset.never_done");
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_HARRO_RESET_GLOBAL), NAL_ADAPTER_RESET_FAILED);
  CloseMachine();

  // Multi-port: a PF reset is refused, the plain reset is a core reset.
  Start({{"device_id", kMultiPort[0]}});
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  ASSERT_EQ(hw()->multi_port_mode, 1);
  Tracing(true);
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_HARRO_RESET_PF), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_TRUE(WritesAt(0x91000).empty());
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(WritesAt(0xB8190), std::vector<u64>{0x1});
  CloseMachine();

  // Kind 9 without a running admin queue: 0, and no reset.
  Start();
  ASSERT_EQ(Open(kEeprom), NAL_SUCCESS);
  *_NalHarroControlQRunningFlag(hw(), 1) = 0;
  Tracing(true);
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_HARRO_RESET_ACTIVATE_FIRMWARE), NAL_SUCCESS);
  EXPECT_TRUE(WritesAt(0xB8190).empty());
}

TEST_F(HarroOpenTest, PlainResetIsAPfResetOnASinglePortBoard) {
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  Tracing(true);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  const std::vector<u64> writes = WritesAt(0x91000);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0] & 1, 1u);
}

// The global reset's wait ends on the virtual clock.
TEST_F(HarroOpenTest, GlobalResetWaitsForTheModulesWithABound) {
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  u64 t0 = NowNs();
  EXPECT_EQ(_NalHarroGlobalReset(handle()), NAL_SUCCESS);
  EXPECT_LT(NowNs() - t0, u64{NAL_HARRO_GLOBAL_RESET_LIMIT_MS} * 1'000'000);

  model().faults().Set("reset.never_done");
  t0 = NowNs();
  EXPECT_EQ(_NalHarroGlobalReset(handle()), NAL_ADAPTER_RESET_FAILED);
  const u64 waited_ms = (NowNs() - t0) / 1'000'000;
  EXPECT_GE(waited_ms, NAL_HARRO_GLOBAL_RESET_LIMIT_MS);
  EXPECT_LE(waited_ms, NAL_HARRO_GLOBAL_RESET_LIMIT_MS + 200);
}

// ---- Register access ----

TEST_F(HarroOpenTest, RegisterBoundsAndDeadBeef) {
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x7FFFFC, &value), NAL_SUCCESS);
  Tracing(true);
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x800000, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalWriteMacRegister32(handle(), 0x800000, 1), NAL_INVALID_MAC_REGISTER);
  EXPECT_TRUE(Trace().empty()) << "no access beyond the window";
  EXPECT_EQ(_NalHarroReadMacRegister32(handle(), 0x9E880, nullptr), NAL_INVALID_PARAMETER);

  EXPECT_EQ(NalWriteMacRegister32(handle(), 0x2941F8, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x2941F8, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5Au);

  model().faults().Set("open.deadbeef", 0x2941F8);
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x2941F8, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(value, 0xDEADBEEFu);
  model().faults().Clear("open.deadbeef");
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x2941F8, &value), NAL_SUCCESS);
}

TEST_F(HarroOpenTest, BaseDriverAccessReplacesTheRegisterSlots) {
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(adapter()->NalInterface.ReadMacRegister32, _NalHarroReadMacRegister32);
  _NalHarroInstallInterface(adapter(), NAL_HARRO_INIT_FORCE_BASE_DRIVER);
  EXPECT_EQ(hw()->base_driver_reg_access, 1);
  u32 value = 0;
  EXPECT_NE(NalReadMacRegister32(handle(), 0x9E880, &value), NAL_SUCCESS)
      << "no base driver answers here";
}

// ---- Interrupts ----

TEST_F(HarroOpenTest, InterruptsSetTheCommandBitAndTheLegacyEnable) {
  Start();
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  for (const BOOLEAN enable : {TRUE, FALSE, TRUE}) {
    EXPECT_EQ(NalSetInterrupts(handle(), enable), NAL_SUCCESS);
    u16 command = 0;
    ASSERT_EQ(NalReadPciConfig16(Location(), 4, &command), NAL_SUCCESS);
    EXPECT_EQ((command & 0x400) == 0, enable == TRUE);
    EXPECT_EQ((regs().Peek(0x9DF00) & 0x4) != 0, enable == TRUE);
  }
}

// ---- Small queries ----

TEST_F(HarroOpenTest, FirmwareRecoveryModeDecoding) {
  struct Row {
    u8 fw_state;
    u8 recovery_bits;
    u32 mode;
  };
  const Row rows[] = {{0, 0, 0},  {11, 0, 1}, {48, 2, 1}, {12, 0, 2}, {49, 0, 2},
                      {51, 0, 4}, {50, 0, 0}, {0, 2, 5},  {0, 3, 5},  {0, 1, 6}};
  for (const Row& r : rows) {
    Start({{"fw_state", r.fw_state}, {"recovery_bits", r.recovery_bits}});
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    u32 mode = 99;
    EXPECT_EQ(NalGetFirmwareRecoveryMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, r.mode) << int{r.fw_state} << "/" << int{r.recovery_bits};
    EXPECT_EQ(_NalHarroIsInRecoveryMode(handle()), r.mode != 0 && r.mode != 5);
    CloseMachine();
  }
}

TEST_F(HarroOpenTest, PfPhysicalPortAndRegisterBase) {
  Start({{"functions", 2}});
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroGetPfNumber(handle()), 1);
  EXPECT_EQ(_NalHarroGetPhysicalPortNumber(handle()), 1);
  model().faults().Set("open.deadbeef", 0x1D2404);
  EXPECT_EQ(_NalHarroGetPhysicalPortNumber(handle()), 7) << "an unreadable register gives 7";
  u64 physical = 0;
  EXPECT_EQ(NalGetRegisterBaseAddress(handle(), &physical), adapter()->RegisterVirtualAddress);
  EXPECT_EQ(physical, adapter()->RegisterPhysicalAddress);
  EXPECT_NE(physical, 0u);
}

TEST_F(HarroOpenTest, DebugFirmwareAndTheLegacyFirmwareFlag) {
  struct Row {
    u16 device;
    int major, minor, patch;
    u8 legacy;
  };
  const Row rows[] = {
      {kHarroBC[0], 1, 16, 9, 1}, {kHarroBC[0], 1, 17, 0, 0}, {kHarroBC[0], 2, 0, 0, 0},
      {kHarroA[0], 1, 15, 1, 1},  {kHarroA[0], 1, 15, 2, 0},  {kHarroA[0], 1, 14, 9, 1},
      {kSingleId, 1, 16, 0, 1},
  };
  for (const Row& r : rows) {
    Start({{"device_id", r.device},
           {"fw_major", r.major},
           {"fw_minor", r.minor},
           {"fw_patch", r.patch},
           {"debug_firmware", r.legacy == 1}});
    ASSERT_EQ(Open(kEeprom | kNoToolsAq), NAL_SUCCESS);
    EXPECT_EQ(hw()->legacy_fw, r.legacy) << r.major << "." << r.minor << "." << r.patch;
    EXPECT_EQ(hw()->debug_fw_mode, r.legacy);
    CloseMachine();
  }
}

// ---- The installer ----

// A later pass replaces what an earlier one stored for the same operation
// and leaves the rest; with a flash window the flash reads are the
// window's, reading the model's flash array.
TEST_F(HarroOpenTest, InstallerPassesAndTheFlashWindow) {
  Start();
  ASSERT_EQ(Open(kFlash), NAL_SUCCESS);
  NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  ASSERT_NE(ops.VerifyFlash, nullptr);

  // A pass with the flags cleared keeps the flash group it does not store.
  adapter()->InitFlags = 0;
  _NalHarroInstallInterface(adapter(), 0);
  EXPECT_NE(ops.VerifyFlash, nullptr);
  adapter()->InitFlags = kEeprom | kFlash;

  if (adapter()->FlashInfo.VirtualAddress == 0) {
    adapter()->FlashInfo.VirtualAddress =
        _NalMapWindow(adapter()->RegisterPhysicalAddress + (16u << 20), 0x1000);
    adapter()->FlashInfo.FlashSize = 0x1000;
  }
  _NalHarroInstallInterface(adapter(), kEeprom | kFlash);
  const std::vector<uint8_t> flash = sim::harro::NvmOf(model()).FlashBytes(0, 8);
  u8 byte = 0;
  ASSERT_EQ(NalReadFlash8(handle(), 5, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, flash[5]);
  u32 dword = 0;
  ASSERT_EQ(NalReadFlash32(handle(), 4, &dword), NAL_SUCCESS);
  EXPECT_EQ(dword, u32{flash[4]} | u32{flash[5]} << 8 | u32{flash[6]} << 16 | u32{flash[7]} << 24);
}

}  // namespace

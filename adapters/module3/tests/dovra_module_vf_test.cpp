// The Dovra virtual functions through the library: SR-IOV enabling and the
// list on the PF, the VF device record and location checks, the VF adapter
// opened on a listed location over its parent (start, stop, reset, release
// with and without the PF-driver stand-in), register translation, frames
// through the pools and the internal switch, the per-VF counters and the
// mailbox both ways.
#include <cstring>
#include <vector>

#include "dovra_module_fixture.h"
#include "dovra_txrx.h"
#include "dovra_virt.h"
#include "nal_vf_support.h"
#include "nalpciexp.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace {

using dovramodule::DovraModuleTest;

constexpr u32 kTxRxFlags = 0xFF000000;
constexpr u16 kDovraB = nalids::dovra::kBBackplane[0];
constexpr u16 kDovraC = nalids::dovra::kCCopper[0];

class DovraVfTest : public DovraModuleTest {
 protected:
  void Start(nlohmann::json params = {}) {
    if (!params.contains("device_id")) params["device_id"] = kDovraB;
    StartMachine(params);
    ASSERT_EQ(Open(), NAL_SUCCESS);
  }
  u32 Config(u32 offset, u32 fn = 0) { return function(fn).ConfigRead32(offset); }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  std::vector<NAL_DEVICE_LOCATION> List(NAL_ADAPTER_HANDLE pf) {
    u32 count = 0;
    NalGetVirtualDeviceList(pf, nullptr, &count);
    std::vector<NAL_DEVICE_LOCATION> list(count);
    if (count != 0) {
      EXPECT_EQ(NalGetVirtualDeviceList(pf, list.data(), &count), NAL_SUCCESS);
    }
    return list;
  }
  std::vector<NAL_DEVICE_LOCATION> List() { return List(handle()); }
  // VF v opened on its listed location; released at the end.
  NAL_ADAPTER_HANDLE OpenVf(u32 v, u32 flags = kTxRxFlags) {
    const std::vector<NAL_DEVICE_LOCATION> list = List();
    EXPECT_LT(v, list.size());
    if (v >= list.size()) return nullptr;
    NAL_ADAPTER_HANDLE h = nullptr;
    EXPECT_EQ(NalInitializeAdapter(list[v], nullptr, &h, flags), NAL_SUCCESS);
    if (h != nullptr) vfs_.push_back(h);
    return h;
  }
  NAL_ADAPTER_HANDLE StartVf(u32 v) { return naltest::StartWithUnits(OpenVf(v)); }
  void TearDown() override {
    for (NAL_ADAPTER_HANDLE h : vfs_)
      if (_NalIsHandleValid(h)) NalReleaseAdapter(h);
    DovraModuleTest::TearDown();
  }
  static std::vector<u8> MacOf(NAL_ADAPTER_HANDLE h) {
    std::vector<u8> mac(6);
    NalReadAdapterMacAddress(h, mac.data());
    return mac;
  }
  static std::vector<u8> Frame(const std::vector<u8>& dst, u8 seed, size_t size = 300) {
    return naltest::FunctionFrame(dst.data(), 0x42, seed, size);
  }
  static std::vector<u8> Take(NAL_ADAPTER_HANDLE h) {
    std::vector<u8> buffer(16384);
    u32 size = static_cast<u32>(buffer.size()), flags = 0;
    if (NalReceiveDataOnQueue(h, 0, buffer.data(), &size, &flags) != NAL_SUCCESS) return {};
    buffer.resize(size);
    return buffer;
  }
  static NAL_DOVRA_VF_STATE& State(NAL_ADAPTER_HANDLE h) {
    return static_cast<NAL_DOVRA_VF_PRIVATE_DATA*>(_NalHandleToStructurePtr(h)->PrivateData)->Vf;
  }
  static struct dovra_hw* Hw(NAL_ADAPTER_HANDLE h) { return _NalDovraGetHw(h); }
  // Handles the table holds (parents included).
  static u32 OpenHandles() {
    u32 n = 0;
    for (NAL_ADAPTER_HANDLE h : Global_AdapterHandleTable)
      if (h != nullptr) n++;
    return n;
  }

  std::vector<NAL_ADAPTER_HANDLE> vfs_;
};

// ---- Enabling and the list ----

TEST_F(DovraVfTest, EnablingProgramsTheCapabilityPoolsAndAddresses) {
  Start();
  const std::vector<u8> pf_mac = MacOf(handle());
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 4, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Config(0x168) & 0x9, 0x9u);
  EXPECT_EQ(Config(0x170) & 0xFFFF, 4u);
  EXPECT_EQ(Peek(0x5818) & 0xA, 0xAu);
  EXPECT_EQ(Peek(0xA600) & 1, 1u) << "the PF's address in pool 0";
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(Peek(0xA608 + 8 * i), 1u << i) << i;
    u8 mac[6] = {};
    NalGetReceiveAddress(handle(), i + 1, mac, nullptr, nullptr);
    std::vector<u8> expected = pf_mac;
    expected[2] = static_cast<u8>(expected[2] + i + 1);
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), expected) << i;
  }
  EXPECT_EQ(Peek(0x898) & 0xC000, 0x8000u);
  EXPECT_EQ(Peek(0x11000) & 3, 3u);
  EXPECT_EQ(Peek(0x51B0) & 1, 1u);
  EXPECT_EQ(Peek(0x8120) & 0xA, 0xAu);
  EXPECT_EQ(Peek(0x4900) & 0x40, 0u) << "the arbiter given back";

  // The list: NULL gives the count; the locations number the VFs from 16.
  u32 count = 0;
  EXPECT_EQ(NalGetVirtualDeviceList(handle(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);
  const std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_EQ(list.size(), 4u);
  const u32 parent = adapter()->DeviceLocation.Pci.Location;
  for (u32 i = 0; i < 4; i++) {
    const NAL_VF_DEVICE_LOCATION& vf = list[i].Vf;
    EXPECT_EQ((vf.Location >> 8) & 0x7F, 48 + 2 * i) << i;
    EXPECT_EQ(vf.Location & 0xFF, parent & 0xFF);
    EXPECT_EQ(vf.ParentLocation, parent);
    EXPECT_EQ(vf.ModuleNumber, 3);
    EXPECT_EQ(vf.IsVirtualFunction, 1);
    EXPECT_EQ(vf.Signature, NAL_DEVICE_LOCATION_SIGNATURE);
    EXPECT_EQ(_NalDovraGetVfNumber(vf.Location), static_cast<s32>(16 + i));
  }

  // Disabled: the capability and the count cleared, nothing listed.
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 4, FALSE), NAL_SUCCESS);
  EXPECT_EQ(Config(0x168) & 0x9, 0u);
  EXPECT_EQ(Config(0x170) & 0xFFFF, 0u);
  EXPECT_EQ(Peek(0x11000) & 3, 0u);
  EXPECT_EQ(Peek(0x898) & 0xC000, 0u);
  count = 7;
  EXPECT_EQ(NalGetVirtualDeviceList(handle(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
}

TEST_F(DovraVfTest, TheCountIsBoundedAndEveryListedRecordFilled) {
  // Locations name routing numbers 48 + 2i up to 0x7F: VFs 0 to 39.
  struct Case {
    u32 total_vfs;
    u32 asked;
    u32 enabled;
    u32 listed;
  };
  for (const Case& c : {Case{64, 70, 64, 40}, Case{64, 20, 20, 20}, Case{8, 20, 8, 8}}) {
    SCOPED_TRACE(testing::Message() << c.total_vfs << " / " << c.asked);
    Start({{"total_vfs", c.total_vfs}});
    ASSERT_EQ(NalEnableVirtualDevices(handle(), c.asked, TRUE), NAL_SUCCESS);
    EXPECT_EQ(Config(0x170) & 0xFFFF, c.enabled);
    const std::vector<NAL_DEVICE_LOCATION> list = List();
    ASSERT_EQ(list.size(), c.listed);
    for (u32 i = 0; i < c.listed; i++) {
      EXPECT_EQ(list[i].Vf.IsVirtualFunction, 1) << i;
      EXPECT_EQ(_NalDovraGetVfNumber(list[i].Vf.Location), static_cast<s32>(16 + i)) << i;
    }
    // A later, larger count lists no VF that is not enabled.
    ASSERT_EQ(NalEnableVirtualDevices(handle(), c.enabled + 5, TRUE), NAL_SUCCESS);
    EXPECT_EQ(List().size(), c.listed);
    CloseMachine();
  }
}

TEST_F(DovraVfTest, EachPfListsItsOwnVfs) {
  StartMachine({{"device_id", kDovraB}, {"functions", 2u}});
  ASSERT_EQ(Open(0, 0), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE pf0 = handle();
  sim::PciAddress at = dovramodule::kAt;
  at.function = 1;
  NAL_ADAPTER_HANDLE pf1 = nullptr;
  ASSERT_EQ(NalInitializeAdapter(dovramodule::LocationOf(at), nullptr, &pf1, 0), NAL_SUCCESS);
  vfs_.push_back(pf1);
  ASSERT_EQ(NalEnableVirtualDevices(pf0, 2, TRUE), NAL_SUCCESS);
  ASSERT_EQ(NalEnableVirtualDevices(pf1, 3, TRUE), NAL_SUCCESS);
  const std::vector<NAL_DEVICE_LOCATION> first = List(pf0), second = List(pf1);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0].Vf.ParentLocation, _NalHandleToStructurePtr(pf0)->DeviceLocation.Pci.Location);
  EXPECT_EQ(second[0].Vf.ParentLocation, _NalHandleToStructurePtr(pf1)->DeviceLocation.Pci.Location);
  // Each VF location carries its parent's function bit in bit 15.
  EXPECT_EQ(first[0].Vf.Location & 0x8000, 0u);
  EXPECT_EQ(second[0].Vf.Location & 0x8000, 0x8000u);
  ASSERT_EQ(NalEnableVirtualDevices(pf0, 2, FALSE), NAL_SUCCESS);
  EXPECT_TRUE(List(pf0).empty());
  EXPECT_EQ(List(pf1).size(), 3u);
}

// ---- Location, device record, open ----

TEST_F(DovraVfTest, LocationsAndDeviceRecords) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(_NalDovraIsVfLocation(&list[0]));
  EXPECT_FALSE(_NalDovraIsVfLocation(nullptr));
  NAL_DEVICE_LOCATION pf_location = adapter()->DeviceLocation;
  EXPECT_FALSE(_NalDovraIsVfLocation(&pf_location));
  NAL_DEVICE_LOCATION short_location = list[0];
  short_location.Vf.Signature = 0;
  EXPECT_FALSE(_NalDovraIsVfLocation(&short_location));

  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(list[1], &device), NAL_SUCCESS);
  // The record is packed: its fields are read into locals.
  const u16 device_id = device.DeviceId, vendor = device.VendorId;
  const u32 signature = device.Signature, device_class = device.Class;
  EXPECT_EQ(device_id, nalids::dovra::kDeviceBVf[0]);
  EXPECT_EQ(vendor, nalids::kVendorId);
  EXPECT_EQ(signature, NAL_DEVICE_SIGNATURE);
  EXPECT_EQ(device_class, 2u);
  EXPECT_EQ(std::memcmp(&device.Location, &list[1], sizeof(NAL_DEVICE_LOCATION)), 0);
  NAL_DEVICE_LOCATION not_vf = list[0];
  not_vf.Vf.IsVirtualFunction = 0;
  EXPECT_EQ(_NalDovraGetVfDeviceInformation(not_vf, &device), NAL_INVALID_PCI_SLOT);

  // A routing number below the first VF's (16, index -16 .. -1) names no VF:
  // refused before the parent is opened.
  const u32 before = OpenHandles();
  for (u32 number : {0u, 2u, 30u, 47u}) {
    NAL_DEVICE_LOCATION low = list[0];
    low.Vf.Location = (low.Vf.Location & ~0x7F00u) | number << 8;
    NAL_ADAPTER_HANDLE h = nullptr;
    EXPECT_EQ(NalInitializeAdapter(low, nullptr, &h, kTxRxFlags), NAL_INVALID_PCI_SLOT) << number;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(OpenHandles(), before) << number;
  }
}

TEST_F(DovraVfTest, AnOpenFailingAfterItsParentGivesTheParentBack) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
  const std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_EQ(list.size(), 1u);
  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(list[0], &device), NAL_SUCCESS);
  device.DeviceId = 0x0001;  // no MAC type: the open fails after opening the parent
  const u32 before = OpenHandles();
  NAL_ADAPTER_HANDLE h = nullptr;
  EXPECT_EQ(NalInitializeAdapter(list[0], &device, &h, kTxRxFlags), NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(OpenHandles(), before);
}

TEST_F(DovraVfTest, OnlyDovraBAndDovraCParentsHaveVfRecords) {
  for (u16 id : {kDovraC, nalids::dovra::kDBackplane}) {
    Start({{"device_id", id}});
    ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
    const std::vector<NAL_DEVICE_LOCATION> list = List();
    ASSERT_EQ(list.size(), 1u);
    NAL_DEVICE device = {};
    if (id == kDovraC) {
      EXPECT_EQ(NalGetDeviceInformation(list[0], &device), NAL_SUCCESS);
      const u16 device_id = device.DeviceId;
      EXPECT_EQ(device_id, nalids::dovra::kDeviceCVf[0]);
    } else {
      EXPECT_EQ(_NalDovraGetVfDeviceInformation(list[0], &device), NAL_INVALID_PCI_SLOT);
    }
    CloseMachine();
  }
}

// ---- The VF adapter's life ----

TEST_F(DovraVfTest, OpenStartResetReleaseWithThePfDriver) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  regs().Poke(0x5090, 0x2);  // the multicast filter type the reply carries
  const u32 before = OpenHandles();
  NAL_ADAPTER_HANDLE vf = OpenVf(1);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(OpenHandles(), before + 2) << "the VF and its own handle on the parent";
  NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(vf);
  EXPECT_EQ(a->MacType, NAL_DOVRA_VF);
  EXPECT_TRUE(a->IsVirtualFunction);
  EXPECT_EQ(a->VirtualFunctionNumber, 17u);
  EXPECT_EQ(State(vf).Link.VfIndex, 1u);
  EXPECT_EQ(NalGetModuleNumber(vf), 3u);
  EXPECT_EQ(State(vf).Stopped, 1) << "a fresh VF counts as stopped";
  EXPECT_EQ(a->NalInterface.SetOffloadMode, nullptr) << "a VF keeps offload mode 0";

  // The parent's registers of VF 1's transmit ring (its queue q is the
  // parent's queue 4 + q), cleared so the start's programming shows.
  const u32 last_tx = 0x6000 + 0x40 * (4 + NalGetTxQueueCount(vf) - 1);
  regs().Poke(last_tx, 0);
  regs().Poke(last_tx + 0x08, 0);
  ASSERT_EQ(NalStartAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(State(vf).Stopped, 0);
  EXPECT_EQ(State(vf).HardwareInitialized, 1);
  EXPECT_EQ(port().vf_resets(1), 1u) << "the VF's own reset, at 0x300 + 4";
  EXPECT_EQ(port().pf_driver_answers(), 1u);
  EXPECT_EQ(std::vector<u8>(Hw(vf)->mac.perm_addr, Hw(vf)->mac.perm_addr + 6), MacOf(vf))
      << "the address of the PF's reply";
  EXPECT_EQ(Hw(vf)->mac.mc_filter_type, 2u);
  EXPECT_EQ(Peek(0x51E0), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(0x8114), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(0xF000 + 4) & 0x19000000, 0x19000000u) << "VMOLR of pool 1";
  // Queue 0's SRRCTL: 16 KiB buffers (bits 5:0 in KiB), advanced
  // descriptors (bits 27:25 = 1).
  u32 srrctl = 0;
  ASSERT_EQ(NalReadMacRegister32(vf, 0x1014, &srrctl), NAL_SUCCESS);
  EXPECT_EQ(srrctl & 0x3F, 16u);
  EXPECT_EQ((srrctl >> 25) & 0x7, 1u);
  // Transmit queues exist up to the VF's count only.
  const u32 tx_queues = NalGetTxQueueCount(vf);
  ASSERT_NE(tx_queues, 0u);
  {
    const auto* pf = static_cast<const NAL_DOVRA_PRIVATE_DATA*>(a->PrivateData);
    const DOVRA_TX_QUEUE& tx = pf->TxQueues[tx_queues - 1];
    EXPECT_EQ(Peek(last_tx), static_cast<u32>(tx.RingPhysicalAddress));
    EXPECT_EQ(Peek(last_tx + 0x08), tx.DescriptorCount * NAL_DOVRA_DESCRIPTOR_SIZE);
  }
  EXPECT_EQ(NalSetCurrentTxQueue(vf, tx_queues - 1), NAL_SUCCESS);
  EXPECT_EQ(NalSetCurrentTxQueue(vf, tx_queues), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetCurrentTxQueue(vf, 0), NAL_SUCCESS);

  // A second start while started does nothing.
  ASSERT_EQ(NalStartAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(port().pf_driver_answers(), 1u);

  ASSERT_EQ(NalStopAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(State(vf).Stopped, 1);
  EXPECT_EQ(Peek(0x6028 + 0x40 * 4) & (1u << 25), 0u) << "the VF's transmit queue off";

  // A reset runs the hardware initialisation again.
  ASSERT_EQ(NalResetAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(port().pf_driver_answers(), 2u);
  EXPECT_EQ(port().vf_resets(1), 2u);

  ASSERT_EQ(NalReleaseAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(OpenHandles(), before) << "the parent's handle released with the VF";
  EXPECT_TRUE(_NalIsHandleValid(handle())) << "the test's own PF handle stays";
}

TEST_F(DovraVfTest, WithoutThePfDriverTheHandshakeFailsAndTheStartGoesOn) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(0);
  ASSERT_NE(vf, nullptr);
  ASSERT_EQ(NalStartAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(State(vf).HardwareInitialized, 1);
  EXPECT_EQ(port().vf_resets(0), 1u);
  // The handshake's own status: the request word is still in place, and
  // the permanent address is left as it was.
  const u8 marker[6] = {0x02, 1, 2, 3, 4, 5};
  std::memcpy(Hw(vf)->mac.perm_addr, marker, 6);
  EXPECT_EQ(_NalDovraVirtResetHardware(_NalHandleToStructurePtr(vf)), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(std::memcmp(Hw(vf)->mac.perm_addr, marker, 6), 0);
  // A reset indication that never goes away.
  port().faults().Set("mailbox.vf_reset_held", 1);
  EXPECT_EQ(_NalDovraVirtResetHardware(_NalHandleToStructurePtr(vf)), NAL_INVALID_MAC_REGISTER);
  port().faults().Clear("mailbox.vf_reset_held");
}

// A PF driver whose reset reply lacks the acknowledge flag: the start goes
// on all the same; the handshake itself fails and keeps the permanent
// address.
TEST_F(DovraVfTest, AResetReplyWithoutTheAcknowledgeFlagIsRefused) {
  Start({{"pf_driver", true}, {"pf_driver_no_ack", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(0);
  ASSERT_NE(vf, nullptr);
  ASSERT_EQ(NalStartAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(State(vf).HardwareInitialized, 1);
  EXPECT_EQ(port().pf_driver_answers(), 1u) << "the stand-in did answer";
  const u8 marker[6] = {0x02, 1, 2, 3, 4, 5};
  std::memcpy(Hw(vf)->mac.perm_addr, marker, 6);
  EXPECT_EQ(_NalDovraVirtResetHardware(_NalHandleToStructurePtr(vf)), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(std::memcmp(Hw(vf)->mac.perm_addr, marker, 6), 0);
  // The same board once the reply carries the flag.
  port().faults().Clear("sriov.pf_reply_without_ack");
  EXPECT_EQ(_NalDovraVirtResetHardware(_NalHandleToStructurePtr(vf)), NAL_SUCCESS);
  EXPECT_NE(std::memcmp(Hw(vf)->mac.perm_addr, marker, 6), 0);
  EXPECT_EQ(port().pf_driver_answers(), 3u);
}

TEST_F(DovraVfTest, TransmitAndReceiveOnlyInitialisationSkipsTheHandshake) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(0, 0x80000000);
  ASSERT_NE(vf, nullptr);
  ASSERT_EQ(NalStartAdapter(vf), NAL_SUCCESS);
  EXPECT_EQ(State(vf).HardwareInitialized, 0);
  EXPECT_EQ(port().pf_driver_answers(), 0u);
  // The rings are programmed all the same, at PF queue 0.
  EXPECT_NE(Peek(0x6000), 0u);
  EXPECT_NE(Peek(0x1000), 0u);
}

// ---- Registers ----

TEST_F(DovraVfTest, RegistersReachTheParentAtTheVfsOwnPlace) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 3, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(2, 0);
  ASSERT_NE(vf, nullptr);
  struct Case {
    u32 vf_offset;
    u32 pf_offset;
    u32 kept = 0xFFFFFFFF;  // the register's writable bits
  };
  for (const Case& c : {Case{0x2000, 0x6000 + 0x40 * 8, 0xFFFFFF80}, Case{0x1008, 0x1008 + 0x40 * 8},
                        Case{0x2028 + 0x40, 0x6028 + 0x40 * 9}, Case{0x0114, 0x4D08},
                        Case{0x0300, 0xEA08}, Case{0x0204, 0x13000 + 128 + 4},
                        Case{0x5818, 0x5818}}) {
    const u32 value = (0x1230 + c.vf_offset) & c.kept;
    ASSERT_EQ(NalWriteMacRegister32(vf, c.vf_offset, value), NAL_SUCCESS);
    u32 at_pf = 0;
    if (c.pf_offset >= 0x13000 && c.pf_offset < 0x14000) {
      ASSERT_TRUE(regs().ReadMemory(c.pf_offset, &at_pf, 4));  // the mailbox buffers
    } else {
      at_pf = Peek(c.pf_offset);
    }
    EXPECT_EQ(at_pf, value) << std::hex << c.vf_offset;
    u32 back = 0;
    ASSERT_EQ(NalReadMacRegister32(vf, c.vf_offset, &back), NAL_SUCCESS);
    EXPECT_EQ(back, value) << std::hex << c.vf_offset;
  }
  // The link register is the parent's.
  NAL_LINK_STATE state = {};
  ASSERT_EQ(NalGetLinkState(vf, &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, (Peek(0x42A4) & (1u << 30)) != 0);
  EXPECT_EQ(state.MediaType, 5u);
  EXPECT_EQ(NalGetMediaType(vf), NalGetMediaType(handle()));
  // Bit 30 is the link, bit 29 the speed: 10 Gb/s (0x80), else 1 Gb/s (0x20).
  struct Link {
    u32 set, clear;
    BOOLEAN up;
    u32 speed;
  };
  for (const Link& l : {Link{0x60000000, 0, TRUE, 0x80}, Link{0x40000000, 0x20000000, TRUE, 0x20},
                        Link{0x20000000, 0x40000000, FALSE, 0x80}}) {
    regs().ClearFaults();
    regs().InjectFault(0x42A4, {.stuck_at_0 = l.clear, .stuck_at_1 = l.set});
    state = {};
    ASSERT_EQ(NalGetLinkState(vf, &state), NAL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, l.up) << std::hex << l.set;
    EXPECT_EQ(state.MediaPresent, l.up) << std::hex << l.set;
    EXPECT_EQ(state.LinkSpeedDuplex, l.speed) << std::hex << l.set;
  }
  regs().ClearFaults();
  // The VF's offloads.
  ASSERT_EQ(NalUpdateOffloadModeCapabilities(vf), NAL_SUCCESS);
  EXPECT_EQ(_NalHandleToStructurePtr(vf)->OffloadMode.Supported, 0x2055u);
}

TEST_F(DovraVfTest, LinkChangesAreSeenByEachVf) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE a = OpenVf(0, 0), b = OpenVf(1, 0);
  ASSERT_NE(b, nullptr);
  NalHasLinkStatusChanged(a);
  NalHasLinkStatusChanged(b);
  EXPECT_FALSE(NalHasLinkStatusChanged(a));
  if (Peek(0x42A4) & (1u << 31)) {
    regs().InjectFault(0x42A4, {.stuck_at_0 = 1u << 31});
  } else {
    regs().InjectFault(0x42A4, {.stuck_at_1 = 1u << 31});
  }
  EXPECT_TRUE(NalHasLinkStatusChanged(a));
  EXPECT_FALSE(NalHasLinkStatusChanged(a));
  EXPECT_TRUE(NalHasLinkStatusChanged(b)) << "a's check leaves b's change";
  regs().ClearFaults();
}

// ---- Traffic and counters ----

TEST_F(DovraVfTest, FramesGoToTheVfPoolsAndThroughTheSwitch) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf0 = StartVf(0), vf1 = StartVf(1);
  ASSERT_NE(vf1, nullptr);
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x4240, NalReadMacRegister32Value(handle(), 0x4240) |
                                                        0x8000),
            NAL_SUCCESS);  // the PF's MAC loopback: frames for the VF's own pool come back

  // VF 0 to VF 1: switched inside, never on the wire.
  const u64 wire_before = port().dma_counters().tx_frames;
  std::vector<u8> frame = Frame(MacOf(vf1), 7);
  ASSERT_EQ(NalTransmitDataAndConfirm(vf0, frame.data(), static_cast<u32>(frame.size()), 100, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Take(vf1), frame);
  EXPECT_TRUE(Take(vf0).empty());
  EXPECT_EQ(port().dma_counters().tx_frames, wire_before + 1);

  // VF 1 to its own address: out and back through the loopback, to pool 1.
  frame = Frame(MacOf(vf1), 9);
  ASSERT_EQ(NalTransmitDataAndConfirm(vf1, frame.data(), static_cast<u32>(frame.size()), 100, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Take(vf1), frame);

  // The per-pool counters: pool 0 sent one, pool 1 sent one and took two.
  EXPECT_EQ(regs().Read(0x8300, 4), 1u);
  EXPECT_EQ(regs().Read(0x8304, 4), 1u);
  EXPECT_EQ(regs().Read(0x101C + 64, 4), 2u);
  EXPECT_EQ(regs().Read(0x1020 + 64, 4), 2 * frame.size());
  // A pool whose receive enable is off takes nothing.
  regs().Write(0x51E0, 4, 0x1);
  frame = Frame(MacOf(vf1), 11);
  ASSERT_EQ(NalTransmitDataAndConfirm(vf0, frame.data(), static_cast<u32>(frame.size()), 100, nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(Take(vf1).empty());
}

// A VF counts its own frames in software: each frame sent, or loaded packet
// handed over, adds its size to the transmitted octets (63) and one to the
// transmitted packets (61); each
// frame received adds its length to the received octets (62, copied to 79)
// and one to the received packets (58). A receive that finds nothing counts
// nothing, and the PF counts none of this.
TEST_F(DovraVfTest, VfTrafficCountsItsOwnFramesAndOctets) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf0 = StartVf(0), vf1 = StartVf(1);
  ASSERT_NE(vf1, nullptr);
  const u64* sent = _NalDovraGetPrivateData(vf0)->Statistics;
  const u64* got = _NalDovraGetPrivateData(vf1)->Statistics;
  const u64* pf = _NalDovraGetPrivateData(handle())->Statistics;
  const std::vector<u64> pf_before(pf, pf + 200);
  // Loaded packets (on the fresh ring, from slot 0) count as sent when
  // they are handed over.
  std::vector<u8> loaded = Frame(MacOf(vf1), 3, 300);
  u32 count = 4;
  ASSERT_EQ(NalTransmitPackets(vf0, 0, loaded.data(), 300, 300, &count), NAL_SUCCESS);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(sent[61], 4u);
  EXPECT_EQ(sent[63], 4u * 300);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(Take(vf1), loaded) << k;
  u64 octets = 4 * 300;
  for (size_t size : {300u, 64u, 1514u}) {
    std::vector<u8> frame = Frame(MacOf(vf1), static_cast<u8>(size), size);
    ASSERT_EQ(NalTransmitDataAndConfirm(vf0, frame.data(), static_cast<u32>(size), 100, nullptr),
              NAL_SUCCESS);
    ASSERT_EQ(Take(vf1), frame);
    octets += size;
  }
  EXPECT_TRUE(Take(vf1).empty());
  EXPECT_EQ(sent[61], 4u + 3);
  EXPECT_EQ(sent[63], octets);
  EXPECT_EQ(got[58], 4u + 3);
  EXPECT_EQ(got[62], octets);
  EXPECT_EQ(got[79], octets);
  EXPECT_EQ(got[61], 0u);
  EXPECT_EQ(sent[58], 0u);
  EXPECT_EQ(std::vector<u64>(pf, pf + 200), pf_before);
}

TEST_F(DovraVfTest, PacketCountersWrapAtThirtyTwoBits) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(1, 0);
  ASSERT_NE(vf, nullptr);
  const u64* statistics = _NalDovraGetPrivateData(vf)->Statistics;
  regs().Write(0x101C + 64, 4, 0xFFFFFFF0);
  regs().Write(0x8304, 4, 0x10);
  ASSERT_EQ(NalUpdatePacketCounters(vf, TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(statistics[80], 0xFFFFFFF0u);
  EXPECT_EQ(statistics[81], 0x10u);
  regs().Write(0x101C + 64, 4, 5);
  ASSERT_EQ(NalUpdatePacketCounters(vf, FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(statistics[80], u64{1} << 32 | 5);
  EXPECT_EQ(statistics[81], 0x10u) << "transmit not asked";

  std::vector<u8> buffer(1600);
  EXPECT_EQ(NalGetAdapterStatistics(vf, buffer.data(), 1599), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(NalGetAdapterStatistics(vf, nullptr, 1600), 1u);
  EXPECT_EQ(NalGetAdapterStatistics(vf, buffer.data(), 1600), NAL_SUCCESS);

  // The VF set-up marks an FPGA platform: the statistics copy the software
  // counts (61 to 81, 58 to 80) and read no register.
  u64* counters = _NalDovraGetPrivateData(vf)->Statistics;
  ASSERT_TRUE(Hw(vf)->mac.emulation_mode);
  counters[61] = 7;
  counters[58] = 9;
  ASSERT_EQ(NalGetAdapterStatistics(vf, buffer.data(), 1600), NAL_SUCCESS);
  EXPECT_EQ(counters[81], 7u);
  EXPECT_EQ(counters[80], 9u);
  // Elsewhere they read the VF's registers, each 32-bit count kept as 64
  // bits: packets to 58/80 and 61/81, octets to 62/79 and 63, multicast to 60.
  Hw(vf)->mac.emulation_mode = false;
  regs().Write(0x101C + 64, 4, 0x21);       // receive packets
  regs().Write(0x8304, 4, 0x22);            // transmit packets
  regs().Write(0x1020 + 64, 4, 0xFFFFFFFE);  // receive octets
  regs().Write(0x8400 + 8, 4, 0xFFFFFFFD);  // transmit octets
  regs().Write(0xD01C + 64, 4, 0x23);       // receive multicast
  ASSERT_EQ(NalGetAdapterStatistics(vf, buffer.data(), 1600), NAL_SUCCESS);
  regs().Write(0x1020 + 64, 4, 3);
  regs().Write(0x8400 + 8, 4, 4);
  ASSERT_EQ(NalGetAdapterStatistics(vf, buffer.data(), 1600), NAL_SUCCESS);
  const u64 wrap = u64{1} << 32;
  EXPECT_EQ(counters[80], wrap | 0x21) << "the earlier wrap kept";
  EXPECT_EQ(counters[58], counters[80]);
  EXPECT_EQ(counters[81], 0x22u);
  EXPECT_EQ(counters[61], 0x22u);
  EXPECT_EQ(counters[79], wrap | 3);
  EXPECT_EQ(counters[62], wrap | 3);
  EXPECT_EQ(counters[63], wrap | 4);
  EXPECT_EQ(counters[60], 0x23u);
  u64 copied[200];
  std::memcpy(copied, buffer.data(), sizeof(copied));
  EXPECT_EQ(copied[63], wrap | 4) << "the block copied out";
}

// ---- Mailbox ----

TEST_F(DovraVfTest, MailboxSendAndReceive) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(1, 0);
  ASSERT_NE(vf, nullptr);
  Hw(vf)->mbx.timeout = 2000;

  // No PF driver reads it: the send waits 1,000 x 5 ms for the
  // acknowledgement; the message waits for the PF.
  NAL_MAILBOX_MESSAGE message = {};
  message.Size = 3;
  message.Data[0] = 0x00050006;
  message.Data[1] = 0x11223344;
  message.Data[2] = 0x5566;
  const u64 start = NowNs();
  EXPECT_EQ(NalSendMessageToVirtualDevice(vf, &message), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 5'000'000'000ull);
  NAL_MAILBOX_MESSAGE received = {};
  received.MailboxId = 1;
  received.Size = 3;
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &received), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(received.Data, message.Data, 12), 0);

  // 17 words are refused before any poll.
  message.Size = 17;
  const u64 refused = NowNs();
  EXPECT_EQ(NalSendMessageToVirtualDevice(vf, &message), NAL_TIMEOUT_ERROR);
  EXPECT_LT(NowNs() - refused, 1'000'000'000ull);

  // The PF's message reaches the VF; with none waiting the receive gives up.
  NAL_MAILBOX_MESSAGE reply = {};
  reply.MailboxId = 1;
  reply.Size = 2;
  reply.Data[0] = 0x80000006;
  reply.Data[1] = 0xABCD;
  ASSERT_EQ(NalSendMessageToVirtualDevice(handle(), &reply), NAL_SUCCESS);
  NAL_MAILBOX_MESSAGE got = {};
  got.Size = 2;
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(vf, &got), NAL_SUCCESS);
  EXPECT_EQ(got.Data[0], 0x80000006u);
  EXPECT_EQ(got.Data[1], 0xABCDu);
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(vf, &got), NAL_TIMEOUT_ERROR);

  // A message that is there but cannot be read is no message.
  ASSERT_EQ(NalSendMessageToVirtualDevice(handle(), &reply), NAL_SUCCESS);
  auto* read = Hw(vf)->mbx.ops.read;
  Hw(vf)->mbx.ops.read = [](struct dovra_hw*, u32*, u16, u16) -> s32 { return DOVRA_ERR_MBX; };
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(vf, &got), NAL_TIMEOUT_ERROR);
  Hw(vf)->mbx.ops.read = read;
}

TEST_F(DovraVfTest, ThePfDriverAcknowledgesAndAnswersAResetRequest) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 1, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE vf = OpenVf(0, 0);
  ASSERT_NE(vf, nullptr);
  NAL_MAILBOX_MESSAGE request = {};
  request.Size = 1;
  request.Data[0] = 0x1;
  ASSERT_EQ(NalSendMessageToVirtualDevice(vf, &request), NAL_SUCCESS);
  NAL_MAILBOX_MESSAGE reply = {};
  reply.Size = 4;
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(vf, &reply), NAL_SUCCESS);
  EXPECT_EQ(reply.Data[0], 0x80000001u);
  const std::vector<u8> mac = MacOf(vf);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(reply.Data) + 4, mac.data(), 6), 0);
  EXPECT_EQ(Peek(0x710) & 1, 0u) << "the stand-in took the request";
}

// ---- The library's VF traffic test on a Dovra VF node ----

TEST_F(DovraVfTest, TheLibrarysVfTrafficTestPassesOnAVfNode) {
  Start({{"pf_driver", true}});
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x4240, NalReadMacRegister32Value(handle(), 0x4240) |
                                                        0x8000),
            NAL_SUCCESS);
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  const std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_EQ(list.size(), 2u);
  ADAPTER_NODE node = {};
  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(list[1], &device), NAL_SUCCESS);
  ZaroInitializeAdapterNode(list[1], &device, 1, kTxRxFlags, &node);
  ASSERT_NE(node.AdapterHandle, nullptr);
  ZARO_EVENT stop = {};
  EXPECT_EQ(ZaroTestIovTransmitAndReceive(&node, &stop), NAL_SUCCESS);
  ZaroReleaseAdapter(&node);
}

}  // namespace

// SR-IOV through the library: enabling and listing AmbriZ's functions, their
// device records, the function adapter opened on a listed location, frames
// through its queues and the adapter's switch, and the mailbox both ways.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ambri_module_fixture.h"
#include "ambri_virt.h"
#include "nal_vf_support.h"
#include "nalpciexp.h"
#include "sim/models/ambri_vf.h"

namespace {

using ambrimodule::AmbriModuleTest;

// Passed when opening an adapter whose queues or mailbox a test uses. Start opens the PF without
// it, so tests that receive at the PF or use its mailbox call Open with it themselves.
constexpr u32 kTxRxFlags = 0xFF000000;
// Size of one function's register window, and so the distance between neighbouring windows, as
// long as the page size in configuration space is left alone. CountsThatDoNotFitAreRefused raises
// that size and gets 0x10000 instead.
constexpr u32 kStride = 0x4000;

// The usual path is Start, which opens the PF, then NalEnableVirtualDevices, then OpenFunction or
// StartFunction, which find a function through the PF's list. A function can therefore not be
// opened before the enable. The handles are collected in functions_ and released before the
// machine goes away.
class AmbriVfModuleTest : public AmbriModuleTest {
 protected:
  void Start(nlohmann::json params = {}) {
    // A device ID given by the test wins; the default is AmbriZ, because the other type tried
    // here, AmbriAB, refuses the enable.
    if (!params.contains("device_id")) params["device_id"] = ambrimodule::DeviceIdOf(ambr_AmbriZ);
    StartMachine(params);
    ASSERT_EQ(Open(), NAL_SUCCESS);
    // Must be read before the functions are enabled, since the enable writes zero to BAR 1. Window
    // addresses in the tests are computed from this saved value.
    bar1_ = static_cast<u32>(model().function().BarAddress(1));
    ASSERT_NE(bar1_, 0u);
  }
  u32 Config(u32 offset) { return model().function().ConfigRead32(offset); }
  sim::ambri::VfPart& vf() { return *model().vf(); }
  std::vector<NAL_DEVICE_LOCATION> List() {
    u32 count = 0;
    // The first call passes no buffer and serves to learn the count; its status is ignored for
    // that reason. The second call fills a list of exactly that size.
    NalGetVirtualDeviceList(handle(), nullptr, &count);
    std::vector<NAL_DEVICE_LOCATION> list(count);
    EXPECT_EQ(NalGetVirtualDeviceList(handle(), list.data(), &count), NAL_SUCCESS);
    return list;
  }
  // Function v opened on its listed location; released at the end.
  NAL_ADAPTER_HANDLE OpenFunction(u32 v, u32 flags = kTxRxFlags) {
    const std::vector<NAL_DEVICE_LOCATION> list = List();
    EXPECT_LT(v, list.size());
    // EXPECT_LT records a failure but does not return, so this guard keeps list[v] within the
    // list.
    if (v >= list.size()) return nullptr;
    NAL_DEVICE device = {};
    EXPECT_EQ(NalGetDeviceInformation(list[v], &device), NAL_SUCCESS);
    NAL_ADAPTER_HANDLE h = nullptr;
    EXPECT_EQ(NalInitializeAdapter(list[v], &device, &h, flags), NAL_SUCCESS);
    if (h != nullptr) functions_.push_back(h);
    return h;
  }
  // Started, both units on.
  NAL_ADAPTER_HANDLE StartFunction(u32 v) { return naltest::StartWithUnits(OpenFunction(v)); }
  void TearDown() override {
    for (NAL_ADAPTER_HANDLE h : functions_)
      if (_NalIsHandleValid(h)) NalReleaseAdapter(h);
    AmbriModuleTest::TearDown();
  }
  static std::vector<u8> Frame(const u8* dst, u8 seed, size_t size = 200) {
    return naltest::FunctionFrame(dst, 0x99, seed, size);
  }
  static std::vector<u8> Take(NAL_ADAPTER_HANDLE h, u32 queue = 0) {
    std::vector<u8> buffer(16384);
    // The size goes in as the buffer's capacity and comes back as the frame's length.
    u32 size = static_cast<u32>(buffer.size()), status = 0;
    // An empty result stands for an empty queue as well as for a failed receive, so tests that
    // expect a frame compare its whole contents.
    if (NalReceiveDataOnQueue(h, queue, buffer.data(), &size, &status) != NAL_SUCCESS) return {};
    buffer.resize(size);
    return buffer;
  }
  static std::vector<u8> MacOf(NAL_ADAPTER_HANDLE h) {
    std::vector<u8> mac(6);
    // The status is not checked; the vector starts as zeros, so compare the result with an address
    // known to be set.
    NalReadAdapterMacAddress(h, mac.data());
    return mac;
  }

  u32 bar1_ = 0;
  std::vector<NAL_ADAPTER_HANDLE> functions_;
};

TEST_F(AmbriVfModuleTest, EnablingProgramsTheCapabilityAndThePools) {
  Start();
  std::vector<u8> pf_mac(6);
  NalReadAdapterMacAddress(handle(), pf_mac.data());
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  // Offsets in the SR-IOV capability: 0x168 is the control register, 0x170 NumVFs, 0x184 the
  // functions' BAR 0 and 0x190 their BAR 3.
  EXPECT_EQ(Config(0x168) & 0x19, 0x19u);
  EXPECT_EQ(Config(0x170) & 0xFFFF, 2u);
  EXPECT_EQ(Config(0x184), bar1_);
  // The MSI-X windows begin after the register windows of all enabled functions, so this base
  // moves with the count: 2 * 0x4000 here and 4 * 0x4000 further down.
  EXPECT_EQ(Config(0x190), bar1_ + 2 * kStride);
  EXPECT_EQ(Config(0x14), 0u) << "BAR 1 lent to the functions";
  EXPECT_EQ(vf().enabled_vfs(), 2u);
  EXPECT_EQ(vf().register_window(1), bar1_ + kStride);
  // MSI-X takes two strides per function. Function 1 therefore starts two strides after BAR 3's
  // base, which itself lies two strides into BAR 1.
  EXPECT_EQ(vf().msix_window(1), bar1_ + 2 * kStride + 2 * kStride);
  for (u32 i = 0; i < 16; i++) {
    // The sixteen receive addresses are shared out over eight pools, so entries 1 and 9 both
    // belong to pool 1. The pool is a single bit from bit 18 of the high register: 1 << 1 for
    // these two.
    const u32 pool = i % 8;
    const u32 high = static_cast<u32>(model().registers().Peek(0x5404 + 8 * i));
    EXPECT_EQ(high >> 18 & 0xFF, 1u << pool) << i;
    EXPECT_NE(high & 0x80000000u, 0u) << i;
    const u32 low = static_cast<u32>(model().registers().Peek(0x5400 + 8 * i));
    // Byte 2 of the address sits in bits 16 to 23 of the low register. It is the PF's byte plus
    // the pool number, cut to eight bits so that 0xFF + 1 becomes 0x00.
    EXPECT_EQ(low >> 16 & 0xFF, static_cast<u8>(pf_mac[2] + pool)) << i;
  }
  EXPECT_EQ(model().registers().Peek(0x5818) & 7, 3u);
  EXPECT_EQ(model().registers().Peek(0x5B00) & 1, 1u);
  EXPECT_NE(model().registers().Peek(0x0018) & 0x4000, 0u);

  // Another count: the count itself, not ORed into the old one.
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 4, TRUE), NAL_SUCCESS);
  // ORing 4 into the earlier 2 would leave 6.
  EXPECT_EQ(Config(0x170) & 0xFFFF, 4u);
  EXPECT_EQ(Config(0x184), bar1_);
  EXPECT_EQ(Config(0x190), bar1_ + 4 * kStride);
  EXPECT_EQ(vf().enabled_vfs(), 4u);
  u32 num_vfs = 0;
  ASSERT_EQ(NalGetVfConfigurationDword(handle(), &num_vfs), NAL_SUCCESS);
  EXPECT_EQ(num_vfs & 0xFFFF, 4u) << "the capability's NumVFs dword";

  // The same count again: only the receive addresses are written.
  model().registers().Poke(0x5404 + 8 * 3, 0);
  // Switched on after the earlier enables, whose configuration writes would otherwise be in the
  // trace.
  model().function().SetTracing(true);
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 4, TRUE), NAL_SUCCESS);
  for (const auto& access : model().function().TakeTrace()) {
    EXPECT_FALSE(access.kind == sim::AccessKind::kConfigWrite) << "no configuration write";
  }
  EXPECT_EQ(model().registers().Peek(0x5404 + 8 * 3) >> 18 & 0xFF, 1u << 3);

  // Disabled: BAR 1 back; the pools stay for the PF.
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 0, FALSE), NAL_SUCCESS);
  EXPECT_EQ(Config(0x14), bar1_);
  EXPECT_EQ(Config(0x168) & 1, 0u);
  EXPECT_EQ(Config(0x170) & 0xF, 0u);
  EXPECT_EQ(vf().enabled_vfs(), 0u);
  EXPECT_EQ(model().registers().Peek(0x5818) & 7, 3u);
}

TEST_F(AmbriVfModuleTest, CountsThatDoNotFitAreRefused) {
  Start({{"total_vfs", 3u}});
  // The capability offers three functions, so four are refused although their windows would fit
  // BAR 1.
  EXPECT_EQ(NalEnableVirtualDevices(handle(), 4, TRUE), NAL_INVALID_PARAMETER) << "TotalVFs 3";
  // Zero functions is a valid count for disabling, but not together with TRUE.
  EXPECT_EQ(NalEnableVirtualDevices(handle(), 0, TRUE), NAL_INVALID_PARAMETER);
  // 64 KB pages: three windows of 64 KB per function; two fit BAR 1's
  // 512 KB, three do not.
  model().function().ConfigWrite32(0x180, 0x10);
  // Three functions need 3 * 3 * 64 KB = 576 KB, more than the 512 KB there are; two need 384 KB.
  EXPECT_EQ(NalEnableVirtualDevices(handle(), 3, TRUE), NAL_INVALID_PARAMETER);
  // The refusal has to come before BAR 1 is cleared, or the PF would lose the range with no
  // function using it.
  EXPECT_EQ(Config(0x14), bar1_) << "nothing lent";
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Config(0x190), bar1_ + 2 * 0x10000u);
  EXPECT_EQ(vf().register_window(1), bar1_ + 0x10000u);
}

TEST_F(AmbriVfModuleTest, ListsTheFunctions) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 4, TRUE), NAL_SUCCESS);
  NAL_DEVICE_LOCATION two[2] = {};
  // In and out parameter: the capacity of the list goes in, the number of functions comes back,
  // even when the list is too short.
  u32 count = 2;
  EXPECT_EQ(NalGetVirtualDeviceList(handle(), two, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);
  // The array has four entries but the call is told three. The zeroed fourth one shows whether the
  // library writes past the stated capacity.
  NAL_DEVICE_LOCATION three[4] = {};
  count = 3;
  EXPECT_EQ(NalGetVirtualDeviceList(handle(), three, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(three[3].Vf.Location, 0u) << "nothing written past the capacity";
  const std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_EQ(list.size(), 4u);
  const u32 parent = ambrimodule::LocationOf(ambrimodule::kAt).Pci.Location;
  for (u32 i = 0; i < 4; i++) {
    // Bits 8 to 14 hold the slot. Functions start at 16 and lie two apart, so function 3 is at 16
    // + 2 * 3 = 22.
    EXPECT_EQ(list[i].Vf.Location >> 8 & 0x7F, 16 + 2 * i);
    EXPECT_EQ(list[i].Vf.Location & 0xFF, parent & 0xFF);
    EXPECT_EQ(list[i].Vf.ParentLocation, parent);
    EXPECT_EQ(list[i].Vf.IsVirtualFunction, 1);
    EXPECT_EQ(list[i].Vf.Signature, NAL_DEVICE_LOCATION_SIGNATURE);
    // The way back from a location to the index, which must agree with the order of the list.
    EXPECT_EQ(_NalAmbriGetVfIndexFromLocation(&list[i]), i);
  }
  EXPECT_EQ(list[3].Vf.Location >> 8 & 0x7F, 22u);

  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(list[2], &device), NAL_SUCCESS);
  // EXPECT_EQ takes its arguments by reference, so the record's fields are copied into plain
  // locals before the comparison.
  const u32 signature = device.Signature, device_class = device.Class, count_ = device.ResourceCount;
  const u16 id = device.DeviceId, vendor = device.VendorId;
  EXPECT_EQ(signature, NAL_DEVICE_SIGNATURE);
  EXPECT_EQ(id, nalids::AmbriDeviceId(ambr_vf_AmbriZ, 0));
  EXPECT_EQ(vendor, nalids::kVendorId);
  EXPECT_EQ(device_class, 2u);
  EXPECT_EQ(count_, 2u);
  const u64 reg = device.Resources[0].BaseAddress, msix = device.Resources[1].BaseAddress;
  EXPECT_EQ(reg, bar1_ + 2 * kStride);
  // Function 2 of four: four strides of register windows, then two MSI-X strides for each of
  // functions 0 and 1. That is 8 * 0x4000 = 0x20000 past BAR 1's old base.
  EXPECT_EQ(msix, bar1_ + 4 * kStride + 4 * kStride);
  // The model works out the windows from configuration space; the library's device record has to
  // name the same addresses or the opened adapter would reach another function.
  EXPECT_EQ(vf().register_window(2), reg);
  EXPECT_EQ(vf().msix_window(2), msix);

  NAL_DEVICE_LOCATION not_vf = list[0];
  // The location is otherwise correct, so the flag alone causes the refusal.
  not_vf.Vf.IsVirtualFunction = 0;
  EXPECT_EQ(_NalAmbriGetVirtualDeviceInformation(not_vf, &device), NAL_INVALID_PCI_SLOT);
  // A parent that is not an AmbriZ: the test device at 00:02.0.
  NAL_DEVICE_LOCATION other = list[0];
  other.Vf.ParentLocation = NalMakePciLocation(0, 0, 2, 0);
  EXPECT_EQ(_NalAmbriGetVirtualDeviceInformation(other, &device), NAL_INVALID_PCI_SLOT);
}

TEST_F(AmbriVfModuleTest, OpensAFunctionAsAnAdapter) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE f = OpenFunction(1);
  ASSERT_NE(f, nullptr);
  NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(f);
  EXPECT_EQ(a->MacType, NAL_AMBRIZ_VF);
  EXPECT_TRUE(a->IsVirtualFunction);
  EXPECT_EQ(NalGetTxQueueCount(f), 2u);
  EXPECT_EQ(NalGetRxQueueCount(f), 2u);
  auto* state = static_cast<AMBRI_VF_STATE*>(_NalAmbriGetPrivateData(f)->ModuleBuffer);
  // Kept in a local because the function's state cannot be read after its release, when the parent
  // handle is checked again.
  NAL_ADAPTER_HANDLE parent = state->Link.ParentHandle;
  ASSERT_TRUE(_NalIsHandleValid(parent));
  // Its address is the PF's receive address of its pool.
  std::vector<u8> expected = MacOf(handle());
  expected[2] = static_cast<u8>(expected[2] + 1);
  EXPECT_EQ(MacOf(f), expected);

  // The window's limits: an illegal offset is printed and still read; the
  // last register of a legal range is legal.
  u32 value = 0;
  NalSetDebugPrintMask(0x6);
  // Throws away what was printed so far, so the searches below see just the text of the reads in
  // between.
  naltest::TakeDebugText();
  for (const u32 legal : {0x083Cu, 0x2818u, 0x2918u, 0x3818u, 0x3918u}) {
    EXPECT_EQ(NalReadMacRegister32(f, legal, &value), NAL_SUCCESS);
  }
  EXPECT_EQ(naltest::TakeDebugText().find("illegal"), std::string::npos);
  EXPECT_EQ(NalReadMacRegister32(f, 0x0100, &value), NAL_SUCCESS) << "illegal, still read";
  EXPECT_NE(naltest::TakeDebugText().find("Read of illegal register offset 0x00100"),
            std::string::npos);
  u32 size = 0;
  ASSERT_EQ(NalGetMaximumPacketSize(f, &size), NAL_SUCCESS);
  EXPECT_EQ(size, std::min(NalGetMaximumContiguousAllocationSize(), 9216u));
  // An offset outside the 0x4000 byte window is refused, unlike the illegal one above, which lies
  // inside it. The write below tries 0x4000, the first offset past the end.
  EXPECT_EQ(NalReadMacRegister32(f, 0x5480, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalWriteMacRegister32(f, 0x4000, 1), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalReadMacRegister32(f, 0x0008, &value), NAL_SUCCESS);
  EXPECT_EQ(value & 0x2, 0x2u) << "the PF's link";

  // Start: the reset handshake gives the function its station address.
  ASSERT_EQ(NalStartAdapter(f), NAL_SUCCESS);
  const std::vector<u32> request = vf().last_request(1);
  ASSERT_FALSE(request.empty()) << "the function sent no request";
  // The reset request has code 1 and the address request code 2. The last request being 2, with at
  // least two messages sent, shows that the handshake ran to its end.
  EXPECT_EQ(request[0], 2u) << "the address request followed the reset";
  EXPECT_GE(vf().driver_messages(1), 2u);
  EXPECT_EQ(NalSetTransmitUnit(f, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalSetReceiveUnit(f, TRUE), NAL_SUCCESS);
  // Bit 1 stands for function 1 in this register and the next, so the value 2 means that this
  // function alone is enabled.
  EXPECT_EQ(model().registers().Peek(0x0C90), 2u);
  EXPECT_EQ(model().registers().Peek(0x0C8C), 2u);
  EXPECT_EQ(model().registers().Peek(0x0100) & 0x801A, 0x801Au);
  EXPECT_TRUE(NalIsQueueEnabled(f, 0, TRUE));
  EXPECT_TRUE(NalIsQueueEnabled(f, 0, FALSE));
  // The function has two queues, 0 and 1, so 2 is the first index outside and reads as not
  // enabled.
  EXPECT_FALSE(NalIsQueueEnabled(f, 2, FALSE));

  // Advanced descriptors only.
  EXPECT_EQ(NalSetTxDescriptorType(f, 0), NAL_SUCCESS);
  EXPECT_EQ(NalSetRxDescriptorType(f, 0), NAL_SUCCESS);
  EXPECT_EQ(NalGetTxDescriptorType(f), 1u);
  EXPECT_EQ(NalGetRxDescriptorType(f), 1u);

  // Link, media and capabilities are the parent's.
  NAL_LINK_STATE mine = {}, theirs = {};
  // Size is filled in before the records are passed on, in both alike, so that the two statuses
  // can be compared as well.
  mine.Size = theirs.Size = NAL_LINK_RECORD_SIZE;
  EXPECT_EQ(NalGetLinkState(f, &mine), NalGetLinkState(parent, &theirs));
  EXPECT_EQ(mine.LinkEstablished, theirs.LinkEstablished);
  EXPECT_EQ(NalGetMediaType(f), NalGetMediaType(parent));
  u32 caps = 0, parent_caps = 0;
  NalGetLinkCapabilities(f, &caps);
  NalGetLinkCapabilities(parent, &parent_caps);
  EXPECT_EQ(caps, parent_caps);
  EXPECT_EQ(NalGetMsixRegisterSpaceSize(f), 0x4000u);
  EXPECT_EQ(NalGetModuleNumber(f), 0u);

  // Released: the parent's handle with it.
  ASSERT_EQ(NalReleaseAdapter(f), NAL_SUCCESS);
  EXPECT_FALSE(_NalIsHandleValid(parent));
}

// The parent is opened last: a parent that cannot be opened (here the
// handle table has room for the function only) fails the function's open.
TEST_F(AmbriVfModuleTest, FunctionWhoseParentCannotOpenIsRefused) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  const std::vector<NAL_DEVICE_LOCATION> list = List();
  ASSERT_GE(list.size(), 1u);
  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(list[0], &device), NAL_SUCCESS);
  static u8 fillers[NAL_MAX_ADAPTER_HANDLES];
  std::vector<NAL_ADAPTER_HANDLE> taken;
  for (u8& filler : fillers) {
    if (!_NalAddAdapterHandle(&filler)) break;
    taken.push_back(&filler);
  }
  ASSERT_FALSE(taken.empty());
  // The function registers its own handle first and takes this entry; the parent's open then finds
  // the table full.
  _NalRemoveAdapterHandle(taken.back());  // one entry left: the function's
  taken.pop_back();
  NAL_ADAPTER_HANDLE f = nullptr;
  EXPECT_NE(NalInitializeAdapter(list[0], &device, &f, kTxRxFlags), NAL_SUCCESS);
  // A failed open must leave the caller's handle null and give back the entry it had taken.
  EXPECT_EQ(f, nullptr);
  // The fillers have to go before the retry, which needs two entries, and must not remain in the
  // table for later tests.
  for (NAL_ADAPTER_HANDLE h : taken) _NalRemoveAdapterHandle(h);
  EXPECT_NE(OpenFunction(0), nullptr) << "with room for its parent it opens";
}

TEST_F(AmbriVfModuleTest, FramesThroughBothQueuesAndTheSwitch) {
  Start();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE f0 = StartFunction(0);
  NAL_ADAPTER_HANDLE f1 = StartFunction(1);
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  std::vector<std::vector<u8>> wire;
  // Collects the frames that leave the device, so a switched frame can be told from one that was
  // also sent out.
  model().dma().SetWireTap(
      [&wire](std::span<const u8> fr) { wire.emplace_back(fr.begin(), fr.end()); });

  // Each transmit queue of function 0 to function 1's address: there only.
  const std::vector<u8> to1 = MacOf(f1);
  for (u32 q = 0; q < 2; q++) {
    // The queue number is the seed, so a frame left over from queue 0 cannot pass for the one from
    // queue 1.
    const std::vector<u8> frame = Frame(to1.data(), static_cast<u8>(q));
    ASSERT_EQ(NalSetCurrentTxQueue(f0, q), NAL_SUCCESS);  // turns the queue on
    ASSERT_EQ(NalTransmitDataOnQueue(f0, q, const_cast<u8*>(frame.data()),
                                     static_cast<u32>(frame.size()), nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(Take(f1), frame) << q;
    EXPECT_TRUE(Take(f0).empty()) << q;
  }
  // To its own address: back to itself (the self test's frames).
  const std::vector<u8> own = Frame(MacOf(f1).data(), 9);
  ASSERT_EQ(NalTransmitDataOnQueue(f1, 0, const_cast<u8*>(own.data()),
                                   static_cast<u32>(own.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Take(f1), own);
  EXPECT_TRUE(wire.empty()) << "switched frames never reach the wire";
  // Another address goes out as the PF's would.
  const u8 elsewhere[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<u8> out = Frame(elsewhere, 3);
  ASSERT_EQ(NalTransmitDataOnQueue(f0, 0, const_cast<u8*>(out.data()),
                                   static_cast<u32>(out.size()), nullptr),
            NAL_SUCCESS);
  // Exactly one frame, although four have been sent: the three switched ones added nothing.
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0], out);

  // Frame counters of the function: 32-bit, and the 64-bit totals follow a wrap.
  std::vector<u8> stats(672);
  ASSERT_EQ(NalGetAdapterStatistics(f1, stats.data(), 672), NAL_SUCCESS);
  u64 total = 0;
  // The statistics are read as an array of 64-bit values, 672 / 8 = 84 of them; 42 is the index of
  // the total received.
  std::memcpy(&total, stats.data() + 8 * 42, 8);
  // Two frames from function 0 and the one the function sent to itself.
  EXPECT_EQ(total, 3u) << "received";
  model().dma().SetVfCounter(1, 0, 0xFFFFFFF0u);
  // This read in between is needed: it lets the library see 0xFFFFFFF0 before the counter drops to
  // 5. The step is then taken as a wrap of 0x15, and 0xFFFFFFF0 + 0x15 = 0x100000005. Without it,
  // going from 3 to 5 would count as two frames.
  ASSERT_EQ(NalGetAdapterStatistics(f1, stats.data(), 672), NAL_SUCCESS);
  model().dma().SetVfCounter(1, 0, 5);
  ASSERT_EQ(NalGetAdapterStatistics(f1, stats.data(), 672), NAL_SUCCESS);
  std::memcpy(&total, stats.data() + 8 * 42, 8);
  EXPECT_EQ(total, 0x100000005ull);
  std::memcpy(&total, stats.data() + 8 * 26, 8);
  EXPECT_EQ(total, 0x100000005ull) << "good packets follow the total";
  // One byte short of the full record is already too small.
  EXPECT_EQ(NalGetAdapterStatistics(f1, stats.data(), 671), NAL_NOT_ENOUGH_SPACE);
}

TEST_F(AmbriVfModuleTest, AFrameToThePfsAddressArrivesAtThePf) {
  StartMachine(nlohmann::json{{"device_id", ambrimodule::DeviceIdOf(ambr_AmbriZ)}});
  // Start is not used here, because the PF itself has to receive and so needs the flags, a start
  // and its receive unit on.
  ASSERT_EQ(Open(kTxRxFlags), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE f1 = StartFunction(1);
  ASSERT_NE(f1, nullptr);
  const std::vector<u8> pf = MacOf(handle());
  const std::vector<u8> frame = Frame(pf.data(), 4);
  ASSERT_EQ(NalTransmitDataOnQueue(f1, 0, const_cast<u8*>(frame.data()),
                                   static_cast<u32>(frame.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Take(handle()), frame);
  EXPECT_TRUE(Take(f1).empty());
}

TEST_F(AmbriVfModuleTest, MailboxBetweenThePfAndAFunction) {
  // The default machine's board: the PF's mailbox is set up with its PHY and rings.
  StartMachine(nlohmann::json{{"device_id", ambrimodule::DeviceIdOf(ambr_AmbriZ)},
                              {"phy", "m88"},
                              {"phy_id", "0x01410DC0"},
                              {"nvm_image", "configured"}});
  ASSERT_EQ(Open(kTxRxFlags), NAL_SUCCESS);
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE f = OpenFunction(1);
  ASSERT_NE(f, nullptr);
  // With the model's own driver running, it would answer the function's requests and the PF's
  // receive would find nothing to do. It is switched off after the function's open.
  vf().SetPfDriver(false);  // the PF's code plays the driver

  // A function has a single mailbox and names it 0; the PF names the same one by the function's
  // number, 1, in the receive below.
  NAL_MAILBOX_MESSAGE to_pf = {0, 3, {0x11, 0x22, 0x33}};
  // No acknowledge from the PF yet: the send times out.
  const u64 start = sim::Clock::Get().NowNs();
  // The timeout concerns the acknowledge alone. The message stays in the mailbox, and the PF reads
  // it afterwards.
  EXPECT_EQ(NalSendMessageToVirtualDevice(f, &to_pf), NAL_TIMEOUT_ERROR);
  // Time is the simulated clock's, so the two seconds are measured in nanoseconds of the model and
  // not of the host.
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 2'000'000'000ull);
  NAL_MAILBOX_MESSAGE got = {1, 3, {}};
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &got), NAL_SUCCESS);
  EXPECT_EQ(got.Data[0], 0x11u);
  EXPECT_EQ(got.Data[2], 0x33u);
  // The PF's read acknowledged it: the next send goes through.
  NAL_MAILBOX_MESSAGE back = {1, 2, {0xA1, 0xA2}};
  ASSERT_EQ(NalSendMessageToVirtualDevice(handle(), &back), NAL_SUCCESS);
  NAL_MAILBOX_MESSAGE at_vf = {0, 2, {}};
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(f, &at_vf), NAL_SUCCESS);
  EXPECT_EQ(at_vf.Data[0], 0xA1u);
  EXPECT_EQ(at_vf.Data[1], 0xA2u);

  // Nothing pending: about a second of polls.
  NAL_MAILBOX_MESSAGE none = {1, 2, {}};
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &none), NAL_TIMEOUT_ERROR);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 1'000'000'000ull);
  // Mailbox ids name the hardware's eight mailboxes.
  NAL_MAILBOX_MESSAGE far = {8, 1, {1}};
  EXPECT_EQ(NalSendMessageToVirtualDevice(handle(), &far), NAL_INVALID_PARAMETER);
  far.MailboxId = 32;
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &far), NAL_INVALID_PARAMETER);
}

// The PF's receive reads mailbox v only once function v's own request bit
// is up: another function's request or v's acknowledge bit does not count.
TEST_F(AmbriVfModuleTest, PfReceiveWaitsForThatFunctionsRequestBit) {
  StartMachine(nlohmann::json{{"device_id", ambrimodule::DeviceIdOf(ambr_AmbriZ)},
                              {"phy", "m88"},
                              {"phy_id", "0x01410DC0"},
                              {"nvm_image", "configured"}});
  ASSERT_EQ(Open(kTxRxFlags), NAL_SUCCESS);
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE f0 = OpenFunction(0);
  NAL_ADAPTER_HANDLE f1 = OpenFunction(1);
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  vf().SetPfDriver(false);
  // Clears the request and acknowledge bits left from opening the functions, so that the exact
  // value checked below comes from this test's messages.
  model().registers().Poke(0x0C80, 0);
  // Function 1 takes a message of the PF: its acknowledge bit (17) is up.
  NAL_MAILBOX_MESSAGE to_f1 = {1, 1, {0x55}};
  ASSERT_EQ(NalSendMessageToVirtualDevice(handle(), &to_f1), NAL_SUCCESS);
  NAL_MAILBOX_MESSAGE at_f1 = {0, 1, {}};
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(f1, &at_f1), NAL_SUCCESS);
  // Function 0 posts a request (nobody acknowledges it).
  NAL_MAILBOX_MESSAGE from_f0 = {0, 2, {0x77, 0x88}};
  EXPECT_EQ(NalSendMessageToVirtualDevice(f0, &from_f0), NAL_TIMEOUT_ERROR);
  // Requests occupy the low half, one bit per function, and acknowledges the high half from bit
  // 16. Function 0's request is 0x1 and function 1's acknowledge 0x20000, together 0x20001.
  ASSERT_EQ(model().registers().Peek(0x0C80), 0x20001u);

  NAL_MAILBOX_MESSAGE none = {1, 2, {}};
  const u64 before = sim::Clock::Get().NowNs();
  // Both bits that are up belong to something else: bit 0 is another function's request and bit 17
  // is not a request. Treating either as function 1's would return at once with stale words.
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &none), NAL_TIMEOUT_ERROR);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 1'000'000'000ull);
  EXPECT_EQ(none.Data[0], 0u) << "mailbox 1 was not read";
  NAL_MAILBOX_MESSAGE got = {0, 2, {}};
  // The wait on mailbox 1 must not have used up function 0's request, which is still there to be
  // read.
  ASSERT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &got), NAL_SUCCESS);
  EXPECT_EQ(got.Data[0], 0x77u);
  EXPECT_EQ(got.Data[1], 0x88u);
  // A message larger than the mailbox is not sent.
  NAL_MAILBOX_MESSAGE large = {0, NAL_MAILBOX_MESSAGE_WORDS + 1, {}};
  // The oversized send ends with the timeout status and not NAL_INVALID_PARAMETER, so callers
  // cannot tell it from a missing acknowledge.
  EXPECT_EQ(NalSendMessageToVirtualDevice(handle(), &large), NAL_TIMEOUT_ERROR);
}

TEST_F(AmbriVfModuleTest, SupportedFunctionsFollowTheCapabilityAndTheFlash) {
  struct Case {
    u16 flash_field;  // NVM word 0x0F bits 8-10: 64 KB << field
    // The numbers agree with three 16 KB windows, 48 KB, per function: 64 KB holds one and 128 KB
    // two. 512 KB would hold ten, so there the capability's 7 is the limit.
    u32 expected;
  };
  for (const Case c : {Case{3, 7}, Case{0, 1}, Case{1, 2}}) {
    SCOPED_TRACE(c.flash_field);
    StartMachine(nlohmann::json{{"device_id", ambrimodule::DeviceIdOf(ambr_AmbriZ)},
                                {"nvm_image", "configured"}});
    std::vector<u16> words = model().nvm().words();
    words.resize(0x3F);
    // Clears bits 8 to 10 before inserting the field, which leaves the rest of the word as the
    // image has it.
    words[0x0F] = static_cast<u16>((words[0x0F] & ~0x700) | c.flash_field << 8);
    model().LoadNvm(words);
    // NVM access is requested at the open because the supported count depends on the NVM word
    // changed above.
    ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
    EXPECT_EQ(NalGetNumOfSupportedVfs(handle()), c.expected);
    u32 dword = 0;
    ASSERT_EQ(NalGetVfConfigurationDword(handle(), &dword), NAL_SUCCESS);
    EXPECT_EQ(dword & 0xFFFF, 0u) << "NumVFs";
    // Each case needs its own machine, as the NVM contents are loaded before the adapter is
    // opened.
    CloseMachine();
  }
  // Only AmbriZ answers.
  StartMachine(ambrimodule::DeviceIdOf(ambr_AmbriAB));
  ASSERT_EQ(Open(), NAL_SUCCESS);
  // The count has no status to return, so an unsupported type answers 0, while the two calls below
  // report NAL_NOT_IMPLEMENTED.
  EXPECT_EQ(NalGetNumOfSupportedVfs(handle()), 0u);
  EXPECT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_NOT_IMPLEMENTED);
  u32 dword = 0;
  EXPECT_EQ(NalGetVfConfigurationDword(handle(), &dword), NAL_NOT_IMPLEMENTED);
}

}  // namespace

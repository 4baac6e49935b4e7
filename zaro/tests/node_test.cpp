// Adapter nodes and lists on the simulated machine: scans with each filter,
// the device filter table, sorting, opening and release, the family test
// table's installation, the multi-adapter list and the node's callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalopen.h"
#include "open_support.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zarofamily.h"

namespace {

using opentest::kJorva2At;
using opentest::kJorvaAt;
using opentest::kTestDeviceAt;
using opentest::PackedLocation;

class NodeTest : public opentest::JorvaMachineTest {
 protected:
  void SetUp() override {
    opentest::JorvaMachineTest::SetUp();
    StartMachine(2);
  }
  void TearDown() override {
    ZaroFreeAdapterList(&list_);
    ZaroClearScanDeviceFilter();
    opentest::JorvaMachineTest::TearDown();
  }
  std::vector<u32> ListedLocations() {
    std::vector<u32> locations;
    for (u32 i = 0; i < ZaroGetNumberOfAdaptersInList(list_); i++) {
      locations.push_back(ZaroGetNthAdapter(list_, i)->DeviceLocation.Pci.Location);
    }
    return locations;
  }
  ADAPTER_LIST* list_ = nullptr;
};

bool TableIsEmpty(const ADAPTER_NODE& node) {
  auto* slots = reinterpret_cast<void* const*>(&node.FamilyTests);
  return std::all_of(slots, slots + ZARO_FAMILY_TEST_SLOTS, [](void* slot) { return slot == nullptr; });
}

TEST_F(NodeTest, ScanListsEveryDeviceInLocationOrder) {
  ASSERT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_ALL, 0, &list_), NAL_SUCCESS);
  std::vector<u32> locations = ListedLocations();
  EXPECT_EQ(locations.size(), NalGetNumberOfDevices());
  EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end(), [](u32 a, u32 b) {
    return std::make_tuple(NalPciLocationSegment(a), NalPciLocationBus(a), NalPciLocationDevice(a),
                           NalPciLocationFunction(a)) < std::make_tuple(NalPciLocationSegment(b),
                                                                        NalPciLocationBus(b), NalPciLocationDevice(b),
                                                                        NalPciLocationFunction(b));
  }));
  // Not opened: every handle is NULL.
  for (u32 i = 0; i < locations.size(); i++) EXPECT_EQ(ZaroGetNthAdapter(list_, i)->AdapterHandle, nullptr);
  EXPECT_EQ(ZaroGetNthAdapter(list_, static_cast<u32>(locations.size())), nullptr);
}

TEST_F(NodeTest, ScanFilters) {
  const u32 jorva = PackedLocation(kJorvaAt).Pci.Location;
  const u32 jorva2 = PackedLocation(kJorva2At).Pci.Location;
  struct Case {
    ZARO_SCAN_FILTER filter;
    std::set<u32> expected;  // empty: the list is not generated
  };
  const u32 test_device = PackedLocation(kTestDeviceAt).Pci.Location;
  // Only the Jorva adapters are claimed by a module; they and the test
  // device are network controllers.
  const Case cases[] = {{0, {}},
                        {5, {}},
                        {11, {}},
                        {ZARO_SCAN_SUPPORTED, {jorva, jorva2}},
                        {ZARO_SCAN_NETWORK_CLASS, {test_device, jorva, jorva2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ZARO_STATUS status = ZaroGenerateAdapterList(c.filter, 0, &list_);
    if (c.expected.empty()) {
      EXPECT_EQ(status, ZARO_ADAPTER_LIST_NOT_GENERATED);
      EXPECT_EQ(list_, nullptr);
      continue;
    }
    ASSERT_EQ(status, NAL_SUCCESS);
    std::vector<u32> listed = ListedLocations();
    EXPECT_EQ(std::set<u32>(listed.begin(), listed.end()), c.expected);
  }
}

TEST_F(NodeTest, DeviceFilterTable) {
  ZARO_DEVICE_FILTER any[] = {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  ASSERT_EQ(ZaroSetScanDeviceFilter(any, 1), NAL_SUCCESS);
  ASSERT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_ALL, 0, &list_), NAL_SUCCESS);
  EXPECT_EQ(ZaroGetNumberOfAdaptersInList(list_), NalGetNumberOfDevices());

  // Setting the table already set is refused and changes nothing.
  EXPECT_EQ(ZaroSetScanDeviceFilter(any, 1), 1u);

  ZARO_DEVICE_FILTER jorva_only[] = {{nalids::kVendorId, nalids::kJorvaDeviceId, 0xFFFF, 0xFFFF}};
  ASSERT_EQ(ZaroSetScanDeviceFilter(jorva_only, 1), NAL_SUCCESS);
  ASSERT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_ALL, 0, &list_), NAL_SUCCESS);
  EXPECT_EQ(ZaroGetNumberOfAdaptersInList(list_), 2u);

  ZARO_DEVICE_FILTER none[] = {{0x1234, 0x5678, 0xFFFF, 0xFFFF}};
  ASSERT_EQ(ZaroSetScanDeviceFilter(none, 1), NAL_SUCCESS);
  EXPECT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_ALL, 0, &list_), ZARO_ADAPTER_LIST_NOT_GENERATED);

  EXPECT_EQ(ZaroClearScanDeviceFilter(), NAL_SUCCESS);
  ASSERT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_ALL, 0, &list_), NAL_SUCCESS);
  EXPECT_EQ(ZaroGetNumberOfAdaptersInList(list_), NalGetNumberOfDevices());
}

TEST(NodeSortTest, OrdersBySegmentBusDeviceFunctionAndKeepsEqualKeysInOrder) {
  // Scan order: bus 3 function 1, segment 1 bus 0, bus 3 function 0, a
  // second bus 3 function 0 (the nodes are told apart by their loopback
  // mode), bus 3 device 2 function 0, bus 3 device 1 function 7 and bus 2
  // device 9.
  const u32 scan[] = {NalMakePciLocation(0, 3, 0, 1), NalMakePciLocation(1, 0, 0, 0),
                      NalMakePciLocation(0, 3, 0, 0), NalMakePciLocation(0, 3, 0, 0),
                      NalMakePciLocation(0, 3, 2, 0), NalMakePciLocation(0, 3, 1, 7),
                      NalMakePciLocation(0, 2, 9, 0)};
  constexpr u32 kNodes = sizeof(scan) / sizeof(scan[0]);
  ADAPTER_LIST* list = nullptr;
  ADAPTER_NODE node{};
  for (u32 i = 0; i < kNodes; i++) {
    node.DeviceLocation.Pci.Location = scan[i];
    node.LoopbackMode = i;
    ASSERT_NE(_ZaroAddNodeToList(&node, &list), nullptr);
  }
  _ZaroSortAdapterList(&list, _ZaroCompareDeviceLocation);
  const u32 expected_order[kNodes] = {6, 2, 3, 0, 5, 4, 1};
  for (u32 i = 0; i < kNodes; i++)
    EXPECT_EQ(ZaroGetNthAdapter(list, i)->LoopbackMode, expected_order[i]) << i;
  ZaroFreeAdapterList(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(NodeTest, OpenedListHoldsHandlesAndFreesThem) {
  ASSERT_EQ(ZaroGenerateAdapterList(ZARO_SCAN_SUPPORTED, 1, &list_), NAL_SUCCESS);
  ASSERT_EQ(ZaroGetNumberOfAdaptersInList(list_), 2u);
  NAL_ADAPTER_HANDLE first = ZaroGetNthAdapter(list_, 0)->AdapterHandle;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(_NalIsHandleValid(first));
  EXPECT_EQ(ZaroGetAdapterNodeFromHandle(first, list_), ZaroGetNthAdapter(list_, 0));
  ZaroFreeAdapterList(&list_);
  EXPECT_FALSE(_NalIsHandleValid(first));
}

TEST_F(NodeTest, NodeOfAFamilyWithoutTestSetOpensWithEmptyTable) {
  ADAPTER_NODE node{};
  // Junk in the table must not survive the installation.
  node.FamilyTests.ZaroFuncTestEeprom = [](ADAPTER_NODE*) -> ZARO_STATUS { return 0; };
  ASSERT_EQ(ZaroInitializeAdapterNode(PackedLocation(kJorvaAt), nullptr, 1, ZARO_INIT_READ_MAC_ADDRESS, &node),
            NAL_SUCCESS);
  ASSERT_NE(node.AdapterHandle, nullptr);
  EXPECT_TRUE(TableIsEmpty(node));
  EXPECT_EQ(ZaroGetInitFlags(&node), ZARO_INIT_READ_MAC_ADDRESS);
  EXPECT_EQ(NalGetAdapterContext(node.AdapterHandle), static_cast<void*>(&node));

  // Opening an open node releases the first handle.
  NAL_ADAPTER_HANDLE first = node.AdapterHandle;
  ASSERT_EQ(ZaroReopenAdapterNode(0, &node), NAL_SUCCESS);
  EXPECT_NE(node.AdapterHandle, nullptr);
  EXPECT_TRUE(_NalIsHandleValid(node.AdapterHandle));
  if (node.AdapterHandle != first) {
    EXPECT_FALSE(_NalIsHandleValid(first));
  }

  EXPECT_EQ(ZaroReleaseAdapter(&node), NAL_SUCCESS);
  EXPECT_EQ(node.AdapterHandle, nullptr);
  EXPECT_EQ(ZaroReleaseAdapter(nullptr), 1u);
}

// The generic slots every test set fills alike, and each feature bit's own
// slots on top of them, nothing else (an adapter without time-sync offload:
// its master and slave stay empty).
TEST_F(NodeTest, GenericInstallFillsTheSharedSlotsAndEachNamedFeature) {
#define SLOT(Member) static_cast<u32>(offsetof(ZARO_FAMILY_TESTS, Member) / sizeof(void*))
  const std::set<u32> shared = {
      SLOT(ZaroFuncTransmitAndReceiveSamePacket), SLOT(ZaroFuncTransmit),
      SLOT(ZaroFuncTestLink), SLOT(ZaroFuncTestTransmit), SLOT(ZaroFuncTestReceive),
      SLOT(ZaroFuncTestSpeedTransmit), SLOT(ZaroFuncTestSpeedReceive),
      SLOT(ZaroFuncTestTransmitAndReceive), SLOT(ZaroFuncTestSender),
      SLOT(ZaroFuncTestResponder), SLOT(ZaroFuncTestTransmitAndReceiveLockStep),
      SLOT(ZaroFuncTestContinuousCompare), SLOT(ZaroFuncUpdateThroughput),
      SLOT(ZaroFuncTestTxChecksumOffload), SLOT(ZaroFuncTestRxChecksumOffload),
      SLOT(ZaroFuncTestRxFilters), SLOT(ZaroFuncSetupQuepartForTest)};
  struct Case {
    u32 Feature;
    std::set<u32> Slots;
  };
  const Case cases[] = {
      {0, {}},
      {ZARO_GENERIC_VLAN, {SLOT(ZaroFuncTestVlan)}},
      {ZARO_GENERIC_QUEPART, {SLOT(ZaroFuncTestQuepart)}},
      {ZARO_GENERIC_DCE, {SLOT(ZaroFuncTestDce)}},
      {ZARO_GENERIC_MACSHIELD, {SLOT(ZaroFuncTestMacshield)}},
      {ZARO_GENERIC_IPSEC, {SLOT(ZaroFuncTestIpSec), SLOT(ZaroFuncTestIpSecTso)}},
      {ZARO_GENERIC_BCN_RX, {SLOT(ZaroFuncTestBcnRxFilters)}},
      {ZARO_GENERIC_BCN_TX, {SLOT(ZaroFuncTestBcnTx)}},
      {ZARO_GENERIC_TIMESYNC, {SLOT(ZaroFuncTestTimesync)}},
      {ZARO_GENERIC_WAKE_UP, {SLOT(ZaroFuncTestWakeUpFilters)}},
      {ZARO_GENERIC_SCTP, {SLOT(ZaroFuncTestSctpTxCrc), SLOT(ZaroFuncTestSctpRxCrc)}},
      {ZARO_GENERIC_TUPLE_FILTERS, {SLOT(ZaroFuncTestTupleFilters)}},
      {ZARO_GENERIC_RSS, {SLOT(ZaroFuncTestRss)}},
  };
#undef SLOT
  ADAPTER_NODE node{};
  ASSERT_EQ(ZaroInitializeAdapterNode(PackedLocation(kJorvaAt), nullptr, 1, 0, &node), NAL_SUCCESS);
  auto filled = [&node] {
    std::set<u32> positions;
    auto* slots = reinterpret_cast<void* const*>(&node.FamilyTests);
    for (u32 i = 0; i < ZARO_FAMILY_TEST_SLOTS; ++i)
      if (slots[i] != nullptr) positions.insert(i);
    return positions;
  };
  u32 all = 0;
  std::set<u32> every = shared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Feature);
    node.FamilyTests = {};
    _ZaroInstallGenericTests(&node, c.Feature);
    std::set<u32> expected = shared;
    expected.insert(c.Slots.begin(), c.Slots.end());
    EXPECT_EQ(filled(), expected);
    all |= c.Feature;
    every.insert(c.Slots.begin(), c.Slots.end());
  }
  node.FamilyTests = {};
  _ZaroInstallGenericTests(&node, all);
  EXPECT_EQ(filled(), every);
  EXPECT_EQ(ZaroReleaseAdapter(&node), NAL_SUCCESS);
}

TEST_F(NodeTest, UnclaimedDeviceFailsToOpenAndKeepsNoHandle) {
  ADAPTER_NODE node{};
  EXPECT_EQ(ZaroInitializeAdapterNode(PackedLocation(kTestDeviceAt), nullptr, 1, 0, &node), 0xC86A201Fu);
  EXPECT_EQ(node.AdapterHandle, nullptr);
  // Not asked to open: filled, nothing opened.
  NAL_DEVICE_LOCATION location = PackedLocation(kTestDeviceAt);
  EXPECT_EQ(ZaroInitializeAdapterNodeFromLocation(&location, &node), NAL_SUCCESS);
  EXPECT_EQ(node.AdapterHandle, nullptr);
  EXPECT_EQ(node.DeviceLocation.Pci.Location, PackedLocation(kTestDeviceAt).Pci.Location);
}

TEST_F(NodeTest, InstallerWalk) {
  ADAPTER_NODE node{};
  NAL_DEVICE_LOCATION jorva = PackedLocation(kJorvaAt);
  NAL_DEVICE_LOCATION unclaimed = PackedLocation(kTestDeviceAt);
  // Jorva (module 9) is claimed and gets no routine; a device no module
  // claims fails the walk.
  EXPECT_EQ(_ZaroInstallFamilyTests(&jorva, &node), NAL_SUCCESS);
  EXPECT_TRUE(TableIsEmpty(node));
  EXPECT_EQ(_ZaroInstallFamilyTests(&unclaimed, &node), ZARO_FUNCTION_TABLE_INIT_FAILURE);
  EXPECT_EQ(_ZaroInstallFamilyTests(&jorva, nullptr), 1u);
  EXPECT_EQ(_ZaroInstallModule0Tests(&jorva, &node), 0xC86A201Fu);
  EXPECT_EQ(_ZaroInstallModule9Tests(&unclaimed, &node), 0xC86A201Fu);
}

TEST(NodeAccessorTest, NullNodesAndBadPacket) {
  EXPECT_EQ(ZaroGetAdapterMacAddress(nullptr), nullptr);
  EXPECT_EQ(ZaroGetAdapterHandle(nullptr), nullptr);
  EXPECT_EQ(ZaroGetHardwareStatistics(nullptr), nullptr);
  EXPECT_EQ(ZaroGetDeviceLocationStruct(nullptr), nullptr);
  EXPECT_EQ(ZaroGetInitFlags(nullptr), 0u);
  EXPECT_EQ(ZaroIsTestRunning(nullptr), 0u);
  EXPECT_EQ(ZaroGetBadPacketInfo(nullptr), nullptr);
  EXPECT_EQ(ZaroGetGeneralStatistics(nullptr, nullptr), 0xC86A0008u);
  ADAPTER_NODE node{};
  u8 record[56];
  EXPECT_EQ(ZaroGetGeneralStatistics(&node, record), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroGetBadPacketInfo(&node), nullptr);
  node.BadPacket.Stored = 1;
  EXPECT_EQ(ZaroGetBadPacketInfo(&node), &node.BadPacket);
}

TEST(MultiAdapterListTest, HoldsSixteen) {
  ZaroClearMultiAdapterList();
  ADAPTER_NODE node{};
  u8 mac[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(ZaroAddAdapterToMultiAdapterList(nullptr, mac, 0), 1u);
  EXPECT_EQ(ZaroAddAdapterToMultiAdapterList(&node, nullptr, 0), 1u);
  for (u32 i = 0; i < ZARO_MAX_MULTI_ADAPTERS; i++) ASSERT_EQ(ZaroAddAdapterToMultiAdapterList(&node, mac, i), 0u);
  EXPECT_EQ(ZaroAddAdapterToMultiAdapterList(&node, mac, 99), ZARO_MULTI_ADAPTER_LIST_FULL);
  EXPECT_EQ(ZaroGetMultiAdapterListCount(), ZARO_MAX_MULTI_ADAPTERS);
  EXPECT_EQ(ZaroGetMultiAdapterList()[15].Value, 15u);
  ZaroClearMultiAdapterList();
  EXPECT_EQ(ZaroGetMultiAdapterListCount(), 0u);
  EXPECT_EQ(ZaroGetMultiAdapterList()[0].Node, nullptr);
}

TEST(TxRxCallbackTest, RegisterOnceThenUnregister) {
  ADAPTER_NODE node{};
  ZARO_CALLBACK callback = [](void*) {};
  EXPECT_EQ(_ZaroRegisterTxRxCallback(&node, nullptr, 10, nullptr), 1u);
  EXPECT_EQ(_ZaroRegisterTxRxCallback(&node, callback, 0, nullptr), 1u);
  EXPECT_EQ(_ZaroUnregisterTxRxCallback(&node), ZARO_CALLBACK_ALREADY_SET);
  ASSERT_EQ(_ZaroRegisterTxRxCallback(&node, callback, 10, &node), NAL_SUCCESS);
  EXPECT_EQ(_ZaroRegisterTxRxCallback(&node, callback, 20, &node), ZARO_CALLBACK_ALREADY_SET);
  EXPECT_EQ(node.TxRxCallback.PeriodMs, 10u);
  EXPECT_EQ(_ZaroUnregisterTxRxCallback(&node), NAL_SUCCESS);
  EXPECT_EQ(node.TxRxCallback.Callback, nullptr);
}

TEST(RandomDataTableTest, IsAPermutationRepeatableFromItsSeed) {
  ADAPTER_NODE a{}, b{};
  _ZaroSetRandomSeed(7);
  _ZaroInitializeRandomDataTable(&a, 1);
  _ZaroSetRandomSeed(7);
  _ZaroInitializeRandomDataTable(&b, 1);
  EXPECT_EQ(std::set<u8>(a.RandomDataTable, a.RandomDataTable + 256).size(), 256u);
  EXPECT_TRUE(std::equal(a.RandomDataTable, a.RandomDataTable + 256, b.RandomDataTable));
  // Reshuffling keeps it a permutation.
  _ZaroInitializeRandomDataTable(&a, 0);
  EXPECT_EQ(std::set<u8>(a.RandomDataTable, a.RandomDataTable + 256).size(), 256u);
  for (u32 i = 0; i < 1000; i++) EXPECT_LE(_ZaroRandom(), 32767u);
}

TEST(RegisterScriptTest, LinesAppendAndFree) {
  ADAPTER_NODE node{};
  ASSERT_EQ(_ZaroAddRegisterScriptLine(&node, ZARO_SCRIPT_WRITE, 1, 8, 1, 1, 1), NAL_SUCCESS);
  ASSERT_EQ(_ZaroAddRegisterScriptLine(&node, ZARO_SCRIPT_DELAY, 0, 0, 500, 0, 2), NAL_SUCCESS);
  ASSERT_NE(node.RegisterScript, nullptr);
  EXPECT_EQ(node.RegisterScript->Next->LineNumber, 2u);
  EXPECT_EQ(_ZaroFreeRegisterScript(&node), NAL_SUCCESS);
  EXPECT_EQ(node.RegisterScript, nullptr);
}

}  // namespace

// A node on one port of the library's test family (features_family.h),
// looped to itself, with the family test set of the later families in its
// table: the generic routines of the feature tests and the family's own
// routines they call.
#pragma once

#include <gtest/gtest.h>

#include "features_family.h"
#include "zaroentries.h"

namespace wiretest {

inline ZARO_STATUS FamilyTrafficSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u8* Destination,
                                     u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  return _ZaroGenericTestTransmitAndReceiveSamePacket(Node, Params, LinkSettings, Destination,
                                                      DataLength, Data, Stop);
}

// The family test set: every generic feature test, the family's judges.
inline void InstallFamilyTests(ADAPTER_NODE* Node) {
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  t.ZaroFuncCheckSctpCrc = FeatureFamily::CheckSctpCrc;
  t.ZaroFuncSetupTupleFilters = FeatureFamily::SetupTupleFilters;
  t.ZaroFuncTestBcnRxFilters = _ZaroGenericTestBcnRx;
  t.ZaroFuncTestBcnTx = _ZaroGenericTestBcnTx;
  t.ZaroFuncTestIov = _ZaroGenericTestIov;
  t.ZaroFuncTestTimesync = _ZaroGenericTestTimesyncSupport;
  t.ZaroFuncTestWakeUpFilters = ZaroTestWakeUpFilters;
  t.ZaroFuncTestSctpTxCrc = _ZaroGenericTestSctpTxCrc;
  t.ZaroFuncTestSctpRxCrc = _ZaroGenericTestSctpRxCrc;
  t.ZaroFuncTestRxFilters = _ZaroGenericTestRxFilters;
  t.ZaroFuncTestRsc = _ZaroGenericTestRsc;
  t.ZaroFuncTestFlashSecurity = ZaroGenericTestFlashSecurity;
  t.ZaroFuncTestTupleFilters = _ZaroGenericTestTupleFilters;
  t.ZaroFuncTestRss = _ZaroGenericTestRssOffload;
  t.ZaroFuncTestFcoe = _ZaroGenericTestFcoeTxRxFeatures;
  t.ZaroFuncTestStreamsort = _ZaroGenericTestStreamsort;
  t.ZaroFuncTestNvgreFiltering = _ZaroGenericTestNvgreFiltering;
  t.ZaroFuncTestNvgreOffload = _ZaroGenericTestNvgreOffload;
  t.ZaroFuncTestVxlanFiltering = _ZaroGenericTestVxlanFiltering;
  t.ZaroFuncTestVxlanOffload = _ZaroGenericTestVxlanOffload;
  t.ZaroFuncTestEee = ZaroGenericTestEee;
  t.ZaroFuncSetCloudFilters = FeatureFamily::SetCloudFilters;
  t.ZaroFuncSetCloudFiltersEx = FeatureFamily::ClearCloudFilters;
  t.ZaroFuncTestTransmitAndReceive = FamilyTrafficSlot;
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroGenericTransmitAndReceiveSamePacket;
}

// The adapter's receive-queue operations, as their effect on the queues.
struct QueueLog {
  std::vector<std::pair<u32, u32>> Allocated;  // (queue, descriptor count)
  std::vector<u32> Freed;
  std::vector<u32> Disabled;
  std::vector<u32> Selected;  // receive queues made current
  u32 FreedAll = 0;           // calls giving up every queue's receive resources
};

class FamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _ZaroSetRandomSeed(2024);
    WireTime() = 0;
    InstallPort(port_, 0x0C);
    family_ = std::make_unique<FeatureFamily>(port_);
    Log() = {};
    NAL_ADAPTER_INTERFACE& s = port_.adapter.slots();
    s.AllocateReceiveResourcesPerQueue = [](NAL_ADAPTER_HANDLE, u32 Queue, u32 Count) {
      Log().Allocated.emplace_back(Queue, Count);
      return NAL_SUCCESS;
    };
    s.FreeReceiveResourcesPerQueue = [](NAL_ADAPTER_HANDLE, u32 Queue) {
      Log().Freed.push_back(Queue);
      return NAL_SUCCESS;
    };
    s.DisableRxQueue = [](NAL_ADAPTER_HANDLE, u32 Queue) {
      Log().Disabled.push_back(Queue);
      return NAL_SUCCESS;
    };
    s.SetCurrentRxQueue = [](NAL_ADAPTER_HANDLE h, u32 Queue) {
      Log().Selected.push_back(Queue);
      P(h).rx_queue = Queue;
      return NAL_SUCCESS;
    };
    s.FreeReceiveResources = [](NAL_ADAPTER_HANDLE) {
      Log().FreedAll++;
      return NAL_SUCCESS;
    };
    ADAPTER_NODE* n = Node();
    n->LoopbackMode = ZARO_LOOPBACK_MAC;
    InstallFamilyTests(n);
  }
  void TearDown() override {
    ForgetFilters();
    family_.reset();
    RemovePort(port_);
  }

  // The filter set-ups the core keeps for the adapter, given up (a test
  // that changes the family's filter counts starts each case afresh).
  void ForgetFilters() {
    for (void** entries : {reinterpret_cast<void**>(&port_.adapter->TupleFilterConfig.Filters),
                           reinterpret_cast<void**>(&port_.adapter->StreamSortFilterConfig.Filters)}) {
      if (*entries != nullptr) NalFreeMemory(*entries, __FILE__, __LINE__);
      *entries = nullptr;
    }
  }

  static QueueLog& Log() {
    static QueueLog log;
    return log;
  }
  ADAPTER_NODE* Node() { return port_.node.get(); }
  NAL_ADAPTER_HANDLE Handle() { return port_.adapter.handle(); }
  FeatureFamily& Family() { return *family_; }
  ZARO_STATUS Perform(u32 TestId) {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    return ZaroPerformDiagnosticTest(Node(), nullptr, 0, TestId, &stop, nullptr, message);
  }
  // The frames the port sent, as sent.
  const std::vector<Frame>& Sent() { return port_.sent; }
  // The adapter as the tests leave it.
  u32 OffloadMode() { return NalGetOffloadMode(Handle()); }

  coretest::MachineAdapter os_;
  Port port_;
  std::unique_ptr<FeatureFamily> family_;
};

}  // namespace wiretest

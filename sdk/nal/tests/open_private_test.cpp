// The module-private operations table: the adapter, virtual-function and
// unchecked dispatchers.
#include <gtest/gtest.h>

#include "nalcodes.h"
#include "nalprivate.h"
#include "open_support.h"

namespace {

struct Calls {
  int count = 0;
  NAL_ADAPTER_HANDLE handle = nullptr;
  NAL_VF_HANDLE* vf = nullptr;
  u32 a = 0;
  BOOLEAN flag = 0;
} g_calls;

NAL_STATUS EnableQueue(NAL_ADAPTER_HANDLE handle, u32 queue, BOOLEAN transmit) {
  g_calls = {g_calls.count + 1, handle, nullptr, queue, transmit};
  return 0x1234;
}
NAL_STATUS ReceiveFromVf(NAL_ADAPTER_HANDLE handle, u8*, u16* length) {
  g_calls.count++;
  g_calls.handle = handle;
  *length = 3;
  return NAL_SUCCESS;
}
NAL_STATUS VfEnableQueue(NAL_VF_HANDLE* vf, u32 queue, BOOLEAN transmit) {
  g_calls.count++;
  g_calls.vf = vf;
  g_calls.a = queue;
  g_calls.flag = transmit;
  return NAL_SUCCESS;
}
NAL_STATUS ModuleValue(NAL_ADAPTER_HANDLE, u32* value) {
  *value = 52;
  return NAL_SUCCESS;
}
NAL_STATUS PageWriteNotImplemented(NAL_ADAPTER_HANDLE, u8*, u32, u32) {
  g_calls.count++;
  return NAL_NOT_IMPLEMENTED;
}

// A module that opens virtual functions with a record of its own.
NAL_VF_HANDLE g_module_record;
NAL_STATUS VfInitializeOwnRecord(NAL_ADAPTER_HANDLE pf, u32 number, NAL_VF_HANDLE** vf, u32) {
  EXPECT_NE(*vf, nullptr);
  EXPECT_EQ((*vf)->PhysicalFunction, pf);
  g_module_record.PhysicalFunction = pf;
  g_module_record.ModuleData = reinterpret_cast<void*>(static_cast<uintptr_t>(number));
  *vf = &g_module_record;
  return NAL_SUCCESS;
}
NAL_STATUS VfInitializeKeepRecord(NAL_ADAPTER_HANDLE, u32, NAL_VF_HANDLE**, u32) {
  return NAL_SUCCESS;
}

class PrivateTableTest : public naltest::NalTest {
 protected:
  void Fill(NAL_PRIVATE_SLOT slot, auto function) {
    adapter_.private_slots().Slots[slot] = reinterpret_cast<NAL_ANY_FUNC>(function);
  }
  opentest::BareAdapter adapter_;
};

TEST_F(PrivateTableTest, EmptySlotsAnswerNotImplemented) {
  NAL_ADAPTER_HANDLE h = adapter_.handle();
  NAL_VF_HANDLE vf = {nullptr, h};
  u8 message[4] = {};
  u16 length = 4;
  u32 value = 0;
  EXPECT_EQ(_NalEnableQueue(h, 0, TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalDisableQueue(h, 0, TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalReceiveMessageFromVf(h, message, &length), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalSendMessageFromPfToVf(h, 1, message, 4), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalVfOperation6(&vf, 1, 2, 3, 4, 5), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalVfOperation14(&vf, 1, 2, 3, 4, 5), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalVfReleaseAdapter(&vf), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalVfFreeReceiveResourcesPerQueue(&vf, 2), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalGetModulePrivateValue(h, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalPreserveFeatureConfig(h, nullptr, 0), NAL_NOT_IMPLEMENTED);
  // Slot 28 falls back to the generic page writer (the PHY flash tests).
}

TEST_F(PrivateTableTest, AdapterDispatchersCheckTheHandleFirst) {
  Fill(NAL_PRIV_ENABLE_QUEUE, EnableQueue);
  Fill(NAL_PRIV_RECEIVE_MESSAGE_FROM_VF, ReceiveFromVf);
  g_calls = {};
  EXPECT_EQ(_NalEnableQueue(adapter_.handle(), 7, TRUE), 0x1234u);
  EXPECT_EQ(g_calls.count, 1);
  EXPECT_EQ(g_calls.handle, adapter_.handle());
  EXPECT_EQ(g_calls.a, 7u);
  EXPECT_EQ(g_calls.flag, TRUE);

  // A virtual-function handle is not an adapter handle.
  NAL_VF_HANDLE vf = {nullptr, adapter_.handle()};
  g_calls = {};
  EXPECT_EQ(_NalEnableQueue(&vf, 7, TRUE), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalEnableQueue(nullptr, 7, TRUE), NAL_INVALID_ADAPTER_HANDLE);
  u8 message[4];
  u16 length = 0;
  EXPECT_EQ(_NalReceiveMessageFromVf(adapter_.handle(), nullptr, &length),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSendMessageFromPfToVf(adapter_.handle(), 0, nullptr, 1),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(g_calls.count, 0);
  EXPECT_EQ(_NalReceiveMessageFromVf(adapter_.handle(), message, &length), NAL_SUCCESS);
  EXPECT_EQ(length, 3);
}

TEST_F(PrivateTableTest, VirtualFunctionDispatchGoesThroughThePhysicalFunction) {
  Fill(NAL_PRIV_VF_ENABLE_QUEUE, VfEnableQueue);
  NAL_VF_HANDLE vf = {nullptr, adapter_.handle()};
  g_calls = {};
  EXPECT_EQ(_NalVfEnableQueue(&vf, 3, FALSE), NAL_SUCCESS);
  EXPECT_EQ(g_calls.vf, &vf);
  EXPECT_EQ(g_calls.a, 3u);
  EXPECT_EQ(_NalVfEnableQueue(nullptr, 3, FALSE), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(PrivateTableTest, OpeningAVirtualFunction) {
  NAL_VF_HANDLE* vf = reinterpret_cast<NAL_VF_HANDLE*>(0x1);
  // No module operation: nothing is opened and no record handed out.
  EXPECT_EQ(_NalVfInitializeAdapter(adapter_.handle(), 1, &vf, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(vf, nullptr);
  int stale = 0;
  EXPECT_EQ(_NalVfInitializeAdapter(&stale, 1, &vf, 0), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(vf, nullptr);

  // The module's own record replaces the dispatcher's.
  Fill(NAL_PRIV_VF_INITIALIZE_ADAPTER, VfInitializeOwnRecord);
  EXPECT_EQ(_NalVfInitializeAdapter(adapter_.handle(), 5, &vf, 0), NAL_SUCCESS);
  EXPECT_EQ(vf, &g_module_record);
  EXPECT_EQ(vf->PhysicalFunction, adapter_.handle());

  // A module that keeps the dispatcher's record: the handle is that record.
  Fill(NAL_PRIV_VF_INITIALIZE_ADAPTER, VfInitializeKeepRecord);
  EXPECT_EQ(_NalVfInitializeAdapter(adapter_.handle(), 5, &vf, 0), NAL_SUCCESS);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->PhysicalFunction, adapter_.handle());
  NalFreeMemory(vf, __FILE__, __LINE__);
}

TEST_F(PrivateTableTest, UncheckedDispatchers) {
  Fill(NAL_PRIV_GET_MODULE_PRIVATE_VALUE, ModuleValue);
  u32 value = 0;
  EXPECT_EQ(_NalGetModulePrivateValue(adapter_.handle(), &value), NAL_SUCCESS);
  EXPECT_EQ(value, 52u);
  Fill(NAL_PRIV_WRITE_AQUANTIA_PHY_FLASH_PAGE, PageWriteNotImplemented);
  g_calls = {};
  u8 page[4] = {};
  // The generic writer that takes over finds no PHY access on this adapter.
  EXPECT_EQ(_NalWriteAquantiaPhyFlashPage(adapter_.handle(), page, 4, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(g_calls.count, 1);
}

}  // namespace

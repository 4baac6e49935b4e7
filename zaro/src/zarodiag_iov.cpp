// Single-root I/O virtualisation: two virtual functions enabled and opened
// as nodes, their traffic, the family's mailbox check between the physical
// function and the first, and one frame from the first to the second
// through the adapter's switch.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kTestedVfs = 2;
constexpr u32 kFrameSize = 1008;
constexpr u32 kConfirmLimit = 500;
constexpr u32 kReceiveAttempts = 500;

const char* Text(ZARO_STATUS Status) {
  const char* text = NalGetStatusCodeDescription(Status);
  return text != nullptr ? text : "";
}

// The traffic test of each VF node; a missing node fails the run whatever
// the other VF does.
ZARO_STATUS TestVfNodes(ADAPTER_LIST* List, ADAPTER_NODE** Vfs, ZARO_EVENT* StopFlag) {
  ZARO_STATUS result = NAL_SUCCESS;
  bool missing = false;
  for (u32 v = 0; v < kTestedVfs; v++) {
    Vfs[v] = ZaroGetNthAdapter(List, v);
    if (Vfs[v] == nullptr) {
      NalDebugPrint(kDebugError, " _ZaroGenericTestIov: VF[%X] not found.\n", v);
      missing = true;
      result = ZARO_FEATURE_NOT_SUPPORTED;
      continue;
    }
    result = ZaroTestIovTransmitAndReceive(Vfs[v], StopFlag);
    if (result != NAL_SUCCESS) break;
  }
  return missing && result == NAL_SUCCESS ? ZARO_FEATURE_NOT_SUPPORTED : result;
}

}  // namespace

ZARO_STATUS _ZaroTestIovMailbox(ADAPTER_NODE* PfNode, ADAPTER_NODE* VfNode, ZARO_EVENT* StopFlag) {
  if (PfNode == nullptr || VfNode == nullptr || StopFlag == nullptr) return 1;
  const auto mailbox = PfNode->FamilyTests.ZaroFuncTestIovMailbox;
  return mailbox != nullptr ? mailbox(PfNode, VfNode, StopFlag) : NAL_NOT_IMPLEMENTED;
}

ZARO_STATUS _ZaroTestIovTwoVfTxRx(ADAPTER_NODE* Vf1, ADAPTER_NODE* Vf2, ZARO_EVENT* /*StopFlag*/) {
  if (Vf1 == nullptr || Vf2 == nullptr) return 1;
  u8* tx = ZaroAllocateBuffer(kFrameSize);
  u8* rx = ZaroAllocateBuffer(kFrameSize);
  ZARO_STATUS result = NAL_RESOURCE_ALLOCATION_FAILED;
  NalDebugPrint(kDebugTest, "\nEntering _ZaroTestIovTwoVfTxRx to test switch packet buffer\n");
  if (tx != nullptr && rx != nullptr) {
    NAL_ADAPTER_HANDLE from = Vf1->AdapterHandle;
    NAL_ADAPTER_HANDLE to = Vf2->AdapterHandle;
    NalResetAdapter(from);
    NalResetAdapter(to);
    const u16 length =
        ZaroCreateTestPacket(Vf1, Vf2->MacAddress, ZARO_FORMAT_DIAGNOSTIC, 0, kFrameSize, nullptr,
                             0, tx);
    NalSetTransmitUnit(from, TRUE);
    NalSetReceiveUnit(to, TRUE);
    NalDebugPrint(kDebugTest, " _ZaroTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2\n");
    result = NalTransmitDataAndConfirm(from, tx, length, kConfirmLimit, nullptr);
    memset(rx, 0, kFrameSize);
    if (result != NAL_SUCCESS) {
      NalDebugPrint(kDebugError, " _ZaroTestIovTwoVfTxRx:Transmit failed code 0x%08x - %s\n",
                    result, Text(result));
    } else {
      result = ZARO_PACKET_NOT_RECEIVED;
      bool failed_validation = false;
      for (u32 attempt = 0; attempt < kReceiveAttempts; attempt++) {
        NalDelayMilliseconds(1);
        u32 size = length;
        result = NalReceiveData(to, rx, &size, nullptr);
        if (result != NAL_SUCCESS) continue;
        NalDebugPrint(kDebugTest, " _ZaroTestIovTwoVfTxRx:Packet received\n");
        if (size <= length && memcmp(rx, tx, size) == 0) {
          NalDebugPrint(kDebugTest, " _ZaroTestIovTwoVfTxRx:Packet validated correctly.\n");
          failed_validation = false;
          break;
        }
        NalDebugPrint(kDebugTest,
                      " _ZaroTestIovTwoVfTxRx:Packet failed validation. Will see if another "
                      "packet exists.\n");
        failed_validation = true;
      }
      // A frame taken on the last attempt that failed validation fails the test.
      if (result == NAL_SUCCESS && failed_validation) result = ZARO_PACKET_FAILED_VALIDATION;
    }
    NalStopAdapter(from);
    NalStopAdapter(to);
  }
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  return result;
}

ZARO_STATUS _ZaroGenericTestIov(ADAPTER_NODE* Node, ZARO_EVENT* StopFlag) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugTest, "Entering _ZaroGenericTestIov and enabling virtual functions\n");
  u32 supported = NalGetNumOfSupportedVfs(handle);
  if (supported > kTestedVfs) supported = kTestedVfs;
  ZARO_STATUS result = NAL_SUCCESS;
  if (supported < kTestedVfs) {
    NalDebugPrint(kDebugError, " _ZaroGenericTestIov: Error no supported VF's.\n");
    result = ZARO_FEATURE_NOT_SUPPORTED;
  } else {
    NalDebugPrint(kDebugTest, " _ZaroGenericTestIov: Enabling %d VFs for testing.\n", kTestedVfs);
    NalResetAdapter(handle);
    result = _ZaroResetLinkForTest(Node, nullptr);
    if (result != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest,
                    " _ZaroGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
                    result, Text(result));
    } else if (ZaroWaitForLink(Node, StopFlag, 0) != TRUE) {
      result = NAL_NO_LINK;
      NalDebugPrint(kDebugTest, " _ZaroGenericTestIov: Could establish link error code 0x%08x - %s\n",
                    result, Text(result));
    } else {
      result = NalEnableVirtualDevices(handle, kTestedVfs, TRUE);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(kDebugTest,
                      " _ZaroGenericTestIov: Could not enable VFs error code 0x%08x - %s\n", result,
                      Text(result));
      } else {
        ADAPTER_LIST* list = ZaroInitializeVirtualAdapters(Node, kTestedVfs);
        if (list == nullptr) {
          NalDebugPrint(kDebugError, " _ZaroGenericTestIov: VF adapter list not found.\n");
          result = ZARO_ADAPTER_LIST_NOT_GENERATED;
        }
        ADAPTER_NODE* vfs[kTestedVfs] = {};
        result = TestVfNodes(list, vfs, StopFlag);
        if (result == NAL_SUCCESS) result = _ZaroTestIovMailbox(Node, vfs[0], StopFlag);
        if (result == NAL_SUCCESS) result = _ZaroTestIovTwoVfTxRx(vfs[0], vfs[1], StopFlag);
        for (u32 v = 0; v < kTestedVfs; v++) {
          if (vfs[v] == nullptr) continue;
          NalDebugPrint(kDebugTest, " _ZaroGenericTestIov: Releasing virtual adapter %d\n", v);
          ZaroReleaseAdapter(vfs[v]);
        }
        ZaroFreeAdapterList(&list);
        NalDebugPrint(kDebugTest,
                      " _ZaroGenericTestIov: Disabling virtual functions in config space\n");
        NalEnableVirtualDevices(handle, kTestedVfs, FALSE);
      }
    }
  }
  NalDebugPrint(kDebugTest, "_ZaroGenericTestIov: returning code 0x%08x - %s\n", result,
                Text(result));
  return result;
}

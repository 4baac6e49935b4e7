// The virtual functions of an adapter opened as nodes of their own, and the
// DMA pages and per-vector records the MSI and MSI-X interrupt tests watch.
#include <bit>
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroapi_entries_frame.h"
#include "zaroentries.h"

namespace {

constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kVfInitFlags = 0xFF000000;
constexpr u32 kDmaPageSize = 4096;

}  // namespace

ADAPTER_LIST* ZaroInitializeVirtualAdapters(ADAPTER_NODE* Node, u32 MaxCount) {
  if (Node == nullptr) return nullptr;
  ADAPTER_LIST* list = nullptr;
  if (ZaroGenerateVirtualAdapterList(Node->AdapterHandle, &list) != NAL_SUCCESS) return nullptr;
  for (u32 i = 0; i < MaxCount; i++) {
    ADAPTER_NODE* vf = ZaroGetNthAdapter(list, i);
    if (vf == nullptr) break;
    const u32 location = vf->DeviceLocation.Pci.Location;
    NalDebugPrint(kDebugTest, " Found VF #%d at %d/%d.%d\n", i, location & 0xFF,
                  (location >> 8) & 0x7F, (location >> 15) & 1);
    // A function that fails to reopen keeps the handle of its first opening.
    ZARO_STATUS status = ZaroReopenAdapterNode(kVfInitFlags, vf);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, " Couldn't init VF adapter #%d. Failed code 0x%08x, %s", i, status,
                    zaro_frame::StatusText(status));
    }
  }
  return list;
}

void _ZaroAllocateInterruptTestResources(ADAPTER_NODE* Node) {
  if (Node == nullptr) return;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_INTERRUPT_RESOURCES& resources = Node->Interrupts;
  resources.MsixVectorCount = 0;

  u32 mask = 0;
  BOOLEAN present = FALSE;
  if (NalGetMsixCapability(handle, &mask, &resources.MsixTableBarAddress,
                           &resources.MsixTableOffset, &resources.MsixCapabilityOffset,
                           &present) == NAL_SUCCESS &&
      present == TRUE) {
    const u32 count = static_cast<u32>(std::popcount(mask));
    auto* records = static_cast<ZARO_MSIX_VECTOR_RECORD*>(
        NalAllocateMemory(count * sizeof(ZARO_MSIX_VECTOR_RECORD), __FILE__, __LINE__));
    if (records != nullptr) {
      u64 physical = 0;
      auto* page = static_cast<u32*>(NalAllocateDeviceDmaMemory(handle, kDmaPageSize, kDmaPageSize,
                                                                &physical, __FILE__, __LINE__));
      if (page == nullptr) {
        NalFreeMemory(records, __FILE__, __LINE__);
      } else {
        // The k-th vector of the mask gets the k-th 4-byte slot of the page.
        u32 k = 0;
        for (u32 bit = 0; bit < 32; bit++) {
          const u32 vector = 1u << bit;
          if ((mask & vector) == 0) continue;
          records[k] = {physical + 4 * k, page + k, ~vector, vector, 0};
          k++;
        }
        resources.MsixVectors = records;
        resources.MsixDmaPage = page;
        resources.MsixVectorCount = count;
      }
    }
  }

  present = FALSE;
  if (NalGetMsiCapability(handle, &resources.MsiCapability, &present) == NAL_SUCCESS &&
      present == TRUE) {
    u64 physical = 0;
    resources.MsiDmaPage = NalAllocateDeviceDmaMemory(handle, kDmaPageSize, kDmaPageSize, &physical,
                                                      __FILE__, __LINE__);
    resources.MsiDmaPagePhysical = resources.MsiDmaPage != nullptr ? physical : 0;
  }
}

void _ZaroFreeInterruptTestResources(ADAPTER_NODE* Node) {
  if (Node == nullptr) return;
  ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  if (r.MsixDmaPage != nullptr)
    NalFreeDeviceDmaMemory(Node->AdapterHandle, r.MsixDmaPage, __FILE__, __LINE__);
  if (r.MsiDmaPage != nullptr)
    NalFreeDeviceDmaMemory(Node->AdapterHandle, r.MsiDmaPage, __FILE__, __LINE__);
  if (r.MsixVectors != nullptr) NalFreeMemory(r.MsixVectors, __FILE__, __LINE__);
  r.MsixDmaPage = nullptr;
  r.MsiDmaPage = nullptr;
  r.MsiDmaPagePhysical = 0;
  r.MsixVectors = nullptr;
  r.MsixVectorCount = 0;
}

// Adapter nodes and adapter lists: creation by bus scan or from a location,
// opening and release, the scan filters, the node accessors, the device
// filter table and the multi-adapter test list.
#include "zaroapi.h"

#include <cstring>

#include "zarodiag.h"
#include "zaropacket.h"

#include "nalapi.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr u32 kConfigDwords = 64;
constexpr u8 kNetworkControllerClass = 2;
constexpr u32 kRxQueueCounterSize = 16;
constexpr u32 kDebugOpen = 0x200;
constexpr u32 kDebugScanError = 0x400000;

// The scan's device filter table: the caller's rows, never copied.
ZARO_DEVICE_FILTER* g_filter_rows = nullptr;
u32 g_filter_count = 0;

ZARO_MULTI_ADAPTER_ENTRY g_multi_adapters[ZARO_MAX_MULTI_ADAPTERS];
u32 g_multi_adapter_count = 0;

void* Allocate(u32 size) {
  return NalAllocateMemory(size, __FILE__, __LINE__);
}

void Free(void* memory) {
  if (memory != nullptr) NalFreeMemory(memory, __FILE__, __LINE__);
}

bool FieldMatches(u16 row, u16 value) {
  return row == 0xFFFF || row == value;
}

// True when no table is set or some row matches the device.
bool PassesDeviceFilter(const NAL_DEVICE& device) {
  ZARO_DEVICE_FILTER* rows = g_filter_rows;
  u32 count = g_filter_count;
  if (rows == nullptr || count == 0) return true;
  for (u32 i = 0; i < count; i++) {
    if (FieldMatches(rows[i].VendorId, device.VendorId) &&
        FieldMatches(rows[i].DeviceId, device.DeviceId) &&
        FieldMatches(rows[i].SubsystemVendorId, device.SubsystemVendorId) &&
        FieldMatches(rows[i].SubsystemDeviceId, device.SubsystemId)) {
      return true;
    }
  }
  return false;
}

bool PassesScanFilter(ZARO_SCAN_FILTER filter, NAL_DEVICE& device) {
  switch (filter) {
    case ZARO_SCAN_ALL:
      return true;
    case ZARO_SCAN_NETWORK_CLASS:
      return (device.Class & 0xFF) == kNetworkControllerClass;
    case ZARO_SCAN_SUPPORTED: {
      NAL_PCI_IDS ids{};
      u32 module = 0;
      return NalGetPciIdsFromDevice(&device, &ids) == NAL_SUCCESS &&
             NalGetModuleNumberFromPciIds(&ids, &module);
    }
    case ZARO_SCAN_MODULE_FILTER:
      return NalIsDeviceInModuleScanFilter(&device.Location);
    default:
      return false;
  }
}

// Opens a temporary node for each location that passes the filters and
// appends a copy of it. Used by the bus scan and the virtual-function list.
void AddScannedNodes(NAL_DEVICE_LOCATION* locations, u32 count, const ZARO_SCAN_FILTER* filter,
                     u8 open, ADAPTER_LIST** list) {
  ADAPTER_NODE* temporary = nullptr;
  for (u32 i = 0; i < count; i++) {
    NAL_DEVICE device{};
    NAL_STATUS status = NalGetDeviceInformation(locations[i], &device);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugScanError, "NalGetDeviceInformation failed %x!\n", status);
      continue;
    }
    if (filter != nullptr && (!PassesScanFilter(*filter, device) || !PassesDeviceFilter(device)))
      continue;
    if (temporary == nullptr) {
      temporary = static_cast<ADAPTER_NODE*>(Allocate(sizeof(ADAPTER_NODE)));
      if (temporary == nullptr) break;
    }
    memset(temporary, 0, sizeof(ADAPTER_NODE));
    // A device that fails to open is listed with a NULL handle.
    ZaroInitializeAdapterNode(locations[i], &device, open, 0, temporary);
    _ZaroAddNodeToList(temporary, list);
  }
  Free(temporary);
}

// Builds a node in a temporary node, opens it and appends a copy.
ADAPTER_LIST* AddNode(ADAPTER_LIST** list, NAL_DEVICE_LOCATION location, void* record, u8 open,
                      u32 init_flags, const PCI_DEVICE* image) {
  ADAPTER_NODE* temporary = static_cast<ADAPTER_NODE*>(Allocate(sizeof(ADAPTER_NODE)));
  if (temporary == nullptr) return nullptr;
  ZaroInitializeAdapterNode(location, record, open, init_flags, temporary);
  if (image != nullptr) memcpy(&temporary->PciDevice, image, sizeof(PCI_DEVICE));
  ADAPTER_LIST* element = _ZaroAddNodeToList(temporary, list);
  Free(temporary);
  return element;
}

}  // namespace

// ---- Accessors ----

u8* ZaroGetAdapterMacAddress(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : Node->MacAddress;
}

NAL_ADAPTER_HANDLE ZaroGetAdapterHandle(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : Node->AdapterHandle;
}

ZARO_HARDWARE_STATS* ZaroGetHardwareStatistics(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : &Node->HardwareStats;
}

void* ZaroGetAdapterStatisticsBuffer(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : Node->AdapterStatisticsBuffer;
}

NAL_DEVICE_LOCATION* ZaroGetDeviceLocationStruct(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : &Node->DeviceLocation;
}

PCI_DEVICE* ZaroGetNalDeviceStruct(ADAPTER_NODE* Node) {
  return Node == nullptr ? nullptr : &Node->PciDevice;
}

u32 ZaroGetInitFlags(ADAPTER_NODE* Node) {
  return Node == nullptr ? 0 : Node->InitFlags;
}

u32 ZaroIsTestRunning(ADAPTER_NODE* Node) {
  return Node == nullptr ? 0 : Node->TestRunning;
}

NAL_LINK_STATE* ZaroGetLinkStateBuffer(ADAPTER_NODE* Node) {
  return &Node->LinkState;
}

ZARO_BAD_PACKET_INFO* ZaroGetBadPacketInfo(ADAPTER_NODE* Node) {
  return Node == nullptr || Node->BadPacket.Stored != 1 ? nullptr : &Node->BadPacket;
}

// ---- Lists ----

ZARO_STATUS ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters, ADAPTER_LIST** List) {
  _ZaroGenerateAdapterList(Filter, OpenAdapters, List);
  if (List == nullptr || *List == nullptr) return ZARO_ADAPTER_LIST_NOT_GENERATED;
  _ZaroSortAdapterList(List, _ZaroCompareDeviceLocation);
  return NAL_SUCCESS;
}

void _ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters, ADAPTER_LIST** List) {
  if (List == nullptr) return;
  if (*List != nullptr) ZaroFreeAdapterList(List);
  u32 count = NalGetNumberOfDevices();
  if (count == 0) return;
  auto* locations =
      static_cast<NAL_DEVICE_LOCATION*>(Allocate(count * sizeof(NAL_DEVICE_LOCATION)));
  if (locations == nullptr) {
    NalDebugPrint(kDebugScanError, "Unable to allocate memory for scanning the bus\n");
    return;
  }
  if (NalGetDeviceList(locations, &count) != NAL_SUCCESS) {
    NalDebugPrint(kDebugScanError, "Unable to scan the bus\n");
  } else {
    AddScannedNodes(locations, count, &Filter, OpenAdapters, List);
  }
  Free(locations);
}

ZARO_STATUS ZaroGenerateVirtualAdapterList(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST** List) {
  _ZaroGenerateVirtualAdapterList(AdapterHandle, List);
  return List == nullptr || *List == nullptr ? ZARO_ADAPTER_LIST_NOT_GENERATED : NAL_SUCCESS;
}

void _ZaroGenerateVirtualAdapterList(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST** List) {
  if (List == nullptr) return;
  if (*List != nullptr) ZaroFreeAdapterList(List);
  u32 count = 0;
  NalGetVirtualDeviceList(AdapterHandle, nullptr, &count);
  if (count == 0) return;
  auto* locations =
      static_cast<NAL_DEVICE_LOCATION*>(Allocate(count * sizeof(NAL_DEVICE_LOCATION)));
  if (locations == nullptr) {
    NalDebugPrint(kDebugScanError, "Unable to allocate memory for scanning the bus\n");
    return;
  }
  if (NalGetVirtualDeviceList(AdapterHandle, locations, &count) != NAL_SUCCESS) {
    NalDebugPrint(kDebugScanError, "Unable to scan the bus\n");
  } else {
    AddScannedNodes(locations, count, nullptr, 1, List);
  }
  Free(locations);
}

ADAPTER_NODE* ZaroGetNthAdapter(ADAPTER_LIST* List, u32 Index) {
  for (; List != nullptr; List = List->Next, Index--) {
    if (Index == 0) return &List->Node;
  }
  return nullptr;
}

u32 ZaroGetNumberOfAdaptersInList(ADAPTER_LIST* List) {
  u32 count = 0;
  for (; List != nullptr; List = List->Next) count++;
  return count;
}

ADAPTER_NODE* ZaroGetAdapterNodeFromHandle(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST* List) {
  for (; List != nullptr; List = List->Next) {
    if (List->Node.AdapterHandle == AdapterHandle) return &List->Node;
  }
  return nullptr;
}

void ZaroFreeAdapterList(ADAPTER_LIST** List) {
  if (List == nullptr) return;
  ADAPTER_LIST* element = *List;
  while (element != nullptr) {
    ADAPTER_LIST* next = element->Next;
    if (element->Node.AdapterHandle != nullptr) ZaroReleaseAdapter(&element->Node);
    Free(element);
    element = next;
  }
  *List = nullptr;
}

ADAPTER_LIST* ZaroAddAdapterToList(ADAPTER_LIST** List, NAL_DEVICE_LOCATION Location,
                                   PCI_DEVICE* Device, u8 Open, u32 InitFlags) {
  PCI_DEVICE image{};
  if (Device == nullptr) {
    NalReadPciConfigSpace(Location, image.Dwords, kConfigDwords);
    Device = &image;
  }
  return AddNode(List, Location, Device, Open, InitFlags, Device);
}

ADAPTER_LIST* ZaroAddAdapterToListByDevice(ADAPTER_LIST** List, NAL_DEVICE_LOCATION Location,
                                           NAL_DEVICE* Device, u8 Open, u32 InitFlags) {
  NAL_DEVICE record{};
  if (Device == nullptr) {
    NalGetDeviceInformation(Location, &record);
    Device = &record;
  }
  PCI_DEVICE image{};
  NalConvertNalDeviceToPciDevice(Device, &image);
  return AddNode(List, Location, Device, Open, InitFlags, &image);
}

ADAPTER_LIST* _ZaroAddNodeToList(ADAPTER_NODE* Node, ADAPTER_LIST** List) {
  if (Node == nullptr || List == nullptr) return nullptr;
  auto* element = static_cast<ADAPTER_LIST*>(Allocate(sizeof(ADAPTER_LIST)));
  if (element == nullptr) return nullptr;
  memcpy(&element->Node, Node, sizeof(ADAPTER_NODE));
  element->Next = nullptr;
  ADAPTER_LIST** tail = List;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = element;
  return element;
}

u32 _ZaroCompareDeviceLocation(ADAPTER_NODE* A, ADAPTER_NODE* B) {
  u32 a = A->DeviceLocation.Pci.Location;
  u32 b = B->DeviceLocation.Pci.Location;
  const u32 keys[][2] = {
      {NalPciLocationSegment(a), NalPciLocationSegment(b)},
      {NalPciLocationBus(a), NalPciLocationBus(b)},
      {NalPciLocationDevice(a), NalPciLocationDevice(b)},
      {NalPciLocationFunction(a), NalPciLocationFunction(b)},
  };
  for (const auto& key : keys) {
    if (key[0] != key[1]) return key[0] < key[1] ? 1 : 2;
  }
  return 2;
}

// Stable insertion sort: each element goes before the first element of the
// sorted front for which Compare says it comes first.
void _ZaroSortAdapterList(ADAPTER_LIST** List, u32 (*Compare)(ADAPTER_NODE*, ADAPTER_NODE*)) {
  if (List == nullptr || *List == nullptr) return;
  ADAPTER_LIST* sorted = *List;
  ADAPTER_LIST* rest = sorted->Next;
  sorted->Next = nullptr;
  ADAPTER_LIST* sorted_tail = sorted;
  while (rest != nullptr) {
    ADAPTER_LIST* element = rest;
    rest = rest->Next;
    element->Next = nullptr;
    ADAPTER_LIST** place = &sorted;
    while (*place != nullptr && Compare(&element->Node, &(*place)->Node) != 1)
      place = &(*place)->Next;
    if (*place == nullptr) {
      sorted_tail->Next = element;
      sorted_tail = element;
    } else {
      element->Next = *place;
      *place = element;
    }
  }
  *List = sorted;
}

ZARO_STATUS ZaroSetScanDeviceFilter(void* Rows, u32 Count) {
  if (Rows == g_filter_rows) return 1;
  g_filter_rows = static_cast<ZARO_DEVICE_FILTER*>(Rows);
  g_filter_count = Count;
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroClearScanDeviceFilter() {
  g_filter_rows = nullptr;
  g_filter_count = 0;
  return NAL_SUCCESS;
}

// ---- Nodes ----

ZARO_STATUS ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION Location, void* Device, u8 OpenAdapter,
                                      u32 InitFlags, ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Node->InitFlags = InitFlags;
  if (Location.Pci.Location != 0 || Location.Vf.Reserved != 0) Node->DeviceLocation = Location;

  void* record;
  if (Device != nullptr && NalIsNalDeviceStructure(Device)) {
    memcpy(&Node->NalDevice, Device, sizeof(NAL_DEVICE));
    NalConvertNalDeviceToPciDevice(&Node->NalDevice, &Node->PciDevice);
    record = &Node->NalDevice;
  } else if (Device != nullptr) {
    memcpy(&Node->PciDevice, Device, sizeof(PCI_DEVICE));
    record = &Node->PciDevice;
  } else {
    record = Node->DeviceLocation.Pci.Signature == NAL_DEVICE_LOCATION_SIGNATURE
                 ? static_cast<void*>(&Node->NalDevice)
                 : &Node->PciDevice;
  }
  if (OpenAdapter != 1) return NAL_SUCCESS;

  NalDebugPrint(kDebugOpen, "ZARO Initializing adapter\n");
  if (Node->AdapterHandle != nullptr) {
    NalDebugPrint(kDebugOpen, "Adapter needs to be released first\n");
    NalReleaseAdapter(Node->AdapterHandle);
    Node->AdapterHandle = nullptr;
  }
  NAL_STATUS status =
      NalInitializeAdapter(Node->DeviceLocation, record, &Node->AdapterHandle, InitFlags);
  NalDebugPrint(kDebugOpen, "NalInitializeAdapter returns %x\n", status);
  if (status != NAL_SUCCESS) {
    Node->AdapterHandle = nullptr;
    return status;
  }
  NalSetAdapterContext(Node->AdapterHandle, Node);

  // A node of a family without a test set still opens, with an empty table.
  _ZaroInstallFamilyTests(&Node->DeviceLocation, Node);
  Free(Node->AdapterStatisticsBuffer);
  Node->AdapterStatisticsBuffer = nullptr;
  if (Node->FamilyTests.ZaroFuncAllocateStatisticsBuffer != nullptr) {
    Node->FamilyTests.ZaroFuncAllocateStatisticsBuffer(Node);
  }
  if (InitFlags & (ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC)) {
    NalDebugPrint(kDebugOpen, "Reading MAC address\n");
    NalReadAdapterMacAddress(Node->AdapterHandle, Node->MacAddress);
  }
  _ZaroUnregisterTxRxCallback(Node);
  memset(&Node->BadPacket, 0, sizeof(Node->BadPacket));
  if (InitFlags & ZARO_INIT_PREPARE_TRAFFIC) {
    _ZaroInitializeRandomDataTable(Node, 1);
    Free(Node->PacketHeaders);
    Node->PacketHeaders = nullptr;
    _ZaroAllocatePacketHeaders(Node);
    Free(Node->RxQueueCounters);
    Node->RxQueueCounters = Allocate(NalGetRxQueueCount(Node->AdapterHandle) * kRxQueueCounterSize);
  }
  memset(&Node->LinkState, 0, sizeof(Node->LinkState));
  if (Node->FamilyTests.ZaroFuncOpenHook != nullptr)
    return Node->FamilyTests.ZaroFuncOpenHook(Node, InitFlags);
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroInitializeAdapterNodeFromLocation(NAL_DEVICE_LOCATION* Location,
                                                  ADAPTER_NODE* Node) {
  if (Location == nullptr || Node == nullptr) return 1;
  memset(Node, 0, sizeof(ADAPTER_NODE));
  void* record = Allocate(sizeof(NAL_DEVICE));
  if (record == nullptr) return 1;
  if (NalIsFullDeviceLocation(Location)) {
    NalGetDeviceInformation(*Location, static_cast<NAL_DEVICE*>(record));
  } else {
    NalReadPciConfigSpace(*Location, static_cast<u32*>(record), kConfigDwords);
  }
  ZARO_STATUS status = ZaroInitializeAdapterNode(*Location, record, 0, 0, Node);
  Free(record);
  return status;
}

ZARO_STATUS ZaroReopenAdapterNode(u32 InitFlags, ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  return ZaroInitializeAdapterNode(Node->DeviceLocation, nullptr, 1, InitFlags, Node);
}

ZARO_STATUS ZaroReleaseAdapter(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Free(Node->AdapterStatisticsBuffer);
  Node->AdapterStatisticsBuffer = nullptr;
  NAL_STATUS status = NalReleaseAdapter(Node->AdapterHandle);
  Node->AdapterHandle = nullptr;
  Free(Node->PacketHeaders);
  Node->PacketHeaders = nullptr;
  _ZaroFreeRegisterScript(Node);
  Free(Node->RxQueueCounters);
  Node->RxQueueCounters = nullptr;
  return status == NAL_SUCCESS ? NAL_SUCCESS : 1;
}

ZARO_STATUS ZaroClearAdapterStatistics(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  memset(&Node->HardwareStats, 0, sizeof(Node->HardwareStats));
  NalClearAdapterStatistics(Node->AdapterHandle);
  _ZaroClearRxQueueCounters(Node);
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroGetGeneralStatistics(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 0xC86A0008;
  if (Node->FamilyTests.ZaroFuncGetGeneralStatistics == nullptr) return NAL_NOT_IMPLEMENTED;
  return Node->FamilyTests.ZaroFuncGetGeneralStatistics(Node, Record);
}

// ---- Multi-adapter test list ----

ZARO_STATUS ZaroAddAdapterToMultiAdapterList(ADAPTER_NODE* Node, u8* MacAddress, u32 Value) {
  if (Node == nullptr || MacAddress == nullptr) return 1;
  if (g_multi_adapter_count >= ZARO_MAX_MULTI_ADAPTERS) return ZARO_MULTI_ADAPTER_LIST_FULL;
  ZARO_MULTI_ADAPTER_ENTRY& entry = g_multi_adapters[g_multi_adapter_count++];
  entry.Node = Node;
  memcpy(entry.MacAddress, MacAddress, sizeof(entry.MacAddress));
  entry.Value = Value;
  entry.Flag = 0;
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroClearMultiAdapterList() {
  for (auto& entry : g_multi_adapters) {
    entry.Node = nullptr;
    memset(entry.MacAddress, 0, sizeof(entry.MacAddress));
    entry.Value = 0;
  }
  g_multi_adapter_count = 0;
  return NAL_SUCCESS;
}

ZARO_MULTI_ADAPTER_ENTRY* ZaroGetMultiAdapterList() {
  return g_multi_adapters;
}

u32 ZaroGetMultiAdapterListCount() {
  return g_multi_adapter_count;
}

// ---- The node's transmit/receive callback ----

ZARO_STATUS _ZaroRegisterTxRxCallback(ADAPTER_NODE* Node, ZARO_CALLBACK Callback, u32 PeriodMs,
                                      void* Context) {
  if (Node == nullptr || Callback == nullptr || PeriodMs == 0) return 1;
  if (Node->TxRxCallback.PeriodMs != 0) return ZARO_CALLBACK_ALREADY_SET;
  Node->TxRxCallback.PeriodMs = PeriodMs;
  Node->TxRxCallback.Callback = Callback;
  Node->TxRxCallback.Context = Context;
  Node->TxRxCallback.LastCallTimeStamp = 0;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroUnregisterTxRxCallback(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  bool was_set = Node->TxRxCallback.PeriodMs != 0 && Node->TxRxCallback.Callback != nullptr;
  memset(&Node->TxRxCallback, 0, sizeof(Node->TxRxCallback));
  return was_set ? NAL_SUCCESS : ZARO_CALLBACK_ALREADY_SET;
}

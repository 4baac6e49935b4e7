// The diagnostics library's adapter nodes and lists, the family test table
// through which every test reaches family code, and the test-set installers.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
#include "naldevice.h"

typedef u32 ZARO_STATUS;

// The caller's stop flag of a running test: 0 run, 1 stop requested (some
// engine tests also write 3 waiting for link and 4 running).
typedef volatile u32 ZARO_EVENT;

inline constexpr u32 ZARO_STOP_REQUESTED = 1;

// Diagnostics-library status codes used by these routines.
inline constexpr ZARO_STATUS ZARO_FUNCTION_TABLE_INIT_FAILURE = 0xC86B6006;
inline constexpr ZARO_STATUS ZARO_CALLBACK_ALREADY_SET = 0xC86B600B;
inline constexpr ZARO_STATUS ZARO_MULTI_ADAPTER_LIST_FULL = 0xC86B600D;
inline constexpr ZARO_STATUS ZARO_ADAPTER_LIST_NOT_GENERATED = 0xC86B7016;

// Init flags the library reads itself (the others go to NalInitializeAdapter).
inline constexpr u32 ZARO_INIT_READ_MAC_ADDRESS = 0x20000000;
inline constexpr u32 ZARO_INIT_PREPARE_TRAFFIC = 0x80000000;

typedef struct _ADAPTER_NODE ADAPTER_NODE;
typedef struct _ZARO_TXRX_PARAMETERS ZARO_TXRX_PARAMETERS;
typedef struct _ZARO_TIMESYNC_PARAMETERS ZARO_TIMESYNC_PARAMETERS;
typedef struct _ZARO_CABLE_DETAILS ZARO_CABLE_DETAILS;
typedef struct _ZARO_PACKET_HEADER_AREA ZARO_PACKET_HEADER_AREA;
typedef struct _ZARO_REGISTER_SCRIPT_LINE ZARO_REGISTER_SCRIPT_LINE;

// ---- The family test table ----

#define ZARO_FUNC_PARAMS(...) __VA_OPT__(, ) __VA_ARGS__

// One typed routine pointer per slot, named after the slot.
#define ZARO_FUNC(Index, Member, Ret, Params) typedef Ret (*Member##_FUNC)(ADAPTER_NODE * Node ZARO_FUNC_PARAMS Params);
#include "zarofuncs.def"

inline constexpr u32 ZARO_FAMILY_TEST_SLOTS = 108;

typedef struct _ZARO_FAMILY_TESTS {
#define ZARO_FUNC(Index, Member, Ret, Params) Member##_FUNC Member;
#include "zarofuncs.def"
} ZARO_FAMILY_TESTS;
static_assert(sizeof(ZARO_FAMILY_TESTS) == ZARO_FAMILY_TEST_SLOTS * sizeof(void*));

#define ZARO_FUNC(Index, Member, Ret, Params) \
  static_assert(offsetof(ZARO_FAMILY_TESTS, Member) == (Index) * sizeof(void*));
#include "zarofuncs.def"

// ---- Node records ----

// The library's test counters, cleared together.
typedef struct _ZARO_HARDWARE_STATS {
  u64 TxThroughputBps;            // 0: bits per second
  u64 RxThroughputBps;            // 1
  u64 TxThroughputMbps;           // 2: units of 2^20 bits per second
  u64 RxThroughputMbps;           // 3
  u64 TotalThroughputMbps;        // 4: 2 + 3
  u64 Unused5;                    // 5
  u64 ThroughputTimeStamp;        // 6: latest throughput update
  u64 PreviousThroughputTimeStamp;  // 7: the update before
  u64 TxBytes;                    // 8: transmitted bytes as last read
  u64 RxBytes;                    // 9
  u64 Unused10;                   // 10
  u64 Unused11;                   // 11
  u64 PreviousTxBytes;            // 12: at the update before
  u64 PreviousRxBytes;            // 13
  u64 Unused14;                   // 14
  u64 Unused15;                   // 15
  u64 PacketsReceived;            // 16
  u64 PacketsFailedVerification;  // 17
  u64 PacketsPassedVerification;  // 18
  u64 PacketsTransmitted;         // 19
  u64 ResponderTransmitFailures;  // 20
  u64 Unused21;                   // 21
  u64 ResponderRingMisses;        // 22: frames the responder could not take from the ring
  u64 PacketsFailedValidation;    // 23
  u64 DataComparesPassed;         // 24
  u64 DataCrcMismatches;          // 25
  u64 DataCrcMatches;             // 26
  u64 Unused27;                   // 27
  u64 Unused28;                   // 28
} ZARO_HARDWARE_STATS;
static_assert(sizeof(ZARO_HARDWARE_STATS) == 29 * sizeof(u64));

typedef void (*ZARO_CALLBACK)(void* Context);

// The progress callback the transmit/receive engine calls itself.
typedef struct _ZARO_TXRX_CALLBACK {
  u32 PeriodMs;
  ZARO_CALLBACK Callback;
  u64 LastCallTimeStamp;
  void* Context;
  u32 Spare;
} ZARO_TXRX_CALLBACK;

inline constexpr u32 ZARO_PACKET_BUFFER_SIZE = 16384;

// The last packet that failed the data compare, kept for the caller.
typedef struct _ZARO_BAD_PACKET_INFO {
  u8 Stored;  // 1 when a packet is stored
  u8 ReceivedPacket[ZARO_PACKET_BUFFER_SIZE];
  u8 ExpectedPacket[ZARO_PACKET_BUFFER_SIZE];
  u32 FirstBadOffset;
  u32 ComparedLength;
} ZARO_BAD_PACKET_INFO;

// One MSI-X vector of the interrupt test.
typedef struct _ZARO_MSIX_VECTOR_RECORD {
  u64 BusAddress;  // the vector's 4-byte slot in the DMA page
  u32* HostSlot;
  u32 InverseBit;
  u32 Bit;
  u32 Spare;
} ZARO_MSIX_VECTOR_RECORD;

// What the interrupt tests allocate.
typedef struct _ZARO_INTERRUPT_RESOURCES {
  u32 MsixVectorCount;
  ZARO_MSIX_VECTOR_RECORD* MsixVectors;
  void* MsixDmaPage;
  u64 MsixTableBarAddress;  // as NalGetMsixCapability reports them
  u32 MsixTableOffset;
  u32 MsixCapabilityOffset;
  void* MsiDmaPage;
  u64 MsiDmaPagePhysical;
  u32 MsiCapability;
} ZARO_INTERRUPT_RESOURCES;

// The node's loopback modes (set by the family's open hook).
inline constexpr u32 ZARO_LOOPBACK_MAC = 1;
inline constexpr u32 ZARO_LOOPBACK_PHY = 2;
inline constexpr u32 ZARO_LOOPBACK_TRANSCEIVER = 3;
inline constexpr u32 ZARO_LOOPBACK_SWITCH = 6;

// The library's record of one adapter.
struct _ADAPTER_NODE {
  NAL_ADAPTER_HANDLE AdapterHandle;  // NULL while the adapter is not open
  u8 MacAddress[6];
  ZARO_FAMILY_TESTS FamilyTests;
  ZARO_HARDWARE_STATS HardwareStats;
  NAL_DEVICE_LOCATION DeviceLocation;
  PCI_DEVICE PciDevice;
  NAL_DEVICE NalDevice;
  void* AdapterStatisticsBuffer;  // allocated by the family (slot 6)
  ZARO_REGISTER_SCRIPT_LINE* RegisterScript;
  u32 InitFlags;
  ZARO_TXRX_CALLBACK TxRxCallback;
  u32 TestRunning;  // phase of the running test, 0 when idle
  ZARO_BAD_PACKET_INFO BadPacket;
  ZARO_INTERRUPT_RESOURCES Interrupts;
  NAL_LINK_STATE LinkState;
  u8 RandomDataTable[256];
  ZARO_PACKET_HEADER_AREA* PacketHeaders;
  void* VfMacRecords;
  u32 Spare;
  void* RxQueueCounters;  // 16 bytes per receive queue
  u32 LoopbackMode;
};

// A list element: a whole node, then the link to the next one.
typedef struct _ADAPTER_LIST {
  ADAPTER_NODE Node;
  struct _ADAPTER_LIST* Next;
  u32 Spare;
} ADAPTER_LIST;

// Which devices a scan lists.
typedef u32 ZARO_SCAN_FILTER;
inline constexpr ZARO_SCAN_FILTER ZARO_SCAN_ALL = 1;
inline constexpr ZARO_SCAN_FILTER ZARO_SCAN_NETWORK_CLASS = 2;
inline constexpr ZARO_SCAN_FILTER ZARO_SCAN_SUPPORTED = 3;
inline constexpr ZARO_SCAN_FILTER ZARO_SCAN_MODULE_FILTER = 10;

// A row of the scan's device filter table; 0xFFFF matches any value.
typedef struct _ZARO_DEVICE_FILTER {
  u16 VendorId;
  u16 DeviceId;
  u16 SubsystemVendorId;
  u16 SubsystemDeviceId;
} ZARO_DEVICE_FILTER;

// ---- Cable quality ----

// What a cable-quality routine (slot ZaroFuncGetCableQuality) reports beside
// the quality: eleven u32. Status codes of CableStatus and PairStatus: 0 no
// fault, 1 short, 2 open, 3 test error (the pair could not be measured), 4
// impedance mismatch, 5 a serial link without copper pairs. The quality: 9
// a good cable, 7 - n for n pairs with a lesser fault, 0 an open, short or
// test error (a serial link's routine grades its signal 0 to 5 instead).
inline constexpr u32 ZARO_CABLE_PAIRS = 4;
inline constexpr u32 ZARO_CABLE_NO_FAULT = 0;
inline constexpr u32 ZARO_CABLE_SHORT = 1;
inline constexpr u32 ZARO_CABLE_OPEN = 2;
inline constexpr u32 ZARO_CABLE_TEST_ERROR = 3;
inline constexpr u32 ZARO_CABLE_MISMATCH = 4;
inline constexpr u32 ZARO_CABLE_SERIAL_LINK = 5;
inline constexpr u32 ZARO_CABLE_QUALITY_GOOD = 9;

typedef struct _ZARO_CABLE_PAIR {
  u32 PairStatus;
  u32 PairDistance;  // metres to the pair's fault, or the cable's length
} ZARO_CABLE_PAIR;

struct _ZARO_CABLE_DETAILS {
  u32 CableStatus;    // the reported fault's kind
  u32 FaultDistance;  // metres to the reported fault
  u32 FaultCount;     // pairs found faulty
  ZARO_CABLE_PAIR Pair[ZARO_CABLE_PAIRS];
};
static_assert(sizeof(ZARO_CABLE_DETAILS) == 11 * sizeof(u32));

inline constexpr u32 ZARO_MAX_MULTI_ADAPTERS = 16;

typedef struct _ZARO_MULTI_ADAPTER_ENTRY {
  ADAPTER_NODE* Node;
  u8 MacAddress[6];
  u32 Value;
  u32 Flag;
} ZARO_MULTI_ADAPTER_ENTRY;

// ---- Node accessors (a NULL node gives NULL or 0) ----

u8* ZaroGetAdapterMacAddress(ADAPTER_NODE* Node);
NAL_ADAPTER_HANDLE ZaroGetAdapterHandle(ADAPTER_NODE* Node);
ZARO_HARDWARE_STATS* ZaroGetHardwareStatistics(ADAPTER_NODE* Node);
void* ZaroGetAdapterStatisticsBuffer(ADAPTER_NODE* Node);
NAL_DEVICE_LOCATION* ZaroGetDeviceLocationStruct(ADAPTER_NODE* Node);
PCI_DEVICE* ZaroGetNalDeviceStruct(ADAPTER_NODE* Node);
u32 ZaroGetInitFlags(ADAPTER_NODE* Node);
u32 ZaroIsTestRunning(ADAPTER_NODE* Node);
NAL_LINK_STATE* ZaroGetLinkStateBuffer(ADAPTER_NODE* Node);
ZARO_BAD_PACKET_INFO* ZaroGetBadPacketInfo(ADAPTER_NODE* Node);

// ---- Adapter lists ----

ZARO_STATUS ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters, ADAPTER_LIST** List);
void _ZaroGenerateAdapterList(ZARO_SCAN_FILTER Filter, u8 OpenAdapters, ADAPTER_LIST** List);
ZARO_STATUS ZaroGenerateVirtualAdapterList(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST** List);
void _ZaroGenerateVirtualAdapterList(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST** List);
ADAPTER_NODE* ZaroGetNthAdapter(ADAPTER_LIST* List, u32 Index);
u32 ZaroGetNumberOfAdaptersInList(ADAPTER_LIST* List);
ADAPTER_NODE* ZaroGetAdapterNodeFromHandle(NAL_ADAPTER_HANDLE AdapterHandle, ADAPTER_LIST* List);
void ZaroFreeAdapterList(ADAPTER_LIST** List);
ADAPTER_LIST* ZaroAddAdapterToList(ADAPTER_LIST** List, NAL_DEVICE_LOCATION Location, PCI_DEVICE* Device,
                                   u8 Open, u32 InitFlags);
ADAPTER_LIST* ZaroAddAdapterToListByDevice(ADAPTER_LIST** List, NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                           u8 Open, u32 InitFlags);
ADAPTER_LIST* _ZaroAddNodeToList(ADAPTER_NODE* Node, ADAPTER_LIST** List);
// Compare of two nodes' locations: 1 when A comes first, 2 otherwise.
u32 _ZaroCompareDeviceLocation(ADAPTER_NODE* A, ADAPTER_NODE* B);
void _ZaroSortAdapterList(ADAPTER_LIST** List, u32 (*Compare)(ADAPTER_NODE*, ADAPTER_NODE*));
ZARO_STATUS ZaroSetScanDeviceFilter(void* Rows, u32 Count);
ZARO_STATUS ZaroClearScanDeviceFilter();

// ---- Nodes ----

ZARO_STATUS ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION Location, void* Device, u8 OpenAdapter, u32 InitFlags,
                                      ADAPTER_NODE* Node);
ZARO_STATUS ZaroInitializeAdapterNodeFromLocation(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS ZaroReopenAdapterNode(u32 InitFlags, ADAPTER_NODE* Node);
ZARO_STATUS ZaroReleaseAdapter(ADAPTER_NODE* Node);
ZARO_STATUS ZaroClearAdapterStatistics(ADAPTER_NODE* Node);
ZARO_STATUS ZaroGetGeneralStatistics(ADAPTER_NODE* Node, void* Record);

// ---- Multi-adapter test list ----

ZARO_STATUS ZaroAddAdapterToMultiAdapterList(ADAPTER_NODE* Node, u8* MacAddress, u32 Value);
ZARO_STATUS ZaroClearMultiAdapterList();
ZARO_MULTI_ADAPTER_ENTRY* ZaroGetMultiAdapterList();
u32 ZaroGetMultiAdapterListCount();

// ---- The node's transmit/receive callback ----

ZARO_STATUS _ZaroRegisterTxRxCallback(ADAPTER_NODE* Node, ZARO_CALLBACK Callback, u32 PeriodMs, void* Context);
ZARO_STATUS _ZaroUnregisterTxRxCallback(ADAPTER_NODE* Node);

// ---- Family test table and test-set installers ----

void _ZaroClearFamilyTestTable(ADAPTER_NODE* Node);
// Clears the table and lets the first module stub that claims the device
// install its family's test set; 0xC86B6006 when none does.
ZARO_STATUS _ZaroInstallFamilyTests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);

// The per-module stubs: 0xC86A201F when the module does not claim the
// device, else the family installer's status.
ZARO_STATUS _ZaroInstallModule0Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule1Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule2Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule3Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule4Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule5Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule6Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule7Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule8Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);
ZARO_STATUS _ZaroInstallModule9Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node);

// The families' test-set installers. A family whose test set is not part of
// this build has none; its stub then answers 0xC86A0003. Weak on purpose:
// each test set comes with its family's CMake fragment (zaro/<family>.cmake),
// which a build may leave out, and the library names no family strongly.
typedef ZARO_STATUS (*ZARO_FAMILY_INSTALLER)(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroBexoInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroCirraInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroDovraInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroElvoInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroFenraInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroGalloInstallTests(ADAPTER_NODE* Node) __attribute__((weak));
ZARO_STATUS _ZaroHarroInstallTests(ADAPTER_NODE* Node) __attribute__((weak));


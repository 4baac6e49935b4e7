// The QAV transmit-scheduling tests of AmbriAD and AmbriAF: scheduler
// set-up, the engine that keeps the queues fed while it measures each
// queue's bandwidth, and the strict-priority test.
#include <cstring>

#include "ambri_d.h"
#include "ambri_i_priv.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kTxCtrl = 0x0400;
constexpr u32 kTxCtrlEnable = 0x2;
constexpr u32 kMaxPacketSize = 0x355C;
constexpr u32 kQavControl = 0x3570;
constexpr u32 kTxBufferSizes = 0x3404;
constexpr u32 kQavPriority = 0x3574;
constexpr u32 kQavCommit = 0xB640;
constexpr u32 kMaxIdleSlope = 61034;
constexpr u32 kFrameSize = 1024;
constexpr u32 kPeriods = 10;
constexpr u32 kMaxWaits = 1000;
// The bandwidth table's queues: the transmit queue count of these MACs.
constexpr u32 kBenchmarkQueues = 4;
// How long the priority test waits for its 10,001 frames to leave before it
// gives up (six times what they take at 100 Mb/s), polling the queues'
// room this often.
constexpr u64 kPriorityTimeoutNs = 5'000'000'000ull;
constexpr u32 kPriorityPollUs = 100;

u32 QueueControl(u32 Queue) {
  return Queue < 4 ? 0x3828 + 256 * Queue : 0xE028 + 64 * (Queue - 4);
}
u32 IdleSlopeRegister(u32 Queue) {
  return 0x3004 + 64 * Queue;
}
u32 CreditRegister(u32 Queue) {
  return 0x300C + 64 * Queue;
}
u32 ByteCounter(u32 Queue) {
  return 0x10014 + 256 * Queue;
}

constexpr u32 kSavedRegisters[14] = {0x0400, 0x355C, 0x3570, 0x3404, 0x3574, 0xB640, 0x3828,
                                     0x3928, 0x3A28, 0x3B28, 0x3004, 0x3044, 0x300C, 0x304C};

// Library-wide stores: one QAV test runs at a time.
struct QavBandwidth {
  u64 BWexp, BWexp_min, BWexp_max, BW, BWmin, BWmax;
};
struct QavStore {
  u32 Saved[14];
  bool SavedValid;
  QavBandwidth Bandwidth[kBenchmarkQueues];
  u64 LineRate;
  u64 PreviousNs;
} g_qav;

u64 NowNs(ADAPTER_NODE* Node) {
  u64 clock = 0;
  NalGetTimesyncClock(Node->AdapterHandle, &clock);
  return (clock >> 32) * 1'000'000'000ull + (clock & 0xFFFFFFFF);
}

const char* YesNo(u32 Value) {
  return Value == 1 ? "Yes" : "No";
}

ZARO_STATUS FailureCode(u32 TestId) {
  switch (TestId) {
    case 51:
      return ZARO_AMBRI_QAV_SR1_FAILED;
    case 52:
      return ZARO_AMBRI_QAV_SR2_FAILED;
    case 53:
      return ZARO_AMBRI_QAV_PRIORITY_FAILED;
    default:
      return ZARO_AMBRI_QAV_FETCH_FAILED;
  }
}

u32 ReadAndClearCounter(ADAPTER_NODE* Node, u32 Queue) {
  const u32 value = _ZaroAmbriReadRegister(Node, ByteCounter(Queue));
  _ZaroAmbriWriteRegister(Node, ByteCounter(Queue), 0);
  return value;
}

u32 Room(ADAPTER_NODE* Node, u32 Queue) {
  u32 count = 0;
  NalGetTransmitResourceCountOnQueue(Node->AdapterHandle, Queue, &count);
  return count - 3;
}

}  // namespace

void _ZaroAmbriADQavSaveRestoreRegisters(ADAPTER_NODE* Node, u32 Restore) {
  if (Restore == 0) {
    for (u32 i = 0; i < 14; ++i) g_qav.Saved[i] = _ZaroAmbriReadRegister(Node, kSavedRegisters[i]);
    g_qav.SavedValid = true;
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "MAC registers being changed in QAV test SAVED !\n");
    return;
  }
  if (!g_qav.SavedValid) return;
  for (u32 i = 0; i < 14; ++i) _ZaroAmbriWriteRegister(Node, kSavedRegisters[i], g_qav.Saved[i]);
  g_qav.SavedValid = false;
  NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "MAC registers changed during QAV test RESTORED !\n");
}

ZARO_STATUS _ZaroSetQavConfigurationGlobalParameters(ADAPTER_NODE* Node,
                                                     ZARO_QAV_CONFIGURATION* Config) {
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Entering _ZaroSetQavConfigurationGlobalParameters function.....\n");
  if (Config->TxPacketMaxSize >= 9728) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "TxPacketMaxSize out of range\n");
    return 1;
  }
  _ZaroAmbriWriteRegister(Node, kMaxPacketSize, Config->TxPacketMaxSize >> 6);
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Settings applied to hardware:\nNumber of queues:\t%d\nQAV mode "
                "active:\t%s\nFetching policy:\t%s\n"
                "Launch policy:\t%s\nFetch timer enabled:\t%s\nLaunch timer enabled:\t%s\nMAX "
                "packet size:\t%d\n",
                Config->NumberOfQueues, YesNo(Config->QavModeActive),
                Config->FetchingPolicy != 0 ? "Most Empty First" : "Round Robin",
                Config->LaunchPolicy != 0 ? "SR" : "SP", YesNo(Config->FetchTimerEnabled),
                YesNo(Config->LaunchTimerEnabled), Config->TxPacketMaxSize);
  u32 control =
      _ZaroAmbriReadRegister(Node, kQavControl) & ~(0x1u | 0x10u | 0x20u | 0x100u | 0x200u);
  if (Config->FetchingPolicy == 1) {
    control |= 0x10;
  } else if (Config->FetchingPolicy != 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Unknown fetching policy type !\n");
    return 1;
  }
  if (Config->FetchTimerEnabled) control |= 0x20;
  if (Config->LaunchPolicy == 1) {
    control |= 0x100;
  } else if (Config->LaunchPolicy != 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Unknown transmission policy type !\n");
    return 1;
  }
  if (Config->LaunchTimerEnabled) control = ((control | 0x200) & 0x0000FFFF) | 0x100000;
  if (Config->QavModeActive) control |= 0x1;
  _ZaroAmbriWriteRegister(Node, kQavControl, control);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroSetQavConfigurationQueueParameters(ADAPTER_NODE* Node, u8 Queue,
                                                    ZARO_QAV_CONFIGURATION* Config) {
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Entering _ZaroSetQavConfigurationQueueParameters function .....\n");
  if (Queue >= Config->NumberOfQueues) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "QAV queue config parameter out of range!\n");
    return 1;
  }
  const ZARO_QAV_QUEUE_CONFIGURATION& q = Config->Queues[Queue];
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Settings applied for queue #%d:\nQueue is :\t%s\nMain queue priority:\t%d\nSR "
                "mode enabled:\t%s\n"
                "QAV queue priority:\t%d\nIdle slope:\t0x%04X\nCredit Max:\t0x%08X\nQueue Tx "
                "buffer size:\t%d\n"
                "Tx prefetch threshold:\t%d\n\n",
                Queue, q.QueueEnabled ? "Enabled" : "Disabled", q.MainQueuePriority,
                YesNo(q.SrModeEnabled), q.QavQueuePriority, q.IdleSlope, q.CreditMax,
                q.TxBufferSize, q.TxPrefetchThreshold);
  if (q.MainQueuePriority > 1 || q.TxBufferSize > 60 || q.TxPrefetchThreshold > 16) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "QAV queue config parameter out of range!\n");
    return 1;
  }
  const u32 shift = 6 * Queue;
  u32 sizes = _ZaroAmbriReadRegister(Node, kTxBufferSizes);
  sizes = (sizes & ~(0x3Fu << shift)) | (q.TxBufferSize << shift);
  _ZaroAmbriWriteRegister(Node, kTxBufferSizes, sizes);

  u32 control = _ZaroAmbriReadRegister(Node, QueueControl(Queue)) & ~(0x1Fu | (1u << 27));
  control |= q.TxPrefetchThreshold | static_cast<u32>(q.MainQueuePriority) << 27;
  control = q.QueueEnabled == 1 ? control | (1u << 25) : control & ~(1u << 25);
  _ZaroAmbriWriteRegister(Node, QueueControl(Queue), control);

  if (Queue < 2) {
    if (q.QavQueuePriority > 3 || q.IdleSlope > kMaxIdleSlope) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "QAV queue config parameter out of range!\n");
      return 1;
    }
    const u32 slope = _ZaroAmbriReadRegister(Node, IdleSlopeRegister(Queue)) & 0x7FFF0000;
    _ZaroAmbriWriteRegister(Node, IdleSlopeRegister(Queue),
                            slope | (q.SrModeEnabled ? 0x80000000u : 0) | q.IdleSlope);
    const u32 credit = _ZaroAmbriReadRegister(Node, CreditRegister(Queue)) & 0xFFFF0000;
    _ZaroAmbriWriteRegister(Node, CreditRegister(Queue), credit | q.CreditMax);
  }
  u32 priority = _ZaroAmbriReadRegister(Node, kQavPriority);
  priority = (priority & ~(0x3u << (2 * Queue))) |
             (static_cast<u32>(q.QavQueuePriority & 3) << (2 * Queue));
  _ZaroAmbriWriteRegister(Node, kQavPriority, priority);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroConfigureQavTest(ADAPTER_NODE* Node, u32 TestId, NAL_LINK_SETTINGS* Settings,
                                  ZARO_QAV_CONFIGURATION* Config) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const bool af = NalGetMacType(handle) == NAL_AMBRIAF;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering _ZaroConfigureQavTest function .....\n");
  _ZaroAmbriADQavSaveRestoreRegisters(Node, 0);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);
  if (Settings == nullptr) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Link settings pointer doesn't point to valid object !\n");
    return 1;
  }
  *Settings = {};
  Settings->Size = sizeof(*Settings);
  Settings->ForcedSpeedDuplex = 0x20;
  Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;

  Config->QavModeActive = 1;
  Config->TxPacketMaxSize = 4096;
  Config->FetchingPolicy = 1;
  Config->FetchTimerEnabled = 0;
  Config->LaunchPolicy = 1;
  Config->LaunchTimerEnabled = 0;
  Config->DescriptorsPerQueue = 32;
  const u32 slope = Settings->ForcedSpeedDuplex == 0x8 ? 6103 : kMaxIdleSlope;
  for (u32 i = 0; i < Config->NumberOfQueues; ++i) {
    Config->Queues[i] = {};
    Config->Queues[i].IdleSlope = slope;
  }
  auto scaled = [af](u32 Value) { return af ? static_cast<u32>(Value / 2.5) : Value; };
  ZARO_QAV_QUEUE_CONFIGURATION* q = Config->Queues;
  switch (TestId) {
    case 52:
      q[1].QueueEnabled = 1;
      q[1].TxBufferSize = 10;
      q[1].SrModeEnabled = 1;
      q[1].IdleSlope = scaled(q[1].IdleSlope * 12 / 100);
      q[1].CreditMax = 0x81C9C000;
      [[fallthrough]];
    case 51:
      q[0].QueueEnabled = 1;
      q[0].SrModeEnabled = 1;
      q[0].IdleSlope = scaled(q[0].IdleSlope * 25 / 100);
      q[0].CreditMax = 0x81DCD000;
      q[0].TxBufferSize = 20 - q[1].TxBufferSize;
      break;
    case 53:
      Settings->AutoNegEnabled = TRUE;
      Settings->Reserved1 = 1;
      Settings->AutoNegAdvertisedSpeedDuplex = 0x8;
      Settings->ForcedSpeedDuplex = 0x8;
      Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
      Config->LaunchPolicy = 0;
      for (u32 i = 0; i < Config->NumberOfQueues; ++i) {
        q[i].QueueEnabled = 1;
        q[i].TxBufferSize = 20 / Config->NumberOfQueues;
      }
      for (u32 i = 0; i < 2 && i < Config->NumberOfQueues; ++i) {
        q[i].SrModeEnabled = 1;
        q[i].CreditMax = 0x81DCD000;
        q[i].IdleSlope = 0;
      }
      Config->DescriptorsPerQueue = 384;
      break;
    case 54:
      q[0].QueueEnabled = 1;
      q[0].TxBufferSize = 20;
      q[0].SrModeEnabled = 1;
      q[0].IdleSlope = scaled(q[0].IdleSlope);
      q[0].CreditMax = 0x81DCD000;
      Config->FetchTimerEnabled = 1;
      break;
    default:
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Unknown QAV test !\n");
      return 1;
  }

  auto* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(NalGetHwStructurePtr(handle));
  if (data == nullptr || data->TxControls == nullptr) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "TxControl points to NULL !\n");
    return 1;
  }
  NalFreeTransmitResources(handle);
  u32 size = NalGetMaximumContiguousAllocationSize();
  if (size > 16384) size = 16384;
  const u32 descriptors = Config->DescriptorsPerQueue;
  if (_NalAllocateTransmitBuffers(_NalHandleToStructurePtr(handle),
                                  Config->NumberOfQueues * descriptors, size, 0) != NAL_SUCCESS ||
      NalAllocateTransmitResources(handle, descriptors, size) != NAL_SUCCESS)
    return 1;
  ZARO_STATUS status = _ZaroStartAdapterForTest(Node, nullptr, Settings, TRUE);
  if (status != NAL_SUCCESS) return status;
  status = _ZaroSetQavConfigurationGlobalParameters(Node, Config);
  for (u8 i = 0; i < Config->NumberOfQueues && status == NAL_SUCCESS; ++i)
    status = _ZaroSetQavConfigurationQueueParameters(Node, i, Config);
  _ZaroAmbriWriteRegister(Node, kQavCommit, 0);
  return status;
}

u8 _ZaroAmbriADQavSelectQueue(ADAPTER_NODE* Node, u32 TestId, u32 Period, u32* UnderrunCount) {
  if (Period == 0) *UnderrunCount = 0;
  u32 queue = 0;
  u32 room = Room(Node, 0);
  if (TestId == 52) {
    const u32 room1 = Room(Node, 1);
    if (Period != 0 && (room >= 30 || room1 >= 30)) ++*UnderrunCount;
    if (room <= room1) {
      queue = 1;
      room = room1;
    }
  } else if (Period != 0 && room >= 30) {
    ++*UnderrunCount;
  }
  return room == 0 ? 255 : static_cast<u8>(queue);
}

BOOLEAN _ZaroAmbriADQavBenchmarks(ADAPTER_NODE* Node, u32 TestId, u32 Period) {
  NalDebugPrint(0x1, "\n << QAV benchmarks [%d] >>\n", Period);
  const u64 now = NowNs(Node);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(Node->AdapterHandle, &settings);
  const u64 r = settings.ForcedSpeedDuplex == 0x20 ? 1'000'000'000ull : 100'000'000ull;
  g_qav.LineRate = r;
  u32 queues = NalGetTxQueueCount(Node->AdapterHandle);
  if (queues > kBenchmarkQueues) queues = kBenchmarkQueues;

  if (Period == 0) {
    memset(g_qav.Bandwidth, 0, sizeof(g_qav.Bandwidth));
    if (TestId == 51 || TestId == 52) g_qav.Bandwidth[0].BWexp = r * 25 / 100;
    if (TestId == 54) g_qav.Bandwidth[0].BWexp = r * 8192 / 1'000'000;
    if (TestId == 52) g_qav.Bandwidth[1].BWexp = r * 12 / 100;
    for (u32 q = 0; q < queues; ++q) {
      QavBandwidth& b = g_qav.Bandwidth[q];
      b.BWexp_min = b.BWexp * 95 / 100;
      b.BWexp_max = b.BWexp * 105 / 100;
      b.BWmin = r;
      b.BWmax = 0;
      ReadAndClearCounter(Node, q);
      NalDebugPrint(0x1, "Queue [%d]\n\tBWexp_min\t:%d\tBWexp\t:%d\tBWexp_max\t:%d\n", q,
                    static_cast<u32>(b.BWexp_min), static_cast<u32>(b.BWexp),
                    static_cast<u32>(b.BWexp_max));
    }
    g_qav.PreviousNs = now;
    return TRUE;
  }

  // A period that took no measurable time carries no figure; it is skipped.
  if (now <= g_qav.PreviousNs) return TRUE;
  const u64 elapsed = now - g_qav.PreviousNs;
  const u32 measured = TestId == 52 ? 2 : 1;
  for (u32 q = 0; q < measured && q < queues; ++q) {
    QavBandwidth& b = g_qav.Bandwidth[q];
    b.BW = static_cast<u64>(ReadAndClearCounter(Node, q)) * 8 * 1024 * r / elapsed;
    if (b.BW < b.BWmin) b.BWmin = b.BW;
    if (b.BW > b.BWmax) b.BWmax = b.BW;
  }
  BOOLEAN result = TRUE;
  for (u32 q = 0; q < queues; ++q) {
    const QavBandwidth& b = g_qav.Bandwidth[q];
    NalDebugPrint(0x1, "Queue [%d]\n\tBWmin\t:%d\tBW\t:%d\tBWmax\t:%d\n", q,
                  static_cast<u32>(b.BWmin), static_cast<u32>(b.BW), static_cast<u32>(b.BWmax));
    if (q < measured && result &&
        (b.BWmin < b.BWexp_min || b.BWmax > b.BWexp_max || b.BWmax - b.BWmin > b.BWexp * 5 / 100))
      result = FALSE;
  }
  g_qav.PreviousNs = now;
  return result;
}

ZARO_STATUS _ZaroAmbriADQavPriorityTest(ADAPTER_NODE* Node, u32) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  constexpr u32 kMaxQueues = 32;
  u32 n = NalGetTxQueueCount(handle);
  if (n > kMaxQueues) n = kMaxQueues;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering _ZaroAmbriADQavPriorityTest function .....\n");
  u32 kept = 0;
  bool failed = false;
  u32 sent[kMaxQueues] = {};
  if (n == 0) failed = true;
  for (u32 first = 0; first < n && !failed; ++first) {
    u32 total = 0;
    for (u32 q = 0; q < n; ++q) {
      ReadAndClearCounter(Node, q);
      sent[q] = 0;
      if (q >= first) {
        u32 count = 0xFFFFFFFF;
        NalTransmitPackets(handle, q, nullptr, 0, 0, &count);
      }
    }
    _ZaroAmbriWriteRegister(Node, kTxCtrl, kept | kTxCtrlEnable);
    // The wait is bounded by the time spent in its own delays, so it ends
    // whether or not the adapter's time-sync clock runs.
    u64 waited_ns = 0;
    while (total < 10001) {
      for (u32 q = first; q < n; ++q) {
        u32 room = 0;
        NalGetTransmitResourceCountOnQueue(handle, q, &room);
        if (room == 0) continue;
        u32 count = room;
        NalTransmitPackets(handle, q, nullptr, 0, 0, &count);
        sent[q] += count;
        total += count;
      }
      if (total < 10001 && waited_ns > kPriorityTimeoutNs) {
        failed = true;
        break;
      }
      NalDelayMicroseconds(kPriorityPollUs);
      waited_ns += kPriorityPollUs * 1000ull;
    }
    kept = _ZaroAmbriReadRegister(Node, kTxCtrl);
    _ZaroAmbriWriteRegister(Node, kTxCtrl, kept & ~kTxCtrlEnable);
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Test Queues [%d-%d] [packet sent, HW counters]\n", first, n);
    for (u32 q = 0; q < n; ++q)
      NalDebugPrint(ZARO_AMBRI_DEBUG, "\tQueue %d:\t%d\t%d\n", q, sent[q],
                    _ZaroAmbriReadRegister(Node, ByteCounter(q)));
    if (sent[first] == 0) failed = true;
    for (u32 q = 0; q < n; ++q)
      if (q != first && sent[q] >= 2) failed = true;
    _ZaroAmbriWriteRegister(Node, kTxCtrl, kept | kTxCtrlEnable);
    NalDelayMilliseconds(100);
    _ZaroAmbriWriteRegister(Node, kTxCtrl, _ZaroAmbriReadRegister(Node, kTxCtrl) & ~kTxCtrlEnable);
  }
  ZARO_STATUS status = NAL_SUCCESS;
  if (failed) {
    NalDebugPrint(0x1, "QAV Priority Test FAILED");
    status = ZARO_AMBRI_QAV_PRIORITY_FAILED;
  }
  NalFreeTransmitResources(handle);
  _ZaroStartAdapterForTest(Node, nullptr, nullptr, TRUE);
  return status;
}

ZARO_STATUS _ZaroAmbriADQavTestsEngine(ADAPTER_NODE* Node, u32 TestId, u32, ZARO_EVENT*) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const bool af = NalGetMacType(handle) == NAL_AMBRIAF;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering _ZaroAmbriADQavTestsEngine function .....\n");
  const u32 n = NalGetTxQueueCount(handle);
  ZARO_QAV_CONFIGURATION config = {};
  config.NumberOfQueues = static_cast<u8>(n);
  config.Queues = static_cast<ZARO_QAV_QUEUE_CONFIGURATION*>(
      NalAllocateMemory(n * sizeof(ZARO_QAV_QUEUE_CONFIGURATION), __FILE__, __LINE__));
  u8* frame = nullptr;
  u32 period = 0;
  u32 underruns = 0;
  ZARO_STATUS status = ZARO_AMBRI_NO_MEMORY;

  do {
    if (config.Queues == nullptr || n == 0) break;
    NAL_LINK_SETTINGS settings = {};
    status = _ZaroConfigureQavTest(Node, TestId, &settings, &config);
    if (status != NAL_SUCCESS) break;
    // The packet builder works in a whole packet buffer.
    const u32 frame_buffer = config.TxPacketMaxSize > ZARO_PACKET_BUFFER_SIZE
                                 ? config.TxPacketMaxSize
                                 : ZARO_PACKET_BUFFER_SIZE;
    frame = static_cast<u8*>(NalAllocateMemory(frame_buffer, __FILE__, __LINE__));
    if (frame == nullptr) {
      status = ZARO_AMBRI_NO_MEMORY;
      break;
    }
    const u32 tx_ctrl = _ZaroAmbriReadRegister(Node, kTxCtrl);
    _ZaroAmbriWriteRegister(Node, kTxCtrl, tx_ctrl & ~kTxCtrlEnable);
    ZaroCreateTestPacket(Node, nullptr, 2, 0, kFrameSize, nullptr, 0, frame);
    for (u32 q = 0; q < n; ++q) {
      if (!config.Queues[q].QueueEnabled) continue;
      u32 count = 0xFFFFFFFF;
      NalLoadPackets(handle, q, frame, kFrameSize, kFrameSize, &count);
    }

    if (TestId == 53) {
      period = kPeriods;
      status = _ZaroAmbriADQavPriorityTest(Node, 0);
      break;
    }

    const u64 t0 = NowNs(Node);
    const bool timed = config.FetchTimerEnabled || config.LaunchTimerEnabled;
    u64 launch = (t0 + 50'000'000ull) % 1'000'000'000ull;
    launch = af ? (launch & 0x3FFFFFFF) : ((launch / 32) & 0x1FFFFFF);
    u32 context[4] = {};
    context[2] = (context[2] & ~(0xF00000u | 0x20000000u)) | 0x20200000u;
    auto send = [&](u32 q) {
      if (timed) {
        context[1] =
            af ? static_cast<u32>(launch) : (context[1] & ~0x1FFFFFFu) | static_cast<u32>(launch);
        NalTransmitDataAndDescriptorOnQueue(handle, q, nullptr, 0, nullptr,
                                            reinterpret_cast<u8*>(context));
        launch = af ? (launch + 1'000'000) % 1'000'000'000 : (launch + 31'250) % 31'250'000;
      }
      u32 count = 1;
      NalTransmitPackets(handle, q, nullptr, 0, 0, &count);
    };

    u64 frames = 0;
    u64 interval = 1000;
    u32 waits = 0;
    bool done = false;
    status = NAL_SUCCESS;
    while (!done) {
      const u32 before = period;
      const u8 q = _ZaroAmbriADQavSelectQueue(Node, TestId, period, &underruns);
      if (period == 0) {
        if (q == 255) {
          _ZaroAmbriWriteRegister(Node, kTxCtrl, tx_ctrl | kTxCtrlEnable);
          period = 1;
        } else {
          send(q);
        }
      } else if (period == kPeriods) {
        done = true;
        break;
      } else if (q == 255) {
        NalDelayMicroseconds(TestId == 54 ? 7000 : 20);
        if (++waits >= kMaxWaits) break;
        continue;
      } else {
        send(q);
        waits = 1;
        if (frames == interval) {
          // Later checks come about every half second of traffic.
          const u64 elapsed = NowNs(Node) - t0;
          if (elapsed != 0) interval = interval * 5'000'000'000ull / (10 * elapsed);
          if (interval == 0) interval = 1;
          NalDebugPrint(0x1, "\nTraffic parameters checked each %d packets.\n",
                        static_cast<u32>(interval));
        }
        if (frames % interval == 0) ++period;
      }
      if (period != before && _ZaroAmbriADQavBenchmarks(Node, TestId, before) != TRUE) break;
      if (q != 255) ++frames;
    }
  } while (false);

  if (period < kPeriods) status = FailureCode(TestId);
  NalDebugPrint(0x1, "\nUnderruns detected:\t%d\n", underruns);
  if (frame != nullptr) NalFreeMemory(frame, __FILE__, __LINE__);
  if (config.Queues != nullptr) NalFreeMemory(config.Queues, __FILE__, __LINE__);
  _ZaroAmbriADQavSaveRestoreRegisters(Node, 1);
  return status;
}

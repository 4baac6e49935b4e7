// The Fenra external loopback test: one lock-step run per link speed the
// port supports and the caller gave a frame count for, the link forced to
// the speed in external loopback, frames to the broadcast address.
#include "fenra_d.h"
#include "naldebug.h"
#include "naldevice.h"

namespace {

// The speeds in the order they are tested: the speed bit and the counts
// word that gives its frames.
struct SpeedRun {
  u32 Bit;
  u32 Word;
};
constexpr SpeedRun kSpeeds[] = {{0x8, 1}, {0x20, 2}, {0x400, 3}, {0x800, 4}, {0x80, 5}, {0x200, 8}};
constexpr u32 kCountWords = 9;

// A speed bit in Mb/s, the first match of this order.
struct SpeedName {
  u32 Bit;
  u32 Mbps;
};
constexpr SpeedName kSpeedNames[] = {{0x200, 40000}, {0x4000, 100000}, {0x2000, 50000},
                                     {0x1000, 25000}, {0x80, 10000},   {0x800, 5000},
                                     {0x400, 2500},   {0x20, 1000},    {0x4, 100},
                                     {0x8, 100}};

constexpr u32 kTenGigabit = 0x80;
constexpr u32 kOneGigabit = 0x20;
constexpr u32 kExternalFormat = 0xFF020000;

// The node's device record; false (and the failure printed) when it
// cannot be read.
bool DeviceRecord(ADAPTER_NODE* Node, NAL_DEVICE* Device) {
  *Device = {};
  const NAL_STATUS status = NalGetDeviceInformation(Node->DeviceLocation, Device);
  if (status == NAL_SUCCESS) return true;
  NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "ExternalLoopback test error: %s\n",
                NalGetStatusCodeDescription(status));
  return false;
}

}  // namespace

u32 _ZaroFenraSpeedBitToMbps(u32 SpeedBit) {
  for (const SpeedName& name : kSpeedNames)
    if (SpeedBit & name.Bit) return name.Mbps;
  return 0;
}

ZARO_STATUS _ZaroFenraExternalLoopbackTest(ADAPTER_NODE* Node, void* Counts, char* Message,
                                           ZARO_EVENT* Stop) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraExternalLoopbackTest");
  u32 speeds = 0;
  NalGetLinkCapabilities(Node->AdapterHandle, &speeds);
  NAL_DEVICE device;
  if (DeviceRecord(Node, &device)) {
    if (_NalFenraIsMarrowdalePhyDevice(device.DeviceId)) speeds = kTenGigabit;
    if (_NalFenraIsFenraBClause22PhyDevice(device.DeviceId)) speeds = kOneGigabit;
  }

  ZARO_STATUS status = ZARO_FENRA_INVALID_PARAMETER;
  const u32* counts = static_cast<const u32*>(Counts);
  bool any = false;
  if (counts != nullptr) {
    for (const SpeedRun& run : kSpeeds) any = any || counts[run.Word] != 0;
    static_assert(kSpeeds[5].Word < kCountWords);
    if (!any) NalDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
  }
  if (any) {
    if (Message != nullptr) Message[0] = '\0';
    for (const SpeedRun& run : kSpeeds) {
      if ((speeds & run.Bit) == 0 || counts[run.Word] == 0) continue;
      status = _ZaroFenraExternalLoopbackAtSpeed(Node, run.Bit, counts[run.Word], Message, Stop);
      if (status != NAL_SUCCESS) break;
    }
  }
  if (status == NAL_SUCCESS)
    NalDebugPrint(ZARO_FENRA_DEBUG, "ExternalLoopback test - successful.\n");
  else
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "ExternalLoopback test error: %s\n",
                  NalGetStatusCodeDescription(status));
  return status;
}

// The caller's message is an 80-character buffer: the line is cut to the
// room left in it.
ZARO_STATUS _ZaroFenraExternalLoopbackAtSpeed(ADAPTER_NODE* Node, u32 SpeedBit, u32 PacketCount,
                                              char* Message, ZARO_EVENT* Stop) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_DEVICE device;
  const bool ignore_link = DeviceRecord(Node, &device) && NalGetMacType(Node->AdapterHandle) ==
                                                             NAL_FENRAA &&
                           _NalFenraIsMarrowdalePhyDevice(device.DeviceId);
  ZARO_EXTERNAL_SPEED run = {_ZaroFenraSpeedBitToMbps(SpeedBit), 0, kExternalFormat};
  run.AdvertisedSpeedDuplex = SpeedBit;
  run.Broadcast = true;
  run.IgnoreLinkStatus = ignore_link;
  return _ZaroRunFamilyExternalLoopbackAtSpeed(Node, run, PacketCount, Message, Stop,
                                               ZARO_MESSAGE_APPEND::Truncate);
}

// The Dovra family's cable quality: the TN PHY's TDR through MDIO device
// 30, the Aquantia PHY's cable diagnostic, and for serial and optical links
// a grade of the received signal level.
#include "dovra_d.h"
#include "dovra_d_ieee.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarocable.h"

namespace {

constexpr u32 kDebug = 0x100000;
constexpr u32 kVendorDevice = 30;
constexpr u32 kTdrControl = 0;
constexpr u16 kTdrStart = 0x1000;
constexpr u32 kTdrPolls = 130;
constexpr u32 kTdrCodes = 17;
constexpr u32 kTdrLengthA = 18;  // pairs B to D follow
constexpr u16 kTdrFaultBits = 0x2222;
constexpr u32 kTnRuns = 5;
constexpr u32 kAqCodes = 0xC800;
constexpr u32 kAqFarthest = 100;  // metres the Aquantia diagnostic judges
constexpr u32 kMacControl = 0x0000;
constexpr u32 kLinkReset = 1u << 3;

constexpr u32 kElectrical = 0x800 | 0x8 | 0x2000;
constexpr u32 kOptical = 0x10 | 0x20 | 0x40;

u16 ReadVendor(NAL_ADAPTER_HANDLE h, u32 reg) {
  u16 v = 0;
  NalReadPhyRegister16Ex(h, kVendorDevice, reg, &v);
  return v;
}

void ResetPhy(ADAPTER_NODE* Node) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  if (hw != nullptr) (void)dovra_reset_phy(hw);
}

// DovraC: the MAC's link reset (control bit 3), then the adapter reset.
void ResetLinkDovraC(NAL_ADAPTER_HANDLE h) {
  u32 ctrl = 0;
  NalReadMacRegister32(h, kMacControl, &ctrl);
  NalWriteMacRegister32(h, kMacControl, ctrl | kLinkReset);
  NalDelayMilliseconds(1);
  for (u32 i = 0; i < 10; i++) {
    NalDelayMicroseconds(1);
    NalReadMacRegister32(h, kMacControl, &ctrl);
    if (!(ctrl & kLinkReset)) break;
  }
  NalDelayMilliseconds(50);
  NalResetAdapter(h);
}

}  // namespace

BOOLEAN _ZaroDovraRunTdr(ADAPTER_NODE* Node, u32 Lengths[4], u8* AllGood) {
  if (Node == nullptr || Lengths == nullptr || AllGood == nullptr) return FALSE;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  *AllGood = 0;
  for (u32 i = 0; i < 4; i++) Lengths[i] = 0;
  NalWritePhyRegister16Ex(h, kVendorDevice, kTdrControl, kTdrStart);
  NalDelayMilliseconds(10);
  bool done = false;
  for (u32 poll = 0; poll < kTdrPolls; poll++) {
    if (!(ReadVendor(h, kTdrControl) & kTdrStart)) {
      done = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  if (!done) return FALSE;
  static const char kPairs[4] = {'A', 'B', 'C', 'D'};
  for (u32 i = 0; i < 4; i++) {
    Lengths[i] = ReadVendor(h, kTdrLengthA + i);
    NalDebugPrint(kDebug, "TDR Pair %c cable length - %04X\n", kPairs[i], Lengths[i]);
  }
  if ((ReadVendor(h, kTdrCodes) & kTdrFaultBits) == 0) *AllGood = 1;
  return TRUE;
}

ZARO_STATUS _ZaroDovraGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || Status == nullptr || Details == nullptr) return 1;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  NalDebugPrint(kDebug, "Entering function _ZaroDovraGetCableQuality ...\n");
  Details->FaultDistance = 300;
  NalResetAdapter(h);
  NalDelayMilliseconds(500);
  u32 lengths[4] = {};
  u8 all_good = 0;
  BOOLEAN completed = FALSE;
  for (u32 run = 0; run < kTnRuns; run++) {
    completed = _ZaroDovraRunTdr(Node, lengths, &all_good);
    if (completed && all_good) break;
  }
  if (!completed) {
    // The PHY is reset here too: it must not stay in its TDR.
    ResetPhy(Node);
    return ZARO_CABLE_DIAGNOSTIC_FAILURE;
  }
  if (all_good) {
    NalDebugPrint(kDebug, "Final Result: Channel Good\n");
    _ZaroReportCableGood(Status, Details);
  } else {
    NalDebugPrint(kDebug, "TDR results indicate bad cable\n");
    const u16 codes = ReadVendor(h, kTdrCodes);
    u32 status[4];
    u32 distance[4];
    for (u32 k = 0; k < 4; k++) {
      const u32 code = (codes >> (4 * k)) & 3;
      status[k] = !(code & 2) ? 0 : (code & 1) ? 1 : 2;
      distance[k] = lengths[k] / 10;
    }
    (void)_ZaroReportCableFaults(status, distance, Status, Details);
  }
  ResetPhy(Node);
  return 0;
}

ZARO_STATUS _ZaroDovraGetCableQualityAq(ADAPTER_NODE* Node, u32* Status,
                                        ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || Status == nullptr || Details == nullptr) return 1;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  NalDebugPrint(kDebug, "Entering function _ZaroDovraGetCableQualityAq ...\n");
  const bool dovrac = NalGetMacType(h) == NAL_DOVRAC;
  if (dovrac) ResetLinkDovraC(h);
  Details->FaultDistance = kAqFarthest;
  u32 lengths[4] = {};
  u8 all_good = 0;
  if (!_ZaroRunCableDiagnosticsAq(Node, lengths, &all_good)) {
    ResetPhy(Node);
    if (dovrac) ResetLinkDovraC(h);
    return ZARO_CABLE_DIAGNOSTIC_FAILURE;
  }
  ZARO_STATUS result = 0;
  if (all_good) {
    NalDebugPrint(kDebug, "Final Result: Channel Good\n");
    _ZaroReportCableGood(Status, Details);
  } else {
    const u16 codes = ReadVendor(h, kAqCodes);
    u32 status[4];
    u32 distance[4];
    for (u32 k = 0; k < 4; k++) {
      const u32 c = (codes >> (4 * k)) & 7;
      distance[k] = lengths[k];
      switch (c) {
        case 4:
          status[k] = 1;
          break;
        case 7:
          status[k] = 2;
          break;
        case 1:
        case 2:
        case 3:
          status[k] = 3;
          break;
        default:
          status[k] = 0;
          distance[k] = 0;
          break;
      }
      // The diagnostic judges the first 100 m: a reflection from farther
      // is the cable's far end, not a fault.
      if ((status[k] == 1 || status[k] == 2) && distance[k] >= kAqFarthest) status[k] = 0;
    }
    u32 faults = 0;
    result = _ZaroReportCableFaults(status, distance, Status, Details, &faults);
    if (result == 0 && faults == 0) {
      Details->CableStatus = 0;
      Details->FaultDistance = 0;
      Details->FaultCount = 0;
      *Status = 9;
    }
  }
  ResetPhy(Node);
  if (dovrac) ResetLinkDovraC(h);
  return result;
}

u32 _ZaroDovraGradeSignalLevel(double Decibels, u32 Layers, BOOLEAN* Graded) {
  static const double kElectricalBounds[5] = {19.0, 17.5, 16.0, 15.0, 14.0};
  static const double kOpticalBounds[5] = {21.0, 19.5, 18.0, 17.0, 16.0};
  const double* bounds = (Layers & kElectrical) ? kElectricalBounds
                         : (Layers & kOptical)  ? kOpticalBounds
                                                : nullptr;
  if (Graded != nullptr) *Graded = bounds != nullptr ? TRUE : FALSE;
  if (bounds == nullptr) return 0;
  for (u32 i = 0; i < 5; i++) {
    if (Decibels > bounds[i]) return 5 - i;
  }
  return 0;
}

ZARO_STATUS _ZaroDovraGetCableQualitySerialLink(ADAPTER_NODE* Node, u32* Status,
                                                ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || Status == nullptr) return 1;
  NalDebugPrint(kDebug, "Entering function _ZaroDovraGetCableQualitySerialLink ...\n");
  double decibels = 0.0;
  const ZARO_STATUS st = _ZaroGetSerialLinkSignalQuality(Node, &decibels);
  if (st != 0) return st;
  if (Details != nullptr) Details->CableStatus = 5;
  u64 layers = 0;
  NalGetSupportedPhysicalLayer(Node->AdapterHandle, &layers);
  BOOLEAN graded = FALSE;
  *Status = _ZaroDovraGradeSignalLevel(decibels, static_cast<u32>(layers), &graded);
  // A port of neither group has no scale to grade on: no grade, a failure.
  return graded ? 0 : ZARO_CABLE_DIAGNOSTIC_FAILURE;
}

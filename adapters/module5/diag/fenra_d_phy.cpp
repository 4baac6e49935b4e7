// The Fenra tests through the outside PHY: the Aquantia PHY's cable
// diagnostic graded per pair, and the Qelt PHY's temperature alarm with
// the threshold lowered below the temperature and restored.
//
// Both take the PHY interface from the firmware and give back only what
// they took: an interface the caller held before stays held. A temperature
// test that cannot take the interface did not run and says so (0xC86A0009,
// "Resource is busy"), rather than passing.
#include "fenra_d.h"
#include "fenra_external_phy.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "naladapter.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarocable.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kMask = 0x100000;
constexpr u32 kErrorMask = 0x900000;
constexpr u32 kTemperatureMask = 0x800000;
constexpr u32 kConfigMask = 0x180;
constexpr ZARO_STATUS kAlarmFailed = 0xC86B8021;
constexpr ZARO_STATUS kPhyBusy = 0xC86A0009;
constexpr u32 kVendorDevice = 30;
constexpr u32 kPairCodes = 0xC800;
constexpr u32 kCableFarthest = 100;  // metres the diagnostic judges
constexpr u32 kGoodCable = 9;
constexpr u32 kQeltDevice = 31;
constexpr u32 kTemperatureControl = 0xF705;
constexpr u16 kAlarm = 1u << 6;
constexpr s8 kBelowBy = 20;
constexpr u32 kSettleMs = 500;

// The PHY interface as the test found it: Take answers whether the test may
// go on; Give returns the interface only when this test took it.
class PhyInterface {
 public:
  explicit PhyInterface(NAL_ADAPTER_HANDLE Handle) : handle_(Handle) {}
  bool Take() {
    NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(handle_);
    const bool held = adapter != nullptr && adapter->PhyInterfaceOwned;
    if (NalAcquirePhyInterfaceOwnership(handle_) != NAL_SUCCESS) return false;
    taken_ = !held;
    return true;
  }
  void Give() {
    if (taken_) NalReleasePhyInterfaceOwnership(handle_);
    taken_ = false;
  }

 private:
  NAL_ADAPTER_HANDLE handle_;
  bool taken_ = false;
};

// Pair status of the diagnostic's 3-bit result.
u32 PairStatus(u32 Code) {
  switch (Code) {
    case 4:
      return 1;
    case 7:
      return 2;
    case 1:
    case 2:
    case 3:
      return 3;
    default:
      return 0;
  }
}

ZARO_STATUS MeasureCable(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details) {
  Details->FaultDistance = kCableFarthest;
  u32 distances[4] = {};
  u8 good = 0;
  if (!_ZaroRunCableDiagnosticsAq(Node, distances, &good)) return ZARO_CABLE_DIAGNOSTIC_FAILURE;
  if (good) {
    NalDebugPrint(kMask, "Final Result: Channel Good\n");
    _ZaroReportCableGood(Status, Details);
    return 0;
  }
  u16 codes = 0;
  NalReadPhyRegister16Ex(Node->AdapterHandle, kVendorDevice, kPairCodes, &codes);
  u32 status[4];
  u32 distance[4];
  for (u32 i = 0; i < 4; i++) {
    status[i] = PairStatus((codes >> (4 * i)) & 7);
    distance[i] = status[i] == 0 ? 0 : distances[i];
  }
  u32 faults = 0;
  const ZARO_STATUS result = _ZaroReportCableFaults(status, distance, Status, Details, &faults);
  if (result == 0 && faults == 0) {
    Details->CableStatus = 0;
    Details->FaultDistance = 0;
    *Status = kGoodCable;
  } else if (faults != 0) {
    // A fault found only beyond the judged length still makes the cable
    // status "a fault was found".
    *Status = 0;
  }
  return result;
}

bool AlarmBit(NAL_ADAPTER_HANDLE Handle, bool* Set) {
  u16 value = 0;
  if (NalReadPhyRegister16Ex(Handle, kQeltDevice, kTemperatureControl, &value) != NAL_SUCCESS) {
    NalDebugPrint(kConfigMask, "Can't read temperature configuration register.\n");
    return false;
  }
  *Set = (value & kAlarm) != 0;
  return true;
}

// Steps 4 to 6 of the alarm test once the threshold is kept; Lowered tells
// whether the threshold was changed (and must be put back on a failure).
ZARO_STATUS CheckAlarm(NAL_ADAPTER_HANDLE Handle, s8 Temperature, u8 Kept, bool* Lowered) {
  if (_NalFenraQeltSetPhyTemperatureThreshold(Handle, static_cast<s8>(Temperature - kBelowBy)) !=
      NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't write PHYs temperature threshold for test.\n");
    return kAlarmFailed;
  }
  *Lowered = true;
  NalDelayMilliseconds(kSettleMs);
  if (_NalFenraQeltGetPhyTemperature(Handle, &Temperature) != NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't read PHYs temperature.\n");
    return kAlarmFailed;
  }
  bool set = false;
  if (!AlarmBit(Handle, &set)) return kAlarmFailed;
  if (!set) {
    NalDebugPrint(kConfigMask,
                  "Alarm bit is not set in control register, despite that Temperature threshold is "
                  "below curent temperature reading\n");
    return kAlarmFailed;
  }
  if (!AlarmBit(Handle, &set)) return kAlarmFailed;
  if (set) {
    NalDebugPrint(kConfigMask,
                  "Alarm bit is not cleared in control register, despite that it was cleared and "
                  "should be ceared on read\n");
    return kAlarmFailed;
  }
  if (_NalFenraQeltSetPhyTemperatureThreshold(Handle, static_cast<s8>(Kept)) != NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't restore PHYs temperature threshold.\n");
    return kAlarmFailed;
  }
  *Lowered = false;
  NalDelayMilliseconds(kSettleMs);
  if (!AlarmBit(Handle, &set)) return kAlarmFailed;
  if (set) {
    NalDebugPrint(kConfigMask,
                  "Alarm bit should go back to normal state, instead of that is sillsignalize "
                  "temperature alarm.\n");
    return kAlarmFailed;
  }
  return 0;
}

}  // namespace

ZARO_STATUS _ZaroFenraGetCableQualityAq(ADAPTER_NODE* Node, u32* CableStatus,
                                        ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableStatus == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kMask, "Entering function _ZaroFenraGetCableQualityAq ...\n");
  PhyInterface phy(Node->AdapterHandle);
  ZARO_STATUS result = ZARO_CABLE_DIAGNOSTIC_FAILURE;
  if (!phy.Take()) {
    NalDebugPrint(kErrorMask, "Can't disable FW link management for Cable Test!\n");
  } else {
    result = MeasureCable(Node, CableStatus, Details);
  }
  phy.Give();
  return result;
}

ZARO_STATUS _ZaroFenraTestPhyTemperatureAlarm(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kAlarmFailed;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  PhyInterface phy(h);
  if (!phy.Take()) return kPhyBusy;
  ZARO_STATUS status = 0;
  s8 temperature = 0;
  u8 kept = 0;
  bool lowered = false;
  if (_NalFenraQeltGetPhyTemperature(h, &temperature) != NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't read PHYs temperature.\n");
    status = kAlarmFailed;
  } else if (_NalFenraQeltGetPhyTemperatureThreshold(h, &kept) != NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't read PHYs temperature threshold.\n");
    status = kAlarmFailed;
  } else {
    status = CheckAlarm(h, temperature, kept, &lowered);
  }
  if (lowered && _NalFenraQeltSetPhyTemperatureThreshold(h, static_cast<s8>(kept)) != NAL_SUCCESS) {
    NalDebugPrint(kTemperatureMask, "Can't restore PHYs temperature threshold.\n");
  }
  phy.Give();
  return status;
}

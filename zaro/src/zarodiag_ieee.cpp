// The IEEE compliance test driver: set-up, traffic, the wait for the stop
// flag and the stop. The families' set-ups and stops are in their test sets
// (zaroieee.h); the library keeps the dispatch, the generic parameters of
// the copper tests and the module-3 serial test flags.
#include "zaroieee.h"

#include <cstring>

#include "naladapter.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "naldevids.h"
#include "zaroengine.h"

namespace {

constexpr u32 kModuleAmbri = 0;
constexpr u32 kModuleBexo = 1;
constexpr u32 kModuleDovra = 3;
constexpr u32 kModuleFenra = 5;

constexpr NAL_MAC_TYPE kMacSidebandA = 0x30005;
constexpr NAL_MAC_TYPE kMacSidebandB = 0x30006;
constexpr NAL_MAC_TYPE kMacSidebandC = 0x50003;

constexpr u32 kInphiIdentifier = 0x03E5;
constexpr u8 kInphiAddresses[2] = {0xBE, 0xB0};
constexpr u16 kInphiReleaseRegister = 0x0D;
constexpr u16 kInphiReleaseValue = 0xDEAD;
constexpr u32 kInphiReleaseWaitMs = 50;

constexpr u32 kSerialFlagsRegister = 0x42B8;
constexpr u32 kSerialFlagsShift = 25;

constexpr u32 kSendAttempts = 20;
constexpr u32 kSendWaitUs = 100;
constexpr u32 kLinkSettleMs = 250;

// The PHYs of the side-band MAC types that the copper and module-3 set-ups serve.
constexpr u32 kCopperOnSideband[5] = {0x01410DD0, 0x01410DD1, 0x01410EA0, 0x01410EA1, 0x01410EA2};
constexpr u32 kDovraPhyOnSideband[4] = {0x01540240, 0x01540250, 0x01540242, 0x01540252};

template <size_t N>
bool InList(const u32 (&List)[N], u32 Value) {
  for (u32 v : List) {
    if (v == Value) return true;
  }
  return false;
}

bool IsSidebandMac(NAL_MAC_TYPE MacType) {
  return MacType == kMacSidebandA || MacType == kMacSidebandB || MacType == kMacSidebandC;
}

// The module of the node's adapter, from the node's copy of its device record.
u32 ModuleOf(ADAPTER_NODE* Node) { return NalFindModuleNumberForAdapter(&Node->NalDevice); }

// Waits until the stop flag reads 1, in steps of the given wait.
void WaitForStop(ZARO_EVENT* Stop, void (*Wait)(u32), u32 Step) {
  while (!ZaroStopRequested(Stop)) Wait(Step);
}

template <typename Call>
ZARO_STATUS CallOrNotImplemented(bool Present, Call&& call) {
  return Present ? call() : NAL_NOT_IMPLEMENTED;
}

// The ownership flag the module's PHY paths read, held for one access and
// put back as it was (the module's later I2C and PHY paths take ownership
// themselves when it is clear).
class FlagHeld {
 public:
  explicit FlagHeld(BOOLEAN* Flag) : flag_(Flag), saved_(Flag != nullptr ? *Flag : FALSE) {
    if (flag_ != nullptr) *flag_ = TRUE;
  }
  ~FlagHeld() {
    if (flag_ != nullptr) *flag_ = saved_;
  }
  FlagHeld(const FlagHeld&) = delete;
  FlagHeld& operator=(const FlagHeld&) = delete;

 private:
  BOOLEAN* flag_;
  BOOLEAN saved_;
};

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && _NalIsHandleValid(Handle) ? _NalHandleToStructurePtr(Handle)
                                                        : nullptr;
}

BOOLEAN* PhyFlashFlag(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr ? &adapter->ExternalPhyFlashOwned : nullptr;
}

BOOLEAN* PhyInterfaceFlag(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr ? &adapter->PhyInterfaceOwned : nullptr;
}

// The link settings before a run, given back after the family stop (the
// generic set-up forces the link and no stop undoes it).
struct SavedLink {
  NAL_LINK_SETTINGS settings{};
  bool valid = false;
};

SavedLink ReadLink(NAL_ADAPTER_HANDLE Handle) {
  SavedLink saved;
  saved.settings.Size = NAL_LINK_RECORD_SIZE;
  saved.valid = NalGetLinkSettings(Handle, &saved.settings) == NAL_SUCCESS;
  return saved;
}

void RestoreLink(NAL_ADAPTER_HANDLE Handle, SavedLink& Saved) {
  if (Saved.valid) NalResetLink(Handle, &Saved.settings, nullptr);
}

// Drives the tri-state options onto the link settings.
void ApplySpeedDuplex(u32 SpeedDuplex, NAL_LINK_SETTINGS* Settings) {
  switch (SpeedDuplex) {
    case 0x1:
    case 0x2:
    case 0x4:
    case 0x8:
      Settings->AutoNegEnabled = FALSE;
      break;
    case 0x20:
    case 0x80:
      Settings->AutoNegEnabled = TRUE;
      break;
    default:
      return;
  }
  Settings->AutoNegAdvertisedSpeedDuplex = SpeedDuplex;
  Settings->ForcedSpeedDuplex = SpeedDuplex;
}

// One row of the copper tests' parameter table; kKeep leaves a field.
constexpr u32 kKeep = 0xFFFFFFFF;
struct GenericRow {
  u32 speed, size, format, pattern, a, b, c, d, autoneg, traffic;
};
constexpr GenericRow kGenericRows[15] = {
    {0x1, 1500, 0, 6, 1, 2, 2, 2, 1, 3},                    // 1
    {0x1, 512, 1, 1, 1, 2, 2, 2, 1, 3},                     // 2
    {0x1, 1500, 0, 5, 1, 2, 2, 2, 1, 3},                    // 3
    {0x1, kKeep, kKeep, kKeep, 1, 2, 2, 2, 1, 2},           // 4
    {0x1, 1500, 0, 1, 1, 2, 2, 2, 1, 3},                    // 5
    {0x1, kKeep, kKeep, kKeep, 2, 2, 2, 2, 1, 4},           // 6
    {0x1, 1500, 1, 1, 2, 2, 2, 2, 1, 3},                    // 7
    {0x1, kKeep, kKeep, kKeep, 2, 2, 2, 2, 2, 1},           // 8
    {0x1, 1500, 0, 11, 1, 2, 2, 2, 1, 3},                   // 9
    {0x8, 512, 0, 10, 1, 1, 1, 2, kKeep, 3},                // 10
    {0x8, kKeep, kKeep, kKeep, 1, 1, 1, 2, kKeep, 2},       // 11
    {0x8, 64, kKeep, kKeep, 1, 1, 2, 1, kKeep, 3},          // 12
    {0x8, kKeep, kKeep, kKeep, 1, 2, 2, 2, kKeep, 2},       // 13
    {0x8, kKeep, kKeep, kKeep, 2, 2, 2, 2, kKeep, 4},       // 14
    {0x20, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep},  // 15-19
};

void Put(u32* Field, u32 Value) {
  if (Value != kKeep) *Field = Value;
}

void FillGenericRecord(u32 TestNumber, ZARO_IEEE_TEST_PARAMETERS* Params) {
  if (TestNumber < 1 || TestNumber > 19) {
    Params->PhyOptionA = Params->PhyOptionB = Params->PhyOptionC = Params->PhyOptionD = 2;
    Params->TrafficMode = 1;
    return;
  }
  const GenericRow& row = kGenericRows[TestNumber >= 15 ? 14 : TestNumber - 1];
  Put(&Params->SpeedDuplex, row.speed);
  Put(&Params->PacketSize, row.size);
  Put(&Params->FrameFormat, row.format);
  Put(&Params->PayloadPattern, row.pattern);
  Put(&Params->PhyOptionA, row.a);
  Put(&Params->PhyOptionB, row.b);
  Put(&Params->PhyOptionC, row.c);
  Put(&Params->PhyOptionD, row.d);
  Put(&Params->AutoNegotiation, row.autoneg);
  Put(&Params->TrafficMode, row.traffic);
  Params->TestNumber = TestNumber;
}

// Builds the frame into the whole packet buffer (a format's headers may
// make it longer than the size asked for) and gives its length.
u16 BuildFrame(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params, u8* Buffer) {
  if (_ZaroBuildPacketToBuffer == nullptr) return 0;
  return _ZaroBuildPacketToBuffer(Node, nullptr, Params->FrameFormat, Params->PayloadPattern,
                                  Params->PacketSize, Params->PayloadParameter2,
                                  Params->PayloadParameter1, Buffer);
}

ZARO_STATUS SendFrames(ADAPTER_NODE* Node, NAL_ADAPTER_HANDLE Handle,
                       ZARO_IEEE_TEST_PARAMETERS* Params, ZARO_EVENT* Stop) {
  NalSetTransmitUnit(Handle, TRUE);
  auto* buffer =
      static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
  if (buffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  memset(buffer, 0, ZARO_PACKET_BUFFER_SIZE);
  Params->PacketSize = BuildFrame(Node, Params, buffer);
  // One pass runs even when the flag is already set.
  do {
    NalDelayMicroseconds(kSendWaitUs);
    for (u32 attempt = 0; attempt < kSendAttempts; ++attempt) {
      if (Params->PacketSize != 0 &&
          NalTransmitData(Handle, buffer, Params->PacketSize, nullptr) == NAL_SUCCESS) {
        if (Params->PayloadPattern == 1) Params->PacketSize = BuildFrame(Node, Params, buffer);
        break;
      }
      NalDelayMicroseconds(kSendWaitUs);
    }
  } while (!ZaroStopRequested(Stop));
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

void DelayUs(u32 Us) { NalDelayMicroseconds(Us); }
void DelayMs(u32 Ms) { NalDelayMilliseconds(Ms); }

}  // namespace

BOOLEAN _IeeeIsSidebandStopDevice(u16 DeviceId) {
  return DeviceId == nalids::dovra::kIeeeSidebandStop ? TRUE : FALSE;
}

BOOLEAN _IeeeIsInphiStopDevice(u16 DeviceId) {
  for (u16 id : nalids::fenra::kIeeeInphiStop) {
    if (id == DeviceId) return TRUE;
  }
  return FALSE;
}

ZARO_STATUS IeeeRunTest(ADAPTER_NODE* Node, u32 TestNumber, ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering IeeeRunTest\n");
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  SavedLink link = ReadLink(handle);
  ZARO_IEEE_TEST_PARAMETERS params{};
  ZaroClearAdapterStatistics(Node);
  if (IeeeSetupTest(Node, TestNumber, &params) == NAL_SUCCESS) {
    IeeeTransmitReceive(Node, &params, Stop);
  }
  WaitForStop(Stop, DelayUs, 1);
  const ZARO_STATUS status = IeeeStopTest(Node);
  RestoreLink(handle, link);
  return status;
}

ZARO_STATUS _IeeeRunPatternTest(ADAPTER_NODE* Node, u32 TestNumber, u32 Word1, u32 Word2,
                                ZARO_EVENT* Stop) {
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  SavedLink link = ReadLink(handle);
  ZARO_IEEE_TEST_PARAMETERS params{};
  params.PatternWords[0] = Word1;
  params.PatternWords[1] = Word2;
  params.PatternLength = 2;  // the two words given are the pattern
  // A failing set-up still waits for the stop flag; there is no traffic.
  IeeeSetupTest(Node, TestNumber, &params);
  WaitForStop(Stop, DelayUs, 1);
  const ZARO_STATUS status = IeeeStopTest(Node);
  RestoreLink(handle, link);
  return status;
}

ZARO_STATUS IeeeSetupTest(ADAPTER_NODE* Node, u32 TestNumber, ZARO_IEEE_TEST_PARAMETERS* Params) {
  NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering IeeeSetupTest\n");
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  const ZARO_STATUS result = NAL_SUCCESS;  // the node holds the device record
  const u32 module = ModuleOf(Node);
  const NAL_MAC_TYPE mac_type = NalGetMacType(handle);
  u32 phy_id = 0;
  NalGetPhyId(handle, &phy_id);
  if (TestNumber == 0) {
    IeeeStopTest(Node);
    return result;
  }
  if (!IsSidebandMac(mac_type)) {
    switch (module) {
      case kModuleAmbri:
        return CallOrNotImplemented(_IeeeAmbriSetupTest != nullptr,
                                    [&] { return _IeeeAmbriSetupTest(Node, TestNumber, Params); });
      case kModuleBexo:
        return CallOrNotImplemented(_IeeeBexoSetupTest != nullptr,
                                    [&] { return _IeeeBexoSetupTest(Node, TestNumber, Params); });
      case kModuleDovra:
        return CallOrNotImplemented(_IeeeDovraSetupTest != nullptr,
                                    [&] { return _IeeeDovraSetupTest(Node, TestNumber, Params); });
      case kModuleFenra:
        return CallOrNotImplemented(_IeeeFenraSetupTest != nullptr,
                                    [&] { return _IeeeFenraSetupTest(Node, TestNumber, Params); });
      default:
        return NAL_NOT_IMPLEMENTED;
    }
  }
  u8 address = 0;
  if (_IeeeFindInphiPhy(Node, &address) == NAL_SUCCESS) {
    Params->InphiAddress = address;
    NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering _IeeeInPhiSetupTest\n");
    return CallOrNotImplemented(_IeeeInPhiSetupTest != nullptr,
                                [&] { return _IeeeInPhiSetupTest(Node, TestNumber, Params); });
  }
  if (InList(kDovraPhyOnSideband, phy_id)) {
    NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering _IeeeDovraSetupTest\n");
    return CallOrNotImplemented(_IeeeDovraSetupTest != nullptr,
                                [&] { return _IeeeDovraSetupTest(Node, TestNumber, Params); });
  }
  if (InList(kCopperOnSideband, phy_id)) {
    NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering _IeeeAmbriSetupTest\n");
    return CallOrNotImplemented(_IeeeAmbriSetupTest != nullptr,
                                [&] { return _IeeeAmbriSetupTest(Node, TestNumber, Params); });
  }
  if (mac_type == kMacSidebandA) {
    NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering _IeeeSelsdonAshgroveSetupTest\n");
    return CallOrNotImplemented(_IeeeSelsdonAshgroveSetupTest != nullptr, [&] {
      return _IeeeSelsdonAshgroveSetupTest(Node, TestNumber, Params);
    });
  }
  NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering _IeeeTarnholmAshgrove73SetupTest\n");
  return CallOrNotImplemented(_IeeeTarnholmAshgrove73SetupTest != nullptr,
                              [&] { return _IeeeTarnholmAshgrove73SetupTest(Node, TestNumber); });
}

ZARO_STATUS _IeeeFindInphiPhy(ADAPTER_NODE* Node, u8* Address) {
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  u16 values[2] = {};
  for (u32 i = 0; i < 2; ++i) {
    FlagHeld held(PhyFlashFlag(handle));
    NalReadI2CCombined(handle, 0, &values[i], kInphiAddresses[i]);
  }
  for (u32 i = 0; i < 2; ++i) {
    if (values[i] == kInphiIdentifier) {
      if (Address != nullptr) *Address = kInphiAddresses[i];
      return NAL_SUCCESS;
    }
  }
  return NAL_NOT_IMPLEMENTED;
}

ZARO_STATUS IeeeTransmitReceive(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering IeeeTransmitReceive\n");
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  ZARO_STATUS status = NAL_SUCCESS;
  switch (Params->TrafficMode) {
    case ZARO_IEEE_TRAFFIC_TRANSMIT:
      status = NalSetTransmitUnit(handle, TRUE);
      break;
    case ZARO_IEEE_TRAFFIC_FRAMES:
      status = SendFrames(Node, handle, Params, Stop);
      break;
    case ZARO_IEEE_TRAFFIC_RECEIVE:
      status = NalSetReceiveUnit(handle, TRUE);
      break;
    default:
      break;
  }
  WaitForStop(Stop, DelayMs, 1);
  return status;
}

ZARO_STATUS IeeeStopTest(ADAPTER_NODE* Node) {
  const u32 module = ModuleOf(Node);
  const u16 device_id = Node->NalDevice.DeviceId;
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  NalDebugPrint(ZARO_IEEE_DEBUG_ENTRY, "Entering IeeeStopTest\n");
  ZARO_STATUS status = NAL_NOT_IMPLEMENTED;
  if (_IeeeIsSidebandStopDevice(device_id)) {
    status = _IeeeStopSidebandPattern != nullptr ? _IeeeStopSidebandPattern(Node)
                                                 : NAL_NOT_IMPLEMENTED;
  }
  if (_IeeeIsInphiStopDevice(device_id)) {
    u8 address = 0;
    status = _IeeeFindInphiPhy(Node, &address);
    if (status == NAL_SUCCESS) {
      {
        FlagHeld held(PhyInterfaceFlag(handle));
        status = NalWriteI2CCombined(handle, kInphiReleaseRegister, kInphiReleaseValue, address);
      }
      NalDelayMilliseconds(kInphiReleaseWaitMs);
      if (_NalFenraSetPhyDebugMode != nullptr) _NalFenraSetPhyDebugMode(handle, FALSE, FALSE);
    }
    return status;
  }
  switch (module) {
    case kModuleAmbri:
      return _IeeeAmbriStopTest != nullptr ? _IeeeAmbriStopTest(Node) : NAL_NOT_IMPLEMENTED;
    case kModuleBexo:
      NalSetTransmitUnit(handle, TRUE);
      status = NalSetReceiveUnit(handle, TRUE);
      // The set-up drove register 17's option bits: give them back.
      if (_IeeeBexoRestorePhy != nullptr) _IeeeBexoRestorePhy(Node);
      return status;
    case kModuleDovra:
      return _IeeeDovraStopTest != nullptr ? _IeeeDovraStopTest(Node) : NAL_NOT_IMPLEMENTED;
    case kModuleFenra:
      return _IeeeFenraStopTest != nullptr ? _IeeeFenraStopTest(Node) : NAL_NOT_IMPLEMENTED;
    default:
      return NAL_NOT_IMPLEMENTED;
  }
}

ZARO_STATUS GenericSetupIeeeTest(ADAPTER_NODE* Node, u32 TestNumber,
                                 ZARO_IEEE_TEST_PARAMETERS* Params) {
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  NAL_LINK_SETTINGS settings{};
  settings.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkSettings(handle, &settings);
  FillGenericRecord(TestNumber, Params);
  ApplySpeedDuplex(Params->SpeedDuplex, &settings);
  NalResetLink(handle, &settings, nullptr);
  NalDelayMilliseconds(kLinkSettleMs);
  NalDebugPrint(ZARO_IEEE_DEBUG_STATUS, "GenericSetupIeeeTest exit status is %x!\n", 0);
  return NAL_SUCCESS;
}

ZARO_STATUS _IeeeGetSerialTestFlags(ADAPTER_NODE* Node, u8* Flags) {
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  if (NalGetModuleNumber(handle) != kModuleDovra || Flags == nullptr) return NAL_NOT_IMPLEMENTED;
  u32 value = 0;
  NalReadMacRegister32(handle, kSerialFlagsRegister, &value);
  for (u32 i = 0; i < 4; ++i) Flags[i] = (value >> (kSerialFlagsShift + i)) & 1;
  return NAL_SUCCESS;
}

ZARO_STATUS _IeeeSetSerialTestFlags(ADAPTER_NODE* Node, u32 Flags) {
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(Node);
  if (NalGetModuleNumber(handle) != kModuleDovra) return NAL_NOT_IMPLEMENTED;
  u32 value = 0;
  NalReadMacRegister32(handle, kSerialFlagsRegister, &value);
  for (u32 i = 0; i < 4; ++i) {
    const u32 bit = 1u << (kSerialFlagsShift + i);
    if (((Flags >> (8 * i)) & 0xFF) != 0) value |= bit;
    else value &= ~bit;
  }
  NalWriteMacRegister32(handle, kSerialFlagsRegister, value);
  return NAL_SUCCESS;
}

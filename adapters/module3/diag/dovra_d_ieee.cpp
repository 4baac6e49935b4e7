// The IEEE test modes of Dovra adapters: the serial-link transmit patterns
// of the MAC's pattern registers and the serial device on the I2C channels
// (tests 53 to 68), the 1000BASE-T and 10GBASE-T test modes of the
// 10GBASE-T PHYs (tests 10 to 52), the restore that starts and ends every
// test, and the serial device's signal-quality figure.
#include "dovra_d_ieee.h"

#include "dovra_d.h"

#include "nalapi_feat.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalos.h"
#include "zaroieee_sideband.h"

namespace {

constexpr NAL_MAC_TYPE kDovraD = 0x30004;

// MAC registers: link control (bit 0 the pattern enable), link status,
// serial test control (bits 31:29 the pattern select), the two pattern
// words and the serial lane control.
constexpr u32 kLinkControl = 0x42A0;
constexpr u32 kLinkStatus = 0x42A4;
constexpr u32 kSerialControl = 0x42B8;
constexpr u32 kPatternLow = 0x42C4;
constexpr u32 kPatternHigh = 0x42C8;
constexpr u32 kSerialLane = 0x42F0;
constexpr u32 kSerialLinkUp = 0x1000;

// PHY identifier high words.
constexpr u32 kPhyTn = 0x00A1;
constexpr u32 kPhy10GA = 0x03A1;
constexpr u32 kPhy10GB = 0x0154;

// MMD devices and registers of the 10GBASE-T PHYs.
constexpr u32 kPma = 1, kAn = 7, kVendor1 = 0x1D, kVendor2 = 0x1E;
constexpr u32 kPmaControl = 0, kPmaTestMode = 0x84, kPmaRate = 0xC412;
constexpr u32 kAnRate = 0xC400;
constexpr u32 kVendorTestMode = 0xC501;
constexpr u32 kVendorGigTest = 0x013B;

constexpr NAL_LINK_MODE kSfi = 0x10, kKr = 0x11, kXfi = 0x12;

// The 10GBASE-T test modes by position within a group of eleven.
constexpr u16 kTenGigModes[11] = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                  0x9400, 0x9800, 0xA000, 0xC000, 0xE000};

bool IsTenGigPhy(u32 High) {
  return High == kPhy10GA || High == kPhy10GB;
}

struct Adapter {
  NAL_ADAPTER_HANDLE h;
  NAL_MAC_TYPE mac;
  u32 phy_high;
};

Adapter Identify(ADAPTER_NODE* Node) {
  Adapter a{ZaroGetAdapterHandle(Node), 0, 0};
  a.mac = NalGetMacType(a.h);
  u32 id = 0;
  if (NalGetPhyId(a.h, &id) == NAL_SUCCESS) a.phy_high = id >> 16;
  return a;
}

// MMD register: value = (value & And) | Or. The write is skipped when the
// read fails; the status is the failing read or the write.
NAL_STATUS ModifyMmd(NAL_ADAPTER_HANDLE H, u32 Device, u32 Register, u16 And, u16 Or) {
  u16 value = 0;
  const NAL_STATUS read = NalReadPhyRegister16Ex(H, Device, Register, &value);
  if (read != NAL_SUCCESS) return read;
  return NalWritePhyRegister16Ex(H, Device, Register, static_cast<u16>((value & And) | Or));
}

NAL_STATUS ModifyMac(NAL_ADAPTER_HANDLE H, u32 Offset, u32 And, u32 Or) {
  u32 value = 0;
  const NAL_STATUS read = NalReadMacRegister32(H, Offset, &value);
  if (read != NAL_SUCCESS) return read;
  return NalWriteMacRegister32(H, Offset, (value & And) | Or);
}

// A channel byte of the serial device: read, change, 1 ms, write.
NAL_STATUS ModifyChannelByte(NAL_ADAPTER_HANDLE H, u32 Channel, u32 Offset, u8 And, u8 Or) {
  u8 value = 0;
  const NAL_STATUS read = NalReadI2CByteOnChannel(H, Channel, Offset, &value);
  if (read != NAL_SUCCESS) return read;
  NalDelayMilliseconds(1);
  return NalWriteI2CByteOnChannel(H, Channel, Offset, static_cast<u8>((value & And) | Or));
}

// Keeps the first failure of a sequence of steps.
void Keep(NAL_STATUS* Status, NAL_STATUS Step) {
  if (*Status == NAL_SUCCESS) *Status = Step;
}

// Tests 53 to 68: the pattern registers and the serial device.
NAL_STATUS SerialPattern(NAL_ADAPTER_HANDLE H, u32 Test, const ZARO_IEEE_TEST_PARAMETERS* P) {
  NAL_STATUS status = NAL_SUCCESS;
  u32 a = 0, b = 0, lo = 0, hi = 0;
  Keep(&status, NalReadMacRegister32(H, kLinkControl, &a));
  Keep(&status, NalReadMacRegister32(H, kSerialControl, &b));
  Keep(&status, NalReadMacRegister32(H, kPatternLow, &lo));
  Keep(&status, NalReadMacRegister32(H, kPatternHigh, &hi));
  const NAL_LINK_MODE mode = NalGetLinkMode(H);
  // F: the pattern enable and the custom-word select.
  const auto fixed = [&] {
    a |= 1;
    b = (b & 0x1FFFFFFF) | 0x80000000;
  };
  // The serial device's transmit select of tests 55 to 57.
  const auto device_select = [&](u8 And, u8 Or) {
    b |= 0x80000000;
    Keep(&status, ModifyChannelByte(H, 3, 0, 0xFF, 0x20));
    Keep(&status, ModifyChannelByte(H, 1, 3, And, Or));
  };
  // The PRBS selections of tests 59, 60 and 62.
  const auto prbs = [&](u8 And13, u8 Or13, u8 And1E, u8 Or1E) {
    b |= 0x80000000;
    Keep(&status, ModifyChannelByte(H, 2, 0x13, And13, Or13));
    Keep(&status, ModifyChannelByte(H, 3, 0, 0xDF, 0));
    Keep(&status, ModifyChannelByte(H, 1, 0x1E, And1E, Or1E));
  };
  switch (Test) {
    case 53:
      a |= 1;
      b = (b & 0x1FFFFFFF) | 0x80000000;
      Keep(&status, NalWriteMacRegister32(H, kSerialControl, b));
      NalDelayMilliseconds(1);
      b |= 0x60000000;
      break;
    case 54:
      a |= 1;
      b = (b & 0x1FFFFFFF) | 0xC0000000;
      break;
    case 55:
      if (mode == kKr) {
        device_select(0x88, 0x08);
      } else {
        fixed();
        lo = 0x307C1F07;
        hi = 0x307;
      }
      break;
    case 56:
      if (mode == kKr || mode == kSfi) {
        device_select(0x81, 0x01);
      } else {
        fixed();
        lo = 0x15555555;
        hi = 0x155;
      }
      break;
    case 57:
      device_select(0x88, 0x08);
      break;
    case 59:
      prbs(0xFF, 0x58, 0xCF, 0);
      break;
    case 60:
      prbs(0xFF, 0x18, 0xCF, 0);
      break;
    case 62:
      prbs(0xE7, 0, 0xEF, 0x20);
      Keep(&status, ModifyMac(H, kSerialLane, 0xFFFFFFFF, 0x80000));
      break;
    case 64:
      fixed();
      lo = 0x00FFFFFF;
      hi = 0xFFF;
      break;
    case 65:
      fixed();
      lo = 0;
      hi = 0;
      break;
    case 66:
      fixed();
      lo = 0x0FAAAB05;
      hi = 0x155;
      break;
    case 67:
      fixed();
      lo = 0x0FAC14FA;
      hi = 0x305;
      break;
    case 68:
      fixed();
      if (P->PatternWords[0] != 0) lo = P->PatternWords[0];
      if (P->PatternWords[1] != 0) hi = P->PatternWords[1];
      break;
    default:  // 58, 61, 63: the registers rewritten as they are
      break;
  }
  Keep(&status, NalWriteMacRegister32(H, kLinkControl, a));
  NalDelayMilliseconds(1);
  Keep(&status, NalWriteMacRegister32(H, kSerialControl, b));
  NalDelayMilliseconds(1);
  Keep(&status, NalWriteMacRegister32(H, kPatternLow, lo));
  NalDelayMilliseconds(1);
  Keep(&status, NalWriteMacRegister32(H, kPatternHigh, hi));
  return status;
}

// Tests 15 to 19: the 1000BASE-T test mode (15 normal operation).
NAL_STATUS GigabitTestMode(NAL_ADAPTER_HANDLE H, u32 High, u32 Test) {
  u32 device = kVendor1, reg = kVendorTestMode;
  if (!IsTenGigPhy(High)) {
    device = kVendor2;
    reg = kVendorGigTest;
    (void)NalWritePhyRegister16Ex(H, device, reg, 0x8000);
  }
  return ModifyMmd(H, device, reg, 0x1FFF, static_cast<u16>((Test - 15) * 0x2000));
}

// Tests 20 to 52: the rate group, then the test mode and tone.
NAL_STATUS TenGigTestMode(NAL_ADAPTER_HANDLE H, u32 Test) {
  const u32 group = (Test - 20) / 11;
  static constexpr u16 kAnAnd[3] = {0xF3FF, 0xF7FF, 0xFBFF};
  static constexpr u16 kAnOr[3] = {0, 0x0400, 0x0800};
  static constexpr u16 kPmaOr[3] = {0, 0x8000, 0x4000};
  (void)ModifyMmd(H, kAn, kAnRate, kAnAnd[group], kAnOr[group]);
  (void)ModifyMmd(H, kPma, kPmaRate, 0x3FFF, kPmaOr[group]);
  u16 value = 0;
  const NAL_STATUS read = NalReadPhyRegister16Ex(H, kPma, kPmaTestMode, &value);
  if (read != NAL_SUCCESS) return read;
  value |= kTenGigModes[(Test - 20) % 11];
  NalDelayMilliseconds(250);
  return NalWritePhyRegister16Ex(H, kPma, kPmaTestMode, value);
}

// Tests 10 to 14 on the 10GBASE-T PHYs: the vendor test selection.
NAL_STATUS VendorTestSelection(NAL_ADAPTER_HANDLE H, u32 Test) {
  static constexpr u16 kSelection[5] = {3, 1, 2, 1, 0};
  return ModifyMmd(H, kVendor1, kVendorTestMode, 0xFFFC, kSelection[Test - 10]);
}

}  // namespace

ZARO_STATUS _IeeeDovraStopTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const Adapter a = Identify(Node);
  // What a side-band set-up changed on this adapter goes back first.
  (void)_IeeeRestoreSidebandSetup(Node);
  NAL_STATUS status = NAL_SUCCESS;
  if (a.phy_high != kPhyTn && a.phy_high != kPhy10GA && a.mac != kDovraD) {
    (void)ModifyMac(a.h, kLinkControl, ~1u, 0);
    (void)ModifyMac(a.h, kSerialControl, 0x1FFFFFFF, 0);
  }
  if (IsTenGigPhy(a.phy_high)) {
    (void)ModifyMmd(a.h, kVendor1, kVendorTestMode, 0x1FFC, 0);
    status = ModifyMmd(a.h, kPma, kPmaTestMode, 0x03FF, 0);
  }
  if (status == NAL_SUCCESS && a.phy_high == kPhyTn) {
    status = ModifyMmd(a.h, kVendor2, kVendorGigTest, 0x1FFF, 0);
  }
  if (IsTenGigPhy(a.phy_high) && a.mac != kDovraD) {
    (void)ModifyMmd(a.h, kPma, kPmaControl, 0xFFFF, 0x8000);
    NalDelayMilliseconds(500);
  }
  NalDelayMilliseconds(300);
  return status;
}

ZARO_STATUS _IeeeDovraSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr) return NAL_INVALID_PARAMETER;
  (void)NalMakeLinkModeCode(0, "Unknown");
  const Adapter a = Identify(Node);
  Params->TrafficMode = 0;
  Params->TestNumber = TestNumber;
  NAL_STATUS status = _IeeeDovraStopTest(Node);
  if (TestNumber >= 53 && TestNumber <= 68) {
    Keep(&status, SerialPattern(a.h, TestNumber, Params));
  } else if (TestNumber >= 15 && TestNumber <= 19) {
    status = GigabitTestMode(a.h, a.phy_high, TestNumber);
  } else if (TestNumber >= 20 && TestNumber <= 52) {
    status = TenGigTestMode(a.h, TestNumber);
  } else if (TestNumber >= 10 && TestNumber <= 14 && IsTenGigPhy(a.phy_high)) {
    status = VendorTestSelection(a.h, TestNumber);
  }
  if (TestNumber <= 14) {
    const bool refused = IsTenGigPhy(a.phy_high) ? a.mac != kDovraD : TestNumber <= 9;
    if (refused) status = ZARO_IEEE_TEST_NOT_SUPPORTED;
  }
  return status;
}

// ---- The serial device's signal quality ----

ZARO_STATUS _IeeeReadSerialLinkSample(ADAPTER_NODE* Node, u32* Sample) {
  if (Node == nullptr || Sample == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  static constexpr struct {
    u8 channel, offset, value;
  } kStart[] = {{4, 0x80, 0xF0}, {4, 0x82, 0x18}, {1, 0x42, 0x89}, {1, 0x75, 0x10},
                {1, 0x53, 0x11}, {1, 0x74, 0x05}, {1, 0x42, 0xA9}};
  for (const auto& w : kStart) (void)NalWriteI2CByteOnChannel(h, w.channel, w.offset, w.value);
  NalDelayMilliseconds(4000);
  u8 low = 0, high = 0;
  NAL_STATUS read = NalReadI2CByteOnChannel(h, 1, 0x5E, &low);
  if (read == NAL_SUCCESS) read = NalReadI2CByteOnChannel(h, 1, 0x5F, &high);
  (void)NalWriteI2CByteOnChannel(h, 1, 0x53, 0x10);
  const NAL_STATUS status = NalWriteI2CByteOnChannel(h, 1, 0x42, 0x00);
  // A sample that could not be read is no sample.
  if (read != NAL_SUCCESS) return read;
  *Sample = static_cast<u32>(high & 0x3F) << 8 | low;
  return status;
}

ZARO_STATUS _ZaroGetSerialLinkSignalQuality(ADAPTER_NODE* Node, double* Quality) {
  if (Node == nullptr || Quality == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  const NAL_LINK_MODE mode = NalGetLinkMode(h);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  const NAL_STATUS link = NalGetLinkState(h, &state);
  u32 status_word = 0;
  const NAL_STATUS read = NalReadMacRegister32(h, kLinkStatus, &status_word);
  if (read != NAL_SUCCESS) return read;
  if (mode != kSfi && mode != kXfi && !(status_word & kSerialLinkUp)) return ZARO_DOVRA_NO_LINK;
  if (link != NAL_SUCCESS || !state.LinkEstablished) return ZARO_DOVRA_NO_LINK;
  u32 sample = 0;
  const NAL_STATUS measured = _IeeeReadSerialLinkSample(Node, &sample);
  if (measured != NAL_SUCCESS) return measured;
  u8 level = 0;
  const NAL_STATUS level_read = NalReadI2CByteOnChannel(h, 1, 0x86, &level);
  if (level_read != NAL_SUCCESS) return level_read;
  const u32 b = level & 0x7F;
  if (sample == 0 || b == 0) return ZARO_DOVRA_INVALID_MAC_REGISTER;
  const double amplitude = 5.0 * b;
  *Quality = 10.0 * _IeeeLog10(((amplitude * amplitude) / static_cast<double>(sample)) / 6.25);
  return NAL_SUCCESS;
}

// ---- Logarithms ----

double _IeeeNaturalLogCore(double X) {
  if (X <= 0) return -1e37;
  // The midpoint rule for the integral of 1/t from 1 to X.
  const double h = (X - 1) / 100000;
  double t = 1 + h / 2;
  double sum = 0;
  for (int i = 0; i < 100000; i++) {
    sum += (1 / t) * h;
    t += h;
  }
  return sum;
}

double _IeeeNaturalLog(double X) {
  if (X <= 0) return -1e308;
  constexpr double kE = 2.718281828459045;
  constexpr double kInverseE = 0.36787944117144233;
  int k = 0;
  for (int i = 0; i < 800; i++) {
    if (X < kInverseE) {
      X *= kE;
      k--;
    } else if (X <= kE) {
      break;
    } else {
      X /= kE;
      k++;
    }
  }
  return _IeeeNaturalLogCore(X) + k;
}

double _IeeeLog10(double X) {
  if (!(X > 0)) return -1e308;
  return _IeeeNaturalLog(X) / _IeeeNaturalLog(10);
}

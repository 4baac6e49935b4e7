// IEEE test modes of the 10/100 PHYs: the generic forced link and traffic,
// the record's options as bits of PHY register 17 (the debug port 29/30 on
// 0x004D PHYs), and the restore of register 17 after the test.
#include "nalapi.h"
#include "zaroieee.h"

namespace {

constexpr u16 kHighDebugPort = 0x004D;
constexpr u32 kFirstUnsupportedTest = 15;

struct Phy {
  NAL_ADAPTER_HANDLE handle;

  u16 Read(u32 Reg) const {
    u16 value = 0;
    NalReadPhyRegister16(handle, Reg, &value);
    return value;
  }
  NAL_STATUS Write(u32 Reg, u16 Value) const { return NalWritePhyRegister16(handle, Reg, Value); }
};

void Wait(u32 Ms) { NalDelayMilliseconds(Ms); }

// Sets the bit for option value 1, clears it for 2, else leaves it.
u16 Drive(u16 Value, u32 Option, u16 Bit) {
  if (Option == 1) return Value | Bit;
  if (Option == 2) return Value & static_cast<u16>(~Bit);
  return Value;
}

}  // namespace

ZARO_STATUS _IeeeBexoSetupDebugPortPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                       u8* Handled);

ZARO_STATUS _IeeeBexoSetupDebugPortPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                       u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  const u32 test = Params->TestNumber;
  NAL_STATUS status = NAL_SUCCESS;
  if (test >= 1 && test <= 9) {
    *Handled = 1;
    p.Write(29, 0x12);
    Wait(100);
    u16 v = p.Read(30);
    Wait(100);
    v &= 0xFFDC;
    switch (test) {
      case 1:
      case 9:
        v |= 0x20;
        break;
      case 2:
      case 5:
        v |= 0x02;
        break;
      case 3:
        v |= 0x01;
        break;
      case 4:
      case 8:
        v |= 0x03;
        break;
      case 6:
        NalWritePhyRegister16Ex(p.handle, 0, 0, 0);
        break;
      case 7:
        status = NAL_NOT_IMPLEMENTED;
        break;
      default:
        break;
    }
    p.Write(30, v);
    Wait(100);
    return status;
  }
  if (test >= 10 && test <= 14) {
    *Handled = 1;
    p.Write(29, 0x10);
    Wait(100);
    u16 v = p.Read(30);
    Wait(100);
    v &= 0xFF1F;
    switch (test) {
      case 10:
        v |= 0x40;
        break;
      case 12:
        v |= 0x20;
        break;
      case 13:
        v |= 0x80;
        break;
      case 11:
      case 14:
        NalWritePhyRegister16Ex(p.handle, 0, 0, 0x2000);
        if (test == 11) {
          NalSetTransmitUnit(p.handle, TRUE);
          Wait(100);
          NalSetReceiveUnit(p.handle, TRUE);
        } else {
          NalSetReceiveUnit(p.handle, TRUE);
          Wait(100);
          NalSetTransmitUnit(p.handle, TRUE);
        }
        Wait(100);
        break;
      default:
        break;
    }
    status = p.Write(30, v);
    Wait(100);
  }
  return status;
}

ZARO_STATUS _IeeeBexoSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                               ZARO_IEEE_TEST_PARAMETERS* Params) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  u32 phy_id = 0;
  NalGetPhyId(p.handle, &phy_id);
  const u16 high = static_cast<u16>(phy_id >> 16);
  const ZARO_STATUS status = GenericSetupIeeeTest(Node, TestNumber, Params);
  if (Params->TestNumber >= kFirstUnsupportedTest) return ZARO_IEEE_TEST_NOT_SUPPORTED;
  u8 handled = 0;
  if (high == kHighDebugPort) _IeeeBexoSetupDebugPortPhy(Node, Params, &handled);
  if (handled != 0) return status;
  u16 r17 = p.Read(17);
  r17 = Drive(r17, Params->PhyOptionB, 0x8000);
  r17 = Drive(r17, Params->PhyOptionC, 0x4000);
  r17 = Drive(r17, Params->PhyOptionD, 0x1000);
  const u32 speed = Params->SpeedDuplex;
  const bool a = Params->PhyOptionA == 1;
  r17 = (a && (speed == 0x8 || speed == 0x4)) ? (r17 | 0x0800) : (r17 & 0xF7FF);
  r17 = (a && (speed == 0x2 || speed == 0x1)) ? (r17 | 0x0002) : (r17 & 0xFFFD);
  p.Write(17, r17);
  return status;
}

ZARO_STATUS _IeeeBexoRestorePhy(ADAPTER_NODE* Node) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  u32 phy_id = 0;
  const NAL_STATUS status = NalGetPhyId(p.handle, &phy_id);
  if (phy_id == 0x00154061 || phy_id == 0x004DD061) return status;
  p.Write(17, p.Read(17) & 0x27FD);
  return status;
}

// IEEE test modes of the copper gigabit PHYs: the per-PHY set-up of a test
// number (by the high word of the PHY identifier), the record's option bits
// and the stop. The driver (zaroieee.h) reaches these through its hooks.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroieee.h"

namespace {

// Puts a copper PHY into a numbered IEEE test and takes it out again. The set-up entry reads the
// PHY identifier and lets a selector call the routine for its high word; that routine programs the
// registers and sets a handled flag when nothing more is to be done. Tests 15 to 19 left unhandled
// get a common gigabit sequence in the selector. If the flag is still 0 at the end, the entry
// applies the caller's option bits to what the registers then hold. The stop clears the test bits
// at the places the set-up used, so a change to one side usually needs the other.
constexpr u16 kHighMarvell = 0x0141;
constexpr u16 kHighPortConfig = 0x02A8;
constexpr u16 kHighDebugPort = 0x004D;
constexpr u16 kHighIndirect = 0x0154;
constexpr u16 kHighMmd = 0x67C9;

constexpr u32 kMdiControl = 0x20;
constexpr u32 kMdiControlWaitUs = 64;
constexpr u32 kExtendedControl = 0xE14;
constexpr u32 kExtendedControlBit = 0x20;
constexpr u32 kModuleFenra = 5;

// The Marvell identifiers of the first group (their own tests 1 to 14).
constexpr u32 kMarvellFirstGroup[5] = {0x01410C00, 0x01410DD0, 0x01410EA0, 0x01410EA1,
                                       0x01410EA2};
// The Marvell identifiers whose firmware link control is handed over on
// module 5 for tests 15 to 19.
constexpr u32 kMarvellFirmwareGroup[4] = {0x01410DD0, 0x01410EA0, 0x01410EA1, 0x01410EA2};

template <size_t N>
bool InList(const u32 (&List)[N], u32 Value) {
  for (u32 v : List) {
    if (v == Value) return true;
  }
  return false;
}

// These two identifiers keep their 100 Mb/s test bits in register 26 and need extra bits of
// register 16 cleared.
bool IsCb(u32 PhyId) { return PhyId == 0x01410CB0 || PhyId == 0x01410CB1; }

// The six indirect addresses of a 0x0154 PHY; false for an identifier not
// in the table.
struct Indirect {
  u16 a, b, c, d, e, f;
};
// Out is left alone when the identifier is unknown, so callers must check the result first.
// 0x01540090 and 0x015403B0 differ only in the first two addresses.
bool IndirectOf(u32 PhyId, Indirect* Out) {
  switch (PhyId) {
    case 0x01540050:
    case 0x015403A0:
      *Out = {0x888A, 0x888B, 0x280E, 0x2810, 0x280F, 0x2817};
      return true;
    case 0x01540090:
      *Out = {0x38AC, 0x38AD, 0x180E, 0x1810, 0x180F, 0x1817};
      return true;
    case 0x015400A0:
      *Out = {0xB412, 0xB413, 0x940C, 0x9414, 0x940D, 0x9411};
      return true;
    case 0x015403B0:
      *Out = {0x38B4, 0x38B5, 0x180E, 0x1810, 0x180F, 0x1817};
      return true;
    default:
      return false;
  }
}

// PHY access on the node's adapter.
struct Phy {
  NAL_ADAPTER_HANDLE handle;

  // Drops the read status and gives 0 if no value was delivered; ReadPaged can hand the status
  // back where the difference matters.
  u16 Read(u32 Reg) const {
    u16 value = 0;
    NalReadPhyRegister16(handle, Reg, &value);
    return value;
  }
  NAL_STATUS Write(u32 Reg, u16 Value) const { return NalWritePhyRegister16(handle, Reg, Value); }
  u16 ReadPaged(u32 Page, u32 Reg, NAL_STATUS* Status = nullptr) const {
    u16 value = 0;
    const NAL_STATUS status = NalReadPhyRegister16Ex(handle, Page, Reg, &value);
    if (Status != nullptr) *Status = status;
    return value;
  }
  NAL_STATUS WritePaged(u32 Page, u32 Reg, u16 Value) const {
    return NalWritePhyRegister16Ex(handle, Page, Reg, Value);
  }
  NAL_STATUS Or(u32 Reg, u16 Bits) const { return Write(Reg, Read(Reg) | Bits); }
  // Mask names the bits to keep: 0xFFF3 clears bits 3 and 2.
  NAL_STATUS And(u32 Reg, u16 Mask) const { return Write(Reg, Read(Reg) & Mask); }
  NAL_STATUS OrPaged(u32 Reg, u16 Bits) const { return WritePaged(0, Reg, ReadPaged(0, Reg) | Bits); }
  NAL_STATUS AndPaged(u32 Reg, u16 Mask) const {
    return WritePaged(0, Reg, ReadPaged(0, Reg) & Mask);
  }
  // The 16/17 indirect pair of the 0x0154 PHYs (page 0).
  void Ind(u16 Address, u16 Value) const {
    // The address must go first. It stays selected afterwards, and the set-up below uses that to
    // write the same place again without repeating it.
    WritePaged(0, 16, Address);
    WritePaged(0, 17, Value);
  }
  u32 Mac(u32 Offset) const {
    u32 value = 0;
    NalReadMacRegister32(handle, Offset, &value);
    return value;
  }
  void SetMac(u32 Offset, u32 Value) const { NalWriteMacRegister32(handle, Offset, Value); }
};

void Wait(u32 Ms) { NalDelayMilliseconds(Ms); }

// An option drives its bit: 1 sets, 2 clears, other leaves.
u16 Drive(u16 Value, u32 Option, u16 Bit) {
  if (Option == 1) return Value | Bit;
  if (Option == 2) return Value & static_cast<u16>(~Bit);
  return Value;
}

// An identifier that could not be read is 0, whose high word matches none of the PHY families.
u32 PhyIdOf(NAL_ADAPTER_HANDLE Handle, NAL_STATUS* Status) {
  u32 id = 0;
  *Status = NalGetPhyId(Handle, &id);
  return id;
}

}  // namespace

ZARO_STATUS _IeeeWriteMmdRegister(ADAPTER_NODE* Node, u16 Device, u16 Register, u16 Value);
ZARO_STATUS _IeeeSetGigabitTestMode(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                    u8* Handled);
ZARO_STATUS _IeeeAmbriSelectPhySetup(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                     u8* Handled);
ZARO_STATUS _IeeeAmbriSetupMarvellPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                      u8* Handled);
ZARO_STATUS _IeeeAmbriSetupPortConfigPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                         u8* Handled);
ZARO_STATUS _IeeeAmbriSetupDebugPortPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                        u8* Handled);
ZARO_STATUS _IeeeAmbriSetupIndirectPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                       u8* Handled);
// The Fenra firmware's link control, handed over for the Marvell 1 Gb/s
// test modes on module 5. Weak: it comes with the module-5 test set.
void _IeeeFenraSetFwLinkControl(NAL_ADAPTER_HANDLE Handle, BOOLEAN Managed) __attribute__((weak));

ZARO_STATUS _IeeeWriteMmdRegister(ADAPTER_NODE* Node, u16 Device, u16 Register, u16 Value) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  // Registers 13 and 14 are the standard window to the MMD registers: device, register number,
  // device again with 0x4000 to switch to data, then the value. Device 31 goes out as 0x001F and
  // then 0x401F. The order is fixed, and the four waits cost 40 ms per register.
  p.WritePaged(0, 13, Device);
  Wait(10);
  p.WritePaged(0, 14, Register);
  Wait(10);
  p.Write(13, static_cast<u16>(Device + 0x4000));
  Wait(10);
  // Only the status of the data write is reported to the caller.
  const NAL_STATUS status = p.Write(14, Value);
  Wait(10);
  return status;
}

ZARO_STATUS _IeeeSetGigabitTestMode(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                    u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  *Handled = 1;
  // Bits 15:13 of register 9 select the standard 1000BASE-T test mode. The values below are ORed
  // in, so those bits must already be clear: 0x5B00 on top of a leftover 0x3B00 gives 0x7B00,
  // which is mode 3 instead of 2.
  u16 value = p.Read(9);
  Wait(100);
  switch (Params->TestNumber) {
    case 15:
      // Test 15 is the normal signal: mode bits cleared and autonegotiation switched on through
      // bit 12 of register 0.
      value &= 0x1FFF;
      p.Write(0, 0x1000);
      Wait(100);
      break;
    case 16:
      value |= 0x3B00;
      break;
    case 17:
      value |= 0x5B00;
      break;
    case 18:
      // Bit 11 is left out here, unlike in the other modes: with bit 12 set it makes the PHY the
      // slave, as test mode 3 requires.
      value |= 0x7300;
      break;
    case 19:
      value |= 0x9B00;
      break;
    default:
      break;
  }
  return p.Write(9, value);
}

ZARO_STATUS _IeeeAmbriSetupPortConfigPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                         u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  const u32 test = Params->TestNumber;
  if (test == 10 || test == 12) {
    *Handled = 1;
    // Clears bits 13:12 and the low four bits, then puts 9 or 8 into the latter. The stop clears
    // the same low bits.
    p.Write(18, static_cast<u16>((p.Read(18) & 0xCFF0) | (test == 10 ? 9 : 8)));
    return p.Or(16, 0x4000);
  }
  if (test >= 15 && test <= 19) {
    p.And(18, 0xCFFF);
    // This identifier gets its gigabit mode here and comes back handled. The others leave the flag
    // at 0, and the selector's common sequence takes over.
    if (phy_id == 0x02A80380) {
      u16 control = p.Read(0);
      Wait(100);
      p.Write(0, control & 0xEFFF);
      Wait(100);
      status = _IeeeSetGigabitTestMode(Node, Params, Handled);
    }
  }
  return status;
}

ZARO_STATUS _IeeeAmbriSetupDebugPortPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                        u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 test = Params->TestNumber;
  // Raw management cycles through the MDI control register; the PHY has
  // finished each within the wait.
  p.SetMac(kMdiControl, 0x043F6100);
  NalDelayMicroseconds(kMdiControlWaitUs);
  p.SetMac(kMdiControl, 0x04320001);
  NalDelayMicroseconds(kMdiControlWaitUs);
  p.And(16, 0xFF9F);
  p.Or(0, 0x8000);
  // Register 29 selects what register 30 accesses, so each write to 29 must directly precede the
  // accesses to 30 meant for it.
  p.Write(29, 0x0B);
  p.Write(30, 0x3C09);
  p.Write(29, 0x29);
  p.And(30, 0x7FFE);
  if (test >= 1 && test <= 9) {
    *Handled = 1;
    p.Write(29, 0x12);
    // Clears bits 5, 1 and 0, the ones the tests below set, so that nothing remains of an earlier
    // test.
    u16 v = p.Read(30) & 0xFFDC;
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
      case 6:
        // Register 29 is not touched here, so the write to register 30 after the switch still
        // reaches selection 0x12.
        p.WritePaged(0, 0, 0);
        break;
      case 8:
        v |= 0x03;
        break;
      case 7:
        status = NAL_NOT_IMPLEMENTED;
        break;
      default:
        break;
    }
    p.Write(30, v);
    return status;
  }
  if (test >= 10 && test <= 14) {
    *Handled = 1;
    // 0x2000 is 100 Mb/s with autonegotiation off.
    p.Write(0, 0x2000);
    p.Write(29, 0x10);
    u16 v = p.Read(30) & 0xFF1F;
    if (test == 10) v |= 0x40;
    if (test == 12) v |= 0x20;
    if (test == 13) v |= 0x80;
    // Tests 11 and 14 set no bit in register 30; they need the adapter's transmit and receive
    // units running instead.
    if (test == 11) {
      p.WritePaged(0, 0, 0x2000);
      NalSetTransmitUnit(p.handle, TRUE);
      NalSetReceiveUnit(p.handle, TRUE);
    }
    if (test == 14) {
      p.WritePaged(0, 0, 0x2000);
      NalSetReceiveUnit(p.handle, TRUE);
      NalSetTransmitUnit(p.handle, TRUE);
    }
    return p.Write(30, v);
  }
  return status;
}

ZARO_STATUS _IeeeAmbriSetupMarvellPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                      u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  const NAL_MAC_TYPE mac_type = NalGetMacType(p.handle);
  const u32 test = Params->TestNumber;
  // Clears bit 10, which several tests below set again for themselves.
  p.And(16, 0xFBFF);
  if (InList(kMarvellFirstGroup, phy_id)) {
    // Removes test bits 3:2 that a 100 Mb/s test may have left, so later code can OR its own in.
    p.And(26, 0xFFF3);
    p.SetMac(kExtendedControl, p.Mac(kExtendedControl) & ~kExtendedControlBit);
    if (test >= 1 && test <= 9) {
      p.Write(0, 0);
      // The same bit as cleared above, now wanted for these five tests.
      if (test == 1 || test == 2 || test == 3 || test == 5 || test == 9) {
        p.Or(16, 0x0400);
        Wait(100);
      }
      if (test == 1 || test == 2 || test == 3 || test == 5) {
        *Handled = 0;
        // Register 22 selects the page on these PHYs, so the next write reaches register 16 of
        // page 6. Page 0 must be selected again before any other access, as the rest of the code
        // counts on it. The flag is 0 here, so the option bits are still applied afterwards.
        p.Write(22, 6);
        Wait(100);
        p.Write(16, 0);
        Wait(100);
        p.Write(22, 0);
        Wait(100);
        p.Write(0, 0);
        Wait(1000);
      }
      if (test == 6) {
        *Handled = 0;
        p.SetMac(kExtendedControl, p.Mac(kExtendedControl) | kExtendedControlBit);
      }
      // Finished here: the option step would write registers 16 and 0 once more.
      if (test == 8 || test == 9) *Handled = 1;
    } else if (test >= 10 && test <= 14) {
      *Handled = 1;
      // Reset together with 100 Mb/s. The second of waiting lets the PHY come back before register
      // 26 is read.
      p.Write(0, 0xA000);
      Wait(1000);
      u16 v = p.Read(26);
      if (test == 10) v |= 0x08;
      if (test == 12) v |= 0x0C;
      if (test == 11 || test == 13 || test == 14) v = 0;
      p.Write(26, v);
      // If crossover bits 6:5 are still set, they are cleared and the reset is repeated after the
      // change. Test 14 leaves them alone.
      if (test <= 13) {
        const u16 r16 = p.Read(16);
        if ((r16 & 0x0060) != 0) {
          p.Write(16, r16 & 0xFF9F);
          Wait(100);
          p.Write(0, 0xA000);
          Wait(1000);
        }
      }
    }
  } else if (test >= 10 && test <= 14) {
    *Handled = 1;
    p.Write(0, 0xA000);
    if (!IsCb(phy_id)) p.Or(16, 0x0400);
    // Decides where the test bits live: in register 26, or behind register 29 with selection 2.
    // The stop makes the same choice and must agree, or it clears the wrong place.
    const bool reg26 = mac_type == 40 || IsCb(phy_id) || phy_id == 0x01410DC0;
    u16 v = 0;
    if (reg26) {
      v = p.Read(26);
    } else {
      p.Write(29, 2);
      v = p.Read(30);
    }
    v &= 0xFFF3;
    if (test == 10) v |= 0x08;
    if (test == 12) v |= 0x0C;
    if (reg26) {
      p.Write(26, v);
      if (IsCb(phy_id)) {
        // Clears bits 7:4 and resets again, since these two identifiers had register 16 changed
        // after the first reset.
        p.And(16, 0xFF0F);
        status = p.Write(0, 0xA000);
      }
    } else {
      status = p.Write(30, v);
    }
  }
  if (test >= 15 && test <= 19) {
    // 0x0140 is 1000 Mb/s full duplex without autonegotiation. The one identifier excepted here
    // gets its register 0 write at the end of the selector.
    if (phy_id == 0x01410CA0) p.And(16, 0xFF9F);
    else p.Write(0, 0x0140);
    if (InList(kMarvellFirmwareGroup, phy_id)) {
      p.WritePaged(0, 16, 0x0400);
      p.WritePaged(0, 0, 0x9140);
      // The address of a weak function is null when nothing defines it, so it must be tested
      // before the call.
      if (NalGetModuleNumber(p.handle) == kModuleFenra && _IeeeFenraSetFwLinkControl != nullptr) {
        _IeeeFenraSetFwLinkControl(p.handle, FALSE);
      }
    }
  }
  return status;
}

ZARO_STATUS _IeeeAmbriSetupIndirectPhy(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                       u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  Indirect r{};
  // An unknown identifier leaves before any register is written.
  if (!IndirectOf(phy_id, &r)) return NAL_NOT_IMPLEMENTED;
  const u32 test = Params->TestNumber;
  // Brings all six addresses to 0, the first two by way of a non-zero value, so each test starts
  // from the same state.
  p.Ind(r.b, 3);
  p.Ind(r.b, 0);
  p.Ind(r.a, 4);
  p.Ind(r.a, 0);
  p.Ind(r.c, 0);
  p.Ind(r.d, 0);
  p.Ind(r.f, 0);
  p.Ind(r.e, 0);
  const bool first_row = phy_id == 0x01540050 || phy_id == 0x015403A0;
  p.WritePaged(0, 19, first_row ? 0x1401 : 0x1001);
  // One identifier gets a fixed value; the others keep their own and gain bit 2.
  const u16 r18 = phy_id == 0x015400A0 ? 0x840E : static_cast<u16>(p.ReadPaged(0, 18) | 0x0004);
  p.WritePaged(0, 18, r18);
  p.Ind(0x940E, 1);
  p.Ind(0x9410, 3);
  if (test >= 1 && test <= 9) {
    *Handled = 1;
    // Clears the speed bits and autonegotiation and sets loopback (bit 14), so tests 1 to 9 start
    // at 10 Mb/s in loopback.
    p.WritePaged(0, 0, static_cast<u16>((p.ReadPaged(0, 0) & 0xCFBF) | 0x4000));
    p.Ind(r.c, 1);
    p.Ind(r.d, 1);
    p.Ind(r.e, 3);
    p.Ind(r.e, 0);
    // A bare 17 writes register 17 again at the address last set.
    auto again = [&](u16 v) { p.WritePaged(0, 17, v); };
    switch (test) {
      case 1:
      case 9:
        // Relies on the last address set. Here that is r.e, which gets 4; after the write of 3 to
        // r.a the closing call returns r.a to 0. An extra Ind in between would redirect the write.
        again(4);
        p.Ind(r.f, 0x05CA);
        p.Ind(r.a, 3);
        again(0);
        break;
      case 2:
      case 3:
      case 5:
        again(test == 3 ? 3 : 1);
        p.Ind(r.f, test == 2 ? 0x002E : 0x05CA);
        p.Ind(r.a, 3);
        // Holds r.a at 3 for 100 ms before the next line sets it back to 0.
        Wait(100);
        again(0);
        break;
      case 4:
        // Drops the loopback set before the switch.
        p.WritePaged(0, 0, 0);
        break;
      case 6: {
        p.WritePaged(0, 0, 0);
        p.AndPaged(21, 0xFFF7);
        NAL_STATUS read = NAL_SUCCESS;
        const u16 v = p.ReadPaged(0x308, 18, &read);
        // Written only after a good read, so a failed one cannot replace the register with a lone
        // bit 0.
        if (read == NAL_SUCCESS) p.WritePaged(0x308, 18, v | 0x0001);
        p.AndPaged(18, 0xF9FF);
        break;
      }
      case 7:
        status = NAL_NOT_IMPLEMENTED;
        break;
      case 8:
        NalSetTransmitUnit(p.handle, TRUE);
        p.AndPaged(0, 0xEEFF);
        p.Ind(r.a, 0);
        break;
      default:
        break;
    }
    return status;
  }
  if (test >= 10 && test <= 14) {
    *Handled = 1;
    // 100 Mb/s in loopback for tests 10 to 14. Test 11 adds full duplex, and test 14 swaps
    // loopback for full duplex.
    p.WritePaged(0, 0, 0x6000);
    switch (test) {
      case 10:
        p.Ind(r.b, 3);
        break;
      case 11:
        p.WritePaged(0, 0, 0x6100);
        break;
      case 12:
        p.Ind(r.b, 1);
        break;
      case 13:
        p.OrPaged(19, 0x0400);
        p.OrPaged(0, 0x2000);
        break;
      case 14:
        p.WritePaged(0, 0, 0x2100);
        p.OrPaged(18, 0x0400);
        p.AndPaged(18, 0xFFFB);
        break;
      default:
        break;
    }
    return status;
  }
  return NAL_NOT_IMPLEMENTED;
}

ZARO_STATUS _IeeeAmbriSelectPhySetup(ADAPTER_NODE* Node, ZARO_IEEE_TEST_PARAMETERS* Params,
                                     u8* Handled) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  const u16 high = static_cast<u16>(phy_id >> 16);
  const u32 test = Params->TestNumber;
  // A number outside 1 to 19 reaches no set-up at all and leaves the flag as it was.
  if (test >= 1 && test <= 19) {
    switch (high) {
      case kHighPortConfig:
        GenericSetupIeeeTest(Node, test, Params);
        status = _IeeeAmbriSetupPortConfigPhy(Node, Params, Handled);
        break;
      case kHighMarvell:
        GenericSetupIeeeTest(Node, test, Params);
        status = _IeeeAmbriSetupMarvellPhy(Node, Params, Handled);
        break;
      case kHighDebugPort:
        GenericSetupIeeeTest(Node, test, Params);
        status = _IeeeAmbriSetupDebugPortPhy(Node, Params, Handled);
        break;
      case kHighIndirect:
        // This family alone gets no generic set-up first.
        status = _IeeeAmbriSetupIndirectPhy(Node, Params, Handled);
        break;
      case kHighMmd: {
        GenericSetupIeeeTest(Node, test, Params);
        // Common end of tests 1, 3, 5 and 13. Register 0x0FA3 is written for tests 1 and 3 only,
        // with 0xAA or 0xFF. With it the seven MMD writes take at least 280 ms.
        auto mmd_tail = [&](u16 fa1, bool fa3, u16 control) {
          p.Write(0, control);
          p.Write(19, 0);
          _IeeeWriteMmdRegister(Node, 31, 0x0841, 1);
          _IeeeWriteMmdRegister(Node, 31, 0x0FA1, fa1);
          _IeeeWriteMmdRegister(Node, 31, 0x0FA2, 5);
          if (fa3) _IeeeWriteMmdRegister(Node, 31, 0x0FA3, test == 3 ? 0xFF : 0xAA);
          _IeeeWriteMmdRegister(Node, 31, 0x0FA4, 0x23);
          _IeeeWriteMmdRegister(Node, 31, 0x0FA0, 3);
          _IeeeWriteMmdRegister(Node, 31, 0x0E04, 1);
        };
        switch (test) {
          case 4:
          case 6:
            *Handled = 1;
            p.Write(0, 0x0100);
            break;
          case 11:
          case 14:
            *Handled = 1;
            p.Write(0, 0x2100);
            break;
          case 1:
          case 3:
            *Handled = 1;
            mmd_tail(0, true, 0x0100);
            break;
          case 5:
          case 13:
            *Handled = 1;
            mmd_tail(0x0A, false, test == 5 ? 0x0100 : 0x2100);
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
  // Picks up gigabit tests that the family's routine has only prepared. One already handled must
  // not pass through again.
  if (test >= 15 && test <= 19 && *Handled == 0) {
    Params->TrafficMode = 0;
    *Handled = 1;
    u16 control = p.Read(0);
    Wait(100);
    p.Write(0, control & 0xEFFF);
    Wait(500);
    // Reads back half a second later and clears autonegotiation once more if bit 12 is still set.
    control = p.Read(0);
    if ((control & 0x1000) != 0) p.Write(0, control & 0xEFFF);
    const u16 r9 = p.Read(9);
    Wait(100);
    // Clears the high byte, which holds the test mode and master/slave bits, because the call
    // below only ORs its value in.
    p.Write(9, r9 & 0x00FF);
    Wait(100);
    _IeeeSetGigabitTestMode(Node, Params, Handled);
    // Needs its reset after the test mode is set, three seconds later; 0x9140 also turns
    // autonegotiation on again.
    if (phy_id == 0x01410CA0) {
      Wait(3000);
      p.Write(0, 0x9140);
    }
  }
  return status;
}

ZARO_STATUS _IeeeAmbriSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  const u16 high = static_cast<u16>(phy_id >> 16);
  Params->TestNumber = TestNumber;
  u8 handled = 0;
  status = _IeeeAmbriSelectPhySetup(Node, Params, &handled);
  // A handled test is complete. Going on would write the option bits over registers 16 and 0 that
  // it has just set.
  if (handled != 0) return status;
  u16 r18 = high == kHighPortConfig ? p.Read(18) : 0;
  u16 r16 = p.Read(16);
  u16 r0 = p.Read(0);
  // 2 enables and restarts autonegotiation (bits 12 and 9), 1 switches it off, and other values
  // keep what was read.
  if (Params->AutoNegotiation == 2) r0 |= 0x1200;
  if (Params->AutoNegotiation == 1) r0 &= 0xEFFF;
  if (high == kHighMarvell) {
    r16 = Drive(r16, Params->PhyOptionA, 0x0400);
    if (NalGetMacType(p.handle) == 3) {
      r16 = Drive(r16, Params->PhyOptionB, 0x0100);
      r16 = Drive(r16, Params->PhyOptionC, 0x0200);
    }
    // Crossover occupies bits 6:5 of register 16: 3 gives 00, 1 gives 01 and 2 gives 11. Other
    // values leave the bits as read.
    if (Params->CrossoverMode == 3) r16 &= 0xFF9F;
    if (Params->CrossoverMode == 1) r16 = (r16 & 0xFF9F) | 0x0020;
    if (Params->CrossoverMode == 2) r16 |= 0x0060;
    if (IsCb(phy_id)) {
      const u32 test = Params->TestNumber;
      // Applied last on purpose of order: it clears bits 7:4 and so overrides the crossover choice
      // just made.
      r16 &= (test >= 10 && test <= 14) ? 0xFB0F : 0xFF0F;
    }
    p.Write(16, r16);
    p.Write(16, r16);
    p.Write(0, r0);
    return status;
  }
  if (high == kHighPortConfig) {
    r16 = Drive(r16, Params->PhyOptionA, 0x4000);
    r16 = Drive(r16, Params->PhyOptionB, 0x1000);
    r16 = Drive(r16, Params->PhyOptionC, 0x0800);
    // This family keeps crossover in bits 13:12 of register 18 instead: 3 gives 00, 1 gives 10,
    // and 2 sets bit 12 and leaves bit 13 as read.
    if (Params->CrossoverMode == 3) r18 &= 0xCFFF;
    if (Params->CrossoverMode == 1) r18 = (r18 & 0xEFFF) | 0x2000;
    if (Params->CrossoverMode == 2) r18 |= 0x1000;
    p.Write(16, r16);
    p.Write(0, r0);
    p.Write(18, r18);
    return status;
  }
  p.Write(16, r16);
  p.Write(0, r0);
  return status;
}

ZARO_STATUS _IeeeAmbriStopTest(ADAPTER_NODE* Node) {
  const Phy p{ZaroGetAdapterHandle(Node)};
  NAL_STATUS status = NAL_SUCCESS;
  const u32 phy_id = PhyIdOf(p.handle, &status);
  const u16 high = static_cast<u16>(phy_id >> 16);
  // Clears bits 15:13 of register 9, which ends any gigabit test mode. Register 0 is not written
  // by the stop, so the speed, duplex and loopback chosen for the test remain.
  p.And(9, 0x1FFF);
  if (high == kHighPortConfig) {
    // Clears bits 12 and 11, where the set-up places options B and C.
    p.And(16, 0xE7FF);
    p.Write(18, static_cast<u16>((p.Read(18) & 0xFFF0) | 0x0800));
  }
  if (high == kHighMarvell) {
    // The set-up's choice of place, extended by the first group, which uses register 26
    // throughout.
    const bool reg26 = NalGetMacType(p.handle) == 40 || IsCb(phy_id) || phy_id == 0x01410DC0 ||
                       InList(kMarvellFirstGroup, phy_id);
    if (reg26) {
      p.And(26, 0xFFF3);
      if (InList(kMarvellFirstGroup, phy_id)) {
        p.SetMac(kExtendedControl, p.Mac(kExtendedControl) & ~kExtendedControlBit);
      }
    } else {
      p.Write(29, 2);
      p.Write(30, 0);
    }
  }
  if (high == kHighDebugPort) {
    // Clears the test bits of both selections, 0x12 for tests 1 to 9 and 0x10 for tests 10 to 14,
    // as it is not known here which test ran.
    p.Write(29, 0x12);
    p.And(30, 0xFFDC);
    p.Write(29, 0x10);
    p.And(30, 0xFF1F);
  }
  if (high == kHighIndirect) {
    Indirect r{};
    // For an identifier without table entries there are no addresses to clear.
    if (IndirectOf(phy_id, &r)) {
      p.Ind(r.e, 0);
      p.Ind(r.b, 0);
    }
  }
  // Reported whatever the single register writes returned.
  return NAL_SUCCESS;
}

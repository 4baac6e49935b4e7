// The IEEE test modes of Fenra adapters: serial-link patterns and PRBS on
// the port's own lanes (tests 53 to 73) behind the lane window
// 0xA4038/0xA403C, the switch of a port to a serial link mode, the
// 1000BASE-T modes of a Marvell PHY and the 10GBASE-T modes (tests 10 to
// 30), the restore, and the serial patterns of an Inphi PHY on I2C.
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "fenra_external_phy.h"
#include "fenra_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalos.h"
#include "zaroapi.h"
#include "zaroieee.h"
#include "zaroieee_sideband.h"

// The lane-window and link-mode steps, reached by the tests.
NAL_STATUS _IeeeFenraReadSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                     u32* Value);
// Declared before the unnamed namespace because the Field helper there calls it ahead of its
// definition.
NAL_STATUS _IeeeFenraWriteSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                      u32 Value);
void _IeeeFenraSetFwLinkControl(NAL_ADAPTER_HANDLE Handle, BOOLEAN Managed);
NAL_STATUS _IeeeFenraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode, u32 Function);

namespace {

constexpr u32 kModuleFenra = 5;
// A lane register is reached in two steps: its address goes to the select register, then its
// contents are read or written through the data register. The two accesses belong together.
constexpr u32 kLaneSelect = 0xA4038, kLaneData = 0xA403C;
constexpr u32 kPortConfig = 0x8C260;  // + 4 x PCI function
constexpr u32 kSelectAttempts = 10;

// Lane registers.
constexpr u32 kLaneMask = 0x9808;
constexpr u32 kPatternFirst = 0x980C;  // ten words to 0x9830; six pattern words
constexpr u32 kPatternControl = 0x9838;
constexpr u32 kPatternLength = 0x989C;
constexpr u32 kPatternStart = 0x98A0;
constexpr u32 kGatesLow = 0xC004, kGatesHigh = 0xC00C;
// For PCI function 1 this gives 0xC900.
constexpr u32 kPortTest = 0xC100;  // + 0x800 x PCI function
// The lane number goes into bits 12 and up, so lane 3 has its enable register at 0x3A04 and its
// mode register at 0x3814.
constexpr u32 kLaneEnable = 0xA04, kLaneMode = 0x814;  // | lane << 12
constexpr u32 kLanes = 8;

// Compared with the upper 16 bits of the PHY id, so the model and revision bits in the lower half
// play no part.
constexpr u32 kPhyTenGigA = 0x03A1, kPhyTenGigB = 0x0154, kPhyMarvell = 0x0141;
constexpr u32 kPma = 1, kVendor1 = 0x1D;
constexpr u32 kPmaTestMode = 0x84, kVendorTestMode = 0xC501;
constexpr u32 kGigControl = 9, kPhySpecific = 16, kPhyControl = 0;
// In the standard PHY control register these bits are reset, auto-negotiation enable, full duplex
// and the 1000 Mb/s speed select.
constexpr u16 kResetAutoneg = 0x9140;

constexpr NAL_LINK_MODE kXaui = 0x06;

// Indexed by test number minus 20. The top three bits hold the mode, 1 to 7; mode 4 fills five
// entries that differ in bits 12 to 10. Test 23 gives 0x8400, which is mode 4 with 1 in those
// bits.
constexpr u16 kTenGigModes[11] = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                  0x9400, 0x9800, 0xA000, 0xC000, 0xE000};

// One link mode as register values: mask keeps and bits sets parts of the port configuration word,
// lane_value is written to the mode register of all eight lanes, and clears_gates tells whether
// the lanes' gate bits are zeroed too.
struct LinkModeRow {
  NAL_LINK_MODE code;
  const char* name;
  u32 mask, bits, lane_value;
  bool clears_gates;
};
constexpr LinkModeRow kLinkModes[] = {
    {0x11, "KR 10gb Serial No Backplane AN", 0xFFFFF8F3, 0x04040400, 0x484, true},
    {0x10, "SFI 10gb Serial No Backplane AN", 0xFFFFF8F3, 0x408, 0x2484, true},
    {0x12, "XFI 10gb Serial No Backplane AN", 0xFFFFF8F3, 0x404, 0x1484, false},
    {0x06, "XAUI 10gb No AN", 0xFFFFF8CF, 0x300, 0x248, false},
    {0x0C, "KX4 10gb No AN", 0xFFFFF8CF, 0x02020310, 0x4248, false},
    {0x07, "CX4 10gb No AN", 0xFFFFF8CF, 0x320, 0x8248, false},
    {0x0D, "KX 1gb", 0xFFFFE8FF, 0x01010240, 0x40020, false},
    {0x0E, "SFI 1gb", 0xFFFFF8BF, 0x1200, 0x20, false},
    {0x1E, "XLPPI", 0xFFFFF8FC, 0x501, 0x10D90, true},
    {0x1D, "XLAUI", 0xFFFFF8FC, 0x500, 0xD90, true},
    {0x20, "CR4 40gb", 0xFFFFF8FF, 0x00100503, 0x20B50, false},
    {0x1C, "KR4 40gb Serial No Backplane AN", 0xFFFFF8FC, 0x00080502, 0x20910, false},
};

bool IsTenGigPhy(u32 High) {
  return High == kPhyTenGigA || High == kPhyTenGigB;
}

// Bits 7 to 5 give a mask of 0x7, not yet shifted into place. A full 32-bit field is handled apart
// because shifting by the type's width is undefined. High must not be below Low; both field
// functions check that first.
u32 FieldMask(u32 High, u32 Low) {
  const u32 width = High - Low + 1;
  return width >= 32 ? 0xFFFFFFFF : (1u << width) - 1;
}

// A failed read gives 0, which matches none of the known PHY ids, so the callers then treat the
// port as one without a known PHY.
u32 PhyHigh(NAL_ADAPTER_HANDLE H, NAL_STATUS* Status) {
  u32 id = 0;
  *Status = NalGetPhyId(H, &id);
  return *Status == NAL_SUCCESS ? id >> 16 : 0;
}

u32 PciFunction(ADAPTER_NODE* Node) {
  return NalPciLocationFunction(Node->DeviceLocation.Pci.Location);
}

// A PHY register (page 0 or an MMD): value = (value & And) | Or; the write
// is skipped when the read fails.
NAL_STATUS ModifyPhy(NAL_ADAPTER_HANDLE H, u32 Page, u32 Register, u16 And, u16 Or) {
  // And names the bits to keep. With 0x1FFF and an Or of 0, for example, the top three bits are
  // cleared and the rest goes back unchanged.
  u16 value = 0;
  const NAL_STATUS read = NalReadPhyRegister16Ex(H, Page, Register, &value);
  if (read != NAL_SUCCESS) return read;
  return NalWritePhyRegister16Ex(H, Page, Register, static_cast<u16>((value & And) | Or));
}

// Drops the write's status on purpose of its signature, so a sequence of field writes runs to its
// end even if one of them fails.
void Field(NAL_ADAPTER_HANDLE H, u32 Register, u32 High, u32 Low, u32 Value) {
  (void)_IeeeFenraWriteSerdesField(H, Register, High, Low, Value);
}

// Tests 53 to 73 on the port's lanes.
void LanePattern(NAL_ADAPTER_HANDLE H, u32 Test, u32 Function, NAL_LINK_MODE CurrentMode,
                 const ZARO_IEEE_TEST_PARAMETERS* P) {
  const u32 port_test = kPortTest + 0x800 * Function;
  // All ten words are cleared, not just the six written later, because test 73 uses a length that
  // reaches beyond those six.
  for (u32 r = kPatternFirst; r <= kPatternFirst + 4 * 9; r += 4) Field(H, r, 31, 0, 0);
  Field(H, port_test, 31, 29, 0);
  u32 pattern[6] = {};
  u32 length = 0;
  // Minus one means a fixed pattern. Zero would not do as the marker, since it is a valid PRBS
  // selection.
  int prbs = -1;
  const auto words = [&](std::initializer_list<u32> w) {
    // Copies from the front and leaves the rest of the array at zero. A list must not hold more
    // than the array's six words.
    std::copy(w.begin(), w.end(), pattern);
  };
  switch (Test) {
    case 53:
    case 54:
      Field(H, port_test, 24, 24, 0);
      // Bit 31 is set in a separate write after the selection in bits 30 and 29, so the choice is
      // in place first. The top three bits end as 111 for test 53 and 110 for test 54.
      Field(H, port_test, 30, 29, Test == 53 ? 3 : 2);
      Field(H, port_test, 31, 31, 1);
      return;
    case 55:
      // The 20-bit group 07C1F repeated eight times. It takes five words, 160 bits, before the
      // group ends on a word boundary, so a shorter length would break the repetition.
      words({0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F});
      length = 5;
      break;
    case 56:
      words({0xAAAAAAAA, 0xAAAAAAAA});
      length = 2;
      break;
    case 57:
      words({0xFF00FF00, 0xFF00FF00});
      length = 2;
      break;
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63: {
      // Indexed by test number minus 58: test 58 selects 7, test 59 selects 0 and test 63 selects
      // 4.
      static constexpr int kSelection[6] = {7, 0, 1, 2, 3, 4};
      prbs = kSelection[Test - 58];
      break;
    }
    case 64:
      words({0xFFFFFFFF, 0xFFFFFFFF});
      length = 2;
      break;
    case 65:
      words({0, 0});
      length = 2;
      break;
    case 66:
      // The 40-bit group 3F33381555 four times over, again 160 bits so that it wraps without a
      // seam.
      words({0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555});
      length = 5;
      break;
    case 67:
      words({0xFAC14FAC, 0x14FAC14F, 0xAC14FAC1, 0x4FAC14FA, 0xC14FAC14});
      length = 5;
      break;
    case 68:
      std::copy(std::begin(P->PatternWords), std::end(P->PatternWords), pattern);
      // The length is capped at the six words that are written. All of PatternWords is copied
      // whatever the length, so that array must not be larger than the local one.
      length = std::min<u32>(P->PatternLength, 6);
      break;
    case 72:
      words({0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
      length = 4;
      break;
    case 73:
      words({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
      // The length goes past the words that are set. Four words of ones are followed by two zero
      // words from the array and two registers that were cleared at the start.
      length = 8;
      break;
    default:  // 69 to 71: the pattern registers cleared, nothing chosen
      return;
  }
  // CurrentMode is the link mode read before the set-up changed anything. XAUI uses the upper byte
  // of the mask field, the other modes the lower one.
  const auto lane_mask = [&] {
    if (CurrentMode == kXaui) {
      Field(H, kLaneMask, 15, 8, 0xFF);
    } else {
      Field(H, kLaneMask, 7, 0, 0xFF);
    }
  };
  if (prbs < 0) {
    Field(H, kPatternLength, 15, 12, length);
    // All six words are written even for a short pattern, so the unused ones hold zero.
    for (u32 i = 0; i < 6; i++) Field(H, kPatternFirst + 4 * i, 31, 0, pattern[i]);
    Field(H, kPatternControl, 6, 6, 1);
    Field(H, kPatternStart, 2, 1, 0);
    lane_mask();
    Field(H, kPatternStart, 0, 0, 1);
    Field(H, kPatternControl, 0, 0, 0);
    Field(H, kPatternStart, 0, 0, 1);
  } else {
    // The generator mode, the selection and the enable bit are written before the start bit, so
    // the generator is configured when it is started. A fixed pattern likewise has its length and
    // words in place first.
    Field(H, kPatternControl, 7, 5, 2);
    Field(H, kPatternControl, 4, 2, static_cast<u32>(prbs));
    Field(H, kPatternControl, 0, 0, 1);
    Field(H, kPatternStart, 0, 0, 1);
    lane_mask();
    Field(H, kPatternStart, 0, 0, 1);
  }
}

}  // namespace

// Reads a bit field through the lane window. The select register is read back after the data: if
// it still holds Register, the data belongs to it; if it has changed, another user may have moved
// the window and the read is repeated, up to ten times.
NAL_STATUS _IeeeFenraReadSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                     u32* Value) {
  if (Value == nullptr || High < Low) return NAL_INVALID_PARAMETER;
  const u32 mask = FieldMask(High, Low);
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 attempt = 0; attempt < kSelectAttempts; attempt++) {
    (void)_NalWriteMacRegister32ViaAq(Handle, kLaneSelect, Register);
    NalDelayMilliseconds(1);
    u32 word = 0;
    (void)_NalFenraReadMacRegister32Safe(Handle, kLaneData, &word);
    // A field starting at bit 32 or above holds nothing of the word.
    *Value = Low >= 32 ? 0 : (word >> Low) & mask;
    u32 selected = 0;
    status = _NalFenraReadMacRegister32Safe(Handle, kLaneSelect, &selected);
    if (selected == Register) break;
  }
  return status;
}

NAL_STATUS _IeeeFenraWriteSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                      u32 Value) {
  // A start at bit 32 or above is refused because the shifts below would be undefined on a 32-bit
  // word.
  if (High < Low || Low >= 32) return NAL_INVALID_PARAMETER;
  const u32 mask = FieldMask(High, Low);
  u32 word = 0;
  // A partial field needs the old word so that its neighbours survive. For bits 7 to 5 the mask
  // 0x7 moves up to 0xE0 and just those bits are cleared. A full-width write replaces the word and
  // skips the read.
  if (High - Low + 1 < 32) {
    (void)_IeeeFenraReadSerdesField(Handle, Register, 31, 0, &word);
    word &= ~(mask << Low);
  }
  // The value is kept to its field: a wider one would spill into the next.
  word |= (Value & mask) << Low;
  (void)_NalWriteMacRegister32ViaAq(Handle, kLaneSelect, Register);
  return _NalWriteMacRegister32ViaAq(Handle, kLaneData, word);
}

// The sense is inverted: handing control to the firmware turns the PHY debug mode off, and taking
// it away turns it on.
void _IeeeFenraSetFwLinkControl(NAL_ADAPTER_HANDLE Handle, BOOLEAN Managed) {
  const u8 debug = Managed ? 0 : 1;
  (void)_NalFenraSetPhyDebugMode(Handle, debug, debug);
}

// Sets the port's configuration word and then all eight lanes to the chosen mode. Mode 0 changes
// nothing. Firmware control is switched off here and not back on, which is left to the caller.
NAL_STATUS _IeeeFenraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode, u32 Function) {
  if (Mode == 0) return NAL_SUCCESS;
  _IeeeFenraSetFwLinkControl(Handle, FALSE);
  const u32 offset = kPortConfig + 4 * Function;
  u32 w = 0;
  (void)_NalFenraReadMacRegister32Safe(Handle, offset, &w);
  // Clears the bits in 0x27BF2000 and sets the top two; the chosen row then adds its own bits.
  w = (w & 0xD840DFFF) | 0xC0000000;
  const LinkModeRow* row = nullptr;
  for (const LinkModeRow& r : kLinkModes) {
    if (r.code == Mode) row = &r;
  }
  // Returns before the port word or a lane has been written, so an unlisted mode leaves the link
  // configuration as it was.
  if (row == nullptr) return NAL_NOT_IMPLEMENTED;  // "BX 1gb" and any other code
  (void)NalMakeLinkModeCode(row->code, row->name);
  // For XFI the mask clears bits 10 to 8 and 3 to 2, and 0x404 then sets bits 10 and 2.
  w = (w & row->mask) | row->bits;
  const NAL_STATUS status = _NalWriteMacRegister32ViaAq(Handle, offset, w);
  for (u32 lane = 0; lane < kLanes; lane++) {
    Field(Handle, lane << 12 | kLaneEnable, 0, 0, 1);
    if (row->clears_gates) {
      // Each gate register serves four lanes with one bit per lane: lane 2 is bit 2 of the low
      // register, lane 5 is bit 1 of the high one.
      if (lane < 4) {
        Field(Handle, kGatesLow, lane, lane, 0);
      } else {
        Field(Handle, kGatesHigh, lane - 4, lane - 4, 0);
      }
    }
    Field(Handle, lane << 12 | kLaneMode, 31, 0, row->lane_value);
  }
  return status;
}

// Puts the adapter back from a test and is also run at the start of a set-up, so it has to work
// when no test is active. Which registers are restored depends on the PHY id.
ZARO_STATUS _IeeeFenraStopTest(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  // What a side-band set-up changed on this adapter goes back first.
  (void)_IeeeRestoreSidebandSetup(Node);
  NAL_STATUS status = NAL_SUCCESS;
  const u32 high = PhyHigh(h, &status);
  const u32 function = PciFunction(Node);
  if (IsTenGigPhy(high)) {
    _IeeeFenraSetFwLinkControl(h, FALSE);
    (void)ModifyPhy(h, kVendor1, kVendorTestMode, 0x1FFC, 0);
    // Keeps the low ten bits and clears bits 15 to 10, the same bits that the values in
    // kTenGigModes use.
    status = ModifyPhy(h, kPma, kPmaTestMode, 0x03FF, 0);
  }
  if (high == kPhyMarvell) {
    _IeeeFenraSetFwLinkControl(h, TRUE);
    (void)ModifyPhy(h, 0, kGigControl, 0x1FFF, 0);
    (void)ModifyPhy(h, 0, kPhySpecific, 0xFBFF, 0);
    // Written after the two registers above are cleared, as the value has the PHY's reset bit set
    // and restarts it with the test mode gone.
    status = NalWritePhyRegister16Ex(h, 0, kPhyControl, kResetAutoneg);
  } else {
    // Taken for any PHY other than the Marvell one, including the 10GBASE-T PHYs and an id that
    // could not be read, so lane patterns are cleared there too.
    Field(h, kPatternLength, 15, 12, 0);
    Field(h, kPatternControl, 7, 5, 0);
    Field(h, kLaneMask, 23, 0, 0);
    Field(h, kPatternControl, 0, 0, 0);
    Field(h, kPatternStart, 0, 0, 0);
    Field(h, kPortTest + 0x800 * function, 31, 29, 0);
    for (u32 lane = 0; lane < kLanes; lane++) {
      Field(h, lane << 12 | kLaneEnable, 0, 0, 0);
      // Bits 18 to 0 cover the widest lane value in the link mode table, 0x40020.
      Field(h, lane << 12 | kLaneMode, 18, 0, 0);
    }
  }
  _IeeeFenraSetFwLinkControl(h, TRUE);
  return status;
}

// Stops whatever test is running, brings the link to the requested mode and then starts the test
// chosen by number. The lane tests go through LanePattern; the PHY tests read a register, change
// the mode bits and write it back after a pause.
ZARO_STATUS _IeeeFenraSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  (void)NalMakeLinkModeCode(0, "Unknown");
  Params->TrafficMode = 0;
  Params->TestNumber = TestNumber;
  NAL_STATUS id_status = NAL_SUCCESS;
  const u32 high = PhyHigh(h, &id_status);
  // Read before the stop below resets the lanes, because both the comparison with the requested
  // mode and the choice of the lane mask need the mode from before the set-up.
  const NAL_LINK_MODE current = NalGetLinkMode(h);
  const u32 function = PciFunction(Node);
  (void)_IeeeFenraStopTest(Node);
  if (current != Params->LinkMode) (void)_IeeeFenraSetLinkMode(h, Params->LinkMode, function);
  if (IsTenGigPhy(high)) _IeeeFenraSetFwLinkControl(h, TRUE);

  NAL_STATUS status = NAL_SUCCESS;
  if (TestNumber >= 53 && TestNumber <= 73) {
    LanePattern(h, TestNumber, function, current, Params);
  } else if (TestNumber >= 15 && TestNumber <= 19 && (IsTenGigPhy(high) || high == kPhyMarvell)) {
    const u32 page = IsTenGigPhy(high) ? kVendor1 : 0;
    const u32 reg = IsTenGigPhy(high) ? kVendorTestMode : kGigControl;
    u16 value = 0;
    status = NalReadPhyRegister16Ex(h, page, reg, &value);
    // The test mode sits in the top three bits. They are masked off first, so the sum cannot
    // carry: test 15 gives 0, test 17 gives 0x4000 and test 19 gives 0x8000.
    value = static_cast<u16>((value & 0x1FFF) + (TestNumber - 15) * 0x2000);
    // The Marvell PHY is reset here, before the pause and the write of the test mode; a reset
    // after that write could undo the mode.
    if (high == kPhyMarvell) {
      _IeeeFenraSetFwLinkControl(h, FALSE);
      (void)ModifyPhy(h, 0, kPhySpecific, 0xFFFF, 0x400);
      (void)NalWritePhyRegister16Ex(h, 0, kPhyControl, kResetAutoneg);
    }
    NalDelayMilliseconds(250);
    // After a failed read the value has no real register contents behind it, so it is not written.
    if (status == NAL_SUCCESS) status = NalWritePhyRegister16Ex(h, page, reg, value);
  } else if (TestNumber >= 20 && TestNumber <= 30) {
    u16 value = 0;
    status = NalReadPhyRegister16Ex(h, kPma, kPmaTestMode, &value);
    // OR can add mode bits but not remove old ones. On a 10GBASE-T PHY the stop above has already
    // cleared bits 15 to 10, so an earlier mode does not mix with the new one.
    value |= kTenGigModes[TestNumber - 20];
    NalDelayMilliseconds(250);
    if (status == NAL_SUCCESS) status = NalWritePhyRegister16Ex(h, kPma, kPmaTestMode, value);
  } else if (TestNumber >= 10 && TestNumber <= 14 && IsTenGigPhy(high)) {
    static constexpr u16 kSelection[5] = {3, 1, 2, 1, 0};
    u16 value = 0;
    status = NalReadPhyRegister16Ex(h, kVendor1, kVendorTestMode, &value);
    // Just the two low bits change: test 10 puts 3 there, test 12 puts 2 and test 14 puts 0.
    value = static_cast<u16>((value & ~3u) | kSelection[TestNumber - 10]);
    NalDelayMilliseconds(250);
    if (status == NAL_SUCCESS) status = NalWritePhyRegister16Ex(h, kVendor1, kVendorTestMode, value);
  }
  if (TestNumber <= 9) status = ZARO_IEEE_TEST_NOT_SUPPORTED;
  // For these PHYs the firmware had control while the registers were written; it is taken away now
  // that the test is set up. The stop gives it back.
  if (IsTenGigPhy(high)) _IeeeFenraSetFwLinkControl(h, FALSE);
  return status;
}

// ---- The Inphi PHY on I2C ----

ZARO_STATUS _IeeeInPhiSetupTest(ADAPTER_NODE* Node, u32 TestNumber,
                                ZARO_IEEE_TEST_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr) return NAL_INVALID_PARAMETER;
  // Only a module-5 adapter reaches the PHY (its combined I2C write and
  // debug mode) and releases it at the stop: elsewhere the mode is refused.
  if (NalFindModuleNumberForAdapter(&Node->NalDevice) != kModuleFenra) {
    return ZARO_IEEE_TEST_NOT_SUPPORTED;
  }
  const NAL_ADAPTER_HANDLE h = ZaroGetAdapterHandle(Node);
  (void)_NalFenraSetPhyDebugMode(h, TRUE, FALSE);
  // One register write. The tables below are ordered sequences, not sets: the same register occurs
  // more than once with different values, so entries must not be sorted or merged.
  struct Write {
    u16 reg, value;
  };
  // Register 0x1298 gets bit 7 set and then cleared, and 0x188E gets its bit 0 in a second write
  // after the other bits.
  static constexpr Write kFixed[] = {
      {0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04}, {0x1892, 0x0022}, {0x1896, 0x2000},
      {0x1898, 0xFF00}, {0x1899, 0xFF00}, {0x189A, 0},      {0x189B, 0},      {0x189C, 0x0001},
      {0x1896, 0x2002}, {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};
  static constexpr Write kPrbs31[] = {{0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04},
                                      {0x1892, 0x0022}, {0x1896, 0x2040}, {0x1896, 0x2041},
                                      {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};
  // Differs from the PRBS31 table in register 0x1896 alone, where bit 6 is clear. In both tables
  // bit 0 of that register is set by a second write.
  static constexpr Write kPrbs7[] = {{0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04},
                                     {0x1892, 0x0022}, {0x1896, 0x2000}, {0x1896, 0x2001},
                                     {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};
  const Write* first = nullptr;
  const Write* last = nullptr;
  switch (TestNumber) {
    case 57:
    case 70:
      first = std::begin(kFixed);
      last = std::end(kFixed);
      break;
    case 59:
      first = std::begin(kPrbs31);
      last = std::end(kPrbs31);
      break;
    case 62:
      first = std::begin(kPrbs7);
      last = std::end(kPrbs7);
      break;
    default:
      return NAL_SUCCESS;
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (const Write* w = first; w != last; ++w) {
    status = _NalFenraWriteI2CCombinedUnlocked(h, w->reg, w->value, Params->InphiAddress);
    // The pause follows the last write too, so the fixed pattern's 14 writes take at least 70 ms
    // and a PRBS table's nine at least 45 ms.
    NalDelayMilliseconds(5);
  }
  return status;
}

// The Elvo PHY side: identification from the EEPROM, clause-22 and
// clause-45 MDIO frames through the indexed MDIO register, the 10-gigabit
// firmware path with its heartbeat, the 1-gigabit set-up, the PHY reset per
// type, and link state, link reset, capabilities, the change check and the
// loopback modes.
//
// Every clause-45 access the module makes to its own port's PHY carries the
// port in the device argument (port << 5 | device), which adds the port to
// the frame's PHY address field; the operations without a device argument
// use device 1 of the port's PHY the same way.
#include "elvo_i.h"

#include <initializer_list>

#include "elvo_eeprom.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebugPhy = 0x200;
constexpr u32 kDebugMdio = 0x80;
constexpr u32 kDebugLink = 0x1000;

// Frame fields.
constexpr u32 kStartClause22 = 1u << 30;
constexpr u32 kOpC22Write = 1u << 28, kOpC22Read = 2u << 28;
constexpr u32 kOpC45Address = 0, kOpC45Write = 1u << 28, kOpC45Read = 3u << 28;
constexpr u32 kTurnaround = 2u << 16;
constexpr u32 kMdioDone = 0x1;
constexpr u32 kMdioPolls = 1000;

constexpr u16 kLoopbackBit = 0x4000;
constexpr u32 kPhyLoopbackRegister = 0xC000;

NAL_ELVO_ADAPTER* Record(NAL_ADAPTER_HANDLE Handle) {
  return NalElvoRecord(Handle);
}

u32 Port(NAL_ADAPTER_HANDLE Handle) {
  return Record(Handle)->Port;
}

// The device argument that reaches this port's PHY.
u32 Dev(NAL_ADAPTER_HANDLE Handle, u32 Device) {
  return Port(Handle) << 5 | Device;
}

// The frame of one MDIO operation. The device (or register) field's bits
// from 5 up add to the PHY address.
u32 Frame(u32 Start, u32 Op, u32 Address, u32 Field, u32 Data) {
  return Start | Op | ((Address << 23) + (Field << 18)) | kTurnaround | (Data & 0xFFFF);
}

bool IsExternalType(u32 Type) {
  return Type == 4 || Type == 8 || Type >= 9;
}

u32 CapabilitiesOf(u32 Type) {
  switch (Type) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return NAL_SPEED_DUPLEX_10G_FULL;
    default:
      return 0;
  }
}

void Identify(NAL_ADAPTER_HANDLE Handle) {
  if (Record(Handle)->PhyType == 0) _NalElvoIdentifyPhy(Handle);
}

NAL_STATUS Read45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register, u16* Value) {
  return NalReadPhyRegister16Ex(Handle, Device, Register, Value);
}
NAL_STATUS Write45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register, u16 Value) {
  return NalWritePhyRegister16Ex(Handle, Device, Register, Value);
}

// One (device, register, value) step of a firmware start sequence.
struct Step {
  u32 device;
  u32 reg;
  u16 value;
};

void WriteSteps(NAL_ADAPTER_HANDLE Handle, const Step* Steps, u32 Count) {
  for (u32 i = 0; i < Count; ++i) {
    Write45(Handle, Dev(Handle, Steps[i].device), Steps[i].reg, Steps[i].value);
  }
}

// Link up as the link-state read works it out; the speed code when up.
bool WorkOutLink(NAL_ADAPTER_HANDLE Handle, u32* Speed) {
  NAL_ELVO_ADAPTER* record = Record(Handle);
  const u32 p = NalElvoPortBlock(record->Port);
  if (record->ExternalPhy) {
    u16 status = 0;
    u16 link = 0;
    if (Read45(Handle, Dev(Handle, 3), 0xD7FD, &status) != NAL_SUCCESS || status != 0x70) {
      return false;
    }
    if (Read45(Handle, Dev(Handle, 3), 0x21, &link) != NAL_SUCCESS || !(link & 0x8000)) {
      return false;
    }
    u16 speed = 0;
    Read45(Handle, Dev(Handle, 7), 0x30, &speed);
    *Speed = (speed == 9 || speed == 25) ? NAL_SPEED_DUPLEX_10G_FULL
             : speed == 3               ? NAL_SPEED_DUPLEX_1000_FULL
                                        : 0;
    return true;
  }
  const u32 lanes = _NalElvoReadIndexed(Handle, NAL_ELVO_LANE_STATUS + p);
  const u32 status = _NalElvoReadIndexed(Handle, NAL_ELVO_LINK_STATUS + p);
  if ((lanes & 0xF) != 0xF || (status & 0x0F0F0000) != 0x0F0F0000) return false;
  *Speed = NAL_SPEED_DUPLEX_10G_FULL;
  return true;
}

}  // namespace

void _NalElvoInstallPhyOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.ReadPhyRegister16 = _NalElvoReadPhyRegister16;
  Ops.ReadPhyRegister16Ex = _NalElvoReadPhyRegister16Ex;
  Ops.WritePhyRegister16 = _NalElvoWritePhyRegister16;
  Ops.WritePhyRegister16Ex = _NalElvoWritePhyRegister16Ex;
  Ops.GetPhyId = _NalElvoGetPhyId;
  Ops.GetPhyAddress = _NalElvoGetPhyAddress;
  Ops.GetLinkState = _NalElvoGetLinkState;
  Ops.GetLinkSettings = _NalElvoGetLinkSettings;
  Ops.ResetLink = NalElvoResetLink;
  Ops.GetLinkCapabilities = _NalElvoGetLinkCapabilities;
  Ops.HasLinkStatusChanged = _NalElvoHasLinkStatusChanged;
}

// ---- Identification ----

NAL_STATUS _NalElvoIdentifyPhy(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* record = Record(Handle);
  const u16 section2 = _NalElvoGetEepromSectionStartOffset(Handle, 2);
  const u32 port = record->Port;
  const u32 type_word = section2 + (port < 2 ? 12 : 13);
  const u32 address_word = section2 + (port < 2 ? 56 : 57);
  const bool high = port == 0 || port == 2;

  u16 word = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, type_word, &word);
  if (status == NAL_SUCCESS) {
    u32 type = high ? word >> 8 : word & 0xFF;
    if (type > NAL_ELVO_MAX_PHY_TYPE) type = NAL_ELVO_MAX_PHY_TYPE;
    record->PhyType = type;
    record->ExternalPhy = IsExternalType(type) ? 1 : 0;
    record->Clause22Phy = (type == 2 || type == 5) ? 1 : 0;
    NalDebugPrint(kDebugPhy, "_NalElvoIdentifyPhy: Phy identified as PHY TYPE %d.\n", type);
  }
  status = NalReadShadowRam16(Handle, address_word, &word);
  if (status == NAL_SUCCESS) {
    record->PhyAddress = high ? word >> 8 : word & 0xFF;
    NalDebugPrint(kDebugPhy, "_NalElvoIdentifyPhy: Phy address set to %d.\n", record->PhyAddress);
  }
  return status;
}

u32 _NalElvoGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  return Record(Handle)->PhyAddress;
}

NAL_STATUS _NalElvoGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  NalDebugPrint(kDebugPhy, "Entering function _NalElvoGetPhyId.\n");
  if (!_NalIsHandleValid(Handle) || PhyId == nullptr) return NAL_INVALID_PARAMETER;
  Identify(Handle);
  NAL_ELVO_ADAPTER* record = Record(Handle);
  if (record->PhyId == 0 && record->PhyType >= 4 && record->PhyType <= 9) {
    u16 id1 = 0;
    u16 id2 = 0;
    if (Read45(Handle, Dev(Handle, 1), 2, &id1) == NAL_SUCCESS &&
        Read45(Handle, Dev(Handle, 1), 3, &id2) == NAL_SUCCESS) {
      record->PhyId = u32{id1} << 16 | (id2 & 0xFFF0);
      record->PhyRevision = id2 & 0xF;
    }
  }
  *PhyId = record->PhyId;
  return NAL_SUCCESS;
}

// ---- MDIO ----

NAL_STATUS _NalElvoCheckPhyInterruptStatus(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0;
  for (u32 i = 0; i < kMdioPolls; ++i) {
    _NalElvoReadIndexedRegister32(Handle, NAL_ELVO_MDIO_STATUS, &value);
    if (value & kMdioDone) {
      _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO_STATUS, kMdioDone);
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  if (value == 0) {
    NalDebugPrint(0x180, "PHY Not Responding, interrupt Status = 0x%X.\n", value);
    return NAL_TIMEOUT_ERROR;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoReadPhyRegisterClause22(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  const u32 address = Record(Handle)->PhyAddress;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO,
                                 Frame(kStartClause22, kOpC22Read, address, Register, 0));
  NalDelayMilliseconds(3);
  u32 frame = 0;
  _NalElvoReadIndexedRegister32(Handle, NAL_ELVO_MDIO, &frame);
  *Value = static_cast<u16>(frame);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWritePhyRegisterClause22(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  const u32 address = Record(Handle)->PhyAddress;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO,
                                 Frame(kStartClause22, kOpC22Write, address, Register, Value));
  NalDelayMilliseconds(3);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoReadPhyRegisterClause45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                           u16* Value) {
  const u32 address = Record(Handle)->PhyAddress;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO,
                                 Frame(0, kOpC45Address, address, Device, Register));
  NAL_STATUS status = _NalElvoCheckPhyInterruptStatus(Handle);
  if (status != NAL_SUCCESS) return status;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO, Frame(0, kOpC45Read, address, Device, 0));
  status = _NalElvoCheckPhyInterruptStatus(Handle);
  if (status != NAL_SUCCESS) return status;
  u32 frame = 0;
  _NalElvoReadIndexedRegister32(Handle, NAL_ELVO_MDIO, &frame);
  *Value = static_cast<u16>(frame);
  NalDebugPrint(kDebugMdio, "_NalElvoReadPhyRegisterClause45 returned value %d.\n", *Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWritePhyRegisterClause45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                            u16 Value) {
  const u32 address = Record(Handle)->PhyAddress;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO,
                                 Frame(0, kOpC45Address, address, Device, Register));
  NAL_STATUS status = _NalElvoCheckPhyInterruptStatus(Handle);
  if (status != NAL_SUCCESS) return status;
  _NalElvoWriteIndexedRegister32(Handle, NAL_ELVO_MDIO,
                                 Frame(0, kOpC45Write, address, Device, Value));
  return _NalElvoCheckPhyInterruptStatus(Handle);
}

NAL_STATUS _NalElvoReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  Identify(Handle);
  if (Record(Handle)->Clause22Phy) return _NalElvoReadPhyRegisterClause22(Handle, Register, Value);
  return _NalElvoReadPhyRegisterClause45(Handle, Dev(Handle, 1), Register, Value);
}

NAL_STATUS _NalElvoWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  Identify(Handle);
  if (Record(Handle)->Clause22Phy) return _NalElvoWritePhyRegisterClause22(Handle, Register, Value);
  return _NalElvoWritePhyRegisterClause45(Handle, Dev(Handle, 1), Register, Value);
}

NAL_STATUS _NalElvoReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                       u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  Identify(Handle);
  if (Record(Handle)->Clause22Phy) return _NalElvoReadPhyRegisterClause22(Handle, Register, Value);
  return _NalElvoReadPhyRegisterClause45(Handle, Device, Register, Value);
}

NAL_STATUS _NalElvoWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16 Value) {
  Identify(Handle);
  if (Record(Handle)->Clause22Phy) return _NalElvoWritePhyRegisterClause22(Handle, Register, Value);
  return _NalElvoWritePhyRegisterClause45(Handle, Device, Register, Value);
}

// ---- Start-up and reset ----

NAL_STATUS _NalElvoInitializePhy(NAL_ADAPTER_HANDLE Handle) {
  Identify(Handle);
  NAL_ELVO_ADAPTER* record = Record(Handle);
  const u32 control = NAL_ELVO_PHY_INTERFACE + NalElvoPortBlock(record->Port);
  if (record->PhyType >= 4 && record->PhyType <= 9) {
    _NalElvoWriteIndexed(Handle, control, (_NalElvoReadIndexed(Handle, control) & ~0x1Cu) | 0x15);
  } else if (record->PhyType == 2) {
    return _NalElvo1gbPhyFw(Handle);
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalElvoCheckPhyFwHeartbeat(NAL_ADAPTER_HANDLE Handle) {
  u16 first = 0;
  u16 second = 0;
  Read45(Handle, Dev(Handle, 3), 0xD7EE, &first);
  NalDelayMilliseconds(10);
  Read45(Handle, Dev(Handle, 3), 0xD7EE, &second);
  if (first == second) return FALSE;
  NalDebugPrint(kDebugPhy, "HeartBeat found\n");
  return TRUE;
}

NAL_STATUS _NalElvo10gbPhyFw(NAL_ADAPTER_HANDLE Handle) {
  const bool types_4_8 = Record(Handle)->PhyType == 4 || Record(Handle)->PhyType == 8;
  const Step steps[] = {
      {1, 0x0000, 0x8000},
      {1, 0xC300, 0},
      {1, 0xC316, 0x0A},
      {1, 0xC318, 0x52},
      {1, 0xC302, static_cast<u16>(types_4_8 ? 0x0C : 0x04)},
      {1, 0xC319, static_cast<u16>(types_4_8 ? 0x08 : 0x38)},
      {3, 0x27, static_cast<u16>(types_4_8 ? 0x01 : 0x13)},
      {1, 0xC31A, 0x98},
      {3, 0x26, 0x0E00},
      {1, 0xD006, 7},
      {1, 0xD007, 0x0A},
      {1, 0xD008, 9},
      {3, 0x28, 0xA528},
      {1, 0xC300, 2},
  };
  WriteSteps(Handle, steps, sizeof(steps) / sizeof(steps[0]));
  NalDelayMilliseconds(690);
  for (u32 i = 0; i < 10; ++i) {
    NalDelayMilliseconds(1);
    if (_NalElvoCheckPhyFwHeartbeat(Handle)) return NAL_SUCCESS;
  }
  return NAL_INITIALIZATION_BASE_FAILED;
}

NAL_STATUS _NalElvo1gbPhyFw(NAL_ADAPTER_HANDLE Handle) {
  const u32 control = NAL_ELVO_PHY_INTERFACE + NalElvoPortBlock(Port(Handle));
  _NalElvoWriteIndexed(Handle, control, (_NalElvoReadIndexed(Handle, control) & ~0x1Cu) | 4);
  u16 value = 0;
  NalReadPhyRegister16(Handle, 1, &value);
  NalWritePhyRegister16(Handle, 0x17, 0xB000);

  NalWritePhyRegister16(Handle, 0, 0x8000);
  bool reset_done = false;
  for (u32 i = 0; i < 100 && !reset_done; ++i) {
    NalReadPhyRegister16(Handle, 0, &value);
    reset_done = (value & 0x8000) == 0;
  }
  if (!reset_done) return NAL_TIMEOUT_ERROR;

  NalWritePhyRegister16(Handle, 0, static_cast<u16>((value & ~0x4000) | 0x1140));
  for (u32 reg : {0u, 0x17u, 0x1Eu}) NalReadPhyRegister16(Handle, reg, &value);
  NalReadPhyRegister16(Handle, 0x19, &value);
  NalWritePhyRegister16(Handle, 0x19, 0xFFEE);
  NalReadPhyRegister16(Handle, 0x19, &value);
  NalReadPhyRegister16(Handle, 4, &value);
  NalWritePhyRegister16(Handle, 4, static_cast<u16>((value & ~0x3E0) | 0xC000));
  NalReadPhyRegister16(Handle, 4, &value);
  NalReadPhyRegister16(Handle, 9, &value);
  NalWritePhyRegister16(Handle, 9, static_cast<u16>(value & ~0x100));
  NalReadPhyRegister16(Handle, 9, &value);
  return NAL_SUCCESS;
}

namespace {

// The 10-gigabit firmware path of types 3, 4 and 8: the firmware started
// unless it beats already, then its status polled until ready.
NAL_STATUS Reset10gbPhy(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalElvoCheckPhyFwHeartbeat(Handle)) {
    const NAL_STATUS status = _NalElvo10gbPhyFw(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  NAL_STATUS status = NAL_INITIALIZATION_BASE_FAILED;
  for (u32 i = 0; i < 600; ++i) {
    u16 value = 0;
    const NAL_STATUS read = Read45(Handle, Dev(Handle, 3), 0xD7FD, &value);
    if (read != NAL_SUCCESS) return read;
    if (i == 0 && value == 0) {
      Write45(Handle, Dev(Handle, 3), 0xE854, 0xC0);
      Write45(Handle, Dev(Handle, 3), 0xE854, 0x40);
      continue;
    }
    if (value >= 0x30) {
      status = NAL_SUCCESS;
      break;
    }
    NalDelayMilliseconds(10);
  }
  if (status != NAL_SUCCESS) return status;
  const Step steps[] = {
      {1, 0xD003, 0}, {1, 0xF00D, 0xFE}, {1, 0xF00E, 0x32}, {1, 0xF00F, 2}, {1, 0xC314, 0x63},
  };
  WriteSteps(Handle, steps, sizeof(steps) / sizeof(steps[0]));
  return NAL_SUCCESS;
}

NAL_STATUS ResetType9Phy(NAL_ADAPTER_HANDLE Handle) {
  const bool loopback = Record(Handle)->PhyLoopbackApplied != 0;
  const Step steps[] = {
      {1, 0x0000, 0x8000},
      {1, 0xC300, 0},
      {1, 0xC302, 0x0C},
      {1, 0xC316, 0x0A},
      {1, 0xC318, 0x52},
      {1, 0xC31A, 0x80},
      {3, 0x26, static_cast<u16>(loopback ? 0x0E03 : 0x0E00)},
      {1, 0xC319, 0x10},
      {3, 0x27, 0x13},
      {1, 0xD006, 7},
      {1, 0xD007, 0x0A},
      {1, 0xD008, 9},
      {3, 0x28, 0xA528},
      {3, 0x22, 0x406D},
      {3, 0x23, 0x20},
      {1, 0xC300, 2},
      {1, 0xD006, 0x0B},
      {1, 0xD007, 3},
      {1, 0xD008, 4},
  };
  WriteSteps(Handle, steps, sizeof(steps) / sizeof(steps[0]));
  NalDelayMilliseconds(10);
  for (u32 i = 0; i < 11; ++i) {
    if (_NalElvoCheckPhyFwHeartbeat(Handle)) return NAL_SUCCESS;
    NalDelayMilliseconds(100);
  }
  return NAL_INITIALIZATION_BASE_FAILED;
}

}  // namespace

NAL_STATUS _NalElvoResetPhy(NAL_ADAPTER_HANDLE Handle) {
  Identify(Handle);
  switch (Record(Handle)->PhyType) {
    case 3:
    case 4:
    case 8:
      return Reset10gbPhy(Handle);
    case 2:
      return _NalElvo1gbPhyFw(Handle);
    case 9:
      return ResetType9Phy(Handle);
    default:
      return NAL_SUCCESS;
  }
}

// ---- Link ----

u32 _NalElvoGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  Identify(Handle);
  switch (Record(Handle)->PhyType) {
    case 1:
      return 3;
    case 4:
    case 8:
      return 1;
    default:
      return 0xFFFF;
  }
}

NAL_STATUS _NalElvoGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  if (Handle == nullptr || Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  Identify(Handle);
  *Capabilities = CapabilitiesOf(Record(Handle)->PhyType);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  *Settings = _NalHandleToStructurePtr(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  Identify(Handle);
  NAL_ELVO_ADAPTER* record = Record(Handle);
  *State = {};
  State->Size = NAL_LINK_RECORD_SIZE;
  _NalElvoGetLoopbackMode(Handle, &State->LoopbackMode);
  u32 speed = 0;
  if (!WorkOutLink(Handle, &speed)) return NAL_NO_LINK;
  if (record->ExternalPhy &&
      (_NalElvoReadIndexed(Handle, NAL_ELVO_PORT_SETUP2 + NalElvoPortBlock(record->Port)) &
       0x8000)) {
    u32 value = 0;
    NalReadMacRegister32(Handle, NAL_ELVO_RESET_CONTROL, &value);
    NalWriteMacRegister32(Handle, NAL_ELVO_RESET_CONTROL,
                          value | (record->Port == 1 ? 0x2D : 0x1D));
    NalDelayMilliseconds(500);
  }
  State->LinkEstablished = TRUE;
  State->MediaPresent = TRUE;  // the full-duplex flag of the family's record
  State->LinkSpeedDuplex = speed;
  State->MediaType = _NalElvoGetMediaType(Handle);
  return NAL_SUCCESS;
}

BOOLEAN _NalElvoHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  Identify(Handle);
  NAL_ELVO_ADAPTER* record = Record(Handle);
  u32 speed = 0;
  const BOOLEAN up = WorkOutLink(Handle, &speed) ? TRUE : FALSE;
  if (up == record->LastLinkUp) return FALSE;
  record->LastLinkUp = up;
  return TRUE;
}

NAL_STATUS NalElvoResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                            NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering NalElvoResetLink ....\n");
  NAL_STATUS status = NAL_INVALID_PARAMETER;
  NAL_LINK_SETTINGS work = {};
  if (Settings != nullptr) {
    work = *Settings;
    NalDebugPrint(kDebugLink, "NalElvoResetLink - New specified settings:\n");
    NalDebugPrint(kDebugLink, " AutoNegEnabled               = %d\n", work.AutoNegEnabled);
    NalDebugPrint(kDebugLink, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  work.AutoNegAdvertisedFlowControl);
    NalDebugPrint(kDebugLink, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  work.AutoNegAdvertisedSpeedDuplex);
    NalDebugPrint(kDebugLink, " ForcedSpeedDuplex            = 0x%X\n", work.ForcedSpeedDuplex);
    NalDebugPrint(kDebugLink, " LoopbackMode                 = 0x%X\n", work.LoopbackMode);
  } else {
    NalGetLinkSettings(Handle, &work);
  }

  if (work.LoopbackMode == 0) {
    NalDebugPrint(kDebugLink, "NAL_LOOPBACK_MODE_NONE is set\n");
    u32 capabilities = 0;
    NalGetLinkCapabilities(Handle, &capabilities);
    if (work.AutoNegEnabled) {
      NalDebugPrint(kDebugLink, "Autoneg link reset\n");
      if ((work.AutoNegAdvertisedSpeedDuplex & ~capabilities) == 0) status = NAL_SUCCESS;
    } else if ((work.ForcedSpeedDuplex & ~capabilities) == 0) {
      NalDebugPrint(kDebugLink, "Forced link reset\n");
      status = NAL_SUCCESS;
    } else {
      NalDebugPrint(kDebugLink, "Forcing an unsupported speed\n");
    }
  } else {
    status = NAL_SUCCESS;
  }

  // The loopback set-up may refuse the mode (it then reads 0); the stored
  // settings and the caller's copy say what is in force.
  _NalElvoSetLoopbackMode(Handle, &work);
  _NalHandleToStructurePtr(Handle)->LinkSettings = work;
  if (Settings != nullptr) *Settings = work;
  if (State != nullptr) NalGetLinkState(Handle, State);
  NalDelayMilliseconds(10);
  return status;
}

// ---- Loopback ----

void _NalElvoSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  NalDebugPrint(0x18, "Entering function _NalElvoSetLoopbackMode.\n");
  u32 depth = 0;
  NalPushDebugPrintMask(0x1000, 4, &depth, TRUE);
  Identify(Handle);
  NAL_ELVO_ADAPTER* record = Record(Handle);
  const u32 mode = Settings->LoopbackMode;
  if (mode == 0) {
    NalDebugPrint(4, "Ensuring loopback mode is not set.\n");
    if (record->ExternalPhy) {
      if (record->PhyType == 9 && record->PhyLoopbackReset) {
        record->PhyLoopbackApplied = 0;
        record->ResetPending = 1;
        _NalElvoResetAdapter(Handle);
        record->PhyLoopbackReset = 0;
        NalDelayMilliseconds(10);
      }
      u16 value = 0;
      if (Read45(Handle, Dev(Handle, 4), kPhyLoopbackRegister, &value) == NAL_SUCCESS &&
          (value & kLoopbackBit)) {
        Write45(Handle, Dev(Handle, 4), kPhyLoopbackRegister,
                static_cast<u16>(value & ~kLoopbackBit));
      }
      NalDelayMilliseconds(10);
    }
    record->LoopbackMode = 0;
  } else if (mode == 2 || mode == 3) {
    NalDebugPrint(4, "Setting PHY loopback mode.\n");
    if (record->ExternalPhy) {
      if (record->PhyType == 9) {
        record->PhyLoopbackApplied = 1;
        if (!record->PhyLoopbackReset) {
          record->PhyLoopbackReset = 1;
          record->ResetPending = 1;
          _NalElvoResetAdapter(Handle);
          NalDelayMilliseconds(10);
        }
      }
      u16 value = 0;
      Read45(Handle, Dev(Handle, 4), kPhyLoopbackRegister, &value);
      Write45(Handle, Dev(Handle, 4), kPhyLoopbackRegister, static_cast<u16>(value | kLoopbackBit));
      NalDelayMilliseconds(10);
      record->LoopbackMode = 2;
    }
  } else if (mode == 4 && record->PhyType == 1) {
    record->LoopbackMode = 4;
  } else {
    NalDebugPrint(4, "Invalid Loopback Mode %x specified - not setting loopback.\n", mode);
    record->LoopbackMode = 0;
    Settings->LoopbackMode = 0;
  }
  NalPopDebugPrintMask(0x1000, depth);
}

NAL_STATUS _NalElvoGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  NAL_ELVO_ADAPTER* record = Record(Handle);
  if (record->ExternalPhy) {
    u16 value = 0;
    Read45(Handle, Dev(Handle, 4), kPhyLoopbackRegister, &value);
    *Mode = (value & kLoopbackBit) ? 2 : 0;
  } else {
    *Mode = (record->PhyType == 1 && record->LoopbackMode == 4) ? 4 : 0;
  }
  return NAL_SUCCESS;
}

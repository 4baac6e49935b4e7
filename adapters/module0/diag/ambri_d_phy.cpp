// PHY power-down and link-disconnect tests of the Pellmoor PHY generation,
// and the receive address-filter test with its filter register helpers.
#include <cstring>
#include <initializer_list>

#include "ambr_phy.h"
#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// The identifier's high word in PHY register 2: the wex PHY's own.
constexpr u16 kPhyVendorId = static_cast<u16>(AMBR_PHY_ID_WEX >> 16);
constexpr u32 kCtrlPhyPowerDown = 0x01000000;

// Address-filter register banks: 20 entries and the stride to an entry's
// second instance; 0xFFFFF marks an entry without a register.
constexpr u32 kChipsetFilterTable[20] = {0x1000, 0x1100, 0x1200, 0x1300, 0x2000,  0x2100, 0x2200,
                                         0x2300, 0x2400, 0x2500, 0x2600, 0xFFFFF, 0x3000, 0x3100,
                                         0x3200, 0x3300, 0x3400, 0x3500, 0x3600,  0xFFFFF};
constexpr u32 kAmbriYFilterTable[20] = {0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0,
                                        0xA940, 0xA9C0, 0xAA40, 0xAAC0, 0xAB40, 0xAC00, 0xAC80,
                                        0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40};

constexpr u8 kFilterFrameTemplate[52] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xAA, 0x00, 0x02, 0x34, 0x12, 0x08,
    0x00, 0x45, 0x00, 0x00, 0x62, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x11, 0x00, 0x00,
    192,  168,  0,    127,  192,  168,  0,    101,  0x11, 0x22, 0x33, 0x44, 0x55,
    0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33};
constexpr u32 kFrameSize = 100;
constexpr u32 kSourceLastByte = 29;
constexpr u32 kDestinationLastByte = 33;

bool IsWex(ADAPTER_NODE* Node) {
  return _ZaroAmbriPhyType(Node) == ambr_phy_wex;
}

void SoftResetPhy(ADAPTER_NODE* Node) {
  _ZaroAmbriWritePhy(Node, 0, _ZaroAmbriReadPhy(Node, 0) | 0x8000);
}

}  // namespace

ZARO_STATUS _ZaroAmbriTestPhyPowerDown(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  if (!IsWex(Node)) return NAL_NOT_IMPLEMENTED;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Starting Pellmoor PHY Powerdown Test\n");
  ZARO_STATUS status = ZARO_AMBRI_PHY_TEST_FAILED;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Resetting the adapter and validating PHY is working...\n");
  NalResetAdapter(handle);
  NalDelayMilliseconds(500);
  u16 value = _ZaroAmbriReadPhy(Node, 2);
  if (value != kPhyVendorId) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "PHY ID Vendor incorrect. Read 0x%04x but expected 0x%04x\n", value,
                  kPhyVendorId);
    return status;
  }
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Phy is working, powering down now via bit 24 in CTRL register...\n");
  _ZaroAmbriWriteRegister(Node, 0x0000, _ZaroAmbriReadRegister(Node, 0x0000) | kCtrlPhyPowerDown);
  NalDelayMilliseconds(500);
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Validating that PHY cannot be accessed by reading vendor ID register 2...\n");
  value = _ZaroAmbriReadPhy(Node, 2);
  const bool powered_down = value == 0;
  if (!powered_down)
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "PHY ID Vendor did not return 0 - returned 0x%04x. PHY did not power down\n",
                  value);
  else
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Vendor ID correctly returned 0. Powering PHY up...\n");

  // The reset powers the PHY up again, also when it failed to power down:
  // the test leaves the adapter as it found it.
  NalResetAdapter(handle);
  NalDelayMilliseconds(500);
  value = _ZaroAmbriReadPhy(Node, 2);
  if (!powered_down) return status;
  if (value == kPhyVendorId) {
    status = NAL_SUCCESS;
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Vendor ID correctly returned value. Test passed!\n");
  } else {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "PHY ID Vendor incorrect after power up. Read 0x%04x but expected 0x%04x\n",
                  value, kPhyVendorId);
  }
  return status;
}

ZARO_STATUS _ZaroAmbriTestPhyLinkDisconnect(ADAPTER_NODE* Node, u8 Prepare) {
  if (Node == nullptr) return 1;
  if (!IsWex(Node)) return NAL_NOT_IMPLEMENTED;
  if (Prepare == 1) {
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "Starting link disconnect prep. Resetting then checking for link...\n");
    NalResetAdapter(Node->AdapterHandle);
    if (ZaroWaitForLink(Node, nullptr, 0) != TRUE) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Couldnt link. Returning error.\n");
      return ZARO_AMBRI_NO_LINK;
    }
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "Disabling EDPD bits 9:8 in register 16 then soft resetting...\n");
    _ZaroAmbriWritePhy(Node, 16, _ZaroAmbriReadPhy(Node, 16) & 0xFCFF);
    SoftResetPhy(Node);
    NalDelayMilliseconds(10000);
    return NAL_SUCCESS;
  }

  NalDebugPrint(ZARO_AMBRI_DEBUG, "Starting link disconnect test. Verifying register 0x11.4...\n");
  NalDelayMilliseconds(2000);
  if (_ZaroAmbriReadPhy(Node, 17) & 0x10) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "0x11.4 is still set. No link disconnect verified\n");
    return ZARO_AMBRI_PHY_TEST_FAILED;
  }
  _ZaroAmbriWritePhy(Node, 16, _ZaroAmbriReadPhy(Node, 16) | 0x300);
  SoftResetPhy(Node);
  NalDelayMilliseconds(2000);
  for (u32 i = 0; i < 30; ++i) {
    if (_ZaroAmbriReadPhy(Node, 17) & 0x10) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Link disconnect was validated successfully!\n");
      return NAL_SUCCESS;
    }
    NalDelayMilliseconds(500);
  }
  NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "0x11.4 is not set. No link disconnect verified\n");
  return ZARO_AMBRI_PHY_TEST_FAILED;
}

void _ZaroAmbriSetFilterRegisters(NAL_ADAPTER_HANDLE Handle, const u32 Table[20], u32 Stride,
                                  BOOLEAN Variant) {
  const struct {
    u32 Offset;
    u32 Value;
  } writes[] = {
      {Table[0], 3},
      {Table[2], 1},
      {Table[2] + Stride, 3},
      {Table[3], 0x80000000},
      {Table[3] + Stride, 0x80000000},
      {Table[4], Variant ? 0x20205u : 0x20201u},
      {Table[12], Variant ? 0x10205u : 0x10201u},
      {Table[7], 32},
      {Table[6], 0xC0A80065},
      {Table[15], 32},
      {Table[14], 0xC0A80064},
  };
  for (const auto& w : writes) _ZaroAmbriWriteIndirect(Handle, w.Offset, w.Value);
}

void _ZaroAmbriClearFilterRegisters(NAL_ADAPTER_HANDLE Handle, const u32 Table[20], u32 Stride) {
  const u32 offsets[] = {Table[0],          Table[2],  Table[2] + Stride, Table[3],
                         Table[3] + Stride, Table[4],  Table[7],          Table[6],
                         Table[12],         Table[15], Table[14]};
  for (u32 offset : offsets) _ZaroAmbriWriteIndirect(Handle, offset, 0);
}

BOOLEAN _ZaroAmbriAreAddressFiltersAvailable(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = NalGetMacType(Handle);
  if (NalAmbriIsChipsetMac(mac)) {
    _ZaroAmbriWriteIndirect(Handle, 0x1000, 3);
    const u32 value = _ZaroAmbriReadIndirect(Handle, 0x1000);
    _ZaroAmbriWriteIndirect(Handle, 0x1000, 0);
    return (value & 3) == 3 ? TRUE : FALSE;
  }
  if (mac == NAL_AMBRIY) {
    auto* hw = static_cast<struct ambr_hw*>(NalGetHwStructurePtr(Handle));
    if (hw != nullptr && hw->device_id == nalids::kAmbriFilterExceptionDeviceId) return TRUE;
    u32 value = 0;
    NalReadMacRegister32(Handle, 0x5B84, &value);
    return (value & 0x8) != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

ZARO_STATUS _ZaroAmbriTestAddressFilters(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  ZARO_STATUS status = ZARO_FEATURE_NOT_SUPPORTED;
  const u32* table = nullptr;
  u32 stride = 0;
  if (NalAmbriIsChipsetMac(mac)) {
    table = kChipsetFilterTable;
    stride = 8;
  } else if (mac == NAL_AMBRIY) {
    table = kAmbriYFilterTable;
    stride = 4;
  }
  if (table == nullptr) return status;
  auto* frame = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
  if (frame == nullptr) return status;
  if (_ZaroAmbriAreAddressFiltersAvailable(handle) != TRUE) {
    NalFreeMemory(frame, __FILE__, __LINE__);
    return status;
  }

  memset(frame, 0, kFrameSize);
  memcpy(frame, kFilterFrameTemplate, sizeof(kFilterFrameTemplate));
  NalResetAdapter(handle);
  auto clear = [&](u32 entry, u32 count) {
    for (u32 i = 0; i < count; ++i) _ZaroAmbriWriteIndirect(handle, table[entry] + i * stride, 0);
  };
  for (u32 entry : {0u, 1u, 5u, 13u}) clear(entry, 1);
  if (mac == NAL_AMBRIY) {
    _ZaroAmbriWriteIndirect(handle, 0xA87C, 0);
    _ZaroAmbriWriteIndirect(handle, 0xAC7C, 0);
    _ZaroAmbriWriteIndirect(handle, table[5 + 4], 0);
    _ZaroAmbriWriteIndirect(handle, table[13 + 4], 0);
  } else {
    _ZaroAmbriWriteIndirect(handle, 0x20F8, 0);
    _ZaroAmbriWriteIndirect(handle, 0x30F8, 0);
  }
  clear(2, 32);
  for (u32 entry : {3u, 4u, 6u, 7u, 8u, 9u, 10u, 12u, 14u, 15u, 16u, 17u, 18u}) clear(entry, 31);
  if (mac == NAL_AMBRIY) {
    clear(11, 31);
    clear(19, 31);
  }

  ZARO_TXRX_PARAMETERS params = {};
  params.PacketCountLimit = params.PacketsToSend = params.PacketsToReceive = 100;
  params.PacketSize = kFrameSize;
  params.PacketPacingMicrosecondValue = 1000;
  params.PacketFormat = 0xFF000003;
  params.AcceptBroadcastPackets = TRUE;
  params.CalculatePacketDataCrc = TRUE;
  params.ConfirmEveryTransmit = TRUE;
  params.DontResetAdapter = TRUE;

  NAL_LINK_SETTINGS saved = {};
  saved.Size = sizeof(saved);
  NalGetLinkSettings(handle, &saved);
  NAL_LINK_SETTINGS loopback = saved;
  loopback.AutoNegEnabled = TRUE;
  loopback.AutoNegAdvertisedSpeedDuplex = _ZaroAmbriGetLinkCapabilities(Node);
  loopback.LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
  NalResetLink(handle, &loopback, nullptr);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  _ZaroAmbriSetFilterRegisters(handle, table, stride, TRUE);
  const bool slow = _ZaroAmbriPciDeviceId(Node) == nalids::kAmbriSlowFilterDeviceId;
  if (slow) NalDelayMilliseconds(1000);

  ZARO_EVENT stop = 0;
  status = NAL_SUCCESS;
  for (u32 pass = 0; pass < 3 && status == NAL_SUCCESS; ++pass) {
    ZaroClearAdapterStatistics(Node);
    status = ZaroTransmitAndReceiveSamePacket(Node, &params, frame, kFrameSize, frame, &stop);
    if (slow) NalDelayMilliseconds(1000);
    const u32 head = _ZaroAmbriReadRegister(Node, 0x2810);
    const u32 good_a = _ZaroAmbriReadRegister(Node, 0x4080);
    const u32 good_b = _ZaroAmbriReadRegister(Node, 0x4074);
    if (pass == 0) {
      // From .127 to .101 nothing may pass the filters.
      frame[kSourceLastByte] = 100;
      frame[kDestinationLastByte] = 127;
      status = good_a == 0 && good_b == 0 ? NAL_SUCCESS : ZARO_AMBRI_ADDRESS_FILTER_FAILED;
    } else if (pass == 1) {
      _ZaroAmbriSetFilterRegisters(handle, table, stride, FALSE);
      frame[kDestinationLastByte] = 101;
      params.PacketsToSend = params.PacketsToReceive = 400;
      if (good_a == 0 || good_b == 0 || head != 0) status = ZARO_AMBRI_ADDRESS_FILTER_FAILED;
    } else if (good_a < 400 || good_b < 400 || head == 0) {
      status = ZARO_AMBRI_ADDRESS_FILTER_FAILED;
    }
  }

  NalResetLink(handle, &saved, nullptr);
  NalStopAdapter(handle);
  _ZaroAmbriClearFilterRegisters(handle, table, stride);
  NalFreeMemory(frame, __FILE__, __LINE__);
  return status;
}
